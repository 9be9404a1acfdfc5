#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The alarm sequence with the player answering: what it is asked, in order, while the wake-up
// dialog is answered by a script and time moves only when the test moves it.
#include "AlarmFixture.h"
#include "app/PreflightChecks.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

TEST_F(AlarmTest, TestLaunchStartsSilentRampsTo100AndSnoozes) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=100"); }))
      .Then([] { return Click(IDOK); });
  RunAlarmWith(script);

  // The volume is read before the ramp sets it; Snooze leaves it where the ramp took it.
  Lines expected{L"SoundVolume", L"SoundVolume=0", L"BrowserWindow", L"BrowserWindow.Minimized=-1"};
  for (const auto& line : ByIdsCalls()) expected.push_back(line);
  for (int volume = 31; volume <= 100; ++volume) expected.push_back(L"SoundVolume=" + std::to_wstring(volume));
  expected.insert(expected.end(), {L"Play", L"NextTrack", L"Stop"});
  EXPECT_EQ(expected, Calls());

  LetTimeRunOn();
  EXPECT_EQ(expected, Calls());
  EXPECT_TRUE(m_frame->Snoozing());
  // The snooze counts from when it was pressed, a few ramp seconds after 6:00.
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", Tip());
}

TEST_F(AlarmTest, WithoutTheRampTheVolumeIsNeverSet) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MinimizeOnAlarm", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  Lines expected = ByIdsCalls();
  expected.push_back(L"Stop");
  EXPECT_EQ(expected, Calls());
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_TRUE(PlayerLetGo());
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
}

TEST_F(AlarmTest, WithoutTheRampTheAnswerGoesToThePlayerThatPlaysNotToOneStartedAfresh) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  // Snooze keeps the player for the snoozed ringing; Stop then lets it go.
  for (int button : {IDOK, IDC_STOP}) {
    const std::size_t before = standin::ReadJournal(m_config.journal).size();
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([button] { return Click(button); });
    RunAlarmWith(script);
    const Lines journal = standin::ReadJournal(m_config.journal);
    const Lines ringing(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
    const auto played = std::find(ringing.begin(), ringing.end(), L"Playlist[Morning].PlayFirstTrack");
    ASSERT_NE(ringing.end(), played) << "answered with " << button;
    EXPECT_TRUE(std::none_of(played, ringing.end(),
                             [](const std::wstring& line) {
                               return line.rfind(L"start ", 0) == 0 || line == L"new Application";
                             }))
        << "answered with " << button << ": the answer went to a player started afresh";
    EXPECT_EQ(L"Stop", Calls().back());
  }
  EXPECT_EQ(1, ServerStarts()) << "one player served both ringings";
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(AlarmTest, SnoozeRingsAgainThroughTheMinuteCheck) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDOK); });
  RunAlarmWith(first);
  ASSERT_TRUE(m_frame->Snoozing());
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", Tip());

  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 7, again);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_FALSE(m_frame->Snoozing());
}

// Snooze and Stop count the moment they are pressed, whatever the player is doing: pressed
// while the player is still busy with the start, the window closes and the snooze is set or
// cleared at once, and the player is told once it has started.
TEST_F(AlarmTest, AnswersBeforeThePlayerHasAnsweredCountAndReachItAfterTheStart) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  SnoozeARinging();  // the player stays up for the snoozed ringing
  struct Round {
    int button;
    int hour, minute;
    bool snoozing;
    Lines answer;
  };
  const Round rounds[] = {{IDOK, 6, 7, true, {L"Play", L"NextTrack", L"Stop"}}, {IDC_STOP, 6, 14, false, {L"Stop"}}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.button);
    const std::size_t before = Calls().size();
    std::unique_ptr<HeldServer> held =
        std::make_unique<HeldServer>(standin::LastServerPid(standin::ReadJournal(m_config.journal)));
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; })
        .Then([&] {
          EXPECT_EQ(Ringing::Sound::kNone, m_frame->RingingSound());
          return Click(round.button);
        })
        .Then([&] {
          // Answered while the start still waits for the player.
          if (WakeUp()) return false;
          EXPECT_EQ(round.snoozing, m_frame->Snoozing());
          EXPECT_EQ(before, Calls().size()) << "the player answered before it was let go on";
          held->Release();
          return true;
        });
    RingSnoozeAt(round.hour, round.minute, script);
    held.reset();
    const Lines calls = Calls();
    Lines expected{L"BrowserWindow", L"BrowserWindow.Minimized=-1"};
    for (const auto& line : ByIdsCalls()) expected.push_back(line);
    expected.insert(expected.end(), round.answer.begin(), round.answer.end());
    EXPECT_EQ(expected, Lines(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()));
  }
  EXPECT_EQ(1, ServerStarts());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(AlarmTest, StopDuringTheRampEndsItWithinAStepAndLetsThePlayerGo) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=40"); }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  LetTimeRunOn();
  const Lines calls = Calls();
  const auto lastStop = std::find(calls.rbegin(), calls.rend(), L"Stop");
  ASSERT_NE(calls.rend(), lastStop);
  // After the Stop only the volume from before the ramp goes back: no step of the ramp.
  EXPECT_EQ(Lines{L"SoundVolume=50"}, Lines(lastStop.base(), calls.end()));
  EXPECT_FALSE(Called(L"SoundVolume=100"));
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(AlarmTest, WithSnoozeOffOnlyStopEndsTheDialog) {
  ScratchRegistry::SetDword(kSettingsPath, L"EnableSnooze", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([] {
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(WakeUp(), IDOK)));
        // Enter, the close request and Escape all leave it up.
        Click(IDOK);
        ::SendMessageW(WakeUp(), WM_COMMAND, IDCANCEL, 0);
        ::SendMessageW(WakeUp(), WM_CLOSE, 0, 0);
        return true;
      })
      .Then([] { return WakeUp() != nullptr; })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_FALSE(Called(L"NextTrack"));
}

