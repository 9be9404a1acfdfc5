// Benchmark driver for the alarm sequence, on the real frame, message loop, clock and input,
// against the stand-in automation server. Prints:
//   - the time from WM_ALARM_DUE to the wake-up dialog being visible;
//   - the ramp's real duration against its setting at 10, 30 and 120 seconds;
//   - the delay from an input event to the player's Pause.
// It works on a scratch copy of HKEY_CURRENT_USER, so the prefix's own settings stay as they are.
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "player/ITunesSession.h"
#include "res/resource.h"
#include "support/ModalScript.h"
#include "support/ScratchRegistry.h"
#include "tools/bench_support/BenchSupport.h"
#include "tools/fakeitunes/StandInControl.h"

DWORD g_instanceMutexError = 0;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::kSettings;
std::wstring g_journal;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

size_t CountLines(const std::wstring& line) {
  const auto journal = standin::ReadJournal(g_journal);
  return static_cast<size_t>(std::count(journal.begin(), journal.end(), line));
}

HWND WakeUp() { return FindVisibleDialog(L"WAKE UP"); }

// Answers every wake-up dialog with Stop; true once none is left.
bool StopAll() {
  HWND dialog = WakeUp();
  if (dialog) ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0);
  return dialog == nullptr;
}

bool ClickStop() {
  HWND dialog = WakeUp();
  if (!dialog) return false;
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0);
  return true;
}

// Lets the ramps end and return their use of the session.
void Settle() {
  fw::PumpMessagesUntil([] { return ITunesSession::Instance().UserCount() == 0; }, 30000);
}

// With `playerRunning`, the session is held throughout, as it is when the player is already up:
// the figures are then Rousely's own, without the stand-in's start-up (about a second under
// Wine, since each activation from idle starts a fresh stand-in process).
void DialogLatency(CMainFrame& frame, bool playerRunning) {
  if (playerRunning) ITunesSession::Instance().Acquire();
  frame.m_increaseVolume = false;
  frame.m_pauseOnAccess = false;
  std::vector<double> samples;
  for (int i = 0; i < 5; ++i) {
    Clock::time_point posted;
    ModalScript script;
    script
        .Then([&] {
          if (!WakeUp()) return false;
          samples.push_back(Ms(Clock::now() - posted));
          return true;
        })
        .Then(ClickStop);
    script.Finally(StopAll).Start(30s);
    posted = Clock::now();
    frame.PostMessage(WM_ALARM_DUE);
    fw::PumpMessagesUntil([&] { return script.Done(); }, 60000);
    if (!playerRunning) Settle();
  }
  if (playerRunning) {
    ITunesSession::Instance().Release();
    Settle();
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty())
    std::printf("alarm due to dialog visible (%s): median %.0f ms, worst %.0f ms (%zu runs)\n",
                playerRunning ? "player running" : "player started from idle", samples[samples.size() / 2],
                samples.back(), samples.size());
}

void RampDuration(CMainFrame& frame, int seconds) {
  frame.m_increaseVolume = true;
  frame.m_pauseOnAccess = false;
  frame.m_increaseSeconds = seconds;
  Clock::time_point started, finished;
  // Timed from the first step to the last, 69 of the 70 intervals, and scaled to all 70: the
  // ramp's own start is hidden behind the player's start-up.
  ModalScript script;
  script
      .Then([&] {
        if (CountLines(L"SoundVolume=31") == 0) return false;
        started = Clock::now();
        return true;
      })
      .Then([&] {
        if (CountLines(L"SoundVolume=100") == 0) return false;
        finished = Clock::now();
        return true;
      })
      .Then(ClickStop);
  script.Finally(StopAll).Start(std::chrono::seconds(seconds * 2 + 30));
  frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
  fw::PumpMessagesUntil([&] { return script.Done(); }, static_cast<DWORD>(seconds * 3000 + 60000));
  Settle();
  const double real = Ms(finished - started) / 1000.0 * 70.0 / 69.0;
  std::printf("ramp set to %3d s: lasted %.2f s (%+.1f%%)\n", seconds, real, (real - seconds) * 100.0 / seconds);
  ::DeleteFileW(g_journal.c_str());
}

void PauseDelay(CMainFrame& frame, int samplesWanted) {
  // As with the ramp on: the session stays held, so pausing reaches a running player.
  ITunesSession::Instance().Acquire();
  frame.m_increaseVolume = false;
  frame.m_pauseOnAccess = true;
  std::vector<double> samples;
  Clock::time_point moved;
  size_t pauses = 0, plays = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; });
  for (int i = 0; i < samplesWanted; ++i) {
    script
        .Then([&] {
          pauses = CountLines(L"Pause");
          plays = CountLines(L"Play");
          INPUT move{};
          move.type = INPUT_MOUSE;
          move.mi.dx = (i % 2) ? 3 : -3;
          move.mi.dwFlags = MOUSEEVENTF_MOVE;
          moved = Clock::now();
          ::SendInput(1, &move, sizeof(move));
          return true;
        })
        .Then([&] {
          if (CountLines(L"Pause") == pauses) return false;
          samples.push_back(Ms(Clock::now() - moved));
          return true;
        })
        // Ten quiet seconds, and the music plays again before the next touch.
        .Then([&] { return CountLines(L"Play") > plays; });
  }
  script.Then(ClickStop);
  script.Finally(StopAll).Start(30s);
  frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
  fw::PumpMessagesUntil([&] { return script.Done(); }, static_cast<DWORD>(samplesWanted * 15000 + 60000));
  ITunesSession::Instance().Release();
  Settle();
  if (script.TimedOut() || samples.empty()) {
    std::printf("input to pause: gave up at step %d after %zu samples (input did not reach the session?)\n",
                script.FailedStep(), samples.size());
    return;
  }
  std::sort(samples.begin(), samples.end());
  const size_t p95 = std::min(samples.size() - 1, static_cast<size_t>(samples.size() * 95 / 100));
  std::printf("input to pause: median %.0f ms, 95th percentile %.0f ms (%zu samples)\n", samples[samples.size() / 2],
              samples[p95], samples.size());
}

}  // namespace

int wmain() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // figures as they come
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CChimewakeApp app;
    ScratchRegistry scratch;
    bench::WriteConfiguredSettings();

    if (!standin::RunStandIn(L"/register")) {
      std::printf("cannot register the stand-in server\n");
      return 1;
    }
    const std::wstring folder = standin::MakeScratchFolder(L"rousely-bench");
    standin::Config config;
    config.journal = g_journal = folder + L"bench.journal";
    config.library = {{{11, 22, 33, 44}, L"Morning", 1, false}};
    standin::WriteConfig(config, folder + L"bench.config");

    auto* frame = new CMainFrame();  // owned by its window
    frame->LoadFrame(IDR_MAINFRAME);
    frame->StartUp();
    DialogLatency(*frame, false);
    DialogLatency(*frame, true);
    for (int seconds : {10, 30, 120}) RampDuration(*frame, seconds);
    PauseDelay(*frame, 12);
    frame->DestroyWindow();

    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
  ::CoUninitialize();
  return 0;
}
