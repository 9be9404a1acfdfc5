#include "alarm/Ringing.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

const wchar_t* OpName(PlayerOp op) {
  switch (op) {
    case PlayerOp::kPrepare: return L"Prepare";
    case PlayerOp::kStart: return L"Start";
    case PlayerOp::kSetVolume: return L"SetVolume";
    case PlayerOp::kPause: return L"Pause";
    case PlayerOp::kPlay: return L"Play";
    case PlayerOp::kCheckPlayback: return L"CheckPlayback";
    case PlayerOp::kSnooze: return L"Snooze";
    case PlayerOp::kStop: return L"Stop";
    case PlayerOp::kRestoreVolume: return L"RestoreVolume";
    case PlayerOp::kLetGo: return L"LetGo";
    case PlayerOp::kListPlaylists: return L"ListPlaylists";
  }
  return L"?";
}

const wchar_t* TimerName(RingingTimer timer) {
  switch (timer) {
    case RingingTimer::kSoundDeadline: return L"deadline";
    case RingingTimer::kPlaybackCheck: return L"check";
    case RingingTimer::kQuiet: return L"quiet";
    case RingingTimer::kUnanswered: return L"unanswered";
  }
  return L"?";
}

// Volumes asked for and not yet reported back are kept to tell the user's changes from ours; a
// player without events never reports them, so only the latest are kept.
constexpr std::size_t kVolumesAskedKept = 128;

}  // namespace

std::wstring Describe(const RingingAction& action) {
  using Kind = RingingAction::Kind;
  switch (action.kind) {
    case Kind::kPlayer: {
      std::wstring line = std::wstring(L"player ") + OpName(action.player.op);
      if (action.player.op == PlayerOp::kSetVolume || action.player.op == PlayerOp::kRestoreVolume)
        line += L" " + std::to_wstring(action.player.value);
      if (action.player.readVolume) line += L" read";
      if (action.player.silence) line += L" silent";
      return line;
    }
    case Kind::kSoundStart: return L"sound start " + std::to_wstring(action.volume) + L": " + action.text;
    case Kind::kSoundVolume: return L"sound volume " + std::to_wstring(action.volume);
    case Kind::kSoundPause: return L"sound pause";
    case Kind::kSoundResume: return L"sound resume";
    case Kind::kSoundStop: return L"sound stop";
    case Kind::kShowWindow: return action.flag ? L"window show" : L"window show (no snooze)";
    case Kind::kCloseWindow: return L"window close";
    case Kind::kKeepAwake:
      return !action.flag ? L"awake off" : action.volume ? L"awake system+display" : L"awake system";
    case Kind::kArmTimer: return std::wstring(L"timer ") + TimerName(action.timer) + L" " + std::to_wstring(action.delayMs);
    case Kind::kCancelTimer: return std::wstring(L"cancel ") + TimerName(action.timer);
    case Kind::kRampStart: return L"ramp start " + std::to_wstring(action.delayMs);
    case Kind::kRampStop: return L"ramp stop";
    case Kind::kWatchInput: return action.flag ? L"input on" : L"input off";
    case Kind::kSnoozeChanged:
      return action.snoozeUntil ? L"snooze " + std::to_wstring(*action.snoozeUntil) : L"snooze none";
    case Kind::kError: return L"error " + action.text;
    case Kind::kUnanswered: return L"unanswered " + std::to_wstring(action.volume);
  }
  return L"?";
}

unsigned Ringing::RampLevel(const Up& up) {
  return std::visit([](const auto& ramp) { return ramp.volume; }, up.ramp);
}

Ringing::Phase Ringing::CurrentPhase() const {
  return std::visit(Overloaded{[](const Idle&) { return Phase::kIdle; }, [](const Up&) { return Phase::kRinging; },
                               [](const Snoozed&) { return Phase::kSnoozed; }},
                    m_state);
}

std::optional<UtcMs> Ringing::SnoozeUntil() const {
  if (const Snoozed* snoozed = std::get_if<Snoozed>(&m_state)) return snoozed->until;
  return std::nullopt;
}

std::uint32_t Ringing::Submit(RingingActions& out, PlayerRequest request) {
  request.id = ++m_nextId;
  // Each volume put comes back as the player's volume event; a change that matches none of
  // them is the user's.
  if (request.op == PlayerOp::kSetVolume || (request.op == PlayerOp::kRestoreVolume && !request.readVolume)) {
    m_volumesAsked.push_back(request.value);
  } else if (request.op == PlayerOp::kStart && request.silence) {
    m_volumesAsked.push_back(0);
  }
  if (m_volumesAsked.size() > kVolumesAskedKept) m_volumesAsked.pop_front();
  // A put-back confirmed after the volume was changed again does not make it back.
  if (request.op == PlayerOp::kRestoreVolume) {
    m_restoreId = request.id;
  } else if (request.op == PlayerOp::kSetVolume || (request.op == PlayerOp::kStart && request.silence)) {
    m_restoreId = 0;
  }
  RingingAction action;
  action.kind = RingingAction::Kind::kPlayer;
  action.player = std::move(request);
  out.push_back(std::move(action));
  return m_nextId;
}

void Ringing::Simple(RingingActions& out, PlayerOp op, long value) {
  PlayerRequest request;
  request.op = op;
  request.value = value;
  Submit(out, std::move(request));
}

