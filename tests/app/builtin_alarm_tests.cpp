// The built-in alarm and the playback check, on the real frame and message loop against the
// stand-in server over real out-of-process COM: when the player cannot be started, finds no
// playlist or does not play, the wake-up dialog still comes up, with the built-in alarm sounding
// (recorded) and a tray balloon saying why.
#include "AlarmFixture.h"
#include "ServerKiller.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

constexpr auto kQuietStep = 500ms;

class BuiltInAlarmTest : public AlarmTest {
 protected:
  void Reconfigure() { ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile)); }

  // The player calls after the playlist was started.
  Lines CallsAfterPlayFirstTrack() const {
    const Lines calls = Calls();
    const auto started = std::find(calls.begin(), calls.end(), L"Playlist[Morning].PlayFirstTrack");
    if (started == calls.end()) return {};
    return Lines(started + 1, calls.end());
  }

  // Moves time on, a step per tick, for the given span.
  ModalScript::Step AdvanceFor(std::chrono::milliseconds span, std::chrono::milliseconds step = kQuietStep) {
    return [this, span, step, moved = std::chrono::milliseconds(0)]() mutable {
      m_clock.Advance(step);
      moved += step;
      return moved >= span;
    };
  }

  bool Sounding() const { return m_sound.sounding && !m_sound.paused; }
};

// A player that leaves the first track unplayed: the check at twenty seconds finds it stopped
// and sends one Play. A player that tells when it plays is believed then; one without events is
// looked at once more.
struct StoppedCase {
  const char* name;
  bool events;
  Lines afterPlayFirstTrack;
};

void PrintTo(const StoppedCase& c, std::ostream* out) { *out << c.name; }

class StoppedPlayerTest : public BuiltInAlarmTest, public testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedPlayerTest, PlaybackCheckSendsPlayOnceAndRestsWhenItPlays) {
  m_config.playerState = L"stopped";
  m_config.events = GetParam().events;
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceFor(19s))
      .Then([&] { return m_frame->PlayerSettled(); })
      .Then([&] {
        EXPECT_TRUE(CallsAfterPlayFirstTrack().empty()) << "looked before 20 seconds";
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"Play"); }, kQuietStep))
      .Then(AdvanceFor(40s))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ(GetParam().afterPlayFirstTrack, CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(Balloons().empty());
  EXPECT_TRUE(PlayerLetGo());
}

INSTANTIATE_TEST_SUITE_P(Players, StoppedPlayerTest,
                         testing::Values(StoppedCase{"TellingItPlays", true, {L"PlayerState", L"Play", L"Stop"}},
                                         StoppedCase{"WithoutEvents", false,
                                                     {L"PlayerState", L"Play", L"PlayerState", L"Stop"}}),
                         [](const testing::TestParamInfo<StoppedCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltInAlarmTest, NeverPlayingBringsTheBuiltInAlarmAndABalloonAndSnoozeSilencesIt) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Sounding(); }, kQuietStep))
      .Then([&] {
        EXPECT_EQ((Lines{L"PlayerState", L"Play", L"PlayerState"}), CallsAfterPlayFirstTrack());
        EXPECT_EQ(Lines{L"Start 100"}, m_sound.calls);
        EXPECT_EQ(Ringing::Sound::kBuiltIn, m_frame->RingingSound());
        return Click(IDOK);
      });
  RunAlarmWith(script);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes did not start playing: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(m_frame->Snoozing());
  // The player that runs is told to snooze, and kept for the snoozed ringing.
  EXPECT_EQ((Lines{L"PlayerState", L"Play", L"PlayerState", L"Play", L"NextTrack", L"Stop"}),
            CallsAfterPlayFirstTrack());
  EXPECT_TRUE(PlayerHeld());
}

// A pause on access before the playback check postpones it: the check looks twenty seconds after
// the music plays again, and the Play after the quiet is checked like the first start.
TEST_F(BuiltInAlarmTest, APauseBeforeThePlaybackCheckPostponesItAndThePlayAfterTheQuietIsChecked) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  DWORD started = 0, resumed = 0, looked = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then([&] {
        started = m_clock.TickCount();
        return true;
      })
      .Then(AdvanceFor(5s))
      // Busy at the computer until well past the first check's time.
      .Then([&] {
        MoveTheMouse();
        m_clock.Advance(kQuietStep);
        return m_clock.TickCount() - started >= 25000;
      })
      .Then([&] { return m_frame->PlayerSettled(); })
      .Then([&] {
        EXPECT_EQ(Lines{L"Pause"}, CallsAfterPlayFirstTrack()) << "looked while paused";
        return true;
      })
      .Then(AdvanceUntil([&] { return !m_frame->PausedForAccess(); }, kQuietStep))
      .Then([&] {
        resumed = m_clock.TickCount();
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"PlayerState"); }, 100ms))
      .Then([&] {
        looked = m_clock.TickCount();
        return true;
      })
      .Then(AdvanceUntil([&] { return Sounding(); }, kQuietStep))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ((Lines{L"Pause", L"Play", L"PlayerState", L"Play", L"PlayerState", L"Stop"}), CallsAfterPlayFirstTrack());
  EXPECT_GE(looked - resumed, 19500u) << "the check did not wait for the music to play again";
  EXPECT_LE(looked - resumed, 21000u);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes did not start playing: playing the built-in alarm"}, Balloons());
}

