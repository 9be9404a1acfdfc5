// The moments the start reaches its steps, kept for the benchmark's probe (tools/bench_tray) and
// the end-to-end tests, which read them from outside the running program. With each moment, which
// of the DLLs that only features need were in the process by then. Costs a counter read and four
// module look-ups per step.
#pragma once

enum class StartupMark {
  kEntry,         // wWinMain entered: the loader and the runtime are done
  kFrameCreated,  // the hidden main frame's window exists
  kIconAdded,     // the notification-area icon is up
  kIdle,          // start-up is done; the message loop waits from here
};

// Loaded with the feature that needs them, not at start; bit i of a step's StartupDlls entry is
// set when kFeatureDlls[i] was loaded when the step was reached.
inline constexpr const wchar_t* kFeatureDlls[] = {L"comctl32.dll", L"ole32.dll", L"oleaut32.dll", L"winmm.dll"};

void MarkStartup(StartupMark mark);
