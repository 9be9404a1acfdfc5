// Problems that would spoil the next alarm, looked for at each settings load, every hour and
// whenever asked, and shown in the tray before the alarm instead of discovered at it.
#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <string>

#include "app/MainFrame.h"
#include "app/PreflightChecks.h"
#include "base/wruntime_error.h"
#include "player/Automation.h"
#include "player/FileDecoder.h"
#include "player/ITunesSession.h"
#include "player/MusicSource.h"
#include "player/SystemMusicFiles.h"

namespace {

constexpr wchar_t kPlayerProgId[] = L"iTunes.Application";
// A master volume below half a percent shows as zero and is as good as silent.
constexpr float kSilentLevel = 0.005f;

// A value of HKEY_CLASSES_ROOT, expanded; empty when it is missing or not text.
std::wstring ClassesValue(const std::wstring& subKey) {
  DWORD size = 0;
  // REG_EXPAND_SZ values come expanded under this flag too (asking for both is refused).
  constexpr DWORD kText = RRF_RT_REG_SZ;
  if (::RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, kText, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, kText, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return {};
  value.resize(::wcsnlen(value.c_str(), value.size()));
  return value;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool PlayerServerRegistered() {
  const std::wstring classId = ClassesValue(std::wstring(kPlayerProgId) + L"\\CLSID");
  if (classId.empty()) return false;
  for (const std::wstring& file : ServerFileCandidates(ClassesValue(L"CLSID\\" + classId + L"\\LocalServer32")))
    if (IsFile(file)) return true;
  return false;
}

PlaylistState PlaylistInRunningPlayer(const PlaylistIds& ids, const std::wstring& name) {
  ITunesSession& session = ITunesSession::Instance();
  if (session.UserCount() == 0) return PlaylistState::kUnknown;
  try {
    SessionUse use;  // held already: this starts nothing
    const std::optional<bool> found = session.HasPlaylist(ids, name);
    if (!found) return PlaylistState::kUnknown;
    return *found ? PlaylistState::kFound : PlaylistState::kMissing;
  } catch (const wruntime_error&) {
    return PlaylistState::kUnknown;
  }
}

AudioOutput DefaultAudioOutput() {
  ComPtr<IMMDeviceEnumerator> devices;
  if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(devices.GetAddressOf()))))
    return AudioOutput::kUnknown;
  ComPtr<IMMDevice> device;
  // No output device is normal on a machine without sound; nothing to warn about.
  if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, device.GetAddressOf())) || !device)
    return AudioOutput::kUnknown;
  ComPtr<IAudioEndpointVolume> volume;
  if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                              reinterpret_cast<void**>(volume.GetAddressOf()))) ||
      !volume)
    return AudioOutput::kUnknown;
  BOOL muted = FALSE;
  if (SUCCEEDED(volume->GetMute(&muted)) && muted) return AudioOutput::kMuted;
  float level = 1.0f;
  if (SUCCEEDED(volume->GetMasterVolumeLevelScalar(&level)) && level < kSilentLevel) return AudioOutput::kAtZero;
  return AudioOutput::kAudible;
}

MusicListing MusicSourceListing(const MusicSourceSpec& source) {
  // Every cap of the sources bounds the walk; nothing is opened but playlist files.
  return ListTracks(source, *SystemMusicFiles()).listing;
}

bool MusicDecoderAvailable() { return MediaFoundation::Load()->Available(); }

void CMainFrame::SetMusicSourceChecks(MusicSourceCheck source, DecoderCheck decoder) {
  m_musicSourceCheck = std::move(source);
  m_decoderCheck = std::move(decoder);
}

void CMainFrame::SetPlayerRegisteredCheck(PlayerRegisteredCheck check) { m_playerRegistered = std::move(check); }
void CMainFrame::SetPlaylistCheck(PlaylistCheck check) { m_playlistCheck = std::move(check); }
void CMainFrame::SetAudioOutputCheck(AudioOutputCheck check) { m_audioOutput = std::move(check); }

