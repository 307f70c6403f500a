// Check helper: the per-test folder of the file-routine tests, with small
// helpers to build trees; tests make entries read-only, so they are made
// writable again before the folder is removed (links are not followed).
#pragma once

#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace forall_test {

namespace fs = std::filesystem;

class FileTestDir : public TempDirTest {
 protected:
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    TempDirTest::TearDown();
  }

  // The folder itself, or an entry in it.
  std::string Path(const std::string& name = {}) const { return name.empty() ? dir_.string() : TempDirTest::Path(name); }
  std::u16string WPath(const std::string& name = {}) const { return rtl::Utf8ToUtf16(Path(name)); }

  void Write(const std::string& name, const std::string& bytes = "x") const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  void MakeDir(const std::string& name) const { fs::create_directories(Path(name)); }
  bool Exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Path(name), ec));
  }
};

}  // namespace forall_test
