// The player's own events during a ringing, on the real frame and message loop against the
// stand-in over real out-of-process COM: the user quits the player (never meeting its warning),
// the player shows a dialog of its own and defers every call, a track stops, the user turns the
// volume mid-ramp; and a player with no events at all, which is driven as it always was.
#include <algorithm>

#include "AlarmFixture.h"
#include "ServerKiller.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

const AlarmEntry kMondaySeven(7, 0, 0x02, true);
constexpr DWORD kPatienceMs = 20000;

class EventsTest : public AlarmTest {
 protected:
  void SetUp() override {
    AlarmTest::SetUp();
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({kMondaySeven}));
  }

  Lines Journal() const { return standin::ReadJournal(m_config.journal); }
  DWORD ServerPid() const { return standin::LastServerPid(Journal()); }
  int ServerStarts() const {
    const Lines journal = Journal();
    return static_cast<int>(std::count_if(journal.begin(), journal.end(),
                                          [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }));
  }
  // Where the line (or, ending in "*", a line starting so) first stands from `from` on; -1 if nowhere.
  static std::ptrdiff_t IndexOf(const Lines& lines, const std::wstring& line, std::ptrdiff_t from = 0) {
    const bool prefix = !line.empty() && line.back() == L'*';
    const std::wstring wanted = prefix ? line.substr(0, line.size() - 1) : line;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i < static_cast<std::ptrdiff_t>(lines.size()); ++i) {
      const std::wstring& at = lines[static_cast<std::size_t>(i)];
      if (prefix ? at.rfind(wanted, 0) == 0 : at == wanted) return i;
    }
    return -1;
  }
  bool Logged(const std::wstring& line, std::ptrdiff_t from = 0) const { return IndexOf(Journal(), line, from) >= 0; }
  static bool Pump(std::function<bool()> done, DWORD timeoutMs = kPatienceMs) {
    return fw::PumpMessagesUntil(std::move(done), timeoutMs);
  }
  bool BuiltInStarted() const {
    return std::any_of(m_sound.calls.begin(), m_sound.calls.end(),
                       [](const std::wstring& call) { return call.rfind(L"Start ", 0) == 0; });
  }
  bool BalloonSays(const std::wstring& text) const {
    const Lines balloons = Balloons();
    return std::any_of(balloons.begin(), balloons.end(),
                       [&](const std::wstring& b) { return b.size() >= text.size() && b.compare(b.size() - text.size(), text.size(), text) == 0; });
  }

  // The minute check a minute ahead of Monday 7:00: the player is made ready.
  void WarmUpBeforeSeven() {
    m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 59));
    m_frame->CheckDue();
    ASSERT_TRUE(Pump([&] { return Logged(L"GetITObjectByID 11 22 33 44") && m_frame->PlayerSettled(); }));
  }
  // The minute check at hh:mm on Monday (or at the snooze's instant within it) finds a ringing
  // due, and it starts.
  void RingAt(int hour, int minute) {
    m_clock.SetLocalTime(LocalTimeOn(Mon, hour, minute));
    const UtcMs minuteStart = m_clock.UtcNow();
    if (const std::optional<UtcMs> until = m_frame->SnoozeUntil();
        until && *until > minuteStart && *until < minuteStart + kMsPerMinute)
      m_clock.SetUtc(*until);
    m_frame->CheckDue();
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, m_frame->m_hWnd, WM_ALARM_DUE, WM_ALARM_DUE, PM_REMOVE));
    ::DispatchMessageW(&msg);
    ASSERT_NE(nullptr, WakeUp());
  }
  void TestLaunch() {
    m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
    ASSERT_NE(nullptr, WakeUp());
  }
  // The music plays. Time moves only after this: the sound's deadline runs on the fake clock.
  void WaitForTheMusic() {
    ASSERT_TRUE(Pump([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }))
        << "the player never played";
  }
  // Time moves on in ramp steps until the player was asked for the volume.
  void RampUntil(const std::wstring& volume) {
    ASSERT_TRUE(Pump([&] {
      if (Logged(volume)) return true;
      m_clock.Advance(kRampInterval);
      return false;
    }));
    ASSERT_TRUE(Pump([&] { return m_frame->PlayerSettled(); }));
  }
  // Time moves on with nothing else happening, and every message it brings is handled.
  void LetTimePass(std::chrono::milliseconds total) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += kRampInterval) {
      m_clock.Advance(kRampInterval);
      Pump([] { return false; }, 2);
    }
    ASSERT_TRUE(Pump([&] { return m_frame->PlayerSettled(); }));
  }
  void AnswerStop() {
    ASSERT_TRUE(Click(IDC_STOP));
    ASSERT_TRUE(Pump([&] { return Settled(); }));
  }

  // The user quits the player: it must find every object let go within its wait, and quit
  // without its warning.
  void UserQuitsThePlayer() {
    const DWORD pid = ServerPid();
    ASSERT_NE(0u, pid);
    ASSERT_TRUE(standin::QuitPlayer(pid));
    ASSERT_TRUE(Pump([&] { return Logged(L"quit *"); }, 10000)) << "the player never finished quitting";
    EXPECT_TRUE(Logged(L"quit clean")) << "the player's warning would have shown";
    EXPECT_FALSE(Logged(L"quit warning"));
    ASSERT_TRUE(Pump([&] { return standin::WaitForProcessExit(pid, 0) && m_frame->PlayerSettled(); }));
  }
  // The ringing that starts now plays on a player started afresh, not the one that quit.
  void PlaysOnAFreshPlayer(int startsBefore) {
    WaitForTheMusic();
    EXPECT_EQ(ServerStarts(), startsBefore + 1);
    const Lines journal = Journal();
    const std::ptrdiff_t fresh = IndexOf(journal, L"start " + std::to_wstring(ServerPid()));
    EXPECT_GE(IndexOf(journal, L"Playlist[Morning].PlayFirstTrack", fresh), 0);
  }
};

