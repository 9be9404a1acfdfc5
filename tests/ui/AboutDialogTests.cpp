// The about box run modally, as the About command runs it, driven from inside its own loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "res/resource.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "ui/AboutDlg.h"

namespace {

// One request to open something, kept with the arguments the handler received, so a test can
// compare them once the dialog has closed.
struct ShellCall {
  HWND owner;
  std::wstring verb;
  std::wstring file;
  int show;
};

// Stands in for the shell-open handler while it lives. The installed lambda holds this, so a
// recorder must stay at its address, and two of them must go in reverse order of making or the
// wrong handler is put back.
class ShellRecorder {
 public:
  ShellRecorder() {
    // The request is noted and not passed on to m_previous, so clicking the donation button in a
    // test starts no browser.
    m_previous = SetShellOpenHandler([this](HWND owner, const std::wstring& verb, const std::wstring& file, int show) {
      calls.push_back({owner, verb, file, show});
    });
  }
  ~ShellRecorder() { SetShellOpenHandler(m_previous); }
  std::vector<ShellCall> calls;

 private:
  ShellOpenHandler m_previous;
};

// The address as the packager's two values make it, with the payee's at sign encoded.
std::wstring ExpectedAddress() {
  std::wstring payee;
  for (const char c : std::string(ROUSELY_PAYEE_EMAIL)) payee += c == '@' ? std::wstring(L"%40") : std::wstring(1, c);
  const std::string host = ROUSELY_PAYMENT_HOST;
  return L"https://" + std::wstring(host.begin(), host.end()) + L"/xclick/business=" + payee +
         L"&no_shipping=1&item_name=Donation%20to%20Rousely!&no_note=1&tax=0&currency_code=USD";
}

TEST(DonationAddress, IsBuiltFromHostAndPayee) {
  EXPECT_EQ(ExpectedAddress(), DonationAddress());
  EXPECT_EQ(std::wstring::npos, DonationAddress().find(L'@'));
  // The parameters are part of the path, joined by ampersands, so a question mark would mean the
  // address was put together differently.
  EXPECT_EQ(std::wstring::npos, DonationAddress().find(L'?'));
}

TEST(DonationAddress, DefaultValuesGiveThisAddress) {
  // The literal below holds for the default values alone. A build given others skips the test
  // instead of failing it.
  if (std::string(ROUSELY_PAYMENT_HOST) != "www.paypal.example" ||
      std::string(ROUSELY_PAYEE_EMAIL) != "donations@example.org")
    GTEST_SKIP() << "the build was given its own donation values";
  EXPECT_EQ(
      L"https://www.paypal.example/xclick/business=donations%40example.org&no_shipping=1"
      L"&item_name=Donation%20to%20Rousely!&no_note=1&tax=0&currency_code=USD",
      DonationAddress());
}

TEST(AboutBox, DonationButtonOpensThePageAndTheBoxStaysOpen) {
  // Declared before the dialog, so it is destroyed after it and still catches whatever the dialog
  // opens.
  ShellRecorder shell;
  CAboutDlg about(nullptr);
  HWND box = nullptr;
  HWND button = nullptr;
  HWND attached = nullptr;
  RECT buttonRect{};
  std::wstring caption;
  ToolState tip;
  bool openAfterFirst = false, openAfterSecond = false;
  std::size_t callsAfterFirst = 0;

  ModalScript script;
  script
      .Then([&] {
        // A false return leaves the step unfinished, since the box may not be up when the script
        // first looks.
        box = FindVisibleDialog(L"About Rousely");
        return box != nullptr;
      })
      .Then([&] {
        button = ::GetDlgItem(box, IDC_DONATE);
        // Handles and texts are copied while the box exists, because the expectations run after
        // DoModal has returned and the windows are gone.
        attached = about.m_donateButton.m_hWnd;
        ::GetWindowRect(button, &buttonRect);
        caption = WindowText(button);
        tip = ReadTool(about.m_donateButton.m_tip.m_hWnd, button, 1);
        ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const ScreenshotResult picture = SaveScreenshot(box, L"about-box");
        EXPECT_TRUE(picture) << picture.problem;
        return true;
      })
      .Then([&] {
        ::SendMessageW(button, BM_CLICK, 0, 0);
        callsAfterFirst = shell.calls.size();
        openAfterFirst = ::IsWindowVisible(box) != FALSE;
        return true;
      })
      .Then([&] {
        ::SendMessageW(button, BM_CLICK, 0, 0);
        openAfterSecond = ::IsWindowVisible(box) != FALSE;
        return true;
      })
      .Then([&] {
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        return true;
      });
  // Start has to come before DoModal, which blocks until a step closes the box.
  script.Start();
  const INT_PTR result = about.DoModal();

  // Stops here if a step timed out, as the values checked below would still be the initial ones.
  ASSERT_TRUE(script.Done()) << "step " << script.FailedStep() << " timed out";
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(button, attached);
  EXPECT_EQ(62, buttonRect.right - buttonRect.left);
  EXPECT_EQ(31, buttonRect.bottom - buttonRect.top);
  EXPECT_EQ(L"PAYPAL", caption);
  EXPECT_TRUE(tip.found);
  EXPECT_EQ(fw::LoadStringRes(IDS_TIP_DONATE), tip.text);
  EXPECT_EQ(L"Click here if you would care to donate some monies!", tip.text);

  EXPECT_EQ(1u, callsAfterFirst);
  EXPECT_TRUE(openAfterFirst);
  EXPECT_TRUE(openAfterSecond);
  ASSERT_EQ(2u, shell.calls.size());
  for (const ShellCall& call : shell.calls) {
    EXPECT_EQ(box, call.owner);
    EXPECT_EQ(L"open", call.verb);
    EXPECT_EQ(ExpectedAddress(), call.file);
    EXPECT_EQ(SW_SHOWNORMAL, call.show);
  }
}

// Uses the WM_COMMAND with IDCANCEL that the dialog manager makes of the Escape key, not the key
// itself.
TEST(AboutBox, EscapeClosesIt) {
  ShellRecorder shell;
  CAboutDlg about(nullptr);
  ModalScript script;
  script.Then([&] {
    HWND box = FindVisibleDialog(L"About Rousely");
    if (!box) return false;
    ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  script.Start();
  EXPECT_EQ(IDCANCEL, about.DoModal());
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(shell.calls.empty());
}

}  // namespace
