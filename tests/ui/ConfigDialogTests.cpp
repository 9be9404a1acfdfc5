// The configuration dialog on the real registry (a scratch key), driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "support/RegistryWriteRecorder.h"
#include "res/resource.h"
#include "ui/AlarmLabel.h"

namespace {

// Shared fixture for the tests below. The base class supplies the helpers that open the dialog,
// click and read its controls and read back stored values; the gtest base makes it usable with
// TEST_F. A typical test stores settings first, opens the dialog, acts on it through control
// messages, then compares the controls, m_alarms or the registry.
class ConfigDialogTest : public ConfigDialogFixture, public ::testing::Test {};

// The position in this array is also the bit number in an alarm's day mask: Sunday is index 0 and
// 0x01, Saturday index 6 and 0x40. Tests index day names and expected ticks by the same position,
// so the order must stay Sunday first.
constexpr int kDayIds[] = {IDC_SUNDAY, IDC_MONDAY, IDC_TUESDAY, IDC_WEDNESDAY, IDC_THURSDAY, IDC_FRIDAY, IDC_SATURDAY};
// The controls that are enabled or disabled together, depending on whether there is an alarm to
// edit. The Delete button is checked separately because it is not part of the editor.
constexpr int kEditorIds[] = {IDC_TIME_LABEL, IDC_HOUR,   IDC_COLON_LABEL, IDC_MINUTE,
                              IDC_SUNDAY,     IDC_MONDAY, IDC_TUESDAY,     IDC_WEDNESDAY,
                              IDC_THURSDAY,   IDC_FRIDAY, IDC_SATURDAY,    IDC_ENABLE_ALARM};

// Builds the digits by hand, so 7 gives "07" and 45 gives "45". It holds for 0 to 99; at 100 the
// tens digit would run past L'9'.
std::wstring TwoDigits(int n) {
  return std::wstring{static_cast<wchar_t>(L'0' + n / 10), static_cast<wchar_t>(L'0' + n % 10)};
}

// Uses the dialog's own label formatter, so a comparison against this result proves which alarms
// are listed and in what order, not how a label is spelled. The spelling is pinned by the literal
// strings in other tests.
std::vector<std::wstring> Labels(const std::vector<AlarmEntry>& alarms) {
  std::vector<std::wstring> labels;
  for (const AlarmEntry& a : alarms) labels.push_back(AlarmLabel(a, EnglishDayNames()));
  return labels;
}

// ---- creation and initial state -----------------------------------------------------------

TEST_F(ConfigDialogTest, IsCreatedHiddenAndShownByConfigure) {
  // Constructed here directly, so that the state before the first Configure() can be looked at.
  m_dialog = std::make_unique<CConfigDlg>(OpenSettingsKey(), &m_frame);
  EXPECT_TRUE(::IsWindow(Dialog()));
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(m_frame.m_hWnd, m_dialog->m_hFrame);
  EXPECT_EQ(L"Configure Alarms", WindowText(Dialog()));
  Configure();
  EXPECT_TRUE(::IsWindowVisible(Dialog()));
}

TEST_F(ConfigDialogTest, WithoutFrameNothingIsPosted) {
  m_dialog = std::make_unique<CConfigDlg>(OpenSettingsKey(), nullptr);
  EXPECT_EQ(nullptr, m_dialog->m_hFrame);
  Configure();
  Click(IDOK);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  MSG message;
  // With a null window the call looks at messages for any window of this thread and also at
  // messages posted to no window at all. A post to a null frame handle would become such a thread
  // message, so it would be found here.
  EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_SETTINGS_CHANGED, WM_SETTINGS_CHANGED, PM_REMOVE));
}

TEST_F(ConfigDialogTest, TimeListsCountFromZero) {
  Open();
  std::vector<std::wstring> hours, minutes;
  for (int h = 0; h < 24; ++h) hours.push_back(TwoDigits(h));
  for (int m = 0; m < 60; ++m) minutes.push_back(TwoDigits(m));
  // Because the lists start at zero and have no gaps, an item's index is its value. Other tests
  // rely on this when they read Selection(IDC_HOUR) as the hour.
  EXPECT_EQ(hours, Items(IDC_HOUR));
  EXPECT_EQ(minutes, Items(IDC_MINUTE));
}

TEST_F(ConfigDialogTest, DayBoxesShowTheLocalesFullNames) {
  // Starts from the English names and replaces the full names alone, so the remaining fields of
  // the structure stay filled in.
  DayNames german = EnglishDayNames();
  german.m_fullNames = {L"Sonntag", L"Montag", L"Dienstag", L"Mittwoch", L"Donnerstag", L"Freitag", L"Samstag"};
  DayNames::InstallForTesting(german);
  Open();
  for (std::size_t day = 0; day < 7; ++day) EXPECT_EQ(german.m_fullNames[day], Text(kDayIds[day])) << day;
}

TEST_F(ConfigDialogTest, ButtonsCarryTheirTips) {
  CConfigDlg& dialog = Open();
  const std::pair<CToolTipButton*, const wchar_t*> tips[] = {
      {&dialog.m_btnIncreaseVolume,
       L"This increases iTunes' volume from 30% to 100% in the specified number of seconds."},
      {&dialog.m_btnMinimize, L"Minimize iTunes when alarm goes off to reduce chances of bleary-eyed Stop-hitting"},
      {&dialog.m_btnPause,
       L"Temporarily pauses iTunes, allowing you to snooze/stop in silence.  Unpauses after 10 seconds of inactivity."},
      {&dialog.m_btnAdd, L"Add a new alarm"},
      {&dialog.m_btnDelete, L"Delete this alarm"},
  };
  for (const auto& [button, text] : tips) {
    // Fatal on purpose: the next two checks talk to the tooltip window and mean nothing without
    // one.
    ASSERT_NE(nullptr, button->m_tip.m_hWnd) << text;
    EXPECT_EQ(1, button->m_tip.GetToolCount()) << text;
    // The tool is registered under the button's window with id 1. OtherTooltipsAreLeftAlone uses
    // the same id to imitate a request from one of these tips.
    EXPECT_EQ(std::wstring(text), ReadTool(button->m_tip.m_hWnd, button->m_hWnd, 1).text);
  }
}

