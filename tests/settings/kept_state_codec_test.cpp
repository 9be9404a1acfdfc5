// The stored forms of what a run keeps for the next one, and a restart through them: window-free,
// natively under the sanitizers and again under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/WeekSchedule.h"
#include "settings/KeptState.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Monday 14 December 2026 is far from any clock change, so adding whole days to kMonday7 gives
// 7:00 local time on Tuesday and Wednesday too.
const EuZone kCentralEurope(60);
const UtcMs kMonday7 = FromLocal(kCentralEurope, DaysFromCivil(2026, 12, 14) * kMsPerDay + 7 * kMsPerHour);
// The day mask 0x3e sets bits 1 to 5, Monday to Friday, so this alarm is due on the three days the
// restart test walks through.
const AlarmEntry kWeekdays7(7, 0, 0x3e, true);

TEST(KeptStateCodec, StoredFormsByteForByte) {
  // An instant is eight bytes, lowest byte first, whatever machine writes it. Each byte of the
  // number differs, so a swapped or dropped one shows.
  EXPECT_EQ((Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}), EncodeInstant(0x0102030405060708));
  EXPECT_EQ(Bytes(8, 0xff), EncodeInstant(-1));
  // A list is its instants back to back, with no count and no separator: two instants are 16
  // bytes. The length alone tells how many there are.
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}), EncodeInstants({1, 2}));
  EXPECT_TRUE(EncodeInstants({}).empty());
  // The instant, then the alarm record as "Alarms" stores it.
  EXPECT_EQ((Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x01, 0xBE}), EncodeSkip({0x10, kWeekdays7}));
}

