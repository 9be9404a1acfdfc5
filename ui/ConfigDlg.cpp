#include "ui/ConfigDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>
#include <variant>

#include "alarm/DateAlarms.h"
#include "alarm/DayNames.h"
#include "alarm/ZoneRule.h"
#include "base/wruntime_error.h"
#include "player/ComPlayerBackend.h"
#include "player/MusicSource.h"
#include "player/PlayerThread.h"
#include "ui/Messages.h"
#include "res/resource.h"
#include "settings/SettingReadings.h"
#include "settings/Settings.h"
#include "settings/StartupEntry.h"
#include "ui/AlarmLabel.h"

namespace {

// The day and enable check boxes with their bits of AlarmEntry::m_days, Sunday first.
struct DayBox {
  int id;
  std::uint8_t bit;
};
constexpr std::array<DayBox, 8> kDayBoxes{{
    {IDC_SUNDAY, 0x01},
    {IDC_MONDAY, 0x02},
    {IDC_TUESDAY, 0x04},
    {IDC_WEDNESDAY, 0x08},
    {IDC_THURSDAY, 0x10},
    {IDC_FRIDAY, 0x20},
    {IDC_SATURDAY, 0x40},
    {IDC_ENABLE_ALARM, kAlarmEnabledBit},
}};

constexpr int kRampPageSeconds = 10;
constexpr int kSnoozeTextLength = 19;  // 18 characters and the terminator

// The option check boxes and the settings they show. A new option box is one more row; the
// settings without a box here are left as they are by OK.
struct OptionBox {
  int id;
  bool Options::*member;
};
constexpr std::array<OptionBox, 8> kOptionBoxes{{
    {IDC_SHUFFLE, &Options::shuffle},
    {IDC_INCREASE_VOLUME, &Options::increaseVolume},
    {IDC_MINIMIZE, &Options::minimizeOnAlarm},
    {IDC_PAUSE_ON_ACCESS, &Options::pauseOnAccess},
    {IDC_ENABLE_SNOOZE, &Options::enableSnooze},
    {IDC_FALLBACK_SOUND, &Options::fallbackSound},
    {IDC_RESTORE_VOLUME, &Options::restoreVolume},
    {IDC_WAKE_COMPUTER, &Options::wakeComputer},
}};

// Whether OK writes a setting of the table from its control: the numbers it edits and the boxes
// it has. The alarms, the playlist, the start-up entry and "BeenRun" are written by OK in their
// own steps.
bool EditedByDialog(const SettingDefinition& setting) { return setting.writer == SettingWriter::kDialogControl; }

const AlarmEntry kBlankAlarm(0, 0, 0, true);
const AlarmEntry kNewAlarm(8, 0, 0, true);
constexpr wchar_t kPlaylistBelow[] = L"(the playlist below)";
constexpr wchar_t kLookingForPlaylists[] = L"Looking for iTunes playlists\u2026";
// What the player session said when iTunes could not be had; a look-up that fails or runs out of
// time says the same.
constexpr wchar_t kNoITunes[] = L"couldn't start itunes interface";

// The dialog's own player thread: a listing, then the player let go of, so that iTunes is not
// held for the dialog between questions.
class PlayerPlaylistLookup final : public PlaylistLookup {
 public:
  explicit PlayerPlaylistLookup(Teller tell)
      : m_player(
            [tell = std::move(tell)](const PlayerResult& result) {
              if (result.event != PlayerEventKind::kNone || result.op != PlayerOp::kListPlaylists) return;
              tell(PlaylistAnswer{result.id, result.outcome, result.names, result.ids});
            },
            ComPlayerBackends()) {}
  // What is left of the end that Closing began, or all of it.
  ~PlayerPlaylistLookup() override { m_player.Shutdown(kPlaylistLookupCloseLimit); }
  PlayerPlaylistLookup(const PlayerPlaylistLookup&) = delete;
  PlayerPlaylistLookup& operator=(const PlayerPlaylistLookup&) = delete;

  // The thread finishes by itself what it was asked (a listing under way, then its let-go).
  void Closing() override { m_player.BeginShutdown(kPlaylistLookupCloseLimit); }

  void Ask(std::uint32_t id) override {
    PlayerRequest list;
    list.op = PlayerOp::kListPlaylists;
    list.id = id;
    m_player.Submit(list);
    PlayerRequest letGo;
    letGo.op = PlayerOp::kLetGo;
    letGo.id = id;
    m_player.Submit(letGo);
  }

