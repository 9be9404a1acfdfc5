// The player thread's queue, deadlines and abandoning, with a scripted backend whose calls can
// answer anything, take their time, refuse as busy, or hang until the test lets them go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "player/PlayerThread.h"
#include "PlayerResultLog.h"
#include "support/WaitUntil.h"
#include "support/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// The upper bound of waits that should succeed. A passing test does not use it up, so it can be
// generous for slow machines.
constexpr auto kPatience = PlayerResultLog::kPatience;

// What one of the backend's operations does.
struct Behaviour {
  // Left at its defaults an operation makes one call, takes no time and answers kDone, so a test
  // sets just what it wants to differ.
  PlayerOutcome outcome = PlayerOutcome::kDone;
  bool stuck = false;                   // every call waits at the script's gate
  int stuckCall = -1;                   // with stuck: only this call (from 0) waits
  int calls = 1;                        // calls to the player, each under its own deadline
  std::chrono::milliseconds each{0};    // how long each call takes
  std::chrono::milliseconds busyFor{0}; // each call is refused as busy so long, and retried
  bool busyForever = false;
  bool goesOn = false;  // after a call that stayed refused, the next calls are still made
  bool throws = false;
  // Told by the player while the operation runs, before it answers.
  PlayerEventKind announces = PlayerEventKind::kNone;
};

// Shared by the test and every backend it makes; backends of abandoned threads keep it alive.
class Script {
 public:
  // Replaces the whole behaviour, so setting {} brings an operation back to its defaults. An
  // operation takes its copy when it begins, so a change reaches the next one and not the one that
  // runs.
  void Set(const std::string& operation, Behaviour behaviour) {
    std::lock_guard lock(m_mutex);
    m_behaviours[operation] = behaviour;
  }
  Behaviour Get(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    const auto found = m_behaviours.find(operation);
    return found == m_behaviours.end() ? Behaviour{} : found->second;
  }

  void Log(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(line);
    m_changed.notify_all();
  }
  Strings Lines() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  // Looks through the whole log, so a line logged before the wait began counts. The line is
  // written before the operation's first call begins; use WaitForCall where the deadline must
  // already be running.
  bool WaitForLine(const std::string& line) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return std::find(m_log.begin(), m_log.end(), line) != m_log.end(); });
  }

  // Returns the new backend's number, counted from 1, which then stands before each of its lines.
  int Made() {
    std::lock_guard lock(m_mutex);
    return ++m_made;
  }
  void Ended() {
    std::lock_guard lock(m_mutex);
    ++m_ended;
    m_changed.notify_all();
  }
  int MadeCount() {
    std::lock_guard lock(m_mutex);
    return m_made;
  }
  int EndedCount() {
    std::lock_guard lock(m_mutex);
    return m_ended;
  }
  // Also true at once when no backend was made. A backend that is made while this waits has to end
  // as well.
  bool WaitAllEnded() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_ended == m_made; });
  }
  bool WaitEnded(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_ended >= count; });
  }

  // The gate that stuck calls wait at.
  void Open() {
    // The gate is not shut again: once open, later calls that are set to be stuck pass straight
    // through.
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Has no time limit, so whoever makes a call stuck must see to it that Open is called; TearDown
  // does so for the script it holds.
  void Pass() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_open; });
  }

  // The player's events, told through the newest backend's thread as a player would.
  void Watching(CallWatch* watch) {
    std::lock_guard lock(m_mutex);
    m_watch = watch;
  }
  void Unwatching(CallWatch* watch) {
    std::lock_guard lock(m_mutex);
    // Cleared just by the backend that is registered. An abandoned backend can end after a fresh
    // one took its place, and must not wipe out the newer one's entry.
    if (m_watch == watch) m_watch = nullptr;
  }
  // Whether the newest backend's thread has been given up for stuck inside a request.
  bool GivenUp() {
    std::lock_guard lock(m_mutex);
    // False as well when no backend is registered, so it is meant for a backend known to be still
    // inside a call.
    return m_watch && m_watch->Abandoned();
  }
  void Announce(PlayerEventKind event, long value = 0) {
    CallWatch* watch = nullptr;
    {
      // The pointer is copied under the lock and used after it is released, so nothing the
      // announcement sets off can find m_mutex held by this thread.
      std::lock_guard lock(m_mutex);
      watch = m_watch;
    }
    if (watch) watch->Announce(event, value);
  }

  // Each call made to the player, "<backend number>:<operation>", apart from the operations.
  void Called(const std::string& line) {
    // Noted once BeginCall has allowed the call. Lines, by contrast, shows an operation as soon as
    // it is entered, even if no call of it is then made.
    std::lock_guard lock(m_mutex);
    m_calls.push_back(line);
    m_changed.notify_all();
  }
  Strings Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Until the call has been made (it has begun under its deadline).
  bool WaitForCall(const std::string& line) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience,
                              [&] { return std::find(m_calls.begin(), m_calls.end(), line) != m_calls.end(); });
  }

  // These are atomic because the test changes them while the player thread reads them, without the
  // mutex.
  std::atomic<bool> factoryThrows{false};
  std::atomic<long> volume{64};
  // A server of the player runs (a backend without a player may take hold of it), and the one
  // held still runs.
  std::atomic<bool> serverRuns{false};
  // Read by ServerAlive alone, and apart from serverRuns, which decides whether Attach finds
  // anything to take hold of.
  std::atomic<bool> serverAlive{true};
  std::atomic<int> aliveChecks{0};
  // The playlists the player lists, and the index (from 0) of one that cannot be read.
  std::atomic<int> playlists{3};
  // No playlist has the index -1, so by default all can be read.
  std::atomic<int> unreadable{-1};
  // What the player said of itself: it defers calls; it quits (until let go of).
  std::atomic<bool> deferring{false};
  std::atomic<bool> quitting{false};

 private:
  // Guards the members below that are not atomic.
  std::mutex m_mutex;
  // Shared by waits for different things, which is why each change wakes all waiters and each
  // waiter checks its own condition.
  std::condition_variable m_changed;
  std::map<std::string, Behaviour> m_behaviours;
  Strings m_log;
  Strings m_calls;
  int m_made = 0;
  int m_ended = 0;
  bool m_open = false;
  // Not owned. It belongs to the backend registered last, which takes it back in its destructor.
  CallWatch* m_watch = nullptr;
};

// Logs each operation as "<backend number>:<operation>", and each retry as "<number>:retry".
class ScriptedBackend final : public PlayerBackend {
 public:
  ScriptedBackend(std::shared_ptr<Script> script, CallWatch& watch)
      : m_script(std::move(script)), m_watch(watch), m_number(std::to_string(m_script->Made())) {
    m_script->Watching(&watch);
  }
  ~ScriptedBackend() override {
    // Unregisters before it reports its end, so a test woken by WaitAllEnded cannot reach a watch
    // that has gone.
    m_script->Unwatching(&m_watch);
    m_script->Ended();
  }