TEST_F(ConfigDialogTest, RangesOfSliderAndArrows) {
  Open();
  EXPECT_EQ(10, ::SendMessageW(Item(IDC_RAMP_SLIDER), TBM_GETRANGEMIN, 0, 0));
  EXPECT_EQ(120, ::SendMessageW(Item(IDC_RAMP_SLIDER), TBM_GETRANGEMAX, 0, 0));
  EXPECT_EQ(10, ::SendMessageW(Item(IDC_RAMP_SLIDER), TBM_GETPAGESIZE, 0, 0));
  const auto range = static_cast<DWORD>(::SendMessageW(Item(IDC_SNOOZE_SPIN), UDM_GETRANGE, 0, 0));
  // The arrows' limits of 1 and 60 agree with the range to which loaded and typed snooze times are
  // clamped in the tests further down.
  EXPECT_EQ(60, LOWORD(range));  // upper limit
  EXPECT_EQ(1, HIWORD(range));   // lower limit
  EXPECT_EQ(Item(IDC_SNOOZE_EDIT), reinterpret_cast<HWND>(::SendMessageW(Item(IDC_SNOOZE_SPIN), UDM_GETBUDDY, 0, 0)));
}

// ---- the alarm editor ---------------------------------------------------------------------

TEST_F(ConfigDialogTest, EmptyListLeavesTheEditorBlankAndDisabled) {
  // A stored empty list is a valid state of its own. It must not be mistaken for an unreadable
  // value, for which the dialog shows the default alarm of 8:00 Mon-Fri.
  StoreAlarms({});
  Open();
  EXPECT_TRUE(Items(IDC_ALARM_LIST).empty());
  EXPECT_EQ(0, Selection(IDC_HOUR));
  EXPECT_EQ(0, Selection(IDC_MINUTE));
  for (int id : kDayIds) EXPECT_FALSE(Checked(id)) << id;
  // The blank editor shows "enabled" as ticked although there is no alarm, the same state a newly
  // added alarm starts with.
  EXPECT_TRUE(Checked(IDC_ENABLE_ALARM));
  for (int id : kEditorIds) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(IDC_SCHEDULE_GROUP));
  EXPECT_FALSE(Enabled(IDC_DELETE));
  EXPECT_TRUE(Enabled(IDC_ADD));
  // The playlist list lies below the box and ends the walk.
  EXPECT_TRUE(Enabled(IDC_PLAYLIST));
}

TEST_F(ConfigDialogTest, FirstAlarmIsSelectedAndShown) {
  // The third argument is the day mask: 0x22 is 0x02 + 0x20, Monday and Friday, and 0x41 is 0x01 +
  // 0x40, Sunday and Saturday. The last argument is the enabled flag; when it is false the label
  // starts with "(X)".
  StoreAlarms({AlarmEntry(6, 45, 0x22, false), AlarmEntry(9, 30, 0x41, true)});
  Open();
  EXPECT_EQ((std::vector<std::wstring>{L"(X) 6:45 Mon Fri", L"9:30 Sun Sat"}), Items(IDC_ALARM_LIST));
  EXPECT_EQ(0, Selection(IDC_ALARM_LIST));
  EXPECT_EQ(6, Selection(IDC_HOUR));
  EXPECT_EQ(45, Selection(IDC_MINUTE));
  // Same order as kDayIds, so the two true entries at positions 1 and 5 are the bits of 0x22.
  const bool days[] = {false, true, false, false, false, true, false};
  for (std::size_t d = 0; d < 7; ++d) EXPECT_EQ(days[d], Checked(kDayIds[d])) << d;
  EXPECT_FALSE(Checked(IDC_ENABLE_ALARM));
  for (int id : kEditorIds) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(IDC_DELETE));

  // The second alarm shares no day with the first and has the opposite enabled flag, so the editor
  // has to clear the old ticks as well as set the new ones.
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(9, Selection(IDC_HOUR));
  EXPECT_EQ(30, Selection(IDC_MINUTE));
  EXPECT_TRUE(Checked(IDC_SUNDAY));
  EXPECT_TRUE(Checked(IDC_SATURDAY));
  EXPECT_FALSE(Checked(IDC_FRIDAY));
  EXPECT_TRUE(Checked(IDC_ENABLE_ALARM));
}

// One starting list for AddAlarm. gtest finds the friend PrintTo through the argument's type and
// prints the short text, where it would otherwise dump the bytes of the structure.
struct AddCase {
  const char* what;
  std::vector<AlarmEntry> stored;
  friend void PrintTo(const AddCase& c, std::ostream* out) { *out << c.what; }
};

class AddAlarm : public ConfigDialogTest, public ::testing::WithParamInterface<AddCase> {};

// The expected list is the stored one, in its stored order, with one more label at the end. For
// the two-alarm case that makes three rows and a selection of 3 - 1 = 2; for the empty list the
// new alarm is row 0, and the editor has to go from disabled to enabled.
TEST_P(AddAlarm, AppendsEightOClockSelectedAndEditable) {
  StoreAlarms(GetParam().stored);
  Open();
  Click(IDC_ADD);

  std::vector<std::wstring> expected = Labels(GetParam().stored);
  // No day names follow the time, because a new alarm has an empty day mask.
  expected.push_back(L"8:00");
  EXPECT_EQ(expected, Items(IDC_ALARM_LIST));
  EXPECT_EQ(static_cast<int>(expected.size()) - 1, Selection(IDC_ALARM_LIST));
  EXPECT_EQ(8, Selection(IDC_HOUR));
  EXPECT_EQ(0, Selection(IDC_MINUTE));
  for (int id : kDayIds) EXPECT_FALSE(Checked(id)) << id;
  EXPECT_TRUE(Checked(IDC_ENABLE_ALARM));
  for (int id : kEditorIds) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(IDC_DELETE));
  // Checked fatally first, since back() on an empty vector would be undefined.
  ASSERT_EQ(expected.size(), m_dialog->m_alarms.size());
  EXPECT_EQ(AlarmEntry(8, 0, 0, true), m_dialog->m_alarms.back());
}

const AddCase kAddCases[] = {
    {"empty list", {}},
    // Appended, not sorted in: 8:00 goes after 9:00.
    {"two alarms", {AlarmEntry(9, 0, 0x02, true), AlarmEntry(7, 0, 0x04, true)}},
};
INSTANTIATE_TEST_SUITE_P(Lists, AddAlarm, ::testing::ValuesIn(kAddCases));

