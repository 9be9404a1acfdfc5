#pragma once

// Redirects HKEY_CURRENT_USER of this process to a fresh scratch key for the life of one object,
// so a test works on the real registry without touching the profile. Header-only; needs advapi32.
//
//   ScratchRegistry scratch;                         // HKCU is now an empty key
//   ScratchRegistry::SetRaw(L"Software\\X", L"V", REG_DWORD, DwordBytes(5));
//   auto raw = ScratchRegistry::ReadRaw(L"Software\\X", L"V");
//
// Paths given to the helpers are relative to the (redirected) HKEY_CURRENT_USER; L"" is its root.
// One scratch at a time per process: the redirection is process-wide.

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/UniqueHKey.h"
#include "support/HandleTable.h"

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const RawValue&, const RawValue&) = default;
  friend void PrintTo(const RawValue& value, std::ostream* out) {
    *out << "type " << value.type << ", " << value.bytes.size() << " bytes {";
    for (std::uint8_t b : value.bytes) {
      constexpr char digits[] = "0123456789ABCDEF";
      *out << ' ' << digits[b >> 4] << digits[b & 15];
    }
    *out << " }";
  }
};

// Little-endian bytes of a DWORD, as the registry stores REG_DWORD.
inline std::vector<std::uint8_t> DwordBytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// UTF-16LE bytes of a text, optionally with one terminating NUL (as REG_SZ stores it).
inline std::vector<std::uint8_t> Utf16Bytes(std::wstring_view text, bool withNul = true) {
  std::vector<std::uint8_t> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The system's own text for an error code, as FormatMessageW gives it.
inline std::wstring SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", length);
  ::LocalFree(text);
  return message;
}

// Number of kernel handles (registry keys included) this process holds, from the system's handle
// table. GetProcessHandleCount reports 0 under Wine, so leak checks count here instead.
inline std::size_t OpenHandleCount() {
  const auto entries = handles::HandleTable(::GetCurrentProcessId());
  if (!entries) throw std::runtime_error("handle table query failed");
  return entries->size();
}

class ScratchRegistry {
 public:
  ScratchRegistry()
      : m_realPath(L"Software\\RouselyTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(NextSerial())) {
    UniqueHKey scratch;
    Check(::RegCreateKeyExW(HKEY_CURRENT_USER, m_realPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, scratch.put(), nullptr),
          "create the scratch key");
    // The override keeps its own duplicate of the handle.
    const LONG redirected = ::RegOverridePredefKey(HKEY_CURRENT_USER, scratch.get());
    if (redirected != ERROR_SUCCESS) {
      scratch.reset();
      ::RegDeleteTreeW(HKEY_CURRENT_USER, m_realPath.c_str());
      ::RegDeleteKeyW(HKEY_CURRENT_USER, m_realPath.c_str());
      Check(redirected, "redirect HKEY_CURRENT_USER");
    }
  }

  ~ScratchRegistry() {
    // Locked keys could not be emptied by the tree deletion: open them up while they are in reach.
    for (const auto& path : m_locked) {
      try {
        SetDacl(path, L"D:(A;;KA;;;WD)");
      } catch (const std::exception&) {
        // the key may be gone already; the deletion below reports nothing either way
      }
    }
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_realPath.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, m_realPath.c_str());
    // Fails while another process's scratch key is still below it, which is what we want.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\RouselyTests");
  }

  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  // Where the scratch key lies below the real HKEY_CURRENT_USER.
  const std::wstring& RealPath() const noexcept { return m_realPath; }

  static void CreateKey(const std::wstring& path, DWORD options = REG_OPTION_NON_VOLATILE) {
    UniqueHKey key;
    Check(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
          "create a key");
  }

  // Creates the key when needed, then writes exactly these bytes with this type.
  static void SetRaw(const std::wstring& path, const std::wstring& name, DWORD type,
                     const std::vector<std::uint8_t>& bytes) {
    UniqueHKey key;
    Check(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, key.put(), nullptr),
          "create a key");
    Check(::RegSetValueExW(key.get(), name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
          "set a value");
  }

  static void SetDword(const std::wstring& path, const std::wstring& name, std::uint32_t value) {
    SetRaw(path, name, REG_DWORD, DwordBytes(value));
  }

  static void SetString(const std::wstring& path, const std::wstring& name, std::wstring_view text) {
    SetRaw(path, name, REG_SZ, Utf16Bytes(text));
  }

  // Type and bytes of a value; nothing when the key or the value does not exist.
  static std::optional<RawValue> ReadRaw(const std::wstring& path, const std::wstring& name) {
    UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
      key.release();
      return std::nullopt;
    }
    DWORD size = 0;
    RawValue value;
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    value.bytes.resize(size);
    Check(::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.bytes.data(), &size), "read a value");
    value.bytes.resize(size);
    return value;
  }

  static bool KeyExists(const std::wstring& path) {
    UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) return true;
    key.release();
    return false;
  }

  // Value names in the order the system enumerates them (Wine sorts them by name; Windows
  // mostly keeps the order of creation).
  static std::vector<std::wstring> ValueNamesInOrder(const std::wstring& path) { return Enumerate(path, true); }

  static std::vector<std::wstring> SubkeyNames(const std::wstring& path) { return Enumerate(path, false); }

  // Denies everyone the setting of values and the creation of subkeys in the key (reading,
  // deleting and changing the permissions stay allowed). Undone before the scratch key goes.
  void DenyWrites(const std::wstring& path) {
    m_locked.push_back(path);
    SetDacl(path, L"D:(D;;0x6;;;WD)(A;;KA;;;WD)");
  }

 private:
  static unsigned NextSerial() {
    static std::atomic<unsigned> serial{0};
    return ++serial;
  }

  static void Check(LONG result, const char* what) {
    if (result != ERROR_SUCCESS)
      throw std::runtime_error(std::string("scratch registry: could not ") + what + " (error " +
                               std::to_string(result) + ")");
  }

  static void SetDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
      throw std::runtime_error("scratch registry: bad security descriptor");
    const std::unique_ptr<void, decltype(&::LocalFree)> owner(descriptor, &::LocalFree);
    UniqueHKey key;
    Check(::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, key.put()),
          "open a key to change its permissions");
    Check(::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor), "change key permissions");
  }

  static std::vector<std::wstring> Enumerate(const std::wstring& path, bool values) {
    UniqueHKey key;
    Check(::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()), "open a key to list it");
    std::vector<std::wstring> names;
    std::wstring buffer(16384, L'\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(buffer.size());
      const LONG result =
          values ? ::RegEnumValueW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                 : ::RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_NO_MORE_ITEMS) break;
      Check(result, "enumerate a key");
      names.push_back(buffer.substr(0, length));
    }
    return names;
  }

  std::wstring m_realPath;
  std::vector<std::wstring> m_locked;
};