 private:
  PlayerThread m_player;
};

// Reads a number the way _wtol does: leading white space, an optional sign, then digits;
// no digits give 0. The magnitude saturates, which clamping makes invisible anyway.
long LeadingNumber(const wchar_t* text) {
  while (*text && std::iswspace(*text)) ++text;
  bool negative = false;
  if (*text == L'-' || *text == L'+') negative = *text++ == L'-';
  long value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) value = std::min(value * 10 + (*text - L'0'), 1'000'000L);
  return negative ? -value : value;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

PlaylistLookups PlayerPlaylistLookups() {
  return [](PlaylistLookup::Teller tell) -> std::unique_ptr<PlaylistLookup> {
    return std::make_unique<PlayerPlaylistLookup>(std::move(tell));
  };
}

struct CConfigDlg::Mailbox {
  std::mutex mutex;
  HWND window = nullptr;  // null until the dialog asks, and again once it goes
  std::vector<PlaylistAnswer> answers;
};

CConfigDlg::CConfigDlg(const RegKey& settings, fw::CWnd* frame, const PlaylistLookups& lookups)
    : fw::CDialog(IDD_CONFIG, frame), m_settings(settings), m_mailbox(std::make_shared<Mailbox>()) {
  if (lookups) {
    // Only queues and posts: the teller may run on the player's thread, after the dialog's end.
    m_lookup = lookups([mailbox = m_mailbox](PlaylistAnswer answer) {
      std::lock_guard lock(mailbox->mutex);
      if (!mailbox->window) return;
      mailbox->answers.push_back(std::move(answer));
      ::PostMessageW(mailbox->window, WM_PLAYLISTS_LISTED, 0, 0);
    });
  }
  Create(IDD_CONFIG, frame);
  m_hFrame = frame ? frame->GetSafeHwnd() : nullptr;
}

// The window goes first, while the member controls it binds are still alive; the look-up's end,
// begun with it, is over within its limit.
CConfigDlg::~CConfigDlg() {
  ForgetWindow();
  DestroyWindow();
  m_lookup.reset();
}

void CConfigDlg::ForgetWindow() {
  std::lock_guard lock(m_mailbox->mutex);
  m_mailbox->window = nullptr;
  m_mailbox->answers.clear();
}

LRESULT CConfigDlg::OnDestroy(WPARAM, LPARAM) {
  ForgetWindow();
  // Waits for nothing, and starts no thread to wait. The frame's end destroys this window before
  // its own player's end: a start of iTunes under way for the dialog finishes and is let go of
  // meanwhile, instead of after it, and a call stuck in iTunes costs Exit no more than the longer
  // of the two limits.
  if (m_lookup) m_lookup->Closing();
  return Default();
}

void CConfigDlg::DoDataExchange(fw::CDataExchange* dx) {
  fw::DDX_Control(dx, IDC_INCREASE_VOLUME, m_btnIncreaseVolume);
  fw::DDX_Control(dx, IDC_RAMP_SLIDER, m_sliderRamp);
  fw::DDX_Control(dx, IDC_MINIMIZE, m_btnMinimize);
  fw::DDX_Control(dx, IDC_SNOOZE_EDIT, m_editSnooze);
  fw::DDX_Control(dx, IDC_SNOOZE_SPIN, m_spinSnooze);
  fw::DDX_Control(dx, IDC_PAUSE_ON_ACCESS, m_btnPause);
  fw::DDX_Control(dx, IDC_ADD, m_btnAdd);
  fw::DDX_Control(dx, IDC_DELETE, m_btnDelete);
  fw::DDX_Control(dx, IDC_SCHEDULE_GROUP, m_grpSchedule);
  fw::DDX_Control(dx, IDC_ALARM_LIST, m_cmbAlarms);
}

BOOL CConfigDlg::OnInitDialog() {
  if (!fw::CDialog::OnInitDialog()) return FALSE;
  m_dpi.Attach(m_hWnd);
  // The layout has no room for a visible label: the empty box says what it is for.
  ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(L"Choose a playlist"));

  const std::array<std::pair<UINT, CToolTipButton*>, 5> tips{{
      {IDS_TIP_INCREASE_VOLUME, &m_btnIncreaseVolume},
      {IDS_TIP_MINIMIZE, &m_btnMinimize},
      {IDS_TIP_PAUSE, &m_btnPause},
      {IDS_TIP_ADD, &m_btnAdd},
      {IDS_TIP_DELETE, &m_btnDelete},
  }};
  for (const auto& [stringId, button] : tips) button->SetTipText(fw::LoadStringRes(stringId).c_str(), TRUE);

  // The editor's controls follow the group box in the template, up to the playlist list.
  m_grpSchedule.m_bControlsFollow = TRUE;

  {
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->window = m_hWnd;
  }
  LoadPlaylists();
  FillAlarmPlaylistList();
  FitAlarmPlaylistDrop();

  ::SetDlgItemTextW(m_hWnd, IDC_SNOOZE_EDIT, L"1");
  m_spinSnooze.SetRange(kMinSnoozeMinutes, kMaxSnoozeMinutes);

  m_sliderRamp.SetPageSize(kRampPageSeconds);
  m_sliderRamp.SetRangeMin(kMinRampSeconds, FALSE);
  m_sliderRamp.SetRangeMax(kMaxRampSeconds, FALSE);
  m_sliderRamp.EnableWindow(FALSE);
  FillStopRinging();

  SetFocus();
  SetForegroundWindow();
  // The playlist list takes no input while it is looking.
  ::SetFocus(GetDlgItem(m_looking ? IDC_ALARM_LIST : IDC_PLAYLIST));

  const DayNames& names = DayNames::Instance();
  for (std::size_t day = 0; day < names.m_fullNames.size(); ++day)
    ::SetDlgItemTextW(m_hWnd, kDayBoxes[day].id, names.m_fullNames[day].c_str());
  // On the work area, as the other dialogs are; where the user moves it, it stays.
  CenterWindow();
  return TRUE;
}

