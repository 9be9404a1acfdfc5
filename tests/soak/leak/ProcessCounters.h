// What a process holds, counted so that a leak shows as growth: kernel handles, GDI objects, USER
// objects, private memory and threads. Under Wine some of the system's own counters are stubs
// (GetGuiResources answers 0, GetProcessHandleCount 0 or a guess); each counter therefore says
// where its number came from, and the substitutes count the objects themselves.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/HandleTable.h"

namespace leak {

using handles::HandleEntry;
using handles::HandleTable;

inline std::optional<std::size_t> HandleTableCount(DWORD processId) {
  const auto entries = HandleTable(processId);
  if (!entries) return std::nullopt;
  return entries->size();
}

// The object type's name of one of this process's handles ("Event", "Thread", ...).
inline std::string HandleTypeName(ULONG_PTR handle) {
  using QueryObjectFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  constexpr int kObjectTypeInformation = 2;
  static const auto query = reinterpret_cast<QueryObjectFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (!query) return "?";
  alignas(8) unsigned char buffer[1024] = {};
  ULONG length = 0;
  if (query(reinterpret_cast<HANDLE>(handle), kObjectTypeInformation, buffer, sizeof(buffer), &length) < 0) return "?";
  struct UnicodeString {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
  };
  const auto* name = reinterpret_cast<const UnicodeString*>(buffer);
  std::string text;
  for (USHORT i = 0; name->buffer && i < name->length / 2; ++i) text += static_cast<char>(name->buffer[i]);
  return text;
}

// The handles in `after` that `before` did not have, by type: "Event 3, Thread 1".
inline std::string NewHandles(const std::vector<HandleEntry>& before, const std::vector<HandleEntry>& after) {
  std::vector<std::pair<std::string, int>> types;
  for (const HandleEntry& entry : after) {
    bool old = false;
    for (const HandleEntry& was : before) old = old || (was.handle == entry.handle && was.type == entry.type);
    if (old) continue;
    const std::string type = HandleTypeName(entry.handle);
    bool counted = false;
    for (auto& [name, count] : types)
      if (name == type) {
        ++count;
        counted = true;
      }
    if (!counted) types.push_back({type, 1});
  }
  std::string text;
  for (const auto& [name, count] : types) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  return text.empty() ? "none" : text;
}

inline std::size_t ThreadCount(DWORD processId) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  std::size_t count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == processId) ++count;
  ::CloseHandle(snapshot);
  return count;
}

// GDI objects of this process: every slot of the handle table whose object type answers. Wine
// keeps the table per process and accepts a bare index as a handle.
inline std::size_t ProbeGdiObjects() {
  std::size_t count = 0;
  for (std::uintptr_t index = 1; index < 0x10000; ++index)
    if (::GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
  return count;
}

// Windows of this process, hidden and message-only ones and every child included.
inline std::size_t OwnWindows() {
  struct Walk {
    DWORD self;
    std::size_t count = 0;
  } walk{::GetCurrentProcessId()};
  const WNDENUMPROC countChild = [](HWND, LPARAM param) -> BOOL {
    ++reinterpret_cast<Walk*>(param)->count;
    return TRUE;
  };
  auto countTree = [&](HWND window) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != walk.self) return;
    ++walk.count;
    ::EnumChildWindows(window, countChild, reinterpret_cast<LPARAM>(&walk));
  };
  struct TopLevels {
    std::vector<HWND> windows;
  } tops;
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        reinterpret_cast<TopLevels*>(param)->windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  for (HWND window = nullptr; (window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr;)
    tops.windows.push_back(window);
  for (HWND window : tops.windows) countTree(window);
  return walk.count;
}

// USER objects of this process that can be seen without changing anything: its windows, and
// by probing the handle slots its menus, icons and cursors, and accelerator tables. USER
// handles are even numbers from 0x20; a bare slot number names the live object in it, and
// these objects are private to the process that made them.
inline std::size_t ProbeUserObjects() {
  using FrameInfoFn = HCURSOR(WINAPI*)(HCURSOR, DWORD, DWORD, DWORD*, DWORD*);
  static const auto frameInfo = reinterpret_cast<FrameInfoFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetCursorFrameInfo")));
  std::size_t count = OwnWindows();
  for (std::uintptr_t value = 0x20; value < 0xfff0; value += 2) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    DWORD rate = 0, steps = 0;
    if (::IsMenu(static_cast<HMENU>(handle)) ||
        (frameInfo && frameInfo(static_cast<HCURSOR>(handle), 0, 0, &rate, &steps)) ||
        ::CopyAcceleratorTableW(static_cast<HACCEL>(handle), nullptr, 0) > 0)
      ++count;
  }
  return count;
}

// Committed private memory of this process, walked region by region (the system's own
// definition of private bytes).
inline std::uint64_t CommittedPrivateBytes() {
  std::uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* at = static_cast<const char*>(nullptr);
       ::VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (region.RegionSize == 0) break;
  }
  return total;
}

inline std::uint64_t PrivateUsage() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
    return 0;
  return counters.PrivateUsage;
}

