// Where the program keeps its settings and its start-up entry, and writing and reading them there
// as a test sets the scene (under HKEY_CURRENT_USER, redirected or not). Header-only; advapi32.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ScratchRegistry.h"

inline constexpr wchar_t kMakerPath[] = L"Software\\Brackenfold";
inline constexpr wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";
inline constexpr wchar_t kRunPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Writes one setting as these bytes of this type, creating the key when needed.
inline void SetSetting(const std::wstring& name, DWORD type, const std::vector<std::uint8_t>& bytes) {
  ScratchRegistry::SetRaw(kSettingsPath, name, type, bytes);
}
inline void SetDwordSetting(const std::wstring& name, DWORD value) {
  ScratchRegistry::SetDword(kSettingsPath, name, value);
}
inline void SetStringSetting(const std::wstring& name, std::wstring_view text) {
  ScratchRegistry::SetString(kSettingsPath, name, text);
}

// A stored setting's type and bytes; nothing when it is not stored.
inline std::optional<RawValue> ReadSetting(const std::wstring& name) {
  return ScratchRegistry::ReadRaw(kSettingsPath, name);
}
inline bool SettingStored(const std::wstring& name) { return ReadSetting(name).has_value(); }
// A stored DWORD; 0xdeadbeef when there is none (or it is of another type).
inline DWORD ReadDwordSetting(const std::wstring& name) {
  DWORD value = 0xdeadbeef, size = sizeof(value);
  ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

// A user who never ran the program: the maker's key goes with everything below it.
inline void ForgetSettings() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kMakerPath);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kMakerPath);
}
inline void RemoveStartupEntry() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, L"Rousely"); }