// One deletion. The hours count from 1 but selected is a zero-based row, so selected 3 is the
// alarm at 4:00. The hour therefore tells which of the original alarms are left.
struct DeleteCase {
  const char* what;
  int count;     // alarms stored: 1:00, 2:00, ... count:00
  int selected;  // the one deleted
  int answer;    // IDYES or IDNO
  std::vector<std::wstring> remaining;
  int selectionAfter;
  friend void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.what; }
};

// After a Yes the selection moves to the row before the deleted one: row 3 of five gives 2, and
// row 2 of three gives 1. Deleting row 0 keeps the selection at 0 while alarms remain, and an
// emptied list has no selection, which the list box reports as -1. After a No both list and
// selection stay as they were.
const DeleteCase kDeleteCases[] = {
    {"middle", 5, 3, IDYES, {L"1:00 Mon", L"2:00 Mon", L"3:00 Mon", L"5:00 Mon"}, 2},
    {"first", 3, 0, IDYES, {L"2:00 Mon", L"3:00 Mon"}, 0},
    {"last of several", 3, 2, IDYES, {L"1:00 Mon", L"2:00 Mon"}, 1},
    {"only one", 1, 0, IDYES, {}, -1},
    {"middle, answered No", 5, 3, IDNO, {L"1:00 Mon", L"2:00 Mon", L"3:00 Mon", L"4:00 Mon", L"5:00 Mon"}, 3},
    {"only one, answered No", 1, 0, IDNO, {L"1:00 Mon"}, 0},
};

class DeleteAlarm : public ConfigDialogTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteAlarm, AsksThenRemovesAndSelectsTheNeighbour) {
  const DeleteCase& c = GetParam();
  std::vector<AlarmEntry> stored;
  // 0x02 is Monday, which is why the expected labels end in "Mon".
  for (int i = 1; i <= c.count; ++i) stored.emplace_back(i, 0, 0x02, true);
  StoreAlarms(stored);
  Open();
  Choose(IDC_ALARM_LIST, c.selected);
  // Drops message boxes recorded while the dialog was opening, so the count below covers the
  // question about the deletion and nothing else.
  m_boxes.calls.clear();
  // Has to be set before the click, because the question is asked and answered inside it.
  m_boxes.answers = {c.answer};

  Click(IDC_DELETE);

  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(Dialog(), m_boxes.calls[0].owner);
  EXPECT_EQ(L"Are you sure you want to delete this alarm?", m_boxes.calls[0].text);
  EXPECT_EQ(L"Confirm", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), m_boxes.calls[0].type);
  EXPECT_EQ(c.remaining, Items(IDC_ALARM_LIST));
  // The list box and m_alarms are separate copies that must stay in step, since a row number is
  // used as the index into m_alarms.
  EXPECT_EQ(c.remaining.size(), m_dialog->m_alarms.size());
  EXPECT_EQ(c.selectionAfter, Selection(IDC_ALARM_LIST));
  if (c.remaining.empty()) {
    EXPECT_FALSE(Enabled(IDC_DELETE));
    for (int id : kEditorIds) EXPECT_FALSE(Enabled(id)) << id;
    // The editor must not go on showing the alarm just deleted: it falls back to the blank state
    // of an empty list.
    EXPECT_EQ(0, Selection(IDC_HOUR));
    EXPECT_FALSE(Checked(IDC_MONDAY));
    EXPECT_TRUE(Checked(IDC_ENABLE_ALARM));
  } else {
    EXPECT_TRUE(Enabled(IDC_DELETE));
    for (int id : kEditorIds) EXPECT_TRUE(Enabled(id)) << id;
    // The editor shows the alarm now selected: "N:00 Mon" is at hour N.
    EXPECT_EQ(std::stoi(c.remaining[static_cast<std::size_t>(c.selectionAfter)]), Selection(IDC_HOUR));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteAlarm, ::testing::ValuesIn(kDeleteCases));

// Hour and minute sit in separate boxes but belong to one alarm, so a change of one must carry the
// other over: 9:30 becomes 21:30 and then 21:07. The alarm in row 0 is there to show that the edit
// reaches the selected row alone.
TEST_F(ConfigDialogTest, HourAndMinuteChangesKeepEachOther) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 30, 0x02, true)});
  Open();
  Choose(IDC_ALARM_LIST, 1);
  Choose(IDC_HOUR, 21);
  EXPECT_EQ(AlarmEntry(21, 30, 0x02, true), m_dialog->m_alarms[1]);
  Choose(IDC_MINUTE, 7);
  EXPECT_EQ(AlarmEntry(21, 7, 0x02, true), m_dialog->m_alarms[1]);
  // The labels follow each edit at once, without waiting for OK.
  EXPECT_EQ((std::vector<std::wstring>{L"7:05 Mon-Fri", L"21:07 Mon"}), Items(IDC_ALARM_LIST));
  EXPECT_EQ(1, Selection(IDC_ALARM_LIST));
  EXPECT_EQ(AlarmEntry(7, 5, 0x3e, true), m_dialog->m_alarms[0]);
}

TEST_F(ConfigDialogTest, DayTickChangesOnlyTheLabelAndKeepsTheSelection) {
  // The times are deliberately out of order. If relabelling a row sorted the list or put the row
  // back elsewhere, the comparison below would show it.
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(8, 0, 0, true), AlarmEntry(6, 0, 0x01, true)});
  Open();
  Choose(IDC_ALARM_LIST, 1);
  Click(IDC_SATURDAY);
  EXPECT_EQ((std::vector<std::wstring>{L"7:05 Mon-Fri", L"8:00 Sat", L"6:00 Sun"}), Items(IDC_ALARM_LIST));
  EXPECT_EQ(1, Selection(IDC_ALARM_LIST));
  EXPECT_EQ(8, Selection(IDC_HOUR));

  // Each box sets its own bit; unticking clears it again.
  for (int id : kDayIds)
    if (id != IDC_SATURDAY) Click(id);
  // Saturday gave 0x40 and the other six boxes add 0x3f, together 0x7f. The mask limits the
  // comparison to the seven day bits.
  EXPECT_EQ(0x7f, m_dialog->m_alarms[1].m_days & 0x7f);
  EXPECT_EQ(L"8:00 Sun-Sat", Items(IDC_ALARM_LIST)[1]);
  // Clears bit 0x01 again: 0x7f becomes 0x7e.
  Click(IDC_SUNDAY);
  EXPECT_EQ(0x7e, m_dialog->m_alarms[1].m_days & 0x7f);
  Click(IDC_ENABLE_ALARM);
  // Monday to Saturday is spelled out day by day, unlike the ranges Mon-Fri and Sun-Sat seen in
  // other labels.
  EXPECT_EQ(L"(X) 8:00 Mon Tue Wed Thu Fri Sat", Items(IDC_ALARM_LIST)[1]);
  EXPECT_FALSE(m_dialog->m_alarms[1].IsEnabled());
  EXPECT_EQ(1, Selection(IDC_ALARM_LIST));
}

