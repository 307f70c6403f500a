// Check: ini files held by another program are tried 101 times 50 ms apart; loading then raises the last failure with the system's text, saving gives up without raising or touching the file.
#include "forall/IniRetry.h"

#include "FileTestDir.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace forall;
using forall_test::FileTestDir;

namespace {

// A fake clock that lets the other holder go after a number of sleeps.
class ReleasingClock : public rtl::Clock {
 public:
  // Keeps a reference to the test's holder, so the holder must be declared before the clock and
  // outlive it; resetting it closes the exclusive stream and frees the file.
  ReleasingClock(std::unique_ptr<rtl::TFileStream>& holder, unsigned releaseAfter)
      : holder_(holder), releaseAfter_(releaseAfter) {}
  uint64_t NowMs() override { return now_; }
  // Time moves only by the requested delay, and the holder is dropped on the releaseAfter-th
  // sleep. With releaseAfter 7, attempts 1 to 7 fail with seven sleeps between them and after
  // them, and the eighth attempt opens the file.
  void SleepMs(unsigned ms) override {
    now_ += ms;
    if (++sleeps_ == releaseAfter_) holder_.reset();
  }
  unsigned Sleeps() const { return sleeps_; }

 private:
  std::unique_ptr<rtl::TFileStream>& holder_;
  unsigned releaseAfter_;
  uint64_t now_ = 0;
  unsigned sleeps_ = 0;
};

class IniRetryTest : public FileTestDir {
 protected:
  void SetUp() override {
    FileTestDir::SetUp();
    Write("shared.ini", "[Main]\r\nDir=/opt/product\r\n");
  }
  // Another program holding the file with no sharing.
  std::unique_ptr<rtl::TFileStream> Hold() {
    // Exclusive sharing makes every open by the code under test fail until this stream is
    // destroyed.
    return std::make_unique<rtl::TFileStream>(Path("shared.ini"), rtl::fmOpenReadWrite | rtl::fmShareExclusive);
  }
  std::string Content() {
    // Binary mode keeps the CRLF line ends, so the comparisons see exactly the bytes written in
    // SetUp.
    std::ifstream in(Path("shared.ini"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(IniRetryTest, LoadRaisesAfterTheLastOfItsAttempts) {
  auto holder = Hold();
  rtl::FakeClock clock;
  rtl::IniFile ini;
  try {
    LoadIniFileRetry(ini, WPath("shared.ini"), clock);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.MessageUtf8(),
              "Cannot open file \"" + Path("shared.ini") +
                  "\". The process cannot access the file because it is being used by another process.\r\n"
                  "The process cannot access the file because it is being used by another process.");
  }
  // A sleep falls only between attempts and never after the last failure. With 101 attempts there
  // are 100 sleeps, and 100 × 50 ms gives 5000 ms on the fake clock.
  EXPECT_EQ(clock.Sleeps(), unsigned(kIniRetryAttempts - 1));
  EXPECT_EQ(clock.NowMs(), uint64_t(kIniRetryAttempts - 1) * kIniRetryDelayMs);  // about five seconds
  EXPECT_EQ(ini.ReadString(u"Main", u"Dir", u"none"), u"none");
}

TEST_F(IniRetryTest, TheHundredAndFirstAttemptStillCounts) {
  std::unique_ptr<rtl::TFileStream> holder = Hold();
  // The file is released on the last sleep, so only the final attempt can succeed; a loop that
  // stopped one attempt early would raise here.
  ReleasingClock clock(holder, kIniRetryAttempts - 1);
  rtl::IniFile ini;
  LoadIniFileRetry(ini, WPath("shared.ini"), clock);
  EXPECT_EQ(clock.Sleeps(), unsigned(kIniRetryAttempts - 1));
  EXPECT_EQ(ini.ReadString(u"Main", u"Dir", u""), u"/opt/product");
}

TEST_F(IniRetryTest, LoadSucceedsOnceTheFileIsFree) {
  std::unique_ptr<rtl::TFileStream> holder = Hold();
  ReleasingClock clock(holder, 7);
  rtl::IniFile ini;
  LoadIniFileRetry(ini, WPath("shared.ini"), clock);
  EXPECT_EQ(clock.Sleeps(), 7u);
  EXPECT_EQ(ini.ReadString(u"Main", u"Dir", u""), u"/opt/product");

  rtl::FakeClock idle;
  LoadIniFileRetry(ini, WPath("missing.ini"), idle);  // a missing file is an empty ini, not a failure
  EXPECT_EQ(idle.Sleeps(), 0u);
}

TEST_F(IniRetryTest, ANameWithNulIsRefusedAtOnce) {
  // Cut at the NUL the name would be "shared.ini" itself.
  const std::u16string name = WPath("shared.ini") + std::u16string(1, u'\0') + u".bak";
  rtl::FakeClock clock;
  rtl::IniFile ini;
  EXPECT_THROW(LoadIniFileRetry(ini, name, clock), rtl::Exception);
  ini.WriteString(u"Main", u"Dir", u"/elsewhere");
  EXPECT_FALSE(SaveIniFileRetry(ini, name, clock));
  // Zero sleeps shows that neither call retried, and the unchanged content below shows that the
  // save wrote nothing under the name cut at the NUL.
  EXPECT_EQ(clock.Sleeps(), 0u);
  EXPECT_EQ(Content(), "[Main]\r\nDir=/opt/product\r\n");
}

TEST_F(IniRetryTest, SaveGivesUpQuietlyAndLeavesTheFile) {
  rtl::IniFile ini;
  ini.WriteString(u"Main", u"Dir", u"/new");
  {
    auto holder = Hold();
    rtl::FakeClock clock;
    EXPECT_FALSE(SaveIniFileRetry(ini, WPath("shared.ini"), clock));
    EXPECT_EQ(clock.Sleeps(), unsigned(kIniRetryAttempts - 1));
  }
  // This read comes after the inner block has destroyed the holder. The file still holds the SetUp
  // text, so the failed save left it untouched.
  EXPECT_EQ(Content(), "[Main]\r\nDir=/opt/product\r\n");

  std::unique_ptr<rtl::TFileStream> holder = Hold();
  ReleasingClock clock(holder, 3);
  // The file is released after the third sleep, so the fourth attempt writes it and the save
  // reports true.
  EXPECT_TRUE(SaveIniFileRetry(ini, WPath("shared.ini"), clock));
  EXPECT_EQ(clock.Sleeps(), 3u);
  EXPECT_NE(Content().find("Dir=/new"), std::string::npos);
}

}  // namespace
