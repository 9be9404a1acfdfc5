/*
 * Turns registry places into nodes and back, keeping a root and a path instead of an open handle.
 * A lookup through operator[] opens the place anew, decodes what it finds and files the result as
 * a child, and the as_ readers then serve that snapshot. Assignment runs the other way:
 * write_value splits the node's path into parent key and name, and encodes the source by its kind.
 * Enumeration in list_names feeds has_key, on which delete_value relies. Since a write leaves the
 * node as it was, a fresh lookup is needed to see the new value.
 */
#include "settings/RegKey.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "settings/UniqueHKey.h"

namespace {

// Longest name has_key can look for: the enumeration buffer holds 16383 characters with the NUL.
constexpr std::size_t kMaxNameLength = 16382;
constexpr DWORD kNameBufferLength = 16383;
constexpr DWORD kFirstQuerySize = 1024;

// The buffer is zeroed and one unit longer than the size passed on, so the text stays terminated.
// A code the system has no message for gives an exception with empty text.
wruntime_error SystemError(LONG code) {
  std::array<wchar_t, 1024> text{};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code), 0, text.data(), 1023, nullptr);
  text[1023] = L'\0';
  return wruntime_error(length ? std::wstring(text.data()) : std::wstring());
}

// Failure is reported through result, with an empty handle returned, so operator[] can treat it as
// "not there" while OpenKeyOrThrow turns it into an exception.
UniqueHKey OpenKey(HKEY root, const std::wstring& path, REGSAM access, LONG& result) {
  UniqueHKey key;
  result = ::RegOpenKeyExW(root, path.c_str(), 0, access, key.put());
  if (result != ERROR_SUCCESS) key.release();  // nothing was opened; do not close whatever the call left there
  return key;
}

UniqueHKey OpenKeyOrThrow(HKEY root, const std::wstring& path, REGSAM access) {
  LONG result = ERROR_SUCCESS;
  UniqueHKey key = OpenKey(root, path, access, result);
  if (result != ERROR_SUCCESS) throw SystemError(result);
  return key;
}

// Only A to Z fold: the names the registry hands back are compared code unit by code unit.
std::wstring FoldAsciiCase(std::wstring name) {
  for (wchar_t& c : name)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return name;
}

// An empty parent is the root itself and must not yield a leading backslash: "" and "Software"
// give "Software", then "Run" gives "Software\Run". write_value undoes this by cutting at the last
// backslash.
std::wstring ChildPath(const std::wstring& parent, const wchar_t* name) {
  return parent.empty() ? std::wstring(name) : parent + L'\\' + name;
}

// The returned data as UTF-16 code units; an odd last byte is no unit and is dropped.
std::wstring Utf16Units(const Bytes& raw) {
  std::wstring units(raw.size() / sizeof(wchar_t), L'\0');
  std::memcpy(units.data(), raw.data(), units.size() * sizeof(wchar_t));
  return units;
}

std::wstring ReadSz(const Bytes& raw) {
  std::wstring text = Utf16Units(raw);
  // Registry text may be stored without its NUL. find then returns npos, and min keeps the whole
  // text instead of asking for a huge resize.
  text.resize(std::min(text.size(), text.find(L'\0')));
  return text;
}

std::vector<std::wstring> ReadMultiSz(const Bytes& raw) {
  const std::wstring units = Utf16Units(raw);
  std::vector<std::wstring> strings;
  std::size_t start = 0;
  while (start < units.size()) {
    // A last string without its NUL is kept too: stop becomes the size, start ends one past it,
    // and the loop condition fails.
    const std::size_t stop = std::min(units.size(), units.find(L'\0', start));
    if (stop == start) break;  // the empty string that ends the list
    strings.push_back(units.substr(start, stop - start));
    start = stop + 1;
  }
  return strings;
}

std::int32_t ReadDword(const Bytes& raw) {
  // A short value reads as if the missing high bytes were zero.
  std::uint32_t value = 0;
  // Lowest byte first: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. Bytes after the fourth are
  // ignored.
  for (std::size_t i = 0; i < 4 && i < raw.size(); ++i) value |= static_cast<std::uint32_t>(raw[i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

LONG SetValue(HKEY key, const std::wstring& name, DWORD type, const void* bytes, std::size_t size) {
  return ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size));
}

}  // namespace

