/*
 * Keeps each named condition in two places. items_ owns the TCondition objects, and the inherited
 * string list holds each name with the same raw pointer as its object. Lookup by name is
 * case-insensitive through Upper, access by index goes through the string list's objects, and
 * Remove takes an entry out of both. The macros at the end register the property classes of
 * FibProps.h.
 */
#include "scriptlib/db/FibProps.h"

#include "scriptlib/db/FibStatement.h"

namespace scriptlib::db {

using namespace fib;


TSQLs::TSQLs(classes::TComponent* owner) : owner_(owner) {}

TConditions::~TConditions() = default;

TCondition* TConditions::AddCondition(const std::string& name, const std::string& condition, bool enabled) {
  // Names that differ only in case count as duplicates.
  if (FindCondition(name)) throw EDatabaseError("Condition " + name + " already exists");
  auto c = std::make_unique<TCondition>(this);
  c->Name = name;
  c->Value = condition;
  c->Enabled = enabled;
  // The raw pointer is taken before the move, because c is empty afterwards.
  TCondition* raw = c.get();
  items_.push_back(std::move(c));
  // The list entry does not own the condition; items_ does.
  AddObject(name, raw);
  return raw;
}

TCondition* TConditions::FindCondition(const std::string& name) const {
  std::string up = Upper(name);
  for (auto& c : items_)
    if (Upper(c->Name) == up) return c.get();
  return nullptr;
}

TCondition* TConditions::ByName(const std::string& name) const {
  TCondition* c = FindCondition(name);
  if (!c) throw EDatabaseError("Condition " + name + " not found");
  return c;
}

void TConditions::Remove(const std::string& name) {
  TCondition* c = FindCondition(name);
  if (!c) return;
  // The list entry goes first, and then the owning element, whose erasure destroys the condition
  // the list pointed to.
  int i = IndexOfObject(c);
  if (i >= 0) Delete(i);
  std::erase_if(items_, [c](const std::unique_ptr<TCondition>& p) { return p.get() == c; });
}

TCondition* TConditions::Condition(int32_t index) const {
  // The bound is the string list's Count, not the size of items_.
  if (index < 0 || index >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return static_cast<TCondition*>(Objects(index));
}

// For example, "a=1" enabled, "b=2" disabled and "c=3" enabled give "(a=1) and (c=3)". With none
// enabled the result is empty.
std::string TConditions::EnabledText() const {
  std::string out;
  for (auto& c : items_) {
    if (!c->Enabled) continue;
    if (!out.empty()) out += " and ";
    out += "(" + c->Value + ")";
  }
  return out;
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TConnectParams)
CV_CLASS_INFO(scriptlib::db::TDBParams)
CV_CLASS_INFO(scriptlib::db::TSQLs)
CV_CLASS_INFO(scriptlib::db::TFormatFields)
CV_CLASS_INFO(scriptlib::db::TAutoUpdateOptions)
CV_CLASS_INFO(scriptlib::db::TCacheSchemaOptions)
CV_CLASS_INFO(scriptlib::db::TBlobSwapSupport)
CV_CLASS_INFO(scriptlib::db::TCondition)
CV_CLASS_INFO(scriptlib::db::TConditions)
