// Benchmark driver: starts a tray program and times its start, leaving it running; lists a
// running program's modules for the memory map; or asks a running program to exit.
//   tray_probe <program.exe> [arg]  prints "launch_to_icon_ms <n>" (the icon as seen from
//       outside), "marks_ms <entry> <frame> <icon> <idle>" (the program's own StartupMarks,
//       when it exports them), "feature_dlls <entry> <frame> <icon> <idle>" (its StartupDlls, hex
//       bits, when it exports them) and "pid <windows pid>"; all times from just before CreateProcess
//   tray_probe --modules <windows pid>  prints "image|dll <first hex> <end hex> <name>" per module
//   tray_probe --exit <windows pid>  posts Exit to its windows and waits for it to end
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessModules.h"
#include "support/ProcessWindows.h"

namespace {

constexpr UINT kIconId = 130;
constexpr UINT kExitCommand = 57665;

class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (m_handle) ::CloseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

LONGLONG Now() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Milliseconds(LONGLONG from, LONGLONG to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Waits for the program's last mark and prints all four against the launch; nothing when the
// program exports no marks.
void PrintMarks(HANDLE process, LONGLONG launched) {
  if (!StartupMarksOf(process)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<std::vector<LONGLONG>> marks;
  while ((marks = StartupMarksOf(process)) && marks->back() == 0) {
    if (std::chrono::steady_clock::now() > deadline || ::WaitForSingleObject(process, 1) == WAIT_OBJECT_0) {
      std::printf("error start-up never finished\n");
      return;
    }
  }
  if (!marks) return;
  std::printf("marks_ms");
  for (LONGLONG mark : *marks) std::printf(" %.1f", mark ? Milliseconds(launched, mark) : -1.0);
  std::printf("\n");
  // Which of the program's feature DLLs each step found loaded, as bits of its own list.
  if (const std::optional<std::vector<DWORD>> dlls = StartupDllsOf(process)) {
    std::printf("feature_dlls");
    for (DWORD bits : *dlls) std::printf(" %lx", bits);
    std::printf("\n");
  }
}

int Launch(const wchar_t* exe, const wchar_t* argument) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = std::wstring(L"\"") + exe + L"\"";
  if (argument) commandLine += std::wstring(L" ") + argument;
  const LONGLONG launched = Now();
  if (!::CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::printf("error cannot start program\n");
    return 1;
  }
  ::CloseHandle(info.hThread);
  Handle process(info.hProcess);
  for (;;) {
    for (HWND window : TopLevelWindowsOf(info.dwProcessId)) {
      if (TrayIconPresent(window, kIconId)) {
        std::printf("launch_to_icon_ms %.1f\n", Milliseconds(launched, Now()));
        PrintMarks(process.get(), launched);
        std::printf("pid %lu\n", info.dwProcessId);
        return 0;
      }
    }
    if (::WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0 || Milliseconds(launched, Now()) > 60000) {
      std::printf("error no tray icon appeared\n");
      return 1;
    }
  }
}

int PrintModules(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.get()) return 1;
  const std::vector<HMODULE> modules = ProcessModules(process.get());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    MODULEINFO module{};
    wchar_t path[MAX_PATH] = L"";
    if (!::GetModuleInformation(process.get(), modules[i], &module, sizeof(module))) continue;
    ::GetModuleBaseNameW(process.get(), modules[i], path, MAX_PATH);
    const auto first = reinterpret_cast<std::uintptr_t>(module.lpBaseOfDll);
    std::printf("%s %llx %llx %ls\n", i == 0 ? "image" : "dll", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + module.SizeOfImage), path);
  }
  return modules.empty() ? 1 : 0;
}

int Exit(DWORD pid) {
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  for (HWND window : TopLevelWindowsOf(pid)) ::PostMessageW(window, WM_COMMAND, kExitCommand, 0);
  if (!process.get()) return 0;
  const bool ended = ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
  std::printf(ended ? "exited\n" : "error still running\n");
  return ended ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--exit") == 0)
    return Exit(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc == 3 && std::wcscmp(argv[1], L"--modules") == 0)
    return PrintModules(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc == 2 || argc == 3) return Launch(argv[1], argc == 3 ? argv[2] : nullptr);
  std::printf("usage: tray_probe <program.exe> [arg] | --modules <pid> | --exit <pid>\n");
  return 2;
}
