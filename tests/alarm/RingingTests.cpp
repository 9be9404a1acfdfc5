// The ringing's decisions as tables of events and the actions they give, with no window, player
// or clock: each failure of the player at each request, each answer in each state, the pause,
// and the volume put back at every way a ringing ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "alarm/Ringing.h"

namespace {

using Lines = std::vector<std::wstring>;

class RingingTest : public testing::Test {
 protected:
  RingingTest() {
    m_options.playlists = {PlaylistChoice{std::nullopt, L"Morning"}};
    m_options.rampSeconds = 10;  // 142 ms a step
    m_options.pauseOnAccess = false;
    m_ringing.SetOptions(m_options);
  }

  void Options(const RingingOptions& options) {
    m_options = options;
    m_ringing.SetOptions(options);
  }

  // What the actions say, without the timer cancels that every ending carries.
  Lines Take(const RingingActions& actions) {
    Lines lines;
    for (const RingingAction& action : actions) {
      if (action.kind == RingingAction::Kind::kPlayer) m_requests.push_back(action.player);
      if (action.kind == RingingAction::Kind::kArmTimer) m_tokens[static_cast<int>(action.timer)] = action.token;
      if (action.kind == RingingAction::Kind::kRampStart) m_rampToken = action.token;
      const std::wstring line = Describe(action);
      if (line.rfind(L"cancel ", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  // Only the lines that start with the prefix.
  static Lines Only(const Lines& lines, const std::wstring& prefix) {
    Lines kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [&](const std::wstring& line) { return line.rfind(prefix, 0) == 0; });
    return kept;
  }

  // The player answers the latest request of that kind.
  Lines Answer(PlayerOp op, PlayerOutcome outcome, std::optional<long> volumeBefore = std::nullopt) {
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
      if (it->op != op) continue;
      PlayerResult result;
      result.op = op;
      result.id = it->id;
      result.outcome = outcome;
      result.volumeBefore = volumeBefore;
      return Take(m_ringing.PlayerAnswered(result));
    }
    ADD_FAILURE() << "no request to answer";
    return {};
  }
  Lines Event(PlayerEventKind event, long value = 0) { return Take(m_ringing.PlayerEvent(event, value)); }
  // As the player thread tells it: in a result, in order with the answers.
  Lines EventAsResult(PlayerEventKind event, long value = 0) {
    PlayerResult result;
    result.event = event;
    result.eventValue = value;
    return Take(m_ringing.PlayerAnswered(result));
  }
  Lines Fire(RingingTimer timer, std::uint32_t tick = 0) {
    return Take(m_ringing.TimerFired(timer, m_tokens[static_cast<int>(timer)], tick));
  }
  Lines Steps(int count) {
    Lines lines;
    for (int i = 0; i < count; ++i) {
      const Lines step = Take(m_ringing.RampTick(m_rampToken));
      lines.insert(lines.end(), step.begin(), step.end());
    }
    return lines;
  }
  // A ringing whose player started and plays, with the volume 60 read before the ramp.
  void RingingOnPlayer() {
    Take(m_ringing.Due());
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60);
  }

  RingingOptions m_options;
  Ringing m_ringing;
  std::vector<PlayerRequest> m_requests;
  std::uint32_t m_tokens[kRingingTimerKinds] = {};
  std::uint32_t m_rampToken = 0;
};

TEST_F(RingingTest, AWorkingPlayerHearsTheWholeRingingInOrder) {
  EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"awake system", L"player Prepare"}));
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  EXPECT_EQ(Take(m_ringing.Due()), (Lines{L"window show", L"awake system+display", L"player Start read silent",
                                         L"ramp start 142", L"timer deadline 8000"}));
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60), (Lines{L"timer check 20000"}));
  const Lines steps = Steps(70);
  ASSERT_EQ(steps.size(), 71u);
  EXPECT_EQ(steps.front(), L"player SetVolume 31");
  EXPECT_EQ(steps[69], L"player SetVolume 100");
  EXPECT_EQ(steps.back(), L"ramp stop");
  EXPECT_TRUE(Steps(1).empty()) << "no step after the last";
  EXPECT_EQ(Fire(RingingTimer::kPlaybackCheck), (Lines{L"player CheckPlayback"}));
  EXPECT_TRUE(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kPlaying).empty());
  EXPECT_EQ(Take(m_ringing.Stop()), (Lines{L"window close", L"ramp stop", L"awake off", L"player Stop",
                                          L"player RestoreVolume 60", L"player LetGo"}));
  EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kIdle);
}

TEST_F(RingingTest, WithoutTheRampTheVolumeIsNeitherReadNorTouched) {
  RingingOptions options = m_options;
  options.ramp = false;
  Options(options);
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start"}));
  Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
  EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"), (Lines{L"player Stop", L"player LetGo"}));
}

// Each way the start can fail, and what the user hears and reads then.
struct StartFailure {
  PlayerOutcome outcome;
  const wchar_t* sound;
};

class StartFailureTest : public RingingTest, public testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, TheBuiltInAlarmSoundsAtTheRampsLevel) {
  Take(m_ringing.Due());
  Steps(3);  // 31, 32, 33 went to the player's queue behind the start
  EXPECT_EQ(Only(Answer(PlayerOp::kStart, GetParam().outcome), L"sound"), (Lines{GetParam().sound}));
  EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kBuiltIn);
  EXPECT_EQ(Steps(1), (Lines{L"sound volume 34"})) << "the ramp goes on with the built-in alarm";
  EXPECT_TRUE(Fire(RingingTimer::kSoundDeadline).empty()) << "one built-in alarm, one balloon";
}

INSTANTIATE_TEST_SUITE_P(
    EachFailure, StartFailureTest,
    testing::Values(StartFailure{PlayerOutcome::kFailed, L"sound start 33: iTunes could not be started"},
                    StartFailure{PlayerOutcome::kTimedOut, L"sound start 33: iTunes is not answering"},
                    StartFailure{PlayerOutcome::kNotRunning, L"sound start 33: iTunes could not be started"},
                    StartFailure{PlayerOutcome::kPlaylistMissing,
                                 L"sound start 33: The playlist \"Morning\" was not found in iTunes"},
                    StartFailure{PlayerOutcome::kNotPlaying, L"sound start 33: iTunes did not start playing"}));

// The due alarm's own playlist, then the one below: each start's playlist and what is heard.
TEST_F(RingingTest, TheAlarmsOwnPlaylistThenTheOneBelowThenTheBuiltInAlarm) {
  const PlaylistChoice own{PlaylistIds{1, 2, 3, 4}, L"Weekend"};
  const PlaylistChoice below{PlaylistIds{5, 6, 7, 8}, L"Morning"};
  struct Row {
    const char* what;
    std::vector<PlaylistChoice> playlists;
    std::vector<PlayerOutcome> answers;  // to each start in turn
    std::vector<std::wstring> started;   // the playlist of each start, by name
    Lines heard;                         // the sound lines, and the starts after the first
    Ringing::Sound sound;
  };
  const Row rows[] = {
      {"its own plays", {own, below}, {PlayerOutcome::kPlaying}, {L"Weekend"}, {}, Ringing::Sound::kPlayer},
      {"its own is gone: the one below plays",
       {own, below},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaying},
       {L"Weekend", L"Morning"},
       {L"player Start"},
       Ringing::Sound::kPlayer},
      {"both gone: the built-in alarm names its own",
       {own, below},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaylistMissing},
       {L"Weekend", L"Morning"},
       {L"player Start", L"sound start 33: The playlist \"Weekend\" was not found in iTunes"},
       Ringing::Sound::kBuiltIn},
      {"no playlist below: its own gone is the built-in alarm",
       {own},
       {PlayerOutcome::kPlaylistMissing},
       {L"Weekend"},
       {L"sound start 33: The playlist \"Weekend\" was not found in iTunes"},
       Ringing::Sound::kBuiltIn},
      {"the one below that would not play is not passed over",
       {own, below},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kNotPlaying},
       {L"Weekend", L"Morning"},
       {L"player Start", L"sound start 33: iTunes did not start playing"},
       Ringing::Sound::kBuiltIn},
      {"the player lost on the second start",
       {own, below},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kFailed},
       {L"Weekend", L"Morning"},
       {L"player Start", L"sound start 33: iTunes could not be started"},
       Ringing::Sound::kBuiltIn},
      {"its own that would not play is not passed over",
       {own, below},
       {PlayerOutcome::kNotPlaying},
       {L"Weekend"},
       {L"sound start 33: iTunes did not start playing"},
       Ringing::Sound::kBuiltIn},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_ringing = Ringing();
    m_requests.clear();
    RingingOptions options = m_options;
    options.playlists = row.playlists;
    Options(options);
    Take(m_ringing.Due());
    Steps(3);
    Lines heard;
    for (std::size_t i = 0; i < row.answers.size(); ++i) {
      const Lines lines = Answer(PlayerOp::kStart, row.answers[i], i == 0 ? std::optional<long>(60) : std::nullopt);
      for (const std::wstring& line : lines)
        if (line.rfind(L"sound", 0) == 0 || line.rfind(L"player Start", 0) == 0) heard.push_back(line);
    }
    EXPECT_EQ(heard, row.heard);
    EXPECT_EQ(m_ringing.CurrentSound(), row.sound);
    std::vector<std::wstring> started;
    for (const PlayerRequest& request : m_requests) {
      if (request.op != PlayerOp::kStart) continue;
      started.push_back(request.name);
      const PlaylistChoice& asked = started.size() == 1 ? own : below;
      EXPECT_EQ(request.ids, *asked.ids) << "by its ids first";
      // Only the first start reads, silences and minimises: the next one keeps the ramp's level.
      EXPECT_EQ(request.readVolume, started.size() == 1);
      EXPECT_EQ(request.silence, started.size() == 1);
      EXPECT_EQ(request.minimize, started.size() == 1);
    }
    EXPECT_EQ(started, row.started);
    // The volume read by the first start is the one put back, whichever playlist played.
    EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player RestoreVolume"),
              row.sound == Ringing::Sound::kBuiltIn && row.answers.back() == PlayerOutcome::kFailed
                  ? Lines{}
                  : Lines{L"player RestoreVolume 60"});
  }
}

