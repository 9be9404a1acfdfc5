// What the program keeps across a restart (a crash, an update, a forced restart), and the stored
// form of each part. Window-free, so the codec is tested natively too; the registry side is
// settings/KeptStateStore.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/ZoneRule.h"
#include "player/PlaylistIds.h"

struct KeptState {
  std::optional<UtcMs> snoozeUntil;       // a pending snooze
  std::vector<UtcMs> rung;                // AlarmClock::Remembered(): what rang (or was skipped) in the last days
  std::optional<int> volumeToRestore;     // the player's volume from before a ramp, not yet put back
  std::optional<SkippedOccurrence> skip;  // Skip Next Alarm
  std::optional<UtcMs> checkedUntil;      // AlarmClock::Progress(): how far checking had got
  std::optional<UtcMs> ringingSince;      // a ringing nobody answered began then
  // What the kept snooze or ringing plays, in order (its alarm's own playlist first); none kept:
  // the playlist below, as a run that kept no playlists meant.
  std::optional<std::vector<PlaylistChoice>> playlists;

  bool operator==(const KeptState&) const = default;
};

// The longest snooze the program sets; a stored snooze further ahead than this is none it set.
inline constexpr std::int64_t kLongestSnooze = 60 * kMsPerMinute;
// The player's volume range.
inline constexpr int kMinVolume = 0;
inline constexpr int kMaxVolume = 100;
// Every kept instant lies between these, or it is nothing kept: no run of the program wrote it
// (the clock was far out, or the value was damaged), and no arithmetic on it can overflow.
inline constexpr UtcMs kEarliestKept = 946'684'800'000;  // 2000-01-01 00:00 UTC
inline constexpr std::int64_t kLongestKeptAhead = 400 * kMsPerDay;
bool KeptInstantInBounds(UtcMs at, UtcMs now);

// An instant: 8 bytes, milliseconds since 1970 UTC, signed, little-endian ("SnoozeUntil").
std::vector<std::uint8_t> EncodeInstant(UtcMs at);
std::optional<UtcMs> DecodeInstant(std::span<const std::uint8_t> stored);

// Instants one after another, 8 bytes each ("RungAlarms").
std::vector<std::uint8_t> EncodeInstants(const std::vector<UtcMs>& instants);
std::optional<std::vector<UtcMs>> DecodeInstants(std::span<const std::uint8_t> stored);

// A skipped occurrence ("SkipAlarm"): its local date (4 bytes, days since 1970-01-01, signed,
// little-endian), then the alarm record in the 3-byte form of "Alarms": 7 bytes. Older runs
// wrote the occurrence's instant (8 bytes, as above) in place of the date, 11 bytes in all; that
// form is still read, its instant turned into the local date under the zone rule. Any other
// length is no skip.
std::vector<std::uint8_t> EncodeSkip(const SkippedOccurrence& skip);
std::optional<SkippedOccurrence> DecodeSkip(std::span<const std::uint8_t> stored, const ZoneRule& zone, UtcMs now);

// The playlists of the kept snooze or ringing ("RingingPlaylists"): the entries of
// "AlarmPlaylists" one after another, each naming a playlist; no playlist at all is one entry of
// kind 0. Garbled or empty: none kept.
std::vector<std::uint8_t> EncodePlaylists(const std::vector<PlaylistChoice>& playlists);
std::optional<std::vector<PlaylistChoice>> DecodePlaylists(std::span<const std::uint8_t> stored);

// The raw parts as the registry gave them: none where a value was missing or not of its type.
struct StoredKeptState {
  std::optional<std::vector<std::uint8_t>> snoozeUntil, rung, skip;
  std::optional<std::int32_t> volumeToRestore;
  std::optional<std::vector<std::uint8_t>> checkedUntil, ringingSince, playlists;
};

// What the last run kept, read defensively: a part that is garbled, out of its range, outside
// the kept bounds, or that no run of this program could have written by now (a snooze further
// ahead than the longest snooze) is nothing kept. Parts stand on their own: one garbled part
// costs only itself (a remembered instant out of bounds costs only that instant).
KeptState DecodeKeptState(const StoredKeptState& stored, UtcMs now, const ZoneRule& zone);
