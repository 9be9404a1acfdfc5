// CDialog on the program's own templates: the modal loop and its result, the owner while it
// runs, modeless creation, data exchange, OK and Cancel from buttons and keys, initial data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "support/ModalScript.h"
#include "framework/Framework.h"
#include "res/resource.h"

namespace {

// Runs CDialog on real templates, modal and modeless, and checks results, handler counts and
// window state. DoModal blocks the test, so work inside the loop is done by ModalScript steps: a
// step returns false while the dialog is not ready and true once it has acted, leaving what it saw
// in locals that are checked after DoModal returns. The dialogs count calls to their overrides,
// which tells apart paths that end with the same result. The tests share one thread's message
// queue and the framework's close-pending state, so the fixture drains messages around each test,
// and tests that request a close destroy the owner window.
class WakeDialog : public fw::CDialog {
 public:
  explicit WakeDialog(fw::CWnd* parent = nullptr) : fw::CDialog(IDD_SNOOZE, parent) {}

  int initCalls = 0;
  int exchanges = 0;
  int cancels = 0;
  int oks = 0;
  // Lets a test swallow the cancel: OnCancel still counts the call but skips the base class, so
  // the dialog stays up.
  bool cancelDoesNothing = false;
  fw::CButton m_stop;

  BOOL OnInitDialog() override {
    ++initCalls;
    return fw::CDialog::OnInitDialog();
  }
  void DoDataExchange(fw::CDataExchange* dx) override {
    ++exchanges;
    fw::DDX_Control(dx, IDC_STOP, m_stop);
  }
  void OnOK() override {
    ++oks;
    fw::CDialog::OnOK();
  }
  void OnCancel() override {
    ++cancels;
    if (!cancelDoesNothing) fw::CDialog::OnCancel();
  }

