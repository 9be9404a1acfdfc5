#include "app/StartupMarks.h"

#include <windows.h>

#include <iterator>

// The probe finds the tables by their exported names in the program's image and reads them with
// ReadProcessMemory; QueryPerformanceCounter counts alike in every process, so the probe sets the
// values against its own reading taken when it started the program. Zero: not reached yet.
extern "C" {
__declspec(dllexport) volatile LONGLONG StartupMarks[4] = {};
__declspec(dllexport) volatile DWORD StartupDlls[4] = {};
}

void MarkStartup(StartupMark mark) {
  DWORD loaded = 0;
  for (DWORD i = 0; i < std::size(kFeatureDlls); ++i)
    if (::GetModuleHandleW(kFeatureDlls[i])) loaded |= 1u << i;
  const int step = static_cast<int>(mark);
  // The DLLs first: a reader that sees the moment sees them too.
  StartupDlls[step] = loaded;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  StartupMarks[step] = now.QuadPart;
}
