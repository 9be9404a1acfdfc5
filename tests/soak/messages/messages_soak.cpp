// Bad input to the windows: from another process, the real rousely.exe gets every message it
// defines for itself (its WM_APP ones and the registered "TaskbarCreated"), raw input, and
// WM_COMMAND with its own and random command ids, all with random and extreme parameters, posted
// to its hidden frame and to whatever windows those messages open. It must stay alive and answer
// throughout, keep its tray icon, and still end within 2 s on Exit.
//
//   ROUSELY_MESSAGES_COUNT    messages to post (2000 by default, the CI version)
//   ROUSELY_MESSAGES_SECONDS  when set, post for this long instead
//   ROUSELY_MESSAGES_SEED     the random seed (a fresh one is printed otherwise)
//   ROUSELY_MESSAGES_JUDGE    1: Exit must end the program within 2 s (the soak's goal); otherwise
//                             it must end it at all (within 20 s), which holds on a busy machine
//   ROUSELY_MESSAGES_PLAYER   1: the stand-in player is registered, so ringings go through COM
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "support/ProgramProcess.h"
#include "support/ProgramSettings.h"
#include "support/StandInMorning.h"
#include "support/TestEnvironment.h"
#include "framework/Handles.h"
#include "player/PlaylistIds.h"
#include "res/resource.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;

// The frame's own messages, WM_APP + 10 to + 25, and the raw input it watches while a ringing is
// up (whose handle, posted from here, is none the system gave).
constexpr UINT kAppMessages[] = {WM_APP + 10, WM_APP + 11, WM_APP + 12, WM_APP + 13, WM_APP + 14,
                                 WM_APP + 17, WM_APP + 18, WM_APP + 19, WM_APP + 20, WM_APP + 21,
                                 WM_APP + 22, WM_APP + 24, WM_APP + 25, WM_INPUT};
constexpr UINT kAlarmDue = WM_APP + 12;
constexpr UINT kTrayCallback = WM_APP + 10;

// Every command and control id of the program's resources but Exit, and the dialog answers.
constexpr UINT kProgramIds[] = {
    ID_CONFIGURE,       ID_SHOW_SNOOZE,     ID_TEST_LAUNCH,   ID_ENABLE_ALARM,   ID_CANCEL_SNOOZE, ID_SKIP_NEXT_ALARM,
    ID_FILE_CLOSE,
    ID_FILE_NEW_FRAME,  ID_EDIT_COPY,       ID_EDIT_CUT,      ID_EDIT_PASTE,     ID_EDIT_UNDO,     ID_APP_ABOUT,
    ID_NEXT_PANE,       ID_PREV_PANE,       IDC_SHUFFLE,      IDC_ALARM_LIST,    IDC_HOUR,         IDC_MINUTE,
    IDC_REFRESH,        IDC_PLAYLIST,       IDC_RAMP_SLIDER,  IDC_INCREASE_VOLUME, IDC_MINIMIZE,   IDC_RUN_AT_STARTUP,
    IDC_ENABLE_SNOOZE,  IDC_PAUSE_ON_ACCESS, IDC_SNOOZE_EDIT, IDC_SNOOZE_SPIN,   IDC_MINUTES_LABEL, IDC_SNOOZE_LABEL,
    IDC_SUNDAY,         IDC_WEDNESDAY,      IDC_SATURDAY,     IDC_MONDAY,        IDC_THURSDAY,     IDC_FRIDAY,
    IDC_TUESDAY,        IDC_ADD,            IDC_DELETE,       IDC_TIME_LABEL,    IDC_COLON_LABEL,  IDC_SCHEDULE_GROUP,
    IDC_ENABLE_ALARM,   IDC_FALLBACK_SOUND, IDC_RESTORE_VOLUME, IDC_WAKE_COMPUTER, IDC_STOP,       IDC_DONATE,
    IDOK,               IDCANCEL,           IDABORT,          IDRETRY,           IDIGNORE,         IDYES,
    IDNO,               IDR_MAINFRAME,      IDR_TRAYMENU,     IDD_ABOUTBOX,      IDD_CONFIG,       IDD_SNOOZE};

