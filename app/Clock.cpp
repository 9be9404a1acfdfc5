// The system's clock, zone and power, behind the seams the frame is given.
#include "app/Clock.h"
#include "app/Power.h"
#include "app/WakeCheck.h"

namespace {

// FILETIME counts 100 ns from 1601-01-01; UtcMs counts milliseconds from 1970-01-01.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr std::int64_t kFileTicksPerMs = 10000;

UtcMs FromFileTime(const FILETIME& file) {
  ULARGE_INTEGER value{};
  value.LowPart = file.dwLowDateTime;
  value.HighPart = file.dwHighDateTime;
  return (static_cast<std::int64_t>(value.QuadPart) - kFileTimeAt1970) / kFileTicksPerMs;
}

FILETIME ToFileTime(UtcMs instant) {
  ULARGE_INTEGER value{};
  value.QuadPart = static_cast<std::uint64_t>(instant * kFileTicksPerMs + kFileTimeAt1970);
  return FILETIME{value.LowPart, value.HighPart};
}

}  // namespace

int SystemZone::OffsetMinutesAt(UtcMs instant) const {
  const FILETIME file = ToFileTime(instant);
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&file, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  return static_cast<int>((WallMs(local) - WallMs(utc)) / kMsPerMinute);
}

UtcMs SystemClock::UtcNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return FromFileTime(now);
}

std::uint64_t SystemClock::AwakeMilliseconds() {
  // Interrupt time without the time spent asleep, in 100 ns units.
  ULONGLONG unbiased = 0;
  if (!::QueryUnbiasedInterruptTime(&unbiased)) return ::GetTickCount64();
  return unbiased / kFileTicksPerMs;
}

void SystemPower::ArmWakeTimer(std::optional<UtcMs> at) {
  if (!at) {
    if (m_timer) ::CancelWaitableTimer(m_timer.get());
    return;
  }
  if (!m_timer) m_timer.reset(::CreateWaitableTimerW(nullptr, TRUE, nullptr));
  if (!m_timer) return;
  const FILETIME due = ToFileTime(*at);
  LARGE_INTEGER dueTime{};  // positive: an absolute UTC time
  dueTime.LowPart = due.dwLowDateTime;
  dueTime.HighPart = static_cast<LONG>(due.dwHighDateTime);
  // Resume: the timer brings a sleeping computer back; nothing needs to wait on it, the resume
  // broadcast makes the frame check at once.
  // Where waking is not supported the call succeeds and says so in the last error.
  ::SetLastError(ERROR_SUCCESS);
  if (::SetWaitableTimer(m_timer.get(), &dueTime, 0, nullptr, nullptr, TRUE)) RememberWakeArmError(::GetLastError());
}

void SystemPower::KeepAwake(bool system, bool display) {
  // Always called on the main thread: the state belongs to the thread that set it.
  EXECUTION_STATE state = ES_CONTINUOUS;
  if (system) state |= ES_SYSTEM_REQUIRED;
  if (system && display) state |= ES_DISPLAY_REQUIRED;
  ::SetThreadExecutionState(state);
}
