// A ringing nobody answered ends by itself; the user hears of it now and at the next start.
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "settings/Settings.h"

void CMainFrame::TellUnanswered(int minutes) {
  const std::wstring text = L"Alarm at " + m_ringingAlarmTime + L" rang for " + std::to_wstring(minutes) +
                            L" minutes and was not answered";
  // Nobody was there to see the balloon: the next start says it once more.
  try {
    SettingsChange change(m_settings);
    change.Write(kUnansweredRinging, text);
    change.Commit();
  } catch (const wruntime_error&) {
    // Not kept: the balloon below is all the user gets.
  }
  ShowBalloon(text);
}

void CMainFrame::TellUnansweredFromLastRun() {
  const std::wstring text = SettingOrDefault<std::wstring>(m_settings, kUnansweredRinging);
  if (m_settings[kUnansweredRinging].get_is_missing()) return;
  try {
    m_settings.delete_value(kUnansweredRinging);
  } catch (const wruntime_error&) {
    return;  // left in place, it would be said at every start
  }
  if (!text.empty()) ShowBalloon(text);
}
