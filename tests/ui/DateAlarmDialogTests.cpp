// The configuration dialog's one-time alarms (the date picker beside the weekdays) and its
// choice of when a ringing nobody answers ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "alarm/DateAlarms.h"
#include "alarm/ZoneRule.h"
#include "res/resource.h"
#include "support/Screenshot.h"

namespace {

class DateAlarmDialog : public ConfigDialogFixture, public ::testing::Test {
 protected:
  static std::int64_t Today() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return DaysFromCivil(now.wYear, now.wMonth, now.wDay);
  }
  bool PickerShown() const { return ::IsWindowVisible(Item(IDC_ALARM_DATE)) != FALSE; }
  // What a user's pick in the picker does: the date, then the picker's notification.
  void PickDate(std::optional<std::int64_t> day) {
    NMDATETIMECHANGE change{};
    change.nmhdr.hwndFrom = Item(IDC_ALARM_DATE);
    change.nmhdr.idFrom = IDC_ALARM_DATE;
    change.nmhdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = day ? GDT_VALID : GDT_NONE;
    if (day) {
      change.st = FromWallMs(*day * kMsPerDay);
      change.st.wHour = change.st.wMinute = change.st.wSecond = change.st.wMilliseconds = 0;
      ::SendMessageW(Item(IDC_ALARM_DATE), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&change.st));
    }
    ::SendMessageW(Dialog(), WM_NOTIFY, IDC_ALARM_DATE, reinterpret_cast<LPARAM>(&change));
  }
  // The picker's date, or none while its box is unticked.
  std::optional<std::int64_t> PickerDate() const {
    SYSTEMTIME date{};
    if (::SendMessageW(Item(IDC_ALARM_DATE), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) != GDT_VALID)
      return std::nullopt;
    return DaysFromCivil(date.wYear, date.wMonth, date.wDay);
  }
  static std::wstring Label(int hour, int minute, std::int64_t day) {
    AlarmEntry entry(hour, minute, 0, true);
    entry.m_date = static_cast<std::int32_t>(day);
    return std::to_wstring(hour) + (minute < 10 ? L":0" : L":") + std::to_wstring(minute) + L" " +
           ShortDateText(day, EnglishDayNames());
  }
};

TEST_F(DateAlarmDialog, ThePickerShowsWhileNoWeekdayIsTickedAndOffersNoDateBeforeToday) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(8, 0, 0, true)});
  Open();
  EXPECT_FALSE(PickerShown()) << "a weekly alarm";
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_TRUE(PickerShown());
  // The picker's own box reads back as ticked under Wine whatever it was told: the record is
  // what says there is no date.
  EXPECT_FALSE(m_dialog->m_alarms[1].HasDate()) << "a record with no weekday and no date keeps having none";
  EXPECT_EQ(L"8:00", Items(IDC_ALARM_LIST)[1]);
  SYSTEMTIME range[2]{};
  const auto limits = ::SendMessageW(Item(IDC_ALARM_DATE), DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range));
  ASSERT_TRUE(limits & GDTR_MIN);
  EXPECT_EQ(Today(), DaysFromCivil(range[0].wYear, range[0].wMonth, range[0].wDay));

  PickDate(Today() + 3);
  EXPECT_EQ(Label(8, 0, Today() + 3), Items(IDC_ALARM_LIST)[1]);
  // Ticking a weekday makes it weekly again: the picker goes, and the date with it.
  Click(IDC_SATURDAY);
  EXPECT_FALSE(PickerShown());
  EXPECT_EQ(L"8:00 Sat", Items(IDC_ALARM_LIST)[1]);
  EXPECT_FALSE(m_dialog->m_alarms[1].HasDate());
  Click(IDC_SATURDAY);
  EXPECT_TRUE(PickerShown());
  EXPECT_FALSE(m_dialog->m_alarms[1].HasDate());
}

TEST_F(DateAlarmDialog, TheDateIsKeptThroughOkRefreshAndARestart) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  Click(IDC_ADD);  // 8:00, no weekday
  const std::int64_t day = Today() + 9;
  PickDate(day);
  Click(IDC_SUNDAY);
  Click(IDC_SUNDAY);  // a weekday ticked and unticked again: the picker is back, and the date gone
  EXPECT_FALSE(m_dialog->m_alarms[1].HasDate());
  PickDate(day);
  // For the README: the dialog with an alarm on a date.
  SaveScreenshot(Dialog(), L"configuration-date-alarm");
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(8, 0, 0, true)})}),
            Stored(L"Alarms"))
      << "the records keep their three bytes";
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L";" + IsoDate(day))}), Stored(L"AlarmDates"));

  Configure();
  Click(IDC_REFRESH);
  Pump();
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(Label(8, 0, day), Items(IDC_ALARM_LIST)[1]);
  EXPECT_EQ(day, PickerDate());

  // A new dialog on what is stored, as after a restart.
  m_dialog.reset();
  Open();
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(day, PickerDate());
  EXPECT_EQ(Label(8, 0, day), Items(IDC_ALARM_LIST)[1]);
  // Taken off again: the value that held it is cleared, not left behind.
  PickDate(std::nullopt);
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"")}), Stored(L"AlarmDates"));
}

TEST_F(DateAlarmDialog, WeeklyAlarmsKeepTheirBytesAndWriteNoDates) {
  const std::vector<AlarmEntry> weekly{AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 0, 0x41, false),
                                       AlarmEntry(6, 0, 0, true)};
  StoreAlarms(weekly);
  const auto before = Stored(L"Alarms");
  Open();
  Click(IDOK);
  EXPECT_EQ(before, Stored(L"Alarms"));
  EXPECT_FALSE(Stored(L"AlarmDates")) << "a profile without dates gets no value for them";
}

TEST_F(DateAlarmDialog, APassedOrUnreadableDateShowsSwitchedOff) {
  struct Case {
    std::wstring stored;
    std::wstring label;
  };
  const Case cases[] = {
      {L"2020-01-01", L"(X) 8:00 Wed 1 Jan"},
      {L"someday", L"(X) 8:00"},
      {L"2027-02-30", L"(X) 8:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored));
    StoreAlarms({AlarmEntry(8, 0, 0, true)});
    SetStringSetting(L"AlarmDates", c.stored);
    m_dialog.reset();
    Open();
    EXPECT_EQ(c.label, Items(IDC_ALARM_LIST)[0]);
    EXPECT_FALSE(Checked(IDC_ENABLE_ALARM));
  }
}

TEST_F(DateAlarmDialog, StopRingingOffersNeverAndThreeLengths) {
  Open();
  EXPECT_EQ((std::vector<std::wstring>{L"never", L"15 minutes", L"30 minutes", L"60 minutes"}),
            Items(IDC_STOP_RINGING));
  EXPECT_EQ(0, Selection(IDC_STOP_RINGING)) << "the default: what the program always did";
  Choose(IDC_STOP_RINGING, 2);
  Click(IDOK);
  EXPECT_EQ(Dword(30), Stored(L"StopRingingAfter"));
  Configure();
  EXPECT_EQ(2, Selection(IDC_STOP_RINGING));
  // A number the choice does not offer reads as never.
  SetDwordSetting(L"StopRingingAfter", 45);
  Configure();
  EXPECT_EQ(0, Selection(IDC_STOP_RINGING));
}

}  // namespace
