// The moments the start reaches its steps, kept for the benchmark's probe (tools/bench_tray),
// which reads them from outside the running program. Costs one counter read per step.
#pragma once

enum class StartupMark {
  kEntry,         // wWinMain entered: the loader and the runtime are done
  kFrameCreated,  // the hidden main frame's window exists
  kIconAdded,     // the notification-area icon is up
  kIdle,          // start-up is done; the message loop waits from here
};

void MarkStartup(StartupMark mark);
