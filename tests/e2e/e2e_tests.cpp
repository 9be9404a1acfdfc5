// The real rousely.exe, started in a fresh Wine prefix as a user would start it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "E2eSupport.h"
#include "support/ProcessModules.h"
#include "alarm/AlarmEntry.h"
#include "player/PlaylistIds.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kTrayIconId = 130;
constexpr UINT kExitCommand = 57665;
constexpr UINT kTestLaunchCommand = 32777;
constexpr UINT kAboutCommand = 57664;
const wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";

DWORD ReadDword(const wchar_t* name) {
  DWORD value = 0xdeadbeef, size = sizeof(value);
  ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class RouselyProgram : public testing::Test {
 protected:
  void SetUp() override {
    // A first run: no settings and no start-up entry.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Rousely");
  }

  // Starts the program and waits for its frame and its tray icon.
  HWND StartAndFindFrame(Process& program) {
    EXPECT_TRUE(program.Started());
    HWND frame = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));
    return frame;
  }

  // Test Launch from the tray menu; the wake-up dialog it brings, or null after the time-out.
  HWND TestLaunch(HWND frame, DWORD processId, std::chrono::seconds timeout) {
    ::PostMessageW(frame, WM_COMMAND, kTestLaunchCommand, 0);
    HWND wakeUp = nullptr;
    WaitUntil([&] { return (wakeUp = FindWindowTitled(processId, L"WAKE UP")) != nullptr; }, timeout);
    return wakeUp;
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
  for (const auto& [name, value] : dwords) EXPECT_EQ(value, ReadDword(name)) << name;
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
  EXPECT_TRUE(TrayIconPresent(frame, kTrayIconId));
}

TEST_F(RouselyProgram, ExitEndsTheProcessPromptly) {
  DWORD beenRun = 1;  // no configuration dialog in the way
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"BeenRun", REG_DWORD, &beenRun, sizeof(beenRun));
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(2000)) << "a thread kept the process alive";
  EXPECT_EQ(0u, program.ExitCode());
  EXPECT_FALSE(TrayIconPresent(frame, kTrayIconId));

  // With the first copy gone, the next start runs normally.
  Process again(m_exe);
  EXPECT_TRUE(StartAndFindFrame(again));
}

// The icon needs neither the common controls nor the wave-out API: they come with the first
// dialog and the first built-in alarm, and a dialog still opens once they are loaded on demand.
TEST_F(RouselyProgram, StartsWithoutTheDialogsDllsAndLoadsThemWithTheFirstDialog) {
  DWORD beenRun = 1;  // no configuration dialog at start
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"BeenRun", REG_DWORD, &beenRun, sizeof(beenRun));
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
  EXPECT_TRUE(WaitUntil(startUpDone, 20s)) << "the start-up marks never all came";
  EXPECT_FALSE(ModuleLoaded(process, L"comctl32.dll"));
  EXPECT_FALSE(ModuleLoaded(process, L"winmm.dll"));

  ::PostMessageW(frame, WM_COMMAND, kAboutCommand, 0);
  HWND about = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (about = FindWindowTitled(program.Id(), L"About Rousely")) != nullptr; }, 10s));
  EXPECT_TRUE(ModuleLoaded(process, L"comctl32.dll"));
  if (about) {
    EXPECT_PICTURE(SaveScreenshot(about, L"about-box-on-demand"));
    ::SendMessageW(about, WM_COMMAND, IDOK, 0);
  }
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(5000));
}

void SetSetting(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, name, type, data, size);
}
void SetDword(const wchar_t* name, DWORD value) { SetSetting(name, REG_DWORD, &value, sizeof(value)); }

// The stand-in registered, with a library holding "Morning", which the settings choose. Returns
// the stand-in's fresh journal, or nothing when it could not be set up.
std::wstring StandInWithMorning(const std::wstring& name) {
  if (!standin::RunStandIn(L"/register")) return {};
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-e2e");
  standin::Config config;
  config.journal = folder + name + L".journal";
  ::DeleteFileW(config.journal.c_str());
  const PlaylistIds morning{11, 22, 33, 44};
  config.library = {{{1, 1, 0, 1}, L"Library"}, {morning, L"Morning", 1, false}};
  if (!standin::WriteConfig(config, folder + name + L".config")) return {};
  const auto ids = PlaylistIdsToBytes(morning);
  SetSetting(L"Playlist", REG_BINARY, ids.data(), static_cast<DWORD>(ids.size()));
  SetSetting(L"PlaylistName", REG_SZ, L"Morning", sizeof(L"Morning"));
  return config.journal;
}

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

