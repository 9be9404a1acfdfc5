// Helpers of the framework tests: captured exceptions and message boxes, and steps that run
// while a modal loop owns the thread.
#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "support/MessageBoxRecorder.h"

// Collects what the dispatch boundary stops, for the life of the object.
class CapturedExceptions {
 public:
  struct Entry {
    HWND window;
    UINT message;
    std::string what;
  };

  CapturedExceptions() {
    m_previous = fw::SetExceptionReporter([this](HWND window, UINT message, std::exception_ptr error) {
      std::string what = "?";
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      entries.push_back({window, message, what});
    });
  }
  ~CapturedExceptions() { fw::SetExceptionReporter(std::move(m_previous)); }

  std::vector<Entry> entries;

 private:
  fw::ExceptionReporter m_previous;
};

// Steps run from a thread timer, so they run inside whatever loop owns the thread (a DoModal).
// Each step returns true when done; a step still not done after the time-out fails the script.
class ModalSteps {
 public:
  using Step = std::function<bool()>;

  explicit ModalSteps(std::vector<Step> steps, DWORD stepTimeoutMs = 10000)
      : m_steps(steps.begin(), steps.end()), m_timeout(stepTimeoutMs) {
    s_active = this;
    m_started = ::GetTickCount64();
    m_timer = ::SetTimer(nullptr, 0, 10, &ModalSteps::Tick);
  }
  ~ModalSteps() {
    ::KillTimer(nullptr, m_timer);
    if (s_active == this) s_active = nullptr;
  }

  bool Done() const { return m_steps.empty() && !m_failed; }
  bool Failed() const { return m_failed; }
  int FailedStep() const { return m_index; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalSteps* self = s_active;
    if (!self || self->m_running || self->m_steps.empty()) return;
    self->m_running = true;
    const bool done = self->m_steps.front()();
    self->m_running = false;
    if (done) {
      self->m_steps.pop_front();
      ++self->m_index;
      self->m_started = ::GetTickCount64();
    } else if (::GetTickCount64() - self->m_started > self->m_timeout) {
      self->m_failed = true;
      self->m_steps.clear();
    }
  }

  static inline ModalSteps* s_active = nullptr;
  std::deque<Step> m_steps;
  DWORD m_timeout;
  ULONGLONG m_started = 0;
  UINT_PTR m_timer = 0;
  bool m_running = false;
  bool m_failed = false;
  int m_index = 0;
};

// Empties the thread's queue (including a stray WM_QUIT) so that tests start clean.
inline void DrainMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

inline bool QuitPosted(int* code = nullptr) {
  MSG msg;
  if (!::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  if (code) *code = static_cast<int>(msg.wParam);
  return true;
}
