// Music files played by Rousely itself, with the real Media Foundation decoder and the real
// wave-out API under Wine. What is played is captured by ALSA's file plug-in (the test's HOME
// holds its set-up, see CMakeLists.txt); it runs faster than real time and each open of the
// device starts its file afresh, so the tests check what was written, not when.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "player/FadeGain.h"
#include "player/FileDecoder.h"
#include "player/FilePlayerBackend.h"
#include "player/PlayerThread.h"
#include "player/RoutingPlayerBackend.h"
#include "player/PlayerResultLog.h"
#include "player/SystemMusicFiles.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/WaveFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These players answer within milliseconds: look often, and give up after 15 s.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  return WaitUntil(condition, limit, 5ms);
}

// Mono samples that count up from first, so that any skipped or repeated sample shows.
std::vector<std::int16_t> Counting(std::size_t count, int first) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(first + static_cast<int>(i));
  return samples;
}

// The loudest square wave there is at this amplitude: +a, -a, +a, ...
std::vector<std::int16_t> Square(std::size_t count, std::int16_t amplitude) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(i % 2 ? -amplitude : amplitude);
  return samples;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RecordingWatch final : public CallWatch {
 public:
  bool BeginCall(Kind) override { return true; }
  bool Abandoned() override { return false; }
  std::shared_ptr<void> ExchangeLeft(std::shared_ptr<void> left) override { return std::exchange(m_left, std::move(left)); }
  std::optional<std::chrono::milliseconds> RetryAfter() override { return std::nullopt; }
  void Announce(PlayerEventKind event, long) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
  }
  int Count(PlayerEventKind event) {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
  }

 private:
  std::mutex m_mutex;
  std::vector<PlayerEventKind> m_events;
  std::shared_ptr<void> m_left;
};

