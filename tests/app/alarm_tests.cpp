#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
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
      .Then(AdvanceUntil([&] { return Called(L"SoundVolume=100"); }))
      .Then([] { return Click(IDOK); });
  RunAlarmWith(script);

  // The volume is read before the ramp sets it; Snooze leaves it where the ramp took it.
  Lines expected{L"SoundVolume", L"SoundVolume=0", L"BrowserWindow", L"BrowserWindow.Minimized=-1"};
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

TEST_F(AlarmTest, WithoutTheRampTheAnswerGoesToThePlayerThatPlaysNotToOneStartedAfresh) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  for (int button : {IDOK, IDC_STOP}) {
    const std::size_t before = standin::ReadJournal(m_config.journal).size();
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then([button] { return Click(button); });
    RunAlarmWith(script);
    const Lines journal = standin::ReadJournal(m_config.journal);
    const Lines ringing(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
    EXPECT_EQ(1, std::count(ringing.begin(), ringing.end(), L"new Application")) << "answered with " << button;
    EXPECT_EQ(L"Stop", Calls().back());
  }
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

// The watches' messages repeated (a sender gone wrong): one pause, one play, and no pile of
// watch threads, each of which would have to be joined at Exit.
TEST_F(AlarmTest, RepeatedActivityMessagesPauseAndPlayOnceAndStartNoPileOfWatches) {
  ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  auto threads = [] {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
      count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    ::CloseHandle(snapshot);
    return count;
  };
  auto exactly = [this](const wchar_t* line) {
    const Lines calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), std::wstring(line)));
  };
  int most = 0, ticks = 0;
  // Each as the watch that runs would post it, with its id.
  auto flood = [&](UINT message) {
    return [&, message] {
      for (int i = 0; i < 30; ++i) m_frame->PostMessage(message, m_frame->AccessWatchId());
      return true;
    };
  };
  auto settle = [&] {
    most = std::max(most, threads());
    if (++ticks < 20) return false;
    ticks = 0;
    return true;
  };
  const int before = threads();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(flood(WM_USER_ACTIVE))
      .Then(settle)
      .Then(flood(WM_USER_IDLE))
      .Then(settle)
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ(1, exactly(L"Pause"));
  EXPECT_EQ(1, exactly(L"Play"));
  // Thirty watches would show; the player's COM calls bring a few threads of their own.
  EXPECT_LE(most, before + 12);
}

// Activity and idle messages that no running watch sent (an older watch's, or a stray one with
// any id) neither pause nor play: each would have reached for the player, and started it afresh
// when nothing held it.
TEST_F(AlarmTest, ActivityMessagesOfNoRunningWatchLeaveThePlayerAlone) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  auto stray = [this](UINT message) {
    return [this, message] {
      const WPARAM current = m_frame->AccessWatchId();
      for (WPARAM id : {current - 1, current + 1, WPARAM{0}, ~WPARAM{0}, current | (WPARAM{1} << 32)})
        m_frame->PostMessage(message, id);
      return true;
    };
  };
  int ticks = 0;
  auto settle = [&] { return ++ticks % 20 == 0; };
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(stray(WM_USER_ACTIVE))
      .Then(settle)
      .Then(MouseMoves())
      .Then(AdvanceUntil([&] { return Called(L"Pause"); }, 50ms))
      .Then(stray(WM_USER_IDLE))
      .Then(stray(WM_USER_ACTIVE))
      .Then(settle)
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  const Lines calls = Calls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"Pause")) << "only the real input paused";
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), L"Play"));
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

TEST_F(AlarmTest, AFloodOfAlarmsDueStacksOnlyAFewRingingsAndClosingStaysQuick) {
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  Start();
  auto wakeUps = [] {
    int count = 0;
    for (HWND window = nullptr; (window = ::FindWindowExW(nullptr, window, L"#32770", L"WAKE UP")) != nullptr;)
      count += ::IsWindowVisible(window) ? 1 : 0;
    return count;
  };
  int most = 0, ticks = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] {
        for (int i = 0; i < 40; ++i) m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then([&] {
        most = std::max(most, wakeUps());
        return ++ticks > 40;
      })
      .Then([&] {
        m_frame->PostMessage(WM_CLOSE);
        return true;
      });
  RunAlarmWith(script);
  EXPECT_EQ(CMainFrame::kMostRingingsAtOnce, most);
  EXPECT_EQ(CMainFrame::kMostRingingsAtOnce, CountOf(L"GetITObjectByID"));
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 2000));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

// Exit over stacked ringings whose ramps are done: the innermost ringing's Stop lets the player
// go, and the ringings below it must not start it again just to stop it once more.
TEST_F(AlarmTest, ClosingOverStackedRingingsStopsThePlayerOnceAndStartsNoOther) {
  Start();
  std::size_t linesAtClose = 0;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] {
        m_frame->PostMessage(WM_ALARM_DUE);
        m_frame->PostMessage(WM_ALARM_DUE);
        return true;
      })
      .Then(AdvanceUntil([&] { return m_frame->m_rampSessionUses == 0 && CountOf(L"GetITObjectByID") == 3; }))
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
  EXPECT_EQ(1, count(L"SoundVolume=50")) << "the volume from before the first ringing's ramp goes back";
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
  // Closing answers Stop, which puts the volume from before the ramp back.
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=50"}), Lines(calls.end() - 2, calls.end()));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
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
  EXPECT_FALSE(m_frame->m_snoozing);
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
  script.Then([] { return WakeUp() != nullptr; }).Then(RampTo(45)).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  DrainRamps();
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Lines{L"SoundVolume", L"SoundVolume=0"}), Lines(calls.begin(), calls.begin() + 2));
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(calls.end() - 2, calls.end()))
      << "a ramp step arrived after the volume was put back";
}

