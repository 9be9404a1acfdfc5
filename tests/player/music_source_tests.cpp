// A music source of the user's own as tables of made-up files: the playlists' encodings,
// relative paths, comments and file:// addresses, .wpl entries, loops of playlists naming each
// other, the caps that keep a huge playlist or folder from hanging the player, the folder's
// name order, the track order with and without shuffle, and the fade-in's gain curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alarm/Ringing.h"
#include "player/FadeGain.h"
#include "player/MusicSource.h"

namespace {

using music_detail::NameLess;
using music_detail::ResolveEntry;
using Paths = std::vector<std::wstring>;

// Lines made on the fly, so a playlist of a million lines takes no memory in the test either.
class GeneratedReader final : public MusicFiles::Reader {
 public:
  // Keeps a reference to the caller's counter, so the counter must outlive the reader; FakeFiles
  // passes its own member. The line must not be empty, as Read indexes into it before looking at
  // its size.
  GeneratedReader(std::string line, std::uint64_t count, std::uint64_t& consumed)
      : m_line(std::move(line)), m_left(count), m_consumed(consumed) {}
  // Copies the line round and round. With the line "ab\n" and a count of 2, a buffer of 4 gets
  // "ab\na", the next read gets "b\n", and the one after that returns 0 for the end.
  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    std::size_t n = 0;
    while (n < size && (m_left > 0 || m_at > 0)) {
      buffer[n++] = static_cast<std::uint8_t>(m_line[m_at]);
      // A line is taken off m_left when its last byte has been handed out, not when its first has,
      // so a line cut by the end of the buffer still counts as unfinished.
      if (++m_at == m_line.size()) m_at = 0, --m_left;
    }
    // The counter adds up over every generated file of one FakeFiles, which lets a test see how
    // much the player asked for.
    m_consumed += n;
    return n;
  }

 private:
  std::string m_line;
  std::uint64_t m_left;
  std::size_t m_at = 0;
  std::uint64_t& m_consumed;
};

// Owns a copy of the bytes and starts at their beginning, so a file opened twice reads the same
// both times.
class StringReader final : public MusicFiles::Reader {
 public:
  explicit StringReader(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    // Short reads on purpose, so items and code units are cut at odd places.
    const std::size_t n = std::min({size, m_bytes.size() - m_at, std::size_t{7}});
    // At the end n is 0, nothing is copied and the 0 returned tells the end. Since n is bounded by
    // what is left, m_at cannot pass the size and the subtraction above cannot wrap.
    std::copy_n(m_bytes.data() + m_at, n, buffer);
    m_at += n;
    return n;
  }

 private:
  std::string m_bytes;
  std::size_t m_at = 0;
};

// Files and folders by their exact path; the ANSI code page is Latin-1 here.
class FakeFiles final : public MusicFiles {
 public:
  void File(const std::wstring& path, std::string bytes) { m_files[path] = std::move(bytes); }
  void Generated(const std::wstring& path, std::string line, std::uint64_t count) {
    m_generated[path] = {std::move(line), count};
  }
  void Folder(const std::wstring& path, std::vector<Entry> entries) { m_folders[path] = std::move(entries); }
  // A folder of count files "track<n>.mp3" made as asked.
  void HugeFolder(const std::wstring& path, std::size_t count) { m_huge[path] = count; }

  // Counts the attempt before looking the path up, so opening a path that does not exist is
  // counted too. A generated file wins over a plain one of the same path.
  std::unique_ptr<Reader> Open(const std::wstring& path) override {
    ++opened[path];
    if (auto g = m_generated.find(path); g != m_generated.end())
      return std::make_unique<GeneratedReader>(g->second.first, g->second.second, consumed);
    auto f = m_files.find(path);
    if (f == m_files.end()) return nullptr;
    return std::make_unique<StringReader>(f->second);
  }
  // An unknown folder gives nullopt and a known one without entries gives an empty vector, so that
  // a missing folder can be told from an empty one.
  std::optional<std::vector<Entry>> List(const std::wstring& folder, std::size_t limit) override {
    // Remembers the largest limit asked for, since the entries returned cannot show whether the
    // caller set a sensible bound.
    largestLimit = std::max(largestLimit, limit);
    if (auto h = m_huge.find(folder); h != m_huge.end()) {
      std::vector<Entry> entries;
      // Names count down: a folder of 100000 yields track100000.mp3, then track99999.mp3. The
      // listing is thus in reverse name order, and a caller that forgets to sort is found out.
      // Making no more than the limit keeps the fake fast.
      for (std::size_t i = 0; i < std::min(limit, h->second); ++i)
        entries.push_back({L"track" + std::to_wstring(h->second - i) + L".mp3", false});
      return entries;
    }
    auto f = m_folders.find(folder);
    if (f == m_folders.end()) return std::nullopt;
    std::vector<Entry> entries = f->second;
    // Cuts from the end without a sign of it; a caller can infer a cut only from getting as many
    // entries as it asked for.
    if (entries.size() > limit) entries.resize(limit);
    return entries;
  }
  bool Exists(const std::wstring& path) override {
    // A path counts as existing whichever of the four tables holds it, so files and folders are
    // not told apart here.
    return m_files.count(path) || m_folders.count(path) || m_generated.count(path) || m_huge.count(path);
  }
  std::wstring FromAnsi(std::string_view bytes) override {
    std::wstring out;
    // The step through unsigned char matters where char is signed: the byte E9 would otherwise be
    // widened as a negative number and come out as something other than U+00E9.
    for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
  }

