// The cases of the types check: every setting of the table and the start-up entry, each stored
// as each registry type with data and as each type with no data at all. The one valid form of a
// setting (its own type, with data) is no case.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/PlaylistIds.h"
#include "settings/Settings.h"

namespace typecases {

inline constexpr DWORD kTypes[] = {REG_SZ, REG_BINARY, REG_DWORD, REG_QWORD, REG_EXPAND_SZ, REG_MULTI_SZ, REG_NONE};

inline std::wstring TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return L"REG_SZ";
    case REG_BINARY: return L"REG_BINARY";
    case REG_DWORD: return L"REG_DWORD";
    case REG_QWORD: return L"REG_QWORD";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_NONE: return L"REG_NONE";
    default: return L"type " + std::to_wstring(type);
  }
}

struct Case {
  std::wstring setting;  // a name of the settings table, or kRunValueName for the start-up entry
  DWORD rightType = REG_NONE;
  DWORD type = REG_NONE;
  bool empty = false;
  int variant = 0;  // 0..6 the types with data, 7..13 the same types empty

  // Only an empty value of the setting's own type is read as that type.
  bool ReadableAsRightType() const { return type == rightType; }

  // What the case stores: text a string reader would take (a playlist's name), the bytes of a
  // playlist, a zero, a small quadword, a NONE that looks like a number; or nothing.
  Bytes Data() const {
    if (empty) return {};
    const auto text = [](const wchar_t* chars, std::size_t count) {
      Bytes bytes(count * sizeof(wchar_t));
      std::memcpy(bytes.data(), chars, bytes.size());
      return bytes;
    };
    switch (type) {
      case REG_SZ:
      case REG_EXPAND_SZ: return text(L"Morning", 8);
      case REG_MULTI_SZ: return text(L"Morning\0", 9);
      case REG_BINARY: return PlaylistIdsToBytes(PlaylistIds{11, 22, 33, 44});
      case REG_DWORD: return Bytes(4, 0);
      case REG_QWORD: return Bytes{45, 0, 0, 0, 0, 0, 0, 0};
      default: return Bytes{1, 0, 0, 0};
    }
  }

  std::wstring Name() const {
    return setting + L" as " + TypeName(type) + (empty ? L" with no data" : L" (" + std::to_wstring(Data().size()) + L" bytes)");
  }
};

inline constexpr int kVariants = 14;

inline std::vector<Case> AllCases() {
  std::vector<std::pair<std::wstring, DWORD>> settings;
  for (const SettingDefinition& row : SettingsTable()) settings.emplace_back(row.name, row.type);
  settings.emplace_back(kRunValueName, REG_SZ);
  std::vector<Case> cases;
  for (const auto& [name, rightType] : settings) {
    for (int variant = 0; variant < kVariants; ++variant) {
      Case c{name, rightType, kTypes[variant % 7], variant >= 7, variant};
      if (c.type == rightType && !c.empty) continue;  // the valid form
      cases.push_back(c);
    }
  }
  return cases;
}

// Every setting once, the stored form moving on by one from setting to setting (past the valid
// form), so that each type with data and each empty type comes at least once.
inline std::vector<std::size_t> ShortSelection(const std::vector<Case>& cases) {
  std::vector<std::size_t> chosen;
  std::wstring setting;
  int settingNumber = -1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].setting != setting) {
      setting = cases[i].setting;
      ++settingNumber;
      const int wanted = settingNumber % kVariants;
      std::size_t pick = i;
      for (std::size_t j = i; j < cases.size() && cases[j].setting == setting; ++j) {
        pick = j;
        if (cases[j].variant >= wanted) break;
      }
      chosen.push_back(pick);
    }
  }
  return chosen;
}

}  // namespace typecases
