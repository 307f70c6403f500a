// Local synchronisation at growing tree sizes: each row should grow at most
// linearly from the smaller tree to the larger.
//
//   first run: an empty destination, every file copied;
//   second run: nothing changed, the two trees scanned and compared only;
//   one file changed per folder: the comparison plus a few copies.
//
//   build/bench/sync/sync_bench                 the table, in-process
//
// rsync_compare.sh compares a script's synchronisation with rsync as whole
// processes.
#include "scriptlib/sync/SyncComp.h"

#include "rtl/Text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// files small files in folders of 100, two levels deep.
void MakeTree(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "content of file " << i << '\n';
  }
}

bool Sync(const std::string& source, const std::string& dest, double& seconds) {
  scriptlib::TSyncComp comp;
  comp.SourceDir = rtl::Utf8ToUtf16(source);
  comp.DestDir = rtl::Utf8ToUtf16(dest);
  comp.CreateDestDir = true;
  auto start = std::chrono::steady_clock::now();
  bool ok = comp.StartSync();
  seconds = Seconds(start);
  if (!ok) std::fprintf(stderr, "sync failed: %s\n", rtl::Utf16ToUtf8(comp.ErrorDescription).c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::temp_directory_path() / ("cv_sync_bench_" + std::to_string(::getpid()));
  std::printf("%8s %12s %12s %12s %14s\n", "files", "first s", "unchanged s", "1% changed s", "us/file first");
  for (int files : {5000, 10000, 20000, 40000}) {
    fs::path src = base / "src", dst = base / "dst";
    MakeTree(src, files);
    double first = 0, again = 0, changed = 0;
    if (!Sync(src.string(), dst.string() + "/", first) || !Sync(src.string(), dst.string(), again)) return 1;
    for (int i = 0; i < files; i += 100)
      std::ofstream(src / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 100)) /
                    ("f" + std::to_string(i) + ".txt"))
          << "changed, longer than before\n";
    if (!Sync(src.string(), dst.string(), changed)) return 1;
    std::printf("%8d %12.3f %12.3f %12.3f %14.1f\n", files, first, again, changed, first * 1e6 / files);
    fs::remove_all(base);
  }
  return 0;
}
