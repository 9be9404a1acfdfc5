#include "ui/SnoozeDlg.h"

#include "res/resource.h"
#include "ui/Messages.h"

namespace {

constexpr int kStopFontTenths = 60;     // 6 point
constexpr int kSnoozeFontTenths = 200;  // 20 point

}  // namespace

CSnoozeDlg::CSnoozeDlg(fw::CWnd* parent, bool snoozeEnabled)
    : fw::CDialog(IDD_SNOOZE, parent), m_snoozeEnabled(snoozeEnabled) {}

void CSnoozeDlg::DoDataExchange(fw::CDataExchange* dx) { fw::DDX_Control(dx, IDC_STOP, m_stopButton); }

BOOL CSnoozeDlg::OnInitDialog() {
  fw::CDialog::OnInitDialog();
  m_dpi.Attach(m_hWnd);
  MakeFonts(m_dpi.Dpi());
  ::EnableWindow(GetDlgItem(IDOK), m_snoozeEnabled);
  // Sleepy users must find it over whatever application had the focus.
  SetFocus();
  SetForegroundWindow();
  // Enter snoozes from the Snooze button. Without snoozing the focus stays on the window, so
  // Enter does nothing and only a deliberate Tab to Stop (then Space or Enter) ends it.
  if (m_snoozeEnabled) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(IDOK)), TRUE);
  return FALSE;
}

void CSnoozeDlg::MakeFonts(UINT dpi) {
  // The window's own DPI, not the system's: on a monitor of another scaling the text keeps its size.
  fw::CFont small, big;
  small.CreateFontIndirect(PointFontAt(kStopFontTenths, L"Arial", dpi));
  big.CreateFontIndirect(PointFontAt(kSnoozeFontTenths, L"Arial", dpi));
  m_stopButton.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(small.GetSafeHandle()), TRUE);
  SendDlgItemMessageW(m_hWnd, IDOK, WM_SETFONT, reinterpret_cast<WPARAM>(big.GetSafeHandle()), TRUE);
  // The buttons hold the new ones now: the old ones can go.
  m_smallFont = std::move(small);
  m_bigFont = std::move(big);
}

LRESULT CSnoozeDlg::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  MakeFonts(m_dpi.OnDpiChanged(m_hWnd, wParam, lParam, [this] { Default(); }));
  return 0;
}

BOOL CSnoozeDlg::CreateModeless(HWND answerTo) {
  m_answerTo = answerTo;
  if (!Create(IDD_SNOOZE, m_pParentWnd)) return FALSE;
  ShowWindow(SW_SHOW);
  // Sleepy users must find it over whatever application had the focus.
  SetForegroundWindow();
  return TRUE;
}

void CSnoozeDlg::Answer(int answer) {
  if (!m_answerTo) {
    EndDialog(answer);
    return;
  }
  // A second click before the window closes is no second answer.
  if (m_answered) return;
  m_answered = true;
  ::PostMessageW(m_answerTo, WM_WAKE_ANSWER, static_cast<WPARAM>(answer), 0);
}

void CSnoozeDlg::OnOK() {
  // Enter reaches here even while the Snooze button is greyed; only an enabled Snooze snoozes.
  if (!m_snoozeEnabled) return;
  Answer(IDOK);
}

void CSnoozeDlg::OnStop() { Answer(IDCANCEL); }

// Escape and close requests must not end the wake-up: only the two buttons do.
void CSnoozeDlg::OnCancel() {}

const fw::MessageMap* CSnoozeDlg::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CSnoozeDlg>(fw::CDialog::GetMessageMap())
                                        .Control(BN_CLICKED, IDC_STOP, &CSnoozeDlg::OnStop)
                                        .Message(WM_DPICHANGED, &CSnoozeDlg::OnDpiChanged)
                                        .Build();
  return &map;
}
