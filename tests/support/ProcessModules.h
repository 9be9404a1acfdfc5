// Looking into another running process from outside: the modules it has loaded, and a value its
// program exports (the start-up marks the benchmark probe and the end-to-end tests read).
#pragma once

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

template <class T>
bool ReadFromProcess(HANDLE process, std::uintptr_t address, T* out, std::size_t count = 1) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), out, sizeof(T) * count, &read) &&
         read == sizeof(T) * count;
}

// The process's modules, its program's image first. Needs PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ.
inline std::vector<HMODULE> ProcessModules(HANDLE process) {
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!::EnumProcessModulesEx(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                              LIST_MODULES_ALL))
    return {};
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  return modules;
}

inline bool ModuleLoaded(HANDLE process, const wchar_t* name) {
  for (HMODULE module : ProcessModules(process)) {
    wchar_t loaded[MAX_PATH] = L"";
    if (::GetModuleBaseNameW(process, module, loaded, MAX_PATH) && ::_wcsicmp(loaded, name) == 0) return true;
  }
  return false;
}

// Where an export of the process's program lies, read from its export table in place.
inline std::optional<std::uintptr_t> ProgramExport(HANDLE process, const char* name) {
  const std::vector<HMODULE> modules = ProcessModules(process);
  if (modules.empty()) return std::nullopt;
  const auto base = reinterpret_cast<std::uintptr_t>(modules[0]);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (!ReadFromProcess(process, base, &dos) || !ReadFromProcess(process, base + dos.e_lfanew, &nt))
    return std::nullopt;
  const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  IMAGE_EXPORT_DIRECTORY exports{};
  if (directory.VirtualAddress == 0 || !ReadFromProcess(process, base + directory.VirtualAddress, &exports))
    return std::nullopt;
  std::vector<DWORD> names(exports.NumberOfNames), functions(exports.NumberOfFunctions);
  std::vector<WORD> ordinals(exports.NumberOfNames);
  if (names.empty() || functions.empty() ||
      !ReadFromProcess(process, base + exports.AddressOfNames, names.data(), names.size()) ||
      !ReadFromProcess(process, base + exports.AddressOfNameOrdinals, ordinals.data(), ordinals.size()) ||
      !ReadFromProcess(process, base + exports.AddressOfFunctions, functions.data(), functions.size()))
    return std::nullopt;
  const std::size_t length = std::strlen(name) + 1;
  std::vector<char> candidate(length);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!ReadFromProcess(process, base + names[i], candidate.data(), length)) continue;
    if (std::memcmp(candidate.data(), name, length) == 0 && ordinals[i] < functions.size())
      return base + functions[ordinals[i]];
  }
  return std::nullopt;
}

// The program's StartupMarks (app/StartupMarks.h): QueryPerformanceCounter at its entry, frame
// made, icon added and start-up done; zero for a step not reached. Nothing when it has none.
inline std::optional<std::vector<LONGLONG>> StartupMarksOf(HANDLE process) {
  const std::optional<std::uintptr_t> table = ProgramExport(process, "StartupMarks");
  std::vector<LONGLONG> marks(4);
  if (!table || !ReadFromProcess(process, *table, marks.data(), marks.size())) return std::nullopt;
  return marks;
}

// The program's StartupDlls beside its marks: per step, which DLLs of its list were loaded by
// then (bit i for the list's i-th). Nothing when it has none.
inline std::optional<std::vector<DWORD>> StartupDllsOf(HANDLE process) {
  const std::optional<std::uintptr_t> table = ProgramExport(process, "StartupDlls");
  std::vector<DWORD> dlls(4);
  if (!table || !ReadFromProcess(process, *table, dlls.data(), dlls.size())) return std::nullopt;
  return dlls;
}
