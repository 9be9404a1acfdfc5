/*
 * Turns a music source (a file, a folder or a playlist file) into a flat list of track paths, and
 * steps through such a list in plain or shuffled order. ListTracks hands the source to one Lister,
 * which walks folders or reads playlists and collects into a single result. Playlist bytes pass
 * from the opened file through MarkedReader, which settles the encoding, and ItemReader, which
 * cuts them into items; ResolveEntry then makes each entry a path. File access goes through the
 * caller's MusicFiles, while the helpers in music_detail work on text alone. Limits from
 * music_caps bound the work, and a result cut short by the track, folder entry or depth limit is
 * marked capped.
 */
#include "player/MusicSource.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <functional>
#include <set>

namespace music_detail {
namespace {

// Folds ASCII letters only, so extensions, schemes and tag names compare the same in any locale.
// NameLess and VisitKey deal with real file names and use towlower instead.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return Lower(x) == Lower(y); });
}

bool StartsNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Returns the extension with its dot, or nothing. Searching for the separators together with the
// dot keeps a dotted folder from counting: in "a.b\c" the last hit is the backslash, so there is
// no extension.
std::wstring_view Extension(std::wstring_view name) {
  const std::size_t dot = name.find_last_of(L".\\/");
  if (dot == std::wstring_view::npos || name[dot] != L'.') return {};
  return name.substr(dot);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Appends one code point as UTF-16 where wchar_t is 16 bits wide, else as it is.
void AppendCodePoint(std::wstring& out, char32_t cp) {
  // Surrogate values and numbers past the end of Unicode are no characters; they become U+FFFD
  // here, so callers may pass whatever they decoded.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      // U+1F3B5, for example, leaves 0xF3B5 after the subtraction: the upper ten bits, 0x3C, give
      // 0xD83C and the lower ten, 0x3B5, give 0xDFB5.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(cp));
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// %XX escapes are bytes of UTF-8; everything else is taken as it stands.
std::wstring PercentDecode(std::wstring_view text) {
  std::wstring out;
  // Escaped bytes gather here until a plain character or the end of the text, because one
  // character may span several escapes: %C3%A9 has to reach FromUtf8 as a pair to become U+00E9.
  std::string bytes;
  auto flush = [&] {
    if (!bytes.empty()) out += FromUtf8(bytes);
    bytes.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is an ordinary character, so a name such as "100%"
    // comes through unchanged.
    if (text[i] == L'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      flush();
      out.push_back(text[i]);
    }
  }
  flush();
  return out;
}

// "file:" addresses as paths: file:///C:/x, file://localhost/C:/x, file://server/share/x, file:C:/x.
std::optional<std::wstring> FileUrlToPath(std::wstring_view url) {
  // The caller has already matched "file:" in any case, so five characters are certain to be
  // there.
  std::wstring_view rest = url.substr(5);
  std::wstring path;
  if (rest.starts_with(L"//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find(L'/');
    // Without a slash after the host, substr takes everything that is left as the host, and the
    // path part below becomes empty.
    const std::wstring_view host = rest.substr(0, slash);
    rest = slash == std::wstring_view::npos ? std::wstring_view{} : rest.substr(slash);
    if (!host.empty() && !EqualsNoCase(host, L"localhost")) {
      // A real host makes a network path: "//server/share/x" turns into "\\server/share/x", and
      // NormalizePath later makes the remaining slashes backslashes.
      path = L"\\\\" + PercentDecode(host) + PercentDecode(rest);
    } else {
      path = PercentDecode(rest);
    }
  } else {
    path = PercentDecode(rest);
  }
  // "/C:/Music" and the old "/C|/Music" name a drive.
  if (path.size() >= 3 && IsSeparator(path[0]) && IsDriveLetter(path[1]) && (path[2] == L':' || path[2] == L'|')) {
    // With the leading separator gone the drive letter is at index 0, so index 1 holds the ':' or
    // '|', and both end up as ':'.
    path.erase(0, 1);
    path[1] = L':';
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// An address of some scheme other than a drive letter: "http://...", "rtsp://...".
bool IsOtherAddress(std::wstring_view entry) {
  const std::size_t colon = entry.find(L"://");
  if (colon == std::wstring_view::npos || colon < 2) return false;
  return std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(colon), [](wchar_t c) {
    return IsDriveLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
  });
}

std::wstring_view Trim(std::wstring_view text) {
  // U+FEFF counts as blank too, so a byte-order mark that survived into the text does not become
  // part of a path.
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsMusicFile(std::wstring_view name) {
  static constexpr std::array<std::wstring_view, 7> kExtensions = {L".mp3",  L".m4a", L".aac", L".wav",
                                                                   L".flac", L".wma", L".ogg"};
  const std::wstring_view ext = Extension(name);
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::wstring_view e) { return EqualsNoCase(ext, e); });
}

bool IsPlaylistFile(std::wstring_view name) {
  const std::wstring_view ext = Extension(name);
  return EqualsNoCase(ext, L".m3u") || EqualsNoCase(ext, L".m3u8") || EqualsNoCase(ext, L".wpl");
}

// Decodes UTF-8 without ever failing: malformed input yields U+FFFD and decoding goes on. A
// leading byte-order mark is not removed here; MarkedReader does that for playlists.
std::wstring FromUtf8(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes. A lower result is an overlong form: C0
    // 80 decodes to 0, below 0x80, and is refused.
    char32_t least = 0;
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, least = 0x10000;
    } else {
      // A stray continuation byte, or a lead byte of no known form, costs one replacement
      // character and one byte.
      AppendCodePoint(out, 0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < bytes.size() && j <= i + static_cast<std::size_t>(extra); ++j) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      if ((c & 0xC0) != 0x80) break;
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC, the euro sign.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (j != i + 1 + static_cast<std::size_t>(extra) || cp < least) {
      // A cut or overlong sequence: one replacement, and the next byte is read afresh.
      AppendCodePoint(out, 0xFFFD);
      i = std::max(i + 1, j);
      continue;
    }
    AppendCodePoint(out, cp);
    i = j;
  }
  return out;
}

// Decodes pairs of bytes in the given order; an odd last byte is ignored. A surrogate without its
// partner becomes U+FFFD through AppendCodePoint.
std::wstring FromUtf16(std::string_view bytes, bool bigEndian) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendCodePoint(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        // Skips the low surrogate just used; the loop's own step then skips the high one.
        i += 2;
        continue;
      }
    }
    AppendCodePoint(out, u);
  }
  return out;
}

