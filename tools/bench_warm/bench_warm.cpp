// Benchmark driver for the warm start, on the real frame and message loop against the stand-in
// automation server. Prints the first track's lateness after the minute: from the minute check
// that finds the alarm due to the stand-in's journal showing PlayFirstTrack, with the player made
// ready at the check a minute before (warm) and started at the minute (cold); and for the second
// of two alarms a minute apart, which no check makes ready (the first one's Stop does). Time for
// the alarms comes from a fake clock; the lateness is measured in real time.
// It works on a scratch copy of HKEY_CURRENT_USER, so the prefix's own settings stay as they are.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "player/ITunesSession.h"
#include "res/resource.h"
#include "support/FakeClock.h"
#include "support/ModalScript.h"
#include "support/ScratchRegistry.h"
#include "tools/bench_support/BenchSupport.h"
#include "tools/fakeitunes/StandInControl.h"

DWORD g_instanceMutexError = 0;

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::kSettings;
constexpr wchar_t kFirstTrack[] = L"Playlist[Morning].PlayFirstTrack";
constexpr int kSamples = 6;  // of each kind; one alarm every four minutes, warm and cold taking turns

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

HWND WakeUp() { return FindVisibleDialog(L"WAKE UP"); }

bool StopAll() {
  HWND dialog = WakeUp();
  if (dialog) ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0);
  return dialog == nullptr;
}

// Watches the journal from its own thread, so the moment the first track is asked for is seen
// while the frame's thread is still busy with the sequence.
class FirstTrackWatch {
 public:
  explicit FirstTrackWatch(std::wstring journal) : m_journal(std::move(journal)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~FirstTrackWatch() {
    m_stop = true;
    m_thread.join();
  }
  // The moment the journal showed one more first track than `seen`; waits up to 30 s.
  bool WaitForMore(std::size_t seen, Steady::time_point& at) {
    const auto until = Steady::now() + 30s;
    while (Steady::now() < until) {
      if (m_count.load() > seen) {
        at = m_at.load();
        return true;
      }
      fw::PumpMessagesUntil([&] { return m_count.load() > seen; }, 5);
    }
    return false;
  }
  std::size_t Count() const { return m_count.load(); }

 private:
  void Run() {
    while (!m_stop) {
      const auto journal = standin::ReadJournal(m_journal);
      const auto count = static_cast<std::size_t>(std::count(journal.begin(), journal.end(), kFirstTrack));
      if (count > m_count.load()) {
        m_at = Steady::now();
        m_count = count;
      }
      ::Sleep(1);
    }
  }

  std::wstring m_journal;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_count{0};
  std::atomic<Steady::time_point> m_at{};
  std::thread m_thread;
};

}  // namespace

