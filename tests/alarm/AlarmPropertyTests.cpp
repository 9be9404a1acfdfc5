/*
 * Feeds thousands of random byte strings through the alarm decoder, the encoder and the week
 * schedule, and compares each result with an independent calculation. Each case decodes one
 * string, builds both the real schedule and a simple model from the alarms, then applies the same
 * random operations to both and compares them after every step. The operations may only turn a
 * day's list, so the sorted order taken at build time remains the reference for the whole case.
 * All random choices come from one generator, so adding or removing a draw changes every case
 * after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <vector>

#include "AlarmTestSupport.h"
#include "alarm/AlarmEntry.h"
#include "alarm/WeekSchedule.h"

using namespace alarm_test;

namespace {

constexpr int kCases = 20000;
constexpr std::size_t kMaxLength = 64;

// The schedule operations spelled out step by step, one entry at a time from the front to the
// back, with their own time and weekday arithmetic: the oracle the real schedule must match.
class ModelSchedule {
 public:
  // Clears each day first, so building again replaces the old lists. An enabled alarm is copied
  // into the list of each of its days; a disabled one goes nowhere.
  void Build(const std::vector<AlarmEntry>& alarms) {
    for (int day = 0; day < 7; ++day) {
      Day(day).clear();
      for (const AlarmEntry& alarm : alarms) {
        if ((alarm.m_days & 0x80) && (alarm.m_days & (1 << day))) {
          // Stops only at a strictly later time, so alarms with equal times keep their stored
          // order.
          auto at = Day(day).begin();
          while (at != Day(day).end() && !(at->m_time > alarm.m_time)) ++at;
          Day(day).insert(at, alarm);
        }
      }
    }
  }

  void SkipPast(int day, const SYSTEMTIME& now) {
    if (!IsDay(day)) return;
    std::deque<AlarmEntry>& list = Day(day);
    const unsigned n = Minutes(now);
    // The last entry being later than now is what ends the loop: it reaches the front at the
    // latest after size - 1 turns. With 6:00, 7:00, 12:00 at 7:00, one turn gives 7:00, 12:00,
    // 6:00. If the last entry is not later, as in that turned list at 8:00, nothing moves.
    if (list.size() > 1 && list.back().m_time > n)
      while (list.front().m_time < n) TurnOnce(list);
  }

  void AdvanceDue(int day, const SYSTEMTIME& now) {
    if (!IsDay(day)) return;
    std::deque<AlarmEntry>& list = Day(day);
    if (list.size() <= 1) return;
    // The count is fixed up front because turning never shortens the list; if every entry is due,
    // the loop makes one full round and ends in the starting order.
    for (std::size_t i = 0, count = list.size(); i < count; ++i) {
      const AlarmEntry& front = list.front();
      // The weekday is tested before the shift, since 1 << 7 would hit the enabled flag instead of
      // a day.
      const bool due = now.wDayOfWeek < 7 && (front.m_days & (1 << now.wDayOfWeek)) &&
                       (front.m_time >> 6) == now.wHour && (front.m_time & 0x3f) == now.wMinute;
      if (!due) break;
      TurnOnce(list);
    }
  }

  std::vector<AlarmEntry> List(int day) const {
    if (!IsDay(day)) return {};
    return {m_lists[static_cast<std::size_t>(day)].begin(), m_lists[static_cast<std::size_t>(day)].end()};
  }

 private:
  static bool IsDay(int day) { return day >= 0 && day < 7; }
  // Packs the clock like an entry's time word, so the two compare directly as numbers.
  static unsigned Minutes(const SYSTEMTIME& now) { return (now.wHour & 0x1fu) * 64u + (now.wMinute & 0x3fu); }
  static void TurnOnce(std::deque<AlarmEntry>& list) {
    list.push_back(list.front());
    list.pop_front();
  }
  std::deque<AlarmEntry>& Day(int day) { return m_lists[static_cast<std::size_t>(day)]; }

  std::array<std::deque<AlarmEntry>, 7> m_lists;
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::ostringstream out;
  out << std::hex;
  for (std::uint8_t b : bytes) out << ' ' << static_cast<int>(b);
  return out.str();
}

// True when `list` is `sorted` turned by some number of entries.
bool IsRotationOf(const std::vector<AlarmEntry>& list, const std::vector<AlarmEntry>& sorted) {
  if (list.size() != sorted.size()) return false;
  if (list.empty()) return true;
  // Tries every starting point and compares whole entries, so alarms sharing a time but not their
  // days cannot stand in for each other.
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    std::vector<AlarmEntry> turned = sorted;
    std::rotate(turned.begin(), turned.begin() + static_cast<std::ptrdiff_t>(k), turned.end());
    if (turned == list) return true;
  }
  return false;
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : m_rng(seed) {}

  // Both ends are included, so n must be at least 1; callers check for an empty list before using
  // its size.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

  // Arbitrary bytes, most whole records given a plausible time (a few shared hours and
  // minutes, so equal times and exact-minute hits are common) over random high bits.
  std::unique_ptr<std::uint8_t[]> Bytes(std::size_t length) {
    auto bytes = std::make_unique<std::uint8_t[]>(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(Below(256));
    for (std::size_t r = 0; r + 3 <= length; r += 3) {
      // About a quarter of the records keep raw bytes, which can decode to hours above 23 or
      // minutes above 59.
      if (Below(4) == 0) continue;
      const int word = (PlausibleHour() << 6) | PlausibleMinute() | (Below(32) << 11);
      bytes[r] = static_cast<std::uint8_t>(word & 0xff);
      bytes[r + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return bytes;
  }

  SYSTEMTIME Now(const std::vector<AlarmEntry>& alarms) {
    const int day = Below(7);
    if (!alarms.empty() && Below(2) == 0) {
      const AlarmEntry& pick = alarms[static_cast<std::size_t>(Below(static_cast<int>(alarms.size())))];
      // Raw records can hold times a clock never shows; those fall through to the choices below.
      if (pick.Hour() < 24 && pick.Minute() < 60) return At(day, pick.Hour(), pick.Minute(), Below(60));
    }
    if (Below(2) == 0) return At(day, PlausibleHour(), PlausibleMinute(), Below(60));
    return At(day, Below(24), Below(60), Below(60));
  }

 private:
  int PlausibleHour() { return kHours[static_cast<std::size_t>(Below(static_cast<int>(kHours.size())))]; }
  int PlausibleMinute() { return kMinutes[static_cast<std::size_t>(Below(static_cast<int>(kMinutes.size())))]; }

  static constexpr std::array<int, 6> kHours{0, 6, 7, 12, 18, 23};
  static constexpr std::array<int, 3> kMinutes{0, 30, 59};
  std::mt19937 m_rng;
};

void CheckSchedule(const WeekSchedule& schedule, const ModelSchedule& model,
                   const std::array<std::vector<AlarmEntry>, 7>& sortedDays) {
  for (int day = 0; day < 7; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    const WeekSchedule::DayList& list = schedule.Day(day);
    for (const AlarmEntry& e : list) {
      ASSERT_TRUE(e.IsEnabled());
      ASSERT_NE(0, e.m_days & DayBitTable[static_cast<std::size_t>(day)]);
    }
    // Holds through all operations because they only reorder: losing, doubling or swapping two
    // neighbours in a longer list would fail here.
    ASSERT_TRUE(IsRotationOf(list, sortedDays[static_cast<std::size_t>(day)]));
    ASSERT_EQ(model.List(day), list);
    ASSERT_EQ(list.empty(), !schedule.Front(day).has_value());
  }
}

void CheckOneValue(Generator& gen) {
  // Lengths run from 0 to 64, so empty values and tails of one or two bytes both occur; 64 bytes
  // give 21 records and one byte over.
  const std::size_t length = static_cast<std::size_t>(gen.Below(kMaxLength + 1));
  // An exact-size heap block, so the sanitizer sees any read past the value's end.
  const std::unique_ptr<std::uint8_t[]> block = gen.Bytes(length);
  const std::span<const std::uint8_t> stored(block.get(), length);
  SCOPED_TRACE("stored:" + Hex(stored));

  const std::vector<AlarmEntry> alarms = DecodeAlarms(stored);
  ASSERT_EQ(length / 3, alarms.size());
  const std::vector<std::uint8_t> asVector(stored.begin(), stored.end());
  ASSERT_EQ(asVector.size(), asVector.capacity());
  ASSERT_EQ(alarms, DecodeAlarms(asVector));

  std::vector<std::uint8_t> expected(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length / 3 * 3));
  // The high time byte keeps only its low three bits, the upper part of the hour: 0xf9 becomes
  // 0x01.
  for (std::size_t r = 0; r < expected.size(); r += 3) expected[r + 1] &= 0x07;
  ASSERT_EQ(expected, EncodeAlarms(alarms));

  // Right after a build each day is the stable time order of its enabled alarms.
  std::array<std::vector<AlarmEntry>, 7> sortedDays;
  std::size_t copies = 0;
  for (int day = 0; day < 7; ++day) {
    auto& sorted = sortedDays[static_cast<std::size_t>(day)];
    for (const AlarmEntry& a : alarms)
      if (a.IsEnabled() && (a.m_days & DayBitTable[static_cast<std::size_t>(day)])) sorted.push_back(a);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AlarmEntry& x, const AlarmEntry& y) { return x.m_time < y.m_time; });
    copies += sorted.size();
  }

  WeekSchedule schedule;
  ModelSchedule model;
  const WeekSchedule::BuildFacts facts = schedule.Build(alarms);
  model.Build(alarms);
  ASSERT_EQ(!alarms.empty(), facts.haveAlarms);
  // An enabled alarm without any day still counts here, although it appears in no day's list.
  ASSERT_EQ(std::any_of(alarms.begin(), alarms.end(), [](const AlarmEntry& a) { return (a.m_days & 0x80) != 0; }),
            facts.haveEnabledAlarms);
  std::size_t listed = 0;
  for (int day = 0; day < 7; ++day) {
    ASSERT_EQ(sortedDays[static_cast<std::size_t>(day)], schedule.Day(day));
    listed += schedule.Size(day);
  }
  // An alarm set for five days counts five times in both sums.
  ASSERT_EQ(copies, listed);

  const int operations = gen.Below(12);
  for (int i = 0; i < operations; ++i) {
    const SYSTEMTIME now = gen.Now(alarms);
    // Mostly today's list, as the frame uses them; sometimes another day, or none at all.
    const int pick = gen.Below(10);
    // Seven draws in ten use the clock's own day. The values -1 and 7 lie just outside the week
    // and must leave every list as it was.
    const int day = pick < 7 ? now.wDayOfWeek : pick == 7 ? gen.Below(7) : pick == 8 ? -1 : 7;
    const int op = gen.Below(2);
    SCOPED_TRACE("op " + std::to_string(op) + " on day " + std::to_string(day) + " at " +
                 std::to_string(now.wDayOfWeek) + " " + std::to_string(now.wHour) + ":" + std::to_string(now.wMinute));
    if (op == 0) {
      schedule.SkipPast(day, now);
      model.SkipPast(day, now);
    } else {
      schedule.AdvanceDue(day, now);
      model.AdvanceDue(day, now);
    }
    // A failed ASSERT returns only from the function it stands in, so this wrapper is needed to
    // stop the case too.
    ASSERT_NO_FATAL_FAILURE(CheckSchedule(schedule, model, sortedDays));
  }
}

TEST(AlarmProperties, ArbitraryStoredValuesDecodeEncodeAndScheduleSafely) {
  Generator gen(0x526f7573);
  for (int c = 0; c < kCases; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    ASSERT_NO_FATAL_FAILURE(CheckOneValue(gen));
  }
}

}  // namespace
