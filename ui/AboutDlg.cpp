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
  return std::exchange(CurrentShellOpen(), std::move(handler));
}

CAboutDlg::CAboutDlg(fw::CWnd* parent) : fw::CDialog(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

BOOL CAboutDlg::OnInitDialog() {
  // The base is not run: its data exchange would attach the donation button before AutoLoad.
  m_donateButton.AutoLoad(IDC_DONATE, this);
  m_donateButton.SetTipText(fw::LoadStringRes(IDS_TIP_DONATE).c_str(), TRUE);
  return TRUE;
}

void CAboutDlg::DoDataExchange(fw::CDataExchange* dx) { fw::DDX_Control(dx, IDC_DONATE, m_donateButton); }

void CAboutDlg::OnDonate() { ShellOpen(m_hWnd, L"open", DonationAddress(), SW_SHOWNORMAL); }

const fw::MessageMap* CAboutDlg::GetMessageMap() const {
  static const fw::MessageMap map =
      fw::MapOf<CAboutDlg>(fw::CDialog::GetMessageMap()).Control(BN_CLICKED, IDC_DONATE, &CAboutDlg::OnDonate).Build();
  return &map;
}
