// The routing backend: a choice of iTunes' goes to iTunes' backend, a music source's to the music
// files' player (made the first time one is asked for), and the rest follows the last start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PlayerResultLog.h"
#include "player/PlayerThread.h"
#include "player/RoutingPlayerBackend.h"

namespace {

// Writes each call, as "<who> <call>", into a log the test shares between both backends.
class LoggingBackend : public MusicPlayerBackend {
 public:
  LoggingBackend(std::string who, std::vector<std::string>& log) : m_who(std::move(who)), m_log(log) {}

  bool running = false;
  bool attachable = false;
  bool deferring = false;
  bool standingBy = false;  // kept out of the log: only iTunes is told, and only on a change
  int standByCalls = 0;
  PlayerOutcome startOutcome = PlayerOutcome::kPlaying;

  bool Running() const override { return running; }
  bool Deferring() const override { return deferring; }
  void StandBy(bool standing) override {
    standingBy = standing;
    ++standByCalls;
  }
  bool Attach() override {
    Note("Attach");
    if (attachable) running = true;
    return attachable;
  }
  void SetSource(std::optional<MusicSourceSpec> source) override {
    Note("SetSource " + (source ? std::string(source->path.begin(), source->path.end()) : std::string("none")));
  }
  PlayerOutcome Prepare(const PlayerRequest&) override { return Note("Prepare"), running = true, PlayerOutcome::kDone; }
  PlayerOutcome Start(const PlayerRequest&, std::optional<long>&) override {
    Note("Start");
    running = startOutcome == PlayerOutcome::kPlaying;
    return startOutcome;
  }
  PlayerOutcome PutVolume(long volume) override { return Note("PutVolume " + std::to_string(volume)), PlayerOutcome::kDone; }
  PlayerOutcome Pause() override { return Note("Pause"), PlayerOutcome::kDone; }
  PlayerOutcome Play() override { return Note("Play"), PlayerOutcome::kDone; }
  PlayerOutcome CheckPlayback() override { return Note("CheckPlayback"), PlayerOutcome::kPlaying; }
  PlayerOutcome Snooze() override { return Note("Snooze"), PlayerOutcome::kDone; }
  PlayerOutcome Stop() override { return Note("Stop"), PlayerOutcome::kDone; }
  PlayerOutcome ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>&) override {
    Note("ListPlaylists");
    names.push_back(L"Morning");
    return PlayerOutcome::kDone;
  }
  void LetGo() override {
    Note("LetGo");
    running = false;
  }

 private:
  void Note(const std::string& call) { m_log.push_back(m_who + " " + call); }
  std::string m_who;
  std::vector<std::string>& m_log;
};

struct Routing {
  std::vector<std::string> log;
  LoggingBackend* itunes = nullptr;
  LoggingBackend* music = nullptr;
  int musicMade = 0;
  std::unique_ptr<RoutingPlayerBackend> backend;

