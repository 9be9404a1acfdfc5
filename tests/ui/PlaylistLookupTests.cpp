// The configuration dialog while its question for iTunes' playlists is out: shown at once,
// usable, and filled (or told of the failure) when the answer comes, which the test holds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigDialogSupport.h"
#include "player/PlaylistIds.h"
#include "res/resource.h"

namespace {

const std::wstring kLooking = L"Looking for iTunes playlists\u2026";
const std::vector<std::wstring> kNames{L"Morning", L"Evening", L"Weekend"};
const std::vector<PlaylistIds> kIds{{1, 10, 0, 5}, {1, 11, 0, 5}, {1, 12, 0, 5}};

class PlaylistLookupTest : public ConfigDialogFixture, public ::testing::Test {
 protected:
  PlaylistLookupTest() {
    HoldPlaylists();
    StoreAlarms({AlarmEntry(6, 45, 0x3e, true), AlarmEntry(9, 30, 0x41, true)});
    StorePlaylist({1, 11, 0, 5}, L"Evening");
  }

  static void StorePlaylist(const PlaylistIds& ids, const wchar_t* name) {
    SetSetting(L"Playlist", REG_BINARY, PlaylistIdsToBytes(ids));
    SetStringSetting(L"PlaylistName", name);
  }

  // The answer told from the player's side, and the dialog's handling of it.
  void AnswerWith(PlayerOutcome outcome, std::vector<std::wstring> names = kNames, std::vector<PlaylistIds> ids = kIds,
                  std::optional<std::uint32_t> id = std::nullopt) {
    m_playlists->Answer(outcome, std::move(names), std::move(ids), id);
    EXPECT_TRUE(WaitForPlaylists(5000));
  }

  bool ShowsLooking() const {
    return Items(IDC_PLAYLIST) == std::vector<std::wstring>{kLooking} && Selection(IDC_PLAYLIST) == 0 &&
           !Enabled(IDC_PLAYLIST) && m_dialog->LookingForPlaylists();
  }
};

TEST_F(PlaylistLookupTest, TheDialogShowsAtOnceAndSaysItIsLooking) {
  Open();
  EXPECT_TRUE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(1u, m_playlists->Asked().size());
  EXPECT_TRUE(ShowsLooking());
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_TRUE(Enabled(IDC_REFRESH));
  // The alarm's own playlist offers only the playlist below until iTunes has answered.
  EXPECT_EQ((std::vector<std::wstring>{L"(the playlist below)"}), Items(IDC_ALARM_PLAYLIST));
  EXPECT_TRUE(m_dialog->m_playlistNames.empty());
  // Shown again while still out: still looking, nothing asked twice.
  Configure();
  EXPECT_TRUE(ShowsLooking());
  EXPECT_EQ(1u, m_playlists->Asked().size());
}

TEST_F(PlaylistLookupTest, TheAnswerFillsBothListsAndSelectsTheStoredPlaylists) {
  SetSetting(L"AlarmPlaylists", REG_BINARY, EncodeAlarmPlaylists({PlaylistChoice{kIds[2], L"Weekend"}}));
  Open();
  ASSERT_TRUE(ShowsLooking());
  AnswerWith(PlayerOutcome::kDone);
  EXPECT_EQ(kNames, Items(IDC_PLAYLIST));
  EXPECT_TRUE(Enabled(IDC_PLAYLIST));
  EXPECT_EQ(1, Selection(IDC_PLAYLIST)) << "the stored playlist, by its ids";
  EXPECT_EQ((std::vector<std::wstring>{L"(the playlist below)", L"Morning", L"Evening", L"Weekend"}),
            Items(IDC_ALARM_PLAYLIST));
  EXPECT_EQ(3, Selection(IDC_ALARM_PLAYLIST)) << "the first alarm's own playlist";
  EXPECT_TRUE(m_boxes.calls.empty());

  // Chosen now, saved with its ids.
  Choose(IDC_PLAYLIST, 2);
  Click(IDOK);
  EXPECT_EQ((RawValue{REG_BINARY, PlaylistIdsToBytes(kIds[2])}), Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"Weekend")}), Stored(L"PlaylistName"));
}

