// Benchmark driver for the ringing, on the real frame, message loop, clock and input, against
// the stand-in automation server. Prints:
//   - the time from WM_ALARM_DUE to the WAKE UP window visible: player running, cold, hung;
//   - from Test Launch to sound with the player hung in each of its calls;
//   - the ramp's real duration against its setting at 10, 30 and 120 seconds;
//   - the delay from an input event to the player's Pause;
//   - the first Configure to the dialog shown with the player hung in its playlist listing, and
//     the frame's end with that call still stuck.
// It works on a scratch copy of HKEY_CURRENT_USER, so the prefix's own settings stay as they are.
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "player/BuiltInAlarm.h"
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

// This process's threads now (the stand-in server runs in a process of its own).
int CountThreads() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  ::CloseHandle(snapshot);
  return count;
}

bool ClickButton(int id) {
  HWND dialog = WakeUp();
  if (!dialog) return false;
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return true;
}

// The ringing is over and the player has done all it was asked.
void Settle(CMainFrame& frame) {
  fw::PumpMessagesUntil([&] { return !WakeUp() && frame.PlayerSettled(); }, 30000);
}

// A setting as the configuration dialog's OK would give it.
void SetOption(CMainFrame& frame, const wchar_t* name, DWORD value) {
  ScratchRegistry::SetDword(kSettings, name, value);
  frame.SendMessage(WM_SETTINGS_CHANGED);
}

std::wstring g_configFile;

void WriteStandIn(const std::vector<std::pair<std::wstring, long>>& hangs) {
  standin::Config config;
  config.journal = g_journal;
  config.library = {{{11, 22, 33, 44}, L"Morning", 1, false}};
  config.hangs = hangs;
  standin::WriteConfig(config, g_configFile);
}

// A hung stand-in ends only when killed; the next run starts a fresh one.
void KillHungServer() {
  if (const DWORD pid = standin::LastServerPid(standin::ReadJournal(g_journal))) standin::KillServer(pid);
}

// The built-in alarm's real output, with the moment each start returned.
class TimedSound final : public AlarmSound {
 public:
  bool Start(unsigned volume) override {
    const bool opened = m_real.Start(volume);
    started = Clock::now();
    ++starts;
    return opened;
  }
  void SetVolume(unsigned volume) override { m_real.SetVolume(volume); }
  void Pause() override { m_real.Pause(); }
  void Resume() override { m_real.Resume(); }
  void Stop() override { m_real.Stop(); }

  Clock::time_point started;
  int starts = 0;

 private:
  BuiltInAlarm m_real;
};

// The WAKE UP window's delay from the minute's WM_ALARM_DUE, with the player already running
// (held since a snooze), started from idle, or hung in its activation.
void DialogLatency(CMainFrame& frame, const char* how, const std::vector<std::pair<std::wstring, long>>& hangs,
                   bool running) {
  WriteStandIn(hangs);
  SetOption(frame, L"IncreaseVolume", 0);
  SetOption(frame, L"MuteOnReturn", 0);
  std::vector<double> samples;
  for (int i = 0; i < 5; ++i) {
    if (running) {
      // A snoozed ringing keeps its player: the next one finds it running.
      frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
      fw::PumpMessagesUntil([&] { return frame.RingingSound() == Ringing::Sound::kPlayer; }, 30000);
      ClickButton(IDOK);
      fw::PumpMessagesUntil([&] { return !WakeUp() && frame.PlayerSettled(); }, 30000);
    }
    const Clock::time_point posted = Clock::now();
    frame.PostMessage(WM_ALARM_DUE);
    if (fw::PumpMessagesUntil([] { return WakeUp() != nullptr; }, 30000)) samples.push_back(Ms(Clock::now() - posted));
    ClickButton(IDC_STOP);
    Settle(frame);
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty())
    std::printf("alarm due to WAKE UP visible (%s): median %.1f ms, worst %.1f ms (%zu runs)\n", how,
                samples[samples.size() / 2], samples.back(), samples.size());
}

// From Test Launch to something heard, with the player hung in one call: the built-in alarm
// when the hang keeps the music from starting, the music when it started before the hang.
void SoundWithHungPlayer(CMainFrame& frame, TimedSound& sound, const wchar_t* call, long successes) {
  WriteStandIn({{call, successes}});
  SetOption(frame, L"IncreaseVolume", 1);
  SetOption(frame, L"IncreaseTime", 10);
  SetOption(frame, L"MuteOnReturn", 0);
  const int startsBefore = sound.starts;
  const Clock::time_point launched = Clock::now();
  frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
  const bool heard = fw::PumpMessagesUntil(
      [&] { return sound.starts > startsBefore || frame.RingingSound() == Ringing::Sound::kPlayer; }, 40000);
  const double ms = Ms(Clock::now() - launched);
  const bool music = frame.RingingSound() == Ringing::Sound::kPlayer;
  ClickButton(IDC_STOP);
  Settle(frame);
  if (!heard) {
    std::printf("Test Launch to sound, player hung in %ls: nothing heard within 40 s\n", call);
    return;
  }
  std::printf("Test Launch to sound, player hung in %ls (after %ld): %.0f ms (%s)\n", call, successes,
              music ? ms : Ms(sound.started - launched), music ? "music" : "built-in alarm");
  KillHungServer();
}

