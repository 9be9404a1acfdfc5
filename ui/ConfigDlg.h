// "Configure Alarms": the modeless settings window. Edits live in the dialog until OK writes
// them all to the settings and tells the frame to reload.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "framework/Framework.h"
#include "player/PlaylistIds.h"
#include "settings/RegKey.h"
#include "settings/Settings.h"
#include "ui/Dpi.h"
#include "ui/GroupControl.h"
#include "ui/ToolTipButton.h"

class CConfigDlg : public fw::CDialog {
 public:
  // Creates the window, hidden, as a child of the frame; OnInitDialog runs inside.
  CConfigDlg(const RegKey& settings, fw::CWnd* frame);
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
  void LoadPlaylists();
  void FillPlaylistList();
  void SelectStoredPlaylist();
  // The selected alarm's own playlist: "(the playlist below)", then iTunes' playlists.
  void FillAlarmPlaylistList();
  void ShowAlarmPlaylist(const std::optional<PlaylistChoice>& choice);
  void SaveAlarms();

  // Handlers.
  void OnAlarmSelChange();
  void OnAdd();
  void OnDelete();
  void OnHourChange();
  void OnMinuteChange();
  void OnDayCheck(UINT id);
  void OnAlarmPlaylistChange();
  void OnRefresh();
  void OnOkButton();
  void OnIncreaseVolume();
  void OnEnableSnooze();
  void OnSliderTipText(NMHDR* header, LRESULT* result);

  void DoDataExchange(fw::CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  RegKey m_settings;
  std::vector<std::wstring> m_playlistNames;
  std::vector<PlaylistIds> m_playlistIds;  // entry i belongs to name i
  std::vector<AlarmEntry> m_alarms;        // entry i is item i of the alarm list
  AlarmPlaylists m_alarmPlaylists;         // entry i: alarm i's own playlist; as long as m_alarms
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

  // The own playlist shown is none of iTunes' playlists listed: it stands as an item of its own
  // at the end of the list, kept until another is chosen.
  bool m_unlistedAlarmPlaylist = false;
  unsigned m_alarmsLoaded = 0;  // counts reloads of m_alarms, so a handler sees one under its box
  DialogDpi m_dpi;
};
