// Ends the stand-in automation server for real, the way a crashing player ends: TerminateProcess
// on the process COM started, found through the "start <pid>" line of its journal. Either at
// once, or from a watcher thread the moment the journal shows a given call, so the kill lands
// among the calls that follow it.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/fakeitunes/StandInControl.h"

namespace player_kill {

// A journal line matches an exact call, or any value of a pattern that ends in '=' or ' '.
inline bool Matches(const std::wstring& journalLine, const std::wstring& pattern) {
  if (!pattern.empty() && (pattern.back() == L'=' || pattern.back() == L' ')) return journalLine.rfind(pattern, 0) == 0;
  return journalLine == pattern;
}

class ServerKiller {
 public:
  ServerKiller() = default;
  ~ServerKiller() { Disarm(); }
  ServerKiller(const ServerKiller&) = delete;
  ServerKiller& operator=(const ServerKiller&) = delete;

  void SetJournal(std::wstring journal) { m_journal = std::move(journal); }

  // Kills the server running now; false when none runs.
  bool KillNow() {
    const std::vector<std::wstring> journal = standin::ReadJournal(m_journal);
    const DWORD pid = standin::LastServerPid(journal);
    if (pid == 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool killed = running && ::TerminateProcess(process, 9) && ::WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    if (!killed) return false;
    m_killedAtLine = journal.size();
    m_killedPid = pid;
    return true;
  }

  // From now on, the nth journal line that matches the pattern (counting only lines written after
  // this call) kills the server; when that one has ended by itself already, the next that starts.
  void ArmOnLine(std::wstring pattern, int nth) {
    Disarm();
    const size_t from = standin::ReadJournal(m_journal).size();
    m_stop = false;
    m_watcher = std::thread([this, pattern = std::move(pattern), nth, from] {
      while (!m_stop) {
        const std::vector<std::wstring> journal = standin::ReadJournal(m_journal);
        int seen = 0;
        for (size_t i = from; i < journal.size(); ++i)
          if (Matches(journal[i], pattern) && ++seen == nth) {
            // A server that ended by itself meanwhile was let go; the next one started dies.
            while (!m_stop && !KillNow()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  void Disarm() {
    m_stop = true;
    if (m_watcher.joinable()) m_watcher.join();
  }

  bool Killed() const { return m_killedPid != 0; }
  DWORD KilledPid() const { return m_killedPid; }
  // The journal's length when the kill happened: what came later came from another server.
  size_t KilledAtLine() const { return m_killedAtLine; }

 private:
  std::wstring m_journal;
  std::thread m_watcher;
  std::atomic<bool> m_stop{true};
  std::atomic<DWORD> m_killedPid{0};
  std::atomic<size_t> m_killedAtLine{0};
};

}  // namespace player_kill
