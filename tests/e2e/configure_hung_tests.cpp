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
#include "player/PlaylistIds.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UINT kTrayIconId = 130;
constexpr UINT kExitCommand = 57665;
constexpr UINT kConfigureCommand = 32774;
constexpr UINT kTestLaunchCommand = 32777;
constexpr int kPlaylistList = 1006;
constexpr int kRefresh = 1005;
const wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";
const std::wstring kLooking = L"Looking for iTunes playlists\u2026";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void SetDword(const wchar_t* name, DWORD value) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, name, REG_DWORD, &value, sizeof(value));
}

// The text the playlist list shows (its selected item), read from outside the program.
std::wstring ShownPlaylist(HWND dialog) {
  wchar_t text[128] = {};
  ::SendMessageW(::GetDlgItem(dialog, kPlaylistList), WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text));
  return text;
}

// Every stand-in server the journal saw start: the hung ones end only when killed.
void KillServers(const std::wstring& journal) {
  for (const std::wstring& line : standin::ReadJournal(journal))
    if (line.rfind(L"start ", 0) == 0)
      standin::KillServer(static_cast<DWORD>(std::wcstoul(line.c_str() + 6, nullptr, 10)));
}

struct HangCase {
  const char* what;
  const wchar_t* call;  // the stand-in's key of the call that never returns
  friend void PrintTo(const HangCase& c, std::ostream* out) { *out << c.what; }
};

class ConfigureWithAHungPlayer : public testing::TestWithParam<HangCase> {
 protected:
  void SetUp() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    SetDword(L"TrayHintShown", 1);
    SetDword(L"BeenRun", 1);
    SetDword(L"MuteOnReturn", 0);
    ASSERT_TRUE(standin::RunStandIn(L"/register"));
    const std::wstring folder = standin::MakeScratchFolder(L"rousely-e2e-configure");
    standin::Config config;
    config.journal = m_journal = folder + L"hung.journal";
    ::DeleteFileW(config.journal.c_str());
    config.hangs = {{GetParam().call, 0}};
    config.library = {{{1, 1, 0, 1}, L"Library"}, {{11, 22, 33, 44}, L"Morning", 1, false}};
    ASSERT_TRUE(standin::WriteConfig(config, folder + L"hung.config"));
  }
  void TearDown() override {
    KillServers(m_journal);
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }

  std::wstring m_journal;
};

TEST_P(ConfigureWithAHungPlayer, TheDialogTheWakeUpWindowAndExitStillCome) {
  Process program(BesideThisProgram(L"rousely.exe"));
  ASSERT_TRUE(program.Started());
  HWND frame = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
  ASSERT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));

  // Configure: the dialog at once, looking, while the player is stuck in the listing.
  const auto configured = Clock::now();
  ::PostMessageW(frame, WM_COMMAND, kConfigureCommand, 0);
  HWND config = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (config = FindWindowTitled(program.Id(), L"Configure Alarms")) != nullptr; }, 5s));
  const long long shownAfter = MsSince(configured);
  std::printf("Configure to the dialog shown, player hung in %ls: %lld ms\n", GetParam().call, shownAfter);
  EXPECT_LT(shownAfter, 2000) << "the dialog waited for the player";
  EXPECT_EQ(kLooking, ShownPlaylist(config));
  EXPECT_TRUE(standin::WaitForHang(m_journal, 20000)) << "the listing never reached the player";
  EXPECT_EQ(kLooking, ShownPlaylist(config)) << "no answer can have come from a hung player";

  // Refresh while stuck: a fresh question, and the dialog still answers at once.
  ::PostMessageW(config, WM_COMMAND, MAKEWPARAM(kRefresh, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(config, kRefresh)));
  DWORD_PTR answered = 0;
  EXPECT_NE(0, ::SendMessageTimeoutW(config, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answered))
      << "the dialog's thread is held after Refresh";

  // Test Launch: the WAKE UP window, whatever the dialog's player thread is stuck in.
  const auto launched = Clock::now();
  ::PostMessageW(frame, WM_COMMAND, kTestLaunchCommand, 0);
  EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), L"WAKE UP") != nullptr; }, 10s));
  std::printf("Test Launch to WAKE UP with the dialog's listing hung: %lld ms\n", MsSince(launched));
  EXPECT_TRUE(FindWindowTitled(program.Id(), L"Configure Alarms") != nullptr);

  // Exit with both up and the calls still stuck.
  const auto exitAsked = Clock::now();
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(3000)) << "a call stuck in the player held Exit";
  std::printf("Exit with the dialog's listing hung: %lld ms\n", MsSince(exitAsked));
}

// A library that says it holds two thousand million playlists and answers for every one: the
// dialog shows at once and stays usable while its player thread reads, the listing ends at its
// limit with what it read, and the program goes on.
TEST(RouselyProgram, ConfigureWithALibraryThatNeverEnds) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
  SetDword(L"TrayHintShown", 1);
  SetDword(L"BeenRun", 1);
  SetDword(L"MuteOnReturn", 0);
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
  ASSERT_TRUE(program.Started());
  HWND frame = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
  ASSERT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));
  const auto configured = Clock::now();
  ::PostMessageW(frame, WM_COMMAND, kConfigureCommand, 0);
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindWindowTitled(program.Id(), L"Configure Alarms")) != nullptr; }, 5s));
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
  const auto count = ::SendMessageW(::GetDlgItem(dialog, kPlaylistList), CB_GETCOUNT, 0, 0);
  std::printf("Listing a library that never ends: %lld ms, %ld playlists shown\n", MsSince(listing),
              static_cast<long>(count));
  EXPECT_GE(count, 2);
  EXPECT_LE(count, 10000 + 2);  // and the two pick entries after them
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"iTunes Error"));

  const auto exitAsked = Clock::now();
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(3000));
  std::printf("Exit after the endless listing: %lld ms\n", MsSince(exitAsked));
  KillServers(config.journal);
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
}

const HangCase kHangCases[] = {
    {"in the library's count", L"Playlists.Count"},
    {"in a playlist's name", L"Playlist.Name"},
};
INSTANTIATE_TEST_SUITE_P(RouselyProgram, ConfigureWithAHungPlayer, testing::ValuesIn(kHangCases));

}  // namespace
