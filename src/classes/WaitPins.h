// Objects in use by a wait. A wait on the main thread runs the calls queued
// for it (timers, component events, the designer's windows) so that they
// are not held up; one of those calls could free the object the wait is
// using, and the wait would go on with freed memory. While a TWaitPin lives
// its objects count as in a wait, and a script's Free of one is refused
// (script::Exception "Cannot free an object while a wait uses it").
#pragma once

#include <initializer_list>
#include <vector>

namespace classes {

class TObject;

// Whether a wait uses the object now.
bool InWait(const TObject* object);

// Marks the objects (null ones are left out) as used by a wait for its own
// life. Pins nest.
class TWaitPin {
 public:
  TWaitPin(std::initializer_list<const TObject*> objects);
  ~TWaitPin();
  TWaitPin(const TWaitPin&) = delete;
  TWaitPin& operator=(const TWaitPin&) = delete;

 private:
  std::vector<const TObject*> objects_;
};

}  // namespace classes
