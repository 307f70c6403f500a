// NamedObjects: the named kernel objects through which the product's programs
// find each other, kept as files in one private folder:
//
//   $XDG_RUNTIME_DIR/corvanta      when XDG_RUNTIME_DIR is set, else
//   /tmp/corvanta-<uid>
//
// The folder is made with mode 0700 and must be a real folder (not a link)
// owned by the user; one found open to others is closed to mode 0700, and one
// owned by someone else is refused. The objects are thus the user's own: two
// users never see each other's objects, where the system's "everyone may
// open" objects were shared across users of one session.
//
// An object's file is "<kind>.<name>": the kind says what the object is
// ("instance", "event"), so the same name used for two kinds stays two
// objects; the name is the object name in UTF-8 with "%", "/", "\" and
// control characters written as "%XX" (so "Session\1\X" becomes
// "Session%5C1%5CX"). Object names compare exactly, as the system's do. A
// name whose file name would pass 255 bytes is refused with
// ERROR_FILENAME_EXCED_RANGE.
//
// The files are never removed: a process that unlinked one could leave a
// second process holding a lock on the removed file while a third locks a
// new file of the same name, and both would think they were first.
//
// Single-instance objects: the file held under an exclusive flock; the lock
// goes when its last descriptor closes, which is at the latest when the
// process ends.
//
// Events: the file "event.<name>" holds two bytes,
//
//   offset 0  state        0 not signalled, 1 signalled
//   offset 1  manual reset 0 auto-reset, 1 manual reset (set by the creator)
//
// read and changed only under an exclusive flock of that file. The file
// appears whole: the creator writes it under a temporary name and links it
// in place, so an opener never reads a half-made event. Waiting polls the
// state in short slices of the injected clock (rtl/Clock.h), which keeps
// waits testable without real time and lets a waiter also watch for other
// ends (a process that exits). An auto-reset event wakes one waiter: the one
// whose look finds it set clears it under the lock.
//
// Mutexes: the file "mutex.<name>" held under an exclusive flock. A handle
// owns the mutex between Acquire and Release; the lock is per handle (open
// file description), so two handles in one process exclude each other, and
// the kernel drops it when the owner dies (the system's "abandoned" mutex
// simply becomes free).
#pragma once

#include "rtl/Clock.h"
#include "rtl/Text.h"
#include "rtl/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The folder, made and checked as described above. Throws rtl::EOSError
// (the system's text and code) when it cannot be made or is not safe.
std::string NamedObjectsFolder();

// The file of an object; throws rtl::EOSError for a name that is too long.
std::string NamedObjectPath(std::string_view kind, std::u16string_view name);

// Takes the single-instance object of that name. True when this caller is
// the first holder: the object is then held until the process ends, or given
// back at once when releaseAtOnce (a probe). False when another holder has
// it. Throws rtl::EOSError when the object cannot be made.
//
// The descriptor is closed on exec, so programs this one starts do not
// inherit the object; a child made by fork without exec shares the open
// descriptor and so keeps the object held as long as it lives.
bool ClaimInstanceObject(std::u16string_view name, bool releaseAtOnce);

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signalled, Timeout, Stopped, Failed };

// A named event, open for as long as the handle lives.
class NamedEvent {
 public:
  ~NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  const rtl::WideString& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  bool ManualReset() const { return manualReset_; }
  bool InitialState() const { return initialState_; }

  // Creates the event, or opens it when it exists (the last error is then
  // ERROR_ALREADY_EXISTS and the creator's reset mode holds). None on
  // failure, with the Windows code in rtl::GetLastError().
  static std::unique_ptr<NamedEvent> CreateOrOpen(std::u16string_view name, bool manualReset, bool initialState);
  // Opens an existing event; none (ERROR_FILE_NOT_FOUND) when there is none.
  static std::unique_ptr<NamedEvent> Open(std::u16string_view name);

  // False (with the last error set) when the event file cannot be changed.
  bool Set();
  bool Reset();
  // Whether the event is signalled now; an auto-reset event is cleared by a
  // look that finds it set.
  bool TryWait();
  // Waits until the event is signalled, timeoutMs pass (kInfinite: never) or
  // stop() returns true; stop is asked between slices of sliceMs.
  WaitResult Wait(uint32_t timeoutMs, rtl::Clock& clock = rtl::SystemClock(),
                  const std::function<bool()>& stop = {}, unsigned sliceMs = 5);
  // Removes the event's file. Only for names that are unique to one exchange
  // (a GUID in the name) once both sides are done with it: a program opening
  // the name later would make a new, unrelated event.
  void Unlink();

 private:
  NamedEvent() = default;
  static std::unique_ptr<NamedEvent> OpenFile(std::u16string_view name, std::string path);
  // Reads the state under the lock; with consume, clears a set auto-reset
  // event. -1 on failure.
  int LookAndMaybeClear(bool consume);
  bool Store(uint8_t state);

  rtl::WideString name_;
  std::string path_;
  rtl::UniqueFd fd_;
  bool manualReset_ = false;
  bool initialState_ = false;
};

// A named mutex; see the file comment.
class NamedMutex {
 public:
  ~NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates or opens the mutex; with initialOwner the caller tries to take
  // it at once (Owned() says whether it did). None on failure, last error set.
  static std::unique_ptr<NamedMutex> CreateOrOpen(std::u16string_view name, bool initialOwner);

  // Takes the mutex, waiting at most timeoutMs (kInfinite: no limit).
  WaitResult Acquire(uint32_t timeoutMs, rtl::Clock& clock = rtl::SystemClock(), unsigned sliceMs = 5);
  // Gives it back; false when this handle does not own it.
  bool Release();
  bool Owned() const { return owned_; }

 private:
  NamedMutex() = default;
  bool TryAcquire();
  rtl::UniqueFd fd_;
  bool owned_ = false;
};

}  // namespace platform
