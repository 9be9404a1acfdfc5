// The three later options at the foot of the configuration dialog: where they sit, what they
// show while their values are missing, and their round trip through OK on a scratch registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "res/resource.h"
#include "support/Screenshot.h"

namespace {

class ConfigOptionsTest : public ConfigDialogFixture, public ::testing::Test {};

struct Option {
  int id;
  const wchar_t* text;
  const wchar_t* value;
};
constexpr Option kOptions[] = {
    {IDC_FALLBACK_SOUND, L"Play a &built-in alarm if iTunes fails", L"FallbackSound"},
    {IDC_RESTORE_VOLUME, L"Put iTunes' volume bac&k after Stop", L"RestoreVolume"},
    {IDC_WAKE_COMPUTER, L"&Wake the computer for alarms", L"WakeComputer"},
};

// Today's controls with their place in dialog units as the template has had them; the enable box
// moved left for the alarm's own playlist beside it.
struct Placed {
  int id;
  RECT units;  // left, top, width, height
};
constexpr Placed kTodaysControls[] = {
    {IDC_ALARM_LIST, {12, 10, 122, 0}},      {IDC_ADD, {22, 26, 44, 13}},
    {IDC_DELETE, {77, 26, 46, 13}},          {IDC_SCHEDULE_GROUP, {16, 41, 168, 75}},
    {IDC_TIME_LABEL, {27, 53, 20, 8}},       {IDC_HOUR, {49, 51, 27, 0}},
    {IDC_COLON_LABEL, {81, 53, 6, 8}},       {IDC_MINUTE, {88, 51, 27, 0}},
    {IDC_SUNDAY, {126, 51, 40, 10}},         {IDC_MONDAY, {22, 68, 41, 10}},
    {IDC_TUESDAY, {76, 68, 43, 10}},         {IDC_WEDNESDAY, {126, 68, 54, 10}},
    {IDC_THURSDAY, {22, 85, 46, 10}},        {IDC_FRIDAY, {76, 85, 36, 10}},
    {IDC_SATURDAY, {126, 85, 45, 10}},       {IDC_ENABLE_ALARM, {22, 101, 74, 10}},
    {IDC_PLAYLIST, {12, 123, 175, 0}},       {IDC_SHUFFLE, {40, 142, 55, 11}},
    {IDC_REFRESH, {108, 141, 50, 14}},       {IDC_INCREASE_VOLUME, {15, 163, 47, 19}},
    {IDC_RAMP_SLIDER, {70, 161, 122, 27}},   {IDC_MINIMIZE, {15, 191, 67, 20}},
    {IDC_RUN_AT_STARTUP, {107, 191, 67, 20}}, {IDC_ENABLE_SNOOZE, {15, 218, 63, 10}},
    {IDC_PAUSE_ON_ACCESS, {107, 215, 73, 16}}, {IDC_SNOOZE_LABEL, {45, 243, 46, 8}},
    {IDC_SNOOZE_EDIT, {94, 241, 30, 14}},    {IDC_SNOOZE_SPIN, {124, 241, 11, 14}},
    {IDOK, {142, 7, 50, 14}},                {IDCANCEL, {142, 24, 50, 14}},
    {IDC_MINUTES_LABEL, {127, 243, 26, 8}},
};

RECT InDialog(HWND dialog, HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(ConfigOptionsTest, TodaysControlsKeepTheirPlacesAndTheOptionsComeBeforeOkAndCancel) {
  Open();
  std::vector<int> order;
  for (HWND child = ::GetWindow(Dialog(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    // The spin control's buddy arrangement and tooltips add no children of their own here.
    order.push_back(id);
  }
  // Down the dialog, hidden labels before the controls they name, OK and Cancel last.
  const std::vector<int> expected = {
      IDC_ALARMS_LABEL,    IDC_ALARM_LIST,      IDC_ADD,             IDC_DELETE,          IDC_SCHEDULE_GROUP,
      IDC_TIME_LABEL,      IDC_HOUR,            IDC_COLON_LABEL,     IDC_MINUTE_LABEL,    IDC_MINUTE,
      IDC_SUNDAY,          IDC_MONDAY,          IDC_TUESDAY,         IDC_WEDNESDAY,       IDC_THURSDAY,
      IDC_FRIDAY,          IDC_SATURDAY,        IDC_ENABLE_ALARM,    IDC_ALARM_PLAYLIST_LABEL,
      IDC_ALARM_PLAYLIST,  IDC_ALARM_DATE_LABEL, IDC_ALARM_DATE,   IDC_PLAYLIST_LABEL,  IDC_PLAYLIST,
      IDC_SHUFFLE,         IDC_REFRESH,         IDC_INCREASE_VOLUME, IDC_RAMP_LABEL,      IDC_RAMP_SLIDER,
      IDC_MINIMIZE,        IDC_RUN_AT_STARTUP,  IDC_ENABLE_SNOOZE,   IDC_PAUSE_ON_ACCESS, IDC_SNOOZE_LABEL,
      IDC_SNOOZE_EDIT,     IDC_SNOOZE_SPIN,     IDC_MINUTES_LABEL,   IDC_FALLBACK_SOUND,  IDC_RESTORE_VOLUME,
      IDC_WAKE_COMPUTER,   IDC_STOP_RINGING_LABEL, IDC_STOP_RINGING, IDOK,             IDCANCEL};
  EXPECT_EQ(expected, order);

  LONG lowest = 0;
  for (const Placed& p : kTodaysControls) {
    if (p.id == IDC_SNOOZE_EDIT || p.id == IDC_SNOOZE_SPIN) continue;  // the arrows move their buddy
    // The template's place and size are converted each on its own, as the dialog does.
    RECT place{p.units.left, p.units.top, 0, 0}, size{0, 0, p.units.right, p.units.bottom};
    ::MapDialogRect(Dialog(), &place);
    ::MapDialogRect(Dialog(), &size);
    const RECT actual = InDialog(Dialog(), Item(p.id));
    EXPECT_EQ(place.left, actual.left) << p.id;
    EXPECT_EQ(place.top, actual.top) << p.id;
    EXPECT_EQ(size.right, actual.right - actual.left) << p.id;
    lowest = std::max(lowest, actual.bottom);
  }

  RECT client;
  ::GetClientRect(Dialog(), &client);
  LONG top = lowest;
  for (const Option& o : kOptions) {
    EXPECT_EQ(o.text, Text(o.id));
    EXPECT_TRUE(::GetWindowLongW(Item(o.id), GWL_STYLE) & WS_TABSTOP) << o.id;
    const RECT actual = InDialog(Dialog(), Item(o.id));
    EXPECT_GE(actual.top, top) << "below today's controls and each other: " << o.id;
    EXPECT_LE(actual.bottom, client.bottom) << "inside the grown dialog: " << o.id;
    top = actual.bottom;
  }
  ::RedrawWindow(Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  Pump();
  SaveScreenshot(Dialog(), L"configuration-dialog-options");
}

TEST_F(ConfigOptionsTest, MissingOrMistypedOptionsShowTicked) {
  SetStringSetting(L"RestoreVolume", L"0");
  Open();
  // The first run's defaults (the fixture's) write neither of the others.
  EXPECT_FALSE(Stored(L"FallbackSound"));
  EXPECT_FALSE(Stored(L"WakeComputer"));
  for (const Option& o : kOptions) EXPECT_TRUE(Checked(o.id)) << o.id;
}

TEST_F(ConfigOptionsTest, OptionsRoundTripThroughOk) {
  Open();
  for (const Option& o : kOptions) {
    // This one off, the others on: OK stores each box as its own value.
    Configure();
    for (const Option& other : kOptions)
      if (Checked(other.id) != (other.id != o.id)) Click(other.id);
    Click(IDOK);
    EXPECT_EQ(1, PostedReloads());
    for (const Option& other : kOptions) EXPECT_EQ(Dword(other.id == o.id ? 0 : 1), Stored(other.value)) << other.value;
    Configure();
    for (const Option& other : kOptions) EXPECT_EQ(other.id != o.id, Checked(other.id)) << other.value;
  }
}

TEST_F(ConfigOptionsTest, CancelLeavesTheOptionsUnwritten) {
  Open();
  Click(IDC_WAKE_COMPUTER);
  Click(IDCANCEL);
  for (const Option& o : kOptions) EXPECT_FALSE(Stored(o.value)) << o.value;
  Configure();
  EXPECT_TRUE(Checked(IDC_WAKE_COMPUTER));
}

// Settings OK has no control for, or writes only on a choice, stored as another type (or as a
// number without its four bytes): OK stores them in their own form, as the program read them.
TEST_F(ConfigOptionsTest, OkPutsMistypedSettingsWithoutAControlInTheirForm) {
  struct Mistyped {
    const wchar_t* name;
    RawValue stored;
    RawValue afterOk;
  };
  const Mistyped cases[] = {
      {L"AlarmEnabled", {REG_SZ, Utf16Bytes(L"0")}, Dword(1)},
      {L"AlarmEnabled", {REG_QWORD, std::vector<std::uint8_t>(8, 0)}, Dword(1)},
      {L"AlarmEnabled", {REG_DWORD, {}}, Dword(0)},
      {L"Playlist", {REG_SZ, Utf16Bytes(L"Morning")}, {REG_BINARY, {}}},
      {L"PlaylistName", {REG_DWORD, DwordBytes(7)}, {REG_SZ, Utf16Bytes(L"")}},
      {L"PlaylistName", {REG_MULTI_SZ, Utf16Bytes(std::wstring(L"Morning\0", 8))}, {REG_SZ, Utf16Bytes(L"")}},
  };
  for (const Mistyped& c : cases) {
    SetSetting(c.name, c.stored.type, c.stored.bytes);
    if (!m_dialog) Open(); else Configure();
    Click(IDOK);
    EXPECT_EQ(1, PostedReloads());
    EXPECT_EQ(c.afterOk, Stored(c.name)) << testing::PrintToString(c.name) << " stored as type " << c.stored.type;
  }
}

// Values in their own form are OK's to keep: no playlist chosen leaves a stored one as it is.
TEST_F(ConfigOptionsTest, OkLeavesSettingsWithoutAControlInTheirFormAsTheyAre) {
  const RawValue playlist{REG_BINARY, {1, 2, 3}};  // matches no playlist
  SetSetting(L"Playlist", playlist.type, playlist.bytes);
  SetStringSetting(L"PlaylistName", L"Gone");
  SetDwordSetting(L"AlarmEnabled", 0);
  Open();
  Click(IDOK);
  EXPECT_EQ(playlist, Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"Gone")}), Stored(L"PlaylistName"));
  EXPECT_EQ(Dword(0), Stored(L"AlarmEnabled"));
}

}  // namespace
