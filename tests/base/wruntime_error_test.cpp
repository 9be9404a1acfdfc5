/*
 * Checks that an exception built from a wide message returns that message unchanged from wwhat()
 * and its UTF-8 form from what(), including after copying, assignment and a catch by base class.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/wruntime_error.h"

static_assert(std::is_base_of_v<std::runtime_error, wruntime_error>);

namespace {

struct Utf8Case {
  const char* label;
  std::wstring wide;
  std::string utf8;
};

TEST(WruntimeError, WhatIsTheUtf8FormOfTheWideMessage) {
  // The split literal before "e" ends the \x9F escape, which would otherwise take the e as another
  // hex digit. The surrogate pair relies on 16-bit wchar_t: D834 DD1E is U+1D11E, four bytes in
  // UTF-8.
  const Utf8Case cases[] = {
      {"empty", L"", ""},
      {"ascii", L"Type not supported (yet)", "Type not supported (yet)"},
      {"two-byte forms", L"Gr\u00FC\u00DFe",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"three-byte form", L"\u20AC 5", "\xE2\x82\xAC 5"},
      {"surrogate pair", L"\xD834\xDD1E", "\xF0\x9D\x84\x9E"},
      {"cjk", L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"trailing line break", L"Access denied.\r\n", "Access denied.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const wruntime_error error(c.wide);
    EXPECT_EQ(std::string(error.what()), c.utf8);
    EXPECT_EQ(error.wwhat(), c.wide);
  }
}

TEST(WruntimeError, LongMessageOfThreeByteCharactersIsConvertedWhole) {
  // Each character is one wide unit but three bytes, so 10000 units must give 30000 bytes.
  const std::wstring wide(10000, L'\u20AC');
  const wruntime_error error(wide);
  std::string expected;
  for (int i = 0; i < 10000; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(std::string(error.what()), expected);
}

TEST(WruntimeError, CopyCarriesBothTexts) {
  const wruntime_error original(L"caf\u00E9");
  const wruntime_error copy(original);
  EXPECT_EQ(copy.wwhat(), L"caf\u00E9");
  EXPECT_EQ(std::string(copy.what()), "caf\xC3\xA9");

  // Starts with different text, so a text that assignment left behind would show.
  wruntime_error assigned(L"other");
  assigned = original;
  EXPECT_EQ(assigned.wwhat(), L"caf\u00E9");
  EXPECT_EQ(std::string(assigned.what()), "caf\xC3\xA9");
}

TEST(WruntimeError, CaughtAsStandardExceptionGivesUtf8) {
  try {
    throw wruntime_error(L"\u00C4rger");
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "\xC3\x84rger");
    // The catch is by reference, so the object keeps its dynamic type and the cast can succeed.
    const auto* wide = dynamic_cast<const wruntime_error*>(&error);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->wwhat(), L"\u00C4rger");
  }
}

}  // namespace
