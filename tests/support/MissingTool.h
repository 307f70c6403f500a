// A test that needs something of this machine (an Xvfb server, ACLs on the
// file system, an ICMP socket, an X keyboard tool) skips where it is
// missing, so a developer's box without it still runs the rest. Where
// CV_REQUIRE_TEST_TOOLS is set (CI sets it) a missing one fails the test
// instead: there it means an install step is missing, which a skip would
// hide.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace cvtest {

inline bool TestToolsRequired() {
  const char* value = std::getenv("CV_REQUIRE_TEST_TOOLS");
  return value && *value && std::string_view(value) != "0";
}

}  // namespace cvtest

// Ends the test (or its SetUp) as skipped, or as failed where tools are
// required. `why` is streamed into the message.
#define CV_MISSING_TOOL(why)                                                           \
  do {                                                                                 \
    if (::cvtest::TestToolsRequired()) GTEST_FAIL() << why << " (CV_REQUIRE_TEST_TOOLS is set)"; \
    GTEST_SKIP() << why;                                                               \
  } while (0)
