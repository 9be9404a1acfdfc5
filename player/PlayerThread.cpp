#include "player/PlayerThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries of a call the player refused as busy (COM's own wait for a retry).
constexpr std::chrono::milliseconds kRetryInterval{100};
constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

#ifdef _WIN32
// Wakes the player thread for a request. A thread in a single-threaded apartment must go on
// dispatching its messages while it waits (COM's own window, and the player's event calls, come
// that way).
class Doorbell {
 public:
  Doorbell() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!m_event) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
  }
  ~Doorbell() { CloseHandle(m_event); }
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  void Ring() { SetEvent(m_event); }
  // Until rung, or the limit passes (then false).
  bool Wait(std::chrono::milliseconds limit = kForever) {
    const bool forever = limit == kForever;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(forever ? 0 : limit.count());
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (!forever && now >= until) return false;
      const DWORD timeout = forever ? INFINITE : static_cast<DWORD>(until - now);
      const DWORD woken = MsgWaitForMultipleObjectsEx(1, &m_event, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woken == WAIT_TIMEOUT) return false;
      if (woken != WAIT_OBJECT_0 + 1) return true;  // rung (or the wait failed: the caller looks again)
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

 private:
  HANDLE m_event;
};
#else
class Doorbell {
 public:
  void Ring() {
    std::lock_guard lock(m_mutex);
    m_rung = true;
    m_bell.notify_one();
  }
  bool Wait(std::chrono::milliseconds limit = kForever) {
    std::unique_lock lock(m_mutex);
    if (limit == kForever) {
      m_bell.wait(lock, [this] { return m_rung; });
    } else if (!m_bell.wait_for(lock, limit, [this] { return m_rung; })) {
      return false;
    }
    m_rung = false;
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_bell;
  bool m_rung = false;
};
#endif

PlayerResult Answer(PlayerOp op, std::uint32_t id, PlayerOutcome outcome) {
  PlayerResult result;
  result.op = op;
  result.id = id;
  result.outcome = outcome;
  return result;
}

bool MayStartPlayer(PlayerOp op) {
  return op == PlayerOp::kPrepare || op == PlayerOp::kStart || op == PlayerOp::kListPlaylists;
}

PlayerOutcome CarryOut(PlayerBackend& backend, const PlayerRequest& request, PlayerResult& result) {
  switch (request.op) {
    case PlayerOp::kPrepare:
      return backend.Prepare(request);
    case PlayerOp::kStart:
      return backend.Start(request, result.volumeBefore);
    case PlayerOp::kSetVolume:
    case PlayerOp::kRestoreVolume:
      // No volume of the player's: ignored, as the session ignores it.
      if (request.value < 0 || request.value > 100) return PlayerOutcome::kDone;
      return backend.PutVolume(request.value);
    case PlayerOp::kPause:
      return backend.Pause();
    case PlayerOp::kPlay:
      return backend.Play();
    case PlayerOp::kCheckPlayback:
      return backend.CheckPlayback();
    case PlayerOp::kSnooze:
      return backend.Snooze();
    case PlayerOp::kStop:
      return backend.Stop();
    case PlayerOp::kListPlaylists:
      return backend.ListPlaylists(result.names, result.ids);
    case PlayerOp::kLetGo:
      break;  // answered before it gets here
  }
  return PlayerOutcome::kFailed;
}

bool AttachTo(PlayerBackend& backend) {
  try {
    return backend.Attach() && backend.Running();
  } catch (...) {
    return false;
  }
}

// One request, start to end, on the player thread. A thread without a backend (it could not be
// made) holds no player and can start none; one that holds none takes hold of a player that
// runs (after a thread given up for stuck, say) unless told not to.
PlayerResult Carry(PlayerBackend* backend, const PlayerRequest& request, bool mayAttach) {
  PlayerResult result = Answer(request.op, request.id, PlayerOutcome::kFailed);
  if (request.op > PlayerOp::kListPlaylists) return result;  // no request of ours
  if (request.op == PlayerOp::kLetGo) {
    // Whatever letting go met, nothing of the player is held after it.
    result.outcome = PlayerOutcome::kDone;
    if (backend) {
      try {
        backend->LetGo();
      } catch (...) {
      }
    }
  } else if (!MayStartPlayer(request.op) && (!backend || !backend->Running()) &&
             !(backend && mayAttach && AttachTo(*backend))) {
    // Stop and Snooze above all: a player that is not there is not started just to be told.
    result.outcome = PlayerOutcome::kNotRunning;
  } else if (backend) {
    try {
      result.outcome = CarryOut(*backend, request, result);
    } catch (...) {
      result.outcome = PlayerOutcome::kFailed;
    }
  }
  return result;
}

}  // namespace

