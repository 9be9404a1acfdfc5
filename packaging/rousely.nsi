; Rousely's per-user installer and its uninstaller. scripts/package builds it:
;   makensis -DVERSION=1.3.3 -DEXE=<rousely.exe> -DREADME=<README.md> -DICON=<rousely.ico>
;            -DOUTFILE=<Rousely-1.3.3-setup.exe> packaging/rousely.nsi
; Command line: /S installs silently; /NOSTARTUP writes no start-up entry (and leaves one there
; alone).
; The uninstaller's /S keeps the settings.

; rousely.exe is a 64-bit program; so is its installer (and Wine here runs 64-bit programs only).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!ifndef VERSION | EXE | README | ICON | OUTFILE
  !error "define VERSION, EXE, README, ICON and OUTFILE (scripts/package does)"
!endif

; Registry places the program itself uses: its settings key and the start-up entry the
; configuration dialog writes (the same value, byte for byte).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Rousely"
; Where Task Manager's Startup tab and Settings > Apps > Startup switch the entry off or on.
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define SETTINGS_KEY "Software\Brackenfold\Rousely"
!define MAKER_KEY "Software\Brackenfold"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Rousely"
!define PUBLISHER "Brackenfold"
; The program's hidden main frame: our framework's frame class for resource 128, titled "Rousely".
; It answers WM_CLOSE as the tray menu's Exit.
!define FRAME_CLASS "fw.Frame.128"
!define FRAME_TITLE "Rousely"
!define CLOSE_TIMEOUT_MS 10000

Name "Rousely ${VERSION}"
Caption "Rousely ${VERSION} Setup"
UninstallCaption "Rousely ${VERSION} Uninstall"
BrandingText "Rousely ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Rousely"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Rousely is an alarm clock for the notification area that wakes you with your own music from iTunes.$\r$\n$\r$\nIt installs for you alone, into your own programs folder; no administrator rights are needed.$\r$\n$\r$\nClick Next to continue."
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\rousely.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Rousely now"
!define MUI_FINISHPAGE_TEXT "Rousely ${VERSION} is installed. Its icon sits in the notification area; right-click it to set your alarms.$\r$\n$\r$\nTo remove it, use Apps && features (or Add or remove programs)."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Rousely"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Rousely ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${PUBLISHER}"

Var WasRunning
Var NoStartupSwitch

; Ends a Rousely running from the install folder: a close request to its hidden frame, then a
; bounded wait for the process. Frames opened with New Frame share the class but are visible;
; only the hidden one is the program. A copy run from elsewhere (a portable one) is not ours.
!macro DEFINE_CLOSE_ROUSELY prefix
Function ${prefix}CloseRunningRousely
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  retry:
  StrCpy $0 0
  find:
  FindWindow $0 "${FRAME_CLASS}" "${FRAME_TITLE}" 0 $0
  ${If} $0 = 0
    Goto done
  ${EndIf}
  System::Call 'user32::IsWindowVisible(p r0) i .r3'
  ${If} $3 <> 0
    Goto find
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1) i'
  ; SYNCHRONIZE, to wait for its end, and PROCESS_QUERY_LIMITED_INFORMATION, for its file.
  System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i r1) p .r2'
  ${If} $2 P= 0
    Goto find  ; not a process of this user's: not ours to close
  ${EndIf}
  StrCpy $4 ""
  System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r3'
  ${If} $3 = 0
  ${OrIf} $4 != "$INSTDIR\rousely.exe"
    System::Call 'kernel32::CloseHandle(p r2)'
    Goto find
  ${EndIf}
  StrCpy $WasRunning 1
  System::Call 'user32::PostMessageW(p r0, i 0x0010, p 0, p 0)'
  System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_TIMEOUT_MS}) i .r3'
  System::Call 'kernel32::CloseHandle(p r2)'
  ${If} $3 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Rousely is still running (perhaps a dialog of it is open). Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    Abort "Rousely is still running."
  ${EndIf}
  Goto retry
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_ROUSELY ""
!insertmacro DEFINE_CLOSE_ROUSELY "un."

