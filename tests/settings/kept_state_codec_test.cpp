// The stored forms of what a run keeps for the next one, and a restart through them: window-free,
// natively under the sanitizers and again under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/WeekSchedule.h"
#include "settings/KeptState.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const EuZone kCentralEurope(60);
const UtcMs kMonday7 = FromLocal(kCentralEurope, DaysFromCivil(2026, 12, 14) * kMsPerDay + 7 * kMsPerHour);
const AlarmEntry kWeekdays7(7, 0, 0x3e, true);
const std::int64_t kMonday = DaysFromCivil(2026, 12, 14);
constexpr UtcMs kMax = std::numeric_limits<UtcMs>::max();
constexpr UtcMs kMin = std::numeric_limits<UtcMs>::min();

// The parts an older run kept, the rest missing.
StoredKeptState Parts(std::optional<Bytes> snoozeUntil, std::optional<Bytes> rung, std::optional<Bytes> skip,
                      std::optional<std::int32_t> volume) {
  StoredKeptState stored;
  stored.snoozeUntil = std::move(snoozeUntil);
  stored.rung = std::move(rung);
  stored.skip = std::move(skip);
  stored.volumeToRestore = volume;
  return stored;
}

TEST(KeptStateCodec, StoredFormsByteForByte) {
  EXPECT_EQ((Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}), EncodeInstant(0x0102030405060708));
  EXPECT_EQ(Bytes(8, 0xff), EncodeInstant(-1));
  EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}), EncodeInstants({1, 2}));
  EXPECT_TRUE(EncodeInstants({}).empty());
  // The local date, then the alarm record as "Alarms" stores it: 7 bytes, never the 11 of the
  // older form.
  EXPECT_EQ((Bytes{0x10, 0, 0, 0, 0xC0, 0x01, 0xBE}), EncodeSkip({0x10, kWeekdays7}));
  EXPECT_EQ((Bytes{0xff, 0xff, 0xff, 0xff, 0xC0, 0x01, 0xBE}), EncodeSkip({-1, kWeekdays7}));
  // The playlists as entries of "AlarmPlaylists": by name (kind 2), with ids (kind 1); none at all
  // is one entry of kind 0.
  EXPECT_EQ((Bytes{2, 1, 0, L'E', 0}), EncodePlaylists({PlaylistChoice{std::nullopt, L"E"}}));
  EXPECT_EQ((Bytes{1, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0}),
            EncodePlaylists({PlaylistChoice{PlaylistIds{1, 2, 3, 4}, L""}}));
  EXPECT_EQ(Bytes{0}, EncodePlaylists({}));
}

