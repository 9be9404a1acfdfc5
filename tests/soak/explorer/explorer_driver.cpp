// The shell restarting under the real rousely.exe: the process that owns the taskbar is ended
// and started again, and the program's icon and its tooltip must come back.
//   explorer_driver [--restarts N]   (default 1)
// Each restart: end the taskbar's process, start "explorer.exe /desktop=shell,1024x768", wait for
// a taskbar; then wait for the icon, which the program adds again on the "TaskbarCreated"
// broadcast. The shell may not send that broadcast; the driver then sends it itself and says so.
// Prints one line per restart, then the figures; exits 1 when the program crashed or hung, or
// when a shell came back and the icon did not.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "e2e/E2eSupport.h"
#include "support/ProgramSettings.h"
#include "res/resource.h"

namespace {

using namespace std::chrono_literals;

DWORD ShellProcess() {
  HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD pid = 0;
  if (tray) ::GetWindowThreadProcessId(tray, &pid);
  return pid;
}

bool EndProcess(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return false;
  const bool ended = ::TerminateProcess(process, 1) && ::WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

bool StartShell() {
  wchar_t windows[MAX_PATH] = {};
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring exe = std::wstring(windows) + L"\\explorer.exe";
  std::wstring commandLine = L"explorer.exe /desktop=shell,1024x768";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

void BroadcastTaskbarCreated() {
  const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

std::wstring Tooltip() {
  return HoverTooltipText({::GetSystemMetrics(SM_CXSCREEN) - 11, ::GetSystemMetrics(SM_CYSCREEN) - 11});
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c == L'\n' ? '|' : (c < 128 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int restarts = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--restarts" && i + 1 < argc) {
      restarts = std::max(1, _wtoi(argv[++i]));
    } else {
      std::fwprintf(stderr, L"usage: explorer_driver [--restarts N]\n");
      return 2;
    }
  }

  // An alarm that is set up already: no first-run dialog in the way.
  SetDwordSetting(L"BeenRun", 1);
  Process program(BesideThisProgram(L"rousely.exe"));
  const StartedProgram started = WaitForFrameAndIcon(program);
  if (!started.Up()) {
    std::printf("explorer: the program did not come up with its icon: %s\n", started.problem.c_str());
    return 1;
  }
  HWND frame = started.frame;
  const std::wstring tipBefore = Tooltip();
  std::printf("tooltip before: %s\n", Narrow(tipBefore).c_str());

  int attempted = 0, shellsBack = 0, restored = 0, tipsBack = 0, broadcastsSent = 0, survived = 0;
  bool failed = tipBefore.rfind(L"Rousely\n", 0) != 0;
  for (int round = 1; round <= restarts; ++round) {
    const DWORD shell = ShellProcess();
    if (!shell) {
      std::printf("restart %d: no taskbar left to end\n", round);
      break;
    }
    ++attempted;
    const bool ended = EndProcess(shell);
    const bool trayGone = WaitUntil([] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr; }, 10s);
    std::this_thread::sleep_for(500ms);
    const bool aliveWithoutShell = program.Running();
    const bool started = StartShell();
    const bool shellBack = started && WaitUntil([] { return ShellProcess() != 0; }, 15s);

    bool iconBack = false, byBroadcast = false;
    std::wstring tip;
    if (shellBack) {
      ++shellsBack;
      iconBack = WaitUntil([&] { return TrayIconPresent(frame, IDI_TRAY_ICON_ID); }, 5s);
      if (!iconBack) {
        // The program acts on the broadcast only; a shell that does not send it gets help here.
        BroadcastTaskbarCreated();
        ++broadcastsSent;
        byBroadcast = true;
        iconBack = WaitUntil([&] { return TrayIconPresent(frame, IDI_TRAY_ICON_ID); }, 5s);
      }
      if (iconBack) {
        ++restored;
        tip = Tooltip();
        if (tip == tipBefore) ++tipsBack;
      }
    } else {
      // No taskbar to come back to: the broadcast must still leave the program calm.
      BroadcastTaskbarCreated();
      ++broadcastsSent;
      byBroadcast = true;
      std::this_thread::sleep_for(1s);
    }
    const bool alive = program.Running();
    std::string tipText = "-";
    if (!tip.empty()) tipText = '"' + Narrow(tip).append(1, '"');
    if (alive && aliveWithoutShell) ++survived;
    if (!alive || !aliveWithoutShell || (shellBack && (!iconBack || tip != tipBefore))) failed = true;
    std::printf("restart %d: shell (pid %lu) %s, taskbar %s; %s; shell started again: %s, taskbar back: %s; icon %s%s; "
                "tooltip %s; program %s\n",
                round, shell, ended ? "ended" : "NOT ended", trayGone ? "gone" : "STILL THERE",
                aliveWithoutShell ? "the program ran on without it" : "THE PROGRAM ENDED WITH IT",
                started ? "yes" : "no", shellBack ? "yes" : "no", iconBack ? "back" : "not back",
                byBroadcast ? " (TaskbarCreated broadcast sent by this check)" : "",
                tipText.c_str(), alive ? "running" : "GONE");
    std::fflush(stdout);
    if (!shellBack) break;  // nothing left to restart
  }

  PostCommand(frame, ID_APP_EXIT);
  const bool exited = program.WaitForExit(5000);
  if (!exited) failed = true;
  std::printf("exit after the restarts: %s\n", exited ? "ended within 5 s" : "STILL RUNNING after 5 s");

  std::printf("explorer: restarts: %d of %d attempted, icons restored: %d (goal: M = N)\n", shellsBack, attempted,
              restored);
  std::printf("explorer: tooltips back as before: %d (goal: %d)\n", tipsBack, shellsBack);
  std::printf("explorer: shell ended under the program, program still running: %d of %d (goal: %d)\n", survived,
              attempted, attempted);
  std::printf("explorer: TaskbarCreated broadcasts sent by this check, not the shell: %d\n", broadcastsSent);
  if (attempted > 0 && shellsBack == 0)
    std::printf("explorer: the shell could not be started again on its desktop (a Wine limit, not a program fault)\n");
  return failed ? 1 : 0;
}
