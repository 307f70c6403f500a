/*
 * Keeps a process-wide table, guarded by one mutex, of how many times each object is pinned,
 * counted separately for waits and for events. A TObjectPin adds one to its reason's count for
 * each object in Add and takes those counts off again in its destructor. PinReason and
 * PinReasonOfFree only read the table.
 */
#include "classes/WaitPins.h"

#include "classes/Classes.h"

#include <array>
#include <mutex>
#include <unordered_map>

namespace classes {

namespace {

// Each pinned object with the number of pins on it, per reason.
struct Pins {
  std::mutex mutex;
  // Slot 0 counts wait pins and slot 1 counts event pins.
  std::unordered_map<const TObject*, std::array<unsigned, 2>> count;
};

Pins& AllPins() {
  static Pins pins;
  return pins;
}

// Any reason other than Wait, None included, is counted in the event slot.
size_t Slot(TPinReason reason) { return reason == TPinReason::Wait ? 0 : 1; }

}  // namespace

TPinReason PinReason(const TObject* object) {
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  auto it = pins.count.find(object);
  if (it == pins.count.end()) return TPinReason::None;
  // An entry exists only while some slot is nonzero, so a zero wait count here means an event pin.
  return it->second[0] ? TPinReason::Wait : TPinReason::Event;
}

TPinReason PinReasonOfFree(const TObject* object) {
  TPinReason reason = PinReason(object);
  const auto* component = dynamic_cast<const TComponent*>(object);
  // The search stops at the first owned component found pinned, depth first.
  for (int i = 0; reason == TPinReason::None && component && i < component->ComponentCount(); ++i)
    reason = PinReasonOfFree(component->Components(i));
  return reason;
}

TObjectPin::TObjectPin(TPinReason reason, std::initializer_list<const TObject*> objects) : reason_(reason) {
  for (const TObject* o : objects) Add(o);
}

void TObjectPin::Add(const TObject* object) {
  if (!object) return;
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  objects_.push_back(object);
  ++pins.count[object][Slot(reason_)];
}

TObjectPin::~TObjectPin() {
  Pins& pins = AllPins();
  std::lock_guard lock(pins.mutex);
  for (const TObject* o : objects_) {
    auto it = pins.count.find(o);
    if (it == pins.count.end()) continue;
    --it->second[Slot(reason_)];
    // Erasing entries whose slots are both zero is what lets PinReason treat any found entry as
    // pinned.
    if (it->second[0] == 0 && it->second[1] == 0) pins.count.erase(it);
  }
}

}  // namespace classes
