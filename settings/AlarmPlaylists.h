// A playlist per alarm: the "AlarmPlaylists" value beside "Alarms", its codec, and the choice of
// what a ringing plays. Window-free, so it is tested natively too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "player/PlaylistIds.h"

// One entry per record of "Alarms", in the same order: the alarm's own playlist, or none for
// "(the playlist below)". Records without an entry use the playlist below as well.
using AlarmPlaylists = std::vector<std::optional<PlaylistChoice>>;

// The stored form, entry after entry:
//   1 byte   0: the playlist below; 1: a playlist with its ids; 2: a playlist by name alone;
//            3: a music source of the user's own
//   16 bytes the ids, in the layout of "Playlist" (kind 1 only)
//   1 byte   the source's MusicSourceKind (kind 3 only)
//   2 bytes  the name's length in UTF-16 units, little-endian (kinds 1 and 2; kind 3: the path's)
//   2 bytes per unit, little-endian: the name (kind 3: the source's path)
// Kind 3 came later: values without it read and write byte for byte as before.
// "Alarms" keeps its bytes, so an older copy of the program still reads its alarms.
std::vector<std::uint8_t> EncodeAlarmPlaylists(const AlarmPlaylists& playlists);
// A value that is not a whole list of entries reads as no entries at all: every alarm plays the
// playlist below.
AlarmPlaylists DecodeAlarmPlaylists(std::span<const std::uint8_t> stored);

// The playlists to try, in order, for the alarms due in one minute: the own playlist of the
// earliest record among them when it has one, then the playlist below when one was chosen.
// Empty: nothing to play but the built-in alarm. A due alarm is found as the first record equal
// to it.
std::vector<PlaylistChoice> PlaylistsToTry(const std::vector<AlarmEntry>& records, const AlarmPlaylists& playlists,
                                           const std::vector<AlarmEntry>& due, const PlaylistChoice& below);
