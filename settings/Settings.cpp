#include "settings/Settings.h"

#include <exception>

#include "alarm/DateAlarms.h"
#include "settings/KeptState.h"
#include "settings/SettingReadings.h"
#include "settings/UniqueHKey.h"

namespace {

// Assigning any key handle to a missing child creates the subkey; only the source's kind counts.
void CreateIfAbsent(RegKey& parent, const wchar_t* name) {
  if (!parent.has_key(name)) parent[name] = RegKey(HKEY_LOCAL_MACHINE, L"");
}

constexpr wchar_t kRunPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring Join(const std::wstring& path, const std::wstring& name) { return path.empty() ? name : path + L"\\" + name; }

// The value's name first, so a message from deep in the registry says what it concerns.
[[noreturn]] void ThrowNamed(const std::wstring& name, const std::wstring& message) {
  throw wruntime_error(L"\"" + name + L"\": " + message);
}

wruntime_error SystemError(LONG code) {
  wchar_t text[1024] = {};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code), 0, text, 1023, nullptr);
  text[1023] = L'\0';
  return wruntime_error(length ? std::wstring(text) : std::wstring());
}

}  // namespace

// The values of the settings key, each described once.
//
// | Value             | Type       | Meaning                                        | Default  | Limits  | Written by |
// |-------------------|------------|------------------------------------------------|----------|---------|------------|
// | "Playlist"        | REG_BINARY | the playlist below: its PlaylistIds, 16 bytes  | empty    |         | dialog OK  |
// | "Alarms"          | REG_BINARY | alarm records, 3 bytes each (AlarmEntry codec) | 00 02 BE |         | dialog OK  |
// | "PlaylistName"    | REG_SZ     | the name of the playlist below                 | ""       |         | dialog OK  |
// | "Shuffle"         | REG_DWORD  | play shuffled                                  | 0        |         | dialog     |
// | "IncreaseVolume"  | REG_DWORD  | ramp the volume up                             | 1        |         | dialog     |
// | "IncreaseTime"    | REG_DWORD  | the ramp's length, seconds                     | 30       | 10..120 | dialog     |
// | "MinimizeOnAlarm" | REG_DWORD  | minimise the player when ringing               | 1        |         | dialog     |
// | "BeenRun"         | REG_DWORD  | the dialog has been confirmed once             | 0        |         | dialog OK  |
// | "EnableSnooze"    | REG_DWORD  | the wake-up dialog offers Snooze               | 1        |         | dialog     |
// | "SnoozeTime"      | REG_DWORD  | snooze minutes (the frame: the low 8 bits)     | 7        | 1..60   | dialog     |
// | "MuteOnReturn"    | REG_DWORD  | pause while the computer is used               | 1        |         | dialog     |
// | "AlarmEnabled"    | REG_DWORD  | the alarm as a whole is on                     | 1        |         | tray menu  |
// | "FallbackSound"   | REG_DWORD  | the built-in alarm when the player fails       | (1)      |         | dialog     |
// | "RestoreVolume"   | REG_DWORD  | put the volume back after the ramp             | (1)      |         | dialog     |
// | "WakeComputer"    | REG_DWORD  | wake the computer for an alarm                 | (1)      |         | dialog     |
// | "AlarmPlaylists"  | REG_BINARY | a playlist per alarm record (AlarmPlaylists.h) | (empty)  |         | dialog OK  |
// | "MusicSourceKind" | REG_DWORD  | a music source below: 0 none, 1 file, 2 folder, | (0)     |         | dialog OK  |
// |                   |            | 3 playlist file; "Playlist" then stays unused   |          |         |            |
// | "MusicSourcePath" | REG_SZ     | that source's path                              | ("")     |         | dialog OK  |
// | "SnoozeUntil"     | REG_BINARY | a pending snooze: its instant (KeptState.h)    | (none)   |         | program    |
// | "RungAlarms"      | REG_BINARY | the instants that rang in the last days        | (none)   |         | program    |
// | "VolumeToRestore" | REG_DWORD  | the volume from before a ramp, to put back     | (none)   | 0..100  | program    |
// | "SkipAlarm"       | REG_BINARY | the skipped occurrence: instant, alarm record  | (none)   |         | program    |
// | "AlarmDates"      | REG_SZ     | a date per alarm record (alarm/DateAlarms.h)   | (empty)  |         | dialog OK  |
// | "StopRingingAfter" | REG_DWORD | minutes of sound before an unanswered ringing  | (0)      | 0/15/30/60 | dialog  |
// |                   |            | ends; 0: never                                 |          |         |            |
// | "UnansweredRinging" | REG_SZ   | an unanswered ringing's balloon, for the next start | (none) |    | program    |
// | "PausedUntil"     | REG_SZ     | the holiday pause: the date alarms ring again  | (none)   |         | program    |
//
// Only the first twelve are written at the first start; a default in parentheses is what a
// missing value reads as. The last four are no options: the program writes them when what it
// keeps across a restart changes (settings/KeptStateStore), deletes them when there is nothing
// to keep, and reads a garbled one as nothing kept.

