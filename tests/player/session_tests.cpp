// ITunesSession against the stand-in server (fakeitunes.exe) over real out-of-process COM.
// Each test gives the stand-in a library and a fresh journal, and reads back the exact calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/wruntime_error.h"
#include "player/ITunesSession.h"
#include "tools/fakeitunes/Handle.h"
#include "tools/fakeitunes/StandInControl.h"
#include "support/StandInScratch.h"

namespace {

using Lines = std::vector<std::wstring>;

class SessionTest : public ::testing::Test, public StandInScratch {
 protected:
  // Runs once after the last test, whereas SetUp prepares the server anew before each one.
  static void TearDownTestSuite() { UnregisterStandIn(); }

  void SetUp() override {
    // Every test, so one that unregisters cannot leave the next without a server.
    ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-player-tests"));
    // A fatal failure here skips the test body, but TearDown still runs and drains the count, so
    // one leak does not spoil the tests that follow.
    ASSERT_EQ(session().UserCount(), 0) << "a test before this one left the session held";
  }

  // The order matters: the server lives as long as its objects, so the holds go first, then the
  // process is waited for, and its files are removed last. A test that ended early on an ASSERT
  // may leave several holds, hence the loop.
  void TearDown() override {
    while (session().UserCount() > 0) session().Release();
    // EXPECT and not ASSERT, so that the files are removed even when the server did not exit in
    // time.
    EXPECT_TRUE(standin::WaitForProcessExit(ServerPid(), 20000)) << "the stand-in outlived its last object";
    RemoveStandInFiles();
  }

  // Every test gets the same object, so a count or application object left over would show up in
  // the next test.
  static ITunesSession& session() { return ITunesSession::Instance(); }

  // Objects alive in the stand-in; 1 is the application object alone.
  long LiveObjects() {
    Variant count;
    // Asks through the session's own application object, so the session must be held when this is
    // called.
    EXPECT_EQ(session().m_app.Get(L"StandInLiveObjects", count), S_OK);
    // An answer that is no number becomes -1, which can't equal the 1 the tests expect, so a
    // failed question can't pass as a clean count.
    return count.ToLong().value_or(-1);
  }