// A music source of the user's own goes to the player with its source, in the same order of
// choices as iTunes' playlists; what the built-in alarm's balloon says of it names no iTunes.
TEST_F(RingingTest, AMusicSourceIsStartedWithItsSourceAndGivesWayAsAPlaylistDoes) {
  const PlaylistChoice folder = MusicSourceChoice({MusicSourceKind::kFolder, L"Z:\\music\\Morning"});
  const PlaylistChoice below{PlaylistIds{5, 6, 7, 8}, L"Evening"};
  struct Row {
    const char* what;
    std::vector<PlaylistChoice> playlists;
    std::vector<PlayerOutcome> answers;
    Lines heard;
  };
  const Row rows[] = {
      {"the folder plays", {folder, below}, {PlayerOutcome::kPlaying}, {}},
      {"a folder of junk: the iTunes playlist below", {folder, below},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaying}, {L"player Start"}},
      {"a folder of junk alone: the built-in alarm names it", {folder}, {PlayerOutcome::kPlaylistMissing},
       {L"sound start 33: The music folder Morning has no music Rousely can play"}},
      {"the iTunes playlist gone: the folder below", {below, folder},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaying}, {L"player Start"}},
      {"no Media Foundation", {folder}, {PlayerOutcome::kFailed}, {L"sound start 33: The music could not be played"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_ringing = Ringing();
    m_requests.clear();
    RingingOptions options = m_options;
    options.playlists = row.playlists;
    Options(options);
    Take(m_ringing.Due());
    Steps(3);
    Lines heard;
    for (std::size_t i = 0; i < row.answers.size(); ++i)
      for (const std::wstring& line : Answer(PlayerOp::kStart, row.answers[i]))
        if (line.rfind(L"sound", 0) == 0 || line.rfind(L"player Start", 0) == 0) heard.push_back(line);
    EXPECT_EQ(heard, row.heard);
    std::size_t start = 0;
    for (const PlayerRequest& request : m_requests) {
      if (request.op != PlayerOp::kStart) continue;
      ASSERT_LT(start, row.playlists.size());
      EXPECT_EQ(request.source, row.playlists[start].source) << "start " << start;
      EXPECT_EQ(request.name, row.playlists[start].name);
      ++start;
    }
    EXPECT_EQ(start, row.answers.size());
  }
}

TEST_F(RingingTest, AWarmStartPreparesTheAlarmsOwnPlaylistAndASnoozeKeepsThePlaylists) {
  const PlaylistChoice own{std::nullopt, L"Weekend"};
  RingingOptions options = m_options;
  options.playlists = {own, PlaylistChoice{PlaylistIds{5, 6, 7, 8}, L"Morning"}};
  Options(options);
  Take(m_ringing.WarmStart());
  ASSERT_EQ(m_requests.size(), 1u);
  EXPECT_EQ(m_requests[0].op, PlayerOp::kPrepare);
  EXPECT_EQ(m_requests[0].name, L"Weekend");
  EXPECT_EQ(m_requests[0].ids, PlaylistIds{}) << "a playlist by its name alone has no ids to try";
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  RingingOnPlayer();
  EXPECT_EQ(m_requests.back().name, L"Weekend");
  // The next options are for another ringing; the snoozed one keeps its own.
  m_ringing.SetOptions(m_options);
  Take(m_ringing.Snooze(1000));
  EXPECT_EQ(m_ringing.Playlists(), options.playlists);
}

TEST_F(RingingTest, APlayerThatDoesNotAnswerGetsTheBuiltInAlarmWithinTheDeadlineThenTheMusicTakesOver) {
  Take(m_ringing.Due());
  Steps(5);
  EXPECT_EQ(Fire(RingingTimer::kSoundDeadline), (Lines{L"sound start 35: iTunes is not answering"}));
  EXPECT_EQ(Steps(1), (Lines{L"sound volume 36"}));
  // The player comes round late and plays: the music comes in where the built-in alarm stood.
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60),
            (Lines{L"sound stop", L"player SetVolume 36", L"timer check 20000"}));
  EXPECT_EQ(Steps(1), (Lines{L"player SetVolume 37"}));
  EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kPlayer);
}

TEST_F(RingingTest, WithoutTheBuiltInAlarmAFailedStartIsReportedAndTheAnswerStillCounts) {
  RingingOptions options = m_options;
  options.fallbackSound = false;
  Options(options);
  Take(m_ringing.Due());
  EXPECT_TRUE(Fire(RingingTimer::kSoundDeadline).empty());
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kFailed), (Lines{L"error couldn't start itunes interface"}));
  EXPECT_EQ(Only(Take(m_ringing.Snooze(1000)), L"snooze"), (Lines{L"snooze 421000"}));
  EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kSnoozed);
}

// A later request of a playing ringing fails: the built-in alarm takes over. A player gone is
// told nothing more; one that refused or timed out may still play, so it is told Stop at once
// and again at the end, with the put-back and the let-go.
TEST_F(RingingTest, APlayerLostMidRingingGivesWayToTheBuiltInAlarm) {
  struct Row {
    PlayerOutcome outcome;
    Lines atOnce;  // the player lines with the built-in alarm's start
    Lines atStop;
  };
  const Lines told{L"player Stop", L"player RestoreVolume 60", L"player LetGo"};
  const Row rows[] = {
      {PlayerOutcome::kFailed, {}, {}},
      {PlayerOutcome::kNotRunning, {}, {}},
      {PlayerOutcome::kTimedOut, {L"player Stop"}, told},
      {PlayerOutcome::kRefused, {L"player Stop"}, told},
  };
  for (PlayerOp op : {PlayerOp::kSetVolume, PlayerOp::kPause, PlayerOp::kPlay, PlayerOp::kCheckPlayback}) {
    for (const Row& row : rows) {
      const PlayerOutcome outcome = row.outcome;
      Ringing fresh;
      m_ringing = fresh;
      m_ringing.SetOptions(m_options);
      m_requests.clear();
      RingingOnPlayer();
      Steps(2);
      if (op == PlayerOp::kCheckPlayback) Fire(RingingTimer::kPlaybackCheck);
      if (op == PlayerOp::kPause || op == PlayerOp::kPlay) {
        PlayerRequest request;
        request.op = op;
        request.id = 999;
        m_requests.push_back(request);
      }
      const Lines answered = Answer(op, outcome);
      const Lines sound = Only(answered, L"sound");
      ASSERT_EQ(sound.size(), 1u) << static_cast<int>(op) << "/" << static_cast<int>(outcome);
      EXPECT_EQ(sound[0].rfind(L"sound start 32: ", 0), 0u) << sound[0];
      EXPECT_EQ(Only(answered, L"player"), row.atOnce) << static_cast<int>(op) << "/" << static_cast<int>(outcome);
      // A player gone is told nothing, so none is started for the Stop.
      EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"), row.atStop)
          << static_cast<int>(op) << "/" << static_cast<int>(outcome);
    }
  }
}

TEST_F(RingingTest, APlaybackCheckThatFindsItStoppedPlaysOnceAndLooksAgain) {
  RingingOnPlayer();
  Fire(RingingTimer::kPlaybackCheck);
  EXPECT_EQ(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kNotPlaying), (Lines{L"player Play", L"timer check 10000"}));
  Fire(RingingTimer::kPlaybackCheck);
  EXPECT_EQ(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kNotPlaying),
            (Lines{L"sound start 0: iTunes did not start playing"}));
}

TEST_F(RingingTest, APausePostponesThePlaybackCheckUntilTheMusicPlaysAgain) {
  RingingOptions options = m_options;
  options.pauseOnAccess = true;
  Options(options);
  RingingOnPlayer();
  // Input before the first look: the check waits.
  EXPECT_EQ(Take(m_ringing.Input(1000)), (Lines{L"player Pause", L"timer quiet 10000"}));
  EXPECT_TRUE(Take(m_ringing.Input(4000)).empty()) << "already paused";
  EXPECT_TRUE(Steps(3).empty()) << "the ramp holds while paused";
  // Ten seconds after the first input, but only seven after the last: it waits for the rest.
  EXPECT_EQ(Fire(RingingTimer::kQuiet, 11000), (Lines{L"timer quiet 3000"}));
  EXPECT_EQ(Fire(RingingTimer::kQuiet, 14000), (Lines{L"player Play", L"timer check 20000"}));
  EXPECT_EQ(Steps(1), (Lines{L"player SetVolume 31"})) << "held steps did not count";
  // Input during the check: its answer is not acted on; the look after the resume decides.
  EXPECT_EQ(Fire(RingingTimer::kPlaybackCheck), (Lines{L"player CheckPlayback"}));
  Take(m_ringing.Input(15000));
  EXPECT_TRUE(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kNotPlaying).empty());
  EXPECT_EQ(Fire(RingingTimer::kQuiet, 25000), (Lines{L"player Play", L"timer check 20000"}));
}

TEST_F(RingingTest, InputWhileThePlayerStartsPausesTheMusicWhenItComes) {
  RingingOptions options = m_options;
  options.pauseOnAccess = true;
  Options(options);
  Take(m_ringing.Due());
  EXPECT_EQ(Take(m_ringing.Input(100)), (Lines{L"timer quiet 10000"}));
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 50), (Lines{L"player Pause"}));
  // The built-in alarm that takes over while paused starts paused.
  Ringing fresh;
  m_ringing = fresh;
  m_ringing.SetOptions(options);
  Take(m_ringing.Due());
  Take(m_ringing.Input(100));
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kFailed),
            (Lines{L"sound start 0: iTunes could not be started", L"sound pause"}));
  EXPECT_EQ(Fire(RingingTimer::kQuiet, 10100), (Lines{L"sound resume"}));
}

TEST_F(RingingTest, ASecondAlarmDueWhileOneRingsJoinsIt) {
  RingingOnPlayer();
  EXPECT_TRUE(Take(m_ringing.Due()).empty());
  EXPECT_EQ(Only(Take(m_ringing.Stop()), L"window"), (Lines{L"window close"}));
  EXPECT_TRUE(Take(m_ringing.Stop()).empty()) << "one answer answers both";
}

