/*
 * Turns the kept parts into little-endian bytes and back, and rebuilds the state from whatever the
 * stored values still yield. The decoders check the length before they call GetInstant, which
 * checks nothing itself. DecodeKeptState starts from an empty state and fills in a part only when
 * it passes its checks.
 */
#include "settings/KeptState.h"

namespace {

constexpr std::size_t kInstantSize = 8;
// DecodeSkip accepts no other length, so this must stay equal to what EncodeAlarms writes for one
// alarm.
constexpr std::size_t kRecordSize = 3;

void PutInstant(std::vector<std::uint8_t>& out, UtcMs at) {
  // Shifted as unsigned, so instants before 1970 work too: -1 becomes eight ff bytes.
  const auto bits = static_cast<std::uint64_t>(at);
  for (std::size_t i = 0; i < kInstantSize; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

UtcMs GetInstant(std::span<const std::uint8_t> bytes) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kInstantSize; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  return static_cast<UtcMs>(bits);
}

}  // namespace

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
  // 24 bytes are three instants and 20 are refused whole. An empty value passes, as an empty list.
  if (stored.size() % kInstantSize != 0) return std::nullopt;
  std::vector<UtcMs> instants;
  instants.reserve(stored.size() / kInstantSize);
  for (std::size_t offset = 0; offset < stored.size(); offset += kInstantSize)
    instants.push_back(GetInstant(stored.subspan(offset, kInstantSize)));
  return instants;
}

std::vector<std::uint8_t> EncodeSkip(const SkippedOccurrence& skip) {
  std::vector<std::uint8_t> out = EncodeInstant(skip.at);
  const std::vector<std::uint8_t> record = EncodeAlarms({skip.alarm});
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

std::optional<SkippedOccurrence> DecodeSkip(std::span<const std::uint8_t> stored) {
  if (stored.size() != kInstantSize + kRecordSize) return std::nullopt;
  SkippedOccurrence skip;
  skip.at = GetInstant(stored.first(kInstantSize));
  // front() needs a decoded alarm; the length check above leaves exactly one record's bytes here.
  skip.alarm = DecodeAlarms(stored.subspan(kInstantSize)).front();
  // Only an alarm that can ring is ever skipped.
  if (!HasClockTime(skip.alarm) || !skip.alarm.IsEnabled()) return std::nullopt;
  return skip;
}

KeptState DecodeKeptState(const StoredKeptState& stored, UtcMs now) {
  KeptState state;
  // Only the far end is bounded: at 12:00 a snooze until 13:00 is kept and one until 13:01
  // dropped, while one already past is kept.
  if (stored.snoozeUntil)
    if (const auto until = DecodeInstant(*stored.snoozeUntil); until && *until <= now + kLongestSnooze)
      state.snoozeUntil = until;
  if (stored.rung)
    if (auto rung = DecodeInstants(*stored.rung)) state.rung = std::move(*rung);
  // Both ends count as volumes: 0 and 100 are kept, -1 and 101 are not.
  if (stored.volumeToRestore && *stored.volumeToRestore >= kMinVolume && *stored.volumeToRestore <= kMaxVolume)
    state.volumeToRestore = *stored.volumeToRestore;
  if (stored.skip) state.skip = DecodeSkip(*stored.skip);
  return state;
}
