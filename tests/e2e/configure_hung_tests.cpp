// The real rousely.exe with the stand-in player hung while the configuration dialog lists its
// playlists: the dialog, the WAKE UP window and Exit all come as if nothing were stuck.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "support/ProgramSettings.h"
#include "support/StandInScratch.h"
#include "player/PlaylistIds.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::wstring kLooking = L"Looking for iTunes playlists\u2026";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The text the playlist list shows (its selected item), read from outside the program.
std::wstring ShownPlaylist(HWND dialog) {
  wchar_t text[128] = {};
  ::SendMessageW(::GetDlgItem(dialog, IDC_PLAYLIST), WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text));
  return text;
}

struct HangCase {
  const char* what;
  const wchar_t* call;  // the stand-in's key of the call that never returns
  friend void PrintTo(const HangCase& c, std::ostream* out) { *out << c.what; }
};

class ConfigureWithAHungPlayer : public testing::TestWithParam<HangCase>, public StandInScratch {
 protected:
  void SetUp() override {
    ForgetSettings();
    SetDwordSetting(L"TrayHintShown", 1);
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"MuteOnReturn", 0);
    ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-e2e-configure", L"hung"));
    m_config.hangs = {{GetParam().call, 0}};
    Configure();
  }
  void TearDown() override {
    KillStandInServers(m_config.journal);
    UnregisterStandIn();
  }
};

TEST_P(ConfigureWithAHungPlayer, TheDialogTheWakeUpWindowAndExitStillCome) {
  Process program(BesideThisProgram(L"rousely.exe"));
  const StartedProgram started = WaitForFrameAndIcon(program);
  ASSERT_TRUE(started.Up()) << started.problem;
  HWND frame = started.frame;

  // Configure: the dialog at once, looking, while the player is stuck in the listing.
  const auto configured = Clock::now();
  PostCommand(frame, ID_CONFIGURE);
  HWND config = nullptr;
  ASSERT_TRUE((config = WaitForWindowTitled(program.Id(), L"Configure Alarms", 5s)) != nullptr);
  const long long shownAfter = MsSince(configured);
  std::printf("Configure to the dialog shown, player hung in %ls: %lld ms\n", GetParam().call, shownAfter);
  EXPECT_LT(shownAfter, 2000) << "the dialog waited for the player";
  EXPECT_EQ(kLooking, ShownPlaylist(config));
  EXPECT_TRUE(standin::WaitForHang(m_config.journal, 20000)) << "the listing never reached the player";
  EXPECT_EQ(kLooking, ShownPlaylist(config)) << "no answer can have come from a hung player";

  // Refresh while stuck: a fresh question, and the dialog still answers at once.
  ClickButton(config, IDC_REFRESH);
  DWORD_PTR answered = 0;
  EXPECT_NE(0, ::SendMessageTimeoutW(config, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answered))
      << "the dialog's thread is held after Refresh";

  // Test Launch: the WAKE UP window, whatever the dialog's player thread is stuck in.
  const auto launched = Clock::now();
  PostCommand(frame, ID_TEST_LAUNCH);
  EXPECT_TRUE(WaitForWindowTitled(program.Id(), L"WAKE UP", 10s));
  std::printf("Test Launch to WAKE UP with the dialog's listing hung: %lld ms\n", MsSince(launched));
  EXPECT_TRUE(FindWindowTitled(program.Id(), L"Configure Alarms") != nullptr);

  // Exit with both up and the calls still stuck.
  const auto exitAsked = Clock::now();
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(3000)) << "a call stuck in the player held Exit";
  std::printf("Exit with the dialog's listing hung: %lld ms\n", MsSince(exitAsked));
}

// A library that says it holds two thousand million playlists and answers for every one: the
// dialog shows at once and stays usable while its player thread reads, the listing ends at its
// limit with what it read, and the program goes on.
TEST(RouselyProgram, ConfigureWithALibraryThatNeverEnds) {
  ForgetSettings();
  SetDwordSetting(L"TrayHintShown", 1);
  SetDwordSetting(L"BeenRun", 1);
  SetDwordSetting(L"MuteOnReturn", 0);
  ASSERT_TRUE(standin::RunStandIn(L"/register"));
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-e2e-configure");
  standin::Config config;
  config.journal = folder + L"endless.journal";
  ::DeleteFileW(config.journal.c_str());
  config.playlistCount = 2000000000;
  config.library = {
      {{1, 1, 0, 1}, L"Library"}, {{11, 22, 33, 44}, L"Morning", 1, false}, {{11, 23, 33, 44}, L"Evening", 1, false}};
  ASSERT_TRUE(standin::WriteConfig(config, folder + L"endless.config"));

  Process program(BesideThisProgram(L"rousely.exe"));
  const StartedProgram started = WaitForFrameAndIcon(program);
  ASSERT_TRUE(started.Up()) << started.problem;
  HWND frame = started.frame;
  const auto configured = Clock::now();
  PostCommand(frame, ID_CONFIGURE);
  HWND dialog = nullptr;
  ASSERT_TRUE((dialog = WaitForWindowTitled(program.Id(), L"Configure Alarms", 5s)) != nullptr);
  EXPECT_LT(MsSince(configured), 2000) << "the dialog waited for the listing";
  EXPECT_EQ(kLooking, ShownPlaylist(dialog));
  EXPECT_GE(standin::WaitForJournalLine(config.journal, L"Playlists.Item 3", 20000), 0)
      << "the listing never went past the library";
  DWORD_PTR answered = 0;
  EXPECT_NE(0, ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answered))
      << "the dialog's thread is held by the listing";

  // Read at a few milliseconds a playlist, the limit takes a minute or two.
  const auto listing = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ShownPlaylist(dialog) != kLooking; }, 200s)) << "the listing never ended";
  const auto count = ::SendMessageW(::GetDlgItem(dialog, IDC_PLAYLIST), CB_GETCOUNT, 0, 0);
  std::printf("Listing a library that never ends: %lld ms, %ld playlists shown\n", MsSince(listing),
              static_cast<long>(count));
  EXPECT_GE(count, 2);
  EXPECT_LE(count, 10000 + 2);  // and the two pick entries after them
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"iTunes Error"));

  const auto exitAsked = Clock::now();
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(3000));
  std::printf("Exit after the endless listing: %lld ms\n", MsSince(exitAsked));
  KillStandInServers(config.journal);
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
}

const HangCase kHangCases[] = {
    {"in the library's count", L"Playlists.Count"},
    {"in a playlist's name", L"Playlist.Name"},
};
INSTANTIATE_TEST_SUITE_P(RouselyProgram, ConfigureWithAHungPlayer, testing::ValuesIn(kHangCases));

}  // namespace
