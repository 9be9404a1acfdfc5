// The playlist per alarm: its stored form beside "Alarms" and the choice of what a ringing plays.
// Window-free: natively under the sanitizers and again under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/AlarmPlaylists.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const PlaylistChoice kMorning{PlaylistIds{1, 2, 3, 4}, L"Morning"};
const PlaylistChoice kWeekend{PlaylistIds{5, 6, 7, 8}, L"Weekend"};
// A name from the player is UTF-16: a character outside the BMP comes as a surrogate pair.
const PlaylistChoice kByName{std::nullopt, L"Radio \xD83D\xDCFB"};
const PlaylistChoice kFolder = MusicSourceChoice({MusicSourceKind::kFolder, L"C:\\Music\\Morning"});
const PlaylistChoice kM3u = MusicSourceChoice({MusicSourceKind::kPlaylist, L"Z:\\wake.m3u"});

// Each entry opens with a kind byte. Kind 0 ends there; kind 1 goes on with four little-endian
// 32-bit ids, so that -1 is four 0xff bytes; kinds 1 and 2 then give the name as a 16-bit count of
// UTF-16 units and the units. "Ab" is thus a count of 2 and four bytes.
TEST(AlarmPlaylistsCodec, StoredFormByteForByte) {
  const AlarmPlaylists playlists{std::nullopt, PlaylistChoice{PlaylistIds{1, -1, 0, 2}, L"Ab"},
                                 PlaylistChoice{std::nullopt, L"C"}};
  const Bytes expected{0x00,                                                     // the playlist below
                       0x01, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 2, 0, 0, 0,  // ids
                       2, 0, 'A', 0, 'b', 0,                                     // the name
                       0x02, 1, 0, 'C', 0};                                      // by name alone
  EXPECT_EQ(expected, EncodeAlarmPlaylists(playlists));
  EXPECT_EQ(playlists, DecodeAlarmPlaylists(expected));
  // An empty list takes no bytes, not even a count of entries, so the end of the value is what
  // ends the list.
  EXPECT_TRUE(EncodeAlarmPlaylists({}).empty());
  EXPECT_TRUE(DecodeAlarmPlaylists(Bytes{}).empty());
}

// Kind 3 is followed by a byte for the source's kind, then the path, counted in units as a name
// is.
TEST(AlarmPlaylistsCodec, AMusicSourceIsAnEntryOfItsOwnKind) {
  const AlarmPlaylists playlists{MusicSourceChoice({MusicSourceKind::kFolder, L"A\xE9"}), std::nullopt,
                                 MusicSourceChoice({MusicSourceKind::kFile, L"b"})};
  const Bytes expected{0x03, 1, 2, 0, 'A', 0, 0xE9, 0,  // a folder, its path
                       0x00,                            // the playlist below
                       0x03, 0, 1, 0, 'b', 0};          // a file
  EXPECT_EQ(expected, EncodeAlarmPlaylists(playlists));
  const AlarmPlaylists decoded = DecodeAlarmPlaylists(expected);
  EXPECT_EQ(playlists, decoded);
  // Stops the test here on a wrong size, since the next checks index into the list.
  ASSERT_EQ(3u, decoded.size());
  // Only the path is stored; decoding makes the shown name from it and the source's kind.
  EXPECT_EQ(L"A\xE9 (folder)", decoded[0]->name);
  EXPECT_FALSE(decoded[0]->ids);
}

TEST(AlarmPlaylistsCodec, RoundTripsAnyName) {
  // The explicit length of 3 keeps the NUL inside the name, where the bare literal would end at
  // "a". All-zero ids with an empty name must stay an entry distinct from nullopt, and the nullopt
  // at the end must not be trimmed.
  const AlarmPlaylists playlists{kMorning, std::nullopt, kByName, PlaylistChoice{PlaylistIds{}, L""},
                                 PlaylistChoice{kWeekend.ids, std::wstring(L"a\0b", 3)}, kFolder, kM3u, std::nullopt};
  EXPECT_EQ(playlists, DecodeAlarmPlaylists(EncodeAlarmPlaylists(playlists)));
}