// Snooze and Stop before the player answers: the answer counts at once, the player is told
// behind its start, and the volume the start read is still put back.
TEST_F(RingingTest, AnswersBeforeThePlayerAnswersCountAtOnce) {
  Take(m_ringing.Due());
  EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"), (Lines{L"player Stop"}));
  EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kIdle);
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 45),
            (Lines{L"player RestoreVolume 45", L"player LetGo"}));
  Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);

  Take(m_ringing.Due());
  const Lines snooze = Take(m_ringing.Snooze(0));
  EXPECT_EQ(Only(snooze, L"player"), (Lines{L"player Snooze"}));
  EXPECT_EQ(Only(snooze, L"snooze"), (Lines{L"snooze 420000"}));
  EXPECT_TRUE(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 55).empty());
  EXPECT_EQ(Only(Take(m_ringing.SnoozeEnded()), L"player"), (Lines{L"player RestoreVolume 55", L"player LetGo"}));
}

// Stop and Snooze after a start that failed: a player gone is told nothing (so none is started
// for it); one that refused or timed out may be playing, and is told.
TEST_F(RingingTest, StopAndSnoozeTellOnlyAPlayerThatMayBeAlive) {
  struct Row {
    PlayerOutcome outcome;
    Lines snooze;
    Lines stop;
  };
  const Row rows[] = {
      {PlayerOutcome::kFailed, {}, {}},
      {PlayerOutcome::kNotRunning, {}, {}},
      {PlayerOutcome::kTimedOut, {L"player Snooze"}, {L"player Stop", L"player RestoreVolume 60", L"player LetGo"}},
      {PlayerOutcome::kRefused, {L"player Snooze"}, {L"player Stop", L"player RestoreVolume 60", L"player LetGo"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.outcome));
    m_ringing = Ringing();
    m_ringing.SetOptions(m_options);
    Take(m_ringing.Due());
    Event(PlayerEventKind::kVolumeRead, 60);
    Answer(PlayerOp::kStart, row.outcome);
    EXPECT_EQ(Only(Take(m_ringing.Snooze(0)), L"player"), row.snooze);
    Take(m_ringing.Due());
    Answer(PlayerOp::kStart, row.outcome);
    EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"), row.stop);
  }
}

TEST_F(RingingTest, SnoozeIsOnlyForARingingThatOffersIt) {
  RingingOptions options = m_options;
  options.snoozeEnabled = false;
  Options(options);
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"window"), (Lines{L"window show (no snooze)"}));
  EXPECT_TRUE(Take(m_ringing.Snooze(0)).empty());
  EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kRinging);
}

// Every way a ringing ends without ringing again puts back the volume from before the first
// ramp, once; a snooze keeps it and its ringing does not read the ramp's level as the user's.
TEST_F(RingingTest, TheVolumeGoesBackAtEveryEnd) {
  struct Ending {
    const char* name;
    bool snoozeFirst;
    std::function<RingingActions(Ringing&)> end;
  };
  const Ending endings[] = {
      {"Stop", false, [](Ringing& r) { return r.Stop(); }},
      {"Close while ringing", false, [](Ringing& r) { return r.Close(); }},
      {"Cancel Snooze or dropped late", true, [](Ringing& r) { return r.SnoozeEnded(); }},
      {"switched off while snoozing", true, [](Ringing& r) { return r.SwitchedOff(); }},
      {"Close while snoozing", true, [](Ringing& r) { return r.Close(); }},
  };
  for (const Ending& ending : endings) {
    Ringing fresh;
    m_ringing = fresh;
    m_ringing.SetOptions(m_options);
    m_requests.clear();
    RingingOnPlayer();
    Steps(10);
    if (ending.snoozeFirst) {
      EXPECT_EQ(Only(Take(m_ringing.Snooze(0)), L"player"), (Lines{L"player Snooze"})) << ending.name;
      // The snoozed ringing does not read the ramp's level as the user's.
      Take(m_ringing.Due());
      const PlayerRequest& start = m_requests.back();
      EXPECT_EQ(start.op, PlayerOp::kStart);
      EXPECT_FALSE(start.readVolume) << ending.name;
      Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
      Take(m_ringing.Snooze(0));
    }
    const Lines lines = Only(Take(ending.end(m_ringing)), L"player");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"player RestoreVolume 60"), 1) << ending.name;
    EXPECT_EQ(lines.back(), L"player LetGo") << ending.name;
    // Kept until the player confirms it (after a close too).
    EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << ending.name;
    Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
    EXPECT_FALSE(m_ringing.VolumeToRestore()) << ending.name;
  }
}

TEST_F(RingingTest, CloseWhileThePlayerStartsAsksItToPutBackWhatItRead) {
  Take(m_ringing.Due());
  EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"),
            (Lines{L"player Stop", L"player RestoreVolume 0 read", L"player LetGo"}));
  // The start's answer comes in after the close: the volume it read is kept until the player
  // thread says it put it back, and then not kept for the next run to put back once more.
  EXPECT_TRUE(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60).empty());
  EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60));
  EXPECT_TRUE(Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone).empty());
  EXPECT_FALSE(m_ringing.VolumeToRestore());
  EXPECT_TRUE(Take(m_ringing.Close()).empty()) << "closed once";
}

TEST_F(RingingTest, CloseAndLogOffInEachState) {
  // Idle with a warm start: the player is let go, the computer may sleep.
  Take(m_ringing.WarmStart());
  EXPECT_EQ(Take(m_ringing.Close()), (Lines{L"awake off", L"player LetGo"}));
  // Idle with nothing held: nothing to do.
  Ringing idle;
  EXPECT_TRUE(Take(idle.Close()).empty());
  // Ringing on the built-in alarm: it stops, with the window.
  Ringing fresh;
  m_ringing = fresh;
  m_ringing.SetOptions(m_options);
  Take(m_ringing.Due());
  Answer(PlayerOp::kStart, PlayerOutcome::kFailed);
  EXPECT_EQ(Take(m_ringing.Close()), (Lines{L"sound stop", L"window close", L"ramp stop", L"awake off"}));
}

TEST_F(RingingTest, AWarmStartKeepsTheComputerAwakeUntilAnswered) {
  EXPECT_EQ(Only(Take(m_ringing.WarmStart()), L"awake"), (Lines{L"awake system"}));
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"awake"), (Lines{L"awake system+display"}));
  EXPECT_EQ(Only(Take(m_ringing.Snooze(0)), L"awake"), (Lines{L"awake off"}));
  // The snooze's own warm start keeps the player it already holds and keeps awake again.
  EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"awake system", L"player Prepare"}));
  EXPECT_EQ(Take(m_ringing.WarmDropped()), (Lines{L"awake off"})) << "a snooze keeps its player";
  // One whose start answered before it needs no second look-up.
  Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60);
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  Take(m_ringing.Due());
  Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
  Take(m_ringing.Snooze(0));
  EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"awake system"})) << "held ready through the snooze";
}

// After a restart: a kept volume goes back at the next warm start, before any ramp reads it,
// and a kept snooze ends or rings like one just pressed.
TEST_F(RingingTest, WhatARestartKeptIsCarriedOn) {
  m_ringing.RememberVolumeToRestore(40);
  EXPECT_EQ(Only(Take(m_ringing.WarmStart()), L"player"), (Lines{L"player Prepare", L"player RestoreVolume 40"}));
  Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
  EXPECT_FALSE(m_ringing.VolumeToRestore()) << "put back and confirmed";
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start read silent"}));

  Ringing restarted;
  restarted.SetOptions(m_options);
  restarted.RememberVolumeToRestore(40);
  restarted.RestoreSnooze(600000);
  EXPECT_EQ(restarted.CurrentPhase(), Ringing::Phase::kSnoozed);
  EXPECT_EQ(restarted.SnoozeUntil(), std::optional<UtcMs>(600000));
  // The snooze's warm start keeps the volume for the end of its ringing, which it does not read.
  Take(restarted.WarmStart());
  EXPECT_EQ(restarted.VolumeToRestore(), std::optional<long>(40));
  m_ringing = restarted;
  m_requests.clear();
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start silent"}));
  Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
  EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"), (Lines{L"player Stop", L"player RestoreVolume 40", L"player LetGo"}));
}

// A player that refused a step, timed out on one, or defers its calls may still be alive and
// playing: whatever ends or pauses the ringing next still tells it, and only the sound that
// is the ringing's own is paused.
TEST_F(RingingTest, APlayerThatMayBeAliveIsToldAtEveryEnd) {
  struct Condition {
    const char* name;
    std::function<void()> reach;
    Ringing::Sound sound;
  };
  const Condition conditions[] = {
      {"a refused step", [this] { Answer(PlayerOp::kSetVolume, PlayerOutcome::kRefused); }, Ringing::Sound::kBuiltIn},
      {"a timed-out step", [this] { Answer(PlayerOp::kSetVolume, PlayerOutcome::kTimedOut); },
       Ringing::Sound::kBuiltIn},
      {"a deferring player", [this] { Event(PlayerEventKind::kCallsDeferred, 1); }, Ringing::Sound::kPlayer},
  };
  struct Ending {
    const char* name;
    std::function<RingingActions(Ringing&)> end;
    Lines builtIn;  // the player and sound lines with the built-in alarm sounding
    Lines player;   // ... with the music left to a deferring player
  };
  const Lines told{L"player Stop", L"player RestoreVolume 60", L"player LetGo"};
  const Ending endings[] = {
      {"Stop",
       [](Ringing& r) { return r.Stop(); },
       {L"sound stop", L"player Stop", L"player RestoreVolume 60", L"player LetGo"},
       told},
      {"Snooze", [](Ringing& r) { return r.Snooze(0); }, {L"sound stop", L"player Snooze"}, {L"player Snooze"}},
      // A deferring player's Pause waits on its thread; the music is its own until then.
      {"pause", [](Ringing& r) { return r.Input(1000); }, {L"sound pause"}, {L"player Pause"}},
      {"Close",
       [](Ringing& r) { return r.Close(); },
       {L"sound stop", L"player Stop", L"player RestoreVolume 60", L"player LetGo"},
       told},
  };
  for (const Condition& condition : conditions) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(condition.name) + ", then " + ending.name);
      m_ringing = Ringing();
      m_requests.clear();
      RingingOptions options = m_options;
      options.pauseOnAccess = true;
      Options(options);
      RingingOnPlayer();
      Steps(2);
      condition.reach();
      EXPECT_EQ(m_ringing.CurrentSound(), condition.sound);
      Lines lines = Take(ending.end(m_ringing));
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [](const std::wstring& line) {
                                   return line.rfind(L"player", 0) != 0 && line.rfind(L"sound", 0) != 0;
                                 }),
                  lines.end());
      EXPECT_EQ(lines, condition.sound == Ringing::Sound::kBuiltIn ? ending.builtIn : ending.player);
    }
  }
}