  bool Running() const override { return m_running; }
  bool Deferring() const override { return m_script->deferring; }
  // Tied to a player being held: after a let-go there is nobody left whose quitting matters.
  bool QuitAnnounced() const override { return m_running && m_script->quitting; }
  // Takes hold of a player that already runs and starts none. Without a running server it returns
  // before Calls, so neither a line nor a call is noted; a player already held is simply
  // confirmed.
  bool Attach() override {
    if (m_running || !m_script->serverRuns) return m_running;
    m_running = Calls("Attach", CallWatch::Kind::kActivation) == PlayerOutcome::kDone;
    return m_running;
  }
  bool ServerAlive() override {
    // Counted so that a test can tell that the thread looks at the server again and again while
    // calls are deferred.
    ++m_script->aliveChecks;
    return m_script->serverAlive;
  }
  PlayerOutcome Prepare(const PlayerRequest&) override {
    // An activation that did not succeed for whatever reason is reported as kFailed, and the
    // operation itself is not entered.
    if (!Activate()) return PlayerOutcome::kFailed;
    return Operation("Prepare");
  }
  PlayerOutcome Start(const PlayerRequest& request, std::optional<long>& volumeBefore) override {
    if (!Activate()) return PlayerOutcome::kFailed;
    if (request.readVolume) {
      volumeBefore = m_script->volume.load();
      // Told before the operation's own calls, so the volume is known even if the start then hangs
      // and its answer is lost.
      m_watch.Announce(PlayerEventKind::kVolumeRead, *volumeBefore);
    }
    return Operation("Start");
  }
  PlayerOutcome ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids) override {
    if (!Activate()) return PlayerOutcome::kFailed;
    const PlayerOutcome outcome = Operation("List");
    // Stops at the unreadable playlist instead of passing over it: with 4 playlists and index 2
    // unreadable, just 0 and 1 are listed.
    for (int i = 0; i < m_script->playlists && i != m_script->unreadable; ++i) {
      names.push_back(L"List " + std::to_wstring(i));
      ids.push_back({1, i, 0, 1});
    }
    return outcome;
  }
  // The value goes into the logged name. Calls cuts the name at the blank when it looks up the
  // behaviour, so one Set("PutVolume") covers all values.
  PlayerOutcome PutVolume(long volume) override { return Operation("PutVolume " + std::to_string(volume)); }
  PlayerOutcome Pause() override { return Operation("Pause"); }
  PlayerOutcome Play() override { return Operation("Play"); }
  PlayerOutcome CheckPlayback() override { return Operation("CheckPlayback"); }
  PlayerOutcome Snooze() override { return Operation("Snooze"); }
  PlayerOutcome Stop() override { return Operation("Stop"); }
  void LetGo() override {
    // Logged even when no player is held, so the log shows every let-go the thread makes.
    m_script->Log(m_number + ":LetGo");
    m_running = false;
    m_script->quitting = false;
    m_script->deferring = false;  // what it said applies to the player let go of
  }

 private:
  // Activates at most once for as long as the player is held, so one "Activate" line followed by
  // several operations means that they used the same player.
  bool Activate() {
    if (m_running) return true;
    m_running = Calls("Activate", CallWatch::Kind::kActivation) == PlayerOutcome::kDone;
    return m_running;
  }

  PlayerOutcome Operation(const std::string& name) { return Calls(name, CallWatch::Kind::kCall); }

  // Carries out an operation as scripted: it logs it, then for each call begins the watch, waits
  // at the gate if stuck, takes its time, and asks for retries while busy. Events come last, just
  // before the answer.
  PlayerOutcome Calls(const std::string& name, CallWatch::Kind kind) {
    m_script->Log(m_number + ":" + name);
    const Behaviour behaviour = m_script->Get(name.substr(0, name.find(' ')));
    // Thrown after the operation was logged but before any call has begun, so such an operation
    // appears in Lines and not in Calls.
    if (behaviour.throws) throw std::runtime_error("scripted");
    bool refused = false;
    for (int call = 0; call < behaviour.calls; ++call) {
      // Given up for stuck: the request ends without another call.
      if (!m_watch.BeginCall(kind)) return PlayerOutcome::kTimedOut;
      m_script->Called(m_number + ":" + name);
      // A negative stuckCall means all calls wait. Otherwise just the one with that index does,
      // counted from 0.
      if (behaviour.stuck && (behaviour.stuckCall < 0 || behaviour.stuckCall == call)) m_script->Pass();
      std::this_thread::sleep_for(behaviour.each);
      const Clock::time_point start = Clock::now();
      // Busy time is counted from the end of the call's own delay. The watch decides when to give
      // up: as long as it offers a pause the call is retried after it, and without one the call
      // counts as refused.
      while (behaviour.busyForever || Clock::now() - start < behaviour.busyFor) {
        const std::optional<std::chrono::milliseconds> after = m_watch.RetryAfter();
        if (!after) {
          refused = true;
          break;
        }
        m_script->Log(m_number + ":retry");
        std::this_thread::sleep_for(*after);
      }
      // With goesOn the next call is still made, and refused stays set, so the operation answers
      // kRefused whatever those calls do.
      if (refused && !behaviour.goesOn) break;
    }
    if (behaviour.announces != PlayerEventKind::kNone) m_watch.Announce(behaviour.announces, 0);
    // A refusal wins over the scripted outcome.
    return refused ? PlayerOutcome::kRefused : behaviour.outcome;
  }

  std::shared_ptr<Script> m_script;
  CallWatch& m_watch;
  const std::string m_number;
  bool m_running = false;
};

// Leaves readVolume and the other fields at their defaults; a test that needs them sets them on
// the result.
PlayerRequest Request(PlayerOp op, std::uint32_t id, long value = 0) {
  PlayerRequest request;
  request.op = op;
  request.id = id;
  request.value = value;
  return request;
}

// The requests that make sense for a running player alone. Without one they are answered
// kNotRunning and must not start it.
constexpr PlayerOp kOnlyIfRunning[] = {PlayerOp::kSetVolume, PlayerOp::kPause,  PlayerOp::kPlay,
                                       PlayerOp::kCheckPlayback, PlayerOp::kSnooze, PlayerOp::kStop,
                                       PlayerOp::kRestoreVolume};

class PlayerThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The thread goes first, while the gate is still shut, so its destructor has to cope with a
    // stuck call. Opening the gate afterwards lets abandoned threads finish.
    m_thread.reset();
    m_script->Open();
    // Abandoned threads end once their call comes back, and let go of everything they held.
    EXPECT_TRUE(m_script->WaitAllEnded()) << "a player thread never let go of its backend";
  }

  // Replaces a thread made before. The deadlines default to the real ones, so tests of timeouts
  // pass short ones.
  PlayerThread& Thread(PlayerDeadlines deadlines = {}) {
    m_thread = std::make_unique<PlayerThread>([this](const PlayerResult& result) { m_results.Add(result); },
                                              [script = m_script](CallWatch& watch) -> std::unique_ptr<PlayerBackend> {
                                                if (script->factoryThrows) throw std::runtime_error("no apartment");
                                                return std::make_unique<ScriptedBackend>(script, watch);
                                              },
                                              deadlines);
    return *m_thread;
  }

  // Submits the requests and waits for as many results.
  std::vector<PlayerOutcome> Run(const std::vector<PlayerRequest>& requests) {
    // Counts from here, so earlier requests must have been answered already; a late answer of
    // theirs would be taken for one of these.
    const std::size_t before = m_results.All().size();
    for (const PlayerRequest& request : requests) m_thread->Submit(request);
    EXPECT_TRUE(m_results.WaitFor(before + requests.size()));
    const std::vector<PlayerOutcome> all = m_results.Outcomes();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  std::shared_ptr<Script> m_script = std::make_shared<Script>();
  PlayerResultLog m_results;
  // Declared last and so destroyed first, before the log that its sink writes to.
  std::unique_ptr<PlayerThread> m_thread;
};