LRESULT CConfigDlg::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  m_dpi.OnDpiChanged(m_hWnd, wParam, lParam, [this] { Default(); });
  for (CToolTipButton* button : {&m_btnIncreaseVolume, &m_btnMinimize, &m_btnPause, &m_btnAdd, &m_btnDelete})
    button->UpdateTipRect();
  FitAlarmPlaylistDrop();
  return 0;
}

void CConfigDlg::FitAlarmPlaylistDrop() {
  // The box is narrow beside the enable box; dropped, its list is as wide as the playlist list
  // below, so that names show whole.
  RECT below{};
  ::GetWindowRect(GetDlgItem(IDC_PLAYLIST), &below);
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(below.right - below.left), 0);
}

bool CConfigDlg::IsChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

void CConfigDlg::SetChecked(int id, bool checked) {
  ::CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

int CConfigDlg::SelectedAlarm() const {
  const int selected = m_cmbAlarms.GetCurSel();
  return selected >= 0 && static_cast<std::size_t>(selected) < m_alarms.size() ? selected : -1;
}

std::optional<MusicSourceSpec> PickMusicSource(HWND owner, bool playlistFile) {
  // A folder is chosen by opening it and taking the name already in the box: the one file
  // dialog every Windows and Wine has, for a file and for a folder.
  constexpr wchar_t kThisFolder[] = L"This folder";
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (playlistFile) {
    dialog.lpstrFilter = L"Playlist files (*.m3u; *.m3u8; *.wpl)\0*.m3u;*.m3u8;*.wpl\0All files\0*.*\0";
    dialog.lpstrTitle = L"Choose a playlist file";
    dialog.Flags |= OFN_FILEMUSTEXIST;
  } else {
    std::copy(std::begin(kThisFolder), std::end(kThisFolder), file.begin());
    dialog.lpstrFilter = L"Music files\0*.mp3;*.m4a;*.aac;*.wav;*.flac;*.wma;*.ogg\0All files\0*.*\0";
    dialog.lpstrTitle = L"Choose a music file, or open a folder and choose \"This folder\"";
    dialog.Flags |= OFN_NOVALIDATE;
  }
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  std::wstring path(file.data());
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (playlistFile) return attributes == INVALID_FILE_ATTRIBUTES ? std::nullopt
                                                                  : std::optional(MusicSourceSpec{MusicSourceKind::kPlaylist, path});
  if (attributes == INVALID_FILE_ATTRIBUTES && music_detail::LeafName(path) == kThisFolder) {
    path = music_detail::FolderOf(path);
    if (!path.empty() && path.back() == L':') path += L'\\';
    attributes = ::GetFileAttributesW(path.c_str());
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return MusicSourceSpec{MusicSourceKind::kFolder, path};
  return MusicSourceSpec{music_detail::IsPlaylistFile(path) ? MusicSourceKind::kPlaylist : MusicSourceKind::kFile, path};
}

namespace {

// The music source below the alarms as stored.
std::optional<MusicSourceSpec> StoredSourceBelow(RegKey& settings) {
  Options stored;
  stored.musicSourceKind = SettingOrDefault<int>(settings, kMusicSourceKind);
  stored.musicSourcePath = SettingOrDefault<std::wstring>(settings, kMusicSourcePath);
  return stored.MusicSourceBelow();
}

}  // namespace

void CConfigDlg::LoadSettings() {
  // A failure that came while the dialog was hidden was never seen: this show asks again.
  if (std::exchange(m_unseenFailure, false) && !m_looking) {
    m_refreshing = false;
    LoadPlaylists();
  }
  const Options options = ReadOptions(m_settings, SettingsReader::Dialog);
  // A source chosen but not kept by OK goes, as every other edit does.
  if (const std::optional<MusicSourceSpec> stored = options.MusicSourceBelow(); stored != m_sourceBelow) {
    m_sourceBelow = stored;
    if (!m_looking) {
      ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_RESETCONTENT, 0, 0);
      FillPlaylistList();
    }
  }
  SelectStoredPlaylist();
  for (const OptionBox& box : kOptionBoxes) SetChecked(box.id, options.*box.member);
  m_sliderRamp.SetPos(options.increaseSeconds);
  OnIncreaseVolume();
  OnEnableSnooze();
  // As Windows shows it: an entry switched off in Task Manager does not start Rousely.
  SetChecked(IDC_RUN_AT_STARTUP, StartupEntryEnabled());
  ::SetDlgItemTextW(m_hWnd, IDC_SNOOZE_EDIT, std::to_wstring(options.snoozeMinutes).c_str());
  ShowStopRinging(options.stopRingingMinutes);

  LoadAlarms();
  FillAlarmList();
  ShowSelectedAlarm();
}

void CConfigDlg::LoadAlarms() {
  ++m_alarmsLoaded;
  Options options = ReadOptions(m_settings, SettingsReader::Dialog);
  m_alarms = std::move(options.alarms);
  m_alarmPlaylists = std::move(options.alarmPlaylists);
  // Records without an entry play the playlist below; entries without a record are dropped.
  m_alarmPlaylists.resize(m_alarms.size());
  // A date that has passed shows switched off, and OK keeps it so.
  SYSTEMTIME today{};
  ::GetLocalTime(&today);
  SwitchOffPassedDates(m_alarms, DaysFromCivil(today.wYear, today.wMonth, today.wDay));
}

void CConfigDlg::FillAlarmList() {
  m_cmbAlarms.ResetContent();
  for (const AlarmEntry& entry : m_alarms) m_cmbAlarms.AddString(AlarmLabel(entry).c_str());
  if (!m_alarms.empty()) {
    m_cmbAlarms.SetCurSel(0);
    ShowSelectedAlarm();
  }
  m_btnDelete.EnableWindow(!m_alarms.empty());
}

void CConfigDlg::ShowSelectedAlarm() {
  const int selected = SelectedAlarm();
  if (selected < 0) {
    ShowAlarm(kBlankAlarm);
    ShowAlarmPlaylist(std::nullopt);
    m_grpSchedule.EnableWindow(FALSE);
    return;
  }
  m_grpSchedule.EnableWindow(TRUE);
  ShowAlarm(m_alarms[static_cast<std::size_t>(selected)]);
  ShowAlarmPlaylist(m_alarmPlaylists[static_cast<std::size_t>(selected)]);
}

void CConfigDlg::OnAlarmSelChange() { ShowSelectedAlarm(); }

void CConfigDlg::ShowAlarm(const AlarmEntry& entry) {
  ::SendDlgItemMessageW(m_hWnd, IDC_HOUR, CB_SETCURSEL, static_cast<WPARAM>(entry.Hour()), 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_MINUTE, CB_SETCURSEL, static_cast<WPARAM>(entry.Minute()), 0);
  for (const DayBox& box : kDayBoxes) SetChecked(box.id, (entry.m_days & box.bit) != 0);
  ShowAlarmDate(entry);
}

void CConfigDlg::RefreshSelectedLabel() {
  const int selected = SelectedAlarm();
  if (selected < 0) return;
  m_cmbAlarms.SetCurSel(-1);
  m_cmbAlarms.DeleteString(static_cast<UINT>(selected));
  m_cmbAlarms.InsertString(selected, AlarmLabel(m_alarms[static_cast<std::size_t>(selected)]).c_str());
  m_cmbAlarms.SetCurSel(selected);
}

void CConfigDlg::OnHourChange() {
  const int selected = SelectedAlarm();
  if (selected < 0) return;
  AlarmEntry& entry = m_alarms[static_cast<std::size_t>(selected)];
  const auto hour = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_HOUR, CB_GETCURSEL, 0, 0));
  entry.SetTime(hour, entry.Minute());
  RefreshSelectedLabel();
}

