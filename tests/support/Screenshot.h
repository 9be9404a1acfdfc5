// Saves what a window shows (or the whole screen) as a 24-bit BMP, for test artifacts. The test
// scripts turn them into PNG files beside them. A picture is taken only once the window has
// painted, and is checked: the caller learns when it came out empty or blank.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Where artifacts go: $ROUSELY_ARTIFACTS as a Windows path, or empty when it is not set.
inline std::wstring ArtifactsDir() {
  const wchar_t* dir = _wgetenv(L"ROUSELY_ARTIFACTS");
  if (!dir || !*dir) return L"";
  std::wstring path = dir;
  // Under Wine a Unix path arrives as is; Z: is the root of the Unix file system.
  if (!path.empty() && path[0] == L'/') {
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    path = L"Z:" + path;
  }
  return path;
}

// What came of a picture: ok, or why not (for the test's message).
struct ScreenshotResult {
  bool ok = false;
  std::string problem;
  int width = 0, height = 0;
  explicit operator bool() const { return ok; }
};

namespace screenshot_detail {

struct Picture {
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> pixels;  // bottom-up BGR rows
};

inline BITMAPINFOHEADER Header24(int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  return header;
}

inline Picture Capture(const RECT& rect) {
  Picture picture;
  picture.width = rect.right - rect.left;
  picture.height = rect.bottom - rect.top;
  if (picture.width <= 0 || picture.height <= 0) return picture;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, picture.width, picture.height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFOHEADER header = Header24(picture.width, picture.height);
  picture.stride = ((picture.width * 3 + 3) / 4) * 4;
  picture.pixels.resize(static_cast<size_t>(picture.stride) * picture.height);
  ::GetDIBits(memory, bitmap, 0, picture.height, picture.pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

// True when neither the window nor any window inside it still waits for a paint.
inline bool Painted(HWND window) {
  if (!::IsWindowVisible(window) || ::GetUpdateRect(window, nullptr, FALSE)) return false;
  bool pending = false;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        if (::IsWindowVisible(child) && ::GetUpdateRect(child, nullptr, FALSE)) {
          *reinterpret_cast<bool*>(param) = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return !pending;
}

inline size_t DistinctColours(const Picture& picture, size_t enough) {
  std::set<unsigned> colours;
  for (int y = 0; y < picture.height; ++y) {
    const unsigned char* row = picture.pixels.data() + static_cast<size_t>(y) * picture.stride;
    for (int x = 0; x < picture.width; ++x) {
      colours.insert(row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16));
      if (colours.size() >= enough) return colours.size();
    }
  }
  return colours.size();
}

}  // namespace screenshot_detail

// Copies the screen rectangle of the window (nullptr: the whole screen) into a BMP file in the
// artifacts folder. It first waits (up to the time-out) until the window and its controls have
// no paint pending and two pictures in a row agree, so the picture shows the painted window.
// The result is ok when the picture has a size and is not blank, whether or not it was saved.
inline ScreenshotResult SaveScreenshot(HWND window, const std::wstring& name,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  using namespace screenshot_detail;
  ScreenshotResult result;
  if (window && !::IsWindow(window)) {
    result.problem = "no such window";
    return result;
  }
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto rectNow = [&] {
    RECT rect{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (window) ::GetWindowRect(window, &rect);
    return rect;
  };
  // A window of this thread paints only when asked here (nobody pumps while we wait); another
  // thread's or process's window paints in its own loop.
  const bool ours = window && ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId();
  while (window && !Painted(window) && std::chrono::steady_clock::now() < end) {
    if (ours) ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (!Painted(window)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (window && !Painted(window)) result.problem = "the window did not finish painting; ";
  // What another process painted reaches the screen a little later: take pictures until two agree.
  Picture picture = Capture(rectNow());
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Picture again = Capture(rectNow());
    const bool same = again.width == picture.width && again.height == picture.height && again.pixels == picture.pixels;
    picture = std::move(again);
    if (same || std::chrono::steady_clock::now() >= end) break;
  }
  result.width = picture.width;
  result.height = picture.height;
  if (picture.width <= 0 || picture.height <= 0) {
    result.problem += "empty picture";
    return result;
  }
  // A painted window has at least a face, a frame or text, and an edge: a blank one has one colour.
  if (DistinctColours(picture, 4) < 4) {
    result.problem += "blank picture (" + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ")";
    return result;
  }
  result.ok = result.problem.empty();

  const std::wstring dir = ArtifactsDir();
  if (dir.empty()) return result;
  const BITMAPINFOHEADER header = Header24(picture.width, picture.height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.pixels.size());
  const std::wstring path = dir + L"\\" + name + L".bmp";
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) {
    result.ok = false;
    result.problem += "cannot write the picture";
    return result;
  }
  std::fwrite(&file, sizeof(file), 1, out);
  std::fwrite(&header, sizeof(header), 1, out);
  std::fwrite(picture.pixels.data(), 1, picture.pixels.size(), out);
  std::fclose(out);
  return result;
}