// Edits live in the dialog until OK, and Configure() loads the stored settings again. The hour
// change goes to the alarm just added, as Add selects it, so both the new row and its edit have to
// vanish and the selection returns to row 0.
TEST_F(ConfigDialogTest, ConfigureAgainThrowsEditsAway) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 0, 0x02, true)});
  Open();
  Choose(IDC_ALARM_LIST, 1);
  Click(IDC_ADD);
  Choose(IDC_HOUR, 3);
  Configure();
  EXPECT_EQ((std::vector<std::wstring>{L"7:05 Mon-Fri", L"9:00 Mon"}), Items(IDC_ALARM_LIST));
  EXPECT_EQ(0, Selection(IDC_ALARM_LIST));
  EXPECT_EQ(7, Selection(IDC_HOUR));
}

// ---- options ------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, RampBoxEnablesTheSlider) {
  Open();  // first-run default: ticked
  EXPECT_TRUE(Checked(IDC_INCREASE_VOLUME));
  EXPECT_TRUE(Enabled(IDC_RAMP_SLIDER));
  Click(IDC_INCREASE_VOLUME);
  EXPECT_FALSE(Enabled(IDC_RAMP_SLIDER));
  Click(IDC_INCREASE_VOLUME);
  EXPECT_TRUE(Enabled(IDC_RAMP_SLIDER));
}

TEST_F(ConfigDialogTest, SnoozeBoxEnablesTheEditAndLabelsButNotTheArrows) {
  Open();
  // A click toggles the box, which is ticked by default, so this one unticks it and the second
  // click restores it.
  Click(IDC_ENABLE_SNOOZE);
  EXPECT_FALSE(Checked(IDC_ENABLE_SNOOZE));
  for (int id : {IDC_SNOOZE_EDIT, IDC_SNOOZE_LABEL, IDC_MINUTES_LABEL}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(IDC_SNOOZE_SPIN));
  Click(IDC_ENABLE_SNOOZE);
  for (int id : {IDC_SNOOZE_EDIT, IDC_SNOOZE_LABEL, IDC_MINUTES_LABEL}) EXPECT_TRUE(Enabled(id)) << id;
}

// Builds the notification a tooltip control sends its owner when it needs a text: hwndFrom is the
// tooltip window, idFrom the tool that asks. The buffer is filled beforehand so that a request the
// dialog ignores can be told from one it answers.
NMTTDISPINFOW TipRequest(HWND from, UINT_PTR idFrom) {
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = from;
  info.hdr.idFrom = idFrom;
  info.hdr.code = TTN_NEEDTEXTW;
  wcscpy(info.szText, L"untouched");
  return info;
}

