// The alarm sequence with the player answering: what it is asked, in order, while the wake-up
// dialog is answered by a script and time moves only when the test moves it.
#include "AlarmFixture.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

TEST_F(AlarmTest, TestLaunchStartsSilentRampsTo100AndSnoozes) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=100"); }))
      .Then([] { return Click(IDOK); });
  RunAlarmWith(script);

  Lines expected{L"SoundVolume=0", L"BrowserWindow", L"BrowserWindow.Minimized=-1"};
  for (const auto& line : ByIdsCalls()) expected.push_back(line);
  for (int volume = 31; volume <= 100; ++volume) expected.push_back(L"SoundVolume=" + std::to_wstring(volume));
  expected.insert(expected.end(), {L"Play", L"NextTrack", L"Stop"});
  EXPECT_EQ(expected, Calls());

  DrainRamps();
  EXPECT_TRUE(m_frame->m_snoozing);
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
  EXPECT_FALSE(m_frame->m_snoozing);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
}

TEST_F(AlarmTest, SnoozeRingsAgainThroughTheMinuteCheck) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDOK); });
  RunAlarmWith(first);
  ASSERT_TRUE(m_frame->m_snoozing);
  EXPECT_EQ(L"Rousely\nSnoozing until 6:07", Tip());

  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 7, again);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_FALSE(m_frame->m_snoozing);
}

TEST_F(AlarmTest, StopDuringTheRampEndsItWithinAStepAndReturnsItsSessionUse) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=40"); }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  DrainRamps();
  const Lines calls = Calls();
  const auto lastStop = std::find(calls.rbegin(), calls.rend(), L"Stop");
  ASSERT_NE(calls.rend(), lastStop);
  EXPECT_LE(Volumes(Lines(calls.rbegin(), lastStop)).size(), 1u) << "more than one step after Stop";
  EXPECT_FALSE(Called(L"SoundVolume=100"));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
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
  EXPECT_FALSE(m_frame->m_snoozing);
  EXPECT_FALSE(Called(L"NextTrack"));
}

TEST_F(AlarmTest, InputPausesAndHoldsTheRampQuietResumesIt) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  Start();
  int volumesWhenPaused = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=35"); }))
      .Then([&] {
        m_input.InputAt(m_clock.TickCount());  // the mouse moves
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then([&] {
        EXPECT_EQ(2, m_frame->m_rampState.load());
        volumesWhenPaused = CountOf(L"SoundVolume=");
        return true;
      })
      // Typing on for 15 seconds keeps it paused: each key restarts the quiet wait.
      .Then([&, typed = 0]() mutable {
        m_input.InputAt(m_clock.TickCount());
        m_clock.Advance(500ms);
        return ++typed == 30;
      })
      .Then([&] {
        EXPECT_FALSE(Called(L"Play"));
        EXPECT_EQ(volumesWhenPaused, CountOf(L"SoundVolume=")) << "the ramp went on while held";
        return true;
      })
      .Then(AdvanceUntil([&] { return Called(L"Play"); }, 500ms))
      .Then([&] {
        EXPECT_EQ(1, m_frame->m_rampState.load());
        return true;
      })
      .Then(AdvanceUntil([&] { return CountOf(L"SoundVolume=") > volumesWhenPaused; }))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);

  // The ramp picked up where it stood.
  const Lines volumes = Volumes(Calls());
  ASSERT_GT(volumes.size(), static_cast<size_t>(volumesWhenPaused));
  EXPECT_EQ(L"SoundVolume=" + std::to_wstring(31 + volumesWhenPaused - 1), volumes[volumesWhenPaused]);
  DrainRamps();
}

TEST_F(AlarmTest, AnsweringWhilePausedBringsNoResume) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  // Quiet for long after: the idle watch has ended without posting.
  for (int i = 0; i < 15; ++i) m_clock.Advance(1s);
  fw::PumpMessagesUntil([] { return false; }, 200);
  const Lines calls = Calls();
  EXPECT_EQ(L"Stop", calls.back());
  EXPECT_FALSE(Called(L"Play"));
}

TEST_F(AlarmTest, WithTheOptionOffInputChangesNothing) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&, ticks = 0]() mutable {
        m_input.InputAt(m_clock.TickCount() + 1);
        m_clock.Advance(250ms);
        return ++ticks == 20;
      })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_FALSE(Called(L"Pause"));
}

TEST_F(AlarmTest, WithoutTheFallbackAnUnreachablePlayerIsOnlyReportedAndClearsThePendingSnooze) {
  ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 0);
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  {
    std::lock_guard lock(m_frame->m_snoozeLock);
    m_frame->m_snoozing = true;
    m_frame->m_snoozeAlarm = AlarmEntry(6, 30, 0x7f, false);
  }
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(L"couldn't start itunes interface", m_boxes.calls[0].text);
  EXPECT_EQ(L"Rousely", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK), m_boxes.calls[0].type);
  EXPECT_EQ(nullptr, WakeUp());
  EXPECT_FALSE(m_frame->m_snoozing);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
}

TEST_F(AlarmTest, AlarmDueWhileTheDialogIsUpStacksASecondRingingAndStaysBalanced) {
  Start();
  HWND outer = nullptr;
  ModalScript script;
  script.Then([&] { return (outer = WakeUp()) != nullptr; })
      .Then([&] {
        m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then([&] {
        HWND top = WakeUp();
        return top && top != outer;
      })
      .Then([] { return Click(IDC_STOP); })  // the inner one
      .Then([&] { return WakeUp() == outer; })
      .Then([] { return Click(IDOK); });  // the outer one snoozes
  RunAlarmWith(script);
  DrainRamps();
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_TRUE(m_frame->m_snoozing);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(AlarmTest, ClosingWhileTheDialogIsUpStopsThePlayerAndReleasesEverything) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=33"); }))
      .Then([&] {
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000));
  EXPECT_EQ(L"Stop", Calls().back());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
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
  EXPECT_FALSE(m_frame->m_snoozing);
}

}  // namespace
