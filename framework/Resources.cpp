#include "framework/Resources.h"

#include "framework/ModalLoops.h"

#include <mutex>
#include <utility>

namespace fw {

namespace {

constexpr UINT kAppTitleString = 57344;

std::mutex g_messageBoxLock;
MessageBoxHandler g_messageBoxHandler;

// The box a ShowMessageBox call on this thread is waiting to see created, so that a close
// request can end it; the first dialog window created during the call is the box.
thread_local HWND* t_boxBeingMade = nullptr;

LRESULT CALLBACK WatchBoxCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_boxBeingMade) {
    wchar_t className[16] = {};
    ::GetClassNameW(reinterpret_cast<HWND>(wParam), className, 16);
    if (::lstrcmpW(className, L"#32770") == 0) {
      *t_boxBeingMade = reinterpret_cast<HWND>(wParam);
      t_boxBeingMade = nullptr;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

class UniqueHook {
 public:
  explicit UniqueHook(HHOOK hook) : m_hook(hook) {}
  ~UniqueHook() {
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
  }
  UniqueHook(const UniqueHook&) = delete;
  UniqueHook& operator=(const UniqueHook&) = delete;

 private:
  HHOOK m_hook;
};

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
  // The program is closing: whoever asks gets the cancelling answer without a box.
  if (ClosePending()) return CancelAnswer(type);
  const std::wstring title = caption ? std::wstring(caption) : AppName();
  MessageBoxHandler handler;
  {
    std::lock_guard lock(g_messageBoxLock);
    handler = g_messageBoxHandler;
  }
  if (handler) {
    ModalLoopScope scope;
    return handler(owner, text, title, type);
  }
  HWND box = nullptr;
  const int cancel = CancelAnswer(type);
  ModalLoopScope scope([&box, cancel] {
    if (box && ::IsWindow(box)) ::EndDialog(box, cancel);
  });
  HWND* const outer = std::exchange(t_boxBeingMade, &box);
  const UniqueHook watch(::SetWindowsHookExW(WH_CBT, &WatchBoxCreation, nullptr, ::GetCurrentThreadId()));
  const int answer = ::MessageBoxW(owner, text.c_str(), title.c_str(), type);
  t_boxBeingMade = outer;
  // A box ended by a close request answers what its cancelling button would have.
  return ClosePending() ? cancel : answer;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(g_messageBoxLock);
  return std::exchange(g_messageBoxHandler, std::move(handler));
}

}  // namespace fw