// Works on the text alone and asks nothing of the file system. Separators become backslashes, and
// empty and "." parts vanish. A ".." removes the part before it: "D:\Lists\..\Music\a.mp3" gives
// "D:\Music\a.mp3", while the relative "a\..\..\b" gives "..\b".
std::wstring NormalizePath(std::wstring_view path) {
  std::wstring prefix;  // kept as it is: "\\server\share" or "C:"
  std::wstring_view rest = path;
  bool rooted = false;
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    prefix = L"\\\\";
    rest.remove_prefix(2);
    rooted = true;
  } else if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == L':') {
    prefix.assign(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest[0])) rooted = true;
  std::vector<std::wstring_view> parts;
  std::size_t at = 0;
  // Running up to and including the size handles the last part like the others; an empty rest or a
  // trailing separator just yields an empty part, which is dropped.
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(at, end - at);
    if (part == L"..") {
      // Above the root there is nothing to go to; a relative path keeps its leading "..".
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring out = prefix;
  // A network prefix already ends in its separators. A drive gets one only if the path had one, so
  // the drive-relative "C:x" stays different from "C:\x".
  if (rooted && prefix != L"\\\\") out += L'\\';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += L'\\';
    out += parts[i];
  }
  return out;
}

// Trailing separators go first, so that "C:\Music\" is named "Music" and the root "C:\" is named
// "C:".
std::wstring LeafName(std::wstring_view path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring FolderOf(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos) return {};
  // The root keeps its separator: the folder of "C:\a.m3u" is "C:\".
  if (slash == 2 && path[1] == L':') return std::wstring(path.substr(0, 3));
  return std::wstring(path.substr(0, slash));
}

