// The stand-in's state: the library it pretends to have, its journal and the calls it must fail.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace standin {

// A playlist, or a track (reachable only by its ids, and no playlist).
struct Item {
  long ids[4] = {0, 0, 0, 0};  // source, playlist, track, database
  std::wstring name;
  long repeat = 0;
  bool shuffle = false;
  bool isTrack = false;
};

// How a lookup that finds nothing answers.
enum class NotFound {
  Empty,       // S_OK with VT_EMPTY: what a type-library-driven server hands back
  NullObject,  // S_OK with a null VT_DISPATCH
  SFalse,      // S_FALSE with VT_EMPTY: what a hand-written Invoke may pass through
};

// How the player's PlayerState answers.
enum class PlayerStateMode {
  Playing,  // follows the calls: PlayFirstTrack and Play start playing, Pause and Stop stop
  Stopped,  // PlayFirstTrack leaves it stopped; Play starts it
  Never,    // always stopped, whatever it is told
  None,     // the application has no PlayerState member at all
};

// A call that fails or hangs after so many successes.
struct CallRule {
  // "SoundVolume" (get and put), "SoundVolume=" (put only), "Playlists.Item", "Playlist.Name"
  // (every playlist), "Playlist[Morning].Name", "Create" (the class factory)
  std::wstring key;
  long successes = 0;  // calls that still succeed before every later one fails or hangs
  DWORD delayMs = 0;   // a slow rule: how long each later call takes before it answers
};

class World {
 public:
  // Reads the file the registry names; a missing key or file gives an empty library and no journal.
  static std::shared_ptr<World> Load();

  void Log(const std::wstring& line) const;
  // Count the call against the rules; true when it must fail, or never return. A put is
  // also matched by its key with "=" added.
  bool Fails(const std::wstring& key, bool put = false);
  bool Hangs(const std::wstring& key, bool put = false);
  // How long the call must take before it answers (0: at once).
  DWORD Delay(const std::wstring& key, bool put = false);

  std::wstring journalPath;
  long volume = 50;
  bool minimized = false;
  NotFound notFound = NotFound::Empty;
  PlayerStateMode playerStateMode = PlayerStateMode::Playing;
  long playerState = 0;  // 0 stopped, 1 playing
  std::vector<Item> items;
  // Not negative: what Playlists.Count says, whatever the library holds; the playlists beyond the
  // library's are its own again, round and round, as a server that never runs out.
  long playlistCount = -1;
  bool events = true;  // false: the application has no connection point
  std::vector<CallRule> failures;
  std::vector<CallRule> hangs;
  std::vector<CallRule> slow;
};

// Appends one line (UTF-8) to a journal; each write opens and closes the file so a reader
// sees every line at once.
void AppendLine(const std::wstring& path, const std::wstring& line);

}  // namespace standin