// Wine's audio driver, chosen in the prefix's registry: ALSA, so that the file plug-in set up
// in the test's HOME takes what is played even where a sound server runs. What the prefix had
// before is put back after the tests.
class AlsaDriver {
 public:
  AlsaDriver() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      return;
    m_key.reset(key);
    wchar_t value[256] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(key, L"Audio", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
      m_before = std::wstring(value);
    static constexpr wchar_t kAlsa[] = L"alsa";
    ::RegSetValueExW(key, L"Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(kAlsa), sizeof(kAlsa));
  }
  ~AlsaDriver() {
    if (!m_key) return;
    if (m_before) {
      ::RegSetValueExW(m_key.get(), L"Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_before->c_str()),
                       static_cast<DWORD>((m_before->size() + 1) * sizeof(wchar_t)));
    } else {
      ::RegDeleteValueW(m_key.get(), L"Audio");
    }
  }
  AlsaDriver(const AlsaDriver&) = delete;
  AlsaDriver& operator=(const AlsaDriver&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\Drivers";
  struct Closer {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
  };
  std::unique_ptr<std::remove_pointer_t<HKEY>, Closer> m_key;
  std::optional<std::wstring> m_before;
};

class FilePlayerTest : public testing::Test {
 protected:
  // Before any test opens a device: Wine reads its driver at the process's first open.
  static void SetUpTestSuite() {
    if (!Environment(L"ROUSELY_AUDIO_CAPTURE").empty()) s_driver = std::make_unique<AlsaDriver>();
  }
  static void TearDownTestSuite() { s_driver.reset(); }

  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_folder = fs::path(temp) / (L"rousely-music-" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    const std::wstring capture = Environment(L"ROUSELY_AUDIO_CAPTURE");
    if (!capture.empty()) m_capture = FromUnix(capture);
    const std::wstring media = Environment(L"ROUSELY_TEST_MEDIA");
    if (!media.empty()) m_media = FromUnix(media);
    ForgetCapture();
  }
  void TearDown() override {
    m_backend.reset();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  FilePlayerBackend& Backend(MusicSourceSpec source, FilePlayerOptions options = {}) {
    if (options.seed == 0) options.seed = 7;
    m_backend = std::make_unique<FilePlayerBackend>(&m_watch, std::move(options));
    m_backend->SetSource(std::move(source));
    return *m_backend;
  }

  bool Capturing() const { return !m_capture.empty(); }
  // What an earlier test played is gone; the next open of the device writes afresh.
  void ForgetCapture() {
    std::error_code ignored;
    if (Capturing()) fs::remove(m_capture, ignored);
  }

  // The samples written since the device was last opened.
  std::vector<std::int16_t> Captured() const {
    std::ifstream in(m_capture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // The captured samples without the silence the output pads with: music that never has a zero.
  std::vector<std::int16_t> Music() const {
    std::vector<std::int16_t> samples = Captured();
    samples.erase(std::remove(samples.begin(), samples.end(), 0), samples.end());
    return samples;
  }

  std::uint64_t Blocks() const { return m_backend->ReadProgress().blocksWritten; }
  // Waits for so many more blocks than now.
  bool WaitForBlocks(std::uint64_t more) {
    const std::uint64_t until = Blocks() + more;
    return WaitFor([&] { return Blocks() >= until; });
  }
  bool WaitForCaptureSize(std::size_t samples) {
    return WaitFor([&] { return Captured().size() >= samples; });
  }

  PlayerOutcome Start(bool silence = false, bool shuffle = false) {
    PlayerRequest request;
    request.op = PlayerOp::kStart;
    request.silence = silence;
    request.shuffle = shuffle;
    std::optional<long> before;
    return m_backend->Start(request, before);
  }

  static inline std::unique_ptr<AlsaDriver> s_driver;
  fs::path m_folder, m_capture, m_media;
  RecordingWatch m_watch;
  std::unique_ptr<FilePlayerBackend> m_backend;
};

#define SKIP_WITHOUT_CAPTURE() \
  if (!Capturing()) GTEST_SKIP() << "no ALSA capture set up (ROUSELY_AUDIO_CAPTURE)"

// The real file system behind a source: a folder's music in name order with hidden files and
// other files left out, and playlists in UTF-8 and in the system's ANSI code page.
TEST_F(FilePlayerTest, ListsRealFoldersAndPlaylists) {
  const std::string tone = Wave(8000, 1, Square(80, 100));
  for (const wchar_t* name : {L"10 ten.mp3", L"2 two.wav", L"Caf\u00e9.wav", L"cover.jpg", L"hidden.wav"})
    WriteFile(m_folder / L"Morning" / name, tone);
  WriteFile(m_folder / L"Morning" / L"Disc 1" / L"a.flac", tone);
  ::SetFileAttributesW((m_folder / L"Morning" / L"hidden.wav").c_str(), FILE_ATTRIBUTE_HIDDEN);
  std::unique_ptr<MusicFiles> files = SystemMusicFiles();
  const fs::path morning = m_folder / L"Morning";
  const MusicTracks folder = ListTracks({MusicSourceKind::kFolder, morning.wstring()}, *files);
  EXPECT_EQ(
      (std::vector<std::wstring>{(morning / L"2 two.wav").wstring(), (morning / L"10 ten.mp3").wstring(),
                                 (morning / L"Caf\u00e9.wav").wstring(), (morning / L"Disc 1" / L"a.flac").wstring()}),
      folder.paths);

  WriteFile(m_folder / L"utf8.m3u8", "#EXTM3U\r\nMorning\\Caf\xC3\xA9.wav\r\nMorning/2 two.wav\r\n");
  EXPECT_EQ((std::vector<std::wstring>{(morning / L"Caf\u00e9.wav").wstring(), (morning / L"2 two.wav").wstring()}),
            ListTracks({MusicSourceKind::kPlaylist, (m_folder / L"utf8.m3u8").wstring()}, *files).paths);

  // The same name in the ANSI code page, as an older player writes it.
  const std::wstring entry = L"Morning\\Caf\u00e9.wav";
  BOOL lossy = FALSE;
  char ansi[64] = {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, entry.c_str(), static_cast<int>(entry.size()), ansi, sizeof ansi,
                                      nullptr, &lossy);
  if (n > 0 && !lossy) {
    WriteFile(m_folder / L"ansi.m3u", std::string(ansi, static_cast<std::size_t>(n)) + "\r\n");
    EXPECT_EQ((std::vector<std::wstring>{(morning / L"Caf\u00e9.wav").wstring()}),
              ListTracks({MusicSourceKind::kPlaylist, (m_folder / L"ansi.m3u").wstring()}, *files).paths);
  }
  EXPECT_EQ(MusicListing::kMissing,
            ListTracks({MusicSourceKind::kFolder, (m_folder / L"Evening").wstring()}, *files).listing);
  EXPECT_EQ(MusicListing::kMissing,
            ListTracks({MusicSourceKind::kPlaylist, (m_folder / L"wake.m3u").wstring()}, *files).listing);
}

TEST_F(FilePlayerTest, MediaFoundationMissingIsSaidAndNeverCrashes) {
  struct Case {
    const char* name;
    LibraryLoader loader;
    DecoderAvailability availability;
  };
  LibraryLoader none;
  none.load = [](const wchar_t*) -> HMODULE { return nullptr; };
  LibraryLoader noReadWrite;
  noReadWrite.load = [](const wchar_t* name) -> HMODULE {
    return std::wstring(name) == L"mfplat.dll" ? ::LoadLibraryW(name) : nullptr;
  };
  LibraryLoader noExports;  // libraries there, but without Media Foundation's functions
  noExports.load = [](const wchar_t*) { return ::LoadLibraryW(L"kernel32.dll"); };
  LibraryLoader noReader = {};  // everything but the source reader
  noReader.find = [](HMODULE module, const char* name) -> FARPROC {
    return std::string(name) == "MFCreateSourceReaderFromURL" ? nullptr : ::GetProcAddress(module, name);
  };
  const Case cases[] = {
      {"no libraries", none, DecoderAvailability::kNoLibrary},
      {"no mfreadwrite.dll", noReadWrite, DecoderAvailability::kNoLibrary},
      {"no exports", noExports, DecoderAvailability::kNoEntryPoint},
      {"no source reader", noReader, DecoderAvailability::kNoEntryPoint},
      {"the system's", LibraryLoader{}, DecoderAvailability::kAvailable},
  };
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000, 1000)));
  for (const Case& c : cases) {
    std::shared_ptr<MediaFoundation> mf = MediaFoundation::Load(c.loader);
    EXPECT_EQ(c.availability, mf->Availability()) << c.name;
    if (c.availability == DecoderAvailability::kAvailable) continue;
    // The decoder says so, and the backend answers as a player that cannot start: the ringing
    // then plays the built-in alarm.
    MediaFoundationUse use(mf);
    EXPECT_FALSE(use.Started()) << c.name;
    DecodeError error = DecodeError::kNone;
    EXPECT_EQ(nullptr, TrackDecoder::Open(use, (m_folder / L"a.wav").wstring(), error)) << c.name;
    EXPECT_EQ(DecodeError::kNotAvailable, error) << c.name;
    FilePlayerOptions options;
    options.decoder = [mf] { return mf; };
    FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()}, options);
    EXPECT_EQ(PlayerOutcome::kFailed, backend.Prepare(PlayerRequest{})) << c.name;
    EXPECT_EQ(PlayerOutcome::kFailed, Start()) << c.name;
    EXPECT_FALSE(backend.Running()) << c.name;
    EXPECT_EQ(c.availability, backend.Availability()) << c.name;
  }
}

