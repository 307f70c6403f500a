// The root classes of the object model: TObject (class info and handle),
// TPersistent (assignment between objects) and TComponent (ownership,
// names, notifications). Every native class that a script, the form stream
// or the designer can see derives from TObject and declares itself with
// CV_CLASS (ClassInfo.h).
//
// Ownership. A component created with an owner belongs to it: the owner
// frees its components when it is freed, the last inserted first. Such a
// component must be made with `new`; freeing it earlier (delete) takes it
// out of its owner. A component without owner belongs to whoever made it.
//
// Notifications. Whenever a component is inserted into or removed from an
// owner (including when it is freed), the owner's Notification is called and
// passes it on to every component the owner holds, so components of one
// owner can drop references to each other. A component that refers to one
// elsewhere asks to be told with FreeNotification; the link goes both ways
// and is dropped when either side is freed. A component being freed is
// passed to Notification while its own destructor runs: only its address
// (and ComponentState) may be used there.
#pragma once

#include "classes/ClassInfo.h"
#include "classes/ClassesErrors.h"
#include "classes/Events.h"
#include "classes/ObjectHandles.h"

#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace classes {

class TFormFiler;                // FormStream.h
struct TStreamedComponent;       // FormStream.h

class TObject {
 public:
  // Takes the object's handle; raises rtl::Exception "Too many objects" when
  // the handle table is full.
  TObject();
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo().ClassName(); }
  bool InheritsFrom(const TClassInfo& cls) const { return ClassInfo().InheritsFrom(cls); }

  // What scripts hold instead of the pointer; see ObjectHandles.h.
  TObjectHandle ObjectHandle() const { return handle_; }

  // Set by an object on a sub-object it creates and frees itself (a
  // canvas's font, a bitmap's canvas): freeing such an object from outside
  // would leave its parent holding a dangling pointer, so scripts may not.
  bool OwnedByParent() const { return ownedByParent_; }
  void SetOwnedByParent() { ownedByParent_ = true; }

 private:
  TObjectHandle handle_;
  bool ownedByParent_ = false;
};

// The object a handle was given to, when it still lives and is a T (or a
// descendant); nullptr otherwise.
template <class T>
T* ResolveHandle(TObjectHandle h) {
  TObject* object = ResolveHandle(h);
  if (object == nullptr || !object->InheritsFrom(T::StaticClassInfo())) return nullptr;
  return static_cast<T*>(object);
}

// A number stored where a list keeps an item's object (a process id, a
// window handle, a scope): a tagged value with the lowest bit set, which no
// TObject's address has, so it is told apart and never followed. 0 is nil.
// Such a value crosses to scripts as TObjectHandle::OfNumber, and
// ObjectToInteger gives the number back.
static_assert(alignof(TObject) > 1, "a number kept as an object is told apart by its lowest bit");
inline TObject* NumberAsObject(uint32_t n) {
  return n == 0 ? nullptr : reinterpret_cast<TObject*>(uintptr_t(n) << 1 | 1);
}
inline bool IsNumberObject(const TObject* o) { return (reinterpret_cast<uintptr_t>(o) & 1) != 0; }
// The number NumberAsObject stored; 0 for nil and for a real object.
inline uint32_t NumberOfObject(const TObject* o) {
  return IsNumberObject(o) ? uint32_t(reinterpret_cast<uintptr_t>(o) >> 1) : 0;
}
// What a script holds for an item's object: nil, a number or the object's handle.
inline TObjectHandle HandleOf(const TObject* o) {
  if (o == nullptr) return {};
  return IsNumberObject(o) ? TObjectHandle::OfNumber(NumberOfObject(o)) : o->ObjectHandle();
}
// The other way: a number's handle gives the stored number back; any other
// handle its live object or nullptr.
inline TObject* ItemObjectOf(TObjectHandle h) {
  return h.IsNumber() ? NumberAsObject(h.Index) : ResolveHandle(h);
}

CV_EVENT(TNotifyEvent, "Sender: TObject", void(TObject* Sender))

class TPersistent : public TObject {
  CV_CLASS(TPersistent, TObject)

 public:
  TPersistent() = default;

