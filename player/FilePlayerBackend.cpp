#include "player/FilePlayerBackend.h"

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "player/FadeGain.h"
#include "player/SystemMusicFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two blocks: one plays while the other is filled.
constexpr std::size_t kBlocks = 2;
// With no device to pace it, the thread looks again this often whether one can be opened.
constexpr DWORD kDeviceRetryMs = 1000;
// While playing, the thread wakes at least this often even if the device says nothing.
constexpr DWORD kPlayingWakeMs = 500;

// The wave-out device at one track's format, fed by two blocks that tell an event when done.
class WaveOut {
 public:
  explicit WaveOut(HANDLE done) : m_done(done) {}
  ~WaveOut() { Close(); }
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  struct Block {
    WAVEHDR header{};
    std::vector<std::int16_t> samples;
    bool queued = false;
  };

  bool IsOpen() const { return m_device != nullptr; }
  const PcmFormat& Format() const { return m_format; }

  bool Open(const PcmFormat& format) {
    Close();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.rate;
    wave.wBitsPerSample = format.bits;
    wave.nBlockAlign = static_cast<WORD>(format.BlockAlign());
    wave.nAvgBytesPerSec = format.rate * format.BlockAlign();
    HWAVEOUT device = nullptr;
    if (::waveOutOpen(&device, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(m_done), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR)
      return false;
    m_device = device;
    m_format = format;
    return true;
  }

  // A block free to fill, the ones the device is done with handed back first; null while both
  // are queued.
  Block* Free() {
    Block* free = nullptr;
    for (Block& block : m_blocks) {
      if (block.queued && (block.header.dwFlags & WHDR_DONE)) Unqueue(block);
      if (!block.queued && !free) free = &block;
    }
    return free;
  }

  std::size_t Queued() {
    Free();
    return static_cast<std::size_t>(
        std::count_if(m_blocks.begin(), m_blocks.end(), [](const Block& b) { return b.queued; }));
  }

  bool Write(Block& block, std::size_t sampleCount) {
    block.header = WAVEHDR{};
    block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
    block.header.dwBufferLength = static_cast<DWORD>(sampleCount * sizeof(std::int16_t));
    if (::waveOutPrepareHeader(m_device, &block.header, sizeof(block.header)) != MMSYSERR_NOERROR) return false;
    if (::waveOutWrite(m_device, &block.header, sizeof(block.header)) != MMSYSERR_NOERROR) {
      ::waveOutUnprepareHeader(m_device, &block.header, sizeof(block.header));
      return false;
    }
    block.queued = true;
    return true;
  }

  // Drops what is queued; the device stays open.
  void Reset() {
    if (!m_device) return;
    ::waveOutReset(m_device);
    for (Block& block : m_blocks)
      if (block.queued) Unqueue(block);
  }

  void Close() {
    if (!m_device) return;
    Reset();
    ::waveOutClose(m_device);
    m_device = nullptr;
  }

 private:
  void Unqueue(Block& block) {
    ::waveOutUnprepareHeader(m_device, &block.header, sizeof(block.header));
    block.queued = false;
  }

  HANDLE m_done;
  HWAVEOUT m_device = nullptr;
  PcmFormat m_format;
  std::array<Block, kBlocks> m_blocks;
};

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

struct FilePlayerBackend::Command {
  enum class Kind : std::uint8_t { kPrepare, kStart, kPause, kPlay, kSnooze, kStop, kQuit };
  Kind kind = Kind::kStop;
  std::uint64_t generation = 0;  // kStart: answered under this number
  // kPrepare, kStart: a fresh list and its order; none, the order goes on where it is.
  std::optional<std::vector<std::wstring>> tracks;
  TrackOrder order;
};

// What the backend and its decoding thread share. The thread holds it too, so a thread that is
// abandoned inside Media Foundation finds nothing freed under it.
struct FilePlayerBackend::Shared {
  enum class Verdict : std::uint8_t { kPlaying, kNothingPlayable, kNotAvailable };

