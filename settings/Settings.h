#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "settings/RegKey.h"

// Keys on the way to the settings key, HKEY_CURRENT_USER\Software\Brackenfold\Rousely.
inline constexpr wchar_t kSoftwareKey[] = L"Software";
inline constexpr wchar_t kMakerKey[] = L"Brackenfold";
inline constexpr wchar_t kProgramKey[] = L"Rousely";

// Values of the settings key.
inline constexpr wchar_t kPlaylist[] = L"Playlist";
inline constexpr wchar_t kAlarms[] = L"Alarms";
inline constexpr wchar_t kPlaylistName[] = L"PlaylistName";
inline constexpr wchar_t kShuffle[] = L"Shuffle";
inline constexpr wchar_t kIncreaseVolume[] = L"IncreaseVolume";
inline constexpr wchar_t kIncreaseTime[] = L"IncreaseTime";
inline constexpr wchar_t kMinimizeOnAlarm[] = L"MinimizeOnAlarm";
inline constexpr wchar_t kBeenRun[] = L"BeenRun";
inline constexpr wchar_t kEnableSnooze[] = L"EnableSnooze";
inline constexpr wchar_t kSnoozeTime[] = L"SnoozeTime";
inline constexpr wchar_t kMuteOnReturn[] = L"MuteOnReturn";
inline constexpr wchar_t kAlarmEnabled[] = L"AlarmEnabled";

// Options added later. No first-run default is written for them (a first start still writes the
// twelve values above); while missing they read as on, and the configuration dialog's OK stores them.
inline constexpr wchar_t kFallbackSound[] = L"FallbackSound";
inline constexpr wchar_t kRestoreVolume[] = L"RestoreVolume";
inline constexpr wchar_t kWakeComputer[] = L"WakeComputer";

// The start-up entry: value kRunValueName under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr wchar_t kMicrosoftKey[] = L"Microsoft";
inline constexpr wchar_t kWindowsKey[] = L"Windows";
inline constexpr wchar_t kCurrentVersionKey[] = L"CurrentVersion";
inline constexpr wchar_t kRunKey[] = L"Run";
inline constexpr wchar_t kRunValueName[] = L"Rousely";

// A first-run default; the alternative chosen is the typed write that stores it
// (bool and int both become REG_DWORD).
using SettingDefault = std::variant<Bytes, std::wstring, bool, int>;

struct SettingDefinition {
  const wchar_t* name;
  DWORD type;  // REG_BINARY, REG_SZ or REG_DWORD
  SettingDefault firstRunDefault;
};

// Every value of the settings key, in the order the first-run defaults are written.
const std::array<SettingDefinition, 12>& SettingsTable();

// The first-run default of one setting, as the type its reader wants (bool, int, std::wstring or
// Bytes). Readers fall back to it when a stored value is missing or of the wrong type.
template <class T>
T FirstRunDefault(const wchar_t* name) {
  for (const SettingDefinition& setting : SettingsTable())
    if (std::wstring_view(setting.name) == name) return std::get<T>(setting.firstRunDefault);
  return T{};
}

// A setting read as the type it is stored as (bool, int, std::wstring or Bytes); a value that is
// missing or of another type gives its first-run default, so one bad value never stops a load.
template <class T>
T SettingOrDefault(RegKey& settings, const wchar_t* name) {
  try {
    RegKey& node = settings[name];
    if constexpr (std::is_same_v<T, bool>)
      return node.as_bool();
    else if constexpr (std::is_same_v<T, int>)
      return node.as_int();
    else if constexpr (std::is_same_v<T, std::wstring>)
      return node.as_string();
    else
      return node.as_binary();
  } catch (const wruntime_error&) {
    return FirstRunDefault<T>(name);
  }
}
// One of the later options: on while missing or unreadable.
inline bool OptionOrOn(RegKey& settings, const wchar_t* name) {
  try {
    return settings[name].as_bool();
  } catch (const wruntime_error&) {
    return true;
  }
}

// A handle bound to the settings key; creates the maker's key and the settings key when absent.
RegKey OpenSettingsKey();

// Writes the default of every setting whose name the key lacks, in table order; never touches
// a name that exists, whatever it holds.
void WriteMissingDefaults(RegKey& settings);

// Creates the per-user Run key when it is absent; writes nothing into it.
void EnsureRunKey();

// A handle bound to HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
RegKey OpenRunKey();
