// The ringing: every decision from the warm start before the minute to the answer, as a plain
// state machine. Events go in (due, the player's answers, timers, Snooze, Stop, input, log-off,
// close); what to do comes out as a list of actions, which the main frame carries out. It opens
// no window, calls no player and reads no clock: each event brings the time it needs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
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

  Phase CurrentPhase() const;
  Sound CurrentSound() const { return Rings() ? Rings()->sound : Sound::kNone; }
  bool Paused() const { return Rings() && IsPaused(*Rings()); }
  bool WindowUp() const { return Rings() != nullptr; }
  std::optional<UtcMs> SnoozeUntil() const;
  // The ramp's last step, 0 before the first and while no ringing is up.
  unsigned RampVolume() const { return Rings() ? RampLevel(*Rings()) : 0; }
  // The ramp still rises: not at its end, not taken over by the user's own volume.
  bool Ramping() const { return Rings() && IsRising(*Rings()); }
  // The player said it defers calls and has not said otherwise since.
  bool PlayerBusy() const { return m_deferral != Deferral::kNone; }
  // The player said a track started since the last start or Play of the ringing that is up.
  bool HeardPlaying() const { return Rings() && Rings()->heardPlaying; }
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
  // The state is three parts that change on their own: the ringing's phase (with what only a
  // ringing has), what it holds of the player, and whether the player answers calls. Each event's
  // handler looks at them and nothing else decides.

  // ----- The phase -----
  // These have no member initialisers: a nested struct with them is not yet default-constructible
  // where std::variant asks, inside this class. Each begins value-initialised, all zero.
  struct Idle {};
  struct Snoozed {
    UtcMs until;
  };
  // Input pauses the ringing ...
  struct Unpaused {};
  // ... until the quiet timer finds it quiet long enough.
  struct PausedSince {
    std::uint32_t since;      // the tick the pause began
    std::uint32_t lastInput;  // the latest input since
  };
  // Paused as long as one ringing may be: input pauses it no more.
  struct PauseSpent {};
  using Pause = std::variant<Unpaused, PausedSince, PauseSpent>;
  struct RampRising {
    unsigned volume;  // the last step, 0 before the first
  };
  // No ramp, or one at its end or taken over by the user's volume; the level it stopped at.
  struct RampStill {
    unsigned volume;
  };
  using Ramp = std::variant<RampRising, RampStill>;
  // Which look at the playback comes next.
  enum class Look : std::uint8_t {
    kFirst,      // after the start or a Play that a pause's end brought
    kAfterPlay,  // after the one Play that the music found stopped brought: the last chance
  };
  // The window is up. Everything here belongs to one ringing and goes with it; it begins with no
  // sound, not paused, the ramp at 0 and the first look to come.
  struct Up {
    Sound sound;
    Pause pause;
    std::uint32_t pausedMs;      // paused in this ringing before the pause now
    std::uint32_t pauseCounted;  // of that, how much the unanswered timer was put off already
    Ramp ramp;
    Look look;
    std::uint32_t checkId;           // the playback look on its way, 0 when none
    bool heardPlaying;               // it said a track started since the last start or Play
    std::size_t playlistTried;       // the place in m_options.playlists of the latest start
    std::optional<long> userVolume;  // where the user put the volume, ending the ramp
  };
  using State = std::variant<Idle, Up, Snoozed>;

  // ----- What the ringing holds of the player -----
  // A player that failed is not one that is gone: only NoPlayer is told nothing; every other
  // state still gets Stop, Snooze, the put-back and the let-go.
  struct NoPlayer {};             // never started, let go, or gone (could not start, quit, died)
  struct Preparing {              // the warm start's Prepare is under way
    std::uint32_t prepareId = 0;  // 0: its answer no longer counts
  };
  struct Ready {};     // held, and no music of ours plays
  struct Starting {};  // a Start is under way for the ringing that rings or is snoozed
  struct Playing {};   // the start took: our music plays (or is paused)
  // It refused a call or stayed stuck past a deadline: alive, and maybe playing. The sound is no
  // longer left to it.
  struct Unsure {};
  // The ringing ended while its start was under way, and the Stop went behind it: once the start
  // answers, what it read is put back and the player let go, or kept for the next ringing (due
  // within the warm start's lead).
  struct Ending {
    bool kept = false;
  };
  using Player = std::variant<NoPlayer, Preparing, Ready, Starting, Playing, Unsure, Ending>;
  // The Start on its way. Always there in Starting and Ending; one overtaken by the warm start of
  // a snooze stays until it answers, and its answer still counts.
  struct StartAsked {
    std::uint32_t id = 0;
    bool readsVolume = false;
  };

  // ----- Whether it answers calls, as it said -----
  enum class Deferral : std::uint8_t {
    kNone,
    kDeferring,  // between its calls deferred and calls answered: requests wait on its thread
    kStartOwed,  // ... and the ringing's start goes once it answers again
  };

  enum class Awake : std::uint8_t { kNo, kSystem, kSystemAndDisplay };
  // A token answers only while its timer is armed, and once.
  struct TimerSlot {
    std::uint32_t issued = 0;
    std::optional<std::uint32_t> armed;
  };
  // The program ends: nothing more is carried out, but a put-back's confirmation still counts.
  struct Closed {
    bool readsBack = false;  // it asked the player thread to put back what the start under way read
  };

  const Up* Rings() const { return std::get_if<Up>(&m_state); }
  Up* Rings() { return std::get_if<Up>(&m_state); }
  template <class S>
  bool PlayerIs() const {
    return std::holds_alternative<S>(m_player);
  }
  // The player's state while it holds the application object (and so tells its events).
  bool PlayerHeld() const { return !PlayerIs<NoPlayer>(); }
  static bool IsPaused(const Up& up) { return std::holds_alternative<PausedSince>(up.pause); }
  static bool IsRising(const Up& up) { return std::holds_alternative<RampRising>(up.ramp); }
  static unsigned RampLevel(const Up& up);

  std::uint32_t Submit(RingingActions& out, PlayerRequest request);
  void Simple(RingingActions& out, PlayerOp op, long value = 0);
  void Arm(RingingActions& out, RingingTimer timer, std::int64_t delayMs);
  void Cancel(RingingActions& out, RingingTimer timer);
  void KeepAwake(RingingActions& out, bool system, bool display);
  void StartBuiltIn(RingingActions& out, Up& up, const std::wstring& why);
  // The player can no longer be trusted with the sound: gone (kFailed, kNotRunning) or unsure
  // (kRefused, kTimedOut). The built-in alarm takes over; an unsure one is told Stop first.
  void PlayerFailed(RingingActions& out, Up& up, PlayerOutcome outcome);
  static bool Gone(PlayerOutcome outcome) {
    return outcome == PlayerOutcome::kFailed || outcome == PlayerOutcome::kNotRunning;
  }
  static bool Failure(PlayerOutcome outcome) {
    return Gone(outcome) || outcome == PlayerOutcome::kRefused || outcome == PlayerOutcome::kTimedOut;
  }
  void AnsweredAfterClose(const PlayerResult& result);
  void OnPrepared(const PlayerResult& result);
  void OnStarted(RingingActions& out, const PlayerResult& result);
  void OnStartedRinging(RingingActions& out, Up& up, const PlayerResult& result);
  void OnPlayback(RingingActions& out, Up& up, const PlayerResult& result);
  // The playing was found stopped: one Play and one more look, or the built-in alarm after that.
  void OnStopped(RingingActions& out, Up& up);
  // nextPlaylist: the start before it found no playlist, and this one tries the next.
  void SubmitStart(RingingActions& out, Up& up, bool nextPlaylist = false);
  // The playlist the options try at that place; past the end, the empty choice.
  static PlaylistChoice PlaylistAt(const RingingOptions& options, std::size_t index);
  void PlayerQuit(RingingActions& out, bool askedByUser);
  void OnCallsAnswered(RingingActions& out);
  void OnPlayingStarted(RingingActions& out);
  void OnPlayingStopped(RingingActions& out);
  void OnVolumeChanged(RingingActions& out, long volume);
  void OnQuiet(RingingActions& out, Up& up, std::uint32_t tick);
  // Paused time does not count: the end is put off by the pauses since it was armed.
  void OnUnanswered(RingingActions& out, Up& up, std::uint32_t tick);
  void Resume(RingingActions& out, Up& up);
  void EndRamp(RingingActions& out, Up& up);
  // Closes the window and stops everything that sounds, and leaves the phase idle; the player is
  // told by the caller.
  void EndRinging(RingingActions& out);
  // Stops the player, puts its volume back and lets it go (or keeps it), as far as it is held.
  void LetPlayerGo(RingingActions& out, bool stopFirst, bool keep);
  void PutBack(RingingActions& out);
  void PutBackAndLetGo(RingingActions& out, bool keep);
  static bool Owns(const PlayerResult& result, std::uint32_t id) { return id != 0 && result.id == id; }

  RingingOptions m_next;
  RingingOptions m_options;  // of the ringing that rings or is snoozed
  State m_state;
  Player m_player;
  std::optional<StartAsked> m_start;
  Deferral m_deferral = Deferral::kNone;
  Awake m_awake = Awake::kNo;
  std::optional<long> m_volumeToRestore;
  // The put-back on its way whose kDone clears m_volumeToRestore; 0 when none is, or when a
  // request since has changed the volume again.
  std::uint32_t m_restoreId = 0;
  std::deque<long> m_volumesAsked;  // volumes put that its events have not reported yet
  std::uint32_t m_nextId = 0;
  std::uint32_t m_rampToken = 0;
  TimerSlot m_timers[kRingingTimerKinds];
  std::optional<Closed> m_closed;
};