// Makes a playlist entry a normalized path, taking relative entries from the playlist's own
// folder. Nothing comes back for blank entries, addresses of other schemes and paths that
// normalize to nothing. Whether the file exists is not checked.
std::optional<std::wstring> ResolveEntry(std::wstring_view entry, std::wstring_view baseFolder) {
  entry = Trim(entry);
  if (entry.empty()) return std::nullopt;
  std::wstring path;
  if (StartsNoCase(entry, L"file:")) {
    std::optional<std::wstring> decoded = FileUrlToPath(entry);
    if (!decoded) return std::nullopt;
    path = std::move(*decoded);
  } else if (IsOtherAddress(entry)) {
    return std::nullopt;
  } else {
    path.assign(entry);
  }
  // Paths with a network or drive prefix stand on their own; the rest need something from the base
  // folder.
  const bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool drive = path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':';
  if (!unc && !drive) {
    std::wstring base(baseFolder);
    if (!path.empty() && IsSeparator(path[0])) {
      // Rooted on the playlist's drive.
      if (base.size() >= 2 && IsDriveLetter(base[0]) && base[1] == L':') path = base.substr(0, 2) + path;
    } else {
      if (!base.empty() && !IsSeparator(base.back())) base += L'\\';
      path = base + path;
    }
  }
  std::wstring normal = NormalizePath(path);
  if (normal.empty()) return std::nullopt;
  return normal;
}

// Decodes in one pass, so text that comes out of an entity is not decoded again: "&amp;lt;"
// becomes "&lt;" and not "<". Anything unrecognized is kept as written.
std::wstring DecodeXmlEntities(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t semi = text.find(L';', i);
    // Entities are short; a lone '&' is taken as it is.
    if (semi == std::wstring_view::npos || semi - i > 12) {
      out.push_back(L'&');
      continue;
    }
    const std::wstring_view name = text.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::wstring_view, wchar_t> kNamed[] = {
        {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}};
    bool decoded = false;
    for (const auto& [n, c] : kNamed) {
      if (name == n) {
        out.push_back(c);
        decoded = true;
        break;
      }
    }
    if (!decoded && name.size() >= 2 && name[0] == L'#') {
      const bool hex = name[1] == L'x' || name[1] == L'X';
      const std::wstring_view digits = name.substr(hex ? 2 : 1);
      char32_t value = 0;
      bool valid = !digits.empty();
      for (wchar_t c : digits) {
        const int d = hex ? HexValue(c) : (c >= L'0' && c <= L'9' ? c - L'0' : -1);
        // Testing the value before the multiplication keeps it within 32 bits however many digits
        // follow: at most 0x10FFFF * 16 + 15. A last digit may still carry it past 0x10FFFF, which
        // AppendCodePoint turns into U+FFFD.
        if (d < 0 || value > 0x10FFFF) {
          valid = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
      }
      // "&#x41;" arrives here as 4 * 16 + 1 = 65, the letter A. Zero is refused, which keeps a NUL
      // out of the path.
      if (valid && value != 0) {
        AppendCodePoint(out, value);
        decoded = true;
      }
    }
    if (decoded) {
      // Continues after the semicolon. In the other branch only the '&' has been written, and the
      // rest of the entity is copied by the following rounds as plain text.
      i = semi;
    } else {
      out.push_back(L'&');
    }
  }
  return out;
}

// Orders names as a person would number them: "track 2" comes before "track 10". Case and leading
// zeros count only when nothing else differs, so two different names never compare as equal and
// the sorted order is fixed.
bool NameLess(std::wstring_view a, std::wstring_view b) {
  auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Compare the runs of digits by value: leading zeros aside, the longer run is larger.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Skips leading zeros but leaves at least one digit, so "00" and "0" both compare as a
      // single zero.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == L'0') ++si;
      while (sj + 1 < ej && b[sj] == L'0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      // The runs are equally long here, so comparing them as text is comparing them by value. No
      // number is built, and a run of any length cannot overflow.
      const int order = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
      if (order != 0) return order < 0;
      i = ei, j = ej;
      continue;
    }
    const wchar_t x = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(a[i])));
    const wchar_t y = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(b[j])));
    if (x != y) return x < y;
    ++i, ++j;
  }
  // At least one name is used up by now; the one with nothing left is the beginning of the other
  // and goes first.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Equal but for case or zeros: a fixed order all the same.
  return a < b;
}

}  // namespace music_detail