// A Pause the player refused or timed out on: no music may play under a paused ringing. The
// player is told Stop, and the built-in alarm takes over paused, to sound when the quiet ends.
// A deferring player's refusal waits for its answer, and then it gets the Pause again.
TEST_F(RingingTest, ARefusedPauseLeavesNoMusicUnderAPausedRinging) {
  struct Row {
    const char* name;
    bool deferring;
    PlayerOutcome outcome;
    Lines answered;
  };
  const Row rows[] = {
      {"refused", false, PlayerOutcome::kRefused, {L"player Stop", L"sound start 32: iTunes is busy", L"sound pause"}},
      {"timed out",
       false,
       PlayerOutcome::kTimedOut,
       {L"player Stop", L"sound start 32: iTunes is not answering", L"sound pause"}},
      {"refused while deferring", true, PlayerOutcome::kRefused, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_ringing = Ringing();
    m_requests.clear();
    RingingOptions options = m_options;
    options.pauseOnAccess = true;
    Options(options);
    RingingOnPlayer();
    Steps(2);
    if (row.deferring) Event(PlayerEventKind::kCallsDeferred, 1);
    EXPECT_EQ(Only(Take(m_ringing.Input(1000)), L"player"), (Lines{L"player Pause"}));
    EXPECT_EQ(Answer(PlayerOp::kPause, row.outcome), row.answered);
    if (row.deferring) {
      EXPECT_EQ(Event(PlayerEventKind::kCallsAnswered), (Lines{L"player Pause"}));
      EXPECT_EQ(Fire(RingingTimer::kQuiet, 11000), (Lines{L"player Play", L"timer check 20000"}));
    } else {
      EXPECT_EQ(Fire(RingingTimer::kQuiet, 11000), (Lines{L"sound resume"}));
    }
  }
}

// The volume to put back stays kept until the player confirms it: failed, timed out or with no
// player it is put back first by the next warm start, and a ringing does not read the ramp's
// level in its place; without the ramp it goes back behind the start.
TEST_F(RingingTest, APutBackIsKeptUntilThePlayerConfirmsIt) {
  struct Row {
    PlayerOutcome outcome;
    bool kept;
  };
  const Row rows[] = {
      {PlayerOutcome::kDone, false},
      {PlayerOutcome::kFailed, true},
      {PlayerOutcome::kTimedOut, true},
      {PlayerOutcome::kNotRunning, true},
  };
  const RingingOptions ramped = m_options;
  const auto endFirst = [&](PlayerOutcome outcome) {
    m_ringing = Ringing();
    m_requests.clear();
    Options(ramped);
    RingingOnPlayer();
    Steps(3);
    EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player RestoreVolume"), (Lines{L"player RestoreVolume 60"}));
    EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << "kept while on its way";
    Answer(PlayerOp::kRestoreVolume, outcome);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.outcome));
    const std::optional<long> kept = row.kept ? std::optional<long>(60) : std::nullopt;
    // The warm start puts it back first.
    endFirst(row.outcome);
    EXPECT_EQ(m_ringing.VolumeToRestore(), kept);
    EXPECT_EQ(Only(Take(m_ringing.WarmStart()), L"player"),
              row.kept ? (Lines{L"player Prepare", L"player RestoreVolume 60"}) : (Lines{L"player Prepare"}));
    Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
    // Not confirmed yet when the minute comes: the start does not read, and the end puts back
    // the kept one, although the warm start's put-back is confirmed under the ramp.
    EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"),
              row.kept ? (Lines{L"player Start silent"}) : (Lines{L"player Start read silent"}));
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, row.kept ? std::nullopt : std::optional<long>(70));
    if (row.kept) Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
    EXPECT_EQ(m_ringing.VolumeToRestore(), row.kept ? std::optional<long>(60) : std::optional<long>(70))
        << "a put-back confirmed after the ramp silenced it again does not count";
    EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player RestoreVolume"),
              (Lines{row.kept ? L"player RestoreVolume 60" : L"player RestoreVolume 70"}));

    // Without the ramp, and without a warm start: it goes back behind the start.
    endFirst(row.outcome);
    RingingOptions flat = ramped;
    flat.ramp = false;
    Options(flat);
    EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"),
              row.kept ? (Lines{L"player Start", L"player RestoreVolume 60"}) : (Lines{L"player Start"}));
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
    if (row.kept) {
      Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
      EXPECT_FALSE(m_ringing.VolumeToRestore()) << "confirmed, and no ramp changed it since";
    }
    EXPECT_TRUE(Only(Take(m_ringing.Stop()), L"player RestoreVolume").empty());

    // After the close only the put-back's answer counts.
    m_ringing = Ringing();
    m_requests.clear();
    Options(ramped);
    RingingOnPlayer();
    EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"),
              (Lines{L"player Stop", L"player RestoreVolume 60", L"player LetGo"}));
    EXPECT_TRUE(EventAsResult(PlayerEventKind::kVolumeRead, 45).empty());
    Answer(PlayerOp::kRestoreVolume, row.outcome);
    EXPECT_EQ(m_ringing.VolumeToRestore(), kept) << "after the close";
  }
}

// Exit while the start is still under way: the player thread puts back what the start reads.
// The reading, when it comes after the close, is kept until that put-back is confirmed, so an
// Exit that could not wait for it leaves the volume to the next run.
TEST_F(RingingTest, AVolumeReadAfterTheCloseIsKeptUntilItsPutBackIsConfirmed) {
  struct Row {
    const char* name;
    std::optional<PlayerOutcome> putBack;  // the close's put-back answered so, or not at all
    std::optional<long> kept;
  };
  const Row rows[] = {
      {"put back", PlayerOutcome::kDone, std::nullopt},
      {"put-back timed out", PlayerOutcome::kTimedOut, 45},
      {"put-back failed", PlayerOutcome::kFailed, 45},
      {"no answer within the close limit", std::nullopt, 45},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_ringing = Ringing();
    m_requests.clear();
    Options(m_options);
    Take(m_ringing.Due());
    EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"),
              (Lines{L"player Stop", L"player RestoreVolume 0 read", L"player LetGo"}));
    EventAsResult(PlayerEventKind::kVolumeRead, 45);
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 45);
    if (row.putBack) Answer(PlayerOp::kRestoreVolume, *row.putBack);
    EXPECT_EQ(m_ringing.VolumeToRestore(), row.kept);
  }
}

