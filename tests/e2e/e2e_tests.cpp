// The real rousely.exe, started in a fresh Wine prefix as a user would start it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "E2eSupport.h"
#include "support/ProgramSettings.h"
#include "support/StandInMorning.h"
#include "support/ProcessModules.h"
#include "alarm/AlarmEntry.h"
#include "app/StartupMarks.h"
#include "player/PlaylistIds.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;

class RouselyProgram : public testing::Test {
 protected:
  void SetUp() override {
    // A first run: no settings and no start-up entry.
    ForgetSettings();
    RemoveStartupEntry();
    // Told where the icon is before: that balloon would stand over the tooltips these tests read
    // from the notification area. The test of the note clears it.
    SetDwordSetting(L"TrayHintShown", 1);
  }

  // Starts the program and waits for its frame and its tray icon.
  HWND StartAndFindFrame(Process& program) {
    const StartedProgram started = WaitForFrameAndIcon(program);
    EXPECT_TRUE(started.Up()) << started.problem;
    return started.frame;
  }

  // Test Launch from the tray menu; the wake-up dialog it brings, or null after the time-out.
  HWND TestLaunch(HWND frame, DWORD processId, std::chrono::seconds timeout) {
    PostCommand(frame, ID_TEST_LAUNCH);
    return WaitForWindowTitled(processId, L"WAKE UP", timeout);
  }

  const std::wstring m_exe = BesideThisProgram(L"rousely.exe");
};

TEST_F(RouselyProgram, RunsHiddenWithItsTrayIconAndFirstRunDefaults) {
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(::IsWindowVisible(frame));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program.Running());

  const std::pair<const wchar_t*, DWORD> dwords[] = {
      {L"Shuffle", 0},      {L"IncreaseVolume", 1}, {L"IncreaseTime", 30}, {L"MinimizeOnAlarm", 1}, {L"BeenRun", 0},
      {L"EnableSnooze", 1}, {L"SnoozeTime", 7},     {L"MuteOnReturn", 1},  {L"AlarmEnabled", 1}};
  for (const auto& [name, value] : dwords) EXPECT_EQ(value, ReadDwordSetting(name)) << name;
  BYTE alarms[8] = {};
  DWORD size = sizeof(alarms);
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, L"Alarms", RRF_RT_REG_BINARY, nullptr, alarms, &size));
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0x00, alarms[0]);
  EXPECT_EQ(0x02, alarms[1]);
  EXPECT_EQ(0xBE, alarms[2]);
  EXPECT_PICTURE(SaveScreenshot(nullptr, L"tray-first-run"));
}

TEST_F(RouselyProgram, SecondCopyEndsAtOnceWithoutAWindow) {
  Process first(m_exe);
  HWND frame = StartAndFindFrame(first);
  ASSERT_TRUE(frame);

  Process second(m_exe);
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.WaitForExit(5000));
  EXPECT_TRUE(TopLevelWindowsOf(second.Id()).empty());
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(TrayIconPresent(frame, IDI_TRAY_ICON_ID));
}

TEST_F(RouselyProgram, ExitEndsTheProcessPromptly) {
  SetDwordSetting(L"BeenRun", 1);  // no configuration dialog in the way
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(2000)) << "a thread kept the process alive";
  EXPECT_EQ(0u, program.ExitCode());
  EXPECT_FALSE(TrayIconPresent(frame, IDI_TRAY_ICON_ID));

  // With the first copy gone, the next start runs normally.
  Process again(m_exe);
  EXPECT_TRUE(StartAndFindFrame(again));
}

// Names of the feature DLLs whose bits are set.
std::wstring FeatureDllNames(DWORD bits) {
  std::wstring names;
  for (std::size_t i = 0; i < std::size(kFeatureDlls); ++i)
    if (bits & (1u << i)) names += std::wstring(names.empty() ? L"" : L", ") + kFeatureDlls[i];
  return names.empty() ? L"none" : names;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The icon needs none of the DLLs that only features use: up to the icon the program has loaded
// none of them. The common controls and the wave-out API are still not there once start-up is
// done (COM is: the first check for problems asks the sound output through it); the common
// controls come with the first dialog, which still opens.
TEST_F(RouselyProgram, ShowsItsIconWithoutTheFeaturesDllsAndLoadsThemWhenUsed) {
  SetDwordSetting(L"BeenRun", 1);  // no configuration dialog at start
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  const std::unique_ptr<void, decltype(&::CloseHandle)> owned(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program.Id()), &::CloseHandle);
  HANDLE process = owned.get();
  ASSERT_TRUE(process);
  const auto startUpDone = [&] {
    const std::optional<std::vector<LONGLONG>> marks = StartupMarksOf(process);
    return marks && std::all_of(marks->begin(), marks->end(), [](LONGLONG mark) { return mark != 0; });
  };
  ASSERT_TRUE(WaitUntil(startUpDone, 20s)) << "the start-up marks never all came";

  const std::optional<std::vector<DWORD>> dlls = StartupDllsOf(process);
  ASSERT_TRUE(dlls);
  const char* const steps[] = {"at its entry", "with its frame made", "with its icon up"};
  for (std::size_t step = 0; step < std::size(steps); ++step)
    EXPECT_EQ(0u, (*dlls)[step]) << "loaded " << steps[step] << ": " << Narrow(FeatureDllNames((*dlls)[step]));
  constexpr DWORD kComctl32 = 1u << 0, kWinmm = 1u << 3;
  EXPECT_EQ(0u, (*dlls)[3] & (kComctl32 | kWinmm))
      << "loaded by the end of start-up: " << Narrow(FeatureDllNames((*dlls)[3]));
  // Seen from outside as well, once the program waits.
  EXPECT_FALSE(ModuleLoaded(process, L"comctl32.dll"));
  EXPECT_FALSE(ModuleLoaded(process, L"winmm.dll"));

  PostCommand(frame, ID_APP_ABOUT);
  HWND about = nullptr;
  EXPECT_TRUE((about = WaitForWindowTitled(program.Id(), L"About Rousely", 10s)) != nullptr);
  EXPECT_TRUE(ModuleLoaded(process, L"comctl32.dll"));
  if (about) {
    EXPECT_PICTURE(SaveScreenshot(about, L"about-box-on-demand"));
    ::SendMessageW(about, WM_COMMAND, IDOK, 0);
  }
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
}