TEST(KeptStateCodec, EveryPartRoundTrips) {
  for (const UtcMs at : {UtcMs{0}, UtcMs{-1}, kMonday7, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(at, DecodeInstant(EncodeInstant(at)));
    EXPECT_EQ((std::vector<UtcMs>{at, 5, at}), DecodeInstants(EncodeInstants({at, 5, at})));
  }
  const SkippedOccurrence skip{kMonday, kWeekdays7};
  EXPECT_EQ(skip, DecodeSkip(EncodeSkip(skip), kCentralEurope, kMonday7));
  const std::vector<PlaylistChoice> playlists{{std::nullopt, L"Evening"}, {PlaylistIds{1, 2, 3, 4}, L"Wake Up"}};
  EXPECT_EQ(playlists, DecodePlaylists(EncodePlaylists(playlists)));
  EXPECT_EQ(std::vector<PlaylistChoice>{}, DecodePlaylists(EncodePlaylists({})));

  StoredKeptState stored;
  stored.snoozeUntil = EncodeInstant(kMonday7 + 7 * kMsPerMinute);
  stored.rung = EncodeInstants({kMonday7 - kMsPerDay, kMonday7});
  stored.volumeToRestore = 64;
  stored.skip = EncodeSkip(skip);
  stored.checkedUntil = EncodeInstant(kMonday7 - kMsPerMinute - 1);
  stored.ringingSince = EncodeInstant(kMonday7 + 20);
  stored.playlists = EncodePlaylists(playlists);
  const KeptState state = DecodeKeptState(stored, kMonday7, kCentralEurope);
  EXPECT_EQ(kMonday7 + 7 * kMsPerMinute, state.snoozeUntil);
  EXPECT_EQ((std::vector<UtcMs>{kMonday7 - kMsPerDay, kMonday7}), state.rung);
  EXPECT_EQ(64, state.volumeToRestore);
  EXPECT_EQ(skip, state.skip);
  EXPECT_EQ(kMonday7 - kMsPerMinute - 1, state.checkedUntil);
  EXPECT_EQ(kMonday7 + 20, state.ringingSince);
  EXPECT_EQ(playlists, state.playlists);

  EXPECT_EQ(KeptState{}, DecodeKeptState(StoredKeptState{}, kMonday7, kCentralEurope))
      << "nothing stored, nothing kept";
}

// The skip an older run wrote, its instant and the record, still reads: its instant is turned
// into the local date it falls on. Both forms differ in length, so neither is taken for the other.
TEST(KeptStateCodec, TheOlderSkipFormReadsAsItsLocalDate) {
  Bytes older = EncodeInstant(kMonday7 + kMsPerDay);  // Tuesday 7:00 in Central Europe
  const Bytes record = EncodeAlarms({kWeekdays7});
  older.insert(older.end(), record.begin(), record.end());
  ASSERT_EQ(11u, older.size());
  EXPECT_EQ((SkippedOccurrence{kMonday + 1, kWeekdays7}), DecodeSkip(older, kCentralEurope, kMonday7));
  // 6:00 UTC on Tuesday is still Monday in Hawaii.
  const FixedZone hawaii(-600);
  EXPECT_EQ((SkippedOccurrence{kMonday, kWeekdays7}), DecodeSkip(older, hawaii, kMonday7));
  // Any other length is no skip: one byte more or less of either form, or the two together.
  const Bytes newer = EncodeSkip({kMonday + 1, kWeekdays7});
  Bytes both = older;
  both.insert(both.end(), newer.begin(), newer.end());
  for (const Bytes& garbled : {Bytes(older.begin(), older.end() - 1), Bytes(newer.begin(), newer.end() - 1),
                               [&] {
                                 Bytes b = newer;
                                 b.push_back(0);
                                 return b;
                               }(),
                               both, Bytes{}})
    EXPECT_FALSE(DecodeSkip(garbled, kCentralEurope, kMonday7)) << garbled.size() << " bytes";
}

// Every kept instant is read within the bounds: from 2000-01-01 up to 400 days ahead of now.
// A value beyond them, up to the 64-bit limits, is nothing kept and reaches no arithmetic.
TEST(KeptStateCodec, KeptInstantsOutsideTheBoundsAreNothingKept) {
  const UtcMs earliest = DaysFromCivil(2000, 1, 1) * kMsPerDay;
  ASSERT_EQ(earliest, kEarliestKept);
  const UtcMs latest = kMonday7 + 400 * kMsPerDay;
  struct Row {
    const char* what;
    UtcMs at;
    bool kept;
  };
  const Row rows[] = {
      {"the lowest 64-bit value", kMin, false},
      {"one above it", kMin + 1, false},
      {"-1", -1, false},
      {"1970", 0, false},
      {"just before 2000", earliest - 1, false},
      {"2000-01-01", earliest, true},
      {"now", kMonday7, true},
      {"400 days ahead", latest, true},
      {"just past 400 days ahead", latest + 1, false},
      {"the highest 64-bit value less one", kMax - 1, false},
      {"the highest 64-bit value", kMax, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.kept, KeptInstantInBounds(row.at, kMonday7));
    StoredKeptState stored;
    stored.checkedUntil = EncodeInstant(row.at);
    stored.ringingSince = EncodeInstant(row.at);
    stored.rung = EncodeInstants({row.at, kMonday7});
    Bytes olderSkip = EncodeInstant(row.at);
    const Bytes record = EncodeAlarms({kWeekdays7});
    olderSkip.insert(olderSkip.end(), record.begin(), record.end());
    stored.skip = olderSkip;
    const KeptState state = DecodeKeptState(stored, kMonday7, kCentralEurope);
    EXPECT_EQ(row.kept, state.checkedUntil.has_value());
    EXPECT_EQ(row.kept, state.ringingSince.has_value());
    EXPECT_EQ(row.kept, state.skip.has_value());
    // The other remembered instant stays.
    EXPECT_EQ(row.kept ? 2u : 1u, state.rung.size());
    // The snooze is bounded below the same way, and above by the longest snooze.
    stored = {};
    stored.snoozeUntil = EncodeInstant(row.at);
    EXPECT_EQ(row.kept && row.at <= kMonday7 + kLongestSnooze,
              DecodeKeptState(stored, kMonday7, kCentralEurope).snoozeUntil.has_value());
  }
  // A skip's date is bounded as its midnight is, whatever the 4 bytes say.
  struct DateRow {
    std::int64_t day;
    bool kept;
  };
  const DateRow dates[] = {{INT32_MIN, false},
                           {-1, false},
                           {DaysFromCivil(1999, 12, 31), false},
                           {DaysFromCivil(2000, 1, 1), true},
                           {kMonday + 400, true},
                           {kMonday + 401, false},
                           {INT32_MAX, false}};
  for (const DateRow& row : dates)
    EXPECT_EQ(row.kept, DecodeSkip(EncodeSkip({row.day, kWeekdays7}), kCentralEurope, kMonday7).has_value()) << row.day;
}

// A snooze or ringing kept with garbled playlists plays what a run that kept none meant.
TEST(KeptStateCodec, GarbledPlaylistsAreNoneKept) {
  Bytes cut = EncodePlaylists({PlaylistChoice{std::nullopt, L"Evening"}});
  cut.pop_back();
  for (const Bytes& garbled : {cut, Bytes{}, Bytes{7}}) {
    StoredKeptState stored;
    stored.playlists = garbled;
    EXPECT_FALSE(DecodeKeptState(stored, kMonday7, kCentralEurope).playlists) << garbled.size() << " bytes";
  }
}

// A garbled part is nothing kept; the other parts stay.
TEST(KeptStateCodec, GarbledPartsAreNothingKept) {
  const Bytes snooze = EncodeInstant(kMonday7 + kMsPerMinute);
  const Bytes rung = EncodeInstants({kMonday7});
  const Bytes skip = EncodeSkip({kMonday + 1, kWeekdays7});
  Bytes corruptRecord = skip;
  corruptRecord[4] = 0xff;  // 31:63
  corruptRecord[5] = 0xff;
  Bytes disabledRecord = skip;
  disabledRecord[6] = 0x3e;

  struct Row {
    const char* what;
    std::optional<Bytes> snoozeUntil, rung;
    std::optional<std::int32_t> volume;
    std::optional<Bytes> skip;
    bool snoozeKept, rungKept, volumeKept, skipKept;
  };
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
    const KeptState state =
        DecodeKeptState(Parts(row.snoozeUntil, row.rung, row.skip, row.volume), kMonday7, kCentralEurope);
    EXPECT_EQ(row.snoozeKept, state.snoozeUntil.has_value());
    EXPECT_EQ(row.rungKept, !state.rung.empty());
    EXPECT_EQ(row.volumeKept, state.volumeToRestore.has_value());
    EXPECT_EQ(row.skipKept, state.skip.has_value());
  }
  // The edges of the ranges are kept: the longest snooze, a volume of 0 and of 100.
  EXPECT_TRUE(DecodeKeptState(Parts(EncodeInstant(kMonday7 + 60 * kMsPerMinute), {}, {}, 0), kMonday7, kCentralEurope)
                  .snoozeUntil);
  EXPECT_EQ(0, DecodeKeptState(Parts({}, {}, {}, 0), kMonday7, kCentralEurope).volumeToRestore);
  EXPECT_EQ(100, DecodeKeptState(Parts({}, {}, {}, 100), kMonday7, kCentralEurope).volumeToRestore);
  // A snooze long past is kept: the first check drops it as found too late.
  EXPECT_TRUE(
      DecodeKeptState(Parts(EncodeInstant(kMonday7 - kMsPerDay), {}, {}, {}), kMonday7, kCentralEurope).snoozeUntil);
}

