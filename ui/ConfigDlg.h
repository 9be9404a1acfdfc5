// "Configure Alarms": the modeless settings window. Edits live in the dialog until OK writes
// them all to the settings and tells the frame to reload.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "framework/Framework.h"
#include "player/PlayerRequests.h"
#include "player/PlaylistIds.h"
#include "settings/RegKey.h"
#include "settings/Settings.h"
#include "ui/Dpi.h"
#include "ui/GroupControl.h"
#include "ui/ToolTipButton.h"

// What one question for iTunes' playlists was answered: kDone with the playlists in iTunes'
// order (names[i] has ids[i]), else why none came.
struct PlaylistAnswer {
  std::uint32_t id = 0;  // the question's
  PlayerOutcome outcome = PlayerOutcome::kFailed;
  std::vector<std::wstring> names;
  std::vector<PlaylistIds> ids;
};

// Where the dialog asks for iTunes' playlists. Ask returns at once; the answer goes to the teller
// the look-up was made with, later and on any thread. The window thread never waits for iTunes.
class PlaylistLookup {
 public:
  using Teller = std::function<void(PlaylistAnswer)>;
  virtual ~PlaylistLookup() = default;
  virtual void Ask(std::uint32_t id) = 0;
  // The dialog's window has gone: no question comes any more, and the look-up may begin its end
  // (returning at once) ahead of its destruction.
  virtual void Closing() {}
};
using PlaylistLookups = std::function<std::unique_ptr<PlaylistLookup>(PlaylistLookup::Teller)>;

// The program's own: a player thread of the dialog's, with its deadlines, that lets go of iTunes
// after each listing. Closing waits for nothing: the thread ends by itself within
// kPlaylistLookupCloseLimit, time for a start of iTunes under way to end and be let go of, and a
// call stuck in iTunes is left behind. Destroying it waits for that end, within the same limit.
PlaylistLookups PlayerPlaylistLookups();
inline constexpr std::chrono::milliseconds kPlaylistLookupCloseLimit{1500};

// Asks the user for a music source of their own with the standard file dialog (modal): a music
// file or a folder, or a playlist file. None when cancelled.
using MusicSourcePicker = std::function<std::optional<MusicSourceSpec>(HWND owner, bool playlistFile)>;
std::optional<MusicSourceSpec> PickMusicSource(HWND owner, bool playlistFile);

// The two entries after iTunes' playlists in both playlist lists.
inline constexpr wchar_t kPickMusicItem[] = L"Music file or folder\u2026";
inline constexpr wchar_t kPickPlaylistFileItem[] = L"Playlist file\u2026";

class CConfigDlg : public fw::CDialog {
 public:
  // Creates the window, hidden, as a child of the frame; OnInitDialog runs inside and asks for
  // the playlists.
  CConfigDlg(const RegKey& settings, fw::CWnd* frame, const PlaylistLookups& lookups = PlayerPlaylistLookups());
  ~CConfigDlg() override;

  CConfigDlg(const CConfigDlg&) = delete;
  CConfigDlg& operator=(const CConfigDlg&) = delete;

  // Resets every control from the settings; the frame calls it before each show.
  void LoadSettings();

  void LoadAlarms();
  void FillAlarmList();
  void ShowSelectedAlarm();
  void ShowAlarm(const AlarmEntry& entry);
  void RefreshSelectedLabel();
  // Asks for iTunes' playlists; until the answer the playlist list says it is looking.
  void LoadPlaylists();
  // Whether a question for the playlists is still unanswered.
  bool LookingForPlaylists() const { return m_looking; }
  void FillPlaylistList();
  void SelectStoredPlaylist();
  // The selected alarm's own playlist: "(the playlist below)", then iTunes' playlists.
  void FillAlarmPlaylistList();
  void ShowAlarmPlaylist(const std::optional<PlaylistChoice>& choice);
  void SaveAlarms();
  // The date picker of the selected alarm: shown while no weekday is ticked.
  void ShowAlarmDate(const AlarmEntry& entry);
  // The stop-ringing choice: filled once, selected from the settings at each load.
  void FillStopRinging();
  void ShowStopRinging(int minutes);
  int ChosenStopRinging() const;