// Reads a whole track; the frames it gave, or -1 when it did not open.
long long DecodeAll(const std::wstring& path, PcmFormat& format) {
  MediaFoundationUse mf(MediaFoundation::Load());
  DecodeError error = DecodeError::kNone;
  std::unique_ptr<TrackDecoder> track = TrackDecoder::Open(mf, path, error);
  if (!track) return -1;
  format = track->Format();
  std::vector<std::uint8_t> pcm;
  for (int reads = 0; reads < 100000; ++reads) {
    if (track->ReadSome(pcm) != TrackDecoder::Read::kData) break;
  }
  return static_cast<long long>(pcm.size() / track->Format().BlockAlign());
}

TEST_F(FilePlayerTest, DecodesEachFormatTo16BitPcmAtItsOwnRateAndChannels) {
  // Our own WAVE files, at rates and channel counts of their own.
  struct WaveCase {
    std::uint32_t rate;
    unsigned channels;
    std::size_t frames;
  };
  for (const WaveCase& c : {WaveCase{8000, 1, 4000}, WaveCase{22050, 2, 22050}, WaveCase{48000, 2, 1000}}) {
    const fs::path path = m_folder / (L"w" + std::to_wstring(c.rate) + L".wav");
    WriteFile(path, Wave(c.rate, c.channels, Square(c.frames * c.channels, 2000)));
    PcmFormat format;
    EXPECT_EQ(static_cast<long long>(c.frames), DecodeAll(path.wstring(), format)) << c.rate;
    EXPECT_EQ((PcmFormat{c.rate, static_cast<std::uint16_t>(c.channels), 16}), format) << c.rate;
  }
  // A Unicode name and a relative path decode as well.
  const fs::path unicode = m_folder / L"Caf\u00e9 \u266b.wav";
  WriteFile(unicode, Wave(8000, 1, Square(800, 2000)));
  PcmFormat format;
  EXPECT_EQ(800, DecodeAll(unicode.wstring(), format));
  const fs::path current = fs::current_path();
  fs::current_path(m_folder);
  EXPECT_EQ(800, DecodeAll(L"Caf\u00e9 \u266b.wav", format));
  fs::current_path(current);

  // The compressed ones the test media set-up made: a second of a tone each.
  struct Compressed {
    const wchar_t* file;
    std::uint32_t rate;
    unsigned channels;
  };
  const Compressed compressed[] = {
      {L"tone.mp3", 44100, 2}, {L"tone.flac", 22050, 1}, {L"tone.m4a", 48000, 2}, {L"tone.wma", 44100, 2}};
  int found = 0;
  for (const Compressed& c : compressed) {
    const fs::path path = m_media / c.file;
    if (m_media.empty() || !fs::exists(path)) continue;
    ++found;
    const std::string name(path.string());
    PcmFormat got;
    const long long frames = DecodeAll(path.wstring(), got);
    EXPECT_EQ((PcmFormat{c.rate, static_cast<std::uint16_t>(c.channels), 16}), got) << name;
    // Encoders add a little at the start and end.
    EXPECT_GT(frames, c.rate * 9 / 10) << name;
    EXPECT_LT(frames, c.rate * 12 / 10) << name;
  }
  if (found == 0) std::printf("[          ] no compressed test tracks: only WAVE was decoded\n");
  // A truncated MP3 plays what it has.
  if (!m_media.empty() && fs::exists(m_media / L"truncated.mp3")) {
    PcmFormat got;
    const long long frames = DecodeAll((m_media / L"truncated.mp3").wstring(), got);
    EXPECT_GT(frames, 44100 / 5);
    EXPECT_LT(frames, 44100 * 8 / 10);
  }
}

