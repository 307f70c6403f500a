// Check helper: a fresh folder per test for the file-routine tests, removed
// afterwards without following symbolic links.
#pragma once

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace forall_test {

namespace fs = std::filesystem;

class FileTestDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("cv_files_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    Clean();
    fs::create_directories(dir_);
  }
  void TearDown() override { Clean(); }

  // The folder's entries may have been made read-only by a test.
  void Clean() {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir_, ec))) return;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name = {}) const { return name.empty() ? dir_.string() : (dir_ / name).string(); }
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

  fs::path dir_;
};

}  // namespace forall_test
