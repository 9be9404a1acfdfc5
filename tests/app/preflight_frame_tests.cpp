// Problems before the alarm on the real frame and message loop: each one found shows the warning
// icon, a third tooltip line and one balloon, and all of it goes when the problem is mended. The
// hourly check runs on the fake clock.
#include "FrameFixture.h"

namespace {

using namespace std::chrono_literals;

const std::wstring kToday = L"Rousely\nNext alarm set for 8:00";

struct ProblemCase {
  const char* what;
  FakePreflight broken;
  std::wstring line;
};

class PreflightFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Early enough that the hours these tests move on never reach the 8:00 alarm.
    m_clock.SetLocalTime(LocalTimeOn(Mon, 1, 0));
    ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"Morning");
  }
  // Moves the fake clock on and waits until the frame's timer has fired (and the frame has run)
  // the next check, or the time-out.
  bool HourPasses(std::chrono::minutes by = 60min) {
    const int checks = m_checks;
    m_clock.Advance(by);
    return fw::PumpMessagesUntil([&] { return m_checks > checks; }, 2000);
  }
  CMainFrame& StartCounting() {
    CMainFrame& frame = Start();
    // Each check asks every seam once; counting the output check counts checks.
    frame.SetAudioOutputCheck([this] {
      ++m_checks;
      return m_preflight.output;
    });
    return frame;
  }
  int m_checks = 0;
};

TEST_F(PreflightFrameTest, EachProblemShowsItsIconLineAndOneBalloonAndGoesWhenMended) {
  const ProblemCase cases[] = {
      {"no player", {false, PlaylistState::kUnknown, AudioOutput::kAudible},
       L"iTunes not found: the built-in alarm will sound"},
      {"playlist gone", {true, PlaylistState::kMissing, AudioOutput::kAudible},
       L"Playlist \"Morning\" not found in iTunes"},
      {"muted", {true, PlaylistState::kFound, AudioOutput::kMuted}, L"Sound output is muted: the alarm will be silent"},
      {"at zero", {true, PlaylistState::kFound, AudioOutput::kAtZero},
       L"Sound output volume is zero: the alarm will be silent"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_shell.calls.clear();
    m_checks = 0;
    m_clock.SetLocalTime(LocalTimeOn(Mon, 1, 0));
    m_preflight = c.broken;
    StartCounting();
    EXPECT_EQ(kToday + L"\n" + c.line, Tip());
    EXPECT_EQ('W', IconShown());
    EXPECT_EQ(std::vector<std::wstring>{c.line}, Balloons());

    // Still there an hour later: no second balloon.
    ASSERT_TRUE(HourPasses());
    EXPECT_EQ(kToday + L"\n" + c.line, Tip());
    EXPECT_EQ(1u, Balloons().size());

    m_preflight = FakePreflight{true, PlaylistState::kFound, AudioOutput::kAudible};
    ASSERT_TRUE(HourPasses());
    EXPECT_EQ(kToday, Tip());
    EXPECT_EQ('G', IconShown());
    EXPECT_EQ(1u, Balloons().size());
    Stop();
  }
}

TEST_F(PreflightFrameTest, NoProblemShowsTodaysTipAndIconAndNoBalloon) {
  m_preflight = FakePreflight{true, PlaylistState::kFound, AudioOutput::kAudible};
  Start();
  EXPECT_EQ(kToday, Tip());
  EXPECT_EQ('G', IconShown());
  EXPECT_TRUE(Balloons().empty());
}

TEST_F(PreflightFrameTest, ChecksEveryHourAtSettingsLoadAndNotBetween) {
  StartCounting();
  EXPECT_EQ(0, m_checks);  // the start's check ran before the count began
  ASSERT_FALSE(HourPasses(59min));
  EXPECT_EQ(0, m_checks);
  ASSERT_TRUE(HourPasses(1min));
  EXPECT_EQ(1, m_checks);

  // The configuration dialog's OK posts this after saving.
  ::PostMessageW(m_frameWindow, WM_SETTINGS_CHANGED, 0, 0);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return m_checks == 2; }, 2000));

  // A problem that appears between two checks is found by the next one.
  m_preflight.output = AudioOutput::kMuted;
  ASSERT_TRUE(HourPasses());
  EXPECT_EQ(std::vector<std::wstring>{L"Sound output is muted: the alarm will be silent"}, Balloons());
}

TEST_F(PreflightFrameTest, ASecondProblemGetsItsOwnBalloonAndBothShareTheLine) {
  m_preflight = FakePreflight{true, PlaylistState::kMissing, AudioOutput::kAudible};
  StartCounting();
  m_preflight.output = AudioOutput::kAtZero;
  ASSERT_TRUE(HourPasses());
  EXPECT_EQ((std::vector<std::wstring>{L"Playlist \"Morning\" not found in iTunes",
                                       L"Sound output volume is zero: the alarm will be silent"}),
            Balloons());
  EXPECT_EQ(kToday + L"\nPlaylist \"Morning\" not found in iTunes; Sound output volume is zero: the alarm will be silent",
            Tip());
  EXPECT_LE(Tip().size(), 127u);

  // Mended and broken again: a new balloon.
  m_preflight = FakePreflight{true, PlaylistState::kFound, AudioOutput::kAudible};
  ASSERT_TRUE(HourPasses());
  m_preflight.playlist = PlaylistState::kMissing;
  ASSERT_TRUE(HourPasses());
  EXPECT_EQ(3u, Balloons().size());
}