// A start stuck past the sound's deadline, then given up (or answered late): the volume it read
// came ahead of its answer and is put back, and Stop or Snooze still reach the player, which
// may be alive and playing.
TEST_F(RingingTest, AStartStuckPastItsDeadlineThenAnswered) {
  struct Row {
    const char* name;
    std::function<RingingActions(Ringing&)> answer;  // the user's, while the start is stuck
    Lines toldThen;                                  // the player lines of the answer
    PlayerOutcome outcome;                           // the start's, at last
    Lines toldAfter;                                 // the player lines of the start's answer
    std::function<RingingActions(Ringing&)> end;     // what ends it after that, if anything
    Lines toldAtEnd;
  };
  const Lines letGo{L"player RestoreVolume 60", L"player LetGo"};
  const Row rows[] = {
      {"Stop, then given up",
       [](Ringing& r) { return r.Stop(); },
       {L"player Stop"},
       PlayerOutcome::kTimedOut,
       letGo,
       nullptr,
       {}},
      {"Stop, then refused",
       [](Ringing& r) { return r.Stop(); },
       {L"player Stop"},
       PlayerOutcome::kRefused,
       letGo,
       nullptr,
       {}},
      {"Stop, then playing",
       [](Ringing& r) { return r.Stop(); },
       {L"player Stop"},
       PlayerOutcome::kPlaying,
       letGo,
       nullptr,
       {}},
      {"Stop, then gone",
       [](Ringing& r) { return r.Stop(); },
       {L"player Stop"},
       PlayerOutcome::kFailed,
       {},
       nullptr,
       {}},
      {"Snooze, then given up",
       [](Ringing& r) { return r.Snooze(0); },
       {L"player Snooze"},
       PlayerOutcome::kTimedOut,
       {},
       [](Ringing& r) { return r.SnoozeEnded(); },
       letGo},
      {"given up while it rings",
       nullptr,
       {},
       PlayerOutcome::kTimedOut,
       {L"player Stop"},
       [](Ringing& r) { return r.Stop(); },
       {L"player Stop", L"player RestoreVolume 60", L"player LetGo"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_ringing = Ringing();
    m_requests.clear();
    Options(m_options);
    Take(m_ringing.Due());
    Steps(3);
    EXPECT_TRUE(EventAsResult(PlayerEventKind::kVolumeRead, 60).empty());
    EXPECT_EQ(Fire(RingingTimer::kSoundDeadline), (Lines{L"sound start 33: iTunes is not answering"}));
    if (row.answer) {
      EXPECT_EQ(Only(Take(row.answer(m_ringing)), L"player"), row.toldThen);
    }
    // A volume the start's answer brings too does not replace the one read first.
    EXPECT_EQ(Only(Answer(PlayerOp::kStart, row.outcome, 31), L"player"), row.toldAfter);
    EXPECT_EQ(m_ringing.CurrentSound(), row.answer ? Ringing::Sound::kNone : Ringing::Sound::kBuiltIn);
    if (row.end) {
      EXPECT_EQ(Only(Take(row.end(m_ringing)), L"player"), row.toldAtEnd);
    }
  }
}

// Input that keeps coming holds the pause for at most five minutes of one ringing, counted over
// all its pauses; then the sound plays on and input pauses it no more, the window staying.
TEST_F(RingingTest, FiveMinutesOfInputPauseNoLonger) {
  struct Burst {
    std::uint32_t from, until, every;  // input at from, from + every, ... before until
  };
  struct Row {
    const char* name;
    std::vector<Burst> input;
    std::vector<std::uint32_t> resumedAt;  // each tick the music played again
  };
  const Row rows[] = {
      {"input every 5 s", {{1000, 900000, 5000}}, {301000}},
      {"input every 9.9 s", {{1000, 900000, 9900}}, {301000}},
      {"two pauses add up", {{1000, 200000, 5000}, {250000, 900000, 5000}}, {206000, 345000}},
      {"a pause that ends by itself does not spend it", {{1000, 20000, 5000}, {400000, 401000, 5000}}, {26000, 410000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_ringing = Ringing();
    m_requests.clear();
    RingingOptions options = m_options;
    options.pauseOnAccess = true;
    Options(options);
    RingingOnPlayer();
    std::vector<std::uint32_t> resumedAt;
    std::optional<std::uint32_t> quietDue;
    int pauses = 0;
    const auto look = [&](const Lines& lines, std::uint32_t tick) {
      for (const std::wstring& line : lines) {
        if (line == L"player Pause") ++pauses;
        if (line == L"player Play") resumedAt.push_back(tick);
        if (line.rfind(L"timer quiet ", 0) == 0) quietDue = tick + std::stoul(line.substr(12));
      }
    };
    for (std::uint32_t tick = 1000; tick <= 900000; tick += 100) {
      for (const Burst& burst : row.input)
        if (tick >= burst.from && tick < burst.until && (tick - burst.from) % burst.every == 0)
          look(Take(m_ringing.Input(tick)), tick);
      if (quietDue && tick >= *quietDue) {
        quietDue.reset();
        look(Fire(RingingTimer::kQuiet, tick), tick);
      }
    }
    EXPECT_EQ(resumedAt, row.resumedAt);
    EXPECT_EQ(pauses, static_cast<int>(row.resumedAt.size())) << "no pause after the five minutes";
    EXPECT_FALSE(m_ringing.Paused());
    EXPECT_TRUE(m_ringing.WindowUp()) << "the window stays for the answer";
    EXPECT_EQ(Steps(1), (Lines{L"player SetVolume 31"})) << "the ramp held while paused, and goes on";
  }
}

// A ringing nobody answers ends after so many minutes of sound; the time it was paused on the
// user's input does not count.
TEST_F(RingingTest, AnUnansweredRingingEndsAfterItsMinutesOfSound) {
  struct Burst {
    std::uint32_t from, until, every;  // input at from, from + every, ... before until
  };
  struct Row {
    const char* name;
    int minutes;
    std::vector<Burst> input;
    std::optional<std::uint32_t> endedAt;  // the tick the ringing ended; the ringing began at 1000
  };
  const Row rows[] = {
      {"never", 0, {}, std::nullopt},
      {"quiet throughout: fifteen minutes", 15, {}, 901000},
      {"thirty minutes", 30, {}, 1801000},
      {"a pause of ten seconds puts it off ten seconds", 15, {{100000, 100001, 1}}, 911000},
      // Input until 955000, quiet at 965000: 75 s paused.
      {"paused across the end: it waits for the sound", 15, {{890000, 960000, 5000}}, 976000},
      {"two pauses add up", 15, {{100000, 100001, 1}, {500000, 520000, 5000}}, 936000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_ringing = Ringing();
    m_requests.clear();
    RingingOptions options = m_options;
    options.pauseOnAccess = true;
    options.stopAfterMinutes = row.minutes;
    Options(options);
    std::optional<std::uint32_t> quietDue, unansweredDue, endedAt;
    Lines ending;
    const auto look = [&](const Lines& lines, std::uint32_t tick) {
      for (const std::wstring& line : lines) {
        if (line.rfind(L"timer quiet ", 0) == 0) quietDue = tick + std::stoul(line.substr(12));
        if (line.rfind(L"timer unanswered ", 0) == 0) unansweredDue = tick + std::stoul(line.substr(17));
        if (line.rfind(L"unanswered ", 0) == 0) endedAt = tick;
      }
    };
    look(Take(m_ringing.Due()), 1000);
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60);
    for (std::uint32_t tick = 1000; tick <= 2400000 && !endedAt; tick += 100) {
      for (const Burst& burst : row.input)
        if (tick >= burst.from && tick < burst.until && (tick - burst.from) % burst.every == 0)
          look(Take(m_ringing.Input(tick)), tick);
      if (quietDue && tick >= *quietDue) {
        quietDue.reset();
        look(Fire(RingingTimer::kQuiet, tick), tick);
      }
      if (unansweredDue && tick >= *unansweredDue) {
        unansweredDue.reset();
        const Lines lines = Fire(RingingTimer::kUnanswered, tick);
        look(lines, tick);
        if (endedAt) ending = lines;
      }
    }
    EXPECT_EQ(endedAt, row.endedAt);
    if (row.endedAt) {
      // As at Stop: the window closes, the music stops and the volume goes back; then the word.
      EXPECT_EQ(ending, (Lines{L"window close", L"input off", L"ramp stop", L"awake off", L"player Stop",
                               L"player RestoreVolume 60", L"player LetGo",
                               L"unanswered " + std::to_wstring(row.minutes)}));
      EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kIdle);
    } else {
      EXPECT_TRUE(m_ringing.WindowUp());
    }
  }
}

TEST_F(RingingTest, AnAnsweredRingingLeavesNoUnansweredEnd) {
  RingingOptions options = m_options;
  options.stopAfterMinutes = 15;
  Options(options);
  RingingOnPlayer();
  Take(m_ringing.Snooze(0));
  EXPECT_TRUE(Fire(RingingTimer::kUnanswered).empty()) << "snoozed: the timer is no more";
  Take(m_ringing.Due());
  Take(m_ringing.Stop());
  EXPECT_TRUE(Fire(RingingTimer::kUnanswered).empty()) << "stopped";
}

TEST_F(RingingTest, StaleAnswersAndTimersChangeNothing) {
  RingingOnPlayer();
  Fire(RingingTimer::kPlaybackCheck);
  const PlayerRequest oldCheck = m_requests.back();
  Take(m_ringing.Stop());
  RingingOnPlayer();
  PlayerResult stale;
  stale.op = PlayerOp::kCheckPlayback;
  stale.id = oldCheck.id;
  stale.outcome = PlayerOutcome::kNotPlaying;
  EXPECT_TRUE(Take(m_ringing.PlayerAnswered(stale)).empty());
  EXPECT_TRUE(Take(m_ringing.TimerFired(RingingTimer::kPlaybackCheck, 12345, 0)).empty());
  EXPECT_TRUE(Take(m_ringing.RampTick(m_rampToken + 7)).empty());
  // A timer fires once per arming: a second message with its token is stray.
  EXPECT_FALSE(Fire(RingingTimer::kPlaybackCheck).empty());
  EXPECT_TRUE(Fire(RingingTimer::kPlaybackCheck).empty()) << "fired twice";
}

// Each event that belongs to another phase is ignored: it gives nothing to do, and the phase,
// the snooze and what is kept stay as they were.
TEST_F(RingingTest, AnEventOfAnotherPhaseChangesNothing) {
  enum class Reach { kIdle, kIdleWarm, kSnoozed, kRinging };
  struct Row {
    const char* name;
    Reach reach;
    std::function<RingingActions(Ringing&)> event;
  };
  const Row rows[] = {
      {"Stop while idle", Reach::kIdleWarm, [](Ringing& r) { return r.Stop(); }},
      {"Stop while snoozed", Reach::kSnoozed, [](Ringing& r) { return r.Stop(true); }},
      {"Snooze while idle", Reach::kIdle, [](Ringing& r) { return r.Snooze(5000); }},
      {"Snooze while snoozed", Reach::kSnoozed, [](Ringing& r) { return r.Snooze(5000); }},
      {"Cancel Snooze while idle", Reach::kIdleWarm, [](Ringing& r) { return r.SnoozeEnded(); }},
      {"Cancel Snooze while ringing", Reach::kRinging, [](Ringing& r) { return r.SnoozeEnded(true); }},
      {"switched off while idle", Reach::kIdleWarm, [](Ringing& r) { return r.SwitchedOff(); }},
      {"switched off while ringing", Reach::kRinging, [](Ringing& r) { return r.SwitchedOff(); }},
      {"a warm start while ringing", Reach::kRinging, [](Ringing& r) { return r.WarmStart(); }},
      {"a warm start dropped while ringing", Reach::kRinging, [](Ringing& r) { return r.WarmDropped(); }},
      {"input while idle", Reach::kIdleWarm, [](Ringing& r) { return r.Input(100); }},
      {"input while snoozed", Reach::kSnoozed, [](Ringing& r) { return r.Input(100); }},
      {"a track started while snoozed", Reach::kSnoozed,
       [](Ringing& r) { return r.PlayerEvent(PlayerEventKind::kPlayingStarted, 0); }},
      {"a track stopped while idle", Reach::kIdleWarm,
       [](Ringing& r) { return r.PlayerEvent(PlayerEventKind::kPlayingStopped, 0); }},
      {"the user's volume while snoozed", Reach::kSnoozed,
       [](Ringing& r) { return r.PlayerEvent(PlayerEventKind::kVolumeChanged, 77); }},
      {"calls answered while idle, none deferred", Reach::kIdleWarm,
       [](Ringing& r) { return r.PlayerEvent(PlayerEventKind::kCallsAnswered, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ringing fresh;
    m_ringing = fresh;
    RingingOptions options = m_options;
    options.pauseOnAccess = true;
    Options(options);
    m_requests.clear();
    switch (row.reach) {
      case Reach::kIdle:
        break;
      case Reach::kIdleWarm:
        Take(m_ringing.WarmStart());
        Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
        break;
      case Reach::kSnoozed:
        RingingOnPlayer();
        Take(m_ringing.Snooze(1000));
        break;
      case Reach::kRinging:
        RingingOnPlayer();
        break;
    }
    const Ringing::Phase phase = m_ringing.CurrentPhase();
    const std::optional<UtcMs> snooze = m_ringing.SnoozeUntil();
    const std::optional<long> kept = m_ringing.VolumeToRestore();
    const bool ramping = m_ringing.Ramping();
    EXPECT_EQ(Take(row.event(m_ringing)), Lines{});
    EXPECT_EQ(m_ringing.CurrentPhase(), phase);
    EXPECT_EQ(m_ringing.SnoozeUntil(), snooze);
    EXPECT_EQ(m_ringing.VolumeToRestore(), kept);
    EXPECT_EQ(m_ringing.Ramping(), ramping);
    EXPECT_FALSE(m_ringing.Paused());
  }
}

// Snoozed before its start answered, and the snooze's warm start came first: that start's answer
// still counts. A player it found gone is held no more, so the Prepare's answer holds nothing and
// the snooze's end lets go of nothing; one that started is made ready by the Prepare as usual.
TEST_F(RingingTest, AStartOvertakenByTheSnoozesWarmStartStillCountsWhenItAnswers) {
  struct Row {
    const char* name;
    PlayerOutcome started;
    Lines atTheEnd;  // the player's lines when the snooze is cancelled
  };
  const Row rows[] = {
      {"the player was gone", PlayerOutcome::kFailed, {}},
      {"it started", PlayerOutcome::kPlaying, {L"player RestoreVolume 60", L"player LetGo"}},
      {"it refused: alive", PlayerOutcome::kRefused, {L"player RestoreVolume 60", L"player LetGo"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ringing fresh;
    m_ringing = fresh;
    m_ringing.SetOptions(m_options);
    m_requests.clear();
    Take(m_ringing.Due());
    EXPECT_EQ(Only(Take(m_ringing.Snooze(0)), L"player"), (Lines{L"player Snooze"}));
    EXPECT_EQ(Only(Take(m_ringing.WarmStart()), L"player"), (Lines{L"player Prepare"}));
    EXPECT_TRUE(Answer(PlayerOp::kStart, row.started, 60).empty());
    EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << "what it read counts in every case";
    EXPECT_TRUE(Answer(PlayerOp::kPrepare, PlayerOutcome::kDone).empty());
    EXPECT_EQ(Only(Take(m_ringing.SnoozeEnded()), L"player"), row.atTheEnd);
    EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kIdle);
  }
}

}  // namespace

// The player's own events: it quits, defers calls, tells when a track starts or stops, and
// when the volume changes.
class RingingEventsTest : public RingingTest {
 protected:
  void Fresh(const RingingOptions& options) {
    Ringing fresh;
    m_ringing = fresh;
    Options(options);
    m_requests.clear();
  }
  // The volume events a player sends for the puts the ringing asked for so far.
  void ReportVolumesAsked() {
    for (const PlayerRequest& request : m_requests) {
      if (request.op == PlayerOp::kSetVolume) Event(PlayerEventKind::kVolumeChanged, request.value);
      if (request.op == PlayerOp::kStart && request.silence) Event(PlayerEventKind::kVolumeChanged, 0);
    }
    m_requests.clear();
  }
};

// The user quits the player in each state of a ringing: its objects have gone with the event;
// nothing sounds in its place, the window stays, and the next ringing starts a player afresh
// and still puts back the volume from before the first ramp.
TEST_F(RingingEventsTest, AQuitAskedByTheUserEndsTheMusicButNotTheRinging) {
  struct State {
    const char* name;
    std::function<void()> reach;
    bool ringing;
  };
  const State states[] = {
      {"the warm-start minute",
       [this] {
         Take(m_ringing.WarmStart());
         Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
       },
       false},
      {"the start under way", [this] { Take(m_ringing.Due()); }, true},
      {"the ramp",
       [this] {
         RingingOnPlayer();
         Steps(5);
       },
       true},
      {"paused on access",
       [this] {
         RingingOnPlayer();
         Take(m_ringing.Input(1000));
       },
       true},
      {"snoozing",
       [this] {
         RingingOnPlayer();
         Steps(5);
         Take(m_ringing.Snooze(0));
       },
       false},
  };
  for (const State& state : states) {
    RingingOptions options = m_options;
    options.pauseOnAccess = true;
    Fresh(options);
    state.reach();
    EXPECT_TRUE(Only(EventAsResult(PlayerEventKind::kQuitAsked), L"sound").empty()) << state.name;
    EXPECT_EQ(m_ringing.WindowUp(), state.ringing) << state.name;
    EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kNone) << state.name;
    // What was on its way to the player fails now, and changes nothing.
    for (PlayerOp op : {PlayerOp::kStart, PlayerOp::kSetVolume, PlayerOp::kPause, PlayerOp::kCheckPlayback}) {
      PlayerResult failed;
      failed.op = op;
      failed.id = m_requests.empty() ? 0 : m_requests.back().id;
      failed.outcome = PlayerOutcome::kFailed;
      EXPECT_TRUE(Take(m_ringing.PlayerAnswered(failed)).empty()) << state.name;
    }
    EXPECT_TRUE(Event(PlayerEventKind::kQuitting).empty()) << state.name << ": the 8 after the 9";
    if (state.ringing) {
      // Nothing sounds in the music's place: not at the deadline, not on the ramp, not after a pause.
      EXPECT_TRUE(Only(Fire(RingingTimer::kSoundDeadline), L"sound").empty()) << state.name;
      const Lines steps = Steps(3);
      EXPECT_TRUE(Only(steps, L"player").empty() && Only(steps, L"sound").empty()) << state.name;
      EXPECT_TRUE(Fire(RingingTimer::kQuiet, 20000).empty()) << state.name;
      // Stop tells no player, so none is started for it.
      EXPECT_TRUE(Only(Take(m_ringing.Stop()), L"player").empty()) << state.name;
    }
    // The next ringing starts a player afresh.
    m_requests.clear();
    const Lines due = Only(Take(m_ringing.Due()), L"player");
    ASSERT_EQ(due.size(), 1u) << state.name;
    EXPECT_EQ(due[0].rfind(L"player Start", 0), 0u) << state.name;
    Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 31);
    const Lines stop = Only(Take(m_ringing.Stop()), L"player");
    // A ramp reached before the quit left its volume to be put back.
    const bool rampBefore = std::string(state.name) == "the ramp" || std::string(state.name) == "snoozing" ||
                            std::string(state.name) == "paused on access";
    EXPECT_EQ(stop, rampBefore ? (Lines{L"player Stop", L"player RestoreVolume 60", L"player LetGo"})
                               : (Lines{L"player Stop", L"player RestoreVolume 31", L"player LetGo"}))
        << state.name;
  }
}

TEST_F(RingingEventsTest, APlayerQuittingByItselfIsAPlayerGone) {
  RingingOnPlayer();
  Steps(4);
  EXPECT_EQ(Only(Event(PlayerEventKind::kQuitting), L"sound"), (Lines{L"sound start 34: iTunes could not be started"}));
  EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kBuiltIn);
  EXPECT_TRUE(Only(Take(m_ringing.Stop()), L"player").empty());
  // A warm start whose player quits is dropped: the minute starts one from scratch.
  Fresh(m_options);
  Take(m_ringing.WarmStart());
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  EXPECT_TRUE(Event(PlayerEventKind::kQuitting).empty());
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start read silent"}));
}

TEST_F(RingingEventsTest, ABusyPlayerGetsNoStartTheBuiltInAlarmSoundsAndTheMusicTakesOverWhenItAnswers) {
  Take(m_ringing.WarmStart());
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  EXPECT_TRUE(Event(PlayerEventKind::kCallsDeferred, 1).empty());
  EXPECT_TRUE(m_ringing.PlayerBusy());
  EXPECT_EQ(Take(m_ringing.Due()), (Lines{L"window show", L"awake system+display", L"ramp start 142",
                                         L"sound start 0: iTunes is busy"}));
  EXPECT_EQ(Steps(3), (Lines{L"sound volume 31", L"sound volume 32", L"sound volume 33"}));
  EXPECT_EQ(EventAsResult(PlayerEventKind::kCallsAnswered), (Lines{L"player Start read silent"}));
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60),
            (Lines{L"sound stop", L"player SetVolume 33", L"timer check 20000"}));
  EXPECT_EQ(Steps(1), (Lines{L"player SetVolume 34"}));
}

TEST_F(RingingEventsTest, AnAnswerWhileThePlayerIsBusySendsItNothingToPlayOrStop) {
  for (const bool snooze : {false, true}) {
    Fresh(m_options);
    Take(m_ringing.WarmStart());
    Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
    Event(PlayerEventKind::kCallsDeferred, 1);
    Take(m_ringing.Due());
    const Lines answer = Only(snooze ? Take(m_ringing.Snooze(0)) : Take(m_ringing.Stop()), L"player");
    // No Stop and no Snooze (Play, NextTrack, Stop) for music that never started.
    EXPECT_EQ(answer, snooze ? Lines{} : Lines{L"player LetGo"}) << snooze;
    EXPECT_TRUE(EventAsResult(PlayerEventKind::kCallsAnswered).empty()) << snooze << ": no start after the answer";
  }
}

TEST_F(RingingEventsTest, ADialogMidRingingHoldsTheRampsStepsUntilThePlayerAnswers) {
  RingingOnPlayer();
  Steps(2);
  Event(PlayerEventKind::kCallsDeferred, 1);
  EXPECT_TRUE(Steps(5).empty()) << "no step goes to a player that defers calls";
  EXPECT_EQ(m_ringing.RampVolume(), 32u) << "and none counts: the ramp counts sound, not time";
  // The level it reached goes again, in case the player refused it meanwhile; no jump.
  EXPECT_EQ(Event(PlayerEventKind::kCallsAnswered), (Lines{L"player SetVolume 32"}));
  EXPECT_EQ(Steps(1), (Lines{L"player SetVolume 33"}));
}

TEST_F(RingingEventsTest, WithoutTheBuiltInAlarmABusyPlayerIsWaitedFor) {
  RingingOptions options = m_options;
  options.fallbackSound = false;
  Fresh(options);
  Take(m_ringing.WarmStart());
  Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
  Event(PlayerEventKind::kCallsDeferred, 1);
  const Lines due = Take(m_ringing.Due());
  EXPECT_TRUE(Only(due, L"player").empty());
  EXPECT_TRUE(Only(due, L"sound").empty());
  EXPECT_TRUE(Only(due, L"error").empty());
  EXPECT_EQ(Event(PlayerEventKind::kCallsAnswered), (Lines{L"player Start read silent"}));
}

TEST_F(RingingEventsTest, WhatAPlayerNotHeldSaysOrAGoneThreadLeftChangesNothing) {
  // A deferral told by no player held (or by one whose thread was given up) holds no start.
  EXPECT_TRUE(Event(PlayerEventKind::kCallsDeferred, 1).empty());
  EXPECT_FALSE(m_ringing.PlayerBusy());
  Take(m_ringing.WarmStart());
  Event(PlayerEventKind::kCallsDeferred, 1);
  ASSERT_TRUE(m_ringing.PlayerBusy());
  Answer(PlayerOp::kPrepare, PlayerOutcome::kTimedOut);
  EXPECT_FALSE(m_ringing.PlayerBusy());
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start read silent"}));
  // A put-back given up on ends what its thread said too.
  Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60);
  Take(m_ringing.Stop(true));
  Event(PlayerEventKind::kCallsDeferred, 1);
  ASSERT_TRUE(m_ringing.PlayerBusy());
  Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kTimedOut);
  EXPECT_FALSE(m_ringing.PlayerBusy());
  EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60));
}

