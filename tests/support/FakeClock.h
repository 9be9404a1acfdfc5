// A clock and an input source that only move when the test moves them. Workers that wait on the
// fake clock block until the test advances past their deadline, or until shutdown.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/Clock.h"

class FakeClock final : public Clock {
 public:
  // Starts at the given local time; the tick count starts at an arbitrary non-zero value.
  explicit FakeClock(const SYSTEMTIME& start, DWORD tick = 1'000'000) : m_local(start), m_tick(tick) {}

  SYSTEMTIME LocalTime() override {
    std::lock_guard lock(m_mutex);
    return m_local;
  }
  DWORD TickCount() override {
    std::lock_guard lock(m_mutex);
    return m_tick;
  }
  bool Wait(std::chrono::milliseconds duration, StopSignal& stop) override {
    std::unique_lock lock(m_mutex);
    const std::uint64_t deadline = m_elapsed + static_cast<std::uint64_t>(duration.count());
    ++m_waiters;
    m_changed.notify_all();
    while (m_elapsed < deadline) {
      if (stop.Stopped()) {
        --m_waiters;
        return false;
      }
      m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    --m_waiters;
    m_changed.notify_all();
    return true;
  }

  // Moves local time and the tick count on together; waiters whose deadline passed wake up.
  void Advance(std::chrono::milliseconds duration) {
    {
      std::lock_guard lock(m_mutex);
      m_elapsed += static_cast<std::uint64_t>(duration.count());
      m_tick += static_cast<DWORD>(duration.count());
      m_local = AddMilliseconds(m_local, duration.count());
    }
    m_changed.notify_all();
  }

  void SetLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(m_mutex);
    m_local = time;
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

  static SYSTEMTIME AddMilliseconds(const SYSTEMTIME& time, std::int64_t milliseconds) {
    FILETIME file;
    ::SystemTimeToFileTime(&time, &file);
    ULARGE_INTEGER value{};
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    value.QuadPart += static_cast<std::uint64_t>(milliseconds) * 10'000;
    file.dwLowDateTime = value.LowPart;
    file.dwHighDateTime = value.HighPart;
    SYSTEMTIME result;
    ::FileTimeToSystemTime(&file, &result);
    return result;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  SYSTEMTIME m_local;
  DWORD m_tick;
  std::uint64_t m_elapsed = 0;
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