namespace {

using namespace music_detail;

// Splits a byte stream into items at a delimiter code unit, without ever holding more than one
// item of at most music_caps::kMaxLineChars units; a longer one is dropped whole.
class ItemReader {
 public:
  // An item ends at either delimiter; a caller with just one passes it twice. The reader is held
  // by reference and must outlive this object.
  ItemReader(MusicFiles::Reader& reader, TextEncoding encoding, char16_t delimiter, char16_t other)
      : m_reader(reader), m_encoding(encoding), m_delimiter(delimiter), m_other(other) {}

  // Calls take(item bytes) for each item, until it returns false or the stream ends.
  void ForEach(const std::function<bool(std::string_view)>& take) {
    const std::size_t width = Width();
    std::string item;
    bool tooLong = false;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::string pending;  // a code unit cut by the chunk's end
    // Tested before each read, so the last chunk may run past the limit by less than its own size.
    // The count is local, which gives every playlist file its own allowance.
    while (total < music_caps::kMaxPlaylistBytes) {
      const std::size_t got = m_reader.Read(chunk.data(), chunk.size());
      if (got == 0) break;
      total += got;
      pending.append(reinterpret_cast<const char*>(chunk.data()), got);
      // Only whole code units are examined. With UTF-16 and 65535 bytes pending, 65534 are used
      // and the last byte waits for the next chunk, as Unit reads two bytes at once.
      const std::size_t whole = pending.size() - pending.size() % width;
      std::size_t i = 0;
      while (i < whole) {
        std::size_t end = i;
        while (end < whole && !IsDelimiter(Unit(pending, end))) end += width;
        if (!tooLong) {
          // Checked before appending, so the buffer does not grow past the limit. The item stays
          // marked as too long until its delimiter, possibly several chunks later, and the next
          // one starts afresh.
          if (item.size() + (end - i) > music_caps::kMaxLineChars * width) {
            tooLong = true;
            item.clear();
            item.shrink_to_fit();
          } else {
            item.append(pending, i, end - i);
          }
        }
        if (end < whole) {
          // A refusal ends the whole read at once, leaving the rest of the chunk unused.
          if (!tooLong && !take(item)) return;
          item.clear();
          tooLong = false;
          end += width;
        }
        i = end;
      }
      pending.erase(0, whole);
    }
    // The last item needs no delimiter after it.
    if (!tooLong && !item.empty()) take(item);
  }

 private:
  std::size_t Width() const {
    return m_encoding == TextEncoding::kUtf16Le || m_encoding == TextEncoding::kUtf16Be ? 2 : 1;
  }
  bool IsDelimiter(char16_t unit) const { return unit == m_delimiter || unit == m_other; }
  char16_t Unit(const std::string& s, std::size_t i) const {
    const auto a = static_cast<unsigned char>(s[i]);
    if (m_encoding == TextEncoding::kUtf16Le)
      return static_cast<char16_t>(static_cast<unsigned char>(s[i + 1]) << 8 | a);
    if (m_encoding == TextEncoding::kUtf16Be)
      return static_cast<char16_t>(a << 8 | static_cast<unsigned char>(s[i + 1]));
    return a;
  }

  MusicFiles::Reader& m_reader;
  TextEncoding m_encoding;
  char16_t m_delimiter;
  char16_t m_other;
};

// Reads the byte-order mark, if there is one, and hands the rest of the stream on.
class MarkedReader final : public MusicFiles::Reader {
 public:
  // Read may return fewer bytes than asked for, so this repeats until three bytes are there or the
  // stream ends. A shorter file simply leaves a shorter head.
  explicit MarkedReader(MusicFiles::Reader& inner) : m_inner(inner) {
    while (m_head.size() < 3) {
      std::uint8_t b[3];
      const std::size_t got = m_inner.Read(b, 3 - m_head.size());
      if (got == 0) break;
      m_head.insert(m_head.end(), b, b + got);
    }
  }
  // Must be called before the first Read: it moves m_at past the mark, which would otherwise be
  // delivered as text. Without a mark m_at stays 0 and all the bytes held back are replayed.
  std::optional<TextEncoding> Mark() {
    auto starts = [&](std::initializer_list<std::uint8_t> mark) {
      return m_head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), m_head.begin());
    };
    std::optional<TextEncoding> mark;
    if (starts({0xEF, 0xBB, 0xBF})) {
      mark = TextEncoding::kUtf8, m_at = 3;
    } else if (starts({0xFF, 0xFE})) {
      mark = TextEncoding::kUtf16Le, m_at = 2;
    } else if (starts({0xFE, 0xFF})) {
      mark = TextEncoding::kUtf16Be, m_at = 2;
    }
    return mark;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    if (m_at < m_head.size()) {
      // The head is handed out by itself, so the first read may be as short as one byte. It does
      // not return 0 while head bytes remain, since ItemReader takes 0 for the end.
      const std::size_t n = std::min(size, m_head.size() - m_at);
      std::copy_n(m_head.begin() + static_cast<std::ptrdiff_t>(m_at), n, buffer);
      m_at += n;
      return n;
    }
    return m_inner.Read(buffer, size);
  }

 private:
  MusicFiles::Reader& m_inner;
  std::vector<std::uint8_t> m_head;
  std::size_t m_at = 0;
};

