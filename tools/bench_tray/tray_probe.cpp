// Benchmark driver: starts a tray program and prints the time until its notification-area icon
// exists (id 130), leaving the program running; or asks a running program to exit.
//   tray_probe <program.exe> [arg]  prints "launch_to_icon_ms <n>" and "pid <windows pid>"
//   tray_probe --exit <windows pid>  posts Exit to its windows and waits for it to end
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessWindows.h"

namespace {

constexpr UINT kIconId = 130;
constexpr UINT kExitCommand = 57665;

int Launch(const wchar_t* exe, const wchar_t* argument) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = std::wstring(L"\"") + exe + L"\"";
  if (argument) commandLine += std::wstring(L" ") + argument;
  const auto start = std::chrono::steady_clock::now();
  if (!::CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::printf("error cannot start program\n");
    return 1;
  }
  ::CloseHandle(info.hThread);
  for (;;) {
    for (HWND window : TopLevelWindowsOf(info.dwProcessId)) {
      if (TrayIconPresent(window, kIconId)) {
        const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        std::printf("launch_to_icon_ms %.1f\npid %lu\n", elapsed.count(), info.dwProcessId);
        ::CloseHandle(info.hProcess);
        return 0;
      }
    }
    if (::WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0 ||
        std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      std::printf("error no tray icon appeared\n");
      ::CloseHandle(info.hProcess);
      return 1;
    }
  }
}

int Exit(DWORD pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  for (HWND window : TopLevelWindowsOf(pid)) ::PostMessageW(window, WM_COMMAND, kExitCommand, 0);
  if (!process) return 0;
  const bool ended = ::WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  std::printf(ended ? "exited\n" : "error still running\n");
  return ended ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--exit") == 0)
    return Exit(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc == 2 || argc == 3) return Launch(argv[1], argc == 3 ? argv[2] : nullptr);
  std::printf("usage: tray_probe <program.exe> | --exit <pid>\n");
  return 2;
}
