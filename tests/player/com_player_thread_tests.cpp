// The player thread with its COM backend against the stand-in server over real out-of-process
// COM: what each request asks of the player, read back from the stand-in's journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PlayerResultLog.h"
#include "player/ComPlayerBackend.h"
#include "player/ITunesSession.h"
#include "player/PlayerThread.h"
#include "player/RoutingPlayerBackend.h"
#include "support/StandInScratch.h"
#include "support/Watchdog.h"
#include "tools/fakeitunes/Handle.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using Lines = std::vector<std::wstring>;
using Outcomes = std::vector<PlayerOutcome>;

// Fills in the morning playlist whatever the operation, so a start or a prepare has something to
// look up and the others simply carry it along. The value is the volume for the operations that
// put one. The id is left alone here; Run numbers the requests.
PlayerRequest Request(PlayerOp op, long value = 0) {
  PlayerRequest request;
  request.op = op;
  request.value = value;
  request.ids = kMorningIds;
  request.name = L"Morning";
  return request;
}

// The journal shows what the flags ask for: readVolume reads SoundVolume first, silence puts it to
// 0, minimize minimises the browser window, and shuffle is the last value written to the
// playlist's Shuffle. Four bools in a row are easily swapped, so check the order at each call.
PlayerRequest StartRequest(bool readVolume, bool silence, bool minimize, bool shuffle) {
  PlayerRequest request = Request(PlayerOp::kStart);
  request.readVolume = readVolume;
  request.silence = silence;
  request.minimize = minimize;
  request.shuffle = shuffle;
  return request;
}

// A prepare takes only the minimize flag; it leaves the volume alone and looks the playlist up
// without playing it.
PlayerRequest PrepareRequest(bool minimize) {
  PlayerRequest request = Request(PlayerOp::kPrepare);
  request.minimize = minimize;
  return request;
}

// Operations that answer kNotRunning when no player is held, instead of starting one. kLetGo is
// not among them because it answers kDone even then, and kStart, kPrepare and kListPlaylists are
// left out because they may start a player.
constexpr PlayerOp kOnlyIfRunning[] = {PlayerOp::kSetVolume, PlayerOp::kPause,  PlayerOp::kPlay,
                                       PlayerOp::kCheckPlayback, PlayerOp::kSnooze, PlayerOp::kStop,
                                       PlayerOp::kRestoreVolume};

class ComPlayerThreadTest : public ::testing::Test, public StandInScratch {
 protected:
  static void TearDownTestSuite() { UnregisterStandIn(); }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-player-thread-tests")); }

  void TearDown() override {
    m_thread.reset();
    EXPECT_TRUE(standin::WaitForProcessExit(ServerPid(), 20000)) << "the stand-in outlived the player thread";
    RemoveStandInFiles();
  }

  // The old thread is destroyed before the new one is made. Assigning the new one straight away
  // would construct it while the old one still lived and held its player. The callback captures
  // the fixture, so the thread must not outlive it.
  PlayerThread& Thread(PlayerDeadlines deadlines = {}) {
    m_thread.reset();
    m_thread = std::make_unique<PlayerThread>([this](const PlayerResult& result) { m_results.Add(result); },
                                              ComPlayerBackends(), deadlines);
    return *m_thread;
  }

  // Submits the requests in order and returns their results once all have come.
  std::vector<PlayerResult> Run(const std::vector<PlayerRequest>& requests) {
    // The log keeps every answer of the test, so this marks where the new ones begin. With two
    // answers already there and three requests sent, it waits for five and returns those at 2, 3
    // and 4.
    const std::size_t before = m_results.All().size();
    // Taken by value, because the id is written into the copy; the caller's list stays as it was,
    // and the cases that reuse it are not disturbed.
    for (PlayerRequest request : requests) {
      request.id = m_nextId++;
      m_thread->Submit(request);
    }
    EXPECT_TRUE(m_results.WaitFor(before + requests.size()));
    const std::vector<PlayerResult> all = m_results.All();
    std::vector<PlayerResult> results(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Bounded by both sizes: a wait that ran out is recorded as a failure but does not stop the
    // function, so there may be fewer answers than requests.
    for (std::size_t i = 0; i < results.size() && i < requests.size(); ++i) {
      EXPECT_EQ(results[i].op, requests[i].op) << i;
    }
    return results;
  }
  static Outcomes OutcomesOf(const std::vector<PlayerResult>& results) {
    Outcomes outcomes;
    for (const PlayerResult& result : results) outcomes.push_back(result.outcome);
    return outcomes;
  }
  Outcomes RunOutcomes(const std::vector<PlayerRequest>& requests) { return OutcomesOf(Run(requests)); }

  // A failed assertion in a helper returns from the helper only; the failure is recorded and the
  // calling test goes on.
  void WaitForServerExit() { ASSERT_TRUE(standin::WaitForProcessExit(ServerPid(), 20000)); }

  // The player calls only, without the events and the sink's advising.
  Lines Calls() const {
    // Only the exact lines Advise and Unadvise are dropped, so a line such as "Advise FAILED"
    // would stay. Events are dropped because they are raised by the player and are not something
    // the thread asked for.
    Lines calls = PlayerCalls(Journal());
    std::erase_if(calls, [](const std::wstring& line) {
      return line == L"Advise" || line == L"Unadvise" || line.rfind(L"event ", 0) == 0;
    });
    return calls;
  }

  void KillServer() {
    // TerminateProcess only begins the ending of a process, so the handle is also opened with
    // SYNCHRONIZE and waited on. When this returns without a failure the server is really gone,
    // and the next request meets a dead player rather than a dying one.
    const standin::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ServerPid()));
    ASSERT_TRUE(process);
    EXPECT_TRUE(TerminateProcess(process.get(), 9));
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
  }

  // Declared before m_thread so that it is destroyed after it: the thread's callback writes here
  // for as long as the thread lives.
  PlayerResultLog m_results;
  std::unique_ptr<PlayerThread> m_thread;
  // Grows across all calls of Run in one test, so no two of its requests share an id. Requests
  // given straight to Submit are not numbered.
  std::uint32_t m_nextId = 1;
};