// Stopped while its start was under way, and the next ringing due while the player defers,
// before that start answers: its answer is the ended ringing's, not the new one's.
TEST_F(RingingEventsTest, AnEndedRingingsLateStartIsNotTheNextOnes) {
  Take(m_ringing.Due());
  Take(m_ringing.Stop());
  Event(PlayerEventKind::kCallsDeferred, 1);
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"sound"), (Lines{L"sound start 0: iTunes is busy"}));
  EXPECT_TRUE(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60).empty());
  EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kBuiltIn);
  EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << "what it read still counts";
  EXPECT_EQ(EventAsResult(PlayerEventKind::kCallsAnswered), (Lines{L"player Start silent"}));
}

TEST_F(RingingEventsTest, ATrackStartedStillLeavesTheLookThatFindsADeadPlayer) {
  // Heard before the start's answer: the look is armed all the same.
  Take(m_ringing.Due());
  Event(PlayerEventKind::kPlayingStopped);  // the start's own Stop of what played before
  Event(PlayerEventKind::kPlayingStarted);
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60), (Lines{L"timer check 20000"}));
  // Heard after it, then killed without a word: the look finds it gone.
  Fresh(m_options);
  RingingOnPlayer();
  Event(PlayerEventKind::kPlayingStarted);
  EXPECT_EQ(Fire(RingingTimer::kPlaybackCheck), (Lines{L"player CheckPlayback"}));
  EXPECT_EQ(Only(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kFailed), L"sound"),
            (Lines{L"sound start 0: iTunes could not be started"}));
  // Alive and playing: the look changes nothing.
  Fresh(m_options);
  RingingOnPlayer();
  Event(PlayerEventKind::kPlayingStarted);
  Fire(RingingTimer::kPlaybackCheck);
  EXPECT_TRUE(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kPlaying).empty());
}

