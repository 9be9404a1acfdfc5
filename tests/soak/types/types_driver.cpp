// Every setting stored as every registry type, each given to the real rousely.exe on its own:
// the program must run, show its icon, show what it makes of the value in the configuration
// dialog, and leave the value in its right form after the dialog's OK.
//   types_driver --short          every setting once, the stored form rotating through the list
//   types_driver --set default    every type with data, and the setting's own type with none
//   types_driver [--cases A-B]    all cases, or those numbered A to B (as printed)
// Prints one line per case, then the figures; exits 1 when a case failed.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "TypeCases.h"
#include "alarm/AlarmEntry.h"
#include "e2e/E2eSupport.h"
#include "support/ProgramSettings.h"
#include "player/PlaylistIds.h"
#include "res/resource.h"
#include "settings/SettingReadings.h"
#include "settings/Settings.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;
using namespace typecases;

const wchar_t kConfigTitle[] = L"Configure Alarms";

const PlaylistIds kMorning{11, 22, 33, 44};
const PlaylistIds kWeekend{55, 66, 77, 88};
const PlaylistIds kNowhere{9, 9, 9, 9};

// What the settings key holds before the case's own value goes in: every setting valid, and as
// far as it can be, not its default, so that a default shown comes from the value under test.
// The playlist pair is chosen so the broken one of the two shows as no selection.
struct Baseline {
  std::vector<AlarmEntry> alarms{AlarmEntry(6, 30, 0x7F, true)};
  PlaylistIds playlist = kWeekend;
  std::wstring playlistName = L"Gone";
  std::vector<std::pair<const wchar_t*, DWORD>> numbers{
      {kShuffle, 1},      {kIncreaseVolume, 0}, {kIncreaseTime, 45},  {kMinimizeOnAlarm, 0},
      {kBeenRun, 1},      {kEnableSnooze, 0},   {kSnoozeTime, 12},    {kMuteOnReturn, 0},
      {kAlarmEnabled, 0}, {kFallbackSound, 0},  {kRestoreVolume, 0},  {kWakeComputer, 0}};
};

Baseline BaselineFor(const Case& c) {
  Baseline baseline;
  if (c.setting == kPlaylistName) {
    baseline.playlist = kNowhere;
    baseline.playlistName = L"Weekend";
  }
  return baseline;
}

void WriteBaseline(const Baseline& baseline) {
  SetSetting(kPlaylist, REG_BINARY, PlaylistIdsToBytes(baseline.playlist));
  SetSetting(kAlarms, REG_BINARY, EncodeAlarms(baseline.alarms));
  SetStringSetting(kPlaylistName, baseline.playlistName);
  for (const auto& [name, value] : baseline.numbers) SetDwordSetting(name, value);
}

// What the dialog should show, control by control.
struct Shown {
  std::vector<std::pair<int, bool>> boxes;
  int rampSeconds = 0;
  std::wstring snooze;
  int alarmCount = 0;
  std::optional<AlarmEntry> firstAlarm;
  int playlistIndex = -1;  // in the list the stand-in gives: Morning, Weekend
  bool runAtStartup = false;
};

bool BaselineNumber(const Baseline& baseline, const wchar_t* name) {
  for (const auto& [n, value] : baseline.numbers)
    if (std::wstring_view(n) == name) return value != 0;
  return false;
}

int BaselineInt(const Baseline& baseline, const wchar_t* name) {
  for (const auto& [n, value] : baseline.numbers)
    if (std::wstring_view(n) == name) return static_cast<int>(value);
  return 0;
}

// The setting under test as the program reads it: its default for a form it cannot read, or
// what the wrapper makes of an empty value of the right type (a number with no bytes is 0).
bool ReadFlag(const Case& c, const wchar_t* name, const Baseline& baseline) {
  if (c.setting != name) return BaselineNumber(baseline, name);
  return c.ReadableAsRightType() ? false : std::get<bool>(FindSetting(name)->firstRunDefault);
}

