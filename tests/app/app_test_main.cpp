// The frame tests' process: COM in a single-threaded apartment, as the program has it, and the
// application object the frames find (not started: tests drive frames directly).
#include <gtest/gtest.h>
#include <objbase.h>

#include "app/App.h"

DWORD g_instanceMutexError = 0;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result;
  {
    CChimewakeApp app;
    result = RUN_ALL_TESTS();
  }
  ::CoUninitialize();
  return result;
}