RegKey::RegKey(HKEY root, const std::wstring& path) : root(root), path(path) {}

RegKey::RegKey(HKEY root, std::wstring path, bool isValue, bool isMissing, Kind kind, Data data)
    : root(root), path(std::move(path)), is_value(isValue), is_missing(isMissing), kind(kind), data(std::move(data)) {}

// The name lands in path, empty when null. When this node is the source of a write, neither
// matters: write_value takes just kind and data from it.
RegKey::RegKey(std::int32_t value, const wchar_t* name, HKEY root)
    : RegKey(root, name ? name : L"", true, false, Dword, value) {}

// The value must not be null, since it goes straight into a std::wstring; the same holds for
// assigning a wchar_t pointer. Only the name may be left out.
RegKey::RegKey(const wchar_t* value, const wchar_t* name, HKEY root)
    : RegKey(root, name ? name : L"", true, false, String, std::wstring(value)) {}

RegKey::RegKey(const Bytes& value, const wchar_t* name, HKEY root)
    : RegKey(root, name ? name : L"", true, false, Binary, value) {}

RegKey::RegKey(const std::vector<std::wstring>& value, const wchar_t* name, HKEY root)
    : RegKey(root, name ? name : L"", true, false, MultiString, value) {}

// The flags, kind and data fall back to their defaults, so even a copy of a value or a missing
// node is a plain key handle: its as_ readers throw, and assigning a node to it rebinds instead of
// writing.
RegKey::RegKey(const RegKey& other) : root(other.root), path(other.path) {}

RegKey::RegKey(RegKey&& other) noexcept
    : root(other.root),
      path(std::move(other.path)),
      is_value(other.is_value),
      is_missing(other.is_missing),
      kind(other.kind),
      data(std::move(other.data)),
      children(std::move(other.children)) {}

RegKey::~RegKey() = default;

RegKey& RegKey::operator=(const RegKey& other) {
  // Needed for more than speed: a missing node has kind Key, so writing it to itself would create
  // a subkey.
  if (this == &other) return *this;
  // The node stays missing after the write, so a second node assignment writes again rather than
  // rebinding.
  if (is_missing) {
    write_value(other);
    return *this;
  }
  // The source may hang below this node (a handle bound to the end of its own lookup chain),
  // so the children must stay: only the place changes.
  root = other.root;
  path = other.path;
  return *this;
}

// Unlike node assignment, the typed ones write whatever the node is, missing or not. A handle
// built straight from a value's path can therefore set that value without a lookup.
RegKey& RegKey::operator=(const wchar_t* value) {
  write_value(RegKey(value));
  return *this;
}

RegKey& RegKey::operator=(const std::wstring& value) {
  write_value(RegKey(value.c_str()));
  return *this;
}

RegKey& RegKey::operator=(bool value) {
  write_value(RegKey(static_cast<std::int32_t>(value ? 1 : 0)));
  return *this;
}

RegKey& RegKey::operator=(int value) {
  write_value(RegKey(static_cast<std::int32_t>(value)));
  return *this;
}

RegKey& RegKey::operator=(const Bytes& value) {
  write_value(RegKey(value));
  return *this;
}