// Each road through the requests asks the player exactly what the session's own operations
// ask when a caller on the main thread makes them in the same order.
TEST_F(ComPlayerThreadTest, EachRequestAsksThePlayerWhatTheSessionAsks) {
  // One row runs twice, first as requests through the player thread and then as the reference
  // calls on the session, with the same library. The two journals must be equal, and the outcomes
  // are checked for the first run only.
  struct Case {
    const char* name;
    std::vector<PlayerRequest> requests;
    Outcomes outcomes;
    std::function<void(ITunesSession&)> reference;
    std::vector<standin::LibraryEntry> library;
  };
  // Copied before the loop starts to overwrite m_config.library.
  const std::vector<standin::LibraryEntry> standard = m_config.library;
  const std::vector<standin::LibraryEntry> renamed = {{kMorningIds, L"Wake up (renamed)", 0, false}};
  // The ids differ from kMorningIds in the second number, 99 instead of 22, so the look-up by ids
  // finds nothing and only the name can match.
  const std::vector<standin::LibraryEntry> madeAgain = {{{11, 99, 0, 44}, L"Morning"}};
  const std::vector<standin::LibraryEntry> without = {{{1, 1, 0, 1}, L"Library"}};
  const Case cases[] = {
      {"cold ringing with the ramp, answered by Stop",
       {StartRequest(true, true, true, true), Request(PlayerOp::kSetVolume, 31), Request(PlayerOp::kSetVolume, 100),
        Request(PlayerOp::kCheckPlayback), Request(PlayerOp::kStop), Request(PlayerOp::kRestoreVolume, 50)},
       {PlayerOutcome::kPlaying, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kPlaying,
        PlayerOutcome::kDone, PlayerOutcome::kDone},
       [](ITunesSession& session) {
         // The start's steps come in a fixed order: read the volume, silence it, minimise the
         // window, then play. Reading has to come before silencing, or the volume kept for later
         // would be 0. After that each request maps to one session call, with the check asking for
         // PlayerState and the restore putting 50.
         session.SoundVolume();
         session.PutSoundVolume(0);
         session.MinimizeWindow();
         session.PlayPlaylist(kMorningIds, L"Morning", true);
         session.PutSoundVolume(31);
         session.PutSoundVolume(100);
         session.PlayerState();
         session.Stop();
         session.PutSoundVolume(50);
       },
       standard},
      {"warm start, paused, played on and snoozed",
       {PrepareRequest(true), StartRequest(false, false, true, false), Request(PlayerOp::kPause),
        Request(PlayerOp::kPlay), Request(PlayerOp::kSnooze)},
       {PlayerOutcome::kDone, PlayerOutcome::kPlaying, PlayerOutcome::kDone, PlayerOutcome::kDone,
        PlayerOutcome::kDone},
       [](ITunesSession& session) {
         // Both requests ask for a minimised window, yet it is minimised once: the prepare has
         // done it, and the start then plays the playlist already found without looking it up
         // again.
         session.MinimizeWindow();
         std::optional<FoundPlaylist> found = session.FindPlaylist(kMorningIds, L"Morning");
         session.PlayFound(*found, false);
         session.Pause();
         session.Play();
         // This second Play belongs to the snooze, which is made of Play, NextTrack and Stop. The
         // one above it answers the kPlay request.
         session.Play();
         session.NextTrack();
         session.Stop();
       },
       standard},
      {"renamed playlist found by its ids",
       {StartRequest(false, false, false, true)},
       {PlayerOutcome::kPlaying},
       [](ITunesSession& session) { session.PlayPlaylist(kMorningIds, L"Morning", true); },
       renamed},
      {"playlist made again, found by its name",
       {PrepareRequest(false), StartRequest(false, true, true, true)},
       {PlayerOutcome::kDone, PlayerOutcome::kPlaying},
       [](ITunesSession& session) {
         // Here the prepare did not minimise and the start asks for it, but no MinimizeWindow
         // appears: a start on a prepared player leaves the window as the prepare left it. The
         // silence is still put, ahead of the playing.
         std::optional<FoundPlaylist> found = session.FindPlaylist(kMorningIds, L"Morning");
         session.PutSoundVolume(0);
         session.PlayFound(*found, true);
       },
       madeAgain},
      {"playlist missing when prepared and again at the minute",
       {PrepareRequest(true), StartRequest(false, false, true, true)},
       {PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaylistMissing},
       [](ITunesSession& session) {
         session.MinimizeWindow();
         // A failed look-up is not remembered, so the start looks once more, in case the playlist
         // has turned up since. The window is not minimised a second time.
         session.FindPlaylist(kMorningIds, L"Morning");
         session.FindPlaylist(kMorningIds, L"Morning");
       },
       without},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_config.library = c.library;
    Configure();
    ForgetJournal();
    Thread();
    std::vector<PlayerRequest> requests = c.requests;
    requests.push_back(Request(PlayerOp::kLetGo));
    Outcomes outcomes = c.outcomes;
    outcomes.push_back(PlayerOutcome::kDone);
    EXPECT_EQ(RunOutcomes(requests), outcomes);
    WaitForServerExit();  // let go of: every object released
    const Lines fromThread = Calls();

    // The thread's calls have been copied out by now, so the journal can be emptied for the
    // reference run.
    ForgetJournal();
    {
      // The session runs on the test's own thread. SessionUse is confined to this block because
      // the wait that follows needs the player to have been given up by then.
      ITunesSession& session = ITunesSession::Instance();
      SessionUse use;
      c.reference(session);
    }
    WaitForServerExit();
    EXPECT_EQ(fromThread, Calls());
    // Two empty journals would also compare equal, so this makes sure that something was recorded.
    EXPECT_FALSE(fromThread.empty());
  }
}

// Comparing the two roads cannot notice a change made to both at once, so this spells out the
// calls of one full start. The 73 must be the volume from before the silence, not the 0 put after
// it.
TEST_F(ComPlayerThreadTest, RingingFromColdPinsItsCallsAndReportsTheVolumeBefore) {
  m_config.volume = 73;
  Configure();
  Thread();
  const std::vector<PlayerResult> results = Run({StartRequest(true, true, true, true)});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, PlayerOutcome::kPlaying);
  EXPECT_EQ(results[0].volumeBefore, 73);
  // A true flag appears as -1, the COM value VARIANT_TRUE. Shuffle is written before the Stop,
  // then turned off and written again after it, so the request's own value is the last one before
  // PlayFirstTrack. A start without shuffle writes 0 all three times.
  EXPECT_EQ(Calls(), (Lines{
                         L"SoundVolume",
                         L"SoundVolume=0",
                         L"BrowserWindow",
                         L"BrowserWindow.Minimized=-1",
                         L"GetITObjectByID 11 22 33 44",
                         L"Playlist[Morning].SongRepeat=2",
                         L"Playlist[Morning].Shuffle=-1",
                         L"Stop",
                         L"Playlist[Morning].Shuffle=0",
                         L"Playlist[Morning].Shuffle=-1",
                         L"Playlist[Morning].PlayFirstTrack",
                     }));
}

TEST_F(ComPlayerThreadTest, RequestsThatNeedARunningPlayerStartNone) {
  Thread();
  // Each operation runs alone, so the answer cannot depend on an earlier one. The 40 matters only
  // to those that put a volume.
  for (const PlayerOp op : kOnlyIfRunning) {
    EXPECT_EQ(RunOutcomes({Request(op, 40)}), Outcomes{PlayerOutcome::kNotRunning}) << static_cast<int>(op);
  }
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kLetGo)}), Outcomes{PlayerOutcome::kDone});
  EXPECT_TRUE(Journal().empty()) << "a player was started";

  // Let go of after a ringing, the player is not started again to be told anything.
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kLetGo)}),
            (Outcomes{PlayerOutcome::kPlaying, PlayerOutcome::kDone}));
  WaitForServerExit();
  for (const PlayerOp op : kOnlyIfRunning) {
    EXPECT_EQ(RunOutcomes({Request(op, 40)}), Outcomes{PlayerOutcome::kNotRunning}) << static_cast<int>(op);
  }
  const Lines journal = Journal();
  // One start line for the whole test: the player begun by the ringing is the only one, although
  // seven more requests came after it had gone. The exit as the last line shows that nothing was
  // started later.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }),
            1);
  EXPECT_EQ(journal.back(), L"exit");
}

