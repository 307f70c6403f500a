// CorvanDesigner: start-up, command line and shut-down.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("CorvanDesigner %s\n", CV_VERSION);
      return 0;
    }
  }
  std::printf(
      "CorvanDesigner %s\n"
      "The designer window is not built yet. What exists so far is the run-time\n"
      "library and the binary XML file form, shared values and function catalogue,\n"
      "all exercised by ./test.sh.\n",
      CV_VERSION);
  return 0;
}
