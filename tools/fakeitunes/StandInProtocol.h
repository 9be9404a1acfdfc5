// What the stand-in server and the programs that drive it agree on.
#pragma once

#include <windows.h>

namespace standin {

// The stand-in's own class; only the ProgID is borrowed, so the program under test finds it.
inline constexpr GUID kClsid = {0xd1b8fa1f, 0xd843, 0x4dfc, {0xb1, 0xe8, 0x51, 0x32, 0x7c, 0x29, 0x9f, 0x80}};
inline constexpr wchar_t kClsidText[] = L"{D1B8FA1F-D843-4DFC-B1E8-51327C299F80}";
inline constexpr wchar_t kProgId[] = L"iTunes.Application";

// Under HKEY_CURRENT_USER of the server's own logon (a client's RegOverridePredefKey does not
// reach another process): the value "Config" names the text file described in README.md.
inline constexpr wchar_t kConfigKey[] = L"Software\\Rousely Stand-in";
inline constexpr wchar_t kConfigValue[] = L"Config";

// The player's outgoing event interface (_IiTunesEvents), reached through the application's
// connection point; its events by DISPID.
inline constexpr IID kEventsIid = {0x5846eb78, 0x317e, 0x4b6f, {0xb0, 0xc3, 0x11, 0xee, 0x8c, 0x8f, 0xee, 0xf2}};
enum EventId : LONG {  // DISPIDs
  kDatabaseChangedEvent = 1,
  kPlayingStartedEvent = 2,  // the track, or VT_EMPTY
  kPlayingStoppedEvent = 3,  // the track, or VT_EMPTY
  kTrackInfoChangedEvent = 4,
  kUserInterfaceEnabledEvent = 5,
  kCallsDeferredEvent = 6,  // the reason (VT_I4): 1 a dialog shows
  kCallsAnsweredEvent = 7,
  kQuittingEvent = 8,
  kAboutToWarnOfClientsEvent = 9,
  kSoundVolumeChangedEvent = 10,  // the new volume (VT_I4)
};
inline constexpr long kDeferredForDialog = 1;

// A running server's control window: message-only, of this class, titled with the server's
// process id. Commands are posted to it and answered by journal lines.
inline constexpr wchar_t kControlClass[] = L"Rousely Stand-in Control";
enum ControlCommand : UINT {
  kQuitCommand = WM_APP + 1,  // the user quits the player
  kShowDialogCommand,         // the player shows a modal dialog: calls are deferred
  kCloseDialogCommand,        // the dialog goes: calls are answered again
  kUserVolumeCommand,         // the user sets the volume to wParam
  kUserStopCommand,           // the user stops playback
};

}  // namespace standin