Section "Rousely" SecProgram
  SectionIn RO
  Call CloseRunningRousely
  SetOutPath "$INSTDIR"
  File "/oname=rousely.exe" "${EXE}"
  File "/oname=README.md" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\Rousely.lnk" "$INSTDIR\rousely.exe" "" "$INSTDIR\rousely.exe" 0 SW_SHOWNORMAL "" "Alarm clock that wakes you with your own music"

  ; "Apps & features", per user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Rousely"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rousely.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Whether Windows has switched the start-up entry off: its mark is a binary value whose first
; byte is odd. Any other mark, or none, leaves it on. Pushes 1 (off) or 0.
Function StartupSwitchedOff
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  System::Alloc 64
  Pop $1
  ; HKEY_CURRENT_USER as the 64-bit handle it is; RRF_RT_REG_BINARY (8) reads no other type.
  System::Call 'advapi32::RegGetValueW(p -2147483647, w "${APPROVED_KEY}", w "${RUN_VALUE}", i 8, p 0, p r1, *i 64 r2) i .r0'
  ${If} $0 = 0
  ${AndIf} $2 > 0
    System::Call '*$1(&i1 .r3)'
    IntOp $3 $3 & 1
  ${EndIf}
  System::Free $1
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Start Rousely with Windows" SecStartup
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\rousely.exe"'
  ; Switched off in Task Manager or Settings: ticked here, it is switched on again, in the form
  ; Windows itself writes (as "Run Rousely at Startup" does).
  Call StartupSwitchedOff
  Pop $0
  ${If} $0 = 1
    WriteRegBin HKCU "${APPROVED_KEY}" "${RUN_VALUE}" 020000000000000000000000
  ${EndIf}
SectionEnd

; Unticked: no start-up entry, as when the configuration dialog's box is cleared. /NOSTARTUP
; only keeps the installer from writing one: an entry the user has is left as it is.
Section "-NoStartup"
  ${IfNot} ${SectionIsSelected} ${SecStartup}
  ${AndIf} $NoStartupSwitch != 1
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
SectionEnd

Function .onInit
  StrCpy $WasRunning 0
  StrCpy $NoStartupSwitch 0
  ; The start-up page shows what Windows does at logon, as "Run Rousely at Startup" does: ticked
  ; when the entry is there and Windows has not switched it off. Without an entry a first install
  ; ticks it, and an upgrade leaves it off as the user left it.
  ReadRegStr $1 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $1 != ""
    Call StartupSwitchedOff
    Pop $2
    ${If} $2 = 1
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${Else}
    ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $2 != ""
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOSTARTUP" $1
  ${IfNot} ${Errors}
    StrCpy $NoStartupSwitch 1
    !insertmacro UnselectSection ${SecStartup}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The alarm clock, a Start menu shortcut and its uninstaller."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecStartup} "Start Rousely when you log on, so your alarms ring without you starting it."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; A silent upgrade puts back the copy it ended: an alarm clock that is not running wakes nobody.
Function .onInstSuccess
  ${If} ${Silent}
  ${AndIf} $WasRunning = 1
    Exec '"$INSTDIR\rousely.exe"'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningRousely
  Delete "$INSTDIR\rousely.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: only what we put there goes.
  RMDir "$INSTDIR"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Rousely.lnk"

  ; The start-up entry only when it starts this copy (a portable copy may own it).
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == '"$INSTDIR\rousely.exe"'
  ${OrIf} $0 == "$INSTDIR\rousely.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ; Windows' mark for it goes too, so a later install starts afresh.
    DeleteRegValue HKCU "${APPROVED_KEY}" "${RUN_VALUE}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; No is the default: a stray Enter keeps the user's alarms.
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Remove your Rousely settings (alarms and options) too?" /SD IDNO IDNO keep
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "${MAKER_KEY}"
  keep:
SectionEnd
