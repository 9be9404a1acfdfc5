// The text an alarm shows in the configuration dialog's alarm list.
#pragma once

#include <string>

#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"

// "(X) " for a disabled alarm, the time as "7:05", then the days: the whole week as a range from
// the locale's first day, Monday to Friday as "Mon-Fri", anything else as names one by one; an
// alarm on a date as that date, "7:30 Tue 12 Jan".
std::wstring AlarmLabel(const AlarmEntry& entry, const DayNames& names);

// The same with the process-wide day names.
std::wstring AlarmLabel(const AlarmEntry& entry);