TEST_F(ConfigDialogTest, SliderTipSaysSeconds) {
  Open();
  const HWND slider = Item(IDC_RAMP_SLIDER);
  // The slider has a tooltip control of its own, and the dialog recognises the request as coming
  // from it.
  const auto sliderTip = reinterpret_cast<HWND>(::SendMessageW(slider, TBM_GETTOOLTIPS, 0, 0));
  struct Case {
    int position;
    const wchar_t* text;
  };
  // One value from the middle and both ends of the slider's range, 10 and 120.
  for (const Case& c : {Case{45, L"45 Seconds"}, Case{120, L"120 Seconds"}, Case{10, L"10 Seconds"}}) {
    ::SendMessageW(slider, TBM_SETPOS, TRUE, c.position);
    // For the slider's tip the tool id is the slider's window handle, whereas the button tips use
    // the id 1.
    NMTTDISPINFOW info = TipRequest(sliderTip, reinterpret_cast<UINT_PTR>(slider));
    ::SendMessageW(Dialog(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::wstring(c.text), info.szText);
  }
}

TEST_F(ConfigDialogTest, OtherTooltipsAreLeftAlone) {
  Open();
  // Another tool of a tooltip (id 1, one of the buttons' tips) asks for its text.
  NMTTDISPINFOW info = TipRequest(m_dialog->m_btnAdd.m_tip.m_hWnd, 1);
  ::SendMessageW(Dialog(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  // If the dialog answered any text request without checking who sent it, this would hold a number
  // of seconds and the buttons' tips would be overwritten in the same way.
  EXPECT_EQ(std::wstring(L"untouched"), info.szText);
}

// ---- what LoadSettings shows ---------------------------------------------------------------

TEST_F(ConfigDialogTest, ShowsStoredValues) {
  // Every value the opposite of its first-run default.
  const std::wstring path = kSettingsPath;
  ScratchRegistry::SetDword(path, L"Shuffle", 1);
  ScratchRegistry::SetDword(path, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(path, L"IncreaseTime", 75);
  ScratchRegistry::SetDword(path, L"MinimizeOnAlarm", 0);
  ScratchRegistry::SetDword(path, L"MuteOnReturn", 0);
  ScratchRegistry::SetDword(path, L"EnableSnooze", 0);
  ScratchRegistry::SetDword(path, L"SnoozeTime", 12);
  Open();
  EXPECT_TRUE(Checked(IDC_SHUFFLE));
  EXPECT_FALSE(Checked(IDC_INCREASE_VOLUME));
  EXPECT_FALSE(Enabled(IDC_RAMP_SLIDER));
  // The position is loaded even though the ramp is off and the slider disabled, so the user finds
  // the old value when ticking the box again. The snooze time below behaves alike.
  EXPECT_EQ(75, SliderPos());
  EXPECT_FALSE(Checked(IDC_MINIMIZE));
  EXPECT_FALSE(Checked(IDC_PAUSE_ON_ACCESS));
  EXPECT_FALSE(Checked(IDC_ENABLE_SNOOZE));
  EXPECT_FALSE(Enabled(IDC_SNOOZE_EDIT));
  EXPECT_EQ(L"12", Text(IDC_SNOOZE_EDIT));
  EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
  // The alarms were not stored by this test, so this is the first-run alarm.
  EXPECT_EQ((std::vector<std::wstring>{L"8:00 Mon-Fri"}), Items(IDC_ALARM_LIST));
}

TEST_F(ConfigDialogTest, MistypedOrMissingValuesShowDefaults) {
  const std::wstring path = kSettingsPath;
  // If the string were converted, the box would be ticked. It has to show the default, which is
  // off, because the type is wrong.
  ScratchRegistry::SetString(path, L"Shuffle", L"1");
  // The zero bytes here and in the REG_QWORD below would untick boxes whose default is on. Finding
  // them ticked proves that the type is checked before the data is used.
  ScratchRegistry::SetRaw(path, L"IncreaseVolume", REG_BINARY, {0});
  ScratchRegistry::SetString(path, L"IncreaseTime", L"75");
  ScratchRegistry::SetRaw(path, L"MinimizeOnAlarm", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0});
  ScratchRegistry::SetString(path, L"SnoozeTime", L"12");
  ScratchRegistry::SetDword(path, L"Alarms", 5);
  UniqueHKey key;
  // Fatal, because the deletions that follow need an open key to produce the missing values.
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.put()));
  ::RegDeleteValueW(key.get(), L"MuteOnReturn");
  ::RegDeleteValueW(key.get(), L"EnableSnooze");

  Open();
  EXPECT_FALSE(Checked(IDC_SHUFFLE));
  EXPECT_TRUE(Checked(IDC_INCREASE_VOLUME));
  EXPECT_TRUE(Enabled(IDC_RAMP_SLIDER));
  // The default, not the 75 that stands in the string.
  EXPECT_EQ(30, SliderPos());
  EXPECT_TRUE(Checked(IDC_MINIMIZE));
  EXPECT_TRUE(Checked(IDC_PAUSE_ON_ACCESS));
  EXPECT_TRUE(Checked(IDC_ENABLE_SNOOZE));
  EXPECT_EQ(L"7", Text(IDC_SNOOZE_EDIT));
  EXPECT_EQ((std::vector<std::wstring>{L"8:00 Mon-Fri"}), Items(IDC_ALARM_LIST));
  // Nothing asked the user about it.
  for (const BoxCall& call : m_boxes.calls) EXPECT_EQ(L"iTunes Error", call.caption);
}

TEST_F(ConfigDialogTest, StoredSnoozeIsShownClamped) {
  struct Case {
    std::uint32_t stored;
    const wchar_t* shown;
  };
  // Values on both sides of each limit, plus 0xFFFFFFFF, which shows 1 and not 60: it counts as
  // -1, below the lower limit, and not as a very large number.
  const Case cases[] = {{300, L"60"}, {61, L"60"}, {60, L"60"}, {1, L"1"}, {0, L"1"}, {0xFFFFFFFF, L"1"}, {15, L"15"}};
  Open();
  for (const Case& c : cases) {
    SetDwordSetting(L"SnoozeTime", c.stored);
    // Loads the changed value into the dialog that is already open, so the loop needs no new
    // dialog per case.
    Configure();
    EXPECT_EQ(std::wstring(c.shown), Text(IDC_SNOOZE_EDIT)) << c.stored;
  }
}

// ---- OK -----------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, OkWritesEveryValueWithItsType) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  Click(IDC_ADD);
  // Add has selected the new alarm, so the hour and the Saturday tick turn 8:00 without days into
  // 22:00 with mask 0x40.
  Choose(IDC_HOUR, 22);
  Click(IDC_SATURDAY);
  Click(IDC_SHUFFLE);          // 0 -> 1
  Click(IDC_INCREASE_VOLUME);  // 1 -> 0: the slider's position is still saved
  ::SendMessageW(Item(IDC_RAMP_SLIDER), TBM_SETPOS, TRUE, 95);
  Click(IDC_MINIMIZE);         // 1 -> 0
  Click(IDC_PAUSE_ON_ACCESS);  // 1 -> 0
  Click(IDC_ENABLE_SNOOZE);    // 1 -> 0
  // Like the slider's position, the time is saved although its box has just been unticked.
  SetText(IDC_SNOOZE_EDIT, L"25");
  // The result is dropped on purpose. The call takes the reload messages posted so far, so the
  // count after OK belongs to OK alone.
  PostedReloads();

  Click(IDOK);

  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(22, 0, 0x40, true)})}),
            Stored(L"Alarms"));
  EXPECT_EQ(Dword(1), Stored(L"Shuffle"));
  EXPECT_EQ(Dword(0), Stored(L"IncreaseVolume"));
  EXPECT_EQ(Dword(95), Stored(L"IncreaseTime"));
  EXPECT_EQ(Dword(0), Stored(L"MinimizeOnAlarm"));
  EXPECT_EQ(Dword(0), Stored(L"MuteOnReturn"));
  EXPECT_EQ(Dword(0), Stored(L"EnableSnooze"));
  EXPECT_EQ(Dword(25), Stored(L"SnoozeTime"));
  EXPECT_EQ(Dword(1), Stored(L"BeenRun"));
  EXPECT_EQ(Dword(1), Stored(L"AlarmEnabled"));  // not the dialog's
  // No playlist chosen: the stored one stays as it was.
  EXPECT_EQ((RawValue{REG_BINARY, {}}), Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"")}), Stored(L"PlaylistName"));
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(1, PostedReloads());
}

TEST_F(ConfigDialogTest, OkWithNothingChangedStillWritesAndPostsEveryTime) {
  Open();
  // Reset after opening, so a 1 found later can only come from OK.
  SetDwordSetting(L"BeenRun", 0);
  Click(IDOK);
  EXPECT_EQ(Dword(1), Stored(L"BeenRun"));
  EXPECT_EQ(Dword(30), Stored(L"IncreaseTime"));
  EXPECT_EQ(Dword(7), Stored(L"SnoozeTime"));
  EXPECT_EQ(1, PostedReloads());
  // Reopening and confirming gives exactly one message per round, neither none because nothing
  // changed nor an accumulated count.
  for (int round = 0; round < 2; ++round) {
    Configure();
    Click(IDOK);
    EXPECT_EQ(1, PostedReloads()) << round;
  }
}

TEST_F(ConfigDialogTest, EqualAlarmsAreStoredOnce) {
  // Two alarms are equal only if the enabled flag matches too. The third entry repeats the first
  // and the fifth repeats the second, so entries one, two and four are stored. Each keeps the
  // place of its first appearance: 6:00 stays after 7:00.
  StoreAlarms({AlarmEntry(7, 0, 0x3e, true), AlarmEntry(7, 0, 0x3e, false), AlarmEntry(7, 0, 0x3e, true),
               AlarmEntry(6, 0, 0x3e, true), AlarmEntry(7, 0, 0x3e, false)});
  Open();
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(7, 0, 0x3e, true), AlarmEntry(7, 0, 0x3e, false),
                                                AlarmEntry(6, 0, 0x3e, true)})}),
            Stored(L"Alarms"));
  // The list itself keeps the duplicates until the next load.
  EXPECT_EQ(5u, m_dialog->m_alarms.size());
}

