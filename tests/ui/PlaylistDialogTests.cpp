// The configuration dialog's playlist list against the stand-in automation server, over real
// out-of-process COM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "player/PlaylistIds.h"
#include "res/resource.h"
#include "support/LayoutCheck.h"
#include "support/Screenshot.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

standin::LibraryEntry Playlist(std::int32_t playlistId, const wchar_t* name) {
  standin::LibraryEntry entry;
  entry.ids = PlaylistIds{1, playlistId, 0, 5};
  entry.name = name;
  return entry;
}

// "Library" is iTunes' own playlist of everything: the list leaves it out.
const std::vector<standin::LibraryEntry> kLibrary{
    Playlist(1, L"Library"),        Playlist(10, L"Morning"), Playlist(11, L"Evening"),
    Playlist(10, L"Morning again"), Playlist(12, L"Evening"),
};
const std::vector<std::wstring> kListed{L"Morning", L"Evening", L"Morning again", L"Evening"};

class PlaylistDialogTest : public ::testing::Test {
 protected:
  // The stand-in reads its library through the real HKEY_CURRENT_USER of the prefix, so it is
  // set up before the scratch registry takes this process's view of it.
  void SetUp() override {
    ASSERT_TRUE(standin::RunStandIn(L"/register"));
    m_folder = standin::MakeScratchFolder(L"rousely-ui-playlists");
    m_configFile = m_folder + L"library.txt";
    m_config.journal = m_folder + L"journal.txt";
    ::DeleteFileW(m_config.journal.c_str());
    SetLibrary(kLibrary);
    m_ui.emplace();
    // The program's own look-up: the dialog's player thread, over real COM.
    m_ui->m_lookups = PlayerPlaylistLookups();
  }

  // Refresh, and its answer.
  void RefreshAndWait() {
    m_ui->Click(IDC_REFRESH);
    EXPECT_TRUE(m_ui->WaitForPlaylists());
  }

  void TearDown() override {
    m_ui.reset();
    WaitForServerExit();
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
    ::DeleteFileW(m_config.journal.c_str());
    ::DeleteFileW(m_configFile.c_str());
    ::RemoveDirectoryW(m_folder.c_str());
  }

  // Only the file changes once the scratch registry is in place; the server reads it at start.
  void SetLibrary(const std::vector<standin::LibraryEntry>& library) {
    m_config.library = library;
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));
  }

  // A new library reaches the dialog through a fresh server, once the last one has gone.
  void WaitForServerExit() {
    EXPECT_TRUE(standin::WaitForProcessExit(standin::LastServerPid(standin::ReadJournal(m_config.journal)), 15000));
  }

  int ServerStarts() const {
    int starts = 0;
    for (const std::wstring& line : standin::ReadJournal(m_config.journal)) starts += line.rfind(L"start ", 0) == 0;
    return starts;
  }

  static void StorePlaylist(const Bytes& ids, const wchar_t* name) {
    SetSetting(L"Playlist", REG_BINARY, ids);
    SetStringSetting(L"PlaylistName", name);
  }

  std::wstring m_folder;
  std::wstring m_configFile;
  standin::Config m_config;
  std::optional<ConfigDialogFixture> m_ui;
};

struct StoredCase {
  const char* what;
  Bytes ids;
  const wchar_t* name;
  int selected;
  friend void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.what; }
};

class StoredPlaylist : public PlaylistDialogTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredPlaylist, IsSelectedByIdsThenByName) {
  StorePlaylist(GetParam().ids, GetParam().name);
  m_ui->Open();
  EXPECT_TRUE(m_ui->m_boxes.calls.empty());
  EXPECT_EQ(kListed, m_ui->Items(IDC_PLAYLIST));
  EXPECT_EQ(GetParam().selected, m_ui->Selection(IDC_PLAYLIST));
}