// What the shell's tray callbacks carry in lParam's low word.
constexpr UINT kTrayEvents[] = {WM_MOUSEMOVE,  WM_LBUTTONDOWN, WM_LBUTTONUP,       WM_LBUTTONDBLCLK,     WM_RBUTTONDOWN,
                                WM_RBUTTONUP,  WM_CONTEXTMENU, NIN_SELECT,         NIN_KEYSELECT,        NIN_BALLOONSHOW,
                                NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK, NIN_POPUPOPEN, NIN_POPUPCLOSE};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class Abuser {
 public:
  Abuser(DWORD processId, HWND frame, unsigned seed) : m_processId(processId), m_frame(frame), m_random(seed) {}

  // A parameter: zero, the extremes, small numbers, huge ones, and addresses that point nowhere.
  std::uint64_t Parameter() {
    switch (Below(10)) {
      case 0: return 0;
      case 1: return ~std::uint64_t{0};
      case 2: {
        constexpr std::uint64_t extremes[] = {1, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000, 0x7fffffffffffffff,
                                              0x8000000000000000, 0xfffffffffffffffe, 0xffff, 0x10000};
        return extremes[Below(std::size(extremes))];
      }
      case 3: return Below(200);
      case 4: return Below(0x10000);
      case 5: return 0x10000 + Below(0x7fff0000) * 16;                  // looks like a user address
      case 6: return 0xffff800000000000 + (std::uint64_t{m_random()} << 4);  // looks like a kernel one
      case 7: return reinterpret_cast<std::uint64_t>(&m_random);        // this process's, not the program's
      default: return (std::uint64_t{m_random()} << 32) | m_random();
    }
  }

  // One random message to one of the program's windows; Exit is never among them.
  Posted Next() {
    HWND target = m_frame;
    if (Below(100) >= 55 && !m_windows.empty()) target = m_windows[Below(m_windows.size())];
    Posted p{target, 0, 0, 0};
    const std::uint32_t kind = Below(100);
    if (kind < 40) {
      p.message = kAppMessages[Below(std::size(kAppMessages))];
      p.wParam = Parameter();
      p.lParam = static_cast<LPARAM>(Parameter());
      if (p.message == kTrayCallback && Below(2) == 0) {
        const UINT event = kTrayEvents[Below(std::size(kTrayEvents))];
        const WPARAM id = Below(4) ? IDI_TRAY_ICON_ID : Parameter();
        if (Below(2)) {
          // As the shell sends them in the layout the program asks for (version 4): the event
          // and the icon's id in lParam, the point in wParam.
          p.wParam = Parameter();
          p.lParam = static_cast<LPARAM>(MAKELONG(event, id));
        } else {
          // The older layout: the icon's id, and the event with or without coordinates above it.
          p.wParam = id;
          p.lParam = event | (Below(2) ? 0 : (Parameter() << 16));
        }
      }
    } else if (kind < 45) {
      p.message = m_taskbarCreated;
      p.wParam = Parameter();
      p.lParam = static_cast<LPARAM>(Parameter());
    } else if (kind < 48) {
      p.message = WM_APP + Below(0x4000);  // numbers the program never defined
      p.wParam = Parameter();
      p.lParam = static_cast<LPARAM>(Parameter());
    } else {
      p.message = WM_COMMAND;
      UINT id = Below(3) ? kProgramIds[Below(std::size(kProgramIds))] : Below(0x10000);
      if (id == ID_APP_EXIT) id = ID_CONFIGURE;
      UINT code = 0;
      switch (Below(4)) {
        case 0: code = 0; break;  // a menu item or a click
        case 1: code = 1; break;  // an accelerator, or a list box's selection change
        case 2: code = Below(0x10000); break;
        default: {
          constexpr UINT codes[] = {BN_DOUBLECLICKED, EN_CHANGE, EN_KILLFOCUS, CBN_SELCHANGE, CBN_DROPDOWN, LBN_DBLCLK};
          code = codes[Below(std::size(codes))];
        }
      }
      p.wParam = MAKEWPARAM(id, code);
      // From no control, from the real control of that id, or from a handle that is none.
      switch (Below(3)) {
        case 0: p.lParam = 0; break;
        case 1: p.lParam = reinterpret_cast<LPARAM>(::GetDlgItem(target, static_cast<int>(id))); break;
        default: p.lParam = static_cast<LPARAM>(Parameter());
      }
    }
    return p;
  }

  // The program's windows now: its top-level ones (hidden included) and the controls of its
  // dialogs.
  void Refresh() {
    m_windows.clear();
    for (HWND window : TopLevelWindowsOf(m_processId)) {
      m_windows.push_back(window);
      for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (Below(4) == 0) m_windows.push_back(child);
    }
  }

  std::uint32_t Below(std::size_t bound) { return static_cast<std::uint32_t>(m_random() % bound); }

 private:
  DWORD m_processId;
  HWND m_frame;
  std::mt19937 m_random;
  std::vector<HWND> m_windows;
  const UINT m_taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
};

std::string Describe(const Posted& p) {
  char text[160];
  std::snprintf(text, sizeof(text), "to %p message 0x%04x wParam 0x%llx lParam 0x%llx", static_cast<void*>(p.window),
                p.message, static_cast<unsigned long long>(p.wParam), static_cast<unsigned long long>(p.lParam));
  return text;
}

