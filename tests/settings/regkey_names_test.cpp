/*
 * Checks the operations that work on the names within a key: asking whether one exists, listing
 * them all and deleting a value. Names are compared and listed with the letters A to Z folded to
 * lower case, and all other characters are left as they are. Values and subkeys share one set of
 * names here, but only a value can be deleted. On a key that doesn't exist each operation throws
 * the system's own text for a file not found.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "RegistryTest.h"

namespace {

using Strings = std::vector<std::wstring>;

using RegKeyNames = RegistryTest;

TEST_F(RegKeyNames, HasKeyFoldsOnlyTheLettersAToZ) {
  ScratchRegistry::SetDword(L"K", L"MixedCase", 1);
  ScratchRegistry::SetDword(L"K", L"\u00C4rger", 1);  // A with diaeresis, outside A to Z
  ScratchRegistry::CreateKey(L"K\\SubKey");
  // The umlaut must match exactly while the letters after it may differ in case. Part of a name or
  // a trailing space is no match, and the empty name is not found because K has no default value.
  const struct {
    const wchar_t* name;
    bool found;
  } cases[] = {
      {L"MixedCase", true},   {L"MIXEDCASE", true}, {L"mixedcase", true},   {L"SubKey", true},
      {L"SUBKEY", true},      {L"subkey", true},    {L"\u00C4rger", true},  {L"\u00C4RGER", true},
      {L"\u00E4rger", false}, {L"Mixed", false},    {L"MixedCase ", false}, {L"", false},
  };
  const RegKey& key = m_user[L"K"];
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(key.has_key(c.name), c.found);
  }
}

TEST_F(RegKeyNames, HasKeyFindsTheDefaultValueByTheEmptyName) {
  ScratchRegistry::SetString(L"K", L"", L"default");
  EXPECT_TRUE(m_user[L"K"].has_key(L""));
}

TEST_F(RegKeyNames, HasKeyNameLengthLimit) {
  // 16382 characters is the longest name has_key accepts. The registry itself takes one more, so
  // tooLong can be stored but not asked for.
  std::wstring longest(16382, L'q');
  longest[0] = L'Q';
  std::wstring tooLong(16383, L'q');
  ScratchRegistry::SetDword(L"K", longest, 1);
  ScratchRegistry::SetDword(L"K", tooLong, 1);
  ScratchRegistry::SetDword(L"K", L"Short", 1);

  const RegKey& key = m_user[L"K"];
  std::wstring upper = longest;
  // Turns the whole name to capitals, so folding has to reach the last character, not just the
  // first few.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return c == L'q' ? L'Q' : c; });
  EXPECT_TRUE(key.has_key(upper));
  // Same length and no match: the answer depends on the characters, not on the length.
  EXPECT_FALSE(key.has_key(std::wstring(16382, L'z')));
  EXPECT_EQ(ThrownMessage([&] { key.has_key(tooLong); }), L"has_key: value too long");
  // A name longer than has_key can ask for does not spoil the others.
  EXPECT_TRUE(key.has_key(L"short"));
}

TEST_F(RegKeyNames, HasKeyOnAMissingKeyThrowsTheSystemText) {
  RegKey& missing = m_user[L"Absent"];
  ASSERT_TRUE(missing.get_is_missing());
  EXPECT_EQ(ThrownMessage([&] { missing.has_key(L"x"); }), SystemMessage(ERROR_FILE_NOT_FOUND));
  // A handle made directly from a path, without a lookup that could have marked it missing, fails
  // with the same text.
  RegKey handle(HKEY_CURRENT_USER, L"Absent\\Deeper");
  EXPECT_EQ(ThrownMessage([&] { handle.has_key(L"x"); }), SystemMessage(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegKeyNames, ListNamesMergesValuesAndSubkeysFoldedAndSorted) {
  // "Both" is a value and also a subkey, and the list must have it twice: names are merged without
  // removing duplicates.
  for (const wchar_t* name : {L"Zeta", L"alpha", L"MiXed", L"_under", L"\u00C4pfel", L"Both"})
    ScratchRegistry::SetDword(L"K", name, 1);
  for (const wchar_t* name : {L"Beta", L"delta", L"SUB", L"Both"})
    ScratchRegistry::CreateKey(std::wstring(L"K\\") + name);
  const RegKey& key = m_user[L"K"];

  const struct {
    const char* label;
    Strings before;
    Strings after;
  } cases[] = {
      {"empty list",
       {},
       {L"_under", L"alpha", L"beta", L"both", L"both", L"delta", L"mixed", L"sub", L"zeta", L"\u00C4pfel"}},
      {"entries already there are sorted in too",
       {L"zzz", L"Mmm", L"aaa"},
       {L"Mmm", L"_under", L"aaa", L"alpha", L"beta", L"both", L"both", L"delta", L"mixed", L"sub", L"zeta", L"zzz",
        L"\u00C4pfel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Strings names = c.before;
    key.list_names(names);
    EXPECT_EQ(names, c.after);
  }
}

TEST_F(RegKeyNames, ListNamesOfAnEmptyKeyStillSorts) {
  ScratchRegistry::CreateKey(L"Empty");
  // There is nothing to add, yet the caller's entries are put in order.
  Strings names{L"b", L"a"};
  m_user[L"Empty"].list_names(names);
  EXPECT_EQ(names, (Strings{L"a", L"b"}));
}

TEST_F(RegKeyNames, ListNamesIncludesTheDefaultValueAsEmptyName) {
  ScratchRegistry::SetString(L"K", L"", L"default");
  ScratchRegistry::SetDword(L"K", L"V", 1);
  Strings names;
  m_user[L"K"].list_names(names);
  EXPECT_EQ(names, (Strings{L"", L"v"}));
}

TEST_F(RegKeyNames, ListNamesOnAMissingKeyThrowsTheSystemText) {
  Strings names{L"kept"};
  EXPECT_EQ(ThrownMessage([&] { m_user[L"Absent"].list_names(names); }), SystemMessage(ERROR_FILE_NOT_FOUND));
  // The list is left as it was when the key can't be read.
  EXPECT_EQ(names, Strings{L"kept"});
}

TEST_F(RegKeyNames, DeleteValue) {
  const std::wstring notFound = SystemMessage(ERROR_FILE_NOT_FOUND);
  // A name is resolved as in a lookup, the subkey first. So the value "Both" can't be deleted
  // while a subkey of that name exists, and a value of an unsupported type is refused and stays.
  const struct {
    const char* label;
    const wchar_t* deleted;
    std::optional<std::wstring> thrown;
    const wchar_t* valueAfter;  // a value of the key that must be gone (or must remain, when it throws)
  } cases[] = {
      {"plain value", L"Plain", std::nullopt, L"Plain"},
      {"other letter case", L"CASED", std::nullopt, L"Cased"},
      {"default value", L"", std::nullopt, L""},
      {"absent name", L"Absent", L"Absent is not an existing value", nullptr},
      {"subkey", L"Sub", L"Sub is a key, not a value", nullptr},
      {"value and subkey of one name", L"Both", L"Both is a key, not a value", L"Both"},
      {"unsupported type", L"Expand", L"Type not supported (yet)", L"Expand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Everything is written again for each row, since the rows before may have deleted some of it.
    ScratchRegistry::SetDword(L"K", L"Plain", 1);
    ScratchRegistry::SetDword(L"K", L"Cased", 1);
    ScratchRegistry::SetDword(L"K", L"", 1);
    ScratchRegistry::SetDword(L"K", L"Both", 1);
    ScratchRegistry::SetRaw(L"K", L"Expand", REG_EXPAND_SZ, Utf16Bytes(L"%X%"));
    ScratchRegistry::CreateKey(L"K\\Sub");
    ScratchRegistry::CreateKey(L"K\\Both");

    EXPECT_EQ(ThrownMessage([&] { m_user[L"K"].delete_value(c.deleted); }), c.thrown);
    if (c.valueAfter) {
      // The value is there afterwards exactly when the call threw, so a refusal must not have
      // deleted it first.
      EXPECT_EQ(ScratchRegistry::ReadRaw(L"K", c.valueAfter).has_value(), c.thrown.has_value());
    }
    EXPECT_TRUE(ScratchRegistry::KeyExists(L"K\\Sub"));
    EXPECT_TRUE(ScratchRegistry::KeyExists(L"K\\Both"));
  }
  // With the key itself missing the system text comes, not "x is not an existing value".
  EXPECT_EQ(ThrownMessage([&] { m_user[L"Absent"].delete_value(L"x"); }), notFound);
}

}  // namespace
