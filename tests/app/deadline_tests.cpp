// The deadline queue behind the frame's one window timer, on plain clock readings.
#include <gtest/gtest.h>

#include "app/Deadlines.h"

namespace {

using Ids = std::vector<DeadlineQueue::Id>;
constexpr UtcMs kWall = 1'800'000'000'000;  // some instant of 2027
constexpr std::uint64_t kAwake = 5'000'000;

ClockReading After(std::int64_t ms, std::int64_t wallExtra = 0) {
  return {kWall + ms + wallExtra, kAwake + static_cast<std::uint64_t>(ms)};
}

TEST(DeadlineQueueTest, TakesWhatIsDueEarliestFirstAndLeavesTheRest) {
  DeadlineQueue queue;
  queue.Set(1, TimeBase::kWall, kWall + 3000);
  queue.Set(2, TimeBase::kAwake, kAwake + 1000);
  queue.Set(3, TimeBase::kWall, kWall + 2000);
  queue.Set(4, TimeBase::kAwake, kAwake + 9000);
  EXPECT_EQ(Ids{}, queue.TakeDue(After(999)));
  // Late on both clocks: the one that fell due longest ago first, whichever clock it is on.
  EXPECT_EQ((Ids{2, 3, 1}), queue.TakeDue(After(3500)));
  EXPECT_EQ(Ids{}, queue.TakeDue(After(3500))) << "a deadline is taken once";
  EXPECT_EQ(std::optional<std::int64_t>(5500), queue.DelayToEarliest(After(3500)));
  EXPECT_EQ(Ids{4}, queue.TakeDue(After(9000)));
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(std::nullopt, queue.DelayToEarliest(After(9000)));
}

TEST(DeadlineQueueTest, DeadlinesDueAtTheSameInstantComeInTheOrderTheyWereSet) {
  DeadlineQueue queue;
  queue.Set(7, TimeBase::kAwake, kAwake + 100);
  queue.Set(2, TimeBase::kAwake, kAwake + 100);
  queue.Set(5, TimeBase::kWall, kWall + 100);
  EXPECT_EQ((Ids{7, 2, 5}), queue.TakeDue(After(100)));
}

TEST(DeadlineQueueTest, ACancelledOrReplacedDeadlineNeverFires) {
  DeadlineQueue queue;
  queue.Set(1, TimeBase::kAwake, kAwake + 1000);
  queue.Set(2, TimeBase::kAwake, kAwake + 2000);
  queue.Cancel(1);
  queue.Cancel(9);  // never set: nothing happens
  EXPECT_FALSE(queue.Has(1));
  EXPECT_EQ(std::optional<std::int64_t>(2000), queue.DelayToEarliest(After(0))) << "the cancelled one arms nothing";
  // Replaced: only the new instant counts, and the id is there once.
  queue.Set(2, TimeBase::kAwake, kAwake + 5000);
  EXPECT_EQ(Ids{}, queue.TakeDue(After(4000)));
  EXPECT_EQ(Ids{2}, queue.TakeDue(After(60000)));
  EXPECT_EQ(Ids{}, queue.TakeDue(After(120000)));
  // Cancelled once due but before the firing that would take it.
  queue.Set(3, TimeBase::kWall, kWall + 1000);
  queue.Cancel(3);
  EXPECT_EQ(Ids{}, queue.TakeDue(After(2000)));
}

TEST(DeadlineQueueTest, AwakeTimeStandsStillWhileTheComputerSleeps) {
  DeadlineQueue queue;
  queue.Set(1, TimeBase::kAwake, kAwake + 10000);  // a ringing timer: ten seconds awake
  queue.Set(2, TimeBase::kWall, kWall + 60000);    // the minute check
  // Five seconds awake, then an hour asleep: the wall clock jumps, awake time does not.
  const ClockReading resumed = After(5000, 3'600'000);
  EXPECT_EQ(Ids{2}, queue.TakeDue(resumed)) << "only the wall deadline is due after the sleep";
  EXPECT_EQ(std::optional<std::int64_t>(5000), queue.DelayToEarliest(resumed)) << "five awake seconds are left";
  EXPECT_EQ(Ids{}, queue.TakeDue(After(9999, 3'600'000)));
  EXPECT_EQ(Ids{1}, queue.TakeDue(After(10000, 3'600'000)));
}

TEST(DeadlineQueueTest, ANearerDeadlineBecomesTheOneTheTimerIsArmedFor) {
  DeadlineQueue queue;
  queue.Set(1, TimeBase::kWall, kWall + 60000);
  EXPECT_EQ(std::optional<std::int64_t>(60000), queue.DelayToEarliest(After(0)));
  queue.Set(2, TimeBase::kAwake, kAwake + 250);
  EXPECT_EQ(std::optional<std::int64_t>(250), queue.DelayToEarliest(After(0)));
  queue.Set(3, TimeBase::kWall, kWall + 30000);  // nearer than one, farther than the other
  EXPECT_EQ(std::optional<std::int64_t>(150), queue.DelayToEarliest(After(100)));
  EXPECT_EQ(Ids{2}, queue.TakeDue(After(250)));
  EXPECT_EQ(std::optional<std::int64_t>(29750), queue.DelayToEarliest(After(250))) << "the next nearest after it";
  // The earliest is named with its clock and instant, for the timer to know what it is armed for.
  const std::optional<DeadlineQueue::Next> next = queue.Earliest(After(250));
  ASSERT_TRUE(next);
  EXPECT_EQ(3u, next->id);
  EXPECT_EQ(TimeBase::kWall, next->base);
  EXPECT_EQ(kWall + 30000, next->at);
  EXPECT_EQ(29750, next->delay);
  // One due already arms for now, not for a time in the past.
  queue.Set(4, TimeBase::kAwake, kAwake);
  EXPECT_EQ(std::optional<std::int64_t>(0), queue.DelayToEarliest(After(500)));
}

struct ClockSetCase {
  const char* name;
  std::int64_t wallStep;              // the clock is set by this much at the reading
  Ids due;                            // what is due then
  std::optional<std::int64_t> delay;  // and how long until the next
};

TEST(DeadlineQueueTest, AClockSetBackOrForwardMovesOnlyTheWallDeadlines) {
  const ClockSetCase cases[] = {
      {"set forward past the wall deadline", 2 * 60000, {2}, 9000},
      {"set forward short of it", 30000, {}, 9000},
      {"set back an hour", -3'600'000, {}, 9000},
      {"set back a little", -20000, {}, 9000},
  };
  for (const ClockSetCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeadlineQueue queue;
    queue.Set(1, TimeBase::kAwake, kAwake + 10000);
    queue.Set(2, TimeBase::kWall, kWall + 60000);
    const ClockReading reading = After(1000, c.wallStep);
    EXPECT_EQ(c.due, queue.TakeDue(reading));
    EXPECT_EQ(c.delay, queue.DelayToEarliest(reading));
    // The wall deadline falls due when the wall clock reads its instant, however it got there.
    if (c.due.empty()) {
      EXPECT_EQ(Ids{}, queue.TakeDue({kWall + 59999, kAwake + 1000}));
      EXPECT_EQ(Ids{2}, queue.TakeDue({kWall + 60000, kAwake + 1000}));
    }
  }
}

}  // namespace