// One player thread's state, shared with it so that an abandoned thread never finds it freed.
// Everything but the doorbell is guarded by the core's mutex.
struct PlayerThread::Worker {
  Doorbell doorbell;
  bool abandoned = false;  // given up: it ends after its call, and what it answers is dropped
  bool finished = false;   // its thread has let go of everything and is about to end
  bool busy = false;       // inside a request
  PlayerOp op = PlayerOp::kLetGo;
  std::uint32_t id = 0;
  Clock::duration budget{};
  Clock::time_point deadline{};
  bool gaveUp = false;  // a call of this request stopped retrying
};

struct PlayerThread::Core : std::enable_shared_from_this<PlayerThread::Core> {
  Core(Sink s, PlayerBackendFactory b, PlayerDeadlines d)
      : sink(std::move(s)), backends(std::move(b)), deadlines(d) {}

  // Caller holds the mutex.
  bool Settled() const { return queue.empty() && !(worker && worker->busy) && outbox.empty() && !delivering; }

  // A fresh player thread for what is queued; caller holds the mutex.
  void StartWorker() {
    try {
      auto fresh = std::make_shared<Worker>();
      workerThread = std::thread(&PlayerThread::RunWorker, shared_from_this(), fresh);
      worker = std::move(fresh);
    } catch (const std::exception&) {
      // No thread to be had: what waits is answered, as failed, rather than left waiting.
      for (const PlayerRequest& request : queue) {
        const bool letGo = request.op == PlayerOp::kLetGo;
        outbox.push_back(Answer(request.op, request.id, letGo ? PlayerOutcome::kDone : PlayerOutcome::kFailed));
      }
      queue.clear();
      wake.notify_all();
    }
  }

  const Sink sink;
  const PlayerBackendFactory backends;
  const PlayerDeadlines deadlines;

  std::mutex mutex;
  std::condition_variable wake;     // the supervisor's: a call began, a result came, the end
  std::condition_variable settled;  // Drain's and Shutdown's: results went out, a thread ended
  std::deque<PlayerRequest> queue;
  std::deque<PlayerResult> outbox;  // answered, in order, not yet told
  bool delivering = false;
  std::shared_ptr<Worker> worker;  // the current player thread; none until a request needs one
  std::thread workerThread;
  std::shared_ptr<void> left;  // what one player thread left to the next (CallWatch::ExchangeLeft)
  bool closing = false;        // Shutdown has begun: no more requests
  bool stopping = false;       // the supervisor ends
  // BeginShutdown: the supervisor ends the threads by itself, at the latest at closeBy, and
  // tells nothing more.
  bool endsAlone = false;
  Clock::time_point closeBy{};
  bool ended = false;  // it has: the last thread joined, or left to its call
};

class PlayerThread::Watch final : public CallWatch {
 public:
  Watch(Core& core, Worker& worker) : m_core(core), m_worker(worker) {}

  bool BeginCall(Kind kind) override {
    std::lock_guard lock(m_core.mutex);
    // Given up for stuck: its request was answered, and nothing more of it reaches the player.
    if (AbandonedLocked()) return false;
    Arm(kind);
    return true;
  }