// The stand-in registered, with a library holding "Morning", which the settings choose. Returns
// the stand-in's fresh journal, or nothing when it could not be set up.
std::wstring StandInWithMorning(const std::wstring& name,
                                const std::vector<std::pair<std::wstring, long>>& hangs = {}) {
  if (!standin::RunStandIn(L"/register")) return {};
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-e2e");
  standin::Config config;
  config.hangs = hangs;
  config.journal = folder + name + L".journal";
  ::DeleteFileW(config.journal.c_str());
  config.library = MorningLibrary();
  if (!standin::WriteConfig(config, folder + name + L".config")) return {};
  ChooseMorningInSettings();
  return config.journal;
}

// Unregisters the stand-in when the test ends, however it ends: the tests after it expect no
// player on the machine.
struct StandInGone {
  ~StandInGone() {
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
};

// Clicks at the middle of a window with the real mouse, as the sleepy user would.
void ClickOn(HWND window) {
  RECT rect;
  ::GetWindowRect(window, &rect);
  ::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, clicks, sizeof(INPUT));
}

// A press of the real mouse at a point of the screen.
void MouseAt(POINT point, DWORD down, DWORD up) {
  ::SetCursorPos(point.x, point.y);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = down;
  clicks[1].mi.dwFlags = up;
  ::SendInput(2, clicks, sizeof(INPUT));
}

// The text of the balloon the notification area shows, or nothing.
std::wstring VisibleBalloonText() {
  HWND tip = nullptr;
  while ((tip = ::FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
    if (!::IsWindowVisible(tip) || !(::GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON)) continue;
    wchar_t text[512] = {};
    ::SendMessageW(tip, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
  }
  return L"";
}

// The program's visible pop-up menu, or null.
HWND VisibleMenuOf(DWORD processId) {
  for (HWND window : TopLevelWindowsOf(processId)) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32768" && ::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// The icon in Wine's notification area with the real mouse, the shell sending the callbacks of
// the version the program asked for: a click opens the configuration, a right click the menu at
// the icon. A first start says once where the icon is.
TEST_F(RouselyProgram, TheIconAnswersTheMouseAndAFirstStartSaysWhereItIs) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"TrayHintShown");
  SetDwordSetting(L"BeenRun", 1);  // no configuration dialog of its own at this start
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(WaitUntil([] { return ReadDwordSetting(L"TrayHintShown") == 1; }, 5s)) << "the note was not remembered";
  // Wine's notification area shows a balloon a second or two after it is asked for.
  std::wstring note;
  EXPECT_TRUE(WaitUntil([&] { return (note = VisibleBalloonText()).find(L"keep it in view") != std::wstring::npos; },
                        10s))
      << "balloon: " << testing::PrintToString(note);
  EXPECT_PICTURE(SaveScreenshot(nullptr, L"first-start-note"));

  const POINT icon{::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11};
  MouseAt(icon, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
  HWND config = nullptr;
  ASSERT_TRUE((config = WaitForWindowTitled(program.Id(), L"Configure Alarms", 20s)) != nullptr)
      << "a click on the icon did not open the configuration";
  // Without a player the dialog then says so.
  HWND error = nullptr;
  ASSERT_TRUE((error = WaitForWindowTitled(program.Id(), L"iTunes Error", 20s)) != nullptr);
  ::PostMessageW(error, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitForWindowGone(program.Id(), L"iTunes Error", 5s));
  ::PostMessageW(config, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindowVisible(config); }, 5s));

  MouseAt(icon, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (menu = VisibleMenuOf(program.Id())) != nullptr; }, 10s))
      << "a right click on the icon did not open the menu";
  EXPECT_PICTURE(SaveScreenshot(nullptr, L"tray-menu"));
  RECT shown{};
  ::GetWindowRect(menu, &shown);
  // At the icon: the shell's point, moved up and left to fit on the screen.
  EXPECT_LE(shown.left, icon.x);
  EXPECT_LE(shown.bottom, ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GE(shown.bottom, icon.y - 40);
  INPUT escape[2] = {};
  escape[0].type = escape[1].type = INPUT_KEYBOARD;
  escape[0].ki.wVk = escape[1].ki.wVk = VK_ESCAPE;
  escape[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, escape, sizeof(INPUT));
  EXPECT_TRUE(WaitUntil([&] { return VisibleMenuOf(program.Id()) == nullptr; }, 5s));

  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
}