Shown ExpectedShown(const Case& c, const Baseline& baseline) {
  Shown shown;
  const std::pair<int, const wchar_t*> boxes[] = {
      {IDC_SHUFFLE, kShuffle},           {IDC_INCREASE_VOLUME, kIncreaseVolume}, {IDC_MINIMIZE, kMinimizeOnAlarm},
      {IDC_PAUSE_ON_ACCESS, kMuteOnReturn}, {IDC_ENABLE_SNOOZE, kEnableSnooze},  {IDC_FALLBACK_SOUND, kFallbackSound},
      {IDC_RESTORE_VOLUME, kRestoreVolume}, {IDC_WAKE_COMPUTER, kWakeComputer}};
  for (const auto& [id, name] : boxes) shown.boxes.emplace_back(id, ReadFlag(c, name, baseline));

  shown.rampSeconds = BaselineInt(baseline, kIncreaseTime);
  if (c.setting == kIncreaseTime) shown.rampSeconds = c.ReadableAsRightType() ? kMinRampSeconds : 30;
  int snooze = BaselineInt(baseline, kSnoozeTime);
  if (c.setting == kSnoozeTime) snooze = c.ReadableAsRightType() ? kMinSnoozeMinutes : 7;
  shown.snooze = std::to_wstring(snooze);

  std::vector<AlarmEntry> alarms = baseline.alarms;
  if (c.setting == kAlarms) alarms = c.ReadableAsRightType() ? std::vector<AlarmEntry>{} : DecodeAlarms(Bytes{0x00, 0x02, 0xBE});
  shown.alarmCount = static_cast<int>(alarms.size());
  if (!alarms.empty()) shown.firstAlarm = alarms.front();

  // Stored ids find Weekend; a playlist that cannot be read finds nothing, and neither does the
  // name "Gone". With the ids unknown, the name finds Weekend unless it is the broken one.
  shown.playlistIndex = c.setting == kPlaylist || c.setting == kPlaylistName ? -1 : 1;
  shown.runAtStartup = c.setting == kRunValueName;  // present, whatever its type
  return shown;
}

std::wstring Describe(const Shown& s) {
  std::wstring text = L"boxes";
  for (const auto& [id, on] : s.boxes) text += L" " + std::to_wstring(id) + (on ? L"+" : L"-");
  text += L", ramp " + std::to_wstring(s.rampSeconds) + L", snooze \"" + s.snooze + L"\", alarms " +
          std::to_wstring(s.alarmCount);
  if (s.firstAlarm)
    text += L" (first " + std::to_wstring(s.firstAlarm->Hour()) + L":" + std::to_wstring(s.firstAlarm->Minute()) +
            L" days " + std::to_wstring((s.firstAlarm->m_days & 0x7F)) + (s.firstAlarm->IsEnabled() ? L" on)" : L" off)");
  text += L", playlist " + std::to_wstring(s.playlistIndex) + L", startup " + (s.runAtStartup ? L"+" : L"-");
  return text;
}

bool SameShown(const Shown& a, const Shown& b) { return Describe(a) == Describe(b); }

bool Checked(HWND dialog, int id) {
  return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

Shown ReadShown(HWND dialog, const Shown& like) {
  Shown shown;
  for (const auto& [id, on] : like.boxes) shown.boxes.emplace_back(id, Checked(dialog, id));
  shown.rampSeconds = static_cast<int>(::SendMessageW(::GetDlgItem(dialog, IDC_RAMP_SLIDER), TBM_GETPOS, 0, 0));
  wchar_t text[32] = {};
  ::SendMessageW(::GetDlgItem(dialog, IDC_SNOOZE_EDIT), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text));
  shown.snooze = text;
  shown.alarmCount = static_cast<int>(::SendMessageW(::GetDlgItem(dialog, IDC_ALARM_LIST), CB_GETCOUNT, 0, 0));
  if (shown.alarmCount > 0) {
    const auto hour = ::SendMessageW(::GetDlgItem(dialog, IDC_HOUR), CB_GETCURSEL, 0, 0);
    const auto minute = ::SendMessageW(::GetDlgItem(dialog, IDC_MINUTE), CB_GETCURSEL, 0, 0);
    const std::pair<int, std::uint8_t> days[] = {{IDC_SUNDAY, 0x01},   {IDC_MONDAY, 0x02}, {IDC_TUESDAY, 0x04},
                                                 {IDC_WEDNESDAY, 0x08}, {IDC_THURSDAY, 0x10}, {IDC_FRIDAY, 0x20},
                                                 {IDC_SATURDAY, 0x40}};
    std::uint8_t dayBits = 0;
    for (const auto& [id, bit] : days)
      if (Checked(dialog, id)) dayBits |= bit;
    shown.firstAlarm = AlarmEntry(static_cast<int>(hour), static_cast<int>(minute), dayBits,
                                  Checked(dialog, IDC_ENABLE_ALARM));
  }
  shown.playlistIndex = static_cast<int>(::SendMessageW(::GetDlgItem(dialog, IDC_PLAYLIST), CB_GETCURSEL, 0, 0));
  shown.runAtStartup = Checked(dialog, IDC_RUN_AT_STARTUP);
  return shown;
}