TEST_F(FilePlayerTest, FilesThatAreNoMusicFailCleanly) {
  const std::string wave = Wave(8000, 1, Square(8000, 1000));
  WriteFile(m_folder / L"junk.mp3", std::string(5000, '\x5a'));
  WriteFile(m_folder / L"empty.wav", "");
  WriteFile(m_folder / L"text.wav", "This is no sound at all, only a few words of text.\r\n");
  WriteFile(m_folder / L"header.wav", wave.substr(0, 44));
  for (const wchar_t* name : {L"junk.mp3", L"empty.wav", L"text.wav", L"missing.wav"}) {
    MediaFoundationUse mf(MediaFoundation::Load());
    DecodeError error = DecodeError::kNone;
    EXPECT_EQ(nullptr, TrackDecoder::Open(mf, (m_folder / name).wstring(), error)) << fs::path(name).string();
    EXPECT_NE(DecodeError::kNone, error) << fs::path(name).string();
  }
}

TEST_F(FilePlayerTest, AFolderOfJunkAnswersThatItHasNothingToPlay) {
  WriteFile(m_folder / L"junk.mp3", std::string(5000, '\x5a'));
  WriteFile(m_folder / L"empty.wav", "");
  WriteFile(m_folder / L"header.wav", Wave(8000, 1, {}));
  WriteFile(m_folder / L"cover.jpg", std::string(100, '\xff'));
  WriteFile(m_folder / L"sub" / L"text.flac", "not a flac");
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()});
  EXPECT_EQ(PlayerOutcome::kDone, backend.Prepare(PlayerRequest{}));
  EXPECT_EQ(4u, backend.Tracks().paths.size());
  EXPECT_EQ(PlayerOutcome::kPlaylistMissing, Start());
  EXPECT_EQ(PlayerOutcome::kNotPlaying, backend.CheckPlayback());
  EXPECT_GE(backend.ReadProgress().tracksSkipped, 4u);

  // Missing altogether: the same answer, before anything is decoded.
  FilePlayerBackend& missing = Backend({MusicSourceKind::kFolder, (m_folder / L"gone").wstring()});
  EXPECT_EQ(PlayerOutcome::kPlaylistMissing, missing.Prepare(PlayerRequest{}));
  EXPECT_EQ(PlayerOutcome::kPlaylistMissing, Start());
  FilePlayerBackend& none = Backend({MusicSourceKind::kPlaylist, (m_folder / L"gone.m3u").wstring()});
  EXPECT_EQ(PlayerOutcome::kPlaylistMissing, Start());
  EXPECT_TRUE(none.Running());
}

TEST_F(FilePlayerTest, SkipsWhatCannotBePlayedAndPlaysTheRest) {
  SKIP_WITHOUT_CAPTURE();
  WriteFile(m_folder / L"1 junk.mp3", std::string(5000, '\x5a'));
  WriteFile(m_folder / L"2 tone.wav", Wave(8000, 1, Square(2000, 3000)));
  WriteFile(m_folder / L"list.m3u", "#EXTM3U\r\nmissing.wav\r\n1 junk.mp3\r\n2 tone.wav\r\n");
  FilePlayerBackend& backend = Backend({MusicSourceKind::kPlaylist, (m_folder / L"list.m3u").wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  EXPECT_EQ(PlayerOutcome::kPlaying, backend.CheckPlayback());
  const FilePlayerBackend::Progress progress = backend.ReadProgress();
  EXPECT_EQ(2u, progress.tracksSkipped);
  EXPECT_EQ((m_folder / L"2 tone.wav").wstring(), progress.track);
  EXPECT_EQ((PcmFormat{8000, 1, 16}), progress.format);
  ASSERT_TRUE(WaitForCaptureSize(1000));
  const std::vector<std::int16_t> samples = Captured();
  EXPECT_EQ(3000, *std::max_element(samples.begin(), samples.end()));
  EXPECT_EQ(1, m_watch.Count(PlayerEventKind::kPlayingStarted));
}

TEST_F(FilePlayerTest, PlaysEachCompressedFormat) {
  SKIP_WITHOUT_CAPTURE();
  if (m_media.empty() || !fs::exists(m_media / L"tone.mp3")) GTEST_SKIP() << "no compressed test tracks";
  for (const wchar_t* name : {L"tone.mp3", L"tone.flac", L"tone.m4a", L"tone.wma"}) {
    const fs::path path = m_media / name;
    if (!fs::exists(path)) continue;
    ForgetCapture();
    FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, path.wstring()});
    ASSERT_EQ(PlayerOutcome::kPlaying, Start()) << path.string();
    const std::uint32_t rate = backend.ReadProgress().format.rate;
    ASSERT_TRUE(WaitForCaptureSize(rate / 2)) << path.string();
    const std::vector<std::int16_t> samples = Captured();
    // The tone at half of full scale, give or take what the encoder did to it.
    const int peak = std::abs(*std::max_element(
        samples.begin(), samples.end(), [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); }));
    EXPECT_GT(peak, 12000) << path.string();
    EXPECT_LT(peak, 20000) << path.string();
    m_backend.reset();
  }
}

