// A clock, an input source and a power control that only move when the test moves them. Workers
// that wait on the fake clock block until the test advances awake time past their deadline, a
// wake signal cuts the wait short, or shutdown.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  bool Wait(std::chrono::milliseconds duration, StopSignal& stop) override { return WaitFor(duration, stop, nullptr); }
  bool WaitOrWake(std::chrono::milliseconds duration, StopSignal& stop, WakeSignal& wake) override {
    return WaitFor(duration, stop, &wake);
  }

  // Time passes with the computer awake: local time, the tick count and awake time move on
  // together; waiters whose deadline passed wake up.
  void Advance(std::chrono::milliseconds duration) {
    {
      std::lock_guard lock(m_mutex);
      m_utc += duration.count();
      m_tick += static_cast<DWORD>(duration.count());
      m_awake += static_cast<std::uint64_t>(duration.count());
    }
    m_changed.notify_all();
  }

  // The computer sleeps: wall time and the tick count move on, awake time (and so every wait)
  // stands still.
  void SleepFor(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_mutex);
    m_utc += duration.count();
    m_tick += static_cast<DWORD>(duration.count());
  }

  // The clock is set: a jump of wall time only.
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

  // Blocks until at least the given number of workers wait on the clock (or the timeout).
  bool WaitForWaiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_waiters >= count; });
  }

  int Waiters() {
    std::lock_guard lock(m_mutex);
    return m_waiters;
  }

  // The length of the wait that started last.
  std::chrono::milliseconds LastWait() {
    std::lock_guard lock(m_mutex);
    return m_lastWait;
  }

  static SYSTEMTIME AddMilliseconds(const SYSTEMTIME& time, std::int64_t milliseconds) {
    return FromWallMs(WallMs(time) + milliseconds);
  }

 private:
  bool WaitFor(std::chrono::milliseconds duration, StopSignal& stop, WakeSignal* wake) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t deadline = m_awake + static_cast<std::uint64_t>(duration.count());
    m_lastWait = duration;
    ++m_waiters;
    m_changed.notify_all();
    bool running = true;
    while (m_awake < deadline) {
      if (stop.Stopped()) {
        running = false;
        break;
      }
      if (wake && wake->Take()) break;
      m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    --m_waiters;
    m_changed.notify_all();
    return running;
  }

  static inline const FixedZone s_utc{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const ZoneRule* m_zone = &s_utc;
  UtcMs m_utc;
  DWORD m_tick;
  std::uint64_t m_awake = 0;
  std::chrono::milliseconds m_lastWait{0};
  int m_waiters = 0;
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
