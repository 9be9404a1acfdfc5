// The player thread's backend when a choice may be iTunes' or a music source of the user's own:
// iTunes' backend as always, and the one that plays music files, made the first time a source is
// asked for. A prepare or start goes to the backend of its choice, which becomes the one the
// other requests go to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/MusicSource.h"
#include "player/PlayerBackend.h"

// A backend that plays a music source, told which before each prepare or start.
class MusicPlayerBackend : public PlayerBackend {
 public:
  // None: prepares and starts answer kPlaylistMissing.
  virtual void SetSource(std::optional<MusicSourceSpec> source) = 0;
};

class RoutingPlayerBackend final : public PlayerBackend {
 public:
  using MusicBackendFactory = std::function<std::unique_ptr<MusicPlayerBackend>()>;
  RoutingPlayerBackend(std::unique_ptr<PlayerBackend> itunes, MusicBackendFactory music);

  bool Running() const override { return m_active->Running(); }
  // iTunes' own states: the music backend never defers, quits or runs a server of its own. While
  // the music plays, iTunes stands by: its deferring holds none of the music's requests, and its
  // quit lets go of it alone.
  bool Deferring() const override { return !PlayingOwnMusic() && m_itunes->Deferring(); }
  bool QuitAnnounced() const override { return m_itunes->QuitAnnounced(); }
  void LetGoOfQuitting() override;
  bool Attach() override;
  bool ServerAlive() override { return m_itunes->ServerAlive(); }

  PlayerOutcome Prepare(const PlayerRequest& request) override;
  PlayerOutcome Start(const PlayerRequest& request, std::optional<long>& volumeBefore) override;
  PlayerOutcome PutVolume(long volume) override { return m_active->PutVolume(volume); }
  PlayerOutcome Pause() override { return m_active->Pause(); }
  PlayerOutcome Play() override { return m_active->Play(); }
  PlayerOutcome CheckPlayback() override { return m_active->CheckPlayback(); }
  PlayerOutcome Snooze() override { return m_active->Snooze(); }
  PlayerOutcome Stop() override { return m_active->Stop(); }
  // Only iTunes has playlists to list.
  PlayerOutcome ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids) override {
    return m_itunes->ListPlaylists(names, ids);
  }
  void LetGo() override;

  // Whether the requests go to the music backend now.
  bool PlayingOwnMusic() const { return m_music && m_active == m_music.get(); }

 private:
  // The backend of a prepare's or start's choice, made the active one.
  PlayerBackend& Route(const PlayerRequest& request);
  // The requests go to this one from now on; iTunes stands by unless it is the one.
  void Activate(PlayerBackend& backend);

  std::unique_ptr<PlayerBackend> m_itunes;
  MusicBackendFactory m_makeMusic;
  std::unique_ptr<MusicPlayerBackend> m_music;  // made at the first source asked for
  PlayerBackend* m_active;                      // never null
};
