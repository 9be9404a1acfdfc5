// The ringing: every decision from the warm start before the minute to the answer, as a plain
// state machine. Events go in (due, the player's answers, timers, Snooze, Stop, input, log-off,
// close); what to do comes out as a list of actions, which the main frame carries out. It opens
// no window, calls no player and reads no clock: each event brings the time it needs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "alarm/ZoneRule.h"
#include "player/PlayerRequests.h"

// The options a ringing follows, as the settings give them.
struct RingingOptions {
  // The playlists to try, in order: the due alarm's own, then the one chosen below the alarms.
  // One not found gives way to the next; empty, nothing is chosen and the start finds nothing.
  std::vector<PlaylistChoice> playlists;
  bool shuffle = false;
  bool ramp = true;  // start silent and raise the volume in 70 steps
  int rampSeconds = 30;
  bool minimize = true;
  bool snoozeEnabled = true;
  int snoozeMinutes = 7;
  bool pauseOnAccess = true;
  bool fallbackSound = true;  // the built-in alarm when the player fails; off, a box says why
  bool restoreVolume = true;  // put the player's volume back when the ringing ends
  int stopAfterMinutes = 0;   // a ringing nobody answers ends after this much sound; 0 never
};

// The timers the ringing asks for; arming one replaces the one of its kind before it.
enum class RingingTimer : std::uint8_t {
  kSoundDeadline,  // the minute came this long ago: something must be heard by now
  kPlaybackCheck,  // time to ask the player whether it plays
  kQuiet,          // time to see whether the user has left the computer alone long enough
  kUnanswered,     // the ringing may have sounded long enough unanswered
};
// How many kinds there are: the size of every array indexed by one.
inline constexpr int kRingingTimerKinds = 4;

struct RingingAction {
  enum class Kind : std::uint8_t {
    kPlayer,         // player: carry out the request on the player thread
    kSoundStart,     // volume, text: start the built-in alarm and say why in a balloon
    kSoundVolume,    // volume
    kSoundPause,
    kSoundResume,
    kSoundStop,
    kShowWindow,     // flag: Snooze offered
    kCloseWindow,
    kKeepAwake,      // flag: the system stays awake; volume != 0: the display too
    kArmTimer,       // timer, delayMs, token
    kCancelTimer,    // timer
    kRampStart,      // delayMs: the interval between steps; token
    kRampStop,
    kWatchInput,     // flag: report input while the ringing is up
    kSnoozeChanged,  // snoozeUntil: the snooze's instant, or none
    kError,          // text: the player failed and there is no built-in alarm to say so
    kUnanswered,     // volume: the minutes it sounded; nobody answered, and it has ended as at Stop
  };
  Kind kind = Kind::kPlayer;
  PlayerRequest player;
  unsigned volume = 0;
  std::wstring text;
  bool flag = false;
  RingingTimer timer = RingingTimer::kSoundDeadline;
  std::int64_t delayMs = 0;
  std::uint32_t token = 0;
  std::optional<UtcMs> snoozeUntil;
};

using RingingActions = std::vector<RingingAction>;

// A short line for each action, for logs and test tables: "player Start", "sound start 31", ...
std::wstring Describe(const RingingAction& action);

class Ringing {
 public:
  enum class Phase : std::uint8_t { kIdle, kRinging, kSnoozed };
  // Who makes the sound while the ringing is up.
  enum class Sound : std::uint8_t { kNone, kPlayer, kBuiltIn };

  static constexpr int kRampSteps = 70;
  static constexpr unsigned kFirstRampVolume = 31;
  static constexpr unsigned kFullVolume = 100;
  // Within ten seconds of the minute something is heard, with room for the window and the sound.
  static constexpr std::int64_t kSoundDeadlineMs = 8000;
  static constexpr std::int64_t kFirstPlaybackLookMs = 20000;
  static constexpr std::int64_t kSecondPlaybackLookMs = 10000;
  static constexpr std::uint32_t kQuietMs = 10000;
  // Paused this long in all in one ringing, it sounds again and input pauses it no more: the
  // user is plainly at the computer, and something that keeps reporting input must not keep it
  // silent for ever.
  static constexpr std::uint32_t kMostPausedMs = 5 * 60 * 1000;

  // The options of the next ringing; one that rings keeps those it began with.
  void SetOptions(const RingingOptions& options) { m_next = options; }

