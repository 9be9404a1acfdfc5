// A configuration dialog on a scratch registry, with a plain window standing in for the frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"
#include "ui/Messages.h"
#include "res/resource.h"
#include "settings/Settings.h"
#include "support/EnglishDayNames.h"
#include "support/ProgramSettings.h"
#include "support/ScratchRegistry.h"
#include "ui/ConfigDlg.h"

// Stands in for the dialog's player thread: takes its questions for the playlists and answers
// them when the test says, from a thread of its own as the player's would. With `automatic` set
// every question is answered at once with it.
class HeldPlaylists : public std::enable_shared_from_this<HeldPlaylists> {
 public:
  static std::shared_ptr<HeldPlaylists> Make() { return std::shared_ptr<HeldPlaylists>(new HeldPlaylists); }

  PlaylistLookups Lookups() {
    return [self = shared_from_this()](PlaylistLookup::Teller tell) -> std::unique_ptr<PlaylistLookup> {
      std::lock_guard lock(self->m_mutex);
      self->m_tell = std::move(tell);
      ++self->m_made;
      return std::make_unique<Lookup>(self);
    };
  }

  std::vector<std::uint32_t> Asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
  }
  int Made() const {
    std::lock_guard lock(m_mutex);
    return m_made;
  }
  int Ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
  }
  // Look-ups told that their dialog's window has gone, and the thread the last was told on.
  int Closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
  }
  std::thread::id ClosedOn() const {
    std::lock_guard lock(m_mutex);
    return m_closedOn;
  }

  // Answers a question (the last one asked unless told), on another thread; returns once told.
  void Answer(PlayerOutcome outcome, std::vector<std::wstring> names = {}, std::vector<PlaylistIds> ids = {},
              std::optional<std::uint32_t> id = std::nullopt) {
    PlaylistLookup::Teller tell;
    PlaylistAnswer answer{0, outcome, std::move(names), std::move(ids)};
    {
      std::lock_guard lock(m_mutex);
      tell = m_tell;
      answer.id = id ? *id : (m_asked.empty() ? 0 : m_asked.back());
    }
    if (tell) std::thread([&] { tell(std::move(answer)); }).join();
  }

  std::optional<PlaylistAnswer> automatic;

 private:
  HeldPlaylists() = default;

  class Lookup final : public PlaylistLookup {
   public:
    explicit Lookup(std::shared_ptr<HeldPlaylists> held) : m_held(std::move(held)) {}
    // The teller stays with the test: an answer may still come after the dialog has gone.
    ~Lookup() override {
      std::lock_guard lock(m_held->m_mutex);
      ++m_held->m_ended;
    }
    void Closing() override {
      std::lock_guard lock(m_held->m_mutex);
      ++m_held->m_closed;
      m_held->m_closedOn = std::this_thread::get_id();
    }
    void Ask(std::uint32_t id) override {
      std::optional<PlaylistAnswer> now;
      PlaylistLookup::Teller tell;
      {
        std::lock_guard lock(m_held->m_mutex);
        m_held->m_asked.push_back(id);
        now = m_held->automatic;
        tell = m_held->m_tell;
      }
      if (now && tell) {
        now->id = id;
        tell(std::move(*now));
      }
    }

   private:
    std::shared_ptr<HeldPlaylists> m_held;
  };

  mutable std::mutex m_mutex;
  PlaylistLookup::Teller m_tell;
  std::vector<std::uint32_t> m_asked;
  int m_made = 0;
  int m_ended = 0;
  int m_closed = 0;
  std::thread::id m_closedOn;
};

