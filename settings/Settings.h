#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "player/PlaylistIds.h"
#include "settings/AlarmPlaylists.h"
#include "settings/RegKey.h"

// Keys on the way to the settings key, HKEY_CURRENT_USER\Software\Brackenfold\Rousely.
inline constexpr wchar_t kSoftwareKey[] = L"Software";
inline constexpr wchar_t kMakerKey[] = L"Brackenfold";
inline constexpr wchar_t kProgramKey[] = L"Rousely";

// Values of the settings key that code addresses by name. Every value is described once, in
// SettingsTable(); a new option is one row there and one Options member (and a name constant
// only when something must address it by name).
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
inline constexpr wchar_t kFallbackSound[] = L"FallbackSound";
inline constexpr wchar_t kRestoreVolume[] = L"RestoreVolume";
inline constexpr wchar_t kWakeComputer[] = L"WakeComputer";
inline constexpr wchar_t kAlarmPlaylists[] = L"AlarmPlaylists";
inline constexpr wchar_t kMusicSourceKind[] = L"MusicSourceKind";
inline constexpr wchar_t kMusicSourcePath[] = L"MusicSourcePath";
// What a run keeps for the next one (settings/KeptStateStore).
inline constexpr wchar_t kSnoozeUntil[] = L"SnoozeUntil";
inline constexpr wchar_t kRungAlarms[] = L"RungAlarms";
inline constexpr wchar_t kVolumeToRestore[] = L"VolumeToRestore";
inline constexpr wchar_t kSkipAlarm[] = L"SkipAlarm";
inline constexpr wchar_t kCheckedUntil[] = L"CheckedUntil";
inline constexpr wchar_t kRingingSince[] = L"RingingSince";
inline constexpr wchar_t kRingingPlaylists[] = L"RingingPlaylists";
// The first start told the user where the icon went; written once the balloon has shown.
inline constexpr wchar_t kTrayHintShown[] = L"TrayHintShown";
// One-time alarms: a date per record of "Alarms" (alarm/DateAlarms.h).
inline constexpr wchar_t kAlarmDates[] = L"AlarmDates";
inline constexpr wchar_t kStopRingingAfter[] = L"StopRingingAfter";
// A ringing that ended unanswered, until its balloon has shown.
inline constexpr wchar_t kUnansweredRinging[] = L"UnansweredRinging";
// The holiday pause: the date ("2027-01-12") whose first alarm rings again.
inline constexpr wchar_t kPausedUntil[] = L"PausedUntil";

// The start-up entry: value kRunValueName under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr wchar_t kMicrosoftKey[] = L"Microsoft";
inline constexpr wchar_t kWindowsKey[] = L"Windows";
inline constexpr wchar_t kCurrentVersionKey[] = L"CurrentVersion";
inline constexpr wchar_t kRunKey[] = L"Run";
inline constexpr wchar_t kRunValueName[] = L"Rousely";

// Every option as the program uses it, decoded: one member per option of the settings table.
struct Options {
  std::optional<PlaylistIds> playlist;  // none: no playlist chosen (the stored value is shorter than 16 bytes)
  std::vector<AlarmEntry> alarms;       // the stored alarm records, in stored order
  std::wstring playlistName;
  bool shuffle = false;
  bool increaseVolume = true;
  int increaseSeconds = 30;
  bool minimizeOnAlarm = true;
  bool beenRun = false;
  bool enableSnooze = true;
  int snoozeMinutes = 7;
  bool pauseOnAccess = true;
  bool alarmEnabled = true;
  bool fallbackSound = true;
  bool restoreVolume = true;
  bool wakeComputer = true;
  AlarmPlaylists alarmPlaylists;  // entry i for alarm record i; records past its end play the playlist below
  // A music source below the alarms, in place of the iTunes playlist (whose values stay as
  // they were): StoredMusicSourceKind's number, and the source's path.
  int musicSourceKind = 0;
  std::wstring musicSourcePath;
  std::wstring alarmDates;        // as stored; ReadOptions has given the records their dates already
  int stopRingingMinutes = 0;     // 0: a ringing nobody answers goes on

  // The music source chosen below the alarms, if one is.
  std::optional<MusicSourceSpec> MusicSourceBelow() const;
  // The playlist chosen below the alarms, as the player is asked for it.
  PlaylistChoice PlaylistBelow() const;
};

// A stored value; the alternative chosen is the typed write that stores it (bool and int both
// become REG_DWORD).
using SettingValue = std::variant<Bytes, std::wstring, bool, int>;
using SettingDefault = SettingValue;
// The member a setting is read into; its type says how it is stored (see the table). monostate:
// no option, a value the program keeps for itself.
using OptionMember =
    std::variant<std::monostate, std::wstring Options::*, bool Options::*, int Options::*,
                 std::vector<AlarmEntry> Options::*, std::optional<PlaylistIds> Options::*, AlarmPlaylists Options::*>;