// The user quits the player during the warm-start minute: the warm start is dropped, and the
// minute starts a player from scratch.
TEST_F(EventsTest, QuitDuringTheWarmStartMinute) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  WarmUpBeforeSeven();
  UserQuitsThePlayer();
  EXPECT_EQ(ServerStarts(), 1) << "the warm start was tried again before the minute";
  RingAt(7, 0);
  PlaysOnAFreshPlayer(1);
  AnswerStop();
  EXPECT_FALSE(BuiltInStarted());
}

// Mid-ramp: the music ends as the user wanted, the window stays, nothing sounds in its place and
// no player is started again for this ringing; the next ringing plays and puts back the volume
// from before the first ramp.
TEST_F(EventsTest, QuitDuringTheRamp) {
  Start();
  TestLaunch();
  WaitForTheMusic();
  RampUntil(L"SoundVolume=35");
  UserQuitsThePlayer();
  EXPECT_NE(nullptr, WakeUp()) << "the window went with the music";
  EXPECT_EQ(m_frame->RingingSound(), Ringing::Sound::kNone);
  LetTimePass(12s);  // past the sound's deadline and the first look at the playback
  EXPECT_FALSE(BuiltInStarted()) << "the built-in alarm stood in for music the user ended";
  EXPECT_EQ(ServerStarts(), 1) << "a player was started again for this ringing";
  AnswerStop();
  EXPECT_EQ(ServerStarts(), 1) << "Stop started a player";

  TestLaunch();
  PlaysOnAFreshPlayer(1);
  AnswerStop();
  EXPECT_EQ(Volumes(Calls()).back(), L"SoundVolume=50");
}

TEST_F(EventsTest, QuitWhilePausedOnAccess) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  TestLaunch();
  WaitForTheMusic();
  m_input.InputAt(m_clock.TickCount());
  m_frame->PostMessage(WM_USER_ACTIVE);
  ASSERT_TRUE(Pump([&] { return m_frame->PausedForAccess() && Logged(L"Pause") && m_frame->PlayerSettled(); }));
  UserQuitsThePlayer();
  // Ten quiet seconds: nothing to play on, and no player started to play.
  LetTimePass(11s);
  EXPECT_FALSE(m_frame->PausedForAccess());
  EXPECT_NE(nullptr, WakeUp());
  EXPECT_FALSE(BuiltInStarted());
  EXPECT_EQ(ServerStarts(), 1);
  AnswerStop();

  TestLaunch();
  PlaysOnAFreshPlayer(1);
  AnswerStop();
}

