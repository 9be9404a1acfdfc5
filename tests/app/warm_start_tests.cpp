// The warm start, on the real frame and message loop against the stand-in server over real
// out-of-process COM: a minute before a ringing the player is started, minimised and the playlist
// looked up with nothing that sounds, and the computer is kept awake; at the minute only the
// playing is left. A warm start that is no longer wanted lets the player go; one that failed
// leaves the minute to start from scratch.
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

  // The minute check at hh:00.000 on Monday, and what the player was asked for it; the number
  // of calls it got.
  std::size_t CheckAt(int hour, int minute) {
    const std::size_t before = Calls().size();
    m_clock.SetLocalTime(LocalTimeOn(Mon, hour, minute));
    m_frame->CheckDue();
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 30000));
    return Calls().size() - before;
  }
  // The check a minute before the ringing makes the player ready.
  void WarmUpAt(int hour, int minute) {
    const std::size_t starts = ServerStarts();
    CheckAt(hour, minute);
    ASSERT_EQ(starts + 1, ServerStarts()) << "no player was started";
  }
  // The ringing at hh:mm: once something sounds, Stop.
  void RingAndStopAt(int hour, int minute) {
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then(SomethingSounds()).Then([] { return Click(IDC_STOP); });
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
  EXPECT_EQ(0u, CheckAt(6, 58)) << "two minutes ahead is too early";
  EXPECT_EQ(0, ServerStarts());

  WarmUpAt(6, 59);
  const Lines before = Calls();
  EXPECT_EQ(c.before, before);
  for (const auto& line : before) EXPECT_FALSE(Audible(line)) << testing::PrintToString(line);
  EXPECT_TRUE(PlayerHeld());
  // A second check within the lead asks for nothing more.
  EXPECT_EQ(0u, CheckAt(6, 59));

  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 0, script);
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), before.size() + c.after.size());
  EXPECT_EQ(c.after, Lines(calls.begin() + before.size(), calls.begin() + before.size() + c.after.size()));
  // Looked up once, a minute before; not minimised again; the player made ready is the one that plays.
  EXPECT_EQ(1, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(c.minimize ? 1 : 0, CountOf(L"BrowserWindow.Minimized"));
  EXPECT_EQ(1, ServerStarts());
  LetTimeRunOn();
  EXPECT_TRUE(PlayerLetGo());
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
  std::size_t CheckAtPublic(int hour, int minute) { return CheckAt(hour, minute); }
};

TEST_P(WarmCancelTest, LetsThePlayerGoAndNothingRings) {
  CMainFrame& frame = Start();
  WarmUpAt(6, 59);
  ASSERT_TRUE(PlayerHeld());
  EXPECT_EQ(std::vector<bool>{true}, m_power.KeptAwake());
  GetParam().cancel(*this, frame);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame.PlayerSettled(); }, 10000));
  EXPECT_TRUE(PlayerLetGo());
  EXPECT_EQ((std::vector<bool>{true, false}), m_power.KeptAwake()) << "kept awake for nothing";
  const std::size_t before = Calls().size();
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame.PlayerSettled(); }, 10000));
  EXPECT_EQ(before, Calls().size());
  EXPECT_EQ(1, ServerStarts());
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
                                                    [](WarmStartTest& test, CMainFrame&) {
                                                      static_cast<WarmCancelTest&>(test).CheckAtPublic(7, 15);
                                                    }}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A snoozed ringing keeps its player to the snooze's minute; the snooze cancelled, it is let go
// and the minute rings nothing.
TEST_F(WarmStartTest, CancelledSnoozeLetsThePlayerGo) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(9, 0, 0x02, true)}));
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 53));
  CMainFrame& frame = Start();
  SnoozeARinging();  // until 7:00
  CheckAt(6, 59);
  ASSERT_TRUE(PlayerHeld());
  EXPECT_EQ(1, CountOf(L"GetITObjectByID")) << "the snoozed ringing's player needs no second look-up yet";
  frame.SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame.PlayerSettled(); }, 10000));
  EXPECT_TRUE(PlayerLetGo());
  EXPECT_FALSE(m_power.KeptAwake().back());
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_EQ(1, CountOf(L"Playlist[Morning].PlayFirstTrack")) << "only the first ringing's";
}

