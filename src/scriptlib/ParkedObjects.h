// Objects scripts park with SetObVariable: the variable manager keeps the
// object's handle, not the pointer, so an object the script frees itself
// afterwards is gone for the manager too (GetObVarValue gives nil) instead
// of being freed twice. Native code that parks or looks up objects (the
// database routines) goes through the same two routines.
#pragma once

#include "classes/Classes.h"
#include "classes/ObjectHandles.h"
#include "forall/VarManager.h"

namespace scriptlib {

// The parked form of an object; freeing it frees the object when it is
// still alive and not owned by a parent.
inline forall::TOwnedObject ParkedObject(classes::TObject* object) {
  auto* handle = new classes::TObjectHandle(object ? object->ObjectHandle() : classes::TObjectHandle{});
  return forall::TOwnedObject(handle, [](void* p) {
    auto* h = static_cast<classes::TObjectHandle*>(p);
    classes::TObject* alive = classes::ResolveHandle(*h);
    if (alive && !alive->OwnedByParent()) delete alive;
    delete h;
  });
}

// The live object of a parked one; nil for none or a freed object.
inline classes::TObject* ParkedObjectOf(void* parked) {
  return parked ? classes::ResolveHandle(*static_cast<classes::TObjectHandle*>(parked)) : nullptr;
}

}  // namespace scriptlib
