// One case of the stored-data fuzz target: a byte stream that chooses a zone, a start instant and
// the stored values ("Alarms", "Playlist", "PlaylistName", "SnoozeTime", the locale's first day),
// then runs the minute checks, clock changes, switching and snoozing the rest of it asks for. The
// alarm and playlist bytes are read as every kept value too, as a damaged profile would hold them.
// Shared by the libFuzzer target and the corpus replay in the native tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Empty when every invariant held; else what broke, and where.
std::string CheckStoredData(std::span<const std::uint8_t> input);
