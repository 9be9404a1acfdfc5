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

struct KeptState {
  std::optional<UtcMs> snoozeUntil;       // a pending snooze
  std::vector<UtcMs> rung;                // AlarmClock::Remembered(): what rang (or was skipped) in the last days
  std::optional<int> volumeToRestore;     // the player's volume from before a ramp, not yet put back
  std::optional<SkippedOccurrence> skip;  // Skip Next Alarm

  bool operator==(const KeptState&) const = default;
};

// The longest snooze the program sets; a stored snooze further ahead than this is none it set.
inline constexpr std::int64_t kLongestSnooze = 60 * kMsPerMinute;
// The player's volume range.
inline constexpr int kMinVolume = 0;
inline constexpr int kMaxVolume = 100;

// An instant: 8 bytes, milliseconds since 1970 UTC, signed, little-endian ("SnoozeUntil").
std::vector<std::uint8_t> EncodeInstant(UtcMs at);
std::optional<UtcMs> DecodeInstant(std::span<const std::uint8_t> stored);

// Instants one after another, 8 bytes each ("RungAlarms").
std::vector<std::uint8_t> EncodeInstants(const std::vector<UtcMs>& instants);
std::optional<std::vector<UtcMs>> DecodeInstants(std::span<const std::uint8_t> stored);

// A skipped occurrence: its instant (8 bytes, as above), then the alarm record in the 3-byte
// form of "Alarms" ("SkipAlarm").
std::vector<std::uint8_t> EncodeSkip(const SkippedOccurrence& skip);
std::optional<SkippedOccurrence> DecodeSkip(std::span<const std::uint8_t> stored);

// The raw parts as the registry gave them: none where a value was missing or not of its type.
struct StoredKeptState {
  std::optional<std::vector<std::uint8_t>> snoozeUntil, rung, skip;
  std::optional<std::int32_t> volumeToRestore;
};

// What the last run kept, read defensively: a part that is garbled, out of its range, or that
// no run of this program could have written by now (a snooze further ahead than the longest
// snooze) is nothing kept. Parts stand on their own: one garbled part costs only itself.
KeptState DecodeKeptState(const StoredKeptState& stored, UtcMs now);
