// Check (fixture of module_layering_catches_archive_above_its_modules): the
// archive library, below forall, may use rtl but not forall's file routines.
#pragma once
#include "rtl/FileSystem.h"
#include "forall/FileRoutines.h"