TEST_F(RouselyProgram, TestLaunchWakesUpAndSnoozes) {
  const std::wstring journalFile = StandInWithMorning(L"wake-up");
  ASSERT_FALSE(journalFile.empty());

  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"IncreaseTime", 10);
  SetDwordSetting(L"MuteOnReturn", 0);

  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  HWND wakeUp = TestLaunch(frame, program.Id(), 20s);
  ASSERT_TRUE(wakeUp);
  EXPECT_TRUE(::GetWindowLongW(wakeUp, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(wakeUp, ::GetForegroundWindow());
  HWND snooze = ::GetDlgItem(wakeUp, IDOK);
  wchar_t caption[32] = {};
  ::GetWindowTextW(snooze, caption, 32);
  EXPECT_STREQ(L"SNOOOOOZE", caption);
  // Let the ramp get going, then keep a picture of the dialog.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto journal = standin::ReadJournal(journalFile);
        return std::find(journal.begin(), journal.end(), L"SoundVolume=40") != journal.end();
      },
      20s));
  EXPECT_PICTURE(SaveScreenshot(wakeUp, L"wake-up-dialog"));

  SYSTEMTIME clicked;
  ::GetLocalTime(&clicked);
  ClickOn(snooze);
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(wakeUp) || !::IsWindowVisible(wakeUp); }, 10s));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto journal = standin::ReadJournal(journalFile);
        const std::vector<std::wstring> snooze{L"Play", L"NextTrack", L"Stop"};
        return std::search(journal.begin(), journal.end(), snooze.begin(), snooze.end()) != journal.end();
      },
      20s))
      << "the stand-in did not see Play, NextTrack, Stop after the snooze";
  const auto journal = standin::ReadJournal(journalFile);
  EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_TRUE(program.Running());

  // The tray icon, bottom right in the taskbar, now names the snooze (7 minutes by default). The
  // frame changes it on its own thread, after the click the journal does not wait for: the test
  // waits for it, hovering again until it shows.
  auto snoozeText = [](SYSTEMTIME t, int minutes) {
    int minute = t.wMinute + minutes, hour = t.wHour;
    if (minute > 59) hour = (hour + 1) % 24, minute -= 60;
    wchar_t text[64];
    swprintf(text, 64, L"Rousely\nSnoozing until %d:%02d", hour, minute);
    return std::wstring(text);
  };
  std::wstring tip;
  EXPECT_TRUE(WaitUntil(
      [&] {
        tip = HoverTooltipText({::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11});
        return tip == snoozeText(clicked, 7) || tip == snoozeText(clicked, 8);
      },
      15s))
      << "tooltip: " << testing::PrintToString(tip);
  EXPECT_TRUE(ReadSetting(L"SnoozeUntil").has_value()) << "the snooze was not kept";
  EXPECT_PICTURE(SaveScreenshot(nullptr, L"snoozing-tooltip"));

  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
}

// Ticks or unticks a check box of another process's dialog the way a click does.
void Click(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Choose(HWND dialog, int comboId, int index) {
  HWND combo = ::GetDlgItem(dialog, comboId);
  ::SendMessageW(combo, CB_SETCURSEL, index, 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

TEST_F(RouselyProgram, FirstRunOpensTheConfigurationAndOkChangesTheTooltip) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));  // no player at all on this machine
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  // The dialog shows at once; without a player it then says so ("iTunes Error"), once its
  // look-up for the playlists has failed.
  HWND config = nullptr;
  ASSERT_TRUE((config = WaitForWindowTitled(program.Id(), L"Configure Alarms", 20s)) != nullptr);
  HWND error = nullptr;
  ASSERT_TRUE((error = WaitForWindowTitled(program.Id(), L"iTunes Error", 20s)) != nullptr);
  EXPECT_PICTURE(SaveScreenshot(error, L"itunes-error"));
  ::PostMessageW(error, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"iTunes Error", 5s));
  EXPECT_PICTURE(SaveScreenshot(config, L"configuration-dialog"));

  // The first alarm (8:00, Monday to Friday) becomes 23:59 every day.
  constexpr int kHour = 1003, kMinute = 1004, kSunday = 1023, kSaturday = 1025;
  Choose(config, kHour, 23);
  Choose(config, kMinute, 59);
  Click(config, kSunday);
  Click(config, kSaturday);
  ::SendMessageW(config, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(config, IDOK)));
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(config); }, 5s));
  EXPECT_EQ(1u, ReadDwordSetting(L"BeenRun"));

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const std::wstring tip =
      HoverTooltipText({::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11});
  // Without a player the tooltip's third line says so, and the icon carries the warning sign.
  const std::wstring problem = L"\niTunes not found: the built-in alarm will sound";
  if (now.wHour < 23 || now.wMinute < 59) {
    EXPECT_EQ(L"Rousely\nNext alarm set for 23:59" + problem, tip);
  } else {
    EXPECT_NE(std::wstring::npos, tip.find(L", 23:59" + problem)) << testing::PrintToString(tip);
  }
  SaveScreenshot(nullptr, L"warning-tooltip");

  PostCommand(frame, ID_APP_ABOUT);
  HWND about = nullptr;
  ASSERT_TRUE((about = WaitForWindowTitled(program.Id(), L"About Rousely", 10s)) != nullptr);
  EXPECT_PICTURE(SaveScreenshot(about, L"about-box"));
  ::SendMessageW(about, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(about); }, 5s));

  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
}

// ---- Exit whatever is open -----------------------------------------------------------------