// OK, Cancel and the alarm editor all work with the question out; OK then keeps the stored
// playlist, since no other could be chosen.
TEST_F(PlaylistLookupTest, OkCancelAndTheAlarmsWorkWhileLooking) {
  Open();
  ASSERT_TRUE(ShowsLooking());
  Choose(IDC_ALARM_LIST, 1);
  Choose(IDC_HOUR, 7);
  Click(IDC_MONDAY);
  Click(IDC_ADD);
  EXPECT_EQ((std::vector<std::wstring>{L"6:45 Mon-Fri", L"7:30 Sun Mon Sat", L"8:00"}), Items(IDC_ALARM_LIST));
  Click(IDOK);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(1, PostedReloads());
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(6, 45, 0x3e, true), AlarmEntry(7, 30, 0x43, true),
                                                AlarmEntry(8, 0, 0, true)})}),
            Stored(L"Alarms"));
  EXPECT_EQ((RawValue{REG_BINARY, PlaylistIdsToBytes({1, 11, 0, 5})}), Stored(L"Playlist"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"Evening")}), Stored(L"PlaylistName"));

  // Cancel with it still out writes nothing.
  Configure();
  ASSERT_TRUE(ShowsLooking());
  const auto alarms = Stored(L"Alarms");
  m_boxes.answer = IDYES;
  Click(IDC_DELETE);
  EXPECT_EQ(2u, Items(IDC_ALARM_LIST).size());
  Click(IDCANCEL);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(0, PostedReloads());
  EXPECT_EQ(alarms, Stored(L"Alarms"));

  // The answer to a hidden dialog still fills it; the next Configure selects the stored one.
  m_boxes.calls.clear();
  AnswerWith(PlayerOutcome::kDone);
  EXPECT_TRUE(m_boxes.calls.empty());
  Configure();
  EXPECT_EQ(kNames, Items(IDC_PLAYLIST));
  EXPECT_EQ(1, Selection(IDC_PLAYLIST));
  EXPECT_EQ(1u, m_playlists->Asked().size());
}

struct FailureCase {
  const char* what;
  PlayerOutcome outcome;
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }
};

class LookupFailure : public PlaylistLookupTest, public ::testing::WithParamInterface<FailureCase> {};

// However the player failed, the user reads what a failure to start iTunes always said.
TEST_P(LookupFailure, GivesTheITunesErrorBoxAndTheRestWorks) {
  Open();
  Choose(IDC_ALARM_LIST, 1);
  AnswerWith(GetParam().outcome, {L"Never shown"}, {{9, 9, 9, 9}});
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(Dialog(), m_boxes.calls[0].owner);
  EXPECT_EQ(L"couldn't start itunes interface", m_boxes.calls[0].text);
  EXPECT_EQ(L"iTunes Error", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK), m_boxes.calls[0].type);
  EXPECT_TRUE(Items(IDC_PLAYLIST).empty());
  EXPECT_TRUE(Enabled(IDC_PLAYLIST));
  EXPECT_EQ(1, Selection(IDC_ALARM_LIST)) << "the alarm shown stays shown";

  // A Refresh asks again; this time iTunes answers.
  Click(IDC_REFRESH);
  EXPECT_TRUE(ShowsLooking());
  AnswerWith(PlayerOutcome::kDone);
  EXPECT_EQ(kNames, Items(IDC_PLAYLIST));
  EXPECT_EQ(-1, Selection(IDC_PLAYLIST)) << "by position: nothing was selected before";
  EXPECT_EQ(1u, m_boxes.calls.size());
}

const FailureCase kFailureCases[] = {
    {"not started", PlayerOutcome::kFailed},
    {"timed out", PlayerOutcome::kTimedOut},
    {"refused", PlayerOutcome::kRefused},
};
INSTANTIATE_TEST_SUITE_P(Cases, LookupFailure, ::testing::ValuesIn(kFailureCases));

// The user closed the dialog before the failure came: no box out of nowhere, and the next
// Configure asks again and shows that answer's box.
TEST_F(PlaylistLookupTest, AFailureWhileHiddenIsAskedAgainAtTheNextShow) {
  Open();
  Click(IDCANCEL);
  AnswerWith(PlayerOutcome::kTimedOut);
  EXPECT_TRUE(m_boxes.calls.empty());
  Configure();
  ASSERT_EQ(2u, m_playlists->Asked().size());
  EXPECT_TRUE(ShowsLooking());
  AnswerWith(PlayerOutcome::kFailed);
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(L"iTunes Error", m_boxes.calls[0].caption);
  // Seen now: the shows after it do not ask.
  Click(IDCANCEL);
  Configure();
  EXPECT_EQ(2u, m_playlists->Asked().size());
}