  // A minute before a ringing: the player is made ready. Nothing while one rings.
  RingingActions WarmStart();
  // The ringing the warm start was made for is no longer the next one.
  RingingActions WarmDropped();
  // An alarm or the snooze is due (or Test Launch). While one rings it joins it.
  RingingActions Due();
  // A request's answer; an event of the player's that came the same way goes to PlayerEvent.
  RingingActions PlayerAnswered(const PlayerResult& result);
  // The player announced something by itself: it quits (asked by the user or not), it defers
  // calls or answers them again, a track started or stopped, the volume changed.
  RingingActions PlayerEvent(PlayerEventKind event, long value);
  // tick: the input clock's now (milliseconds, wrapping), for the quiet timer.
  RingingActions TimerFired(RingingTimer timer, std::uint32_t token, std::uint32_t tick);
  RingingActions RampTick(std::uint32_t token);
  RingingActions Snooze(UtcMs now);
  // keepWarm: another ringing is due within the warm start's lead, so the player is stopped and
  // its volume put back but kept for it; the WarmStart() that follows prepares its playlist.
  RingingActions Stop(bool keepWarm = false);
  // Keyboard or mouse input at tick (same clock as TimerFired's).
  RingingActions Input(std::uint32_t tick);
  // The snooze ends without ringing: Cancel Snooze, dropped as late, or the alarm switched off.
  // keepWarm as for Stop.
  RingingActions SnoozeEnded(bool keepWarm = false);
  // The alarm is switched off while snoozing: the snooze stays (switched on again, it still
  // rings), but the player is let go with its volume put back.
  RingingActions SwitchedOff();
  // The program ends (Exit, log-off): everything is ended and put back as at Stop.
  RingingActions Close();

  Phase CurrentPhase() const { return m_phase; }
  Sound CurrentSound() const { return m_sound; }
  bool Paused() const { return m_pause == Pause::kPaused; }
  bool WindowUp() const { return m_phase == Phase::kRinging; }
  std::optional<UtcMs> SnoozeUntil() const { return m_snoozeUntil; }
  // The ramp's last step, 0 before the first.
  unsigned RampVolume() const { return m_rampVolume; }
  // The ramp still rises: not at its end, not taken over by the user's own volume.
  bool Ramping() const { return m_rampRunning; }
  // The player said it defers calls and has not said otherwise since.
  bool PlayerBusy() const { return m_deferral != Deferral::kNone; }
  // The player said a track started since the last start or Play of the ringing.
  bool HeardPlaying() const { return m_heardPlaying; }
  // The player's volume from before the first ramp, until the player confirms it put it back.
  std::optional<long> VolumeToRestore() const { return m_volumeToRestore; }
  // Kept across a restart: the next warm start, ringing or close puts it back.
  void RememberVolumeToRestore(std::optional<long> volume) {
    m_volumeToRestore = volume;
    m_restoreId = 0;
  }
  // A snooze kept across a restart: pending again, as if just pressed; its ringing has no player.
  void RestoreSnooze(UtcMs until);
  // ... with the playlists its ringing played (the alarm's own first), as the last run kept them.
  void RestoreSnooze(UtcMs until, std::vector<PlaylistChoice> playlists);
  // The playlists of the ringing that rings or is snoozed, as it began with them.
  const std::vector<PlaylistChoice>& Playlists() const { return m_options.playlists; }

 private:
  // What the ringing holds of the player. A player that failed is not one that is gone: only
  // kNone is told nothing; every other state still gets Stop, Snooze, the put-back and the let-go.
  enum class PlayerState : std::uint8_t {
    kNone,       // nothing held: never started, let go, or gone (could not start, quit, died)
    kPreparing,  // the warm start's Prepare is under way
    kReady,      // held, and no music of ours plays
    kStarting,   // a Start is under way for the ringing that rings or is snoozed
    kPlaying,    // the start took: our music plays (or is paused)
    // It refused a call or stayed stuck past a deadline: alive, and maybe playing. The sound is
    // no longer left to it.
    kUnsure,
    // The ringing ended while its start was under way, and the Stop went behind it: once the
    // start answers, what it read is put back and the player let go ...
    kEnding,
    // ... or kept for the next ringing, due within the warm start's lead.
    kEndingKept,
  };
  // Whether it answers calls, as it said.
  enum class Deferral : std::uint8_t {
    kNone,
    kDeferring,  // between its calls deferred and calls answered: requests wait on its thread
    kStartOwed,  // ... and the ringing's start goes once it answers again
  };
  enum class Pause : std::uint8_t {
    kNone,    // input pauses the ringing
    kPaused,  // paused on the user's input, until the quiet timer finds it quiet long enough
    kSpent,   // paused as long as one ringing may be: input pauses it no more
  };

