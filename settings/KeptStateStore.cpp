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

KeptState KeptStateStore::Load(UtcMs now) {
  StoredKeptState raw;
  bool garbled[kParts] = {};
  raw.snoozeUntil = ReadPart<Bytes>(m_settings, kSnoozeUntil, garbled[kSnooze]);
  raw.rung = ReadPart<Bytes>(m_settings, kRungAlarms, garbled[kRung]);
  raw.volumeToRestore = ReadPart<std::int32_t>(m_settings, kVolumeToRestore, garbled[kVolume]);
  raw.skip = ReadPart<Bytes>(m_settings, kSkipAlarm, garbled[kSkip]);
  m_stored = DecodeKeptState(raw, now);

  // A value that is there but gave nothing is not in the form m_stored says.
  m_doubtful[kSnooze] = garbled[kSnooze] || (raw.snoozeUntil && !m_stored.snoozeUntil);
  m_doubtful[kRung] = garbled[kRung] || (raw.rung && !DecodeInstants(*raw.rung));
  m_doubtful[kVolume] = garbled[kVolume] || (raw.volumeToRestore && !m_stored.volumeToRestore);
  m_doubtful[kSkip] = garbled[kSkip] || (raw.skip && !m_stored.skip);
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

bool KeptStateStore::Store(const KeptState& state) {
  bool allDone = true;
  if (m_doubtful[kSnooze] || state.snoozeUntil != m_stored.snoozeUntil) {
    std::optional<SettingValue> value;
    if (state.snoozeUntil) value = EncodeInstant(*state.snoozeUntil);
    if (Put(kSnooze, kSnoozeUntil, value))
      m_stored.snoozeUntil = state.snoozeUntil;
    else
      allDone = false;
  }
  if (m_doubtful[kRung] || state.rung != m_stored.rung) {
    std::optional<SettingValue> value;
    if (!state.rung.empty()) value = EncodeInstants(state.rung);
    if (Put(kRung, kRungAlarms, value))
      m_stored.rung = state.rung;
    else
      allDone = false;
  }
  if (m_doubtful[kVolume] || state.volumeToRestore != m_stored.volumeToRestore) {
    std::optional<SettingValue> value;
    if (state.volumeToRestore) value = *state.volumeToRestore;
    if (Put(kVolume, kVolumeToRestore, value))
      m_stored.volumeToRestore = state.volumeToRestore;
    else
      allDone = false;
  }
  if (m_doubtful[kSkip] || state.skip != m_stored.skip) {
    std::optional<SettingValue> value;
    if (state.skip) value = EncodeSkip(*state.skip);
    if (Put(kSkip, kSkipAlarm, value))
      m_stored.skip = state.skip;
    else
      allDone = false;
  }
  return allDone;
}