std::wstring FormText(const std::optional<RawValue>& stored) {
  if (!stored) return L"absent";
  std::wstring text = TypeName(stored->type) + L" [";
  for (std::size_t i = 0; i < stored->bytes.size() && i < 20; ++i) {
    wchar_t hex[4];
    std::swprintf(hex, 4, L"%02X", stored->bytes[i]);
    text += (i ? L" " : L"") + std::wstring(hex);
  }
  return text + (stored->bytes.size() > 20 ? L" ...]" : L"]");
}

// The value of the setting under test after OK: the right type and a value the program would
// have written itself, namely what the dialog showed.
std::wstring CheckRepaired(const Case& c, const Shown& shown) {
  const bool isRun = c.setting == kRunValueName;
  const auto stored = ScratchRegistry::ReadRaw(isRun ? kRunPath : kSettingsPath, c.setting.c_str());
  const std::wstring form = FormText(stored);
  if (isRun) {
    if (!stored || stored->type != REG_SZ) return L"start-up entry left as " + form;
    std::wstring text(reinterpret_cast<const wchar_t*>(stored->bytes.data()), stored->bytes.size() / sizeof(wchar_t));
    text.resize(std::min(text.size(), text.find(L'\0')));
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(ch));
    if (text.size() < 2 || text.front() != L'"' || text.back() != L'"' ||
        text.find(L"rousely.exe") == std::wstring::npos)
      return L"start-up entry is not the quoted program path: " + form;
    return {};
  }
  const SettingDefinition* row = FindSetting(c.setting);
  if (!IsOption(*row)) {
    // What the program keeps for itself: read as nothing kept, and either left as it was, taken
    // away, or rewritten in its own type; never put in another wrong form.
    const bool asStored = stored && stored->type == c.type && stored->bytes == c.Data();
    if (stored && !asStored && stored->type != row->type) return L"kept state put in another wrong form: " + form;
    return {};
  }
  if (!stored || stored->type != row->type) return L"left as " + form;
  Bytes want;
  if (c.setting == kAlarmPlaylists) {
    want = {};  // no playlist per alarm: the playlist below for every alarm
  } else if (c.setting == kAlarms) {
    want = c.ReadableAsRightType() ? Bytes{} : Bytes{0x00, 0x02, 0xBE};
  } else if (c.setting == kPlaylist) {
    want = {};  // no playlist was chosen: the default, no playlist
  } else if (c.setting == kMusicSourceKind) {
    want = DwordBytes(0);  // no source: the iTunes playlist shown is chosen, and clears any
  } else if (c.setting == kPlaylistName || c.setting == kMusicSourcePath) {
    // An empty string of the right type is read as it is, so it stays: "" either way.
    if (!stored->bytes.empty() && stored->bytes != Utf16Bytes(L"")) return L"not the empty name: " + form;
    return {};
  } else if (c.setting == kBeenRun) {
    want = DwordBytes(1);
  } else if (c.setting == kIncreaseTime) {
    want = DwordBytes(static_cast<DWORD>(shown.rampSeconds));
  } else if (c.setting == kSnoozeTime) {
    want = DwordBytes(static_cast<DWORD>(std::stoi(shown.snooze)));
  } else if (c.setting == kAlarmEnabled) {
    want = DwordBytes(c.ReadableAsRightType() ? 0 : 1);
  } else if (c.setting == kStopRingingAfter) {
    want = DwordBytes(0);  // never, whether unreadable or read as 0
  } else if (c.setting == kAlarmDates) {
    // No alarm has a date: the value is cleared to the empty text.
    if (!stored->bytes.empty() && stored->bytes != Utf16Bytes(L"")) return L"not the empty dates: " + form;
    return {};
  } else {
    want = DwordBytes(ReadFlag(c, c.setting.c_str(), BaselineFor(c)) ? 1 : 0);
  }
  if (stored->bytes != want) return L"stored as " + form + L", not " + FormText(RawValue{row->type, want});
  return {};
}

