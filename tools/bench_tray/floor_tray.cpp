// The floor for Rousely's idle figures: the least a tray program can be. A hidden window, one
// notification-area icon, a message loop. Exit (command 57665) or WM_CLOSE ends it.
// With --minute-wait it also keeps one thread that wakes once a minute, which shows what a
// single timed wait costs under the platform the figures are taken on.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

constexpr UINT kIconId = 130;
constexpr UINT kCallback = WM_APP + 10;
constexpr UINT kExitCommand = 57665;

NOTIFYICONDATAW g_icon{};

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

}  // namespace

DWORD WINAPI MinuteWait(void*) {
  HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) ::WaitForSingleObject(never, 60000);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  if (commandLine && ::wcsstr(commandLine, L"--minute-wait"))
    ::CloseHandle(::CreateThread(nullptr, 0, MinuteWait, nullptr, 0, nullptr));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"RouselyFloorTray";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"Floor", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
  g_icon.cbSize = sizeof(g_icon);
  g_icon.hWnd = window;
  g_icon.uID = kIconId;
  g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_icon.uCallbackMessage = kCallback;
  g_icon.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  ::lstrcpynW(g_icon.szTip, L"Floor", 128);
  ::Shell_NotifyIconW(NIM_ADD, &g_icon);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
