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
// What exists so far: single-instance objects (the file held under an
// exclusive flock; the lock goes when its last descriptor closes, which is at
// the latest when the process ends) and event files that give an event its
// name and place. Signalling and waiting on events are not built yet.
#pragma once

#include "rtl/Text.h"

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

// An event's name and place, open for as long as the handle lives. The
// reset mode and initial state are kept for the event layer to come.
class NamedEvent {
 public:
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  const rtl::WideString& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  bool ManualReset() const { return manualReset_; }
  bool InitialState() const { return initialState_; }

  // Creates the event, or opens it when it exists. None on failure, with the
  // Windows code in rtl::GetLastError().
  static std::unique_ptr<NamedEvent> CreateOrOpen(std::u16string_view name, bool manualReset, bool initialState);

 private:
  NamedEvent() = default;
  rtl::WideString name_;
  std::string path_;
  int fd_ = -1;
  bool manualReset_ = false;
  bool initialState_ = false;
};

}  // namespace platform