TEST_F(AlarmTest, InputPausesAndHoldsTheRampQuietResumesIt) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  int volumesWhenPaused = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=35"); }))
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then([&] {
        EXPECT_TRUE(m_frame->PausedForAccess());
        volumesWhenPaused = CountOf(L"SoundVolume=");
        return true;
      })
      // Typing on for 15 seconds keeps it paused: each key restarts the quiet wait.
      .Then([&, typed = 0]() mutable {
        MoveTheMouse();
        m_clock.Advance(500ms);
        return ++typed == 30;
      })
      .Then([&] {
        EXPECT_FALSE(Called(L"Play")) << testing::PrintToString(Calls());
        EXPECT_EQ(volumesWhenPaused, CountOf(L"SoundVolume=")) << "the ramp went on while held";
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"Play"); }, 500ms))
      .Then([&] {
        EXPECT_FALSE(m_frame->PausedForAccess());
        return true;
      })
      .Then(AdvanceUntil([&] { return CountOf(L"SoundVolume=") > volumesWhenPaused; }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);

  // The ramp picked up where it stood.
  const Lines volumes = Volumes(Calls());
  ASSERT_GT(volumes.size(), static_cast<size_t>(volumesWhenPaused));
  EXPECT_EQ(L"SoundVolume=" + std::to_wstring(31 + volumesWhenPaused - 1), volumes[volumesWhenPaused]);
}

int ThreadsOfThisProcess() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
  ::CloseHandle(snapshot);
  return count;
}

// Input reported over and over (a burst of raw input, or a sender gone wrong): one pause, one
// play after the quiet, and no pile of quiet timers, each of which would be a thread to end at
// Exit.
TEST_F(AlarmTest, RepeatedInputPausesAndPlaysOnceAndStartsNoPileOfTimers) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  auto exactly = [this](const wchar_t* line) {
    const Lines calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), std::wstring(line)));
  };
  int most = 0, ticks = 0;
  auto settle = [&] {
    most = std::max(most, ThreadsOfThisProcess());
    return ++ticks % 20 == 0;
  };
  int before = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then([&] {
        before = ThreadsOfThisProcess();
        m_input.InputAt(m_clock.TickCount());
        for (int i = 0; i < 30; ++i) m_frame->PostMessage(WM_USER_ACTIVE);
        return true;
      })
      .Then(settle)
      .Then([&] { return Called(L"Pause"); })
      .Then(AdvanceUntil([&] { return Called(L"Play"); }, 500ms))
      .Then(settle)
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ(1, exactly(L"Pause"));
  EXPECT_EQ(1, exactly(L"Play"));
  // Thirty timers would show; the player's COM calls bring a few threads of their own.
  EXPECT_LE(most, before + 12);
}

// Timer, ramp and player messages that none of the ringing's own deadlines brought (a stray one with
// any token, an older timer's, a kind that does not exist) neither pause, play, look, nor step:
// each would have reached for the player.
TEST_F(AlarmTest, RingingMessagesOfNoRunningTimerLeaveThePlayerAlone) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  auto stray = [this] {
    return [this] {
      constexpr WPARAM kTokens[] = {0, 1000, 0x7fffffff, 0xffffffff, WPARAM{1} << 32, ~WPARAM{0}};
      for (WPARAM kind : {WPARAM{0}, WPARAM{1}, WPARAM{2}, WPARAM{3}, WPARAM{0xffffffff}})
        for (WPARAM token : kTokens) m_frame->PostMessage(WM_RINGING_TIMER, (kind << 32) | (token & 0xffffffff));
      for (WPARAM token : kTokens) m_frame->PostMessage(WM_RAMP_VOLUME, token);
      m_frame->PostMessage(WM_PLAYER_RESULT);
      return true;
    };
  };
  int ticks = 0;
  auto settle = [&] { return ++ticks % 20 == 0; };
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(stray())
      .Then(settle)
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then(stray())
      .Then(settle)
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  const Lines calls = Calls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"Pause")) << "only the real input paused";
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), L"Play"));
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), L"PlayerState"));
  EXPECT_TRUE(Volumes(calls).empty());
}

TEST_F(AlarmTest, AnsweringWhilePausedBringsNoResume) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  // Quiet for long after: the quiet timer has ended without playing.
  for (int i = 0; i < 15; ++i) m_clock.Advance(1s);
  fw::PumpMessagesUntil([] { return false; }, 200);
  const Lines calls = Calls();
  EXPECT_EQ(L"Stop", calls.back());
  EXPECT_FALSE(Called(L"Play"));
  EXPECT_FALSE(m_frame->PausedForAccess());
}

TEST_F(AlarmTest, WithTheOptionOffInputChangesNothing) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then([&, ticks = 0]() mutable {
        MoveTheMouse();
        m_clock.Advance(250ms);
        return ++ticks == 20;
      })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_FALSE(Called(L"Pause"));
  EXPECT_FALSE(m_frame->PausedForAccess());
}

// Nobody touches anything: the WAKE UP window coming up under the pointer, or the player taking
// the focus, is no input (under Wine the pointer over a new window is reported as a mouse
// "move" of no distance).
TEST_F(AlarmTest, NobodyTouchingAnythingIsNoInput) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  int ticks = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then([&] { return ++ticks > 50; })
      .Then([&] {
        EXPECT_FALSE(m_frame->PausedForAccess());
        return Click(IDC_STOP);
      });
  RunAlarmWith(script);
  EXPECT_FALSE(Called(L"Pause"));
}