// Every other setting after OK: still what the baseline held (OK wrote back what it showed).
std::wstring CheckOthersKept(const Case& c, const Baseline& baseline) {
  std::wstring problems;
  for (const auto& [name, value] : baseline.numbers) {
    if (c.setting == name) continue;
    const auto stored = ReadSetting(name);
    if (!stored || stored->type != REG_DWORD || stored->bytes != DwordBytes(value))
      problems += std::wstring(L" ") + name + L" became " + FormText(stored) + L";";
  }
  if (c.setting != kAlarms) {
    const auto stored = ReadSetting(kAlarms);
    if (!stored || stored->bytes != EncodeAlarms(baseline.alarms))
      problems += L" Alarms became " + FormText(stored) + L";";
  }
  return problems;
}

class Driver {
 public:
  explicit Driver(std::wstring exe) : m_exe(std::move(exe)) {}

  // Empty when the case passed; else what went wrong. `blocked` tells a crash, a hang, a
  // missing icon or an OK that did not go through.
  std::wstring Run(const Case& c, bool& blocked) {
    blocked = false;
    ForgetSettings();
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, kRunValueName);
    const Baseline baseline = BaselineFor(c);
    WriteBaseline(baseline);
    ScratchRegistry::SetRaw(c.setting == kRunValueName ? kRunPath : kSettingsPath, c.setting.c_str(), c.type, c.Data());

    Process program(m_exe);
    const StartedProgram started = WaitForFrameAndIcon(program);
    if (!started.Up()) return blocked = true, std::wstring(started.problem.begin(), started.problem.end());
    HWND frame = started.frame;

    std::wstring problems;
    if (c.setting == kAlarmEnabled) {
      // The alarm switch has no control in the dialog; the tooltip says what the frame made of it.
      const bool on = !c.ReadableAsRightType();
      const std::wstring tip =
          HoverTooltipText({::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11});
      const bool saysDisabled = tip.find(L"Alarm disabled") != std::wstring::npos;
      if (tip.empty() || saysDisabled == on) problems += L" tooltip \"" + tip + L"\";";
    }

