// The volume ramp's state in CMainFrame::m_rampState: written on the main thread, read by the
// ramp thread and the pause handlers.
#pragma once

#include <cstdint>

enum RampState : std::int32_t { kRampStopped = 0, kRampRunning = 1, kRampHeld = 2 };
