#include "app/TimerService.h"

#include <algorithm>

void TimerService::Attach(HWND window) {
  m_window = window;
  // Posted, not called: the deadlines fire from the frame's own loop, as the window timer's do.
  m_clock.SetMovedHandler([window] { ::PostMessageW(window, WM_TIMER, kWindowTimer, 0); });
  Rearm();
}

void TimerService::Detach() {
  if (!m_window) return;
  m_clock.SetMovedHandler(nullptr);
  ::KillTimer(m_window, kWindowTimer);
  m_window = nullptr;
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

std::vector<TimerService::Id> TimerService::TakeDue() {
  std::vector<Id> due = m_queue.TakeDue(Now());
  Rearm();
  return due;
}

void TimerService::Rearm() {
  if (!m_window) return;
  const std::optional<std::int64_t> delay = m_queue.DelayToEarliest(Now());
  m_armedDelay = delay;
  if (!delay) {
    ::KillTimer(m_window, kWindowTimer);
    return;
  }
  // Re-arming replaces the one timer. No tolerance: the minute check must come at the minute,
  // not whenever the system would rather wake; a timer that comes a little early finds nothing
  // due and is armed again for the rest.
  const auto elapse = static_cast<UINT>(std::clamp<std::int64_t>(*delay, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  ::SetTimer(m_window, kWindowTimer, elapse, nullptr);
}