TEST_F(BuiltInAlarmTest, TakingOverMidRampTheBuiltInAlarmComesInAtTheRampsLevelAndRisesWithIt) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseTime", 60);  // still rising after 30 seconds
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Sounding(); }, 100ms))
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }, 200ms))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  LetTimeRunOn();

  // The player got the ramp up to the take-over, the built-in alarm the rest, without a gap.
  // Stop then puts back the volume the player had before the ramp: the ramp's last step is the
  // one before that.
  const Lines volumes = Volumes(Calls());
  ASSERT_GE(volumes.size(), 2u);
  const unsigned lastPlayerVolume =
      std::stoul(volumes[volumes.size() - 2].substr(std::wstring(L"SoundVolume=").size()));
  EXPECT_GT(lastPlayerVolume, 31u);
  EXPECT_LT(lastPlayerVolume, 100u);
  Lines expected{L"Start " + std::to_wstring(lastPlayerVolume)};
  for (unsigned volume = lastPlayerVolume + 1; volume <= 100; ++volume)
    expected.push_back(L"SetVolume " + std::to_wstring(volume));
  expected.push_back(L"Stop");
  EXPECT_EQ(expected, m_sound.calls);
}

// Players that give no reason to step in, or an alarm without the built-in sound: no built-in
// alarm, no balloon. A player that does not play is still given its one Play.
struct QuietCase {
  const char* name;
  const wchar_t* playerState;
  DWORD fallbackSound;
  Lines afterPlayFirstTrack;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class NoPlaybackCheckTest : public BuiltInAlarmTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(NoPlaybackCheckTest, LeavesThePlayerAlone) {
  m_config.playerState = GetParam().playerState;
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", GetParam().fallbackSound);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceFor(45s))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ(GetParam().afterPlayFirstTrack, CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(Balloons().empty());
  EXPECT_TRUE(m_boxes.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Players, NoPlaybackCheckTest,
                         testing::Values(
                             // Taken at its word: it plays.
                             QuietCase{"WithoutPlayerStateMember", L"none", 1, {L"Stop"}},
                             QuietCase{"WithTheFallbackOff", L"never", 0,
                                       {L"PlayerState", L"Play", L"PlayerState", L"Stop"}}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltInAlarmTest, AnsweringCancelsThePlaybackCheck) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceFor(5s))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  for (int i = 0; i < 40; ++i) m_clock.Advance(1s);
  fw::PumpMessagesUntil([] { return false; }, 300);
  EXPECT_EQ(Lines{L"Stop"}, CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(BuiltInAlarmTest, UnreachablePlayerRingsTheBuiltInAlarmWithoutABoxAndTheSnoozeTriesThePlayerAgain) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([&] { return Sounding(); }).Then([&] {
    EXPECT_EQ(Ringing::Sound::kBuiltIn, m_frame->RingingSound());
    EXPECT_TRUE(m_boxes.calls.empty());
    return Click(IDOK);
  });
  RunAlarmWith(first);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  ASSERT_TRUE(m_frame->Snoozing());
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", Tip());

  // The player is back when the snooze rings: it plays, and the built-in alarm stays quiet.
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 7, again);
  EXPECT_TRUE(Called(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(BuiltInAlarmTest, UnreachablePlayerTheRampRaisesTheBuiltInAlarmAndStopEndsIt) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  ModalScript script;
  // The player's failure comes before any step: the built-in alarm starts silent.
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return !m_sound.calls.empty(); })
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  Lines expected{L"Start 0"};
  for (int volume = 31; volume <= 100; ++volume) expected.push_back(L"SetVolume " + std::to_wstring(volume));
  expected.push_back(L"Stop");
  EXPECT_EQ(expected, m_sound.calls);
  EXPECT_FALSE(m_sound.sounding);
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(BuiltInAlarmTest, PlaylistGoneBothWaysRingsTheBuiltInAlarmAndEverySnoozeTriesAgain) {
  m_config.library = {{{1, 1, 0, 1}, L"Library"}};
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([&] { return Sounding(); }).Then([] { return Click(IDOK); });
  RunAlarmWith(first);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|The playlist \"Morning\" was not found in iTunes: playing the built-in alarm"},
            Balloons());
  ASSERT_TRUE(m_frame->Snoozing());

  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([&] { return Sounding(); }).Then([] {
    return Click(IDC_STOP);
  });
  RingSnoozeAt(6, 7, again);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(2, CountOf(L"Playlists.ItemByName Morning"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop", L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(BuiltInAlarmTest, PauseOnAccessPausesTheBuiltInAlarmAndQuietResumesIt) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return Sounding(); })
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return m_sound.paused; }, 50ms))
      .Then(AdvanceUntil([&] { return !m_sound.paused; }, kQuietStep))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ((Lines{L"Start 100", L"Pause", L"Resume", L"Stop"}), m_sound.calls);
  EXPECT_TRUE(Calls().empty()) << "the player was asked although it is not there";
}