// Every value of the settings key, to show that leaving wrote nothing.
std::vector<std::pair<std::wstring, std::vector<BYTE>>> StoredSettingsOnce() {
  std::vector<std::pair<std::wstring, std::vector<BYTE>>> values;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0, size = 4096;
    std::vector<BYTE> data(4096);
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    // How far the minute checks got moves on by itself, once a minute: no setting, nothing saved.
    if (std::wstring(name) == L"CheckedUntil") continue;
    data.resize(size);
    data.push_back(static_cast<BYTE>(type));
    values.emplace_back(name, data);
  }
  ::RegCloseKey(key);
  return values;
}

// ... read until two readings agree: the minute checks write how far they got at any time, and
// an enumeration that a write crosses may see a value twice.
std::vector<std::pair<std::wstring, std::vector<BYTE>>> StoredSettings() {
  auto last = StoredSettingsOnce();
  for (int i = 0; i < 50; ++i) {
    auto next = StoredSettingsOnce();
    if (next == last) return next;
    last = std::move(next);
    ::Sleep(10);
  }
  return last;
}

// Chooses Exit as the tray menu does once `title` is up, and expects the process gone within 2 s
// with nothing written.
void ExitWhenShown(Process& program, HWND frame, const wchar_t* title) {
  HWND shown = nullptr;
  ASSERT_TRUE((shown = WaitForWindowTitled(program.Id(), title, 20s)) != nullptr) << "no " << title;
  const auto before = StoredSettings();
  const auto start = std::chrono::steady_clock::now();
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(2000)) << "still running 2 s after Exit with " << testing::PrintToString(title)
                                         << " open";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("Exit with %ls open took %lld ms\n", title, static_cast<long long>(took.count()));
  EXPECT_EQ(0u, program.ExitCode());
  EXPECT_EQ(before, StoredSettings()) << "something was written on the way out";
}

TEST_F(RouselyProgram, ExitWithTheFirstRunsITunesErrorBoxOpen) {
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ExitWhenShown(program, frame, L"iTunes Error");
  EXPECT_EQ(0u, ReadDwordSetting(L"BeenRun"));  // the first run's dialog comes again next time
}

TEST_F(RouselyProgram, ExitWithTheConfigurationDialogOpen) {
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (HWND error = FindWindowTitled(program.Id(), L"iTunes Error")) ::PostMessageW(error, WM_COMMAND, IDOK, 0);
        return FindWindowTitled(program.Id(), L"Configure Alarms") != nullptr &&
               !FindWindowTitled(program.Id(), L"iTunes Error");
      },
      20s));
  ExitWhenShown(program, frame, L"Configure Alarms");
}

TEST_F(RouselyProgram, ExitWithTheWakeUpDialogOpen) {
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  // The wake-up dialog on its own, through the command that shows it without a player.
  ::PostMessageW(frame, WM_COMMAND, 32775, 0);
  ExitWhenShown(program, frame, L"WAKE UP");
}

}  // namespace

namespace {

// No player at all: Test Launch still brings the wake-up window (no message box in its way),
// with the built-in alarm in the real wave-out output, which on a machine without a sound card
// fails cleanly; Stop ends it and the program goes on.
TEST_F(RouselyProgram, WithoutAPlayerTestLaunchStillWakesUpWithTheBuiltInAlarm) {
  standin::RunStandIn(L"/unregister");
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  HWND wakeUp = TestLaunch(frame, program.Id(), 10s);
  ASSERT_TRUE(wakeUp);
  std::this_thread::sleep_for(1s);  // the ramp runs on the built-in alarm meanwhile
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"Rousely")) << "a message box hides the wake-up window";
  SaveScreenshot(nullptr, L"built-in-alarm");
  ClickButton(wakeUp, IDC_STOP);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 5s));
  EXPECT_TRUE(program.Running());

  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
  EXPECT_EQ(0u, program.ExitCode());
}

// A player that is alive but never answers one call holds nothing of the program's: the WAKE UP
// window comes at once, Stop ends it, and Exit ends the program with the call still stuck.
TEST_F(RouselyProgram, APlayerThatHangsHoldsNeitherTheWakeUpNorExit) {
  for (const wchar_t* call : {L"Create", L"Playlist.PlayFirstTrack"}) {
    SCOPED_TRACE(testing::Message() << "hung in " << call);
    const std::wstring journalFile = StandInWithMorning(L"hung", {{call, 0}});
    ASSERT_FALSE(journalFile.empty());
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"MuteOnReturn", 0);
    Process program(m_exe);
    HWND frame = StartAndFindFrame(program);
    ASSERT_TRUE(frame);
    const auto launched = std::chrono::steady_clock::now();
    HWND wakeUp = TestLaunch(frame, program.Id(), 10s);
    ASSERT_TRUE(wakeUp);
    std::printf("Test Launch to WAKE UP with the player hung in %ls: %lld ms\n", call,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - launched)
                                           .count()));
    EXPECT_TRUE(standin::WaitForHang(journalFile, 20000)) << "the player was never asked";
    ClickButton(wakeUp, IDC_STOP);
    EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 2s));
    EXPECT_TRUE(program.Running());

    const auto exitAsked = std::chrono::steady_clock::now();
    PostCommand(frame, ID_APP_EXIT);
    EXPECT_TRUE(program.WaitForExit(2000)) << "a call stuck in the player held the program";
    std::printf("Exit to the process gone with a call stuck in %ls: %lld ms\n", call,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - exitAsked)
                                           .count()));
    standin::KillServer(standin::LastServerPid(standin::ReadJournal(journalFile)));
  }
}