TEST_F(VolumeTest, SnoozeLeavesItAndTheStopAfterPutsBackTheFirstVolume) {
  Start();
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then(RampTo(40)).Then([] { return Click(IDOK); });
  RunAlarmWith(first);
  DrainRamps();
  EXPECT_EQ(L"Stop", Calls().back()) << "Snooze put the volume back";

  // The snoozed ringing ramps again from 0; its Stop puts back the volume from before the first.
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(RampTo(50)).Then([] { return Click(IDC_STOP); });
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 7));
  m_frame->CheckDue();
  again.Start();
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, m_frame->m_hWnd, WM_ALARM_DUE, WM_ALARM_DUE, PM_REMOVE));
  ::DispatchMessageW(&msg);
  EXPECT_TRUE(again.Done());
  DrainRamps();
  EXPECT_EQ(1u, Reads().size()) << "the snoozed ringing read the ramped volume";
  EXPECT_EQ(L"SoundVolume=64", Calls().back());
}

TEST_F(VolumeTest, WithTheOptionOffTheVolumeIsNeitherReadNorPutBack) {
  ScratchRegistry::SetDword(kSettingsPath, L"RestoreVolume", 0);
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(RampTo(35)).Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  DrainRamps();
  EXPECT_TRUE(Reads().empty());
  EXPECT_FALSE(Called(L"SoundVolume=64"));
}

// Ramp steps come from the ramp's own thread; a step with a volume the ramp never sends, or one
// that arrives when no ramp holds the player, is none of its steps: the player is not touched
// (after the ramp, setting the volume would have started the player afresh once it was let go).
TEST_F(VolumeTest, StepsThatAreNoneOfTheRampsLeaveThePlayerAlone) {
  Start();
  const auto post = [this](std::initializer_list<WPARAM> volumes) {
    return [this, volumes] {
      for (WPARAM volume : volumes) m_frame->PostMessage(WM_RAMP_VOLUME, volume);
      return true;
    };
  };
  const auto handled = [] { return true; };  // a timer tick comes once the posted steps are handled
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(RampTo(40))
      .Then(post({0, 5, 30, 101, 1000, ~WPARAM{0}}))
      .Then(handled)
      .Then(RampTo(100))
      .Then(AdvanceUntil([this] { return m_frame->m_rampSessionUses == 0; }))
      .Then(post({50, 75}))
      .Then(handled)
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  DrainRamps();
  const Lines volumes = Volumes(Calls());
  for (const wchar_t* foreign : {L"SoundVolume=5", L"SoundVolume=30", L"SoundVolume=101", L"SoundVolume=1000"})
    EXPECT_EQ(volumes.end(), std::find(volumes.begin(), volumes.end(), foreign)) << foreign;
  EXPECT_EQ(1, std::count(volumes.begin(), volumes.end(), L"SoundVolume=0")) << "only the ramp's own start";
  EXPECT_EQ(1, std::count(volumes.begin(), volumes.end(), L"SoundVolume=50")) << "a step after the ramp was made";
  EXPECT_EQ(1, std::count(volumes.begin(), volumes.end(), L"SoundVolume=75"));
  EXPECT_EQ(L"SoundVolume=64", volumes.back());
}

TEST_F(VolumeTest, ANewAlarmAfterAStopReadsTheVolumeAgain) {
  Start();
  for (int round = 0; round < 2; ++round) {
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
    RunAlarmWith(script);
    DrainRamps();
  }
  EXPECT_EQ(2u, Reads().size());
}

// ---- logging off ----------------------------------------------------------------------------

// What the frame had done when it answered WM_ENDSESSION: from then on the system may end the
// process without another message.
struct LogOffSeen {
  bool asked = false;  // the step ran
  LRESULT query = 0;
  bool beforeTheDialog = false;  // the ringing was still starting the player
  Lines calls;
  int playerUsers = -1;
  bool iconRemoved = false;
};

