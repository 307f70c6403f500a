// Installs the task script lists into the task compiler, which cannot name
// them itself (they sit above the engine), and the task compiler into the
// section files. The program calls it once at start-up; tools and tests that
// compile tasks do the same. (Free of script engine headers, so a Qt program
// can include it.)
#pragma once

namespace lists {

void InstallTaskCompilerLists();

}  // namespace lists
