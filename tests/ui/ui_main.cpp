// The dialogs need what the program's start gives them: a COM apartment for the player
// session, the common control classes and an application object.
// The other Windows headers need windows.h first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
// clang-format on
#include <gtest/gtest.h>

#include "framework/Framework.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

class TestApp : public fw::CWinApp {
 public:
  BOOL InitInstance() override { return TRUE; }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // A stand-in left registered by an interrupted run would answer every dialog's playlist
  // question; only the playlist tests register it, each for itself.
  standin::RunStandIn(L"/unregister");
  int result = 1;
  {
    TestApp app;
    result = RUN_ALL_TESTS();
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return result;
}