  // The ASSERT leaves just this helper; the calling test goes on after a failure. Call it once the
  // last hold is released, or the server has no reason to exit.
  void WaitForServerExit() { ASSERT_TRUE(standin::WaitForProcessExit(ServerPid(), 20000)); }
};

TEST_F(SessionTest, InstanceIsOneObject) {
  EXPECT_EQ(&ITunesSession::Instance(), &ITunesSession::Instance());
  // Getting the instance creates no application object; that waits for the first Acquire.
  EXPECT_FALSE(session().m_app);
}

TEST_F(SessionTest, TwoUsersKeepTheApplicationObjectUntilTheLastRelease) {
  session().Acquire();
  ASSERT_TRUE(session().m_app);
  // Kept for comparison alone: it holds no reference of its own, so it must not be called through
  // after the last Release.
  IDispatch* const first = session().m_app.get();
  session().Acquire();
  EXPECT_EQ(session().UserCount(), 2);
  EXPECT_EQ(session().m_app.get(), first) << "a second user must not create another object";

  session().Release();
  EXPECT_EQ(session().UserCount(), 1);
  ASSERT_TRUE(session().m_app);
  // The journal has to show this Play: with one of two users gone, the object must still work and
  // not merely be non-null.
  session().Play();

  session().Release();
  EXPECT_EQ(session().UserCount(), 0);
  EXPECT_FALSE(session().m_app);
  // The server writes its "exit" line as it ends, so the journal is complete only after this wait.
  WaitForServerExit();
  const DWORD pid = ServerPid();
  EXPECT_EQ(Journal(),
            (Lines{L"start " + std::to_wstring(pid), L"new Application", L"Play", L"delete Application", L"exit"}));

  // Unbalanced: nothing happens, and the lock is left free for anyone else.
  session().Release();
  EXPECT_EQ(session().UserCount(), 0);
  // Asked from another thread because a lock this thread still held might let its own owner in
  // again; a second thread would block and run into the ten seconds.
  auto other = std::async(std::launch::async, [] { return ITunesSession::Instance().UserCount(); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "session lock still held";
  EXPECT_EQ(other.get(), 0);
}

TEST_F(SessionTest, EachReturnToIdleStartsAFreshApplicationObject) {
  session().Acquire();
  session().Release();
  // Without this wait the second Acquire could meet the first server still on its way out, and the
  // order of the journal's lines would be down to chance.
  WaitForServerExit();
  session().Acquire();
  session().Release();
  WaitForServerExit();
  Lines lifecycle;
  // The process id differs from run to run, so a line such as "start 4812" is cut down to "start".
  // rfind with position 0 matches at the very beginning or not at all, which makes it a prefix
  // test.
  for (const auto& line : Journal()) lifecycle.push_back(line.rfind(L"start ", 0) == 0 ? L"start" : line);
  EXPECT_EQ(lifecycle, (Lines{L"start", L"new Application", L"delete Application", L"exit", L"start",
                              L"new Application", L"delete Application", L"exit"}));
}

TEST_F(SessionTest, FailedAcquireThrowsLeavesTheCountAndTriesAgainNextTime) {
  // Undoes the registration SetUp made, so that creating the object fails before any server
  // process starts.
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  try {
    session().Acquire();
    // Reached only if nothing was thrown. It records a failure without throwing, so the checks
    // below still run.
    ADD_FAILURE() << "Acquire without a registered server must throw";
  } catch (const wruntime_error& e) {
    EXPECT_EQ(e.wwhat(), L"couldn't start itunes interface");
  }
  EXPECT_EQ(session().UserCount(), 0);
  EXPECT_FALSE(session().m_app);
  // A failed Acquire took no hold, so this Release has nothing to give back and must leave the
  // count at 0 rather than wrap below it.
  session().Release();
  EXPECT_EQ(session().UserCount(), 0);

  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  // The failure is not remembered: the same session tries again and succeeds once the server is
  // registered.
  ASSERT_NO_THROW(session().Acquire());
  EXPECT_EQ(session().UserCount(), 1);
  session().Play();
  EXPECT_EQ(Calls(), (Lines{L"Play"}));
}

TEST_F(SessionTest, ServerThatRefusesTheObjectMakesAcquireThrowAndTheNextOneRetries) {
  // The number is how many calls succeed before the named one fails, so 0 refuses the very first
  // object. Unlike the unregistered case, a server process does start here.
  m_config.failures = {{L"Create", 0}};
  Configure();
  EXPECT_THROW(session().Acquire(), wruntime_error);
  EXPECT_EQ(session().UserCount(), 0);
  EXPECT_FALSE(session().m_app);
  // The server made no object, so it exits by itself without any Release.
  WaitForServerExit();

  m_config.failures.clear();
  Configure();
  ASSERT_NO_THROW(session().Acquire());
  EXPECT_EQ(session().UserCount(), 1);
  Lines lifecycle;
  for (const auto& line : Journal()) lifecycle.push_back(line.rfind(L"start ", 0) == 0 ? L"start" : line);
  // The refused object has no "delete Application" line, and the first server is gone before the
  // second starts.
  EXPECT_EQ(lifecycle, (Lines{L"start", L"new Application FAILED", L"exit", L"start", L"new Application"}));
}

TEST_F(SessionTest, SetVolumeSetsZeroToOneHundredFromIdleAndLetsGoAgain) {
  // Both ends of the range are accepted; 0 in particular is a volume to set and not a sign for
  // "nothing".
  for (const std::uint32_t volume : {100u, 0u}) {
    // Each turn compares the whole journal, so the lines of the turn before must go first.
    DeleteFileW(m_config.journal.c_str());
    session().SetVolume(volume);
    // SetVolume takes its own hold and gives it back, so from idle one call runs a server's whole
    // life, from "start" to "exit".
    EXPECT_EQ(session().UserCount(), 0);
    EXPECT_FALSE(session().m_app);
    WaitForServerExit();
    const std::wstring start = L"start " + std::to_wstring(ServerPid());
    EXPECT_EQ(Journal(), (Lines{start, L"new Application", L"SoundVolume=" + std::to_wstring(volume),
                                L"delete Application", L"exit"}));
  }
}

TEST_F(SessionTest, SetVolumeAboveOneHundredOrNegativeDoesNothingAndStartsNothing) {
  // As unsigned 32-bit numbers -5 is 4294967291 and -1 is 4294967295, so negative volumes land far
  // above 100 and are refused just as 101 is.
  for (const std::uint32_t volume : {101u, 1000u, static_cast<std::uint32_t>(-5), static_cast<std::uint32_t>(-1)}) {
    session().SetVolume(volume);
    EXPECT_EQ(session().UserCount(), 0) << volume;
    // A started server writes at least its "start" line, so an empty journal proves that the value
    // was refused before any Acquire.
    EXPECT_TRUE(Journal().empty()) << volume << ": the server was started";
  }
  // While held, no call either.
  session().Acquire();
  // With a server at hand a wrong value could get through; the one line expected below shows that
  // it did not.
  session().SetVolume(static_cast<std::uint32_t>(-5));
  session().SetVolume(31);
  EXPECT_EQ(session().UserCount(), 1);
  EXPECT_TRUE(session().m_app) << "SetVolume's own release must not take the holder's object";
  EXPECT_EQ(Calls(), (Lines{L"SoundVolume=31"}));
}

TEST_F(SessionTest, PlayerCommandsReachTheApplicationObject) {
  session().Acquire();
  session().Play();
  session().Pause();
  session().NextTrack();
  session().Stop();
  // Puts the volume on the object already held, whereas SetVolume takes a hold for itself; both
  // are journaled in the same form.
  session().PutSoundVolume(42);
  EXPECT_EQ(Calls(), (Lines{L"Play", L"Pause", L"NextTrack", L"Stop", L"SoundVolume=42"}));
}

TEST_F(SessionTest, ListPlaylistsSkipsExactlyLibraryAndPartyShuffle) {
  // The near misses are deliberate: "library", "Library 2" and "Party shuffle" differ from the two
  // skipped names by case or by an ending, so they must be listed. The negative ids check that the
  // sign survives the way between processes.
  m_config.library = {
      {{1, 100, 0, 900}, L"Library"},       {{1, 101, 0, 901}, L"Morning"},   {{1, 102, 0, 902}, L"library"},
      {{1, 103, 0, 903}, L"Party Shuffle"}, {{1, 104, 0, 904}, L"Library 2"}, {{1, 105, 0, 905}, L"Party shuffle"},
      {{-7, 106, 0, -1}, L"R\u00e9veil"},
  };
  Configure();
  // Both lists start with an entry, to show that the listing appends and does not clear what the
  // caller had.
  std::vector<std::wstring> names{L"kept"};
  std::vector<PlaylistIds> ids{{9, 9, 9, 9}};
  session().Acquire();
  session().ListPlaylists(names, ids);

  EXPECT_EQ(names, (Lines{L"kept", L"Morning", L"library", L"Library 2", L"Party shuffle", L"R\u00e9veil"}));
  EXPECT_EQ(
      ids,
      (std::vector<PlaylistIds>{
          {9, 9, 9, 9}, {1, 101, 0, 901}, {1, 102, 0, 902}, {1, 104, 0, 904}, {1, 105, 0, 905}, {-7, 106, 0, -1}}));
  // Items are numbered from 1, and the count is read once. The two skipped playlists are asked for
  // their name but not for their ids, so the name decides first.
  EXPECT_EQ(Calls(), (Lines{
                         L"LibrarySource",
                         L"Source.Playlists",
                         L"Playlists.Count",
                         L"Playlists.Item 1",
                         L"Playlist[Library].Name",
                         L"Playlists.Item 2",
                         L"Playlist[Morning].Name",
                         L"Playlist[Morning].GetITObjectIDs",
                         L"Playlists.Item 3",
                         L"Playlist[library].Name",
                         L"Playlist[library].GetITObjectIDs",
                         L"Playlists.Item 4",
                         L"Playlist[Party Shuffle].Name",
                         L"Playlists.Item 5",
                         L"Playlist[Library 2].Name",
                         L"Playlist[Library 2].GetITObjectIDs",
                         L"Playlists.Item 6",
                         L"Playlist[Party shuffle].Name",
                         L"Playlist[Party shuffle].GetITObjectIDs",
                         L"Playlists.Item 7",
                         L"Playlist[R\u00e9veil].Name",
                         L"Playlist[R\u00e9veil].GetITObjectIDs",
                     }));
  EXPECT_EQ(LiveObjects(), 1) << "every source, collection and playlist object must be released";
}

TEST_F(SessionTest, ListPlaylistsOfAnEmptyCollectionLeavesBothListsAsTheyWere) {
  m_config.library.clear();
  Configure();
  std::vector<std::wstring> names{L"one", L"two"};
  std::vector<PlaylistIds> ids{{1, 2, 3, 4}, {5, 6, 7, 8}};
  session().Acquire();
  // A count of 0 ends the listing at once: no Item call follows Playlists.Count in the journal.
  session().ListPlaylists(names, ids);
  EXPECT_EQ(names, (Lines{L"one", L"two"}));
  EXPECT_EQ(ids, (std::vector<PlaylistIds>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_EQ(Calls(), (Lines{L"LibrarySource", L"Source.Playlists", L"Playlists.Count"}));
  EXPECT_EQ(LiveObjects(), 1);
}

// A failing call ends the listing quietly; what was appended before stays, and nothing leaks.
TEST_F(SessionTest, ListPlaylistsStopsAtTheFirstFailingCallAndKeepsWhatItListed) {
  // "successes" is how many matching calls go well before the failure, and "calls" is how many
  // lines the journal holds by then, the failing one included.
  struct Case {
    const wchar_t* failing;
    long successes;
    Lines names;
    const wchar_t* lastCall;
    std::size_t calls;
  };
  // For Playlists.Item with 2 successes: three calls reach the count, Library takes two (item and
  // name), Morning three (item, name and ids), which makes 8, and the failing third item is the
  // 9th. A failure named for all playlists counts over all of them, so Playlist.Name with 2
  // successes ends at Evening exactly as Playlist[Evening].Name with 0 does.
  const Case cases[] = {
      {L"LibrarySource", 0, {}, L"LibrarySource FAILED", 1},
      {L"Source.Playlists", 0, {}, L"Source.Playlists FAILED", 2},
      {L"Playlists.Count", 0, {}, L"Playlists.Count FAILED", 3},
      {L"Playlists.Item", 2, {L"Morning"}, L"Playlists.Item 3 FAILED", 9},
      {L"Playlist.Name", 2, {L"Morning"}, L"Playlist[Evening].Name FAILED", 10},
      {L"Playlist[Evening].Name", 0, {L"Morning"}, L"Playlist[Evening].Name FAILED", 10},
      {L"Playlist.GetITObjectIDs", 1, {L"Morning"}, L"Playlist[Evening].GetITObjectIDs FAILED", 11},
  };
  m_config.library = {
      {{1, 1, 0, 1}, L"Library"}, {{1, 2, 0, 2}, L"Morning"}, {{1, 3, 0, 3}, L"Evening"}, {{1, 4, 0, 4}, L"Night"}};
  for (const auto& c : cases) {
    DeleteFileW(m_config.journal.c_str());
    m_config.failures = {{c.failing, c.successes}};
    Configure();
    std::vector<std::wstring> names;
    std::vector<PlaylistIds> ids;
    session().Acquire();
    session().ListPlaylists(names, ids);
    EXPECT_EQ(names, c.names) << c.failing;
    // The two lists are read in parallel, so they must stay equally long. When Evening's ids fail,
    // its name has been read already but must not have been appended.
    EXPECT_EQ(ids.size(), names.size()) << c.failing;
    const Lines calls = Calls();
    EXPECT_EQ(calls.size(), c.calls) << c.failing;
    // back() on an empty vector is undefined, and the size check above does not stop the test.
    if (!calls.empty()) {
      EXPECT_EQ(calls.back(), c.lastCall) << c.failing;
    }
    EXPECT_EQ(LiveObjects(), 1) << c.failing;
    // Ends this case's server, so that the next case's configuration meets a fresh process with
    // its failure counts at the start.
    session().Release();
    WaitForServerExit();
  }
}

TEST_F(SessionTest, RenamedPlaylistIsFoundByItsIdsAndPlaysWithRepeatAllAndReshuffle) {
  m_config.library = {{kMorningIds, L"Wake up (renamed)", 0, false}};
  Configure();
  session().Acquire();
  // No playlist in this library is called Morning, so true can come only from the lookup by ids.
  EXPECT_TRUE(session().PlayPlaylist(kMorningIds, L"Morning", true));
  // With shuffle on, the writes are -1 (true), then 0 and -1 again after the Stop: turning it off
  // and on makes a new order. The Stop comes before that, and the first track is asked for last.
  EXPECT_EQ(Calls(), (Lines{
                         L"GetITObjectByID 11 22 33 44",
                         L"Playlist[Wake up (renamed)].SongRepeat=2",
                         L"Playlist[Wake up (renamed)].Shuffle=-1",
                         L"Stop",
                         L"Playlist[Wake up (renamed)].Shuffle=0",
                         L"Playlist[Wake up (renamed)].Shuffle=-1",
                         L"Playlist[Wake up (renamed)].PlayFirstTrack",
                     }));
  EXPECT_EQ(LiveObjects(), 1);
}

TEST_F(SessionTest, ShuffleOffByIdsTurnsShuffleOffThreeTimesAndPlaysTheFirstTrack) {
  session().Acquire();
  session().PlayPlaylist(kMorningIds, L"Morning", false);
  // The same three writes as with shuffle on, where they are -1, 0, -1: the first and third carry
  // the caller's choice and the middle one is off either way, which gives three zeros here.
  EXPECT_EQ(Calls(), (Lines{
                         L"GetITObjectByID 11 22 33 44",
                         L"Playlist[Morning].SongRepeat=2",
                         L"Playlist[Morning].Shuffle=0",
                         L"Stop",
                         L"Playlist[Morning].Shuffle=0",
                         L"Playlist[Morning].Shuffle=0",
                         L"Playlist[Morning].PlayFirstTrack",
                     }));
}

// The calls expected when the ids lead nowhere: the lookup by ids is tried first, then the name in
// the library's playlists. "shuffle" is the journal's text for the flag, "-1" for on and "0" for
// off.
Lines ByNameCalls(const std::wstring& shuffle) {
  return {L"GetITObjectByID 11 22 33 44",
          L"LibrarySource",
          L"Source.Playlists",
          L"Playlists.ItemByName Morning",
          L"Playlist[Morning].Shuffle=" + shuffle,
          L"Stop",
          L"Playlist[Morning].PlayFirstTrack"};
}

TEST_F(SessionTest, PlaylistMadeAgainIsFoundByNameAndKeepsItsRepeatMode) {
  // This Morning shares just the first and last of its four ids with the 11, 22, 33, 44 asked for.
  // A partial match must not count, so the name has to find it.
  m_config.library = {{{1, 1, 0, 1}, L"Library"}, {{11, 99, 0, 44}, L"Morning", 1, false}};
  Configure();
  session().Acquire();
  EXPECT_TRUE(session().PlayPlaylist(kMorningIds, L"Morning", true));
  EXPECT_EQ(Calls(), ByNameCalls(L"-1")) << "no SongRepeat and a single Shuffle on the by-name way";
  EXPECT_EQ(LiveObjects(), 1);
}

TEST_F(SessionTest, NotFoundByIdsInEveryFormGoesByName) {
  for (const wchar_t* mode : {L"empty", L"null", L"sfalse"}) {
    DeleteFileW(m_config.journal.c_str());
    m_config.notFound = mode;
    m_config.library = {{{11, 99, 0, 44}, L"Morning"}};
    Configure();
    session().Acquire();
    session().PlayPlaylist(kMorningIds, L"Morning", false);
    EXPECT_EQ(Calls(), ByNameCalls(L"0")) << mode;
    EXPECT_EQ(LiveObjects(), 1) << mode;
    session().Release();
    WaitForServerExit();
  }
}

TEST_F(SessionTest, IdsOfSomethingThatIsNoPlaylistGoByName) {
  // The ids do find an object, but the last flag makes it something other than a playlist. No
  // repeat or shuffle may be written to it, and the live count below shows that it was released as
  // well.
  m_config.library = {{kMorningIds, L"A track", 0, false, true}, {{1, 5, 0, 6}, L"Morning"}};
  Configure();
  session().Acquire();
  session().PlayPlaylist(kMorningIds, L"Morning", true);
  EXPECT_EQ(Calls(), ByNameCalls(L"-1"));
  EXPECT_EQ(LiveObjects(), 1);
}

TEST_F(SessionTest, PlaylistFoundNeitherWayPlaysNothing) {
  for (const wchar_t* mode : {L"empty", L"null", L"sfalse"}) {
    DeleteFileW(m_config.journal.c_str());
    m_config.notFound = mode;
    m_config.library = {{{1, 1, 0, 1}, L"Library"}};
    Configure();
    session().Acquire();
    EXPECT_FALSE(session().PlayPlaylist(kMorningIds, L"Morning", true)) << mode;
    // There is no Stop in this list: when no playlist is found, whatever was playing is left
    // alone.
    EXPECT_EQ(Calls(), (Lines{L"GetITObjectByID 11 22 33 44", L"LibrarySource", L"Source.Playlists",
                              L"Playlists.ItemByName Morning"}))
        << mode;
    EXPECT_EQ(LiveObjects(), 1) << mode;
    session().Release();
    WaitForServerExit();
  }
}

TEST_F(SessionTest, FailingCallsOnTheWayToThePlaylistEndQuietly) {
  // "played" is what PlayPlaylist returns, which tells the caller whether a playlist was found and
  // started.
  struct Case {
    const wchar_t* failing;
    Lines calls;
    bool played;
  };
  const Case cases[] = {
      {L"LibrarySource", {L"GetITObjectByID 11 22 33 44", L"LibrarySource FAILED"}, false},
      {L"Source.Playlists", {L"GetITObjectByID 11 22 33 44", L"LibrarySource", L"Source.Playlists FAILED"}, false},
      {L"Playlists.ItemByName",
       {L"GetITObjectByID 11 22 33 44", L"LibrarySource", L"Source.Playlists", L"Playlists.ItemByName Morning FAILED"},
       false},
      // A failing lookup by ids is "not found": the by-name way plays the playlist.
      {L"GetITObjectByID",
       {L"GetITObjectByID 11 22 33 44 FAILED", L"LibrarySource", L"Source.Playlists", L"Playlists.ItemByName Morning",
        L"Playlist[Morning].Shuffle=-1", L"Stop", L"Playlist[Morning].PlayFirstTrack"},
       true},
  };
  for (const auto& c : cases) {
    DeleteFileW(m_config.journal.c_str());
    // The ids do not match here, so each case depends on the way by name, where the first three
    // failures lie.
    m_config.library = {{{11, 99, 0, 44}, L"Morning"}};
    m_config.failures = {{c.failing, 0}};
    Configure();
    session().Acquire();
    EXPECT_EQ(c.played, session().PlayPlaylist(kMorningIds, L"Morning", true)) << c.failing;
    EXPECT_EQ(Calls(), c.calls) << c.failing;
    EXPECT_EQ(LiveObjects(), 1) << c.failing;
    session().Release();
    WaitForServerExit();
  }
}

// What PlayerState says after each call, for every way the stand-in can be set to answer;
// nothing means the player does not answer the question.
TEST_F(SessionTest, PlayerStateAnswersAsTheStandInIsSet) {
  using State = std::optional<long>;
  // Each State is the answer after one step: 1 for playing, 0 for not playing, and nothing when
  // the player has no such member. 0 and nothing must stay apart, because a caller can act on the
  // first only.
  struct Case {
    const wchar_t* mode;
    State atStart, afterPlayFirstTrack, afterPause, afterPlay, afterStop;
  };
  // "stopped" ignores the start of a playlist but obeys Play, and "never" accepts both without
  // playing, so a call that succeeds is no proof of music; the state has to be asked for.
  const Case cases[] = {
      {L"playing", 0, 1, 0, 1, 0},
      {L"stopped", 0, 0, 0, 1, 0},
      {L"never", 0, 0, 0, 0, 0},
      {L"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    DeleteFileW(m_config.journal.c_str());
    m_config.playerState = c.mode;
    Configure();
    session().Acquire();
    EXPECT_EQ(c.atStart, session().PlayerState()) << c.mode;
    EXPECT_TRUE(session().PlayPlaylist(kMorningIds, L"Morning", false)) << c.mode;
    EXPECT_EQ(c.afterPlayFirstTrack, session().PlayerState()) << c.mode;
    session().Pause();
    EXPECT_EQ(c.afterPause, session().PlayerState()) << c.mode;
    session().Play();
    EXPECT_EQ(c.afterPlay, session().PlayerState()) << c.mode;
    session().Stop();
    EXPECT_EQ(c.afterStop, session().PlayerState()) << c.mode;
    // A player without the member journals nothing for the question.
    const Lines calls = Calls();
    // The condition asks whether there is an answer, not whether it is non-zero: an optional
    // holding 0 counts as true. The five questions above therefore give five lines in every mode
    // but "none".
    EXPECT_EQ(c.atStart ? 5 : 0, std::count(calls.begin(), calls.end(), L"PlayerState")) << c.mode;
    session().Release();
    WaitForServerExit();
  }
}

TEST_F(SessionTest, SoundVolumeReadsBackTheConfiguredThenTheLastVolumePut) {
  m_config.volume = 64;
  Configure();
  session().Acquire();
  Variant volume;
  // Read through the application object itself. The journal tells a read, "SoundVolume", from a
  // write, "SoundVolume=17".
  ASSERT_EQ(S_OK, session().m_app.Get(L"SoundVolume", volume));
  EXPECT_EQ(64, volume.ToLong());
  session().PutSoundVolume(17);
  ASSERT_EQ(S_OK, session().m_app.Get(L"SoundVolume", volume));
  EXPECT_EQ(17, volume.ToLong());
  EXPECT_EQ((Lines{L"SoundVolume", L"SoundVolume=17", L"SoundVolume"}), Calls());
}

TEST_F(SessionTest, MinimizeWindowMinimizesAndSkipsQuietlyWhenTheWindowCannotBeHad) {
  session().Acquire();
  session().MinimizeWindow();
  // -1 is the automation value for true. The window is an object of its own, and the live count of
  // 1 shows that it was released.
  EXPECT_EQ(Calls(), (Lines{L"BrowserWindow", L"BrowserWindow.Minimized=-1"}));
  EXPECT_EQ(LiveObjects(), 1);
  session().Release();
  WaitForServerExit();

  DeleteFileW(m_config.journal.c_str());
  m_config.failures = {{L"BrowserWindow", 0}};
  Configure();
  session().Acquire();
  session().MinimizeWindow();
  session().Play();
  // The Play after the failure shows that a window that can't be had costs the minimizing alone
  // and not the calls after it.
  EXPECT_EQ(Calls(), (Lines{L"BrowserWindow FAILED", L"Play"}));
  EXPECT_EQ(LiveObjects(), 1);
}

// The program's own tests redirect HKEY_CURRENT_USER to a scratch key; the server, another
// process, still reads the user's real key, and that is where the configuration must land.
TEST_F(SessionTest, ConfigurationReachesTheServerWhileThisProcessRedirectsTheUserKey) {
  // What SetUp configured is removed first and the file gets a new name, so a server that still
  // found the old configuration could not make this test pass.
  standin::RemoveConfig();
  DeleteFileW(m_configFile.c_str());
  m_configFile += L".redirected";
  const wchar_t* const scratchPath = L"Software\\Rousely Tests\\player redirect";
  HKEY scratch = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch, nullptr),
            ERROR_SUCCESS);
  // Holds for this process alone; the server is another process and keeps its own view of the key.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch), ERROR_SUCCESS);
  m_config.library = {{{3, 4, 5, 6}, L"Written while redirected"}};
  Configure();
  std::vector<std::wstring> names;
  std::vector<PlaylistIds> ids;
  session().Acquire();
  session().ListPlaylists(names, ids);
  session().Release();
  // Null takes the redirection off again. It has to go before the deletion below, because the
  // scratch key's path is meant from the real user key and would otherwise be looked up inside the
  // scratch key itself.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(scratch);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Rousely Tests\\player redirect");

  EXPECT_EQ(names, (Lines{L"Written while redirected"}));
  EXPECT_EQ(ids, (std::vector<PlaylistIds>{{3, 4, 5, 6}}));
}

TEST_F(SessionTest, KilledServerMakesCallsFailQuietlyAndTheNextAcquireFromIdleStartsAFreshOne) {
  session().Acquire();
  session().Play();
  const DWORD first = ServerPid();
  ASSERT_NE(first, 0u);
  {
    // The two rights are those the next lines need: one to end the process, the other to wait for
    // it. The block closes the handle before the session is used again.
    const standin::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
    ASSERT_TRUE(process);
    EXPECT_TRUE(TerminateProcess(process.get(), 9));
    // TerminateProcess returns before the process has ended, so without this wait the calls below
    // might still reach a live server.
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
  }

  // Every operation comes back; none of them reaches a server, none of them starts one.
  std::vector<std::wstring> names{L"kept"};
  std::vector<PlaylistIds> ids{{1, 2, 3, 4}};
  session().Play();
  session().Pause();
  session().NextTrack();
  session().Stop();
  session().PutSoundVolume(10);
  session().MinimizeWindow();
  session().PlayPlaylist(kMorningIds, L"Morning", true);
  session().ListPlaylists(names, ids);
  // Takes and releases a hold of its own on the dead object; the count of 1 below shows that the
  // outer hold is untouched.
  session().SetVolume(50);
  EXPECT_EQ(names, (Lines{L"kept"}));
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(session().UserCount(), 1);
  EXPECT_EQ(Calls(), (Lines{L"Play"}));
  // The same process id as before: as long as the session is held, no call replaces the dead
  // server.
  EXPECT_EQ(ServerPid(), first);

  // Dropping the last hold lets go of the dead object, and that is what allows the next Acquire to
  // start a new server.
  session().Release();
  EXPECT_EQ(session().UserCount(), 0);
  EXPECT_FALSE(session().m_app);

  ASSERT_NO_THROW(session().Acquire());
  session().Play();
  const DWORD second = ServerPid();
  EXPECT_NE(second, first);
  EXPECT_EQ(Calls(), (Lines{L"Play", L"Play"}));
  Lines lifecycle;
  for (const auto& line : Journal()) lifecycle.push_back(line.rfind(L"start ", 0) == 0 ? L"start" : line);
  // A killed process writes no "delete Application" and no "exit", so the second "start" follows
  // straight on the first Play.
  EXPECT_EQ(lifecycle, (Lines{L"start", L"new Application", L"Play", L"start", L"new Application", L"Play"}));
}

}  // namespace

namespace {

// The one question that tells a dead server from a live one asks nothing of the player; a call
// that finds the server gone marks the session lost until it goes idle, and the next user from
// idle gets a fresh server.
TEST_F(SessionTest, KilledServerIsLostUntilTheSessionGoesIdle) {
  session().Acquire();
  EXPECT_TRUE(session().Alive());
  EXPECT_FALSE(session().Lost());
  const DWORD first = ServerPid();
  {
    const standin::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
    ASSERT_TRUE(process);
    EXPECT_TRUE(TerminateProcess(process.get(), 9));
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
  }
  // Lost reports what an earlier call found out and asks nothing itself, so the death is not known
  // yet. Alive does ask, and its answer sets the mark.
  EXPECT_FALSE(session().Lost()) << "nothing has asked yet";
  EXPECT_FALSE(session().Alive());
  EXPECT_TRUE(session().Lost());

  // Users that come while others hold the dead object share it; their calls fail, nothing hangs.
  session().Acquire();
  EXPECT_EQ(session().UserCount(), 2);
  session().Play();
  EXPECT_FALSE(session().PlayerState());
  EXPECT_TRUE(session().Lost());
  session().Release();
  // One user is still left, so the mark stays; it is cleared when the count reaches 0, together
  // with the object.
  EXPECT_TRUE(session().Lost());
  session().Release();
  EXPECT_FALSE(session().Lost());

  ASSERT_NO_THROW(session().Acquire());
  EXPECT_TRUE(session().Alive());
  session().Play();
  EXPECT_FALSE(session().Lost());
  EXPECT_NE(ServerPid(), first);
  // One Play alone: the one sent to the dead server left no line, and neither did the Alive
  // questions.
  EXPECT_EQ(Calls(), (Lines{L"Play"}));
}

// A call the server refuses is a failure, not a death.
TEST_F(SessionTest, FailingCallOfALiveServerIsNotLost) {
  // Both calls fail from the first try, while the server process itself keeps running and
  // answering.
  m_config.failures = {{L"Play", 0}, {L"PlayerState", 0}};
  Configure();
  session().Acquire();
  session().Play();
  // Nothing comes back here just as from a dead server, so the answer alone can't tell the two
  // apart; Lost and Alive can.
  EXPECT_FALSE(session().PlayerState());
  EXPECT_FALSE(session().Lost());
  EXPECT_TRUE(session().Alive());
}

}  // namespace