  Shared(std::shared_ptr<MediaFoundation> library, std::chrono::milliseconds block, CallWatch* w)
      : mf(std::move(library)), blockLength(block), wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), watch(w) {}
  ~Shared() {
    if (wake) ::CloseHandle(wake);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  void Announce(PlayerEventKind event) {
    // Under the lock: the backend clears the watch before it goes.
    if (watch) watch->Announce(event, 0);
  }

  const std::shared_ptr<MediaFoundation> mf;
  const std::chrono::milliseconds blockLength;
  const HANDLE wake;  // commands and the device's finished blocks
  std::atomic<unsigned> volume{100};

  std::mutex mutex;
  std::condition_variable told;
  std::deque<Command> commands;
  std::uint64_t answered = 0;  // the latest start's generation that has its verdict
  Verdict verdict = Verdict::kNothingPlayable;
  Progress progress;
  bool finished = false;
  CallWatch* watch;
};

// The decoding thread's own state: everything here is touched by that thread alone.
class FilePlayerBackend::Decoding {
 public:
  explicit Decoding(Shared& shared) : m_s(shared), m_mf(shared.mf), m_out(shared.wake) {}

  void Loop() {
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(m_s.mutex);
        commands.swap(m_s.commands);
      }
      for (Command& command : commands) {
        if (command.kind == Command::Kind::kQuit) return;
        Handle(command);
        Publish();
      }
      if (m_track && !m_paused) Feed();
      Publish();
      DWORD wait = INFINITE;
      if (m_track) wait = m_out.IsOpen() ? kPlayingWakeMs : kDeviceRetryMs;
      ::WaitForSingleObject(m_s.wake, wait);
    }
  }

 private:
  void Handle(Command& command) {
    switch (command.kind) {
      case Command::Kind::kPrepare:
        DropAll();
        m_ready.reset();
        Take(command);
        m_ready = OpenPlayable(m_readyPcm, m_readyEnded);
        break;
      case Command::Kind::kStart:
        Start(command);
        break;
      // A pause holds the feed: the blocks queued play out (two blocks at most) and nothing
      // follows them, so Play goes on from the very next sample. waveOutPause would stop at
      // once, but Wine's wave-out drops part of the block it was playing when it restarts.
      case Command::Kind::kPause:
        m_paused = true;
        break;
      case Command::Kind::kPlay:
        m_paused = false;
        break;
      case Command::Kind::kSnooze:
        DropAll();
        if (!m_order.Empty()) m_order.Next();
        break;
      case Command::Kind::kStop:
        DropAll();
        m_out.Close();
        break;
      case Command::Kind::kQuit:
        break;
    }
  }

  void Take(Command& command) {
    if (!command.tracks) return;
    m_tracks = std::move(*command.tracks);
    m_order = std::move(command.order);
  }

  // Drops the track and what is queued of it; the device stays open for the next start.
  void DropAll() {
    m_out.Reset();
    m_track.reset();
    m_pcm.clear();
    m_decoderEnded = false;
    m_paused = false;
  }

  void Start(Command& command) {
    const bool fresh = command.tracks.has_value();
    DropAll();
    Take(command);
    Shared::Verdict verdict = Shared::Verdict::kNothingPlayable;
    if (!m_mf.Started()) {
      verdict = Shared::Verdict::kNotAvailable;
    } else {
      if (m_ready && !fresh) {
        // Opened by the prepare, with its first samples read.
        m_track = std::move(m_ready);
        m_pcm = std::move(m_readyPcm);
        m_decoderEnded = m_readyEnded;
      } else {
        m_track = OpenPlayable(m_pcm, m_decoderEnded);
      }
      if (m_track) verdict = Shared::Verdict::kPlaying;
    }
    m_ready.reset();
    m_readyPcm.clear();
    m_firstWrite = true;
    std::lock_guard lock(m_s.mutex);
    if (m_track) {
      m_s.progress.opened = Clock::now();
      m_s.progress.firstWrite.reset();
      OnTrackStarted();
    }
    // What it plays is told with the answer, so whoever has the answer can read it.
    PublishLocked();
    m_s.verdict = verdict;
    m_s.answered = command.generation;
    m_s.told.notify_all();
  }

  // Under the lock.
  void OnTrackStarted() {
    ++m_s.progress.tracksStarted;
    m_s.Announce(PlayerEventKind::kPlayingStarted);
  }

  bool QuitAsked() {
    std::lock_guard lock(m_s.mutex);
    return std::any_of(m_s.commands.begin(), m_s.commands.end(),
                       [](const Command& c) { return c.kind == Command::Kind::kQuit; });
  }

  // The first track from the order's place on that opens and gives samples (read into pcm;
  // ended: the track has no more), the order moved past those that do not; null when none of
  // a whole round does.
  std::unique_ptr<TrackDecoder> OpenPlayable(std::vector<std::uint8_t>& pcm, bool& ended) {
    pcm.clear();
    ended = false;
    if (!m_mf.Started()) return nullptr;
    for (std::size_t tries = 0; tries < m_order.Count(); ++tries) {
      if (QuitAsked()) return nullptr;
      const std::wstring& path = m_tracks[m_order.Current()];
      // A missing file costs no trip through Media Foundation.
      if (IsFile(path)) {
        DecodeError error = DecodeError::kNone;
        if (std::unique_ptr<TrackDecoder> track = TrackDecoder::Open(m_mf, path, error)) {
          // A file that opens but decodes to nothing is no track either.
          const TrackDecoder::Read read = track->ReadSome(pcm);
          if (!pcm.empty()) {
            ended = read != TrackDecoder::Read::kData;
            return track;
          }
        }
      }
      {
        std::lock_guard lock(m_s.mutex);
        ++m_s.progress.tracksSkipped;
      }
      m_order.Next();
    }
    return nullptr;
  }

  std::size_t BlockSamples(const PcmFormat& format) const {
    const std::uint64_t frames =
        std::uint64_t{format.rate} * static_cast<std::uint64_t>(m_s.blockLength.count()) / 1000;
    return static_cast<std::size_t>(std::max<std::uint64_t>(frames, 1)) * format.channels;
  }

  // The track ended: the next one that opens, or the music has run out.
  bool NextTrack() {
    m_track.reset();
    m_order.Next();
    m_track = OpenPlayable(m_pcm, m_decoderEnded);
    std::lock_guard lock(m_s.mutex);
    if (m_track) {
      OnTrackStarted();
      return true;
    }
    m_s.Announce(PlayerEventKind::kPlayingStopped);
    return false;
  }

  void Feed() {
    while (m_track) {
      const PcmFormat format = m_track->Format();
      if (!m_out.IsOpen() || m_out.Format() != format) {
        // A track of another format waits until the last one's blocks have played.
        if (m_out.IsOpen() && m_out.Queued() > 0) return;
        const auto now = Clock::now();
        if (!m_out.IsOpen() && m_lastOpenTry && now - *m_lastOpenTry < std::chrono::milliseconds(kDeviceRetryMs - 50))
          return;
        m_lastOpenTry = now;
        if (!m_out.Open(format)) return;
        m_lastOpenTry.reset();
        std::lock_guard lock(m_s.mutex);
        ++m_s.progress.devicesOpened;
      }
      WaveOut::Block* block = m_out.Free();
      if (!block) return;

      const std::size_t want = BlockSamples(format) * sizeof(std::int16_t);
      while (m_pcm.size() < want && !m_decoderEnded) {
        const std::size_t before = m_pcm.size();
        const TrackDecoder::Read read = m_track->ReadSome(m_pcm);
        // A decoder error ends the track with what it gave; a truncated file plays what it has.
        if (read != TrackDecoder::Read::kData) m_decoderEnded = true;
        if (m_track->Format() != format) {
          // The stream changed its format: what was left in the old one is dropped (a moment
          // at most), and the device reopens for the new.
          m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(before));
          break;
        }
      }
      if (m_track->Format() != format) continue;
      const std::size_t bytes = std::min(m_pcm.size(), want) / format.BlockAlign() * format.BlockAlign();
      if (bytes > 0) {
        const std::size_t count = bytes / sizeof(std::int16_t);
        block->samples.resize(count);
        std::memcpy(block->samples.data(), m_pcm.data(), bytes);
        m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(bytes));
        ScaleSamples(block->samples, m_s.volume.load());
        if (!m_out.Write(*block, count)) {
          // The device failed under us: it is opened afresh.
          m_out.Close();
          return;
        }
        std::lock_guard lock(m_s.mutex);
        ++m_s.progress.blocksWritten;
        if (std::exchange(m_firstWrite, false)) m_s.progress.firstWrite = Clock::now();
      }
      if (m_decoderEnded && m_pcm.size() < format.BlockAlign()) {
        m_pcm.clear();
        if (!NextTrack()) return;
      }
    }
  }

  void Publish() {
    std::lock_guard lock(m_s.mutex);
    PublishLocked();
  }
  void PublishLocked() {
    Progress& p = m_s.progress;
    p.playing = m_track != nullptr;
    p.paused = m_paused;
    p.format = m_track ? m_track->Format() : PcmFormat{};
    p.track = m_order.Empty() || m_tracks.empty() ? std::wstring() : m_tracks[m_order.Current()];
  }

  Shared& m_s;
  MediaFoundationUse m_mf;  // before the decoders and after them: Media Foundation outlives them
  std::vector<std::wstring> m_tracks;
  TrackOrder m_order;
  // Opened by a prepare for the next start, with its first samples.
  std::unique_ptr<TrackDecoder> m_ready;
  std::vector<std::uint8_t> m_readyPcm;
  bool m_readyEnded = false;
  std::unique_ptr<TrackDecoder> m_track;
  std::vector<std::uint8_t> m_pcm;  // decoded, not yet in a block
  bool m_decoderEnded = false;      // the track has given all it has
  bool m_paused = false;
  bool m_firstWrite = false;
  std::optional<Clock::time_point> m_lastOpenTry;
  WaveOut m_out;  // closed before the decoders go
};

