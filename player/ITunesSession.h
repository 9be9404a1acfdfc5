// The counted holder of iTunes' application object: the process-wide one, and one of its own for
// each thread that owns a player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/Automation.h"
#include "player/PlaylistIds.h"

// A playlist looked up ahead of playing it; how it was found decides how it is started.
struct FoundPlaylist {
  DispatchObject playlist;
  bool byIds = false;
};

// What COM answers for an object whose server process has ended or crashed.
bool ServerGone(HRESULT hr);
// A busy or refusing server's answer: the call may succeed if it is made again later.
bool CallRejected(HRESULT hr);
// A call this thread may not make just now (it owes an answer to a message another thread sent).
bool CallRefused(HRESULT hr);

// What the player's state read as.
struct PlayerStateReading {
  // False only for a player that has no such member at all (it does not know the name).
  bool hasMember = true;
  // 0 stopped, 1 playing, 2 fast-forward, 3 rewind; nothing when it could not be read.
  std::optional<long> state;
};

// Every user brackets its iTunes calls between Acquire and Release; iTunes' application object
// exists only while at least one user holds the session. Each session is used from one thread:
// the process-wide one from the main thread, one made by an owner from that owner's thread.
class ITunesSession {
 public:
  static ITunesSession& Instance();

  // A session of the caller's own, for the thread that makes it (which must be in an apartment).
  ITunesSession();
  ~ITunesSession();
  ITunesSession(const ITunesSession&) = delete;
  ITunesSession& operator=(const ITunesSession&) = delete;

  // Counts one user in, starting iTunes for the first one.
  // Throws wruntime_error "couldn't start itunes interface" and leaves the count alone on failure.
  void Acquire();
  // Acquire with an application object the caller already has (taken over from another
  // apartment): nothing is started. Ignored while the session holds one.
  void Adopt(DispatchObject app);
  // Counts one user out; the last one lets go of the application object. Unbalanced calls do nothing.
  void Release();
  int UserCount() const;
  // True once a call found the player's server gone (ended or crashed) since the application
  // object was made; every later call to it fails. The next Acquire from idle starts a fresh one.
  bool Lost() const;
  // Asks the player's server a question that changes nothing; false (and Lost) when it is gone.
  // Caller holds the session.
  bool Alive();
  // False when COM refuses this thread's calls just now (it owes a message another thread sent
  // its answer while inside a call to the player). Caller holds the session.
  bool CallsAllowed();

  // The compound operations. All but SetVolume need the caller to hold the session.
  void MinimizeWindow();
  // True when the playlist was found (by its ids, else by its name) and told to play.
  bool PlayPlaylist(const PlaylistIds& ids, const std::wstring& name, bool shuffle);
  // The lookup half of PlayPlaylist: asks nothing that plays or changes anything. Caller holds
  // the session and keeps it held while it keeps the result.
  std::optional<FoundPlaylist> FindPlaylist(const PlaylistIds& ids, const std::wstring& name);
  // The playing half: starts a playlist found earlier, as PlayPlaylist would have. True when
  // the playlist took PlayFirstTrack.
  bool PlayFound(FoundPlaylist& found, bool shuffle);
  // Acquires and releases by itself; values above 100 (negatives included) are ignored.
  void SetVolume(std::uint32_t volume);
  // Whether the playlist is there, found as PlayPlaylist would find it, without playing anything;
  // nothing when the player could not say. Caller holds the session.
  std::optional<bool> HasPlaylist(const PlaylistIds& ids, const std::wstring& name);
  // The player's volume 0..100; nothing when it could not be read. Caller holds the session.
  std::optional<long> SoundVolume();
  // Appends to both lists in iTunes' order, skipping the library itself and the party shuffle,
  // at most `most` of them (a server may say it holds any number). Caller holds the session.
  void ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids,
                     std::size_t most = static_cast<std::size_t>(-1));

  // Player commands for users that hold the session; their results do not matter to anyone.
  void Play();
  void Pause();
  void Stop();
  void NextTrack();
  void PutSoundVolume(long volume);
  // The player's state: 0 stopped, 1 playing, 2 fast-forward, 3 rewind; nothing when the player
  // does not answer (no such property, or the call failed).
  std::optional<long> PlayerState();
  // The same question, telling a player without the member from one that failed to answer.
  PlayerStateReading ReadPlayerState();

  // iTunes' application object; empty while nobody holds the session.
  DispatchObject m_app;

 private:
  std::optional<FoundPlaylist> FindById(const PlaylistIds& ids);
  std::optional<FoundPlaylist> FindByName(const std::wstring& name);
  // Notes a result that says the server is gone, and passes it on.
  HRESULT Checked(HRESULT hr);

  mutable CRITICAL_SECTION m_lock;
  std::int32_t m_users = 0;
  bool m_lost = false;
};

// One bracketed use of a session (the process-wide one unless told): acquired on construction
// (which may throw, see Acquire), released on every way out of the scope.
class SessionUse {
 public:
  explicit SessionUse(ITunesSession& session = ITunesSession::Instance()) : m_session(session) { m_session.Acquire(); }
  ~SessionUse() { m_session.Release(); }
  SessionUse(const SessionUse&) = delete;
  SessionUse& operator=(const SessionUse&) = delete;

 private:
  ITunesSession& m_session;
};
