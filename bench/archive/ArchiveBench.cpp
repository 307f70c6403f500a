// The archive object's two halves, each timed alone inside this process,
// for profiling one of them (bsdtar_compare.sh compares whole processes):
//
//   build/bench/archive/archive_bench pack FOLDER ARCHIVE     packs every file below FOLDER
//   build/bench/archive/archive_bench extract ARCHIVE FOLDER  unpacks ARCHIVE into FOLDER
//
// Each prints the seconds the call took.
#include "scriptlib/archive/Zipper.h"

#include "rtl/Text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "pack") != 0 && std::strcmp(argv[1], "extract") != 0)) {
    std::fprintf(stderr, "usage: %s pack FOLDER ARCHIVE | extract ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  const bool pack = std::strcmp(argv[1], "pack") == 0;
  scriptlib::TZipper zipper;
  zipper.SetFilename(rtl::Utf8ToUtf16(pack ? argv[3] : argv[2]));
  const auto start = std::chrono::steady_clock::now();
  try {
    if (pack) {
      zipper.BaseDir = rtl::Utf8ToUtf16(argv[2]);
      zipper.CompressionLevel = 1;
      zipper.AddFiles(u"*", 0x3F);
      zipper.Save();
    } else {
      zipper.Extract(rtl::Utf8ToUtf16(argv[3]), nullptr);
    }
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.MessageUtf8().c_str());
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
