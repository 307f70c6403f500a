// Objects in use by native code that runs script handlers meanwhile.
//
// A wait on the main thread runs the calls queued for it (timers, component
// events, the designer's windows) so that they are not held up; a component
// that fires its events goes on with its own work after each handler
// returns. Either way a handler could free the object that code is using,
// and it would go on with freed memory. While a TObjectPin lives its objects
// count as in use, and a script's Free of one is refused with a script error
// naming why ("Cannot free an object while a wait uses it", "... while an
// event uses it").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace classes {

class TObject;

enum class TPinReason : uint8_t {
  None,   // not pinned
  Wait,   // a wait polls or reads it
  Event,  // it fires an event, or one it works with does
};

// Why the object is in use now; a wait wins over an event.
TPinReason PinReason(const TObject* object);
// The same for freeing the object: a component frees what it owns, so the
// first of those in use (at any depth) counts when the object itself is not.
TPinReason PinReasonOfFree(const TObject* object);
// Whether a wait uses the object now.
inline bool InWait(const TObject* object) { return PinReason(object) == TPinReason::Wait; }

// Marks the objects (null ones are left out) as in use for its own life.
// Pins nest.
class TObjectPin {
 public:
  TObjectPin(TPinReason reason, std::initializer_list<const TObject*> objects);
  ~TObjectPin();
  TObjectPin(const TObjectPin&) = delete;
  TObjectPin& operator=(const TObjectPin&) = delete;

  // Pins one more object for the rest of this pin's life.
  void Add(const TObject* object);

 private:
  TPinReason reason_;
  std::vector<const TObject*> objects_;
};

}  // namespace classes
