#include "framework/Dialog.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/Controls.h"
#include "framework/ModalLoops.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace fw {

namespace {

// The dialog CreateFromTemplate is making on this thread: bound at its dialog procedure's
// first message, which comes before WM_INITDIALOG.
thread_local CDialog* t_creatingDialog = nullptr;

constexpr wchar_t kInitDataType[] = L"CONTROLINIT";

bool IsClass(HWND window, const wchar_t* name) {
  wchar_t className[32] = {};
  ::GetClassNameW(window, className, 32);
  return ::lstrcmpiW(className, name) == 0;
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (!item || !control.SubclassWindow(item))
    throw std::runtime_error("DDX_Control: control " + std::to_string(id) + " cannot be attached");
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (!m_hWnd) return;
  HWND window = m_hWnd;
  ::SetWindowLongPtrW(window, DWLP_USER, 0);
  UnsubclassWindow();
  ::DestroyWindow(window);
}

const MessageMap* CDialog::GetMessageMap() const {
  static const MessageMap map =
      MapOf<CDialog>(CWnd::GetMessageMap()).Command(IDOK, &CDialog::OnOK).Command(IDCANCEL, &CDialog::OnCancel);
  return &map;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM) {
  auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (!dialog) {
    dialog = t_creatingDialog;
    if (!dialog || dialog->m_hWnd) return FALSE;
    t_creatingDialog = nullptr;
    // From here every message comes through the framework's procedure first, and Default()
    // hands it back to the dialog manager, which calls this procedure again.
    ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    dialog->SubclassWindow(window);
  }
  if (message != WM_INITDIALOG) return FALSE;
  try {
    return dialog->OnInitDialog();
  } catch (...) {
    ReportException(window, message, std::current_exception());
    return TRUE;
  }
}

HWND CDialog::CreateFromTemplate(HWND owner) {
  EnsureCommonControls();  // the templates use trackbars, up-down controls and themed buttons
  CDialog* const previous = std::exchange(t_creatingDialog, this);
  HWND window =
      ::CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(m_nIDTemplate), owner, &CDialog::DialogProc, 0);
  t_creatingDialog = previous;
  if (window && m_hWnd != window) {
    // Not bound (no message reached the dialog procedure): nothing of ours can run it.
    ::DestroyWindow(window);
    return nullptr;
  }
  // A system-modal template means a topmost window; not every system makes it one by itself.
  if (window && (GetStyle() & DS_SYSMODAL) && !(GetExStyle() & WS_EX_TOPMOST))
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return window;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (m_hWnd) return FALSE;
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  m_inModalLoop = false;
  return CreateFromTemplate(parent ? parent->m_hWnd : nullptr) != nullptr;
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd) return -1;
  // The program is closing: the dialog ends before it begins, as if cancelled.
  if (ClosePending()) return IDCANCEL;
  ModalLoopScope scope([this] { EndDialog(IDCANCEL); });
  // The owner: the parent's top-level window, else the main window's last active pop-up.
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  const bool explicitParent = owner != nullptr;
  if (!owner) {
    CWinApp* app = GetApp();
    owner = (app && app->m_pMainWnd) ? app->m_pMainWnd->m_hWnd : nullptr;
  }
  while (owner && (::GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  if (owner && !explicitParent) owner = ::GetLastActivePopup(owner);

  const bool disableOwner = owner && ::IsWindowEnabled(owner);
  m_inModalLoop = true;
  m_endModal = false;
  m_nModalResult = -1;
  if (!CreateFromTemplate(owner)) {
    m_inModalLoop = false;
    return -1;
  }
  // Disabled only now, so that a template that fails leaves the owner as it was.
  if (disableOwner) ::EnableWindow(owner, FALSE);
  if (!m_endModal && m_hWnd && !IsWindowVisible()) {
    ShowWindow(SW_SHOWNORMAL);
    UpdateWindow();
  }

  MSG msg{};
  while (!m_endModal && m_hWnd) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The application is quitting: end the dialog and leave the quit for the outer loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    ProcessMessage(msg);
  }

  // Hidden before the owner is enabled again, so activation goes back to the owner.
  if (m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  if (disableOwner) ::EnableWindow(owner, TRUE);
  if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
  if (m_hWnd) DestroyWindow();
  m_inModalLoop = false;
  return m_nModalResult;
}

void CDialog::EndDialog(int result) {
  if (m_inModalLoop) {
    m_nModalResult = result;
    m_endModal = true;
    // Wakes the loop if the end comes from outside a message it is handling.
    if (m_hWnd) PostMessage(WM_NULL);
  } else if (m_hWnd) {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  ExecuteDlgInit(m_nIDTemplate);
  if (!UpdateData(FALSE)) {
    EndDialog(-1);
    return FALSE;
  }
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  if (!m_hWnd) return FALSE;
  CDataExchange dx(this, saveAndValidate != FALSE);
  try {
    DoDataExchange(&dx);
  } catch (...) {
    ReportException(m_hWnd, WM_NULL, std::current_exception());
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST || !m_hWnd) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  return ::IsDialogMessageW(m_hWnd, msg);
}

bool CDialog::OnCmdMsg(UINT id, int code, CCmdUI* pUpdate) {
  if (CWnd::OnCmdMsg(id, code, pUpdate)) return true;
  // Only commands and their update/query go on to the application, no control notifications.
  if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI && code != CN_QUERY_HANDLER) return false;
  CWinApp* app = GetApp();
  return app && app->OnCmdMsg(id, code, pUpdate);
}

BOOL CDialog::ExecuteDlgInit(UINT templateId) {
  HINSTANCE module = ResourceInstance();
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(templateId), kInitDataType);
  if (!info) return TRUE;
  HGLOBAL loaded = ::LoadResource(module, info);
  const auto* data = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
  const DWORD size = ::SizeofResource(module, info);
  if (!data) return FALSE;
  // Records: WORD control id, then the item's text as UTF-16 with its terminating zero; a zero
  // id ends the list.
  DWORD offset = 0;
  while (offset + sizeof(WORD) <= size) {
    WORD id;
    std::memcpy(&id, data + offset, sizeof(WORD));
    offset += sizeof(WORD);
    if (id == 0) return TRUE;
    std::wstring text;
    for (;;) {
      if (offset + sizeof(wchar_t) > size) return FALSE;
      wchar_t c;
      std::memcpy(&c, data + offset, sizeof(wchar_t));
      offset += sizeof(wchar_t);
      if (c == L'\0') break;
      text.push_back(c);
    }
    HWND control = GetDlgItem(id);
    if (!control) return FALSE;
    if (IsClass(control, L"ComboBox"))
      ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    else if (IsClass(control, L"ListBox"))
      ::SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    else
      ::SetWindowTextW(control, text.c_str());
  }
  return TRUE;
}

}  // namespace fw
