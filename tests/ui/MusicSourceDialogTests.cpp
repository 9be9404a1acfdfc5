// A music source of the user's own in the configuration dialog: both playlist lists offer the
// two pick entries after iTunes' playlists, the chosen source shows by its name and stays
// selected, and OK keeps it beside the iTunes values, which keep their bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "res/resource.h"
#include "settings/AlarmPlaylists.h"
#include "support/Screenshot.h"

namespace {

const MusicSourceSpec kMorning{MusicSourceKind::kFolder, L"Z:\\music\\Morning"};
const MusicSourceSpec kWake{MusicSourceKind::kPlaylist, L"Z:\\music\\wake.m3u"};

class MusicSourceDialogTest : public ::testing::Test, public ConfigDialogFixture {
 protected:
  // The file dialog's stand-in: answers each pick with the next of `picks` (none: cancelled),
  // and notes which entry asked.
  void Picks(std::vector<std::optional<MusicSourceSpec>> picks) {
    m_picks = std::move(picks);
    m_asked.clear();
    m_dialog->m_pickSource = [this](HWND owner, bool playlistFile) -> std::optional<MusicSourceSpec> {
      EXPECT_EQ(Dialog(), owner);
      m_asked.push_back(playlistFile);
      if (m_picks.empty()) return std::nullopt;
      std::optional<MusicSourceSpec> pick = m_picks.front();
      m_picks.erase(m_picks.begin());
      return pick;
    };
  }
  static RawValue Sz(const std::wstring& text) { return {REG_SZ, Utf16Bytes(text)}; }