std::wstring Decode(std::string_view bytes, TextEncoding encoding, MusicFiles& files) {
  switch (encoding) {
    case TextEncoding::kAnsi:
      return files.FromAnsi(bytes);
    case TextEncoding::kUtf8:
      return FromUtf8(bytes);
    case TextEncoding::kUtf16Le:
      return FromUtf16(bytes, false);
    case TextEncoding::kUtf16Be:
      return FromUtf16(bytes, true);
  }
  return {};
}

// Spellings of one path that differ in case, slashes or dot parts give the same key, which lets
// Playlist recognize a file it has already read.
std::wstring VisitKey(const std::wstring& path) {
  std::wstring key = NormalizePath(path);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return key;
}

// Collects the tracks of one source. The result, the visited playlists and the entry allowance are
// shared by all levels of the recursion, so the limits hold for the source as a whole.
class Lister {
 public:
  explicit Lister(MusicFiles& files) : m_files(files) {}

  MusicTracks Take() { return std::move(m_result); }
  bool Full() const { return m_result.paths.size() >= music_caps::kMaxTracks; }

  // Drops the path once the list is full and records that something was left out. Neither
  // existence nor extension is checked here.
  void Add(std::wstring path) {
    if (Full()) {
      m_result.capped = true;
      return;
    }
    m_result.paths.push_back(std::move(path));
  }

  // False when the playlist file could not be read at all.
  bool Playlist(const std::wstring& path, int depth) {
    if (!m_visited.insert(VisitKey(path)).second) return true;  // a loop: read once
    std::unique_ptr<MusicFiles::Reader> file = m_files.Open(path);
    // The path was marked as visited before this attempt, so a file that cannot be opened is not
    // tried again when another entry names it.
    if (!file) return false;
    MarkedReader reader(*file);
    const std::wstring_view ext = Extension(path);
    const bool wpl = EqualsNoCase(ext, L".wpl");
    // The extension gives only a first guess; a byte-order mark overrides it on the next line.
    TextEncoding encoding = wpl || EqualsNoCase(ext, L".m3u8") ? TextEncoding::kUtf8 : TextEncoding::kAnsi;
    if (const std::optional<TextEncoding> mark = reader.Mark()) encoding = *mark;
    const std::wstring base = FolderOf(path);
    // Lines may end in "\r\n", "\n" or an old Mac's "\r"; the blank lines between are skipped.
    ItemReader items(reader, encoding, wpl ? u'>' : u'\n', wpl ? u'>' : u'\r');
    items.ForEach([&](std::string_view bytes) {
      // Comments are most of a long extended M3U: they are not decoded at all.
      if (!wpl && (encoding == TextEncoding::kAnsi || encoding == TextEncoding::kUtf8)) {
        // Looking at raw bytes works because blanks and '#' are single bytes in these encodings.
        // UTF-16 lines are tested after decoding instead.
        const std::size_t first = bytes.find_first_not_of(" \t");
        if (first == std::string_view::npos || bytes[first] == '#') return true;
      }
      const std::wstring text = Decode(bytes, encoding, m_files);
      std::optional<std::wstring> entry;
      if (wpl) {
        entry = MediaSource(text);
      } else {
        const std::wstring_view line = Trim(text);
        if (!line.empty() && line[0] != L'#') entry = std::wstring(line);
      }
      // May recurse into another playlist while this file is still open and half read, so nested
      // tracks land exactly where the entry stands.
      if (entry) Entry(*entry, base, depth);
      if (Full()) m_result.capped = true;
      return !Full();
    });
    return true;
  }