// Without the built-in alarm a player that cannot be started gets a box; the WAKE UP window is
// up before the player is even asked, and its answer still counts.
TEST_F(AlarmTest, WithoutTheFallbackAnUnreachablePlayerIsOnlyReportedAndClearsThePendingSnooze) {
  ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 0);
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  ModalScript snooze;
  snooze.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDOK); });
  RunAlarmWith(snooze);
  ASSERT_TRUE(m_frame->Snoozing());
  m_boxes.calls.clear();  // the start may have failed before the Snooze or after it

  bool snoozingWhileUp = true;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] { return !m_boxes.calls.empty(); })
      .Then([&] {
        snoozingWhileUp = m_frame->Snoozing();
        return Click(IDC_STOP);
      });
  RunAlarmWith(script);
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(L"couldn't start itunes interface", m_boxes.calls[0].text);
  EXPECT_EQ(L"Rousely", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK), m_boxes.calls[0].type);
  EXPECT_FALSE(snoozingWhileUp) << "the ringing left the snooze it replaced pending";
  EXPECT_FALSE(m_frame->Snoozing());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
}

int VisibleWakeUps() {
  int count = 0;
  for (HWND window = nullptr; (window = ::FindWindowExW(nullptr, window, L"#32770", L"WAKE UP")) != nullptr;)
    count += ::IsWindowVisible(window) ? 1 : 0;
  return count;
}

// One ringing at a time: an alarm due while one rings joins it, and the one answer answers both.
TEST_F(AlarmTest, AlarmDueWhileRingingJoinsItAndOneAnswerAnswersBoth) {
  Start();
  HWND window = nullptr;
  int most = 0, ticks = 0;
  ModalScript script;
  script.Then([&] { return (window = WakeUp()) != nullptr; })
      .Then(PlayerPlays())
      .Then([&] {
        m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then([&] {
        most = std::max(most, VisibleWakeUps());
        return ++ticks > 20;
      })
      .Then([&] {
        EXPECT_EQ(window, WakeUp()) << "the window was shown afresh";
        return Click(IDOK);
      });
  RunAlarmWith(script);
  EXPECT_EQ(1, most);
  EXPECT_EQ(1, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(1, CountOf(L"NextTrack")) << "one Snooze for both";
  EXPECT_TRUE(m_frame->Snoozing());
  EXPECT_EQ(nullptr, WakeUp()) << "the joined alarm rang again after the answer";
  EXPECT_EQ(1, ServerStarts());
}

TEST_F(AlarmTest, AFloodOfAlarmsDueKeepsOneRingingAndClosingStaysQuick) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  int most = 0, ticks = 0;
  DWORD closedAt = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] {
        for (int i = 0; i < 40; ++i) m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then([&] {
        most = std::max(most, VisibleWakeUps());
        return ++ticks > 40;
      })
      .Then([&] {
        closedAt = ::GetTickCount();
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 2000));
  EXPECT_LT(::GetTickCount() - closedAt, 2000u);
  EXPECT_EQ(1, most);
  EXPECT_EQ(1, CountOf(L"GetITObjectByID"));
  EXPECT_TRUE(PlayerLetGo());
}

// Exit after alarms joined a ringing whose ramp is done: the player is stopped once and put
// back once, and nothing starts it again just to stop it once more.
TEST_F(AlarmTest, ClosingAfterJoinedAlarmsStopsThePlayerOnceAndStartsNoOther) {
  Start();
  std::size_t linesAtClose = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then([&] {
        m_frame->PostMessage(WM_ALARM_DUE);
        m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=100"); }))
      .Then([&] { return m_frame->PlayerSettled(); })
      .Then([&] {
        linesAtClose = standin::ReadJournal(m_config.journal).size();
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  const Lines journal = standin::ReadJournal(m_config.journal);
  ASSERT_GE(journal.size(), linesAtClose);
  const Lines afterClose(journal.begin() + static_cast<std::ptrdiff_t>(linesAtClose), journal.end());
  const auto count = [&](const wchar_t* prefix) {
    return std::count_if(afterClose.begin(), afterClose.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(0, count(L"start ")) << "the player was started again to be stopped";
  EXPECT_EQ(1, count(L"Stop"));
  EXPECT_EQ(1, count(L"SoundVolume=50")) << "the volume from before the ramp goes back";
  EXPECT_EQ(1, CountOf(L"GetITObjectByID"));
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(AlarmTest, ClosingWhileTheDialogIsUpStopsThePlayerAndReleasesEverything) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=33"); }))
      .Then([&] {
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  EXPECT_EQ(nullptr, WakeUp());
  // Closing answers Stop, which puts the volume from before the ramp back.
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=50"}), Lines(calls.end() - 2, calls.end()));
  EXPECT_TRUE(PlayerLetGo());
}

// Commands that open a modal dialog, repeated while it is up: one dialog, not one inside another.
TEST_F(AlarmTest, RepeatedDialogCommandsOpenOneDialogEach) {
  Start();
  const std::pair<UINT, const wchar_t*> commands[] = {{ID_SHOW_SNOOZE, L"WAKE UP"}, {ID_APP_ABOUT, L"About Rousely"}};
  for (const auto& [command, title] : commands) {
    auto open = [title = title] {
      int count = 0;
      for (HWND window = nullptr; (window = ::FindWindowExW(nullptr, window, L"#32770", title)) != nullptr;)
        count += ::IsWindowVisible(window) ? 1 : 0;
      return count;
    };
    int most = 0, ticks = 0;
    ModalScript script;
    script.Then([&] { return open() > 0; })
        .Then([&, command = command] {
          for (int i = 0; i < 5; ++i) m_frame->PostMessage(WM_COMMAND, command);
          return true;
        })
        .Then([&] {
          most = std::max(most, open());
          return ++ticks > 20;
        })
        .Then([title = title] {
          HWND dialog = FindVisibleDialog(title);
          if (dialog) ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
          return dialog != nullptr;
        });
    script.Start();
    m_frame->SendMessage(WM_COMMAND, command);
    EXPECT_TRUE(script.Done()) << "step " << script.FailedStep();
    EXPECT_EQ(1, most) << testing::PrintToString(std::wstring(title));
    EXPECT_EQ(0, open());
  }
}

TEST_F(AlarmTest, HiddenSnoozeCommandShowsTheDialogAndNothingElse) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then([] {
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(WakeUp(), IDOK)));
    return Click(IDOK);
  });
  RunAlarmWith(script, ID_SHOW_SNOOZE);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(m_frame->Snoozing());
}

// ---- the volume put back ------------------------------------------------------------------

class VolumeTest : public AlarmTest {
 protected:
  void SetUp() override {
    AlarmTest::SetUp();
    m_config.volume = 64;
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  }
  ModalScript::Step RampTo(int volume) {
    return AdvanceUntil([this, volume] { return Called(L"SoundVolume=" + std::to_wstring(volume)); });
  }
  Lines Reads() const {
    Lines reads;
    for (const auto& line : Calls())
      if (line == L"SoundVolume") reads.push_back(line);
    return reads;
  }
};

TEST_F(VolumeTest, StopPutsBackTheVolumeTheRampChanged) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(45)).Then([] {
    return Click(IDC_STOP);
  });
  RunAlarmWith(script);
  LetTimeRunOn();
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Lines{L"SoundVolume", L"SoundVolume=0"}), Lines(calls.begin(), calls.begin() + 2));
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(calls.end() - 2, calls.end()))
      << "a ramp step arrived after the volume was put back";
}

TEST_F(VolumeTest, SnoozeLeavesItAndTheStopAfterPutsBackTheFirstVolume) {
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(40)).Then([] {
    return Click(IDOK);
  });
  RunAlarmWith(first);
  LetTimeRunOn();
  EXPECT_EQ(L"Stop", Calls().back()) << "Snooze put the volume back";

  // The snoozed ringing ramps again from 0; its Stop puts back the volume from before the first.
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(50)).Then([] {
    return Click(IDC_STOP);
  });
  RingSnoozeAt(6, 7, again);
  LetTimeRunOn();
  EXPECT_EQ(1u, Reads().size()) << "the snoozed ringing read the ramped volume";
  EXPECT_EQ(L"SoundVolume=64", Calls().back());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(VolumeTest, WithTheOptionOffTheVolumeIsNeitherReadNorPutBack) {
  ScratchRegistry::SetDword(kSettingsPath, L"RestoreVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(35)).Then([] {
    return Click(IDC_STOP);
  });
  RunAlarmWith(script);
  LetTimeRunOn();
  EXPECT_TRUE(Reads().empty());
  EXPECT_FALSE(Called(L"SoundVolume=64"));
}