  // Attempts to open, by the exact spelling of the path. Two spellings of one file that differ in
  // case have separate counts.
  std::map<std::wstring, int> opened;
  std::uint64_t consumed = 0;
  std::size_t largestLimit = 0;

 private:
  std::map<std::wstring, std::string> m_files;
  std::map<std::wstring, std::pair<std::string, std::uint64_t>> m_generated;
  std::map<std::wstring, std::vector<Entry>> m_folders;
  std::map<std::wstring, std::size_t> m_huge;
};

// Lists the tracks of a playlist file through the same entry point that folders and single files
// use.
MusicTracks Playlist(FakeFiles& files, const std::wstring& path) {
  return ListTracks({MusicSourceKind::kPlaylist, path}, files);
}

// Puts the byte order mark first and then each code unit in the chosen order. U+00E9 becomes E9 00
// in little-endian and 00 E9 in big-endian.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    // Built from a list of two characters, because many units hold a zero byte, which a C string
    // would take for its end.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// U+1D11E (musical symbol G clef), as the platform's wide strings hold it.
std::wstring GClef() {
  if constexpr (sizeof(wchar_t) == 2) {
    // The pair follows from 0x1D11E - 0x10000 = 0xD11E: its upper ten bits, 0x34, are added to
    // 0xD800 and its lower ten, 0x11E, to 0xDC00.
    return std::wstring{static_cast<wchar_t>(0xD834), static_cast<wchar_t>(0xDD1E)};
  } else {
    return std::wstring{static_cast<wchar_t>(0x1D11E)};
  }
}

struct ListCase {
  const char* name;
  std::wstring file;  // the playlist's path
  std::string bytes;
  // Left empty, it also says that the listing must be kNoTracks.
  Paths expected;
};

// Gives each case a file system that holds the playlist alone. The tracks it names do not exist
// there, so these cases also fix that a playlist's tracks are listed without being looked for.
void ExpectLists(const std::vector<ListCase>& cases) {
  for (const ListCase& c : cases) {
    FakeFiles files;
    files.File(c.file, c.bytes);
    const MusicTracks tracks = Playlist(files, c.file);
    EXPECT_EQ(c.expected, tracks.paths) << c.name;
    EXPECT_EQ(c.expected.empty() ? MusicListing::kNoTracks : MusicListing::kListed, tracks.listing) << c.name;
    // None of these small files may come near a cap; a set flag would mean that something was
    // dropped.
    EXPECT_FALSE(tracks.capped) << c.name;
  }
}

// A mark decides before the extension does: a .m3u8 with a UTF-16 mark is UTF-16. Without one,
// .m3u is ANSI and .m3u8 is UTF-8, so the bytes C3 A9 are two characters in the first and one in
// the second. Some literals are split after an escape because the letters that follow are hex
// digits and would be taken into it. A sequence cut short, as E2 82, becomes one U+FFFD.
TEST(MusicPlaylist, ReadsEachEncodingByItsMarkOrItsExtension) {
  const std::wstring cafe = L"C:\\Music\\Caf\u00e9.mp3";
  ExpectLists({
      {"m3u without a mark is ANSI", L"C:\\Music\\a.m3u", "Caf\xE9.mp3\r\n", {cafe}},
      {"m3u without a mark reads UTF-8 bytes as ANSI",
       L"C:\\Music\\a.m3u",
       "Caf\xC3\xA9.mp3",
       {L"C:\\Music\\Caf\u00c3\u00a9.mp3"}},
      {"m3u with a UTF-8 mark",
       L"C:\\Music\\a.m3u",
       "\xEF\xBB\xBF"
       "Caf\xC3\xA9.mp3\n",
       {cafe}},
      {"m3u8 without a mark is UTF-8", L"C:\\Music\\a.m3u8", "Caf\xC3\xA9.mp3\n", {cafe}},
      {"m3u8 with a mark",
       L"C:\\Music\\a.m3u8",
       "\xEF\xBB\xBF"
       "Caf\xC3\xA9.mp3",
       {cafe}},
      {"UTF-16 little-endian mark", L"C:\\Music\\a.m3u", Utf16(u"#EXTM3U\r\nCaf\u00e9.mp3\r\n", false), {cafe}},
      {"UTF-16 big-endian mark", L"C:\\Music\\a.m3u8", Utf16(u"Caf\u00e9.mp3\n", true), {cafe}},
      {"UTF-16 surrogate pair",
       L"C:\\Music\\a.m3u",
       Utf16(u"\U0001D11E.mp3", false),
       {L"C:\\Music\\" + GClef() + L".mp3"}},
      {"UTF-8 four-byte sequence", L"C:\\Music\\a.m3u8", "\xF0\x9D\x84\x9E.mp3", {L"C:\\Music\\" + GClef() + L".mp3"}},
      {"malformed UTF-8 is replaced, not dropped",
       L"C:\\Music\\a.m3u8",
       "a\xFF"
       "b.mp3\nc\xE2\x82.mp3\n",
       {L"C:\\Music\\a\ufffdb.mp3", L"C:\\Music\\c\ufffd.mp3"}},
      {"wpl with a UTF-16 mark",
       L"C:\\Music\\a.wpl",
       Utf16(u"<smil><body><seq><media src=\"x.mp3\"/></seq>", false),
       {L"C:\\Music\\x.mp3"}},
  });
}

