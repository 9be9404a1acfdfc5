#include "player/BuiltInAlarm.h"

#include <algorithm>
#include <cstring>

#include "res/resource.h"

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool IsTag(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

constexpr std::uint16_t kMaxChannels = 8;
constexpr std::uint32_t kMinRate = 1000, kMaxRate = 192000;

// Each channel of waveOutSetVolume's value is 0..0xFFFF.
DWORD DeviceVolume(unsigned volume) {
  const DWORD level = std::min(volume, 100u) * 0xFFFFu / 100u;
  return level | (level << 16);
}

}  // namespace

std::optional<PcmSound> ParseWave(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || !IsTag(file.data(), "RIFF") || !IsTag(file.data() + 8, "WAVE")) return std::nullopt;
  std::optional<WAVEFORMATEX> format;
  std::span<const std::uint8_t> samples;
  // Chunks follow the 12-byte header, each padded to an even length; a size that runs past the
  // end of the file ends the walk rather than reading beyond it.
  std::size_t at = 12;
  while (file.size() - at >= 8) {
    const std::uint8_t* chunk = file.data() + at;
    const std::uint32_t size = ReadU32(chunk + 4);
    if (size > file.size() - at - 8) break;
    const std::uint8_t* body = chunk + 8;
    if (IsTag(chunk, "fmt ") && size >= 16) {
      WAVEFORMATEX f{};
      f.wFormatTag = ReadU16(body);
      f.nChannels = ReadU16(body + 2);
      f.nSamplesPerSec = ReadU32(body + 4);
      f.nAvgBytesPerSec = ReadU32(body + 8);
      f.nBlockAlign = ReadU16(body + 12);
      f.wBitsPerSample = ReadU16(body + 14);
      format = f;
    } else if (IsTag(chunk, "data")) {
      samples = std::span<const std::uint8_t>(body, size);
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    if (at > file.size()) break;
  }
  if (!format || samples.empty()) return std::nullopt;
  WAVEFORMATEX& f = *format;
  const bool known = f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
                     f.nChannels >= 1 && f.nChannels <= kMaxChannels && f.nSamplesPerSec >= kMinRate &&
                     f.nSamplesPerSec <= kMaxRate;
  if (!known) return std::nullopt;
  // The header's derived fields are recomputed: the device trusts them, the file need not be right.
  f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
  const std::size_t whole = samples.size() - samples.size() % f.nBlockAlign;
  if (whole == 0) return std::nullopt;
  return PcmSound{f, samples.first(whole)};
}

std::span<const std::uint8_t> AlarmSoundResource(HMODULE module) {
  if (!module) module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_ALARM_SOUND), L"WAVE");
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::uint8_t*>(bytes), ::SizeofResource(module, found)};
}

bool BuiltInAlarm::Start(unsigned volume) {
  Stop();
  const std::optional<PcmSound> sound = ParseWave(AlarmSoundResource(m_module));
  if (!sound) {
    m_lastError = MMSYSERR_INVALPARAM;
    return false;
  }
  // No callback: nothing waits on the device, so a device that never answers cannot hold the
  // frame; a missing or unusable one fails right here.
  HWAVEOUT device = nullptr;
  m_lastError = ::waveOutOpen(&device, WAVE_MAPPER, &sound->format, 0, 0, CALLBACK_NULL);
  if (m_lastError != MMSYSERR_NOERROR) return false;
  m_device = device;
  // Silent until the block is queued, so the first samples already play at the asked volume.
  ::waveOutPause(m_device);
  SetVolume(volume);

  // The resource stays mapped for the life of the module, and the device only reads the block.
  m_header = WAVEHDR{};
  m_header.lpData = reinterpret_cast<LPSTR>(const_cast<std::uint8_t*>(sound->samples.data()));
  m_header.dwBufferLength = static_cast<DWORD>(sound->samples.size());
  m_header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  m_header.dwLoops = 0xFFFFFFFF;  // as good as endless: years of a few-second tone
  m_lastError = ::waveOutPrepareHeader(m_device, &m_header, sizeof(m_header));
  if (m_lastError != MMSYSERR_NOERROR) {
    Stop();
    return false;
  }
  m_prepared = true;
  m_lastError = ::waveOutWrite(m_device, &m_header, sizeof(m_header));
  if (m_lastError != MMSYSERR_NOERROR) {
    Stop();
    return false;
  }
  ::waveOutRestart(m_device);
  return true;
}

void BuiltInAlarm::SetVolume(unsigned volume) {
  // Some devices have no volume of their own; the tone then plays at full level.
  if (m_device) ::waveOutSetVolume(m_device, DeviceVolume(volume));
}

void BuiltInAlarm::Pause() {
  if (m_device) ::waveOutPause(m_device);
}

void BuiltInAlarm::Resume() {
  if (m_device) ::waveOutRestart(m_device);
}

void BuiltInAlarm::Stop() {
  if (!m_device) return;
  // Reset hands the looping block back at once; only then may it be unprepared and the device closed.
  ::waveOutReset(m_device);
  if (m_prepared) {
    ::waveOutUnprepareHeader(m_device, &m_header, sizeof(m_header));
    m_prepared = false;
  }
  ::waveOutClose(m_device);
  m_device = nullptr;
}