const StoredCase kStoredCases[] = {
    // Ids win over the name, and among equal ids the last one.
    {"ids over name, last match", PlaylistIdsToBytes({1, 10, 0, 5}), L"Evening", 2},
    {"ids only", PlaylistIdsToBytes({1, 11, 0, 5}), L"Nothing of that name", 1},
    {"name when ids match nothing, last match", PlaylistIdsToBytes({9, 9, 9, 9}), L"Evening", 3},
    {"name when the ids are too short", Bytes{1, 0, 0, 0, 10, 0, 0, 0}, L"Morning", 0},
    {"name is compared exactly", PlaylistIdsToBytes({9, 9, 9, 9}), L"evening", -1},
    {"nothing stored", Bytes{}, L"", -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, StoredPlaylist, ::testing::ValuesIn(kStoredCases));

TEST_F(PlaylistDialogTest, RenamedPlaylistIsFoundByIdsAndSavedUnderItsNewName) {
  SetLibrary({Playlist(20, L"New Name"), Playlist(21, L"Other")});
  StorePlaylist(PlaylistIdsToBytes({1, 20, 0, 5}), L"Old Name");
  m_ui->Open();
  EXPECT_EQ(0, m_ui->Selection(IDC_PLAYLIST));
  m_ui->Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, PlaylistIdsToBytes({1, 20, 0, 5})}), m_ui->Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"New Name")}), m_ui->Stored(L"PlaylistName"));
}

TEST_F(PlaylistDialogTest, KeepsAScreenshot) {
  ConfigDialogFixture::StoreAlarms(
      {AlarmEntry(6, 45, 0x3e, true), AlarmEntry(9, 30, 0x41, false), AlarmEntry(7, 0, 0x7f, true)});
  StorePlaylist(PlaylistIdsToBytes({1, 11, 0, 5}), L"Evening");
  SetSetting(L"AlarmPlaylists", REG_BINARY,
             EncodeAlarmPlaylists({PlaylistChoice{PlaylistIds{1, 10, 0, 5}, L"Morning again"}}));
  m_ui->Open();
  ::RedrawWindow(m_ui->Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(200);
  const ScreenshotResult picture = SaveScreenshot(m_ui->Dialog(), L"config-dialog");
  EXPECT_TRUE(picture) << picture.problem;
}

// Each alarm's own playlist: "(the playlist below)" or one of iTunes' playlists, kept with its
// record through selecting, adding, editing and deleting alarms; OK stores it beside "Alarms",
// whose bytes keep their form, and the next Configure shows it again.
TEST_F(PlaylistDialogTest, EachAlarmKeepsItsOwnPlaylistWithItsRecordThroughOk) {
  const AlarmEntry weekdays(6, 45, 0x3e, true), sunday(9, 30, 0x01, false), everyDay(7, 0, 0x7f, true);
  ConfigDialogFixture::StoreAlarms({weekdays, sunday, everyDay});
  const PlaylistChoice evening11{PlaylistIds{1, 11, 0, 5}, L"Evening"};
  const PlaylistChoice evening12{PlaylistIds{1, 12, 0, 5}, L"Evening"};
  const PlaylistChoice gone{PlaylistIds{9, 9, 9, 9}, L"Gone"};
  SetSetting(L"AlarmPlaylists", REG_BINARY, EncodeAlarmPlaylists({std::nullopt, evening11, gone}));
  m_ui->Open();
  std::vector<std::wstring> listed{L"(the playlist below)"};
  listed.insert(listed.end(), kListed.begin(), kListed.end());
  EXPECT_EQ(listed, m_ui->Items(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(0, m_ui->Selection(IDC_ALARM_PLAYLIST)) << "the first alarm plays the playlist below";
  EXPECT_TRUE(m_ui->Enabled(IDC_ALARM_PLAYLIST));
  // Beside the enable box the box is narrow; the choice it shows most still reads whole.
  COMBOBOXINFO box{};
  box.cbSize = sizeof(box);
  ASSERT_TRUE(::GetComboBoxInfo(m_ui->Item(IDC_ALARM_PLAYLIST), &box));
  EXPECT_LE(layout_detail::TextSize(m_ui->Item(IDC_ALARM_PLAYLIST), L"(the playlist below)", 0, DT_SINGLELINE).cx,
            box.rcItem.right - box.rcItem.left);

  // Found by its ids (the second "Evening" has other ids); one iTunes no longer has stays listed
  // under its name as long as it is shown.
  m_ui->Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(2, m_ui->Selection(IDC_ALARM_PLAYLIST));
  m_ui->Choose(IDC_ALARM_LIST, 2);
  std::vector<std::wstring> withGone = listed;
  withGone.push_back(L"Gone");
  EXPECT_EQ(withGone, m_ui->Items(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(5, m_ui->Selection(IDC_ALARM_PLAYLIST));
  m_ui->Choose(IDC_ALARM_LIST, 0);
  EXPECT_EQ(listed, m_ui->Items(IDC_ALARM_PLAYLIST)) << "another alarm's unlisted playlist stays with it";
  m_ui->Choose(IDC_ALARM_PLAYLIST, 4);  // the second "Evening"

  // A new alarm plays the playlist below until another is chosen; editing it keeps the choice.
  m_ui->Click(IDC_ADD);
  EXPECT_EQ(0, m_ui->Selection(IDC_ALARM_PLAYLIST));
  m_ui->Choose(IDC_ALARM_PLAYLIST, 2);
  m_ui->Choose(IDC_HOUR, 5);
  m_ui->Click(IDC_MONDAY);
  EXPECT_EQ(2, m_ui->Selection(IDC_ALARM_PLAYLIST));
  // A second new alarm, equal to the first once saved, goes with its playlist.
  m_ui->Click(IDC_ADD);
  m_ui->Choose(IDC_HOUR, 5);
  m_ui->Click(IDC_MONDAY);
  m_ui->Choose(IDC_ALARM_PLAYLIST, 4);

  // Deleting the second alarm takes its playlist along; the others keep theirs.
  m_ui->Choose(IDC_ALARM_LIST, 1);
  m_ui->m_boxes.answer = IDYES;
  m_ui->Click(IDC_DELETE);
  EXPECT_EQ(0, m_ui->Selection(IDC_ALARM_LIST));
  EXPECT_EQ(4, m_ui->Selection(IDC_ALARM_PLAYLIST));
  m_ui->Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(5, m_ui->Selection(IDC_ALARM_PLAYLIST));

  m_ui->Click(IDOK);
  const AlarmEntry added(5, 0, 0x02, true);
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({weekdays, everyDay, added})}), m_ui->Stored(L"Alarms"));
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarmPlaylists({evening12, gone, evening11})}),
            m_ui->Stored(L"AlarmPlaylists"));

  // Shown again as stored.
  m_ui->Configure();
  const int expected[] = {4, 5, 2};
  for (int alarm = 0; alarm < 3; ++alarm) {
    m_ui->Choose(IDC_ALARM_LIST, alarm);
    EXPECT_EQ(expected[alarm], m_ui->Selection(IDC_ALARM_PLAYLIST)) << alarm;
  }
  // All back to the playlist below: nothing to store beside "Alarms".
  for (int alarm = 0; alarm < 3; ++alarm) {
    m_ui->Choose(IDC_ALARM_LIST, alarm);
    m_ui->Choose(IDC_ALARM_PLAYLIST, 0);
  }
  m_ui->Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, Bytes{}}), m_ui->Stored(L"AlarmPlaylists"));
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({weekdays, everyDay, added})}), m_ui->Stored(L"Alarms"));
}

