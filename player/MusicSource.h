// A music source of the user's own beside the iTunes playlists: a music file, a folder of music
// files or a playlist file, turned into the list of tracks that Rousely plays itself. Window-free:
// the file system comes in through MusicFiles, so the parsers and the walk run natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

enum class MusicSourceKind : std::uint8_t {
  kFile,      // one music file
  kFolder,    // its music files in name order, subfolders included
  kPlaylist,  // .m3u, .m3u8 or .wpl
};

struct MusicSourceSpec {
  MusicSourceKind kind = MusicSourceKind::kFile;
  std::wstring path;

  bool operator==(const MusicSourceSpec&) const = default;
};

// What is read of a source, so that no file or folder can hang the player or fill its memory.
namespace music_caps {
constexpr std::size_t kMaxTracks = 10000;
constexpr std::size_t kMaxLineChars = 32768;            // a longer line or entry is skipped
constexpr std::uint64_t kMaxPlaylistBytes = 16u << 20;  // read of one playlist file
constexpr int kMaxPlaylistDepth = 4;                    // a playlist naming a playlist naming ...
constexpr std::size_t kMaxFolderEntries = 50000;        // names looked at in one folder walk
constexpr int kMaxFolderDepth = 8;                      // subfolders below the chosen one
}  // namespace music_caps

// The file system as a music source sees it.
class MusicFiles {
 public:
  virtual ~MusicFiles() = default;

  class Reader {
   public:
    virtual ~Reader() = default;
    // Up to size bytes; 0 at the end or on an error.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
  };
  struct Entry {
    std::wstring name;  // the leaf name
    bool folder = false;
  };

  // Null when the file cannot be read.
  virtual std::unique_ptr<Reader> Open(const std::wstring& path) = 0;
  // The entries of a folder in no particular order, at most limit of them; nothing when it is no
  // folder or cannot be listed. Links to elsewhere are not offered as folders.
  virtual std::optional<std::vector<Entry>> List(const std::wstring& folder, std::size_t limit) = 0;
  virtual bool Exists(const std::wstring& path) = 0;
  // Text in the system's ANSI code page.
  virtual std::wstring FromAnsi(std::string_view bytes) = 0;
};

enum class MusicListing : std::uint8_t {
  kListed,    // at least one track
  kMissing,   // the file, folder or playlist file is not there
  kNoTracks,  // it is there, but names nothing to play
};

struct MusicTracks {
  MusicListing listing = MusicListing::kNoTracks;
  std::vector<std::wstring> paths;  // at most music_caps::kMaxTracks
  bool capped = false;              // some cap stopped the reading early
};

MusicTracks ListTracks(const MusicSourceSpec& source, MusicFiles& files);

// How a source shows in the lists: "Morning (folder)", "wake.m3u (playlist file)", "song.mp3".
std::wstring MusicSourceName(const MusicSourceSpec& source);
// What the check before the alarm says of a source that cannot play: "The music folder Morning
// has no music Rousely can play", "The playlist file wake.m3u is missing"; empty when listed.
std::wstring MusicSourceProblem(const MusicSourceSpec& source, MusicListing listing);

// The pieces, for the tests and for whoever names a source.
namespace music_detail {

enum class TextEncoding : std::uint8_t { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

// Whether a file of that name is played (.mp3 .m4a .aac .wav .flac .wma .ogg, any letter case).
bool IsMusicFile(std::wstring_view name);
// .m3u, .m3u8 or .wpl.
bool IsPlaylistFile(std::wstring_view name);
// The last part of a path, its separator at the end aside.
std::wstring LeafName(std::wstring_view path);
// UTF-8 to UTF-16 (or UTF-32 where wchar_t is); a malformed sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view bytes);
std::wstring FromUtf16(std::string_view bytes, bool bigEndian);
// An entry of a playlist as a path: relative ones against the playlist's folder, file:// addresses
// decoded; nothing for an address of another kind or an empty entry.
std::optional<std::wstring> ResolveEntry(std::wstring_view entry, std::wstring_view baseFolder);
// Backslashes only, "." and ".." taken out, doubled separators made single.
std::wstring NormalizePath(std::wstring_view path);
// The folder part of a path, without its last separator.
std::wstring FolderOf(std::wstring_view path);
// &amp; &lt; &gt; &quot; &apos; &#n; &#xh; decoded; an unknown entity stays as it is.
std::wstring DecodeXmlEntities(std::wstring_view text);
// The name order of a folder: letter case aside, runs of digits by their value ("2" before "10").
bool NameLess(std::wstring_view a, std::wstring_view b);

}  // namespace music_detail

// The order in which a source's tracks play: as listed, or shuffled; after the last the source
// repeats (shuffled afresh, and never the same track twice in a row).
class TrackOrder {
 public:
  TrackOrder() = default;
  TrackOrder(std::size_t count, bool shuffle, std::uint32_t seed);

  bool Empty() const { return m_order.empty(); }
  std::size_t Count() const { return m_order.size(); }
  // The track (an index into the listed tracks) playing now.
  std::size_t Current() const { return m_order.empty() ? 0 : m_order[m_at]; }
  // Moves on by one track; after the last, a new round begins.
  void Next();
  // How many tracks were moved on since the order was made.
  std::uint64_t Moves() const { return m_moves; }

 private:
  void Shuffle();

  std::vector<std::size_t> m_order;
  std::size_t m_at = 0;
  bool m_shuffle = false;
  std::mt19937 m_random;
  std::uint64_t m_moves = 0;
};