TEST(AlarmPlaylistsCodec, AValueThatIsNoWholeListIsNoEntries) {
  // The layout the offsets below rely on: kind at 0, ids at 1 to 16, the name's length at 17 and
  // 18, the 14 bytes of "Morning" at 19 to 32, and the second entry's kind at 33.
  const Bytes good = EncodeAlarmPlaylists({kMorning, std::nullopt});
  struct Row {
    const char* what;
    Bytes stored;
  };
  Bytes unknownKind = good;
  unknownKind[0] = 4;
  const Bytes source = EncodeAlarmPlaylists({kFolder});
  Bytes unknownSourceKind = source;
  unknownSourceKind[1] = 3;
  // Complete in its bytes, yet rejected for its path of length 0; a playlist's empty name is
  // accepted.
  const Bytes emptyPath{0x03, 1, 0, 0};
  Bytes nameTooLong = good;
  nameTooLong[17] = 200;  // the name's length, past the end
  const Row rows[] = {
      {"an unknown kind", unknownKind},
      {"cut in the ids", Bytes(good.begin(), good.begin() + 10)},
      {"cut in the name's length", Bytes(good.begin(), good.begin() + 18)},
      {"cut in the name", Bytes(good.begin(), good.begin() + 22)},
      {"a name longer than the value", nameTooLong},
      {"an unknown kind of source", unknownSourceKind},
      {"a source without a path", emptyPath},
      {"cut in the source's path", Bytes(source.begin(), source.end() - 1)},
      {"cut before the source's kind", Bytes{0x03}},
      {"a stray byte after the list", [&] { Bytes b = good; b.push_back(7); return b; }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // One bad entry drops the whole list: even the rows whose first entry is intact give nothing.
    EXPECT_TRUE(DecodeAlarmPlaylists(row.stored).empty());
  }
}

TEST(PlaylistChoiceForARinging, TheEarlierRecordWinsThenThePlaylistBelow) {
  // The third argument is a mask of days, with Monday at bit 1 and Saturday at bit 6. The first
  // two records both fall on Monday at 7:00, so one ringing can have both due.
  const AlarmEntry weekdays(7, 0, 0x3e, true), monday(7, 0, 0x02, true), saturday(9, 0, 0x40, true);
  // Playlists belong to records by index, and a due alarm finds its index by equality with a
  // record. With monday and weekdays due, weekdays at index 0 decides, whatever the order in due;
  // if its entry is nullopt, monday's playlist is not tried instead.
  const std::vector<AlarmEntry> records{weekdays, monday, saturday};
  const PlaylistChoice below{PlaylistIds{9, 9, 9, 9}, L"Below"};
  // Neither ids nor a name: this counts as nothing chosen and is left out of the result.
  const PlaylistChoice none{};
  struct Row {
    const char* what;
    AlarmPlaylists playlists;
    std::vector<AlarmEntry> due;
    PlaylistChoice below;
    std::vector<PlaylistChoice> expected;
  };
  const Row rows[] = {
      {"own playlist, then the one below", {kMorning}, {weekdays}, below, {kMorning, below}},
      {"two due: the earlier record's", {kMorning, kWeekend}, {monday, weekdays}, below, {kMorning, below}},
      {"the earlier record plays the one below", {std::nullopt, kWeekend}, {monday, weekdays}, below, {below}},
      {"a record past the list's end", {kMorning}, {saturday}, below, {below}},
      {"no entries at all", {}, {weekdays}, below, {below}},
      {"no playlist below: only its own", {std::nullopt, kWeekend}, {monday}, none, {kWeekend}},
      {"nothing chosen anywhere: the built-in alarm", {}, {weekdays}, none, {}},
      {"its own is the one below: tried once", {below}, {weekdays}, below, {below}},
      {"a ringing of no record (a test, a snooze)", {kMorning}, {}, below, {below}},
      {"a due alarm no longer stored", {kMorning}, {AlarmEntry(6, 0, 0x02, true)}, below, {below}},
      {"a source below counts", {kM3u}, {weekdays}, kFolder, {kM3u, kFolder}},
      {"a source of its own, the same below: tried once", {kFolder}, {weekdays}, kFolder, {kFolder}},
      {"a name alone below still counts", {}, {weekdays}, PlaylistChoice{std::nullopt, L"Old"},
       {PlaylistChoice{std::nullopt, L"Old"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Compares the order too, as the result lists what to try first to last.
    EXPECT_EQ(row.expected, PlaylistsToTry(records, row.playlists, row.due, row.below));
  }
}

}  // namespace