  // Walks depth first in name order, so the files of a subfolder appear where the subfolder sorts.
  // A folder that cannot be listed is passed over without an error.
  void Folder(const std::wstring& folder, int depth) {
    if (Full() || m_entriesLeft == 0) {
      m_result.capped = true;
      return;
    }
    std::optional<std::vector<MusicFiles::Entry>> entries = m_files.List(folder, m_entriesLeft);
    if (!entries) return;
    // The allowance is unsigned; taking the smaller value keeps it from wrapping round should a
    // listing hold more entries than were asked for.
    m_entriesLeft -= std::min(m_entriesLeft, entries->size());
    if (m_entriesLeft == 0) m_result.capped = true;
    std::sort(entries->begin(), entries->end(),
              [](const MusicFiles::Entry& a, const MusicFiles::Entry& b) { return NameLess(a.name, b.name); });
    std::wstring base = folder;
    if (!base.empty() && !IsSeparator(base.back())) base += L'\\';
    for (const MusicFiles::Entry& e : *entries) {
      if (Full()) {
        m_result.capped = true;
        return;
      }
      if (e.folder) {
        if (depth < music_caps::kMaxFolderDepth) {
          Folder(base + e.name, depth + 1);
        } else {
          // Folders below the depth limit are left out, which also ends a walk through folders
          // that contain themselves.
          m_result.capped = true;
        }
      } else if (IsMusicFile(e.name)) {
        Add(base + e.name);
      }
    }
  }

 private:
  // Adds the entry as a track or descends into it as a playlist. A nested playlist that cannot be
  // read is skipped, and the outer one carries on.
  void Entry(const std::wstring& entry, const std::wstring& base, int depth) {
    std::optional<std::wstring> path = ResolveEntry(entry, base);
    if (!path) return;
    if (IsPlaylistFile(*path)) {
      // The playlist the user chose has depth 0, so a limit of 3, say, would read depths 0, 1 and
      // 2.
      if (depth + 1 < music_caps::kMaxPlaylistDepth) {
        Playlist(*path, depth + 1);
      } else {
        m_result.capped = true;
      }
      return;
    }
    Add(std::move(*path));
  }

  // The src of a "<media src=...": one tag's text up to its closing '>'.
  static std::optional<std::wstring> MediaSource(std::wstring_view tag) {
    // Items of a .wpl end at '>', so text between tags may come before the tag; the last '<' is
    // where the tag begins.
    const std::size_t open = tag.rfind(L'<');
    if (open == std::wstring_view::npos) return std::nullopt;
    tag.remove_prefix(open + 1);
    // The size test comes before the look at tag[5]. Requiring a blank there refuses longer names
    // that merely begin with "media".
    if (!StartsNoCase(tag, L"media") || tag.size() < 6 || !std::iswspace(static_cast<wint_t>(tag[5])))
      return std::nullopt;
    std::size_t at = 5;
    while (at < tag.size()) {
      while (at < tag.size() && std::iswspace(static_cast<wint_t>(tag[at]))) ++at;
      const std::size_t nameStart = at;
      while (at < tag.size() && tag[at] != L'=' && !std::iswspace(static_cast<wint_t>(tag[at])) && tag[at] != L'/')
        ++at;
      const std::wstring_view name = tag.substr(nameStart, at - nameStart);
      while (at < tag.size() && std::iswspace(static_cast<wint_t>(tag[at]))) ++at;
      if (at >= tag.size() || tag[at] != L'=') {
        // Without this step an empty name would leave the position where it was and the loop would
        // not end. An attribute without a value has already moved it on.
        if (at == nameStart) ++at;  // a stray '/' or the like
        continue;
      }
      ++at;
      while (at < tag.size() && std::iswspace(static_cast<wint_t>(tag[at]))) ++at;
      if (at >= tag.size() || (tag[at] != L'"' && tag[at] != L'\'')) return std::nullopt;
      const wchar_t quote = tag[at++];
      const std::size_t close = tag.find(quote, at);
      if (close == std::wstring_view::npos) return std::nullopt;
      if (EqualsNoCase(name, L"src")) return DecodeXmlEntities(tag.substr(at, close - at));
      // Some other attribute: go on after its closing quote, so that text inside its value cannot
      // pass for a src.
      at = close + 1;
    }
    return std::nullopt;
  }

