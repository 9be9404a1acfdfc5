#include "player/FileDecoder.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objbase.h>

#include <cstring>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// Media Foundation's attribute and type GUIDs, spelt out here so that nothing of it is linked.
constexpr GUID kMajorType = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
constexpr GUID kSubtype = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
constexpr GUID kChannels = {0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
constexpr GUID kSamplesPerSecond = {0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
constexpr GUID kBitsPerSample = {0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
constexpr GUID kAudioMajor = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kPcmSubtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr ULONG kVersion = 0x00020070;  // MF_VERSION of Windows 7 and later
constexpr DWORD kStartLite = 0x1;       // no sockets: only local files are read

constexpr DWORD kFirstAudioStream = 0xFFFFFFFD;
constexpr DWORD kAllStreams = 0xFFFFFFFE;
constexpr DWORD kEndOfStream = 0x2;
constexpr DWORD kTypeChanged = 0x20;  // the current media type changed
constexpr DWORD kReaderError = 0x1;

constexpr std::uint16_t kMaxChannels = 8;
constexpr std::uint32_t kMinRate = 1000, kMaxRate = 384000;

template <class Function>
Function Export(const LibraryLoader& loader, HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(loader.find(module, name)));
}

}  // namespace

std::shared_ptr<MediaFoundation> MediaFoundation::Load(const LibraryLoader& loader) {
  std::shared_ptr<MediaFoundation> mf(new MediaFoundation());
  mf->m_loader = loader;
  mf->m_platform = loader.load(L"mfplat.dll");
  mf->m_readWrite = mf->m_platform ? loader.load(L"mfreadwrite.dll") : nullptr;
  if (!mf->m_platform || !mf->m_readWrite) {
    mf->m_availability = DecoderAvailability::kNoLibrary;
    return mf;
  }
  mf->startup = Export<StartupFn>(loader, mf->m_platform, "MFStartup");
  mf->shutdown = Export<ShutdownFn>(loader, mf->m_platform, "MFShutdown");
  mf->createType = Export<CreateTypeFn>(loader, mf->m_platform, "MFCreateMediaType");
  mf->createReader = Export<CreateReaderFn>(loader, mf->m_readWrite, "MFCreateSourceReaderFromURL");
  const bool complete = mf->startup && mf->shutdown && mf->createType && mf->createReader;
  mf->m_availability = complete ? DecoderAvailability::kAvailable : DecoderAvailability::kNoEntryPoint;
  return mf;
}

MediaFoundation::~MediaFoundation() {
  if (m_readWrite) m_loader.free(m_readWrite);
  if (m_platform) m_loader.free(m_platform);
}

MediaFoundationUse::MediaFoundationUse(std::shared_ptr<MediaFoundation> mf) : m_mf(std::move(mf)) {
  if (!m_mf || !m_mf->Available()) return;
  // The source reader wants COM; a thread of its own takes the multithreaded apartment.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  m_comInitialized = SUCCEEDED(com);
  m_started = SUCCEEDED(m_mf->startup(kVersion, kStartLite));
}

MediaFoundationUse::~MediaFoundationUse() {
  if (m_started) m_mf->shutdown();
  if (m_comInitialized) ::CoUninitialize();
}

TrackDecoder::TrackDecoder(ComPtr<IMFSourceReader> reader) : m_reader(std::move(reader)) {}

TrackDecoder::~TrackDecoder() = default;

std::unique_ptr<TrackDecoder> TrackDecoder::Open(const MediaFoundationUse& mf, const std::wstring& path,
                                                 DecodeError& error) {
  error = DecodeError::kNotAvailable;
  if (!mf.Started()) return nullptr;
  const MediaFoundation& api = *mf.Library();
  error = DecodeError::kCannotOpen;
  if (path.empty()) return nullptr;
  ComPtr<IMFSourceReader> reader;
  if (FAILED(api.createReader(path.c_str(), nullptr, reader.GetAddressOf())) || !reader) return nullptr;

  error = DecodeError::kNoAudio;
  // Only the first audio stream is decoded: a video's pictures or a second track cost nothing.
  reader->SetStreamSelection(kAllStreams, FALSE);
  if (FAILED(reader->SetStreamSelection(kFirstAudioStream, TRUE))) return nullptr;
  ComPtr<IMFMediaType> wanted;
  if (FAILED(api.createType(wanted.GetAddressOf())) || !wanted) return nullptr;
  // The subtype alone may give 24- or 32-bit samples. Rate and channels stay the track's own:
  // asking for others fails, so the output opens at each track's format instead.
  if (FAILED(wanted->SetGUID(kMajorType, kAudioMajor)) || FAILED(wanted->SetGUID(kSubtype, kPcmSubtype)) ||
      FAILED(wanted->SetUINT32(kBitsPerSample, 16)))
    return nullptr;
  if (FAILED(reader->SetCurrentMediaType(kFirstAudioStream, nullptr, wanted.Get()))) return nullptr;

  std::unique_ptr<TrackDecoder> decoder(new TrackDecoder(std::move(reader)));
  if (!decoder->ReadFormat()) return nullptr;
  error = DecodeError::kNone;
  return decoder;
}

bool TrackDecoder::ReadFormat() {
  ComPtr<IMFMediaType> actual;
  if (FAILED(m_reader->GetCurrentMediaType(kFirstAudioStream, actual.GetAddressOf())) || !actual) return false;
  GUID subtype{};
  UINT32 bits = 0, rate = 0, channels = 0;
  if (FAILED(actual->GetGUID(kSubtype, &subtype)) || FAILED(actual->GetUINT32(kBitsPerSample, &bits)) ||
      FAILED(actual->GetUINT32(kSamplesPerSecond, &rate)) || FAILED(actual->GetUINT32(kChannels, &channels)))
    return false;
  if (subtype != kPcmSubtype || bits != 16 || channels < 1 || channels > kMaxChannels || rate < kMinRate ||
      rate > kMaxRate)
    return false;
  m_format = PcmFormat{rate, static_cast<std::uint16_t>(channels), 16};
  return true;
}

TrackDecoder::Read TrackDecoder::ReadSome(std::vector<std::uint8_t>& out) {
  // A read may bring no sample (a gap in the stream): a few tries before it counts as an error.
  for (int tries = 0; tries < 64; ++tries) {
    DWORD stream = 0, flags = 0;
    LONGLONG timestamp = 0;
    ComPtr<IMFSample> sample;
    if (FAILED(m_reader->ReadSample(kFirstAudioStream, 0, &stream, &flags, &timestamp, sample.GetAddressOf())))
      return Read::kError;
    if (flags & kReaderError) return Read::kError;
    if ((flags & kTypeChanged) && !ReadFormat()) return Read::kError;
    if (sample) {
      ComPtr<IMFMediaBuffer> buffer;
      if (FAILED(sample->ConvertToContiguousBuffer(buffer.GetAddressOf())) || !buffer) return Read::kError;
      BYTE* data = nullptr;
      DWORD length = 0;
      if (FAILED(buffer->Lock(&data, nullptr, &length))) return Read::kError;
      // Whole frames only: a stray byte at the end would shift every sample after it.
      const DWORD whole = length - length % m_format.BlockAlign();
      out.insert(out.end(), data, data + whole);
      buffer->Unlock();
      if (whole > 0) return Read::kData;
    }
    if (flags & kEndOfStream) return Read::kEnd;
  }
  return Read::kError;
}