  Routing() {
    auto com = std::make_unique<LoggingBackend>("itunes", log);
    itunes = com.get();
    backend = std::make_unique<RoutingPlayerBackend>(std::move(com), [this] {
      ++musicMade;
      auto made = std::make_unique<LoggingBackend>("music", log);
      music = made.get();
      return made;
    });
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

PlayerRequest Request(PlayerOp op, std::optional<MusicSourceSpec> source = std::nullopt) {
  PlayerRequest request;
  request.op = op;
  request.name = L"Morning";
  request.source = std::move(source);
  return request;
}

const MusicSourceSpec kFolder{MusicSourceKind::kFolder, L"Z:\\music"};

TEST(RoutingBackend, ITunesChoicesGoToITunesAndTheMusicPlayerIsNeverMade) {
  Routing r;
  std::optional<long> volume;
  EXPECT_EQ(PlayerOutcome::kDone, r.backend->Prepare(Request(PlayerOp::kPrepare)));
  EXPECT_EQ(PlayerOutcome::kPlaying, r.backend->Start(Request(PlayerOp::kStart), volume));
  r.backend->PutVolume(40);
  r.backend->Snooze();
  std::vector<std::wstring> names;
  std::vector<PlaylistIds> ids;
  r.backend->ListPlaylists(names, ids);
  r.backend->LetGo();
  EXPECT_EQ((std::vector<std::string>{"itunes Prepare", "itunes Start", "itunes PutVolume 40", "itunes Snooze",
                                      "itunes ListPlaylists", "itunes LetGo"}),
            r.Take());
  EXPECT_EQ(0, r.musicMade);
  EXPECT_FALSE(r.backend->PlayingOwnMusic());
}

TEST(RoutingBackend, ASourcesStartGoesToTheMusicPlayerWithItsSourceFirst) {
  Routing r;
  std::optional<long> volume;
  EXPECT_FALSE(r.backend->Running());
  EXPECT_EQ(PlayerOutcome::kDone, r.backend->Prepare(Request(PlayerOp::kPrepare, kFolder)));
  EXPECT_EQ(PlayerOutcome::kPlaying, r.backend->Start(Request(PlayerOp::kStart, kFolder), volume));
  EXPECT_TRUE(r.backend->Running());
  EXPECT_TRUE(r.backend->PlayingOwnMusic());
  // The ramp's steps, the pause on access and the checks follow the music.
  r.backend->PutVolume(31);
  r.backend->Pause();
  r.backend->Play();
  r.backend->CheckPlayback();
  r.backend->Stop();
  EXPECT_EQ((std::vector<std::string>{"music SetSource Z:\\music", "music Prepare", "music SetSource Z:\\music",
                                      "music Start", "music PutVolume 31", "music Pause", "music Play",
                                      "music CheckPlayback", "music Stop"}),
            r.Take());
  EXPECT_EQ(1, r.musicMade);
  // Only iTunes has playlists; both are let go of.
  std::vector<std::wstring> names;
  std::vector<PlaylistIds> ids;
  r.backend->ListPlaylists(names, ids);
  r.backend->LetGo();
  EXPECT_EQ((std::vector<std::string>{"itunes ListPlaylists", "itunes LetGo", "music LetGo"}), r.Take());
  EXPECT_EQ(1, r.musicMade);
}

TEST(RoutingBackend, TheNextChoiceAfterAMissingSourceIsITunesAndTheOtherWayRound) {
  Routing r;
  std::optional<long> volume;
  ASSERT_EQ(PlayerOutcome::kPlaying, r.backend->Start(Request(PlayerOp::kStart), volume));
  // iTunes plays, then a snooze's ringing plays the alarm's own folder: iTunes stops first.
  r.Take();
  ASSERT_EQ(PlayerOutcome::kPlaying, r.backend->Start(Request(PlayerOp::kStart, kFolder), volume));
  EXPECT_EQ((std::vector<std::string>{"music SetSource Z:\\music", "itunes Stop", "music Start"}), r.Take());
  // A folder with nothing playable: the next choice, iTunes' playlist, gets the start.
  r.music->startOutcome = PlayerOutcome::kPlaylistMissing;
  r.music->running = false;
  ASSERT_EQ(PlayerOutcome::kPlaylistMissing, r.backend->Start(Request(PlayerOp::kStart, kFolder), volume));
  r.Take();
  ASSERT_EQ(PlayerOutcome::kPlaying, r.backend->Start(Request(PlayerOp::kStart), volume));
  r.backend->PutVolume(50);
  EXPECT_EQ((std::vector<std::string>{"itunes Start", "itunes PutVolume 50"}), r.Take());
  EXPECT_FALSE(r.backend->PlayingOwnMusic());
}

TEST(RoutingBackend, AttachIsITunesAndMakesItTheOneAsked) {
  Routing r;
  std::optional<long> volume;
  r.backend->Start(Request(PlayerOp::kStart, kFolder), volume);
  r.backend->LetGo();
  r.Take();
  EXPECT_FALSE(r.backend->Attach());
  EXPECT_TRUE(r.backend->PlayingOwnMusic());
  r.itunes->attachable = true;
  EXPECT_TRUE(r.backend->Attach());
  EXPECT_TRUE(r.backend->Running());
  r.backend->Stop();
  EXPECT_EQ((std::vector<std::string>{"itunes Attach", "itunes Attach", "itunes Stop"}), r.Take());
}

// While the music of the user's own plays, iTunes stands by: it is told so when the music takes
// over and when iTunes is asked again, its deferring holds nothing up, and its quit lets go of it
// alone. While iTunes plays, its deferring and its quit are everybody's, as before.
TEST(RoutingBackend, ITunesStandsByWhileTheMusicPlays) {
  Routing r;
  std::optional<long> volume;
  r.backend->Start(Request(PlayerOp::kStart), volume);
  EXPECT_FALSE(r.itunes->standingBy);
  EXPECT_EQ(0, r.itunes->standByCalls) << "told although iTunes stayed the one asked";
  r.backend->Start(Request(PlayerOp::kStart, kFolder), volume);
  EXPECT_TRUE(r.itunes->standingBy);
  r.itunes->deferring = true;
  EXPECT_FALSE(r.backend->Deferring()) << "iTunes' dialog held up the music's requests";
  r.backend->Start(Request(PlayerOp::kStart, kFolder), volume);
  EXPECT_EQ(1, r.itunes->standByCalls) << "told again of what it knew";
  r.itunes->deferring = false;
  r.Take();
  r.backend->LetGoOfQuitting();
  EXPECT_EQ((std::vector<std::string>{"itunes LetGo"}), r.Take()) << "iTunes' quit let go of the music";
  EXPECT_TRUE(r.backend->Running());
  r.backend->Stop();
  EXPECT_EQ((std::vector<std::string>{"music Stop"}), r.Take());

  // Asked again: a start of iTunes' own, or a player taken hold of.
  r.backend->Start(Request(PlayerOp::kStart), volume);
  EXPECT_FALSE(r.itunes->standingBy);
  r.itunes->deferring = true;
  EXPECT_TRUE(r.backend->Deferring());
  r.itunes->deferring = false;
  r.Take();
  r.backend->LetGoOfQuitting();
  EXPECT_EQ((std::vector<std::string>{"itunes LetGo", "music LetGo"}), r.Take());
  r.backend->Prepare(Request(PlayerOp::kPrepare, kFolder));
  EXPECT_TRUE(r.itunes->standingBy);
  r.itunes->attachable = true;
  ASSERT_TRUE(r.backend->Attach());
  EXPECT_FALSE(r.itunes->standingBy);
  EXPECT_EQ(4, r.itunes->standByCalls);
}

// The routing backend on its player thread, with iTunes beside the music of the user's own: what
// iTunes does by itself while that music plays must not reach the music.

// One log for both backends, written on the player's threads and read by the test.
class SharedLog {
 public:
  void Add(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_changed.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  bool WaitFor(const std::string& line) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, PlayerResultLog::kPatience,
                              [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
};

// A backend that talks as a player would through its thread's watch; iTunes' quits and defers
// calls when the test says so, from the test's thread, as a player's events come unasked.
class WatchedBackend final : public MusicPlayerBackend {
 public:
  WatchedBackend(std::string who, std::shared_ptr<SharedLog> log, CallWatch& watch)
      : m_who(std::move(who)), m_log(std::move(log)), m_watch(watch) {}

  PlayerOutcome startOutcome = PlayerOutcome::kPlaying;

  bool Running() const override { return m_running; }
  bool Deferring() const override { return m_deferring; }
  bool QuitAnnounced() const override { return m_quitting; }
  void SetSource(std::optional<MusicSourceSpec>) override { Note("SetSource"); }
  PlayerOutcome Prepare(const PlayerRequest&) override {
    return Note("Prepare"), m_running = true, PlayerOutcome::kDone;
  }
  PlayerOutcome Start(const PlayerRequest&, std::optional<long>&) override {
    Note("Start");
    // A playlist that is missing leaves iTunes started, and held.
    m_running = true;
    return startOutcome;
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
    return Note("ListPlaylists"), PlayerOutcome::kDone;
  }
  void LetGo() override {
    Note("LetGo");
    m_running = false;
    m_quitting = false;
    m_deferring = false;
  }

  void StandBy(bool standingBy) override { m_standingBy = standingBy; }

  // The player's own news, as its events bring it: told, or only looked at while standing by.
  void Say(PlayerEventKind event) {
    if (event == PlayerEventKind::kQuitAsked || event == PlayerEventKind::kQuitting) m_quitting = true;
    if (event == PlayerEventKind::kCallsDeferred) m_deferring = true;
    if (m_standingBy) {
      m_watch.Wake();
    } else {
      m_watch.Announce(event, 0);
    }
  }

 private:
  void Note(const std::string& call) { m_log->Add(m_who + " " + call); }
  const std::string m_who;
  const std::shared_ptr<SharedLog> m_log;
  CallWatch& m_watch;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_quitting{false};
  std::atomic<bool> m_deferring{false};
  std::atomic<bool> m_standingBy{false};
};

class RoutedThreadTest : public ::testing::Test {
 protected:
  RoutedThreadTest()
      : m_thread([this](const PlayerResult& result) { m_results.Add(result); },
                 [log = m_log, itunes = &m_itunes](CallWatch& watch) -> std::unique_ptr<PlayerBackend> {
                   auto com = std::make_unique<WatchedBackend>("itunes", log, watch);
                   com->startOutcome = PlayerOutcome::kPlaylistMissing;
                   *itunes = com.get();
                   return std::make_unique<RoutingPlayerBackend>(
                       std::move(com), [log, &watch] { return std::make_unique<WatchedBackend>("music", log, watch); });
                 }) {}

  // Submits the requests and waits for their answers.
  std::vector<PlayerOutcome> Run(const std::vector<PlayerRequest>& requests) {
    const std::size_t before = m_results.All().size();
    for (PlayerRequest request : requests) {
      request.id = ++m_lastId;
      m_thread.Submit(request);
    }
    EXPECT_TRUE(m_results.WaitFor(before + requests.size()));
    const std::vector<PlayerOutcome> all = m_results.Outcomes();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

  // The log from the line given on, that line left out.
  std::vector<std::string> LinesAfter(const std::string& line) {
    const std::vector<std::string> lines = m_log->Lines();
    auto at = std::find(lines.begin(), lines.end(), line);
    if (at != lines.end()) ++at;
    return {at, lines.end()};
  }

  std::shared_ptr<SharedLog> m_log = std::make_shared<SharedLog>();
  std::atomic<WatchedBackend*> m_itunes{nullptr};
  PlayerResultLog m_results;
  std::uint32_t m_lastId = 0;
  PlayerThread m_thread;
};

// The alarm's iTunes playlist is missing, so the ringing went on to the music folder; then iTunes,
// still held from the look, says something of its own.
TEST_F(RoutedThreadTest, WhatITunesSaysWhileTheMusicFolderPlaysLeavesTheMusicPlayingAndReachable) {
  struct Case {
    const char* what;
    PlayerEventKind said;
    bool letGoOfITunes;  // iTunes' objects go at once, so that it quits without its warning
  };
  const Case cases[] = {
      {"the user quits iTunes", PlayerEventKind::kQuitAsked, true},
      {"iTunes quits by itself", PlayerEventKind::kQuitting, true},
      {"a dialog of iTunes' own defers its calls", PlayerEventKind::kCallsDeferred, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    using O = PlayerOutcome;
    ASSERT_EQ(Run({Request(PlayerOp::kStart), Request(PlayerOp::kStart, kFolder)}),
              (std::vector{O::kPlaylistMissing, O::kPlaying}));
    const std::string mark = std::string("said ") + c.what;
    m_log->Add(mark);
    m_itunes.load()->Say(c.said);
    if (c.letGoOfITunes) {
      ASSERT_TRUE(m_log->WaitFor("itunes LetGo")) << "iTunes was held on to";
    }
    // The pause on access, the ramp, a snooze and its ringing, then Stop: all reach the music.
    PlayerRequest step = Request(PlayerOp::kSetVolume);
    step.value = 30;
    EXPECT_EQ(Run({Request(PlayerOp::kPause), Request(PlayerOp::kPlay), step, Request(PlayerOp::kCheckPlayback),
                   Request(PlayerOp::kSnooze), Request(PlayerOp::kStart, kFolder), Request(PlayerOp::kStop)}),
              (std::vector{O::kDone, O::kDone, O::kDone, O::kPlaying, O::kDone, O::kPlaying, O::kDone}));
    std::vector<std::string> expected;
    if (c.letGoOfITunes) expected.push_back("itunes LetGo");
    for (const char* line : {"music Pause", "music Play", "music PutVolume 30", "music CheckPlayback", "music Snooze",
                             "music SetSource", "music Start", "music Stop"})
      expected.push_back(line);
    // The ringing's own end lets go of both.
    EXPECT_EQ(Run({Request(PlayerOp::kLetGo)}), std::vector{O::kDone});
    expected.push_back("itunes LetGo");
    expected.push_back("music LetGo");
    EXPECT_EQ(LinesAfter(mark), expected);
  }
}

}  // namespace