 protected:
  const fw::MessageMap* GetMessageMap() const override {
    // Built once on the first call and chained to the base map, so messages without an entry here
    // still reach CDialog's handlers.
    static const fw::MessageMap map =
        fw::MapOf<WakeDialog>(fw::CDialog::GetMessageMap()).Control(BN_CLICKED, IDC_STOP, &WakeDialog::OnStop).Build();
    return &map;
  }
  // Ends the dialog directly and not through OnCancel, so a stop gives IDCANCEL while the cancel
  // count stays 0.
  void OnStop() { EndDialog(IDCANCEL); }
};

// An owner window for the modal tests.
class Owner : public fw::CWnd {
 public:
  Owner() { CreateEx(0, nullptr, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr); }
};

class DialogTest : public ::testing::Test {
 protected:
  // Messages left in the thread's queue by an earlier test could otherwise be taken by this test's
  // loop.
  void SetUp() override { DrainMessages(); }
  void TearDown() override { DrainMessages(); }
};

TEST_F(DialogTest, DoModalReturnsWhatEndDialogWasGiven) {
  Owner owner;
  WakeDialog dialog(&owner);
  bool ownerDisabledWhileUp = false;
  bool visibleWhileUp = false;
  ModalScript steps({[&] {
    // The window does not exist until DoModal has created it, so the step waits for it.
    if (!dialog.m_hWnd) return false;
    ownerDisabledWhileUp = !owner.IsWindowEnabled();
    visibleWhileUp = dialog.IsWindowVisible() != FALSE;
    dialog.EndDialog(42);
    return true;
  }});
  EXPECT_EQ(42, dialog.DoModal());
  EXPECT_TRUE(steps.Done());
  EXPECT_TRUE(ownerDisabledWhileUp);
  EXPECT_TRUE(visibleWhileUp);
  // The owner has to be usable again once the loop is over; a disabled owner would take no input.
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_EQ(nullptr, dialog.m_hWnd);
  EXPECT_EQ(1, dialog.initCalls);
  // Destroyed with the dialog: the control member is free again.
  EXPECT_EQ(nullptr, dialog.m_stop.m_hWnd);
}

TEST_F(DialogTest, ButtonsAndKeysReachTheirHandlers) {
  struct Case {
    const char* what;
    // Acts on the dialog from inside its modal loop. The counts that follow tell the routes apart:
    // Stop, Escape and a close request all give IDCANCEL, but Stop leaves cancels at 0.
    std::function<void(WakeDialog&)> act;
    INT_PTR result;
    int oks;
    int cancels;
  };
  const Case cases[] = {
      {"OK button", [](WakeDialog& d) { ::SendMessageW(d.GetDlgItem(IDOK), BM_CLICK, 0, 0); }, IDOK, 1, 0},
      {"Stop button, mapped by the derived class",
       [](WakeDialog& d) { ::SendMessageW(d.GetDlgItem(IDC_STOP), BM_CLICK, 0, 0); }, IDCANCEL, 0, 0},
      // Keys go through the modal loop: posted to the focused control, pre-translated by the dialog.
      {"Enter", [](WakeDialog& d) { ::PostMessageW(d.GetDlgItem(IDOK), WM_KEYDOWN, VK_RETURN, 0); }, IDOK, 1, 0},
      {"Escape", [](WakeDialog& d) { ::PostMessageW(d.GetDlgItem(IDOK), WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL, 0, 1},
      {"close request", [](WakeDialog& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL, 0, 1},
  };
  for (const Case& c : cases) {
    Owner owner;
    // A new dialog for each case starts the counters at zero.
    WakeDialog dialog(&owner);
    ModalScript steps({[&] {
      // Waits for visibility as well as creation, so the input arrives when the dialog is fully
      // up.
      if (!dialog.m_hWnd || !dialog.IsWindowVisible()) return false;
      c.act(dialog);
      return true;
    }});
    EXPECT_EQ(c.result, dialog.DoModal()) << c.what;
    EXPECT_EQ(c.oks, dialog.oks) << c.what;
    EXPECT_EQ(c.cancels, dialog.cancels) << c.what;
    EXPECT_TRUE(steps.Done()) << c.what;
  }
}

TEST_F(DialogTest, CancelThatDoesNothingKeepsTheDialogUp) {
  Owner owner;
  WakeDialog dialog(&owner);
  dialog.cancelDoesNothing = true;
  bool stillUp = false;
  ModalScript steps({
      [&] {
        if (!dialog.m_hWnd || !dialog.IsWindowVisible()) return false;
        ::PostMessageW(dialog.GetDlgItem(IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      },
      [&] {
        // Holds back the close request until Escape has been counted, so the two cancels are
        // proven one by one.
        if (dialog.cancels < 1) return false;
        dialog.PostMessage(WM_CLOSE);
        return true;
      },
      [&] {
        if (dialog.cancels < 2) return false;
        stillUp = dialog.m_hWnd && dialog.IsWindowVisible();
        // EndDialog bypasses OnCancel, so the count stays at 2 and the result is 7, not IDCANCEL.
        dialog.EndDialog(7);
        return true;
      },
  });
  EXPECT_EQ(7, dialog.DoModal());
  EXPECT_TRUE(steps.Done());
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(2, dialog.cancels);
}

TEST_F(DialogTest, DoModalWithoutTemplateAnswersMinusOne) {
  Owner owner;
  // No template has this id, so creation fails. DoModal must then answer -1 without leaving the
  // owner disabled.
  fw::CDialog dialog(9999, &owner);
  EXPECT_EQ(-1, dialog.DoModal());
  EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(DialogTest, DoModalWithoutParentIsOwnedByTheMainWindow) {
  fw::CWinApp app;
  Owner main;
  app.m_pMainWnd = &main;
  WakeDialog dialog;
  HWND ownerSeen = nullptr;
  ModalScript steps({[&] {
    if (!dialog.m_hWnd) return false;
    // Read while the dialog is up, since the window is gone once DoModal returns. The dialog was
    // given no parent, so the owner can only come from the application's main window.
    ownerSeen = ::GetWindow(dialog.m_hWnd, GW_OWNER);
    dialog.EndDialog(1);
    return true;
  }});
  EXPECT_EQ(1, dialog.DoModal());
  EXPECT_EQ(main.m_hWnd, ownerSeen);
  // Locals are destroyed in reverse order, so the window goes before the application; clearing the
  // pointer keeps it from dangling.
  app.m_pMainWnd = nullptr;
}

TEST_F(DialogTest, QuitDuringTheModalLoopEndsItAndStaysForTheOuterLoop) {
  Owner owner;
  WakeDialog dialog(&owner);
  ModalScript steps({[&] {
    if (!dialog.m_hWnd) return false;
    ::PostQuitMessage(5);
    return true;
  }});
  // The quit ends the loop without an EndDialog result, so the answer is -1. WM_QUIT must still be
  // there afterwards with its code 5, or the outer loop would never learn of it.
  EXPECT_EQ(-1, dialog.DoModal());
  int code = 0;
  EXPECT_TRUE(QuitPosted(&code));
  EXPECT_EQ(5, code);
}

// The configuration template: hidden when created, with initial data for the time lists.
class ConfigDialog : public fw::CDialog {
 public:
  ConfigDialog() : fw::CDialog(IDD_CONFIG) {}
  int exchanges = 0;
  // The direction of the latest exchange: false fills the dialog, true reads it back.
  bool lastSave = false;
  fw::CComboBox m_alarms;
  fw::CButton m_group;
  void DoDataExchange(fw::CDataExchange* dx) override {
    ++exchanges;
    lastSave = dx->m_bSaveAndValidate;
    fw::DDX_Control(dx, IDC_SCHEDULE_GROUP, m_group);
    fw::DDX_Control(dx, IDC_ALARM_LIST, m_alarms);
  }
};

TEST_F(DialogTest, ModelessCreateStaysHiddenAndEndDialogHidesIt) {
  ConfigDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_CONFIG));
  EXPECT_FALSE(dialog.IsWindowVisible());
  // Create runs one exchange, in the filling direction, and that is what attaches the control
  // members.
  EXPECT_EQ(1, dialog.exchanges);
  EXPECT_FALSE(dialog.lastSave);
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dialog.IsWindowVisible());
  ::SendMessageW(dialog.GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_NE(nullptr, dialog.m_hWnd);  // modeless: hidden, not destroyed
  // OK exchanges data the other way before it hides the dialog.
  dialog.ShowWindow(SW_SHOW);
  ::SendMessageW(dialog.GetDlgItem(IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(dialog.lastSave);
  EXPECT_FALSE(dialog.IsWindowVisible());
}

TEST_F(DialogTest, DataExchangeAttachesEachControlOnce) {
  ConfigDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_CONFIG));
  HWND list = dialog.GetDlgItem(IDC_ALARM_LIST);
  ASSERT_EQ(list, dialog.m_alarms.m_hWnd);
  EXPECT_EQ(&dialog.m_alarms, fw::CWnd::FromHandle(list));
  // Attaching replaces the window procedure. Remembering it after the first exchange lets the test
  // see that later exchanges do not subclass the control again.
  const LONG_PTR procAfterFirst = ::GetWindowLongPtrW(list, GWLP_WNDPROC);
  EXPECT_TRUE(dialog.UpdateData(FALSE));
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  // One exchange from Create and one from each UpdateData call.
  EXPECT_EQ(3, dialog.exchanges);
  EXPECT_EQ(procAfterFirst, ::GetWindowLongPtrW(list, GWLP_WNDPROC));
  EXPECT_EQ(&dialog.m_alarms, fw::CWnd::FromHandle(list));
}

TEST_F(DialogTest, MissingControlMakesUpdateDataFail) {
  struct BadDialog : fw::CDialog {
    BadDialog() : fw::CDialog(IDD_CONFIG) {}
    fw::CWnd m_missing;
    // Off during Create, so the dialog comes up normally and only the later UpdateData meets the
    // missing control.
    bool attach = false;
    void DoDataExchange(fw::CDataExchange* dx) override {
      if (attach) fw::DDX_Control(dx, 4242, m_missing);
    }
  } dialog;
  CapturedExceptions captured;
  ASSERT_TRUE(dialog.Create(IDD_CONFIG));
  dialog.attach = true;
  // The failure inside DDX_Control does not escape to the caller: UpdateData answers FALSE and
  // exactly one exception is captured.
  EXPECT_FALSE(dialog.UpdateData(TRUE));
  EXPECT_EQ(1u, captured.entries.size());
}

TEST_F(DialogTest, InitialDataFillsTheTimeLists) {
  ConfigDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_CONFIG));
  struct Case {
    int id;
    int count;
  };
  for (const Case c : {Case{IDC_HOUR, 24}, Case{IDC_MINUTE, 60}}) {
    fw::CComboBox list;
    // The dialog has no members for these two lists, so a temporary wrapper is attached to each.
    ASSERT_TRUE(list.SubclassDlgItem(c.id, &dialog));
    ASSERT_EQ(c.count, list.GetCount());
    for (int i = 0; i < c.count; ++i) {
      // Builds the two-digit text with its leading zero: 7 gives 07 and 59 gives 59.
      wchar_t expected[3] = {static_cast<wchar_t>(L'0' + i / 10), static_cast<wchar_t>(L'0' + i % 10), 0};
      EXPECT_EQ(expected, list.GetLBText(i)) << c.id;
    }
    // Detaches before the wrapper leaves scope, so the control stays with the dialog under its own
    // window procedure.
    list.UnsubclassWindow();
  }
  // The other lists start empty.
  EXPECT_EQ(0, dialog.m_alarms.GetCount());
}

TEST_F(DialogTest, DialogDestructorDestroysAModelessWindow) {
  HWND window = nullptr;
  {
    ConfigDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_CONFIG));
    // Copied out because the dialog object no longer exists when the handle is tested.
    window = dialog.m_hWnd;
  }
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(DialogTest, DialogRoutesCommandsToTheApplication) {
  struct App : fw::CWinApp {
    int hits = 0;
    void OnHit() { ++hits; }
    const fw::MessageMap* GetMessageMap() const override {
      static const fw::MessageMap map =
          fw::MapOf<App>(fw::CWinApp::GetMessageMap()).Command(ID_APP_ABOUT, &App::OnHit).Build();
      return &map;
    }
  } app;
  ConfigDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_CONFIG));
  // A zero notification code and no control handle mark a menu command. The dialog has no entry
  // for it, so it goes on to the application, which the dialog finds without being given it.
  dialog.SendMessage(WM_COMMAND, ID_APP_ABOUT, 0);
  EXPECT_EQ(1, app.hits);
  // A control notification stays in the dialog.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(ID_APP_ABOUT, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(dialog.m_alarms.m_hWnd));
  // The id is the same, but the notification code and control handle mark it as coming from a
  // control, so the count does not move.
  EXPECT_EQ(1, app.hits);
}