const std::vector<SettingDefinition>& SettingsTable() {
  using W = SettingWriter;
  constexpr NumberLimits kNone{};
  static const std::vector<SettingDefinition> table{
      {kPlaylist, REG_BINARY, Bytes{}, true, &Options::playlist, kNone, nullptr, nullptr, W::kDialogOk},
      // One alarm at 8:00, Monday to Friday, enabled: the stored form of AlarmEntry(8, 0, 62, true).
      {kAlarms, REG_BINARY, Bytes{0x00, 0x02, 0xBE}, true, &Options::alarms, kNone, nullptr, nullptr, W::kDialogOk},
      {kPlaylistName, REG_SZ, std::wstring(), true, &Options::playlistName, kNone, nullptr, nullptr, W::kDialogOk},
      {kShuffle, REG_DWORD, false, true, &Options::shuffle, kNone, nullptr, nullptr, W::kDialogControl},
      {kIncreaseVolume, REG_DWORD, true, true, &Options::increaseVolume, kNone, nullptr, nullptr, W::kDialogControl},
      {kIncreaseTime, REG_DWORD, 30, true, &Options::increaseSeconds, {kMinRampSeconds, kMaxRampSeconds},
       RampSecondsReading, RampSecondsReading, W::kDialogControl},
      {kMinimizeOnAlarm, REG_DWORD, true, true, &Options::minimizeOnAlarm, kNone, nullptr, nullptr, W::kDialogControl},
      {kBeenRun, REG_DWORD, false, true, &Options::beenRun, kNone, nullptr, nullptr, W::kDialogOk},
      {kEnableSnooze, REG_DWORD, true, true, &Options::enableSnooze, kNone, nullptr, nullptr, W::kDialogControl},
      {kSnoozeTime, REG_DWORD, 7, true, &Options::snoozeMinutes, {kMinSnoozeMinutes, kMaxSnoozeMinutes},
       FrameSnoozeReading, DialogSnoozeReading, W::kDialogControl},
      {kMuteOnReturn, REG_DWORD, true, true, &Options::pauseOnAccess, kNone, nullptr, nullptr, W::kDialogControl},
      {kAlarmEnabled, REG_DWORD, true, true, &Options::alarmEnabled, kNone, nullptr, nullptr, W::kEnableCommand},
      // Later settings: read as their default while missing, never written at start-up, so a first
      // start still writes exactly the twelve values above.
      {kFallbackSound, REG_DWORD, true, false, &Options::fallbackSound, kNone, nullptr, nullptr, W::kDialogControl},
      {kRestoreVolume, REG_DWORD, true, false, &Options::restoreVolume, kNone, nullptr, nullptr, W::kDialogControl},
      {kWakeComputer, REG_DWORD, true, false, &Options::wakeComputer, kNone, nullptr, nullptr, W::kDialogControl},
      {kAlarmPlaylists, REG_BINARY, Bytes{}, false, &Options::alarmPlaylists, kNone, nullptr, nullptr, W::kDialogOk},
      // Written only once a music source is chosen (or one chosen is cleared).
      {kMusicSourceKind, REG_DWORD, 0, false, &Options::musicSourceKind, kNone, nullptr, nullptr, W::kDialogOk},
      {kMusicSourcePath, REG_SZ, std::wstring(), false, &Options::musicSourcePath, kNone, nullptr, nullptr,
       W::kDialogOk},
      // What the program keeps across a restart.
      {kSnoozeUntil, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kRungAlarms, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kVolumeToRestore, REG_DWORD, 0, false, std::monostate{}, {kMinVolume, kMaxVolume}, nullptr, nullptr,
       W::kProgram},
      {kSkipAlarm, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kCheckedUntil, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kRingingSince, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kRingingPlaylists, REG_BINARY, Bytes{}, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kTrayHintShown, REG_DWORD, false, false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kAlarmDates, REG_SZ, std::wstring(), false, &Options::alarmDates, kNone, nullptr, nullptr, W::kDialogOk},
      {kStopRingingAfter, REG_DWORD, 0, false, &Options::stopRingingMinutes, kNone, StopRingingReading,
       StopRingingReading, W::kDialogControl},
      {kUnansweredRinging, REG_SZ, std::wstring(), false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
      {kPausedUntil, REG_SZ, std::wstring(), false, std::monostate{}, kNone, nullptr, nullptr, W::kProgram},
  };
  return table;
}

const SettingDefinition* FindSetting(std::wstring_view name) {
  for (const SettingDefinition& setting : SettingsTable())
    if (name == setting.name) return &setting;
  return nullptr;
}

bool IsOption(const SettingDefinition& setting) { return !std::holds_alternative<std::monostate>(setting.member); }

namespace {

// How each kind of member is stored, and read back. The stored form of the decoded kinds is
// their codec's, byte for byte what the program has always written.
bool ToStored(bool value) { return value; }
int ToStored(int value) { return value; }
std::wstring ToStored(const std::wstring& value) { return value; }
Bytes ToStored(const std::vector<AlarmEntry>& alarms) { return EncodeAlarms(alarms); }
Bytes ToStored(const std::optional<PlaylistIds>& ids) { return ids ? PlaylistIdsToBytes(*ids) : Bytes{}; }
Bytes ToStored(const AlarmPlaylists& playlists) { return EncodeAlarmPlaylists(playlists); }

template <class T>
using StoredType = decltype(ToStored(std::declval<const T&>()));

void FromStored(bool stored, bool& value) { value = stored; }
void FromStored(int stored, int& value) { value = stored; }
void FromStored(std::wstring stored, std::wstring& value) { value = std::move(stored); }
void FromStored(const Bytes& stored, std::vector<AlarmEntry>& alarms) { alarms = DecodeAlarms(stored); }
void FromStored(const Bytes& stored, std::optional<PlaylistIds>& ids) {
  ids.reset();
  if (stored.size() >= kPlaylistIdsSize) ids = PlaylistIdsFromBytes(stored);
}
void FromStored(const Bytes& stored, AlarmPlaylists& playlists) { playlists = DecodeAlarmPlaylists(stored); }

}  // namespace

Options ReadOptions(RegKey& settings, SettingsReader reader) {
  Options options;
  for (const SettingDefinition& setting : SettingsTable()) {
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            using T = std::remove_reference_t<decltype(options.*member)>;
            using S = StoredType<T>;
            S stored = SettingOrDefault<S>(settings, setting.name);
            if constexpr (std::is_same_v<S, int>) {
              const NumberReading reading =
                  reader == SettingsReader::Frame ? setting.frameReading : setting.dialogReading;
              if (reading) stored = reading(stored);
            }
            FromStored(std::move(stored), options.*member);
          }
        },
        setting.member);
  }
  ApplyAlarmDates(options.alarms, options.alarmDates);
  return options;
}