// Each of the seven requests in the loop gets a thread and a backend of its own, so the thread
// made after them has number 8 in the log.
TEST_F(PlayerThreadTest, WithoutAPlayerOnlyPrepareAndStartStartOneAndLetGoIsDone) {
  for (const PlayerOp op : kOnlyIfRunning) {
    SCOPED_TRACE(static_cast<int>(op));
    Thread();
    EXPECT_EQ(Run({Request(op, 7, 50)}), std::vector{PlayerOutcome::kNotRunning});
    EXPECT_EQ(m_script->Lines(), Strings{}) << "nothing may be asked of a player that is not there";
    m_thread.reset();
  }
  Thread();
  EXPECT_EQ(Run({Request(PlayerOp::kLetGo, 1)}), std::vector{PlayerOutcome::kDone});
  EXPECT_EQ(Run({Request(PlayerOp::kPrepare, 2), Request(PlayerOp::kStart, 3)}),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->Lines(), (Strings{"8:LetGo", "8:Activate", "8:Prepare", "8:Start"}))
      << "Prepare starts the player once; Start finds it running";
}

// All cases run on one thread and one player. A failed or missing outcome is just passed on, and
// the player stays held for the next case.
TEST_F(PlayerThreadTest, EachRequestOnARunningPlayerAnswersWhatThePlayerDid) {
  struct Case {
    PlayerOp op;
    const char* operation;
    PlayerOutcome backend;
    PlayerOutcome expected;
  };
  const Case cases[] = {
      {PlayerOp::kPrepare, "Prepare", PlayerOutcome::kDone, PlayerOutcome::kDone},
      {PlayerOp::kPrepare, "Prepare", PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaylistMissing},
      {PlayerOp::kPrepare, "Prepare", PlayerOutcome::kFailed, PlayerOutcome::kFailed},
      {PlayerOp::kStart, "Start", PlayerOutcome::kPlaying, PlayerOutcome::kPlaying},
      {PlayerOp::kStart, "Start", PlayerOutcome::kNotPlaying, PlayerOutcome::kNotPlaying},
      {PlayerOp::kStart, "Start", PlayerOutcome::kPlaylistMissing, PlayerOutcome::kPlaylistMissing},
      {PlayerOp::kSetVolume, "PutVolume", PlayerOutcome::kFailed, PlayerOutcome::kFailed},
      {PlayerOp::kRestoreVolume, "PutVolume", PlayerOutcome::kDone, PlayerOutcome::kDone},
      {PlayerOp::kPause, "Pause", PlayerOutcome::kDone, PlayerOutcome::kDone},
      {PlayerOp::kPlay, "Play", PlayerOutcome::kFailed, PlayerOutcome::kFailed},
      {PlayerOp::kCheckPlayback, "CheckPlayback", PlayerOutcome::kPlaying, PlayerOutcome::kPlaying},
      {PlayerOp::kCheckPlayback, "CheckPlayback", PlayerOutcome::kNotPlaying, PlayerOutcome::kNotPlaying},
      {PlayerOp::kSnooze, "Snooze", PlayerOutcome::kDone, PlayerOutcome::kDone},
      {PlayerOp::kStop, "Stop", PlayerOutcome::kFailed, PlayerOutcome::kFailed},
  };
  Thread();
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    m_script->Set(c.operation, {c.backend});
    const std::vector<PlayerResult> before = m_results.All();
    EXPECT_EQ(Run({Request(c.op, 40, 31)}), std::vector{c.expected});
    const PlayerResult result = m_results.All().back();
    EXPECT_EQ(result.op, c.op);
    EXPECT_EQ(result.id, 40u);
    // Back to the defaults, as later cases use the same operations.
    m_script->Set(c.operation, {});
  }
  EXPECT_EQ(m_script->MadeCount(), 1);
}

// 64 is the volume the script starts with. The second start must carry no value rather than a
// stale 64 from the first.
TEST_F(PlayerThreadTest, StartReportsTheVolumeReadOnlyWhenAskedToReadIt) {
  Thread();
  PlayerRequest start = Request(PlayerOp::kStart, 1);
  start.readVolume = true;
  Run({start});
  start.readVolume = false;
  start.id = 2;
  Run({start});
  const std::vector<PlayerResult> results = m_results.All();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].volumeBefore, 64);
  EXPECT_EQ(results[1].volumeBefore, std::nullopt);
}

// A start whose activation failed leaves nothing held, so the Stop behind it gets kNotRunning and
// adds no line. The let-go is still passed on. Later the same backend, still number 1, activates
// again.
TEST_F(PlayerThreadTest, PlayerFoundGoneOrNeverStartedLeavesLaterRequestsNotRunning) {
  m_script->Set("Activate", {PlayerOutcome::kFailed});
  Thread();
  EXPECT_EQ(Run({Request(PlayerOp::kStart, 1), Request(PlayerOp::kStop, 2), Request(PlayerOp::kLetGo, 3)}),
            (std::vector{PlayerOutcome::kFailed, PlayerOutcome::kNotRunning, PlayerOutcome::kDone}));
  m_script->Set("Activate", {});
  EXPECT_EQ(Run({Request(PlayerOp::kStart, 4), Request(PlayerOp::kLetGo, 5), Request(PlayerOp::kSnooze, 6)}),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kNotRunning}));
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:LetGo", "1:Activate", "1:Start", "1:LetGo"}));
}

