// TObject, TPersistent and TComponent.
#include "classes/Classes.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace classes {

namespace {

// Class-info factory for a plain TObject; the owner argument is ignored.
TObject* CreateObject(TComponent*) { return new TObject(); }

// Erase-remove drops every copy of c from the list and does nothing when c is absent.
void Erase(std::vector<TComponent*>& list, TComponent* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

bool Contains(const std::vector<TComponent*>& list, const TComponent* c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// Renaming and inserting both use this, so they raise the same EComponentError text.
[[noreturn]] void DuplicateName(const rtl::WideString& name) {
  throw EComponentError(rtl::ErrorFmt(ClassesConst::SDuplicateName, rtl::Utf16ToUtf8(name)));
}

}  // namespace

// ---- TObject -------------------------------------------------------------------------

TObject::TObject() : handle_(detail::AcquireHandle(this)) {}

TObject::~TObject() { detail::ReleaseHandle(handle_); }

const TClassInfo& TObject::StaticClassInfo() {
  // The info is heap-allocated and never freed, so it stays valid even during static destruction.
  static const TClassInfo& info = *new TClassInfo("TObject", nullptr, &CreateObject, 0, false);
  return info;
}

// ---- TPersistent -----------------------------------------------------------------------

void TPersistent::Assign(TPersistent* source) {
  // AssignError never returns, so a null source never reaches the call below.
  if (source == nullptr) AssignError(nullptr);
  // The source decides. The base AssignTo turns back to this->AssignError(source), so the error
  // names the source class first and the destination second.
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  std::string sourceName = source != nullptr ? source->ClassName() : "nil";
  throw rtl::EConvertError(rtl::ErrorFmt(ClassesConst::SAssignError, sourceName, ClassName()));
}

rtl::WideString TPersistent::GetNamePath() const {
  rtl::WideString path = rtl::Utf8ToUtf16(ClassName());
  // Example: a TPersistent whose owner is component "Form1" gets "Form1.TPersistent". An owner
  // whose path is empty leaves only the class name.
  if (const TPersistent* owner = GetOwner()) {
    rtl::WideString ownerPath = owner->GetNamePath();
    if (!ownerPath.empty()) path = ownerPath + u"." + path;
  }
  return path;
}

void TPersistent::DefineProperties(TFormFiler&) {}

// ---- TComponent ------------------------------------------------------------------------

// The owner learns of the new component while it is still being constructed
// (its name is empty then, so it cannot clash).
TComponent::TComponent(TComponent* owner) {
  // The name is still empty, so the duplicate check in InsertComponent cannot fail. The owner's
  // Notification runs before the derived constructors have run.
  if (owner != nullptr) owner->InsertComponent(this);
}

// Derived destructors have run; what is left is a plain TComponent, which is
// what notifications about it see.
TComponent::~TComponent() {
  // The whole owned subtree is marked csDestroying before anything is notified or freed.
  Destroying();
  // The link bookkeeping is done here rather than left to the other side's
  // Notification, which an override might not pass on to the base. A
  // component of the same owner hears of this one through the owner below,
  // so it is not told twice.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    // Both sides of the link go before Notification runs, so RemoveFreeNotification inside it
    // finds nothing left to change.
    Erase(other->freeNotifies_, this);
    // With no owner, every linked component is told. A component with the same owner is skipped,
    // because the broadcast from RemoveComponent below reaches it.
    if (owner_ == nullptr || other->owner_ != owner_) other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Clearing owner_ first makes the child's destructor skip RemoveComponent, so components_ is
    // not changed behind this loop. It also makes that child notify all its links.
    c->owner_ = nullptr;
    delete c;
  }
}

void TComponent::SetName(const rtl::WideString& name) {
  // An exact match returns early. A case-only change still goes through validation.
  if (name == name_) return;
  if (!name.empty() && !rtl::IsValidIdent(name)) {
    throw EComponentError(rtl::ErrorFmt(ClassesConst::SInvalidName, rtl::Utf16ToUtf8(name)));
  }
  if (owner_ != nullptr) {
    owner_->ValidateRename(this, name_, name);
  } else {
    ValidateRename(nullptr, name_, name);
  }
  // The name is assigned only after validation passes, so an exception keeps the old name.
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, const rtl::WideString& curName,
                                const rtl::WideString& newName) {
  // Only direct children are checked. A case-only rename such as "button1" to "Button1" skips the
  // search, which would find the component itself.
  if (component != nullptr && !rtl::SameTextAscii(curName, newName) && component->owner_ == this) {
    TComponent* found = FindComponent(newName);
    if (found != nullptr && found != component) DuplicateName(newName);
  }
  // While designing, the check goes up to the owners. There the base check is skipped because they
  // do not own the component directly, but overrides can act.
  if ((state_ & csDesigning) && owner_ != nullptr) owner_->ValidateRename(component, curName, newName);
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  // Empty names never match, so any number of unnamed components can share an owner.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (rtl::SameTextAscii(c->name_, name)) return c;
  }
  return nullptr;
}

// Always throws, so Components never indexes out of range.
void ListIndexError(int index) {
  throw rtl::EListError(rtl::ErrorFmt(ClassesConst::SListIndexError, std::to_string(index)));
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= int(components_.size())) {
    ListIndexError(index);
  }
  return components_[size_t(index)];
}

void TComponent::InsertComponent(TComponent* component) {
  // Re-inserting a component this one already owns does nothing, so it cannot clash with its own
  // name.
  if (component == nullptr || component->owner_ == this) return;
  // An owner cycle would make each free the other.
  for (const TComponent* o = this; o != nullptr; o = o->owner_) {
    if (o == component) throw EComponentError(std::string(ClassesConst::SOwnerCycle));
  }
  // The duplicate check runs before the component is detached, so a failed insert leaves it with
  // its old owner.
  if (FindComponent(component->name_) != nullptr) DuplicateName(component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  if (state_ & csDesigning) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // Notification runs while the component is still listed, so it and its siblings all hear of its
  // removal.
  Notification(component, opRemove);
  Erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // A handler may free components: walk from the end and re-check the bound.
  for (size_t i = components_.size(); i-- > 0;) {
    if (i < components_.size()) components_[i]->Notification(component, operation);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  // Links are symmetric, so one Contains check guards both lists.
  if (component == nullptr || component == this || Contains(freeNotifies_, component)) return;
  freeNotifies_.push_back(component);
  component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

void TComponent::Destroying() {
  // Once set, csDestroying is never cleared here. The guard stops a subtree from being marked
  // twice.
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) {
    state_ |= csDesigning;
  } else {
    // The cast is needed because ~ promotes the flag to int.
    state_ &= TComponentState(~csDesigning);
  }
  if (setChildren) {
    for (TComponent* c : components_) c->SetDesigning(value, true);
  }
}

void TComponent::SetStreamingState(TComponentState flags, bool on) {
  // Example: csDestroying|csLoading changes only csLoading.
  flags &= csLoading | csReading | csWriting;
  if (on) {
    state_ |= flags;
  } else {
    state_ &= TComponentState(~flags);
  }
}

void TComponent::GetChildren(const std::function<void(TComponent*)>&, TComponent*) const {}

void TComponent::SetParentComponent(TComponent*) {}

// An override that does not call this leaves csLoading set.
void TComponent::Loaded() { SetStreamingState(csLoading, false); }

}  // namespace classes

// TObject is not listed here because its class info is defined by hand above.
CV_CLASS_INFO(classes::TPersistent)
CV_CLASS_INFO(classes::TComponent)
