// A configuration dialog on a scratch registry, with a plain window standing in for the frame.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"
#include "ui/Messages.h"
#include "settings/Settings.h"
#include "support/EnglishDayNames.h"
#include "support/ScratchRegistry.h"
#include "ui/ConfigDlg.h"

inline const std::wstring kSettingsPath = L"Software\\Brackenfold\\Rousely";
inline const std::wstring kRunPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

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

  // The frame's first Configure command: make the dialog, load it, show it.
  CConfigDlg& Open() {
    m_dialog = std::make_unique<CConfigDlg>(OpenSettingsKey(), &m_frame);
    Configure();
    return *m_dialog;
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
  std::vector<std::wstring> Items(int id) const { return ComboItems(Item(id)); }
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
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, EncodeAlarms(alarms));
  }
  static std::optional<RawValue> Stored(const wchar_t* name) { return ScratchRegistry::ReadRaw(kSettingsPath, name); }
  static RawValue Dword(std::uint32_t value) { return {REG_DWORD, DwordBytes(value)}; }

  ScratchRegistry m_scratch;
  MessageBoxRecorder m_boxes;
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