TEST_F(WarmStartTest, ExitLetsThePlayerGoAndTheServerEnds) {
  Start();
  WarmUpAt(6, 59);
  ASSERT_TRUE(PlayerHeld());
  const DWORD server = standin::LastServerPid(standin::ReadJournal(m_config.journal));
  ASSERT_NE(0u, server);
  Stop();
  EXPECT_TRUE(standin::WaitForProcessExit(server, 10000));
  EXPECT_FALSE(PlayerHeld());
  EXPECT_FALSE(m_power.KeptAwake().back());
}

// From the warm start the computer is kept from sleeping; the display joins at the minute; both
// are let go at the answer.
TEST_F(WarmStartTest, TheSystemStaysAwakeFromTheWarmStartAndTheDisplayFromTheMinute) {
  Start();
  EXPECT_TRUE(m_power.KeptAwake().empty());
  WarmUpAt(6, 59);
  EXPECT_EQ(std::vector<bool>{true}, m_power.KeptAwake());
  EXPECT_EQ(std::vector<bool>{false}, m_power.DisplayKeptAwake());
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then([&] {
        EXPECT_EQ((std::vector<bool>{true, true}), m_power.KeptAwake());
        EXPECT_EQ((std::vector<bool>{false, true}), m_power.DisplayKeptAwake());
        return true;
      })
      .Then(PlayerPlays())
      .Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 0, script);
  EXPECT_EQ((std::vector<bool>{true, true, false}), m_power.KeptAwake());
  EXPECT_EQ((std::vector<bool>{false, true, false}), m_power.DisplayKeptAwake());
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
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame.PlayerSettled(); }, 30000));
  EXPECT_TRUE(PlayerHeld());
  // The first player object went with the old warm start; the new one looked up the new playlist.
  const auto journal = standin::ReadJournal(m_config.journal);
  const auto released = std::find(journal.begin(), journal.end(), L"delete Application");
  ASSERT_NE(journal.end(), released);
  EXPECT_NE(journal.end(), std::find(released, journal.end(), L"GetITObjectByID 55 66 77 88"));

  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 0, script);
  EXPECT_TRUE(Called(L"Playlist[Evening].PlayFirstTrack"));
  EXPECT_FALSE(Called(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(WarmStartTest, FailedWarmStartTheMinuteSoundsTheBuiltInAlarm) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  CheckAt(6, 59);
  EXPECT_EQ(std::vector<bool>{true}, m_power.KeptAwake()) << "the failed warm start still keeps the computer awake";
  EXPECT_TRUE(m_boxes.calls.empty());
  RingAndStopAt(7, 0);
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  EXPECT_EQ(Lines{L"Rousely|iTunes could not be started: playing the built-in alarm"}, Balloons());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(0, ServerStarts());
}

TEST_F(WarmStartTest, FailedWarmStartThePlayerBackByTheMinuteRunsTheSequenceFromScratch) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  Start();
  CheckAt(6, 59);
  EXPECT_EQ(0, ServerStarts());
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 0, script);
  EXPECT_EQ(Join(Join(kMinimise, ByIdsCalls()), {L"Stop"}), Calls());
  EXPECT_TRUE(m_sound.calls.empty());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(WarmStartTest, PlaylistMissingAtTheWarmStartIsLookedForAgainAtTheMinute) {
  m_config.library = {{{1, 1, 0, 1}, L"Library"}};
  Reconfigure();
  Start();
  WarmUpAt(6, 59);
  EXPECT_TRUE(PlayerHeld());  // the player stays up for the minute
  RingAndStopAt(7, 0);
  EXPECT_EQ(2, CountOf(L"Playlists.ItemByName Morning"));
  EXPECT_EQ(0, CountOf(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ((Lines{L"Start 100", L"Stop"}), m_sound.calls);
  // The warm start found the playlist missing and said so at once, the ringing again.
  EXPECT_EQ((Lines{L"Rousely|Playlist \"Morning\" not found in iTunes",
                   L"Rousely|The playlist \"Morning\" was not found in iTunes: playing the built-in alarm"}),
            Balloons());
  EXPECT_TRUE(PlayerLetGo());
}

// A snooze of a minute is within the warm start's lead the moment it is set: the player stays up
// for it and the computer awake, though no check comes in between.
TEST_F(WarmStartTest, SnoozeOfAMinuteIsKeptReadyAtOnce) {
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
  Start();
  ModalScript snooze;
  snooze.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDOK); });
  RingSnoozeAt(7, 0, snooze);
  ASSERT_TRUE(m_frame->Snoozing());
  EXPECT_TRUE(PlayerHeld());
  EXPECT_TRUE(m_power.KeptAwake().back()) << "the computer may sleep through the snooze's minute";
  EXPECT_FALSE(m_power.DisplayKeptAwake().back());
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 1, again);
  EXPECT_EQ(2, CountOf(L"GetITObjectByID"));
  EXPECT_EQ(2, CountOf(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_EQ(1, ServerStarts());
  EXPECT_TRUE(PlayerLetGo());
}

TEST_F(WarmStartTest, PlayerThatDiedSinceTheWarmStartIsStartedAfreshAtTheMinute) {
  Start();
  WarmUpAt(6, 59);
  player_kill::ServerKiller killer;
  killer.SetJournal(m_config.journal);
  ASSERT_TRUE(killer.KillNow());
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 0, script);
  const Lines journal = standin::ReadJournal(m_config.journal);
  const Lines afterKill(journal.begin() + static_cast<std::ptrdiff_t>(killer.KilledAtLine()), journal.end());
  ASSERT_FALSE(afterKill.empty());
  EXPECT_EQ(0u, afterKill[0].rfind(L"start ", 0)) << "the minute started no fresh player";
  EXPECT_NE(afterKill.end(), std::find(afterKill.begin(), afterKill.end(), L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_TRUE(m_sound.calls.empty()) << "the built-in alarm rang although the fresh player plays";
  EXPECT_TRUE(Balloons().empty());
  EXPECT_TRUE(PlayerLetGo());
}

// A playlist per alarm, played by the stand-in: the warm start makes the alarm's own ready; it is
// found by its ids, then by its name; two alarms due in one minute play the earlier record's; one
// not found gives way to the playlist below. A snooze plays again what its alarm played.
TEST_F(WarmStartTest, EachAlarmPlaysItsOwnPlaylistAndOneNotFoundGivesWayToTheOneBelow) {
  const PlaylistIds weekendIds{55, 66, 77, 88};
  m_config.library.push_back({weekendIds, L"Weekend"});
  m_config.library.push_back({{5, 5, 5, 5}, L"Radio"});
  Reconfigure();
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                          AlarmBytes({AlarmEntry(7, 0, 0x02, true), AlarmEntry(7, 0, 0x7f, true),
                                      AlarmEntry(7, 10, 0x02, true), AlarmEntry(7, 20, 0x02, true),
                                      AlarmEntry(7, 30, 0x02, true)}));
  ScratchRegistry::SetRaw(kSettingsPath, L"AlarmPlaylists", REG_BINARY,
                          EncodeAlarmPlaylists({PlaylistChoice{weekendIds, L"Weekend"},
                                                PlaylistChoice{PlaylistIds{5, 5, 5, 5}, L"Radio"},
                                                PlaylistChoice{PlaylistIds{9, 9, 9, 9}, L"Radio"},
                                                PlaylistChoice{std::nullopt, L"Gone"},
                                                std::nullopt}));
  Start();
  WarmUpAt(6, 59);
  EXPECT_TRUE(Called(L"GetITObjectByID 55 66 77 88")) << "the warm start looked for another playlist";
  EXPECT_FALSE(Called(L"GetITObjectByID 11 22 33 44"));

  struct Round {
    int minute;
    const wchar_t* played;
    const wchar_t* lookedFor;  // the first look-up of the minute's own start, if it made one
  };
  const Round rounds[] = {
      {0, L"Weekend", nullptr},  // made ready by the warm start, and the earlier of two records
      {10, L"Radio", L"GetITObjectByID 9 9 9 9"},  // its ids are gone: found by its name
      {20, L"Morning", L"Playlists.ItemByName Gone"},  // not there: the one below
      {30, L"Morning", L"GetITObjectByID 11 22 33 44"},  // "(the playlist below)"
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.minute);
    const std::size_t before = Calls().size();
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
    RingSnoozeAt(7, round.minute, script);
    const Lines calls = Calls();
    const Lines ringing(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    Lines played;
    for (const std::wstring& line : ringing)
      if (line.find(L".PlayFirstTrack") != std::wstring::npos) played.push_back(line);
    EXPECT_EQ(Lines{L"Playlist[" + std::wstring(round.played) + L"].PlayFirstTrack"}, played)
        << testing::PrintToString(ringing);
    if (round.lookedFor)
      EXPECT_NE(ringing.end(), std::find(ringing.begin(), ringing.end(), round.lookedFor))
          << testing::PrintToString(ringing);
    else
      EXPECT_EQ(0, std::count_if(ringing.begin(), ringing.end(),
                                 [](const std::wstring& line) { return line.rfind(L"GetITObjectByID", 0) == 0; }))
          << "the playlist made ready was looked up again";
  }
  EXPECT_TRUE(m_sound.calls.empty()) << "the built-in alarm rang although a playlist plays";

  // 7:40 is "Weekend"'s alarm again; snoozed, it rings "Weekend" again, not the one below.
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 40, 0x02, true)}));
  ScratchRegistry::SetRaw(kSettingsPath, L"AlarmPlaylists", REG_BINARY,
                          EncodeAlarmPlaylists({PlaylistChoice{weekendIds, L"Weekend"}}));
  m_frame->SendMessage(WM_SETTINGS_CHANGED);
  ModalScript first;
  first.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDOK); });
  RingSnoozeAt(7, 40, first);
  ASSERT_TRUE(m_frame->Snoozing());
  const std::size_t before = Calls().size();
  ModalScript again;
  again.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 47, again);
  const Lines calls = Calls();
  EXPECT_NE(calls.end(), std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                                   L"Playlist[Weekend].PlayFirstTrack"))
      << testing::PrintToString(Lines(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()));
}

