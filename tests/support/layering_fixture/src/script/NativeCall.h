// Fixture: a public header of the script engine may include another of the
// module's headers, but not one of the executor's private ones.
#pragma once
#include "script/Value.h"
#include "script/Exec.h"
