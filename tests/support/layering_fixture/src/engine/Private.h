// Fixture of module_layering_catches_private_include: the script engine's
// public header is allowed, its run-time header must be reported.
#pragma once
#include "script/Engine.h"
#include "script/Value.h"
