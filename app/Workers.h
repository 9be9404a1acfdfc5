// The frame's worker threads: started on demand, all stopped and joined before the frame dies.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { JoinAll(); }

  // Starts one worker; threads that have finished meanwhile are joined first.
  void Start(std::function<void()> body) {
    std::lock_guard lock(m_mutex);
    ReapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([body = std::move(body), done] {
                           body();
                           done->store(true);
                         }),
                         done});
  }

  // The caller has already raised the stop signal the workers wait on.
  void JoinAll() {
    std::list<Worker> workers;
    {
      std::lock_guard lock(m_mutex);
      workers.swap(m_workers);
    }
    for (Worker& worker : workers)
      if (worker.thread.joinable()) worker.thread.join();
  }

  size_t Running() const {
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const Worker& worker : m_workers) count += worker.done->load() ? 0 : 1;
    return count;
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void ReapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  mutable std::mutex m_mutex;
  std::list<Worker> m_workers;
};
