// The helpers that read what the stand-in wrote, write the program's settings, start programs
// and read the run's environment, on the real registry and processes under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ProgramProcess.h"
#include "support/ProgramSettings.h"
#include "support/ScratchRegistry.h"
#include "support/StandInJournal.h"
#include "support/StandInMorning.h"
#include "support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;

// A journal of two servers, the second started after the first was let go.
const Lines kJournal{L"start 4242",
                     L"new Application",
                     L"LibrarySource",
                     L"Playlists.Count",
                     L"delete Application",
                     L"exit",
                     L"start 77",
                     L"new Application",
                     L"Play",
                     L"startled",
                     L"exit"};

TEST(StandInJournal, ServerPidsAreEveryStartInOrder) {
  EXPECT_EQ(StandInServerPids(kJournal), (std::vector<DWORD>{4242, 77}));
  EXPECT_TRUE(StandInServerPids({}).empty());
  EXPECT_TRUE(StandInServerPids({L"Play", L"exit"}).empty());
}

TEST(StandInJournal, CallsLeaveOutTheServersOwnLines) {
  // "startled" is a call of the journal's own and no start: only "start <pid>" is the server's.
  EXPECT_EQ(PlayerCalls(kJournal), (Lines{L"LibrarySource", L"Playlists.Count", L"Play", L"startled"}));
}

class ProgramSettingsTest : public testing::Test {
 protected:
  ScratchRegistry m_scratch;
};

TEST_F(ProgramSettingsTest, WrittenSettingsStandInTheProgramsKeyWithTheirTypes) {
  SetDwordSetting(L"SnoozeTime", 12);
  SetStringSetting(L"PlaylistName", L"Morning");
  SetSetting(L"Alarms", REG_BINARY, {0x00, 0x02, 0xBE});
  EXPECT_EQ(ScratchRegistry::ReadRaw(L"Software\\Brackenfold\\Rousely", L"SnoozeTime"),
            (RawValue{REG_DWORD, DwordBytes(12)}));
  EXPECT_EQ(ReadSetting(L"PlaylistName"), (RawValue{REG_SZ, Utf16Bytes(L"Morning")}));
  EXPECT_EQ(ReadSetting(L"Alarms"), (RawValue{REG_BINARY, {0x00, 0x02, 0xBE}}));
  EXPECT_EQ(ReadDwordSetting(L"SnoozeTime"), 12u);
  EXPECT_EQ(ReadDwordSetting(L"PlaylistName"), 0xdeadbeefu) << "a text is no DWORD";
  EXPECT_EQ(ReadDwordSetting(L"Missing"), 0xdeadbeefu);
  EXPECT_TRUE(SettingStored(L"Alarms"));
  EXPECT_FALSE(SettingStored(L"Missing"));
}

TEST_F(ProgramSettingsTest, ForgettingTakesTheMakersKeyAndLeavesTheStartupEntryToItsOwnStep) {
  SetDwordSetting(L"BeenRun", 1);
  ScratchRegistry::SetString(kRunPath, L"Rousely", L"\"C:\\Rousely\\rousely.exe\"");
  ForgetSettings();
  EXPECT_FALSE(ScratchRegistry::KeyExists(L"Software\\Brackenfold"));
  EXPECT_TRUE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely").has_value());
  RemoveStartupEntry();
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely").has_value());
  ForgetSettings();  // nothing left to forget is no fault
}

TEST_F(ProgramSettingsTest, MorningIsChosenByItsIdsAndItsName) {
  ChooseMorningInSettings();
  EXPECT_EQ(ReadSetting(L"Playlist"), (RawValue{REG_BINARY, PlaylistIdsToBytes(kMorningIds)}));
  EXPECT_EQ(ReadSetting(L"PlaylistName"), (RawValue{REG_SZ, Utf16Bytes(L"Morning")}));
  const std::vector<standin::LibraryEntry> library = MorningLibrary();
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library[1].name, L"Morning");
  EXPECT_TRUE(library[1].ids == kMorningIds);
}

TEST(StartingAProgram, OneThatCannotStartSaysSoAtOnce) {
  Process missing(BesideThisProgram(L"no-such-program.exe"));
  EXPECT_FALSE(missing.Started());
  const auto began = std::chrono::steady_clock::now();
  const StartedProgram started = WaitForFrameAndIcon(missing);
  EXPECT_FALSE(started.Up());
  EXPECT_EQ(started.frame, nullptr);
  EXPECT_EQ(started.problem, "the program did not start");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "it waited for a program that never started";
}

TEST(StartingAProgram, NoWindowOfAProcessIsFoundWhereItHasNone) {
  // This test program has no window with the title: the wait gives up at its bound.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForWindowTitled(::GetCurrentProcessId(), L"No such window", 200ms), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 200ms);
  EXPECT_TRUE(WaitForWindowGone(::GetCurrentProcessId(), L"No such window", 0ms));
}

TEST(TestEnvironment, ReadsWhatTheRunSet) {
  // Set as the run sets it: in the runtime's copy and the process's alike.
  ASSERT_EQ(::_putenv("ROUSELY_SUPPORT_TEXT=/tmp/capture.raw"), 0);
  ASSERT_EQ(::_putenv("ROUSELY_SUPPORT_NUMBER=42"), 0);
  EXPECT_EQ(Environment(L"ROUSELY_SUPPORT_TEXT"), L"/tmp/capture.raw");
  EXPECT_EQ(Environment(L"ROUSELY_SUPPORT_UNSET"), L"");
  EXPECT_EQ(EnvInt("ROUSELY_SUPPORT_NUMBER", 7), 42);
  EXPECT_EQ(EnvInt("ROUSELY_SUPPORT_UNSET", 7), 7);
  EXPECT_EQ(FromUnix(L"/tmp/a b/capture.raw"), L"Z:\\tmp\\a b\\capture.raw");
}

}  // namespace
