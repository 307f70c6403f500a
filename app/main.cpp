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
      "library (text and code pages, Variant, Format, dates, ini files, string\n"
      "lists, streams, Base64), the binary XML file form with its reader and\n"
      "writer, the attribute bag, the variant list and the function catalogue.\n"
      "./test.sh runs their tests.\n",
      CV_VERSION);
  return 0;
}
