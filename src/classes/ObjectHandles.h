// Generation-checked object handles: what a script holds instead of a
// pointer, so that using a freed or foreign object is an error it can report
// and never a crash.
//
// Every TObject takes a handle from one process-wide table when it is
// constructed and gives it back when it is destroyed. A handle is a slot
// index and the slot's generation at the time; giving the handle back bumps
// the generation, so an old handle never matches again, even after its slot
// has been reused for another object.
//
// ResolveHandle is lock-free and may be called from any thread. What it
// returns is only as alive as the caller makes it: the table cannot stop
// another thread from freeing the object right after the look-up. Objects
// are freed by the thread that uses them (scripts run on the main thread
// only), which is what makes a resolved pointer safe to use.
#pragma once

#include <cstdint>

namespace classes {

class TObject;

struct TObjectHandle {
  uint32_t Index = 0;       // slot number + 1; 0 is "no object"
  uint32_t Generation = 0;  // odd while the object lives

  bool IsNull() const { return Index == 0; }
  // One 64-bit number for places that store a handle as an integer.
  uint64_t Value() const { return uint64_t(Generation) << 32 | Index; }
  static TObjectHandle FromValue(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
  // A number kept where an object goes (a process id or a window handle as
  // a list item's object; NumberAsObject in Classes.h) crosses to scripts as
  // generation 0, which the table never gives out, so it names no object.
  static TObjectHandle OfNumber(uint32_t n) { return {n, 0}; }
  bool IsNumber() const { return Index != 0 && Generation == 0; }
  bool operator==(const TObjectHandle&) const = default;
};

// The live object the handle was given to, or nullptr when that object has
// been freed, the handle is null, or it was never given out (a number from
// elsewhere). ResolveHandle<T>, which also checks the class, is in Classes.h.
TObject* ResolveHandle(TObjectHandle h);

namespace detail {
// Called by TObject's constructor and destructor only. AcquireHandle raises
// rtl::Exception "Too many objects" when every slot is taken.
TObjectHandle AcquireHandle(TObject* object);
void ReleaseHandle(TObjectHandle h);
}  // namespace detail

}  // namespace classes
