// The stand-in player's library as the tests give it, with the playlist "Morning", and the
// settings that choose that playlist for the alarm.
#pragma once

#include <vector>

#include "player/PlaylistIds.h"
#include "support/ProgramSettings.h"
#include "tools/fakeitunes/StandInControl.h"

inline const PlaylistIds kMorningIds{11, 22, 33, 44};

// The library the tests give the stand-in: the whole library and "Morning".
inline std::vector<standin::LibraryEntry> MorningLibrary() {
  return {{{1, 1, 0, 1}, L"Library"}, {kMorningIds, L"Morning", 1, false}};
}

// The settings choose "Morning" as the alarm's playlist.
inline void ChooseMorningInSettings() {
  SetSetting(L"Playlist", REG_BINARY, PlaylistIdsToBytes(kMorningIds));
  SetStringSetting(L"PlaylistName", L"Morning");
}
