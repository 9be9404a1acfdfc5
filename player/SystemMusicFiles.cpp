/*
 * Gives the music sources their files from Windows: opening, listing, existence checks and
 * conversion of ANSI text. Open hands its handle to a reader that keeps it until destroyed, while
 * List opens and closes its search within one call. Failures come back as null, nullopt, zero or
 * an empty string, with no error code.
 */
#include "player/SystemMusicFiles.h"

#include <windows.h>

#include <algorithm>

namespace {

// Sole owner of the handle; copying is deleted because a second copy would close it again.
class FileReader final : public MusicFiles::Reader {
 public:
  explicit FileReader(HANDLE file) : m_file(file) {}
  ~FileReader() override { ::CloseHandle(m_file); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    DWORD got = 0;
    // The cap of 1 MiB keeps the size within a DWORD, so a request for 3 MiB yields at most
    // 1048576 bytes per call.
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    // A failed read returns 0, just as the end of the file does.
    if (!::ReadFile(m_file, buffer, ask, &got, nullptr)) return 0;
    return got;
  }

 private:
  HANDLE m_file;
};

class SystemFiles final : public MusicFiles {
 public:
  std::unique_ptr<Reader> Open(const std::wstring& path) override {
    // Full sharing lets other programs write, rename or delete the file while it is open here.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<FileReader>(file);
  }

  std::optional<std::vector<Entry>> List(const std::wstring& folder, std::size_t limit) override {
    std::wstring pattern = folder;
    // "C:\Music" becomes "C:\Music\*", while "C:\" gets no second separator.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      // An empty folder still has "." and ".."; nothing found at all means no folder.
      return std::nullopt;
    }
    std::vector<Entry> entries;
    // A continue jumps to the loop's condition, so skipped entries still advance the search but
    // don't count towards the limit.
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A junction or link may lead back up the tree: it is not walked.
      if (folderEntry && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      entries.push_back({std::wstring(name), folderEntry});
    } while (entries.size() < limit && ::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
  }

  // True for folders too.
  bool Exists(const std::wstring& path) override {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::wstring FromAnsi(std::string_view bytes) override {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    // The first call only measures; with an explicit size, no terminator is counted.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
    return text;
  }
};

}  // namespace

std::unique_ptr<MusicFiles> SystemMusicFiles() { return std::make_unique<SystemFiles>(); }
