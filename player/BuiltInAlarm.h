// The built-in alarm: a tone kept in the program's resources and looped through the wave-out
// API, for the mornings when the player cannot wake the user.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <optional>
#include <span>

// The sound output the main frame drives. All calls come from the main thread.
class AlarmSound {
 public:
  virtual ~AlarmSound() = default;
  // Starts the looped sound from its beginning at a volume of 0..100 (a sound already playing is
  // restarted). False when no sound device could be opened: nothing sounds, and that is no error.
  virtual bool Start(unsigned volume) = 0;
  // 0..100; larger values count as 100.
  virtual void SetVolume(unsigned volume) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Ends the sound and lets go of the device; harmless when nothing sounds.
  virtual void Stop() = 0;
};

// The format and samples of a PCM WAVE file, pointing into the file's bytes.
struct PcmSound {
  WAVEFORMATEX format{};
  std::span<const std::uint8_t> samples;
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE file; nothing unless it holds 8- or 16-bit
// integer PCM with at least one whole sample frame.
std::optional<PcmSound> ParseWave(std::span<const std::uint8_t> file);

// The alarm sound resource (IDR_ALARM_SOUND, type "WAVE") of a module; empty when it has none.
std::span<const std::uint8_t> AlarmSoundResource(HMODULE module);

// The wave-out output of the alarm sound resource.
class BuiltInAlarm final : public AlarmSound {
 public:
  // The module whose resource is played; null means the program itself.
  explicit BuiltInAlarm(HMODULE module = nullptr) : m_module(module) {}
  ~BuiltInAlarm() override { Stop(); }
  BuiltInAlarm(const BuiltInAlarm&) = delete;
  BuiltInAlarm& operator=(const BuiltInAlarm&) = delete;

  bool Start(unsigned volume) override;
  void SetVolume(unsigned volume) override;
  void Pause() override;
  void Resume() override;
  void Stop() override;

  bool Sounding() const { return m_device != nullptr; }
  // The result of the last failed device call, for the callers that want to say why.
  MMRESULT LastError() const { return m_lastError; }

 private:
  HMODULE m_module;
  HWAVEOUT m_device = nullptr;
  WAVEHDR m_header{};
  bool m_prepared = false;
  MMRESULT m_lastError = MMSYSERR_NOERROR;
};