bool Answers(HWND window) {
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 10000, &result) != 0;
}

// A user at the keyboard: answers what the messages opened when too much of it is up, so that
// the stream keeps reaching the frame and the windows change.
void Tidy(DWORD processId, HWND frame, Abuser& abuser) {
  int dialogs = 0;
  for (HWND window : TopLevelWindowsOf(processId)) {
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    if (!::IsWindowVisible(window)) continue;
    if (std::wstring(className) == L"#32768") {
      // The tray menu: closed again now and then.
      if (abuser.Below(3) == 0) ::PostMessageW(frame, WM_CANCELMODE, 0, 0);
      continue;
    }
    if (std::wstring(className) == L"#32770") ++dialogs;
  }
  if (dialogs <= 6) return;
  for (HWND window : TopLevelWindowsOf(processId)) {
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    if (std::wstring(className) != L"#32770" || !::IsWindowVisible(window) || !::IsWindowEnabled(window)) continue;
    for (int answer : {IDC_STOP, IDCANCEL, IDNO, IDOK}) ClickButton(window, answer);
  }
}

// Waits until the process has used no processor time for half a second.
void WaitUntilIdle(DWORD processId, std::chrono::seconds timeout) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return;
  auto cpu = [&] {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::uint64_t{0};
    return (std::uint64_t{kernel.dwHighDateTime} << 32 | kernel.dwLowDateTime) +
           (std::uint64_t{user.dwHighDateTime} << 32 | user.dwLowDateTime);
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::uint64_t before = cpu();
  int quiet = 0;
  while (quiet < 5 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    const std::uint64_t now = cpu();
    quiet = now == before ? quiet + 1 : 0;
    before = now;
  }
  ::CloseHandle(process);
}

// The program's visible windows, by class and title, for a failure's message.
std::string OpenWindows(DWORD processId) {
  std::string text;
  for (HWND window : TopLevelWindowsOf(processId)) {
    if (!::IsWindowVisible(window)) continue;
    char className[64] = {}, title[64] = {};
    ::GetClassNameA(window, className, sizeof(className));
    ::GetWindowTextA(window, title, sizeof(title));
    text += std::string(text.empty() ? "" : ", ") + className + " \"" + title + "\"";
  }
  return text.empty() ? "nothing" : text;
}

// Every thread's stack in the log, by Wine's debugger (pauses the program while it looks).
void ShowEveryThread() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = ::GetStdHandle(STD_OUTPUT_HANDLE);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = L"winedbg.exe --command \"bt all\"";
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return;
  const fw::UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  ::WaitForSingleObject(process.get(), 60000);
}