// Moves the X server's own pointer with xdotool, as a user's hand would move the mouse (Wine
// runs a Unix program given by its path; its handle cannot be waited on, so the move is awaited
// where the program sees it). True once the pointer stands there.
bool XdotoolMovesThePointerTo(POINT to) {
  const std::wstring program = L"/usr/bin/xdotool";
  std::wstring commandLine = program + L" mousemove " + std::to_wstring(to.x) + L" " + std::to_wstring(to.y);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    std::printf("xdotool did not start: error %lu\n", ::GetLastError());
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return WaitUntil(
      [&] {
        POINT at{};
        return ::GetCursorPos(&at) && at.x == to.x && at.y == to.y;
      },
      5s);
}

// The defaults (pause on access on) with nobody at the computer: the WAKE UP window appears
// under the pointer, which brings the program a pointer report nobody made, and the music plays
// on. Then the X server's own mouse moves over the window, and the music pauses.
TEST_F(RouselyProgram, WithTheDefaultsOnlyTheUsersInputPausesTheRinging) {
  const StandInGone gone;
  const std::wstring journalFile = StandInWithMorning(L"pause-on-access");
  ASSERT_FALSE(journalFile.empty());
  SetDwordSetting(L"BeenRun", 1);
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  // The defaults are written during start-up, around the icon's coming.
  EXPECT_TRUE(WaitUntil([] { return ReadDwordSetting(L"MuteOnReturn") != 0xdeadbeef; }, 10s));
  ASSERT_EQ(1u, ReadDwordSetting(L"MuteOnReturn")) << "pause on access is not the default";
  // The pointer rests where the WAKE UP window will appear, well before it does.
  const int centreX = ::GetSystemMetrics(SM_CXSCREEN) / 2, centreY = ::GetSystemMetrics(SM_CYSCREEN) / 2;
  ASSERT_TRUE(XdotoolMovesThePointerTo({centreX, centreY})) << "xdotool did not move the pointer";
  std::this_thread::sleep_for(1s);
  HWND wakeUp = TestLaunch(frame, program.Id(), 20s);
  ASSERT_TRUE(wakeUp);
  const long played = standin::WaitForJournalLine(journalFile, L"Playlist[Morning].PlayFirstTrack", 20000);
  ASSERT_GE(played, 0) << "the playlist never played";
  // Nobody touches anything: no pause comes (it came 4 ms after the first track when the window's
  // own pointer report counted as input).
  EXPECT_LT(standin::WaitForJournalLine(journalFile, L"Pause", 3000, static_cast<std::size_t>(played)), 0)
      << "the ringing paused with nobody at the computer";
  RECT rect{};
  ::GetWindowRect(wakeUp, &rect);
  ASSERT_TRUE(XdotoolMovesThePointerTo({rect.left + 15, rect.top + 15})) << "xdotool did not move the pointer";
  EXPECT_GE(standin::WaitForJournalLine(journalFile, L"Pause", 5000, static_cast<std::size_t>(played)), 0)
      << "the user's mouse did not pause the ringing";
  ClickButton(wakeUp, IDC_STOP);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 5s));
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
}

// A program killed while snoozing (a crash, an update) and started again still rings the snooze.
TEST_F(RouselyProgram, ASnoozeOutlivesTheProgramBeingKilled) {
  const std::wstring journalFile = StandInWithMorning(L"kept-snooze");
  ASSERT_FALSE(journalFile.empty());
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  SetDwordSetting(L"IncreaseVolume", 0);
  SetDwordSetting(L"SnoozeTime", 1);
  DWORD pid = 0;
  {
    Process program(m_exe);
    HWND frame = StartAndFindFrame(program);
    ASSERT_TRUE(frame);
    HWND wakeUp = TestLaunch(frame, program.Id(), 10s);
    ASSERT_TRUE(wakeUp);
    ClickButton(wakeUp, IDOK);
    EXPECT_TRUE(WaitUntil(
        [&] {
          DWORD size = 0;
          return ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, L"SnoozeUntil", RRF_RT_REG_BINARY, nullptr, nullptr,
                                &size) == ERROR_SUCCESS;
        },
        10s))
        << "the snooze was not kept";
    pid = program.Id();
    // Ended without a word, as a crash or a forced restart would end it.
  }
  standin::KillServer(standin::LastServerPid(standin::ReadJournal(journalFile)));
  Process again(m_exe);
  ASSERT_TRUE(StartAndFindFrame(again));
  EXPECT_NE(pid, again.Id());
  HWND wakeUp = nullptr;
  EXPECT_TRUE((wakeUp = WaitForWindowTitled(again.Id(), L"WAKE UP", 90s)) != nullptr)
      << "the snooze kept across the restart did not ring";
  if (wakeUp) {
    ClickButton(wakeUp, IDC_STOP);
    EXPECT_TRUE(WaitForWindowGone(again.Id(), L"WAKE UP", 5s));
  }
  PostCommand(FindMainFrame(again.Id()), ID_APP_EXIT);
  EXPECT_TRUE(again.WaitForExit(5000));
}

std::int64_t MsOfDay(const SYSTEMTIME& t) {
  return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
}

