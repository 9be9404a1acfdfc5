// A player that is alive but never answers: the stand-in hangs in a chosen call (its activation
// or a member). On the real frame and message loop, over real out-of-process COM: the WAKE UP
// window is up the moment the alarm rings, the built-in alarm sounds whatever the stuck call does,
// Stop ends both, and closing the frame does not wait for the call.
#include <algorithm>
#include <atomic>
#include <thread>

#include "AlarmFixture.h"
#include "support/StandInJournal.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

const Lines kNotAnswering{L"Rousely|iTunes is not answering: playing the built-in alarm"};

class HungPlayerTest : public AlarmTest {
 protected:
  void SetUp() override {
    AlarmTest::SetUp();
    ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  }

  void TearDown() override {
    // The frame goes first, leaving the stuck call behind; a hung server ends only when killed,
    // and the abandoned call then fails and its thread ends.
    const std::vector<DWORD> servers = StandInServerPids(standin::ReadJournal(m_config.journal));
    AlarmTest::TearDown();
    for (DWORD pid : servers) standin::KillServer(pid);
  }

  // The stand-in answers the first `after` calls that match the key and hangs in the next.
  void HangIn(const std::wstring& key, long after = 0) {
    m_config.hangs = {{key, after}};
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  }
  // The player comes round: the next server started hangs nowhere, and the hung one is ended.
  void Unhang() {
    m_config.hangs.clear();
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
    KillStandInServers(m_config.journal);
  }
  bool Hung() const { return standin::WaitForHang(m_config.journal, 0); }

  // Test Launch: the WAKE UP window must be up when the command returns, before the player has
  // answered anything.
  void TestLaunch() {
    m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
    EXPECT_NE(nullptr, m_frame->WakeUpWindow());
    EXPECT_NE(nullptr, WakeUp()) << "the WAKE UP window is not visible";
    EXPECT_EQ(Ringing::Sound::kNone, m_frame->RingingSound());
  }

  // Pumps until the condition holds; false after the time.
  bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 30000) {
    return fw::PumpMessagesUntil(condition, timeoutMs);
  }

  // Stop on the WAKE UP window ends the window and the sound at once, the stuck call or not.
  void StopEndsWindowAndSound() {
    ASSERT_TRUE(Click(IDC_STOP));
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->WakeUpWindow(); }, 5000));
    EXPECT_EQ(nullptr, WakeUp());
    EXPECT_FALSE(m_sound.sounding);
    ASSERT_FALSE(m_sound.calls.empty());
    EXPECT_EQ(L"Stop", m_sound.calls.back());
    EXPECT_EQ(Ringing::Phase::kIdle, m_frame->RingingPhase());
  }

  // Exit as the tray menu chooses it; the milliseconds until the frame was gone.
  DWORD Exit() {
    const DWORD start = ::GetTickCount();
    m_frame->PostMessage(WM_CLOSE);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(m_frameWindow); }, 20000));
    return ::GetTickCount() - start;
  }

  bool Sounding() const { return m_sound.sounding && !m_sound.paused; }
};

struct HangCase {
  const char* name;
  const wchar_t* key;
  long after;
  bool ramp;                 // the ramp runs, so a volume step reaches the player
  const wchar_t* startedAt;  // the built-in alarm's start past the player's deadline
};

void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

// The calls a ringing makes before the music plays, each hung in turn.
const HangCase kBeforeTheMusic[] = {
    {"Activation", L"Create", 0, false, L"Start 100"},
    {"VolumeRead", L"SoundVolume", 0, true, L"Start 0"},
    {"LookUp", L"GetITObjectByID", 0, false, L"Start 100"},
    {"PlayFirstTrack", L"Playlist.PlayFirstTrack", 0, false, L"Start 100"},
};

std::string CaseName(const testing::TestParamInfo<HangCase>& info) { return info.param.name; }

// With the player's own deadlines far off, the minute's deadline on the test's clock decides:
// nothing heard by then (within ten seconds of the minute), the built-in alarm sounds, at the
// ramp's level when the ramp runs.
class HungAtTheMinuteTest : public HungPlayerTest, public testing::WithParamInterface<HangCase> {};

