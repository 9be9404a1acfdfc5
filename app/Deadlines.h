// The program's timers as deadlines in one queue, window-free: the frame keeps one window timer
// armed to the earliest of them and, at each firing, reads the clocks again and takes what is
// due. A deadline is on one of two clocks: wall time, for what must happen at an instant of the
// day (an alarm's minute, a snooze), or time awake, for durations that a sleep of the computer
// must not shorten (the ringing's timers, the ramp's steps).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "alarm/ZoneRule.h"

enum class TimeBase { kWall, kAwake };

// Both clocks read at one moment.
struct ClockReading {
  UtcMs wall = 0;
  std::uint64_t awake = 0;
};

class DeadlineQueue {
 public:
  using Id = unsigned;

  // Adds the deadline, or replaces the one of the same id.
  void Set(Id id, TimeBase base, std::int64_t at);
  // Drops the deadline; one that is not set is no error.
  void Cancel(Id id);
  bool Has(Id id) const;
  // The instant the deadline falls on, on its own clock.
  std::optional<std::int64_t> At(Id id) const;
  bool Empty() const { return m_deadlines.empty(); }

  // How long from the reading until the earliest deadline falls due; 0 when one is due already.
  std::optional<std::int64_t> DelayToEarliest(const ClockReading& now) const;
  // The earliest deadline itself, and that delay.
  struct Next {
    Id id;
    TimeBase base;
    std::int64_t at;
    std::int64_t delay;
  };
  std::optional<Next> Earliest(const ClockReading& now) const;
  // Takes every deadline due at the reading, the earliest first (on a tie, the one set first).
  std::vector<Id> TakeDue(const ClockReading& now);

 private:
  struct Deadline {
    Id id;
    TimeBase base;
    std::int64_t at;
    std::uint64_t order;  // when it was set, for ties
  };
  static std::int64_t Remaining(const Deadline& deadline, const ClockReading& now);

  std::vector<Deadline> m_deadlines;  // a handful at most: a list is all it takes
  std::uint64_t m_nextOrder = 0;
};