  std::uint32_t Submit(RingingActions& out, PlayerRequest request);
  void Simple(RingingActions& out, PlayerOp op, long value = 0);
  void Arm(RingingActions& out, RingingTimer timer, std::int64_t delayMs);
  void Cancel(RingingActions& out, RingingTimer timer);
  void Awake(RingingActions& out, bool system, bool display);
  void StartBuiltIn(RingingActions& out, const std::wstring& why);
  // The player can no longer be trusted with the sound: gone (kFailed, kNotRunning) or unsure
  // (kRefused, kTimedOut). The built-in alarm takes over; an unsure one is told Stop first.
  void PlayerFailed(RingingActions& out, PlayerOutcome outcome);
  static bool Gone(PlayerOutcome outcome) {
    return outcome == PlayerOutcome::kFailed || outcome == PlayerOutcome::kNotRunning;
  }
  static bool Failure(PlayerOutcome outcome) {
    return Gone(outcome) || outcome == PlayerOutcome::kRefused || outcome == PlayerOutcome::kTimedOut;
  }
  void OnStarted(RingingActions& out, const PlayerResult& result);
  void OnPlayback(RingingActions& out, const PlayerResult& result);
  // The playing was found stopped: one Play and one more look, or the built-in alarm after that.
  void OnStopped(RingingActions& out);
  // nextPlaylist: the start before it found no playlist, and this one tries the next.
  void SubmitStart(RingingActions& out, bool nextPlaylist = false);
  // The playlist the options try at that place; past the end, the empty choice.
  static PlaylistChoice PlaylistAt(const RingingOptions& options, std::size_t index);
  void PlayerQuit(RingingActions& out, bool askedByUser);
  void OnCallsAnswered(RingingActions& out);
  void OnPlayingStarted(RingingActions& out);
  void OnPlayingStopped(RingingActions& out);
  void OnVolumeChanged(RingingActions& out, long volume);
  void OnQuiet(RingingActions& out, std::uint32_t tick);
  // Paused time does not count: the end is put off by the pauses since it was armed.
  void OnUnanswered(RingingActions& out, std::uint32_t tick);
  void Resume(RingingActions& out);
  void EndRamp(RingingActions& out);
  // The player's state while it holds the application object (and so tells its events).
  bool PlayerHeld() const { return m_player != PlayerState::kNone; }
  // Closes the window and stops everything that sounds; the player is told by the caller.
  void EndRinging(RingingActions& out);
  // Stops the player, puts its volume back and lets it go (or keeps it), as far as it is held.
  void LetPlayerGo(RingingActions& out, bool stopFirst, bool keep);
  void PutBack(RingingActions& out);
  void PutBackAndLetGo(RingingActions& out, bool keep);
  bool Owns(const PlayerResult& result, std::uint32_t id) const { return id != 0 && result.id == id; }

  RingingOptions m_next;
  RingingOptions m_options;  // of the ringing that rings or is snoozed
  Phase m_phase = Phase::kIdle;
  Sound m_sound = Sound::kNone;
  PlayerState m_player = PlayerState::kNone;
  Deferral m_deferral = Deferral::kNone;
  Pause m_pause = Pause::kNone;
  bool m_awake = false;
  bool m_displayAwake = false;
  bool m_rampRunning = false;
  unsigned m_rampVolume = 0;
  std::optional<long> m_volumeToRestore;
  // The put-back on its way whose kDone clears m_volumeToRestore; 0 when none is, or when a
  // request since has changed the volume again.
  std::uint32_t m_restoreId = 0;
  std::optional<UtcMs> m_snoozeUntil;
  std::uint32_t m_lastInput = 0;
  std::uint32_t m_pausedAt = 0;     // the tick the pause began
  std::uint32_t m_pausedMs = 0;     // paused in this ringing before that
  bool m_recheck = false;           // the next playback look is the one after a Play
  bool m_heardPlaying = false;      // it said a track started since the last start or Play
  bool m_startReads = false;        // the start under way reads the volume
  std::size_t m_playlistTried = 0;  // the place in m_options.playlists of the latest start
  std::deque<long> m_volumesAsked;  // volumes put that its events have not reported yet
  std::optional<long> m_userVolume; // where the user put the volume, ending the ramp
  std::uint32_t m_nextId = 0;
  std::uint32_t m_prepareId = 0;
  std::uint32_t m_startId = 0;
  std::uint32_t m_checkId = 0;
  std::uint32_t m_rampToken = 0;
  // A token answers only while its timer is armed, and once.
  std::uint32_t m_timerTokens[kRingingTimerKinds] = {};
  bool m_timerArmed[kRingingTimerKinds] = {};
  // Of the pauses so far, how much the unanswered timer has been put off for already.
  std::uint32_t m_pauseCounted = 0;
  // The program ends: nothing more is carried out, but a put-back's confirmation still counts.
  bool m_closed = false;
  // The close asked the player thread to put back what the start under way read.
  bool m_closeReadsBack = false;
};