// Volumes outside 0 to 100 are answered kDone without a call, and an unknown operation kFailed. An
// exception from the backend becomes kFailed too, and the thread goes on: the volume of 100 behind
// it still reaches the player.
TEST_F(PlayerThreadTest, RequestsThatAreNoneOfOursAreAnsweredWithoutTouchingThePlayer) {
  Thread();
  Run({Request(PlayerOp::kStart, 1)});
  m_script->Set("Pause", {.throws = true});
  EXPECT_EQ(Run({Request(PlayerOp::kSetVolume, 2, -1), Request(PlayerOp::kSetVolume, 3, 101),
                 Request(PlayerOp::kRestoreVolume, 4, 1000), Request(static_cast<PlayerOp>(42), 5),
                 Request(PlayerOp::kPause, 6), Request(PlayerOp::kSetVolume, 7, 100)}),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kFailed,
                         PlayerOutcome::kFailed, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Start", "1:Pause", "1:PutVolume 100"}));
}

// The thread must survive the factory's exception and go on answering. A let-go succeeds because
// nothing is held.
TEST_F(PlayerThreadTest, ABackendThatCannotBeMadeStartsNothingAndFailsWhatWouldStartIt) {
  m_script->factoryThrows = true;
  Thread();
  EXPECT_EQ(Run({Request(PlayerOp::kPrepare, 1), Request(PlayerOp::kStart, 2), Request(PlayerOp::kPlay, 3),
                 Request(PlayerOp::kLetGo, 4)}),
            (std::vector{PlayerOutcome::kFailed, PlayerOutcome::kFailed, PlayerOutcome::kNotRunning,
                         PlayerOutcome::kDone}));
}

// Ids run from 0 in the order submitted, so the result at index i must have id i. Volumes are id %
// 101, which keeps them within 0 to 100: id 101 gives 0.
TEST_F(PlayerThreadTest, RequestsAreCarriedOutAndAnsweredInTheOrderTheyCame) {
  Thread();
  std::vector<PlayerRequest> requests{Request(PlayerOp::kStart, 0)};
  Strings expected{"1:Activate", "1:Start"};
  for (std::uint32_t id = 1; id < 300; ++id) {
    requests.push_back(Request(PlayerOp::kSetVolume, id, id % 101));
    expected.push_back("1:PutVolume " + std::to_string(id % 101));
  }
  // Submitted from two threads in turn, as the window thread and a worker might.
  Run({requests.begin(), requests.begin() + 150});
  // Started after the first half has been answered, so the order across the two threads is fixed
  // even though both submit.
  std::thread other([&] {
    for (auto it = requests.begin() + 150; it != requests.end(); ++it) m_thread->Submit(*it);
  });
  other.join();
  ASSERT_TRUE(m_results.WaitFor(requests.size()));
  const std::vector<PlayerResult> results = m_results.All();
  for (std::uint32_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].id, i);
  EXPECT_EQ(m_script->Lines(), expected);
}

// Just the deadline of a call can run out here. The first thread is given up in Pause, and the
// fresh one holds no player: Play is answered kNotRunning, Start activates one, and the last Play
// reaches it.
TEST_F(PlayerThreadTest, ACallPastItsDeadlineTimesOutAndAFreshThreadWithoutAPlayerServesTheRest) {
  m_script->Set("Pause", {.stuck = true});
  Thread({.activation = 60s, .call = 200ms});
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kPause, 2));
  m_thread->Submit(Request(PlayerOp::kPlay, 3));
  m_thread->Submit(Request(PlayerOp::kStart, 4));
  m_thread->Submit(Request(PlayerOp::kPlay, 5));
  ASSERT_TRUE(m_results.WaitFor(5));
  EXPECT_EQ(m_results.Outcomes(), (std::vector{PlayerOutcome::kDone, PlayerOutcome::kTimedOut, PlayerOutcome::kNotRunning,
                                               PlayerOutcome::kDone, PlayerOutcome::kDone}));
  EXPECT_EQ(m_results.All()[1].id, 2u);
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Start", "1:Pause", "2:Activate", "2:Start", "2:Play"}))
      << "the player thread stuck in Pause must get nothing more";
  EXPECT_EQ(m_script->EndedCount(), 0) << "the stuck thread's backend went while its call was running";

  // The stuck call comes back: its thread lets go and ends, and its answer is heard by nobody.
  m_script->Open();
  // Waits for the old backend to end first, so a late answer would have had its chance to be told
  // before the results are counted.
  ASSERT_TRUE(m_script->WaitEnded(1));
  EXPECT_TRUE(m_thread->Drain(kPatience));
  EXPECT_EQ(m_results.All().size(), 5u) << "a late answer of an abandoned thread was told";
  m_thread->Submit(Request(PlayerOp::kStop, 6));
  ASSERT_TRUE(m_results.WaitFor(6));
  EXPECT_EQ(m_results.Outcomes().back(), PlayerOutcome::kDone) << "the fresh thread holds the player it started";
}

// Activation takes 400 ms where a call may take 300, so it must be measured against the other
// deadline. Snooze takes 4 * 150 = 600 ms altogether, but each call starts its own 300 ms. One
// backend made shows that no thread was given up.
TEST_F(PlayerThreadTest, StartingThePlayerHasTheLongDeadlineAndEachCallItsOwn) {
  // Activation slower than a call may take, and a request of calls that together take longer.
  m_script->Set("Activate", {.each = 400ms});
  m_script->Set("Snooze", {.calls = 4, .each = 150ms});
  Thread({.activation = 10s, .call = 300ms});
  EXPECT_EQ(Run({Request(PlayerOp::kPrepare, 1), Request(PlayerOp::kSnooze, 2)}),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->MadeCount(), 1);
}

// The call deadline is far longer, so the timeout can come from the activation's own. The requests
// behind it find no player, and the let-go is done all the same.
TEST_F(PlayerThreadTest, AnActivationStuckPastItsDeadlineTimesOut) {
  m_script->Set("Activate", {.stuck = true});
  Thread({.activation = 300ms, .call = 60s});
  EXPECT_EQ(Run({Request(PlayerOp::kStart, 1), Request(PlayerOp::kStop, 2), Request(PlayerOp::kLetGo, 3)}),
            (std::vector{PlayerOutcome::kTimedOut, PlayerOutcome::kNotRunning, PlayerOutcome::kDone}));
}

// First a player busy for 250 ms of a 2 s deadline, which has to succeed after retries, then one
// that stays busy, which has to be refused before 2 s are over, or the thread would be abandoned
// and its player lost.
TEST_F(PlayerThreadTest, ABusyPlayerIsRetriedWithinTheDeadlineThenRefusedOnTheSameThread) {
  Thread({.activation = 60s, .call = 2s});
  Run({Request(PlayerOp::kStart, 1)});

  m_script->Set("Play", {.busyFor = 250ms});
  EXPECT_EQ(Run({Request(PlayerOp::kPlay, 2)}), std::vector{PlayerOutcome::kDone});
  Strings lines = m_script->Lines();
  EXPECT_GE(std::count(lines.begin(), lines.end(), "1:retry"), 2) << "a busy player is tried again";

  m_script->Set("Stop", {.busyForever = true});
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Run({Request(PlayerOp::kStop, 3), Request(PlayerOp::kPause, 4)}),
            (std::vector{PlayerOutcome::kRefused, PlayerOutcome::kDone}))
      << "a player busy for good is refused before its deadline takes the thread for stuck";
  // Bounds the refusal from below: giving up in less than a second would waste most of the 2 s in
  // which the player might have answered.
  EXPECT_GE(Clock::now() - start, 1s) << "retries must go on for most of the deadline";
  lines = m_script->Lines();
  EXPECT_EQ(lines.back(), "1:Pause") << "the same thread, with its player, goes on";
}

