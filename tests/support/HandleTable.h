// A process's entries in the system-wide handle table (the wineserver's under Wine), for leak
// checks: GetProcessHandleCount reports 0 under Wine.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

namespace handles {

// The handle values and object type numbers; nothing when the table cannot be read.
struct HandleEntry {
  ULONG_PTR handle;
  USHORT type;
};
inline std::optional<std::vector<HandleEntry>> HandleTable(DWORD processId) {
  struct Entry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT backTrace;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
  };
  struct Table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
  constexpr int kExtendedHandleInformation = 64;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return std::nullopt;
  std::vector<ULONG_PTR> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status =
        query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status < 0) return std::nullopt;
    break;
  }
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  std::vector<HandleEntry> entries;
  for (ULONG_PTR i = 0; i < table->count; ++i)
    if (table->entries[i].processId == processId)
      entries.push_back({table->entries[i].handle, table->entries[i].typeIndex});
  return entries;
}

}  // namespace handles