TEST_F(ConfigDialogTest, EmptyListIsStoredEmpty) {
  Open();
  // The first-run list holds a single alarm, so one confirmed deletion empties it.
  m_boxes.answers = {IDYES};
  Click(IDC_DELETE);
  Click(IDOK);
  // The value is written with no bytes and not removed, so that the next load finds an empty list
  // and does not bring back the default alarm.
  EXPECT_EQ((RawValue{REG_BINARY, {}}), Stored(L"Alarms"));
}

struct SnoozeCase {
  const wchar_t* typed;
  std::uint32_t saved;
  friend void PrintTo(const SnoozeCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(std::wstring(c.typed)) << " -> " << c.saved;
  }
};
class SnoozeSaved : public ConfigDialogTest, public ::testing::WithParamInterface<SnoozeCase> {};

// The typed text is read as a leading number and the result is brought into 1 to 60. The user gets
// no error for odd input; the nearest permitted value is saved.
TEST_P(SnoozeSaved, ClampedToOneHour) {
  Open();
  SetText(IDC_SNOOZE_EDIT, GetParam().typed);
  Click(IDOK);
  EXPECT_EQ(Dword(GetParam().saved), Stored(L"SnoozeTime"))
      << "typed \"" << ::testing::PrintToString(std::wstring(GetParam().typed)) << "\"";
}

// Leading blanks and a sign are accepted, and reading stops at the first other character: "12abc"
// gives 12. Text without a number counts as 0 and ends as 1, just as "-5" does. A number too large
// for the type must not wrap round to something small, so it ends as 60.
const SnoozeCase kSnoozeCases[] = {
    {L"0", 1},
    {L"", 1},
    {L"75", 60},
    {L"300", 60},
    {L"60", 60},
    {L"1", 1},
    {L"42", 42},
    {L"  17", 17},
    {L"-5", 1},
    {L"+9", 9},
    {L"12abc", 12},
    {L"abc", 1},
    {L"999999999999999999", 60},
};
INSTANTIATE_TEST_SUITE_P(Typed, SnoozeSaved, ::testing::ValuesIn(kSnoozeCases));

// A null module means the running program, here the test executable, which is the same path the
// dialog finds for itself when it runs inside the test.
std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST_F(ConfigDialogTest, TickedStartupWritesTheQuotedPath) {
  Open();
  EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
  Click(IDC_RUN_AT_STARTUP);
  Click(IDOK);
  // The quotes belong to the stored value: they keep a path with spaces together as one program
  // name when Windows runs the entry.
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"\"" + OwnPath() + L"\"")}), ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  // Written again at every OK, whatever it held.
  ScratchRegistry::SetString(kRunPath, L"Rousely", L"C:\\elsewhere\\old.exe");
  Configure();
  // The tick depends on the entry being there, not on its path: this one points to a different
  // program.
  EXPECT_TRUE(Checked(IDC_RUN_AT_STARTUP));
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"\"" + OwnPath() + L"\"")}), ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
}

TEST_F(ConfigDialogTest, UntickedStartupWithoutEntryTouchesNothing) {
  ScratchRegistry::SetString(kRunPath, L"Other", L"other.exe");
  Open();
  Click(IDOK);
  // Checks two things at once: the foreign entry is left alone, and no entry of the dialog's own
  // was created.
  EXPECT_EQ((std::vector<std::wstring>{L"Other"}), ScratchRegistry::ValueNamesInOrder(kRunPath));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"other.exe")}), ScratchRegistry::ReadRaw(kRunPath, L"Other"));
}

// A spelling under which the start-up entry already exists. Registry value names ignore case, so
// each of them is the same entry.
struct StartupEntryCase {
  const wchar_t* storedName;
  friend void PrintTo(const StartupEntryCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(std::wstring(c.storedName));
  }
};
class UntickedStartup : public ConfigDialogTest, public ::testing::WithParamInterface<StartupEntryCase> {};

TEST_P(UntickedStartup, DeletesTheEntryInAnyCase) {
  ScratchRegistry::SetString(kRunPath, GetParam().storedName, L"C:\\Rousely\\rousely.exe");
  ScratchRegistry::SetString(kRunPath, L"Other", L"other.exe");
  Open();
  // Fails if the entry were looked up by comparing names exactly.
  EXPECT_TRUE(Checked(IDC_RUN_AT_STARTUP));
  Click(IDC_RUN_AT_STARTUP);
  Click(IDOK);
  // The entry is gone whatever its spelling, and its neighbour in the shared Run key survives.
  EXPECT_EQ((std::vector<std::wstring>{L"Other"}), ScratchRegistry::ValueNamesInOrder(kRunPath));
  EXPECT_EQ(1, PostedReloads());
}

INSTANTIATE_TEST_SUITE_P(Names, UntickedStartup,
                         ::testing::Values(StartupEntryCase{L"Rousely"}, StartupEntryCase{L"ROUSELY"},
                                           StartupEntryCase{L"rousely"}));

TEST_F(ConfigDialogTest, FailedWriteIsShownAndKeepsTheDialogOpen) {
  Open();
  m_boxes.calls.clear();
  // Denied after opening, so that the dialog loads normally and the failure falls on OK.
  m_scratch.DenyWrites(kSettingsPath);
  Click(IDOK);
  // One box, not one per setting: OK stops at the first write that fails.
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(Dialog(), m_boxes.calls[0].owner);
  // The first write of OK names its value.
  EXPECT_EQ(L"\"Alarms\": " + SystemMessage(ERROR_ACCESS_DENIED), m_boxes.calls[0].text);
  EXPECT_EQ(L"Rousely", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), m_boxes.calls[0].type);
  EXPECT_TRUE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(0, PostedReloads());
}

