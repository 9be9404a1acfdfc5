// The kept state in the settings key: "SnoozeUntil", "RungAlarms", "VolumeToRestore",
// "SkipAlarm", "CheckedUntil", "RingingSince" and "RingingPlaylists" (stored forms in
// settings/KeptState.h, rows in the settings table).
#pragma once

#include <array>

#include "settings/KeptState.h"
#include "settings/RegKey.h"
#include "settings/Settings.h"

// Writes each part only when it changed since it was read or last written, and deletes the value
// of a part with nothing to keep, so a profile that never snoozed, rang or skipped holds none of
// them. Main thread only.
class KeptStateStore {
 public:
  explicit KeptStateStore(const RegKey& settings) : m_settings(settings) {}

  // What the last run kept. A missing value is nothing kept; one of another type, garbled or out
  // of its range is nothing kept as well, and goes at the next Store. Never throws.
  KeptState Load(UtcMs now, const ZoneRule& zone);

  // Brings the key in line with the state, writing only what differs. False when a part could
  // not be written or deleted; that part is tried again at the next Store. Never throws.
  bool Store(const KeptState& state);

  // The state as the key holds it, as far as this store knows.
  const KeptState& Stored() const { return m_stored; }

 private:
  enum Part { kSnooze, kRung, kVolume, kSkip, kProgress, kRinging, kPlaylists, kParts };
  // Writes one part when it differs from what is stored (or the stored value is doubtful).
  template <class T, class Encode>
  bool StorePart(Part part, const wchar_t* name, const T& wanted, T& stored, Encode encode);
  bool Put(Part part, const wchar_t* name, const std::optional<SettingValue>& value);

  RegKey m_settings;
  KeptState m_stored;
  // The value of a part may not be what m_stored says (garbled, or a write failed): written
  // at the next Store even when the part did not change.
  std::array<bool, kParts> m_doubtful{};
};