class ConfigDialogFixture {
 public:
  // The state the frame leaves before its first Configure: defaults written, Run key there.
  ConfigDialogFixture() {
    DayNames::InstallForTesting(EnglishDayNames());
    // A profile has these keys long before the program first runs.
    ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
    RegKey settings = OpenSettingsKey();
    WriteMissingDefaults(settings);
    EnsureRunKey();
    m_frame.CreateEx(0, nullptr, L"Rousely test frame", WS_OVERLAPPED, 0, 0, 120, 80, nullptr, nullptr);
    // A reload that a pump has already handed to the frame still counts.
    ::SetPropW(m_frame.m_hWnd, kFixtureProp, this);
    m_frameProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(m_frame.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingFrameProc)));
  }
  virtual ~ConfigDialogFixture() {
    m_dialog.reset();
    m_frame.DestroyWindow();
    DayNames::Destroy();
  }

  // The frame's first Configure command: make the dialog, load it, show it. Playlists answered
  // at once (by default: no iTunes) are in place when it returns.
  CConfigDlg& Open() {
    m_dialog = std::make_unique<CConfigDlg>(OpenSettingsKey(), &m_frame, m_lookups);
    Configure();
    if (!m_holdingPlaylists) WaitForPlaylists();
    return *m_dialog;
  }
  // The test answers the dialog's questions itself (HeldPlaylists::Answer), when it wants.
  void HoldPlaylists() {
    m_playlists->automatic.reset();
    m_holdingPlaylists = true;
  }
  // Until the dialog has its last question's answer (true), or the time is up.
  bool WaitForPlaylists(DWORD milliseconds = 20000) {
    const bool answered =
        fw::PumpMessagesUntil([this] { return m_dialog && !m_dialog->LookingForPlaylists(); }, milliseconds);
    Pump();
    return answered;
  }
  // Every later Configure command.
  void Configure() {
    m_dialog->LoadSettings();
    m_dialog->ShowWindow(SW_SHOW);
    Pump();
  }

  HWND Dialog() const { return m_dialog->m_hWnd; }
  HWND Item(int id) const { return ::GetDlgItem(Dialog(), id); }
  void Click(int id) { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }
  bool Checked(int id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
  std::wstring Text(int id) const { return WindowText(Item(id)); }
  void SetText(int id, const wchar_t* text) { ::SetWindowTextW(Item(id), text); }
  // What a user's pick in a drop-down list does: the selection, then the notification.
  void Choose(int id, int index) {
    ::SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
  }
  // The items of a list; of the two playlist lists, what comes before the two pick entries
  // that end them (AllItems: with them).
  std::vector<std::wstring> Items(int id) const {
    std::vector<std::wstring> items = ComboItems(Item(id));
    const bool playlists = id == IDC_PLAYLIST || id == IDC_ALARM_PLAYLIST;
    if (playlists && items.size() >= 2 && items[items.size() - 2] == kPickMusicItem &&
        items.back() == kPickPlaylistFileItem)
      items.resize(items.size() - 2);
    return items;
  }
  std::vector<std::wstring> AllItems(int id) const { return ComboItems(Item(id)); }
  int Selection(int id) const { return ComboSelection(Item(id)); }
  int SliderPos() const { return static_cast<int>(::SendMessageW(Item(1007), TBM_GETPOS, 0, 0)); }

  // Reload messages waiting for the frame; taken off its queue.
  int PostedReloads() {
    int count = 0;
    MSG message;
    while (::PeekMessageW(&message, m_frame.m_hWnd, WM_SETTINGS_CHANGED, WM_SETTINGS_CHANGED, PM_REMOVE)) ++count;
    return count + std::exchange(m_reloadsHandled, 0);
  }

  static void StoreAlarms(const std::vector<AlarmEntry>& alarms) {
    SetSetting(L"Alarms", REG_BINARY, EncodeAlarms(alarms));
  }
  static std::optional<RawValue> Stored(const wchar_t* name) { return ReadSetting(name); }
  static RawValue Dword(std::uint32_t value) { return {REG_DWORD, DwordBytes(value)}; }

  ScratchRegistry m_scratch;
  MessageBoxRecorder m_boxes;
  // The dialog's look-ups: held by the test, answered as no iTunes at once unless it says else.
  std::shared_ptr<HeldPlaylists> m_playlists = [] {
    auto held = HeldPlaylists::Make();
    held->automatic = PlaylistAnswer{0, PlayerOutcome::kFailed, {}, {}};
    return held;
  }();
  PlaylistLookups m_lookups = m_playlists->Lookups();
  bool m_holdingPlaylists = false;
  fw::CWnd m_frame;
  WNDPROC m_frameProc = nullptr;
  int m_reloadsHandled = 0;
  std::unique_ptr<CConfigDlg> m_dialog;

 private:
  static constexpr wchar_t kFixtureProp[] = L"RouselyConfigDialogFixture";
  static LRESULT CALLBACK CountingFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<ConfigDialogFixture*>(::GetPropW(window, kFixtureProp));
    if (message == WM_SETTINGS_CHANGED && self) {
      ++self->m_reloadsHandled;
      return 0;
    }
    if (message == WM_NCDESTROY) ::RemovePropW(window, kFixtureProp);
    return self && self->m_frameProc ? ::CallWindowProcW(self->m_frameProc, window, message, wParam, lParam)
                                     : ::DefWindowProcW(window, message, wParam, lParam);
  }
};
