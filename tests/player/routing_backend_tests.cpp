// The routing backend: a choice of iTunes' goes to iTunes' backend, a music source's to the music
// files' player (made the first time one is asked for), and the rest follows the last start.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/RoutingPlayerBackend.h"

namespace {

// Writes each call, as "<who> <call>", into a log the test shares between both backends.
class LoggingBackend : public MusicPlayerBackend {
 public:
  LoggingBackend(std::string who, std::vector<std::string>& log) : m_who(std::move(who)), m_log(log) {}

  bool running = false;
  bool attachable = false;
  PlayerOutcome startOutcome = PlayerOutcome::kPlaying;

  bool Running() const override { return running; }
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

}  // namespace
