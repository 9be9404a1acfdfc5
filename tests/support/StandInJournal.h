// Reading what the stand-in player wrote in its journal: the servers it started and the calls it
// was made.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tools/fakeitunes/StandInControl.h"

// The pid of every server the journal saw start ("start <pid>"), in order.
inline std::vector<DWORD> StandInServerPids(const std::vector<std::wstring>& journal) {
  std::vector<DWORD> pids;
  for (const std::wstring& line : journal)
    if (line.rfind(L"start ", 0) == 0) pids.push_back(static_cast<DWORD>(std::wcstoul(line.c_str() + 6, nullptr, 10)));
  return pids;
}

// The player calls only, without the server's own start, object and exit lines.
inline std::vector<std::wstring> PlayerCalls(const std::vector<std::wstring>& journal) {
  std::vector<std::wstring> calls;
  for (const std::wstring& line : journal) {
    if (line.rfind(L"start ", 0) == 0 || line == L"exit" || line == L"new Application" ||
        line == L"delete Application") {
      continue;
    }
    calls.push_back(line);
  }
  return calls;
}

// Every server the journal saw start: a hung one ends only when killed.
inline void KillStandInServers(const std::wstring& journalPath) {
  for (const DWORD pid : StandInServerPids(standin::ReadJournal(journalPath))) standin::KillServer(pid);
}