void RampDuration(CMainFrame& frame, int seconds) {
  WriteStandIn({});
  SetOption(frame, L"IncreaseVolume", 1);
  SetOption(frame, L"IncreaseTime", static_cast<DWORD>(seconds));
  SetOption(frame, L"MuteOnReturn", 0);
  Clock::time_point started, finished;
  const int idleThreads = CountThreads();
  int ringingThreads = 0;
  const auto sampled = [&](auto done) {
    return [&, done] {
      ringingThreads = std::max(ringingThreads, CountThreads());
      return done();
    };
  };
  // Timed from the first step to the last, 69 of the 70 intervals, and scaled to all 70: the
  // ramp's own start is hidden behind the player's start-up.
  frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
  const DWORD limit = static_cast<DWORD>(seconds * 3000 + 60000);
  fw::PumpMessagesUntil(sampled([&] { return CountLines(L"SoundVolume=31") > 0; }), limit);
  started = Clock::now();
  fw::PumpMessagesUntil(sampled([&] { return CountLines(L"SoundVolume=100") > 0; }), limit);
  finished = Clock::now();
  ClickButton(IDC_STOP);
  Settle(frame);
  const double real = Ms(finished - started) / 1000.0 * 70.0 / 69.0;
  std::printf("ramp set to %3d s: lasted %.2f s (%+.1f%%)\n", seconds, real, (real - seconds) * 100.0 / seconds);
  std::printf("threads of the program's process: %d before the ringing, at most %d while ringing\n", idleThreads,
              ringingThreads);
  ::DeleteFileW(g_journal.c_str());
}

void PauseDelay(CMainFrame& frame, int samplesWanted) {
  WriteStandIn({});
  SetOption(frame, L"IncreaseVolume", 0);
  SetOption(frame, L"MuteOnReturn", 1);
  std::vector<double> samples;
  frame.PostMessage(WM_COMMAND, ID_TEST_LAUNCH);
  fw::PumpMessagesUntil([&] { return frame.RingingSound() == Ringing::Sound::kPlayer; }, 30000);
  for (int i = 0; i < samplesWanted; ++i) {
    const size_t pauses = CountLines(L"Pause");
    const size_t plays = CountLines(L"Play");
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = (i % 2) ? 3 : -3;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    const Clock::time_point moved = Clock::now();
    ::SendInput(1, &move, sizeof(move));
    if (!fw::PumpMessagesUntil([&] { return CountLines(L"Pause") > pauses; }, 5000)) break;
    samples.push_back(Ms(Clock::now() - moved));
    // Ten quiet seconds, and the music plays again before the next touch.
    if (!fw::PumpMessagesUntil([&] { return CountLines(L"Play") > plays; }, 20000)) break;
  }
  ClickButton(IDC_STOP);
  Settle(frame);
  if (samples.empty()) {
    std::printf("input to pause: no samples (input did not reach the program?)\n");
    return;
  }
  std::sort(samples.begin(), samples.end());
  const size_t p95 = std::min(samples.size() - 1, static_cast<size_t>(samples.size() * 95 / 100));
  std::printf("input to pause: median %.1f ms, 95th percentile %.1f ms (%zu samples)\n", samples[samples.size() / 2],
              samples[p95], samples.size());
}

// The first Configure of the run makes the dialog, which asks for the playlists: with the player
// stuck in the listing the dialog still shows at once. One run: only the first Configure asks.
void ConfigureWithHungPlayer(CMainFrame& frame) {
  WriteStandIn({{L"Playlists.Count", 0}});
  const Clock::time_point posted = Clock::now();
  frame.PostMessage(WM_COMMAND, ID_CONFIGURE);
  const bool shown = fw::PumpMessagesUntil([] { return FindVisibleDialog(L"Configure Alarms") != nullptr; }, 30000);
  const double ms = Ms(Clock::now() - posted);
  const bool hung = standin::WaitForHang(g_journal, 20000);
  if (shown)
    std::printf("Configure to the dialog shown with a hung player: %.1f ms (1 run; the listing %s)\n", ms,
                hung ? "hung in the player" : "never reached the player");
  else
    std::printf("Configure to the dialog shown with a hung player: not shown within 30 s\n");
  std::printf("(goal: under 500 ms)\n");
  if (HWND dialog = FindVisibleDialog(L"Configure Alarms")) ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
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
    g_journal = folder + L"bench.journal";
    g_configFile = folder + L"bench.config";
    WriteStandIn({});

    TimedSound sound;
    auto* frame = new CMainFrame();  // owned by its window
    frame->SetAlarmSound(sound);
    frame->LoadFrame(IDR_MAINFRAME);
    frame->StartUp();
    DialogLatency(*frame, "player running", {}, true);
    DialogLatency(*frame, "player started from idle", {}, false);
    DialogLatency(*frame, "player hung in its activation", {{L"Create", 0}}, false);
    KillHungServer();
    std::printf("(goal: under 100 ms in all three)\n");
    for (const auto& [call, successes] : std::vector<std::pair<const wchar_t*, long>>{
             {L"Create", 0}, {L"GetITObjectByID", 0}, {L"Playlist.PlayFirstTrack", 0}, {L"SoundVolume=", 1}})
      SoundWithHungPlayer(*frame, sound, call, successes);
    std::printf("(goal: under 10 s for each)\n");
    for (int seconds : {10, 30, 120}) RampDuration(*frame, seconds);
    PauseDelay(*frame, 20);
    std::printf("(goal: 95th percentile under 50 ms)\n");
    ConfigureWithHungPlayer(*frame);
    const auto closing = std::chrono::steady_clock::now();
    frame->DestroyWindow();
    std::printf("frame's end with the dialog's listing stuck: %.1f ms\n",
                Ms(std::chrono::steady_clock::now() - closing));
    KillHungServer();

    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }
  ::CoUninitialize();
  return 0;
}