TEST_F(ComPlayerThreadTest, PlaybackCheckTakesOnlyAPlayerWithoutTheQuestionAtItsWord) {
  struct Case {
    const wchar_t* mode;
    const wchar_t* failing;  // a call that fails from the first, or none
    PlayerOutcome afterStart;
  };
  // The start answers kPlaying in every row, since it goes by PlayFirstTrack being accepted; only
  // the later check asks for the state. In mode "none" the player has no such question and its
  // word is taken, while a question that exists but fails counts as not playing.
  const Case cases[] = {
      {L"playing", nullptr, PlayerOutcome::kPlaying},
      {L"stopped", nullptr, PlayerOutcome::kNotPlaying},
      {L"never", nullptr, PlayerOutcome::kNotPlaying},
      {L"none", nullptr, PlayerOutcome::kPlaying},
      {L"playing", L"PlayerState", PlayerOutcome::kNotPlaying},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.failing ? "failing " : "") << std::string(c.mode, c.mode + wcslen(c.mode)));
    m_config.playerState = c.mode;
    m_config.failures.clear();
    if (c.failing) m_config.failures = {{c.failing, 0}};
    Configure();
    ForgetJournal();
    Thread();
    EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kCheckPlayback)}),
              (Outcomes{PlayerOutcome::kPlaying, c.afterStart}));
    // No kLetGo is sent here: destroying the thread also releases the player. The wait then makes
    // sure that the next row gets a new process with its own settings.
    m_thread.reset();
    WaitForServerExit();
  }
  // A player that would not start its playlist is told to play, and then plays.
  m_config.playerState = L"stopped";
  m_config.failures.clear();
  Configure();
  Thread();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kCheckPlayback),
                         Request(PlayerOp::kPlay), Request(PlayerOp::kCheckPlayback)}),
            (Outcomes{PlayerOutcome::kPlaying, PlayerOutcome::kNotPlaying, PlayerOutcome::kDone, PlayerOutcome::kPlaying}));
}

TEST_F(ComPlayerThreadTest, APlaylistThatRefusesPlayFirstTrackIsNotPlaying) {
  // The 0 makes the call fail from its first use. The player is there and answers, so the outcome
  // is kNotPlaying, not the kFailed given when no player can be started.
  m_config.failures = {{L"Playlist[Morning].PlayFirstTrack", 0}};
  Configure();
  Thread();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false)}), Outcomes{PlayerOutcome::kNotPlaying});
  EXPECT_EQ(Calls().back(), L"Playlist[Morning].PlayFirstTrack FAILED");
}

TEST_F(ComPlayerThreadTest, APlayerThatCannotBeStartedFailsAndIsNotRunning) {
  // The process starts but cannot create its application object, so both the prepare and the start
  // end in kFailed. Neither leaves a player held, which is why the Stop finds none running.
  m_config.failures = {{L"Create", 0}};
  Configure();
  Thread();
  EXPECT_EQ(RunOutcomes({PrepareRequest(true), StartRequest(true, true, true, true), Request(PlayerOp::kStop)}),
            (Outcomes{PlayerOutcome::kFailed, PlayerOutcome::kFailed, PlayerOutcome::kNotRunning}));
  // Each request that may start the player tried once; nothing was asked of a player.
  EXPECT_EQ(Calls(), (Lines{L"new Application FAILED", L"new Application FAILED"}));
  WaitForServerExit();

  // With the registration gone COM has no server to launch, so this time no process starts and the
  // journal stays empty. The thread is the same one as before, so an earlier failure must not
  // change its answers.
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  ForgetJournal();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kSnooze)}),
            (Outcomes{PlayerOutcome::kFailed, PlayerOutcome::kNotRunning}));
  EXPECT_TRUE(Journal().empty());
}

TEST_F(ComPlayerThreadTest, APlayerFoundGoneFailsIsLetGoAndTheNextStartBringsAFreshOne) {
  Thread();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false)}), Outcomes{PlayerOutcome::kPlaying});
  const DWORD first = ServerPid();
  KillServer();
  // The death is noticed by the first call made afterwards: Stop fails and the dead player is
  // dropped. The put-back then finds nothing held and answers kNotRunning, without trying the dead
  // player again.
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kStop), Request(PlayerOp::kRestoreVolume, 50)}),
            (Outcomes{PlayerOutcome::kFailed, PlayerOutcome::kNotRunning}));
  EXPECT_EQ(ServerPid(), first) << "Stop started a player";

  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kStop)}),
            (Outcomes{PlayerOutcome::kPlaying, PlayerOutcome::kDone}));
  EXPECT_NE(ServerPid(), first);
}

TEST_F(ComPlayerThreadTest, APlayerPreparedThatDiedMeanwhileIsStartedAfreshAtTheMinute) {
  Thread();
  EXPECT_EQ(RunOutcomes({PrepareRequest(true)}), Outcomes{PlayerOutcome::kDone});
  const DWORD first = ServerPid();
  KillServer();
  // Unlike Stop in the test above, a start that finds its held player dead does not answer
  // kFailed. It starts another within the same request, so the alarm still rings.
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, true, false)}), Outcomes{PlayerOutcome::kPlaying});
  EXPECT_NE(ServerPid(), first);
  // The fresh player was not prepared: it is minimised and the playlist looked up again.
  EXPECT_EQ(Calls(), (Lines{
                         L"BrowserWindow",
                         L"BrowserWindow.Minimized=-1",
                         L"GetITObjectByID 11 22 33 44",
                         L"BrowserWindow",
                         L"BrowserWindow.Minimized=-1",
                         L"GetITObjectByID 11 22 33 44",
                         L"Playlist[Morning].SongRepeat=2",
                         L"Playlist[Morning].Shuffle=0",
                         L"Stop",
                         L"Playlist[Morning].Shuffle=0",
                         L"Playlist[Morning].Shuffle=0",
                         L"Playlist[Morning].PlayFirstTrack",
                     }));
}