// Each call reads the registry again and replaces the child of that name, along with everything
// looked up below it. That replacement is what ends earlier references to the child.
RegKey& RegKey::operator[](const wchar_t* name) {
  std::wstring childPath = ChildPath(path, name);

  // A subkey wins over a value of the same name. The empty name always means the default value.
  if (*name != L'\0') {
    LONG result = ERROR_SUCCESS;
    if (OpenKey(root, childPath, KEY_READ, result)) {
      auto& slot = children[name];
      slot = std::make_unique<RegKey>(root, childPath);
      return *slot;
    }
  }

  // If the parent key cannot be opened, its error stays in result and the name ends as a missing
  // node below; otherwise the query overwrites it.
  LONG result = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  Bytes raw;
  if (UniqueHKey key = OpenKey(root, path, KEY_READ, result)) {
    // The buffer doubles until the data fits: 3000 bytes fail at 1024 and 2048 and are read at
    // 4096. size must be set again each turn because the call overwrites it.
    DWORD capacity = kFirstQuerySize;
    for (;;) {
      raw.assign(capacity, 0);
      DWORD size = capacity;
      result = ::RegQueryValueExW(key.get(), name, nullptr, &type, raw.data(), &size);
      if (result != ERROR_MORE_DATA) {
        // Cut to the bytes really returned, or the zero padding would become part of a binary
        // value.
        raw.resize(result == ERROR_SUCCESS ? size : 0);
        break;
      }
      capacity *= 2;
    }
  }

  std::unique_ptr<RegKey> child;
  const auto valueNode = [&](Kind valueKind, Data value) {
    // make_unique cannot reach the private constructor, so a temporary is built here and moved in.
    // The move matters, as a copy would drop the value. childPath is moved away as well, which is
    // fine because a single branch builds the child.
    return std::make_unique<RegKey>(RegKey(root, std::move(childPath), true, false, valueKind, std::move(value)));
  };
  if (result != ERROR_SUCCESS) {
    child = std::make_unique<RegKey>(RegKey(root, std::move(childPath), false, true, Key, {}));
  } else {
    switch (type) {
      case REG_SZ:
        child = valueNode(String, ReadSz(raw));
        break;
      case REG_BINARY:
        child = valueNode(Binary, std::move(raw));
        break;
      case REG_DWORD:
        child = valueNode(Dword, ReadDword(raw));
        break;
      case REG_MULTI_SZ:
        child = valueNode(MultiString, ReadMultiSz(raw));
        break;
      // Kind has no counterpart for other types, REG_QWORD or REG_EXPAND_SZ for instance, so
      // looking up such a value throws instead of returning a node.
      default:
        // The old child goes too: after this the name has none.
        children.erase(name);
        throw wruntime_error(L"Type not supported (yet)");
    }
  }
  auto& slot = children[name];
  slot = std::move(child);
  return *slot;
}

// The reference points into this node and dies with it. The text is the one read at lookup, even
// after a new one was assigned here.
const std::wstring& RegKey::as_string() const {
  if (!is_value || kind != String) throw wruntime_error(L"String requested for non-string item.");
  return std::get<std::wstring>(data);
}

long RegKey::as_long() const {
  if (!is_value || kind != Dword) throw wruntime_error(L"Long requested for non-DWORD item.");
  return std::get<std::int32_t>(data);
}

int RegKey::as_int() const {
  if (!is_value || kind != Dword) throw wruntime_error(L"Int requested for non-DWORD item.");
  return std::get<std::int32_t>(data);
}

bool RegKey::as_bool() const {
  if (!is_value || kind != Dword) throw wruntime_error(L"Bool requested for non-DWORD item.");
  return std::get<std::int32_t>(data) != 0;
}

const Bytes& RegKey::as_binary() const {
  if (!is_value || kind != Binary) throw wruntime_error(L"Binary requested for non-binary item.");
  return std::get<Bytes>(data);
}