void FilePlayerBackend::Run(std::shared_ptr<Shared> shared) {
  {
    Decoding decoding(*shared);
    decoding.Loop();
  }
  std::lock_guard lock(shared->mutex);
  shared->finished = true;
  shared->told.notify_all();
}

FilePlayerBackend::FilePlayerBackend(CallWatch* watch, FilePlayerOptions options)
    : m_options(std::move(options)), m_watch(watch) {
  m_files = m_options.files ? m_options.files() : SystemMusicFiles();
  if (m_options.seed == 0) m_options.seed = std::random_device{}();
}

FilePlayerBackend::~FilePlayerBackend() { EndThread(); }

void FilePlayerBackend::SetSource(std::optional<MusicSourceSpec> source) {
  if (source != m_source) {
    m_resume = false;
    m_prepared = false;
  }
  m_source = std::move(source);
}

DecoderAvailability FilePlayerBackend::Availability() {
  if (!m_mf) m_mf = m_options.decoder();
  return m_mf ? m_mf->Availability() : DecoderAvailability::kNoLibrary;
}

bool FilePlayerBackend::EnsureDecoder() {
  if (Availability() != DecoderAvailability::kAvailable) return false;
  if (m_shared) {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->finished) return true;
  }
  EndThread();
  m_shared = std::make_shared<Shared>(m_mf, m_options.blockLength, m_watch);
  if (!m_shared->wake) {
    m_shared.reset();
    return false;
  }
  m_shared->volume = static_cast<unsigned>(m_volume);
  m_thread = std::thread(&FilePlayerBackend::Run, m_shared);
  return true;
}