void Ringing::Arm(RingingActions& out, RingingTimer timer, std::int64_t delayMs) {
  TimerSlot& slot = m_timers[static_cast<int>(timer)];
  RingingAction action;
  action.kind = RingingAction::Kind::kArmTimer;
  action.timer = timer;
  action.delayMs = delayMs;
  action.token = ++slot.issued;
  slot.armed = action.token;
  out.push_back(std::move(action));
}

void Ringing::Cancel(RingingActions& out, RingingTimer timer) {
  TimerSlot& slot = m_timers[static_cast<int>(timer)];
  ++slot.issued;
  slot.armed.reset();
  RingingAction action;
  action.kind = RingingAction::Kind::kCancelTimer;
  action.timer = timer;
  out.push_back(std::move(action));
}

void Ringing::KeepAwake(RingingActions& out, bool system, bool display) {
  const Awake wanted = !system ? Awake::kNo : display ? Awake::kSystemAndDisplay : Awake::kSystem;
  if (wanted == m_awake) return;
  m_awake = wanted;
  RingingAction action;
  action.kind = RingingAction::Kind::kKeepAwake;
  action.flag = wanted != Awake::kNo;
  action.volume = wanted == Awake::kSystemAndDisplay ? 1 : 0;
  out.push_back(std::move(action));
}

void Ringing::PutBack(RingingActions& out) {
  // Kept until the player confirms it: a put-back that fails is tried again by the next warm
  // start, ringing or close.
  if (m_volumeToRestore && m_options.restoreVolume) Simple(out, PlayerOp::kRestoreVolume, *m_volumeToRestore);
}

// ----- Events -----
// Each event acts in the phases below and is ignored in the others ("-"). What it does to the
// player follows from what is held of it (LetPlayerGo, OnStarted), and whatever the sound, the
// pause, the ramp or the looks must do happens only while the window is up.
//
//   event          idle                    up (the window)              snoozed
//   WarmStart      awake, Prepare          -                            awake, Prepare unless held
//   WarmDropped    awake off, let go       -                            awake off, player kept
//   Due            ring                    joins it                     ring
//   Snooze         -                       end, snoozed                 -
//   Stop           -                       end, let go or keep warm     -
//   SnoozeEnded    -                       -                            idle, let go or keep warm
//   SwitchedOff    -                       -                            let go
//   Close          let go                  end, let go                  let go, snooze kept
//   Input, RampTick, TimerFired, the music's events: only up
//   PlayerAnswered: the request's own answer in every phase, and after the close only the put-back

RingingActions Ringing::WarmStart() {
  RingingActions out;
  if (Rings()) return out;
  KeepAwake(out, true, false);
  // A player already being made ready, or held ready through the snooze for its own playlist,
  // needs nothing more; one kept from a ringing that ended is made ready for this one's.
  const bool snoozed = std::holds_alternative<Snoozed>(m_state);
  if (PlayerIs<Preparing>() || (snoozed && PlayerIs<Ready>())) return out;
  // A ringing that ended while its start was under way keeps its player for this one: the
  // start's answer puts back what it read, and lets go of it no more.
  const bool ending = PlayerIs<Ending>();
  PlayerRequest request;
  request.op = PlayerOp::kPrepare;
  // The playlist tried first: a start for another looks up afresh at the minute.
  const PlaylistChoice playlist = PlaylistAt(m_next, 0);
  request.ids = playlist.ids.value_or(PlaylistIds{});
  request.name = playlist.name;
  request.source = playlist.source;
  request.minimize = m_next.minimize;
  const std::uint32_t id = Submit(out, std::move(request));
  if (ending) {
    m_player = Ending{.kept = true};
  } else {
    m_player = Preparing{.prepareId = id};
  }
  // A volume a ramp left behind (the player was gone at the end, its put-back failed, or the
  // program was ended mid ringing) goes back now that the player runs, before a ramp can read
  // it as the user's; one already on its way is not sent twice.
  if (!snoozed && !ending && m_volumeToRestore && m_next.restoreVolume && m_restoreId == 0)
    Simple(out, PlayerOp::kRestoreVolume, *m_volumeToRestore);
  return out;
}

void Ringing::RestoreSnooze(UtcMs until) {
  if (Rings()) return;
  m_options = m_next;
  m_state = Snoozed{.until = until};
}

void Ringing::RestoreSnooze(UtcMs until, std::vector<PlaylistChoice> playlists) {
  if (Rings()) return;
  RestoreSnooze(until);
  m_options.playlists = std::move(playlists);
}

RingingActions Ringing::WarmDropped() {
  RingingActions out;
  if (Rings()) return out;
  KeepAwake(out, false, false);
  // A snoozed ringing keeps its player: the volume it changed is put back when the snooze ends.
  if (!std::holds_alternative<Idle>(m_state)) return out;
  if (PlayerIs<Preparing>() || PlayerIs<Ready>() || PlayerIs<Unsure>()) {
    Simple(out, PlayerOp::kLetGo);
    m_player = NoPlayer{};
  } else if (Ending* ending = std::get_if<Ending>(&m_player)) {
    ending->kept = false;
  }
  return out;
}