TEST_F(RouselyProgram, TestLaunchWakesUpAndSnoozes) {
  const std::wstring journalFile = StandInWithMorning(L"wake-up");
  ASSERT_FALSE(journalFile.empty());

  SetDword(L"BeenRun", 1);
  SetDword(L"IncreaseTime", 10);
  SetDword(L"MuteOnReturn", 0);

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

  // The tray icon, bottom right in the taskbar, now names the snooze (7 minutes by default).
  const std::wstring tip =
      HoverTooltipText({::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11});
  auto snoozeText = [](SYSTEMTIME t, int minutes) {
    int minute = t.wMinute + minutes, hour = t.wHour;
    if (minute > 59) hour = (hour + 1) % 24, minute -= 60;
    wchar_t text[64];
    swprintf(text, 64, L"Rousely\nSnoozing until %d:%02d", hour, minute);
    return std::wstring(text);
  };
  EXPECT_TRUE(tip == snoozeText(clicked, 7) || tip == snoozeText(clicked, 8))
      << "tooltip: " << testing::PrintToString(tip);
  EXPECT_PICTURE(SaveScreenshot(nullptr, L"snoozing-tooltip"));

  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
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
  // Without a player the dialog first says so ("iTunes Error"), before it shows itself.
  HWND config = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (HWND error = FindWindowTitled(program.Id(), L"iTunes Error")) {
          EXPECT_PICTURE(SaveScreenshot(error, L"itunes-error"));
          ::PostMessageW(error, WM_COMMAND, IDOK, 0);
        }
        return (config = FindWindowTitled(program.Id(), L"Configure Alarms")) != nullptr;
      },
      20s));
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
  EXPECT_EQ(1u, ReadDword(L"BeenRun"));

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

  ::PostMessageW(frame, WM_COMMAND, kAboutCommand, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (about = FindWindowTitled(program.Id(), L"About Rousely")) != nullptr; }, 10s));
  EXPECT_PICTURE(SaveScreenshot(about, L"about-box"));
  ::SendMessageW(about, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(about); }, 5s));

  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(5000));
}

// ---- Exit whatever is open -----------------------------------------------------------------

// Every value of the settings key, to show that leaving wrote nothing.
std::vector<std::pair<std::wstring, std::vector<BYTE>>> StoredSettings() {
  std::vector<std::pair<std::wstring, std::vector<BYTE>>> values;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0, size = 4096;
    std::vector<BYTE> data(4096);
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    data.resize(size);
    data.push_back(static_cast<BYTE>(type));
    values.emplace_back(name, data);
  }
  ::RegCloseKey(key);
  return values;
}

// Chooses Exit as the tray menu does once `title` is up, and expects the process gone within 2 s
// with nothing written.
void ExitWhenShown(Process& program, HWND frame, const wchar_t* title) {
  HWND shown = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (shown = FindWindowTitled(program.Id(), title)) != nullptr; }, 20s)) << "no "
                                                                                                         << title;
  const auto before = StoredSettings();
  const auto start = std::chrono::steady_clock::now();
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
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
  EXPECT_EQ(0u, ReadDword(L"BeenRun"));  // the first run's dialog comes again next time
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
  SetDword(L"BeenRun", 1);
  SetDword(L"MuteOnReturn", 0);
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
  SetDword(L"BeenRun", 1);
  SetDword(L"MuteOnReturn", 0);
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  HWND wakeUp = TestLaunch(frame, program.Id(), 10s);
  ASSERT_TRUE(wakeUp);
  std::this_thread::sleep_for(1s);  // the ramp runs on the built-in alarm meanwhile
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"Rousely")) << "a message box hides the wake-up window";
  SaveScreenshot(nullptr, L"built-in-alarm");
  constexpr int kStop = 1015;
  ::PostMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(kStop, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, kStop)));
  EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), L"WAKE UP") == nullptr; }, 5s));
  EXPECT_TRUE(program.Running());

  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(5000));
  EXPECT_EQ(0u, program.ExitCode());
}

