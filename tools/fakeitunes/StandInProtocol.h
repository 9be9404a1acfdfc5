// What the stand-in server and the programs that drive it agree on.
#pragma once

#include <guiddef.h>

namespace standin {

// The stand-in's own class; only the ProgID is borrowed, so the program under test finds it.
inline constexpr GUID kClsid = {0xd1b8fa1f, 0xd843, 0x4dfc, {0xb1, 0xe8, 0x51, 0x32, 0x7c, 0x29, 0x9f, 0x80}};
inline constexpr wchar_t kClsidText[] = L"{D1B8FA1F-D843-4DFC-B1E8-51327C299F80}";
inline constexpr wchar_t kProgId[] = L"iTunes.Application";

// Under HKEY_CURRENT_USER of the server's own logon (a client's RegOverridePredefKey does not
// reach another process): the value "Config" names the text file described in README.md.
inline constexpr wchar_t kConfigKey[] = L"Software\\Rousely Stand-in";
inline constexpr wchar_t kConfigValue[] = L"Config";

}  // namespace standin
