/*
 * Checks how a table of weekday and month names is filled from numbered locale queries, how it is
 * shared across the process, and how a short date is written with it. The first tests pass a fake
 * query to FromLocale, so they depend on no real locale. Names are stored Sunday first whatever
 * day the week starts on; the start is a separate number. The fixture tests work on the one shared
 * table, which they forget before and after each test, and the last of them depend on the platform
 * built for.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "alarm/DayNames.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Answers each locale item with its LCTYPE number in hex, and remembers what was asked.
struct FakeLocale {
  std::wstring firstDay = L"6";
  std::vector<unsigned> asked;

  // The returned function holds a pointer to this object, so the FakeLocale must outlive it and
  // stay where it is.
  DayNames::LocaleQuery Query() {
    return [this](unsigned lcType) -> std::wstring {
      asked.push_back(lcType);
      if (lcType == 0x100c) return firstDay;
      std::wostringstream text;
      text << L'#' << std::hex << lcType;
      return text.str();
    };
  }
};

// The locale numbers its day items from Monday, with Sunday last, so the highest item of each run
// (37 and 30) has to land at index 0 and Monday's (31 and 2a) at index 1.
TEST(DayNamesFromLocale, NamesLandSundayFirstFromTheirItems) {
  FakeLocale locale;
  const DayNames names = DayNames::FromLocale(locale.Query());
  const std::array<std::wstring, 7> shortNames{L"#37", L"#31", L"#32", L"#33", L"#34", L"#35", L"#36"};
  const std::array<std::wstring, 7> fullNames{L"#30", L"#2a", L"#2b", L"#2c", L"#2d", L"#2e", L"#2f"};
  EXPECT_EQ(shortNames, names.m_shortNames);
  EXPECT_EQ(fullNames, names.m_fullNames);
}

// The whole list of 27 queries is compared, so a repeated, extra or reordered one fails here even
// when the names come out right.
TEST(DayNamesFromLocale, AsksAbbreviatedThenFullNamesThenFirstDayThenMonths) {
  FakeLocale locale;
  const DayNames names = DayNames::FromLocale(locale.Query());
  const std::vector<unsigned> expected{0x37, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x30, 0x2a, 0x2b, 0x2c,
                                       0x2d, 0x2e, 0x2f, 0x100c, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a,
                                       0x4b, 0x4c, 0x4d, 0x4e, 0x4f};
  EXPECT_EQ(L"#44", names.m_shortMonths[0]);
  EXPECT_EQ(L"#4f", names.m_shortMonths[11]);
  EXPECT_EQ(expected, locale.asked);
}

struct FirstDayRow {
  const wchar_t* answer;  // the locale's count: 0 = Monday ... 6 = Sunday
  int firstDayOfWeek;     // ours: 0 = Sunday
};

// The date is a count of days from 1970-01-01, a Thursday. 20830 leaves 5 when divided by 7, and
// five days after Thursday is Tuesday. The day of the month has no leading zero, and the year is
// left out.
TEST(ShortDate, WeekdayDayAndMonth) {
  DayNames names;
  names.m_shortNames = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  names.m_shortMonths = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                         L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  EXPECT_EQ(L"Tue 12 Jan", ShortDateText(20830, names));  // 2027-01-12
  EXPECT_EQ(L"Thu 1 Jan", ShortDateText(0, names));       // 1970-01-01
  EXPECT_EQ(L"Tue 29 Feb", ShortDateText(21243, names));  // 2028-02-29
  EXPECT_EQ(L"Fri 31 Dec", ShortDateText(21183, names));  // 2027-12-31
}

// The conversion is (answer + 1) % 7: "0" gives 1, and "6" gives 7 % 7 = 0. An answer that is
// empty or no digit falls back to 0, a Sunday start.
TEST(DayNamesFromLocale, FirstDayTurnsIntoSundayBasedNumbering) {
  const FirstDayRow rows[] = {
      {L"0", 1},  // Monday
      {L"1", 2},  // Tuesday
      {L"4", 5},  // Friday
      {L"5", 6},  // Saturday
      {L"6", 0},  // Sunday
      {L"", 0},   // failed query
      {L"x", 0},  // not a digit
  };
  for (const FirstDayRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.answer)));
    FakeLocale locale;
    locale.firstDay = row.answer;
    EXPECT_EQ(row.firstDayOfWeek, DayNames::FromLocale(locale.Query()).m_firstDayOfWeek);
  }
}

TEST(DayNamesFromLocale, FailedQueriesLeaveEmptyNamesAndASundayStart) {
  const DayNames names = DayNames::FromLocale([](unsigned) { return std::wstring(); });
  for (int day = 0; day < 7; ++day) {
    EXPECT_TRUE(names.m_fullNames[static_cast<std::size_t>(day)].empty()) << day;
    EXPECT_TRUE(names.m_shortNames[static_cast<std::size_t>(day)].empty()) << day;
  }
  EXPECT_EQ(0, names.m_firstDayOfWeek);
}

// Every test here leaves the process-wide table forgotten, as a fresh process has it.
class DayNamesInstance : public ::testing::Test {
 protected:
  // Tests outside this fixture run in the same process, so the table is dropped here as well as in
  // TearDown.
  void SetUp() override { DayNames::Destroy(); }
  void TearDown() override { DayNames::Destroy(); }

  // The arrays still begin with Sunday although the week starts on Monday: only m_firstDayOfWeek
  // says so, and the names must not be rotated to match.
  static DayNames MondayFirst() {
    DayNames names;
    names.m_fullNames = {L"Dimanche", L"Lundi", L"Mardi", L"Mercredi", L"Jeudi", L"Vendredi", L"Samedi"};
    names.m_shortNames = {L"dim.", L"lun.", L"mar.", L"mer.", L"jeu.", L"ven.", L"sam."};
    names.m_firstDayOfWeek = 1;
    return names;
  }
};

TEST_F(DayNamesInstance, IsBuiltOnceAndKept) {
  const DayNames& first = DayNames::Instance();
  const DayNames& again = DayNames::Instance();
  // Equal addresses show that the second call returned the same object, not an equal copy.
  EXPECT_EQ(&first, &again);
}

TEST_F(DayNamesInstance, InstalledTableReplacesTheLocaleUntilDestroyed) {
  // Copied into a string of its own, because the table it is read from is replaced on the next
  // line.
  const std::wstring localeMonday = DayNames::Instance().m_fullNames[1];
  DayNames::InstallForTesting(MondayFirst());
  EXPECT_EQ(L"Lundi", DayNames::Instance().m_fullNames[1]);
  EXPECT_EQ(L"dim.", DayNames::Instance().m_shortNames[0]);
  EXPECT_EQ(1, DayNames::Instance().m_firstDayOfWeek);
  // Destroy drops the installed table too, so the next Instance call builds one from the locale
  // again.
  DayNames::Destroy();
  EXPECT_EQ(localeMonday, DayNames::Instance().m_fullNames[1]);
}

#ifdef _WIN32
// Asks Windows directly, to give an expected value that does not pass through DayNames. The buffer
// starts zeroed, so a failed call yields an empty string.
std::wstring LocaleItem(LCTYPE item) {
  wchar_t text[1024] = {};
  GetLocaleInfoW(GetUserDefaultLCID(), item, text, 1024);
  return text;
}

TEST_F(DayNamesInstance, ComesFromTheUserLocale) {
  const DayNames& names = DayNames::Instance();
  // Windows counts LOCALE_SDAYNAME1 as Monday, so item 7, Sunday, comes first to match the table's
  // order.
  const std::array<LCTYPE, 7> full{LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2, LOCALE_SDAYNAME3,
                                   LOCALE_SDAYNAME4, LOCALE_SDAYNAME5, LOCALE_SDAYNAME6};
  const std::array<LCTYPE, 7> abbrev{LOCALE_SABBREVDAYNAME7, LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2,
                                     LOCALE_SABBREVDAYNAME3, LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5,
                                     LOCALE_SABBREVDAYNAME6};
  for (std::size_t day = 0; day < 7; ++day) {
    SCOPED_TRACE(day);
    EXPECT_FALSE(names.m_fullNames[day].empty());
    EXPECT_EQ(LocaleItem(full[day]), names.m_fullNames[day]);
    EXPECT_EQ(LocaleItem(abbrev[day]), names.m_shortNames[day]);
  }
  const std::wstring firstDay = LocaleItem(LOCALE_IFIRSTDAYOFWEEK);
  // An assertion that ends the test, since the next line reads the first character.
  ASSERT_EQ(1u, firstDay.size());
  EXPECT_EQ((firstDay[0] - L'0' + 1) % 7, names.m_firstDayOfWeek);
}
#else
// Away from Windows there is no user locale to ask, so the names are fixed and can be compared
// word for word.
TEST_F(DayNamesInstance, NativeBuildSpeaksEnglishWithASundayStart) {
  const DayNames& names = DayNames::Instance();
  const std::array<std::wstring, 7> full{L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                         L"Thursday", L"Friday", L"Saturday"};
  const std::array<std::wstring, 7> abbrev{L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  EXPECT_EQ(full, names.m_fullNames);
  EXPECT_EQ(abbrev, names.m_shortNames);
  EXPECT_EQ(0, names.m_firstDayOfWeek);
}
#endif

}  // namespace
