// Music files decoded to 16-bit PCM by Media Foundation's source reader. Media Foundation is
// loaded at run time: a Windows without it (the N editions) plays the built-in alarm instead of
// failing to start.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct IMFSourceReader;
struct IMFMediaType;
struct IMFAttributes;

// Where the libraries come from; tests hand in one that lacks them.
struct LibraryLoader {
  std::function<HMODULE(const wchar_t* name)> load = [](const wchar_t* name) {
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  };
  std::function<FARPROC(HMODULE module, const char* name)> find = [](HMODULE module, const char* name) {
    return ::GetProcAddress(module, name);
  };
  std::function<void(HMODULE module)> free = [](HMODULE module) { ::FreeLibrary(module); };
};

enum class DecoderAvailability : std::uint8_t {
  kAvailable,
  kNoLibrary,     // mfplat.dll or mfreadwrite.dll is not there
  kNoEntryPoint,  // one of them lacks a function that is needed
};

// The entry points of Media Foundation. Shared by whoever decodes: a decoding thread that is
// abandoned keeps the libraries loaded under it.
class MediaFoundation {
 public:
  static std::shared_ptr<MediaFoundation> Load(const LibraryLoader& loader = {});
  ~MediaFoundation();
  MediaFoundation(const MediaFoundation&) = delete;
  MediaFoundation& operator=(const MediaFoundation&) = delete;

  DecoderAvailability Availability() const { return m_availability; }
  bool Available() const { return m_availability == DecoderAvailability::kAvailable; }

  using StartupFn = HRESULT(WINAPI*)(ULONG version, DWORD flags);
  using ShutdownFn = HRESULT(WINAPI*)();
  using CreateReaderFn = HRESULT(WINAPI*)(const WCHAR* url, IMFAttributes* attributes, IMFSourceReader** reader);
  using CreateTypeFn = HRESULT(WINAPI*)(IMFMediaType** type);

  StartupFn startup = nullptr;
  ShutdownFn shutdown = nullptr;
  CreateReaderFn createReader = nullptr;
  CreateTypeFn createType = nullptr;

 private:
  MediaFoundation() = default;

  DecoderAvailability m_availability = DecoderAvailability::kNoLibrary;
  HMODULE m_platform = nullptr;
  HMODULE m_readWrite = nullptr;
  LibraryLoader m_loader;
};

// Media Foundation started on the calling thread (COM in the multithreaded apartment, then
// MFStartup), for as long as it lives; made and destroyed on the same thread.
class MediaFoundationUse {
 public:
  explicit MediaFoundationUse(std::shared_ptr<MediaFoundation> mf);
  ~MediaFoundationUse();
  MediaFoundationUse(const MediaFoundationUse&) = delete;
  MediaFoundationUse& operator=(const MediaFoundationUse&) = delete;

  bool Started() const { return m_started; }
  const std::shared_ptr<MediaFoundation>& Library() const { return m_mf; }

 private:
  std::shared_ptr<MediaFoundation> m_mf;
  bool m_comInitialized = false;
  bool m_started = false;
};

struct PcmFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 16;

  std::uint32_t BlockAlign() const { return std::uint32_t{channels} * bits / 8; }
  bool operator==(const PcmFormat&) const = default;
};

enum class DecodeError : std::uint8_t {
  kNone,
  kNotAvailable,  // Media Foundation is not there or did not start
  kCannotOpen,    // no such file, or not a file Media Foundation knows
  kNoAudio,       // no audio stream, or none it would decode to 16-bit PCM
};

// One track, from a reader of its own. Made, read and destroyed on one thread with Media
// Foundation started.
class TrackDecoder {
 public:
  // A plain path (file:/// addresses fail under Wine). Null, with the reason, when the file
  // cannot be decoded.
  static std::unique_ptr<TrackDecoder> Open(const MediaFoundationUse& mf, const std::wstring& path, DecodeError& error);
  ~TrackDecoder();
  TrackDecoder(const TrackDecoder&) = delete;
  TrackDecoder& operator=(const TrackDecoder&) = delete;

  // The format of the samples now; it may change between reads (read it after each).
  const PcmFormat& Format() const { return m_format; }

  enum class Read : std::uint8_t { kData, kEnd, kError };
  // Appends the next decoded samples (whole sample frames) to out. kEnd at the end of the
  // track, kError when the decoder failed (what was read so far still plays).
  Read ReadSome(std::vector<std::uint8_t>& out);

 private:
  explicit TrackDecoder(Microsoft::WRL::ComPtr<IMFSourceReader> reader);
  // The reader's current output type as our format; false when it is not 16-bit PCM we can play.
  bool ReadFormat();

  Microsoft::WRL::ComPtr<IMFSourceReader> m_reader;
  PcmFormat m_format;
};
