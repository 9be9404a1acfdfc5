#include "framework/Resources.h"

#include <mutex>
#include <utility>

namespace fw {

namespace {

constexpr UINT kAppTitleString = 57344;

std::mutex g_messageBoxLock;
MessageBoxHandler g_messageBoxHandler;

std::wstring ExecutableBaseName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  return name;
}

}  // namespace

HINSTANCE ResourceInstance() { return ::GetModuleHandleW(nullptr); }

std::wstring LoadStringRes(UINT id) {
  // A zero buffer length asks for a pointer into the resource itself: no length limit, no copy.
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(ResourceInstance(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return {};
  return std::wstring(text, static_cast<size_t>(length));
}

std::wstring AppName() {
  static const std::wstring name = [] {
    std::wstring title = LoadStringRes(kAppTitleString);
    return title.empty() ? ExecutableBaseName() : title;
  }();
  return name;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const wchar_t* caption, UINT type) {
  const std::wstring title = caption ? std::wstring(caption) : AppName();
  MessageBoxHandler handler;
  {
    std::lock_guard lock(g_messageBoxLock);
    handler = g_messageBoxHandler;
  }
  if (handler) return handler(owner, text, title, type);
  return ::MessageBoxW(owner, text.c_str(), title.c_str(), type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(g_messageBoxLock);
  return std::exchange(g_messageBoxHandler, std::move(handler));
}

}  // namespace fw
