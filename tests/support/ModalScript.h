// Scripted steps that run while a modal loop (a dialog's DoModal) owns the test's thread: a
// thread timer fires inside whatever loop is running, and each tick tries the current step.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ModalScript {
 public:
  // A step returns true when it is done; the next tick then tries the following one.
  using Step = std::function<bool()>;

  ModalScript() = default;
  // The steps, started at once.
  explicit ModalScript(std::vector<Step> steps, std::chrono::milliseconds stepTimeout = std::chrono::seconds(10)) {
    for (Step& step : steps) m_steps.push_back(std::move(step));
    Start(stepTimeout);
  }
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  ModalScript& Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
  }

  // What runs instead of the remaining steps when one times out, so the modal loop the script
  // was driving still ends (a wake-up dialog left up would hold the test forever).
  ModalScript& Finally(Step step) {
    m_finally = std::move(step);
    return *this;
  }

  // Starts ticking; steps give up (and the script records the failure) after the time-out.
  void Start(std::chrono::milliseconds stepTimeout = std::chrono::seconds(20)) {
    s_active = this;
    m_stepTimeout = stepTimeout;
    m_stepStarted = std::chrono::steady_clock::now();
    m_timer = ::SetTimer(nullptr, 0, 5, &ModalScript::Tick);
  }

  ~ModalScript() {
    if (m_timer) ::KillTimer(nullptr, m_timer);
    if (s_active == this) s_active = nullptr;
  }

  // Every step ran; false after a time-out, even once the Finally step has run.
  bool Done() const { return m_steps.empty() && !m_timedOut; }
  bool TimedOut() const { return m_timedOut; }
  // Index of the step that timed out, for the failure message.
  int FailedStep() const { return m_failedStep; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalScript* script = s_active;
    if (!script || script->m_running || script->m_steps.empty()) return;
    // A step may pump messages itself; the timer must not re-enter it.
    script->m_running = true;
    const bool done = script->m_steps.front()();
    script->m_running = false;
    if (done) {
      script->m_steps.pop_front();
      ++script->m_stepIndex;
      script->m_stepStarted = std::chrono::steady_clock::now();
    } else if (!script->m_timedOut &&
               std::chrono::steady_clock::now() - script->m_stepStarted > script->m_stepTimeout) {
      script->m_timedOut = true;
      script->m_failedStep = script->m_stepIndex;
      script->m_steps.clear();
      if (script->m_finally) script->m_steps.push_back(script->m_finally);
    }
  }

  static inline ModalScript* s_active = nullptr;
  std::deque<Step> m_steps;
  Step m_finally;
  UINT_PTR m_timer = 0;
  bool m_running = false;
  bool m_timedOut = false;
  int m_stepIndex = 0;
  int m_failedStep = -1;
  std::chrono::milliseconds m_stepTimeout{};
  std::chrono::steady_clock::time_point m_stepStarted;
};

// The wake-up dialog while it is up, or nullptr.
inline HWND FindVisibleDialog(const wchar_t* title) {
  HWND window = ::FindWindowW(L"#32770", title);
  return (window && ::IsWindowVisible(window)) ? window : nullptr;
}
