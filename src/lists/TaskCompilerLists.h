// Installs the task script lists into the task compiler, which cannot name
// them itself (they sit above the engine). The program calls it once at
// start-up; tools and tests that compile tasks do the same.
#pragma once

namespace lists {

void InstallTaskCompilerLists();

}  // namespace lists
