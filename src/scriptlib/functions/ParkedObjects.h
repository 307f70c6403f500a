// The parked objects of the variables rows; the families that park objects
// too (the databases) share them from scriptlib/ParkedObjects.h.
#pragma once

#include "scriptlib/ParkedObjects.h"
