// The player dies in the middle of a morning: the stand-in automation server is killed for real
// at a point of the alarm sequence (warm start, by-ids start, a ramp step, the playback check,
// the pause on access, the snooze), with the real frame on a real message loop and time moved
// only by the test. Each run checks that nothing hangs, the built-in alarm takes over while the
// alarm is unanswered, and the snooze that follows plays the playlist on a fresh server.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "KillPlans.h"
#include "app/AlarmFixture.h"
#include "app/ServerKiller.h"

namespace {

using namespace alarm_tests;
using namespace player_soak;
using player_kill::ServerKiller;
using namespace std::chrono_literals;

const AlarmEntry kMondaySeven(7, 0, 0x02, true);
constexpr auto kQuietStep = 500ms;
// Wall time one run may take before it counts as hung; a healthy one takes a few seconds.
constexpr DWORD kRunDeadlineMs = 120000;
// How long the frame's thread may leave a sent message unanswered.
constexpr UINT kAnswerTimeoutMs = 10000;

// Ends the process when a run hangs (a call that never returns), after saying which run it was,
// and notes when the frame's thread stops answering sent messages.
class Watchdog {
 public:
  Watchdog(std::string run, HWND frame) : m_run(std::move(run)), m_frame(frame) {
    m_thread = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool FrameStoppedAnswering() const { return m_unanswered; }

 private:
  void Watch() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunDeadlineMs);
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, 500ms, [this] { return m_done; })) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::printf("player-run %s: FAILED: hung for %lu s\n", m_run.c_str(), kRunDeadlineMs / 1000);
        std::fflush(stdout);
        ::TerminateProcess(::GetCurrentProcess(), 3);
      }
      lock.unlock();
      DWORD_PTR result = 0;
      if (::IsWindow(m_frame) &&
          !::SendMessageTimeoutW(m_frame, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result) &&
          ::GetLastError() == ERROR_TIMEOUT)
        m_unanswered = true;
      lock.lock();
    }
  }

  std::string m_run;
  HWND m_frame;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::atomic<bool> m_unanswered{false};
  std::thread m_thread;
};

class PlayerDiesTest : public AlarmTest, public testing::WithParamInterface<KillPlan> {
 protected:
  void SetUp() override {
    AlarmTest::SetUp();
    m_config.playerState = GetParam().playerStartsStopped ? L"stopped" : L"playing";
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
    m_killer.SetJournal(m_config.journal);
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({kMondaySeven}));
    ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
    ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 1);
    ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
    std::printf("player-run %s: %s\n", GetParam().name.c_str(), GetParam().Describe().c_str());
    std::fflush(stdout);
  }

  void TearDown() override {
    m_killer.Disarm();
    const bool failed = HasFailure();
    if (failed || std::getenv("ROUSELY_PLAYER_SOAK_VERBOSE")) {
      std::printf("  journal:");
      for (const auto& line : standin::ReadJournal(m_config.journal))
        std::printf(" %s |", std::string(line.begin(), line.end()).c_str());
      std::printf("\n  built-in alarm:");
      for (const auto& call : m_sound.calls) std::printf(" %s |", std::string(call.begin(), call.end()).c_str());
      std::printf("\n");
    }
    AlarmTest::TearDown();
    std::printf("player-run %s: %s\n", GetParam().name.c_str(), failed ? "FAILED" : "ok");
    std::fflush(stdout);
  }

  bool Sounding() const { return m_sound.sounding && !m_sound.paused; }
  std::chrono::milliseconds IntoRinging() {
    return std::chrono::milliseconds(m_clock.TickCount() - m_ringingTick);
  }

  // A server other than the killed one started after the kill, and was told to play the
  // playlist. A bare Play to a freshly started player is no music: it has nothing queued.
  bool MusicBack() const {
    if (!m_killer.Killed()) return false;
    const Lines journal = standin::ReadJournal(m_config.journal);
    bool freshServer = false;
    for (size_t i = m_killer.KilledAtLine(); i < journal.size(); ++i) {
      if (journal[i].rfind(L"start ", 0) == 0) freshServer = true;
      if (freshServer && journal[i] == L"Playlist[Morning].PlayFirstTrack") return true;
    }
    return false;
  }

  // Kills the server now when the plan says so for this point, or arms the journal watch.
  void KillAt(Point point) {
    const KillPlan& plan = GetParam();
    if (plan.point != point) return;
    if (plan.line.empty()) {
      EXPECT_TRUE(m_killer.KillNow()) << "no server to kill at " << NameOf(point);
    } else {
      m_killer.ArmOnLine(plan.line, plan.nth);
    }
  }

  ModalScript::Step AdvanceTo(std::chrono::milliseconds intoRinging, std::chrono::milliseconds step) {
    return [this, intoRinging, step] {
      if (IntoRinging() >= intoRinging) return true;
      m_clock.Advance(step);
      return false;
    };
  }
  ModalScript::Step Do(std::function<void()> action) {
    return [action = std::move(action)] {
      action();
      return true;
    };
  }

  // The journal lines from a given one on.
  Lines JournalFrom(size_t first) const {
    const Lines journal = standin::ReadJournal(m_config.journal);
    return first < journal.size() ? Lines(journal.begin() + static_cast<std::ptrdiff_t>(first), journal.end()) : Lines{};
  }

  ServerKiller m_killer;
  DWORD m_ringingTick = 0;
};

