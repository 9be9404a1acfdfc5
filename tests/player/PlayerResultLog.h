// Collects what a player thread answers, for a test to wait on and read. The player's events,
// which come the same way, are kept apart from the answers, and in order with them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "player/PlayerRequests.h"

class PlayerResultLog {
 public:
  // Long enough for anything that should happen; only a fault makes a test wait it out.
  static constexpr std::chrono::seconds kPatience{20};

  void Add(const PlayerResult& result) {
    std::lock_guard lock(m_mutex);
    m_sequence.push_back(result);
    if (result.event == PlayerEventKind::kNone) {
      m_results.push_back(result);
    } else {
      m_events.push_back(result);
    }
    m_changed.notify_all();
  }
  // Until there are so many answers (events not counted).
  bool WaitFor(std::size_t count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, patience, [&] { return m_results.size() >= count; });
  }
  // Until the player has told this event (so many times).
  bool WaitForEvent(PlayerEventKind event, std::size_t times = 1, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, patience, [&] { return CountLocked(event) >= times; });
  }
  // The answers.
  std::vector<PlayerResult> All() {
    std::lock_guard lock(m_mutex);
    return m_results;
  }
  std::vector<PlayerOutcome> Outcomes() {
    std::lock_guard lock(m_mutex);
    std::vector<PlayerOutcome> outcomes;
    for (const PlayerResult& result : m_results) outcomes.push_back(result.outcome);
    return outcomes;
  }
  // The events.
  std::vector<PlayerResult> Events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<PlayerEventKind> EventKinds() {
    std::lock_guard lock(m_mutex);
    std::vector<PlayerEventKind> kinds;
    for (const PlayerResult& event : m_events) kinds.push_back(event.event);
    return kinds;
  }
  // Answers and events as they came.
  std::vector<PlayerResult> Sequence() {
    std::lock_guard lock(m_mutex);
    return m_sequence;
  }

 private:
  std::size_t CountLocked(PlayerEventKind event) const {
    std::size_t count = 0;
    for (const PlayerResult& told : m_events) count += told.event == event ? 1 : 0;
    return count;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<PlayerResult> m_results;
  std::vector<PlayerResult> m_events;
  std::vector<PlayerResult> m_sequence;
};