// An alarm two minutes ahead, rung by the program's own minute thread: the player is made ready
// at the check a minute before, and at the minute only the playing is left. A second alarm a
// minute after it, which no check comes before, is made ready by the first one's Stop. Reports
// how late after each minute the stand-in was asked for the first track.
TEST_F(RouselyProgram, AlarmTwoMinutesAheadPlaysTheFirstTrackJustAfterTheMinute) {
  const StandInGone gone;
  const std::wstring journalFile = StandInWithMorning(L"warm-start");
  ASSERT_FALSE(journalFile.empty());

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const int minuteOfDay = (now.wHour * 60 + now.wMinute + 2) % (24 * 60);
  const std::int64_t alarmMs = minuteOfDay * 60000LL;
  const int nextMinuteOfDay = (minuteOfDay + 1) % (24 * 60);
  const std::int64_t nextAlarmMs = nextMinuteOfDay * 60000LL;
  const auto alarms = EncodeAlarms({AlarmEntry(minuteOfDay / 60, minuteOfDay % 60, 0x7f, true),
                                    AlarmEntry(nextMinuteOfDay / 60, nextMinuteOfDay % 60, 0x7f, true)});
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  SetDwordSetting(L"IncreaseVolume", 0);
  SetSetting(L"Alarms", REG_BINARY, alarms);

  // The moments (ms of the local day) the journal first showed the lookup and the first track.
  std::atomic<std::int64_t> lookedUp{-1}, firstTrack{-1}, secondTrack{-1};
  std::atomic<bool> watching{true};
  std::thread watch([&] {
    while (watching && secondTrack < 0) {
      const auto journal = standin::ReadJournal(journalFile);
      SYSTEMTIME seen;
      ::GetLocalTime(&seen);
      auto has = [&](const wchar_t* line) { return std::find(journal.begin(), journal.end(), line) != journal.end(); };
      if (lookedUp < 0 && has(L"GetITObjectByID 11 22 33 44")) lookedUp = MsOfDay(seen);
      const auto tracks = std::count(journal.begin(), journal.end(), L"Playlist[Morning].PlayFirstTrack");
      if (tracks >= 1 && firstTrack < 0) firstTrack = MsOfDay(seen);
      if (tracks >= 2) secondTrack = MsOfDay(seen);
      ::Sleep(1);
    }
  });
  struct Join {
    std::atomic<bool>& watching;
    std::thread& thread;
    ~Join() {
      watching = false;
      thread.join();
    }
  } join{watching, watch};

  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(WaitUntil([&] { return firstTrack >= 0; }, 200s)) << "the alarm never played";
  // Within a day, the minute's distance either way (the test may run across midnight).
  auto sinceMinute = [&](std::int64_t ms, std::int64_t minuteMs) {
    std::int64_t d = (ms - minuteMs) % (24 * 3600000LL);
    if (d > 12 * 3600000LL) d -= 24 * 3600000LL;
    if (d < -12 * 3600000LL) d += 24 * 3600000LL;
    return d;
  };
  const std::int64_t late = sinceMinute(firstTrack, alarmMs);
  std::printf("first track %lld ms after the minute; playlist found %lld ms before it\n", static_cast<long long>(late),
              static_cast<long long>(-sinceMinute(lookedUp, alarmMs)));
  RecordProperty("first_track_ms_after_minute", static_cast<int>(late));
  EXPECT_GE(late, 0) << "played before the minute";
  EXPECT_LT(late, 5000) << "sanity bound only";
  EXPECT_LT(sinceMinute(lookedUp, alarmMs), 0) << "the playlist was not looked up ahead of the minute";

  // Before the first track: only the warm start's calls, nothing that sounds (the check for
  // problems looks the playlist up once more while the player is up); at the minute no lookup.
  const auto journal = standin::ReadJournal(journalFile);
  const auto played = std::find(journal.begin(), journal.end(), L"Playlist[Morning].PlayFirstTrack");
  const auto lookup = std::find(journal.begin(), journal.end(), L"GetITObjectByID 11 22 33 44");
  ASSERT_LT(lookup, played);
  for (auto line = journal.begin(); line != lookup; ++line)
    EXPECT_TRUE(*line == L"BrowserWindow" || *line == L"BrowserWindow.Minimized=-1" || line->rfind(L"start ", 0) == 0 ||
                *line == L"new Application" || *line == L"Advise")
        << testing::PrintToString(*line);
  const std::vector<std::wstring> minute{
      L"Playlist[Morning].SongRepeat=2", L"Playlist[Morning].Shuffle=0", L"Stop",
      L"Playlist[Morning].Shuffle=0",    L"Playlist[Morning].Shuffle=0", L"Playlist[Morning].PlayFirstTrack"};
  ASSERT_GE(played - lookup, 5);
  EXPECT_EQ(minute, std::vector<std::wstring>(played - 5, played + 1));
  for (auto line = lookup; line != played - 5; ++line)
    EXPECT_TRUE(*line != L"Play" && *line != L"Stop" && *line != L"NextTrack" && line->rfind(L"SoundVolume=", 0) != 0 &&
                line->find(L".PlayFirstTrack") == std::wstring::npos)
        << "before the minute: " << testing::PrintToString(*line);

  HWND wakeUp = nullptr;
  ASSERT_TRUE((wakeUp = WaitForWindowTitled(program.Id(), L"WAKE UP", 10s)) != nullptr);
  ClickButton(wakeUp, IDC_STOP);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 5s));

  // The second alarm, a minute later: made ready at the first one's Stop, so its minute plays as
  // soon as the first's did, not after starting the player from cold (a second and more).
  ASSERT_TRUE(WaitUntil([&] { return secondTrack >= 0; }, 90s)) << "the second alarm never played";
  const std::int64_t secondLate = sinceMinute(secondTrack, nextAlarmMs);
  std::printf("second alarm a minute later: first track %lld ms after its minute\n",
              static_cast<long long>(secondLate));
  RecordProperty("second_alarm_first_track_ms_after_minute", static_cast<int>(secondLate));
  EXPECT_GE(secondLate, 0) << "played before its minute";
  EXPECT_LT(secondLate, 500) << "the second alarm started the player from cold";
  const auto after = standin::ReadJournal(journalFile);
  const auto secondPlayed = std::find(std::find(after.begin(), after.end(), L"Playlist[Morning].PlayFirstTrack") + 1,
                                      after.end(), L"Playlist[Morning].PlayFirstTrack");
  ASSERT_NE(after.end(), secondPlayed);
  EXPECT_TRUE(std::none_of(secondPlayed - 5, secondPlayed, [](const std::wstring& line) {
    return line.rfind(L"start ", 0) == 0;
  })) << "the second alarm's minute started the player";
  ASSERT_TRUE((wakeUp = WaitForWindowTitled(program.Id(), L"WAKE UP", 10s)) != nullptr);
  ClickButton(wakeUp, IDC_STOP);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 5s));
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
}

