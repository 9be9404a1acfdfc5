// The start-up entry as Windows shows it: the Run value, and the mark that Task Manager's Startup
// tab and Settings > Apps > Startup keep beside it when the user switches the entry off there.
#pragma once

#include <windows.h>

#include <string>

#include "settings/RegKey.h"
#include "settings/Settings.h"

// Under HKEY_CURRENT_USER: one binary value per Run entry, of the entry's name.
inline constexpr wchar_t kStartupApprovedPath[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Whether a StartupApproved value switches its entry off: a binary value whose first byte is odd
// (Windows writes 3 for off, 2 for on; 7 and 6 are seen too). Any other value, or none, leaves
// the entry on, as Windows treats it.
bool SwitchedOffByWindows(DWORD type, const Bytes& data);

// The mark Windows writes for an entry switched on: 12 bytes, 2 and then zeros.
Bytes SwitchedOnMark();

// "Run Rousely at Startup" shows ticked: the Run entry is there and Windows has not switched it off.
bool StartupEntryEnabled();

// The start-up step of OK, all or nothing with the rest of the change. On writes the Run value
// and, when Windows has switched the entry off, the mark that switches it on again; off removes
// the Run value as SettingsChange::SetStartupEntry does, and leaves any mark as Windows would.
void WriteStartupEntry(SettingsChange& change, bool on, const std::wstring& command);
