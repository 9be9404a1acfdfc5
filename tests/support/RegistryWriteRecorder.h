#pragma once

// Records the value writes and key creations this test binary makes, by routing its import slots
// for RegSetValueExW and RegCreateKeyExW through recorders that call the real functions. Under
// Wine the values of a key enumerate sorted by name, so the order of writes shows only here.
// FailSetOf makes the next set of one value name fail, the way a guarded key refuses it.

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

extern "C" decltype(&::RegSetValueExW) __imp_RegSetValueExW;
extern "C" decltype(&::RegCreateKeyExW) __imp_RegCreateKeyExW;

struct RecordedWrite {
  std::wstring call;  // L"set" or L"create"
  std::wstring name;
  DWORD type = REG_NONE;  // value type of a set

  friend bool operator==(const RecordedWrite&, const RecordedWrite&) = default;
  friend void PrintTo(const RecordedWrite& write, std::ostream* out) {
    *out << std::string(write.call.begin(), write.call.end()) << ' '
         << std::string(write.name.begin(), write.name.end()) << " type " << write.type;
  }
};

class RegistryWriteRecorder {
 public:
  RegistryWriteRecorder() {
    Records().clear();
    FailingName().clear();
    s_realSet = Swap(__imp_RegSetValueExW, &RecordSet);
    s_realCreate = Swap(__imp_RegCreateKeyExW, &RecordCreate);
  }
  ~RegistryWriteRecorder() {
    Swap(__imp_RegSetValueExW, s_realSet);
    Swap(__imp_RegCreateKeyExW, s_realCreate);
  }
  RegistryWriteRecorder(const RegistryWriteRecorder&) = delete;
  RegistryWriteRecorder& operator=(const RegistryWriteRecorder&) = delete;

  const std::vector<RecordedWrite>& Writes() const { return Records(); }

  // The next set of this value name (any letter case) fails with the error and changes nothing;
  // later sets of it go through.
  void FailSetOf(const std::wstring& name, LONG error = ERROR_ACCESS_DENIED) {
    FailingName() = name;
    s_failure = error;
  }

  std::vector<std::wstring> SetNames() const {
    std::vector<std::wstring> names;
    for (const auto& write : Records())
      if (write.call == L"set") names.push_back(write.name);
    return names;
  }

 private:
  static std::vector<RecordedWrite>& Records() {
    static std::vector<RecordedWrite> records;
    return records;
  }

  template <class Fn>
  static Fn Swap(Fn& slot, Fn replacement) {
    DWORD old = 0;
    ::VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &old);
    Fn previous = slot;
    slot = replacement;
    ::VirtualProtect(&slot, sizeof slot, old, &old);
    return previous;
  }

  static std::wstring& FailingName() {
    static std::wstring name;
    return name;
  }

  static LONG WINAPI RecordSet(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    Records().push_back({L"set", name ? name : L"", type});
    if (!FailingName().empty() && name && ::lstrcmpiW(FailingName().c_str(), name) == 0) {
      FailingName().clear();
      return s_failure;
    }
    return s_realSet(key, name, reserved, type, data, size);
  }

  static LONG WINAPI RecordCreate(HKEY key, LPCWSTR name, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                                  LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    Records().push_back({L"create", name ? name : L"", REG_NONE});
    return s_realCreate(key, name, reserved, cls, options, access, security, result, disposition);
  }

  static inline decltype(&::RegSetValueExW) s_realSet = nullptr;
  static inline LONG s_failure = ERROR_ACCESS_DENIED;
  static inline decltype(&::RegCreateKeyExW) s_realCreate = nullptr;
};