// The player's events, over real COM: the sink is advised while the player is held and
// unadvised before it goes; a player without the connection point is driven as before.
TEST_F(ComPlayerThreadTest, ThePlayersEventsComeInOrderWhileItIsHeld) {
  Thread();
  EXPECT_EQ(RunOutcomes({StartRequest(false, true, false, false)}), Outcomes{PlayerOutcome::kPlaying});
  // Events do not travel with the answer to a request, so the test waits for each one it needs
  // before it goes on. Without this wait the user's volume change could come before the playing
  // event and upset the order checked below.
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kPlayingStarted));
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::SetVolumeAsUser(pid, 20));
  ASSERT_TRUE(standin::StopAsUser(pid));
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kPlayingStopped));
  std::vector<std::pair<PlayerEventKind, long>> told;
  for (const PlayerResult& event : m_results.Events()) told.emplace_back(event.event, event.eventValue);
  // The silence the start put, its playing, then the user's volume and stop.
  EXPECT_EQ(told, (std::vector<std::pair<PlayerEventKind, long>>{{PlayerEventKind::kVolumeChanged, 0},
                                                                  {PlayerEventKind::kPlayingStarted, 0},
                                                                  {PlayerEventKind::kVolumeChanged, 20},
                                                                  {PlayerEventKind::kPlayingStopped, 0}}));
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kLetGo)}), Outcomes{PlayerOutcome::kDone});
  WaitForServerExit();
  const Lines journal = Journal();
  // A line that is not found gives the journal's size, which is above every real index. That is
  // why the last comparison of the chain is against the size: without it a missing "delete
  // Application" would pass as coming after Unadvise.
  const auto at = [&](const wchar_t* line) { return std::find(journal.begin(), journal.end(), line) - journal.begin(); };
  EXPECT_LT(at(L"new Application"), at(L"Advise"));
  EXPECT_LT(at(L"Advise"), at(L"SoundVolume=0"));
  EXPECT_LT(at(L"Unadvise"), at(L"delete Application")) << "the sink was left advised";
  EXPECT_LT(at(L"delete Application"), static_cast<std::ptrdiff_t>(journal.size()));
}

TEST_F(ComPlayerThreadTest, APlayerWithoutEventsOrRefusingTheSinkPlaysAsBefore) {
  struct Case {
    const char* name;
    bool events;
    const wchar_t* failing;
    const wchar_t* advise;  // the journal's line for the sink, or none
  };
  // Two ways to have no events: the player offers none, or it offers them and refuses the sink.
  // Both must leave the requests and their outcomes untouched.
  const Case cases[] = {
      {"no connection point", false, nullptr, nullptr},
      {"Advise refused", true, L"Advise", L"Advise FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t eventsBefore = m_results.Events().size();
    m_config.events = c.events;
    m_config.failures.clear();
    if (c.failing) m_config.failures = {{c.failing, 0}};
    Configure();
    ForgetJournal();
    Thread();
    EXPECT_EQ(RunOutcomes({StartRequest(true, true, true, false), Request(PlayerOp::kSetVolume, 31),
                           Request(PlayerOp::kCheckPlayback), Request(PlayerOp::kStop), Request(PlayerOp::kLetGo)}),
              (Outcomes{PlayerOutcome::kPlaying, PlayerOutcome::kDone, PlayerOutcome::kPlaying, PlayerOutcome::kDone,
                        PlayerOutcome::kDone}));
    WaitForServerExit();
    const Lines journal = Journal();
    // Compares whole lines, so the refused attempt, written as "Advise FAILED", is not counted
    // here but below. A sink that was never accepted must not be unadvised either.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), L"Advise"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), L"Unadvise"), 0);
    if (c.advise) {
      EXPECT_EQ(std::count(journal.begin(), journal.end(), c.advise), 1);
    }
    // Only the start's own word of the volume it read: nothing from the player.
    std::vector<PlayerEventKind> told = m_results.EventKinds();
    // The events of the earlier row are still in the log and are cut off first. What is left is
    // the kVolumeRead that the start tells by itself, because readVolume was set.
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(eventsBefore));
    EXPECT_EQ(told, std::vector{PlayerEventKind::kVolumeRead});
    m_thread.reset();
  }
}

// The user quits the player while it is held, made ready or playing: it is let go of at once,
// so the player quits without its warning, and the next start brings a fresh one.
TEST_F(ComPlayerThreadTest, APlayerTheUserQuitsIsLetGoOfBeforeItWouldWarn) {
  // The two passes hold the player in different ways: after a prepare it has a playlist looked up
  // but is silent, after a start it is playing. Being asked to quit must release it in both.
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playing" : "made ready");
    ForgetJournal();
    Thread();
    // Counted after Thread has ended the previous thread, so no late event of the pass before can
    // slip in behind the count.
    const std::size_t eventsBefore = m_results.Events().size();
    const PlayerRequest first = playing ? StartRequest(true, true, true, false) : PrepareRequest(true);
    EXPECT_EQ(RunOutcomes({first}), Outcomes{playing ? PlayerOutcome::kPlaying : PlayerOutcome::kDone});
    const DWORD pid = ServerPid();
    ASSERT_TRUE(standin::QuitPlayer(pid));
    const long quit = standin::WaitForJournalLine(m_config.journal, L"quit *", 10000);
    // The position is used as an index on the next line, so a negative one, meaning that no such
    // line came, has to end the test here.
    ASSERT_GE(quit, 0);
    EXPECT_EQ(Journal()[static_cast<std::size_t>(quit)], L"quit clean") << "the player warned";
    ASSERT_TRUE(standin::WaitForProcessExit(pid, 10000));
    std::vector<PlayerEventKind> told;
    for (const PlayerResult& event : m_results.Events()) told.push_back(event.event);
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(eventsBefore));
    // What the start's own calls raised, then the quit alone: no 8 reaches a sink let go of.
    std::erase_if(told, [](PlayerEventKind kind) {
      return kind == PlayerEventKind::kVolumeChanged || kind == PlayerEventKind::kPlayingStarted ||
             kind == PlayerEventKind::kPlayingStopped || kind == PlayerEventKind::kVolumeRead;
    });
    // The filter above takes out events that differ between the two passes, since only the playing
    // one raises them. A warning or a second notice from the player would show up here as an extra
    // entry.
    EXPECT_EQ(told, std::vector{PlayerEventKind::kQuitAsked});
    // Gone: a Stop starts nothing; the next start plays on a fresh player.
    EXPECT_EQ(RunOutcomes({Request(PlayerOp::kStop)}), Outcomes{PlayerOutcome::kNotRunning});
    EXPECT_EQ(RunOutcomes({StartRequest(false, false, true, false)}), Outcomes{PlayerOutcome::kPlaying});
    EXPECT_NE(ServerPid(), pid);
    EXPECT_EQ(Calls().back(), L"Playlist[Morning].PlayFirstTrack");
    m_thread.reset();
    WaitForServerExit();
  }
}

