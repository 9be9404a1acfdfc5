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
#include <mutex>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "res/resource.h"
#include "support/ScratchRegistry.h"

DWORD g_instanceMutexError = 0;

namespace {

using Steady = std::chrono::steady_clock;

// The system clock, noting where in its minute the minute thread first reads the time after
// each wait, and how long it works before it waits again.
class MeasuringClock final : public ::Clock {
 public:
  SYSTEMTIME LocalTime() override { return m_system.LocalTime(); }
  DWORD TickCount() override { return m_system.TickCount(); }
  bool Wait(std::chrono::milliseconds duration, StopSignal& stop) override { return m_system.Wait(duration, stop); }
  const ZoneRule& Zone() override { return m_system.Zone(); }
  std::uint64_t AwakeMilliseconds() override { return m_system.AwakeMilliseconds(); }

  UtcMs UtcNow() override {
    const UtcMs now = m_system.UtcNow();
    std::lock_guard lock(m_mutex);
    if (m_woke && ::GetCurrentThreadId() == m_waiter) {
      m_woke = false;
      m_lateness.push_back(static_cast<double>(MsIntoLocalMinute(m_system.Zone(), now)));
      m_checkStarted = Steady::now();
      m_timing = true;
    }
    return now;
  }

  bool WaitOrWake(std::chrono::milliseconds duration, StopSignal& stop, WakeSignal& wake) override {
    {
      std::lock_guard lock(m_mutex);
      if (m_timing) m_checkCost.push_back(std::chrono::duration<double, std::milli>(Steady::now() - m_checkStarted).count());
      m_timing = false;
      m_waiter = ::GetCurrentThreadId();
    }
    const bool running = m_system.WaitOrWake(duration, stop, wake);
    std::lock_guard lock(m_mutex);
    m_woke = true;
    return running;
  }

  std::vector<double> Lateness() {
    std::lock_guard lock(m_mutex);
    return m_lateness;
  }
  std::vector<double> CheckCost() {
    std::lock_guard lock(m_mutex);
    return m_checkCost;
  }

 private:
  SystemClock m_system;
  std::mutex m_mutex;
  DWORD m_waiter = 0;
  bool m_woke = false, m_timing = false;
  Steady::time_point m_checkStarted;
  std::vector<double> m_lateness, m_checkCost;
};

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

    static MeasuringClock clock;
    auto* frame = new CMainFrame(clock, CMainFrame::SystemInputInstance());  // owned by its window
    frame->LoadFrame(IDR_MAINFRAME);
    frame->StartUp();
    std::printf("minute checks over %d s of real time\n", seconds);
    fw::PumpMessagesUntil([] { return false; }, static_cast<DWORD>(seconds) * 1000);
    // Only checks after a wait count: the one at start-up runs wherever in the minute that is.
    Print("check after the minute's start", clock.Lateness());
    Print("one check (10 alarms)", clock.CheckCost());
    frame->DestroyWindow();
  }
  ::CoUninitialize();
  return 0;
}
