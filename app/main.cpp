// The program's entry and the values made before it: the application object, the
// single-instance mutex, and (in the tray code) the "TaskbarCreated" message.
#include <windows.h>

#include "app/App.h"
#include "app/StartupMarks.h"
#include "framework/Framework.h"

namespace {

CChimewakeApp theApp;

// Every copy started in the same logon session opens this same mutex.
struct InstanceMutex {
  InstanceMutex()
      : handle(::CreateMutexW(nullptr, FALSE, L"1a1f3d44-b045-42af-a92c-b8a86503844e")), error(::GetLastError()) {}
  fw::UniqueKernelHandle handle;
  DWORD error;
};

InstanceMutex g_instanceMutex;

}  // namespace

DWORD g_instanceMutexError = g_instanceMutex.error;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  MarkStartup(StartupMark::kEntry);
  return fw::RunApplication(instance);
}