TEST_F(RingingEventsTest, ATrackStoppedDuringTheRingingIsTheChecksStoppedAtOnce) {
  RingingOnPlayer();
  Event(PlayerEventKind::kPlayingStarted);
  EXPECT_EQ(Event(PlayerEventKind::kPlayingStopped), (Lines{L"player Play", L"timer check 10000"}));
  // The Play did not start it: the look ten seconds later gives the built-in alarm.
  Fire(RingingTimer::kPlaybackCheck);
  EXPECT_EQ(Answer(PlayerOp::kCheckPlayback, PlayerOutcome::kNotPlaying),
            (Lines{L"sound start 0: iTunes did not start playing"}));
  // The Play did start it: heard playing, then stopped again, it gets another Play.
  Fresh(m_options);
  RingingOnPlayer();
  Event(PlayerEventKind::kPlayingStarted);
  Event(PlayerEventKind::kPlayingStopped);
  EXPECT_TRUE(Event(PlayerEventKind::kPlayingStarted).empty());
  EXPECT_EQ(Event(PlayerEventKind::kPlayingStopped), (Lines{L"player Play", L"timer check 10000"}));
}

TEST_F(RingingEventsTest, ATrackStoppedByOurOwnPauseOrStartOrAfterTheAnswerIsNoStop) {
  RingingOptions options = m_options;
  options.pauseOnAccess = true;
  Fresh(options);
  RingingOnPlayer();
  EXPECT_TRUE(Event(PlayerEventKind::kPlayingStopped).empty()) << "not heard playing since the start";
  Event(PlayerEventKind::kPlayingStarted);
  Take(m_ringing.Input(1000));
  EXPECT_TRUE(Event(PlayerEventKind::kPlayingStopped).empty()) << "our own pause";
  EXPECT_EQ(Fire(RingingTimer::kQuiet, 11000), (Lines{L"player Play", L"timer check 20000"}));
  Event(PlayerEventKind::kPlayingStarted);
  Take(m_ringing.Snooze(0));
  EXPECT_TRUE(Event(PlayerEventKind::kPlayingStopped).empty()) << "the snooze's own stop";
}

TEST_F(RingingEventsTest, TheUsersVolumeEndsTheRampAndTheOneFromBeforeIsPutBack) {
  RingingOnPlayer();
  Steps(5);
  ReportVolumesAsked();  // 0, then 31..35: the ramp's own
  EXPECT_TRUE(m_ringing.Ramping());
  EXPECT_EQ(Event(PlayerEventKind::kVolumeChanged, 20), (Lines{L"ramp stop"}));
  EXPECT_FALSE(m_ringing.Ramping());
  EXPECT_TRUE(Steps(3).empty()) << "no step after the user's volume";
  EXPECT_TRUE(Event(PlayerEventKind::kVolumeChanged, 15).empty()) << "the user again";
  EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player"),
            (Lines{L"player Stop", L"player RestoreVolume 60", L"player LetGo"}));
}

TEST_F(RingingEventsTest, AStepThatLandsAfterTheUsersVolumeGivesWayToIt) {
  RingingOnPlayer();
  Steps(5);
  ReportVolumesAsked();
  Steps(1);  // 36 is on its way when the user turns the volume to 20
  EXPECT_EQ(Event(PlayerEventKind::kVolumeChanged, 20), (Lines{L"ramp stop"}));
  EXPECT_EQ(Event(PlayerEventKind::kVolumeChanged, 36), (Lines{L"player SetVolume 20"}));
  EXPECT_TRUE(Event(PlayerEventKind::kVolumeChanged, 20).empty()) << "the user's put back is ours";
}

TEST_F(RingingEventsTest, AVolumeChangeOutsideThePlayersRampIsLeftAlone) {
  // The built-in alarm rings, the player late: its volume is not the ramp's.
  Take(m_ringing.Due());
  Steps(3);
  Fire(RingingTimer::kSoundDeadline);
  EXPECT_TRUE(Event(PlayerEventKind::kVolumeChanged, 20).empty());
  EXPECT_TRUE(m_ringing.Ramping());
  // After the ramp, and with no ringing at all.
  Fresh(m_options);
  RingingOnPlayer();
  Steps(70);
  EXPECT_TRUE(Event(PlayerEventKind::kVolumeChanged, 20).empty());
  Take(m_ringing.Stop());
  EXPECT_TRUE(Event(PlayerEventKind::kVolumeChanged, 30).empty());
}

// The player goes busy while a request is under way, which it then refuses: no player gone.
TEST_F(RingingEventsTest, ARequestRefusedByAPlayerThatWentBusyUnderItIsNoPlayerGone) {
  Take(m_ringing.Due());
  Steps(2);
  Event(PlayerEventKind::kCallsDeferred, 1);
  EXPECT_EQ(Only(Answer(PlayerOp::kStart, PlayerOutcome::kRefused), L"sound"),
            (Lines{L"sound start 32: iTunes is busy"}));
  EXPECT_EQ(Event(PlayerEventKind::kCallsAnswered), (Lines{L"player Start read silent"})) << "the start goes again";
  EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60),
            (Lines{L"sound stop", L"player SetVolume 32", L"timer check 20000"}));
  // Mid-ringing: a refused step leaves the music to the player.
  Event(PlayerEventKind::kCallsDeferred, 1);
  EXPECT_TRUE(Answer(PlayerOp::kSetVolume, PlayerOutcome::kRefused).empty());
  EXPECT_EQ(m_ringing.CurrentSound(), Ringing::Sound::kPlayer);
  // A timed-out one is no longer trusted with the sound, busy or not, but may still play.
  EXPECT_EQ(Answer(PlayerOp::kSetVolume, PlayerOutcome::kTimedOut),
            (Lines{L"player Stop", L"sound start 32: iTunes is not answering"}));
}