TEST_P(HungAtTheMinuteTest, TheWindowAtOnceTheBuiltInAlarmAfterTenSecondsAndStopEndsBoth) {
  const HangCase& c = GetParam();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", c.ramp ? 1 : 0);
  HangIn(c.key, c.after);
  m_playerDeadlines = PlayerDeadlines{60s, 60s};
  Start();
  TestLaunch();
  const std::uint64_t launched = m_clock.AwakeMilliseconds();
  const auto advanceTo = [&](std::int64_t sinceLaunch) {
    m_clock.Advance(std::chrono::milliseconds(sinceLaunch - static_cast<std::int64_t>(m_clock.AwakeMilliseconds() - launched)));
  };
  ASSERT_TRUE(PumpUntil([&] { return Hung(); }));

  // Up to the deadline nothing but the stuck player (and the ramp's steps, queued behind it). The
  // clock stops between the ramp's last step before the deadline and the deadline.
  const std::int64_t deadline = Ringing::kSoundDeadlineMs;
  const std::int64_t steps = deadline / kRampInterval.count();
  ASSERT_LT(steps * kRampInterval.count(), deadline);
  ASSERT_LE(deadline, 10000);
  for (std::int64_t to : {deadline - 1000, steps * kRampInterval.count() + 1}) {
    advanceTo(to);
    fw::PumpMessagesUntil([] { return false; }, 300);
    EXPECT_TRUE(m_sound.calls.empty());
    EXPECT_TRUE(Balloons().empty());
    EXPECT_NE(nullptr, WakeUp());
  }

  advanceTo(deadline + 1);
  ASSERT_TRUE(PumpUntil([&] { return Sounding(); }, 5000));
  EXPECT_EQ(Ringing::Sound::kBuiltIn, m_frame->RingingSound());
  const unsigned rampLevel = static_cast<unsigned>(Ringing::kFirstRampVolume + steps - 1);
  EXPECT_EQ(Lines{L"Start " + std::to_wstring(c.ramp ? rampLevel : Ringing::kFullVolume)}, m_sound.calls);
  EXPECT_EQ(kNotAnswering, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());

  StopEndsWindowAndSound();
  EXPECT_FALSE(m_frame->PlayerSettled()) << "the stuck call counted as answered";
  const DWORD took = Exit();
  EXPECT_LT(took, 2000u) << "Exit waited for the stuck call";
}

INSTANTIATE_TEST_SUITE_P(Calls, HungAtTheMinuteTest, testing::ValuesIn(kBeforeTheMusic), CaseName);

// With short deadlines for the player, a call past its deadline counts as a failed player: the
// built-in alarm sounds at once, without the test's clock moving. The next ringing goes to a
// fresh player and plays.
class PastTheDeadlineTest : public HungPlayerTest, public testing::WithParamInterface<HangCase> {};

TEST_P(PastTheDeadlineTest, CountsAsAFailedPlayerAndTheNextRingingHasAFreshOne) {
  const HangCase& c = GetParam();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", c.ramp ? 1 : 0);
  HangIn(c.key, c.after);
  m_playerDeadlines = PlayerDeadlines{2s, 1s};
  Start();
  TestLaunch();
  ASSERT_TRUE(PumpUntil([&] { return Sounding(); }, 20000)) << "no sound past the deadline";
  EXPECT_EQ(Lines{c.startedAt}, m_sound.calls);
  EXPECT_EQ(kNotAnswering, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  const DWORD hung = standin::LastServerPid(standin::ReadJournal(m_config.journal));

  StopEndsWindowAndSound();
  // Stop never starts a player: nothing was asked of a fresh one.
  fw::PumpMessagesUntil([] { return false; }, 500);
  EXPECT_EQ(1, ServerStarts());

  Unhang();
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(again);
  EXPECT_EQ(2, ServerStarts());
  EXPECT_NE(hung, standin::LastServerPid(standin::ReadJournal(m_config.journal)));
  const Lines fresh = LastServersLines();
  EXPECT_NE(fresh.end(), std::find(fresh.begin(), fresh.end(), L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(1, std::count_if(m_sound.calls.begin(), m_sound.calls.end(),
                             [](const std::wstring& call) { return call.rfind(L"Start", 0) == 0; }))
      << "the built-in alarm again, although the fresh player plays";
  EXPECT_TRUE(PlayerLetGo());
}

INSTANTIATE_TEST_SUITE_P(Calls, PastTheDeadlineTest, testing::ValuesIn(kBeforeTheMusic), CaseName);

// A call made while the music plays gets stuck: the built-in alarm takes over at the ramp's level.
TEST_F(HungPlayerTest, AStuckVolumeStepHandsTheRingingToTheBuiltInAlarmAtTheRampsLevel) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 1);
  HangIn(L"SoundVolume=", 1);  // the start's silence passes; the first step hangs
  m_playerDeadlines = PlayerDeadlines{30s, 1s};
  Start();
  TestLaunch();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }));
  m_clock.Advance(kRampInterval);
  ASSERT_TRUE(PumpUntil([&] { return Sounding(); }, 20000)) << "no sound past the step's deadline";
  EXPECT_EQ(L"SoundVolume=31 HUNG", Calls().back());
  EXPECT_EQ(Lines{L"Start 31"}, m_sound.calls);
  EXPECT_EQ(kNotAnswering, Balloons());
  // The rest of the ramp is the built-in alarm's.
  while (m_sound.volume < 33) {
    m_clock.Advance(kRampInterval);
    fw::PumpMessagesUntil([] { return false; }, 20);
  }
  EXPECT_EQ(L"SetVolume 32", m_sound.calls.at(1));
  StopEndsWindowAndSound();
  EXPECT_LT(Exit(), 2000u) << "Exit waited for the stuck call";
}