SettingValue OptionValue(const Options& options, const SettingDefinition& setting) {
  return std::visit(
      [&](auto member) -> SettingValue {
        if constexpr (std::is_same_v<decltype(member), std::monostate>)
          return setting.firstRunDefault;
        else
          return ToStored(options.*member);
      },
      setting.member);
}

std::optional<MusicSourceSpec> Options::MusicSourceBelow() const {
  if (musicSourceKind < 1 || musicSourceKind > static_cast<int>(MusicSourceKind::kPlaylist) + 1 ||
      musicSourcePath.empty())
    return std::nullopt;
  return MusicSourceSpec{static_cast<MusicSourceKind>(musicSourceKind - 1), musicSourcePath};
}

PlaylistChoice Options::PlaylistBelow() const {
  if (const std::optional<MusicSourceSpec> source = MusicSourceBelow()) return MusicSourceChoice(*source);
  return {playlist, playlistName};
}

int StoredMusicSourceKind(const std::optional<MusicSourceSpec>& source) {
  return source ? static_cast<int>(source->kind) + 1 : 0;
}

std::vector<PlaylistChoice> PlaylistsFor(const Options& options, const std::vector<AlarmEntry>& due) {
  return PlaylistsToTry(options.alarms, options.alarmPlaylists, due, options.PlaylistBelow());
}

void WriteAlarmEnabled(const RegKey& settings, bool enabled) {
  SettingsChange change(settings);
  change.Write(kAlarmEnabled, enabled);
  change.Commit();
}