  bool Abandoned() override {
    std::lock_guard lock(m_core.mutex);
    return AbandonedLocked();
  }

  std::shared_ptr<void> ExchangeLeft(std::shared_ptr<void> left) override {
    std::lock_guard lock(m_core.mutex);
    std::swap(left, m_core.left);
    return left;
  }

  std::optional<std::chrono::milliseconds> RetryAfter() override {
    std::lock_guard lock(m_core.mutex);
    if (m_worker.gaveUp || AbandonedLocked()) return std::nullopt;
    // The last try needs time to come back: a quarter of the deadline is kept for it, so a
    // busy player is failed before the deadline takes the thread for stuck.
    if (m_worker.deadline - Clock::now() - kRetryInterval < m_worker.budget / 4) {
      m_worker.gaveUp = true;
      return std::nullopt;
    }
    return kRetryInterval;
  }

  void Announce(PlayerEventKind event, long value) override {
    std::lock_guard lock(m_core.mutex);
    // A thread given up for stuck speaks for no player any more.
    if (m_worker.abandoned || m_core.stopping) return;
    PlayerResult announced;
    announced.event = event;
    announced.eventValue = value;
    m_core.outbox.push_back(announced);
    m_core.wake.notify_all();
    m_worker.doorbell.Ring();
  }

  void Wake() override { m_worker.doorbell.Ring(); }

  // Caller holds the core's mutex. A thread let go of while idle (at a shutdown) still lets
  // go of its player properly.
  bool AbandonedLocked() const { return m_worker.abandoned && m_worker.busy; }

  // Caller holds the core's mutex.
  void Arm(Kind kind) {
    m_worker.budget = kind == Kind::kActivation ? m_core.deadlines.activation : m_core.deadlines.call;
    m_worker.deadline = Clock::now() + m_worker.budget;
    m_core.wake.notify_all();
  }

 private:
  Core& m_core;
  Worker& m_worker;
};

PlayerThread::PlayerThread(Sink sink, PlayerBackendFactory backends, PlayerDeadlines deadlines)
    : m_core(std::make_shared<Core>(std::move(sink), std::move(backends), deadlines)),
      m_supervisor(&PlayerThread::RunSupervisor, m_core) {}

PlayerThread::~PlayerThread() { Shutdown(kShutdownLimit); }

void PlayerThread::Submit(PlayerRequest request) {
  Core& core = *m_core;
  std::lock_guard lock(core.mutex);
  if (core.closing) return;
  core.queue.push_back(std::move(request));
  if (core.worker) {
    core.worker->doorbell.Ring();
  } else {
    core.StartWorker();
  }
}

bool PlayerThread::Drain(std::chrono::milliseconds limit) {
  Core& core = *m_core;
  std::unique_lock lock(core.mutex);
  if (core.stopping) return true;  // shut down: nothing is left to wait for
  // Nobody is told any more: what the answer would be now, without waiting for it.
  if (core.endsAlone) return core.Settled();
  return core.settled.wait_for(lock, limit, [&] { return core.Settled(); });
}

void PlayerThread::Shutdown(std::chrono::milliseconds limit) {
  Core& core = *m_core;
  if (std::exchange(m_shutDown, true)) {
    if (std::exchange(m_endingAlone, false)) {
      // Begun already: the threads end by themselves, by the limit they were given.
      std::unique_lock lock(core.mutex);
      core.settled.wait_for(lock, limit, [&] { return core.ended; });
    }
    return;
  }
  const Clock::time_point until = Clock::now() + limit;
  std::thread last;
  bool lastFinished = true;
  {
    std::unique_lock lock(core.mutex);
    core.closing = true;
    core.settled.wait_until(lock, until, [&] { return core.Settled(); });
    // Past the limit what is left goes unanswered.
    core.queue.clear();
    core.stopping = true;
    core.wake.notify_all();
    if (const std::shared_ptr<Worker> current = std::move(core.worker)) {
      current->abandoned = true;
      current->doorbell.Ring();
      last = std::move(core.workerThread);
      // An idle thread lets go of the player and ends at once; one inside a call is left to it.
      lastFinished = core.settled.wait_until(lock, until, [&] { return current->finished; });
    }
  }
  if (last.joinable()) {
    if (lastFinished) {
      last.join();
    } else {
      last.detach();
    }
  }
  m_supervisor.join();
}

