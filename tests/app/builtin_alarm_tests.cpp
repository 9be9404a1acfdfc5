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

TEST_F(BuiltInAlarmTest, PlaybackCheckSendsPlayOnceWhenStoppedAndRestsWhenItPlays) {
  m_config.playerState = L"stopped";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceFor(19s))
      .Then([&] {
        EXPECT_TRUE(CallsAfterPlayFirstTrack().empty()) << "looked before 20 seconds";
        return true;
      })
      .Then(AdvanceUntil([&] { return CountOf(L"PlayerState") == 2; }, kQuietStep))
      .Then(AdvanceFor(40s))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ((Lines{L"PlayerState", L"Play", L"PlayerState", L"Stop"}), CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(Balloons().empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(BuiltInAlarmTest, NeverPlayingBringsTheBuiltInAlarmAndABalloonAndSnoozeSilencesIt) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Sounding(); }, kQuietStep))
      .Then([&] {
        EXPECT_EQ((Lines{L"PlayerState", L"Play", L"PlayerState"}), CallsAfterPlayFirstTrack());
        EXPECT_EQ(Lines{L"Start 100"}, m_sound.calls);
        return Click(IDOK);
      });
  RunAlarmWith(script);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes did not start playing: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(m_frame->m_snoozing);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(BuiltInAlarmTest, TakingOverMidRampTheBuiltInAlarmComesInAtTheRampsLevelAndRisesWithIt) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseTime", 60);  // still rising after 30 seconds
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Sounding(); }, 100ms))
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }, 200ms))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  DrainRamps();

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

// Players that give no reason to step in: no second Play, no built-in alarm, no balloon.
struct QuietCase {
  const char* name;
  const wchar_t* playerState;
  DWORD fallbackSound;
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
  script.Then([] { return WakeUp() != nullptr; }).Then(AdvanceFor(45s)).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ(Lines{L"Stop"}, CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(Balloons().empty());
}

INSTANTIATE_TEST_SUITE_P(Players, NoPlaybackCheckTest,
                         testing::Values(QuietCase{"WithoutPlayerStateMember", L"none", 1},
                                         QuietCase{"WithTheFallbackOff", L"never", 0}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltInAlarmTest, AnsweringCancelsThePlaybackCheck) {
  m_config.playerState = L"never";
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(AdvanceFor(5s)).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  for (int i = 0; i < 40; ++i) m_clock.Advance(1s);
  fw::PumpMessagesUntil([] { return false; }, 300);
  EXPECT_EQ(Lines{L"Stop"}, CallsAfterPlayFirstTrack());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(BuiltInAlarmTest, UnreachablePlayerRingsTheBuiltInAlarmWithoutABoxAndTheSnoozeTriesThePlayerAgain) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([&] {
    EXPECT_TRUE(Sounding());
    EXPECT_TRUE(m_boxes.calls.empty());
    return Click(IDOK);
  });
  RunAlarmWith(first);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  ASSERT_TRUE(m_frame->m_snoozing);
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", Tip());

  // The player is back when the snooze rings: it plays, and the built-in alarm stays quiet.
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 7, again);
  EXPECT_TRUE(Called(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_FALSE(m_frame->m_snoozing);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(BuiltInAlarmTest, UnreachablePlayerTheRampRaisesTheBuiltInAlarmAndStopEndsIt) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  Lines expected{L"Start 0"};
  for (int volume = 31; volume <= 100; ++volume) expected.push_back(L"SetVolume " + std::to_wstring(volume));
  expected.push_back(L"Stop");
  EXPECT_EQ(expected, m_sound.calls);
  EXPECT_FALSE(m_sound.sounding);
  EXPECT_FALSE(m_frame->m_snoozing);
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(BuiltInAlarmTest, PlaylistGoneBothWaysRingsTheBuiltInAlarmAndEverySnoozeTriesAgain) {
  m_config.library = {{{1, 1, 0, 1}, L"Library"}};
  Reconfigure();
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([&] {
    EXPECT_TRUE(Sounding());
    return Click(IDOK);
  });
  RunAlarmWith(first);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|The playlist \"Morning\" was not found in iTunes: playing the built-in alarm"},
            Balloons());
  ASSERT_TRUE(m_frame->m_snoozing);

  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([&] {
    EXPECT_TRUE(Sounding());
    return Click(IDC_STOP);
  });
  RingSnoozeAt(6, 7, again);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(2, CountOf(L"Playlists.ItemByName Morning"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop", L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_FALSE(m_frame->m_snoozing);
}

TEST_F(BuiltInAlarmTest, PauseOnAccessPausesTheBuiltInAlarmAndQuietResumesIt) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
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
      .Then(AdvanceUntil([&] { return m_sound.volume == 100; }))
      .Then([] { return Click(IDOK); });
  RunAlarmWith(script);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started, and no sound could be played"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(m_frame->m_snoozing);
}

TEST_F(FrameTest, BalloonIsShownOnceWithTheProgramsNameAndNotRepeatedByLaterChanges) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  frame.ShowBalloon(L"iTunes could not be started: playing the built-in alarm");
  ASSERT_EQ(1u, m_shell.calls.size());
  const ShellCall& balloon = m_shell.calls[0];
  EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), balloon.message);
  EXPECT_EQ(static_cast<UINT>(NIF_INFO), balloon.flags);
  EXPECT_EQ(L"Rousely", balloon.infoTitle);
  EXPECT_EQ(L"iTunes could not be started: playing the built-in alarm", balloon.info);
  EXPECT_EQ(static_cast<DWORD>(NIIF_WARNING), balloon.infoFlags);
  EXPECT_EQ(10000u, balloon.infoTimeout);
  EXPECT_TRUE(balloon.result) << "the shell refused the balloon";
  EXPECT_EQ(0u, frame.m_tray.m_iconData.uFlags & NIF_INFO);

  // A tooltip change and a rebuilt taskbar bring the icon back up to date, not the balloon.
  m_shell.calls.clear();
  frame.m_tray.ChangeTip(L"Rousely\nAlarm disabled");
  NOTIFYICONDATAW gone = frame.m_tray.m_iconData;
  ::Shell_NotifyIconW(NIM_DELETE, &gone);
  frame.m_tray.SendMessage(WM_TASKBARCREATED);
  ASSERT_EQ(2u, m_shell.calls.size());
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
    EXPECT_EQ(c.expected, frame.m_fallbackSound) << c.name;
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
      .Then([&] {
        switch (c.when) {
          case Death::kWhilePlaying:
          case Death::kDuringTheRamp:
            return killer.KillNow();
          case Death::kWhileStarting:
            return killer.Killed();
          case Death::kBeforeTheMouseMoves:
            if (!killer.KillNow()) return false;
            m_input.InputAt(m_clock.TickCount() + 1);
            return true;
          case Death::kWhilePaused:
            if (Called(L"Pause")) return killer.KillNow();
            m_input.InputAt(m_clock.TickCount() + 1);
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
  DrainRamps();
  killer.Disarm();
  ASSERT_TRUE(killer.Killed());
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());

  // The answer's calls may have started a server of their own; it has ended once let go.
  EXPECT_TRUE(standin::WaitForProcessExit(standin::LastServerPid(standin::ReadJournal(m_config.journal)), 10000));
  const size_t before = standin::ReadJournal(m_config.journal).size();
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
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