void CConfigDlg::OnMinuteChange() {
  const int selected = SelectedAlarm();
  if (selected < 0) return;
  AlarmEntry& entry = m_alarms[static_cast<std::size_t>(selected)];
  const auto minute = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MINUTE, CB_GETCURSEL, 0, 0));
  entry.SetTime(entry.Hour(), minute);
  RefreshSelectedLabel();
}

void CConfigDlg::OnDayCheck(UINT id) {
  const int selected = SelectedAlarm();
  const auto box =
      std::find_if(kDayBoxes.begin(), kDayBoxes.end(), [id](const DayBox& b) { return static_cast<UINT>(b.id) == id; });
  if (selected < 0 || box == kDayBoxes.end()) return;
  AlarmEntry& entry = m_alarms[static_cast<std::size_t>(selected)];
  std::uint8_t& days = entry.m_days;
  if (IsChecked(box->id))
    days = static_cast<std::uint8_t>(days | box->bit);
  else
    days = static_cast<std::uint8_t>(days & ~box->bit);
  // A weekly alarm has no date: ticking a day ends the one-time alarm.
  if (days & kEveryDayBits) entry.m_date = kNoDate;
  ShowAlarmDate(entry);
  RefreshSelectedLabel();
}

void CConfigDlg::OnAdd() {
  m_alarms.push_back(kNewAlarm);
  m_alarmPlaylists.emplace_back();
  m_cmbAlarms.AddString(AlarmLabel(kNewAlarm).c_str());
  m_cmbAlarms.SetCurSel(m_cmbAlarms.GetCount() - 1);
  m_grpSchedule.EnableWindow(TRUE);
  m_btnDelete.EnableWindow(TRUE);
  ShowAlarm(kNewAlarm);
  ShowAlarmPlaylist(std::nullopt);
}

