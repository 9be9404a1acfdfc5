// The warm start, on the real frame and message loop against the stand-in server over real
// out-of-process COM: a minute before a ringing the player is started, minimised and the playlist
// looked up with nothing that sounds; at the minute only the playing is left. A warm start that is
// no longer wanted gives its use of the player back; one that failed leaves the minute to start
// from scratch.
#include "AlarmFixture.h"
#include "ServerKiller.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

const AlarmEntry kMondaySeven(7, 0, 0x02, true);

class WarmStartTest : public AlarmTest {
 protected:
  void SetUp() override {
    AlarmTest::SetUp();
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({kMondaySeven}));
    ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", 0);
  }

  // The minute check at hh:00.000 on Monday; how many warm starts it asked for.
  int CheckAt(int hour, int minute) {
    m_clock.SetLocalTime(LocalTimeOn(Mon, hour, minute));
    m_frame->CheckDue();
    return TakePosted(m_frame->m_hWnd, WM_WARM_START);
  }
  // The check a minute before the ringing, and the warm start it asks for.
  void WarmUpAt(int hour, int minute) {
    ASSERT_EQ(1, CheckAt(hour, minute));
    m_frame->SendMessage(WM_WARM_START);
  }
  // The ringing at hh:mm, answered with Stop.
  void RingAndStopAt(int hour, int minute) {
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDC_STOP); });
    RingSnoozeAt(hour, minute, script);
  }
  static bool Audible(const std::wstring& line) {
    if (line == L"Play" || line == L"Stop" || line == L"NextTrack" || line.rfind(L"SoundVolume=", 0) == 0) return true;
    return line.find(L".PlayFirstTrack") != std::wstring::npos;
  }
  void Reconfigure() { ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile)); }
};

struct WarmCase {
  const char* name;
  PlaylistIds stored;
  DWORD minimize;
  DWORD ramp;
  Lines before;  // the player's calls at the warm start
  Lines after;   // what the minute starts with
};

void PrintTo(const WarmCase& c, std::ostream* out) { *out << c.name; }

class WarmSequenceTest : public WarmStartTest, public testing::WithParamInterface<WarmCase> {};

TEST_P(WarmSequenceTest, NothingSoundsBeforeTheMinuteAndTheMinuteOnlyPlays) {
  const WarmCase& c = GetParam();
  ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, PlaylistIdsToBytes(c.stored));
  ScratchRegistry::SetDword(kSettingsPath, L"MinimizeOnAlarm", c.minimize);
  ScratchRegistry::SetDword(kSettingsPath, L"IncreaseVolume", c.ramp);
  Start();
  EXPECT_EQ(0, CheckAt(6, 58)) << "two minutes ahead is too early";
  EXPECT_TRUE(Calls().empty());

  WarmUpAt(6, 59);
  const Lines before = Calls();
  EXPECT_EQ(c.before, before);
  for (const auto& line : before) EXPECT_FALSE(Audible(line)) << testing::PrintToString(line);
  EXPECT_EQ(1, ITunesSession::Instance().UserCount());
  // A second check within the lead asks for nothing more.
  EXPECT_EQ(0, CheckAt(6, 59));

  RingAndStopAt(7, 0);
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), before.size() + c.after.size());
  EXPECT_EQ(c.after, Lines(calls.begin() + before.size(), calls.begin() + before.size() + c.after.size()));
  // Looked up once, a minute before; not minimised again.
  EXPECT_EQ(1, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(c.minimize ? 1 : 0, CountOf(L"BrowserWindow.Minimized"));
  DrainRamps();
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  EXPECT_TRUE(m_boxes.calls.empty());
}

const Lines kMinimise{L"BrowserWindow", L"BrowserWindow.Minimized=-1"};
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Lines kPlayById{
    L"Playlist[Morning].SongRepeat=2", L"Playlist[Morning].Shuffle=0", L"Stop",
    L"Playlist[Morning].Shuffle=0",    L"Playlist[Morning].Shuffle=0", L"Playlist[Morning].PlayFirstTrack"};

