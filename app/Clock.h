// Time and input as the frame and its workers see them. Production reads the system; tests hand
// in fakes and move time themselves, so no test sleeps through real minutes.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>

#include "alarm/ZoneRule.h"

// Raised once at shutdown; every worker waits on it, so shutdown wakes them at once. A kernel
// event: one timed wait costs the idle program a single wake-up.
class StopSignal {
 public:
  StopSignal() : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  ~StopSignal() { ::CloseHandle(m_event); }

  void Stop() { ::SetEvent(m_event); }
  bool Stopped() const { return ::WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0; }
  HANDLE Handle() const { return m_event; }
  // Waits the given time; false when the signal was raised (before or during the wait).
  bool WaitFor(std::chrono::milliseconds duration) {
    return ::WaitForSingleObject(m_event, static_cast<DWORD>(duration.count())) == WAIT_TIMEOUT;
  }

 private:
  HANDLE m_event;
};

// Raised to cut one wait short (the clock was set, the computer resumed); auto-reset.
class WakeSignal {
 public:
  WakeSignal() : m_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal() { ::CloseHandle(m_event); }

  void Raise() { ::SetEvent(m_event); }
  // True once per Raise.
  bool Take() { return ::WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0; }
  HANDLE Handle() const { return m_event; }

 private:
  HANDLE m_event;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SYSTEMTIME LocalTime() = 0;
  virtual DWORD TickCount() = 0;
  // Waits the given time of awake time, or less when stop is raised; false when stopped.
  virtual bool Wait(std::chrono::milliseconds duration, StopSignal& stop) = 0;
  // As Wait, and also ends early when wake is raised; false only when stopped.
  virtual bool WaitOrWake(std::chrono::milliseconds duration, StopSignal& stop, WakeSignal&) {
    return Wait(duration, stop);
  }
  // The instant now, and the zone rule that turns instants into local readings.
  virtual UtcMs UtcNow() { return FromLocal(Zone(), LocalTime()); }
  virtual const ZoneRule& Zone() {
    static const FixedZone utc;
    return utc;
  }
  // Milliseconds the computer has been awake: stands still while it sleeps.
  virtual std::uint64_t AwakeMilliseconds() { return TickCount(); }
};

// The system's own zone: whatever the user chose, with its daylight saving rule.
class SystemZone final : public ZoneRule {
 public:
  int OffsetMinutesAt(UtcMs instant) const override;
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
  bool WaitOrWake(std::chrono::milliseconds duration, StopSignal& stop, WakeSignal& wake) override;
  UtcMs UtcNow() override;
  const ZoneRule& Zone() override { return m_zone; }
  std::uint64_t AwakeMilliseconds() override;

 private:
  SystemZone m_zone;
};

class SystemInput final : public InputSource {
 public:
  DWORD LastInputTick() override {
    LASTINPUTINFO info{sizeof(LASTINPUTINFO), 0};
    ::GetLastInputInfo(&info);
    return info.dwTime;
  }
};
