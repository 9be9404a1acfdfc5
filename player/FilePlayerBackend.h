// The player thread's backend for music of the user's own: a file, a folder or a playlist file,
// decoded by Media Foundation on a thread of the backend's own and played through wave-out.
// Every call returns at once but Start, which waits a bounded while for the first track to open.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "player/FileDecoder.h"
#include "player/MusicSource.h"
#include "player/PlayerBackend.h"
#include "player/RoutingPlayerBackend.h"

struct FilePlayerOptions {
  std::function<std::shared_ptr<MediaFoundation>()> decoder = [] { return MediaFoundation::Load(); };
  std::function<std::unique_ptr<MusicFiles>()> files;  // none: the real file system
  std::uint32_t seed = 0;                              // of the shuffle; 0: a fresh one
  // Start waits so long for the first playable track; past it the search goes on while Start
  // answers that it plays, and the playback check tells what came of it.
  std::chrono::milliseconds startWait{3000};
  // Each of the two wave-out blocks holds this much; a volume change or a pause is heard
  // within two.
  std::chrono::milliseconds blockLength{100};
  // The decoding thread is given so long to end (within the player thread's own limit); one
  // stuck inside Media Foundation is abandoned.
  std::chrono::milliseconds shutdownLimit{750};
};

class FilePlayerBackend final : public MusicPlayerBackend {
 public:
  // The watch is told when a track starts and when the music runs out; it may be null.
  explicit FilePlayerBackend(CallWatch* watch, FilePlayerOptions options = {});
  // Stops the music and ends the decoding thread (see shutdownLimit).
  ~FilePlayerBackend() override;
  FilePlayerBackend(const FilePlayerBackend&) = delete;
  FilePlayerBackend& operator=(const FilePlayerBackend&) = delete;

  // The source that Prepare and Start play; none: they answer kPlaylistMissing.
  void SetSource(std::optional<MusicSourceSpec> source) override;

  bool Running() const override { return m_running; }
  // kDone, or kPlaylistMissing when the source is missing or names nothing; kFailed without
  // Media Foundation.
  PlayerOutcome Prepare(const PlayerRequest& request) override;
  // kPlaying, kPlaylistMissing when no file of the source can be played, kFailed without Media
  // Foundation. volumeBefore: the gain before the start.
  PlayerOutcome Start(const PlayerRequest& request, std::optional<long>& volumeBefore) override;
  // The gain, applied to the samples from the next block on.
  PlayerOutcome PutVolume(long volume) override;
  // Holds the feed: what is queued plays out, and Play goes on from the next sample.
  PlayerOutcome Pause() override;
  PlayerOutcome Play() override;
  PlayerOutcome CheckPlayback() override;
  // Moves on to the next track and stops; the next Start of the same source plays from there.
  PlayerOutcome Snooze() override;
  PlayerOutcome Stop() override;
  // Music of its own has no playlists to list.
  PlayerOutcome ListPlaylists(std::vector<std::wstring>&, std::vector<PlaylistIds>&) override {
    return PlayerOutcome::kDone;
  }
  void LetGo() override;

  // What the decoding thread has done, for tests and benchmarks.
  struct Progress {
    std::uint64_t blocksWritten = 0;  // handed to wave-out, in all
    std::uint32_t tracksStarted = 0;  // tracks that began to play
    std::uint32_t tracksSkipped = 0;  // files that could not be opened or decoded
    std::uint32_t devicesOpened = 0;  // wave-out opens (one per change of format)
    bool playing = false;             // a track is held (also while paused)
    bool paused = false;
    std::wstring track;  // the path of the track held, or the one to play next
    PcmFormat format;    // of the track held
    // When the latest Start was asked, its first track opened, and its first block was written.
    std::optional<std::chrono::steady_clock::time_point> asked, opened, firstWrite;
  };
  Progress ReadProgress() const;
  // The tracks the latest Prepare or Start listed.
  const MusicTracks& Tracks() const { return m_tracks; }
  DecoderAvailability Availability();

 private:
  struct Shared;
  struct Command;
  class Decoding;
  static void Run(std::shared_ptr<Shared> shared);

  bool EnsureDecoder();
  // Lists the source afresh; false when it is missing or names nothing.
  bool List();
  void Send(Command command);
  void EndThread();

  FilePlayerOptions m_options;
  CallWatch* m_watch;
  std::shared_ptr<MediaFoundation> m_mf;
  std::unique_ptr<MusicFiles> m_files;
  std::shared_ptr<Shared> m_shared;  // null while no decoding thread runs
  std::thread m_thread;
  std::optional<MusicSourceSpec> m_source;
  std::optional<MusicSourceSpec> m_listedSource;  // what m_tracks were listed from
  MusicTracks m_tracks;
  bool m_running = false;
  bool m_resume = false;  // after Snooze: the next Start of the source plays on from the next track
  bool m_prepared = false;
  bool m_preparedShuffle = false;
  long m_volume = 100;
  std::uint32_t m_orders = 0;  // orders made, for the seed of the next
  std::uint64_t m_generation = 0;
};

// Makes a FilePlayerBackend on each player thread, with the source given.
PlayerBackendFactory FilePlayerBackends(MusicSourceSpec source, FilePlayerOptions options = {});