void CConfigDlg::OnDelete() {
  fw::ModalLoopScope busy;
  const int selected = SelectedAlarm();
  if (selected < 0) return;
  const AlarmEntry asked = m_alarms[static_cast<std::size_t>(selected)];
  const unsigned loadedBefore = m_alarmsLoaded;
  if (fw::ShowMessageBox(m_hWnd, L"Are you sure you want to delete this alarm?", L"Confirm",
                         MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The question runs a message loop: a Configure may have reloaded the list, or the selection
  // moved. The yes was for the alarm shown then; if that is no longer the one selected, nothing
  // is deleted.
  if (fw::ClosePending() || m_alarmsLoaded != loadedBefore || SelectedAlarm() != selected ||
      !(m_alarms[static_cast<std::size_t>(selected)] == asked))
    return;

  m_alarms.erase(m_alarms.begin() + selected);
  m_alarmPlaylists.erase(m_alarmPlaylists.begin() + selected);
  // Deleting item 3 of 5 leaves item 2 selected; deleting item 0 selects the new item 0.
  m_cmbAlarms.SetCurSel(selected - 1);
  m_cmbAlarms.DeleteString(static_cast<UINT>(selected));
  if (selected == 0 && m_cmbAlarms.GetCount() != CB_ERR) m_cmbAlarms.SetCurSel(0);

  if (m_cmbAlarms.GetCount() > 0) {
    ShowSelectedAlarm();
  } else {
    ShowAlarm(kBlankAlarm);
    ShowAlarmPlaylist(std::nullopt);
    m_btnDelete.EnableWindow(FALSE);
    m_grpSchedule.EnableWindow(FALSE);
  }
}

void CConfigDlg::LoadPlaylists() {
  m_playlistNames.clear();
  m_playlistIds.clear();
  ShowLooking();
  m_looking = true;
  const std::uint32_t id = ++m_lookupId;
  if (m_lookup) {
    m_lookup->Ask(id);
  } else {
    // Nobody to ask: answered at once, as iTunes not found.
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->answers.push_back(PlaylistAnswer{id, PlayerOutcome::kFailed, {}, {}});
    ::PostMessageW(m_hWnd, WM_PLAYLISTS_LISTED, 0, 0);
  }
}

void CConfigDlg::ShowLooking() {
  HWND list = GetDlgItem(IDC_PLAYLIST);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLookingForPlaylists));
  ::SendMessageW(list, CB_SETCURSEL, 0, 0);
  // Shown, not chosen: no playlist is behind it.
  ::EnableWindow(list, FALSE);
}

LRESULT CConfigDlg::OnPlaylistsListed(WPARAM, LPARAM) {
  std::vector<PlaylistAnswer> answers;
  {
    std::lock_guard lock(m_mailbox->mutex);
    answers.swap(m_mailbox->answers);
  }
  // An earlier Refresh's answer is older than what the user asked for last.
  const auto last = std::find_if(answers.rbegin(), answers.rend(),
                                 [this](const PlaylistAnswer& answer) { return answer.id == m_lookupId; });
  if (!m_looking || last == answers.rend()) return 0;
  PlaylistAnswer& answer = *last;
  m_looking = false;
  HWND list = GetDlgItem(IDC_PLAYLIST);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  ::EnableWindow(list, TRUE);
  const bool listed = answer.outcome == PlayerOutcome::kDone;
  if (listed) {
    const std::size_t count = std::min(answer.names.size(), answer.ids.size());
    answer.names.resize(count);
    answer.ids.resize(count);
    m_playlistNames = std::move(answer.names);
    m_playlistIds = std::move(answer.ids);
  }
  FillPlaylistList();
  // The alarm's own playlist is found again in the new list.
  FillAlarmPlaylistList();
  ShowSelectedAlarmPlaylist();
  // After a Refresh, restored by position: the same place may now hold another playlist.
  // The music source is found again wherever iTunes' playlists put it; a position that now
  // falls on a pick entry is none.
  if (m_refreshing && m_refreshOnSource && SourceBelowItem() >= 0)
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(SourceBelowItem()), 0);
  else if (m_refreshing && !m_refreshOnSource && m_refreshPosition < PickMusicItem())
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(m_refreshPosition), 0);
  else
    SelectStoredPlaylist();
  m_playlistItem = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
  if (listed) return 0;

  // A user who closed the dialog meanwhile is not told now; the next show asks again.
  if (!::IsWindowVisible(m_hWnd)) {
    m_unseenFailure = true;
    return 0;
  }
  if (m_showingError) return 0;
  // Everything is in place before the box: its loop may run other handlers (another answer, a
  // Configure), and nothing here touches the dialog after it but the flag. A close waits for the
  // box's scope, so the dialog outlives it.
  m_showingError = true;
  fw::ShowMessageBox(m_hWnd, kNoITunes, L"iTunes Error", MB_OK);
  m_showingError = false;
  return 0;
}

void CConfigDlg::ShowSelectedAlarmPlaylist() {
  const int alarm = SelectedAlarm();
  ShowAlarmPlaylist(alarm < 0 ? std::nullopt : m_alarmPlaylists[static_cast<std::size_t>(alarm)]);
}

void CConfigDlg::FillPlaylistList() {
  const auto add = [this](const wchar_t* text) {
    ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  };
  for (const std::wstring& name : m_playlistNames) add(name.c_str());
  if (m_sourceBelow) add(MusicSourceName(*m_sourceBelow).c_str());
  add(kPickMusicItem);
  add(kPickPlaylistFileItem);
  ++m_playlistsShown;
}

int CConfigDlg::SourceBelowItem() const { return m_sourceBelow ? static_cast<int>(m_playlistNames.size()) : -1; }

