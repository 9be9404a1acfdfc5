// Time and input as the frame sees them. Production reads the system; tests hand in fakes and
// move time themselves, so no test sleeps through real minutes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "alarm/ZoneRule.h"

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SYSTEMTIME LocalTime() = 0;
  virtual DWORD TickCount() = 0;
  // The instant now, and the zone rule that turns instants into local readings.
  virtual UtcMs UtcNow() { return FromLocal(Zone(), LocalTime()); }
  virtual const ZoneRule& Zone() {
    static const FixedZone utc;
    return utc;
  }
  // Milliseconds the computer has been awake: stands still while it sleeps.
  virtual std::uint64_t AwakeMilliseconds() { return TickCount(); }
  // Called whenever time passes other than as the system's does (a test's clock moved by hand),
  // so that the frame's timer looks at its deadlines again; null to stop. The system's clock
  // needs none: the window timer, the resume and the clock-change broadcasts serve it.
  virtual void SetMovedHandler(std::function<void()>) {}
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