void PlayerThread::BeginShutdown(std::chrono::milliseconds limit) {
  if (std::exchange(m_shutDown, true)) return;
  m_endingAlone = true;
  Core& core = *m_core;
  {
    std::lock_guard lock(core.mutex);
    core.closing = true;
    core.endsAlone = true;
    core.closeBy = Clock::now() + limit;
    core.wake.notify_all();
  }
  // It holds the core, and ends by the limit: nothing it uses goes before it.
  m_supervisor.detach();
}

void PlayerThread::RunWorker(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker) {
  Watch watch(*core, *worker);
  std::unique_ptr<PlayerBackend> backend;
  try {
    backend = core->backends(watch);
  } catch (...) {
    // Without a backend every request is answered without a player.
  }
  std::optional<long> lastRead;  // the volume the last start read
  // A player that said it quits is not taken hold of again for a Stop or a volume; only what
  // may start a player brings one back.
  bool quitSeen = false;
  Clock::time_point nextAliveCheck = Clock::now() + core->deadlines.deferCheck;
  // Lets go of the player (of the one that quits only, when it quits) under an ordinary call's
  // deadline, answered (if stuck) as a LetGo of nobody's; false when the thread was given up
  // meanwhile.
  const auto letGoOfOurOwn = [&](PlayerEventKind announced, bool quits) {
    {
      std::lock_guard lock(core->mutex);
      if (worker->abandoned) return false;
      worker->busy = true;
      worker->op = PlayerOp::kLetGo;
      worker->id = 0;
      worker->gaveUp = false;
      watch.Arm(CallWatch::Kind::kCall);
    }
    try {
      if (quits) {
        backend->LetGoOfQuitting();
      } else {
        backend->LetGo();
      }
    } catch (...) {
    }
    if (announced != PlayerEventKind::kNone) watch.Announce(announced, 0);
    std::lock_guard lock(core->mutex);
    if (worker->abandoned) return false;
    worker->busy = false;
    core->wake.notify_all();
    core->settled.notify_all();
    return true;
  };
  for (;;) {
    std::optional<PlayerRequest> request;
    bool quit = false;
    bool deferring = false;
    {
      std::lock_guard lock(core->mutex);
      if (worker->abandoned) break;
      deferring = backend && backend->Deferring();
      if (backend && backend->QuitAnnounced()) {
        // The player quits: every object goes now, ahead of what waits, so it is not kept from
        // quitting.
        quit = true;
      } else if (!core->queue.empty() && !deferring) {
        request = std::move(core->queue.front());
        core->queue.pop_front();
        worker->busy = true;
        worker->op = request->op;
        worker->id = request->id;
        worker->gaveUp = false;
        // Until the backend's first call, the request runs under an ordinary call's deadline.
        watch.Arm(CallWatch::Kind::kCall);
      }
    }
    if (quit) {
      quitSeen = true;
      if (!letGoOfOurOwn(PlayerEventKind::kNone, true)) break;
      continue;
    }
    if (!request) {
      if (!deferring) {
        worker->doorbell.Wait();
        continue;
      }
      // The player defers calls: what waits goes once it answers again. A server that dies
      // meanwhile never will, so it is looked at now and then.
      const Clock::time_point now = Clock::now();
      if (now < nextAliveCheck) {
        worker->doorbell.Wait(std::chrono::ceil<std::chrono::milliseconds>(nextAliveCheck - now));
        continue;
      }
      nextAliveCheck = now + core->deadlines.deferCheck;
      bool alive = true;
      try {
        alive = backend->ServerAlive();
      } catch (...) {
      }
      if (!alive && !letGoOfOurOwn(PlayerEventKind::kGone, false)) break;
      continue;
    }
    nextAliveCheck = Clock::now() + core->deadlines.deferCheck;
    PlayerRequest carried = *request;
    if (MayStartPlayer(carried.op)) quitSeen = false;
    // "Put back what the start read": at a close the start's answer may never have reached the
    // ringing, so the thread that read it keeps it. Nothing read, nothing to put back.
    if (carried.op == PlayerOp::kRestoreVolume && carried.readVolume) carried.value = lastRead.value_or(-1);
    PlayerResult result = Carry(backend.get(), carried, !quitSeen);
    if (carried.op == PlayerOp::kStart && result.volumeBefore) lastRead = result.volumeBefore;
    std::lock_guard lock(core->mutex);
    if (worker->abandoned) break;  // answered already, as timed out
    worker->busy = false;
    core->outbox.push_back(std::move(result));
    core->wake.notify_all();
  }
  // On this thread: the player's objects belong to its apartment.
  backend.reset();
  std::lock_guard lock(core->mutex);
  worker->finished = true;
  core->settled.notify_all();
}