// Ramp steps come from the ramp's own deadline, which carries its ringing's token; a step with any
// other token, or one that arrives after the ramp has ended, is none of its steps and the player
// is not touched.
TEST_F(VolumeTest, StepsThatAreNoneOfTheRampsLeaveThePlayerAlone) {
  Start();
  const auto post = [this](std::vector<WPARAM> tokens) {
    return [this, tokens] {
      for (WPARAM token : tokens) m_frame->PostMessage(WM_RAMP_VOLUME, token);
      return true;
    };
  };
  // Every small token, the ramp's own among them, once it has reached the top.
  std::vector<WPARAM> small;
  for (WPARAM token = 0; token <= 16; ++token) small.push_back(token);
  const auto handled = [] { return true; };  // a timer tick comes once the posted steps are handled
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(RampTo(40))
      .Then(post({0, 1000, 0x7fffffff, 0xffffffff, WPARAM{1} << 32, ~WPARAM{0}}))
      .Then(handled)
      .Then(RampTo(100))
      .Then([this] { return m_frame->PlayerSettled(); })
      .Then(post(small))
      .Then(handled)
      .Then([this] { return m_frame->PlayerSettled(); })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  LetTimeRunOn();
  Lines expected{L"SoundVolume=0"};
  for (int volume = 31; volume <= 100; ++volume) expected.push_back(L"SoundVolume=" + std::to_wstring(volume));
  expected.push_back(L"SoundVolume=64");
  EXPECT_EQ(expected, Volumes(Calls()));
}

TEST_F(VolumeTest, ANewAlarmAfterAStopReadsTheVolumeAgain) {
  Start();
  for (int round = 0; round < 2; ++round) {
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
    RunAlarmWith(script);
    LetTimeRunOn();
  }
  EXPECT_EQ(2u, Reads().size());
  EXPECT_EQ(2, CountOf(L"SoundVolume=64")) << "each Stop put it back, the early one once the start was done";
}

// Every way a ringing ends without ringing again puts back the volume from before the ramp,
// once, and lets the player go: the next ringing would otherwise take the ramp's level (or the
// silence a Snooze before the first step left) for the user's.
enum class After { kSnoozeGone, kSnoozeKept, kProgramEnds };

