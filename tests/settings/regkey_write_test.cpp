/*
 * Pins down what assignment through RegKey does to the registry and to the node. The tests arrange
 * keys with ScratchRegistry, look nodes up from m_user or build them directly, assign, and read
 * the raw type and bytes back without the wrapper. Three outcomes are kept apart: a typed value is
 * written, a node assigned to a missing node stores its value or creates a subkey there, and a
 * node assigned to an existing one only moves where that node points. A node is a snapshot of its
 * lookup, so a write shows through the wrapper only after another lookup. Refused writes throw the
 * system's message text.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "RegistryTest.h"
#include "support/RegistryWriteRecorder.h"
#include "settings/UniqueHKey.h"

namespace {

using Strings = std::vector<std::wstring>;

using RegKeyWrite = RegistryTest;

TEST_F(RegKeyWrite, TypedWritesStoreTheirRegistryType) {
  // Each row keeps its assignment as a function because the C++ type on the right picks the
  // overload, and with it the registry type. Numbers are stored little-endian: -2 is 0xFFFFFFFE
  // and lands as FE FF FF FF. An empty string still takes two bytes for its terminator, while an
  // empty byte vector takes none.
  const struct {
    const char* label;
    std::function<void(RegKey&)> assign;
    RawValue stored;
  } cases[] = {
      {"wide C string", [](RegKey& n) { n = L"text"; }, {REG_SZ, Utf16Bytes(L"text")}},
      {"wide string", [](RegKey& n) { n = std::wstring(L"wide"); }, {REG_SZ, Utf16Bytes(L"wide")}},
      {"empty string", [](RegKey& n) { n = L""; }, {REG_SZ, {0, 0}}},
      {"non-ascii string",
       [](RegKey& n) { n = std::wstring(L"Gr\u00FC\u00DFe \u20AC"); },
       {REG_SZ, Utf16Bytes(L"Gr\u00FC\u00DFe \u20AC")}},
      {"true", [](RegKey& n) { n = true; }, {REG_DWORD, DwordBytes(1)}},
      {"false", [](RegKey& n) { n = false; }, {REG_DWORD, DwordBytes(0)}},
      {"int", [](RegKey& n) { n = 30; }, {REG_DWORD, {30, 0, 0, 0}}},
      {"negative int", [](RegKey& n) { n = -2; }, {REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}}},
      {"int minimum", [](RegKey& n) { n = INT_MIN; }, {REG_DWORD, {0, 0, 0, 0x80}}},
      {"bytes",
       [](RegKey& n) {
         n = Bytes{0x00, 0x02, 0xBE};
       },
       {REG_BINARY, {0x00, 0x02, 0xBE}}},
      {"no bytes", [](RegKey& n) { n = Bytes{}; }, {REG_BINARY, {}}},
      {"detached dword node", [](RegKey& n) { n = RegKey(7); }, {REG_DWORD, DwordBytes(7)}},
      {"detached string node", [](RegKey& n) { n = RegKey(L"node"); }, {REG_SZ, Utf16Bytes(L"node")}},
      {"detached binary node",
       [](RegKey& n) {
         n = RegKey(Bytes{5, 6});
       },
       {REG_BINARY, {5, 6}}},
      {"detached multi string node",
       [](RegKey& n) {
         // The expected text is given with its length, 6, because a string built from the bare
         // literal would stop at the first NUL. The six characters are a, NUL, b, c, NUL and the
         // extra NUL that ends the list.
         n = RegKey(Strings{L"a", L"bc"});
       },
       {REG_MULTI_SZ, Utf16Bytes(std::wstring(L"a\0bc\0\0", 6), false)}},
      {"detached empty multi string", [](RegKey& n) { n = RegKey(Strings{}); }, {REG_MULTI_SZ, {0, 0}}},
  };
  // The parent has to exist first, since a write below a missing key throws.
  ScratchRegistry::CreateKey(L"Writes");
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh name per row, V0, V1 and so on, keeps each node missing. The detached-node rows
    // depend on that: over an existing value they would rebind the node and write nothing.
    const std::wstring name = L"V" + std::to_wstring(index++);
    RegKey& node = m_user[L"Writes"][name.c_str()];
    ASSERT_TRUE(node.get_is_missing());
    c.assign(node);
    EXPECT_EQ(ScratchRegistry::ReadRaw(L"Writes", name), c.stored);
  }
}

TEST_F(RegKeyWrite, EveryTypedWriteReplacesAnExistingValueOfAnotherType) {
  ScratchRegistry::SetDword(L"", L"V", 1);
  RegKey& node = m_user[L"V"];
  // One node, looked up once, takes the value from REG_DWORD to REG_SZ to REG_BINARY and back, so
  // a write must not depend on the kind the node read.
  node = L"now text";
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"", L"V"), (RawValue{REG_SZ, Utf16Bytes(L"now text")}));
  node = Bytes{3};
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"", L"V"), (RawValue{REG_BINARY, {3}}));
  node = true;
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"", L"V"), (RawValue{REG_DWORD, DwordBytes(1)}));
  // The node still holds what it read.
  EXPECT_EQ(node.get_kind(), RegKey::Dword);
  EXPECT_EQ(node.as_int(), 1);
}

TEST_F(RegKeyWrite, WriteToMissingNodeChangesTheRegistryNotTheNode) {
  RegKey& node = m_user[L"IncreaseTime"];
  ASSERT_TRUE(node.get_is_missing());
  // Only the registry changes here. The node keeps the missing state of its lookup, so as_int on
  // it still throws, and it is the new lookup at the end that finds 30.
  node = 30;
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"", L"IncreaseTime"), (RawValue{REG_DWORD, DwordBytes(30)}));
  EXPECT_TRUE(node.get_is_missing());
  EXPECT_EQ(ThrownMessage([&] { node.as_int(); }), L"Int requested for non-DWORD item.");
  EXPECT_EQ(m_user[L"IncreaseTime"].as_int(), 30);
}

TEST_F(RegKeyWrite, KeyHandleAssignedToMissingChildCreatesTheSubkey) {
  ScratchRegistry::CreateKey(L"Parent");
  RegKey& child = m_user[L"Parent"][L"Child"];
  // A source of kind Key makes a missing target create its own subkey, here below Parent. Had
  // Child existed, the same statement would only have rebound the node.
  child = RegKey(HKEY_LOCAL_MACHINE, L"");
  EXPECT_TRUE(ScratchRegistry::KeyExists(L"Parent\\Child"));
  EXPECT_TRUE(child.get_is_missing());  // the node stays as it was looked up
  EXPECT_EQ(m_user[L"Parent"][L"Child"].get_kind(), RegKey::Key);
  EXPECT_FALSE(m_user[L"Parent"][L"Child"].get_is_missing());
  // Only the source's kind counts, not its place.
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Parent\\Child\\Child"));
}

TEST_F(RegKeyWrite, NodeAssignmentToExistingNodeOnlyRebinds) {
  ScratchRegistry::CreateKey(L"Existing\\Inner");
  ScratchRegistry::SetString(L"", L"Text", L"kept");
  RegKey& key = m_user[L"Existing"];
  // The lookup is made for its side effect: it attaches Inner to key's children, which the count
  // near the end expects to find again.
  key[L"Inner"];
  RegKey& value = m_user[L"Text"];

  // Made after the arranging writes, so that an empty list speaks for the two assignments alone.
  RegistryWriteRecorder recorder;
  key = RegKey(HKEY_CURRENT_USER, L"Elsewhere");
  value = RegKey(HKEY_LOCAL_MACHINE, L"Other\\Place");

  EXPECT_TRUE(recorder.Writes().empty());
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Elsewhere"));
  // The node now names a key that does not exist and still says Key: rebinding does not check the
  // new place.
  EXPECT_EQ(key.get_path(), L"Elsewhere");
  EXPECT_EQ(key.get_kind(), RegKey::Key);
  EXPECT_EQ(key.get_children().count(L"Inner"), 1u);  // children stay
  // A value node keeps its kind and data; only root and path move.
  EXPECT_EQ(value.get_root(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(value.get_path(), L"Other\\Place");
  EXPECT_TRUE(value.get_is_value());
  EXPECT_EQ(value.as_string(), L"kept");
}

TEST_F(RegKeyWrite, LookedUpValueAssignedToMissingNodeIsCopied) {
  ScratchRegistry::SetRaw(L"From", L"Blob", REG_BINARY, {1, 2, 3});
  ScratchRegistry::SetString(L"From", L"Text", L"copied");
  ScratchRegistry::CreateKey(L"To");
  // The source node carries the type and data it read, and the new value repeats both. This needs
  // a missing target; over an existing value the statement would only rebind the node.
  m_user[L"To"][L"Blob"] = m_user[L"From"][L"Blob"];
  m_user[L"To"][L"Text"] = m_user[L"From"][L"Text"];
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"To", L"Blob"), (RawValue{REG_BINARY, {1, 2, 3}}));
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"To", L"Text"), (RawValue{REG_SZ, Utf16Bytes(L"copied")}));
}

TEST_F(RegKeyWrite, BoolOnKeyNodeWritesBesideTheSubkey) {
  ScratchRegistry::CreateKey(L"Parent\\Flag");
  RegKey& flag = m_user[L"Parent"][L"Flag"];
  ASSERT_EQ(flag.get_kind(), RegKey::Key);
  // Values and subkeys have separate names in the registry, so Parent can hold a value Flag beside
  // the subkey Flag. The write goes to the parent, not to the subkey's default value.
  flag = true;
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"Parent", L"Flag"), (RawValue{REG_DWORD, DwordBytes(1)}));
  EXPECT_TRUE(ScratchRegistry::KeyExists(L"Parent\\Flag"));
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"Parent\\Flag", L""), std::nullopt);
  // Where a value and a subkey share a name, the lookup gives the subkey, so the DWORD just
  // written does not show up here.
  EXPECT_EQ(m_user[L"Parent"][L"Flag"].get_kind(), RegKey::Key);
}

TEST_F(RegKeyWrite, HandleBindsToTheEndOfItsOwnLookupChain) {
  ScratchRegistry::CreateKey(L"A\\B");
  RegKey handle(HKEY_CURRENT_USER, L"");
  // The source is a grandchild held by the target itself. If assignment dropped the target's
  // children, it would destroy the source while still using it; keeping them is what makes this
  // statement work.
  handle = handle[L"A"][L"B"];
  EXPECT_EQ(handle.get_path(), L"A\\B");
  EXPECT_EQ(handle.get_root(), HKEY_CURRENT_USER);
  // The chain it came from is still alive below it.
  const RegKey& a = *handle.get_children().at(L"A");
  EXPECT_EQ(a.get_path(), L"A");
  EXPECT_EQ(a.get_children().at(L"B")->get_path(), L"A\\B");

  // Lookups now start from the new place, so Value resolves to A\B\Value although the handle was
  // built on the root.
  handle[L"Value"] = 12;
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"A\\B", L"Value"), (RawValue{REG_DWORD, DwordBytes(12)}));
  EXPECT_EQ(handle[L"Value"].get_path(), L"A\\B\\Value");
}

TEST_F(RegKeyWrite, SelfAssignmentDoesNothing) {
  RegKey& missing = m_user[L"Missing"];
  RegKey& alias = missing;
  RegistryWriteRecorder recorder;
  // A missing target is the case in which node assignment writes, so self-assignment must be
  // caught before that: no key may appear and no write be recorded.
  missing = alias;
  EXPECT_TRUE(recorder.Writes().empty());
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Missing"));
  EXPECT_TRUE(missing.get_is_missing());
}

// Copy construction takes over root and path only. Whatever the source was, the copy is a key node
// without children, so copying a value node drops its data; moving is the way to keep it.
TEST_F(RegKeyWrite, CopyIsAKeyHandleOnTheSamePlace) {
  ScratchRegistry::SetDword(L"K", L"V", 3);
  RegKey& key = m_user[L"K"];
  // Attaches a child, so that the first row really copies from a node that has one.
  key[L"V"];
  const struct {
    const char* label;
    const RegKey* source;
  } cases[] = {
      {"key with children", &key},
      {"value", &key[L"V"]},
      {"missing", &key[L"Nothing"]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RegKey copy(*c.source);
    EXPECT_EQ(copy.get_root(), c.source->get_root());
    EXPECT_EQ(copy.get_path(), c.source->get_path());
    EXPECT_EQ(copy.get_kind(), RegKey::Key);
    EXPECT_FALSE(copy.get_is_value());
    EXPECT_FALSE(copy.get_is_missing());
    EXPECT_TRUE(copy.get_children().empty());
  }
}

TEST_F(RegKeyWrite, MoveKeepsEverything) {
  ScratchRegistry::SetDword(L"K", L"V", 3);
  RegKey key(HKEY_CURRENT_USER, L"K");
  const RegKey* child = &key[L"V"];
  const RegKey moved(std::move(key));
  EXPECT_EQ(moved.get_path(), L"K");
  ASSERT_EQ(moved.get_children().count(L"V"), 1u);
  // Addresses are compared, not contents: the same child object moved along, so a pointer taken
  // before the move still leads to it.
  EXPECT_EQ(moved.get_children().at(L"V").get(), child);

  RegKey value(Strings{L"x"}, L"Name", HKEY_CURRENT_USER);
  const RegKey movedValue(std::move(value));
  EXPECT_TRUE(movedValue.get_is_value());
  EXPECT_EQ(movedValue.get_kind(), RegKey::MultiString);
  EXPECT_EQ(movedValue.get_data(), RegKey::Data(Strings{L"x"}));
  EXPECT_EQ(movedValue.get_path(), L"Name");
}

TEST_F(RegKeyWrite, DetachedValues) {
  const RegKey plain(5);
  const RegKey named(L"text", L"Name");
  const RegKey rooted(Bytes{1}, L"Name", HKEY_CURRENT_USER);
  const RegKey list(Strings{L"a", L"b"});
  // Without a name the path is empty, and without a root it is HKEY_LOCAL_MACHINE. A given name
  // becomes the path as it stands.
  const struct {
    const char* label;
    const RegKey* node;
    RegKey::Kind kind;
    RegKey::Data data;
    const wchar_t* path;
    HKEY root;
  } cases[] = {
      {"int", &plain, RegKey::Dword, std::int32_t{5}, L"", HKEY_LOCAL_MACHINE},
      {"named string", &named, RegKey::String, std::wstring(L"text"), L"Name", HKEY_LOCAL_MACHINE},
      {"bytes with root", &rooted, RegKey::Binary, Bytes{1}, L"Name", HKEY_CURRENT_USER},
      {"list", &list, RegKey::MultiString, Strings{L"a", L"b"}, L"", HKEY_LOCAL_MACHINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.node->get_is_value());
    EXPECT_FALSE(c.node->get_is_missing());
    EXPECT_EQ(c.node->get_kind(), c.kind);
    EXPECT_EQ(c.node->get_data(), c.data);
    EXPECT_EQ(c.node->get_path(), c.path);
    EXPECT_EQ(c.node->get_root(), c.root);
  }
  // The text is copied, not referenced.
  std::wstring source = L"before";
  const RegKey copied(source.c_str());
  // Both texts have six characters, so the new one fits the buffer already there and overwrites
  // it. A node that had kept the pointer would now read the new text.
  source = L"after!";
  EXPECT_EQ(copied.as_string(), L"before");
}

TEST_F(RegKeyWrite, WriteBelowAMissingKeyFailsWithTheSystemText) {
  const std::wstring notFound = SystemMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(notFound.empty());
  // The system ends its text with a line break. The thrown message keeps it, so a comparison with
  // a trimmed text would fail.
  EXPECT_EQ(notFound.back(), L'\n');

  // Lookups pass through missing keys without throwing; the failure comes with the assignment.
  // That is why the lookup stands outside ThrownMessage.
  RegKey& value = m_user[L"NoSuchKey"][L"Value"];
  EXPECT_EQ(ThrownMessage([&] { value = 5; }), notFound);
  // Sub lies two levels below the first missing key. RegCreateKeyExW given the whole path would
  // make each level on the way, so the check at the end shows that the wrapper does not let that
  // happen.
  RegKey& sub = m_user[L"NoSuchKey"][L"Deeper"][L"Sub"];
  EXPECT_EQ(ThrownMessage([&] { sub = RegKey(HKEY_LOCAL_MACHINE, L""); }), notFound);
  // No intermediate key is made.
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"NoSuchKey"));
}

// Writes into a key whose permissions deny setting values and creating subkeys.
TEST_F(RegKeyWrite, WritesIntoAProtectedKeyFailWithAccessDenied) {
  ScratchRegistry::SetString(L"Locked", L"Existing", L"old");
  // Has to follow the line that stores the old value, because the key takes no writes from here
  // on.
  m_scratch.DenyWrites(L"Locked");
  {
    UniqueHKey probe;
    // If the system let this account open the key for writing, the rows below would prove nothing,
    // so the test stops unless the open is refused.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Locked", 0, KEY_WRITE, probe.put()), ERROR_ACCESS_DENIED)
        << "the system does not enforce the key's permissions";
    probe.release();
  }
  const std::wstring denied = SystemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(denied.empty());

  const struct {
    const char* label;
    std::function<void()> write;
  } cases[] = {
      {"new value", [&] { m_user[L"Locked"][L"New"] = 5; }},
      {"existing value", [&] { m_user[L"Locked"][L"Existing"] = L"new"; }},
      {"subkey", [&] { m_user[L"Locked"][L"Child"] = RegKey(HKEY_LOCAL_MACHINE, L""); }},
      {"delete value", [&] { m_user[L"Locked"].delete_value(L"Existing"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ThrownMessage(c.write), denied);
  }
  // The refused operations must leave no trace: no new value, the old text unchanged and no
  // subkey.
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"Locked", L"New"), std::nullopt);
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"Locked", L"Existing"), (RawValue{REG_SZ, Utf16Bytes(L"old")}));
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Locked\\Child"));
  // Reading stays allowed.
  EXPECT_EQ(m_user[L"Locked"][L"Existing"].as_string(), L"old");
}

// The key opens for writing, then the set or the create itself is refused.
TEST_F(RegKeyWrite, RefusedSetOrCreateThrowsTheSystemText) {
  // A volatile key opens for writing as usual, but the system refuses a non-volatile child below
  // it. The failure therefore comes from the create and not from the open.
  ScratchRegistry::CreateKey(L"Volatile", REG_OPTION_VOLATILE);
  EXPECT_EQ(ThrownMessage([&] { m_user[L"Volatile"][L"Child"] = RegKey(HKEY_LOCAL_MACHINE, L""); }),
            SystemMessage(ERROR_CHILD_MUST_BE_VOLATILE));
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Volatile\\Child"));

  // A value name longer than the registry takes: measure the system's answer, expect its text.
  ScratchRegistry::CreateKey(L"Names");
  // One character more than the 16383 the registry allows in a value name.
  const std::wstring tooLong(16384, L'n');
  LONG refused = ERROR_SUCCESS;
  {
    UniqueHKey key;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Names", 0, KEY_WRITE, key.put()), ERROR_SUCCESS);
    const DWORD one = 1;
    refused = ::RegSetValueExW(key.get(), tooLong.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  }
  ASSERT_NE(refused, ERROR_SUCCESS);
  EXPECT_EQ(ThrownMessage([&] { m_user[L"Names"][tooLong.c_str()] = 1; }), SystemMessage(refused));
}

TEST_F(RegKeyWrite, NoHandleOutlivesAnOperation) {
  ScratchRegistry::SetString(L"Locked", L"Existing", L"old");
  m_scratch.DenyWrites(L"Locked");
  ScratchRegistry::CreateKey(L"Volatile", REG_OPTION_VOLATILE);
  ScratchRegistry::CreateKey(L"Work\\Sub");
  // Looking this value up is enough to throw, because the wrapper does not take REG_EXPAND_SZ; the
  // "unsupported type" row relies on it.
  ScratchRegistry::SetRaw(L"Work", L"Expand", REG_EXPAND_SZ, Utf16Bytes(L"%X%"));
  const std::wstring tooLong(16384, L'n');

  const struct {
    const char* label;
    bool throws;
    std::function<void()> operation;
  } cases[] = {
      {"write below missing key", true, [&] { m_user[L"Absent"][L"V"] = 1; }},
      {"write into protected key", true, [&] { m_user[L"Locked"][L"V"] = 1; }},
      {"subkey in protected key", true, [&] { m_user[L"Locked"][L"K"] = RegKey(HKEY_LOCAL_MACHINE, L""); }},
      {"delete in protected key", true, [&] { m_user[L"Locked"].delete_value(L"Existing"); }},
      {"create below volatile key", true, [&] { m_user[L"Volatile"][L"K"] = RegKey(HKEY_LOCAL_MACHINE, L""); }},
      {"set refused", true, [&] { m_user[L"Work"][tooLong.c_str()] = 1; }},
      {"unsupported type", true, [&] { m_user[L"Work"][L"Expand"]; }},
      {"has_key on missing key", true, [&] { m_user[L"Absent"].has_key(L"x"); }},
      {"has_key too long", true, [&] { m_user.has_key(std::wstring(16383, L'x')); }},
      {"list_names on missing key", true,
       [&] {
         Strings names;
         m_user[L"Absent"].list_names(names);
       }},
      {"delete a subkey", true, [&] { m_user[L"Work"].delete_value(L"Sub"); }},
      {"delete absent value", true, [&] { m_user[L"Work"].delete_value(L"Nothing"); }},
      {"typed read of missing", true, [&] { m_user[L"Work"][L"Nothing"].as_string(); }},
      {"lookup and write", false,
       [&] {
         m_user[L"Work"][L"V"] = L"x";
         m_user[L"Work"][L"V"].as_string();
       }},
      {"create and delete", false,
       [&] {
         // The value is deleted again in the same operation, so each repetition starts from the
         // same state.
         m_user[L"Work"][L"N"] = 1;
         m_user[L"Work"].delete_value(L"N");
       }},
      {"subkey creation", false, [&] { m_user[L"Work"][L"New"] = RegKey(HKEY_LOCAL_MACHINE, L""); }},
      {"listing", false,
       [&] {
         Strings names;
         m_user[L"Work"].list_names(names);
       }},
  };

  // The count must see a key held open, or the comparison below proves nothing.
  const std::size_t before = OpenHandleCount();
  {
    // Holding one key must raise the count by exactly one, and leaving the block must bring it
    // back.
    UniqueHKey held;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Work", 0, KEY_READ, held.put()), ERROR_SUCCESS);
    ASSERT_EQ(OpenHandleCount(), before + 1);
  }
  ASSERT_EQ(OpenHandleCount(), before);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Once to settle anything the system opens for itself on first use.
    EXPECT_EQ(ThrownMessage(c.operation).has_value(), c.throws);
    const std::size_t baseline = OpenHandleCount();
    // Twenty repetitions make a handle lost in each run show as a difference of 20. ThrownMessage
    // catches the expected exceptions, so the throwing rows can be repeated as well.
    for (int i = 0; i < 20; ++i) (void)ThrownMessage(c.operation);
    EXPECT_EQ(OpenHandleCount(), baseline);
  }
}

}  // namespace
