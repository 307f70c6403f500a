// Check (fixture of module_layering_catches_upward_include): the lowest
// module naming a higher one must be reported by the layering check.
#pragma once
#include "rtl/Text.h"
#include "script/Engine.h"
