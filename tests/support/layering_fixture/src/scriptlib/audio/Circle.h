// Check (fixture of module_layering_catches_family_above_functions): a
// family writes its rows with the shared row header, never through the
// function table nor another family.
#pragma once
#include "scriptlib/ScriptFunction.h"
#include "scriptlib/functions/FunctionRegistration.h"
#include "scriptlib/db/DBVals.h"
