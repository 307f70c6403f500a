#include "classes/WaitPins.h"

#include <mutex>
#include <unordered_map>

namespace classes {

namespace {

// Each pinned object with the number of pins on it.
struct Pins {
  std::mutex mutex;
  std::unordered_map<const TObject*, unsigned> count;
};

Pins& AllPins() {
  static Pins pins;
  return pins;
}

}  // namespace

bool InWait(const TObject* object) {
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  return pins.count.contains(object);
}

TWaitPin::TWaitPin(std::initializer_list<const TObject*> objects) {
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  for (const TObject* o : objects) {
    if (!o) continue;
    objects_.push_back(o);
    ++pins.count[o];
  }
}

TWaitPin::~TWaitPin() {
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  for (const TObject* o : objects_)
    if (auto it = pins.count.find(o); it != pins.count.end() && --it->second == 0) pins.count.erase(it);
}

}  // namespace classes