// A player that is only slow: its server busy through the minute's ten seconds, then coming
// round. The built-in alarm sounds at the deadline; once the player answers and plays, the music
// takes over at the ramp's level and the built-in alarm stops.
TEST_F(HungPlayerTest, APlayerThatAnswersLateTakesOverFromTheBuiltInAlarmAtTheRampsLevel) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseTime", 60);  // still rising at the take-over
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x02, true)}));
  Start();
  // The warm start a minute ahead: the server runs when the minute comes.
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 59));
  m_frame->CheckDue();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->PlayerSettled(); }));
  auto held = std::make_unique<HeldServer>(standin::LastServerPid(standin::ReadJournal(m_config.journal)));

  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  m_frame->CheckDue();
  ASSERT_TRUE(WaitForPosted(m_frameWindow, WM_ALARM_DUE));
  m_frame->SendMessage(WM_ALARM_DUE);
  ASSERT_NE(nullptr, WakeUp());
  for (int step = 0; step * 100 <= Ringing::kSoundDeadlineMs; ++step) {
    m_clock.Advance(100ms);
    fw::PumpMessagesUntil([] { return false; }, 3);
  }
  ASSERT_TRUE(PumpUntil([&] { return Sounding(); }, 5000));
  EXPECT_EQ(kNotAnswering, Balloons());
  // In at the ramp's level, neither silent nor at full volume.
  ASSERT_FALSE(m_sound.calls.empty());
  const std::wstring builtInStart = m_sound.calls.front();
  ASSERT_EQ(0u, builtInStart.rfind(L"Start ", 0));
  const unsigned builtInFrom = static_cast<unsigned>(std::stoul(builtInStart.substr(6)));
  EXPECT_GT(builtInFrom, Ringing::kFirstRampVolume);
  EXPECT_LT(builtInFrom, Ringing::kFullVolume);

  held->Release();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->PlayerSettled(); }));
  EXPECT_FALSE(m_sound.sounding);
  EXPECT_EQ(L"Stop", m_sound.calls.back());
  // The music comes in where the built-in alarm stood.
  const Lines volumes = Volumes(Calls());
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(L"SoundVolume=" + std::to_wstring(m_sound.volume), volumes.back());
  EXPECT_EQ(1, ServerStarts()) << "the late player was not the one that plays";

  ModalScript stop;
  stop.Then([] { return Click(IDC_STOP); });
  stop.Start();
  EXPECT_TRUE(PumpUntil([&] { return stop.Done() && Settled(); }));
  EXPECT_EQ(L"SoundVolume=50", Calls().back());
}

// Exit and log-off while a call is stuck in the player: the frame lets the player finish for a
// bounded moment, then leaves the call behind and ends.
TEST_F(HungPlayerTest, ExitWithACallStuckEndsPromptly) {
  HangIn(L"Playlist.PlayFirstTrack");
  m_playerDeadlines = PlayerDeadlines{60s, 60s};
  Start();
  TestLaunch();
  ASSERT_TRUE(PumpUntil([&] { return Hung(); }));
  const DWORD took = Exit();
  EXPECT_LT(took, 2000u) << "Exit waited for the stuck call";
  EXPECT_EQ(nullptr, WakeUp());
  EXPECT_EQ(L"Playlist[Morning].PlayFirstTrack HUNG", Calls().back()) << "the call came back after all";
}

TEST_F(HungPlayerTest, LogOffWithACallStuckIsAnsweredPromptlyAndTheProgramEnds) {
  HangIn(L"GetITObjectByID");
  m_playerDeadlines = PlayerDeadlines{60s, 60s};
  Start();
  TestLaunch();
  ASSERT_TRUE(PumpUntil([&] { return Hung(); }));
  const DWORD start = ::GetTickCount();
  EXPECT_TRUE(m_frame->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  m_frame->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  const DWORD took = ::GetTickCount() - start;
  EXPECT_LT(took, 6000u) << "the log-off's answer waited for the stuck call";
  EXPECT_EQ(nullptr, WakeUp());
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
}

}  // namespace
