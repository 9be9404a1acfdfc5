// What the stand-in's own tests share: a registered server with a fresh configuration and
// journal per test, and client calls made on threads that may be left stuck.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/Automation.h"
#include "support/StandInScratch.h"
#include "tools/fakeitunes/StandInControl.h"

namespace standin_test {

using Lines = std::vector<std::wstring>;

// Work done in a multithreaded apartment of its own thread. A call into a hung server never
// returns, so the thread is joined only once it has finished; a thread still stuck when this
// goes is left to itself, and owns everything it uses.
class ClientThread {
 public:
  explicit ClientThread(std::function<HRESULT()> work) : m_state(std::make_shared<State>()) {
    m_thread = std::thread([state = m_state, work = std::move(work)] {
      const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      const HRESULT hr = work();
      if (SUCCEEDED(init)) CoUninitialize();
      const std::lock_guard lock(state->mutex);
      state->hr = hr;
      state->done = true;
      state->finished.notify_all();
    });
  }
  ~ClientThread() {
    if (Finished(0)) {
      m_thread.join();
    } else {
      m_thread.detach();
    }
  }
  ClientThread(const ClientThread&) = delete;
  ClientThread& operator=(const ClientThread&) = delete;

  // True when the work has finished within the time.
  bool Finished(DWORD timeoutMs) {
    std::unique_lock lock(m_state->mutex);
    return m_state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state->done; });
  }
  HRESULT Result() {
    const std::lock_guard lock(m_state->mutex);
    return m_state->hr;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    HRESULT hr = E_PENDING;
  };
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

class StandInTest : public ::testing::Test, public StandInScratch {
 protected:
  static void TearDownTestSuite() { UnregisterStandIn(); }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-fakeitunes-tests")); }

  void TearDown() override {
    // A server the test left hung (or holding on) ends here, so the next test starts clean.
    for (const DWORD pid : ServerPids()) {
      if (!standin::WaitForProcessExit(pid, 0)) standin::KillServer(pid);
      EXPECT_TRUE(standin::WaitForProcessExit(pid, 10000)) << "server " << pid << " outlived its test";
    }
    RemoveStandInFiles();
  }
};

}  // namespace standin_test