void FilePlayerBackend::Send(Command command) {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->commands.push_back(std::move(command));
  }
  ::SetEvent(m_shared->wake);
}

void FilePlayerBackend::EndThread() {
  if (!m_shared) return;
  Command quit;
  quit.kind = Command::Kind::kQuit;
  Send(std::move(quit));
  bool finished = false;
  {
    std::unique_lock lock(m_shared->mutex);
    finished = m_shared->told.wait_for(lock, m_options.shutdownLimit, [&] { return m_shared->finished; });
    // Nothing it does from here on reaches the player thread's watch.
    m_shared->watch = nullptr;
  }
  if (m_thread.joinable()) {
    // Stuck inside Media Foundation: abandoned, holding what it uses.
    if (finished) {
      m_thread.join();
    } else {
      m_thread.detach();
    }
  }
  m_shared.reset();
}

bool FilePlayerBackend::List() {
  m_tracks = m_source ? ListTracks(*m_source, *m_files) : MusicTracks{MusicListing::kMissing, {}, false};
  m_listedSource = m_source;
  return m_tracks.listing == MusicListing::kListed;
}

PlayerOutcome FilePlayerBackend::Prepare(const PlayerRequest& request) {
  if (!EnsureDecoder()) {
    m_running = false;
    return PlayerOutcome::kFailed;
  }
  m_running = true;
  // After a snooze the place in the source is kept for its ringing.
  if (m_resume && m_listedSource == m_source) return PlayerOutcome::kDone;
  m_resume = false;
  m_prepared = false;
  if (!List()) return PlayerOutcome::kPlaylistMissing;
  Command prepare;
  prepare.kind = Command::Kind::kPrepare;
  prepare.tracks = m_tracks.paths;
  prepare.order = TrackOrder(m_tracks.paths.size(), request.shuffle, m_options.seed + m_orders++);
  Send(std::move(prepare));
  m_prepared = true;
  m_preparedShuffle = request.shuffle;
  return PlayerOutcome::kDone;
}