    HWND config = nullptr;
    const bool firstRun = c.setting == kBeenRun;
    if (!firstRun) {
      std::this_thread::sleep_for(300ms);
      if (FindWindowTitled(program.Id(), kConfigTitle)) problems += L" the first-run dialog came;";
      PostCommand(frame, ID_CONFIGURE);
    }
    if (!WaitUntil([&] { return (config = FindWindowTitled(program.Id(), kConfigTitle)) != nullptr || !program.Running(); },
                   20s) ||
        !config)
      return blocked = true, program.Running() ? (firstRun ? L"no first-run dialog" : L"no configuration dialog")
                                               : L"the program ended";
    // The playlists come from the player's thread: the list is greyed until they are in.
    WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(config, IDC_PLAYLIST)) || !program.Running(); }, 20s);
    std::this_thread::sleep_for(200ms);
    const std::vector<HWND> before = TopLevelWindowsOf(program.Id());

    const Shown expected = ExpectedShown(c, baseline);
    const Shown shown = ReadShown(config, expected);
    if (!SameShown(expected, shown)) problems += L" the dialog shows {" + Describe(shown) + L"}, not {" + Describe(expected) + L"};";

    ClickButton(config, IDOK);
    if (!WaitUntil([&] { return !::IsWindowVisible(config) || !program.Running(); }, 5s)) {
      std::wstring boxes;
      for (HWND window : TopLevelWindowsOf(program.Id())) {
        if (!::IsWindowVisible(window) || window == config) continue;
        wchar_t title[128] = {}, text[512] = {};
        ::GetWindowTextW(window, title, 128);
        ::GetDlgItemTextW(window, 0xFFFF, text, 512);
        boxes += L" [" + std::wstring(title) + L": " + text + L"]";
      }
      return blocked = true, L"OK did not close the dialog" + boxes;
    }
    if (!program.Running()) return blocked = true, L"the program ended at OK";
    // The frame reloads on OK's message; a box or a crash would come now.
    std::this_thread::sleep_for(300ms);
    for (HWND window : TopLevelWindowsOf(program.Id())) {
      if (!::IsWindowVisible(window)) continue;
      wchar_t title[128] = {};
      ::GetWindowTextW(window, title, 128);
      blocked = true;
      problems += L" a window \"" + std::wstring(title) + L"\" came after OK;";
    }
    if (!program.Running() || !TrayIconPresent(frame, IDI_TRAY_ICON_ID)) {
      blocked = true;
      problems += L" the program or its icon went after OK;";
    }

    const std::wstring repaired = CheckRepaired(c, shown);
    if (!repaired.empty()) problems += L" " + repaired + L";";
    problems += CheckOthersKept(c, baseline);

    PostCommand(frame, ID_APP_EXIT);
    if (!program.WaitForExit(5000)) {
      blocked = true;
      problems += L" still running 5 s after Exit;";
    } else if (program.ExitCode() != 0) {
      blocked = true;
      problems += L" exit code " + std::to_wstring(program.ExitCode()) + L";";
    }
    return problems;
  }

 private:
  std::wstring m_exe;
};

bool SetUpPlayer() {
  if (!standin::RunStandIn(L"/register")) return false;
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-types");
  standin::Config config;
  config.journal = folder + L"types.journal";
  config.library = {{{1, 1, 0, 1}, L"Library"}, {kMorning, L"Morning"}, {kWeekend, L"Weekend"}};
  return standin::WriteConfig(config, folder + L"types.config");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool shortRun = false, defaultSet = false;
  int from = 0, to = -1;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--short") {
      shortRun = true;
    } else if (arg == L"--set" && i + 1 < argc) {
      defaultSet = std::wstring(argv[++i]) == L"default";
    } else if (arg == L"--cases" && i + 1 < argc) {
      if (std::swscanf(argv[++i], L"%d-%d", &from, &to) == 1) to = from;
    } else {
      std::fwprintf(stderr, L"usage: types_driver [--short] [--set default|all] [--cases A-B]\n");
      return 2;
    }
  }
  const std::vector<Case> all = AllCases();
  std::vector<std::size_t> chosen;
  if (shortRun) {
    chosen = ShortSelection(all);
  } else {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (defaultSet && all[i].empty && !all[i].ReadableAsRightType()) continue;
      if (static_cast<int>(i) >= from && (to < 0 || static_cast<int>(i) <= to)) chosen.push_back(i);
    }
  }
  if (!SetUpPlayer()) {
    std::printf("types: the stand-in player could not be set up\n");
    return 1;
  }

  Driver driver(BesideThisProgram(L"rousely.exe"));
  int tried = 0, blockedCount = 0, wrongCount = 0;
  for (std::size_t index : chosen) {
    const Case& c = all[index];
    bool blocked = false;
    const auto start = std::chrono::steady_clock::now();
    const std::wstring problems = driver.Run(c, blocked);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ++tried;
    if (blocked)
      ++blockedCount;
    else if (!problems.empty())
      ++wrongCount;
    std::printf("case %zu: %ls: %s%ls (%lld ms)\n", index, c.Name().c_str(),
                problems.empty() ? "ok" : (blocked ? "CRASHED OR BLOCKED:" : "WRONG:"), problems.c_str(),
                static_cast<long long>(took.count()));
    std::fflush(stdout);
  }
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
  std::printf("types: cases tried: %d (goal: %zu)\n", tried, chosen.size());
  std::printf("types: crashed or blocked OK: %d (goal: 0)\n", blockedCount);
  std::printf("types: default not used or value not repaired: %d (goal: 0)\n", wrongCount);
  return blockedCount == 0 && wrongCount == 0 && tried == static_cast<int>(chosen.size()) ? 0 : 1;
}
