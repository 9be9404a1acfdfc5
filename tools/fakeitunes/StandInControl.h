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

// A fresh folder under the user's temporary folder, with a trailing backslash.
std::wstring MakeScratchFolder(const std::wstring& name);

}  // namespace standin