// Pause and Play hold the music at a sample and go on from that same sample: with samples
// that count up, what was written counts up without a gap or a repeat.
TEST_F(FilePlayerTest, PauseAndPlayGoOnFromTheSameSample) {
  SKIP_WITHOUT_CAPTURE();
  const std::size_t count = 30000;
  WriteFile(m_folder / L"count.wav", Wave(8000, 1, Counting(count, 1)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"count.wav").wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  ASSERT_TRUE(WaitForBlocks(2));
  for (int pause = 0; pause < 5; ++pause) {
    EXPECT_EQ(PlayerOutcome::kDone, backend.Pause());
    ASSERT_TRUE(WaitFor([&] { return backend.ReadProgress().paused; }));
    // Held: no more music is written while it is paused than the blocks queued before the
    // pause (the output pads with silence meanwhile).
    const std::uint64_t written = Blocks();
    const std::size_t heard = Music().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(Blocks(), written + 1) << pause;
    EXPECT_LE(Music().size(), heard + 2 * 800) << pause;
    EXPECT_EQ(PlayerOutcome::kDone, backend.Play());
    ASSERT_TRUE(WaitForBlocks(3)) << pause;
  }
  EXPECT_EQ(PlayerOutcome::kDone, backend.Stop());
  const std::vector<std::int16_t> samples = Music();
  ASSERT_GT(samples.size(), 8u * 800);
  EXPECT_EQ(1, samples.front());
  for (std::size_t i = 1; i < samples.size(); ++i)
    ASSERT_EQ(samples[i - 1] + 1, samples[i]) << "a gap or a repeat at " << i;
}

// The fade-in: started silent, then each step of the ramp's volume is heard at its own level.
TEST_F(FilePlayerTest, TheFadeInScalesTheSamplesStepByStep) {
  SKIP_WITHOUT_CAPTURE();
  const std::int16_t amplitude = 20000;
  WriteFile(m_folder / L"square.wav", Wave(8000, 1, Square(8000 * 40, amplitude)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"square.wav").wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start(true));
  ASSERT_TRUE(WaitForBlocks(2));
  // The ramp's steps as the ringing sends them, each once the one before has been written.
  std::vector<unsigned> volumes{0};
  for (std::int64_t ms = 0; volumes.back() < fade::kFullVolume; ms += FadeStepMs(10)) {
    const unsigned volume = FadeVolumeAt(ms, 10);
    if (volume == volumes.back()) continue;
    volumes.push_back(volume);
    EXPECT_EQ(PlayerOutcome::kDone, backend.PutVolume(volume));
    // Two blocks may already be queued at the level before; the third has the new one.
    ASSERT_TRUE(WaitForBlocks(3)) << volume;
  }
  ASSERT_EQ(71u, volumes.size());  // 0, 31..100
  backend.Stop();

  // Silent first: the capture begins with the blocks written at 0.
  const std::vector<std::int16_t> captured = Captured();
  ASSERT_GE(captured.size(), 2u * 800);
  EXPECT_TRUE(std::all_of(captured.begin(), captured.begin() + 800, [](std::int16_t s) { return s == 0; }));
  // Then the levels heard, in order, each once however long it lasted (the output's padding
  // of silence, should it underrun, aside).
  std::vector<int> levels;
  for (std::int16_t s : Music()) {
    const int level = std::abs(s);
    if (levels.empty() || levels.back() != level) levels.push_back(level);
  }
  std::vector<int> expected;
  for (unsigned v : volumes)
    if (v > 0) expected.push_back(amplitude * static_cast<int>(v) / 100);
  EXPECT_EQ(expected, levels);
}

TEST_F(FilePlayerTest, SnoozeGoesToTheNextTrackAndStopsThere) {
  SKIP_WITHOUT_CAPTURE();
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000 * 5, 1111)));
  WriteFile(m_folder / L"b.wav", Wave(8000, 1, Square(8000 * 5, 2222)));
  WriteFile(m_folder / L"c.wav", Wave(8000, 1, Square(8000 * 5, 3333)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()});
  auto heard = [&] {
    const std::vector<std::int16_t> samples = Captured();
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  };
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  ASSERT_TRUE(WaitForCaptureSize(1000));
  EXPECT_EQ(1111, heard());
  EXPECT_EQ(PlayerOutcome::kDone, backend.Snooze());
  ASSERT_TRUE(WaitFor([&] { return !backend.ReadProgress().playing; }));
  EXPECT_EQ(PlayerOutcome::kNotPlaying, backend.CheckPlayback());
  EXPECT_EQ((m_folder / L"b.wav").wstring(), backend.ReadProgress().track);
  // Stopped: nothing more is written.
  const std::uint64_t written = Blocks();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(written, Blocks());

  // The snooze's ringing plays on from the next track.
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  EXPECT_EQ((m_folder / L"b.wav").wstring(), backend.ReadProgress().track);
  ASSERT_TRUE(WaitForBlocks(3));
  EXPECT_EQ(PlayerOutcome::kDone, backend.Snooze());
  ASSERT_TRUE(WaitFor([&] { return !backend.ReadProgress().playing; }));
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  EXPECT_EQ((m_folder / L"c.wav").wstring(), backend.ReadProgress().track);

  // After Stop a ringing starts the source from its first track.
  EXPECT_EQ(PlayerOutcome::kDone, backend.Stop());
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  EXPECT_EQ((m_folder / L"a.wav").wstring(), backend.ReadProgress().track);
}

