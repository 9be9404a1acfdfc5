// The player thread's backend that talks to iTunes over COM, through a session of its own.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/Automation.h"
#include "player/ITunesSession.h"
#include "player/PlayerBackend.h"

// Made on the player thread, which it puts into a single-threaded apartment of its own with a
// message filter that retries a busy player's calls within their deadline.
// Throws std::runtime_error when the apartment cannot be had.
class ComPlayerBackend final : public PlayerBackend, private CallObserver {
 public:
  explicit ComPlayerBackend(CallWatch& watch);
  // Lets go of the player, then leaves the apartment.
  ~ComPlayerBackend() override;
  ComPlayerBackend(const ComPlayerBackend&) = delete;
  ComPlayerBackend& operator=(const ComPlayerBackend&) = delete;

  bool Running() const override;
  bool Deferring() const override { return m_deferring; }
  bool QuitAnnounced() const override { return m_quitAnnounced; }
  bool Attach() override;
  bool ServerAlive() override;
  PlayerOutcome Prepare(const PlayerRequest& request) override;
  PlayerOutcome Start(const PlayerRequest& request, std::optional<long>& volumeBefore) override;
  PlayerOutcome PutVolume(long volume) override;
  PlayerOutcome Pause() override;
  PlayerOutcome Play() override;
  PlayerOutcome CheckPlayback() override;
  PlayerOutcome Snooze() override;
  PlayerOutcome Stop() override;
  PlayerOutcome ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids) override;
  void LetGo() override;
  void StandBy(bool standingBy) override;

 private:
  bool BeforeCall(CallObserver::Kind kind) override;
  bool AfterCall(HRESULT hr) override;

  // Forgets what went wrong in the last request.
  void BeginRequest();
  // True when a call of this request found the server gone or stayed refused, or the thread
  // was given up for stuck (the request then ends without another call).
  bool Faulted() const { return m_gone || m_refused || m_abandoned; }
  // A faulted request's answer: kFailed for a server found gone, which is let go of; kRefused
  // for one that refused, which stays held.
  PlayerOutcome Fail();
  // The application object, made when none is held or the one held has died; false when the
  // player could not be started.
  bool EnsureApplication();
  // One player command; its result does not matter unless the player is gone or refusing.
  PlayerOutcome Command(void (ITunesSession::*command)());

  // The application object was just made (or taken over): it is offered to the thread that may
  // come after this one, and the sink is advised for the player's events.
  void OnApplicationMade();
  void OfferForHandOver();
  // The application object is about to be let go: the sink is unadvised and cut off.
  void OnApplicationGoing();
  // One of the player's events, by its DISPID, with its arguments as they came.
  void OnPlayerEvent(DISPID id, const DISPPARAMS* params);
  // Announces the player's news, unless it stands by.
  void Tell(PlayerEventKind event, long value);

  class Filter;
  class EventSink;

  CallWatch& m_watch;
  const std::uint64_t m_handOverOwner;  // this backend's mark on what it offers for hand-over
  // Registered while the backend lives; COM's references to it end with the registration.
  std::unique_ptr<Filter> m_filter;
  bool m_filterRegistered = false;
  ComPtr<IMessageFilter> m_previousFilter;
  CallObserver* m_previousObserver = nullptr;
  ITunesSession m_session;
  std::optional<FoundPlaylist> m_prepared;  // looked up by Prepare for the next Start
  bool m_wasPrepared = false;               // Prepare ran on the object held (and minimised)
  PlaylistIds m_preparedIds;                // what Prepare looked for: a Start for another
  std::wstring m_preparedName;              // playlist (the settings changed) looks up afresh
  bool m_gone = false;
  bool m_refused = false;
  bool m_abandoned = false;  // the thread was given up for stuck: it calls the player no more
  bool m_retrying = false;   // the next call is a busy one made again, under its first deadline
  // The player's events come to this while it is advised; it lives as long as the backend, and
  // is cut off from COM whenever the application object goes.
  std::unique_ptr<EventSink> m_sink;
  ComPtr<IConnectionPoint> m_eventPoint;  // advised on, under m_cookie
  DWORD m_cookie = 0;
  bool m_deferring = false;      // between "calls will be deferred" and "no longer deferred"
  long m_deferReason = 0;        // what "calls will be deferred" said
  bool m_quitAnnounced = false;  // the player quits, or is about to: let go of it now
  bool m_quitting = false;       // it quits for good: it takes no more calls, Unadvise included
  bool m_standingBy = false;     // another player plays for the thread: nothing is told of this one
};

// Makes a ComPlayerBackend on each player thread.
PlayerBackendFactory ComPlayerBackends();