TEST_F(ConfigDialogTest, VanishedSettingsKeyIsShownAndKeepsTheDialogOpen) {
  Open();
  m_boxes.calls.clear();
  ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsPath));
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsPath);
  Click(IDOK);
  ASSERT_EQ(1u, m_boxes.calls.size());
  // A missing key and a denied write are told apart by the system's message, and the value named
  // is again the first one OK writes.
  EXPECT_EQ(L"\"Alarms\": " + SystemMessage(ERROR_FILE_NOT_FOUND), m_boxes.calls[0].text);
  EXPECT_TRUE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(0, PostedReloads());
  // OK must not quietly create the key again.
  EXPECT_FALSE(ScratchRegistry::KeyExists(kSettingsPath));
}

// Collects names, types and data from the settings key and the Run key for comparison before and
// after an action. The prefix keeps Run entries apart from settings of the same name. As a vector
// is compared in order, a value that was deleted and put back at another place would also count as
// a change.
std::vector<std::pair<std::wstring, std::optional<RawValue>>> Snapshot() {
  std::vector<std::pair<std::wstring, std::optional<RawValue>>> values;
  for (const std::wstring& name : ScratchRegistry::ValueNamesInOrder(kSettingsPath))
    values.emplace_back(name, ReadSetting(name));
  for (const std::wstring& name : ScratchRegistry::ValueNamesInOrder(kRunPath))
    values.emplace_back(L"Run\\" + name, ScratchRegistry::ReadRaw(kRunPath, name));
  return values;
}

// A Configure (a tray double click) while the Delete question is up reloads the list under it.
// The yes was for the alarm shown when it was asked: once the list changed, nothing is deleted.
TEST_F(ConfigDialogTest, DeleteAfterTheListWasReloadedUnderItsQuestionDeletesNothing) {
  struct Case {
    const char* label;
    std::vector<AlarmEntry> reloaded;
    std::vector<std::wstring> shown;
  };
  // Row 2 is the one asked about. In the shorter list that row no longer exists, and in the list
  // of equal length it is 11:00, an alarm the user was never asked about. In the last case the
  // alarms are identical, but the reload still makes the answer void.
  const Case cases[] = {
      {"shorter list", {AlarmEntry(9, 0, 0x02, true)}, {L"9:00 Mon"}},
      {"same length, other alarms",
       {AlarmEntry(9, 0, 0x02, true), AlarmEntry(10, 0, 0x02, true), AlarmEntry(11, 0, 0x02, true)},
       {L"9:00 Mon", L"10:00 Mon", L"11:00 Mon"}},
      {"the same list", {AlarmEntry(1, 0, 0x02, true), AlarmEntry(2, 0, 0x02, true), AlarmEntry(3, 0, 0x02, true)},
       {L"1:00 Mon", L"2:00 Mon", L"3:00 Mon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StoreAlarms({AlarmEntry(1, 0, 0x02, true), AlarmEntry(2, 0, 0x02, true), AlarmEntry(3, 0, 0x02, true)});
    Open();
    Choose(IDC_ALARM_LIST, 2);
    m_boxes.answers = {IDYES};
    // Runs while the question is up, so the list is reloaded between the click on Delete and the
    // use of the answer.
    m_boxes.during = [&] {
      StoreAlarms(c.reloaded);
      Configure();
    };
    Click(IDC_DELETE);
    // The lambda refers to this round's locals, so it must not stay in place after the round or
    // run during a later box.
    m_boxes.during = nullptr;
    EXPECT_EQ(c.shown, Items(IDC_ALARM_LIST));
    EXPECT_EQ(c.reloaded, m_dialog->m_alarms);
    // Row 0 comes from the reload, which resets the selection, not from a deletion.
    EXPECT_EQ(0, Selection(IDC_ALARM_LIST));
  }
}

// The selection moved while the question was up (the list itself unchanged): nothing is deleted.
TEST_F(ConfigDialogTest, DeleteAfterTheSelectionMovedUnderItsQuestionDeletesNothing) {
  StoreAlarms({AlarmEntry(1, 0, 0x02, true), AlarmEntry(2, 0, 0x02, true)});
  Open();
  Choose(IDC_ALARM_LIST, 1);
  m_boxes.answers = {IDYES};
  // The question was about row 1 and row 0 is selected when the Yes arrives. Deleting either one
  // would be wrong: the first is no longer selected, the second was never asked about.
  m_boxes.during = [&] { Choose(IDC_ALARM_LIST, 0); };
  Click(IDC_DELETE);
  m_boxes.during = nullptr;
  EXPECT_EQ((std::vector<std::wstring>{L"1:00 Mon", L"2:00 Mon"}), Items(IDC_ALARM_LIST));
}

// Everything OK writes, failing one at a time: the registry stays exactly as it was, the dialog
// stays open with the error, and the frame is not told to reload.
TEST_F(ConfigDialogTest, OkFailingAtAnyWriteLeavesEverythingAsItWas) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  // An entry belonging to another program, included in the snapshots to show that undoing the
  // start-up write does not disturb its neighbours.
  ScratchRegistry::SetString(kRunPath, L"Other", L"other.exe");
  const wchar_t* const writes[] = {L"Alarms",      L"Shuffle",      L"IncreaseVolume", L"IncreaseTime",
                                   L"MinimizeOnAlarm", L"EnableSnooze", L"SnoozeTime",     L"MuteOnReturn",
                                   L"Rousely",     L"BeenRun"};
  Open();
  for (const wchar_t* failing : writes) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(failing)));
    // Loads the stored settings again and so drops the previous round's edits. Without it the
    // clicks below, which toggle, would untick in one round what they ticked in the last.
    Configure();
    Click(IDC_ADD);
    Click(IDC_SHUFFLE);
    Click(IDC_MINIMIZE);
    Click(IDC_RUN_AT_STARTUP);
    SetText(IDC_SNOOZE_EDIT, L"25");
    PostedReloads();
    // Taken after the edits, directly before OK. When a later write such as BeenRun fails, the
    // values already changed must be back to this state, not merely those after the failure left
    // out.
    const auto before = Snapshot();
    m_boxes.calls.clear();
    {
      // Lives only inside this block, so the forced failure is over before the registry is
      // compared and the next round begins.
      RegistryWriteRecorder recorder;
      recorder.FailSetOf(failing);
      Click(IDOK);
    }
    EXPECT_EQ(before, Snapshot());
    ASSERT_EQ(1u, m_boxes.calls.size());
    // The message names the value that failed, which shows that the intended write was hit and not
    // an earlier one.
    EXPECT_EQ(L"\"" + std::wstring(failing) + L"\": " + SystemMessage(ERROR_ACCESS_DENIED), m_boxes.calls[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), m_boxes.calls[0].type);
    EXPECT_TRUE(::IsWindowVisible(Dialog()));
    EXPECT_EQ(0, PostedReloads());
    // The user's choices are still there to try again.
    EXPECT_EQ(L"25", Text(IDC_SNOOZE_EDIT));
    EXPECT_TRUE(Checked(IDC_RUN_AT_STARTUP));
  }
  // Nothing in the way any more: the same OK goes through.
  m_boxes.calls.clear();
  // The edits of the last failed round are still in the dialog and are what gets saved, hence the
  // 25 below.
  Click(IDOK);
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(Dword(25), Stored(L"SnoozeTime"));
  EXPECT_EQ(1, PostedReloads());
}