// A close request while a dialog runs a box inside its loop: both end at once as cancelled, and
// the window is closed only once both have returned. Until it is gone, new loops end at once.
TEST_F(DialogTest, CloseRequestEndsEveryOpenLoopThenClosesTheWindow) {
  // The test needs a box with a loop of its own, since the close request is made from inside that
  // loop.
  RealMessageBoxes realBoxes;
  Owner owner;
  WakeDialog dialog(&owner);
  int boxAnswer = 0;
  bool closePostedEarly = false;

  // The close request comes from the box's own loop, as Exit from the tray menu does.
  static std::function<void()> s_tick;
  s_tick = [&] {
    // Looks for the box by the standard dialog class and its title. The ClosePending check makes
    // the request happen once, although the timer keeps firing.
    if (HWND box = ::FindWindowW(L"#32770", L"Question"); box && ::IsWindowVisible(box) && !fw::ClosePending())
      fw::CloseAfterModalLoops(owner.m_hWnd);
  };
  // A timer callback has no context argument and the lambda cannot capture, so it reaches the
  // test's locals through the static function object.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { s_tick(); });

  ModalScript script;
  script.Then([&] {
    if (!dialog.m_hWnd) return false;
    EXPECT_EQ(1, fw::OpenModalLoops());
    // Blocks this step in the box's loop until the timer's close request ends it, so two loops are
    // nested here.
    boxAnswer = fw::ShowMessageBox(dialog.m_hWnd, L"Really?", L"Question", MB_YESNO);
    MSG msg;
    // Looked at without removing it, while the dialog's loop is still open: WM_CLOSE must not be
    // queued yet.
    closePostedEarly = ::PeekMessageW(&msg, owner.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
    return true;
  });
  script.Start(std::chrono::seconds(10));
  const INT_PTR result = dialog.DoModal();
  ::KillTimer(nullptr, timer);
  // The function holds references to this test's locals, so it is emptied once the timer has been
  // stopped.
  s_tick = nullptr;

  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(IDNO, boxAnswer);
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_FALSE(closePostedEarly) << "the window would have closed under the dialog's loop";
  EXPECT_EQ(0, fw::OpenModalLoops());
  MSG msg;
  // Now that both loops have returned the message is there. Taking it off the queue undispatched
  // leaves the owner alive, so the pending state can be examined next.
  EXPECT_TRUE(::PeekMessageW(&msg, owner.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));

  // Until the window is gone, boxes and dialogs end before they begin.
  EXPECT_TRUE(fw::ClosePending());
  WakeDialog late(&owner);
  EXPECT_EQ(IDCANCEL, late.DoModal());
  // No initialization took place, so the late dialog ended before its window was set up.
  EXPECT_EQ(0, late.initCalls);
  EXPECT_EQ(IDCANCEL, fw::ShowMessageBox(nullptr, L"Later", L"Later", MB_OKCANCEL));
  // A box with only an OK button has no cancel, so OK is its answer.
  EXPECT_EQ(IDOK, fw::ShowMessageBox(nullptr, L"Later", L"Later", MB_OK));
  owner.DestroyWindow();
  // Destroying the window ends the pending state, and loops may run again.
  EXPECT_FALSE(fw::ClosePending());
}

TEST_F(DialogTest, CloseRequestWithNothingOpenClosesAtOnce) {
  Owner owner;
  // With no modal loop open there is nothing to wait for, so WM_CLOSE is queued before the call
  // returns.
  fw::CloseAfterModalLoops(owner.m_hWnd);
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, owner.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // The pending state outlives the taken message and is shared with later tests, whose dialogs
  // would end at once if it stayed set.
  owner.DestroyWindow();
  EXPECT_FALSE(fw::ClosePending());
}

TEST(CancelAnswer, IsTheCancellingButtonOfEachKindOfBox) {
  // The answer depends on the button set alone: the icon flag added to MB_YESNO still gives IDNO.
  // Without a cancel button the answer is the one that declines or stops, or OK when it stands
  // alone.
  const std::pair<UINT, int> cases[] = {{MB_OK, IDOK},
                                        {MB_OKCANCEL, IDCANCEL},
                                        {MB_YESNO | MB_ICONQUESTION, IDNO},
                                        {MB_YESNOCANCEL, IDCANCEL},
                                        {MB_RETRYCANCEL, IDCANCEL},
                                        {MB_ABORTRETRYIGNORE, IDABORT}};
  for (const auto& [type, answer] : cases) EXPECT_EQ(answer, fw::CancelAnswer(type)) << type;
}

}  // namespace