struct EndCase {
  const char* name;
  bool snoozeBeforeTheFirstStep;
  std::function<void(VolumeTest&, CMainFrame&, FakeClock&)> end;
  After after;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class VolumeBackTest : public VolumeTest, public testing::WithParamInterface<EndCase> {
 public:
  void AnswerBoxes(int answer) { m_boxes.answer = answer; }
};

TEST_P(VolumeBackTest, PutsTheVolumeBackAndLetsThePlayerGo) {
  const EndCase& c = GetParam();
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays());
  if (!c.snoozeBeforeTheFirstStep) script.Then(RampTo(40));
  script.Then([] { return Click(IDOK); });
  RunAlarmWith(script);
  ASSERT_TRUE(m_frame->Snoozing());
  EXPECT_EQ(0, CountOf(L"SoundVolume=64")) << "Snooze put the volume back";
  c.end(*this, *m_frame, m_clock);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 20000));
  const Lines calls = Calls();
  EXPECT_EQ(L"SoundVolume=64", calls.back());
  EXPECT_EQ(1, CountOf(L"SoundVolume=64"));
  EXPECT_EQ(2, CountOf(L"Stop")) << "a Stop besides the playlist's and the Snooze's own";
  EXPECT_TRUE(PlayerLetGo());
  if (c.after == After::kProgramEnds) {
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  } else {
    EXPECT_EQ(c.after == After::kSnoozeKept, m_frame->Snoozing());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, VolumeBackTest,
    testing::Values(
        EndCase{"CancelSnooze", false,
                [](VolumeTest&, CMainFrame& frame, FakeClock&) { frame.SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE); },
                After::kSnoozeGone},
        EndCase{"CancelSnoozeAfterASnoozeBeforeTheFirstStep", true,
                [](VolumeTest&, CMainFrame& frame, FakeClock&) { frame.SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE); },
                After::kSnoozeGone},
        // The snooze stays pending but silent: switched on again, it still rings.
        EndCase{"AlarmSwitchedOffWhileSnoozing", false,
                [](VolumeTest& test, CMainFrame& frame, FakeClock&) {
                  static_cast<VolumeBackTest&>(test).AnswerBoxes(IDYES);
                  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
                },
                After::kSnoozeKept},
        // Asleep past the snooze's minute: found too late, it rings no more.
        EndCase{"SnoozeDroppedAsLate", false,
                [](VolumeTest&, CMainFrame& frame, FakeClock& clock) {
                  clock.SleepFor(std::chrono::minutes(30));
                  frame.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
                },
                After::kSnoozeGone},
        EndCase{"Exit", false, [](VolumeTest&, CMainFrame& frame, FakeClock&) { frame.SendMessage(WM_CLOSE); },
                After::kProgramEnds},
        EndCase{"LogOff", false,
                [](VolumeTest&, CMainFrame& frame, FakeClock&) {
                  frame.SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
                  frame.SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                },
                After::kProgramEnds}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// ---- logging off ----------------------------------------------------------------------------

// What the frame had done when it answered WM_ENDSESSION: from then on the system may end the
// process without another message.
struct LogOffSeen {
  bool asked = false;  // the step ran
  LRESULT query = 0;
  Lines calls;
  bool playerHeld = true;
  bool windowUp = true;
  bool iconRemoved = false;
};

class LogOffTest : public VolumeTest {
 protected:
  // A step: the user logs off now; with ending FALSE the log-off is cancelled after the query.
  ModalScript::Step LogOff(LogOffSeen& seen, BOOL ending = TRUE) {
    return [this, &seen, ending] {
      seen.asked = true;
      seen.query = m_frame->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      m_frame->SendMessage(WM_ENDSESSION, ending, ENDSESSION_LOGOFF);
      seen.calls = Calls();
      seen.playerHeld = PlayerHeld();
      seen.windowUp = WakeUp() != nullptr;
      seen.iconRemoved = std::any_of(m_shell.calls.begin(), m_shell.calls.end(),
                                     [](const ShellCall& call) { return call.message == NIM_DELETE; });
      return true;
    };
  }
  // Not ended by the system after all, the program ends by itself.
  void ExpectTheFrameToEnd() {
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  }
};

TEST_F(LogOffTest, WithTheWakeUpUpTheAnswerHasStoppedThePlayerPutTheVolumeBackAndLetGo) {
  Start();
  LogOffSeen seen;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(45)).Then(LogOff(seen));
  RunAlarmWith(script);
  EXPECT_TRUE(seen.query) << "the log-off was refused";
  ASSERT_GE(seen.calls.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(seen.calls.end() - 2, seen.calls.end()));
  EXPECT_FALSE(seen.playerHeld);
  EXPECT_FALSE(seen.windowUp);
  EXPECT_TRUE(seen.iconRemoved);
  ExpectTheFrameToEnd();
  EXPECT_EQ(seen.calls, Calls()) << "the player was asked more after the answer";
  EXPECT_TRUE(PlayerLetGo());
}

// The log-off arrives while the player is still being started, from another thread as the
// system's does. The WAKE UP window was up before the player was asked anything; by the time the
// log-off is answered the start has been carried out, stopped and its volume put back, and the
// player let go.
TEST_F(LogOffTest, WhileTheRingingStartsThePlayerTheStartIsStoppedAndPutBackBeforeTheAnswer) {
  Start();
  std::atomic<bool> answered{false};
  bool windowFirst = false, windowAfter = true, heldAfter = true;
  DWORD_PTR query = 0;
  Lines atReturn;
  const HWND frame = m_frameWindow;
  std::thread system([&] {
    const auto end = std::chrono::steady_clock::now() + 20s;
    auto started = [&] {
      for (const std::wstring& line : standin::ReadJournal(m_config.journal))
        if (line.rfind(L"start ", 0) == 0) return true;
      return false;
    };
    while (!started() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    windowFirst = WakeUp() != nullptr;
    ::SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &query);
    ::SendMessageTimeoutW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, nullptr);
    atReturn = Calls();
    heldAfter = PlayerHeld();
    windowAfter = WakeUp() != nullptr;
    answered = true;
  });
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return answered.load(); }, 40000));
  system.join();
  EXPECT_TRUE(windowFirst) << "the player was started before the WAKE UP window showed";
  EXPECT_TRUE(query) << "the log-off was refused";
  EXPECT_FALSE(windowAfter);
  EXPECT_FALSE(heldAfter) << "the player was still held when the log-off was answered";
  ASSERT_GE(atReturn.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(atReturn.end() - 2, atReturn.end()));
  ExpectTheFrameToEnd();
  EXPECT_EQ(atReturn, Calls()) << "the player was asked more after the answer";
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(LogOffTest, ACancelledLogOffChangesNothing) {
  Start();
  LogOffSeen seen;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(RampTo(40))
      .Then(LogOff(seen, FALSE))
      .Then(RampTo(45))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_TRUE(seen.query);
  EXPECT_FALSE(seen.iconRemoved);
  EXPECT_TRUE(seen.windowUp);
  EXPECT_TRUE(seen.playerHeld);
  EXPECT_EQ(1, std::count(seen.calls.begin(), seen.calls.end(), L"Stop")) << "a Stop besides the playlist's own";
  LetTimeRunOn();
  EXPECT_TRUE(::IsWindow(m_frameWindow));
  EXPECT_EQ(L"SoundVolume=64", Calls().back());
}