// Exit during a ringing puts the volume the ramp silenced back; a put-back the player does not
// confirm before the program ends stays kept, for the next start to put back.
TEST_F(RouselyProgram, ExitWithAPutBackNotConfirmedKeepsTheVolumeToRestore) {
  // The start's silence and the ramp's first step are the first two volume puts; the put-back,
  // the third, never returns.
  const StandInGone gone;
  const std::wstring journalFile = StandInWithMorning(L"put-back", {{L"SoundVolume=", 2}});
  ASSERT_FALSE(journalFile.empty());
  // The hung server ends with the test, whatever it found.
  struct KillHung {
    const std::wstring& journal;
    ~KillHung() { standin::KillServer(standin::LastServerPid(standin::ReadJournal(journal))); }
  } killHung{journalFile};
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  SetDwordSetting(L"IncreaseTime", 120);  // a step every 1.7 s: the second comes after Exit
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(TestLaunch(frame, program.Id(), 10s));
  // The player's thread tells the start's answer (the volume it read) before it makes the next
  // call, so once the first step shows, that answer waits in the frame's queue ahead of Exit.
  ASSERT_GE(standin::WaitForJournalLine(journalFile, L"SoundVolume=31", 20000), 0);
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(2000)) << "the stuck put-back held the program";
  EXPECT_GE(standin::WaitForJournalLine(journalFile, L"SoundVolume=50 HUNG", 0), 0) << "no put-back was tried";
  const std::optional<RawValue> kept = ReadSetting(L"VolumeToRestore");
  ASSERT_TRUE(kept.has_value()) << "the volume to put back was forgotten";
  const std::vector<std::uint8_t>& bytes = kept->bytes;
  ASSERT_EQ(4u, bytes.size());
  EXPECT_EQ(50u, static_cast<unsigned>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24));
}

}  // namespace

namespace {

// ---- Exit from each box and dialog, timed against Exit from idle ----------------------------

constexpr int kRefreshButton = 1005, kDeleteButton = 1031;
constexpr UINT kShowWakeUpCommand = 32775;
constexpr UINT kTrayCallback = WM_APP + 10;

enum class ExitBy { Command, TrayMenu };

// The program's own visible pop-up menu, if one is up.
// How long after Exit was chosen the hidden frame was destroyed and the process had ended; -1 for
// what had not happened when the patience ran out.
struct ExitTiming {
  long long frameGoneMs = -1;
  long long processGoneMs = -1;
};

// A right click on the icon, as the shell reports it; true once the menu is up.
bool OpenTrayMenu(const Process& program, HWND frame) {
  // The shell's context-menu callback in the layout of the version the icon asked for (4), and
  // the older right-click one for a shell that refused it.
  const LPARAM version4 = MAKELPARAM(WM_CONTEXTMENU, IDI_TRAY_ICON_ID);
  ::PostMessageW(frame, kTrayCallback, MAKEWPARAM(200, 150), version4);
  if (WaitUntil([&] { return VisibleMenuOf(program.Id()) != nullptr; }, 5s)) return true;
  ::PostMessageW(frame, kTrayCallback, IDI_TRAY_ICON_ID, WM_RBUTTONUP);
  return WaitUntil([&] { return VisibleMenuOf(program.Id()) != nullptr; }, 5s);
}

// Exit by the command the tray menu sends, or by "E&xit"'s key in the open tray menu.
ExitTiming ChooseExit(Process& program, HWND frame, ExitBy by, std::chrono::milliseconds patience) {
  ExitTiming timing;
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  if (by == ExitBy::TrayMenu) {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = 'X';
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, keys, sizeof(INPUT));
  } else {
    PostCommand(frame, ID_APP_EXIT);
  }
  while (since() < patience.count()) {
    if (timing.frameGoneMs < 0 && !::IsWindow(frame)) timing.frameGoneMs = since();
    if (program.WaitForExit(5)) {
      timing.processGoneMs = since();
      if (timing.frameGoneMs < 0) timing.frameGoneMs = timing.processGoneMs;
      break;
    }
  }
  return timing;
}