// Values the wrapper cannot read, and the Run key in each state: OK goes through every time.
TEST_F(ConfigDialogTest, OkGoesThroughWhateverTheValuesHold) {
  // One state of the registry: arrange sets it up before the dialog loads, entry is the start-up
  // value expected after OK, with nullopt for none, and notices is the number of message boxes OK
  // may show.
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool tick;  // the start-up box as OK finds it
    std::optional<RawValue> entry;
    std::size_t notices;
  };
  const Case cases[] = {
      {"no Run key, unticked",
       [] {
         ::RegDeleteTreeW(HKEY_CURRENT_USER, kRunPath);
         ::RegDeleteKeyW(HKEY_CURRENT_USER, kRunPath);
       },
       false, std::nullopt, 0},
      {"a subkey named Rousely, unticked", [] { ScratchRegistry::CreateKey(std::wstring(kRunPath) + L"\\Rousely"); },
       false, std::nullopt, 1},
      {"an expandable-string entry, ticked",
       [] { ScratchRegistry::SetRaw(kRunPath, L"Rousely", REG_EXPAND_SZ, Utf16Bytes(L"%X%")); }, true,
       RawValue{REG_SZ, Utf16Bytes(L"\"" + OwnPath() + L"\"")}, 0},
      {"an expandable-string entry, unticked",
       [] { ScratchRegistry::SetRaw(kRunPath, L"Rousely", REG_EXPAND_SZ, Utf16Bytes(L"%X%")); }, false, std::nullopt,
       0},
      {"settings of types the wrapper cannot read",
       [] {
         SetSetting(L"Shuffle", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
         SetSetting(L"SnoozeTime", REG_EXPAND_SZ, Utf16Bytes(L"9"));
         SetSetting(L"BeenRun", REG_NONE, {});
       },
       false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The first case deletes the whole key, so it has to be put back before the next one is
    // arranged.
    EnsureRunKey();
    c.arrange();
    // The first round creates the dialog and later rounds load their state into the same one.
    if (!m_dialog) {
      Open();
    } else {
      Configure();
    }
    // A click toggles, so it is made only if loading has not already given the wanted state. An
    // existing entry, even one of another string type, may have ticked the box.
    if (Checked(IDC_RUN_AT_STARTUP) != c.tick) Click(IDC_RUN_AT_STARTUP);
    m_boxes.calls.clear();
    PostedReloads();
    Click(IDOK);
    ASSERT_EQ(c.notices, m_boxes.calls.size());
    // A notice is information and not a failure: unlike the error box in the tests above, it does
    // not keep the dialog open or hold back the reload message.
    if (c.notices) {
      EXPECT_NE(std::wstring::npos, m_boxes.calls[0].text.find(L"\"Rousely\""));
      EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), m_boxes.calls[0].type);
    }
    EXPECT_FALSE(::IsWindowVisible(Dialog()));
    EXPECT_EQ(1, PostedReloads());
    EXPECT_EQ(c.entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
    EXPECT_EQ(Dword(1), Stored(L"BeenRun"));
    // OK replaces a value of the wrong type with a proper DWORD, so the setting is readable from
    // then on.
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), Stored(L"Shuffle")->type);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), Stored(L"SnoozeTime")->type);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kRunPath) + L"\\Rousely").c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kRunPath) + L"\\Rousely").c_str());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, L"Rousely");
  }
}

// The settings the dialog has no box for are left as they are by OK.
TEST_F(ConfigDialogTest, OkWritesTheLaterOptionsFromTheirBoxes) {
  // Stored off, stored with the wrong type (shown as on, then written right), and missing (on).
  SetDwordSetting(L"RestoreVolume", 0);
  SetStringSetting(L"WakeComputer", L"odd");
  Open();
  Click(IDOK);
  // The stored 0 comes back as 0: OK writes what was loaded and does not fall back to the default
  // of 1 that the other two settings get.
  EXPECT_EQ(Dword(0), Stored(L"RestoreVolume"));
  EXPECT_EQ(Dword(1), Stored(L"WakeComputer"));
  EXPECT_EQ(Dword(1), Stored(L"FallbackSound"));
}

TEST_F(ConfigDialogTest, OpensInTheMiddleOfTheWorkArea) {
  Open();
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT dialog = WindowRect(Dialog());
  // Halving odd sums drops a half, so the two centres may differ by one pixel without the dialog
  // being out of place.
  EXPECT_LE(std::abs((dialog.left + dialog.right) / 2 - (work.left + work.right) / 2), 1);
  EXPECT_LE(std::abs((dialog.top + dialog.bottom) / 2 - (work.top + work.bottom) / 2), 1);
}

// ---- Cancel -------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, CancelWritesNothing) {
  Open();
  // Taken before the edits, so it would also reveal a control that writes to the registry as soon
  // as it is used.
  const auto before = Snapshot();
  Click(IDC_ADD);
  Click(IDC_SHUFFLE);
  Click(IDC_RUN_AT_STARTUP);
  SetText(IDC_SNOOZE_EDIT, L"33");
  PostedReloads();
  Click(IDCANCEL);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(before, Snapshot());
  // Nothing was saved, so there is nothing for the frame to reload.
  EXPECT_EQ(0, PostedReloads());
}

TEST_F(ConfigDialogTest, EscapeWritesNothing) {
  Open();
  const auto before = Snapshot();
  Click(IDC_SHUFFLE);
  ::SetFocus(Item(IDC_PLAYLIST));
  ::PostMessageW(Item(IDC_PLAYLIST), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  // The key press was posted, not sent, and sits in the queue until the messages are pumped. It
  // takes the way of a real key through the dialog's keyboard handling, which CancelWritesNothing
  // skips by clicking the button.
  Pump();
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(before, Snapshot());
}

}  // namespace
