#include "ui/SnoozeDlg.h"

#include "res/resource.h"

namespace {

constexpr int kStopFontTenths = 60;     // 6 point
constexpr int kSnoozeFontTenths = 200;  // 20 point

}  // namespace

CSnoozeDlg::CSnoozeDlg(fw::CWnd* parent, bool snoozeEnabled)
    : fw::CDialog(IDD_SNOOZE, parent), m_snoozeEnabled(snoozeEnabled) {}

void CSnoozeDlg::DoDataExchange(fw::CDataExchange* dx) { fw::DDX_Control(dx, IDC_STOP, m_stopButton); }

BOOL CSnoozeDlg::OnInitDialog() {
  fw::CDialog::OnInitDialog();
  m_smallFont.CreatePointFont(kStopFontTenths, L"Arial");
  m_stopButton.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_smallFont.GetSafeHandle()), TRUE);
  m_bigFont.CreatePointFont(kSnoozeFontTenths, L"Arial");
  SendDlgItemMessageW(m_hWnd, IDOK, WM_SETFONT, reinterpret_cast<WPARAM>(m_bigFont.GetSafeHandle()), TRUE);
  ::EnableWindow(GetDlgItem(IDOK), m_snoozeEnabled);
  // Sleepy users must find it over whatever application had the focus.
  SetFocus();
  SetForegroundWindow();
  return TRUE;
}

void CSnoozeDlg::OnOK() {
  // Enter reaches here even while the Snooze button is greyed; only an enabled Snooze snoozes.
  if (!m_snoozeEnabled) return;
  fw::CDialog::OnOK();
}

void CSnoozeDlg::OnStop() { EndDialog(IDCANCEL); }

// Escape and close requests must not end the wake-up: only the two buttons do.
void CSnoozeDlg::OnCancel() {}

const fw::MessageMap* CSnoozeDlg::GetMessageMap() const {
  static const fw::MessageMap map =
      fw::MapOf<CSnoozeDlg>(fw::CDialog::GetMessageMap()).Control(BN_CLICKED, IDC_STOP, &CSnoozeDlg::OnStop).Build();
  return &map;
}
