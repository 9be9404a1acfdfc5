// The hidden main frame on a real message loop, with its shell calls and message boxes watched
// and time in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "res/resource.h"
#include "support/FakeClock.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModalScript.h"
#include "support/ScratchRegistry.h"
#include "support/TrayShellRecorder.h"

enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };
inline const std::wstring kSettingsPath = L"Software\\Brackenfold\\Rousely";
inline const std::wstring kRunPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

inline std::vector<std::uint8_t> AlarmBytes(std::initializer_list<AlarmEntry> alarms) { return EncodeAlarms(alarms); }

// Which of the two tray pictures an icon is: the centre pixel's stronger channel.
inline char IconColour(HICON icon) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return '?';
  fw::UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = bitmap.bmWidth;
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  HDC screen = ::GetDC(nullptr);
  ::GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  const std::uint32_t centre = pixels[pixels.size() / 2 + bitmap.bmWidth / 2];
  const int red = (centre >> 16) & 0xff, green = (centre >> 8) & 0xff;
  // The warning variant carries an amber sign in its bottom-right corner.
  const std::uint32_t corner = pixels[(bitmap.bmHeight * 7 / 8) * bitmap.bmWidth + bitmap.bmWidth * 13 / 16];
  const int cornerRed = (corner >> 16) & 0xff, cornerGreen = (corner >> 8) & 0xff, cornerBlue = corner & 0xff;
  if (cornerRed > 200 && cornerGreen > 140 && cornerBlue < 80) return 'W';
  return red > green ? 'R' : 'G';
}

// The tray icon's callback as the shell sends it, in the layout the icon's version asked for:
// version 4 puts the event and the icon's id in lParam and the point of the event in wParam.
struct TrayCallbackParams {
  WPARAM wParam;
  LPARAM lParam;
};
inline TrayCallbackParams TrayCallback(const CSystemTray& tray, UINT event, POINT at = {}, UINT id = IDI_TRAY_ICON_ID) {
  if (tray.m_bVersion4)
    return {MAKEWPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)), static_cast<LPARAM>(MAKELONG(event, id))};
  return {id, static_cast<LPARAM>(event)};
}
// The event that opens the menu: a right click, or Shift+F10 or the menu key under version 4.
inline UINT MenuEvent(const CSystemTray& tray) { return tray.m_bVersion4 ? WM_CONTEXTMENU : WM_RBUTTONUP; }

// The width of an icon in pixels.
inline int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return 0;
  fw::UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
  BITMAP bitmap{};
  ::GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap);
  return bitmap.bmWidth;
}

// What the pre-flight seams answer; by default nothing is wrong, so tests about other things
// see today's tooltip and icons.
struct FakePreflight {
  bool playerRegistered = true;
  PlaylistState playlist = PlaylistState::kUnknown;
  AudioOutput output = AudioOutput::kUnknown;
  int playlistLookups = 0;
  // The music sources of the user's own: what each lists (by path; listed when not named), and
  // whether Media Foundation is there.
  std::map<std::wstring, MusicListing> sources;
  bool decoder = true;
  std::vector<std::wstring> sourcesLooked;

};

// Waits (without dispatching anything) for a posted message of one kind and takes it.
inline bool WaitForPosted(HWND window, UINT message, DWORD timeoutMs = 5000) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  while (::GetTickCount() - start < timeoutMs) {
    if (::PeekMessageW(&msg, window, message, message, PM_REMOVE)) return true;
    ::Sleep(5);
  }
  return false;
}

