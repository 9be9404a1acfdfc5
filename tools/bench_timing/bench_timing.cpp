// Benchmark driver for the minute check, on the real frame, message loop, system clock and zone.
// Prints, over BENCH_TIMING_SECONDS of real time (default 600):
//   - how late each check runs after the start of its minute (median, 95th percentile, worst);
//   - how long one check takes, with a week of alarms scheduled.
// The alarm is switched off, so every check runs in full and nothing rings. It works on a scratch
// copy of HKEY_CURRENT_USER, so the prefix's own settings stay as they are.
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "res/resource.h"
#include "support/ScratchRegistry.h"

DWORD g_instanceMutexError = 0;

namespace {

using Steady = std::chrono::steady_clock;

// Runs the frame's loop for the given time, noting for each firing of its window timer that
// brought the minute check where in its minute it came and how long the check took.
struct CheckTimes {
  std::vector<double> lateness, cost;
};

CheckTimes WatchChecks(CMainFrame& frame, Clock& clock, DWORD milliseconds) {
  CheckTimes times;
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) break;
    MSG msg;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
      continue;
    }
    const std::optional<std::int64_t> check = frame.Timers().At(kMinuteCheckTimer);
    const UtcMs at = clock.UtcNow();
    const bool checking = msg.hwnd == frame.m_hWnd && msg.message == WM_TIMER &&
                          msg.wParam == TimerService::kWindowTimer && check && *check <= at;
    const Steady::time_point started = Steady::now();
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    // The check at start-up, posted, runs wherever in the minute that is: only the timer's count.
    if (!checking) continue;
    times.lateness.push_back(static_cast<double>(MsIntoLocalMinute(clock.Zone(), at)));
    times.cost.push_back(std::chrono::duration<double, std::milli>(Steady::now() - started).count());
  }
  return times;
}

void Print(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(samples.begin(), samples.end());
  const size_t p95 = std::min(samples.size() - 1, static_cast<size_t>(samples.size() * 95 / 100));
  std::printf("%s: median %.1f ms, 95th percentile %.1f ms, worst %.1f ms (%zu checks)\n", what,
              samples[samples.size() / 2], samples[p95], samples.back(), samples.size());
}

}  // namespace

int wmain() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char* env = std::getenv("BENCH_TIMING_SECONDS");
  const int seconds = env ? std::max(60, std::atoi(env)) : 600;
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CChimewakeApp app;
    ScratchRegistry scratch;
    ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
    ScratchRegistry::SetDword(L"Software\\Brackenfold\\Rousely", L"BeenRun", 1);
    ScratchRegistry::SetDword(L"Software\\Brackenfold\\Rousely", L"AlarmEnabled", 0);
    // Three alarms a day on every weekday, and a few on single days: a busy week.
    std::vector<AlarmEntry> alarms{AlarmEntry(6, 30, 0x3e, true), AlarmEntry(7, 0, 0x7f, true),
                                   AlarmEntry(21, 45, 0x7f, true)};
    for (int day = 0; day < 7; ++day) alarms.push_back(AlarmEntry(9 + day, 15, static_cast<std::uint8_t>(1 << day), true));
    ScratchRegistry::SetRaw(L"Software\\Brackenfold\\Rousely", L"Alarms", REG_BINARY, EncodeAlarms(alarms));

    Clock& clock = CMainFrame::SystemClockInstance();
    auto* frame = new CMainFrame(clock, CMainFrame::SystemInputInstance());  // owned by its window
    frame->LoadFrame(IDR_MAINFRAME);
    frame->StartUp();
    std::printf("minute checks over %d s of real time\n", seconds);
    const CheckTimes times = WatchChecks(*frame, clock, static_cast<DWORD>(seconds) * 1000);
    Print("check after the minute's start", times.lateness);
    Print("one check (10 alarms)", times.cost);
    frame->DestroyWindow();
  }
  ::CoUninitialize();
  return 0;
}