// The log-off comes while the player is inside a call that takes long (its server busy): the
// Stop and the volume wait behind that call, and still come before the log-off is answered
// when the call returns within the time the log-off allows.
TEST_F(LogOffTest, ALogOffThatComesDuringACallToThePlayerStillStopsItAndPutsTheVolumeBack) {
  Start();
  std::unique_ptr<HeldServer> held;
  std::thread system, releaser;
  std::atomic<bool> answered{false};
  DWORD_PTR query = 0;
  Lines atReturn;
  const HWND frame = m_frameWindow;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then(RampTo(45)).Then([&] {
    // The next ramp step waits in its call to the held player.
    held = std::make_unique<HeldServer>(standin::LastServerPid(standin::ReadJournal(m_config.journal)));
    m_clock.Advance(kRampInterval);
    system = std::thread([&] {
      std::this_thread::sleep_for(500ms);  // the step is in its call by then
      ::SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &query);
      // The server comes round a second into the log-off.
      releaser = std::thread([&] {
        std::this_thread::sleep_for(1s);
        held->Release();
      });
      ::SendMessageTimeoutW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, nullptr);
      atReturn = Calls();
      answered = true;
    });
    return true;
  });
  RunAlarmWith(script);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return answered.load(); }, 20000));
  system.join();
  releaser.join();
  EXPECT_TRUE(query) << "the log-off was refused";
  ExpectTheFrameToEnd();
  ASSERT_GE(atReturn.size(), 3u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(atReturn.end() - 2, atReturn.end()));
  EXPECT_EQ(0u, (atReturn.end() - 3)->rfind(L"SoundVolume=", 0)) << "the steps in and behind the call came first";
  EXPECT_NE(L"SoundVolume=64", *(atReturn.end() - 3));
  EXPECT_EQ(atReturn, Calls());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(LogOffTest, WithNothingRingingThePlayerIsLeftAloneAndTheProgramEnds) {
  Start();
  LogOffSeen seen;
  LogOff(seen)();
  EXPECT_TRUE(seen.query);
  EXPECT_TRUE(seen.calls.empty());
  EXPECT_TRUE(seen.iconRemoved);
  ExpectTheFrameToEnd();
  EXPECT_TRUE(Calls().empty());
}

// ---- the system's checks before an alarm ----------------------------------------------------

TEST_F(AlarmTest, PlayerCheckFollowsTheRegistration) {
  EXPECT_TRUE(PlayerServerRegistered());
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  EXPECT_FALSE(PlayerServerRegistered());
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  EXPECT_TRUE(PlayerServerRegistered());
}

TEST_F(AlarmTest, PlaylistIsLookedForOnlyInAPlayerAlreadyHeldAndNothingIsPlayed) {
  EXPECT_EQ(PlaylistState::kUnknown, PlaylistInRunningPlayer(kMorningIds, L"Morning"));
  EXPECT_TRUE(standin::ReadJournal(m_config.journal).empty()) << "the player was started to check";

  ITunesSession::Instance().Acquire();
  EXPECT_EQ(PlaylistState::kFound, PlaylistInRunningPlayer(kMorningIds, L"Morning"));
  EXPECT_EQ(PlaylistState::kFound, PlaylistInRunningPlayer({9, 9, 9, 9}, L"Morning"));  // by its name
  EXPECT_EQ(PlaylistState::kMissing, PlaylistInRunningPlayer({9, 9, 9, 9}, L"Evening"));
  EXPECT_EQ(1, ITunesSession::Instance().UserCount());
  ITunesSession::Instance().Release();
  for (const auto& line : Calls()) {
    const bool audible = line == L"Play" || line == L"Stop" || line == L"NextTrack" ||
                         line.find(L"PlayFirstTrack") != std::wstring::npos || line.find(L'=') != std::wstring::npos;
    EXPECT_FALSE(audible) << testing::PrintToString(line);
  }
}

TEST_F(AlarmTest, AMachineWithoutSoundIsNoProblem) {
  // The test machines have no sound card: no device, nothing to warn about.
  const AudioOutput output = DefaultAudioOutput();
  EXPECT_NE(AudioOutput::kMuted, output);
  EXPECT_NE(AudioOutput::kAtZero, output);
}

}  // namespace

namespace {

TEST_F(AlarmTest, TheSystemAndDisplayStayAwakeUntilTheRingingIsAnswered) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] {
        EXPECT_EQ(std::vector<bool>{true}, m_power.KeptAwake());
        EXPECT_EQ(std::vector<bool>{true}, m_power.DisplayKeptAwake());
        return true;
      })
      .Then(PlayerPlays())
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.KeptAwake());
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.DisplayKeptAwake());
}

// Snoozed, the computer may sleep again: the wake timer brings it back for the snooze.
TEST_F(AlarmTest, SnoozeLetsTheComputerSleepUntilTheSnoozesWarmStart) {
  Start();
  SnoozeARinging();
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.KeptAwake());
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.DisplayKeptAwake());
  // A minute before the snooze rings, the system is kept awake again; the display from the minute.
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 6));
  m_frame->CheckDue();
  EXPECT_EQ((std::vector<bool>{true, false, true}), m_power.KeptAwake());
  EXPECT_EQ((std::vector<bool>{true, false, false}), m_power.DisplayKeptAwake());
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 7, again);
  EXPECT_EQ((std::vector<bool>{true, false, true, true, false}), m_power.KeptAwake());
  EXPECT_EQ((std::vector<bool>{true, false, false, true, false}), m_power.DisplayKeptAwake());
}

