// Rescues a test from a fault that would hang it: unless cancelled within the patience, it does
// the rescue (opens a gate, kills a hung server) from a thread of its own, so the test ends with
// a failure instead of never.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds patience, std::function<void()> rescue)
      : m_thread([this, patience, rescue = std::move(rescue)] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, patience, [&] { return m_cancelled; })) {
            m_fired = true;
            rescue();
          }
        }) {}
  ~Watchdog() { Cancel(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // True when it had to step in.
  bool Cancel() {
    {
      std::lock_guard lock(m_mutex);
      m_cancelled = true;
      m_done.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    return m_fired;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_cancelled = false;
  std::atomic<bool> m_fired{false};
  std::thread m_thread;  // last: it starts at once and uses the members above
};