// After the first refusal the script still makes the other two calls. Each of them is busy too but
// must get no pause to retry with, or one request could hold the queue for three deadlines.
TEST_F(PlayerThreadTest, OnceACallOfARequestGaveUpItsOtherCallsAreNotRetried) {
  Thread({.activation = 60s, .call = 1s});
  Run({Request(PlayerOp::kStart, 1)});
  m_script->Set("Snooze", {.calls = 3, .busyForever = true, .goesOn = true});
  const std::size_t before = m_script->Lines().size();
  EXPECT_EQ(Run({Request(PlayerOp::kSnooze, 2)}), std::vector{PlayerOutcome::kRefused});
  const Strings lines = m_script->Lines();
  // Counts just the lines added by this request.
  const auto retries = std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), "1:retry");
  EXPECT_GE(retries, 1);
  EXPECT_LE(retries, 7) << "three calls each retried to their deadline: one deadline's worth at most";

  // The next request retries afresh.
  m_script->Set("Play", {.busyFor = 150ms});
  EXPECT_EQ(Run({Request(PlayerOp::kPlay, 3)}), std::vector{PlayerOutcome::kDone});
}

// The requests are not waited for before Shutdown, so all four answers must come from the work
// done within it. Afterwards a new request is dropped, Drain has nothing to wait for, and a second
// Shutdown does no harm.
TEST_F(PlayerThreadTest, ShutdownLetsWhatIsQueuedFinishAndLetsGoOfThePlayerBeforeItReturns) {
  Thread();
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kStop, 2));
  m_thread->Submit(Request(PlayerOp::kRestoreVolume, 3, 40));
  m_thread->Submit(Request(PlayerOp::kLetGo, 4));
  m_thread->Shutdown(kPatience);
  EXPECT_EQ(m_results.Outcomes(),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->EndedCount(), 1) << "an idle thread is ended and joined";
  m_thread->Submit(Request(PlayerOp::kStart, 5));
  EXPECT_TRUE(m_thread->Drain(0ms));
  m_thread->Shutdown(kPatience);
  EXPECT_EQ(m_results.All().size(), 4u) << "a request after shutdown is dropped";
  EXPECT_EQ(m_script->MadeCount(), 1);
}

// The watchdog opens the gate if Shutdown hangs, so a failure shows as Cancel returning true
// instead of a test that never ends. The stuck Pause gets no answer either, since nothing may be
// told after Shutdown has returned.
TEST_F(PlayerThreadTest, ShutdownWithACallStuckReturnsWithoutItAndTellsNothingAfter) {
  m_script->Set("Pause", {.stuck = true});
  Thread({.activation = 60s, .call = 60s});
  Watchdog watchdog(kPatience, [&script = *m_script] { script.Open(); });
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kPause, 2));
  m_thread->Submit(Request(PlayerOp::kStop, 3));
  // Makes sure that the thread is inside Pause before the shutdown; otherwise the Pause might
  // still be waiting in the queue.
  ASSERT_TRUE(m_script->WaitForLine("1:Pause"));
  EXPECT_FALSE(m_thread->Drain(50ms));
  m_thread->Shutdown(200ms);
  EXPECT_FALSE(watchdog.Cancel()) << "Shutdown waited for the stuck call";
  EXPECT_EQ(m_script->EndedCount(), 0);

  m_script->Open();
  ASSERT_TRUE(m_script->WaitAllEnded());
  EXPECT_EQ(m_results.Outcomes(), std::vector{PlayerOutcome::kDone}) << "the sink was called after Shutdown";
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Start", "1:Pause"})) << "Stop was dropped at the limit";
}

// The same promise for the destructor without a Shutdown before it. TearDown opens the gate and
// waits for the thread left behind.
TEST_F(PlayerThreadTest, DestroyingItWithACallStuckReturnsWithoutIt) {
  m_script->Set("Snooze", {.stuck = true});
  Thread({.activation = 60s, .call = 60s});
  Watchdog watchdog(kPatience, [&script = *m_script] { script.Open(); });
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kSnooze, 2));
  ASSERT_TRUE(m_script->WaitForLine("1:Snooze"));
  m_thread.reset();
  EXPECT_FALSE(watchdog.Cancel()) << "the destructor waited for the stuck call";
}