int wmain() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CChimewakeApp app;
    ScratchRegistry scratch;
    std::vector<AlarmEntry> alarms;
    for (int i = 0; i < 2 * kSamples; ++i) alarms.emplace_back(7, 4 * (i + 1), 0x02, true);
    // Pairs a minute apart, from 8:04 on.
    for (int i = 0; i < kSamples; ++i) {
      alarms.emplace_back(8, 4 * (i + 1), 0x02, true);
      alarms.emplace_back(8, 4 * (i + 1) + 1, 0x02, true);
    }
    bench::WriteConfiguredSettings();
    ScratchRegistry::SetDword(kSettings, L"IncreaseVolume", 0);  // the ramp's two calls come before the track
    ScratchRegistry::SetDword(kSettings, L"MuteOnReturn", 0);
    ScratchRegistry::SetRaw(kSettings, L"Alarms", REG_BINARY, EncodeAlarms(alarms));

    if (!standin::RunStandIn(L"/register")) {
      std::printf("cannot register the stand-in server\n");
      return 1;
    }
    const std::wstring folder = standin::MakeScratchFolder(L"rousely-bench-warm");
    standin::Config config;
    config.journal = folder + L"warm.journal";
    ::DeleteFileW(config.journal.c_str());
    config.library = {{{11, 22, 33, 44}, L"Morning", 1, false}};
    standin::WriteConfig(config, folder + L"warm.config");

    FakeClock clock(LocalTimeOn(1, 7, 0));
    FakeInput input;
    auto* frame = new CMainFrame(clock, input);  // owned by its window
    frame->LoadFrame(IDR_MAINFRAME);
    frame->StartUp();
    // The first minute check, which StartUp leaves to the frame's timer.
    MSG msg;
    while (::PeekMessageW(&msg, frame->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) ::DispatchMessageW(&msg);

    FirstTrackWatch watch(config.journal);
    bench::Figures warm, cold;
    for (int i = 0; i < 2 * kSamples; ++i) {
      const bool warmStart = i % 2 == 0;
      const int minute = 4 * (i + 1);
      if (warmStart) {
        clock.SetLocalTime(LocalTimeOn(1, 7, minute - 1));
        frame->CheckDue();
        // The player thread makes the player ready; the minute finds it so.
        fw::PumpMessagesUntil([&] { return frame->PlayerSettled(); }, 30000);
      }
      const std::size_t seen = watch.Count();
      ModalScript script;
      script.Then([&] { return watch.Count() > seen && StopAll(); });
      script.Finally(StopAll).Start(30s);
      clock.SetLocalTime(LocalTimeOn(1, 7, minute));
      const Steady::time_point minuteCheck = Steady::now();
      frame->CheckDue();
      Steady::time_point firstTrack;
      const bool played = watch.WaitForMore(seen, firstTrack);
      fw::PumpMessagesUntil([&] { return script.Done(); }, 30000);
      if (played)
        (warmStart ? warm : cold).samples.push_back(Ms(firstTrack - minuteCheck));
      else
        std::printf("7:%02d (%s): no first track seen\n", minute, warmStart ? "warm" : "cold");
      // Back to idle, so the next cold start starts the player afresh.
      fw::PumpMessagesUntil([&] { return !WakeUp() && frame->PlayerSettled(); }, 30000);
      standin::WaitForProcessExit(standin::LastServerPid(standin::ReadJournal(config.journal)), 10000);
    }
    // The first of a pair is made ready by the check before it and stopped once it plays; the
    // second's minute comes with no check in between.
    bench::Figures second;
    for (int i = 0; i < kSamples; ++i) {
      const int minute = 4 * (i + 1);
      clock.SetLocalTime(LocalTimeOn(1, 8, minute - 1));
      frame->CheckDue();
      fw::PumpMessagesUntil([&] { return frame->PlayerSettled(); }, 30000);
      for (int alarm = 0; alarm < 2; ++alarm) {
        const std::size_t seen = watch.Count();
        ModalScript script;
        script.Then([&] { return watch.Count() > seen && StopAll(); });
        script.Finally(StopAll).Start(30s);
        clock.SetLocalTime(LocalTimeOn(1, 8, minute + alarm));
        const Steady::time_point minuteCheck = Steady::now();
        frame->CheckDue();
        Steady::time_point firstTrack;
        const bool played = watch.WaitForMore(seen, firstTrack);
        fw::PumpMessagesUntil([&] { return script.Done(); }, 30000);
        // The Stop's warm start for the second, or the let-go after it.
        fw::PumpMessagesUntil([&] { return !WakeUp() && frame->PlayerSettled(); }, 30000);
        if (alarm == 0) continue;
        if (played)
          second.samples.push_back(Ms(firstTrack - minuteCheck));
        else
          std::printf("8:%02d (second of two): no first track seen\n", minute + 1);
      }
      standin::WaitForProcessExit(standin::LastServerPid(standin::ReadJournal(config.journal)), 10000);
    }
    std::printf("first track after the minute check (stand-in under Wine; goal: warm within 50 ms)\n");
    warm.Print("  warm start a minute before", "alarms");
    cold.Print("  from cold at the minute    ", "alarms");
    std::printf("The second of two alarms a minute apart: its first track after its minute (goal: under 50 ms)\n");
    second.Print("  made ready by the first one's Stop", "alarms");
    frame->DestroyWindow();

    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
  ::CoUninitialize();
  return 0;
}
