// CorvanDesigner: start-up, command line and shut-down.
#include "forall/ProductInfo.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  forall::SetCommandLine(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("CorvanDesigner %s\n", CV_VERSION);
      return 0;
    }
  }
  std::printf(
      "CorvanDesigner %s\n"
      "The designer window is not built yet. So far this build holds the run-time\n"
      "library, the object model, the registry hives, product folders, file and\n"
      "text routines, the binary XML file form, the designer model with its\n"
      "plug-in and actions-tree files, and the Pascal Script engine with its\n"
      "class-library imports (try build/tools/psrun/psrun file.pas).\n"
      "./test.sh runs their tests.\n",
      CV_VERSION);
  return 0;
}