RingingActions Ringing::Due() {
  RingingActions out;
  // One ringing at a time: a second alarm joins the one that rings, and its answer answers both.
  if (Rings()) return out;
  if (std::holds_alternative<Snoozed>(m_state)) {
    RingingAction snooze;
    snooze.kind = RingingAction::Kind::kSnoozeChanged;
    out.push_back(std::move(snooze));
  }
  m_options = m_next;
  Up& up = m_state.emplace<Up>();
  if (!m_options.ramp) up.ramp = RampStill{};
  m_volumesAsked.clear();
  if (!m_options.restoreVolume) m_volumeToRestore.reset();
  // The start of the ringing that ended is not this one's: its answer is left alone (the volume
  // it read still counts), and the player it starts is held for this ringing.
  if (PlayerIs<Ending>()) {
    m_player = Ready{};
    m_start.reset();
  }

  // The window first: whatever the player does, the user sees the alarm at once.
  RingingAction show;
  show.kind = RingingAction::Kind::kShowWindow;
  show.flag = m_options.snoozeEnabled;
  out.push_back(std::move(show));
  KeepAwake(out, true, true);
  if (m_options.pauseOnAccess) {
    RingingAction watch;
    watch.kind = RingingAction::Kind::kWatchInput;
    watch.flag = true;
    out.push_back(std::move(watch));
  }

  // A player that said it defers calls would only hold the start: the built-in alarm now, and
  // the start once it answers again.
  const bool busy = m_deferral != Deferral::kNone;
  if (busy) {
    m_deferral = Deferral::kStartOwed;
    if (Preparing* preparing = std::get_if<Preparing>(&m_player)) preparing->prepareId = 0;
  } else {
    SubmitStart(out, up);
    // Without the ramp nothing reads or silences the volume: one a ramp left behind goes back
    // behind the start.
    if (!m_options.ramp && m_restoreId == 0) PutBack(out);
  }

  if (m_options.ramp) {
    RingingAction ramp;
    ramp.kind = RingingAction::Kind::kRampStart;
    ramp.delayMs = std::int64_t{m_options.rampSeconds} * 1000 / kRampSteps;
    ramp.token = ++m_rampToken;
    out.push_back(std::move(ramp));
  }
  if (!busy) {
    Arm(out, RingingTimer::kSoundDeadline, kSoundDeadlineMs);
  } else if (m_options.fallbackSound) {
    StartBuiltIn(out, up, L"iTunes is busy");
  }
  if (m_options.stopAfterMinutes > 0)
    Arm(out, RingingTimer::kUnanswered, std::int64_t{m_options.stopAfterMinutes} * 60 * 1000);
  return out;
}

RingingActions Ringing::PlayerAnswered(const PlayerResult& result) {
  RingingActions out;
  const bool putBack = result.event == PlayerEventKind::kNone && result.op == PlayerOp::kRestoreVolume;
  if (putBack && Owns(result, m_restoreId)) {
    m_restoreId = 0;
    // Confirmed: nothing is left to put back. Failed, timed out or with no player, it stays kept.
    if (result.outcome == PlayerOutcome::kDone) m_volumeToRestore.reset();
  }
  if (m_closed) {
    AnsweredAfterClose(result);
    return out;
  }
  if (result.event != PlayerEventKind::kNone) return PlayerEvent(result.event, result.eventValue);
  // A thread given up for stuck, or one that holds no player, tells no more events.
  if (result.outcome == PlayerOutcome::kTimedOut || result.outcome == PlayerOutcome::kNotRunning)
    m_deferral = Deferral::kNone;
  const bool deferring = m_deferral != Deferral::kNone;
  Up* up = Rings();
  switch (result.op) {
    case PlayerOp::kPrepare:
      OnPrepared(result);
      break;
    case PlayerOp::kStart:
      // The earliest volume read is the user's; a later start would read a ramp's level.
      if (result.volumeBefore && m_options.restoreVolume && !m_volumeToRestore) m_volumeToRestore = result.volumeBefore;
      if (m_start && Owns(result, m_start->id)) OnStarted(out, result);
      break;
    case PlayerOp::kCheckPlayback:
      if (up && Owns(result, up->checkId)) OnPlayback(out, *up, result);
      break;
    case PlayerOp::kSetVolume:
    case PlayerOp::kPause:
    case PlayerOp::kPlay:
      // Refused by a player that went busy under it: the music stays in its hands until it
      // answers again, when it is brought in line with the ringing.
      if (deferring && result.outcome == PlayerOutcome::kRefused) break;
      // The music can no longer be left to it: the built-in alarm takes over at the ramp's level.
      if (Failure(result.outcome) && up && up->sound == Sound::kPlayer) PlayerFailed(out, *up, result.outcome);
      break;
    case PlayerOp::kSnooze:
    case PlayerOp::kStop:
    case PlayerOp::kRestoreVolume:
    case PlayerOp::kLetGo:
    case PlayerOp::kListPlaylists:
      break;
  }
  return out;
}

void Ringing::AnsweredAfterClose(const PlayerResult& result) {
  // After the close the player thread itself puts back what the start read. Until it says it
  // did, that volume is kept for the next run (an Exit that cannot wait for a stuck player must
  // not leave it low for good); its confirmation, which comes after the reading, clears it.
  if (!m_closed->readsBack || m_restoreId == 0 || m_volumeToRestore) return;
  if (result.event == PlayerEventKind::kVolumeRead) {
    m_volumeToRestore = result.eventValue;
  } else if (result.event == PlayerEventKind::kNone && result.op == PlayerOp::kStart && result.volumeBefore) {
    m_volumeToRestore = result.volumeBefore;
  }
}

