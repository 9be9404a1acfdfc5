#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/wruntime_error.h"

using Bytes = std::vector<std::uint8_t>;

// A node standing for a place in the registry: a key, a value read at lookup time, a name that
// was found as neither (missing), or a detached value that only serves as the source of a write.
// Lookups read the registry when they happen; writes change the registry, never the node.
// No registry handle is kept open between operations. Every failure throws wruntime_error.
class RegKey {
 public:
  enum Kind : std::int32_t { Dword = 0, String = 1, Binary = 2, Key = 3, MultiString = 4 };

  using Data = std::variant<std::monostate, std::int32_t, std::wstring, Bytes, std::vector<std::wstring>>;
  using Children = std::map<std::wstring, std::unique_ptr<RegKey>>;

  // Key handle; opens nothing, the key need not exist.
  RegKey(HKEY root, const std::wstring& path);

  // Detached values.
  explicit RegKey(std::int32_t value, const wchar_t* name = nullptr, HKEY root = HKEY_LOCAL_MACHINE);
  explicit RegKey(const wchar_t* value, const wchar_t* name = nullptr, HKEY root = HKEY_LOCAL_MACHINE);
  explicit RegKey(const Bytes& value, const wchar_t* name = nullptr, HKEY root = HKEY_LOCAL_MACHINE);
  explicit RegKey(const std::vector<std::wstring>& value, const wchar_t* name = nullptr,
                  HKEY root = HKEY_LOCAL_MACHINE);

  // A copy is a key handle on the same place: no data, no children.
  RegKey(const RegKey& other);
  // A move keeps everything, children included (lets a bound handle be returned).
  RegKey(RegKey&& other) noexcept;
  ~RegKey();

  // Node assignment; rvalues land here too, there is no separate move assignment.
  // Missing node: writes the source at this place (a key source creates the subkey).
  // Otherwise: rebinds to the source's place, keeping this node's data and children.
  RegKey& operator=(const RegKey& other);

  // Typed writes at this node's place; the node itself keeps what it read.
  RegKey& operator=(const wchar_t* value);
  RegKey& operator=(const std::wstring& value);
  RegKey& operator=(bool value);
  RegKey& operator=(int value);
  RegKey& operator=(const Bytes& value);

  // Child by name: the subkey if one exists, else the value, else a missing node. The reference
  // holds until the same name is looked up again on this node or this node goes.
  RegKey& operator[](const wchar_t* name);

  const std::wstring& as_string() const;
  long as_long() const;
  int as_int() const;
  bool as_bool() const;
  const Bytes& as_binary() const;

  void write_value(const RegKey& source) const;
  bool has_key(const std::wstring& name) const;
  void list_names(std::vector<std::wstring>& names) const;
  void delete_value(const wchar_t* name);

  // Read-only views of the node's state.
  HKEY get_root() const noexcept { return root; }
  const std::wstring& get_path() const noexcept { return path; }
  bool get_is_value() const noexcept { return is_value; }
  bool get_is_missing() const noexcept { return is_missing; }
  Kind get_kind() const noexcept { return kind; }
  const Data& get_data() const noexcept { return data; }
  const Children& get_children() const noexcept { return children; }

 private:
  RegKey(HKEY root, std::wstring path, bool isValue, bool isMissing, Kind kind, Data data);

  HKEY root;
  std::wstring path;
  bool is_value = false;
  bool is_missing = false;
  Kind kind = Key;
  Data data;
  Children children;
};