  std::vector<std::optional<MusicSourceSpec>> m_picks;
  std::vector<bool> m_asked;
};

const std::vector<std::wstring> kPickEntries{L"Music file or folder\u2026", L"Playlist file\u2026"};

std::vector<std::wstring> With(std::vector<std::wstring> first, const std::vector<std::wstring>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The iTunes values a profile has today, kept through everything below.
void StoreITunesPlaylist() {
  SetSetting(L"Playlist", REG_BINARY, PlaylistIdsToBytes({1, 10, 0, 5}));
  SetStringSetting(L"PlaylistName", L"Morning");
}

TEST_F(MusicSourceDialogTest, AProfileThatNeverChoseASourceKeepsItsValuesThroughOk) {
  StoreITunesPlaylist();
  const auto playlist = Stored(L"Playlist");
  const auto name = Stored(L"PlaylistName");
  Open();
  EXPECT_EQ(kPickEntries, AllItems(IDC_PLAYLIST)) << "no iTunes: only the pick entries";
  EXPECT_EQ(-1, Selection(IDC_PLAYLIST));
  Click(IDOK);
  EXPECT_EQ(playlist, Stored(L"Playlist"));
  EXPECT_EQ(name, Stored(L"PlaylistName"));
  EXPECT_FALSE(Stored(L"MusicSourceKind"));
  EXPECT_FALSE(Stored(L"MusicSourcePath"));
  EXPECT_FALSE(Stored(L"AlarmPlaylists"));
}

TEST_F(MusicSourceDialogTest, ASourceBelowIsKeptThroughOkARefreshAndARestart) {
  StoreITunesPlaylist();
  const auto playlist = Stored(L"Playlist");
  Open();
  // Cancelled: nothing chosen, nothing new listed.
  Picks({std::nullopt, kMorning});
  Choose(IDC_PLAYLIST, 0);
  EXPECT_EQ(kPickEntries, AllItems(IDC_PLAYLIST));
  EXPECT_EQ(-1, Selection(IDC_PLAYLIST));
  Choose(IDC_PLAYLIST, 0);
  EXPECT_EQ((std::vector<bool>{false, false}), m_asked);
  EXPECT_EQ(With({L"Morning (folder)"}, kPickEntries), AllItems(IDC_PLAYLIST));
  EXPECT_EQ(0, Selection(IDC_PLAYLIST));
  // A Refresh finds it again.
  Click(IDC_REFRESH);
  ASSERT_TRUE(WaitForPlaylists());
  EXPECT_EQ(0, Selection(IDC_PLAYLIST));
  Click(IDOK);
  EXPECT_EQ(Dword(2), Stored(L"MusicSourceKind"));
  EXPECT_EQ(Sz(kMorning.path), Stored(L"MusicSourcePath"));
  EXPECT_EQ(playlist, Stored(L"Playlist")) << "the iTunes playlist's values stay";
  EXPECT_EQ(Sz(L"Morning"), Stored(L"PlaylistName"));
  // What the frame reads.
  RegKey settings = OpenSettingsKey();
  EXPECT_EQ(MusicSourceChoice(kMorning), ReadOptions(settings, SettingsReader::Frame).PlaylistBelow());

  // A restart: a new dialog on the same settings shows it chosen.
  m_dialog.reset();
  Open();
  EXPECT_EQ(With({L"Morning (folder)"}, kPickEntries), AllItems(IDC_PLAYLIST));
  EXPECT_EQ(0, Selection(IDC_PLAYLIST));
  // Another pick replaces it; a Configure without OK shows the stored one again.
  Picks({kWake});
  Choose(IDC_PLAYLIST, 2);
  EXPECT_EQ(With({L"wake.m3u (playlist file)"}, kPickEntries), AllItems(IDC_PLAYLIST));
  EXPECT_EQ((std::vector<bool>{true}), m_asked);
  Configure();
  EXPECT_EQ(With({L"Morning (folder)"}, kPickEntries), AllItems(IDC_PLAYLIST));
  EXPECT_EQ(0, Selection(IDC_PLAYLIST));
}

TEST_F(MusicSourceDialogTest, AnITunesPlaylistChosenOverASourceClearsIt) {
  SetDwordSetting(L"MusicSourceKind", 2);
  SetStringSetting(L"MusicSourcePath", kMorning.path);
  m_playlists->automatic = PlaylistAnswer{0, PlayerOutcome::kDone, {L"Evening"}, {PlaylistIds{1, 11, 0, 5}}};
  Open();
  EXPECT_EQ(With({L"Evening", L"Morning (folder)"}, kPickEntries), AllItems(IDC_PLAYLIST));
  EXPECT_EQ(1, Selection(IDC_PLAYLIST));
  Choose(IDC_PLAYLIST, 0);
  Click(IDOK);
  EXPECT_EQ(Dword(0), Stored(L"MusicSourceKind"));
  EXPECT_EQ(Sz(L""), Stored(L"MusicSourcePath"));
  EXPECT_EQ((RawValue{REG_BINARY, PlaylistIdsToBytes({1, 11, 0, 5})}), Stored(L"Playlist"));
  RegKey settings = OpenSettingsKey();
  EXPECT_EQ((PlaylistChoice{PlaylistIds{1, 11, 0, 5}, L"Evening"}),
            ReadOptions(settings, SettingsReader::Frame).PlaylistBelow());
}

TEST_F(MusicSourceDialogTest, EachAlarmKeepsASourceOfItsOwnThroughOkAndARestart) {
  const AlarmEntry weekdays(6, 45, 0x3e, true), sunday(9, 30, 0x01, true);
  StoreAlarms({weekdays, sunday});
  m_playlists->automatic = PlaylistAnswer{0, PlayerOutcome::kDone, {L"Evening"}, {PlaylistIds{1, 11, 0, 5}}};
  Open();
  const std::vector<std::wstring> listed = With({L"(the playlist below)", L"Evening"}, kPickEntries);
  EXPECT_EQ(listed, AllItems(IDC_ALARM_PLAYLIST));
  Picks({kWake, std::nullopt});
  Choose(IDC_ALARM_LIST, 1);
  Choose(IDC_ALARM_PLAYLIST, 3);  // "Playlist file…"
  EXPECT_EQ(With({L"(the playlist below)", L"Evening", L"wake.m3u (playlist file)"}, kPickEntries),
            AllItems(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(2, Selection(IDC_ALARM_PLAYLIST));
  // Cancelled over it: it stays.
  Choose(IDC_ALARM_PLAYLIST, 3);
  EXPECT_EQ(2, Selection(IDC_ALARM_PLAYLIST));
  EXPECT_EQ((std::vector<bool>{true, false}), m_asked);
  // The other alarm shows none of it.
  Choose(IDC_ALARM_LIST, 0);
  EXPECT_EQ(listed, AllItems(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(0, Selection(IDC_ALARM_PLAYLIST));
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarmPlaylists({std::nullopt, MusicSourceChoice(kWake)})}),
            Stored(L"AlarmPlaylists"));
  EXPECT_FALSE(Stored(L"MusicSourceKind")) << "the playlist below was left alone";

  m_dialog.reset();
  Open();
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(2, Selection(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(L"wake.m3u (playlist file)", AllItems(IDC_ALARM_PLAYLIST)[2]);
  // Back to the playlist below.
  Choose(IDC_ALARM_PLAYLIST, 0);
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, Bytes{}}), Stored(L"AlarmPlaylists"));
}

TEST_F(MusicSourceDialogTest, APickForAnAlarmIsDroppedWhenTheDialogReloadsUnderTheFileDialog) {
  StoreAlarms({AlarmEntry(6, 45, 0x3e, true)});
  Open();
  m_dialog->m_pickSource = [this](HWND, bool) -> std::optional<MusicSourceSpec> {
    // A Configure from the tray while the file dialog is up.
    m_dialog->LoadSettings();
    return kMorning;
  };
  Choose(IDC_ALARM_PLAYLIST, 1);
  EXPECT_EQ(With({L"(the playlist below)"}, kPickEntries), AllItems(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(0, Selection(IDC_ALARM_PLAYLIST));
  Choose(IDC_PLAYLIST, 0);
  EXPECT_EQ(kPickEntries, AllItems(IDC_PLAYLIST));
  Click(IDOK);
  EXPECT_FALSE(Stored(L"MusicSourceKind"));
  EXPECT_FALSE(Stored(L"AlarmPlaylists"));
}

TEST_F(MusicSourceDialogTest, KeepsAScreenshotWithAMusicFolderChosen) {
  SetDwordSetting(L"MusicSourceKind", 2);
  SetStringSetting(L"MusicSourcePath", kMorning.path);
  StoreAlarms({AlarmEntry(6, 45, 0x3e, true), AlarmEntry(9, 30, 0x41, false)});
  SetSetting(L"AlarmPlaylists", REG_BINARY, EncodeAlarmPlaylists({MusicSourceChoice(kWake)}));
  Open();
  ::RedrawWindow(Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(200);
  const ScreenshotResult picture = SaveScreenshot(Dialog(), L"config-dialog-music-folder");
  EXPECT_TRUE(picture) << picture.problem;
}

}  // namespace
