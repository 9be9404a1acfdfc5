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
  // Shutdown without the wait: it returns at once, and the threads see to the rest by
  // themselves (what is queued carried out for at most the limit, then dropped; a thread still
  // inside a call past it abandoned to that call). Nothing is told from then on, bar a result
  // the sink is being told at that moment; the sink, and what it holds, is kept until the
  // threads end. Drain then answers at once; a later Shutdown (the destructor's too) waits
  // within its own limit for that end, which comes by this limit's; later calls do nothing.
  void BeginShutdown(std::chrono::milliseconds limit);

 private:
  struct Core;
  struct Worker;
  class Watch;
  static void RunWorker(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker);
  static void RunSupervisor(std::shared_ptr<Core> core);

  // Shared with the player threads, which may outlive this object when abandoned, and with the
  // supervisor, which does after BeginShutdown.
  std::shared_ptr<Core> m_core;
  std::thread m_supervisor;
  bool m_shutDown = false;
  bool m_endingAlone = false;  // BeginShutdown left the end to the threads
};