TEST_F(PreflightFrameTest, PlaylistIsNotLookedForWithoutAPlayer) {
  m_preflight = FakePreflight{false, PlaylistState::kMissing, AudioOutput::kAudible};
  Start();
  EXPECT_EQ(0, m_preflight.playlistLookups);
  EXPECT_EQ(std::vector<std::wstring>{L"iTunes not found: the built-in alarm will sound"}, Balloons());
}

TEST_F(PreflightFrameTest, WithoutTheBuiltInAlarmTheLineSaysNoAlarmWillSound) {
  ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 0);
  m_preflight.playerRegistered = false;
  Start();
  EXPECT_EQ(kToday + L"\niTunes not found: no alarm will sound", Tip());
}

TEST_F(PreflightFrameTest, AlarmSwitchedOffKeepsTheRedIconButNamesTheProblem) {
  ScratchRegistry::SetDword(kSettingsPath, L"AlarmEnabled", 0);
  m_preflight.output = AudioOutput::kMuted;
  CMainFrame& frame = Start();
  EXPECT_EQ(L"Rousely\nAlarm disabled\nSound output is muted: the alarm will be silent", Tip());
  EXPECT_EQ('R', IconShown());
  frame.OnEnableAlarm();
  EXPECT_EQ('W', IconShown());
  frame.OnEnableAlarm();
  EXPECT_EQ('R', IconShown());
}

TEST_F(PreflightFrameTest, LongPlaylistNameIsCutToFitTheTooltip) {
  const std::wstring name(150, L'x');
  ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", name);
  m_preflight.playlist = PlaylistState::kMissing;
  Start();
  const std::wstring tip = Tip();
  EXPECT_EQ(127u, tip.size());
  EXPECT_EQ(0u, tip.rfind(kToday + L"\nPlaylist \"xxx", 0));
  EXPECT_EQ(L'\x2026', tip.back());
  // The balloon has room for the whole text.
  EXPECT_EQ(std::vector<std::wstring>{L"Playlist \"" + name + L"\" not found in iTunes"}, Balloons());
}

}  // namespace

// A sender gone wrong (or a queue that backed up while a dialog was open) can leave hundreds of
// the same refresh waiting: the frame does each refresh's work once, for the last of them.
TEST_F(PreflightFrameTest, ABurstOfRefreshMessagesDoesEachRefreshOnce) {
  StartCounting();
  m_shell.calls.clear();
  for (int i = 0; i < 100; ++i)
    for (UINT message : {WM_SETTINGS_CHANGED, WM_PREFLIGHT_DUE, WM_NEXT_ALARM_CHANGED})
      ASSERT_TRUE(::PostMessageW(m_frameWindow, message, 0, 0));
  const auto nothingPosted = [] { return (HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) == 0; };
  ASSERT_TRUE(fw::PumpMessagesUntil(nothingPosted, 30000));
  // The last settings change reads the settings and checks; the last hourly check checks.
  EXPECT_EQ(2, m_checks);
  EXPECT_LE(m_shell.calls.size(), 12u);
  EXPECT_EQ(kToday, Tip());
}

namespace {

// The playlists the enabled alarms play, each looked for; the one below only where an alarm
// has none of its own, as far as "No playlist chosen" goes.
TEST_F(PreflightFrameTest, EachAlarmsOwnPlaylistIsLookedForAndNoneBelowIsAProblemOnlyWhereNeeded) {
  const PlaylistChoice evening{std::nullopt, L"Evening"};
  struct Row {
    const char* what;
    std::wstring below;
    AlarmPlaylists own;                 // of the one alarm, 8:00 Monday to Friday
    std::vector<std::wstring> missing;  // what the player lacks
    bool fallback;
    std::wstring line;  // the tooltip's problem line; empty: none
  };
  const Row rows[] = {
      {"own playlist, none below", L"", {evening}, {}, true, L""},
      {"no playlist anywhere", L"", {}, {}, true, L"No playlist chosen: the built-in alarm will sound"},
      {"no playlist anywhere, without the built-in alarm",
       L"",
       {},
       {},
       false,
       L"No playlist chosen: no alarm will sound"},
      {"own playlist missing", L"Morning", {evening}, {L"Evening"}, true, L"Playlist \"Evening\" not found in iTunes"},
      {"both missing",
       L"Morning",
       {evening},
       {L"Morning", L"Evening"},
       true,
       L"Playlists \"Morning\" and \"Evening\" not found in iTunes"},
      {"below missing, alarm has its own",
       L"Morning",
       {evening},
       {L"Morning"},
       true,
       L"Playlist \"Morning\" not found in iTunes"},
      {"own found, below found", L"Morning", {evening}, {}, true, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", row.below);
    ScratchRegistry::SetRaw(kSettingsPath, L"AlarmPlaylists", REG_BINARY, EncodeAlarmPlaylists(row.own));
    ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", row.fallback ? 1 : 0);
    CMainFrame& frame = Start();
    frame.SetPlaylistCheck([&](const PlaylistIds&, const std::wstring& name) {
      return std::find(row.missing.begin(), row.missing.end(), name) != row.missing.end() ? PlaylistState::kMissing
                                                                                          : PlaylistState::kFound;
    });
    frame.RunPreflight();
    EXPECT_EQ(row.line.empty() ? kToday : kToday + L"\n" + row.line, Tip());
    Stop();
  }
}

// A disabled alarm without a playlist of its own asks for none below.
TEST_F(PreflightFrameTest, ADisabledAlarmNeedsNoPlaylist) {
  ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"");
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                          AlarmBytes({AlarmEntry(8, 0, 0x3e, true), AlarmEntry(9, 0, 0x3e, false)}));
  ScratchRegistry::SetRaw(kSettingsPath, L"AlarmPlaylists", REG_BINARY,
                          EncodeAlarmPlaylists({PlaylistChoice{std::nullopt, L"Evening"}}));
  CMainFrame& frame = Start();
  EXPECT_TRUE(frame.Problems().empty());
  EXPECT_EQ(kToday, Tip());
}