TEST(KeptStateCodec, EveryPartRoundTrips) {
  // Zero, a negative instant and both ends of the 64-bit range must survive, so the shifts in both
  // directions may not lose the sign. The list repeats an instant to show that order and
  // duplicates are kept.
  for (const UtcMs at : {UtcMs{0}, UtcMs{-1}, kMonday7, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(at, DecodeInstant(EncodeInstant(at)));
    EXPECT_EQ((std::vector<UtcMs>{at, 5, at}), DecodeInstants(EncodeInstants({at, 5, at})));
  }
  const SkippedOccurrence skip{kMonday7, kWeekdays7};
  EXPECT_EQ(skip, DecodeSkip(EncodeSkip(skip)));

  StoredKeptState stored;
  stored.snoozeUntil = EncodeInstant(kMonday7 + 7 * kMsPerMinute);
  stored.rung = EncodeInstants({kMonday7 - kMsPerDay, kMonday7});
  stored.volumeToRestore = 64;
  stored.skip = EncodeSkip(skip);
  // The second argument is the present moment, which the snooze is measured against. Seven minutes
  // ahead is within the 60 allowed.
  const KeptState state = DecodeKeptState(stored, kMonday7);
  EXPECT_EQ(kMonday7 + 7 * kMsPerMinute, state.snoozeUntil);
  EXPECT_EQ((std::vector<UtcMs>{kMonday7 - kMsPerDay, kMonday7}), state.rung);
  EXPECT_EQ(64, state.volumeToRestore);
  EXPECT_EQ(skip, state.skip);

  EXPECT_EQ(KeptState{}, DecodeKeptState(StoredKeptState{}, kMonday7)) << "nothing stored, nothing kept";
}

// A garbled part is nothing kept; the other parts stay.
TEST(KeptStateCodec, GarbledPartsAreNothingKept) {
  const Bytes snooze = EncodeInstant(kMonday7 + kMsPerMinute);
  const Bytes rung = EncodeInstants({kMonday7});
  const Bytes skip = EncodeSkip({kMonday7 + kMsPerDay, kWeekdays7});
  // A skip is eleven bytes: eight of the instant, then three of the alarm. Bytes 8 and 9 hold the
  // time, lowest first, with the minute in the low six bits: 7:00 is 7 * 64 = 0x1C0, stored as C0
  // 01. Byte 10 holds the days, with 0x80 added for an enabled alarm.
  Bytes corruptRecord = skip;
  corruptRecord[8] = 0xff;  // 31:63
  corruptRecord[9] = 0xff;
  Bytes disabledRecord = skip;
  // 0xBE without its 0x80 bit: the days stay and the alarm is off.
  disabledRecord[10] = 0x3e;

  // One stored state and which of its four parts must survive decoding. The parts are optional
  // because an absent value and an empty one are different inputs.
  struct Row {
    const char* what;
    std::optional<Bytes> snoozeUntil, rung;
    std::optional<std::int32_t> volume;
    std::optional<Bytes> skip;
    bool snoozeKept, rungKept, volumeKept, skipKept;
  };
  // Both helpers take their bytes by value, so snooze, rung and skip stay whole for the later
  // rows.
  const auto longer = [](Bytes b) { return b.push_back(0), b; };
  const auto shorter = [](Bytes b) { return b.pop_back(), b; };
  const Row rows[] = {
      {"all sound", snooze, rung, 30, skip, true, true, true, true},
      {"snooze a byte short", shorter(snooze), rung, 30, skip, false, true, true, true},
      {"snooze a byte long", longer(snooze), rung, 30, skip, false, true, true, true},
      {"snooze empty", Bytes{}, rung, 30, skip, false, true, true, true},
      {"snooze an hour and a minute ahead", EncodeInstant(kMonday7 + 61 * kMsPerMinute), rung, 30, skip, false, true,
       true, true},
      {"rung not whole instants", snooze, longer(rung), 30, skip, true, false, true, true},
      {"volume below its range", snooze, rung, -1, skip, true, true, false, true},
      {"volume above its range", snooze, rung, 101, skip, true, true, false, true},
      {"skip a byte short", snooze, rung, 30, shorter(skip), true, true, true, false},
      {"skip of an alarm with no clock time", snooze, rung, 30, corruptRecord, true, true, true, false},
      {"skip of a disabled alarm", snooze, rung, 30, disabledRecord, true, true, true, false},
      {"everything garbled", Bytes{1}, Bytes{1}, 1000, Bytes{1}, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The braces follow the member order of StoredKeptState, where the skip comes before the
    // volume; Row has them the other way round.
    const KeptState state = DecodeKeptState({row.snoozeUntil, row.rung, row.skip, row.volume}, kMonday7);
    EXPECT_EQ(row.snoozeKept, state.snoozeUntil.has_value());
    // The rung alarms have no optional around them: an empty list is what nothing kept looks like.
    EXPECT_EQ(row.rungKept, !state.rung.empty());
    EXPECT_EQ(row.volumeKept, state.volumeToRestore.has_value());
    EXPECT_EQ(row.skipKept, state.skip.has_value());
  }
  // The edges of the ranges are kept: the longest snooze, a volume of 0 and of 100.
  EXPECT_TRUE(DecodeKeptState({EncodeInstant(kMonday7 + 60 * kMsPerMinute), {}, {}, 0}, kMonday7).snoozeUntil);
  // Comparing with the number, not just testing for presence, tells a kept volume of 0 from no
  // volume at all.
  EXPECT_EQ(0, DecodeKeptState({{}, {}, {}, 0}, kMonday7).volumeToRestore);
  EXPECT_EQ(100, DecodeKeptState({{}, {}, {}, 100}, kMonday7).volumeToRestore);
  // A snooze long past is kept: the first check drops it as found too late.
  EXPECT_TRUE(DecodeKeptState({EncodeInstant(0), {}, {}, {}}, kMonday7).snoozeUntil);
}

// A run that rang, snoozed and skipped ends; the next one starts from the bytes it kept.
TEST(KeptStateCodec, ARestartThroughTheStoredFormsRingsNothingTwice) {
  WeekSchedule schedule;
  schedule.Build({kWeekdays7});
  AlarmClock before(kCentralEurope);
  // A check at 6:00 comes first, so the clock reaches 7:00 with an earlier check behind it, as in
  // a running program. Its result doesn't matter here.
  before.TakeDueAlarm(schedule, {}, true, kMonday7 - kMsPerHour);
  ASSERT_TRUE(before.TakeDueAlarm(schedule, {}, true, kMonday7).ring);
  // Asked one second after 7:00, the target is the next occurrence, since Monday's has passed.
  before.Skip(*before.SkipTarget(schedule, kMonday7 + kMsPerSecond));  // Tuesday's
  const UtcMs snoozeUntil = SnoozeUntil(kMonday7 + 20 * kMsPerSecond, 7);

  StoredKeptState stored{EncodeInstant(snoozeUntil), EncodeInstants(before.Remembered()), EncodeSkip(*before.Skipped()),
                         40};
  // Twenty seconds after the snooze was set and before it is due, so both the rung alarm and the
  // snooze matter to the new run.
  const UtcMs restart = kMonday7 + 40 * kMsPerSecond;
  const KeptState kept = DecodeKeptState(stored, restart);

  AlarmClock after(kCentralEurope);
  // The new clock knows nothing of the earlier checks. The rung list and the skip must be restored
  // before its first check, or 7:00, only 40 seconds old, would have no record of having rung.
  after.Restore(kept.rung, kept.skip, restart);
  const SnoozeState snooze{kept.snoozeUntil};
  EXPECT_FALSE(after.TakeDueAlarm(schedule, snooze, true, restart).ring) << "7:00 rang before the restart";
  const DueCheck snoozed = after.TakeDueAlarm(schedule, snooze, true, snoozeUntil);
  EXPECT_TRUE(snoozed.ring) << "the snooze rings at its instant";
  EXPECT_TRUE(snoozed.rang.empty()) << "the snooze alone";
  EXPECT_FALSE(after.TakeDueAlarm(schedule, {}, true, kMonday7 + kMsPerDay).ring) << "Tuesday's 7:00 is skipped";
  // Wednesday rings: a skip covers one occurrence, not the alarm.
  EXPECT_TRUE(after.TakeDueAlarm(schedule, {}, true, kMonday7 + 2 * kMsPerDay).ring);
}

}  // namespace