  // Handlers.
  void OnAlarmSelChange();
  void OnAdd();
  void OnDelete();
  void OnHourChange();
  void OnMinuteChange();
  void OnDayCheck(UINT id);
  void OnAlarmPlaylistChange();
  void OnPlaylistChange();
  void OnRefresh();
  void OnOkButton();
  void OnIncreaseVolume();
  void OnEnableSnooze();
  void OnSliderTipText(NMHDR* header, LRESULT* result);
  void OnAlarmDateChange(NMHDR* header, LRESULT* result);

  void DoDataExchange(fw::CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  RegKey m_settings;
  std::vector<std::wstring> m_playlistNames;
  std::vector<PlaylistIds> m_playlistIds;  // entry i belongs to name i
  std::vector<AlarmEntry> m_alarms;        // entry i is item i of the alarm list
  AlarmPlaylists m_alarmPlaylists;         // entry i: alarm i's own playlist; as long as m_alarms
  // The music source in the playlist list below the alarms, an item of its own after iTunes'
  // playlists: the stored one, or one chosen since. OK writes it when it is selected.
  std::optional<MusicSourceSpec> m_sourceBelow;
  // What the pick entries ask; tests hand in their own.
  MusicSourcePicker m_pickSource = PickMusicSource;
  HWND m_hFrame = nullptr;
  CToolTipButton m_btnIncreaseVolume;
  CToolTipButton m_btnMinimize;
  fw::CSliderCtrl m_sliderRamp;
  fw::CEdit m_editSnooze;
  fw::CSpinButtonCtrl m_spinSnooze;
  CToolTipButton m_btnPause;
  CToolTipButton m_btnAdd;
  CToolTipButton m_btnDelete;
  CGroupControl m_grpSchedule;
  fw::CComboBox m_cmbAlarms;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

 private:
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  int SelectedAlarm() const;
  // Every write of OK, all or nothing; what OK should tell the user besides. Throws on failure.
  std::vector<std::wstring> WriteSettings();
  void SaveAlarms(SettingsChange& change);
  void FitAlarmPlaylistDrop();

  LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
  // The look-up's end begins with the window's, beside the rest of the program's end.
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  void ForgetWindow();
  // The answers waiting in the mailbox: the last question's fills the lists, the others go.
  LRESULT OnPlaylistsListed(WPARAM wParam, LPARAM lParam);
  void ShowLooking();
  void ShowSelectedAlarmPlaylist();
  // The playlist list below: the items after iTunes' playlists.
  int SourceBelowItem() const;  // -1 when no source is shown
  int PickMusicItem() const;
  // The alarm's own list: where the pick entries begin (after the unlisted item, if any).
  int AlarmPickItem() const;
  // Asks the picker under the modal loop's rules; none when cancelled or when the dialog
  // changed under the file dialog (closed, reloaded).
  std::optional<MusicSourceSpec> AskForSource(bool playlistFile);

  // Where the look-up's teller leaves its answers, on whichever thread it runs; shared with the
  // teller, so that an answer coming after the dialog has gone finds no window and is dropped.
  struct Mailbox;
  std::shared_ptr<Mailbox> m_mailbox;
  // Closing with the window; destroyed with the dialog.
  std::unique_ptr<PlaylistLookup> m_lookup;
  std::uint32_t m_lookupId = 0;  // the last question asked; only its answer counts
  bool m_looking = false;        // that answer has not come yet
  bool m_refreshing = false;     // the question out is a Refresh's
  bool m_refreshOnSource = false;  // that Refresh was asked with the music source selected
  int m_playlistItem = -1;         // the playlist list's selection before a pick entry was chosen
  unsigned m_playlistsShown = 0;   // counts fills of the playlist lists, so a picker sees one under it
  int m_refreshPosition = -1;    // the playlist list's selection when that Refresh was asked
  bool m_unseenFailure = false;  // the last answer was a failure that came while hidden
  bool m_showingError = false;   // the "iTunes Error" box is up

  // The own playlist shown is none of iTunes' playlists listed: it stands as an item of its own
  // at the end of the list, kept until another is chosen.
  bool m_unlistedAlarmPlaylist = false;
  unsigned m_alarmsLoaded = 0;  // counts reloads of m_alarms, so a handler sees one under its box
  DialogDpi m_dpi;
};
