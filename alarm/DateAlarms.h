// One-time alarms: the "AlarmDates" value beside "Alarms", and what a date that has come does
// to its record. Window-free, so it is tested natively too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alarm/AlarmEntry.h"

// The stored form: one entry per record of "Alarms", in order, separated by ';', each the date
// as "2027-01-12" or empty for a weekly alarm. Empty entries at the end are left out, so a list
// without any date is the empty text.
std::wstring EncodeAlarmDates(const std::vector<AlarmEntry>& alarms);

// Gives each record with no weekday the date of its entry. An entry that cannot be read as a
// real date switches its record off, so a garbled value never rings anything. A record with
// weekdays stays weekly whatever its entry says.
void ApplyAlarmDates(std::vector<AlarmEntry>& alarms, std::wstring_view stored);

// A date before today is over: its record is switched off. True when any was.
bool SwitchOffPassedDates(std::vector<AlarmEntry>& alarms, std::int64_t today);

// After a dated alarm rang (or was missed) it switches itself off: every record equal to one of
// `done` loses its enabled bit. True when any did.
bool SwitchOffDone(std::vector<AlarmEntry>& alarms, const std::vector<AlarmEntry>& done);

// The switched-off form of a record.
AlarmEntry SwitchedOff(AlarmEntry alarm);

// "2027-01-12" as days since 1970-01-01; false for anything else.
bool ParseIsoDate(std::wstring_view text, std::int32_t& day);
std::wstring IsoDate(std::int64_t day);

// The longest holiday pause, in days from today.
inline constexpr std::int64_t kLongestPauseDays = 366;

// A stored pause ("2027-01-12"): the date its alarms ring again. None when it cannot be read,
// lies before today (it is over) or further off than the longest pause.
std::optional<std::int64_t> PauseFromStored(std::wstring_view stored, std::int64_t today);