// A music source of the user's own is Rousely's to check: a missing folder or one with nothing to
// play names itself, Media Foundation missing is a problem of its own, and iTunes is not asked
// for (nor missed) when only sources are played.
TEST_F(PreflightFrameTest, AMusicSourceNamesItsOwnProblemAndNeedsNoITunes) {
  ScratchRegistry::SetDword(kSettingsPath, L"MusicSourceKind", 2);
  ScratchRegistry::SetString(kSettingsPath, L"MusicSourcePath", L"Z:\\music\\Morning");
  struct Case {
    const char* what;
    MusicListing listing;
    bool decoder;
    std::wstring line;  // empty: no problem
  };
  const Case cases[] = {
      {"listed", MusicListing::kListed, true, L""},
      {"missing", MusicListing::kMissing, true, L"The music folder Morning is missing"},
      {"nothing to play", MusicListing::kNoTracks, true, L"The music folder Morning has no music Rousely can play"},
      {"no Media Foundation", MusicListing::kListed, false,
       L"Media Foundation is missing, so music files cannot be played: the built-in alarm will sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_shell.calls.clear();
    m_clock.SetLocalTime(LocalTimeOn(Mon, 1, 0));
    // iTunes is not there, and would not have the playlist: neither matters to a source.
    m_preflight = FakePreflight{false, PlaylistState::kMissing, AudioOutput::kAudible};
    m_preflight.sources[L"Z:\\music\\Morning"] = c.listing;
    m_preflight.decoder = c.decoder;
    StartCounting();
    EXPECT_EQ(0, m_preflight.playlistLookups) << "iTunes is asked of its playlists only";
    if (c.decoder) {
      EXPECT_EQ(std::vector<std::wstring>{L"Z:\\music\\Morning"}, m_preflight.sourcesLooked);
    }
    if (c.line.empty()) {
      EXPECT_EQ(kToday, Tip());
      EXPECT_EQ('G', IconShown());
      EXPECT_TRUE(Balloons().empty());
    } else {
      EXPECT_EQ(kToday + L"\n" + c.line, Tip());
      EXPECT_EQ('W', IconShown());
      EXPECT_EQ(std::vector<std::wstring>{c.line}, Balloons());
      // Mended: the problem goes at the next check.
      m_preflight.sources.clear();
      m_preflight.decoder = true;
      ASSERT_TRUE(HourPasses());
      EXPECT_EQ(kToday, Tip());
      EXPECT_EQ('G', IconShown());
    }
    Stop();
  }
}

TEST_F(PreflightFrameTest, AnAlarmsOwnPlaylistFileAndTheITunesPlaylistBelowAreEachChecked) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, EncodeAlarms({AlarmEntry(8, 0, 0x3e, true)}));
  ScratchRegistry::SetRaw(kSettingsPath, L"AlarmPlaylists", REG_BINARY,
                          EncodeAlarmPlaylists({MusicSourceChoice({MusicSourceKind::kPlaylist, L"Z:\\wake.m3u"})}));
  m_preflight = FakePreflight{true, PlaylistState::kMissing, AudioOutput::kAudible};
  m_preflight.sources[L"Z:\\wake.m3u"] = MusicListing::kMissing;
  StartCounting();
  EXPECT_EQ(1, m_preflight.playlistLookups) << "the iTunes playlist below";
  const std::wstring line = L"Playlist \"Morning\" not found in iTunes; The playlist file wake.m3u is missing";
  EXPECT_EQ(kToday + L"\n" + line, Tip());
  EXPECT_EQ((std::vector<std::wstring>{L"Playlist \"Morning\" not found in iTunes",
                                       L"The playlist file wake.m3u is missing"}),
            Balloons());
}

}  // namespace
