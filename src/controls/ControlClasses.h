// The component classes of this module that a form stream may name, for
// the class registry: the forms, the standard and the pack's controls,
// menus and the dialog components.
#pragma once

#include "classes/ClassInfo.h"

#include <vector>

namespace controls {

const std::vector<const classes::TClassInfo*>& ControlClasses();
// Registers them all (RegisterClass); calling it again changes nothing.
void RegisterControlClasses();

}  // namespace controls