TEST_F(PlaylistDialogTest, WithoutAnyAlarmTheOwnPlaylistIsOffAndARefreshFindsItAgain) {
  ConfigDialogFixture::StoreAlarms({AlarmEntry(6, 45, 0x3e, true)});
  SetSetting(L"AlarmPlaylists", REG_BINARY, EncodeAlarmPlaylists({PlaylistChoice{PlaylistIds{1, 40, 0, 5}, L"Fresh"}}));
  m_ui->Open();
  EXPECT_EQ(5, m_ui->Selection(IDC_ALARM_PLAYLIST)) << "not in iTunes yet: listed under its name";
  WaitForServerExit();
  SetLibrary({Playlist(41, L"Other"), Playlist(40, L"Fresh renamed")});
  RefreshAndWait();
  EXPECT_EQ((std::vector<std::wstring>{L"(the playlist below)", L"Other", L"Fresh renamed"}),
            m_ui->Items(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(2, m_ui->Selection(IDC_ALARM_PLAYLIST)) << "found by its ids after the refresh";

  m_ui->m_boxes.answer = IDYES;
  m_ui->Click(IDC_DELETE);
  EXPECT_EQ(0, m_ui->Selection(IDC_ALARM_PLAYLIST));
  EXPECT_FALSE(m_ui->Enabled(IDC_ALARM_PLAYLIST)) << "no alarm to choose for";
  m_ui->Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, Bytes{}}), m_ui->Stored(L"Alarms"));
  EXPECT_EQ((RawValue{REG_BINARY, Bytes{}}), m_ui->Stored(L"AlarmPlaylists"));
}

TEST_F(PlaylistDialogTest, ChosenPlaylistIsSavedWithItsIds) {
  SetLibrary({Playlist(20, L"First"), {PlaylistIds{-3, 2000000000, 7, -2147483647 - 1}, L"Second", 0, false, false}});
  m_ui->Open();
  m_ui->Choose(IDC_PLAYLIST, 1);
  m_ui->Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, Bytes{0xFD, 0xFF, 0xFF, 0xFF, 0x00, 0x94, 0x35, 0x77, 7, 0, 0, 0, 0, 0, 0, 0x80}}),
            m_ui->Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"Second")}), m_ui->Stored(L"PlaylistName"));
}