TEST_F(AlarmTest, TheRampCountsAwakeTimeAndCarriesOnAfterASleep) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=40"); }))
      .Then([&] {
        m_clock.SleepFor(std::chrono::minutes(30));
        m_frame->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
        m_clock.Advance(kRampInterval);
        return true;
      })
      .Then([&] { return Called(L"SoundVolume=41"); })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  // One step after the sleep, not the rest of the ramp at once.
  EXPECT_FALSE(Called(L"SoundVolume=45"));
  const Lines volumes = Volumes(Calls());
  ASSERT_GE(volumes.size(), 12u);
  for (int volume = 31; volume <= 41; ++volume)
    EXPECT_EQ(L"SoundVolume=" + std::to_wstring(volume), volumes[static_cast<std::size_t>(volume - 30)]);
}

// ---- Only the user's input pauses ---------------------------------------------------------

RAWINPUT KeyReport() {
  RAWINPUT input{};
  input.header.dwType = RIM_TYPEKEYBOARD;
  input.data.keyboard.VKey = 'A';
  return input;
}
RAWINPUT MouseReport(USHORT flags, LONG x, LONG y, USHORT buttons = 0) {
  RAWINPUT input{};
  input.header.dwType = RIM_TYPEMOUSE;
  input.data.mouse.usFlags = flags;
  input.data.mouse.lLastX = x;
  input.data.mouse.lLastY = y;
  input.data.mouse.usButtonFlags = buttons;
  return input;
}

struct InputCase {
  const char* name;
  std::vector<RAWINPUT> reports;  // in the order they come within one watch
  std::vector<bool> counted;      // whether each is the user's
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class InputMadeByUserTest : public testing::TestWithParam<InputCase> {};

TEST_P(InputMadeByUserTest, CountsOnlyWhatMovesOrPresses) {
  const InputCase& c = GetParam();
  std::optional<POINT> lastAbsolute;
  std::vector<bool> counted;
  for (const RAWINPUT& report : c.reports) counted.push_back(InputMadeByUser(report, lastAbsolute));
  EXPECT_EQ(c.counted, counted);
}

constexpr USHORT kAbsolute = MOUSE_MOVE_ABSOLUTE;
INSTANTIATE_TEST_SUITE_P(
    Reports, InputMadeByUserTest,
    testing::Values(
        InputCase{"AKey", {KeyReport(), KeyReport()}, {true, true}},
        InputCase{"RelativeStill", {MouseReport(0, 0, 0)}, {false}},
        InputCase{"RelativeMove", {MouseReport(0, 3, 0), MouseReport(0, 0, -1)}, {true, true}},
        InputCase{"AButton", {MouseReport(0, 0, 0, RI_MOUSE_LEFT_BUTTON_DOWN)}, {true}},
        InputCase{"TheWheel", {MouseReport(0, 0, 0, RI_MOUSE_WHEEL)}, {true}},
        // The window mapped under the pointer: where it is, once and again, is nobody's input.
        InputCase{"AbsoluteWhereThePointerIs",
                  {MouseReport(kAbsolute, 32768, 16384), MouseReport(kAbsolute, 32768, 16384)},
                  {false, false}},
        InputCase{"AbsoluteMoved",
                  {MouseReport(kAbsolute, 32768, 16384), MouseReport(kAbsolute, 32768, 16400),
                   MouseReport(kAbsolute, 32800, 16400)},
                  {false, true, true}},
        InputCase{"AbsoluteFirstWithAButton", {MouseReport(kAbsolute, 100, 100, RI_MOUSE_LEFT_BUTTON_UP)}, {true}},
        InputCase{"AbsoluteStillWithAButton",
                  {MouseReport(kAbsolute, 100, 100), MouseReport(kAbsolute, 100, 100, RI_MOUSE_RIGHT_BUTTON_DOWN)},
                  {false, true}},
        // A relative report in between leaves the last absolute position as it was.
        InputCase{"RelativeBetweenAbsolutes",
                  {MouseReport(kAbsolute, 500, 500), MouseReport(0, 0, 0), MouseReport(kAbsolute, 500, 500)},
                  {false, false, false}}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The pointer's own report, as the system makes it: absolute, at the point given.
void InjectAbsoluteAt(POINT at) {
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = static_cast<LONG>(at.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1));
  move.mi.dy = static_cast<LONG>(at.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &move, sizeof(move));
}

// Raw input as the frame reads it: the reports a test hands in, or the system's own.
class ScriptedRawInput {
 public:
  explicit ScriptedRawInput(CMainFrame& frame) : m_frame(frame) {
    frame.SetRawInputReader([this](LPARAM input, RAWINPUT& report) {
      const auto index = static_cast<std::size_t>(input) - 1;
      if (index < m_reports.size()) {
        report = m_reports[index];
        return true;
      }
      // The system's own report (the window that appeared, say) is read as the frame reads it.
      UINT size = sizeof(report);
      return ::GetRawInputData(reinterpret_cast<HRAWINPUT>(input), RID_INPUT, &report, &size, sizeof(RAWINPUTHEADER)) !=
             static_cast<UINT>(-1);
    });
  }
  // Posts the report as the system posts WM_INPUT, and lets the frame handle it.
  void Bring(const RAWINPUT& report) {
    m_reports.push_back(report);
    m_frame.PostMessage(WM_INPUT, RIM_INPUTSINK, static_cast<LPARAM>(m_reports.size()));
    fw::PumpMessagesUntil([] { return false; }, 20);
  }

 private:
  CMainFrame& m_frame;
  std::vector<RAWINPUT> m_reports;
};

// With the defaults (pause on access on) and nobody at the computer, a window mapped under the
// pointer (on an X server without a window manager) brings an absolute report of where the
// pointer stands: the music plays on, in this ringing and the next, where the pointer's last
// position counts from that ringing's own first report. The pointer moved, it pauses.
TEST_F(AlarmTest, AReportOfWhereThePointerStandsDoesNotPauseAMoveDoes) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ScriptedRawInput input(*m_frame);
  const RAWINPUT standing[] = {MouseReport(kAbsolute, 32768, 16384), MouseReport(kAbsolute, 20000, 30000)};
  for (const RAWINPUT& where : standing) {
    m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
    ASSERT_NE(nullptr, WakeUp());
    ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }, 30000));
    input.Bring(where);
    input.Bring(where);
    input.Bring(MouseReport(0, 0, 0));
    EXPECT_FALSE(m_frame->PausedForAccess()) << "paused for a report of where the pointer stands";
    if (&where == &standing[0]) {
      ASSERT_TRUE(Click(IDC_STOP));
      ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
    }
  }
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 10000));
  EXPECT_FALSE(Called(L"Pause"));
  input.Bring(MouseReport(kAbsolute, 20010, 30000));
  EXPECT_TRUE(m_frame->PausedForAccess()) << "the pointer moved and the music plays on";
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled() && Called(L"Pause"); }, 10000));
  ASSERT_TRUE(Click(IDC_STOP));
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
}

