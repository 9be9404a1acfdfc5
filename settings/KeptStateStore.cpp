#include "settings/KeptStateStore.h"

#include "settings/Settings.h"
#include "settings/UniqueHKey.h"

namespace {

// A value as the wrapper reads it; none when it is missing. `garbled` tells a value that is
// there but not of the type asked for (or of a type the wrapper cannot read at all).
template <class T>
std::optional<T> ReadPart(RegKey& settings, const wchar_t* name, bool& garbled) {
  garbled = false;
  try {
    RegKey& node = settings[name];
    if (node.get_is_missing()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::int32_t>)
      return static_cast<std::int32_t>(node.as_int());
    else
      return node.as_binary();
  } catch (const wruntime_error&) {
    garbled = true;
    return std::nullopt;
  }
}

bool DeleteValue(const RegKey& settings, const wchar_t* name) {
  UniqueHKey key;
  LONG result = ::RegOpenKeyExW(settings.get_root(), settings.get_path().c_str(), 0, KEY_SET_VALUE, key.put());
  if (result != ERROR_SUCCESS) {
    key.release();
    return result == ERROR_FILE_NOT_FOUND;  // no settings key: no value either
  }
  result = ::RegDeleteValueW(key.get(), name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace

KeptState KeptStateStore::Load(UtcMs now, const ZoneRule& zone) {
  StoredKeptState raw;
  bool garbled[kParts] = {};
  raw.snoozeUntil = ReadPart<Bytes>(m_settings, kSnoozeUntil, garbled[kSnooze]);
  raw.rung = ReadPart<Bytes>(m_settings, kRungAlarms, garbled[kRung]);
  raw.volumeToRestore = ReadPart<std::int32_t>(m_settings, kVolumeToRestore, garbled[kVolume]);
  raw.skip = ReadPart<Bytes>(m_settings, kSkipAlarm, garbled[kSkip]);
  raw.checkedUntil = ReadPart<Bytes>(m_settings, kCheckedUntil, garbled[kProgress]);
  raw.ringingSince = ReadPart<Bytes>(m_settings, kRingingSince, garbled[kRinging]);
  raw.playlists = ReadPart<Bytes>(m_settings, kRingingPlaylists, garbled[kPlaylists]);
  m_stored = DecodeKeptState(raw, now, zone);

  // A value that is there but gave nothing (or less than it holds) is not in the form m_stored says.
  const auto rungInFull = [&] {
    const auto all = DecodeInstants(*raw.rung);
    return all && all->size() == m_stored.rung.size();
  };
  m_doubtful[kSnooze] = garbled[kSnooze] || (raw.snoozeUntil && !m_stored.snoozeUntil);
  m_doubtful[kRung] = garbled[kRung] || (raw.rung && !rungInFull());
  m_doubtful[kVolume] = garbled[kVolume] || (raw.volumeToRestore && !m_stored.volumeToRestore);
  // An older run's form of the skip is written anew in the present one at the next Store.
  m_doubtful[kSkip] = garbled[kSkip] || (raw.skip && (!m_stored.skip || *raw.skip != EncodeSkip(*m_stored.skip)));
  m_doubtful[kProgress] = garbled[kProgress] || (raw.checkedUntil && !m_stored.checkedUntil);
  m_doubtful[kRinging] = garbled[kRinging] || (raw.ringingSince && !m_stored.ringingSince);
  m_doubtful[kPlaylists] = garbled[kPlaylists] || (raw.playlists && !m_stored.playlists);
  return m_stored;
}

bool KeptStateStore::Put(Part part, const wchar_t* name, const std::optional<SettingValue>& value) {
  bool done = false;
  if (!value) {
    done = DeleteValue(m_settings, name);
  } else {
    try {
      // Bound straight to the value's place: a value of another type is simply replaced.
      RegKey place(m_settings.get_root(), m_settings.get_path() + L"\\" + name);
      std::visit([&place](const auto& v) { place = v; }, *value);
      done = true;
    } catch (const wruntime_error&) {
      done = false;
    }
  }
  m_doubtful[part] = !done;
  return done;
}

template <class T, class Encode>
bool KeptStateStore::StorePart(Part part, const wchar_t* name, const T& wanted, T& stored, Encode encode) {
  if (!m_doubtful[part] && wanted == stored) return true;
  if (!Put(part, name, encode(wanted))) return false;
  stored = wanted;
  return true;
}

bool KeptStateStore::Store(const KeptState& state) {
  // Nothing kept deletes the value.
  const auto instant = [](const std::optional<UtcMs>& at) {
    return at ? std::optional<SettingValue>(EncodeInstant(*at)) : std::nullopt;
  };
  bool allDone = true;
  allDone &= StorePart(kSnooze, kSnoozeUntil, state.snoozeUntil, m_stored.snoozeUntil, instant);
  allDone &= StorePart(kRung, kRungAlarms, state.rung, m_stored.rung, [](const std::vector<UtcMs>& rung) {
    return rung.empty() ? std::nullopt : std::optional<SettingValue>(EncodeInstants(rung));
  });
  allDone &= StorePart(
      kVolume, kVolumeToRestore, state.volumeToRestore, m_stored.volumeToRestore,
      [](const std::optional<int>& volume) { return volume ? std::optional<SettingValue>(*volume) : std::nullopt; });
  allDone &= StorePart(kSkip, kSkipAlarm, state.skip, m_stored.skip, [](const std::optional<SkippedOccurrence>& skip) {
    return skip ? std::optional<SettingValue>(EncodeSkip(*skip)) : std::nullopt;
  });
  allDone &= StorePart(kProgress, kCheckedUntil, state.checkedUntil, m_stored.checkedUntil, instant);
  allDone &= StorePart(kRinging, kRingingSince, state.ringingSince, m_stored.ringingSince, instant);
  allDone &= StorePart(kPlaylists, kRingingPlaylists, state.playlists, m_stored.playlists,
                       [](const std::optional<std::vector<PlaylistChoice>>& playlists) {
                         return playlists ? std::optional<SettingValue>(EncodePlaylists(*playlists)) : std::nullopt;
                       });
  return allDone;
}