// What a reader makes of a stored number.
using NumberReading = int (*)(std::int32_t stored);

// Who writes a value.
enum class SettingWriter {
  kDialogControl,  // the configuration dialog's OK, from the control that shows it
  kDialogOk,       // the configuration dialog's OK, in a step of its own (alarms, playlists, "BeenRun")
  kEnableCommand,  // the tray menu's Enable Alarm
  kProgram,        // the program, when what it keeps across a restart changes
};

// The range a number is kept in; both zero: none.
struct NumberLimits {
  int minimum = 0;
  int maximum = 0;
};

struct SettingDefinition {
  const wchar_t* name;
  DWORD type;  // REG_BINARY, REG_SZ or REG_DWORD
  // Written when the name is absent at start-up, and read while a value is missing or unreadable.
  SettingValue firstRunDefault;
  bool writtenAtFirstRun;
  OptionMember member;
  NumberLimits limits;
  NumberReading frameReading;   // null: the number as stored
  NumberReading dialogReading;  // null: the number as stored
  SettingWriter writer;
};

// Every value of the settings key; those written at first run come first, in the order they
// are written.
const std::vector<SettingDefinition>& SettingsTable();

// The row has an Options member: a setting the user chooses, not state the program keeps.
bool IsOption(const SettingDefinition& setting);

// The row of a name, or null.
const SettingDefinition* FindSetting(std::wstring_view name);

// The first-run default of one setting, as the type its reader wants (bool, int, std::wstring or
// Bytes). Readers fall back to it when a stored value is missing or of the wrong type.
template <class T>
T FirstRunDefault(const wchar_t* name) {
  const SettingDefinition* setting = FindSetting(name);
  return setting ? std::get<T>(setting->firstRunDefault) : T{};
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

enum class SettingsReader { Frame, Dialog };

// Every setting through one reader's eyes: missing and unreadable values give their defaults.
Options ReadOptions(RegKey& settings, SettingsReader reader);

// The stored value of a row's member; a row without one gives its first-run default.
SettingValue OptionValue(const Options& options, const SettingDefinition& setting);

// "MusicSourceKind": 0 none, then MusicSourceKind's values from 1.
int StoredMusicSourceKind(const std::optional<MusicSourceSpec>& source);

// The playlists a ringing of these due alarms tries, in order (see PlaylistsToTry).
std::vector<PlaylistChoice> PlaylistsFor(const Options& options, const std::vector<AlarmEntry>& due);

// The Enable Alarm command's one value. Throws a message naming the value when it fails.
void WriteAlarmEnabled(const RegKey& settings, bool enabled);

// False when the setting is stored as another type than its row's, or as a number that is not
// four bytes long: a form the program reads as its default (or as 0) and never writes itself.
// A missing value counts as in its form.
bool StoredInItsForm(const RegKey& settings, const SettingDefinition& setting);

// A handle bound to the settings key; creates the maker's key and the settings key when absent.
RegKey OpenSettingsKey();

// Writes the first-run default of every setting whose name the key lacks, in table order; never
// touches a name that exists, whatever it holds. A write that fails does not stop the others;
// the first failure is thrown once all were tried.
void WriteMissingDefaults(RegKey& settings);

// Creates the per-user Run key when it is absent; writes nothing into it.
void EnsureRunKey();

// A handle bound to HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
RegKey OpenRunKey();

// The start-up box shows checked: the Run key has a value or subkey named "Rousely" (any letter
// case). False when there is no Run key.
bool StartupEntryPresent();

// Writes that happen all or not at all: the state of each value is kept before its first write
// and put back, in reverse order, when the change goes without Commit. Every failure throws a
// message that names the value.
class SettingsChange {
 public:
  explicit SettingsChange(const RegKey& settings);
  ~SettingsChange();
  SettingsChange(const SettingsChange&) = delete;
  SettingsChange& operator=(const SettingsChange&) = delete;

  // A value of the settings key; a value of another type, even one the wrapper cannot read, is
  // replaced.
  void Write(const wchar_t* name, const SettingValue& value);
  // The start-up entry: on writes the command; off deletes a value named "Rousely" when there
  // is one. A subkey of that name is left alone and named in Notices().
  void SetStartupEntry(bool on, const std::wstring& command);
  void Commit() { m_committed = true; }
  // Remembers a value's state before its first write, for writes the change does not make
  // itself (the start-up entry's Windows mark).
  void Keep(HKEY root, const std::wstring& keyPath, const std::wstring& name);

  const std::vector<std::wstring>& Notices() const { return m_notices; }

 private:
  struct Saved {
    HKEY root;
    std::wstring keyPath;
    std::wstring name;
    bool existed;
    DWORD type;
    Bytes data;
  };

  HKEY m_root;
  std::wstring m_path;
  std::vector<Saved> m_saved;
  std::vector<std::wstring> m_notices;
  bool m_committed = false;
};