std::int64_t MsOfDay(const SYSTEMTIME& t) {
  return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
}

// An alarm two minutes ahead, rung by the program's own minute thread: the player is made ready
// at the check a minute before, and at the minute only the playing is left. Reports how late
// after the minute the stand-in was asked for the first track.
TEST_F(RouselyProgram, AlarmTwoMinutesAheadPlaysTheFirstTrackJustAfterTheMinute) {
  const std::wstring journalFile = StandInWithMorning(L"warm-start");
  ASSERT_FALSE(journalFile.empty());

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const int minuteOfDay = (now.wHour * 60 + now.wMinute + 2) % (24 * 60);
  const std::int64_t alarmMs = minuteOfDay * 60000LL;
  const auto alarms = EncodeAlarms({AlarmEntry(minuteOfDay / 60, minuteOfDay % 60, 0x7f, true)});
  SetDword(L"BeenRun", 1);
  SetDword(L"MuteOnReturn", 0);
  SetDword(L"IncreaseVolume", 0);
  SetSetting(L"Alarms", REG_BINARY, alarms.data(), static_cast<DWORD>(alarms.size()));

  // The moments (ms of the local day) the journal first showed the lookup and the first track.
  std::atomic<std::int64_t> lookedUp{-1}, firstTrack{-1};
  std::atomic<bool> watching{true};
  std::thread watch([&] {
    while (watching && firstTrack < 0) {
      const auto journal = standin::ReadJournal(journalFile);
      SYSTEMTIME seen;
      ::GetLocalTime(&seen);
      auto has = [&](const wchar_t* line) { return std::find(journal.begin(), journal.end(), line) != journal.end(); };
      if (lookedUp < 0 && has(L"GetITObjectByID 11 22 33 44")) lookedUp = MsOfDay(seen);
      if (has(L"Playlist[Morning].PlayFirstTrack")) firstTrack = MsOfDay(seen);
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
  auto sinceMinute = [&](std::int64_t ms) {
    std::int64_t d = (ms - alarmMs) % (24 * 3600000LL);
    if (d > 12 * 3600000LL) d -= 24 * 3600000LL;
    if (d < -12 * 3600000LL) d += 24 * 3600000LL;
    return d;
  };
  const std::int64_t late = sinceMinute(firstTrack);
  std::printf("first track %lld ms after the minute; playlist found %lld ms before it\n", static_cast<long long>(late),
              static_cast<long long>(-sinceMinute(lookedUp)));
  RecordProperty("first_track_ms_after_minute", static_cast<int>(late));
  EXPECT_GE(late, 0) << "played before the minute";
  EXPECT_LT(late, 5000) << "sanity bound only";
  EXPECT_LT(sinceMinute(lookedUp), 0) << "the playlist was not looked up ahead of the minute";

  // Before the first track: only the warm start's calls, nothing that sounds (the check for
  // problems looks the playlist up once more while the player is up); at the minute no lookup.
  const auto journal = standin::ReadJournal(journalFile);
  const auto played = std::find(journal.begin(), journal.end(), L"Playlist[Morning].PlayFirstTrack");
  const auto lookup = std::find(journal.begin(), journal.end(), L"GetITObjectByID 11 22 33 44");
  ASSERT_LT(lookup, played);
  for (auto line = journal.begin(); line != lookup; ++line)
    EXPECT_TRUE(*line == L"BrowserWindow" || *line == L"BrowserWindow.Minimized=-1" || line->rfind(L"start ", 0) == 0 ||
                *line == L"new Application")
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
  ASSERT_TRUE(WaitUntil([&] { return (wakeUp = FindWindowTitled(program.Id(), L"WAKE UP")) != nullptr; }, 10s));
  constexpr int kStop = 1015;
  ::PostMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(kStop, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, kStop)));
  EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), L"WAKE UP") == nullptr; }, 5s));
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(5000));
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
}

}  // namespace
