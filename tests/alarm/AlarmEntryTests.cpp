/*
 * Checks how one alarm packs into a 16-bit time word and a day byte, when it counts as due, how
 * two alarms compare, and how lists of them turn into stored bytes and back. The time word holds
 * the hour above a 6-bit minute; the day byte holds Sunday to Saturday in bits 0 to 6 and the
 * enabled flag in bit 7. Most tests walk a local table of rows, each pairing inputs with literal
 * results, and no state passes between tests. Because the literals spell out the stored layout,
 * changing that layout breaks them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AlarmTestSupport.h"
#include "alarm/AlarmEntry.h"

using namespace alarm_test;

namespace {

TEST(DayBitTable, OneBitPerWeekdaySundayFirst) {
  const std::vector<std::uint8_t> expected{1, 2, 4, 8, 16, 32, 64};
  EXPECT_EQ(expected, std::vector<std::uint8_t>(DayBitTable.begin(), DayBitTable.end()));
}

struct ConstructRow {
  const char* what;
  int hour, minute;
  std::uint8_t days;
  bool enabled;
  std::uint16_t time;
  // The day byte after the enabled flag is merged in: weekdays 0x3e (2+4+8+16+32) become 0xbe when
  // enabled is true.
  std::uint8_t storedDays;
  int readHour, readMinute;
};

TEST(AlarmEntry, ConstructorPacksHourAboveMinuteAndAddsEnabledBit) {
  // Packing is hour * 64 + minute, so 8:00 gives 512, which is 0x200. Oversized inputs wrap
  // instead of failing: hour 33 & 31 is 1 and minute 71 & 63 is 7, with no carry into the hour. A
  // day byte of 0x81 stays 0x81 although enabled is false, so the flag can be added here but is
  // not cleared.
  const ConstructRow rows[] = {
      {"8:00 weekdays on", 8, 0, 0x3e, true, 0x200, 0xbe, 8, 0},
      {"23:59 every day off", 23, 59, 0x7f, false, 23 * 64 + 59, 0x7f, 23, 59},
      {"0:00 no days on", 0, 0, 0x00, true, 0, 0x80, 0, 0},
      {"days taken unchanged", 7, 30, 0x81, false, 7 * 64 + 30, 0x81, 7, 30},
      {"hour masked to 5 bits", 33, 5, 0x02, true, 1 * 64 + 5, 0x82, 1, 5},
      {"minute masked to 6 bits", 6, 64 + 7, 0x02, true, 6 * 64 + 7, 0x82, 6, 7},
      {"largest packable", 31, 63, 0x7f, true, 0x7ff, 0xff, 31, 63},
  };
  for (const ConstructRow& row : rows) {
    SCOPED_TRACE(row.what);
    const AlarmEntry entry(row.hour, row.minute, row.days, row.enabled);
    EXPECT_EQ(row.time, entry.m_time);
    EXPECT_EQ(row.storedDays, entry.m_days);
    EXPECT_EQ(row.readHour, entry.Hour());
    EXPECT_EQ(row.readMinute, entry.Minute());
    EXPECT_EQ((row.storedDays & 0x80) != 0, entry.IsEnabled());
  }
}

TEST(AlarmEntry, DefaultIsMidnightWithNoDaysAndDisabled) {
  const AlarmEntry entry;
  EXPECT_EQ(0, entry.m_time);
  EXPECT_EQ(0, entry.m_days);
  EXPECT_FALSE(entry.IsEnabled());
}

TEST(AlarmEntry, SetTimeKeepsDays) {
  AlarmEntry entry(8, 0, 0x3e, true);
  entry.SetTime(6, 45);
  EXPECT_EQ(6, entry.Hour());
  EXPECT_EQ(45, entry.Minute());
  EXPECT_EQ(0xbe, entry.m_days);
  entry.SetTime(40, 70);  // masked as the constructor does
  // 40 & 31 is 8 and 70 & 63 is 6, so both sides read 8:06 with the weekday bits and the enabled
  // flag untouched.
  EXPECT_EQ(AlarmEntry(40, 70, 0x3e, true), entry);
}

TEST(AlarmEntry, HourAndMinuteIgnoreBitsAboveTheHour) {
  AlarmEntry entry;
  // 0xf800 sets the five bits above the 11 used for the time. Hour() has to mask after shifting,
  // or those bits would turn 9 into a far larger number.
  entry.m_time = 0xf800 | (9 << 6) | 41;
  EXPECT_EQ(9, entry.Hour());
  EXPECT_EQ(41, entry.Minute());
}

struct FromLocalTimeRow {
  const char* what;
  SYSTEMTIME now;
  bool enabled;
  AlarmEntry expected;
};

TEST(AlarmEntry, FromLocalTimeTakesTheMinuteAndTheWeekdayBit) {
  const FromLocalTimeRow rows[] = {
      {"Sunday midnight enabled", At(Sun, 0, 0, 59), true, AlarmEntry(0, 0, 0x01, true)},
      {"Monday 7:05 enabled", At(Mon, 7, 5), true, AlarmEntry(7, 5, 0x02, true)},
      {"Saturday 23:59 disabled", At(Sat, 23, 59), false, AlarmEntry(23, 59, 0x40, false)},
      {"weekday out of range gives no day bit", At(7, 12, 0), true, AlarmEntry(12, 0, 0x00, true)},
  };
  for (const FromLocalTimeRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, AlarmEntry::FromLocalTime(row.now, row.enabled));
  }
}

struct IsDueRow {
  const char* what;
  AlarmEntry entry;
  SYSTEMTIME now;
  bool due;
};

// Being due depends on weekday, hour and minute only; seconds and the enabled flag play no part. A
// disabled entry therefore still answers true, and whoever wants only enabled alarms has to filter
// on the flag separately.
TEST(AlarmEntry, IsDueNeedsTheDayHourAndMinute) {
  const AlarmEntry weekdays7(7, 0, 0x3e, true);
  // The out-of-range weekday row guards a bit clash: shifting 1 by 7 gives 0x80, the enabled flag,
  // so without a range check an enabled alarm would look due on a day that does not exist.
  const IsDueRow rows[] = {
      {"Monday at 7:00", weekdays7, At(Mon, 7, 0), true},
      {"Friday at 7:00, late in the minute", weekdays7, At(Fri, 7, 0, 59), true},
      {"one minute late", weekdays7, At(Mon, 7, 1), false},
      {"one hour late", weekdays7, At(Mon, 8, 0), false},
      {"minute matches, hour does not", weekdays7, At(Mon, 19, 0), false},
      {"Saturday not among its days", weekdays7, At(Sat, 7, 0), false},
      {"Sunday not among its days", weekdays7, At(Sun, 7, 0), false},
      {"disabled alarm still due", AlarmEntry(7, 0, 0x02, false), At(Mon, 7, 0), true},
      {"no days never due", AlarmEntry(7, 0, 0x00, true), At(Mon, 7, 0), false},
      {"every-day snooze at 0:05", AlarmEntry(0, 5, 0x7f, false), At(Tue, 0, 5), true},
      {"weekday out of range", AlarmEntry(7, 0, 0x7f, true), At(7, 7, 0), false},
  };
  for (const IsDueRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.due, row.entry.IsDue(row.now));
  }
}

TEST(AlarmEntry, MaskedGarbageTimeIsNeverDue) {
  // Masking 0xffff leaves 0x7ff, which reads as 31:63, a time no clock shows. All seven day bits
  // are set, so the time alone must keep the entry from firing.
  const std::vector<AlarmEntry> decoded = DecodeAlarms(std::vector<std::uint8_t>{0xff, 0xff, 0xff});
  ASSERT_EQ(1u, decoded.size());
  const AlarmEntry& entry = decoded[0];
  EXPECT_EQ(31, entry.Hour());
  EXPECT_EQ(63, entry.Minute());
  for (int day = 0; day < 7; ++day)
    for (int hour = 0; hour < 24; ++hour)
      for (int minute = 0; minute < 60; ++minute)
        ASSERT_FALSE(entry.IsDue(At(day, hour, minute))) << day << ' ' << hour << ':' << minute;
}

struct CompareRow {
  const char* what;
  AlarmEntry a, b;
  bool equal, less, greater;
};

// Two alarms can be neither less, greater nor equal: 7:00 on Monday and 7:00 on Tuesday differ in
// days, which the order ignores. Code that sorts by this order must not take a tie for a
// duplicate.
TEST(AlarmEntry, EqualityTakesBothFieldsOrderOnlyTheTime) {
  const CompareRow rows[] = {
      {"identical", AlarmEntry(7, 0, 0x3e, true), AlarmEntry(7, 0, 0x3e, true), true, false, false},
      {"same time, other days", AlarmEntry(7, 0, 0x02, true), AlarmEntry(7, 0, 0x04, true), false, false, false},
      {"same time, one disabled", AlarmEntry(7, 0, 0x02, true), AlarmEntry(7, 0, 0x02, false), false, false, false},
      {"earlier minute", AlarmEntry(7, 0, 0x7f, true), AlarmEntry(7, 1, 0x01, false), false, true, false},
      {"later hour beats larger minute", AlarmEntry(8, 0, 0x02, true), AlarmEntry(7, 59, 0x02, true), false, false,
       true},
  };
  for (const CompareRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.equal, row.a == row.b);
    EXPECT_EQ(!row.equal, row.a != row.b);
    EXPECT_EQ(row.less, row.a < row.b);
    EXPECT_EQ(row.greater, row.a > row.b);
    // Swapping the operands must swap the answers, which ties the two operators to each other.
    EXPECT_EQ(row.less, row.b > row.a);
    EXPECT_EQ(row.greater, row.b < row.a);
  }
}

struct CodecRow {
  const char* what;
  std::vector<std::uint8_t> stored;
  std::vector<AlarmEntry> decoded;
  // Differs from the stored bytes wherever decoding loses something: time bits above the hour are
  // cleared and a tail shorter than three bytes vanishes.
  std::vector<std::uint8_t> reencoded;
};

// A record is three bytes: time low, time high, days. For example 0x2d, 0x01 is 0x12d, or 301 = 4
// * 64 + 45, hence 4:45, and 0x82 means Monday, enabled.
TEST(AlarmCodec, DecodesRecordsInStoredOrderAndEncodesThemBack) {
  AlarmEntry garbage;
  garbage.m_time = 0x7ff;
  garbage.m_days = 0x7f;
  const CodecRow rows[] = {
      {"empty value", {}, {}, {}},
      {"first-run default", {0x00, 0x02, 0xbe}, {AlarmEntry(8, 0, 0x3e, true)}, {0x00, 0x02, 0xbe}},
      {"time word 0xFFFF masked to 31:63", {0xff, 0xff, 0x7f}, {garbage}, {0xff, 0x07, 0x7f}},
      {"high time bits dropped", {0x1e, 0xf9, 0x02}, {AlarmEntry(4, 30, 0x02, false)}, {0x1e, 0x01, 0x02}},
      {"two records in order",
       {0x2d, 0x01, 0x82, 0x00, 0x00, 0x7f},
       {AlarmEntry(4, 45, 0x02, true), AlarmEntry(0, 0, 0x7f, false)},
       {0x2d, 0x01, 0x82, 0x00, 0x00, 0x7f}},
      {"one byte left over is dropped", {0x00, 0x02, 0xbe, 0x05}, {AlarmEntry(8, 0, 0x3e, true)}, {0x00, 0x02, 0xbe}},
      {"two bytes left over are dropped",
       {0x00, 0x02, 0xbe, 0x05, 0x06},
       {AlarmEntry(8, 0, 0x3e, true)},
       {0x00, 0x02, 0xbe}},
      {"shorter than one record", {0x00, 0x02}, {}, {}},
  };
  for (const CodecRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<AlarmEntry> decoded = DecodeAlarms(row.stored);
    EXPECT_EQ(row.decoded, decoded);
    EXPECT_EQ(row.reencoded, EncodeAlarms(decoded));
  }
}

// Fields can be written directly, past the constructor's masking, so the encoder masks by itself:
// 0xffff goes out as 0xff, 0x07. The entry with no days still takes up its three bytes between its
// neighbours.
TEST(AlarmCodec, EncodeMasksTheTimeWordAndKeepsTheDayByte) {
  AlarmEntry stray;
  stray.m_time = 0xffff;
  stray.m_days = 0x00;
  const std::vector<std::uint8_t> expected{0x00, 0x02, 0xbe, 0xff, 0x07, 0x00, 0x3b, 0x05, 0xff};
  EXPECT_EQ(expected, EncodeAlarms({AlarmEntry(8, 0, 0x3e, true), stray, AlarmEntry(20, 59, 0x7f, true)}));
}

}  // namespace
