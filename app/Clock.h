// Time and input as the frame and its workers see them. Production reads the system; tests hand
// in fakes and move time themselves, so no test sleeps through real minutes.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Raised once at shutdown; every worker waits on it, so shutdown wakes them at once.
class StopSignal {
 public:
  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopped = true;
    }
    m_changed.notify_all();
  }
  bool Stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
  }
  // Waits the given time; false when the signal was raised (before or during the wait).
  bool WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [this] { return m_stopped; });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopped = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SYSTEMTIME LocalTime() = 0;
  virtual DWORD TickCount() = 0;
  // Waits the given time, or less when stop is raised; false when stopped.
  virtual bool Wait(std::chrono::milliseconds duration, StopSignal& stop) = 0;
};

// The session's last keyboard or mouse input, on the TickCount clock.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual DWORD LastInputTick() = 0;
};

class SystemClock final : public Clock {
 public:
  SYSTEMTIME LocalTime() override {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return now;
  }
  DWORD TickCount() override { return ::GetTickCount(); }
  bool Wait(std::chrono::milliseconds duration, StopSignal& stop) override { return stop.WaitFor(duration); }
};

class SystemInput final : public InputSource {
 public:
  DWORD LastInputTick() override {
    LASTINPUTINFO info{sizeof(LASTINPUTINFO), 0};
    ::GetLastInputInfo(&info);
    return info.dwTime;
  }
};