TEST(BadInput, TheProgramStaysAliveAnswersKeepsItsIconAndExits) {
  // With the stand-in, "Morning" plays through the player over COM; without it (the default)
  // every ringing finds no player and sounds the built-in alarm.
  const bool withPlayer = EnvInt("ROUSELY_MESSAGES_PLAYER", 0) != 0;
  if (withPlayer) {
    ASSERT_TRUE(standin::RunStandIn(L"/register"));
  }
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-messages");
  standin::Config config;
  config.journal = folder + L"messages.journal";
  config.library = MorningLibrary();
  if (withPlayer) {
    ASSERT_TRUE(standin::WriteConfig(config, folder + L"messages.config"));
  }
  ChooseMorningInSettings();
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"IncreaseTime", 10);

  const int count = EnvInt("ROUSELY_MESSAGES_COUNT", 2000);
  const int seconds = EnvInt("ROUSELY_MESSAGES_SECONDS", 0);
  const unsigned seed = static_cast<unsigned>(EnvInt("ROUSELY_MESSAGES_SEED", 0)) != 0
                            ? static_cast<unsigned>(EnvInt("ROUSELY_MESSAGES_SEED", 0))
                            : std::random_device{}();
  std::printf("messages: seed %u\n", seed);
  std::fflush(stdout);

  Process program(BesideThisProgram(L"rousely.exe"));
  const StartedProgram started = WaitForFrameAndIcon(program);
  ASSERT_TRUE(started.Up()) << started.problem;
  HWND frame = started.frame;

  Abuser abuser(program.Id(), frame, seed);
  std::deque<Posted> last;
  int posted = 0;
  bool alive = true;
  std::string failure;
  const auto began = std::chrono::steady_clock::now();
  auto more = [&] {
    if (seconds > 0) return std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds);
    return posted < count;
  };
  while (alive && more()) {
    if (posted % 25 == 0) {
      if (!program.Running()) {
        failure = "the program ended";
        alive = false;
        break;
      }
      if (!Answers(frame)) {
        failure = "the frame did not answer WM_NULL within 10 s";
        alive = false;
        break;
      }
      Tidy(program.Id(), frame, abuser);
      abuser.Refresh();
    }
    Posted p = abuser.Next();
    // Now and then a burst of one message, as a stuck sender would make: ringings stacking up.
    const int repeat = abuser.Below(400) == 0 ? 20 + static_cast<int>(abuser.Below(80)) : 1;
    if (repeat > 1 && abuser.Below(2) == 0) p = {frame, kAlarmDue, abuser.Parameter(), 0};
    for (int i = 0; i < repeat; ++i) {
      if (!::PostMessageW(p.window, p.message, p.wParam, p.lParam) && !::IsWindow(p.window)) break;  // gone meanwhile
      ++posted;
      last.push_back(p);
      if (last.size() > 30) last.pop_front();
    }
  }
  double drainSeconds = 0;
  if (alive) {
    // What is still queued gets its chance to do harm before the verdict: the program has had
    // its say once it has used no processor time for a while.
    const auto drainFrom = std::chrono::steady_clock::now();
    WaitUntilIdle(program.Id(), 120s);
    drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - drainFrom).count();
    if (!program.Running()) {
      failure = "the program ended";
      alive = false;
    } else if (!Answers(frame)) {
      failure = "the frame did not answer WM_NULL within 10 s";
      alive = false;
    }
  }
  const bool iconThere = alive && TrayIconPresent(frame, IDI_TRAY_ICON_ID);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  bool exited = false;
  DWORD exitCode = 0;
  double exitSeconds = 0;
  std::string openAtExit;
  bool endedLate = false;
  if (alive) {
    openAtExit = OpenWindows(program.Id());
    const auto exitAsked = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - exitAsked).count(); };
    PostCommand(frame, ID_APP_EXIT);
    // When the frame went tells a slow close from a slow end of the process.
    double frameGone = -1, processGone = -1;
    bool shown = false;
    while (elapsed() < 20) {
      if (frameGone < 0 && !::IsWindow(frame)) frameGone = elapsed();
      if (program.WaitForExit(20)) {
        processGone = elapsed();
        if (frameGone < 0) frameGone = processGone;
        break;
      }
      if (!shown && elapsed() > 3 && EnvInt("ROUSELY_MESSAGES_JUDGE", 0) != 0) {
        // A slow end: where every thread waits, for the log.
        std::printf("messages: the %s is still there 3 s after Exit; the threads now:\n",
                    frameGone < 0 ? "frame" : "process");
        std::fflush(stdout);
        ShowEveryThread();
        shown = true;
      }
    }
    exited = processGone >= 0 && processGone <= 2.0;
    endedLate = processGone > 2.0;
    exitSeconds = processGone >= 0 ? processGone : elapsed();
    if (frameGone < 0) frameGone = exitSeconds;
    if (exited || endedLate) exitCode = program.ExitCode();
    if (!exited)
      std::printf("messages: Exit: the frame was gone after %.1f s, the process %s after %.1f s; open when it was asked: %s\n",
                  frameGone, endedLate ? "ended" : "still running", exitSeconds, openAtExit.c_str());
  }

  std::printf("messages: posted: %d in %.0f s (seed %u), program alive and responding: %s (goal: yes)\n", posted, took,
              seed, alive ? "yes" : "no");
  std::printf("messages: the program was busy with the queued messages for %.1f s after the last was posted\n",
              drainSeconds);
  std::printf("messages: tray icon still there: %s (goal: yes)\n", iconThere ? "yes" : "no");
  std::printf("messages: clean Exit afterwards: %s (goal: yes, within 2 s with exit code 0)\n",
              exited && exitCode == 0 ? "yes" : "no");
  if (exited || endedLate) std::printf("messages: Exit took %.2f s, exit code %lu\n", exitSeconds, exitCode);
  if (!alive) {
    std::printf("messages: FAILED: %s; seed %u; the last messages posted:\n", failure.c_str(), seed);
    for (const Posted& p : last) std::printf("messages:   %s\n", Describe(p).c_str());
  }
  std::fflush(stdout);

  EXPECT_TRUE(alive) << failure << " (seed " << seed << ")";
  EXPECT_TRUE(iconThere);
  if (EnvInt("ROUSELY_MESSAGES_JUDGE", 0) != 0) {
    EXPECT_TRUE(exited) << "Exit did not end the program within 2 s";
  } else {
    EXPECT_TRUE(exited || endedLate) << "Exit did not end the program";
  }
  EXPECT_EQ(0u, exitCode);
  if (withPlayer) {
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
}

}  // namespace