// Here the call's deadline of 200 ms runs out well within the shutdown's limit, so timeouts must
// still be watched while it waits. The fresh thread has no player, so Stop and the volume are
// answered kNotRunning.
TEST_F(PlayerThreadTest, ADeadlinePassedDuringShutdownHandsTheRestToAFreshThread) {
  m_script->Set("Pause", {.stuck = true});
  Thread({.activation = 60s, .call = 200ms});
  Watchdog watchdog(kPatience, [&script = *m_script] { script.Open(); });
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kPause, 2));
  m_thread->Submit(Request(PlayerOp::kStop, 3));
  m_thread->Submit(Request(PlayerOp::kRestoreVolume, 4, 50));
  m_thread->Submit(Request(PlayerOp::kLetGo, 5));
  // Half of the watchdog's time, so a shutdown that keeps to its limit returns before the watchdog
  // goes off.
  m_thread->Shutdown(kPatience / 2);
  EXPECT_FALSE(watchdog.Cancel());
  EXPECT_EQ(m_results.Outcomes(), (std::vector{PlayerOutcome::kDone, PlayerOutcome::kTimedOut, PlayerOutcome::kNotRunning,
                                               PlayerOutcome::kNotRunning, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->MadeCount(), 2);
}

// Begun, a shutdown waits for nothing: the thread carries out what is queued by itself (a
// let-go of the player above all), tells nobody, and ends; a later Shutdown waits for that end.
TEST_F(PlayerThreadTest, BeginShutdownReturnsAtOnceAndTheThreadFinishesWhatIsQueuedByItself) {
  // The call is stuck but its deadline is 60 s, so the thread is not given up and can go on with
  // the queue once the gate opens.
  m_script->Set("List", {.stuck = true});
  Thread({.activation = 60s, .call = 60s});
  Watchdog watchdog(kPatience, [&script = *m_script] { script.Open(); });
  m_thread->Submit(Request(PlayerOp::kListPlaylists, 1));
  m_thread->Submit(Request(PlayerOp::kLetGo, 2));
  ASSERT_TRUE(m_script->WaitForCall("1:List"));
  m_thread->BeginShutdown(kPatience);
  // Submitted after the shutdown began, so it must be dropped: no Start appears in the lines
  // checked at the end.
  m_thread->Submit(Request(PlayerOp::kStart, 3));
  // Drain is allowed as long as the watchdog, which was set earlier and would go off first. It
  // therefore has to return false early, without waiting for the stuck call.
  EXPECT_FALSE(m_thread->Drain(kPatience)) << "the stuck call was not waiting";
  EXPECT_FALSE(watchdog.Cancel()) << "a shutdown begun waited for the call";
  EXPECT_EQ(m_script->EndedCount(), 0);

  // The call comes back: the let-go queued behind it is made, and the thread has ended (its
  // backend with it) when Shutdown returns.
  m_script->Open();
  m_thread->Shutdown(kPatience);
  EXPECT_EQ(m_script->EndedCount(), 1) << "Shutdown did not wait for the end it began";
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:List", "1:LetGo"})) << "the let-go queued was not made";
  EXPECT_TRUE(m_results.All().empty()) << "told after the shutdown began";
  EXPECT_TRUE(m_results.Events().empty());
}

// A limit of 0 ms leaves no time for the queue. Unlike the test before, where the let-go was still
// made, Stop and LetGo are dropped here along with the wait for Pause.
TEST_F(PlayerThreadTest, BeginShutdownLeavesACallStuckPastTheLimitToItAndDropsTheRest) {
  m_script->Set("Pause", {.stuck = true});
  Thread({.activation = 60s, .call = 60s});
  Watchdog watchdog(kPatience, [&script = *m_script] { script.Open(); });
  m_thread->Submit(Request(PlayerOp::kStart, 1));
  m_thread->Submit(Request(PlayerOp::kPause, 2));
  m_thread->Submit(Request(PlayerOp::kStop, 3));
  m_thread->Submit(Request(PlayerOp::kLetGo, 4));
  ASSERT_TRUE(m_script->WaitForCall("1:Pause"));
  ASSERT_TRUE(m_results.WaitFor(1));  // the start's answer, told before the shutdown began
  m_thread->BeginShutdown(0ms);
  // Its end comes at the limit, with the stuck thread left to its call.
  m_thread.reset();
  EXPECT_FALSE(watchdog.Cancel()) << "the shutdown waited for the stuck call";
  // Past the limit the thread is given up; once its call comes back it makes no other.
  const auto until = Clock::now() + kPatience;
  while (!m_script->GivenUp() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(m_script->GivenUp()) << "the stuck thread was never given up";
  // Opened after the thread was given up. Opened sooner, the call could return in time and the
  // thread could go on to the Stop behind it.
  m_script->Open();
  ASSERT_TRUE(m_script->WaitAllEnded());
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Start", "1:Pause"})) << "what waited went on after the limit";
  EXPECT_EQ(m_results.Outcomes(), std::vector{PlayerOutcome::kDone});
}

// Nothing queued, the thread idle or never started: it ends at once, with its player let go of.
TEST_F(PlayerThreadTest, BeginShutdownOfAnIdleOrUnusedThreadEndsItByItself) {
  // The unused round shows that a backend is made on the first request and not with the thread:
  // its count stays the same.
  for (const bool used : {true, false}) {
    SCOPED_TRACE(used ? "idle" : "never used");
    // The script is shared by both rounds, so the count is compared with its value at the start of
    // the round.
    const int made = m_script->MadeCount();
    Thread();
    if (used) {
      ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
    }
    m_thread->BeginShutdown(kPatience);
    m_thread.reset();
    ASSERT_TRUE(m_script->WaitAllEnded());
    EXPECT_EQ(m_script->MadeCount(), made + (used ? 1 : 0));
  }
}

// Four plays of 50 ms each follow the start, so Drain has to wait about 200 ms. Asked again with
// no time at all it succeeds, as nothing is left.
TEST_F(PlayerThreadTest, DrainWaitsUntilEveryRequestSoFarIsAnswered) {
  m_script->Set("Play", {.each = 50ms});
  Thread();
  for (std::uint32_t id = 0; id < 5; ++id) m_thread->Submit(Request(id == 0 ? PlayerOp::kStart : PlayerOp::kPlay, id));
  EXPECT_TRUE(m_thread->Drain(kPatience));
  EXPECT_EQ(m_results.All().size(), 5u);
  EXPECT_TRUE(m_thread->Drain(0ms)) << "nothing waits";
}

}  // namespace

// The player's events: told in order with the answers, requests held while it defers calls, and
// a player that quits let go of at once.
TEST_F(PlayerThreadTest, AnEventDuringARequestIsToldBeforeItsAnswer) {
  Thread();
  // The event is announced inside Start, after its call and before it returns, so it has to be
  // told first.
  m_script->Set("Start", {.outcome = PlayerOutcome::kPlaying, .announces = PlayerEventKind::kPlayingStarted});
  Run({Request(PlayerOp::kStart, 1)});
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kPlayingStarted));
  // Events and answers share this list in the order told; an entry whose event is kNone is an
  // answer.
  const std::vector<PlayerResult> sequence = m_results.Sequence();
  ASSERT_EQ(sequence.size(), 2u);
  EXPECT_EQ(sequence[0].event, PlayerEventKind::kPlayingStarted);
  EXPECT_EQ(sequence[1].event, PlayerEventKind::kNone);
  EXPECT_EQ(sequence[1].id, 1u);
  EXPECT_EQ(sequence[1].outcome, PlayerOutcome::kPlaying);
}

TEST_F(PlayerThreadTest, WhileThePlayerDefersCallsRequestsWaitUnsentThenGoInOrder) {
  Thread();
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  // The flag is set before the announcement, so the thread already sees the player as deferring
  // when the event reaches it.
  m_script->deferring = true;
  m_script->Announce(PlayerEventKind::kCallsDeferred, 1);
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kCallsDeferred));
  EXPECT_EQ(m_results.Events().back().eventValue, 1);
  m_thread->Submit(Request(PlayerOp::kSetVolume, 2, 40));
  m_thread->Submit(Request(PlayerOp::kStop, 3));
  // The wait of 300 ms gives a request that is wrongly sent time to appear in the log.
  EXPECT_FALSE(m_thread->Drain(300ms)) << "the requests did not wait";
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Prepare"})) << "a request reached a player deferring calls";
  // Answered again: what waited goes, in order, after the event that let it go.
  m_script->deferring = false;
  m_script->Announce(PlayerEventKind::kCallsAnswered);
  ASSERT_TRUE(m_results.WaitFor(3));
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Prepare", "1:PutVolume 40", "1:Stop"}));
  std::vector<std::uint32_t> order;
  for (const PlayerResult& told : m_results.Sequence()) order.push_back(told.event == PlayerEventKind::kNone ? told.id : 0);
  // An event is written as 0: the prepare's answer, deferred, answered, and then the two held
  // requests.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 0, 2, 3}));
}

