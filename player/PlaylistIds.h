// The identity of a playlist inside iTunes, and its 16-byte stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/MusicSource.h"

// The four ids iTunes reports for a playlist (GetITObjectIDs) and takes back to find it
// (GetITObjectByID), in iTunes' own order.
struct PlaylistIds {
  std::int32_t source = 0;
  std::int32_t playlist = 0;
  std::int32_t track = 0;
  std::int32_t database = 0;

  friend bool operator==(const PlaylistIds&, const PlaylistIds&) = default;
};

// A playlist as the player is asked for it: by its ids first, then by its name; or a music
// source of the user's own, which Rousely plays itself (its name then is the source's as shown).
struct PlaylistChoice {
  std::optional<PlaylistIds> ids;  // none: found by its name alone
  std::wstring name;
  std::optional<MusicSourceSpec> source = std::nullopt;  // set: no iTunes playlist, and ids is none

  bool operator==(const PlaylistChoice&) const = default;
};

namespace playlist_ids_detail {

inline std::int32_t ReadLittleEndian(const std::uint8_t* p) {
  const std::uint32_t u =
      std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  return static_cast<std::int32_t>(u);
}

inline void WriteLittleEndian(std::int32_t value, std::uint8_t* p) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace playlist_ids_detail

inline constexpr std::size_t kPlaylistIdsSize = 16;

// A value shorter than 16 bytes (an old or damaged setting) reads as no playlist at all;
// anything past the 16th byte is ignored.
inline PlaylistIds PlaylistIdsFromBytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kPlaylistIdsSize) return {};
  const std::uint8_t* p = bytes.data();
  using playlist_ids_detail::ReadLittleEndian;
  return {ReadLittleEndian(p), ReadLittleEndian(p + 4), ReadLittleEndian(p + 8), ReadLittleEndian(p + 12)};
}

inline std::vector<std::uint8_t> PlaylistIdsToBytes(const PlaylistIds& ids) {
  std::vector<std::uint8_t> bytes(kPlaylistIdsSize);
  using playlist_ids_detail::WriteLittleEndian;
  WriteLittleEndian(ids.source, bytes.data());
  WriteLittleEndian(ids.playlist, bytes.data() + 4);
  WriteLittleEndian(ids.track, bytes.data() + 8);
  WriteLittleEndian(ids.database, bytes.data() + 12);
  return bytes;
}

// The choice that plays a music source, named as the lists show it.
inline PlaylistChoice MusicSourceChoice(const MusicSourceSpec& source) {
  return {std::nullopt, MusicSourceName(source), source};
}