PlayerOutcome FilePlayerBackend::Start(const PlayerRequest& request, std::optional<long>& volumeBefore) {
  const auto asked = Clock::now();
  if (!EnsureDecoder()) {
    m_running = false;
    return PlayerOutcome::kFailed;
  }
  m_running = true;
  // After a snooze, or prepared for this very start, the decoding thread's list and place in it
  // are the ones to play; else the source is listed afresh, and a new order made.
  const bool keep = (m_resume || (m_prepared && m_preparedShuffle == request.shuffle)) && m_listedSource == m_source &&
                    m_tracks.listing == MusicListing::kListed;
  m_resume = false;
  m_prepared = false;
  if (!keep && !List()) return PlayerOutcome::kPlaylistMissing;
  if (request.readVolume) volumeBefore = m_volume;
  if (request.silence) {
    m_volume = 0;
    m_shared->volume = 0;
  }
  Command start;
  start.kind = Command::Kind::kStart;
  start.generation = ++m_generation;
  if (!keep) {
    start.tracks = m_tracks.paths;
    start.order = TrackOrder(m_tracks.paths.size(), request.shuffle, m_options.seed + m_orders++);
  }
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->progress.asked = asked;
  }
  Send(std::move(start));

  std::unique_lock lock(m_shared->mutex);
  const bool answered = m_shared->told.wait_for(
      lock, m_options.startWait, [&] { return m_shared->answered >= m_generation || m_shared->finished; });
  // Still looking past the wait: it plays as soon as it finds a track, and the playback check
  // tells if it finds none.
  if (!answered) return PlayerOutcome::kPlaying;
  if (m_shared->finished) return PlayerOutcome::kFailed;
  switch (m_shared->verdict) {
    case Shared::Verdict::kPlaying:
      return PlayerOutcome::kPlaying;
    case Shared::Verdict::kNothingPlayable:
      return PlayerOutcome::kPlaylistMissing;
    case Shared::Verdict::kNotAvailable:
      break;
  }
  lock.unlock();
  m_running = false;
  EndThread();
  return PlayerOutcome::kFailed;
}

PlayerOutcome FilePlayerBackend::PutVolume(long volume) {
  m_volume = std::clamp(volume, 0L, 100L);
  if (m_shared) m_shared->volume = static_cast<unsigned>(m_volume);
  return PlayerOutcome::kDone;
}

PlayerOutcome FilePlayerBackend::Pause() {
  if (!m_shared) return PlayerOutcome::kDone;
  Command pause;
  pause.kind = Command::Kind::kPause;
  Send(std::move(pause));
  return PlayerOutcome::kDone;
}

PlayerOutcome FilePlayerBackend::Play() {
  if (!m_shared) return PlayerOutcome::kDone;
  bool holding = false;
  {
    std::lock_guard lock(m_shared->mutex);
    holding = m_shared->progress.playing;
  }
  Command play;
  if (holding) {
    play.kind = Command::Kind::kPlay;
  } else {
    // The music had run out or was stopped: it starts again where the order stands.
    play.kind = Command::Kind::kStart;
    play.generation = ++m_generation;
  }
  Send(std::move(play));
  return PlayerOutcome::kDone;
}

PlayerOutcome FilePlayerBackend::CheckPlayback() {
  if (!m_shared) return PlayerOutcome::kNotPlaying;
  std::lock_guard lock(m_shared->mutex);
  // The thread may not have looked at its latest start yet: that start's answer was playing.
  if (m_shared->answered < m_generation) return PlayerOutcome::kPlaying;
  return m_shared->progress.playing ? PlayerOutcome::kPlaying : PlayerOutcome::kNotPlaying;
}

PlayerOutcome FilePlayerBackend::Snooze() {
  if (!m_shared) return PlayerOutcome::kDone;
  Command snooze;
  snooze.kind = Command::Kind::kSnooze;
  Send(std::move(snooze));
  m_resume = true;
  return PlayerOutcome::kDone;
}

PlayerOutcome FilePlayerBackend::Stop() {
  m_resume = false;
  m_prepared = false;
  if (!m_shared) return PlayerOutcome::kDone;
  Command stop;
  stop.kind = Command::Kind::kStop;
  Send(std::move(stop));
  return PlayerOutcome::kDone;
}

void FilePlayerBackend::LetGo() {
  EndThread();
  m_running = false;
  m_resume = false;
  m_prepared = false;
  m_listedSource.reset();
  m_tracks = {};
}

FilePlayerBackend::Progress FilePlayerBackend::ReadProgress() const {
  if (!m_shared) return {};
  std::lock_guard lock(m_shared->mutex);
  return m_shared->progress;
}

PlayerBackendFactory FilePlayerBackends(MusicSourceSpec source, FilePlayerOptions options) {
  return
      [source = std::move(source), options = std::move(options)](CallWatch& watch) -> std::unique_ptr<PlayerBackend> {
        auto backend = std::make_unique<FilePlayerBackend>(&watch, options);
        backend->SetSource(source);
        return backend;
      };
}