TEST_F(PlayerThreadTest, APlayerThatQuitsIsLetGoOfAtOnceAndNextTimeStartedAfresh) {
  Thread();
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  // Set before the announcement, so the thread finds QuitAnnounced true when it looks at the
  // player because of the event.
  m_script->quitting = true;
  m_script->Announce(PlayerEventKind::kQuitAsked);
  ASSERT_TRUE(m_script->WaitForLine("1:LetGo")) << "the player that quits was held on to";
  ASSERT_TRUE(m_thread->Drain(kPatience));
  // The thread makes this let-go by itself. An answer for it would have no request that the caller
  // could match it with.
  EXPECT_EQ(m_results.All().size(), 1u) << "the thread's own let-go is nobody's request";
  EXPECT_EQ(m_results.EventKinds(), std::vector{PlayerEventKind::kQuitAsked});
  // Let go of: a Stop starts nothing, a Start starts a player afresh.
  EXPECT_EQ(Run({Request(PlayerOp::kStop, 2), Request(PlayerOp::kStart, 3)}),
            (std::vector{PlayerOutcome::kNotRunning, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Prepare", "1:LetGo", "1:Activate", "1:Start"}));
}

TEST_F(PlayerThreadTest, AQuitComesBeforeWhatWaits) {
  Thread();
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  // It defers calls while it quits: the held Stop goes after the let-go, to no player.
  m_script->deferring = true;
  m_thread->Submit(Request(PlayerOp::kStop, 2));
  // Quitting is set before deferring is cleared, so there is no moment in which the thread sees an
  // ordinary player and sends it the held Stop.
  m_script->quitting = true;
  m_script->deferring = false;
  m_script->Announce(PlayerEventKind::kQuitting);
  ASSERT_TRUE(m_results.WaitFor(2));
  EXPECT_EQ(m_results.All().back().outcome, PlayerOutcome::kNotRunning);
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Prepare", "1:LetGo"}));
}

TEST_F(PlayerThreadTest, AThreadGivenUpForStuckTellsNoMoreEvents) {
  // The Pause is given up after 200 ms, but its thread still sits at the gate with its backend
  // registered.
  Thread({.activation = 60s, .call = 200ms});
  m_script->Set("Pause", {.stuck = true});
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1), Request(PlayerOp::kPause, 2)}),
            (std::vector{PlayerOutcome::kDone, PlayerOutcome::kTimedOut}));
  // The stuck thread hears its player say something: nobody is told.
  m_script->Announce(PlayerEventKind::kPlayingStopped);
  EXPECT_EQ(Run({Request(PlayerOp::kStart, 3)}), std::vector{PlayerOutcome::kDone});
  EXPECT_TRUE(m_results.Events().empty());
}

// A request given up for stuck does nothing more; the fresh thread takes hold of a player that
// runs for what must reach it, and starts none.
TEST_F(PlayerThreadTest, AnAbandonedStartMakesNoLaterCallAndToldTheVolumeItRead) {
  // Just the first of three calls waits at the gate. When it comes back the other two would
  // follow, unless BeginCall turns them down.
  m_script->Set("Start", {.stuck = true, .stuckCall = 0, .calls = 3});
  m_script->serverRuns = true;
  Thread({.activation = 60s, .call = 200ms});
  PlayerRequest start = Request(PlayerOp::kStart, 1);
  start.readVolume = true;
  m_thread->Submit(start);
  m_thread->Submit(Request(PlayerOp::kStop, 2));
  ASSERT_TRUE(m_results.WaitFor(2));
  EXPECT_EQ(m_results.Outcomes(), (std::vector{PlayerOutcome::kTimedOut, PlayerOutcome::kDone}));
  // The volume read reached the ringing ahead of the start's (timed-out) answer.
  const std::vector<PlayerResult> sequence = m_results.Sequence();
  // Checked before the entries are read by index.
  ASSERT_GE(sequence.size(), 3u);
  EXPECT_EQ(sequence[0].event, PlayerEventKind::kVolumeRead);
  EXPECT_EQ(sequence[0].eventValue, 64);
  EXPECT_EQ(sequence[1].id, 1u);

  // The stuck call comes back: the rest of the start is never asked.
  m_script->Open();
  ASSERT_TRUE(m_script->WaitEnded(1));
  // Start appears once although it is made of three calls, so the second was not begun. The Stop
  // came from backend 2, which attached to the running server and activated nothing.
  EXPECT_EQ(m_script->Calls(), (Strings{"1:Activate", "1:Start", "2:Attach", "2:Stop"}));
}

// After a start that was given up, a player may or may not be running. A fresh thread must find
// out by attaching: with a server the request reaches it, and without one the answer is
// kNotRunning and no player is started.
TEST_F(PlayerThreadTest, AfterAnAbandonedStartAFreshThreadReachesARunningPlayerOnlyAndNeverStartsOne) {
  struct Case {
    const char* name;
    bool serverRuns;
  };
  for (const Case c : {Case{"server running", true}, Case{"no server", false}}) {
    for (const PlayerOp op : kOnlyIfRunning) {
      SCOPED_TRACE(testing::Message() << c.name << ", op " << static_cast<int>(op));
      // Each round has a script of its own, so its backends count from 1 and its gate starts shut.
      m_script = std::make_shared<Script>();
      m_script->Set("Start", {.stuck = true});
      m_script->serverRuns = c.serverRuns;
      Thread({.activation = 60s, .call = 100ms});
      PlayerRequest restore = Request(op, 2, 40);
      EXPECT_EQ(Run({Request(PlayerOp::kStart, 1), restore, Request(PlayerOp::kLetGo, 3)}),
                (std::vector{PlayerOutcome::kTimedOut, c.serverRuns ? PlayerOutcome::kDone : PlayerOutcome::kNotRunning,
                             PlayerOutcome::kDone}));
      const Strings calls = m_script->Calls();
      if (c.serverRuns) {
        // Activate, Start, Attach and the operation itself. The let-go is logged but is no call,
        // so it is not among them.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2], "2:Attach");
      } else {
        EXPECT_EQ(calls, (Strings{"1:Activate", "1:Start"})) << "a player was started, or one not running asked";
      }
      m_thread.reset();
      m_script->Open();
      // TearDown sees just the script that is current then, so each round waits here for its own
      // abandoned thread.
      EXPECT_TRUE(m_script->WaitAllEnded());
    }
  }
  // Letting go never takes hold of a player to let go of it.
  m_script = std::make_shared<Script>();
  m_script->serverRuns = true;
  Thread();
  EXPECT_EQ(Run({Request(PlayerOp::kLetGo, 1)}), std::vector{PlayerOutcome::kDone});
  EXPECT_TRUE(m_script->Calls().empty());
}

// How the player was let go of makes the difference. After a quit the server is still up, but a
// Stop must not attach to it. A new start ends that, and after a requested let-go a Stop attaches
// again.
TEST_F(PlayerThreadTest, APlayerThatQuitIsNotTakenHoldOfAgainForAStop) {
  m_script->serverRuns = true;  // still on its way out
  Thread();
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  m_script->quitting = true;
  m_script->Announce(PlayerEventKind::kQuitting);
  ASSERT_TRUE(m_script->WaitForLine("1:LetGo"));
  EXPECT_EQ(Run({Request(PlayerOp::kStop, 2), Request(PlayerOp::kStart, 3), Request(PlayerOp::kLetGo, 4),
                 Request(PlayerOp::kStop, 5)}),
            (std::vector{PlayerOutcome::kNotRunning, PlayerOutcome::kDone, PlayerOutcome::kDone, PlayerOutcome::kDone}));
  EXPECT_EQ(m_script->Calls(), (Strings{"1:Activate", "1:Prepare", "1:Activate", "1:Start", "1:Attach", "1:Stop"}))
      << "a Stop after a start and a let-go reaches the player that runs";
}

