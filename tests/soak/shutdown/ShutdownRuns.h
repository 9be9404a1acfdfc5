// One run: the real rousely.exe brought into a state, asked to end at an instant in it, and
// everything it leaves behind looked at.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace shutdown_soak {

enum class State {
  FirstRunBox,      // no settings and no player: the configuration dialog's "iTunes Error" box
  FirstRunDialog,   // no settings: the configuration dialog opening by itself, asking the player
  Configuration,    // Configure from the tray: the dialog being made and shown
  ConfigurationOk,  // the dialog's OK, with two options changed
  Ramp,             // Test Launch with the volume ramp
  WakeUp,           // the wake-up dialog up, no ramp
  Pause,            // the music paused for input while the wake-up dialog is up
};
inline constexpr State kStates[] = {State::FirstRunBox, State::FirstRunDialog, State::Configuration,
                                    State::ConfigurationOk, State::Ramp, State::WakeUp, State::Pause};

enum class Request {
  Exit,        // the tray menu's Exit, posted to the frame
  EndSession,  // WM_QUERYENDSESSION then WM_ENDSESSION, sent as at log-off
  Close,       // WM_CLOSE to the frame, posted (as the installer does) or sent
};
inline constexpr Request kRequests[] = {Request::Exit, Request::EndSession, Request::Close};

const char* NameOf(State state);
const char* NameOf(Request request);

// The instants a request may come at, in milliseconds from the moment the state begins (for the
// OK, a negative delay sends the request first and clicks OK that much later).
struct DelayRange {
  int low;
  int high;
};
DelayRange DelaysFor(State state);

struct Plan {
  State state;
  Request request;
  int delayMs;
  bool sendClose = false;  // a close request sent rather than posted: handled inside a call to the player too
};

// The goal for the time from the request to the process's end.
inline constexpr long long kExitGoalMs = 2000;

struct Outcome {
  // Everything found wrong but the exit's time, which the caller judges (a loaded machine is slow).
  std::vector<std::string> problems;
  long long exitMs = -1;  // request to the process's end; -1 when it never ended by itself
  // A player start under way at the request (its object made after it): when it finished, from
  // the request; -1 when there was none. Nothing abandons a start, so the end waits for it.
  long long playerStartMs = -1;
  // The end counted from the request, or from a start under way once it had finished.
  long long ExitAfterStartMs() const { return playerStartMs > 0 ? exitMs - playerStartMs : exitMs; }
  bool stateReached = true;           // the state's windows came up before the request
};

// The settings, the stand-in and its journals of one series of runs.
class ShutdownRunner {
 public:
  ShutdownRunner();
  ~ShutdownRunner();
  ShutdownRunner(const ShutdownRunner&) = delete;
  ShutdownRunner& operator=(const ShutdownRunner&) = delete;

  Outcome Run(const Plan& plan);
  // Prints each run's timeline to stderr: the player's calls and the run's own steps, in
  // milliseconds from the request.
  void Trace(bool on) { m_trace = on; }

 private:
  bool UsePlayer(bool registered);

  std::wstring m_exe;
  std::wstring m_folder;
  int m_runs = 0;
  int m_playerRegistered = -1;  // unknown at first
  bool m_trace = false;
};

}  // namespace shutdown_soak
