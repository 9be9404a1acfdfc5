// The holiday pause from the tray menu on the real frame: asked for in its dialog, shown in the
// tooltip, kept across a restart, ended by Resume Alarms or by its date's first alarm.
#include "FrameFixture.h"

#include <commctrl.h>

#include <string>

#include "alarm/DateAlarms.h"
#include "alarm/DayNames.h"
#include "support/ModalScript.h"

namespace {

// Starts the frame on a Monday evening with three alarms ahead and drives the pause through the
// same commands the tray menu sends. PauseUntil answers the dialog, ResumeEnabled reads the menu,
// and Paused and Next build the tooltip lines the tests put together in that order. A test then
// moves the fake clock, calls CheckDue and counts the messages the frame posted to itself. Stored
// values have to be in place before Start, since the frame takes them up there.
class PauseTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Monday's 20:01, and Tuesday's and Wednesday's 7:00, seen from Monday evening.
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                            AlarmBytes({AlarmEntry(20, 1, 0x02, true), AlarmEntry(7, 0, 0x0c, true)}));
    // One minute before the first alarm. PauseUntil also leans on this day, as it expects Tuesday
    // to be offered.
    m_clock.SetLocalTime(LocalTimeOn(Mon, 20, 0));
  }
  static HWND PauseDialog() { return FindVisibleDialog(L"Pause Alarms"); }
  static std::int64_t DayOn(Day day) {
    const SYSTEMTIME t = LocalTimeOn(day, 0, 0);
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  }
  // Pause Alarms Until, answered in its dialog: the date it offers (tomorrow), or another.
  void PauseUntil(CMainFrame& frame, std::optional<Day> day) {
    // Stays 0 if the dialog does not come up, so the last check of this helper fails as well.
    std::int64_t offered = 0;
    ModalScript script;
    script.Then([] { return PauseDialog() != nullptr; })
        .Then([&] {
          HWND picker = ::GetDlgItem(PauseDialog(), IDC_PAUSE_DATE);
          SYSTEMTIME date{};
          ::SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
          // Read before another date is set, so this is the dialog's own suggestion.
          offered = DaysFromCivil(date.wYear, date.wMonth, date.wDay);
          // Without a day the picker is left alone and OK accepts the offered date.
          if (day) {
            SYSTEMTIME chosen = LocalTimeOn(*day, 0, 0);
            ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&chosen));
          }
          ::SendMessageW(PauseDialog(), WM_COMMAND, IDOK, 0);
          return true;
        })
        .Finally([] {
          // Closes a dialog that is still open when the script ends; after a normal OK there is
          // none left to cancel.
          if (HWND dialog = PauseDialog()) ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          return PauseDialog() == nullptr;
        });
    // Has to run before the command is sent: SendMessage comes back only when the frame has
    // handled it, dialog included.
    script.Start();
    frame.SendMessage(WM_COMMAND, ID_PAUSE_ALARMS);
    // The wait also ends on a time-out, so Done is checked on its own afterwards.
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return script.Done() || script.TimedOut(); }, 20000));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(DayOn(Tue), offered) << "the dialog offers tomorrow";
  }
  bool ResumeEnabled(CMainFrame& frame) {
    HMENU popup = ::GetSubMenu(frame.Tray().m_menu.GetSafeHmenu(), 0);
    // Windows sends this before a menu opens, and the frame sets its items then; without it the
    // state read below could be an old one.
    frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    return (::GetMenuState(popup, ID_RESUME_ALARMS, MF_BYCOMMAND) & MF_GRAYED) == 0;
  }
  static std::wstring Paused(Day day) {
    return L"\nAlarms paused until " + ShortDateText(DayOn(day), DayNames::Instance());
  }
  static std::wstring Next(const std::wstring& when) { return L"\nNext alarm set for " + when; }
};

TEST_F(PauseTest, PausedUntilTomorrowAnAlarmDueInTheNextMinuteStaysSilent) {
  CMainFrame& frame = Start();
  EXPECT_FALSE(ResumeEnabled(frame));
  PauseUntil(frame, std::nullopt);
  EXPECT_EQ(L"Rousely" + Paused(Tue) + Next(DayNames::Instance().m_fullNames[Tue] + L", 7:00"), Tip());
  EXPECT_TRUE(ResumeEnabled(frame));
  // Empties the queue of earlier messages, so the counts below belong to the 20:01 check alone.
  TakePosted(frame.m_hWnd, WM_ALARM_DUE);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 20, 1));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "the pause let an alarm ring";
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_MISSED)) << "a paused alarm is no missed one";

  // Its date's first alarm rings and ends it.
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_FALSE(frame.PausedUntil());
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"PausedUntil"));
}

TEST_F(PauseTest, ThePauseIsKeptAcrossARestartAndResumeEndsIt) {
  CMainFrame& frame = Start();
  PauseUntil(frame, Wed);
  // With Wednesday as the end, Tuesday's 7:00 is passed over too, and the next alarm named is
  // Wednesday's.
  const std::wstring tip = L"Rousely" + Paused(Wed) + Next(DayNames::Instance().m_fullNames[Wed] + L", 7:00");
  EXPECT_EQ(tip, Tip());
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(IsoDate(DayOn(Wed)))}), ScratchRegistry::ReadRaw(kSettingsPath, L"PausedUntil"));

  Stop();
  m_shell.calls.clear();
  CMainFrame& again = Start();
  EXPECT_EQ(tip, Tip()) << "kept across the restart";
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 0));
  again.CheckDue();
  EXPECT_EQ(0, TakePosted(again.m_hWnd, WM_ALARM_DUE));

  again.SendMessage(WM_COMMAND, ID_RESUME_ALARMS);
  EXPECT_FALSE(again.PausedUntil());
  EXPECT_FALSE(ResumeEnabled(again));
  EXPECT_EQ(L"Rousely" + Next(DayNames::Instance().m_fullNames[Wed] + L", 7:00"), Tip());
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"PausedUntil"));
}

TEST_F(PauseTest, AStoredPauseThatCannotHoldIsNoPause) {
  // Two well-formed dates and one text that is no date at all; each must leave the frame unpaused.
  for (const std::wstring& stored : {std::wstring(L"2028-06-01"), std::wstring(L"soon"), std::wstring(L"2026-12-01")}) {
    SCOPED_TRACE(testing::PrintToString(stored));
    ScratchRegistry::SetString(kSettingsPath, L"PausedUntil", stored);
    CMainFrame& frame = Start();
    EXPECT_FALSE(frame.PausedUntil());
    EXPECT_EQ(std::wstring::npos, Tip().find(L"paused")) << testing::PrintToString(Tip());
    // Each round needs a frame of its own, because the stored value is read at the start.
    Stop();
  }
}

}  // namespace
