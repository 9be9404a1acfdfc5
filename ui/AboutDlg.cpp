/*
 * Runs the about box: it shows the program's icon and a donation button, both sized for the
 * window's DPI, and hands the donation page's address to the shell on a click. The message map
 * routes that click and DPI changes to the dialog's handlers. The address is built afresh for each
 * click, and opening it passes through one process-wide handler that can be swapped.
 */
#include "ui/AboutDlg.h"

#include <shellapi.h>

#include <utility>

#include "res/resource.h"

namespace {

ShellOpenHandler& CurrentShellOpen() {
  static ShellOpenHandler handler;
  return handler;
}

void ShellOpen(HWND owner, const std::wstring& verb, const std::wstring& file, int show) {
  // An empty std::function tests false, so with no handler installed the call falls through to the
  // real shell.
  if (const ShellOpenHandler& handler = CurrentShellOpen()) {
    handler(owner, verb, file, show);
    return;
  }
  // Whether a browser came up is not ours to report: the box simply stays open.
  ::ShellExecuteW(owner, verb.c_str(), file.c_str(), nullptr, nullptr, show);
}

}  // namespace

std::wstring DonationAddress() {
  const std::wstring host = L"" ROUSELY_PAYMENT_HOST;
  std::wstring payee;
  // Only the at sign is escaped, so "a@b" becomes "a%40b"; every other character goes into the
  // address unchanged.
  for (const wchar_t c : std::wstring(L"" ROUSELY_PAYEE_EMAIL)) {
    if (c == L'@')
      payee += L"%40";
    else
      payee += c;
  }
  return L"https://" + host + L"/xclick/business=" + payee +
         L"&no_shipping=1&item_name=Donation%20to%20Rousely!&no_note=1&tax=0&currency_code=USD";
}

ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler) {
  // Handing the returned handler back to this function restores the earlier state.
  return std::exchange(CurrentShellOpen(), std::move(handler));
}

CAboutDlg::CAboutDlg(fw::CWnd* parent) : fw::CDialog(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

BOOL CAboutDlg::OnInitDialog() {
  // The base is not run: its data exchange would attach the donation button before AutoLoad.
  m_dpi.Attach(m_hWnd);
  m_donateButton.AutoLoad(IDC_DONATE, this);
  // AutoLoad sizes the button to its bitmap's pixels; above 100 % it grows with the dialog.
  RECT button{};
  ::GetWindowRect(m_donateButton.m_hWnd, &button);
  // MulDiv rounds to the nearest pixel: at 150 %, a width of 101 gives 151.5 and becomes 152.
  const auto scaled = [this](LONG pixels) {
    return ::MulDiv(static_cast<int>(pixels), static_cast<int>(m_dpi.Dpi()), static_cast<int>(kDefaultDpi));
  };
  m_donateButton.SetWindowPos(nullptr, 0, 0, scaled(button.right - button.left), scaled(button.bottom - button.top),
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_donateButton.SetTipText(fw::LoadStringRes(IDS_TIP_DONATE).c_str(), TRUE);
  ShowIcon();
  return TRUE;
}

void CAboutDlg::ShowIcon() {
  constexpr int kIconSizeAt100 = 32;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    fw::UniqueIcon icon = LoadIconForDpi(IDR_MAINFRAME, kIconSizeAt100, m_dpi.Dpi());
    // When loading fails, the control and m_icon both keep the icon they had.
    if (!icon) return;
    ::SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
    m_icon = std::move(icon);  // the control shows the new one: the old can go
    return;
  }
}

LRESULT CAboutDlg::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  // m_dpi takes the message first, because ShowIcon picks the icon's size from m_dpi.Dpi().
  m_dpi.OnDpiChanged(m_hWnd, wParam, lParam, [this] { Default(); });
  ShowIcon();
  m_donateButton.UpdateTipRect();
  return 0;
}

void CAboutDlg::DoDataExchange(fw::CDataExchange* dx) { fw::DDX_Control(dx, IDC_DONATE, m_donateButton); }

void CAboutDlg::OnDonate() { ShellOpen(m_hWnd, L"open", DonationAddress(), SW_SHOWNORMAL); }

const fw::MessageMap* CAboutDlg::GetMessageMap() const {
  // Built on the first call and then shared by every instance, so it holds member pointers and no
  // object's state.
  static const fw::MessageMap map =
      fw::MapOf<CAboutDlg>(fw::CDialog::GetMessageMap())
          .Control(BN_CLICKED, IDC_DONATE, &CAboutDlg::OnDonate)
          .Message(WM_DPICHANGED, &CAboutDlg::OnDpiChanged)
          .Build();
  return &map;
}
