// What the test's run sets in the environment (soak lengths, seeds, where captured audio goes),
// and the Linux paths it names as Wine shows them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// A number from the environment; the fallback when it is unset or empty.
inline int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// A text from the environment; empty when it is unset (or too long to be a path).
inline std::wstring Environment(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 2048);
  return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

// A Linux path as Wine's Z: drive shows it.
inline std::wstring FromUnix(const std::wstring& unix) {
  std::wstring path = L"Z:" + unix;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}