void Ringing::OnPrepared(const PlayerResult& result) {
  const Preparing* preparing = std::get_if<Preparing>(&m_player);
  if (!preparing || !Owns(result, preparing->prepareId)) return;
  // A player gone now is tried afresh at the minute; one unsure is still held.
  if (Gone(result.outcome)) {
    m_player = NoPlayer{};
    m_deferral = Deferral::kNone;
  } else if (Failure(result.outcome)) {
    m_player = Unsure{};
  } else {
    m_player = Ready{};
  }
}

void Ringing::OnStarted(RingingActions& out, const PlayerResult& result) {
  m_start.reset();
  if (Up* up = Rings()) {
    OnStartedRinging(out, *up, result);
    return;
  }
  // Answered after the ringing ended or snoozed: its Stop or Snooze went behind the start.
  // Only a player gone is told nothing more; one that refused or timed out may be alive.
  if (Gone(result.outcome)) {
    m_player = NoPlayer{};
    m_deferral = Deferral::kNone;
  } else if (const Ending* ending = std::get_if<Ending>(&m_player)) {
    PutBackAndLetGo(out, ending->kept);
  } else if (PlayerIs<Starting>()) {
    m_player = Ready{};
  }
}

void Ringing::OnStartedRinging(RingingActions& out, Up& up, const PlayerResult& result) {
  switch (result.outcome) {
    case PlayerOutcome::kPlaying: {
      const bool tookOver = up.sound == Sound::kBuiltIn;
      m_player = Playing{};
      up.sound = Sound::kPlayer;
      Cancel(out, RingingTimer::kSoundDeadline);
      if (tookOver) {
        RingingAction stop;
        stop.kind = RingingAction::Kind::kSoundStop;
        out.push_back(std::move(stop));
        // The music comes in where the built-in alarm stood.
        if (m_options.ramp && RampLevel(up) > 0)
          Simple(out, PlayerOp::kSetVolume, IsRising(up) ? RampLevel(up) : kFullVolume);
      }
      if (IsPaused(up)) {
        Simple(out, PlayerOp::kPause);
      } else {
        up.look = Look::kFirst;
        // Its state is asked later even when it was heard playing: a player that tells nothing,
        // or one killed since, is found out only by asking.
        Arm(out, RingingTimer::kPlaybackCheck, kFirstPlaybackLookMs);
      }
      break;
    }
    case PlayerOutcome::kPlaylistMissing:
      if (up.playlistTried + 1 < m_options.playlists.size()) {
        // The alarm's own playlist is gone: the next one is tried.
        ++up.playlistTried;
        SubmitStart(out, up, true);
        break;
      }
      [[fallthrough]];
    case PlayerOutcome::kNotPlaying:
      m_player = Ready{};
      if (up.sound == Sound::kBuiltIn) break;
      if (m_options.fallbackSound) {
        // Named as the user chose it for this alarm: the first one tried.
        const PlaylistChoice first = PlaylistAt(m_options, 0);
        const bool ownMusic = PlaylistAt(m_options, up.playlistTried).source.has_value();
        if (result.outcome == PlayerOutcome::kPlaylistMissing)
          StartBuiltIn(out, up,
                       first.source ? MusicSourceProblem(*first.source, MusicListing::kNoTracks)
                                    : L"The playlist \"" + first.name + L"\" was not found in iTunes");
        else
          StartBuiltIn(out, up, ownMusic ? L"The music did not start playing" : L"iTunes did not start playing");
      }
      break;
    default:
      if (m_deferral != Deferral::kNone && result.outcome == PlayerOutcome::kRefused) {
        // The player went busy while it was being started, and refused the rest: it still
        // holds the player, so the start goes again once it answers.
        m_player = Ready{};
        m_deferral = Deferral::kStartOwed;
        if (up.sound != Sound::kBuiltIn && m_options.fallbackSound) StartBuiltIn(out, up, L"iTunes is busy");
        break;
      }
      PlayerFailed(out, up, result.outcome);
      break;
  }
}

void Ringing::OnPlayback(RingingActions& out, Up& up, const PlayerResult& result) {
  up.checkId = 0;
  // Taken over or paused meanwhile: the look after the resume decides.
  if (up.sound != Sound::kPlayer || IsPaused(up)) return;
  // Refused by a busy player: asked again once the music plays on after it.
  if (m_deferral != Deferral::kNone && result.outcome == PlayerOutcome::kRefused) return;
  if (Failure(result.outcome)) {
    PlayerFailed(out, up, result.outcome);
    return;
  }
  if (result.outcome != PlayerOutcome::kNotPlaying) {
    up.look = Look::kFirst;
    return;
  }
  OnStopped(out, up);
}