void CMainFrame::RunPreflight() {
  fw::ModalLoopScope busy;  // the playlist check may call the player, which pumps messages
  PreflightFacts facts;
  ProblemsFound found;
  found.fallbackSound = m_options.fallbackSound;
  const PlaylistChoice below = m_options.PlaylistBelow();
  const bool belowChosen = below.source || PlaylistChosen(m_options.playlist, m_options.playlistName);
  // The playlists the enabled alarms play: each one's own, and the one below for those without.
  std::vector<PlaylistChoice> used;
  bool needsBelow = false;
  for (std::size_t i = 0; i < m_options.alarms.size(); ++i) {
    const AlarmEntry& alarm = m_options.alarms[i];
    if (!alarm.IsEnabled() || !HasClockTime(alarm)) continue;
    const bool own = i < m_options.alarmPlaylists.size() && m_options.alarmPlaylists[i];
    if (own && std::find(used.begin(), used.end(), *m_options.alarmPlaylists[i]) == used.end())
      used.push_back(*m_options.alarmPlaylists[i]);
    if (!own) needsBelow = true;
  }
  facts.playlistChosen = belowChosen || !needsBelow;
  // The one below is where every alarm's own playlist gives way to when it is not found.
  if (belowChosen) used.insert(used.begin(), below);
  // The music sources are Rousely's own to check; iTunes is asked only of its playlists, and
  // needed only when one is played (or nothing is chosen at all).
  std::vector<PlaylistChoice> sources;
  std::erase_if(used, [&](const PlaylistChoice& choice) {
    if (choice.source) sources.push_back(choice);
    return choice.source.has_value();
  });
  const bool belowFromITunes = belowChosen && !below.source;
  const bool needsITunes = !used.empty() || !facts.playlistChosen;
  facts.playerRegistered = !needsITunes || !m_playerRegistered || m_playerRegistered();
  if (!sources.empty() && m_decoderCheck && !m_decoderCheck()) {
    facts.decoderMissing = true;
  } else if (m_musicSourceCheck) {
    for (const PlaylistChoice& choice : sources) {
      const std::wstring problem = MusicSourceProblem(*choice.source, m_musicSourceCheck(*choice.source));
      if (!problem.empty()) found.musicSourceProblems.push_back(problem);
    }
  }
  facts.musicSourceProblems = found.musicSourceProblems;
  if (facts.playerRegistered && m_playlistCheck && !used.empty()) {
    bool allFound = true;
    for (std::size_t i = 0; i < used.size(); ++i) {
      PlaylistState state = m_playlistCheck(used[i].ids.value_or(PlaylistIds{}), used[i].name);
      // The player made ready for the next ringing said whether it has the playlist below.
      if (state == PlaylistState::kUnknown && belowFromITunes && i == 0 && m_preparedPlaylist)
        state = *m_preparedPlaylist;
      if (state == PlaylistState::kMissing) found.missingPlaylists.push_back(used[i].name);
      allFound = allFound && state == PlaylistState::kFound;
    }
    facts.playlist = !found.missingPlaylists.empty() ? PlaylistState::kMissing
                     : allFound                  ? PlaylistState::kFound
                                                 : PlaylistState::kUnknown;
  } else if (belowFromITunes && m_preparedPlaylist) {
    facts.playlist = *m_preparedPlaylist;
    if (facts.playlist == PlaylistState::kMissing) found.missingPlaylists.push_back(m_options.playlistName);
  }
  if (m_audioOutput) facts.output = m_audioOutput();
  // Only when the computer is to be woken: untick the option and the problem goes with it.
  if (m_options.wakeComputer && m_options.alarmEnabled && m_haveEnabledAlarms && m_wakeCheck)
    facts.wake = JudgeWake(m_wakeCheck());
  found.problems = ProblemsFrom(facts);
  const std::vector<PreflightProblem> fresh = m_trayStatus.Found(std::move(found));
  UpdateStatusText();
  UpdateTrayIcon();
  m_trayStatus.TellNewProblems(fresh);
}

LRESULT CMainFrame::OnPreflightDue(WPARAM, LPARAM) {
  fw::ModalLoopScope busy;
  if (CoalescedWithALaterOne(WM_PREFLIGHT_DUE)) return 1;
  RunPreflight();
  return 1;
}
