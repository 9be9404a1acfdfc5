// A clock, an input source and a power control that only move when the test moves them. When the
// test lets time pass, the clock tells the frame's timer, which fires whatever fell due through
// the frame's own message loop; no test waits through real time for a deadline.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "alarm/ZoneRule.h"
#include "app/Clock.h"
#include "app/Power.h"

class FakeClock final : public Clock {
 public:
  // Starts at the given local time (in UTC until the test chooses another zone); the tick count
  // starts at an arbitrary non-zero value.
  explicit FakeClock(const SYSTEMTIME& start, DWORD tick = 1'000'000)
      : m_utc(FromLocal(s_utc, start)), m_tick(tick) {}

  SYSTEMTIME LocalTime() override {
    std::lock_guard lock(m_mutex);
    return ToLocal(*m_zone, m_utc);
  }
  DWORD TickCount() override {
    std::lock_guard lock(m_mutex);
    return m_tick;
  }
  UtcMs UtcNow() override {
    std::lock_guard lock(m_mutex);
    return m_utc;
  }
  const ZoneRule& Zone() override {
    std::lock_guard lock(m_mutex);
    return *m_zone;
  }
  std::uint64_t AwakeMilliseconds() override {
    std::lock_guard lock(m_mutex);
    return m_awake;
  }
  void SetMovedHandler(std::function<void()> moved) override {
    std::lock_guard lock(m_mutex);
    m_moved = std::move(moved);
  }

  // Time passes with the computer awake: local time, the tick count and awake time move on
  // together, and the frame's timer looks at its deadlines (as the system's timer would have
  // fired meanwhile).
  void Advance(std::chrono::milliseconds duration) {
    std::function<void()> moved;
    {
      std::lock_guard lock(m_mutex);
      m_utc += duration.count();
      m_tick += static_cast<DWORD>(duration.count());
      m_awake += static_cast<std::uint64_t>(duration.count());
      moved = m_moved;
    }
    if (moved) moved();
  }

  // The computer sleeps: wall time and the tick count move on, awake time stands still, and no
  // timer fires (the resume broadcast, which the test sends, makes the frame look).
  void SleepFor(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_mutex);
    m_utc += duration.count();
    m_tick += static_cast<DWORD>(duration.count());
  }

  // The clock is set: a jump of wall time only; the test sends the clock-change broadcast.
  void SetLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(m_mutex);
    m_utc = FromLocal(*m_zone, time);
  }
  void SetUtc(UtcMs instant) {
    std::lock_guard lock(m_mutex);
    m_utc = instant;
  }
  // The instant stays; its local reading follows the new rule. The rule outlives the clock.
  void SetZone(const ZoneRule& zone) {
    std::lock_guard lock(m_mutex);
    m_zone = &zone;
  }

  // Whether a frame's timer is told when the clock moves.
  bool Watched() {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_moved);
  }

  static SYSTEMTIME AddMilliseconds(const SYSTEMTIME& time, std::int64_t milliseconds) {
    return FromWallMs(WallMs(time) + milliseconds);
  }

 private:
  static inline const FixedZone s_utc{0};
  std::mutex m_mutex;
  std::function<void()> m_moved;
  const ZoneRule* m_zone = &s_utc;
  UtcMs m_utc;
  DWORD m_tick;
  std::uint64_t m_awake = 0;
};

class FakeInput final : public InputSource {
 public:
  DWORD LastInputTick() override {
    std::lock_guard lock(m_mutex);
    return m_last;
  }
  void InputAt(DWORD tick) {
    std::lock_guard lock(m_mutex);
    m_last = tick;
  }

 private:
  std::mutex m_mutex;
  DWORD m_last = 0;
};

// What the frame asked of the computer's power, in order.
class FakePower final : public PowerControl {
 public:
  void ArmWakeTimer(std::optional<UtcMs> at) override {
    std::lock_guard lock(m_mutex);
    m_armed.push_back(at);
  }
  void KeepAwake(bool system, bool display) override {
    std::lock_guard lock(m_mutex);
    m_keepAwake.push_back(system);
    m_displayAwake.push_back(display);
  }
  std::vector<std::optional<UtcMs>> Armed() {
    std::lock_guard lock(m_mutex);
    return m_armed;
  }
  // The system's part of each request, and the display's.
  std::vector<bool> KeptAwake() {
    std::lock_guard lock(m_mutex);
    return m_keepAwake;
  }
  std::vector<bool> DisplayKeptAwake() {
    std::lock_guard lock(m_mutex);
    return m_displayAwake;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::optional<UtcMs>> m_armed;
  std::vector<bool> m_keepAwake;
  std::vector<bool> m_displayAwake;
};

// A local time on a given weekday of the week starting Sunday 2026-12-13.
inline SYSTEMTIME LocalTimeOn(int dayOfWeek, int hour, int minute, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = static_cast<WORD>(13 + dayOfWeek);
  t.wDayOfWeek = static_cast<WORD>(dayOfWeek);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}
