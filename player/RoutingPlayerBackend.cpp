#include "player/RoutingPlayerBackend.h"

#include <utility>

RoutingPlayerBackend::RoutingPlayerBackend(std::unique_ptr<PlayerBackend> itunes, MusicBackendFactory music)
    : m_itunes(std::move(itunes)), m_makeMusic(std::move(music)), m_active(m_itunes.get()) {}

bool RoutingPlayerBackend::Attach() {
  // Only iTunes runs a server that a thread given up for stuck can leave behind.
  if (!m_itunes->Attach()) return false;
  Activate(*m_itunes);
  return true;
}

void RoutingPlayerBackend::Activate(PlayerBackend& backend) {
  if (std::exchange(m_active, &backend) == &backend) return;
  m_itunes->StandBy(&backend != m_itunes.get());
}

PlayerBackend& RoutingPlayerBackend::Route(const PlayerRequest& request) {
  if (!request.source) {
    Activate(*m_itunes);
    return *m_itunes;
  }
  if (!m_music) m_music = m_makeMusic();
  m_music->SetSource(request.source);
  // Before a start stops iTunes for it: what iTunes says of that stop is not the music's news.
  Activate(*m_music);
  return *m_music;
}

PlayerOutcome RoutingPlayerBackend::Prepare(const PlayerRequest& request) { return Route(request).Prepare(request); }

PlayerOutcome RoutingPlayerBackend::Start(const PlayerRequest& request, std::optional<long>& volumeBefore) {
  PlayerBackend& previous = *m_active;
  PlayerBackend& next = Route(request);
  // The music of the choice tried before stops before another plays: a start for the next
  // choice follows one that found nothing, but a snooze's start may follow other music.
  if (&previous != &next && previous.Running()) previous.Stop();
  return next.Start(request, volumeBefore);
}

void RoutingPlayerBackend::LetGo() {
  m_itunes->LetGo();
  if (m_music) m_music->LetGo();
}

void RoutingPlayerBackend::LetGoOfQuitting() {
  // Only iTunes quits. The music of the user's own that plays meanwhile (iTunes' playlist was
  // missing, say) plays on, and Stop, Snooze and the pause still reach it.
  m_itunes->LetGo();
  if (m_music && !PlayingOwnMusic()) m_music->LetGo();
}
