// Waiting for what another thread or process brings: a bounded poll, never a bare read.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Looks until `done` holds or the time is up; the answer of the last look, so a result that came
// just as the time ran out still counts.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}
