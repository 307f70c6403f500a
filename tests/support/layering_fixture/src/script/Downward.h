// Fixture: includes of lower modules are allowed and not reported.
#pragma once
#include "classes/ClassInfo.h"
#include "rtl/Text.h"