int CConfigDlg::PickMusicItem() const { return static_cast<int>(m_playlistNames.size()) + (m_sourceBelow ? 1 : 0); }

int CConfigDlg::AlarmPickItem() const {
  return static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_GETCOUNT, 0, 0)) - 2;
}

std::optional<MusicSourceSpec> CConfigDlg::AskForSource(bool playlistFile) {
  fw::ModalLoopScope busy;
  const unsigned shown = m_playlistsShown;
  const unsigned loaded = m_alarmsLoaded;
  std::optional<MusicSourceSpec> source = m_pickSource ? m_pickSource(m_hWnd, playlistFile) : std::nullopt;
  // The file dialog runs a message loop: a close, a Configure or a Refresh may have come, and
  // the lists it was asked from are no more.
  if (fw::ClosePending() || m_playlistsShown != shown || m_alarmsLoaded != loaded) return std::nullopt;
  return source;
}

void CConfigDlg::OnPlaylistChange() {
  if (m_looking) return;
  const auto item = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_GETCURSEL, 0, 0));
  const int pick = PickMusicItem();
  if (item != pick && item != pick + 1) {
    m_playlistItem = item;
    return;
  }
  const std::optional<MusicSourceSpec> source = AskForSource(item == pick + 1);
  if (m_looking) return;  // the list says it is looking again: nothing there to select
  if (source) {
    m_sourceBelow = source;
    ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_RESETCONTENT, 0, 0);
    FillPlaylistList();
    m_playlistItem = SourceBelowItem();
  }
  // Cancelled: the choice before stays.
  const int back = m_playlistItem < PickMusicItem() ? m_playlistItem : -1;
  ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_SETCURSEL, static_cast<WPARAM>(back), 0);
}

void CConfigDlg::SelectStoredPlaylist() {
  const Bytes stored = SettingOrDefault<Bytes>(m_settings, kPlaylist);
  const std::wstring storedName = SettingOrDefault<std::wstring>(m_settings, kPlaylistName);
  const auto select = [this](std::size_t i) {
    ::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  };

  // The ids survive a rename; the name finds a playlist made again. Either way the last match wins.
  bool found = false;
  if (stored.size() >= kPlaylistIdsSize) {
    const PlaylistIds ids = PlaylistIdsFromBytes(stored);
    for (std::size_t i = 0; i < m_playlistNames.size() && i < m_playlistIds.size(); ++i) {
      if (m_playlistIds[i] == ids) {
        select(i);
        found = true;
      }
    }
  }
  if (!found)
    for (std::size_t i = 0; i < m_playlistNames.size(); ++i)
      if (m_playlistNames[i] == storedName) select(i);
  // A stored source is chosen in place of the iTunes playlist, whose values stay.
  if (!m_looking && m_sourceBelow && StoredSourceBelow(m_settings) == m_sourceBelow)
    select(static_cast<std::size_t>(SourceBelowItem()));
  if (!m_looking)
    m_playlistItem = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_GETCURSEL, 0, 0));
}

void CConfigDlg::FillAlarmPlaylistList() {
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_RESETCONTENT, 0, 0);
  m_unlistedAlarmPlaylist = false;
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPlaylistBelow));
  for (const std::wstring& name : m_playlistNames)
    ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPickMusicItem));
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPickPlaylistFileItem));
  ++m_playlistsShown;
}

void CConfigDlg::ShowAlarmPlaylist(const std::optional<PlaylistChoice>& choice) {
  // Item 0 is the playlist below; iTunes' playlist i is item i + 1; then the unlisted item, if
  // any, and the two pick entries.
  const auto count = [this] { return ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_GETCOUNT, 0, 0); };
  if (std::exchange(m_unlistedAlarmPlaylist, false))
    ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_DELETESTRING, static_cast<WPARAM>(count() - 3), 0);
  const auto unlistedItem = static_cast<WPARAM>(std::max<LRESULT>(count() - 2, 0));
  // Found as the playlist below is: by its ids, else by its name, the last match winning. A
  // music source is no iTunes playlist, whatever its name.
  LRESULT item = 0;
  if (choice) {
    const std::size_t listed = std::min(m_playlistNames.size(), m_playlistIds.size());
    std::optional<std::size_t> found;
    for (std::size_t i = 0; choice->ids && i < listed; ++i)
      if (m_playlistIds[i] == *choice->ids) found = i;
    for (std::size_t i = 0; !found && !choice->source && i < listed; ++i)
      if (m_playlistNames[i] == choice->name) found = i;
    if (found) {
      item = static_cast<LRESULT>(*found) + 1;
    } else {
      // Not in iTunes now (renamed, deleted, or iTunes not reached): still this alarm's choice.
      item = ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_INSERTSTRING, unlistedItem,
                                   reinterpret_cast<LPARAM>(choice->name.c_str()));
      m_unlistedAlarmPlaylist = item >= 0;
    }
  }
  ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void CConfigDlg::OnAlarmPlaylistChange() {
  const int selected = SelectedAlarm();
  if (selected < 0) return;
  const auto item = ::SendDlgItemMessageW(m_hWnd, IDC_ALARM_PLAYLIST, CB_GETCURSEL, 0, 0);
  const std::size_t listed = std::min(m_playlistNames.size(), m_playlistIds.size());
  const int pick = AlarmPickItem();
  if (item == pick || item == pick + 1) {
    const AlarmEntry asked = m_alarms[static_cast<std::size_t>(selected)];
    const std::optional<MusicSourceSpec> source = AskForSource(item == pick + 1);
    // Kept only for the alarm it was asked for, still selected.
    if (source && SelectedAlarm() == selected && m_alarms[static_cast<std::size_t>(selected)] == asked)
      m_alarmPlaylists[static_cast<std::size_t>(selected)] = MusicSourceChoice(*source);
    ShowSelectedAlarmPlaylist();
    return;
  }
  std::optional<PlaylistChoice>& choice = m_alarmPlaylists[static_cast<std::size_t>(selected)];
  if (item == 0) {
    choice.reset();
  } else if (item > 0 && static_cast<std::size_t>(item) <= listed) {
    const auto i = static_cast<std::size_t>(item) - 1;
    choice = PlaylistChoice{m_playlistIds[i], m_playlistNames[i]};
  }
  // The unlisted item: the choice stays as it was.
}