TEST_F(PlaylistDialogTest, PlaylistsAreAskedOnceNotAtEachShow) {
  m_ui->Open();
  WaitForServerExit();
  m_ui->Configure();
  m_ui->Configure();
  EXPECT_EQ(1, ServerStarts());
  EXPECT_EQ(kListed, m_ui->Items(IDC_PLAYLIST));
}

struct RefreshCase {
  const char* what;
  int chosen;
  std::vector<standin::LibraryEntry> after;
  std::vector<std::wstring> listed;
  int selected;
  friend void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.what; }
};

class Refresh : public PlaylistDialogTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(Refresh, RestoresThePositionElseTheStoredPlaylist) {
  StorePlaylist(PlaylistIdsToBytes({1, 11, 0, 5}), L"Evening");  // item 1 of the first list
  m_ui->Open();
  m_ui->Choose(IDC_PLAYLIST, GetParam().chosen);
  WaitForServerExit();
  SetLibrary(GetParam().after);

  RefreshAndWait();

  EXPECT_EQ(2, ServerStarts());
  EXPECT_EQ(GetParam().listed, m_ui->Items(IDC_PLAYLIST));
  EXPECT_EQ(GetParam().selected, m_ui->Selection(IDC_PLAYLIST));
  EXPECT_EQ(GetParam().listed.size(), m_ui->m_dialog->m_playlistNames.size());
  EXPECT_EQ(GetParam().listed.size(), m_ui->m_dialog->m_playlistIds.size());
}

const RefreshCase kRefreshCases[] = {
    // By position: the third item is now another playlist.
    {"same length",
     2,
     {Playlist(30, L"Alpha"), Playlist(31, L"Beta"), Playlist(32, L"Gamma"), Playlist(33, L"Delta")},
     {L"Alpha", L"Beta", L"Gamma", L"Delta"},
     2},
    {"longer",
     3,
     {Playlist(30, L"Alpha"), Playlist(31, L"Beta"), Playlist(32, L"Gamma"), Playlist(33, L"Delta"),
      Playlist(34, L"Epsilon")},
     {L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon"},
     3},
    // Too short for the position: the stored playlist, found by its ids.
    {"shorter, stored one present",
     3,
     {Playlist(40, L"Fresh"), Playlist(11, L"Evening renamed")},
     {L"Fresh", L"Evening renamed"},
     1},
    {"shorter, stored one gone", 3, {Playlist(40, L"Fresh")}, {L"Fresh"}, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, Refresh, ::testing::ValuesIn(kRefreshCases));

TEST_F(PlaylistDialogTest, WithoutPlayerTheErrorIsShownAndTheRestWorks) {
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  StorePlaylist(PlaylistIdsToBytes({1, 11, 0, 5}), L"Evening");
  m_ui->Open();

  ASSERT_EQ(1u, m_ui->m_boxes.calls.size());
  EXPECT_EQ(m_ui->Dialog(), m_ui->m_boxes.calls[0].owner);
  EXPECT_EQ(L"couldn't start itunes interface", m_ui->m_boxes.calls[0].text);
  EXPECT_EQ(L"iTunes Error", m_ui->m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK), m_ui->m_boxes.calls[0].type);
  EXPECT_TRUE(m_ui->Items(IDC_PLAYLIST).empty());

  RefreshAndWait();
  EXPECT_EQ(2u, m_ui->m_boxes.calls.size());
  EXPECT_TRUE(m_ui->Items(IDC_PLAYLIST).empty());

  m_ui->Click(IDC_ADD);
  m_ui->Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(8, 0, 0x3e, true), AlarmEntry(8, 0, 0, true)})}),
            m_ui->Stored(L"Alarms"));
  EXPECT_EQ((RawValue{REG_BINARY, PlaylistIdsToBytes({1, 11, 0, 5})}), m_ui->Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"Evening")}), m_ui->Stored(L"PlaylistName"));
  EXPECT_EQ(1, m_ui->PostedReloads());
}

