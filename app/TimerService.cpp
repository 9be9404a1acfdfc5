#include "app/TimerService.h"

#include <algorithm>

namespace {

// A firing this late or less keeps the window timer's own period for the next deadline.
constexpr std::int64_t kKeepPeriodLateness = 5;

}  // namespace

void TimerService::Attach(HWND window) {
  m_window = window;
  // Posted, not called: the deadlines fire from the frame's own loop, as the window timer's do.
  m_clock.SetMovedHandler([window] { ::PostMessageW(window, WM_TIMER, kClockMoved, 0); });
  Rearm();
}

void TimerService::Detach() {
  if (!m_window) return;
  m_clock.SetMovedHandler(nullptr);
  ::KillTimer(m_window, kWindowTimer);
  m_window = nullptr;
  m_timerSet = false;
  m_armedFor.reset();
  m_armedDelay.reset();
}

void TimerService::SetAt(Id id, UtcMs instant) {
  m_queue.Set(id, TimeBase::kWall, instant);
  Rearm();
}

void TimerService::SetAfter(Id id, std::int64_t awakeMs) {
  SetAtAwake(id, m_clock.AwakeMilliseconds() + static_cast<std::uint64_t>(std::max<std::int64_t>(0, awakeMs)));
}

void TimerService::SetAtAwake(Id id, std::uint64_t awake) {
  m_queue.Set(id, TimeBase::kAwake, static_cast<std::int64_t>(awake));
  Rearm();
}

void TimerService::Cancel(Id id) {
  if (!m_queue.Has(id)) return;
  m_queue.Cancel(id);
  Rearm();
}

std::vector<TimerService::Id> TimerService::TakeDue(bool fired) {
  const ClockReading now = Now();
  m_fired.reset();
  // Fired, what the timer was armed for is spent; it fires again a period on unless armed
  // afresh. Not fired (a resume, a clock set), the clocks have moved against the timer's own
  // count: what it was armed for may now be nearer or further, so it is armed afresh either way.
  m_armedFor.reset();
  if (fired) {
    if (const std::optional<DeadlineQueue::Next> next = m_queue.Earliest(now); next && next->delay == 0) {
      const std::int64_t reading = next->base == TimeBase::kWall ? now.wall : static_cast<std::int64_t>(now.awake);
      m_fired = Fired{{next->base, next->at}, reading - next->at};
    }
  }
  return m_queue.TakeDue(now);
}

void TimerService::Rearm() {
  if (!m_window) return;
  const std::optional<DeadlineQueue::Next> next = m_queue.Earliest(Now());
  const std::optional<Fired> fired = std::exchange(m_fired, std::nullopt);
  m_armedDelay = next ? std::optional<std::int64_t>(next->delay) : std::nullopt;
  if (!next) {
    if (m_timerSet) ::KillTimer(m_window, kWindowTimer);
    m_timerSet = false;
    m_armedFor.reset();
    return;
  }
  const Target target{next->base, next->at};
  if (m_timerSet && m_armedFor == target) return;  // armed for it already
  std::int64_t delay = next->delay;
  // A window timer repeats. When the deadline that just fired came on time, the next one on the
  // same clock is armed a whole period after it (late by as much), so that the period is the
  // deadlines' own: the next minute's check after this one's then needs no call at all, which
  // is what keeps the idle program at one wake-up a minute.
  if (m_timerSet && fired && fired->target.base == target.base && fired->late <= kKeepPeriodLateness &&
      target.at > fired->target.at) {
    const std::int64_t period = target.at - fired->target.at;
    if (period == static_cast<std::int64_t>(m_armedElapse)) {
      m_armedFor = target;
      return;
    }
    delay = period;
  }
  // No tolerance: the minute check must come at the minute, not whenever the system would
  // rather wake; a timer that comes a little early finds nothing due and is armed for the rest.
  const auto elapse = static_cast<UINT>(std::clamp<std::int64_t>(delay, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  ::SetTimer(m_window, kWindowTimer, elapse, nullptr);
  m_timerSet = true;
  m_armedFor = target;
  m_armedElapse = elapse;
}