// A lone carriage return ends a line as well as a line feed does, and the empty line that could
// arise between the two of a CRLF pair adds no track. White space inside a name stays; tabs and
// blanks around it go.
TEST(MusicPlaylist, SkipsCommentsAndBlankLinesAndTrimsEntries) {
  ExpectLists({
      {"extended m3u",
       L"D:\\L\\p.m3u",
       "#EXTM3U\n#EXTINF:215,Artist - Title\none.mp3\n\n   \n\t two.mp3 \t\r\n# three.mp3\n#\nfour.mp3",
       {L"D:\\L\\one.mp3", L"D:\\L\\two.mp3", L"D:\\L\\four.mp3"}},
      {"only comments", L"D:\\L\\p.m3u", "#EXTM3U\n#EXTINF:1,x\n", {}},
      {"empty file", L"D:\\L\\p.m3u8", "", {}},
      {"only a mark", L"D:\\L\\p.m3u8", "\xEF\xBB\xBF", {}},
      {"last line without an end", L"D:\\L\\p.m3u", "a.mp3\nb.mp3", {L"D:\\L\\a.mp3", L"D:\\L\\b.mp3"}},
      {"old Mac line ends", L"D:\\L\\p.m3u", "a.mp3\rb.mp3\r", {L"D:\\L\\a.mp3", L"D:\\L\\b.mp3"}},
  });
}

