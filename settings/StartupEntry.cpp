/*
 * Reads and writes the on or off state of the program's start-up entry, which is the Run value
 * together with a StartupApproved mark that can veto it. Reading the state asks for both. Writing
 * sets the Run value through SettingsChange and then, only when the mark says off, overwrites the
 * mark. That second write goes straight to the registry, so the mark's former state is handed to
 * the change beforehand.
 */
#include "settings/StartupEntry.h"

#include "base/wruntime_error.h"
#include "settings/UniqueHKey.h"

namespace {

constexpr std::size_t kMarkSize = 12;  // a flag, three unused bytes, the FILETIME of a switch-off
constexpr BYTE kSwitchedOn = 0x02;

// The StartupApproved value of the entry, when there is one.
bool ReadMark(DWORD& type, Bytes& data) {
  UniqueHKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    key.release();
    return false;
  }
  DWORD size = 0;
  LONG result = ::RegQueryValueExW(key.get(), kRunValueName, nullptr, &type, nullptr, &size);
  // The value can grow between the two queries; the call then returns ERROR_MORE_DATA with the new
  // size, and the loop resizes the buffer and reads again.
  while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
    data.resize(size);
    result = ::RegQueryValueExW(key.get(), kRunValueName, nullptr, &type, data.data(), &size);
    if (result == ERROR_SUCCESS) {
      data.resize(size);
      return true;
    }
  }
  return false;
}

bool MarkedOff() {
  DWORD type = REG_NONE;
  Bytes data;
  return ReadMark(type, data) && SwitchedOffByWindows(type, data);
}

[[noreturn]] void ThrowFailed(LONG code) {
  wchar_t text[1024] = {};
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code), 0, text, 1023, nullptr);
  text[1023] = L'\0';
  throw wruntime_error(L"\"" + std::wstring(kRunValueName) + L"\": " + text);
}

}  // namespace

bool SwitchedOffByWindows(DWORD type, const Bytes& data) {
  return type == REG_BINARY && !data.empty() && (data[0] & 0x01) != 0;
}

Bytes SwitchedOnMark() {
  Bytes mark(kMarkSize, 0);
  mark[0] = kSwitchedOn;
  return mark;
}

bool StartupEntryEnabled() { return StartupEntryPresent() && !MarkedOff(); }

void WriteStartupEntry(SettingsChange& change, bool on, const std::wstring& command) {
  change.SetStartupEntry(on, command);
  // Windows asks the user before an entry it switched off runs again; ticking the box is that.
  if (!on || !MarkedOff()) return;
  // Keep has to come before the write below: if a later step throws and the change ends without
  // Commit, the old off mark is put back.
  change.Keep(HKEY_CURRENT_USER, kStartupApprovedPath, kRunValueName);
  UniqueHKey key;
  LONG result = ::RegOpenKeyExW(HKEY_CURRENT_USER, kStartupApprovedPath, 0, KEY_SET_VALUE, key.put());
  if (result != ERROR_SUCCESS) {
    key.release();
    ThrowFailed(result);
  }
  const Bytes mark = SwitchedOnMark();
  result = ::RegSetValueExW(key.get(), kRunValueName, 0, REG_BINARY, mark.data(), static_cast<DWORD>(mark.size()));
  if (result != ERROR_SUCCESS) ThrowFailed(result);
}
