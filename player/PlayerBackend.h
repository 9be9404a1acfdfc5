// What a player thread asks of the player: one synchronous call per request, made on that thread.
// The COM backend talks to iTunes; tests hand in their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/PlayerRequests.h"

// Times a backend's calls to the player. Each call has a deadline of its own from the moment it
// begins; a call still running at its deadline is given up for stuck, with its thread.
class CallWatch {
 public:
  enum class Kind : std::uint8_t {
    kActivation,  // starting the player: the long deadline
    kCall,        // any other call: the short one
  };
  // A call begins now. Code between calls runs under the deadline of the call before it.
  // False once the thread has been given up for stuck: the call must not be made, and the
  // request ends without another call to the player.
  virtual bool BeginCall(Kind kind) = 0;
  // The same question without beginning a call: true once the thread was given up for stuck
  // inside a request (or a shutdown left it there).
  virtual bool Abandoned() = 0;
  // A slot the player thread keeps across its threads, for what one leaves to the next (the
  // backend's own business: the player it held, say): puts `left` there and returns what was
  // there. Emptied, unread, when the player thread ends.
  virtual std::shared_ptr<void> ExchangeLeft(std::shared_ptr<void> left) = 0;
  // The player refused the current call as busy: how long to wait before making it again, or
  // nothing once too little of its deadline is left for another try. After one call of a
  // request has given up, the rest of the request gets no retries either.
  virtual std::optional<std::chrono::milliseconds> RetryAfter() = 0;
  // The player announced something by itself: it is told in order with the results, and the
  // thread asks the backend again (Deferring, QuitAnnounced) once its current wait or request is
  // over. Any thread may call it; an abandoned thread's announcements are dropped.
  virtual void Announce(PlayerEventKind event, long value) = 0;
  // Only the thread's second question, with nobody told: for the news of a player that stands by
  // (PlayerBackend::StandBy), which is the backend's business alone. Any thread may call it.
  virtual void Wake() {}

 protected:
  ~CallWatch() = default;
};

// One per player thread, made and destroyed on that thread. Requests come one at a time; only
// kPrepare, kStart and kListPlaylists may start the player. For the others, while Running() is
// false, the player thread asks Attach() (never kLetGo) and answers kNotRunning itself when
// that holds no player.
class PlayerBackend {
 public:
  virtual ~PlayerBackend() = default;

  // Whether the player's application object is held.
  virtual bool Running() const = 0;
  // The player said it defers every call: requests wait in the queue, unsent, until it answers
  // again (or quits).
  virtual bool Deferring() const { return false; }
  // The player said it quits: the thread lets go of it (LetGoOfQuitting) before anything else.
  virtual bool QuitAnnounced() const { return false; }
  // Lets go of the player that said it quits. A backend with music of another player beside it
  // lets go of the quitting one only.
  virtual void LetGoOfQuitting() { LetGo(); }
  // Another backend of the same thread plays now (true), or this one is asked again (false).
  // Standing by, it tells nothing of its player's own news (through CallWatch::Wake, not
  // Announce, so that the thread still looks at Deferring and QuitAnnounced); asked again, it
  // tells what of it still holds. Called on the player thread.
  virtual void StandBy(bool standingBy) { (void)standingBy; }
  // Takes hold of a player whose server already runs (the one a thread given up for stuck
  // held), without ever starting one; false when none runs or it could not be reached.
  virtual bool Attach() { return false; }
  // Whether the server of the player held still runs, found without a call to it (a deferring
  // player answers none). Asked while the player defers calls.
  virtual bool ServerAlive() { return true; }

  // Every operation may also answer kRefused: the player is there, and still held, but refused
  // a call or stayed busy past the call's deadline. kFailed: it could not be started, or it is
  // gone, and nothing of it is held.
  // kDone, kPlaylistMissing or kFailed.
  virtual PlayerOutcome Prepare(const PlayerRequest& request) = 0;
  // kPlaying, kNotPlaying, kPlaylistMissing or kFailed; volumeBefore is set when read, and
  // announced (kVolumeRead) at once, before anything else is asked of the player.
  virtual PlayerOutcome Start(const PlayerRequest& request, std::optional<long>& volumeBefore) = 0;
  // The others answer kDone or kFailed; CheckPlayback kPlaying, kNotPlaying or kFailed.
  virtual PlayerOutcome PutVolume(long volume) = 0;
  virtual PlayerOutcome Pause() = 0;
  virtual PlayerOutcome Play() = 0;
  virtual PlayerOutcome CheckPlayback() = 0;
  virtual PlayerOutcome Snooze() = 0;
  virtual PlayerOutcome Stop() = 0;
  // Starts the player when needed and appends its playlists, at most kMaxListedPlaylists, in its
  // order; a playlist that cannot be read ends the list (kDone with what was read). kFailed
  // when the player could not be started or is gone.
  virtual PlayerOutcome ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids) = 0;
  // Releases every object of the player, the playlist found included.
  virtual void LetGo() = 0;
};

// Makes the backend of one player thread, on that thread; the watch outlives the backend.
using PlayerBackendFactory = std::function<std::unique_ptr<PlayerBackend>(CallWatch& watch)>;