// The first run's configuration dialog, once its "iTunes Error" box (no player here), which comes
// after the dialog, is answered.
HWND ConfigurationPastItsFirstBox(const Process& program) {
  HWND config = nullptr;
  HWND error = nullptr;
  WaitUntil(
      [&] {
        config = FindWindowTitled(program.Id(), L"Configure Alarms");
        return config && (error = FindWindowTitled(program.Id(), L"iTunes Error")) != nullptr;
      },
      20s);
  if (!error) return nullptr;
  ::PostMessageW(error, WM_COMMAND, IDOK, 0);
  WaitForWindowGone(program.Id(), L"iTunes Error", 5s);
  return config;
}

struct ExitCase {
  const char* name;
  const char* what;         // for the figures
  bool firstRun;            // an empty profile: the configuration dialog opens by itself
  const wchar_t* upAtExit;  // the window that is up when Exit comes; null for none
  void (*open)(const Process& program, HWND frame);
  ExitBy by;
  bool bounded;  // the finding under test: must end within the bound
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.what; }

void OpenNothing(const Process&, HWND) {}
void OpenConfiguration(const Process& program, HWND) { ConfigurationPastItsFirstBox(program); }
void PressRefresh(const Process& program, HWND) {
  if (HWND config = ConfigurationPastItsFirstBox(program)) ClickButton(config, kRefreshButton);
}
void PressDelete(const Process& program, HWND) {
  if (HWND config = ConfigurationPastItsFirstBox(program)) ClickButton(config, kDeleteButton);
}
void OpenAbout(const Process&, HWND frame) { PostCommand(frame, ID_APP_ABOUT); }
void OpenWakeUp(const Process&, HWND frame) { ::PostMessageW(frame, WM_COMMAND, kShowWakeUpCommand, 0); }

const ExitCase kExitCases[] = {
    {"Idle", "nothing", false, nullptr, OpenNothing, ExitBy::Command, false},
    {"IdleByTrayMenu", "nothing (tray menu)", false, nullptr, OpenNothing, ExitBy::TrayMenu, false},
    {"FirstRunsBox", "the first run's \"iTunes Error\" box", true, L"iTunes Error", OpenNothing, ExitBy::Command,
     false},
    {"Configuration", "the configuration dialog", true, L"Configure Alarms", OpenConfiguration, ExitBy::Command, false},
    {"RefreshsBox", "Refresh's \"iTunes Error\" box", true, L"iTunes Error", PressRefresh, ExitBy::Command, true},
    {"RefreshsBoxByTrayMenu", "Refresh's \"iTunes Error\" box (tray menu)", true, L"iTunes Error", PressRefresh,
     ExitBy::TrayMenu, true},
    {"DeletesQuestion", "Delete's question", true, L"Confirm", PressDelete, ExitBy::Command, false},
    {"AboutBox", "the About box", false, L"About Rousely", OpenAbout, ExitBy::Command, false},
    {"WakeUp", "the WAKE UP window", false, L"WAKE UP", OpenWakeUp, ExitBy::Command, false},
};

class ExitWhileUp : public RouselyProgram, public testing::WithParamInterface<ExitCase> {};

// A first start without a player: OK on the dialog's "iTunes Error" box, Refresh, and Exit while
// Refresh's own box is up must end the program like any other Exit. Every case prints how long
// Exit took, so that Exit from idle and from each box can be compared; only the finding's cases
// are held to a bound, and one far above any of them (no timing test).
TEST_P(ExitWhileUp, EndsTheProgramWritingNothing) {
  const ExitCase& c = GetParam();
  if (!c.firstRun) {
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"MuteOnReturn", 0);
  }
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  c.open(program, frame);
  if (c.upAtExit) {
    ASSERT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), c.upAtExit) != nullptr; }, 20s))
        << "never shown: " << testing::PrintToString(c.upAtExit);
  }
  // Answered once its start-up (the defaults written) is over, or from inside the box's loop.
  // The icon's own calls to the shell answer sent messages before the defaults are written, so a
  // profile that ran before also waits for them ("AlarmEnabled" is written last).
  if (!c.firstRun) {
    ASSERT_TRUE(WaitUntil(
        [] {
          const auto stored = StoredSettings();
          return std::any_of(stored.begin(), stored.end(), [](const auto& value) { return value.first == L"AlarmEnabled"; });
        },
        10s));
  }
  ASSERT_TRUE(::SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_BLOCK, 10000, nullptr));
  const auto before = StoredSettings();
  if (c.by == ExitBy::TrayMenu) {
    ASSERT_TRUE(OpenTrayMenu(program, frame)) << "no tray menu";
  }

  const ExitTiming timing = ChooseExit(program, frame, c.by, 10s);
  std::printf("Exit with %s up: frame gone after %lld ms, process after %lld ms\n", c.what, timing.frameGoneMs,
              timing.processGoneMs);
  if (c.bounded) {
    EXPECT_GE(timing.processGoneMs, 0) << "still running 10 s after Exit";
  }
  if (timing.processGoneMs < 0) return;  // the figure says it; the process is ended with the test
  EXPECT_EQ(0u, program.ExitCode());
  // Nothing saved: on a first run not even "BeenRun", so the dialog comes again next time.
  EXPECT_EQ(before, StoredSettings()) << "something was written on the way out";
}

INSTANTIATE_TEST_SUITE_P(RouselyProgram, ExitWhileUp, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