TEST_F(FilePlayerTest, PlaysTheTracksInTurnAndTheSourceRepeats) {
  SKIP_WITHOUT_CAPTURE();
  // Short tracks of one format, so the device stays open and the capture holds them all.
  WriteFile(m_folder / L"1.wav", Wave(8000, 1, Square(1600, 1000)));
  WriteFile(m_folder / L"2.wav", Wave(8000, 1, Square(1600, 2000)));
  WriteFile(m_folder / L"3.wav", Wave(8000, 1, Square(1600, 3000)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  ASSERT_TRUE(WaitFor([&] { return backend.ReadProgress().tracksStarted >= 7; }));
  backend.Stop();
  EXPECT_EQ(1u, backend.ReadProgress().devicesOpened);
  std::vector<int> order;
  for (std::int16_t s : Captured()) {
    if (s <= 0) continue;
    if (order.empty() || order.back() != s) order.push_back(s);
  }
  ASSERT_GE(order.size(), 6u);
  order.resize(6);
  EXPECT_EQ((std::vector<int>{1000, 2000, 3000, 1000, 2000, 3000}), order);
  EXPECT_GE(m_watch.Count(PlayerEventKind::kPlayingStarted), 7);
}

TEST_F(FilePlayerTest, ATrackOfAnotherFormatReopensTheDeviceAtItsOwn) {
  SKIP_WITHOUT_CAPTURE();
  WriteFile(m_folder / L"1.wav", Wave(8000, 1, Square(800, 1000)));
  WriteFile(m_folder / L"2.wav", Wave(22050, 2, Square(22050 * 2, 2000)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  ASSERT_TRUE(WaitFor([&] { return backend.ReadProgress().format.rate == 22050; }));
  ASSERT_TRUE(WaitForBlocks(2));
  EXPECT_GE(backend.ReadProgress().devicesOpened, 2u);
  EXPECT_EQ((PcmFormat{22050, 2, 16}), backend.ReadProgress().format);
  // The capture starts afresh with each open: it now holds the second track's samples.
  ASSERT_TRUE(WaitForCaptureSize(4000));
  const std::vector<std::int16_t> samples = Captured();
  EXPECT_EQ(2000, *std::max_element(samples.begin(), samples.end()));
}

TEST_F(FilePlayerTest, ShuffleDecidesTheOrderFromItsSeed) {
  for (int i = 0; i < 8; ++i) WriteFile(m_folder / (std::to_wstring(i) + L".wav"), Wave(8000, 1, Square(80, 100)));
  std::vector<std::wstring> firsts;
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    FilePlayerOptions options;
    options.seed = seed;
    FilePlayerBackend& backend = Backend({MusicSourceKind::kFolder, m_folder.wstring()}, options);
    PlayerRequest request;
    request.shuffle = true;
    std::optional<long> before;
    ASSERT_EQ(PlayerOutcome::kPlaying, backend.Start(request, before));
    const std::wstring first = backend.ReadProgress().track;
    // The same seed, the same first track.
    FilePlayerBackend& again = Backend({MusicSourceKind::kFolder, m_folder.wstring()}, options);
    ASSERT_EQ(PlayerOutcome::kPlaying, again.Start(request, before));
    EXPECT_EQ(first, again.ReadProgress().track) << seed;
    firsts.push_back(first);
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_GT(std::unique(firsts.begin(), firsts.end()) - firsts.begin(), 1);
}

TEST_F(FilePlayerTest, VolumeIsReadBeforeTheStartSilencesIt) {
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000, 100)));
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"a.wav").wstring()});
  PlayerRequest request;
  request.readVolume = true;
  request.silence = true;
  std::optional<long> before;
  ASSERT_EQ(PlayerOutcome::kPlaying, backend.Start(request, before));
  EXPECT_EQ(100, before);
  EXPECT_EQ(PlayerOutcome::kDone, backend.PutVolume(64));
  before.reset();
  ASSERT_EQ(PlayerOutcome::kPlaying, backend.Start(request, before));
  EXPECT_EQ(64, before);
}

