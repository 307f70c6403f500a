// A test fixture that puts the global FormatSettings back after each test, so
// a test that changes separators or date formats leaves the next one the
// defaults.
#pragma once

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

class FormatSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { rtl::FormatSettings = saved_; }
  rtl::TFormatSettings saved_ = rtl::FormatSettings;
};
