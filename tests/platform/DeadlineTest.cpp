// Check: a deadline ends on its clock, an endless one never; a paced one is
// moved later by the bytes moved past its start, with the credit capped; of
// two ends the earlier holds; a wait's slice never runs past the end.
#include "platform/Deadline.h"
#include "platform/PollWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using platform::Deadline;

TEST(Deadline, EndsOnItsClockAndAnEndlessOneNever) {
  rtl::FakeClock clock;
  clock.SleepMs(1000);
  const Deadline fixed = Deadline::In(300, clock);
  const Deadline endless = Deadline::In(Deadline::kEndless, clock);
  EXPECT_TRUE(endless.Endless());
  EXPECT_EQ(fixed.LeftMs(), 300u);
  EXPECT_EQ(endless.LeftMs(), std::nullopt);
  EXPECT_EQ(fixed.SliceMs(50), 50u);
  clock.SleepMs(299);
  EXPECT_FALSE(fixed.Passed());
  EXPECT_EQ(fixed.SliceMs(50), 1u);
  clock.SleepMs(1);
  EXPECT_TRUE(fixed.Passed());
  EXPECT_EQ(fixed.LeftMs(), 0u);
  EXPECT_EQ(fixed.SliceMs(50), 0u);
  clock.SleepMs(1u << 30);
  EXPECT_FALSE(endless.Passed());
  EXPECT_EQ(endless.SliceMs(50), 50u);
}

TEST(Deadline, APacedOneIsMovedByWhatMovedPastItsStart) {
  rtl::FakeClock clock;
  // 1,000 bytes a second from 5,000 bytes on: 2,500 more bytes buy 2.5 s.
  const Deadline paced = Deadline::Paced(1000, 1000, 5000, clock);
  EXPECT_EQ(paced.LeftMs(5000), 1000u);
  EXPECT_EQ(paced.LeftMs(7500), 3500u);
  EXPECT_EQ(paced.At(7500).LeftMs(), 3500u);
  clock.SleepMs(3000);
  EXPECT_TRUE(paced.Passed(5000));
  EXPECT_FALSE(paced.Passed(7500));
  // The credit stops at a day, however much has moved.
  EXPECT_EQ(paced.LeftMs(INT64_MAX), 1000u + 86400u * 1000u - 3000u);
  // A pace of 0 is a fixed end.
  EXPECT_EQ(Deadline::Paced(1000, 0, 0, clock).LeftMs(1'000'000), 1000u);
}

TEST(Deadline, APacedOneWithAnUpperEndGoesNoFurther) {
  rtl::FakeClock clock;
  const Deadline capped = Deadline::Paced(1000, 1000, 0, clock).NoLaterThan(5000);
  EXPECT_FALSE(capped.Endless());
  EXPECT_EQ(capped.LeftMs(0), 1000u);
  EXPECT_EQ(capped.LeftMs(2000), 3000u);
  EXPECT_EQ(capped.LeftMs(INT64_MAX), 5000u);
  EXPECT_EQ(capped.At(INT64_MAX).LeftMs(), 5000u);
  clock.SleepMs(5000);
  EXPECT_TRUE(capped.Passed(INT64_MAX));
  // An endless one gets an end; a later upper end changes none.
  EXPECT_EQ(Deadline::In(Deadline::kEndless, clock).NoLaterThan(700).LeftMs(), 700u);
  EXPECT_EQ(Deadline::In(300, clock).NoLaterThan(700).LeftMs(), 300u);
}

TEST(Deadline, OfTwoEndsTheEarlierHolds) {
  rtl::FakeClock clock;
  const Deadline soon = Deadline::In(100, clock), late = Deadline::In(900, clock), endless(clock);
  struct Case {
    const Deadline& a;
    const Deadline& b;
    std::optional<uint64_t> left;
    bool aFirst;
  };
  const Case cases[] = {
      {soon, late, 100u, true}, {late, soon, 100u, false}, {endless, late, 900u, false},
      {late, endless, 900u, true}, {endless, endless, std::nullopt, false}, {soon, soon, 100u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Earlier(c.b).LeftMs(), c.left);
    EXPECT_EQ(c.a.EndsBefore(c.b), c.aFirst);
  }
}

// Check: a retry tries as often as it is told, sleeping between tries on the
// injected clock but never after the last, and stops at once on success or
// on a failure no try mends.
TEST(Retry, TriesSoOftenSleepingOnlyBetweenTries) {
  const struct {
    std::vector<int> answers;  // op's answer per try; the last repeats
    platform::PollOutcome outcome;
    int tries;
  } cases[] = {
      {{1}, platform::PollOutcome::Ready, 1},
      {{0, 0, 1}, platform::PollOutcome::Ready, 3},
      {{0, -1}, platform::PollOutcome::Failed, 2},
      {{0}, platform::PollOutcome::Timeout, platform::kFileRetryTries},
  };
  for (const auto& c : cases) {
    rtl::FakeClock clock;
    int tries = 0;
    auto op = [&] { return c.answers[std::min<size_t>(size_t(tries++), c.answers.size() - 1)]; };
    EXPECT_EQ(platform::Retry(op, platform::kFileRetryTries, platform::kFileRetryDelayMs, clock), c.outcome);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(clock.Sleeps(), unsigned(c.tries - 1));
    EXPECT_EQ(clock.NowMs(), uint64_t(c.tries - 1) * platform::kFileRetryDelayMs);
  }
}