TEST_P(PlayerDiesTest, NoHangTheBuiltInAlarmTakesOverAndTheSnoozePlaysOnAFreshServer) {
  const KillPlan& plan = GetParam();
  Start();
  Watchdog watchdog(plan.name, m_frameWindow);

  // A minute ahead the player is started and the playlist looked up.
  if (!plan.line.empty()) KillAt(Point::kWarmStart);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 59));
  m_frame->CheckDue();
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 30000));
  if (plan.point == Point::kWarmStart) {
    // The warm start's calls are over; a kill that has not come yet comes now.
    m_killer.Disarm();
    if (!m_killer.Killed()) {
      EXPECT_TRUE(m_killer.KillNow());
    }
  }

  // The ringing: the ramp, the mouse moving and ten quiet seconds, the playback check, then the
  // sleeper waits (the alarm unanswered) until something sounds again, and snoozes.
  KillAt(Point::kByIds);
  KillAt(Point::kRampStep);
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; })
      // Time moves once something sounds: the player has answered the start, or failed.
      .Then(SomethingSounds())
      // The mouse moves mid-ramp, while the ramp and the playback check hold the player.
      .Then(AdvanceTo(4000ms, kRampInterval))
      .Then(Do([&] {
        KillAt(Point::kPause);
        // A resumed player plays, so a stopped one stays untouched for the check to find.
        if (!plan.playerStartsStopped) MoveTheMouse();
      }))
      .Then(AdvanceUntil([&] { return m_frame->PausedForAccess() || IntoRinging() > 6000ms; }, 50ms))
      // Quiet from now on: the music resumes ten seconds later.
      .Then([&] {
        if (plan.point != Point::kPlaybackCheck) return true;
        if (IntoRinging() < plan.at) {
          m_clock.Advance(std::min<std::chrono::milliseconds>(kQuietStep, plan.at - IntoRinging()));
          return false;
        }
        KillAt(Point::kPlaybackCheck);
        return true;
      })
      .Then(AdvanceTo(36000ms, kQuietStep))
      .Then(AdvanceUntil(
          [&] { return plan.point == Point::kSnooze || Sounding() || MusicBack() || IntoRinging() > 100s; },
          kQuietStep))
      .Then([&] {
        if (plan.point != Point::kSnooze) {
          EXPECT_TRUE(m_killer.Killed()) << "the kill never came";
          EXPECT_TRUE(Sounding() || MusicBack()) << "silence while the alarm is unanswered: neither the built-in "
                                                    "alarm nor a fresh player sounds";
        }
        KillAt(Point::kSnooze);
        return Click(IDOK);
      });
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  m_ringingTick = m_clock.TickCount();
  m_frame->CheckDue();
  first.Finally([] { return !Click(IDC_STOP); });
  first.Start();
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, m_frameWindow, WM_ALARM_DUE, WM_ALARM_DUE, PM_REMOVE));
  ::DispatchMessageW(&msg);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return (first.Done() || first.TimedOut()) && Settled(); }, kRunDeadlineMs));
  EXPECT_FALSE(first.TimedOut()) << "step " << first.FailedStep() << " never finished";
  m_killer.Disarm();
  ASSERT_TRUE(m_killer.Killed()) << "the kill never came";
  EXPECT_TRUE(m_boxes.calls.empty()) << "a message box while the built-in alarm could sound";
  ASSERT_TRUE(m_frame->Snoozing()) << "the snooze was lost";

  // The snooze: the player is started afresh and plays the playlist; the built-in alarm stays quiet.
  const size_t soundCallsBefore = m_sound.calls.size();
  const size_t journalBefore = m_killer.KilledAtLine();
  const std::optional<UtcMs> snoozeUntil = m_frame->SnoozeUntil();
  ASSERT_TRUE(snoozeUntil);
  const SYSTEMTIME snooze = ToLocal(m_clock.Zone(), *snoozeUntil);
  const size_t ringingLine = standin::ReadJournal(m_config.journal).size();
  ModalScript again;
  // Time stands until the fresh player has answered the start (it takes its real second to
  // start); the built-in alarm would take over on the test's clock otherwise.
  again.Then([] { return WakeUp() != nullptr; })
      .Then(SomethingSounds())
      .Then([this, moved = 0ms]() mutable {
        m_clock.Advance(kQuietStep);
        moved += kQuietStep;
        return moved >= 3s;
      })
      .Then([] { return Click(IDC_STOP); });
  again.Finally([] { return !Click(IDC_STOP); });
  RingSnoozeAt(snooze.wHour, snooze.wMinute, again);
  EXPECT_FALSE(again.TimedOut()) << "the snooze's step " << again.FailedStep() << " never finished";

  const Lines sinceKill = JournalFrom(journalBefore);
  const Lines ringing = JournalFrom(ringingLine);
  const DWORD server = standin::LastServerPid(standin::ReadJournal(m_config.journal));
  EXPECT_NE(0u, server);
  EXPECT_NE(m_killer.KilledPid(), server) << "no fresh server after the kill";
  EXPECT_TRUE(std::any_of(sinceKill.begin(), sinceKill.end(), [](const auto& l) { return l.rfind(L"start ", 0) == 0; }))
      << "COM started no new server";
  EXPECT_NE(ringing.end(), std::find(ringing.begin(), ringing.end(), L"Playlist[Morning].PlayFirstTrack"))
      << "the snooze did not play the playlist";
  const Lines snoozeSounds(m_sound.calls.begin() + static_cast<std::ptrdiff_t>(soundCallsBefore), m_sound.calls.end());
  EXPECT_EQ(snoozeSounds.end(), std::find_if(snoozeSounds.begin(), snoozeSounds.end(),
                                             [](const auto& call) { return call.rfind(L"Start", 0) == 0; }))
      << "the built-in alarm rang at the snooze although the fresh player plays";
  EXPECT_TRUE(m_boxes.calls.empty());

  // Everything given back: the fresh server ends, as it does when nobody holds it.
  LetTimeRunOn();
  EXPECT_TRUE(standin::WaitForProcessExit(server, 10000)) << "the fresh server is still held";
  EXPECT_FALSE(watchdog.FrameStoppedAnswering()) << "the frame's thread stopped answering";
}

std::vector<KillPlan> RandomPlans() {
  const char* runs = std::getenv("ROUSELY_PLAYER_SOAK_RUNS");
  const char* seed = std::getenv("ROUSELY_PLAYER_SOAK_SEED");
  const char* first = std::getenv("ROUSELY_PLAYER_SOAK_FIRST");
  std::vector<KillPlan> plans;
  if (!runs || !seed) return plans;
  const int from = first ? std::atoi(first) : 0;
  for (int index = from; index < from + std::atoi(runs); ++index)
    plans.push_back(RandomPlan(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)), index));
  return plans;
}

std::string PlanName(const testing::TestParamInfo<KillPlan>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Points, PlayerDiesTest, testing::ValuesIn(NamedPlans()), PlanName);
INSTANTIATE_TEST_SUITE_P(Random, PlayerDiesTest, testing::ValuesIn(RandomPlans()), PlanName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlayerDiesTest);

}  // namespace