INSTANTIATE_TEST_SUITE_P(
    Lookups, WarmSequenceTest,
    testing::Values(WarmCase{"FoundByIds", kMorningIds, 1, 0, Join(kMinimise, {L"GetITObjectByID 11 22 33 44"}),
                             kPlayById},
                    WarmCase{"FoundByName",
                             {9, 9, 9, 9},
                             1,
                             0,
                             Join(kMinimise, {L"GetITObjectByID 9 9 9 9", L"LibrarySource", L"Source.Playlists",
                                              L"Playlists.ItemByName Morning"}),
                             {L"Playlist[Morning].Shuffle=0", L"Stop", L"Playlist[Morning].PlayFirstTrack"}},
                    WarmCase{"NotMinimised", kMorningIds, 0, 0, {L"GetITObjectByID 11 22 33 44"}, kPlayById},
                    // The ramp's volume is read and set to silence at the minute, not before.
                    WarmCase{"WithTheRamp", kMorningIds, 1, 1, Join(kMinimise, {L"GetITObjectByID 11 22 33 44"}),
                             Join({L"SoundVolume", L"SoundVolume=0"}, kPlayById)}),
    [](const testing::TestParamInfo<WarmCase>& info) { return std::string(info.param.name); });

// Ways the warm start's ringing goes away before its minute: each gives the player back, and the
// minute rings nothing.
struct CancelCase {
  const char* name;
  std::function<void(WarmStartTest&, CMainFrame&)> cancel;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class WarmCancelTest : public WarmStartTest, public testing::WithParamInterface<CancelCase> {
 public:
  int CheckAtPublic(int hour, int minute) { return CheckAt(hour, minute); }
};

TEST_P(WarmCancelTest, GivesThePlayerBackAndNothingRings) {
  CMainFrame& frame = Start();
  WarmUpAt(6, 59);
  ASSERT_EQ(1, ITunesSession::Instance().UserCount());
  GetParam().cancel(*this, frame);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_WARM_START));
  for (const auto& line : Calls()) EXPECT_FALSE(Audible(line)) << testing::PrintToString(line);
}

INSTANTIATE_TEST_SUITE_P(Cancellations, WarmCancelTest,
                         testing::Values(CancelCase{"AlarmSwitchedOff",
                                                    [](WarmStartTest&, CMainFrame& frame) {
                                                      frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
                                                    }},
                                         CancelCase{"AlarmDisabledInTheSettings",
                                                    [](WarmStartTest&, CMainFrame& frame) {
                                                      ScratchRegistry::SetRaw(
                                                          kSettingsPath, L"Alarms", REG_BINARY,
                                                          AlarmBytes({AlarmEntry(7, 0, 0x02, false)}));
                                                      frame.SendMessage(WM_SETTINGS_CHANGED);
                                                    }},
                                         // The clock set past the ringing: found too late, it is missed.
                                         CancelCase{"LeadPassedWithoutRinging",
                                                    [](WarmStartTest& test, CMainFrame& frame) {
                                                      static_cast<WarmCancelTest&>(test).CheckAtPublic(7, 15);
                                                      ASSERT_TRUE(WaitForPosted(frame.m_hWnd, WM_NEXT_ALARM_CHANGED));
                                                      frame.SendMessage(WM_NEXT_ALARM_CHANGED);
                                                    }}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(WarmStartTest, CancelledSnoozeGivesThePlayerBack) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(9, 0, 0x02, true)}));
  CMainFrame& frame = Start();
  {
    std::lock_guard snoozeLock(frame.m_snoozeLock);
    frame.m_snoozeAlarm.SetTime(7, 0);
    frame.m_snoozeAlarm.m_days = 127;
    frame.m_snoozing = true;
  }
  WarmUpAt(6, 59);
  ASSERT_EQ(1, ITunesSession::Instance().UserCount());
  frame.SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_EQ(0, CountOf(L"Playlist[Morning].PlayFirstTrack"));
}

TEST_F(WarmStartTest, ExitGivesThePlayerBackAndTheServerEnds) {
  Start();
  WarmUpAt(6, 59);
  ASSERT_EQ(1, ITunesSession::Instance().UserCount());
  const DWORD server = standin::LastServerPid(standin::ReadJournal(m_config.journal));
  ASSERT_NE(0u, server);
  Stop();
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  EXPECT_TRUE(standin::WaitForProcessExit(server, 10000));
}