RingingActions Ringing::TimerFired(RingingTimer timer, std::uint32_t token, std::uint32_t tick) {
  RingingActions out;
  const int index = static_cast<int>(timer);
  if (index < 0 || index >= kRingingTimerKinds || m_timers[index].armed != token) return out;
  m_timers[index].armed.reset();
  Up* up = Rings();
  if (!up) return out;
  switch (timer) {
    case RingingTimer::kSoundDeadline:
      // Nothing heard yet, whatever the player is doing: the built-in alarm now, the music later
      // if the player comes round.
      if (up->sound == Sound::kNone && m_options.fallbackSound && PlayerIs<Starting>())
        StartBuiltIn(out, *up, L"iTunes is not answering");
      break;
    case RingingTimer::kPlaybackCheck:
      if (up->sound != Sound::kPlayer || IsPaused(*up)) break;
      {
        PlayerRequest check;
        check.op = PlayerOp::kCheckPlayback;
        up->checkId = Submit(out, std::move(check));
      }
      break;
    case RingingTimer::kQuiet:
      OnQuiet(out, *up, tick);
      break;
    case RingingTimer::kUnanswered:
      OnUnanswered(out, *up, tick);
      break;
  }
  return out;
}

RingingActions Ringing::RampTick(std::uint32_t token) {
  RingingActions out;
  Up* up = Rings();
  if (token != m_rampToken || !up || !IsRising(*up)) return out;
  // The ramp counts sound, not time: a step while paused, or while the player that makes (or
  // is to make) the sound defers its calls, does not count.
  if (IsPaused(*up) || (m_deferral != Deferral::kNone && up->sound != Sound::kBuiltIn)) return out;
  RampRising& ramp = std::get<RampRising>(up->ramp);
  ramp.volume = ramp.volume == 0 ? kFirstRampVolume : ramp.volume + 1;
  const unsigned volume = ramp.volume;
  if (up->sound == Sound::kBuiltIn) {
    RingingAction step;
    step.kind = RingingAction::Kind::kSoundVolume;
    step.volume = volume;
    out.push_back(std::move(step));
  } else if (m_deferral == Deferral::kNone && (PlayerIs<Starting>() || PlayerIs<Playing>())) {
    // Behind the start in the player's queue, so the music starts silent and rises from there.
    Simple(out, PlayerOp::kSetVolume, volume);
  }
  if (volume >= kFullVolume) {
    up->ramp = RampStill{.volume = volume};
    RingingAction stop;
    stop.kind = RingingAction::Kind::kRampStop;
    out.push_back(std::move(stop));
  }
  return out;
}

RingingActions Ringing::Input(std::uint32_t tick) {
  RingingActions out;
  Up* up = Rings();
  if (!up || !m_options.pauseOnAccess) return out;
  // Paused already: the quiet timer looks at the latest input when it fires. Spent: the window
  // stays for the answer, and the sound goes on.
  if (PausedSince* pause = std::get_if<PausedSince>(&up->pause)) {
    pause->lastInput = tick;
    return out;
  }
  if (std::holds_alternative<PauseSpent>(up->pause)) return out;
  up->pause = PausedSince{.since = tick, .lastInput = tick};
  if (up->sound == Sound::kPlayer) {
    Simple(out, PlayerOp::kPause);
  } else if (up->sound == Sound::kBuiltIn) {
    RingingAction pause;
    pause.kind = RingingAction::Kind::kSoundPause;
    out.push_back(std::move(pause));
  }
  // A pause postpones the playback check until the music plays again.
  Cancel(out, RingingTimer::kPlaybackCheck);
  up->checkId = 0;
  Arm(out, RingingTimer::kQuiet, std::min(kQuietMs, kMostPausedMs - up->pausedMs));
  return out;
}

RingingActions Ringing::Snooze(UtcMs now) {
  RingingActions out;
  if (!Rings() || !m_options.snoozeEnabled) return out;
  // The answer first; the player is told afterwards, and only if it is held.
  EndRinging(out);
  const UtcMs until = now + std::int64_t{m_options.snoozeMinutes} * kMsPerMinute;
  m_state = Snoozed{.until = until};
  RingingAction snooze;
  snooze.kind = RingingAction::Kind::kSnoozeChanged;
  snooze.snoozeUntil = until;
  out.push_back(std::move(snooze));
  KeepAwake(out, false, false);
  if (m_deferral == Deferral::kStartOwed) {
    // Never started: nothing to move on, and no blip of music once the player answers again.
    m_deferral = Deferral::kDeferring;
  } else if (PlayerHeld()) {
    Simple(out, PlayerOp::kSnooze);
    // Kept through the snooze, so its volume can be put back whenever the snooze ends.
    if (PlayerIs<Playing>()) m_player = Ready{};
  }
  return out;
}

RingingActions Ringing::Stop(bool keepWarm) {
  RingingActions out;
  if (!Rings()) return out;
  EndRinging(out);
  // Kept warm, the computer stays awake for the next ringing as a warm start keeps it.
  KeepAwake(out, keepWarm, false);
  LetPlayerGo(out, true, keepWarm);
  return out;
}

RingingActions Ringing::SnoozeEnded(bool keepWarm) {
  RingingActions out;
  if (!std::holds_alternative<Snoozed>(m_state)) return out;
  m_state = Idle{};
  RingingAction snooze;
  snooze.kind = RingingAction::Kind::kSnoozeChanged;
  out.push_back(std::move(snooze));
  KeepAwake(out, keepWarm, false);
  LetPlayerGo(out, false, keepWarm);
  return out;
}

RingingActions Ringing::SwitchedOff() {
  RingingActions out;
  if (!std::holds_alternative<Snoozed>(m_state)) return out;
  KeepAwake(out, false, false);
  // What plays now is the user's: no Stop, no Snooze.
  LetPlayerGo(out, false, false);
  return out;
}