void PlayerThread::RunSupervisor(std::shared_ptr<Core> shared) {
  Core& core = *shared;
  std::unique_lock lock(core.mutex);
  while (!core.stopping) {
    if (core.endsAlone && (core.Settled() || Clock::now() >= core.closeBy)) {
      // As Shutdown past its wait: what is left goes unanswered; an idle thread lets go of the
      // player and ends (joined), one still inside a call is left to it.
      core.queue.clear();
      core.stopping = true;
      std::thread last;
      bool lastFinished = true;
      if (const std::shared_ptr<Worker> current = std::move(core.worker)) {
        current->abandoned = true;
        current->doorbell.Ring();
        last = std::move(core.workerThread);
        lastFinished = core.settled.wait_until(lock, core.closeBy, [&] { return current->finished; });
      }
      lock.unlock();
      if (last.joinable()) {
        if (lastFinished) {
          last.join();
        } else {
          last.detach();
        }
      }
      lock.lock();
      core.ended = true;
      core.settled.notify_all();
      return;
    }
    if (!core.outbox.empty()) {
      std::deque<PlayerResult> results;
      results.swap(core.outbox);
      if (core.endsAlone) {
        // Nobody asks any more: what comes is dropped, and the end is looked at again.
        core.settled.notify_all();
        continue;
      }
      core.delivering = true;
      for (const PlayerResult& result : results) {
        if (core.stopping || core.endsAlone) break;
        lock.unlock();
        try {
          core.sink(result);
        } catch (...) {
          // The sink's trouble is not the player's: the next result still goes out.
        }
        lock.lock();
      }
      core.delivering = false;
      core.settled.notify_all();
      continue;
    }
    const std::shared_ptr<Worker> worker = core.worker;
    if (!worker || !worker->busy) {
      if (core.endsAlone) {
        core.wake.wait_until(lock, core.closeBy);
      } else {
        core.wake.wait(lock);
      }
      continue;
    }
    if (Clock::now() < worker->deadline) {
      core.wake.wait_until(lock, core.endsAlone ? std::min(worker->deadline, core.closeBy) : worker->deadline);
      continue;
    }
    // Stuck past its deadline: the request is answered now, the thread is left to its call,
    // and what waits behind it goes to a fresh thread, which holds no player.
    worker->abandoned = true;
    core.outbox.push_back(Answer(worker->op, worker->id, PlayerOutcome::kTimedOut));
    core.worker.reset();
    core.workerThread.detach();
    if (!core.queue.empty()) core.StartWorker();
  }
}