void CConfigDlg::OnRefresh() {
  // A Refresh while another question is out takes its place and does what it would have done:
  // the looking item is no position of the user's.
  if (!m_looking) {
    m_refreshPosition = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_GETCURSEL, 0, 0));
    m_refreshOnSource = m_refreshPosition >= 0 && m_refreshPosition == SourceBelowItem();
    m_refreshing = true;
  }
  LoadPlaylists();
  // Until the answer the alarm's own playlist stands alone beside the playlist below.
  FillAlarmPlaylistList();
  ShowSelectedAlarmPlaylist();
}

void CConfigDlg::OnIncreaseVolume() { m_sliderRamp.EnableWindow(IsChecked(IDC_INCREASE_VOLUME)); }

void CConfigDlg::OnEnableSnooze() {
  // The up-down arrows stay enabled: only the edit and its two labels follow the box.
  const BOOL enable = IsChecked(IDC_ENABLE_SNOOZE);
  for (int id : {IDC_SNOOZE_EDIT, IDC_SNOOZE_LABEL, IDC_MINUTES_LABEL}) ::EnableWindow(GetDlgItem(id), enable);
}

void CConfigDlg::OnSliderTipText(NMHDR* header, LRESULT* result) {
  if (result) *result = 0;
  // Tooltips of other controls ask here too; only the slider's own position tip is ours.
  if (!header || header->idFrom != reinterpret_cast<UINT_PTR>(m_sliderRamp.GetSafeHwnd())) return;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  std::swprintf(info->szText, std::size(info->szText), L"%d Seconds", m_sliderRamp.GetPos());
}

void CConfigDlg::SaveAlarms() {
  SettingsChange change(m_settings);
  SaveAlarms(change);
  change.Commit();
}

void CConfigDlg::SaveAlarms(SettingsChange& change) {
  std::vector<AlarmEntry> unique;
  AlarmPlaylists playlists;  // each kept record's own, so a record and its playlist stay together
  for (std::size_t i = 0; i < m_alarms.size(); ++i) {
    if (std::find(unique.begin(), unique.end(), m_alarms[i]) != unique.end()) continue;
    unique.push_back(m_alarms[i]);
    playlists.push_back(i < m_alarmPlaylists.size() ? m_alarmPlaylists[i] : std::nullopt);
  }
  // "Alarms" keeps its form, so an older copy of the program still reads its alarms; records
  // at the end that play the playlist below need no entry.
  while (!playlists.empty() && !playlists.back()) playlists.pop_back();
  change.Write(kAlarms, EncodeAlarms(unique));
  // Only a list with a date, or one that had a value to clear, writes the dates.
  const std::wstring dates = EncodeAlarmDates(unique);
  if (!dates.empty() || !m_settings[kAlarmDates].get_is_missing()) change.Write(kAlarmDates, dates);
  // A profile that never had an alarm's own playlist gets no value for it.
  if (!playlists.empty() || !m_settings[kAlarmPlaylists].get_is_missing())
    change.Write(kAlarmPlaylists, EncodeAlarmPlaylists(playlists));
}