// Two alarms a minute apart: no minute check comes between the first's Stop and the second's
// minute, so the Stop itself makes the player ready for the second, and its minute only plays.
TEST_F(WarmStartTest, TheSecondOfTwoAlarmsAMinuteApartIsMadeReadyAtTheFirstsStop) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                          AlarmBytes({kMondaySeven, AlarmEntry(7, 1, 0x02, true)}));
  Start();
  WarmUpAt(6, 59);
  RingAndStopAt(7, 0);
  // Stopped some seconds into 7:00: before 7:01 the player is up, with the playlist found.
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 30000));
  EXPECT_TRUE(PlayerHeld()) << "the player was let go with the next alarm a minute away";
  EXPECT_TRUE(m_power.KeptAwake().back()) << "the computer may sleep through the next alarm";
  const std::size_t before = Calls().size();
  const int startsBefore = ServerStarts();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(7, 1, script);
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), before + kPlayById.size());
  EXPECT_EQ(kPlayById, Lines(calls.begin() + static_cast<std::ptrdiff_t>(before),
                             calls.begin() + static_cast<std::ptrdiff_t>(before + kPlayById.size())))
      << "the second alarm's minute did more than play";
  EXPECT_EQ(startsBefore, ServerStarts()) << "the second alarm's minute started the player";
  // The second alarm has none after it: its Stop lets the player go.
  EXPECT_TRUE(PlayerLetGo());
  EXPECT_FALSE(m_power.KeptAwake().back());
}

