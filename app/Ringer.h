// The ringer: carries out what the ringing's state machine decides (the player's thread, the
// built-in alarm's sound, keeping the computer awake, the WAKE UP window, the input watch and the
// ringing's timers and ramp) and feeds every answer, firing and touch back to it. Not a window:
// what needs the frame (its timer, its window, the tray, what is kept) it asks of its host.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "alarm/Ringing.h"
#include "app/Clock.h"
#include "app/FrameTimers.h"
#include "app/Power.h"
#include "player/BuiltInAlarm.h"
#include "player/PlayerThread.h"

// What the ringer needs of the frame.
class RingerHost {
 public:
  virtual ~RingerHost() = default;
  // A deadline of the frame's timer at a reading of awake time; and its end.
  virtual void SetDeadline(TimerService::Id id, std::uint64_t awakeAt) = 0;
  virtual void CancelDeadline(TimerService::Id id) = 0;
  // The mouse and keyboard reported to the frame as WM_INPUT, even while another window has the
  // focus; false when raw input cannot be had.
  virtual bool WatchRawInput(bool on) = 0;
  // On the player's thread: answers wait in the ringer for the frame to take.
  virtual void PlayerAnswered() = 0;
  // The ringing's snooze moved; then what a restart must not forget is written (every time);
  // then the tray shows the snooze; and once all else is done, what rings next is made ready.
  virtual void SetSnooze(std::optional<UtcMs> until) = 0;
  virtual void KeepState() = 0;
  virtual void ShowSnooze() = 0;
  virtual void SnoozeMoved() = 0;
  virtual void Balloon(const std::wstring& text) = 0;
  virtual void TellUnanswered(int minutes) = 0;
  virtual void ShowWakeUp(bool snoozeEnabled) = 0;
  virtual void CloseWakeUp() = 0;
  // A box, which runs a modal loop: the last thing a batch of actions does.
  virtual void ShowError(const std::wstring& text) = 0;
};

class Ringer {
 public:
  // The clock, the input source and the host outlive the ringer.
  Ringer(RingerHost& host, Clock& clock, InputSource& input) : m_host(host), m_clock(clock), m_input(input) {}
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;
  ~Ringer();

  // Set before the first ringing; each outlives the ringer.
  void SetSound(AlarmSound& sound) { m_sound = &sound; }
  void SetPower(PowerControl& power) { m_power = &power; }
  void SetPlayerDeadlines(PlayerDeadlines deadlines) { m_playerDeadlines = deadlines; }
  // The player's thread is made with these backends; production's plays iTunes or the music files.
  void SetPlayerBackends(PlayerBackendFactory backends) { m_backends = std::move(backends); }

  // The state machine, whose events the frame feeds and whose decisions come back to Carry.
  Ringing& State() { return m_ringing; }
  const Ringing& State() const { return m_ringing; }
  void Carry(const RingingActions& actions);

  // A deadline of the ringer's fell due (kRampTimer, kInputPollTimer, a ringing timer's).
  void DeadlineDue(TimerService::Id id);
  // One of the ringing's timers ran out; a stale token is the state machine's to ignore.
  void RingingTimerFired(int kind, std::uint32_t token);
  std::uint32_t TimerToken(int kind) const { return m_timerTokens[kind]; }
  void RampTick(std::uint32_t token) { Carry(m_ringing.RampTick(token)); }
  // Somebody touched the mouse or the keyboard (input: a raw input report, when there is one).
  void UserActive() { Carry(m_ringing.Input(m_clock.TickCount())); }
  void RawInput(const RAWINPUT* report);
  bool WatchingRawInput() const { return m_rawInput; }

  // The player's answers since the last call, in order.
  std::deque<PlayerResult> TakeResults();
  // No answer waits and the player has done all it was asked (or there is none).
  bool PlayerIdle();
  // The ringing ends, the player gets at most the limit for its last calls and is let go; the
  // answers that came within it are taken in without carrying out what would follow.
  void EndPlayer(std::chrono::milliseconds limit);
  // At once and without a word: no answer comes after this.
  void LetGoOfPlayer();

 private:
  PlayerThread& Player();
  void StartRamp(std::int64_t intervalMs, std::uint32_t token);
  void WatchInput(bool on);
  void PollInput();

  RingerHost& m_host;
  Clock& m_clock;
  InputSource& m_input;
  BuiltInAlarm m_ownSound;
  AlarmSound* m_sound = &m_ownSound;
  PowerControl* m_power = nullptr;
  PlayerDeadlines m_playerDeadlines;
  PlayerBackendFactory m_backends;
  Ringing m_ringing;
  std::unique_ptr<PlayerThread> m_player;
  // Answers of the player's thread, handed to the main thread: the one state two threads share.
  std::mutex m_resultsLock;
  std::deque<PlayerResult> m_results;
  // The running timer of each kind and the running ramp; a firing of any other token is stale.
  std::uint32_t m_timerTokens[kRingingTimerKinds] = {};
  std::uint32_t m_rampToken = 0;
  // The ramp's steps are counted from its start, so the time each step takes does not add up.
  std::uint64_t m_rampStart = 0;
  std::int64_t m_rampInterval = 0;
  std::int64_t m_rampSteps = 0;
  bool m_rawInput = false;
  std::optional<POINT> m_lastAbsolute;  // the pointer's last absolute report in this watch
  bool m_pollingInput = false;          // raw input could not be had: the last-input time is looked at
  DWORD m_inputSeen = 0;                // ... and was this at the last look
};

// Whether a raw input report is the user's: a key always; a mouse report only when it presses a
// button or the wheel, or moves. An absolute report moves when its position differs from the
// last absolute one (kept in lastAbsolute); the first only records where the pointer is.
bool InputMadeByUser(const RAWINPUT& input, std::optional<POINT>& lastAbsolute);