TEST_F(EventsTest, QuitWhileSnoozing) {
  Start();
  TestLaunch();
  WaitForTheMusic();
  RampUntil(L"SoundVolume=33");
  ASSERT_TRUE(Click(IDOK));
  ASSERT_TRUE(Pump([&] { return Settled(); }));
  ASSERT_TRUE(m_frame->Snoozing());
  UserQuitsThePlayer();
  EXPECT_TRUE(m_frame->Snoozing()) << "the snooze went with the player";

  RingAt(6, 7);
  PlaysOnAFreshPlayer(1);
  AnswerStop();
  // The ramp's level of the first ringing is not taken for the user's.
  EXPECT_EQ(Volumes(Calls()).back(), L"SoundVolume=50");
}

// The player shows a dialog of its own before the minute: the built-in alarm at once, no call
// while the dialog shows, and the music takes over once it goes.
TEST_F(EventsTest, ADialogShownAtTheMinute) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  WarmUpBeforeSeven();
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::ShowPlayerDialog(pid));
  ASSERT_TRUE(Pump([&] { return m_frame->RingingState().PlayerBusy(); }));
  RingAt(7, 0);
  EXPECT_EQ(m_frame->RingingSound(), Ringing::Sound::kBuiltIn) << "not at once";
  EXPECT_TRUE(BuiltInStarted());
  EXPECT_TRUE(BalloonSays(L"iTunes is busy: playing the built-in alarm"));
  // A while later the dialog is still up: the player was asked nothing.
  Pump([] { return false; }, 1000);
  EXPECT_FALSE(Logged(L"Playlist[Morning].PlayFirstTrack"));
  ASSERT_TRUE(standin::ClosePlayerDialog(pid));
  WaitForTheMusic();
  EXPECT_EQ(m_sound.calls.back(), L"Stop") << "the built-in alarm went on under the music";
  EXPECT_FALSE(m_sound.sounding);
  const Lines journal = Journal();
  EXPECT_LT(IndexOf(journal, L"dialog closed"), IndexOf(journal, L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(IndexOf(journal, L"deferred *"), -1) << "a call reached the player while its dialog showed";
  EXPECT_EQ(ServerStarts(), 1);
  AnswerStop();
}

// A track stops during the ringing (here the user stops it in the player): the playback
// check's "stopped" at once, without waiting for its twenty seconds.
TEST_F(EventsTest, ATrackStoppedDuringTheRingingIsPlayedOnAtOnce) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  TestLaunch();
  WaitForTheMusic();
  // It said the music plays: nothing asks for its state.
  ASSERT_TRUE(Pump([&] { return m_frame->RingingState().HeardPlaying(); }));
  ASSERT_TRUE(standin::StopAsUser(ServerPid()));
  ASSERT_TRUE(Pump([&] {
    const Lines journal = Journal();
    const std::ptrdiff_t stopped = IndexOf(journal, L"user Stop");
    return IndexOf(journal, L"Play", stopped) >= 0 && IndexOf(journal, L"event 2*", stopped) >= 0;
  })) << "the stopped music was not played on without the clock moving";
  ASSERT_TRUE(Pump([&] { return m_frame->PlayerSettled() && m_frame->RingingState().HeardPlaying(); }));
  // Heard playing again: neither look at its state comes.
  LetTimePass(25s);
  EXPECT_FALSE(Logged(L"PlayerState")) << "the playing was asked for although the player said it";
  EXPECT_FALSE(BuiltInStarted());
  AnswerStop();
}

