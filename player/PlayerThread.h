// The player on a thread of its own: requests are carried out in order, each call to the player
// has a deadline, and a thread stuck past one is abandoned for a fresh one. Nobody who submits
// ever waits for the player.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "player/PlayerBackend.h"
#include "player/PlayerRequests.h"

struct PlayerDeadlines {
  std::chrono::milliseconds activation{30000};  // starting the player
  std::chrono::milliseconds call{5000};         // any other call
  // While the player defers calls, how often the thread looks whether its server still runs.
  std::chrono::milliseconds deferCheck{5000};
};

class PlayerThread {
 public:
  // Told each result, one at a time and in the order the requests came, on a thread of ours.
  // It must not call Shutdown, Drain or the destructor.
  using Sink = std::function<void(const PlayerResult&)>;

  static constexpr std::chrono::milliseconds kShutdownLimit{1000};

  PlayerThread(Sink sink, PlayerBackendFactory backends, PlayerDeadlines deadlines = {});
  // Shutdown(kShutdownLimit), unless it was shut down already.
  ~PlayerThread();
  PlayerThread(const PlayerThread&) = delete;
  PlayerThread& operator=(const PlayerThread&) = delete;

  // Queues the request and returns. Requests after Shutdown has begun are dropped unanswered.
  void Submit(PlayerRequest request);
  // Waits at most the limit until every request so far has been answered; false if some still
  // wait (or are being carried out) at the limit.
  bool Drain(std::chrono::milliseconds limit);
  // Lets the thread carry out what is queued for at most the limit, then drops what is left and
  // abandons a thread still inside a call. Returns within the limit; the sink is not called
  // after it returns. Later calls do nothing.
  void Shutdown(std::chrono::milliseconds limit);

 private:
  struct Core;
  struct Worker;
  class Watch;
  static void RunWorker(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker);
  static void RunSupervisor(Core& core);

  // Shared with the player threads, which may outlive this object when abandoned.
  std::shared_ptr<Core> m_core;
  std::thread m_supervisor;
  bool m_shutDown = false;
};