  MusicFiles& m_files;
  MusicTracks m_result;
  std::set<std::wstring> m_visited;
  std::size_t m_entriesLeft = music_caps::kMaxFolderEntries;
};

}  // namespace

// Tells a missing source apart from one that merely yields no tracks. A single file is listed
// whatever its extension, as the choice was explicit.
MusicTracks ListTracks(const MusicSourceSpec& source, MusicFiles& files) {
  Lister lister(files);
  // The answer in case the list ends up empty; the branches change it when the source itself is
  // not there.
  MusicListing missing = MusicListing::kNoTracks;
  switch (source.kind) {
    case MusicSourceKind::kFile:
      if (files.Exists(source.path)) {
        lister.Add(source.path);
      } else {
        missing = MusicListing::kMissing;
      }
      break;
    case MusicSourceKind::kFolder:
      if (files.Exists(source.path)) {
        lister.Folder(source.path, 0);
      } else {
        missing = MusicListing::kMissing;
      }
      break;
    case MusicSourceKind::kPlaylist:
      if (!lister.Playlist(source.path, 0)) missing = MusicListing::kMissing;
      break;
  }
  MusicTracks tracks = lister.Take();
  // One path is enough for kListed, even if the list was cut short; capped reports that
  // separately.
  tracks.listing = tracks.paths.empty() ? missing : MusicListing::kListed;
  return tracks;
}

std::wstring MusicSourceName(const MusicSourceSpec& source) {
  const std::wstring name = LeafName(source.path);
  switch (source.kind) {
    case MusicSourceKind::kFile:
      return name;
    case MusicSourceKind::kFolder:
      return name + L" (folder)";
    case MusicSourceKind::kPlaylist:
      return name + L" (playlist file)";
  }
  return name;
}

// Builds the sentence shown to the user, or an empty string when tracks were listed. It uses just
// the last part of the path, so the message stays short.
std::wstring MusicSourceProblem(const MusicSourceSpec& source, MusicListing listing) {
  if (listing == MusicListing::kListed) return {};
  const wchar_t* what = L"The music file ";
  if (source.kind == MusicSourceKind::kFolder) what = L"The music folder ";
  if (source.kind == MusicSourceKind::kPlaylist) what = L"The playlist file ";
  const std::wstring says = listing == MusicListing::kMissing ? L" is missing" : L" has no music Rousely can play";
  return what + LeafName(source.path) + says;
}

// Keeps positions and not paths: m_order is a permutation of 0 to count - 1 that says which track
// comes when. A count of zero is allowed.
TrackOrder::TrackOrder(std::size_t count, bool shuffle, std::uint32_t seed)
    : m_order(count), m_shuffle(shuffle), m_random(seed) {
  for (std::size_t i = 0; i < count; ++i) m_order[i] = i;
  if (m_shuffle) Shuffle();
}

void TrackOrder::Shuffle() { std::shuffle(m_order.begin(), m_order.end(), m_random); }

// Moves on one track and begins a new round after the last. The plain order simply repeats, while
// the shuffled one is drawn again. Every move counts in m_moves, the step into a new round
// included; an empty order changes nothing.
void TrackOrder::Next() {
  if (m_order.empty()) return;
  ++m_moves;
  if (++m_at < m_order.size()) return;
  m_at = 0;
  if (!m_shuffle || m_order.size() < 2) return;
  // Must be read before the reshuffle. If the old round ended with track 1 and the new order is
  // {1, 2, 0}, the swap makes it {0, 2, 1}. With at least two tracks the one at the back is a
  // different one, so a single swap is enough.
  const std::size_t last = m_order.back();
  Shuffle();
  // A new round does not begin with the track the last one ended with.
  if (m_order.front() == last) std::swap(m_order.front(), m_order.back());
}