RingingActions Ringing::Close() {
  RingingActions out;
  if (m_closed) return out;
  m_closed.emplace();
  const bool ringing = Rings() != nullptr;
  if (ringing) EndRinging(out);
  KeepAwake(out, false, false);
  if (!PlayerIs<Starting>() && !PlayerIs<Ending>()) {
    LetPlayerGo(out, ringing, false);
    return out;
  }
  // No answer will come back to a program that ends: the player puts back what the start read.
  if (ringing) Simple(out, PlayerOp::kStop);
  if (m_volumeToRestore && m_options.restoreVolume) {
    Simple(out, PlayerOp::kRestoreVolume, *m_volumeToRestore);
  } else if (m_options.restoreVolume && m_start && m_start->readsVolume) {
    // A start that was not asked to read has nothing of its own to put back.
    PlayerRequest restore;
    restore.op = PlayerOp::kRestoreVolume;
    restore.readVolume = true;  // the volume the start read
    Submit(out, std::move(restore));
    m_closed->readsBack = true;
  }
  Simple(out, PlayerOp::kLetGo);
  m_player = NoPlayer{};
  return out;
}

RingingActions Ringing::PlayerEvent(PlayerEventKind event, long value) {
  RingingActions out;
  switch (event) {
    case PlayerEventKind::kNone:
      break;
    case PlayerEventKind::kQuitAsked:
      PlayerQuit(out, true);
      break;
    case PlayerEventKind::kQuitting:
    case PlayerEventKind::kGone:
      PlayerQuit(out, false);
      break;
    case PlayerEventKind::kCallsDeferred:
      // Only a player held tells this; the requests wait on the player's thread meanwhile.
      if (PlayerHeld() && m_deferral == Deferral::kNone) m_deferral = Deferral::kDeferring;
      break;
    case PlayerEventKind::kCallsAnswered:
      OnCallsAnswered(out);
      break;
    case PlayerEventKind::kPlayingStarted:
      OnPlayingStarted(out);
      break;
    case PlayerEventKind::kPlayingStopped:
      OnPlayingStopped(out);
      break;
    case PlayerEventKind::kVolumeChanged:
      OnVolumeChanged(out, value);
      break;
    case PlayerEventKind::kVolumeRead:
      // Told ahead of the start's answer, so a start given up on has still told it; the
      // earliest read is the user's.
      if (m_options.restoreVolume && !m_volumeToRestore) m_volumeToRestore = value;
      break;
  }
  return out;
}

// ----- What the events share -----

PlaylistChoice Ringing::PlaylistAt(const RingingOptions& options, std::size_t index) {
  return index < options.playlists.size() ? options.playlists[index] : PlaylistChoice{};
}

void Ringing::SubmitStart(RingingActions& out, Up& up, bool nextPlaylist) {
  const PlaylistChoice playlist = PlaylistAt(m_options, up.playlistTried);
  PlayerRequest start;
  start.op = PlayerOp::kStart;
  start.ids = playlist.ids.value_or(PlaylistIds{});
  start.name = playlist.name;
  start.source = playlist.source;
  start.shuffle = m_options.shuffle;
  // The start before it read and silenced the volume and minimised the player; the ramp's
  // steps since then stand.
  start.minimize = m_options.minimize && !nextPlaylist;
  start.silence = m_options.ramp && !nextPlaylist;
  // A volume kept from an earlier ringing (a snooze, a restart, a put-back not confirmed) is the
  // user's; reading it again would read that ringing's ramp.
  start.readVolume = m_options.ramp && m_options.restoreVolume && !m_volumeToRestore && !nextPlaylist;
  const bool reads = start.readVolume;
  m_start = StartAsked{.id = Submit(out, std::move(start)), .readsVolume = reads};
  m_player = Starting{};
  up.heardPlaying = false;
}

void Ringing::StartBuiltIn(RingingActions& out, Up& up, const std::wstring& why) {
  up.sound = Sound::kBuiltIn;
  Cancel(out, RingingTimer::kSoundDeadline);
  Cancel(out, RingingTimer::kPlaybackCheck);
  RingingAction start;
  start.kind = RingingAction::Kind::kSoundStart;
  // Mid-ramp it comes in at the ramp's level and rises with it; otherwise at full volume.
  start.volume = IsRising(up) ? RampLevel(up) : kFullVolume;
  start.text = why;
  out.push_back(std::move(start));
  if (IsPaused(up)) {
    RingingAction pause;
    pause.kind = RingingAction::Kind::kSoundPause;
    out.push_back(std::move(pause));
  }
}

