// The floor for Rousely's start and idle figures: the least a tray program can be. A hidden
// window, one notification-area icon, a message loop. Exit (command 57665) or WM_CLOSE ends it.
// With --minute-wait it also keeps one thread that wakes once a minute, which shows what a
// single timed wait costs under the platform the figures are taken on.
// Built twice: floor_tray in plain Win32, and floor_tray_cxx (FLOOR_CXX_RUNTIME) with the static
// C++ runtime linked and started, its wait a std::thread on a condition variable as Rousely's
// minute thread is; the difference between the two is what the C++ runtime costs.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#ifdef FLOOR_CXX_RUNTIME
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#endif

// Read from outside by tray_probe, as Rousely's are (app/StartupMarks.cpp): QueryPerformanceCounter
// at the entry, the window made, the icon added and the loop about to wait.
extern "C" {
__declspec(dllexport) volatile LONGLONG StartupMarks[4] = {};
}

namespace {

constexpr UINT kIconId = 130;
constexpr UINT kCallback = WM_APP + 10;
constexpr UINT kExitCommand = 57665;

NOTIFYICONDATAW g_icon{};

void Mark(int step) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  StartupMarks[step] = now.QuadPart;
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kExitCommand) ::DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::Shell_NotifyIconW(NIM_DELETE, &g_icon);
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

#ifdef FLOOR_CXX_RUNTIME
std::mutex g_waitLock;
std::condition_variable g_waitWake;

void StartMinuteWait() {
  std::thread([] {
    std::unique_lock lock(g_waitLock);
    for (;;) g_waitWake.wait_for(lock, std::chrono::minutes(1));
  }).detach();
}

void SetTip(const wchar_t* text) {
  const std::wstring tip(text);
  ::lstrcpynW(g_icon.szTip, tip.c_str(), 128);
}
#else
DWORD WINAPI MinuteWait(void*) {
  HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) ::WaitForSingleObject(never, 60000);
}

void StartMinuteWait() { ::CloseHandle(::CreateThread(nullptr, 0, MinuteWait, nullptr, 0, nullptr)); }

void SetTip(const wchar_t* text) { ::lstrcpynW(g_icon.szTip, text, 128); }
#endif

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  Mark(0);
  if (commandLine && ::wcsstr(commandLine, L"--minute-wait")) StartMinuteWait();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"RouselyFloorTray";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"Floor", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
  Mark(1);
  g_icon.cbSize = sizeof(g_icon);
  g_icon.hWnd = window;
  g_icon.uID = kIconId;
  g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_icon.uCallbackMessage = kCallback;
  g_icon.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  SetTip(L"Floor");
  ::Shell_NotifyIconW(NIM_ADD, &g_icon);
  Mark(2);
  Mark(3);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
