// Every timer of the frame, served by one window timer: the deadlines wait in one queue, and the
// window timer is re-armed to the earliest of them whenever the queue or the clocks change. A
// window timer is dispatched by every message loop, a message box's or a dialog's too, so what
// falls due while one is up still happens; and no thread of the program sleeps or polls.
#pragma once

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "app/Clock.h"
#include "app/Deadlines.h"

class TimerService {
 public:
  using Id = DeadlineQueue::Id;
  // The window timer's id on the frame; and the id its message carries when it comes from a
  // clock moved by hand rather than from the timer.
  static constexpr UINT_PTR kWindowTimer = 0x7157;
  static constexpr UINT_PTR kClockMoved = 0x7158;

  explicit TimerService(Clock& clock) : m_clock(clock) {}
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;
  ~TimerService() { Detach(); }

  // The window whose WM_TIMER serves the queue. A clock that is moved by hand (a test's) has the
  // window's timer message posted when it moves.
  void Attach(HWND window);
  // No timer from here on: at the window's end.
  void Detach();

  ClockReading Now() const { return {m_clock.UtcNow(), m_clock.AwakeMilliseconds()}; }
  // At a wall instant (an alarm's minute, a snooze), or after so much time awake.
  void SetAt(Id id, UtcMs instant);
  void SetAfter(Id id, std::int64_t awakeMs);
  // On the awake clock at its own reading: a schedule of steps counted from one start.
  void SetAtAwake(Id id, std::uint64_t awake);
  void Cancel(Id id);
  bool Has(Id id) const { return m_queue.Has(id); }
  std::optional<std::int64_t> At(Id id) const { return m_queue.At(id); }

  // At WM_TIMER (and at a resume or a clock change): reads the clocks again and takes what is
  // due, earliest first. fired: the window timer itself brought this. The caller sets what the
  // firings set again, then calls Rearm: the next minute's check, set a period after this one's,
  // then keeps the timer as it runs.
  std::vector<Id> TakeDue(bool fired = false);
  // The delay the window timer was last armed with, on the clocks' readings; none while idle.
  std::optional<std::int64_t> ArmedDelay() const { return m_armedDelay; }
  // The window timer's own period as last set, in real milliseconds; none while it is not set.
  std::optional<UINT> ArmedElapse() const { return m_timerSet ? std::optional<UINT>(m_armedElapse) : std::nullopt; }

  // Arms the window timer to the earliest deadline as the clocks read now.
  void Rearm();

 private:
  // The earliest deadline as the window timer was last armed for it.
  struct Target {
    TimeBase base = TimeBase::kWall;
    std::int64_t at = 0;
    bool operator==(const Target&) const = default;
  };
  struct Fired {
    Target target;
    std::int64_t late = 0;  // ms after its instant
  };

  Clock& m_clock;
  HWND m_window = nullptr;
  DeadlineQueue m_queue;
  std::optional<std::int64_t> m_armedDelay;
  bool m_timerSet = false;           // the window timer runs
  std::optional<Target> m_armedFor;  // ... and its next firing is for this deadline
  UINT m_armedElapse = 0;            // ... its period
  std::optional<Fired> m_fired;      // the earliest deadline the timer's last firing took
};