// The base is the folder, without the playlist's own name. Both kinds of slash separate parts,
// doubled ones count once, and ".." stops at the root: four of them from C:\Music\Lists still give
// C:\e.mp3. An entry that starts with one backslash keeps the base's drive.
TEST(MusicPlaylist, ResolvesEntriesAgainstThePlaylistsFolder) {
  struct Case {
    const wchar_t* entry;
    const wchar_t* base;
    // Holds nullopt where the entry names no file at all: blank text, or an address of a scheme
    // that is not file.
    std::optional<std::wstring> path;
  };
  const Case cases[] = {
      {L"a.mp3", L"C:\\Music\\Lists", L"C:\\Music\\Lists\\a.mp3"},
      {L"sub\\b.mp3", L"C:\\Music\\Lists", L"C:\\Music\\Lists\\sub\\b.mp3"},
      {L"sub/c.mp3", L"C:\\Music\\Lists", L"C:\\Music\\Lists\\sub\\c.mp3"},
      {L"..\\d.mp3", L"C:\\Music\\Lists", L"C:\\Music\\d.mp3"},
      {L"../../../../e.mp3", L"C:\\Music\\Lists", L"C:\\e.mp3"},
      {L".\\f.mp3", L"C:\\Music\\Lists", L"C:\\Music\\Lists\\f.mp3"},
      {L"\\rooted.mp3", L"C:\\Music\\Lists", L"C:\\rooted.mp3"},
      {L"D:\\Other\\g.mp3", L"C:\\Music\\Lists", L"D:\\Other\\g.mp3"},
      {L"d:/other//h.mp3", L"C:\\Music\\Lists", L"d:\\other\\h.mp3"},
      {L"\\\\server\\share\\i.mp3", L"C:\\Music\\Lists", L"\\\\server\\share\\i.mp3"},
      {L"j.mp3", L"C:\\", L"C:\\j.mp3"},
      {L"k.mp3", L"\\\\nas\\music", L"\\\\nas\\music\\k.mp3"},
      {L"  ", L"C:\\Music", std::nullopt},
      {L"http://radio.example/stream.mp3", L"C:\\Music", std::nullopt},
      {L"rtsp://radio.example/x", L"C:\\Music", std::nullopt},
      // One letter before "://" is a drive, not an address.
      {L"a://b.mp3", L"C:\\Music", L"a:\\b.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.path, ResolveEntry(c.entry, c.base)) << std::string(c.entry, c.entry + wcslen(c.entry));
}

// An empty host or localhost means this machine, while another host becomes the server of a
// \\server\share path. Escapes are decoded once and their bytes read as UTF-8, so %C3%A9 is one
// letter and %25 leaves a plain percent sign. An escape that is cut short or not hex stays as
// written.
TEST(MusicPlaylist, TurnsFileAddressesIntoPaths) {
  struct Case {
    const wchar_t* entry;
    std::optional<std::wstring> path;
  };
  const Case cases[] = {
      {L"file:///C:/My%20Music/a.mp3", L"C:\\My Music\\a.mp3"},
      {L"FILE:///c:/b.mp3", L"c:\\b.mp3"},
      {L"file://localhost/C:/c%20d.mp3", L"C:\\c d.mp3"},
      {L"file:///C|/old/e.mp3", L"C:\\old\\e.mp3"},
      {L"file://server/share/f%20g.mp3", L"\\\\server\\share\\f g.mp3"},
      {L"file:///C:/Caf%C3%A9.mp3", L"C:\\Caf\u00e9.mp3"},
      {L"file:///C:/100%25.mp3", L"C:\\100%.mp3"},
      {L"file:///C:/bad%zz.mp3", L"C:\\bad%zz.mp3"},
      {L"file:///C:/cut%2", L"C:\\cut%2"},
      {L"file:C:/h.mp3", L"C:\\h.mp3"},
      {L"file://", std::nullopt},
      // An address relative to nothing in particular still lands in the playlist's folder.
      {L"file:i.mp3", L"E:\\Lists\\i.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.path, ResolveEntry(c.entry, L"E:\\Lists")) << std::string(c.entry, c.entry + wcslen(c.entry));
}

// The title in the head holds text but is no track, and mediaX shows that the tag's whole name has
// to match, in either case. The value may stand in single or double quotes. Where a quote is left
// open, the broken entry is lost but the next one, c.mp3, is still found. A reference that names
// no usable character, such as &#0;, stays as text.
TEST(MusicPlaylist, ReadsTheMediaEntriesOfAWplFile) {
  ExpectLists({
      {"a player's usual layout",
       L"C:\\M\\w.wpl",
       "<?wpl version=\"1.0\"?>\r\n<smil>\r\n  <head><title>Wake &amp; shine</title></head>\r\n"
       "  <body>\r\n    <seq>\r\n      <media src=\"..\\Songs\\One &amp; Two.mp3\" tid=\"{1}\"/>\r\n"
       "      <media src=\"C:\\Other\\Caf&#233;.mp3\"/>\r\n      <media tid=\"{3}\" src='It&apos;s &#xE9;.wma' />\r\n"
       "    </seq>\r\n  </body>\r\n</smil>\r\n",
       {L"C:\\Songs\\One & Two.mp3", L"C:\\Other\\Caf\u00e9.mp3", L"C:\\M\\It's \u00e9.wma"}},
      {"entries on one line, other tags between",
       L"C:\\M\\w.wpl",
       "<seq><media src=\"a.mp3\"/><mediaX src=\"no.mp3\"/><img src=\"no.jpg\"/><MEDIA SRC=\"b.mp3\"></MEDIA></seq>",
       {L"C:\\M\\a.mp3", L"C:\\M\\b.mp3"}},
      {"a media tag without src, an unclosed quote",
       L"C:\\M\\w.wpl",
       "<media tid=\"1\"/><media src=\"broken.mp3/><media src=\"c.mp3\"/>",
       {L"C:\\M\\c.mp3"}},
      {"unknown entities stay",
       L"C:\\M\\w.wpl",
       "<media src=\"a&nbsp;b &lt;1&gt; &#0; &.mp3\"/>",
       {L"C:\\M\\a&nbsp;b <1> &#0; &.mp3"}},
      {"a file address", L"C:\\M\\w.wpl", "<media src=\"file:///D:/x%20y.mp3\"/>", {L"D:\\x y.mp3"}},
  });
}

TEST(MusicPlaylist, FollowsPlaylistsItNamesAndEndsLoops) {
  FakeFiles files;
  files.File(L"C:\\L\\a.m3u", "one.mp3\nb.m3u8\nfour.mp3\n");
  files.File(L"C:\\L\\b.m3u8", "two.mp3\n..\\L\\A.M3U\nsub\\c.wpl\nb.m3u8\n");
  files.File(L"C:\\L\\sub\\c.wpl", "<media src=\"three.mp3\"/><media src=\"..\\a.m3u\"/>");
  const MusicTracks tracks = Playlist(files, L"C:\\L\\a.m3u");
  EXPECT_EQ((Paths{L"C:\\L\\one.mp3", L"C:\\L\\two.mp3", L"C:\\L\\sub\\three.mp3", L"C:\\L\\four.mp3"}), tracks.paths);
  // Each playlist was read once, however often it was named.
  for (const auto& [path, count] : files.opened) EXPECT_EQ(1, count) << std::string(path.begin(), path.end());
  // Ending a loop drops no track, so it does not count as being capped.
  EXPECT_FALSE(tracks.capped);

  // The shortest loop, under two spellings of its own name. Both are passed over and the ordinary
  // entry between them is kept.
  FakeFiles self;
  self.File(L"C:\\self.m3u", "self.m3u\nx.mp3\n.\\self.m3u\n");
  EXPECT_EQ((Paths{L"C:\\x.mp3"}), Playlist(self, L"C:\\self.m3u").paths);
}

TEST(MusicPlaylist, FollowsPlaylistsOnlyAFewLevelsDeep) {
  FakeFiles files;
  // Longer than the limit, so that the walk ends at the depth cap and not because the files run
  // out.
  const int chain = music_caps::kMaxPlaylistDepth + 3;
  for (int i = 0; i < chain; ++i)
    files.File(L"C:\\p" + std::to_wstring(i) + L".m3u",
               "t" + std::to_string(i) + ".mp3\np" + std::to_string(i + 1) + ".m3u\n");
  const MusicTracks tracks = Playlist(files, L"C:\\p0.m3u");
  // Each playlist holds one track, so the number of tracks is the number of playlists read; the
  // first playlist counts as a level. The assert also keeps front() from being called on an empty
  // list.
  ASSERT_EQ(static_cast<std::size_t>(music_caps::kMaxPlaylistDepth), tracks.paths.size());
  EXPECT_EQ(L"C:\\t0.mp3", tracks.paths.front());
  EXPECT_TRUE(tracks.capped);
}

// The name is the same on every line, so a million entries reaching the cap shows that repeated
// tracks are counted one by one and not merged.
TEST(MusicPlaylist, AMillionLinesStopAtTheTrackCapWithoutReadingThemAll) {
  FakeFiles files;
  const std::string line = "Some Artist - Some Title (Remastered).mp3\r\n";
  files.Generated(L"C:\\big.m3u", line, 1000000);
  const MusicTracks tracks = Playlist(files, L"C:\\big.m3u");
  EXPECT_EQ(music_caps::kMaxTracks, tracks.paths.size());
  EXPECT_TRUE(tracks.capped);
  EXPECT_EQ(MusicListing::kListed, tracks.listing);
  // Reading stopped at the cap, give or take one chunk of the file.
  EXPECT_LT(files.consumed, (music_caps::kMaxTracks + 1) * line.size() + 64 * 1024);
}

// Comments add no track, so the track cap cannot end this read. Without a cap on bytes the player
// would go through 10,000,000 lines of 101 bytes before it found nothing.
TEST(MusicPlaylist, AHugeFileOfCommentsIsReadOnlyUpToItsByteCap) {
  FakeFiles files;
  const std::string line = "#" + std::string(99, 'x') + "\n";
  files.Generated(L"C:\\comments.m3u", line, 10000000);  // a gigabyte
  const MusicTracks tracks = Playlist(files, L"C:\\comments.m3u");
  EXPECT_TRUE(tracks.paths.empty());
  EXPECT_EQ(MusicListing::kNoTracks, tracks.listing);
  EXPECT_LE(files.consumed, music_caps::kMaxPlaylistBytes + 64 * 1024);
}

// The long line stands between two short ones, so the test shows that just this line is dropped
// and that reading picks up again at the next line's start.
TEST(MusicPlaylist, SkipsLinesOverTheLengthBound) {
  struct Case {
    const char* name;
    std::size_t length;  // of the long line's name, ".mp3" included
    bool kept;
  };
  const std::size_t bound = music_caps::kMaxLineChars;
  const Case cases[] = {
      {"at the bound", bound, true},
      {"one over", bound + 1, false},
      {"100,000 characters", 100000, false},
  };
  for (const Case& c : cases) {
    // The bound counts characters and not bytes: at the bound the UTF-16 line takes twice the
    // bytes and is still kept.
    for (const bool utf16 : {false, true}) {
      // Four characters are left for ".mp3", so the whole line is exactly c.length long.
      const std::string longName = std::string(c.length - 4, 'n') + ".mp3";
      std::string bytes;
      if (utf16) {
        bytes = Utf16(u"a.mp3\r\n" + std::u16string(longName.begin(), longName.end()) + u"\r\nb.mp3", false);
      } else {
        bytes = "a.mp3\r\n" + longName + "\r\nb.mp3";
      }
      FakeFiles files;
      files.File(L"C:\\p.m3u", bytes);
      const MusicTracks tracks = Playlist(files, L"C:\\p.m3u");
      Paths expected{L"C:\\a.mp3"};
      if (c.kept) expected.push_back(L"C:\\" + std::wstring(longName.begin(), longName.end()));
      expected.push_back(L"C:\\b.mp3");
      EXPECT_EQ(expected, tracks.paths) << c.name << (utf16 ? " (UTF-16)" : "");
    }
  }
}

// kMissing means that the source itself is not there, kNoTracks that it is there but names nothing
// to play. A single file is judged by its existence: song.mp3 has no bytes and is listed all the
// same.
TEST(MusicSource, SaysWhetherItIsMissingOrNamesNothing) {
  FakeFiles files;
  files.File(L"C:\\song.mp3", "");
  files.File(L"C:\\empty.m3u", "#EXTM3U\n");
  files.Folder(L"C:\\Junk", {{L"cover.jpg", false}, {L"notes.txt", false}, {L"Empty", true}});
  // A subfolder needs its own entry under the joined path, or listing it would give nullopt
  // instead of an empty folder.
  files.Folder(L"C:\\Junk\\Empty", {});
  struct Case {
    MusicSourceSpec source;
    MusicListing listing;
    Paths paths;
  };
  const Case cases[] = {
      {{MusicSourceKind::kFile, L"C:\\song.mp3"}, MusicListing::kListed, {L"C:\\song.mp3"}},
      {{MusicSourceKind::kFile, L"C:\\gone.mp3"}, MusicListing::kMissing, {}},
      {{MusicSourceKind::kPlaylist, L"C:\\gone.m3u"}, MusicListing::kMissing, {}},
      {{MusicSourceKind::kPlaylist, L"C:\\empty.m3u"}, MusicListing::kNoTracks, {}},
      {{MusicSourceKind::kFolder, L"C:\\Gone"}, MusicListing::kMissing, {}},
      {{MusicSourceKind::kFolder, L"C:\\Junk"}, MusicListing::kNoTracks, {}},
  };
  for (const Case& c : cases) {
    const MusicTracks tracks = ListTracks(c.source, files);
    EXPECT_EQ(c.listing, tracks.listing) << std::string(c.source.path.begin(), c.source.path.end());
    EXPECT_EQ(c.paths, tracks.paths) << std::string(c.source.path.begin(), c.source.path.end());
  }
}

// A subfolder is placed by its own name among the files, so the tracks of "b side" come between
// a.flac and Track2.MP3. Numbers go by value, 1 before 02 and 2 before 10. The last extension
// decides, in either case, so song.wav.txt is left out, and so is a playlist that lies in the
// folder.
TEST(MusicFolder, PlaysItsMusicFilesInNameOrderSubfoldersIncluded) {
  FakeFiles files;
  files.Folder(L"C:\\Morning", {{L"track10.mp3", false},
                                {L"Track2.MP3", false},
                                {L"b side", true},
                                {L"cover.jpg", false},
                                {L"a.flac", false},
                                {L"desktop.ini", false},
                                {L"c.m3u", false},
                                {L"z.ogg", false},
                                {L"song.wav.txt", false},
                                {L"x.m4a", false},
                                {L"y.aac", false},
                                {L"w.wma", false},
                                {L"v.WAV", false}});
  files.Folder(L"C:\\Morning\\b side", {{L"02.mp3", false}, {L"1.mp3", false}});
  const MusicTracks tracks = ListTracks({MusicSourceKind::kFolder, L"C:\\Morning"}, files);
  EXPECT_EQ((Paths{L"C:\\Morning\\a.flac", L"C:\\Morning\\b side\\1.mp3", L"C:\\Morning\\b side\\02.mp3",
                   L"C:\\Morning\\Track2.MP3", L"C:\\Morning\\track10.mp3", L"C:\\Morning\\v.WAV",
                   L"C:\\Morning\\w.wma", L"C:\\Morning\\x.m4a", L"C:\\Morning\\y.aac", L"C:\\Morning\\z.ogg"}),
            tracks.paths);
  EXPECT_FALSE(tracks.capped);
  // A folder chosen with its separator at the end gives the same paths.
  files.Folder(L"C:\\Morning\\", {{L"a.mp3", false}});
  // The fake knows folders by exact spelling, hence the entry with the separator at its end. The
  // path expected has one separator, not two.
  EXPECT_EQ((Paths{L"C:\\Morning\\a.mp3"}), ListTracks({MusicSourceKind::kFolder, L"C:\\Morning\\"}, files).paths);
}

// Both bounds matter: the limit passed to List keeps the listing itself short, and the track cap
// bounds what is kept of it.
TEST(MusicFolder, AFolderOf100000FilesIsCutAtTheCaps) {
  FakeFiles files;
  files.HugeFolder(L"C:\\All", 100000);
  const MusicTracks tracks = ListTracks({MusicSourceKind::kFolder, L"C:\\All"}, files);
  EXPECT_EQ(music_caps::kMaxTracks, tracks.paths.size());
  EXPECT_TRUE(tracks.capped);
  EXPECT_LE(files.largestLimit, music_caps::kMaxFolderEntries);
  // Still in name order among the names looked at.
  EXPECT_TRUE(std::is_sorted(tracks.paths.begin(), tracks.paths.end(),
                             [](const std::wstring& a, const std::wstring& b) { return NameLess(a, b); }));
}

// Each folder holds one track and one subfolder, so the tracks count the folders visited. The
// chosen folder is level 0, which is why kMaxFolderDepth + 1 are expected. The loop makes four
// folders more than that, so it is the cap that ends the walk.
TEST(MusicFolder, SubfoldersAreWalkedOnlySoDeep) {
  FakeFiles files;
  std::wstring folder = L"C:\\Deep";
  const int levels = music_caps::kMaxFolderDepth + 4;
  for (int i = 0; i <= levels; ++i) {
    files.Folder(folder, {{L"t.mp3", false}, {L"d", true}});
    folder += L"\\d";
  }
  const MusicTracks tracks = ListTracks({MusicSourceKind::kFolder, L"C:\\Deep"}, files);
  EXPECT_EQ(static_cast<std::size_t>(music_caps::kMaxFolderDepth + 1), tracks.paths.size());
  EXPECT_TRUE(tracks.capped);
}

// A run of digits is compared as one number, so "2a" comes before "10" although '2' is after '1'.
// Equal numbers fall back on a fixed rule, 001 before 01, without which the order of such names
// could depend on how the folder was listed.
TEST(MusicFolder, NameOrderIgnoresCaseAndReadsNumbersByValue) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
  };
  const Case ordered[] = {
      {L"a", L"B"},    {L"Track 2", L"track 10"}, {L"9", L"10"},  {L"x1y", L"x1z"},
      {L"a", L"ab"},   {L"disc1\\9", L"disc2"},   {L"007", L"8"}, {L"2a", L"10"},
      {L"001", L"01"},  // the same value: a fixed order all the same
  };
  for (const Case& c : ordered) {
    EXPECT_TRUE(NameLess(c.a, c.b)) << std::string(c.a, c.a + wcslen(c.a));
    // Checked in both directions, because std::sort needs a strict order: if both held, sorting
    // would have undefined behaviour.
    EXPECT_FALSE(NameLess(c.b, c.a)) << std::string(c.a, c.a + wcslen(c.a));
  }
  EXPECT_FALSE(NameLess(L"same", L"same"));
}

TEST(MusicSource, IsNamedByItsLastPartAndItsKind) {
  struct Case {
    MusicSourceSpec source;
    const wchar_t* name;
    const wchar_t* missing;
    const wchar_t* empty;
  };
  const Case cases[] = {
      {{MusicSourceKind::kFolder, L"C:\\Users\\me\\Music\\Morning"},
       L"Morning (folder)",
       L"The music folder Morning is missing",
       L"The music folder Morning has no music Rousely can play"},
      {{MusicSourceKind::kFolder, L"D:\\Morning\\"},
       L"Morning (folder)",
       L"The music folder Morning is missing",
       L"The music folder Morning has no music Rousely can play"},
      {{MusicSourceKind::kPlaylist, L"C:\\Lists\\wake.m3u"},
       L"wake.m3u (playlist file)",
       L"The playlist file wake.m3u is missing",
       L"The playlist file wake.m3u has no music Rousely can play"},
      {{MusicSourceKind::kFile, L"\\\\nas\\music\\Song.mp3"},
       L"Song.mp3",
       L"The music file Song.mp3 is missing",
       L"The music file Song.mp3 has no music Rousely can play"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, MusicSourceName(c.source));
    EXPECT_EQ(c.missing, MusicSourceProblem(c.source, MusicListing::kMissing));
    EXPECT_EQ(c.empty, MusicSourceProblem(c.source, MusicListing::kNoTracks));
    // A source that was listed has no problem to report, which is told by an empty text.
    EXPECT_EQ(L"", MusicSourceProblem(c.source, MusicListing::kListed));
  }
}

// Random bytes of every kind in every playlist format: no crash, no read past a buffer (the
// sanitizers watch natively), and the caps hold.
TEST(MusicPlaylist, SurvivesRandomBytes) {
  // With a fixed seed a failure comes back on the next run. The engine's numbers are set by the
  // C++ standard, and taking remainders avoids the distributions, whose results differ between
  // libraries.
  std::mt19937 random(20270104);
  // Bits of real syntax, since bytes drawn evenly would seldom form a tag, a mark or an address.
  // The zero byte is built by length because the literal "\0" would convert to an empty string.
  const std::string pieces[] = {"\n",
                                "\r",
                                ">",
                                "<",
                                "<media src=\"",
                                "\"",
                                "'",
                                "&",
                                "&#x",
                                ";",
                                "#",
                                "file://",
                                "%",
                                "\\",
                                "/",
                                "..",
                                ":",
                                "\xEF\xBB\xBF",
                                "\xFF\xFE",
                                "\xFE\xFF",
                                "\xC3",
                                "\xF0",
                                "a.m3u",
                                "b.wpl",
                                "c.mp3",
                                std::string(1, '\0')};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int parts = static_cast<int>(random() % 60);
    for (int i = 0; i < parts; ++i) {
      // About one part in three is a piece of syntax and the rest are single random bytes, so
      // pieces turn up whole but in broken surroundings.
      if (random() % 3 == 0) {
        bytes += pieces[random() % std::size(pieces)];
      } else {
        bytes.push_back(static_cast<char>(random() % 256));
      }
    }
    FakeFiles files;
    const wchar_t* names[] = {L"C:\\L\\a.m3u", L"C:\\L\\a.m3u8", L"C:\\L\\b.wpl"};
    // All three playlists hold the same bytes, so a name that comes up in them can lead to another
    // of the three or back to itself.
    for (const wchar_t* name : names) files.File(name, bytes);
    files.File(L"C:\\L\\c.mp3", "");
    for (const wchar_t* name : names) {
      const MusicTracks tracks = Playlist(files, name);
      ASSERT_LE(tracks.paths.size(), music_caps::kMaxTracks);
      for (const std::wstring& path : tracks.paths) ASSERT_FALSE(path.empty());
    }
  }
}

// Notes the current track before moving on, so the first one seen is the track the order starts
// with. It makes n moves and leaves the order on the track after the last one noted.
std::vector<std::size_t> Take(TrackOrder& order, std::size_t n) {
  std::vector<std::size_t> seen;
  for (std::size_t i = 0; i < n; ++i) {
    seen.push_back(order.Current());
    order.Next();
  }
  return seen;
}

TEST(TrackOrder, PlaysInListedOrderAndRepeats) {
  TrackOrder order(3, false, 1);
  EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0}), Take(order, 7));
  // Moves counts the calls of Next, right through the wraps, and not the tracks in the list.
  EXPECT_EQ(7u, order.Moves());
  TrackOrder one(1, true, 5);
  EXPECT_EQ((std::vector<std::size_t>{0, 0, 0}), Take(one, 3));
  TrackOrder none(0, true, 5);
  // With no tracks Current still gives 0, which is no valid index here, so Empty has to be asked
  // first.
  EXPECT_TRUE(none.Empty());
  none.Next();
  EXPECT_EQ(0u, none.Current());
}