void Ringing::PlayerFailed(RingingActions& out, Up& up, PlayerOutcome outcome) {
  up.checkId = 0;
  up.look = Look::kFirst;
  if (Gone(outcome)) {
    m_player = NoPlayer{};
    m_deferral = Deferral::kNone;  // what it said goes with it
  } else {
    m_player = Unsure{};
  }
  // Music it may still play must not sound under the built-in alarm, or under a ringing paused.
  if (!Gone(outcome)) Simple(out, PlayerOp::kStop);
  if (up.sound == Sound::kBuiltIn) return;
  const bool starting = up.sound == Sound::kNone;
  up.sound = Sound::kNone;
  if (m_options.fallbackSound) {
    if (PlaylistAt(m_options, up.playlistTried).source)
      StartBuiltIn(out, up,
                   outcome == PlayerOutcome::kTimedOut ? L"The music player is not answering"
                                                       : L"The music could not be played");
    else
      StartBuiltIn(out, up,
                   outcome == PlayerOutcome::kTimedOut  ? L"iTunes is not answering"
                   : outcome == PlayerOutcome::kRefused ? L"iTunes is busy"
                                                        : L"iTunes could not be started");
  } else if (starting) {
    Cancel(out, RingingTimer::kSoundDeadline);
    RingingAction error;
    error.kind = RingingAction::Kind::kError;
    error.text = L"couldn't start itunes interface";
    out.push_back(std::move(error));
  }
}

void Ringing::OnStopped(RingingActions& out, Up& up) {
  if (up.look == Look::kFirst) {
    // Stopped by itself (an empty playlist, a track that would not load): one Play, one more look.
    Simple(out, PlayerOp::kPlay);
    up.heardPlaying = false;
    up.look = Look::kAfterPlay;
    Arm(out, RingingTimer::kPlaybackCheck, kSecondPlaybackLookMs);
    return;
  }
  up.look = Look::kFirst;
  m_player = Ready{};
  if (m_options.fallbackSound)
    StartBuiltIn(out, up,
                 PlaylistAt(m_options, up.playlistTried).source ? L"The music did not start playing"
                                                                : L"iTunes did not start playing");
}

void Ringing::OnUnanswered(RingingActions& out, Up& up, std::uint32_t tick) {
  const PausedSince* pause = std::get_if<PausedSince>(&up.pause);
  const std::uint32_t paused = up.pausedMs + (pause ? tick - pause->since : 0);
  const std::uint32_t owed = paused - up.pauseCounted;
  if (pause || owed > 0) {
    up.pauseCounted = paused;
    // Still paused: looked at again once the pause may be over, at the latest when it is spent.
    Arm(out, RingingTimer::kUnanswered, std::max<std::int64_t>(owed, pause ? kQuietMs : 1));
    return;
  }
  const int minutes = m_options.stopAfterMinutes;
  EndRinging(out);
  KeepAwake(out, false, false);
  LetPlayerGo(out, true, false);
  RingingAction told;
  told.kind = RingingAction::Kind::kUnanswered;
  told.volume = static_cast<unsigned>(minutes);
  out.push_back(std::move(told));
}

void Ringing::OnQuiet(RingingActions& out, Up& up, std::uint32_t tick) {
  const PausedSince* pause = std::get_if<PausedSince>(&up.pause);
  if (!pause) return;
  // Both wrap with the tick count.
  const std::uint32_t quietFor = tick - pause->lastInput;
  const std::uint32_t pausedFor = up.pausedMs + (tick - pause->since);
  if (pausedFor >= kMostPausedMs) {
    up.pause = PauseSpent{};
    Resume(out, up);
    return;
  }
  if (quietFor < kQuietMs) {
    Arm(out, RingingTimer::kQuiet, std::min(kQuietMs - quietFor, kMostPausedMs - pausedFor));
    return;
  }
  up.pausedMs = pausedFor;
  up.pause = Unpaused{};
  Resume(out, up);
}

void Ringing::Resume(RingingActions& out, Up& up) {
  if (up.sound == Sound::kPlayer) {
    Simple(out, PlayerOp::kPlay);
    up.heardPlaying = false;
    // The Play is checked like the first start.
    up.look = Look::kFirst;
    Arm(out, RingingTimer::kPlaybackCheck, kFirstPlaybackLookMs);
  } else if (up.sound == Sound::kBuiltIn) {
    RingingAction resume;
    resume.kind = RingingAction::Kind::kSoundResume;
    out.push_back(std::move(resume));
  }
}

void Ringing::EndRinging(RingingActions& out) {
  if (Rings()->sound == Sound::kBuiltIn) {
    RingingAction stop;
    stop.kind = RingingAction::Kind::kSoundStop;
    out.push_back(std::move(stop));
  }
  RingingAction close;
  close.kind = RingingAction::Kind::kCloseWindow;
  out.push_back(std::move(close));
  if (m_options.pauseOnAccess) {
    RingingAction watch;
    watch.kind = RingingAction::Kind::kWatchInput;
    watch.flag = false;
    out.push_back(std::move(watch));
  }
  if (m_options.ramp) {
    ++m_rampToken;
    RingingAction stop;
    stop.kind = RingingAction::Kind::kRampStop;
    out.push_back(std::move(stop));
  }
  Cancel(out, RingingTimer::kSoundDeadline);
  Cancel(out, RingingTimer::kPlaybackCheck);
  Cancel(out, RingingTimer::kQuiet);
  if (m_timers[static_cast<int>(RingingTimer::kUnanswered)].armed) Cancel(out, RingingTimer::kUnanswered);
  // What only the ringing had goes with it: its sound, pause, ramp and looks.
  m_state = Idle{};
}

void Ringing::PutBackAndLetGo(RingingActions& out, bool keep) {
  PutBack(out);
  if (keep) {
    m_player = Ready{};
    return;
  }
  Simple(out, PlayerOp::kLetGo);
  m_player = NoPlayer{};
}

