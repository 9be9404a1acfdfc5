/*
 * Exercises how a RegKey turns a name into a child node and what that node gives back. The tests
 * put raw bytes in the scratch registry, look the name up with the index operator and check kind,
 * data, path and typed reads. A lookup tries a subkey first, then a value, and otherwise yields a
 * node marked missing; a value type it can't represent makes it throw. Nodes hold what was read at
 * lookup time and belong to the parent they were looked up from, so a reference lasts only until
 * the same name is looked up there again.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "RegistryTest.h"

namespace {

using Strings = std::vector<std::wstring>;

// Joins byte runs in order; used to put a stray byte after a text.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using RegKeyLookup = RegistryTest;

TEST_F(RegKeyLookup, SubkeyWinsOverValueOfTheSameName) {
  ScratchRegistry::SetDword(L"", L"Both", 5);
  ScratchRegistry::CreateKey(L"Both");

  // Only the key is reachable by this name; the DWORD 5 beside it can't be read through a lookup.
  const RegKey& node = m_user[L"Both"];
  EXPECT_EQ(node.get_kind(), RegKey::Key);
  EXPECT_FALSE(node.get_is_value());
  EXPECT_FALSE(node.get_is_missing());
  EXPECT_EQ(node.get_path(), L"Both");
  EXPECT_TRUE(m_user.has_key(L"Both"));
}

// A raw registry value and the node it must become: its kind, and its data in the type that goes
// with that kind.
struct ValueCase {
  const char* label;
  DWORD type;
  Bytes stored;
  RegKey::Kind kind;
  RegKey::Data data;
};

TEST_F(RegKeyLookup, ValueNodeFollowsTheRegistryType) {
  // Registry data need not fit its type, so many rows are malformed on purpose. A short DWORD is
  // filled up with zeros, not sign-extended: the single byte 0x80 reads as 128. Of six bytes the
  // first four count. A string ends at its first NUL or at the end of its data, and an odd last
  // byte is dropped. A multi-string ends at its first empty string, so "two" after "one" is lost.
  // Texts with inner NULs pass their length, since construction from a plain literal would stop at
  // the first one.
  const ValueCase cases[] = {
      {"sz", REG_SZ, Utf16Bytes(L"hello"), RegKey::String, std::wstring(L"hello")},
      {"sz without NUL", REG_SZ, Utf16Bytes(L"abc", false), RegKey::String, std::wstring(L"abc")},
      {"sz with odd byte", REG_SZ, Concat({Utf16Bytes(L"abc", false), {0x41}}), RegKey::String, std::wstring(L"abc")},
      {"sz stops at first NUL", REG_SZ, Utf16Bytes(std::wstring(L"ab\0cd", 5)), RegKey::String, std::wstring(L"ab")},
      {"sz empty data", REG_SZ, {}, RegKey::String, std::wstring()},
      {"sz non-ascii", REG_SZ, Utf16Bytes(L"Gr\u00FC\u00DFe"), RegKey::String, std::wstring(L"Gr\u00FC\u00DFe")},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, RegKey::Dword, std::int32_t{0x12345678}},
      {"dword negative", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}, RegKey::Dword, std::int32_t{-2}},
      {"dword of two bytes", REG_DWORD, {0x34, 0x12}, RegKey::Dword, std::int32_t{0x1234}},
      {"dword of one byte", REG_DWORD, {0x80}, RegKey::Dword, std::int32_t{0x80}},
      {"dword of no bytes", REG_DWORD, {}, RegKey::Dword, std::int32_t{0}},
      {"dword of six bytes", REG_DWORD, {1, 0, 0, 0, 9, 9}, RegKey::Dword, std::int32_t{1}},
      {"binary", REG_BINARY, {0x00, 0x02, 0xBE, 0xFF}, RegKey::Binary, Bytes{0x00, 0x02, 0xBE, 0xFF}},
      {"binary empty", REG_BINARY, {}, RegKey::Binary, Bytes{}},
      {"multi", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"a\0bc\0\0", 6), false), RegKey::MultiString,
       Strings{L"a", L"bc"}},
      {"multi stops at empty string", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"one\0\0two\0\0", 10), false),
       RegKey::MultiString, Strings{L"one"}},
      {"multi without terminators", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"x\0yz", 4), false), RegKey::MultiString,
       Strings{L"x", L"yz"}},
      {"multi empty list", REG_MULTI_SZ, {0, 0}, RegKey::MultiString, Strings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegistry::SetRaw(L"Values", L"V", c.type, c.stored);
    // All rows reuse the same name; each lookup reads the registry again, so no row sees the node
    // of the one before.
    const RegKey& node = m_user[L"Values"][L"V"];
    EXPECT_TRUE(node.get_is_value());
    EXPECT_FALSE(node.get_is_missing());
    EXPECT_EQ(node.get_kind(), c.kind);
    EXPECT_EQ(node.get_data(), c.data);
    EXPECT_EQ(node.get_path(), L"Values\\V");
    EXPECT_EQ(node.get_root(), HKEY_CURRENT_USER);
  }
}

TEST_F(RegKeyLookup, BigValuesAreReadWhole) {
  // The read buffer starts at 1024 bytes and doubles: sizes around and well past the steps.
  for (std::size_t length : {0u, 511u, 512u, 1500u, 3000u, 40000u}) {
    SCOPED_TRACE(length);
    std::wstring text(length, L'\0');
    // The letters repeat every 26 characters, which doesn't divide 512. A buffer-sized piece read
    // twice or left out would therefore shift the text and fail the comparison. With its
    // terminator, a text of 511 characters is exactly 1024 bytes and one of 512 is two bytes more.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<wchar_t>(L'a' + i % 26);
    ScratchRegistry::SetString(L"Big", L"Text", text);
    EXPECT_EQ(m_user[L"Big"][L"Text"].as_string(), text);
  }
  // One byte below the first buffer size, exactly on it, and one above. 70000 bytes need seven
  // doublings, to 131072.
  for (std::size_t size : {1023u, 1024u, 1025u, 70000u}) {
    SCOPED_TRACE(size);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ScratchRegistry::SetRaw(L"Big", L"Blob", REG_BINARY, bytes);
    EXPECT_EQ(m_user[L"Big"][L"Blob"].as_binary(), bytes);
  }
}

TEST_F(RegKeyLookup, UnsupportedTypesAreRefusedButHasKeyFindsThem) {
  // Value types that have no node kind. The bytes are plausible for their type, so it is the type
  // that is refused and not the data.
  const struct {
    const char* label;
    DWORD type;
    Bytes stored;
  } cases[] = {
      {"none", REG_NONE, {1, 2}},
      {"expand sz", REG_EXPAND_SZ, Utf16Bytes(L"%TEMP%\\x")},
      {"dword big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
      {"link", REG_LINK, Utf16Bytes(L"\\Registry\\Machine", false)},
      {"resource list", REG_RESOURCE_LIST, {0, 0, 0, 0}},
      {"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  ScratchRegistry::CreateKey(L"Odd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A good read first, so there is an old child that the refused lookup must drop.
    ScratchRegistry::SetString(L"Odd", L"V", L"fine");
    // The parent is held by reference so that both lookups of V go to the same node and its list
    // of children can be inspected in between.
    RegKey& parent = m_user[L"Odd"];
    EXPECT_EQ(parent[L"V"].as_string(), L"fine");
    ASSERT_EQ(parent.get_children().count(L"V"), 1u);

    ScratchRegistry::SetRaw(L"Odd", L"V", c.type, c.stored);
    EXPECT_EQ(ThrownMessage([&] { parent[L"V"]; }), L"Type not supported (yet)");
    // After the refusal there must be no child left: the old one would still say "fine" though the
    // registry no longer does.
    EXPECT_EQ(parent.get_children().count(L"V"), 0u);
    // has_key goes by names and not by types, so it finds a value that a lookup refuses, in either
    // letter case.
    EXPECT_TRUE(parent.has_key(L"V"));
    EXPECT_TRUE(parent.has_key(L"v"));
  }
}

// In the Windows registry, opening a subkey with an empty name gives the key itself. A lookup that
// tried the key first here would never reach the default value, so the empty name has to be a case
// of its own.
TEST_F(RegKeyLookup, EmptyNameIsTheDefaultValueNeverTheKey) {
  ScratchRegistry::SetString(L"WithDefault", L"", L"dflt");
  // Creating the subkey also creates NoDefault, which then exists without a default value.
  ScratchRegistry::CreateKey(L"NoDefault\\Sub");
  ScratchRegistry::SetDword(L"", L"", 77);

  const RegKey& present = m_user[L"WithDefault"][L""];
  EXPECT_TRUE(present.get_is_value());
  EXPECT_EQ(present.as_string(), L"dflt");
  // The path is parent, backslash and name, so an empty name leaves the backslash at the end.
  EXPECT_EQ(present.get_path(), L"WithDefault\\");

  const RegKey& absent = m_user[L"NoDefault"][L""];
  EXPECT_TRUE(absent.get_is_missing());
  EXPECT_FALSE(absent.get_is_value());
  // A missing node has the kind Key, so the kind alone doesn't tell it from a real key;
  // get_is_missing does.
  EXPECT_EQ(absent.get_kind(), RegKey::Key);
  EXPECT_EQ(absent.get_path(), L"NoDefault\\");

  // On a handle with an empty path the child path is the name alone: the root's default value.
  const RegKey& rootDefault = m_user[L""];
  EXPECT_EQ(rootDefault.as_int(), 77);
  EXPECT_EQ(rootDefault.get_path(), L"");
}

TEST_F(RegKeyLookup, AbsentNamesGiveMissingNodes) {
  ScratchRegistry::CreateKey(L"Present");
  // Each case starts from its own name: a second lookup of a name would replace the first node.
  const struct {
    const char* label;
    RegKey* node;
    const wchar_t* path;
  } cases[] = {
      {"absent value in existing key", &m_user[L"Present"][L"Nothing"], L"Present\\Nothing"},
      {"below an absent key", &m_user[L"Absent"][L"Value"], L"Absent\\Value"},
      {"chain of absent keys", &m_user[L"Gone"][L"Deeper"][L"Deepest"], L"Gone\\Deeper\\Deepest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.node->get_is_missing());
    EXPECT_FALSE(c.node->get_is_value());
    EXPECT_EQ(c.node->get_kind(), RegKey::Key);
    EXPECT_EQ(c.node->get_path(), c.path);
    // The typed read complains about the kind, not about the absence: callers that need to know
    // whether a value exists have to ask get_is_missing.
    EXPECT_EQ(ThrownMessage([&] { c.node->as_int(); }), L"Int requested for non-DWORD item.");
  }
}

TEST_F(RegKeyLookup, NodeKeepsWhatWasReadUntilLookedUpAgain) {
  ScratchRegistry::SetDword(L"", L"Count", 1);
  RegKey& first = m_user[L"Count"];
  ScratchRegistry::SetDword(L"", L"Count", 2);
  // Still 1, because the node doesn't go back to the registry. This has to come before the next
  // lookup of Count, which replaces the node that first refers to.
  EXPECT_EQ(first.as_int(), 1);
  EXPECT_EQ(m_user[L"Count"].as_int(), 2);
  // The second lookup took the place of the first child and did not add another.
  EXPECT_EQ(m_user.get_children().size(), 1u);
}

// The registry ignores letter case, so both spellings find the one value, but the children are
// told apart by their exact spelling. A node got under one spelling is thus not refreshed by a
// lookup under the other.
TEST_F(RegKeyLookup, ChildrenAreKeyedByTheNameAsPassed) {
  ScratchRegistry::SetDword(L"", L"Count", 4);
  EXPECT_EQ(m_user[L"Count"].as_int(), 4);
  EXPECT_EQ(m_user[L"COUNT"].as_int(), 4);
  const auto& children = m_user.get_children();
  ASSERT_EQ(children.size(), 2u);
  // The children are sorted by character code, and 'O' comes before 'o'.
  EXPECT_EQ(children.begin()->first, L"COUNT");
  EXPECT_EQ(children.rbegin()->first, L"Count");
}

TEST_F(RegKeyLookup, LookupChainStaysOwnedByTheFirstHandle) {
  ScratchRegistry::CreateKey(L"A\\B\\C");
  RegKey handle(HKEY_CURRENT_USER, L"");
  // Each step adds a node to the one before, and the whole chain hangs from handle. The reference
  // to the last node is valid as long as handle lives and none of the three names is looked up
  // again.
  const RegKey& end = handle[L"A"][L"B"][L"C"];
  EXPECT_EQ(end.get_path(), L"A\\B\\C");
  EXPECT_EQ(end.get_kind(), RegKey::Key);

  const RegKey& a = *handle.get_children().at(L"A");
  const RegKey& b = *a.get_children().at(L"B");
  // Compares addresses: the stored child is the very node the chain returned, not an equal copy.
  EXPECT_EQ(b.get_children().at(L"C").get(), &end);
}

// Which typed read each kind of node accepts; every other read throws its own message.
TEST_F(RegKeyLookup, TypedReadsAcceptOnlyTheirKind) {
  ScratchRegistry::CreateKey(L"R\\Sub");
  ScratchRegistry::SetDword(L"R", L"Dword", 5);
  ScratchRegistry::SetString(L"R", L"Text", L"s");
  ScratchRegistry::SetRaw(L"R", L"Blob", REG_BINARY, {1});
  ScratchRegistry::SetRaw(L"R", L"Multi", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"a\0", 2)));
  // Each name under r is looked up once, so the node pointers collected in the table below stay
  // valid.
  RegKey& r = m_user[L"R"];

  // The order matters: these numbers are the index into messages, and ReadCount ends the loop over
  // the reads.
  enum Read { AsString, AsLong, AsInt, AsBool, AsBinary, ReadCount };
  const wchar_t* const messages[ReadCount] = {
      L"String requested for non-string item.", L"Long requested for non-DWORD item.",
      L"Int requested for non-DWORD item.",     L"Bool requested for non-DWORD item.",
      L"Binary requested for non-binary item.",
  };
  const auto read = [](const RegKey& node, int which) {
    switch (which) {
      case AsString:
        (void)node.as_string();
        break;
      case AsLong:
        (void)node.as_long();
        break;
      case AsInt:
        (void)node.as_int();
        break;
      case AsBool:
        (void)node.as_bool();
        break;
      case AsBinary:
        (void)node.as_binary();
        break;
    }
  };
  // Nodes made from a plain value with no registry behind them must follow the same rules as those
  // that were looked up.
  const RegKey detachedDword(9);
  const RegKey detachedText(L"t");
  const RegKey detachedBlob(Bytes{2});
  const RegKey detachedMulti(Strings{L"m"});
  const struct {
    const char* label;
    const RegKey* node;
    // The reads that must succeed; all others must throw. It is empty for keys and for
    // multi-strings, which have no typed read among these five.
    std::vector<int> accepted;
  } cases[] = {
      {"key", &r[L"Sub"], {}},
      {"missing", &r[L"Nothing"], {}},
      {"key handle", &r, {}},
      {"dword", &r[L"Dword"], {AsLong, AsInt, AsBool}},
      {"string", &r[L"Text"], {AsString}},
      {"binary", &r[L"Blob"], {AsBinary}},
      {"multi string", &r[L"Multi"], {}},
      {"detached dword", &detachedDword, {AsLong, AsInt, AsBool}},
      {"detached string", &detachedText, {AsString}},
      {"detached binary", &detachedBlob, {AsBinary}},
      {"detached multi string", &detachedMulti, {}},
  };
  for (const auto& c : cases) {
    // Eleven nodes with five reads each, 55 pairs in all, so a kind that accepts one read too many
    // is noticed.
    for (int which = 0; which < ReadCount; ++which) {
      SCOPED_TRACE(std::string(c.label) + ", read " + std::to_string(which));
      const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), which) != c.accepted.end();
      const auto thrown = ThrownMessage([&] { read(*c.node, which); });
      if (accepted) {
        // ThrownMessage gives nullopt when nothing was thrown.
        EXPECT_EQ(thrown, std::nullopt);
      } else {
        EXPECT_EQ(thrown, messages[which]);
      }
    }
  }
}

TEST_F(RegKeyLookup, TypedReadsGiveTheStoredValue) {
  // A DWORD is read as signed, so 0xFFFFFFFF is -1. Any number but 0 is true; 0x100 has a low byte
  // of 0 and would come out false if it were cut to a byte. The smallest long is written as a
  // subtraction because 2147483648 doesn't fit the 32-bit long of Windows.
  const struct {
    std::uint32_t stored;
    long asLong;
    bool asBool;
  } cases[] = {
      {0, 0, false},        {1, 1, true},           {2, 2, true},
      {0x100, 0x100, true}, {0xFFFFFFFF, -1, true}, {0x80000000, -2147483647L - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ScratchRegistry::SetDword(L"", L"N", c.stored);
    const RegKey& node = m_user[L"N"];
    EXPECT_EQ(node.as_long(), c.asLong);
    EXPECT_EQ(node.as_int(), static_cast<int>(c.asLong));
    EXPECT_EQ(node.as_bool(), c.asBool);
  }
  ScratchRegistry::SetString(L"", L"S", L"text");
  EXPECT_EQ(m_user[L"S"].as_string(), L"text");
  ScratchRegistry::SetRaw(L"", L"B", REG_BINARY, {9, 8, 7});
  EXPECT_EQ(m_user[L"B"].as_binary(), (Bytes{9, 8, 7}));
}

}  // namespace