// The seeds are fixed, so the test gives the same result on every run. Twenty rounds of twelve
// tracks are played in one go and then cut apart, which keeps the joins between rounds in view.
TEST(TrackOrder, ShufflesEachRoundAfreshWithEveryTrackOnceAndNoTrackTwiceInARow) {
  const std::size_t count = 12;
  std::set<std::vector<std::size_t>> firstRounds;
  for (std::uint32_t seed : {1u, 2u, 3u, 42u, 1000u}) {
    TrackOrder order(count, true, seed);
    TrackOrder again(count, true, seed);
    const std::vector<std::size_t> played = Take(order, count * 20);
    // The seed decides everything: the same seed gives the same order.
    EXPECT_EQ(played, Take(again, count * 20)) << seed;
    std::vector<std::size_t> previous;
    for (std::size_t round = 0; round < 20; ++round) {
      std::vector<std::size_t> tracks(played.begin() + static_cast<std::ptrdiff_t>(round * count),
                                      played.begin() + static_cast<std::ptrdiff_t>((round + 1) * count));
      if (round == 0) firstRounds.insert(tracks);
      if (round > 0) {
        EXPECT_NE(previous, tracks) << seed << " round " << round;
      }
      // Copied before the sort below, or the next round would be compared with a sorted list
      // instead of the order played.
      previous = tracks;
      std::sort(tracks.begin(), tracks.end());
      // Once sorted, the round must read 0, 1, 2 and so on up to 11, which proves that no track is
      // missing and none comes twice.
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(i, tracks[i]) << seed << " round " << round;
    }
    // Runs over the whole sequence, so it covers the last track of one round and the first of the
    // next, where a fresh shuffle could repeat a track.
    for (std::size_t i = 1; i < played.size(); ++i) ASSERT_NE(played[i - 1], played[i]) << seed << " at " << i;
  }
  // Not the listed order, and not one order for every seed.
  EXPECT_GT(firstRounds.size(), 3u);
  std::vector<std::size_t> listed(count);
  for (std::size_t i = 0; i < count; ++i) listed[i] = i;
  EXPECT_EQ(0u, firstRounds.count(listed));
}