TEST_F(FilePlayerTest, ShutsDownCleanlyInEveryState) {
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000 * 30, 100)));
  for (int state = 0; state < 5; ++state) {
    FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"a.wav").wstring()});
    if (state >= 1) backend.Prepare(PlayerRequest{});
    if (state >= 2) {
      ASSERT_EQ(PlayerOutcome::kPlaying, Start());
    }
    if (state >= 3) backend.Pause();
    if (state == 4) backend.LetGo();
    const auto begun = std::chrono::steady_clock::now();
    m_backend.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1500ms) << state;
  }
  // Let go of, it starts afresh at the next start.
  FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"a.wav").wstring()});
  ASSERT_EQ(PlayerOutcome::kPlaying, Start());
  backend.LetGo();
  EXPECT_FALSE(backend.Running());
  EXPECT_EQ(PlayerOutcome::kPlaying, Start());
  EXPECT_TRUE(backend.Running());
}

// Media Foundation's source reader that never comes back until the test lets it.
HANDLE g_releaseReader = nullptr;
std::atomic<bool> g_readerReturned{false};
HRESULT WINAPI StuckCreateReader(const WCHAR*, IMFAttributes*, IMFSourceReader** reader) {
  ::WaitForSingleObject(g_releaseReader, 30000);
  *reader = nullptr;
  g_readerReturned = true;
  return E_FAIL;
}

TEST_F(FilePlayerTest, ADecoderStuckInMediaFoundationIsAbandonedWithNothingFreedUnderIt) {
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000, 100)));
  g_releaseReader = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_readerReturned = false;
  LibraryLoader stuck;
  stuck.find = [](HMODULE module, const char* name) -> FARPROC {
    if (std::string(name) == "MFCreateSourceReaderFromURL")
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StuckCreateReader));
    return ::GetProcAddress(module, name);
  };
  std::weak_ptr<MediaFoundation> library;
  {
    FilePlayerOptions options;
    options.decoder = [&] {
      std::shared_ptr<MediaFoundation> mf = MediaFoundation::Load(stuck);
      library = mf;
      return mf;
    };
    options.startWait = 300ms;
    options.shutdownLimit = 300ms;
    FilePlayerBackend& backend = Backend({MusicSourceKind::kFile, (m_folder / L"a.wav").wstring()}, options);
    // Past its wait, the start answers that it plays: the search goes on.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayerOutcome::kPlaying, Start());
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
    EXPECT_EQ(PlayerOutcome::kPlaying, backend.CheckPlayback());
    m_backend.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s) << "the backend waited for the stuck decoder";
  }
  // The abandoned thread still holds Media Foundation's libraries.
  EXPECT_FALSE(library.expired());
  EXPECT_FALSE(g_readerReturned);
  ::SetEvent(g_releaseReader);
  // Let go, it ends by itself and lets go of them.
  EXPECT_TRUE(WaitFor([&] { return library.expired(); }));
  EXPECT_TRUE(g_readerReturned);
  ::CloseHandle(g_releaseReader);
  g_releaseReader = nullptr;
}

// On a real player thread, as the ringing will drive it: each answer comes back posted, in order.
TEST_F(FilePlayerTest, AnswersThePlayerThreadsRequests) {
  WriteFile(m_folder / L"a.wav", Wave(8000, 1, Square(8000 * 3, 500)));
  WriteFile(m_folder / L"b.wav", Wave(8000, 1, Square(8000 * 3, 600)));
  WriteFile(m_folder / L"junk" / L"x.mp3", "no music");
  PlayerResultLog log;
  std::vector<PlayerRequest> requests;
  auto request = [&](PlayerOp op, long value = 0) {
    PlayerRequest r;
    r.op = op;
    r.value = value;
    r.id = static_cast<std::uint32_t>(requests.size() + 1);
    r.silence = op == PlayerOp::kStart;
    requests.push_back(r);
  };
  {
    PlayerThread thread([&](const PlayerResult& result) { log.Add(result); },
                        FilePlayerBackends({MusicSourceKind::kFolder, m_folder.wstring()}));
    request(PlayerOp::kCheckPlayback);  // nothing started yet: no player
    request(PlayerOp::kPrepare);
    request(PlayerOp::kStart);
    for (long v : {31L, 32L, 33L}) request(PlayerOp::kSetVolume, v);
    request(PlayerOp::kCheckPlayback);
    request(PlayerOp::kPause);
    request(PlayerOp::kPlay);
    request(PlayerOp::kSnooze);
    request(PlayerOp::kStart);
    request(PlayerOp::kStop);
    request(PlayerOp::kLetGo);
    request(PlayerOp::kStop);
    for (const PlayerRequest& r : requests) thread.Submit(r);
    ASSERT_TRUE(log.WaitFor(requests.size()));
    thread.Shutdown(PlayerThread::kShutdownLimit);
  }
  using O = PlayerOutcome;
  EXPECT_EQ((std::vector<O>{O::kNotRunning, O::kDone, O::kPlaying, O::kDone, O::kDone, O::kDone, O::kPlaying, O::kDone,
                            O::kDone, O::kDone, O::kPlaying, O::kDone, O::kDone, O::kNotRunning}),
            log.Outcomes());
  const std::vector<PlayerResult> results = log.All();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(requests[i].id, results[i].id) << i;
  // The two starts were heard beginning a track each.
  const std::vector<PlayerEventKind> events = log.EventKinds();
  EXPECT_GE(std::count(events.begin(), events.end(), PlayerEventKind::kPlayingStarted), 2);
}

