#include "app/StartupMarks.h"

#include <windows.h>

// The probe finds the table by its exported name in the program's image and reads it with
// ReadProcessMemory; QueryPerformanceCounter counts alike in every process, so the probe sets the
// values against its own reading taken when it started the program. Zero: not reached yet.
extern "C" {
__declspec(dllexport) volatile LONGLONG StartupMarks[4] = {};
}

void MarkStartup(StartupMark mark) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  StartupMarks[static_cast<int>(mark)] = now.QuadPart;
}