// The ramp has 70 steps, each of seconds * 1000 / 70 ms rounded down: 30 s gives 428. Volume is 0
// before the first step ends, then 30 plus the number of steps passed, up to 100. At 855 ms one
// step has passed, so 31; at 856 ms two have, so 32. With a length of zero or less it is full at
// once.
TEST(FadeGain, FollowsTheRampsCurve) {
  struct Case {
    int seconds;
    std::int64_t ms;
    unsigned volume;
  };
  const Case cases[] = {
      {30, -5, 0},   {30, 0, 0},         {30, 427, 0},        {30, 428, 31},      {30, 855, 31},
      {30, 856, 32}, {30, 428 * 69, 99}, {30, 428 * 70, 100}, {30, 3600000, 100}, {10, 141, 0},
      {10, 142, 31}, {10, 142 * 35, 65}, {120, 1713, 0},      {120, 1714, 31},    {120, 1714 * 70 - 1, 99},
      {0, 0, 100},   {-3, 50, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(c.volume, FadeVolumeAt(c.ms, c.seconds)) << c.seconds << " s at " << c.ms;
  EXPECT_EQ(428, FadeStepMs(30));
  EXPECT_EQ(142, FadeStepMs(10));
  EXPECT_EQ(1714, FadeStepMs(120));
}

// The fade of a music source must be the one the ringing gives iTunes: start silent, and each of
// its ramp's steps at the time the ringing takes it.
TEST(FadeGain, MatchesTheRingingsRampStepForStep) {
  static_assert(fade::kSteps == Ringing::kRampSteps);
  static_assert(fade::kFirstVolume == Ringing::kFirstRampVolume);
  for (const int seconds : {10, 30, 120}) {
    Ringing ringing;
    RingingOptions options;
    options.playlists = {PlaylistChoice{std::nullopt, L"Morning"}};
    options.rampSeconds = seconds;
    options.pauseOnAccess = false;
    ringing.SetOptions(options);
    std::uint32_t rampToken = 0;
    // Stays at -1 if the ringing asks for no ramp, and the comparison with FadeStepMs below then
    // fails.
    std::int64_t step = -1;
    bool silenced = false;
    for (const RingingAction& a : ringing.Due()) {
      if (a.kind == RingingAction::Kind::kRampStart) rampToken = a.token, step = a.delayMs;
      if (a.kind == RingingAction::Kind::kPlayer && a.player.op == PlayerOp::kStart) {
        silenced = a.player.silence;
        // Plays the player's part: the start is answered as playing, under the id it was asked
        // with, so that the ringing goes on with its ramp.
        PlayerResult answer;
        answer.op = PlayerOp::kStart;
        answer.id = a.player.id;
        answer.outcome = PlayerOutcome::kPlaying;
        ringing.PlayerAnswered(answer);
      }
    }
    ASSERT_TRUE(silenced) << seconds;
    ASSERT_EQ(FadeStepMs(seconds), step) << seconds;
    EXPECT_EQ(0u, FadeVolumeAt(0, seconds));
    int ticks = 0;
    // The limit on ticks makes a ramp that never finishes fail the count below instead of hanging
    // the test.
    while (ringing.Ramping() && ticks < 200) {
      ++ticks;
      for (const RingingAction& a : ringing.RampTick(rampToken)) {
        if (a.kind == RingingAction::Kind::kPlayer && a.player.op == PlayerOp::kSetVolume) {
          // Tick n falls at n * step ms. For 30 s the first is at 428 ms with volume 31 and the
          // last, the 70th, at 29960 ms with volume 100.
          EXPECT_EQ(static_cast<long>(FadeVolumeAt(ticks * step, seconds)), a.player.value)
              << seconds << " s, tick " << ticks;
        }
      }
    }
    EXPECT_EQ(fade::kSteps, ticks) << seconds;
  }
}

// Results are cut towards zero: 32767 at 50 is 16383.5 and becomes 16383, and -3 becomes -1. A
// volume over 100 is taken as 100, so samples are not made louder. The product, such as 32767 *
// 99, does not fit in 16 bits and has to be formed in a wider type.
TEST(FadeGain, ScalesSamplesWithoutOverflow) {
  struct Case {
    unsigned volume;
    std::vector<std::int16_t> in, out;
  };
  const Case cases[] = {
      {100, {32767, -32768, 1, -1, 0}, {32767, -32768, 1, -1, 0}},
      {250, {32767, -32768, 1000}, {32767, -32768, 1000}},
      {0, {32767, -32768, 5}, {0, 0, 0}},
      {50, {32767, -32768, 3, -3, 1}, {16383, -16384, 1, -1, 0}},
      {31, {32767, -32768, 10000}, {10157, -10158, 3100}},
      {99, {32767, -32768, 100}, {32439, -32440, 99}},
      {1, {32767, -32768, 99, -99}, {327, -327, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> samples = c.in;
    ScaleSamples(samples, c.volume);
    EXPECT_EQ(c.out, samples) << c.volume;
  }
}

}  // namespace