class LogOffTest : public VolumeTest {
 protected:
  // A step: the user logs off now; with ending FALSE the log-off is cancelled after the query.
  ModalScript::Step LogOff(LogOffSeen& seen, BOOL ending = TRUE) {
    return [this, &seen, ending] {
      seen.asked = true;
      seen.beforeTheDialog = !WakeUp();
      seen.query = m_frame->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      m_frame->SendMessage(WM_ENDSESSION, ending, ENDSESSION_LOGOFF);
      seen.calls = Calls();
      seen.playerUsers = ITunesSession::Instance().UserCount();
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
  script.Then([] { return WakeUp() != nullptr; }).Then(RampTo(45)).Then(LogOff(seen));
  RunAlarmWith(script);
  EXPECT_TRUE(seen.query) << "the log-off was refused";
  ASSERT_GE(seen.calls.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(seen.calls.end() - 2, seen.calls.end()));
  EXPECT_EQ(0, seen.playerUsers);
  EXPECT_TRUE(seen.iconRemoved);
  ExpectTheFrameToEnd();
  EXPECT_EQ(seen.calls, Calls()) << "the player was asked more after the answer";
}

TEST_F(LogOffTest, WhileTheRingingStartsThePlayerNothingIsChangedOrPlayed) {
  Start();
  // The log-off comes from another thread, as the system's does, once the ringing's first call
  // (the player's start) is under way: a call to the player handles sent messages meanwhile.
  bool beforeTheDialog = false;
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
    beforeTheDialog = WakeUp() == nullptr;
    ::SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &query);
    ::SendMessageTimeoutW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, nullptr);
    atReturn = Calls();
  });
  ModalScript guard;
  guard.Then([] {
    if (WakeUp()) {
      ADD_FAILURE() << "the wake-up dialog came up after the log-off";
      Click(IDC_STOP);
    }
    return true;
  });
  guard.Start();
  m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  system.join();
  EXPECT_TRUE(beforeTheDialog);
  EXPECT_TRUE(query) << "the log-off was refused";
  ExpectTheFrameToEnd();
  for (const Lines& calls : {atReturn, Calls()})
    for (const std::wstring& call : calls)
      EXPECT_TRUE(call.rfind(L"SoundVolume=", 0) != 0 && call != L"Play" &&
                  call.find(L"PlayFirstTrack") == std::wstring::npos)
          << "after the log-off: " << testing::PrintToString(call);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(LogOffTest, ACancelledLogOffChangesNothing) {
  Start();
  LogOffSeen seen;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(RampTo(40))
      .Then(LogOff(seen, FALSE))
      .Then(RampTo(45))
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_TRUE(seen.query);
  EXPECT_FALSE(seen.iconRemoved);
  EXPECT_EQ(1, std::count(seen.calls.begin(), seen.calls.end(), L"Stop")) << "a Stop besides the playlist's own";
  DrainRamps();
  EXPECT_TRUE(::IsWindow(m_frameWindow));
  EXPECT_EQ(L"SoundVolume=64", Calls().back());
}

// Holds every thread of the running stand-in server: a call to it waits until Release.
class HeldServer {
 public:
  explicit HeldServer(DWORD pid) : m_pid(pid) { Each(::SuspendThread); }
  ~HeldServer() { Release(); }
  HeldServer(const HeldServer&) = delete;
  HeldServer& operator=(const HeldServer&) = delete;
  void Release() {
    if (m_held) Each(::ResumeThread);
    m_held = false;
  }

 private:
  template <class Action>
  void Each(Action action) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != m_pid) continue;
      if (const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
        action(thread);
        ::CloseHandle(thread);
      }
    }
    ::CloseHandle(snapshot);
  }
  DWORD m_pid;
  bool m_held = true;
};

TEST_F(LogOffTest, ALogOffThatComesDuringACallToThePlayerStillStopsItAndPutsTheVolumeBack) {
  Start();
  std::unique_ptr<HeldServer> held;
  std::thread system;
  DWORD_PTR query = 0;
  const HWND frame = m_frameWindow;
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(RampTo(45)).Then([&] {
    // The next ramp step waits in its call to the held player; the system's log-off, sent from
    // another thread, is handled inside that call, where COM refuses calls out until it is answered.
    held = std::make_unique<HeldServer>(standin::LastServerPid(standin::ReadJournal(m_config.journal)));
    m_frame->PostMessage(WM_RAMP_VOLUME, 50);
    system = std::thread([&] {
      std::this_thread::sleep_for(500ms);  // the step is in its call by then
      ::SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &query);
      ::SendMessageTimeoutW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, nullptr);
      held->Release();
    });
    return true;
  });
  RunAlarmWith(script);
  system.join();
  EXPECT_TRUE(query) << "the log-off was refused";
  ExpectTheFrameToEnd();
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Lines{L"Stop", L"SoundVolume=64"}), Lines(calls.end() - 2, calls.end()));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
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
      .Then([&] { return m_power.KeptAwake() == std::vector<bool>{true}; })
      .Then([] { return Click(IDC_STOP); });
  RunAlarmWith(script);
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.KeptAwake());
  DrainRamps();
}

TEST_F(AlarmTest, TheRampCountsAwakeTimeAndCarriesOnAfterASleep) {
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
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
  DrainRamps();
  // One step after the sleep, not the rest of the ramp at once.
  EXPECT_FALSE(Called(L"SoundVolume=45"));
  const Lines volumes = Volumes(Calls());
  ASSERT_GE(volumes.size(), 12u);
  for (int volume = 31; volume <= 41; ++volume)
    EXPECT_EQ(L"SoundVolume=" + std::to_wstring(volume), volumes[static_cast<std::size_t>(volume - 30)]);
}

}  // namespace
