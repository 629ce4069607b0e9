; Quillbell's setup program: Quillbell.exe, its help (Quillbell.chm) and Maildir MAPI
; (MDMAPI32.DLL) in one folder,
; Maildir MAPI registered as a mail client by its own DllRegisterServer, a Start menu shortcut,
; optionally the Startup shortcut that the Default Settings page makes, and an uninstaller.
; On a 64-bit Windows also the 64-bit Maildir MAPI (MDMAPI64_DLL, in the folder's x64\), for
; 64-bit programs, registered by the 64-bit regsvr32.
; Built by the CMake target "installer", which defines everything checked below.
;
; Command line, beside NSIS's own /S (silent) and /D=folder (last):
;   /STARTUP=yes|no  start Quillbell when Windows starts (default: as the Startup folder has it)

!ifndef VERSION | QUILLBELL_EXE | QUILLBELL_CHM | MDMAPI_DLL | ICON | RESOURCE_H | OUTFILE
  !error "Build this with the CMake target installer."
!endif

; The command Exit sends, from the one header of command ids.
!searchparse /file "${RESOURCE_H}" "#define IDM_EXIT " IDM_EXIT

!define PRODUCT "Quillbell"
!define PUBLISHER "Kestrune, Inc."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbell"
!define SYNCHRONIZE 0x00100000

Unicode false
SetCompressor /SOLID lzma
RequestExecutionLevel admin
Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Kestrune\Quillbell"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "Quillbell ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "Quillbell Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 1996-2026 ${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quillbell.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quillbell now"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var StartupFolder     ; the Startup folder of the Default Settings page, ending in a backslash
Var OldStartupFolder  ; where earlier versions put the shortcut, ending in a backslash

; The Startup folder as the Default Settings page finds it: the user's Startup folder, which the
; running Windows runs at logon. The old place is the Windows directory, a backslash unless it
; ends with one, then "Start Menu\Programs\StartUp\": a shortcut there is still ours, and goes
; when the option is off. The shortcut is named after the executable (Quillbell.lnk); a
; Quillbell.exe there is someone else's copy.
!macro STARTUP_FOLDER prefix
Function ${prefix}FindStartupFolder
  ; Sections run with the shared folders; the Startup folder is the user's.
  SetShellVarContext current
  StrCpy $StartupFolder "$SMSTARTUP\"
  SetShellVarContext all
  StrCpy $OldStartupFolder "$WINDIR"
  StrCpy $0 "$OldStartupFolder" 1 -1
  ${If} $0 != "\"
    StrCpy $OldStartupFolder "$OldStartupFolder\"
  ${EndIf}
  StrCpy $OldStartupFolder "$OldStartupFolderStart Menu\Programs\StartUp\"
FunctionEnd
!macroend
!insertmacro STARTUP_FOLDER ""
!insertmacro STARTUP_FOLDER "un."

; A running Quillbell is asked to exit the way its Exit command does it, so it shuts down in
; order (icon removed, mail session closed); then its files can be replaced or removed.
!macro CLOSE_RUNNING prefix
Function ${prefix}CloseRunningQuillbell
  retry:
  FindWindow $0 "Quillbell"
  ${If} $0 == 0
    Return
  ${EndIf}
  DetailPrint "Asking the running Quillbell to exit..."
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
  System::Call 'user32::PostMessageA(p r0, i ${WM_COMMAND}, i ${IDM_EXIT}, i 0) i'
  ; Up to 10 seconds: for the process to end (its files are free then), or without a handle
  ; on it, for its window to go.
  ${If} $2 <> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${Else}
    ${For} $3 1 50
      Sleep 200
      FindWindow $0 "Quillbell"
      ${IfThen} $0 == 0 ${|} ${Break} ${|}
    ${Next}
  ${EndIf}
  FindWindow $0 "Quillbell"
  ${If} $0 == 0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "Quillbell is still running. Close it (right-click its icon and choose Exit), then click Retry." \
    /SD IDCANCEL IDRETRY retry
  SetErrorLevel 3
  Abort "Quillbell is still running."
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "Quillbell and Maildir MAPI" SecMain
  SectionIn RO
  SetShellVarContext all
  Call CloseRunningQuillbell

  SetOutPath "$INSTDIR"
  ; A file still in use (MDMAPI32.DLL loaded by another mail program) is offered for retry;
  ; if it is skipped, or in silent mode, setup says so and ends with an error code.
  ClearErrors
  File "/oname=Quillbell.exe" "${QUILLBELL_EXE}"
  ; The help beside the program, where Quillbell looks for it.
  File "/oname=Quillbell.chm" "${QUILLBELL_CHM}"
  File "/oname=MDMAPI32.DLL" "${MDMAPI_DLL}"
  ${If} ${Errors}
    DetailPrint "Some files could not be replaced."
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "Some files in $INSTDIR are in use and could not be replaced. Close the programs that use them and run setup again." \
      /SD IDOK
    SetErrorLevel 4
  ${EndIf}
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The library decides whether it becomes the default mail client.
  ClearErrors
  RegDLL "$INSTDIR\MDMAPI32.DLL"
  ${If} ${Errors}
    DetailPrint "Maildir MAPI could not be registered as a mail client."
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "Maildir MAPI could not be registered as a mail client. Quillbell can still use it when its MapiDLL setting names $INSTDIR\MDMAPI32.DLL." \
      /SD IDOK
    SetErrorLevel 5
  ${EndIf}

!ifdef MDMAPI64_DLL
  ; A 32-bit setup cannot load a 64-bit DLL: the 64-bit regsvr32 registers it, found in the
  ; system folder while the file system is not redirected for us.
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    ClearErrors
    File "/oname=MDMAPI32.DLL" "${MDMAPI64_DLL}"
    ${If} ${Errors}
      DetailPrint "$INSTDIR\x64\MDMAPI32.DLL could not be replaced."
      MessageBox MB_OK|MB_ICONEXCLAMATION \
        "Some files in $INSTDIR are in use and could not be replaced. Close the programs that use them and run setup again." \
        /SD IDOK
      SetErrorLevel 4
    ${EndIf}
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\x64\MDMAPI32.DLL"' $0
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      DetailPrint "Maildir MAPI for 64-bit programs could not be registered as a mail client."
      MessageBox MB_OK|MB_ICONEXCLAMATION \
        "Maildir MAPI for 64-bit programs could not be registered as a mail client." \
        /SD IDOK
      SetErrorLevel 5
    ${EndIf}
    SetOutPath "$INSTDIR"
  ${EndIf}
!endif

  CreateShortcut "$SMPROGRAMS\Quillbell.lnk" "$INSTDIR\Quillbell.exe" "" "" 0 "" "" "Quillbell"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillbell.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Exactly the shortcut of the Default Settings page: target and description, nothing else (no
; arguments, working folder, icon, hot key or show command), so the page sees it as its own.
Section "Start Quillbell when Windows starts" SecStartup
  Call FindStartupFolder
  ${If} ${FileExists} "$StartupFolderQuillbell.exe"
  ${AndIfNot} ${FileExists} "$StartupFolderQuillbell.lnk"
    ; The page leaves such a copy alone and shows it as starting Quillbell; so do we.
    DetailPrint "A copy of Quillbell.exe in $StartupFolder already starts Quillbell: left as it is."
  ${ElseIf} ${FileExists} "$OldStartupFolderQuillbell.exe"
  ${AndIfNot} ${FileExists} "$OldStartupFolderQuillbell.lnk"
    DetailPrint "A copy of Quillbell.exe in $OldStartupFolder already starts Quillbell: left as it is."
  ${Else}
    Delete "$OldStartupFolderQuillbell.lnk"
    CreateDirectory "$StartupFolder"
    CreateShortcut /NoWorkingDir "$StartupFolderQuillbell.lnk" "$INSTDIR\Quillbell.exe" "" "" "" "" "" "Quillbell"
  ${EndIf}
SectionEnd

; Turning the option off removes our shortcut, as clearing the page's check box does.
Section "-StartupOff"
  ${IfNot} ${SectionIsSelected} ${SecStartup}
    Call FindStartupFolder
    Delete "$StartupFolderQuillbell.lnk"
    Delete "$OldStartupFolderQuillbell.lnk"
  ${EndIf}
SectionEnd

Function .onInit
  ; The option starts as the Startup folder has it; /STARTUP= overrides.
  Call FindStartupFolder
  ${IfNot} ${FileExists} "$StartupFolderQuillbell.lnk"
  ${AndIfNot} ${FileExists} "$OldStartupFolderQuillbell.lnk"
    !insertmacro UnselectSection ${SecStartup}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTUP=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "yes"
      !insertmacro SelectSection ${SecStartup}
    ${ElseIf} $1 == "no"
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.CloseRunningQuillbell

  ; Never in silent mode: the settings stay unless the user asks, and mail is never touched.
  StrCpy $R0 no
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Also remove your Quillbell and Maildir MAPI settings? Your mail and Maildir folders are kept." \
    /SD IDNO IDNO keep_settings
  StrCpy $R0 yes
  keep_settings:

  ; Puts back the default mail client that registration replaced.
  ClearErrors
  UnRegDLL "$INSTDIR\MDMAPI32.DLL"
  ${If} ${Errors}
    DetailPrint "Maildir MAPI could not be unregistered as a mail client."
  ${EndIf}

!ifdef MDMAPI64_DLL
  ${If} ${RunningX64}
  ${AndIf} ${FileExists} "$INSTDIR\x64\MDMAPI32.DLL"
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\x64\MDMAPI32.DLL"' $0
    ${EnableX64FSRedirection}
    ${If} $0 != 0
      DetailPrint "Maildir MAPI for 64-bit programs could not be unregistered as a mail client."
    ${EndIf}
    Delete "$INSTDIR\x64\MDMAPI32.DLL"
    RMDir "$INSTDIR\x64"
  ${EndIf}
!endif

  Delete "$INSTDIR\Quillbell.exe"
  Delete "$INSTDIR\Quillbell.chm"
  Delete "$INSTDIR\MDMAPI32.DLL"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ${If} "$INSTDIR" == "$PROGRAMFILES\Kestrune\Quillbell"
    RMDir "$PROGRAMFILES\Kestrune"
  ${EndIf}

  Delete "$SMPROGRAMS\Quillbell.lnk"
  ; Only our shortcut; a copy of Quillbell.exe put there by other means stays.
  Call un.FindStartupFolder
  Delete "$StartupFolderQuillbell.lnk"
  Delete "$OldStartupFolderQuillbell.lnk"

  ${If} $R0 == yes
    DeleteRegKey HKCU "Software\Kestrune\Quillbell"
    DeleteRegKey HKCU "Software\Kestrune\Maildir MAPI"
    DeleteRegKey /ifempty HKCU "Software\Kestrune"
    SetShellVarContext current
    RMDir /r "$LOCALAPPDATA\Kestrune\Maildir MAPI"
    RMDir "$LOCALAPPDATA\Kestrune"
    SetShellVarContext all
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