// A run that rang, snoozed and skipped ends; the next one starts from the bytes it kept.
TEST(KeptStateCodec, ARestartThroughTheStoredFormsRingsNothingTwice) {
  WeekSchedule schedule;
  schedule.Build({kWeekdays7});
  AlarmClock before(kCentralEurope);
  before.TakeDueAlarm(schedule, {}, true, kMonday7 - kMsPerHour);
  ASSERT_TRUE(before.TakeDueAlarm(schedule, {}, true, kMonday7).ring);
  before.Skip(*before.SkipTarget(schedule, kMonday7 + kMsPerSecond));  // Tuesday's
  const UtcMs snoozeUntil = SnoozeUntil(kMonday7 + 20 * kMsPerSecond, 7);

  StoredKeptState stored =
      Parts(EncodeInstant(snoozeUntil), EncodeInstants(before.Remembered()), EncodeSkip(*before.Skipped()), 40);
  stored.checkedUntil = EncodeInstant(*before.Progress());
  const UtcMs restart = kMonday7 + 40 * kMsPerSecond;
  const KeptState kept = DecodeKeptState(stored, restart, kCentralEurope);

  AlarmClock after(kCentralEurope);
  after.Restore(kept.rung, kept.skip, restart);
  ASSERT_TRUE(kept.checkedUntil);
  after.RestoreProgress(*kept.checkedUntil, restart);
  const SnoozeState snooze{kept.snoozeUntil};
  EXPECT_FALSE(after.TakeDueAlarm(schedule, snooze, true, restart).ring) << "7:00 rang before the restart";
  const DueCheck snoozed = after.TakeDueAlarm(schedule, snooze, true, snoozeUntil);
  EXPECT_TRUE(snoozed.ring) << "the snooze rings at its instant";
  EXPECT_TRUE(snoozed.rang.empty()) << "the snooze alone";
  EXPECT_FALSE(after.TakeDueAlarm(schedule, {}, true, kMonday7 + kMsPerDay).ring) << "Tuesday's 7:00 is skipped";
  EXPECT_TRUE(after.TakeDueAlarm(schedule, {}, true, kMonday7 + 2 * kMsPerDay).ring);
}

}  // namespace
