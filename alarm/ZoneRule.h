#pragma once

#include <cstdint>

#include "alarm/SystemTime.h"

// Instants are milliseconds since 1970-01-01 00:00 UTC. Local readings are SYSTEMTIME fields; a
// zone rule says how far local time stands from UTC at an instant.
using UtcMs = std::int64_t;

inline constexpr std::int64_t kMsPerSecond = 1000;
inline constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
inline constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
inline constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

class ZoneRule {
 public:
  virtual ~ZoneRule() = default;
  // Local time minus UTC, in minutes, at the instant.
  virtual int OffsetMinutesAt(UtcMs instant) const = 0;
};

// A zone without daylight saving time.
class FixedZone final : public ZoneRule {
 public:
  explicit constexpr FixedZone(int offsetMinutes = 0) : m_offset(offsetMinutes) {}
  int OffsetMinutesAt(UtcMs) const override { return m_offset; }

 private:
  int m_offset;
};

// The European Union's rule: one hour ahead from 1:00 UTC on the last Sunday of March until
// 1:00 UTC on the last Sunday of October.
class EuZone final : public ZoneRule {
 public:
  explicit constexpr EuZone(int standardOffsetMinutes = 60) : m_standard(standardOffsetMinutes) {}
  int OffsetMinutesAt(UtcMs instant) const override;

 private:
  int m_standard;
};

// The rule of the United States and Canada: one hour ahead from 2:00 local standard time on the
// second Sunday of March until 2:00 local daylight time on the first Sunday of November.
class NorthAmericaZone final : public ZoneRule {
 public:
  explicit constexpr NorthAmericaZone(int standardOffsetMinutes = -300) : m_standard(standardOffsetMinutes) {}
  int OffsetMinutesAt(UtcMs instant) const override;

 private:
  int m_standard;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
// Local fields read as if they were UTC: the "wall" milliseconds that local arithmetic works on.
std::int64_t WallMs(const SYSTEMTIME& time);
// Fields of wall milliseconds, weekday included.
SYSTEMTIME FromWallMs(std::int64_t wallMs);

// Where in its local minute an instant falls (0..59999 ms), and the number of its local day,
// which changes at local midnight.
std::int64_t MsIntoLocalMinute(const ZoneRule& zone, UtcMs instant);
std::int64_t LocalDayNumber(const ZoneRule& zone, UtcMs instant);

// The local reading of an instant.
SYSTEMTIME ToLocal(const ZoneRule& zone, UtcMs instant);
std::int64_t ToWallMs(const ZoneRule& zone, UtcMs instant);

// The instant a local reading names. A reading in a gap (the spring change) names the gap's end;
// a reading that occurs twice (the autumn change) names its first instant.
UtcMs FromLocal(const ZoneRule& zone, std::int64_t wallMs);
UtcMs FromLocal(const ZoneRule& zone, const SYSTEMTIME& local);