TEST_F(BuiltInAlarmTest, ExitWhileItSoundsEndsIt) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return !m_sound.calls.empty(); })
      .Then(AdvanceUntil([&] { return m_sound.volume >= 40; }))
      .Then([&] {
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  ASSERT_FALSE(m_sound.calls.empty());
  EXPECT_EQ(L"Stop", m_sound.calls.back());
  EXPECT_FALSE(m_sound.sounding);
}

TEST_F(BuiltInAlarmTest, ADeviceThatCannotBeOpenedStillShowsTheDialogAndSaysSo) {
  m_sound.deviceWorks = false;
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return !m_sound.calls.empty(); })
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }))
      .Then([] { return Click(IDOK); });
  RunAlarmWith(script);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started, and no sound could be played"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(m_frame->Snoozing());
}

TEST_F(FrameTest, BalloonIsShownOnceWithTheProgramsNameAndNotRepeatedByLaterChanges) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  frame.ShowBalloon(L"iTunes could not be started: playing the built-in alarm");
  ASSERT_EQ(1u, m_shell.calls.size());
  const ShellCall& balloon = m_shell.calls[0];
  EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), balloon.message);
  EXPECT_EQ(static_cast<UINT>(NIF_INFO | NIF_GUID), balloon.flags);
  EXPECT_EQ(L"Rousely", balloon.infoTitle);
  EXPECT_EQ(L"iTunes could not be started: playing the built-in alarm", balloon.info);
  // Said while the alarm sounds, not found before it: the program's own icon, not the warning.
  EXPECT_EQ(static_cast<DWORD>(NIIF_USER | NIIF_LARGE_ICON), balloon.infoFlags);
  EXPECT_NE(nullptr, balloon.balloonIcon);
  EXPECT_EQ(10000u, balloon.infoTimeout);
  EXPECT_TRUE(balloon.result) << "the shell refused the balloon";
  EXPECT_EQ(0u, frame.Tray().m_iconData.uFlags & NIF_INFO);

  // A tooltip change and a rebuilt taskbar bring the icon back up to date, not the balloon.
  m_shell.calls.clear();
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);  // the icon and the tooltip change
  NOTIFYICONDATAW gone = frame.Tray().m_iconData;
  ::Shell_NotifyIconW(NIM_DELETE, &gone);
  SendToTray(WM_TASKBARCREATED);
  ASSERT_GE(m_shell.calls.size(), 2u);
  EXPECT_EQ(L"Rousely\nAlarm disabled", Tip());
  EXPECT_TRUE(std::any_of(m_shell.calls.begin(), m_shell.calls.end(),
                          [](const ShellCall& call) { return call.message == NIM_ADD; }));
  for (const ShellCall& call : m_shell.calls) EXPECT_EQ(0u, call.flags & NIF_INFO);
}

TEST_F(FrameTest, BalloonOfALongTextIsCutToWhatTheShellTakes) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  frame.ShowBalloon(std::wstring(400, L'x'));
  ASSERT_EQ(1u, m_shell.calls.size());
  EXPECT_EQ(std::wstring(255, L'x'), m_shell.calls[0].info);

  // Cut where an emoji's two halves would be parted: the whole emoji goes.
  m_shell.calls.clear();
  frame.ShowBalloon(std::wstring(254, L'x') + L"\U0001F3B5 and more");
  ASSERT_EQ(1u, m_shell.calls.size());
  EXPECT_EQ(std::wstring(254, L'x'), m_shell.calls[0].info);
}

// "FallbackSound" is read as on while it is missing or unreadable, and never written by the
// program itself: the first start writes the same twelve values as ever.
TEST_F(FrameTest, FallbackSoundIsOnUnlessStoredAsZeroAndIsNotWrittenAtFirstStart) {
  struct Case {
    const char* name;
    std::function<void()> store;
    bool expected;
  };
  const Case cases[] = {
      {"missing", [] {}, true},
      {"1", [] { ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 1); }, true},
      {"0", [] { ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 0); }, false},
      {"a string", [] { ScratchRegistry::SetString(kSettingsPath, L"FallbackSound", L"0"); }, true},
  };
  for (const Case& c : cases) {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), L"FallbackSound");
    c.store();
    CMainFrame& frame = Start();
    EXPECT_EQ(c.expected, frame.CurrentOptions().fallbackSound) << c.name;
    Stop();
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
  ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 1);
  Start();
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"FallbackSound"));
}