std::vector<std::wstring> CConfigDlg::WriteSettings() {
  SettingsChange change(m_settings);
  // OK leaves some settings alone (the alarm switch has no control here, the playlist is written
  // only when one is chosen); one stored in a form the program cannot read is put right with the
  // value used in its place, so only its form changes. The writes below override these.
  const Options inUse = ReadOptions(m_settings, SettingsReader::Dialog);
  for (const SettingDefinition& setting : SettingsTable())
    if (IsOption(setting) && !StoredInItsForm(m_settings, setting))
      change.Write(setting.name, OptionValue(inUse, setting));
  SaveAlarms(change);

  // While the playlists are looked for, the stored one stays as it is.
  const auto playlist = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_PLAYLIST, CB_GETCURSEL, 0, 0));
  if (!m_looking && playlist >= 0 && static_cast<std::size_t>(playlist) < m_playlistIds.size() &&
      static_cast<std::size_t>(playlist) < m_playlistNames.size()) {
    change.Write(kPlaylist, PlaylistIdsToBytes(m_playlistIds[static_cast<std::size_t>(playlist)]));
    change.Write(kPlaylistName, m_playlistNames[static_cast<std::size_t>(playlist)]);
    // An iTunes playlist chosen over a music source clears it.
    if (!m_settings[kMusicSourceKind].get_is_missing() || !m_settings[kMusicSourcePath].get_is_missing()) {
      change.Write(kMusicSourceKind, 0);
      change.Write(kMusicSourcePath, std::wstring());
    }
  } else if (!m_looking && playlist >= 0 && playlist == SourceBelowItem()) {
    // The iTunes playlist's values stay as they are, for an older copy of the program.
    change.Write(kMusicSourceKind, StoredMusicSourceKind(m_sourceBelow));
    change.Write(kMusicSourcePath, m_sourceBelow->path);
  }

  Options options;
  for (const OptionBox& box : kOptionBoxes) options.*box.member = IsChecked(box.id);
  options.increaseSeconds = m_sliderRamp.GetPos();
  std::array<wchar_t, kSnoozeTextLength> snooze{};
  ::GetDlgItemTextW(m_hWnd, IDC_SNOOZE_EDIT, snooze.data(), static_cast<int>(snooze.size()));
  options.snoozeMinutes = DialogSnoozeReading(static_cast<std::int32_t>(LeadingNumber(snooze.data())));
  options.stopRingingMinutes = ChosenStopRinging();
  for (const SettingDefinition& setting : SettingsTable())
    if (EditedByDialog(setting)) change.Write(setting.name, OptionValue(options, setting));

  // Quoted, so a path with spaces cannot be read as another program plus arguments.
  WriteStartupEntry(change, IsChecked(IDC_RUN_AT_STARTUP), L"\"" + ModulePath() + L"\"");
  change.Write(kBeenRun, true);
  change.Commit();
  return change.Notices();
}

void CConfigDlg::OnOkButton() {
  fw::ModalLoopScope busy;
  std::vector<std::wstring> notices;
  try {
    notices = WriteSettings();
  } catch (const wruntime_error& error) {
    // Everything written before the failure has been put back; the dialog stays up with the
    // user's choices so that OK can be tried again.
    fw::ShowMessageBox(m_hWnd, error.wwhat(), nullptr, MB_OK | MB_ICONERROR);
    return;
  }
  // The frame reloads only once every write above is done.
  if (m_hFrame) ::PostMessageW(m_hFrame, WM_SETTINGS_CHANGED, 0, 0);
  for (const std::wstring& notice : notices) {
    if (fw::ClosePending()) break;
    fw::ShowMessageBox(m_hWnd, notice, nullptr, MB_OK | MB_ICONINFORMATION);
  }
  fw::CDialog::OnOK();
}

const fw::MessageMap* CConfigDlg::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CConfigDlg>(fw::CDialog::GetMessageMap())
                                        .Control(CBN_SELCHANGE, IDC_ALARM_LIST, &CConfigDlg::OnAlarmSelChange)
                                        .Control(BN_CLICKED, IDC_ADD, &CConfigDlg::OnAdd)
                                        .Control(BN_CLICKED, IDC_DELETE, &CConfigDlg::OnDelete)
                                        .Control(CBN_SELCHANGE, IDC_HOUR, &CConfigDlg::OnHourChange)
                                        .Control(CBN_SELCHANGE, IDC_MINUTE, &CConfigDlg::OnMinuteChange)
                                        .ControlId(BN_CLICKED, IDC_SUNDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_MONDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_TUESDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_WEDNESDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_THURSDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_FRIDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_SATURDAY, &CConfigDlg::OnDayCheck)
                                        .ControlId(BN_CLICKED, IDC_ENABLE_ALARM, &CConfigDlg::OnDayCheck)
                                        .Control(CBN_SELCHANGE, IDC_ALARM_PLAYLIST, &CConfigDlg::OnAlarmPlaylistChange)
                                        .Control(CBN_SELCHANGE, IDC_PLAYLIST, &CConfigDlg::OnPlaylistChange)
                                        .Control(BN_CLICKED, IDC_REFRESH, &CConfigDlg::OnRefresh)
                                        .Control(BN_CLICKED, IDOK, &CConfigDlg::OnOkButton)
                                        .Control(BN_CLICKED, IDC_INCREASE_VOLUME, &CConfigDlg::OnIncreaseVolume)
                                        .Control(BN_CLICKED, IDC_ENABLE_SNOOZE, &CConfigDlg::OnEnableSnooze)
                                        .Notify(TTN_NEEDTEXTW, 0, &CConfigDlg::OnSliderTipText)
                                        .Notify(DTN_DATETIMECHANGE, IDC_ALARM_DATE, &CConfigDlg::OnAlarmDateChange)
                                        .Message(WM_DPICHANGED, &CConfigDlg::OnDpiChanged)
                                        .Message(WM_PLAYLISTS_LISTED, &CConfigDlg::OnPlaylistsListed)
                                        .Message(WM_DESTROY, &CConfigDlg::OnDestroy)
                                        .Build();
  return &map;
}
