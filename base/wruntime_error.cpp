#include "base/wruntime_error.h"

#include <windows.h>

#include <climits>

namespace {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX / 3 - 1) return {};
  // One UTF-16 unit never needs more than three UTF-8 bytes (a surrogate pair takes four for two).
  std::string narrow(text.size() * 3 + 1, '\0');
  const int written = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                                            static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

}  // namespace

wruntime_error::wruntime_error(const std::wstring& message) : std::runtime_error(ToUtf8(message)), m_message(message) {}

wruntime_error::wruntime_error(const wruntime_error& other)
    : std::runtime_error(other.what()), m_message(other.m_message) {}