// A volume the last run could not put back goes back at the next warm start, and is forgotten only
// once the player did it: a warm start whose player cannot be started keeps it for the next try.
struct KeptVolumeCase {
  const char* name;
  bool playerThere;
  std::optional<std::uint32_t> keptAfter;
};

void PrintTo(const KeptVolumeCase& c, std::ostream* out) { *out << c.name; }

class WarmPutBackTest : public WarmStartTest, public testing::WithParamInterface<KeptVolumeCase> {};

TEST_P(WarmPutBackTest, TheKeptVolumeIsForgottenOnlyOncePutBack) {
  const KeptVolumeCase& c = GetParam();
  if (!c.playerThere) {
    ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  }
  ScratchRegistry::SetDword(kSettingsPath, L"VolumeToRestore", 40);
  Start();
  CheckAt(6, 59);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return m_frame->PlayerSettled(); }, 30000));
  std::optional<std::uint32_t> kept;
  if (const auto value = ScratchRegistry::ReadRaw(kSettingsPath, L"VolumeToRestore"); value && value->bytes.size() == 4)
    kept = static_cast<std::uint32_t>(value->bytes[0] | value->bytes[1] << 8 | value->bytes[2] << 16 |
                                      value->bytes[3] << 24);
  EXPECT_EQ(c.keptAfter, kept);
  EXPECT_EQ(c.playerThere, Called(L"SoundVolume=40"));
  EXPECT_EQ(c.keptAfter.has_value(), m_frame->RingingState().VolumeToRestore().has_value());
}

INSTANTIATE_TEST_SUITE_P(WarmStart, WarmPutBackTest,
                         testing::Values(KeptVolumeCase{"PutBack", true, std::nullopt},
                                         KeptVolumeCase{"PlayerNotStarted", false, 40u}),
                         [](const testing::TestParamInfo<KeptVolumeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
