// Stands in for the program's message boxes: records each one and answers from a queue, then with
// a fixed answer. The handler it replaced comes back when it goes.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/Framework.h"

struct BoxCall {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};

class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int fixedAnswer = IDOK) : answer(fixedAnswer) {
    m_previous =
        fw::SetMessageBoxHandler([this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
          calls.push_back({owner, text, caption, type});
          if (during) during();
          if (answers.empty()) return answer;
          const int next = answers.front();
          answers.pop_front();
          return next;
        });
  }
  ~MessageBoxRecorder() { fw::SetMessageBoxHandler(std::move(m_previous)); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<BoxCall> calls;
  std::deque<int> answers;  // answered first, in order
  int answer;               // then this
  // Runs while a box is up, as the handlers a real box's message loop dispatches would.
  std::function<void()> during;

 private:
  fw::MessageBoxHandler m_previous;
};

// Real boxes on the screen while it lives, whatever handler is installed; that one comes back.
class RealMessageBoxes {
 public:
  RealMessageBoxes() : m_previous(fw::SetMessageBoxHandler(nullptr)) {}
  ~RealMessageBoxes() { fw::SetMessageBoxHandler(std::move(m_previous)); }
  RealMessageBoxes(const RealMessageBoxes&) = delete;
  RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;

 private:
  fw::MessageBoxHandler m_previous;
};