TEST_F(ComPlayerThreadTest, WhileThePlayersDialogShowsNoRequestIsSentThenTheyGoInOrder) {
  Thread();
  EXPECT_EQ(RunOutcomes({PrepareRequest(true)}), Outcomes{PlayerOutcome::kDone});
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::ShowPlayerDialog(pid));
  // Waits until the thread has been told of the dialog. Requests submitted sooner could still be
  // sent to the player, and the test would not show that they are held back.
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kCallsDeferred));
  EXPECT_EQ(m_results.Events().back().eventValue, 1);
  const std::size_t before = m_results.All().size();
  m_thread->Submit(StartRequest(true, true, false, false));
  m_thread->Submit(Request(PlayerOp::kSetVolume, 40));
  // Drain giving up after a second and a half shows that the requests are still queued. The size
  // check below adds that neither was answered in the meantime, not even with a refusal.
  EXPECT_FALSE(m_thread->Drain(std::chrono::milliseconds(1500))) << "the requests did not wait";
  EXPECT_EQ(m_results.All().size(), before);
  ASSERT_TRUE(standin::ClosePlayerDialog(pid));
  ASSERT_TRUE(m_results.WaitFor(before + 2));
  EXPECT_EQ(m_results.Outcomes().back(), PlayerOutcome::kDone);
  // The start was submitted first, so its answer stands at the old size of the log and the
  // volume's one place after it.
  EXPECT_EQ(m_results.All()[before].outcome, PlayerOutcome::kPlaying);
  const Lines journal = Journal();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::wstring& line) { return line.rfind(L"deferred ", 0) == 0; }),
            0)
      << "a call reached the player while its dialog showed";
  const auto at = [&](const wchar_t* line) { return std::find(journal.begin(), journal.end(), line) - journal.begin(); };
  // The chain proves both the waiting and the order: the dialog closes, then the playlist plays,
  // then the volume is put. The comparison with the size makes sure that the last line exists.
  EXPECT_LT(at(L"dialog closed"), at(L"Playlist[Morning].PlayFirstTrack"));
  EXPECT_LT(at(L"Playlist[Morning].PlayFirstTrack"), at(L"SoundVolume=40"));
  EXPECT_LT(at(L"SoundVolume=40"), static_cast<std::ptrdiff_t>(journal.size()));
}

// Time enough past a deadline for the answer to come; far less than COM's own waits.
constexpr std::chrono::seconds kPastDeadline{8};

TEST_F(ComPlayerThreadTest, AHungActivationTimesOutAtItsDeadlineAndTheNextRequestsGoToAFreshThread) {
  m_config.hangs = {{L"Create", 0}};
  Configure();
  // The two deadlines are far apart so that the test can tell which one struck. The wait below
  // allows 3 + 8 = 11 seconds, and a call limit of 60 could not have ended the start by then.
  Thread({.activation = std::chrono::seconds(3), .call = std::chrono::seconds(60)});
  m_thread->Submit(StartRequest(true, true, true, true));
  m_thread->Submit(Request(PlayerOp::kStop));
  ASSERT_TRUE(m_results.WaitFor(2, std::chrono::seconds(3) + kPastDeadline));
  // Stop is not timed out as well: the activation never produced a player, so there is nothing to
  // send it to.
  EXPECT_EQ(m_results.Outcomes(), (Outcomes{PlayerOutcome::kTimedOut, PlayerOutcome::kNotRunning}));
  // The pid is read only after the hang stands in the journal, so that it belongs to the process
  // that is stuck. It is needed later to kill that one while a second player is running.
  ASSERT_TRUE(standin::WaitForHang(m_config.journal, 20000));
  const DWORD hung = ServerPid();

  // The player comes back to life: a fresh thread starts a fresh one.
  m_config.hangs.clear();
  Configure();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false)}), Outcomes{PlayerOutcome::kPlaying});
  EXPECT_NE(ServerPid(), hung);
  EXPECT_EQ(Calls().back(), L"Playlist[Morning].PlayFirstTrack");

  // Let go, the stuck thread ends with a failed call whose answer nobody hears.
  ASSERT_TRUE(standin::KillServer(hung));
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kLetGo)}), Outcomes{PlayerOutcome::kDone});
  EXPECT_TRUE(m_thread->Drain(PlayerResultLog::kPatience));
  // Four answers in all: the timed-out start, the Stop, the second start and the letting go. A
  // fifth would be the abandoned thread's late answer to the first start.
  EXPECT_EQ(m_results.All().size(), 4u);
}

// Stop and the put-back go to the player that hangs (and time out there too), never to one
// started for them; the volume the start read was told before it hung.
TEST_F(ComPlayerThreadTest, AHungPlayFirstTrackTimesOutAtItsDeadlineAndStopDoesNotStartAPlayer) {
  // Here the player exists and takes calls until the start's last step hangs, unlike the test
  // above, where there never was one. That difference turns the Stop's answer from kNotRunning
  // into kTimedOut.
  m_config.hangs = {{L"Playlist.PlayFirstTrack", 0}};
  m_config.volume = 64;
  Configure();
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(2)});
  const auto asked = std::chrono::steady_clock::now();
  m_thread->Submit(StartRequest(true, false, true, true));
  m_thread->Submit(Request(PlayerOp::kStop));
  m_thread->Submit(Request(PlayerOp::kRestoreVolume, 50));
  ASSERT_TRUE(m_results.WaitFor(1, std::chrono::seconds(2) + kPastDeadline));
  // Measured from before the Submit, so the 3.5 seconds have to cover starting the player and the
  // earlier calls as well as the 2-second deadline of the hung one.
  EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3500)) << "the timeout came late";
  // Stop and the put-back each use up a deadline of their own, so the wait allows two more of them
  // and the margin: 2 * 2 + 8 = 12 seconds.
  ASSERT_TRUE(m_results.WaitFor(3, 2 * std::chrono::seconds(2) + kPastDeadline));
  EXPECT_EQ(m_results.Outcomes(), (Outcomes{PlayerOutcome::kTimedOut, PlayerOutcome::kTimedOut, PlayerOutcome::kTimedOut}))
      << "Stop and the put-back are sent to the player that hangs";
  // The volume read came ahead of the start's answer.
  const std::vector<PlayerResult> sequence = m_results.Sequence();
  // Sequence holds events and answers in one order, and an answer is the entry whose event is
  // kNone. The volume must come first, because the start's own answer is a timeout and the program
  // needs the 64 to put back later.
  const auto read = std::find_if(sequence.begin(), sequence.end(),
                                 [](const PlayerResult& told) { return told.event == PlayerEventKind::kVolumeRead; });
  const auto answered = std::find_if(sequence.begin(), sequence.end(),
                                     [](const PlayerResult& told) { return told.event == PlayerEventKind::kNone; });
  ASSERT_NE(read, sequence.end()) << "the volume read was not told";
  EXPECT_EQ(read->eventValue, 64);
  EXPECT_LT(read - sequence.begin(), answered - sequence.begin());
  EXPECT_EQ(Calls().back(), L"Playlist[Morning].PlayFirstTrack HUNG");
  const Lines journal = Journal();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }),
            1)
      << "Stop or the volume started a player";

  const DWORD hung = ServerPid();
  ASSERT_TRUE(standin::KillServer(hung));
  m_config.hangs.clear();
  Configure();
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false), Request(PlayerOp::kLetGo)}),
            (Outcomes{PlayerOutcome::kPlaying, PlayerOutcome::kDone}));
  EXPECT_NE(ServerPid(), hung);
  EXPECT_TRUE(m_thread->Drain(PlayerResultLog::kPatience));
  // Three timeouts and the two answers after the restart make five. The killed player has made the
  // stuck calls fail by now, so anything they told would have been counted.
  EXPECT_EQ(m_results.All().size(), 5u) << "the abandoned thread's late answer was told";
}

