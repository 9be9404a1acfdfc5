// The driving side of the stand-in: register it, give it a library, read back what it was asked.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "player/PlaylistIds.h"

namespace standin {

// A playlist of the stand-in's library; a track answers GetITObjectByID but is no playlist.
struct LibraryEntry {
  PlaylistIds ids;
  std::wstring name;
  long repeat = 0;
  bool shuffle = false;
  bool track = false;
};

struct Config {
  std::wstring journal;
  long volume = 50;
  // How a lookup that finds nothing answers: "empty" (S_OK, VT_EMPTY), "null" (S_OK, null
  // VT_DISPATCH) or "sfalse" (S_FALSE).
  std::wstring notFound = L"empty";
  // How PlayerState answers: "playing" (follows PlayFirstTrack, Play, Pause and Stop), "stopped"
  // (PlayFirstTrack does not start it, Play does), "never" (always stopped), "none" (no member).
  std::wstring playerState = L"playing";
  // Calls that fail after so many successes: {"Playlist.Name", 2} fails the third Name call.
  std::vector<std::pair<std::wstring, long>> failures;
  // Calls that never return after so many successes: {"Playlist.PlayFirstTrack", 0} hangs
  // the first one, {"Create", 0} the activation, {"SoundVolume=", 3} the fourth volume put.
  std::vector<std::pair<std::wstring, long>> hangs;
  // Calls that take so long (ms) before they answer, after so many that answer at once:
  // {"Playlist.PlayFirstTrack", 3000, 0}.
  struct Slow {
    std::wstring key;
    long delayMs = 0;
    long successes = 0;
  };
  std::vector<Slow> slow;
  // False: the application has no connection point and fires no events.
  bool events = true;
  // Not negative: the number of playlists Playlists.Count reports; those beyond the library are
  // the library's again, round and round.
  long playlistCount = -1;
  std::vector<LibraryEntry> library;
};

// fakeitunes.exe beside the running program.
std::wstring StandInPath();
// Runs fakeitunes.exe with one argument ("/register", "/unregister") and waits for it.
bool RunStandIn(const wchar_t* argument);

// Writes the configuration file and points the stand-in's registry value at it, in the user's
// real key even while this process has HKEY_CURRENT_USER redirected (RegOverridePredefKey).
bool WriteConfig(const Config& config, const std::wstring& configFile);
void RemoveConfig();

// The journal's lines; none when it does not exist yet.
std::vector<std::wstring> ReadJournal(const std::wstring& path);
// The process id of the last "start <pid>" line, 0 when there is none.
DWORD LastServerPid(const std::vector<std::wstring>& journal);
// True when the process has ended (or never was) within the time.
bool WaitForProcessExit(DWORD pid, DWORD timeoutMs);
// Ends a server for good (TerminateProcess) and waits until it is gone; true when it ran and is
// gone now. A hung server ends only this way.
bool KillServer(DWORD pid);

// Waits until some journal line, from line `from` on, is `line`; or, when `line` ends in "*",
// starts with what comes before it. Returns that line's index, or -1 after the time.
long WaitForJournalLine(const std::wstring& path, const std::wstring& line, DWORD timeoutMs, std::size_t from = 0);
// Waits until the journal shows a call the server hangs in (a line ending in " HUNG").
bool WaitForHang(const std::wstring& path, DWORD timeoutMs);

// The control channel of a running server, named by its process id (LastServerPid). Each
// posts its command and returns at once, false when no such server runs; the journal shows
// when the server has done it. No COM reference is needed, so a test can act as the user
// while its client holds or has let go of everything.
//   QuitPlayer: fire 9, wait up to 5 s for every object to go ("quit clean" / "quit warning"),
//     fire 8 and exit.
//   ShowPlayerDialog / ClosePlayerDialog: fire 6 and defer every call / fire 7 and answer again.
//   SetVolumeAsUser / StopAsUser: the user turns the volume (10) or stops the music (3).
bool QuitPlayer(DWORD pid);
bool ShowPlayerDialog(DWORD pid);
bool ClosePlayerDialog(DWORD pid);
bool SetVolumeAsUser(DWORD pid, long volume);
bool StopAsUser(DWORD pid);

// A fresh folder under the user's temporary folder, with a trailing backslash.
std::wstring MakeScratchFolder(const std::wstring& name);

}  // namespace standin
