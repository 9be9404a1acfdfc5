// Benchmark driver for the built-in alarm, on the real frame and message loop with the real
// wave-out output, against the stand-in automation server. Prints:
//   - how long a failed player start takes to be known (the failing activation alone);
//   - from Test Launch to the built-in alarm's sound started, with the player not registered;
//     the difference is the time from the known failure to the sound;
//   - from the playback check's second look falling due (fake clock) to the sound started.
// It works on a scratch copy of HKEY_CURRENT_USER, so the prefix's own settings stay as they are.
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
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

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The real output, with the moment each start returned.
class TimedSound final : public AlarmSound {
 public:
  bool Start(unsigned volume) override {
    asked = Steady::now();
    const bool opened = m_real.Start(volume);
    started = Steady::now();
    deviceOpened = opened;
    ++starts;
    return opened;
  }
  void SetVolume(unsigned volume) override { m_real.SetVolume(volume); }
  void Pause() override { m_real.Pause(); }
  void Resume() override { m_real.Resume(); }
  void Stop() override { m_real.Stop(); }

  Steady::time_point asked, started;
  bool deviceOpened = false;
  int starts = 0;

 private:
  BuiltInAlarm m_real;
};

HWND WakeUp() { return FindVisibleDialog(L"WAKE UP"); }

bool ClickStop() {
  HWND dialog = WakeUp();
  if (!dialog) return false;
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0);
  return true;
}

bool StopAll() {
  HWND dialog = WakeUp();
  if (dialog) ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0);
  return dialog == nullptr;
}

using bench::Figures;

CMainFrame* MakeFrame(Clock& clock, InputSource& input, AlarmSound& sound) {
  ScratchRegistry::SetDword(bench::kSettings, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(bench::kSettings, L"MuteOnReturn", 0);
  auto* frame = new CMainFrame(clock, input);  // owned by its window
  frame->SetAlarmSound(sound);
  frame->LoadFrame(IDR_MAINFRAME);
  frame->StartUp();
  return frame;
}

void EndFrame(CMainFrame* frame) {
  frame->DestroyWindow();
  if (fw::GetApp()) fw::GetApp()->m_pMainWnd = nullptr;
  // The main window's end posts the quit message; the next frame's dialogs must not see it.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void FailedStart(int runs) {
  standin::RunStandIn(L"/unregister");
  Figures known, toSound;
  for (int i = 0; i < runs; ++i) {
    const Steady::time_point before = Steady::now();
    try {
      ITunesSession::Instance().Acquire();
      ITunesSession::Instance().Release();
    } catch (const wruntime_error&) {
      known.samples.push_back(Ms(Steady::now() - before));
    }
  }
  TimedSound sound;
  CMainFrame* frame = MakeFrame(CMainFrame::SystemClockInstance(), CMainFrame::SystemInputInstance(), sound);
  for (int i = 0; i < runs; ++i) {
    const int startsBefore = sound.starts;
    Steady::time_point launched;
    ModalScript script;
    script.Then([&] { return sound.starts > startsBefore && WakeUp() != nullptr; }).Then(ClickStop);
    script.Finally(StopAll).Start(30s);
    launched = Steady::now();
    frame->PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
    fw::PumpMessagesUntil([&] { return script.Done() && !WakeUp() && frame->PlayerSettled(); }, 60000);
    if (sound.starts > startsBefore) toSound.samples.push_back(Ms(sound.started - launched));
  }
  EndFrame(frame);
  std::printf("wave-out device: %s\n", sound.deviceOpened ? "opened, the tone played" : "none (the open failed at once)");
  known.Print("failed player start known after (the failing activation)");
  toSound.Print("Test Launch to the built-in alarm started, player not registered");
  std::printf("failure known to sound: about %.1f ms (difference of the medians)\n",
              toSound.Median() - known.Median());
}

std::wstring g_journal;

long PlaysInJournal() {
  const auto journal = standin::ReadJournal(g_journal);
  return static_cast<long>(std::count(journal.begin(), journal.end(), L"Play"));
}

void FailedCheck(int runs) {
  standin::RunStandIn(L"/register");
  FakeClock clock{LocalTimeOn(1, 6, 0)};
  FakeInput input;
  TimedSound sound;
  CMainFrame* frame = MakeFrame(clock, input, sound);
  Figures toSound, toAsked;
  for (int i = 0; i < runs; ++i) {
    const int startsBefore = sound.starts;
    Steady::time_point due;
    int advanced = 0;
    const long playsBefore = PlaysInJournal();
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; })
        // The player's start answers in real time; the fake clock waits for it.
        .Then([&] { return frame->RingingSound() == Ringing::Sound::kPlayer; })
        // Up to the first look, which finds the player stopped and sends Play.
        .Then([&] {
          if (PlaysInJournal() > playsBefore) return true;
          clock.Advance(100ms);
          return false;
        })
        // 9.9 seconds of the 10 before the second look go by in steps; the last step makes it due.
        .Then([&] {
          if (advanced == 99) return true;
          clock.Advance(100ms);
          ++advanced;
          return false;
        })
        .Then([&] {
          due = Steady::now();
          clock.Advance(200ms);
          return true;
        })
        .Then([&] { return sound.starts > startsBefore; })
        .Then(ClickStop);
    script.Finally(StopAll).Start(30s);
    frame->PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
    fw::PumpMessagesUntil([&] { return script.Done(); }, 90000);
    if (sound.starts > startsBefore) {
      toSound.samples.push_back(Ms(sound.started - due));
      toAsked.samples.push_back(Ms(sound.asked - due));
    }
    if (script.TimedOut()) std::printf("run %d gave up at step %d\n", i, script.FailedStep());
    fw::PumpMessagesUntil([&] { return !WakeUp() && frame->PlayerSettled(); }, 5000);
  }
  EndFrame(frame);
  toSound.Print("playback check's second look due to the built-in alarm started (player never playing)");
  toAsked.Print("  of which: second look due to the sound asked to start");
}

}  // namespace

int wmain() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // figures as they come
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CChimewakeApp app;
    ScratchRegistry scratch;
    bench::WriteConfiguredSettings();

    const std::wstring folder = standin::MakeScratchFolder(L"rousely-bench-fallback");
    standin::Config config;
    config.journal = g_journal = folder + L"bench.journal";
    ::DeleteFileW(g_journal.c_str());
    config.playerState = L"never";
    config.library = {{{11, 22, 33, 44}, L"Morning", 1, false}};
    standin::WriteConfig(config, folder + L"bench.config");

    FailedStart(10);
    FailedCheck(5);

    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
  ::CoUninitialize();
  return 0;
}