TEST_F(WarmStartTest, SettingsChangedLetsGoAndWarmsUpAfreshWithTheNewPlaylist) {
  const PlaylistIds evening{55, 66, 77, 88};
  m_config.library.push_back({evening, L"Evening", 1, false});
  Reconfigure();
  CMainFrame& frame = Start();
  WarmUpAt(6, 59);
  ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, PlaylistIdsToBytes(evening));
  ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"Evening");
  frame.SendMessage(WM_SETTINGS_CHANGED);
  EXPECT_EQ(1, ITunesSession::Instance().UserCount());
  // The first player object went with the old warm start; the new one looked up the new playlist.
  const auto journal = standin::ReadJournal(m_config.journal);
  const auto released = std::find(journal.begin(), journal.end(), L"delete Application");
  ASSERT_NE(journal.end(), released);
  EXPECT_NE(journal.end(), std::find(released, journal.end(), L"GetITObjectByID 55 66 77 88"));

  RingAndStopAt(7, 0);
  EXPECT_TRUE(Called(L"Playlist[Evening].PlayFirstTrack"));
  EXPECT_FALSE(Called(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(WarmStartTest, FailedWarmStartTheMinuteSoundsTheBuiltInAlarm) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  WarmUpAt(6, 59);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  EXPECT_TRUE(m_boxes.calls.empty());
  RingAndStopAt(7, 0);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(WarmStartTest, FailedWarmStartThePlayerBackByTheMinuteRunsTheSequenceFromScratch) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  WarmUpAt(6, 59);
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  RingAndStopAt(7, 0);
  EXPECT_EQ(Join(Join(kMinimise, ByIdsCalls()), {L"Stop"}), Calls());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(WarmStartTest, PlaylistMissingAtTheWarmStartIsLookedForAgainAtTheMinute) {
  m_config.library = {{{1, 1, 0, 1}, L"Library"}};
  Reconfigure();
  Start();
  WarmUpAt(6, 59);
  EXPECT_EQ(1, ITunesSession::Instance().UserCount());  // the player stays up for the minute
  RingAndStopAt(7, 0);
  EXPECT_EQ(2, CountOf(L"Playlists.ItemByName Morning"));
  EXPECT_EQ(0, CountOf(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|The playlist \"Morning\" was not found in iTunes: playing the built-in alarm"}, Balloons());
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(WarmStartTest, SnoozeOfAMinuteIsMadeReadyAtOnce) {
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
  Start();
  ModalScript snooze;
  snooze.Then([] { return WakeUp() != nullptr; }).Then([] { return Click(IDOK); });
  RingSnoozeAt(7, 0, snooze);
  ASSERT_TRUE(m_frame->m_snoozing);
  // The minute's check at 7:01 finds the snooze due; there was no check in between.
  EXPECT_EQ(1, ITunesSession::Instance().UserCount());
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  RingAndStopAt(7, 1);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(2, CountOf(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

TEST_F(WarmStartTest, PlayerThatDiedSinceTheWarmStartIsStartedAfreshAtTheMinute) {
  Start();
  WarmUpAt(6, 59);
  player_kill::ServerKiller killer;
  killer.SetJournal(m_config.journal);
  ASSERT_TRUE(killer.KillNow());
  RingAndStopAt(7, 0);
  const Lines journal = standin::ReadJournal(m_config.journal);
  const Lines afterKill(journal.begin() + static_cast<std::ptrdiff_t>(killer.KilledAtLine()), journal.end());
  ASSERT_FALSE(afterKill.empty());
  EXPECT_EQ(0u, afterKill[0].rfind(L"start ", 0)) << "the minute started no fresh player";
  EXPECT_NE(afterKill.end(), std::find(afterKill.begin(), afterKill.end(), L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_TRUE(m_sound.calls.empty()) << "the built-in alarm rang although the fresh player plays";
  EXPECT_TRUE(Balloons().empty());
  DrainRamps();
  EXPECT_EQ(0, ITunesSession::Instance().UserCount());
}

}  // namespace