// The system's own raw input reaches the ringing: a real move pauses it.
TEST_F(AlarmTest, TheSystemsRawInputOfAMovePauses) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  ASSERT_NE(nullptr, WakeUp());
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }, 30000));
  POINT at{};
  ::GetCursorPos(&at);
  InjectAbsoluteAt({at.x + 20, at.y + 10});
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PausedForAccess(); }, 5000)) << "the move did not pause";
  ::SetCursorPos(at.x, at.y);
  ASSERT_TRUE(Click(IDC_STOP));
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
}

// ---- Kept first, shown next, windows last ----------------------------------------------------

// What the frame had done by the time the WAKE UP window began to close.
struct AtTheClose {
  WNDPROC original = nullptr;
  std::function<void()> look;
  bool looked = false;
};
AtTheClose g_atTheClose;

LRESULT CALLBACK WatchTheClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool hiding =
      message == WM_WINDOWPOSCHANGING && (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) != 0;
  if ((hiding || (message == WM_SHOWWINDOW && !wParam) || message == WM_DESTROY) && !g_atTheClose.looked) {
    g_atTheClose.looked = true;
    g_atTheClose.look();
  }
  return ::CallWindowProcW(g_atTheClose.original, window, message, wParam, lParam);
}

// Hiding the window can block (two seconds on an X server without a window manager): by then the
// snooze is written where a restart finds it and the tooltip names it.
TEST_F(AlarmTest, SnoozeIsKeptAndShownBeforeTheWakeUpWindowCloses) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  const HWND wakeUp = WakeUp();
  ASSERT_NE(nullptr, wakeUp);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }, 30000));
  bool kept = false, snoozing = false;
  std::wstring tip;
  g_atTheClose = {};
  g_atTheClose.look = [&] {
    kept = ScratchRegistry::ReadRaw(kSettingsPath, L"SnoozeUntil").has_value();
    snoozing = m_frame->Snoozing();
    tip = Tip();
  };
  g_atTheClose.original =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(wakeUp, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchTheClose)));
  ASSERT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"SnoozeUntil").has_value());
  ASSERT_TRUE(Click(IDOK));
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
  ASSERT_TRUE(g_atTheClose.looked) << "the window was never closed";
  EXPECT_TRUE(kept) << "\"SnoozeUntil\" was written after the window began to close";
  EXPECT_TRUE(snoozing);
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", tip) << "the tooltip changed after the window began to close";
  EXPECT_FALSE(::IsWindow(wakeUp));
}

// ---- Put-backs confirmed ------------------------------------------------------------------------

struct PutBackCase {
  const char* name;
  std::vector<std::pair<std::wstring, long>> hangs;
  std::optional<std::uint32_t> kept;  // "VolumeToRestore" after Exit
};

void PrintTo(const PutBackCase& c, std::ostream* out) { *out << c.name; }

class ExitPutBackTest : public AlarmTest, public testing::WithParamInterface<PutBackCase> {};

// Exit during a ringing puts the volume the ramp changed back. One the player did not confirm
// within the close limit stays kept for the next start; one it confirmed is forgotten.
TEST_P(ExitPutBackTest, KeepsTheVolumeUntilThePlayerConfirmedIt) {
  m_config.hangs = GetParam().hangs;
  ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  Start();
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  ASSERT_NE(nullptr, WakeUp());
  // The start read 50 and silenced it; the ramp takes no step while the test's clock stands.
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; }, 30000));
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 10000));
  ASSERT_EQ(std::optional<long>(50), m_frame->RingingState().VolumeToRestore());
  const DWORD server = standin::LastServerPid(standin::ReadJournal(m_config.journal));
  Stop();
  std::optional<std::uint32_t> kept;
  if (const auto value = ScratchRegistry::ReadRaw(kSettingsPath, L"VolumeToRestore"); value && value->bytes.size() == 4)
    kept = static_cast<std::uint32_t>(value->bytes[0] | value->bytes[1] << 8 | value->bytes[2] << 16 |
                                      value->bytes[3] << 24);
  EXPECT_EQ(GetParam().kept, kept);
  EXPECT_EQ(GetParam().hangs.empty(), Called(L"SoundVolume=50"));
  if (!GetParam().hangs.empty()) standin::KillServer(server);
}

INSTANTIATE_TEST_SUITE_P(
    Exit, ExitPutBackTest,
    testing::Values(PutBackCase{"Confirmed", {}, std::nullopt},
                    // The start's silence is the first put; the put-back, the second, never returns.
                    PutBackCase{"StuckPastTheCloseLimit", {{L"SoundVolume=", 1}}, 50u}),
    [](const testing::TestParamInfo<PutBackCase>& info) { return std::string(info.param.name); });

}  // namespace