void Ringing::LetPlayerGo(RingingActions& out, bool stopFirst, bool keep) {
  // A start still owed was never made: there is no music of ours to stop.
  if (m_deferral == Deferral::kStartOwed) {
    m_deferral = Deferral::kDeferring;
    stopFirst = false;
  }
  if (PlayerIs<Starting>() || PlayerIs<Ending>()) {
    // The start is still under way: the Stop goes behind it, and the volume it read is put
    // back once it answers.
    if (stopFirst) Simple(out, PlayerOp::kStop);
    m_player = Ending{.kept = keep};
  } else if (PlayerHeld()) {
    if (stopFirst) Simple(out, PlayerOp::kStop);
    PutBackAndLetGo(out, keep);
  }
  // Nothing held, and Stop never starts a player: a volume to put back waits for the next
  // ringing that reaches it.
}

void Ringing::PlayerQuit(RingingActions& out, bool askedByUser) {
  // No start goes to a player that quits; the built-in alarm that stood in for it goes on.
  m_deferral = Deferral::kNone;
  // The player thread has let go of it already; after 9, the 8 that follows finds nothing held.
  if (!PlayerHeld()) return;
  m_player = NoPlayer{};
  m_start.reset();
  m_volumesAsked.clear();
  // Idle or snoozed: the next ringing starts a player afresh. The volume to put back is kept for
  // the next ringing that reaches one.
  Up* up = Rings();
  if (!up) return;
  up->checkId = 0;
  up->look = Look::kFirst;
  up->heardPlaying = false;
  Cancel(out, RingingTimer::kPlaybackCheck);
  if (askedByUser) {
    // The music ending is the user's doing: the window stays for the answer, nothing else sounds.
    if (up->sound == Sound::kPlayer) up->sound = Sound::kNone;
    return;
  }
  // Quit by itself (an update, a log-off) or died: a player gone.
  PlayerFailed(out, *up, PlayerOutcome::kFailed);
}

void Ringing::OnCallsAnswered(RingingActions& out) {
  const Deferral was = std::exchange(m_deferral, Deferral::kNone);
  Up* up = Rings();
  if (was == Deferral::kStartOwed) {
    // As a late player: the music takes over from the built-in alarm once it plays.
    if (up) SubmitStart(out, *up, up->playlistTried > 0);
    return;
  }
  if (was == Deferral::kNone || !up || up->sound != Sound::kPlayer) return;
  // What it refused meanwhile is made good: the pause, or the ramp's level (held meanwhile, so
  // the level from before it deferred).
  if (IsPaused(*up)) {
    Simple(out, PlayerOp::kPause);
  } else if (IsRising(*up) && RampLevel(*up) > 0) {
    Simple(out, PlayerOp::kSetVolume, RampLevel(*up));
  }
}

void Ringing::OnPlayingStarted(RingingActions& out) {
  Up* up = Rings();
  if (!up) return;
  up->heardPlaying = true;
  if (!PlayerIs<Playing>() || up->sound != Sound::kPlayer || IsPaused(*up)) return;
  // Heard playing after the Play that a stop brought: the second look is not needed. The first
  // look stays even when the start was heard playing: a server that dies says nothing, and only
  // the look finds it gone.
  if (std::exchange(up->look, Look::kFirst) == Look::kAfterPlay) {
    Cancel(out, RingingTimer::kPlaybackCheck);
    up->checkId = 0;
  }
}

void Ringing::OnPlayingStopped(RingingActions& out) {
  Up* up = Rings();
  if (!up) return;
  // Only music heard playing since the last start or Play stopped: the start's own Stop of what
  // played before it, and the pause of ours, are not the music stopping.
  if (!std::exchange(up->heardPlaying, false)) return;
  if (!PlayerIs<Playing>() || up->sound != Sound::kPlayer || IsPaused(*up)) return;
  // As the playback check finding it stopped, without waiting for the check.
  Cancel(out, RingingTimer::kPlaybackCheck);
  up->checkId = 0;
  OnStopped(out, *up);
}

void Ringing::OnVolumeChanged(RingingActions& out, long volume) {
  Up* up = Rings();
  const auto ours = std::find(m_volumesAsked.begin(), m_volumesAsked.end(), volume);
  if (ours != m_volumesAsked.end()) {
    // Ours, and those asked before it are done with (a put that changed nothing tells nothing).
    m_volumesAsked.erase(m_volumesAsked.begin(), ours + 1);
    // A step on its way when the user turned the volume landed after it: the user's comes back.
    if (up && up->userVolume && *up->userVolume != volume && PlayerHeld())
      Simple(out, PlayerOp::kSetVolume, *up->userVolume);
    return;
  }
  if (!up) return;
  if (up->userVolume) {
    up->userVolume = volume;
    return;
  }
  if (!IsRising(*up) || up->sound != Sound::kPlayer) return;
  // The user's own volume ends the ramp where it is; the one put back at the end is still the
  // one from before the ramp.
  up->userVolume = volume;
  EndRamp(out, *up);
}

void Ringing::EndRamp(RingingActions& out, Up& up) {
  up.ramp = RampStill{.volume = RampLevel(up)};
  ++m_rampToken;
  RingingAction stop;
  stop.kind = RingingAction::Kind::kRampStop;
  out.push_back(std::move(stop));
}