// The player's server dies during the ringing: whatever it was doing, the built-in alarm takes
// over while the alarm is unanswered, and the next ringing plays on a fresh server.
enum class Death { kWhilePlaying, kWhileStarting, kDuringTheRamp, kBeforeTheMouseMoves, kWhilePaused };

struct DeathCase {
  const char* name;
  Death when;
  Lines soundCalls;  // the built-in alarm's calls by the time it sounds; none: comes in mid-ramp
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

class PlayerDiesTest : public BuiltInAlarmTest, public testing::WithParamInterface<DeathCase> {};

TEST_P(PlayerDiesTest, TheBuiltInAlarmTakesOverAndTheNextRingingHasAFreshPlayer) {
  const DeathCase& c = GetParam();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", c.when == Death::kDuringTheRamp ? 1 : 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  const DWORD ringing = m_clock.TickCount();
  player_kill::ServerKiller killer;
  killer.SetJournal(m_config.journal);
  // Mid-start: the kill lands among the calls that start the playlist found by its ids.
  if (c.when == Death::kWhileStarting) killer.ArmOnLine(L"GetITObjectByID ", 1);
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return c.when == Death::kWhileStarting || m_frame->RingingSound() == Ringing::Sound::kPlayer; })
      .Then([&] {
        switch (c.when) {
          case Death::kWhilePlaying:
          case Death::kDuringTheRamp:
            return killer.KillNow();
          case Death::kWhileStarting:
            return killer.Killed();
          case Death::kBeforeTheMouseMoves:
            if (!killer.KillNow()) return false;
            MoveTheMouse();
            return true;
          case Death::kWhilePaused:
            if (Called(L"Pause")) return killer.KillNow();
            MoveTheMouse();
            m_clock.Advance(50ms);
            return false;
        }
        return false;
      })
      .Then(AdvanceUntil([&] { return Sounding(); }, kQuietStep))
      .Then([&] {
        if (c.when == Death::kDuringTheRamp) {
          // The next step found it gone, long before the playback check would have looked.
          EXPECT_LT(m_clock.TickCount() - ringing, 5000u);
          EXPECT_EQ(0u, m_sound.calls.at(0).rfind(L"Start 3", 0)) << testing::PrintToString(m_sound.calls[0]);
        } else {
          EXPECT_EQ(c.soundCalls, m_sound.calls);
        }
        return Click(IDC_STOP);
      });
  RunAlarmWith(script);
  LetTimeRunOn();
  killer.Disarm();
  ASSERT_TRUE(killer.Killed());
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  // Stop never starts a player: the killed one was the last.
  EXPECT_EQ(killer.KilledPid(), standin::LastServerPid(standin::ReadJournal(m_config.journal)));

  const size_t before = standin::ReadJournal(m_config.journal).size();
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(again);
  const Lines journal = standin::ReadJournal(m_config.journal);
  const Lines next(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(0u, next[0].rfind(L"start ", 0));
  EXPECT_NE(killer.KilledPid(), standin::LastServerPid(journal));
  EXPECT_NE(next.end(), std::find(next.begin(), next.end(), L"Playlist[Morning].PlayFirstTrack"));
  ASSERT_FALSE(m_sound.calls.empty());
  EXPECT_EQ(L"Stop", m_sound.calls.back()) << "the built-in alarm again, or never stopped";
  EXPECT_EQ(1, std::count_if(m_sound.calls.begin(), m_sound.calls.end(),
                             [](const std::wstring& call) { return call.rfind(L"Start", 0) == 0; }));
  EXPECT_TRUE(PlayerLetGo());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PlayerDiesTest,
    testing::Values(
        // Nothing touches the player until the playback check finds it gone.
        DeathCase{"WhilePlaying", Death::kWhilePlaying, {L"Start 100"}},
        // The start itself finds it gone, or the check does.
        DeathCase{"WhileStartingThePlaylist", Death::kWhileStarting, {L"Start 100"}},
        // A ramp step finds it gone: the built-in alarm comes in at the ramp's level.
        DeathCase{"DuringTheRamp", Death::kDuringTheRamp, {}},
        // The pause finds it gone: the built-in alarm starts paused and sounds when it is quiet.
        DeathCase{"BeforeTheMouseMoves", Death::kBeforeTheMouseMoves, {L"Start 100", L"Pause", L"Resume"}},
        // Paused, then gone: the resume finds it so.
        DeathCase{"WhilePaused", Death::kWhilePaused, {L"Start 100"}}),
    [](const testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

}  // namespace