// Which source each counter uses, decided once by making objects and seeing whether the
// system's counter moves with them. A counter that does not move is a stub here.
struct Sources {
  bool handleCountWorks = false;  // GetProcessHandleCount
  bool handleTableWorks = false;  // the system handle table
  bool gdiResourcesWork = false;  // GetGuiResources(GR_GDIOBJECTS)
  bool gdiProbeWorks = false;
  bool userResourcesWork = false;  // GetGuiResources(GR_USEROBJECTS)
  bool userProbeWorks = false;
  bool privateUsageWorks = false;  // GetProcessMemoryInfo's PrivateUsage

  std::string HandlesFrom() const {
    return handleCountWorks ? "GetProcessHandleCount"
                            : "the system handle table (NtQuerySystemInformation; GetProcessHandleCount is a stub here)";
  }
  std::string GdiFrom() const {
    return gdiResourcesWork ? "GetGuiResources"
                            : "live GDI handles probed with GetObjectType (GetGuiResources is a stub here)";
  }
  std::string UserFrom() const {
    return userResourcesWork
               ? "GetGuiResources"
               : "live windows, menus, icons, cursors and accelerator tables probed by handle (GetGuiResources is a stub here)";
  }
};

inline DWORD GuiResources(DWORD which) { return ::GetGuiResources(::GetCurrentProcess(), which); }

inline DWORD SystemHandleCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

inline Sources FindSources() {
  constexpr int kMade = 8;
  Sources sources;
  const DWORD self = ::GetCurrentProcessId();

  const DWORD handlesBefore = SystemHandleCount();
  const std::optional<std::size_t> tableBefore = HandleTableCount(self);
  std::vector<HANDLE> events;
  for (int i = 0; i < kMade; ++i) events.push_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  sources.handleCountWorks = SystemHandleCount() >= handlesBefore + kMade;
  const std::optional<std::size_t> tableAfter = HandleTableCount(self);
  sources.handleTableWorks = tableBefore && tableAfter && *tableAfter >= *tableBefore + kMade;
  for (HANDLE event : events) ::CloseHandle(event);

  const DWORD gdiBefore = GuiResources(GR_GDIOBJECTS);
  const std::size_t gdiProbeBefore = ProbeGdiObjects();
  std::vector<HBRUSH> brushes;
  for (int i = 0; i < kMade; ++i) brushes.push_back(::CreateSolidBrush(RGB(i, 2 * i, 3 * i)));
  sources.gdiResourcesWork = GuiResources(GR_GDIOBJECTS) >= gdiBefore + kMade;
  const std::size_t gdiProbeMade = ProbeGdiObjects();
  for (HBRUSH brush : brushes) ::DeleteObject(brush);
  sources.gdiProbeWorks = gdiProbeMade >= gdiProbeBefore + kMade && ProbeGdiObjects() + kMade <= gdiProbeMade;

  const DWORD userBefore = GuiResources(GR_USEROBJECTS);
  const std::size_t userProbeBefore = ProbeUserObjects();
  std::vector<HMENU> menus;
  for (int i = 0; i < kMade / 2; ++i) menus.push_back(::CreatePopupMenu());
  std::vector<HWND> windows;
  for (int i = 0; i < kMade / 2; ++i)
    windows.push_back(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  sources.userResourcesWork = GuiResources(GR_USEROBJECTS) >= userBefore + kMade;
  // The first window of a thread may bring the input method's own along: at least, not exactly.
  const std::size_t userProbeMade = ProbeUserObjects();
  for (HMENU menu : menus) ::DestroyMenu(menu);
  for (HWND window : windows) ::DestroyWindow(window);
  sources.userProbeWorks = userProbeMade >= userProbeBefore + kMade && ProbeUserObjects() + kMade <= userProbeMade;

  const std::uint64_t privateBefore = PrivateUsage();
  constexpr std::size_t kBlock = 16 << 20;
  void* block = ::VirtualAlloc(nullptr, kBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (block) {
    for (std::size_t at = 0; at < kBlock; at += 4096) static_cast<char*>(block)[at] = 1;
    sources.privateUsageWorks = PrivateUsage() >= privateBefore + kBlock / 2;
    ::VirtualFree(block, 0, MEM_RELEASE);
  }
  return sources;
}

struct Counts {
  std::size_t handles = 0;
  std::size_t gdi = 0;
  std::size_t user = 0;
  std::uint64_t privateBytes = 0;  // committed private memory
  std::uint64_t privateUsage = 0;  // GetProcessMemoryInfo's figure, when it is real
  std::size_t threads = 0;
};

// Zero stands for "no real source": the caller prints that, never the zero.
inline Counts CountNow(const Sources& sources) {
  Counts counts;
  const DWORD self = ::GetCurrentProcessId();
  if (sources.handleCountWorks)
    counts.handles = SystemHandleCount();
  else if (sources.handleTableWorks)
    counts.handles = HandleTableCount(self).value_or(0);
  if (sources.gdiResourcesWork)
    counts.gdi = GuiResources(GR_GDIOBJECTS);
  else if (sources.gdiProbeWorks)
    counts.gdi = ProbeGdiObjects();
  if (sources.userResourcesWork)
    counts.user = GuiResources(GR_USEROBJECTS);
  else if (sources.userProbeWorks)
    counts.user = ProbeUserObjects();
  counts.privateBytes = CommittedPrivateBytes();
  if (sources.privateUsageWorks) counts.privateUsage = PrivateUsage();
  counts.threads = ThreadCount(self);
  return counts;
}

}  // namespace leak