// A place "Software\App\Volume" opens "Software\App" and writes "Volume" in it; without a
// backslash the name goes directly under the root. The parent key must exist, as no missing levels
// are created.
void RegKey::write_value(const RegKey& source) const {
  const std::size_t split = path.rfind(L'\\');
  const std::wstring keyPath = split == std::wstring::npos ? std::wstring() : path.substr(0, split);
  const std::wstring valueName = split == std::wstring::npos ? path : path.substr(split + 1);

  const UniqueHKey key = OpenKeyOrThrow(root, keyPath, KEY_WRITE);

  LONG result = ERROR_SUCCESS;
  switch (source.kind) {
    case Dword: {
      const auto value = static_cast<std::uint32_t>(std::get<std::int32_t>(source.data));
      // Mirrors ReadDword: 300 becomes 2C 01 00 00. The value was made unsigned first, so a
      // negative number shifts cleanly, -1 giving four FF bytes.
      const std::array<BYTE, 4> little{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                       static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
      result = SetValue(key.get(), valueName, REG_DWORD, little.data(), little.size());
      break;
    }
    case String: {
      const auto& text = std::get<std::wstring>(source.data);
      // The size counts bytes and includes the closing NUL: "abc" is 4 units, 8 bytes.
      result = SetValue(key.get(), valueName, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      break;
    }
    case Binary: {
      const auto& bytes = std::get<Bytes>(source.data);
      result = SetValue(key.get(), valueName, REG_BINARY, bytes.data(), bytes.size());
      break;
    }
    case Key: {
      UniqueHKey created;
      // The source's own path plays no part; the subkey takes this node's name. One that already
      // exists is just opened, so creating it twice succeeds.
      result = ::RegCreateKeyExW(key.get(), valueName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, created.put(), nullptr);
      if (result != ERROR_SUCCESS) created.release();
      break;
    }
    // {"a", "bc"} becomes a, NUL, b, c, NUL, NUL: 6 units, 12 bytes. An empty string inside the
    // list would end it early when ReadMultiSz reads it back.
    case MultiString: {
      std::wstring buffer;
      for (const auto& text : std::get<std::vector<std::wstring>>(source.data)) {
        buffer += text;
        buffer += L'\0';
      }
      buffer += L'\0';
      result = SetValue(key.get(), valueName, REG_MULTI_SZ, buffer.data(), buffer.size() * sizeof(wchar_t));
      break;
    }
  }
  if (result != ERROR_SUCCESS) throw SystemError(result);
}

// Finds values as well as subkeys, whatever the case of A to Z. Throws when this key itself cannot
// be opened, so "no such key" is not reported as false.
bool RegKey::has_key(const std::wstring& name) const {
  if (name.size() > kMaxNameLength) throw wruntime_error(L"has_key: value too long");
  const std::wstring folded = FoldAsciiCase(name);
  std::vector<std::wstring> names;
  list_names(names);
  return std::find(names.begin(), names.end(), folded) != names.end();
}

void RegKey::list_names(std::vector<std::wstring>& names) const {
  const UniqueHKey key = OpenKeyOrThrow(root, path, KEY_READ);

  // Gathered apart from the caller's list, so an error halfway through leaves that list untouched.
  std::vector<std::wstring> found;
  std::wstring buffer(kNameBufferLength, L'\0');
  // A name too long for the buffer (ERROR_MORE_DATA) is longer than has_key can ask for: skip it.
  for (DWORD index = 0;; ++index) {
    // Reset for each name: the call replaces the capacity with the length found, which excludes
    // the NUL and is what substr needs.
    DWORD length = kNameBufferLength;
    const LONG result = ::RegEnumValueW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_SUCCESS)
      found.push_back(FoldAsciiCase(buffer.substr(0, length)));
    else if (result != ERROR_MORE_DATA)
      throw SystemError(result);
  }
  for (DWORD index = 0;; ++index) {
    DWORD length = kNameBufferLength;
    FILETIME written{};
    const LONG result = ::RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, &written);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_SUCCESS)
      found.push_back(FoldAsciiCase(buffer.substr(0, length)));
    else if (result != ERROR_MORE_DATA)
      throw SystemError(result);
  }

  // Earlier entries of the caller are kept and sorted in with the new ones. A name borne by both a
  // value and a subkey appears twice.
  names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::sort(names.begin(), names.end());
}

void RegKey::delete_value(const wchar_t* name) {
  if (!has_key(name)) throw wruntime_error(std::wstring(name) + L" is not an existing value");
  // The lookup prefers subkeys, so when a value and a subkey share the name this throws and the
  // value stays. It also replaces the child, ending references to it; that child keeps what was
  // read until the name is looked up again.
  if ((*this)[name].kind == Key) throw wruntime_error(std::wstring(name) + L" is a key, not a value");

  const UniqueHKey key = OpenKeyOrThrow(root, path, KEY_WRITE);
  ::RegDeleteValueW(key.get(), name);  // a value gone meanwhile is as good as deleted
}
