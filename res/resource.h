// Resource, command and control ids of Rousely. Included by the resource script and the code.
#pragma once

// Frame resources (menu, icon, title string, accelerators) and the application icon.
#define IDR_MAINFRAME 128
// Tray pop-up menu; also the tray icon's id.
#define IDR_TRAYMENU 130
#define IDI_TRAY_ICON_ID 130
#define IDI_RED 143
#define IDI_GREEN 153
// The warning variant of the green icon. The system's own IDI_WARNING (a stock icon for
// LoadIcon) is never used here; this id takes its name.
#undef IDI_WARNING
#define IDI_WARNING 163

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_CONFIG 131
#define IDD_SNOOZE 136
#define IDD_PAUSE 137

// Strings.
#define IDP_OLE_INIT_FAILED 100
#define IDS_TIP_INCREASE_VOLUME 129
#define IDS_TIP_MINIMIZE 130
#define IDS_TIP_PAUSE 131
#define IDS_TIP_ADD 132
#define IDS_TIP_DELETE 133
#define IDS_TIP_DONATE 134
#define AFX_IDS_APP_TITLE 57344

// Commands of the tray menu and the frame.
#define ID_CONFIGURE 32774
#define ID_SHOW_SNOOZE 32775
#define ID_TEST_LAUNCH 32777
#define ID_ENABLE_ALARM 32781
#define ID_CANCEL_SNOOZE 32785
#define ID_SKIP_NEXT_ALARM 32786
#define ID_PAUSE_ALARMS 32787
#define ID_RESUME_ALARMS 32788
#define ID_FILE_CLOSE 57602
#define ID_FILE_NEW_FRAME 57613
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681

// Configuration dialog controls.
#define IDC_SHUFFLE 1000
#define IDC_ALARM_LIST 1001
#define IDC_HOUR 1003
#define IDC_MINUTE 1004
#define IDC_REFRESH 1005
#define IDC_PLAYLIST 1006
#define IDC_RAMP_SLIDER 1007
#define IDC_INCREASE_VOLUME 1008
#define IDC_MINIMIZE 1010
#define IDC_RUN_AT_STARTUP 1011
#define IDC_ENABLE_SNOOZE 1016
#define IDC_PAUSE_ON_ACCESS 1017
#define IDC_SNOOZE_EDIT 1019
#define IDC_SNOOZE_SPIN 1020
#define IDC_MINUTES_LABEL 1021
#define IDC_SNOOZE_LABEL 1022
#define IDC_SUNDAY 1023
#define IDC_WEDNESDAY 1024
#define IDC_SATURDAY 1025
#define IDC_MONDAY 1026
#define IDC_THURSDAY 1027
#define IDC_FRIDAY 1028
#define IDC_TUESDAY 1029
#define IDC_ADD 1030
#define IDC_DELETE 1031
#define IDC_TIME_LABEL 1032
#define IDC_COLON_LABEL 1033
#define IDC_SCHEDULE_GROUP 1034
#define IDC_ENABLE_ALARM 1036
#define IDC_FALLBACK_SOUND 1040
#define IDC_RESTORE_VOLUME 1041
#define IDC_WAKE_COMPUTER 1042
// The selected alarm's own playlist.
#define IDC_ALARM_PLAYLIST 1048
// Hidden labels: the names screen readers give the controls after them.
#define IDC_ALARMS_LABEL 1043
#define IDC_MINUTE_LABEL 1044
#define IDC_PLAYLIST_LABEL 1045
#define IDC_RAMP_LABEL 1046
#define IDC_ALARM_PLAYLIST_LABEL 1047
#define IDC_ALARM_DATE 1049
#define IDC_ALARM_DATE_LABEL 1050
#define IDC_STOP_RINGING 1051
#define IDC_STOP_RINGING_LABEL 1052
#define IDC_PAUSE_DATE 1053
#define IDC_PAUSE_LABEL 1054

// Wake-up dialog and about box controls.
#define IDC_STOP 1015
#define IDC_DONATE 1035

// The built-in alarm sound: a RIFF WAVE file of 16-bit PCM, resource type "WAVE".
#define IDR_ALARM_SOUND 170
