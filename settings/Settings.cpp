#include "settings/Settings.h"

namespace {

// Assigning any key handle to a missing child creates the subkey; only the source's kind counts.
void CreateIfAbsent(RegKey& parent, const wchar_t* name) {
  if (!parent.has_key(name)) parent[name] = RegKey(HKEY_LOCAL_MACHINE, L"");
}

}  // namespace

const std::array<SettingDefinition, 12>& SettingsTable() {
  static const std::array<SettingDefinition, 12> table{{
      {kPlaylist, REG_BINARY, Bytes{}},
      // One alarm at 8:00, Monday to Friday, enabled: the stored form of AlarmEntry(8, 0, 62, true).
      {kAlarms, REG_BINARY, Bytes{0x00, 0x02, 0xBE}},
      {kPlaylistName, REG_SZ, std::wstring()},
      {kShuffle, REG_DWORD, false},
      {kIncreaseVolume, REG_DWORD, true},
      {kIncreaseTime, REG_DWORD, 30},
      {kMinimizeOnAlarm, REG_DWORD, true},
      {kBeenRun, REG_DWORD, false},
      {kEnableSnooze, REG_DWORD, true},
      {kSnoozeTime, REG_DWORD, 7},
      {kMuteOnReturn, REG_DWORD, true},
      {kAlarmEnabled, REG_DWORD, true},
  }};
  return table;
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
  for (const SettingDefinition& setting : SettingsTable()) {
    if (settings.has_key(setting.name)) continue;
    RegKey& node = settings[setting.name];
    std::visit([&node](const auto& value) { node = value; }, setting.firstRunDefault);
  }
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
