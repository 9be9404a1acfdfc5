#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "alarm/AlarmEntry.h"

// Seven lists, Sunday first, of the enabled alarms of each weekday, and one of the alarms on a date. Each list is a rotation of
// its time order whose front is that day's next alarm. No lock of its own: callers hold the
// frame's schedule lock. A day index outside 0..6 reads as an empty list and changes nothing.
class WeekSchedule {
 public:
  using DayList = std::vector<AlarmEntry>;
  static constexpr int kDays = 7;

  struct BuildFacts {
    bool haveAlarms = false;         // the stored list holds any alarm
    bool haveEnabledAlarms = false;  // ... and any enabled one
  };

  // Refills every list from the stored alarms, each in time order, equal times in stored order.
  BuildFacts Build(const std::vector<AlarmEntry>& alarms);

  // Inserts a copy after every entry whose time is not later than the new one's.
  void InsertSorted(int day, const AlarmEntry& entry);

  // At load: moves today's past entries behind the rest, unless every entry is past or due now.
  void SkipPast(int day, const SYSTEMTIME& now);

  // After a ringing: moves the entries due now from the front to the back, in their order.
  void AdvanceDue(int day, const SYSTEMTIME& now);

  const DayList& Day(int day) const;
  // The enabled alarms on a date, in time order: they ring on their date alone.
  const DayList& Dated() const { return m_dated; }
  std::size_t Size(int day) const { return Day(day).size(); }
  std::optional<AlarmEntry> Front(int day) const;

  void Clear();

 private:
  DayList* List(int day);

  std::array<DayList, kDays> m_lists;
  DayList m_dated;
};