// Takes the frame's posted messages of one kind off the queue and counts them.
inline int TakePosted(HWND window, UINT message, WPARAM* lastWParam = nullptr) {
  int count = 0;
  MSG msg;
  while (::PeekMessageW(&msg, window, message, message, PM_REMOVE)) {
    ++count;
    if (lastWParam) *lastWParam = msg.wParam;
  }
  return count;
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    // What every profile has; the settings key itself is the program's to make.
    ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
    ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 1);
    // Told at an earlier start where the icon is; the tests of that note clear it.
    ScratchRegistry::SetDword(kSettingsPath, L"TrayHintShown", 1);
    // A playlist was picked: without one the tray warns before every alarm.
    ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"Morning");
  }

  void TearDown() override { Stop(); }

  // Destroys the frame (which deletes itself) and clears what its end leaves in the queue.
  void Stop() {
    if (::IsWindow(m_frameWindow)) ::DestroyWindow(m_frameWindow);
    m_frame = nullptr;
    m_frameWindow = nullptr;
    if (fw::GetApp()) fw::GetApp()->m_pMainWnd = nullptr;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  CMainFrame& Start() {
    m_frame = new CMainFrame(m_clock, m_input);  // owned by its window from LoadFrame on
    m_frame->SetPowerControl(m_power);
    if (m_alarmSound) m_frame->SetAlarmSound(*m_alarmSound);
    if (m_playerDeadlines) m_frame->SetPlayerDeadlines(*m_playerDeadlines);
    EXPECT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE));
    m_frameWindow = m_frame->m_hWnd;
    m_frame->SetPlayerRegisteredCheck([this] { return m_preflight.playerRegistered; });
    m_frame->SetPlaylistCheck([this](const PlaylistIds&, const std::wstring&) {
      ++m_preflight.playlistLookups;
      return m_preflight.playlist;
    });
    m_frame->SetAudioOutputCheck([this] { return m_preflight.output; });
    m_frame->SetMusicSourceChecks(
        [this](const MusicSourceSpec& source) {
          m_preflight.sourcesLooked.push_back(source.path);
          const auto found = m_preflight.sources.find(source.path);
          return found == m_preflight.sources.end() ? MusicListing::kListed : found->second;
        },
        [this] { return m_preflight.decoder; });
    m_frame->SetWakeCheck([this] { return m_wake; });
    m_frame->StartUp();
    // StartUp has left the first minute check to the frame's timer; it runs here, as the loop
    // would run it.
    RunMinuteChecks();
    EXPECT_TRUE(m_frame->Timers().Has(kMinuteCheckTimer)) << "the next minute's check is set";
    return *m_frame;
  }

  // Fires what the frame's timer found due (the minute check among it), as the frame's loop
  // would: the fake clock has the timer's message posted when the test moves it.
  void RunMinuteChecks() {
    MSG msg;
    while (::PeekMessageW(&msg, m_frameWindow, WM_TIMER, WM_TIMER, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // Waits for a message of one kind that a check posts, running the frame's timer as it fires
  // and nothing else, and takes it.
  bool WaitForCheckPosting(UINT message, DWORD timeoutMs = 5000) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (::GetTickCount() - start < timeoutMs) {
      RunMinuteChecks();
      if (::PeekMessageW(&msg, m_frameWindow, message, message, PM_REMOVE)) return true;
      ::Sleep(5);
    }
    return false;
  }

  std::wstring Tip() const {
    for (auto it = m_shell.calls.rbegin(); it != m_shell.calls.rend(); ++it)
      if (it->flags & NIF_TIP) return it->tip;
    return L"";
  }
  std::vector<std::wstring> Balloons() const {
    std::vector<std::wstring> texts;
    for (const ShellCall& call : m_shell.calls)
      if (call.flags & NIF_INFO) texts.push_back(call.balloon);
    return texts;
  }
  char IconShown() const {
    for (auto it = m_shell.calls.rbegin(); it != m_shell.calls.rend(); ++it)
      if (it->flags & NIF_ICON) return IconColour(it->icon);
    return '?';
  }
  UINT MenuState(UINT id) const { return ::GetMenuState(m_frame->Tray().m_menu.GetSafeHmenu(), id, MF_BYCOMMAND); }
  // Sends one of the tray's own messages (a rebuilt taskbar, its retry timer, a setting change).
  LRESULT SendToTray(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_frame->Tray().m_hWnd, message, wParam, lParam);
  }

  // No WAKE UP window, and the player has done all it was asked (or the frame is gone).
  bool Settled() const {
    return !::IsWindow(m_frameWindow) || (!m_frame->WakeUpWindow() && m_frame->PlayerSettled());
  }
  // A snooze as the user makes one: Test Launch rings, and the WAKE UP window's Snooze answers
  // at once. The snooze rings the snooze time after the clock's now.
  void SnoozeNow() {
    m_frame->SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
    const HWND wakeUp = m_frame->WakeUpWindow();
    ASSERT_NE(nullptr, wakeUp) << "Test Launch showed no WAKE UP window";
    ::SendMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, IDOK)));
    ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
    ASSERT_TRUE(m_frame->Snoozing());
  }

  ScratchRegistry m_registry;
  WakeAnswers m_wake;  // what the power API answers: by default a computer that wakes
  FakeClock m_clock{LocalTimeOn(Mon, 6, 0)};
  FakeInput m_input;
  FakePower m_power;
  FakePreflight m_preflight;
  ShellRecorder m_shell;
  MessageBoxRecorder m_boxes;
  CMainFrame* m_frame = nullptr;
  HWND m_frameWindow = nullptr;
  AlarmSound* m_alarmSound = nullptr;  // given to the frame before StartUp when set
  std::optional<PlayerDeadlines> m_playerDeadlines;  // likewise
};
