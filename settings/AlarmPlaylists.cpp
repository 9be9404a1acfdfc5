/*
 * Turns the list of per-alarm playlists into one run of bytes and back, and picks from it what a
 * ringing plays. Entries are written end to end with no count or separator, so the decoder finds
 * an entry only by reading the one before it, and a single bad entry costs the whole list. An
 * entry belongs to an alarm purely by position, so the list must stay in step with the records.
 */
#include "settings/AlarmPlaylists.h"

#include <algorithm>
#include <limits>

namespace {

enum Kind : std::uint8_t { kBelow = 0, kWithIds = 1, kByName = 2, kMusicSource = 3 };

constexpr std::size_t kMaxNameUnits = std::numeric_limits<std::uint16_t>::max();

void PutUnit(std::vector<std::uint8_t>& out, std::uint16_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xff));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Reads the stored form front to back; any read past the end fails the whole value.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
  bool AtEnd() const { return m_pos == m_data.size(); }
  bool Take(std::size_t n, std::span<const std::uint8_t>& out) {
    // m_pos never passes the size, so this difference cannot wrap, whereas m_pos + n might. A
    // failed read leaves the position and out as they were.
    if (m_data.size() - m_pos < n) return false;
    out = m_data.subspan(m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

void PutText(std::vector<std::uint8_t>& out, const std::wstring& text) {
  // Longer than the length field holds is cut; no playlist name or path comes near it.
  const std::size_t units = std::min(text.size(), kMaxNameUnits);
  PutUnit(out, static_cast<std::uint16_t>(units));
  for (std::size_t i = 0; i < units; ++i) PutUnit(out, static_cast<std::uint16_t>(text[i]));
}

bool ReadName(Reader& in, std::wstring& name) {
  std::span<const std::uint8_t> bytes;
  if (!in.Take(2, bytes)) return false;
  // Low byte first: 05 01 gives 261 units, so 522 bytes must follow, which is checked before the
  // name is resized.
  const std::size_t units = bytes[0] | (bytes[1] << 8);
  if (!in.Take(units * 2, bytes)) return false;
  name.resize(units);
  for (std::size_t i = 0; i < units; ++i)
    name[i] = static_cast<wchar_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeAlarmPlaylists(const AlarmPlaylists& playlists) {
  std::vector<std::uint8_t> out;
  for (const std::optional<PlaylistChoice>& entry : playlists) {
    if (!entry) {
      out.push_back(kBelow);
      continue;
    }
    // The source is tested first because it wins: the name and ids of such a choice are not
    // stored.
    if (entry->source) {
      out.push_back(kMusicSource);
      out.push_back(static_cast<std::uint8_t>(entry->source->kind));
      PutText(out, entry->source->path);
      continue;
    }
    // A choice named Jazz without ids becomes 02, 04 00, then four two-byte units: 11 bytes.
    out.push_back(entry->ids ? kWithIds : kByName);
    if (entry->ids) {
      const std::vector<std::uint8_t> ids = PlaylistIdsToBytes(*entry->ids);
      out.insert(out.end(), ids.begin(), ids.end());
    }
    PutText(out, entry->name);
  }
  return out;
}

AlarmPlaylists DecodeAlarmPlaylists(std::span<const std::uint8_t> stored) {
  AlarmPlaylists playlists;
  Reader in(stored);
  while (!in.AtEnd()) {
    std::span<const std::uint8_t> kind;
    // The result needs no check, as the loop condition leaves at least one byte.
    in.Take(1, kind);
    if (kind[0] == kBelow) {
      playlists.emplace_back();
      continue;
    }
    if (kind[0] == kMusicSource) {
      std::span<const std::uint8_t> sourceKind;
      MusicSourceSpec source;
      if (!in.Take(1, sourceKind) || sourceKind[0] > static_cast<std::uint8_t>(MusicSourceKind::kPlaylist)) return {};
      source.kind = static_cast<MusicSourceKind>(sourceKind[0]);
      if (!ReadName(in, source.path) || source.path.empty()) return {};
      playlists.emplace_back(MusicSourceChoice(source));
      continue;
    }
    if (kind[0] != kWithIds && kind[0] != kByName) return {};
    PlaylistChoice choice;
    if (kind[0] == kWithIds) {
      std::span<const std::uint8_t> ids;
      if (!in.Take(kPlaylistIdsSize, ids)) return {};
      choice.ids = PlaylistIdsFromBytes(std::vector<std::uint8_t>(ids.begin(), ids.end()));
    }
    if (!ReadName(in, choice.name)) return {};
    playlists.emplace_back(std::move(choice));
  }
  return playlists;
}

std::vector<PlaylistChoice> PlaylistsToTry(const std::vector<AlarmEntry>& records, const AlarmPlaylists& playlists,
                                           const std::vector<AlarmEntry>& due, const PlaylistChoice& below) {
  std::vector<PlaylistChoice> order;
  // This value stands for no match, and is also the index find gives for an alarm not in records.
  // With due alarms at records 4 and 2 only record 2 counts; if it has no playlist of its own,
  // record 4's is not tried.
  std::size_t earliest = records.size();
  for (const AlarmEntry& alarm : due) {
    const auto record = std::find(records.begin(), records.end(), alarm);
    earliest = std::min(earliest, static_cast<std::size_t>(record - records.begin()));
  }
  if (earliest < playlists.size() && playlists[earliest]) order.push_back(*playlists[earliest]);
  // Left out when equal to the alarm's own playlist, so the same choice is not listed twice.
  if ((below.ids || !below.name.empty() || below.source) && (order.empty() || !(order.front() == below))) order.push_back(below);
  return order;
}