  // Copies what it can of `source` into this object. The base passes the
  // work to source->AssignTo(this); when no class knows how, EConvertError
  // "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  virtual void Assign(TPersistent* source);
  // The reverse direction, for a source that knows its destination's class.
  // The base raises the EConvertError above.
  virtual void AssignTo(TPersistent* dest) const;
  // The name the designer shows for the object: its owner's path, a dot and
  // its class name (a component's path is its name).
  virtual rtl::WideString GetNamePath() const;
  // Properties the object stores in the form stream beside its published
  // ones (FormStream.h); the base has none.
  virtual void DefineProperties(TFormFiler& filer);

 protected:
  virtual TPersistent* GetOwner() const { return nullptr; }
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateFlag : uint16_t {
  csLoading = 1,     // the form stream is loading the component
  csReading = 2,     // the form stream is reading its properties
  csWriting = 4,     // the form stream is writing it
  csDestroying = 8,  // it is being freed (set on all it owns first)
  csDesigning = 16,  // it is on the designer's design surface
};
using TComponentState = uint16_t;  // TComponentStateFlag values or-ed

class TComponent : public TPersistent {
  CV_CLASS(TComponent, TPersistent)

 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }

  const rtl::WideString& Name() const { return name_; }
  // An empty name or an identifier (ASCII letters, digits, "_"; no digit
  // first). Raises EComponentError "''<name>'' is not a valid component
  // name", or "A component named <name> already exists" when another
  // component of the same owner has it (ASCII case-insensitive).
  virtual void SetName(const rtl::WideString& name);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  // The owned component of that name, ASCII case-insensitive; nullptr for
  // none or an empty name.
  TComponent* FindComponent(std::u16string_view name) const;
  int ComponentCount() const { return int(components_.size()); }
  // Raises EListError "List index out of bounds (<i>)".
  TComponent* Components(int index) const;

  // Takes `component` over from its owner, if it has one. Refuses a name
  // already taken here, and a component that is this one or one of its
  // owners (EComponentError).
  void InsertComponent(TComponent* component);
  // Takes one of this component's components out; the caller then owns it.
  // Does nothing for a component that this one does not own.
  void RemoveComponent(TComponent* component);

  // Asks for Notification(component, opRemove) when `component` is freed,
  // and the other way round.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  // Marks this component and all it owns csDestroying. TComponent's
  // destructor does it before it frees or notifies anything.
  void Destroying();
  // Sets or clears csDesigning, on the owned components too when asked.
  // Components inserted into a designing owner become designing.
  void SetDesigning(bool value, bool setChildren = true);
  // For the form stream: sets or clears csLoading, csReading, csWriting
  // (other flags in `flags` are ignored).
  void SetStreamingState(TComponentState flags, bool on);

  rtl::WideString GetNamePath() const override { return name_; }

  // ---- the form stream's view (FormStream.h)
  // The components written inside this one, in order, when `root` is the
  // component being written; the base lists none (a control lists the
  // controls it parents that `root` owns).
  virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const;
  // The component a read child was found inside; the base ignores it.
  virtual void SetParentComponent(TComponent* parent);
  virtual TComponent* GetParentComponent() const { return nullptr; }
  // Called once the whole tree it was read with is complete (references
  // resolved); the base clears csLoading.
  virtual void Loaded();
  // What the form stream read for this component and keeps for its next
  // write; null when it was not read from a stream.
  const std::shared_ptr<const TStreamedComponent>& StreamedState() const { return streamed_; }
  void SetStreamedState(std::shared_ptr<const TStreamedComponent> state) { streamed_ = std::move(state); }

 protected:
  // See the file comment. The base drops a free-notification link to a
  // removed component and passes the call to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);
  // Called on the owner before `component` is renamed; the base refuses a
  // name another owned component has, and asks its own owner as well while
  // designing.
  virtual void ValidateRename(TComponent* component, const rtl::WideString& curName,
                              const rtl::WideString& newName);
  TPersistent* GetOwner() const override { return owner_; }

 private:
  CV_PUBLISHED(p) {
    // The form stream writes a component's name on its own line.
    p.Property("Name", &ThisClass::Name, &ThisClass::SetName).Stored(false);
    p.Property("Tag", &ThisClass::Tag, &ThisClass::SetTag).Default(0);
  }

  void DestroyComponents();

  TComponent* owner_ = nullptr;             // Not owned.
  std::vector<TComponent*> components_;     // Owned; in insertion order.
  std::vector<TComponent*> freeNotifies_;   // Not owned; each lists this one in turn.
  rtl::WideString name_;
  int32_t tag_ = 0;
  TComponentState state_ = 0;
  std::shared_ptr<const TStreamedComponent> streamed_;
};

}  // namespace classes
