/*
 * Converts the parts of the kept state to bytes and back, and decides which stored parts are
 * believable. The encoders write whatever they are given; the checks sit on the reading side,
 * where DecodeKeptState passes each raw part through its decoder and, for instants, the bounds
 * around now. A refused part keeps its empty default, which is how the store can tell that a value
 * was there but gave nothing.
 */
#include "settings/KeptState.h"

#include "settings/AlarmPlaylists.h"

namespace {

constexpr std::size_t kInstantSize = 8;
constexpr std::size_t kDateSize = 4;
constexpr std::size_t kRecordSize = 3;

void PutInstant(std::vector<std::uint8_t>& out, UtcMs at) {
  const auto bits = static_cast<std::uint64_t>(at);
  // Low byte first: kEarliestKept goes out as 00 AC CF 6A DC 00 00 00.
  for (std::size_t i = 0; i < kInstantSize; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

UtcMs GetInstant(std::span<const std::uint8_t> bytes) {
  std::uint64_t bits = 0;
  // Each byte is widened before the shift, since shifting an int by 32 or more is undefined. The
  // callers make sure that eight bytes are there.
  for (std::size_t i = 0; i < kInstantSize; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  return static_cast<UtcMs>(bits);
}

std::int32_t GetDate(std::span<const std::uint8_t> bytes) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kDateSize; ++i) bits |= std::uint32_t{bytes[i]} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

std::optional<UtcMs> BoundedInstant(const std::optional<std::vector<std::uint8_t>>& stored, UtcMs now) {
  if (!stored) return std::nullopt;
  const std::optional<UtcMs> at = DecodeInstant(*stored);
  if (!at || !KeptInstantInBounds(*at, now)) return std::nullopt;
  return at;
}

}  // namespace

bool KeptInstantInBounds(UtcMs at, UtcMs now) {
  // Refusing early values first leaves at positive, so with a clock past 1970 the subtraction
  // below cannot overflow.
  if (at < kEarliestKept) return false;
  // Compared without adding to a kept value: only now, the clock's own reading, is moved.
  return at <= now || at - now <= kLongestKeptAhead;
}

std::vector<std::uint8_t> EncodeInstant(UtcMs at) {
  std::vector<std::uint8_t> out;
  PutInstant(out, at);
  return out;
}

std::optional<UtcMs> DecodeInstant(std::span<const std::uint8_t> stored) {
  if (stored.size() != kInstantSize) return std::nullopt;
  return GetInstant(stored);
}

std::vector<std::uint8_t> EncodeInstants(const std::vector<UtcMs>& instants) {
  std::vector<std::uint8_t> out;
  out.reserve(instants.size() * kInstantSize);
  for (UtcMs at : instants) PutInstant(out, at);
  return out;
}

std::optional<std::vector<UtcMs>> DecodeInstants(std::span<const std::uint8_t> stored) {
  // No bytes at all is a valid empty list; 24 bytes give three instants, 12 give none kept.
  if (stored.size() % kInstantSize != 0) return std::nullopt;
  std::vector<UtcMs> instants;
  instants.reserve(stored.size() / kInstantSize);
  for (std::size_t offset = 0; offset < stored.size(); offset += kInstantSize)
    instants.push_back(GetInstant(stored.subspan(offset, kInstantSize)));
  return instants;
}

std::vector<std::uint8_t> EncodeSkip(const SkippedOccurrence& skip) {
  std::vector<std::uint8_t> out;
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(skip.day));
  for (std::size_t i = 0; i < kDateSize; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  const std::vector<std::uint8_t> record = EncodeAlarms({skip.alarm});
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

std::optional<SkippedOccurrence> DecodeSkip(std::span<const std::uint8_t> stored, const ZoneRule& zone, UtcMs now) {
  SkippedOccurrence skip;
  std::size_t recordAt = 0;
  // The length alone tells the two forms apart: 4 + 3 bytes with a date, 8 + 3 with an instant.
  if (stored.size() == kDateSize + kRecordSize) {
    skip.day = GetDate(stored.first(kDateSize));
    // The date's midnight within the kept bounds; a day number this small cannot overflow.
    if (!KeptInstantInBounds(skip.day * kMsPerDay, now)) return std::nullopt;
    recordAt = kDateSize;
  } else if (stored.size() == kInstantSize + kRecordSize) {
    const UtcMs at = GetInstant(stored.first(kInstantSize));
    if (!KeptInstantInBounds(at, now)) return std::nullopt;
    skip.day = LocalDayNumber(zone, at);
    recordAt = kInstantSize;
  } else {
    return std::nullopt;
  }
  // Either form leaves exactly three bytes here, one whole record, which front() relies on.
  skip.alarm = DecodeAlarms(stored.subspan(recordAt)).front();
  // Only an alarm that can ring is ever skipped.
  if (!HasClockTime(skip.alarm) || !skip.alarm.IsEnabled()) return std::nullopt;
  return skip;
}

std::vector<std::uint8_t> EncodePlaylists(const std::vector<PlaylistChoice>& playlists) {
  AlarmPlaylists entries(playlists.begin(), playlists.end());
  // An empty list would encode to no bytes, which DecodePlaylists takes for none kept. The single
  // entry without a playlist becomes one 00 byte and reads back as a kept, empty list.
  if (entries.empty()) entries.emplace_back(std::nullopt);
  return EncodeAlarmPlaylists(entries);
}

std::optional<std::vector<PlaylistChoice>> DecodePlaylists(std::span<const std::uint8_t> stored) {
  const AlarmPlaylists entries = DecodeAlarmPlaylists(stored);
  if (entries.empty()) return std::nullopt;
  std::vector<PlaylistChoice> playlists;
  for (const std::optional<PlaylistChoice>& entry : entries)
    if (entry) playlists.push_back(*entry);
  return playlists;
}

KeptState DecodeKeptState(const StoredKeptState& stored, UtcMs now, const ZoneRule& zone) {
  KeptState state;
  // A snooze has to pass the general bounds and this tighter one: at 10:00 a snooze until 11:00 is
  // kept, one until 11:01 is not. One already past is kept too.
  if (const auto until = BoundedInstant(stored.snoozeUntil, now); until && *until <= now + kLongestSnooze)
    state.snoozeUntil = until;
  if (stored.rung)
    if (auto rung = DecodeInstants(*stored.rung)) {
      // KeptStateStore::Load compares the remaining count with the stored one to notice instants
      // dropped here.
      std::erase_if(*rung, [now](UtcMs at) { return !KeptInstantInBounds(at, now); });
      state.rung = std::move(*rung);
    }
  // Zero is a real volume to restore, so presence is tested apart from the value.
  if (stored.volumeToRestore && *stored.volumeToRestore >= kMinVolume && *stored.volumeToRestore <= kMaxVolume)
    state.volumeToRestore = *stored.volumeToRestore;
  if (stored.skip) state.skip = DecodeSkip(*stored.skip, zone, now);
  state.checkedUntil = BoundedInstant(stored.checkedUntil, now);
  state.ringingSince = BoundedInstant(stored.ringingSince, now);
  // Read even when the snooze and ringing above were refused, as no part depends on another.
  if (stored.playlists) state.playlists = DecodePlaylists(*stored.playlists);
  return state;
}
