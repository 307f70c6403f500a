// A test fixture that gives every test a fresh, empty folder of its own
// (named after the process and the test) and removes it afterwards, so tests
// that write files never see each other's leftovers.
#pragma once

#include "rtl/Text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("cv_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::u16string WidePath(const std::string& name) const { return rtl::Utf8ToUtf16(Path(name)); }

  std::filesystem::path dir_;
};