// An answer after the dialog has gone, from the player's thread: dropped, nothing touched.
TEST_F(PlaylistLookupTest, AnAnswerAfterTheDialogHasGoneIsDropped) {
  Open();
  const HWND window = Dialog();
  m_dialog.reset();
  EXPECT_EQ(1, m_playlists->Ended());
  EXPECT_FALSE(::IsWindow(window));
  m_playlists->Answer(PlayerOutcome::kDone, kNames, kIds);
  m_playlists->Answer(PlayerOutcome::kFailed);
  Pump(100);
  EXPECT_TRUE(m_boxes.calls.empty());
  // A new dialog has its own look-up and only its own answers.
  Open();
  EXPECT_EQ(2, m_playlists->Made());
  EXPECT_TRUE(ShowsLooking());
  AnswerWith(PlayerOutcome::kDone);
  EXPECT_EQ(kNames, Items(IDC_PLAYLIST));
}

// The window's end begins the look-up's, there and then on the window's own thread (no thread
// is started to wait for it: the program's own look-up returns at once); the dialog's end ends it.
TEST_F(PlaylistLookupTest, TheWindowsEndBeginsTheLookUpsOnItsThreadAndTheDialogsEndEndsIt) {
  Open();
  ASSERT_EQ(0, m_playlists->Closed());
  ::DestroyWindow(Dialog());
  EXPECT_EQ(1, m_playlists->Closed()) << "the look-up was not told the window went";
  EXPECT_EQ(std::this_thread::get_id(), m_playlists->ClosedOn()) << "told on another thread";
  EXPECT_EQ(0, m_playlists->Ended());
  m_dialog.reset();
  EXPECT_EQ(1, m_playlists->Closed());
  EXPECT_EQ(1, m_playlists->Ended());
}

// Refresh after Refresh: only the last question's answer fills the list, whatever order the
// answers come in; the position restored is the one the user left before the first.
TEST_F(PlaylistLookupTest, TheLastRefreshsAnswerWins) {
  Open();
  AnswerWith(PlayerOutcome::kDone);
  Choose(IDC_PLAYLIST, 2);
  Click(IDC_REFRESH);
  Click(IDC_REFRESH);
  const std::vector<std::uint32_t> asked = m_playlists->Asked();
  ASSERT_EQ(3u, asked.size());
  EXPECT_TRUE(ShowsLooking());

  // The first Refresh's answer, late: not the one asked for last.
  m_playlists->Answer(PlayerOutcome::kDone, {L"Stale"}, {{7, 7, 7, 7}}, asked[1]);
  Pump(100);
  EXPECT_TRUE(ShowsLooking());
  AnswerWith(PlayerOutcome::kDone, {L"Alpha", L"Beta", L"Gamma", L"Delta"},
             {{2, 1, 0, 0}, {2, 2, 0, 0}, {2, 3, 0, 0}, {2, 4, 0, 0}}, asked[2]);
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma", L"Delta"}), Items(IDC_PLAYLIST));
  EXPECT_EQ(2, Selection(IDC_PLAYLIST));
  // Later answers to older questions change nothing, a failure among them included.
  m_playlists->Answer(PlayerOutcome::kFailed, {}, {}, asked[1]);
  m_playlists->Answer(PlayerOutcome::kDone, {L"Stale"}, {{7, 7, 7, 7}}, asked[0]);
  Pump(100);
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma", L"Delta"}), Items(IDC_PLAYLIST));
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(4u, m_dialog->m_playlistIds.size());
}

// A Refresh while the first question is still out: its answer is the one that counts, and with
// no position left by the user the stored playlist is selected.
TEST_F(PlaylistLookupTest, ARefreshWhileTheFirstQuestionIsOutTakesItsPlace) {
  Open();
  Click(IDC_REFRESH);
  const std::vector<std::uint32_t> asked = m_playlists->Asked();
  ASSERT_EQ(2u, asked.size());
  m_playlists->Answer(PlayerOutcome::kFailed, {}, {}, asked[0]);
  Pump(100);
  EXPECT_TRUE(ShowsLooking());
  EXPECT_TRUE(m_boxes.calls.empty());
  AnswerWith(PlayerOutcome::kDone, kNames, kIds, asked[1]);
  EXPECT_EQ(kNames, Items(IDC_PLAYLIST));
  EXPECT_EQ(1, Selection(IDC_PLAYLIST));
}

// Names and ids that do not pair up (a listing cut short between the two) show what pairs.
TEST_F(PlaylistLookupTest, AListingCutShortShowsWhatWasRead) {
  Open();
  AnswerWith(PlayerOutcome::kDone, kNames, {kIds[0], kIds[1]});
  EXPECT_EQ((std::vector<std::wstring>{L"Morning", L"Evening"}), Items(IDC_PLAYLIST));
  EXPECT_EQ(2u, m_dialog->m_playlistNames.size());
  EXPECT_EQ(1, Selection(IDC_PLAYLIST));
}

}  // namespace
