// The kept state in the settings key: "SnoozeUntil", "RungAlarms", "VolumeToRestore" and
// "SkipAlarm" (stored forms in settings/KeptState.h, rows in the settings table).
#pragma once

#include <array>

#include "settings/KeptState.h"
#include "settings/RegKey.h"
#include "settings/Settings.h"

// Writes each part only when it changed since it was read or last written, and deletes the value
// of a part with nothing to keep, so a profile that never snoozed, rang or skipped holds none of
// them and the twelve values of a first start stay the only ones. Main thread only.
class KeptStateStore {
 public:
  explicit KeptStateStore(const RegKey& settings) : m_settings(settings) {}

  // What the last run kept. A missing value is nothing kept; one of another type, garbled or out
  // of its range is nothing kept as well, and goes at the next Store. Never throws.
  KeptState Load(UtcMs now);

  // Brings the key in line with the state, writing only what differs. False when a part could
  // not be written or deleted; that part is tried again at the next Store. Never throws.
  bool Store(const KeptState& state);

  // The state as the key holds it, as far as this store knows.
  const KeptState& Stored() const { return m_stored; }

 private:
  enum Part { kSnooze, kRung, kVolume, kSkip, kParts };
  bool Put(Part part, const wchar_t* name, const std::optional<SettingValue>& value);

  RegKey m_settings;
  KeptState m_stored;
  // The value of a part may not be what m_stored says (garbled, or a write failed): written
  // at the next Store even when the part did not change.
  std::array<bool, kParts> m_doubtful{};
};