// Refused means that the player was too busy to answer, not that it is gone. If the thread let go
// of it, the requests behind would find nothing running. The volume restored goes through
// PutVolume.
TEST_F(PlayerThreadTest, ARefusedCallIsAnsweredRefusedAndThePlayerStaysHeld) {
  Thread({.activation = 60s, .call = 500ms});
  ASSERT_EQ(Run({Request(PlayerOp::kStart, 1)}), std::vector{PlayerOutcome::kDone});
  for (const char* operation : {"Pause", "Play", "CheckPlayback", "Stop", "PutVolume"}) {
    SCOPED_TRACE(operation);
    m_script->Set(operation, {.busyForever = true});
  }
  EXPECT_EQ(Run({Request(PlayerOp::kPause, 2), Request(PlayerOp::kPlay, 3), Request(PlayerOp::kCheckPlayback, 4),
                 Request(PlayerOp::kStop, 5), Request(PlayerOp::kRestoreVolume, 6, 40)}),
            (std::vector{PlayerOutcome::kRefused, PlayerOutcome::kRefused, PlayerOutcome::kRefused,
                         PlayerOutcome::kRefused, PlayerOutcome::kRefused}));
  const Strings lines = m_script->Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1:Activate"), 1) << "a refused player was taken for gone";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1:LetGo"), 0);
  EXPECT_EQ(m_script->MadeCount(), 1);
}

TEST_F(PlayerThreadTest, ADeferringPlayerWhoseServerDiesIsGoneWithinTheCheckAndTheQueueGoesOn) {
  // The call deadline of 5 s plays no part, as the held requests make no call. What finds the dead
  // server is the check every 300 ms.
  Thread({.activation = 60s, .call = 5s, .deferCheck = 300ms});
  ASSERT_EQ(Run({Request(PlayerOp::kPrepare, 1)}), std::vector{PlayerOutcome::kDone});
  m_script->deferring = true;
  m_script->Announce(PlayerEventKind::kCallsDeferred, 1);
  m_thread->Submit(Request(PlayerOp::kStop, 2));
  m_thread->Submit(Request(PlayerOp::kStart, 3));
  // Alive while it defers: looked at now and then, and nothing else happens.
  WaitUntil([&] { return m_script->aliveChecks >= 2; }, kPatience, 10ms);
  EXPECT_GE(m_script->aliveChecks.load(), 2) << "the server was not looked at while it deferred";
  EXPECT_EQ(m_results.All().size(), 1u);
  EXPECT_EQ(m_results.Events().size(), 1u);

  const Clock::time_point died = Clock::now();
  m_script->serverAlive = false;
  ASSERT_TRUE(m_results.WaitForEvent(PlayerEventKind::kGone));
  // One check interval plus 500 ms of slack for a slow machine.
  EXPECT_LE(Clock::now() - died, 300ms + 500ms) << "the dead server was found late";
  ASSERT_TRUE(m_results.WaitFor(3));
  // Letting go clears the deferring state, so the queue moves again. Stop finds no player, and
  // Start activates one on the same backend.
  EXPECT_EQ(m_results.Outcomes(), (std::vector{PlayerOutcome::kDone, PlayerOutcome::kNotRunning, PlayerOutcome::kDone}))
      << "the queued Stop went to no player, the Start started a fresh one";
  EXPECT_EQ(m_script->Lines(), (Strings{"1:Activate", "1:Prepare", "1:LetGo", "1:Activate", "1:Start"}));
  std::vector<std::uint32_t> order;
  for (const PlayerResult& told : m_results.Sequence()) order.push_back(told.event == PlayerEventKind::kNone ? told.id : 0);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 0, 2, 3})) << "deferred, gone, then the queue";
}

// The list ends at the playlist that cannot be read, so of four just the first two come back,
// their names and ids in step with each other.
TEST_F(PlayerThreadTest, ListingPlaylistsStartsThePlayerAndBringsBackWhatItListed) {
  m_script->playlists = 4;
  m_script->unreadable = 2;
  Thread();
  EXPECT_EQ(Run({Request(PlayerOp::kListPlaylists, 1)}), std::vector{PlayerOutcome::kDone});
  const PlayerResult listed = m_results.All().back();
  EXPECT_EQ(listed.names, (std::vector<std::wstring>{L"List 0", L"List 1"}));
  ASSERT_EQ(listed.ids.size(), 2u);
  EXPECT_EQ(listed.ids[1], (PlaylistIds{1, 1, 0, 1}));
  EXPECT_EQ(m_script->Calls(), (Strings{"1:Activate", "1:List"}));

  m_script->Set("List", {.stuck = true});
  Thread({.activation = 60s, .call = 200ms});
  EXPECT_EQ(Run({Request(PlayerOp::kListPlaylists, 2)}), std::vector{PlayerOutcome::kTimedOut});
  // A timed-out request brings no names, even though the backend fills its list once the gate
  // opens.
  EXPECT_TRUE(m_results.All().back().names.empty());
}

// The deadlines are upper bounds: the timed-out answer comes soon after the call's own
// deadline, never a whole default deadline later.
TEST_F(PlayerThreadTest, TheTimeoutAnswerComesWithinItsDeadline) {
  // Pins the defaults, so changing one of them has to be done on purpose here as well.
  const PlayerDeadlines defaults;
  EXPECT_EQ(defaults.activation, 30s);
  EXPECT_EQ(defaults.call, 5s);
  EXPECT_EQ(defaults.deferCheck, 5s);
  struct Case {
    const char* name;
    const char* operation;
    PlayerDeadlines deadlines;
    std::chrono::milliseconds bound;
  };
  // In each case the deadline not under test is 60 s, so an answer measured against the wrong one
  // would miss the upper bound by far.
  const Case cases[] = {
      {"a stuck call", "Pause", {.activation = 60s, .call = 300ms}, 300ms},
      {"a stuck activation", "Activate", {.activation = 500ms, .call = 60s}, 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_script = std::make_shared<Script>();
    Thread(c.deadlines);
    // A Pause reaches its call just with a player running, so that case starts one first. The
    // activation case must not, or there would be nothing left to activate.
    if (std::string(c.operation) == "Pause") {
      ASSERT_EQ(Run({Request(PlayerOp::kStart, 1)}), std::vector{PlayerOutcome::kDone});
    }
    m_script->Set(c.operation, {.stuck = true});
    const Clock::time_point asked = Clock::now();
    // The results log is kept across the cases, so it is counted from here.
    const std::size_t before = m_results.All().size();
    m_thread->Submit(Request(std::string(c.operation) == "Pause" ? PlayerOp::kPause : PlayerOp::kPrepare, 9));
    ASSERT_TRUE(m_results.WaitFor(before + 1));
    const auto took = Clock::now() - asked;
    EXPECT_EQ(m_results.Outcomes().back(), PlayerOutcome::kTimedOut);
    // Not early either: a call that still has time left must not be given up.
    EXPECT_GE(took, c.bound);
    EXPECT_LE(took, c.bound + 500ms) << "the timeout came late";
    m_thread.reset();
    m_script->Open();
    EXPECT_TRUE(m_script->WaitAllEnded());
  }
}
