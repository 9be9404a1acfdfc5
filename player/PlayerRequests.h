// What the ringing asks of the player and what comes back: plain values that cross from the
// window thread to the player's own thread and back as posted messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/PlaylistIds.h"

enum class PlayerOp : std::uint8_t {
  // Starts the player, minimises its window when asked and looks the playlist up, so that at the
  // minute only the playing is left. The playlist found stays with the player thread.
  kPrepare,
  // Plays the playlist (the one prepared when it was prepared for the same ids and name, else
  // found by its ids, else by its name): reads the
  // volume first when asked, silences it when asked, minimises when asked and not prepared.
  kStart,
  kSetVolume,  // value: 0..100
  kPause,
  kPlay,           // plays on after a pause, or after the playback check found it stopped
  kCheckPlayback,  // asks the player's state
  kSnooze,         // Play, NextTrack, Stop: the music stops with the player moved on by one track
  kStop,
  kRestoreVolume,  // value: the volume to put back; with readVolume, the one the last kStart read
  kLetGo,          // releases every object of the player and forgets the playlist found
  // Starts the player when it is not running and lists its playlists, in its order, at most
  // kMaxListedPlaylists of them; a playlist that cannot be read ends the list with what was read.
  kListPlaylists,
};

// A library that says it holds more playlists than this is read no further.
constexpr std::size_t kMaxListedPlaylists = 10000;

enum class PlayerOutcome : std::uint8_t {
  kDone,
  // kStart: the playlist was told to play and took it. kCheckPlayback: playing, or a player
  // that has no state to ask at all.
  kPlaying,
  // kStart: the playlist would not play. kCheckPlayback: stopped, or the state could not be read.
  kNotPlaying,
  kPlaylistMissing,  // kPrepare, kStart: found neither by its ids nor by its name
  // Every request but kPrepare and kStart: no player is held, so nothing was started for it.
  kNotRunning,
  // The player could not be started, or it is gone (its server ended or quit): nothing of it
  // is held any more.
  kFailed,
  // The player is there but refused the call, or stayed busy past the call's deadline: it may
  // still be playing, and is still held.
  kRefused,
  // A call passed its deadline: the thread that made it is abandoned, and later requests go to
  // a fresh one.
  kTimedOut,
};

// What the player announces by itself, through its events, between requests or during one.
enum class PlayerEventKind : std::uint8_t {
  kNone,            // no event: the result answers a request
  kPlayingStarted,  // a track started playing
  kPlayingStopped,  // a track stopped playing (also when paused)
  kCallsDeferred,   // every call waits (a dialog of the player's own shows); value: the reason
  kCallsAnswered,   // calls are answered again, or the player that deferred them was let go of
  kQuitting,        // the player is quitting; its objects have been let go
  // The user asked the player to quit (it would warn of the automation clients still connected);
  // its objects have been let go, so it quits without the warning.
  kQuitAsked,
  kVolumeChanged,  // value: the new volume
  // kStart read the volume from before anything changed it (value), ahead of the start's own
  // answer, so a start given up on later has still told it.
  kVolumeRead,
  // The player's server died while it deferred calls (or between requests); its objects have
  // been let go, as after a kill.
  kGone,
};

struct PlayerRequest {
  PlayerOp op = PlayerOp::kLetGo;
  std::uint32_t id = 0;  // the caller's, returned with the result
  long value = 0;        // kSetVolume, kRestoreVolume (outside 0..100: ignored, answered kDone)
  // kPrepare, kStart
  PlaylistIds ids;
  std::wstring name;
  bool shuffle = false;
  bool minimize = false;
  // Set: a music source of the user's own, played by Rousely itself; ids and name then mean
  // nothing to the player.
  std::optional<MusicSourceSpec> source;
  // kStart
  bool readVolume = false;  // read the volume before anything changes it
  bool silence = false;     // set the volume to 0 before playing (the ramp raises it)
};

struct PlayerResult {
  PlayerOp op = PlayerOp::kLetGo;
  std::uint32_t id = 0;
  PlayerOutcome outcome = PlayerOutcome::kDone;
  std::optional<long> volumeBefore;  // kStart with readVolume: the volume as it was
  // Not kNone: no request's answer but an event of the player's (op, id and outcome mean
  // nothing then), told in order with the answers.
  PlayerEventKind event = PlayerEventKind::kNone;
  long eventValue = 0;
  // kListPlaylists: the playlists listed, in the player's order (names[i] has ids[i]).
  std::vector<std::wstring> names;
  std::vector<PlaylistIds> ids;
};
