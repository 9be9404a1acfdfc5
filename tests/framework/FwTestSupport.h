// Helpers of the framework tests: captured exceptions, and the shared message-box recorder and
// modal steps.
#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModalScript.h"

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