// A start given up while the player is slow calls it no more once the slow call comes back; the
// Stop and the put-back behind it reach that same player through a fresh thread.
TEST_F(ComPlayerThreadTest, AnAbandonedStartMakesNoLaterCallAndStopReachesTheRunningPlayer) {
  // The start's deadline passes while the player is slow; the Stop's, begun then, does not.
  m_config.slow = {{L"BrowserWindow.Minimized=", 4000, 0}};
  Configure();
  // The slow call takes 4 seconds and the limit is 3, so the start is given up at about 3. The
  // Stop sent then waits about one more second for the player to come free, well within its own 3.
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(3)});
  m_thread->Submit(StartRequest(true, true, true, true));
  m_thread->Submit(Request(PlayerOp::kStop));
  m_thread->Submit(Request(PlayerOp::kRestoreVolume, 50));
  m_thread->Submit(Request(PlayerOp::kLetGo));
  ASSERT_TRUE(m_results.WaitFor(4));
  EXPECT_EQ(m_results.Outcomes(),
            (Outcomes{PlayerOutcome::kTimedOut, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone}));
  // Every object let go of, the abandoned thread's included: its request is over.
  WaitForServerExit();
  // The start's calls end at the slow one: no look-up of the playlist and no PlayFirstTrack follow
  // it. Going on after the Stop would have set the alarm ringing again with nobody left to stop
  // it.
  EXPECT_EQ(Calls(), (Lines{L"SoundVolume", L"SoundVolume=0", L"BrowserWindow", L"BrowserWindow.Minimized=-1", L"Stop",
                            L"SoundVolume=50"}))
      << "the abandoned start went on, or Stop went elsewhere";
  const Lines journal = Journal();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }),
            1)
      << "a player was started for the Stop";
  // One application object serves both threads: the fresh one reached the running player instead
  // of creating another.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), L"new Application"), 1);
}

// Without any player running, a Stop after a stuck start starts none.
TEST_F(ComPlayerThreadTest, AStopWithNoServerRunningAnswersNotRunningAndStartsNothing) {
  m_config.hangs = {{L"Playlist.PlayFirstTrack", 0}};
  Configure();
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(2)});
  m_thread->Submit(StartRequest(false, false, false, false));
  ASSERT_TRUE(m_results.WaitFor(1, std::chrono::seconds(2) + kPastDeadline));
  // Killing the player after the timeout is what sets this apart from the hung case above. With
  // the process gone the requests must answer kNotRunning at once instead of waiting for a
  // deadline.
  ASSERT_TRUE(standin::KillServer(ServerPid()));
  m_config.hangs.clear();
  Configure();
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kStop), Request(PlayerOp::kSnooze), Request(PlayerOp::kRestoreVolume, 40)}),
            (Outcomes{PlayerOutcome::kNotRunning, PlayerOutcome::kNotRunning, PlayerOutcome::kNotRunning}));
  const Lines journal = Journal();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }),
            1)
      << "a player was started for the Stop";
}

// A player that refuses calls (busy, saying nothing of it) is refused, not gone: it stays held and
// hears the Stop once it answers again.
TEST_F(ComPlayerThreadTest, ARefusedCallIsAnsweredRefusedWithThePlayerStillHeld) {
  // With events on, the thread would learn of the dialog and hold the requests back, as an earlier
  // test shows; the path for refused calls is reached only when it is not told.
  m_config.events = false;  // no word of the dialog: the calls are sent, and refused
  Configure();
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(1)});
  EXPECT_EQ(RunOutcomes({StartRequest(false, false, false, false)}), Outcomes{PlayerOutcome::kPlaying});
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::ShowPlayerDialog(pid));
  // No event can announce the dialog here, so the journal is watched instead. Calls made before it
  // opens would be accepted.
  ASSERT_GE(standin::WaitForJournalLine(m_config.journal, L"dialog open", 10000), 0);
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kPause), Request(PlayerOp::kSetVolume, 30)}),
            (Outcomes{PlayerOutcome::kRefused, PlayerOutcome::kRefused}));
  ASSERT_TRUE(standin::ClosePlayerDialog(pid));
  const long closed = standin::WaitForJournalLine(m_config.journal, L"dialog closed", 10000);
  ASSERT_GE(closed, 0);
  // The same player takes the Stop, as the pid and the single "new Application" below confirm. Had
  // a refusal been treated like a dead player, it would have been dropped and Stop would have
  // found none running.
  EXPECT_EQ(RunOutcomes({Request(PlayerOp::kStop)}), Outcomes{PlayerOutcome::kDone});
  const Lines journal = Journal();
  EXPECT_EQ(journal.back(), L"Stop");
  EXPECT_EQ(ServerPid(), pid);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), L"new Application"), 1) << "the refusing player was let go of";
}

// A server that dies while its dialog defers every call is found gone within the check, and the
// Start that waited plays on a fresh one.
TEST_F(ComPlayerThreadTest, ADeferringServerKilledIsGoneWithinTheCheckAndAStartThenPlays) {
  // While calls are held back none is made that could fail, so only the periodic check set by
  // deferCheck can notice that the player died. It is set to one second to keep the test short.
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(5),
          .deferCheck = std::chrono::milliseconds(1000)});
  EXPECT_EQ(RunOutcomes({PrepareRequest(true)}), Outcomes{PlayerOutcome::kDone});
  const DWORD pid = ServerPid();
  ASSERT_TRUE(standin::ShowPlayerDialog(pid));
  // The start must be submitted while the calls are already held back; otherwise it could go to
  // the player before the kill.
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kCallsDeferred));
  const std::size_t before = m_results.All().size();
  m_thread->Submit(StartRequest(false, false, true, false));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(standin::KillServer(pid));
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kGone, 1, std::chrono::seconds(10)));
  // One second for the check, and the rest as allowance for noticing the death and telling it.
  EXPECT_LE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(2500)) << "found gone late";
  ASSERT_TRUE(m_results.WaitFor(before + 1));
  EXPECT_EQ(m_results.All()[before].outcome, PlayerOutcome::kPlaying);
  EXPECT_NE(ServerPid(), pid);
  EXPECT_EQ(Calls().back(), L"Playlist[Morning].PlayFirstTrack");
}

