// What a shutdown may leave in the registry: every value of the settings key absent or whole (its
// own type, a value the program could have written), and the start-up entry absent or the
// program's own quoted path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/ProgramSettings.h"

namespace shutdown_soak {

// Equality takes in the type as well as the bytes, so two snapshots of a key compare as whole
// maps.
struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const StoredValue&) const = default;
};
using StoredValues = std::map<std::wstring, StoredValue>;

// A key that can't be opened gives an empty map, the same as a key with no values, so the checks
// below find nothing wrong with either.
inline StoredValues ReadValues(const wchar_t* path) {
  StoredValues values;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0, size = 0;
    // The first call passes no buffer and only learns the type and the size; the second, at the
    // same index, fetches the bytes.
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    StoredValue value;
    value.type = type;
    value.data.resize(size);
    // The first call replaced the buffer's capacity with the length of the name it found, so the
    // capacity has to be put back.
    nameLength = 256;
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS) break;
    // The second call sets size to the bytes it really delivered, which may be fewer than were
    // announced.
    value.data.resize(size);
    values[name] = std::move(value);
  }
  ::RegCloseKey(key);
  return values;
}

inline StoredValues StoredSettings() { return ReadValues(kSettingsPath); }

// How far the minute checks got moves by itself once a minute, whatever the run does: what a
// run wrote is compared without it.
inline StoredValues WithoutProgress(StoredValues values) {
  values.erase(L"CheckedUntil");
  return values;
}

// Lays the number out lowest byte first, as Windows stores a REG_DWORD: 300 becomes 2C 01 00 00.
inline StoredValue Dword(DWORD number) {
  StoredValue value{REG_DWORD, std::vector<BYTE>(4)};
  for (int i = 0; i < 4; ++i) value.data[i] = static_cast<BYTE>(number >> (8 * i));
  return value;
}

namespace detail {

// Both bounds are inclusive.
inline bool DwordIn(const StoredValue& value, DWORD low, DWORD high) {
  if (value.type != REG_DWORD || value.data.size() != 4) return false;
  // The top byte is widened before its shift, since as a plain int a value of 0x80 or more would
  // run into the sign bit.
  const DWORD number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<DWORD>(value.data[3]) << 24;
  return number >= low && number <= high;
}

inline bool WholeString(const StoredValue& value) {
  // The size test has to come first, because the next line indexes back from the end. An empty
  // string passes as its two-byte terminator; a value with no bytes fails.
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
  return value.data[value.data.size() - 1] == 0 && value.data[value.data.size() - 2] == 0;
}

// Records of three bytes: a time word (hour * 64 + minute, nothing above bit 10) and the days.
inline bool WholeAlarms(const StoredValue& value) {
  // No bytes at all passes: that is an empty list of alarms.
  if (value.type != REG_BINARY || value.data.size() % 3 != 0) return false;
  for (size_t at = 0; at < value.data.size(); at += 3) {
    // The word is stored low byte first: 9E 01 gives 0x19E = 414 = 6 * 64 + 30, which is 6:30. A
    // word of 508 (7 * 64 + 60) fails on its minute. The third byte, the days, is not judged.
    const unsigned time = value.data[at] | value.data[at + 1] << 8;
    if (time > 0x7ff || (time & 0x3f) > 59 || (time >> 6) > 23) return false;
  }
  return true;
}

}  // namespace detail

// One line per value that is not whole; empty when everything is.
inline std::vector<std::string> SettingsProblems(const StoredValues& values) {
  using namespace detail;
  static const std::map<std::wstring, bool (*)(const StoredValue&)> rules{
      {L"Playlist",
       [](const StoredValue& v) { return v.type == REG_BINARY && (v.data.empty() || v.data.size() == 16); }},
      {L"Alarms", &WholeAlarms},
      // Written whole by one call each; their own readers judge what is inside.
      {L"AlarmPlaylists", [](const StoredValue& v) { return v.type == REG_BINARY; }},
      {L"SnoozeUntil", [](const StoredValue& v) { return v.type == REG_BINARY; }},
      {L"RungAlarms", [](const StoredValue& v) { return v.type == REG_BINARY; }},
      // The skip as a date and its alarm, or as an older run wrote it.
      {L"SkipAlarm", [](const StoredValue& v) { return v.type == REG_BINARY && (v.data.size() == 7 || v.data.size() == 11); }},
      {L"CheckedUntil", [](const StoredValue& v) { return v.type == REG_BINARY && v.data.size() == 8; }},
      {L"RingingSince", [](const StoredValue& v) { return v.type == REG_BINARY && v.data.size() == 8; }},
      {L"RingingPlaylists", [](const StoredValue& v) { return v.type == REG_BINARY; }},
      {L"VolumeToRestore", [](const StoredValue& v) { return DwordIn(v, 0, 100); }},
      {L"PlaylistName", &WholeString},
      {L"MusicSourceKind", [](const StoredValue& v) { return DwordIn(v, 0, 3); }},
      {L"MusicSourcePath", &WholeString},
      {L"IncreaseTime", [](const StoredValue& v) { return DwordIn(v, 10, 120); }},
      {L"SnoozeTime", [](const StoredValue& v) { return DwordIn(v, 1, 60); }},
      {L"StopRingingAfter", [](const StoredValue& v) { return DwordIn(v, 0, 60); }},
      {L"AlarmDates", &WholeString},
      {L"UnansweredRinging", &WholeString},
      {L"PausedUntil", &WholeString},
  };
  static const wchar_t* const flags[] = {L"Shuffle",      L"IncreaseVolume", L"MinimizeOnAlarm", L"BeenRun",
                                         L"EnableSnooze", L"MuteOnReturn",   L"AlarmEnabled",    L"FallbackSound",
                                         L"RestoreVolume", L"WakeComputer", L"TrayHintShown"};
  std::vector<std::string> problems;
  for (const auto& [name, value] : values) {
    const std::string shown(name.begin(), name.end());
    bool whole;
    if (const auto rule = rules.find(name); rule != rules.end()) {
      whole = rule->second(value);
    } else {
      bool flag = false;
      for (const wchar_t* known : flags) flag = flag || name == known;
      if (!flag) {
        problems.push_back("unknown value \"" + shown + "\" in the settings key");
        continue;
      }
      whole = DwordIn(value, 0, 1);
    }
    if (!whole)
      problems.push_back("\"" + shown + "\" is not whole: type " + std::to_string(value.type) + ", " +
                         std::to_string(value.data.size()) + " bytes");
  }
  return problems;
}

// The start-up entry: absent, or the quoted path of the program.
inline std::vector<std::string> StartupEntryProblems(const std::wstring& programPath) {
  const StoredValues run = ReadValues(kRunPath);
  const auto entry = run.find(L"Rousely");
  if (entry == run.end()) return {};
  const std::wstring expected = L"\"" + programPath + L"\"";
  const StoredValue& value = entry->second;
  // This check also guarantees at least two bytes, without which the length below would wrap
  // around.
  if (!detail::WholeString(value)) return {"the start-up entry is not a whole string"};
  // The terminator is left out of the count: 6 bytes make 2 characters.
  const std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2 - 1);
  // Case is ignored, as Windows paths may differ in it and still name the same file.
  if (::lstrcmpiW(text.c_str(), expected.c_str()) != 0) return {"the start-up entry is not the program's path"};
  return {};
}

}  // namespace shutdown_soak
