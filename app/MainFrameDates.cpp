// One-time alarms: what the frame does once a date has come.
#include <algorithm>

#include "alarm/DateAlarms.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "settings/Settings.h"

std::vector<AlarmEntry> CMainFrame::SwitchOffDoneDates(const DueCheck& due) {
  std::vector<AlarmEntry> done;
  for (const auto* list : {&due.rang, &due.missed})
    for (const Occurrence& occurrence : *list)
      if (occurrence.alarm.HasDate()) done.push_back(occurrence.alarm);
  if (done.empty() || !SwitchOffDone(m_options.alarms, done)) return {};
  const auto facts = m_watch.Schedule().Build(m_options.alarms);
  m_haveEnabledAlarms = facts.haveEnabledAlarms;
  // Written like the dialog's OK writes it: "Alarms" alone changes, "AlarmDates" keeps the date.
  try {
    SettingsChange change(m_settings);
    change.Write(kAlarms, EncodeAlarms(m_options.alarms));
    change.Commit();
  } catch (const wruntime_error&) {
    // Not written: what rang is remembered, so it rings no more in this run; the next run finds
    // its date passed.
  }
  std::vector<AlarmEntry> off;
  for (const AlarmEntry& alarm : done) off.push_back(SwitchedOff(alarm));
  return off;
}
