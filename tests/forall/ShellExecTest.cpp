// Check: ShellExecExW starts programs without a shell with their parameters split by the Windows rules, in their own folder, and reports a failed start with the system's code and text in the log.
#include "forall/ShellExec.h"

#include "FileTestDir.h"
#include "rtl/ErrorCodes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace forall;
using forall_test::FileTestDir;

namespace {

struct LogEntry {
  std::u16string subject, description;
};

// Collects what ShellExecExW logs during one test.
class ShellExecTest : public FileTestDir {
 protected:
  void SetUp() override {
    FileTestDir::SetUp();
    SetShellExecLogWriter([this](const WideString& s, const WideString& d) { log_.push_back({s, d}); });
  }
  void TearDown() override {
    SetShellExecLogWriter({});
    FileTestDir::TearDown();
  }

  // A script that writes its folder and arguments, one per line, to out.
  void WriteEchoScript(const std::string& name) {
    Write(name,
          "#!/bin/sh\n"
          "out=\"$1\"; shift\n"
          "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.part\"\n"
          "mv \"$out.part\" \"$out\"\n");
    ::chmod(Path(name).c_str(), 0755);
  }

  // The started program runs on its own; wait for its answer file (not a
  // measure of speed: the bound only keeps a broken start from hanging).
  std::string WaitForFile(const std::string& name) {
    for (int i = 0; i < 1000 && !Exists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<LogEntry> log_;
};

TEST_F(ShellExecTest, StartsAProgram) {
  EXPECT_TRUE(ShellExecExW(u"/bin/true", u"", u"", SW_SHOWNORMAL));
  EXPECT_TRUE(ShellExecExW(u"\"/bin/true\"", u"ignored args", u"open", SW_HIDE));
  EXPECT_TRUE(ShellExecExW(u"true", u"", u"OPEN", SW_SHOWNORMAL));  // found in PATH
  EXPECT_TRUE(log_.empty());
}

TEST_F(ShellExecTest, ArgumentsFolderAndEnvironmentReachTheProgram) {
  MakeDir("bin dir");
  WriteEchoScript("bin dir/echo.sh");
  ::setenv("CV_SHELLEXEC_TEST_DIR", Path().c_str(), 1);
  const std::u16string params =
      u"\"" + WPath("out.txt") + u"\" plain \"two words\" a\\\\\\\"b \"say \"\"hi\"\"\" tail\\\\";
  ASSERT_TRUE(ShellExecExW(u"\"%CV_SHELLEXEC_TEST_DIR%/bin dir/echo.sh\"", params, u"", SW_SHOWNORMAL))
      << (log_.empty() ? "" : rtl::Utf16ToUtf8(log_[0].description));
  ::unsetenv("CV_SHELLEXEC_TEST_DIR");
  EXPECT_EQ(WaitForFile("out.txt"), Path("bin dir") + "\n[plain]\n[two words]\n[a\\\"b]\n[say \"hi\"]\n[tail\\\\]\n");
}

TEST_F(ShellExecTest, AMissingProgramIsLoggedWithTheSystemText) {
  EXPECT_FALSE(ShellExecExW(u"\"/nonexistent/tool\"", u"-x 1", u"", SW_SHOWNORMAL));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].subject, u"ShellExecExW error");
  EXPECT_EQ(log_[0].description,
            u"The system cannot find the file specified. \"/nonexistent/tool\" params -x 1 filename=tool "
            u"dir=/nonexistent/");
}

TEST_F(ShellExecTest, RefusalsGiveFalse) {
  EXPECT_FALSE(ShellExecExW(u"", u"", u"", SW_SHOWNORMAL));
  EXPECT_TRUE(log_.empty());  // nothing to start, nothing to log

  EXPECT_FALSE(ShellExecExW(u"/bin/true", u"", u"print", SW_SHOWNORMAL));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_NOT_SUPPORTED);
  Write("notes.txt");
  EXPECT_FALSE(ShellExecExW(WPath("notes.txt"), u"", u"edit", SW_SHOWNORMAL));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(ShellExecExW(u"/bin/true", u"a" + std::u16string(1, u'\0') + u"b", u"", SW_SHOWNORMAL));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(log_.size(), 3u);
}

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"  lead  trail  ", {u"lead", u"trail"}},
      {u"\"two words\" x", {u"two words", u"x"}},
      {u"\"\"", {u""}},                      // an empty argument
      {u"a\"b c\"d", {u"ab cd"}},            // quotes inside a word
      {u"a\\\\b", {u"a\\\\b"}},              // backslashes not before a quote are literal
      {u"a\\\\\"b c\"", {u"a\\b c"}},        // 2n: n backslashes, the quote opens
      {u"a\\\"b", {u"a\"b"}},                // 2n+1: a literal quote
      {u"a\\\\\\\"b", {u"a\\\"b"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},  // doubled quote inside quotes
      {u"C:\\Program Files\\x", {u"C:\\Program", u"Files\\x"}},
      {u"\"open", {u"open"}},                // an unclosed quote runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << rtl::Utf16ToUtf8(c.line);
}

}  // namespace