// The listing: the library's playlists in order, no more than the cap, ended by the first that
// cannot be read, and a hung one timed out.
TEST_F(ComPlayerThreadTest, ListingPlaylistsReadsTheLibraryAndEndsAtAFailingItem) {
  // The Library entry is read as the first item but is not listed, so the full answer has three
  // names out of four entries.
  m_config.library = {{{1, 1, 0, 1}, L"Library"}, {kMorningIds, L"Morning"}, {{11, 23, 0, 44}, L"Evening"},
                      {{11, 24, 0, 44}, L"Night"}};
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, long>> failures;
    std::vector<std::wstring> names;
  };
  // The number with a failure is how many calls succeed first: with 2 the items Library and
  // Morning are read and Evening fails. Reading ends there, so Night is missing too, although
  // nothing is wrong with it.
  const Case cases[] = {
      {"all read", {}, {L"Morning", L"Evening", L"Night"}},
      {"the third item fails", {{L"Playlists.Item", 2}}, {L"Morning"}},
      {"a name fails", {{L"Playlist[Evening].Name", 0}}, {L"Morning"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_config.failures = c.failures;
    Configure();
    ForgetJournal();
    Thread();
    const std::vector<PlayerResult> results = Run({Request(PlayerOp::kListPlaylists), Request(PlayerOp::kLetGo)});
    ASSERT_EQ(results.size(), 2u);
    // A listing cut short is still kDone and carries what was read up to then; the caller cannot
    // tell from the outcome that it is incomplete.
    EXPECT_EQ(results[0].outcome, PlayerOutcome::kDone);
    EXPECT_EQ(results[0].names, c.names);
    // Names and ids are parallel lists, so entry i of one belongs to entry i of the other.
    ASSERT_EQ(results[0].ids.size(), c.names.size());
    if (!c.names.empty()) {
      EXPECT_EQ(results[0].ids[0], kMorningIds);
    }
    WaitForServerExit();
  }
  m_config.failures.clear();
  // The first item is read and the second hangs. The deadline then ends the whole listing as
  // kTimedOut, unlike a failing item, which leaves a shorter list.
  m_config.hangs = {{L"Playlists.Item", 1}};
  Configure();
  ForgetJournal();
  Thread({.activation = std::chrono::seconds(30), .call = std::chrono::seconds(2)});
  m_thread->Submit(Request(PlayerOp::kListPlaylists));
  ASSERT_TRUE(m_results.WaitFor(m_results.All().size() + 1, std::chrono::seconds(2) + kPastDeadline));
  EXPECT_EQ(m_results.Outcomes().back(), PlayerOutcome::kTimedOut);
  ASSERT_TRUE(standin::KillServer(ServerPid()));
}

TEST_F(ComPlayerThreadTest, ListingPlaylistsStopsAtTheCap) {
  m_config.library.clear();
  // Five playlists more than the cap, numbered from 1. There is no Library entry this time, so P1
  // is the first one listed and the last name carries the cap's own number.
  for (long i = 1; i <= static_cast<long>(kMaxListedPlaylists) + 5; ++i) {
    m_config.library.push_back({{7, i, 0, 8}, L"P" + std::to_wstring(i)});
  }
  Configure();
  Thread();
  m_thread->Submit(Request(PlayerOp::kListPlaylists));
  m_thread->Submit(Request(PlayerOp::kLetGo));
  // Some ten thousand round trips to another process: more than the usual patience.
  ASSERT_TRUE(m_results.WaitFor(2, std::chrono::minutes(3)));
  const std::vector<PlayerResult> results = m_results.All();
  EXPECT_EQ(results[0].outcome, PlayerOutcome::kDone);
  ASSERT_EQ(results[0].names.size(), kMaxListedPlaylists);
  EXPECT_EQ(results[0].names.back(), L"P" + std::to_wstring(kMaxListedPlaylists));
  EXPECT_EQ(results[0].ids.back(), (PlaylistIds{7, static_cast<std::int32_t>(kMaxListedPlaylists), 0, 8}));
  const Lines journal = Journal();
  // Items are asked for by number from 1, so cap + 1 would be the first one too many. The size of
  // the answer alone would not show whether it had been read and thrown away.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), L"Playlists.Item " + std::to_wstring(kMaxListedPlaylists + 1)), 0)
      << "read past the cap";
}

TEST_F(ComPlayerThreadTest, ShutdownWithACallStuckInThePlayerReturnsWithinItsLimit) {
  m_config.hangs = {{L"Playlist.PlayFirstTrack", 0}};
  Configure();
  // Both limits are a minute, so no request times out during the test and the only thing that can
  // end the wait in Shutdown is its own limit of 500 milliseconds.
  Thread({.activation = std::chrono::seconds(60), .call = std::chrono::seconds(60)});
  m_thread->Submit(StartRequest(false, false, false, false));
  m_thread->Submit(Request(PlayerOp::kStop));
  m_thread->Submit(Request(PlayerOp::kLetGo));
  // Shutdown has to meet a call that is already stuck; called earlier, it might find the start
  // still on its way.
  ASSERT_TRUE(standin::WaitForHang(m_config.journal, 20000));
  const DWORD hung = ServerPid();
  {
    // If Shutdown did wait for the hung call, the test itself would hang. The watchdog then kills
    // the server, which frees the call, and Cancel returns true to report that this was needed.
    Watchdog watchdog(PlayerResultLog::kPatience, [hung] { standin::KillServer(hung); });
    m_thread->Shutdown(std::chrono::milliseconds(500));
    EXPECT_FALSE(watchdog.Cancel()) << "Shutdown waited for the hung call";
  }
  // Three requests were sent and none is answered, not even the two that had not begun.
  EXPECT_TRUE(m_results.All().empty());
  // Makes the stuck call fail while the thread and m_results still exist, so that a late answer
  // would land in the log and be seen.
  ASSERT_TRUE(standin::KillServer(hung));
  // The stuck thread's call fails now; it ends without telling anyone.
  Sleep(500);
  EXPECT_TRUE(m_results.All().empty()) << "the sink was called after Shutdown";
}

// The music of the user's own beside iTunes, as the program routes them: a stand-in for the
// music files' player that only writes down what it is asked, on the player's thread.
class MusicCalls {
 public:
  // Locked because the notes are written on the player's thread while the test takes them on its
  // own.
  void Add(const std::string& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
  }
  // Takes the notes and leaves the list empty, so each call returns only what came since the last
  // one.
  std::vector<std::string> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// Writes down the requests that reach it and answers as a working player would. The notes are
// shared with the test, so they can still be read after the backend has been destroyed together
// with its thread.
class NotedMusic final : public MusicPlayerBackend {
 public:
  explicit NotedMusic(std::shared_ptr<MusicCalls> calls) : m_calls(std::move(calls)) {}
  // True from the first Start until LetGo. Stop and Snooze do not clear it, so the music stays
  // reachable after them, just as a held iTunes does.
  bool Running() const override { return m_running; }
  void SetSource(std::optional<MusicSourceSpec>) override {}
  // The comma notes the call first and then yields the outcome; the methods below use the same
  // form.
  PlayerOutcome Prepare(const PlayerRequest&) override { return Note("Prepare"), PlayerOutcome::kDone; }
  PlayerOutcome Start(const PlayerRequest&, std::optional<long>&) override {
    m_running = true;
    return Note("Start"), PlayerOutcome::kPlaying;
  }
  PlayerOutcome PutVolume(long volume) override {
    return Note("PutVolume " + std::to_string(volume)), PlayerOutcome::kDone;
  }
  PlayerOutcome Pause() override { return Note("Pause"), PlayerOutcome::kDone; }
  PlayerOutcome Play() override { return Note("Play"), PlayerOutcome::kDone; }
  PlayerOutcome CheckPlayback() override { return Note("CheckPlayback"), PlayerOutcome::kPlaying; }
  PlayerOutcome Snooze() override { return Note("Snooze"), PlayerOutcome::kDone; }
  PlayerOutcome Stop() override { return Note("Stop"), PlayerOutcome::kDone; }
  PlayerOutcome ListPlaylists(std::vector<std::wstring>&, std::vector<PlaylistIds>&) override {
    return PlayerOutcome::kFailed;
  }
  void LetGo() override {
    Note("LetGo");
    m_running = false;
  }

 private:
  void Note(const std::string& call) { m_calls->Add(call); }
  std::shared_ptr<MusicCalls> m_calls;
  bool m_running = false;
};

// The alarm's iTunes playlist is missing, so the ringing goes on to the music folder, with iTunes
// still held from the look. What iTunes then does by itself is nobody's news: a quit lets go of
// iTunes alone (before it would warn), a dialog of its own holds up none of the music's
// requests; the pause, the ramp, a snooze and Stop all reach the music. iTunes asked again
// afterwards tells its news as before.
TEST_F(ComPlayerThreadTest, WhileTheMusicFolderPlaysWhatITunesDoesByItselfLeavesTheMusicReachable) {
  struct Case {
    const char* what;
    bool quits;  // else its dialog shows
  };
  const MusicSourceSpec folder{MusicSourceKind::kFolder, L"Z:\\music"};
  for (const Case c : {Case{"the user quits iTunes", true}, Case{"a dialog of iTunes' own shows", false}}) {
    SCOPED_TRACE(c.what);
    ForgetJournal();
    auto music = std::make_shared<MusicCalls>();
    // Made here and not through Thread, which builds the plain iTunes backends. The end of each
    // pass resets m_thread, so no older thread is alive at this point.
    m_thread = std::make_unique<PlayerThread>([this](const PlayerResult& result) { m_results.Add(result); },
                                              [music](CallWatch& watch) -> std::unique_ptr<PlayerBackend> {
                                                return std::make_unique<RoutingPlayerBackend>(
                                                    std::make_unique<ComPlayerBackend>(watch),
                                                    [music] { return std::make_unique<NotedMusic>(music); });
                                              });
    // Neither the ids nor the name are in the library, so both look-ups fail. The look itself has
    // started iTunes and leaves it held, which is the state this test needs.
    PlayerRequest missing = StartRequest(false, false, true, false);
    missing.ids = {9, 9, 9, 9};
    missing.name = L"Gone";
    PlayerRequest ownMusic = Request(PlayerOp::kStart);
    ownMusic.source = folder;
    EXPECT_EQ(RunOutcomes({missing, ownMusic}), (Outcomes{PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaying}));
    // Counted after both starts, so that anything iTunes raised while it was being asked is not
    // held against it later.
    const std::size_t eventsBefore = m_results.Events().size();
    const DWORD pid = ServerPid();
    if (c.quits) {
      ASSERT_TRUE(standin::QuitPlayer(pid));
      const long quit = standin::WaitForJournalLine(m_config.journal, L"quit *", 10000);
      ASSERT_GE(quit, 0);
      EXPECT_EQ(Journal()[static_cast<std::size_t>(quit)], L"quit clean") << "iTunes was held on to and warned";
      ASSERT_TRUE(standin::WaitForProcessExit(pid, 10000));
    } else {
      ASSERT_TRUE(standin::ShowPlayerDialog(pid));
      ASSERT_GE(standin::WaitForJournalLine(m_config.journal, L"event 6 *", 10000), 0);
      // Time for the thread to take the event in; it must tell nobody.
      EXPECT_FALSE(m_results.WaitForEvent(PlayerEventKind::kCallsDeferred, 1, std::chrono::milliseconds(1500)))
          << "iTunes' dialog was told while the music played";
    }
    EXPECT_EQ(RunOutcomes({Request(PlayerOp::kPause), Request(PlayerOp::kPlay), Request(PlayerOp::kSetVolume, 30),
                           Request(PlayerOp::kSnooze), ownMusic, Request(PlayerOp::kStop)}),
              (Outcomes{PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone,
                        PlayerOutcome::kPlaying, PlayerOutcome::kDone}));
    // The notes also hold the Start from before the disturbance. The volume arrives as PutVolume
    // 30, and the second ringing after the snooze reaches the same music player.
    EXPECT_EQ(music->Take(),
              (std::vector<std::string>{"Start", "Pause", "Play", "PutVolume 30", "Snooze", "Start", "Stop"}));
    const std::vector<PlayerResult> events = m_results.Events();
    // Holds for a quit as well: here no kQuitAsked is told, although the same act is told while
    // iTunes is the one in use.
    EXPECT_EQ(events.size(), eventsBefore) << "iTunes' own news reached the ringing of the music";
    if (!c.quits) {
      // The next start goes to iTunes itself, and with the dialog still open it would be held
      // back.
      ASSERT_TRUE(standin::ClosePlayerDialog(pid));
      ASSERT_GE(standin::WaitForJournalLine(m_config.journal, L"dialog closed", 10000), 0);
    }
    // iTunes' own playlist next: the music stops, iTunes plays (afresh after a quit), and its
    // news is told again.
    const std::vector<PlayerEventKind> kinds = m_results.EventKinds();
    // The log runs through both passes, so the playing events so far are counted and the wait
    // below asks for one more. Waiting for just one could be satisfied by an event from the first
    // pass.
    const auto started =
        static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), PlayerEventKind::kPlayingStarted));
    EXPECT_EQ(RunOutcomes({StartRequest(false, false, true, false)}), Outcomes{PlayerOutcome::kPlaying});
    // The pid differs exactly when iTunes was quit; after a mere dialog the player held all along
    // must be used again.
    EXPECT_EQ(ServerPid() != pid, c.quits);
    EXPECT_TRUE(m_results.WaitForEvent(PlayerEventKind::kPlayingStarted, started + 1))
        << "iTunes asked again told nothing";
    EXPECT_EQ(RunOutcomes({Request(PlayerOp::kLetGo)}), Outcomes{PlayerOutcome::kDone});
    // Stop comes from the change back to iTunes and LetGo from the final request, so the two never
    // sound together and the music player is released as well.
    EXPECT_EQ(music->Take(), (std::vector<std::string>{"Stop", "LetGo"}));
    m_thread.reset();
    WaitForServerExit();
  }
}

}  // namespace