// The Play after the stop does not bring the music back: the one look after it, ten seconds
// later, gives the built-in alarm, still without the twenty seconds of the first look.
TEST_F(EventsTest, ATrackStoppedThatWillNotPlayOnGetsTheBuiltInAlarmAfterTheSecondLook) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  m_config.failures = {{L"Play", 0}};
  ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  Start();
  TestLaunch();
  WaitForTheMusic();
  ASSERT_TRUE(Pump([&] { return m_frame->RingingState().HeardPlaying(); }));
  ASSERT_TRUE(standin::StopAsUser(ServerPid()));
  ASSERT_TRUE(Pump([&] { return Logged(L"Play FAILED") && m_frame->PlayerSettled(); }));
  EXPECT_FALSE(BuiltInStarted());
  LetTimePass(10500ms);
  EXPECT_EQ(m_frame->RingingSound(), Ringing::Sound::kBuiltIn);
  EXPECT_TRUE(BalloonSays(L"iTunes did not start playing: playing the built-in alarm"));
  EXPECT_EQ(CountOf(L"PlayerState"), 1) << "one look, after the Play";
  AnswerStop();
}

// The user turns the volume down mid-ramp: the ramp ends where the user put it, and Stop puts
// back the volume from before the ramp.
TEST_F(EventsTest, TheUsersVolumeMidRampEndsTheRamp) {
  m_config.volume = 64;
  ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  Start();
  TestLaunch();
  WaitForTheMusic();
  RampUntil(L"SoundVolume=35");
  ASSERT_TRUE(m_frame->RingingState().Ramping());
  ASSERT_TRUE(standin::SetVolumeAsUser(ServerPid(), 20));
  ASSERT_TRUE(Pump([&] { return !m_frame->RingingState().Ramping(); })) << "the ramp went on";
  LetTimePass(3s);  // some twenty steps' time
  AnswerStop();
  const Lines journal = Journal();
  const std::ptrdiff_t user = IndexOf(journal, L"user SoundVolume=20");
  ASSERT_GE(user, 0);
  Lines afterUser;
  for (std::size_t i = static_cast<std::size_t>(user) + 1; i < journal.size(); ++i)
    if (journal[i].rfind(L"SoundVolume=", 0) == 0) afterUser.push_back(journal[i]);
  EXPECT_EQ(afterUser, Lines{L"SoundVolume=64"}) << "a step after the user's volume, or the wrong one put back";
  EXPECT_LT(IndexOf(journal, L"Stop", user), IndexOf(journal, L"SoundVolume=64", user));
}

// A player with no connection point is driven as it always was: its playing is looked at after
// twenty seconds, and a ramp goes to the end.
TEST_F(EventsTest, APlayerWithoutEventsIsDrivenAsBefore) {
  m_config.events = false;
  ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  Start();
  TestLaunch();
  WaitForTheMusic();
  RampUntil(L"SoundVolume=100");
  LetTimePass(11s);  // twenty seconds after the start, its playing is looked at
  EXPECT_TRUE(Logged(L"PlayerState"));
  AnswerStop();
  EXPECT_FALSE(Logged(L"Advise"));
  EXPECT_FALSE(Logged(L"event *"));
  EXPECT_FALSE(BuiltInStarted());
  EXPECT_EQ(Volumes(Calls()).back(), L"SoundVolume=50");
}

// The player dies while its own dialog defers every call: the player thread finds it gone (it
// waits for no deadline while deferring), and the next alarm plays music on a player started
// afresh, not only the built-in alarm.
TEST_F(EventsTest, KilledWhileDeferringTheNextAlarmPlaysMusic) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  WarmUpBeforeSeven();
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::ShowPlayerDialog(pid));
  ASSERT_TRUE(Pump([&] { return m_frame->RingingState().PlayerBusy(); }));
  player_kill::ServerKiller killer;
  killer.SetJournal(m_config.journal);
  ASSERT_TRUE(killer.KillNow());
  const int startsBefore = ServerStarts();
  // Found gone within its check of at least every five seconds.
  EXPECT_TRUE(Pump([&] { return !m_frame->RingingState().PlayerBusy(); }, 10000)) << "still taken for deferring";
  RingAt(7, 0);
  PlaysOnAFreshPlayer(startsBefore);
  AnswerStop();
}

}  // namespace