bool StoredInItsForm(const RegKey& settings, const SettingDefinition& setting) {
  UniqueHKey key;
  if (::RegOpenKeyExW(settings.get_root(), settings.get_path().c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    key.release();
    return true;
  }
  DWORD type = REG_NONE, size = 0;
  if (::RegQueryValueExW(key.get(), setting.name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return true;
  return type == setting.type && (type != REG_DWORD || size == sizeof(DWORD));
}

RegKey OpenSettingsKey() {
  RegKey key(HKEY_CURRENT_USER, L"");
  key = key[kSoftwareKey];
  CreateIfAbsent(key, kMakerKey);
  key = key[kMakerKey];
  CreateIfAbsent(key, kProgramKey);
  key = key[kProgramKey];
  return key;
}

void WriteMissingDefaults(RegKey& settings) {
  std::exception_ptr firstFailure;
  for (const SettingDefinition& setting : SettingsTable()) {
    if (!setting.writtenAtFirstRun) continue;
    try {
      if (settings.has_key(setting.name)) continue;
      RegKey& node = settings[setting.name];
      std::visit([&node](const auto& value) { node = value; }, setting.firstRunDefault);
    } catch (const wruntime_error&) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

void EnsureRunKey() {
  RegKey user(HKEY_CURRENT_USER, L"");
  CreateIfAbsent(user[kSoftwareKey][kMicrosoftKey][kWindowsKey][kCurrentVersionKey], kRunKey);
}

RegKey OpenRunKey() {
  RegKey key(HKEY_CURRENT_USER, L"");
  key = key[kSoftwareKey][kMicrosoftKey][kWindowsKey][kCurrentVersionKey][kRunKey];
  return key;
}

bool StartupEntryPresent() {
  try {
    return OpenRunKey().has_key(kRunValueName);
  } catch (const wruntime_error&) {
    return false;  // no readable Run key: no start-up entry either
  }
}

SettingsChange::SettingsChange(const RegKey& settings) : m_root(settings.get_root()), m_path(settings.get_path()) {}

SettingsChange::~SettingsChange() {
  if (m_committed) return;
  // Newest first, so a value written twice ends as it was before the first write.
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
    UniqueHKey key;
    if (::RegOpenKeyExW(it->root, it->keyPath.c_str(), 0, KEY_WRITE, key.put()) != ERROR_SUCCESS) {
      key.release();
      continue;  // nothing of ours can have been written where we cannot write
    }
    if (it->existed)
      ::RegSetValueExW(key.get(), it->name.c_str(), 0, it->type, it->data.data(), static_cast<DWORD>(it->data.size()));
    else
      ::RegDeleteValueW(key.get(), it->name.c_str());
  }
}

void SettingsChange::Keep(HKEY root, const std::wstring& keyPath, const std::wstring& name) {
  Saved saved{root, keyPath, name, false, REG_NONE, {}};
  UniqueHKey key;
  if (::RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &saved.type, nullptr, &size);
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
      saved.data.resize(size);
      result = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &saved.type, saved.data.data(), &size);
      if (result == ERROR_SUCCESS) {
        saved.data.resize(size);
        saved.existed = true;
        break;
      }
    }
  } else {
    key.release();
  }
  m_saved.push_back(std::move(saved));
}

void SettingsChange::Write(const wchar_t* name, const SettingValue& value) {
  Keep(m_root, m_path, name);
  try {
    // Bound straight to the value's place: no lookup, so a value the wrapper cannot read (or
    // one of another type) is simply replaced.
    RegKey place(m_root, Join(m_path, name));
    std::visit([&place](const auto& v) { place = v; }, value);
  } catch (const wruntime_error& error) {
    ThrowNamed(name, error.wwhat());
  }
}

void SettingsChange::SetStartupEntry(bool on, const std::wstring& command) {
  const std::wstring name = kRunValueName;
  try {
    if (on) {
      EnsureRunKey();
      Keep(HKEY_CURRENT_USER, kRunPath, name);
      RegKey place(HKEY_CURRENT_USER, Join(kRunPath, name));
      place = command;
      return;
    }
    UniqueHKey run;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunPath, 0, KEY_READ, run.put()) != ERROR_SUCCESS) {
      run.release();
      return;  // no Run key: no entry to delete
    }
    // Values and subkeys are looked at apart: the value (any type, any letter case) goes, a
    // subkey in the way stays and is named.
    if (::RegQueryValueExW(run.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      Keep(HKEY_CURRENT_USER, kRunPath, name);
      UniqueHKey writable;
      LONG result = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunPath, 0, KEY_SET_VALUE, writable.put());
      if (result != ERROR_SUCCESS) {
        writable.release();
        throw SystemError(result);
      }
      result = ::RegDeleteValueW(writable.get(), name.c_str());
      if (result != ERROR_SUCCESS) throw SystemError(result);
    }
    UniqueHKey subkey;
    if (::RegOpenKeyExW(run.get(), name.c_str(), 0, KEY_READ, subkey.put()) == ERROR_SUCCESS)
      m_notices.push_back(L"\"" + name + L"\" under HKEY_CURRENT_USER\\" + kRunPath +
                          L" is a key, not a start-up entry; it was left alone.");
    else
      subkey.release();
  } catch (const wruntime_error& error) {
    ThrowNamed(name, error.wwhat());
  }
}