// The program's own player thread: iTunes' backend (a stand-in that only counts) and the real
// music files' player behind the routing backend. A source's start plays the files; a folder of
// junk answers that it has nothing, and the next choice, iTunes' playlist, goes to iTunes.
class CountingITunes final : public PlayerBackend {
 public:
  explicit CountingITunes(std::shared_ptr<std::atomic<int>> starts) : m_starts(std::move(starts)) {}
  bool Running() const override { return m_running; }
  PlayerOutcome Prepare(const PlayerRequest&) override { return m_running = true, PlayerOutcome::kDone; }
  PlayerOutcome Start(const PlayerRequest&, std::optional<long>&) override {
    ++*m_starts;
    m_running = true;
    return PlayerOutcome::kPlaying;
  }
  PlayerOutcome PutVolume(long) override { return PlayerOutcome::kDone; }
  PlayerOutcome Pause() override { return PlayerOutcome::kDone; }
  PlayerOutcome Play() override { return PlayerOutcome::kDone; }
  PlayerOutcome CheckPlayback() override { return PlayerOutcome::kPlaying; }
  PlayerOutcome Snooze() override { return PlayerOutcome::kDone; }
  PlayerOutcome Stop() override { return PlayerOutcome::kDone; }
  PlayerOutcome ListPlaylists(std::vector<std::wstring>&, std::vector<PlaylistIds>&) override {
    return PlayerOutcome::kDone;
  }
  void LetGo() override { m_running = false; }

 private:
  std::shared_ptr<std::atomic<int>> m_starts;
  bool m_running = false;
};

TEST_F(FilePlayerTest, TheRoutingBackendPlaysASourceItselfAndGivesITunesItsOwn) {
  WriteFile(m_folder / L"music" / L"a.wav", Wave(8000, 1, Square(8000 * 3, 700)));
  WriteFile(m_folder / L"junk" / L"x.mp3", "no music");
  WriteFile(m_folder / L"junk" / L"y.wav", "");
  const MusicSourceSpec music{MusicSourceKind::kFolder, (m_folder / L"music").wstring()};
  const MusicSourceSpec junk{MusicSourceKind::kFolder, (m_folder / L"junk").wstring()};
  auto itunesStarts = std::make_shared<std::atomic<int>>(0);
  PlayerResultLog log;
  std::vector<PlayerRequest> requests;
  auto request = [&](PlayerOp op, std::optional<MusicSourceSpec> source = std::nullopt) {
    PlayerRequest r;
    r.op = op;
    r.id = static_cast<std::uint32_t>(requests.size() + 1);
    r.source = std::move(source);
    requests.push_back(r);
  };
  {
    PlayerThread thread([&](const PlayerResult& result) { log.Add(result); }, [itunesStarts](CallWatch& watch) {
      return std::make_unique<RoutingPlayerBackend>(std::make_unique<CountingITunes>(itunesStarts),
                                                    [&watch] { return std::make_unique<FilePlayerBackend>(&watch); });
    });
    request(PlayerOp::kStart, junk);   // nothing playable
    request(PlayerOp::kStart);         // the next choice: iTunes' playlist
    request(PlayerOp::kStop);
    request(PlayerOp::kStart, music);  // the folder
    request(PlayerOp::kCheckPlayback);
    request(PlayerOp::kStop);
    request(PlayerOp::kLetGo);
    for (const PlayerRequest& r : requests) thread.Submit(r);
    ASSERT_TRUE(log.WaitFor(requests.size()));
    thread.Shutdown(PlayerThread::kShutdownLimit);
  }
  using O = PlayerOutcome;
  EXPECT_EQ((std::vector<O>{O::kPlaylistMissing, O::kPlaying, O::kDone, O::kPlaying, O::kPlaying, O::kDone, O::kDone}),
            log.Outcomes());
  EXPECT_EQ(1, itunesStarts->load()) << "only the start without a source went to iTunes";
  const std::vector<PlayerEventKind> events = log.EventKinds();
  EXPECT_GE(std::count(events.begin(), events.end(), PlayerEventKind::kPlayingStarted), 1)
      << "the folder's track began to play";
}

}  // namespace
