// The plain read the foundation benchmarks set beside cat: every file named
// on the command line read whole into memory with the one whole-file read,
// nothing written. Prints the bytes read; exit code 1 when a file cannot be
// read.
#include "rtl/AtomicFile.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  unsigned long long bytes = 0;
  try {
    for (int i = 1; i < argc; ++i) bytes += rtl::ReadFileBytes(argv[i]).size();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plain_read: %s\n", e.what());
    return 1;
  }
  std::printf("%llu\n", bytes);
  return 0;
}