// Behaviours that span a ringing and the next, each a named row run on a fresh ringing.
TEST_F(RingingEventsTest, FromOneRingingToTheNext) {
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  // Options() changes m_options: each row starts from these.
  const RingingOptions base = m_options;
  RingingOptions paused = m_options;
  paused.pauseOnAccess = true;
  RingingOptions flat = m_options;
  flat.ramp = false;
  const PlaylistChoice weekend{PlaylistIds{1, 2, 3, 4}, L"Weekend"};
  const Row rows[] = {
      {"the next alarm's warm start arriving while one rings",
       [&] {
         RingingOnPlayer();
         RingingOptions next = base;
         next.playlists = {weekend};
         m_ringing.SetOptions(next);
         EXPECT_TRUE(Take(m_ringing.WarmStart()).empty()) << "the ringing is left alone";
         EXPECT_EQ(m_ringing.Playlists(), base.playlists);
         // Kept warm: stopped and put back, not let go, and the computer stays awake.
         const Lines stop = Take(m_ringing.Stop(true));
         EXPECT_EQ(Only(stop, L"player"), (Lines{L"player Stop", L"player RestoreVolume 60"}));
         EXPECT_EQ(Only(stop, L"awake"), (Lines{L"awake system"}));
         EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"player Prepare"})) << "its put-back is on its way";
         EXPECT_EQ(m_requests.back().name, L"Weekend");
         Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
         Answer(PlayerOp::kPrepare, PlayerOutcome::kDone);
         EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start read silent"}));
         EXPECT_EQ(m_requests.back().name, L"Weekend");
       }},
      {"a ringing kept warm while its start was under way",
       [&] {
         Take(m_ringing.Due());
         EXPECT_EQ(Only(Take(m_ringing.Stop(true)), L"player"), (Lines{L"player Stop"}));
         EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"player Prepare"}));
         EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60), (Lines{L"player RestoreVolume 60"}))
             << "put back, and not let go";
         // A snooze ended with the next ringing near keeps its player the same way.
         Fresh(base);
         RingingOnPlayer();
         Take(m_ringing.Snooze(0));
         EXPECT_EQ(Only(Take(m_ringing.SnoozeEnded(true)), L"player"), (Lines{L"player RestoreVolume 60"}));
         EXPECT_EQ(Take(m_ringing.WarmStart()), (Lines{L"player Prepare"}));
       }},
      {"the snooze's own ringing tells the frame the snooze is over",
       [&] {
         RingingOnPlayer();
         EXPECT_EQ(Only(Take(m_ringing.Snooze(0)), L"snooze"), (Lines{L"snooze 420000"}));
         const Lines due = Take(m_ringing.Due());
         ASSERT_FALSE(due.empty());
         EXPECT_EQ(due.front(), L"snooze none");
         EXPECT_FALSE(m_ringing.SnoozeUntil());
         EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kRinging);
       }},
      {"the user's volume of one ringing cleared before the next",
       [&] {
         RingingOnPlayer();
         Steps(5);
         ReportVolumesAsked();
         EXPECT_EQ(Event(PlayerEventKind::kVolumeChanged, 20), (Lines{L"ramp stop"}));
         Take(m_ringing.Stop());
         Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
         RingingOnPlayer();
         EXPECT_TRUE(m_ringing.Ramping());
         Steps(2);
         // The ramp's own steps coming back do not bring the last ringing's 20 back.
         Lines echoes;
         for (long volume : {0L, 31L, 32L}) {
           const Lines lines = Event(PlayerEventKind::kVolumeChanged, volume);
           echoes.insert(echoes.end(), lines.begin(), lines.end());
         }
         EXPECT_TRUE(echoes.empty());
         EXPECT_TRUE(m_ringing.Ramping());
       }},
      {"a player that answers after the ramp ended",
       [&] {
         Take(m_ringing.Due());
         Steps(5);
         EXPECT_EQ(Fire(RingingTimer::kSoundDeadline), (Lines{L"sound start 35: iTunes is not answering"}));
         const Lines steps = Steps(70);
         EXPECT_EQ(steps.back(), L"ramp stop");
         EXPECT_FALSE(m_ringing.Ramping());
         // The music comes in at full volume: the silent start must not leave it at 0.
         EXPECT_EQ(Answer(PlayerOp::kStart, PlayerOutcome::kPlaying, 60),
                   (Lines{L"sound stop", L"player SetVolume 100", L"timer check 20000"}));
       }},
      {"the built-in alarm with the ramp off",
       [&] {
         Options(flat);
         Take(m_ringing.Due());
         EXPECT_EQ(Only(Answer(PlayerOp::kStart, PlayerOutcome::kFailed), L"sound"),
                   (Lines{L"sound start 100: iTunes could not be started"}));
         Fresh(flat);
         Take(m_ringing.Due());
         EXPECT_EQ(Fire(RingingTimer::kSoundDeadline), (Lines{L"sound start 100: iTunes is not answering"}));
         EXPECT_TRUE(Steps(3).empty()) << "no ramp to raise it";
       }},
      {"Snooze while paused",
       [&] {
         Options(paused);
         RingingOnPlayer();
         Take(m_ringing.Input(1000));
         ASSERT_TRUE(m_ringing.Paused());
         const Lines snooze = Take(m_ringing.Snooze(0));
         EXPECT_EQ(Only(snooze, L"player"), (Lines{L"player Snooze"})) << "no Play before it";
         EXPECT_TRUE(Only(snooze, L"sound").empty());
         EXPECT_FALSE(m_ringing.Paused());
         EXPECT_TRUE(Fire(RingingTimer::kQuiet, 20000).empty()) << "no resume after the answer";
         // The snooze's ringing starts unpaused, and input pauses it again.
         Take(m_ringing.Due());
         Answer(PlayerOp::kStart, PlayerOutcome::kPlaying);
         EXPECT_EQ(Only(Take(m_ringing.Input(30000)), L"player"), (Lines{L"player Pause"}));
       }},
      {"switching the alarm off while snoozing leaves what the user plays",
       [&] {
         RingingOnPlayer();
         Steps(3);
         Take(m_ringing.Snooze(0));
         EXPECT_EQ(Take(m_ringing.SwitchedOff()), (Lines{L"player RestoreVolume 60", L"player LetGo"}));
         EXPECT_EQ(m_ringing.CurrentPhase(), Ringing::Phase::kSnoozed) << "switched on again, it still rings";
       }},
      {"volume events read as the player thread delivers them",
       [&] {
         RingingOnPlayer();
         Steps(2);
         // Ours come back in results, in order with the answers: the ramp goes on.
         for (long volume : {0L, 31L, 32L}) EXPECT_TRUE(EventAsResult(PlayerEventKind::kVolumeChanged, volume).empty());
         EXPECT_TRUE(m_ringing.Ramping());
         // The user's ends it.
         EXPECT_EQ(EventAsResult(PlayerEventKind::kVolumeChanged, 45), (Lines{L"ramp stop"}));
         EXPECT_EQ(Only(Take(m_ringing.Stop()), L"player RestoreVolume"), (Lines{L"player RestoreVolume 60"}));
       }},
      {"a snooze kept across a restart plays its playlists",
       [&] {
         RingingOptions own = base;
         own.playlists = {weekend, base.playlists.front()};
         m_ringing.SetOptions(own);
         m_ringing.RestoreSnooze(600000);
         m_ringing.SetOptions(base);  // the settings, for the ringings after it
         EXPECT_EQ(m_ringing.Playlists(), own.playlists);
         // The frame rings a snooze with the playlists it keeps.
         RingingOptions snoozed = base;
         snoozed.playlists = m_ringing.Playlists();
         m_ringing.SetOptions(snoozed);
         const Lines due = Take(m_ringing.Due());
         EXPECT_EQ(due.front(), L"snooze none");
         ASSERT_FALSE(m_requests.empty());
         EXPECT_EQ(m_requests.back().name, L"Weekend");
         EXPECT_EQ(Only(Answer(PlayerOp::kStart, PlayerOutcome::kPlaylistMissing), L"player"),
                   (Lines{L"player Start"}));
         EXPECT_EQ(m_requests.back().name, L"Morning");
       }},
      {"put back what the start read after a start that read nothing",
       [&] {
         // Without the ramp the start reads nothing: nothing of its own is put back.
         Options(flat);
         Take(m_ringing.Due());
         EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"), (Lines{L"player Stop", L"player LetGo"}));
         // A snooze's start reads nothing: the volume kept from before goes back by its value.
         Fresh(base);
         RingingOnPlayer();
         Take(m_ringing.Snooze(0));
         Take(m_ringing.Due());
         EXPECT_FALSE(m_requests.back().readVolume);
         EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"),
                   (Lines{L"player Stop", L"player RestoreVolume 60", L"player LetGo"}));
         // One that was to read and did: what it read is put back, and confirmed, it is kept no more.
         Fresh(base);
         Take(m_ringing.Due());
         EXPECT_EQ(Only(Take(m_ringing.Close()), L"player"),
                   (Lines{L"player Stop", L"player RestoreVolume 0 read", L"player LetGo"}));
         EXPECT_TRUE(EventAsResult(PlayerEventKind::kVolumeRead, 60).empty());
         EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << "kept until its put-back is confirmed";
         Answer(PlayerOp::kRestoreVolume, PlayerOutcome::kDone);
         EXPECT_FALSE(m_ringing.VolumeToRestore());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh(base);
    row.run();
  }
}

// The player defers its calls, and a kill while it does: the ramp holds (it counts sound, not
// time), a player gone is told nothing more, and the next ringing starts one afresh.
TEST_F(RingingEventsTest, APlayerThatDiesWhileItDefersIsGone) {
  RingingOnPlayer();
  Steps(3);
  Event(PlayerEventKind::kCallsDeferred, 1);
  EXPECT_TRUE(Steps(10).empty());
  EXPECT_EQ(m_ringing.RampVolume(), 33u);
  EXPECT_EQ(Only(EventAsResult(PlayerEventKind::kGone), L"sound"),
            (Lines{L"sound start 33: iTunes could not be started"}));
  EXPECT_FALSE(m_ringing.PlayerBusy());
  EXPECT_EQ(Steps(1), (Lines{L"sound volume 34"})) << "the built-in alarm is sound: the ramp counts again";
  EXPECT_TRUE(Only(Take(m_ringing.Stop()), L"player").empty());
  EXPECT_EQ(m_ringing.VolumeToRestore(), std::optional<long>(60)) << "kept for the next player";
  EXPECT_EQ(Only(Take(m_ringing.Due()), L"player"), (Lines{L"player Start silent"}));
}