// iTunes stuck in its listing: the dialog shows at once and works; the call's deadline gives the
// failure's box, the window's end waits for nothing, the dialog's not for the call, and the next
// Configure lists afresh.
TEST_F(PlaylistDialogTest, AListingStuckInThePlayerHoldsNeitherTheDialogNorItsEnd) {
  m_config.hangs = {{L"Playlist.Name", 1}};
  SetLibrary(kLibrary);
  StorePlaylist(PlaylistIdsToBytes({1, 11, 0, 5}), L"Evening");
  m_ui->HoldPlaylists();  // the real look-up still: only Open does not wait for it
  m_ui->m_lookups = PlayerPlaylistLookups();
  m_ui->Open();
  EXPECT_TRUE(::IsWindowVisible(m_ui->Dialog()));
  EXPECT_EQ((std::vector<std::wstring>{L"Looking for iTunes playlists\u2026"}), m_ui->Items(IDC_PLAYLIST));
  ASSERT_TRUE(standin::WaitForHang(m_config.journal, 20000)) << "the listing never reached the player";
  m_ui->Click(IDC_ADD);
  EXPECT_EQ(2u, m_ui->Items(IDC_ALARM_LIST).size());
  EXPECT_TRUE(m_ui->m_boxes.calls.empty());

  // Past the call's deadline (5 s) the same box as a player that cannot be started.
  EXPECT_TRUE(m_ui->WaitForPlaylists(15000));
  ASSERT_EQ(1u, m_ui->m_boxes.calls.size());
  EXPECT_EQ(L"couldn't start itunes interface", m_ui->m_boxes.calls[0].text);
  EXPECT_EQ(L"iTunes Error", m_ui->m_boxes.calls[0].caption);
  EXPECT_TRUE(m_ui->Items(IDC_PLAYLIST).empty());

  // A Refresh goes to a fresh server (the hung one holds its own), which hangs again; the
  // dialog ends with that call still stuck.
  m_ui->Click(IDC_REFRESH);
  EXPECT_TRUE(m_ui->m_dialog->LookingForPlaylists());
  const auto hangs = [this] {
    int count = 0;
    for (const std::wstring& line : standin::ReadJournal(m_config.journal))
      count += line.size() > 5 && line.compare(line.size() - 5, 5, L" HUNG") == 0;
    return count;
  };
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return hangs() >= 2; }, 20000));
  const auto ms = [](std::chrono::steady_clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  // The window's end waits for nothing, not even the look-up's limit; the dialog's end for no
  // more than that limit.
  const auto ending = std::chrono::steady_clock::now();
  m_ui->m_dialog->DestroyWindow();
  const auto windowTook = std::chrono::steady_clock::now() - ending;
  m_ui->m_dialog.reset();
  const auto took = std::chrono::steady_clock::now() - ending;
  std::printf("With the listing stuck, the window's end: %lld ms, the dialog's: %lld ms\n", ms(windowTook), ms(took));
  EXPECT_LT(windowTook, kPlaylistLookupCloseLimit - std::chrono::milliseconds(500))
      << "the window's end waited for its look-up";
  EXPECT_LT(took, kPlaylistLookupCloseLimit + std::chrono::milliseconds(500))
      << "the dialog's end waited for the stuck call";

  // The next Configure, with both calls still stuck: a fresh look-up of its own lists the
  // playlists of a server that answers.
  m_config.hangs.clear();
  SetLibrary(kLibrary);
  m_ui->m_boxes.calls.clear();
  m_ui->Open();
  EXPECT_TRUE(m_ui->WaitForPlaylists(20000));
  EXPECT_EQ(kListed, m_ui->Items(IDC_PLAYLIST));
  EXPECT_TRUE(m_ui->m_boxes.calls.empty());
  m_ui->m_dialog.reset();
  for (const std::wstring& line : standin::ReadJournal(m_config.journal))
    if (line.rfind(L"start ", 0) == 0)
      standin::KillServer(static_cast<DWORD>(std::wcstoul(line.c_str() + 6, nullptr, 10)));
}

TEST_F(PlaylistDialogTest, PlayerGoneAtRefreshEmptiesTheList) {
  m_ui->Open();
  m_ui->Choose(IDC_PLAYLIST, 1);
  WaitForServerExit();
  ASSERT_TRUE(standin::RunStandIn(L"/unregister"));
  RefreshAndWait();
  ASSERT_EQ(1u, m_ui->m_boxes.calls.size());
  EXPECT_EQ(L"iTunes Error", m_ui->m_boxes.calls[0].caption);
  EXPECT_TRUE(m_ui->Items(IDC_PLAYLIST).empty());
  EXPECT_EQ(-1, m_ui->Selection(IDC_PLAYLIST));
  EXPECT_TRUE(m_ui->m_dialog->m_playlistNames.empty());
}

}  // namespace
