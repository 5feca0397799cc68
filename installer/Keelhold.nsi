; Keelhold's setup program: installs for all users into Program Files or for the current user
; into %LOCALAPPDATA%\Programs, adds a Start menu shortcut and an Add/Remove Programs entry,
; and writes an uninstaller that lets Keelhold give every entry back before any file goes. One
; setup for both builds: on 64-bit Windows the 64-bit build goes into the native Program Files
; with its entry in the native registry view; on 32-bit Windows the 32-bit build. An earlier
; 32-bit install on 64-bit Windows (Program Files (x86), entry in the 32-bit view) is moved.
;
; Defined by installer/package.sh: VERSION (1.2.60), STAGE (the folder holding x86\ and x64\
; with Keelhold.exe and keelholdc.exe each, and Keelhold.htm, README.txt, LICENSE.txt), ICON,
; OUTFILE, and, for a signed release, SIGN (the script that signs the file it is given).
;
; Exit codes: 0 done; 1 cancelled; 2 aborted by NSIS; 3 stopped with a reason, which is shown
; (unless silent) and written to %TEMP%\Keelhold-setup.log.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Keelhold"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Keelhold"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTKEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTKEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
; The native Program Files on 64-bit Windows; the same folder as $PROGRAMFILES on 32-bit Windows.
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!ifdef SIGN
    !finalize '"${SIGN}" "%1"'
    !uninstfinalize '"${SIGN}" "%1"'
!endif

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Keelhold.exe"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var LogonWasRunning
; The guard service was stopped for the files: it starts again whatever the setup's outcome.
Var ServiceWasRunning
; An earlier 32-bit install on 64-bit Windows for all users, which this one replaces: its folder.
Var Old32Folder

; Says why the setup stops: in its window, in a box unless silent, and in the log file; then
; ends with exit code 3.
!macro StopWith UN REASON
    DetailPrint "${REASON}"
    Push "${REASON}"
    Call ${UN}WriteSetupLog
    MessageBox MB_OK|MB_ICONSTOP "${REASON}" /SD IDOK
    SetErrorLevel 3
    Abort
!macroend

!macro WriteSetupLogFunction UN
Function ${UN}WriteSetupLog
    Exch $0
    Push $1
    FileOpen $1 "$TEMP\Keelhold-setup.log" a
    FileSeek $1 0 END
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro WriteSetupLogFunction ""
!insertmacro WriteSetupLogFunction "un."

; A running Keelhold.exe cannot be replaced or deleted on Windows. A log-on instance that was
; just asked to end may still be on its way out: it gets three seconds. What is still running
; then is a window of Keelhold: the setup stops, and the log-on instance it asked to end is
; started again from the copy in FOLDER, so that the guard is never left stopped. AGAIN names
; what to run afterwards.
!macro RefuseIfInUse UN FOLDER AGAIN
    ${If} ${FileExists} "${FOLDER}\Keelhold.exe"
        StrCpy $2 0
        ${Do}
            ClearErrors
            FileOpen $1 "${FOLDER}\Keelhold.exe" a
            ${IfNot} ${Errors}
                FileClose $1
                ${Break}
            ${EndIf}
            IntOp $2 $2 + 1
            ${If} $2 >= 15
                ${If} $ServiceWasRunning == 1
                    ExecWait '"${FOLDER}\Keelhold.exe" /startservice'
                ${EndIf}
                ${If} $LogonWasRunning == 1
                    Exec '"${FOLDER}\Keelhold.exe" /resume'
                    !insertmacro StopWith "${UN}" "Keelhold's window is open. Close it (and any other Keelhold window), then run ${AGAIN} again. The guard goes on meanwhile."
                ${EndIf}
                !insertmacro StopWith "${UN}" "Keelhold's window is open. Close it (and any other Keelhold window), then run ${AGAIN} again."
            ${EndIf}
            Sleep 200
        ${Loop}
    ${EndIf}
!macroend

; The registry view of the uninstall entry: the native one on 64-bit Windows.
!macro NativeRegView
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
!macroend

Function .onInit
    !insertmacro NativeRegView
    ; /D= sets $INSTDIR before this runs; the install mode would replace it.
    StrCpy $0 $INSTDIR
    !insertmacro MULTIUSER_INIT
    StrCpy $Old32Folder ""
    ${If} ${RunningX64}
        ; An all-users install of the 32-bit build keeps its entry in the 32-bit view.
        SetRegView 32
        ReadRegStr $1 HKLM "${UNINSTKEY}" "InstallLocation"
        SetRegView 64
        ReadRegStr $2 HKLM "${UNINSTKEY}" "InstallLocation"
        ${If} $1 != ""
        ${AndIf} $2 == ""
            ${GetParameters} $3
            ClearErrors
            ${GetOptions} $3 "/CurrentUser" $4
            ${If} ${Errors}
            ${AndIf} $MultiUser.Privileges == "Admin"
                Call MultiUser.InstallMode.AllUsers
                StrCpy $Old32Folder $1
                ; Its own folder stays, unless it is the 32-bit Program Files' default: that one
                ; moves to the native Program Files.
                ${If} $1 != "$PROGRAMFILES32\${PRODUCT}"
                    StrCpy $INSTDIR $1
                ${EndIf}
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

; The files of the build for this Windows.
!macro InstallProgramFiles
    ${If} ${RunningX64}
        File "${STAGE}\x64\Keelhold.exe"
        File "${STAGE}\x64\keelholdc.exe"
    ${Else}
        File "${STAGE}\x86\Keelhold.exe"
        File "${STAGE}\x86\keelholdc.exe"
    ${EndIf}
!macroend

Section "Keelhold"
    StrCpy $LogonWasRunning 0
    ; The new copy asks the log-on instance of this session to end, whatever version runs.
    InitPluginsDir
    ${If} ${RunningX64}
        File "/oname=$PLUGINSDIR\Keelhold.exe" "${STAGE}\x64\Keelhold.exe"
    ${Else}
        File "/oname=$PLUGINSDIR\Keelhold.exe" "${STAGE}\x86\Keelhold.exe"
    ${EndIf}
    ExecWait '"$PLUGINSDIR\Keelhold.exe" /stop' $0
    ${If} $0 == 0
        StrCpy $LogonWasRunning 1
        DetailPrint "The running Keelhold was asked to end; it starts again afterwards."
    ${ElseIf} $0 == 2
        !insertmacro StopWith "" "The running Keelhold did not end. Log off and on, then run the setup again."
    ${EndIf}
    ; The guard service runs the installed copy: it stops while the files are replaced, and
    ; starts again below.
    StrCpy $ServiceWasRunning 0
    ${If} $MultiUser.InstallMode == "AllUsers"
        ExecWait '"$PLUGINSDIR\Keelhold.exe" /stopservice' $0
        ${If} $0 == 0
            StrCpy $ServiceWasRunning 1
        ${Else}
            ${If} $LogonWasRunning == 1
                Exec '"$PLUGINSDIR\Keelhold.exe" /resume'
            ${EndIf}
            !insertmacro StopWith "" "The Keelhold Guard service did not stop, so nothing was changed. Restart Windows, then run the setup again."
        ${EndIf}
    ${EndIf}
    !insertmacro RefuseIfInUse "" "$INSTDIR" "the setup"
    ${If} $Old32Folder != ""
    ${AndIf} $Old32Folder != $INSTDIR
        !insertmacro RefuseIfInUse "" "$Old32Folder" "the setup"
    ${EndIf}

    SetOutPath "$INSTDIR"
    SetOverwrite on
    ClearErrors
    !insertmacro InstallProgramFiles
    File "${STAGE}\Keelhold.htm"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        ${If} $LogonWasRunning == 1
            Exec '"$PLUGINSDIR\Keelhold.exe" /resume'
        ${EndIf}
        ; The service that was stopped for the files runs the copy that stayed.
        ${If} $MultiUser.InstallMode == "AllUsers"
            ExecWait '"$PLUGINSDIR\Keelhold.exe" /startservice'
        ${EndIf}
        !insertmacro StopWith "" "The files could not be written into $INSTDIR."
    ${EndIf}

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Keelhold.exe" "" "$INSTDIR\Keelhold.exe" 0

    ; SHCTX is HKLM for all users and HKCU for the current user (the install mode's choice).
    ; Two installs side by side (all users, current user) are told apart in Add/Remove Programs.
    ${If} $MultiUser.InstallMode == "CurrentUser"
        WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${PRODUCT} (current user)"
    ${Else}
        WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTKEY}" "Publisher" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\Keelhold.exe,0"
    WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD SHCTX "${UNINSTKEY}" "EstimatedSize" "$0"

    ; While the guard is on, its own Run value now starts this copy.
    ExecWait '"$INSTDIR\Keelhold.exe" /register' $0
    ${If} $0 != 0
        DetailPrint "Keelhold's own Run value could not be pointed at $INSTDIR."
    ${EndIf}
    ; For all users, the guard service takes out what appears in every user's places and the
    ; machine's, whatever a program of a user does to the window part.
    ${If} $MultiUser.InstallMode == "AllUsers"
        ExecWait '"$INSTDIR\Keelhold.exe" /installservice' $0
        ${If} $0 != 0
            DetailPrint "The Keelhold Guard service could not be registered or started; Keelhold guards from each user's session instead."
        ${EndIf}
    ${EndIf}
    ; The earlier 32-bit install is replaced: its files and its entry in the 32-bit view go,
    ; its store and settings (in the registry) stay with this copy.
    ${If} $Old32Folder != ""
        ${If} $Old32Folder != $INSTDIR
            Delete "$Old32Folder\Keelhold.exe"
            Delete "$Old32Folder\keelholdc.exe"
            Delete "$Old32Folder\Keelhold.htm"
            Delete "$Old32Folder\README.txt"
            Delete "$Old32Folder\LICENSE.txt"
            Delete "$Old32Folder\uninstall.exe"
            RMDir "$Old32Folder"
            ${If} ${FileExists} "$Old32Folder\*.*"
                DetailPrint "The earlier 32-bit copy's folder $Old32Folder keeps files of its own; it was left."
            ${EndIf}
        ${EndIf}
        SetRegView 32
        DeleteRegKey HKLM "${UNINSTKEY}"
        SetRegView 64
        DetailPrint "The earlier 32-bit Keelhold in $Old32Folder was replaced by the 64-bit one."
    ${EndIf}
    ${If} $LogonWasRunning == 1
        Exec '"$INSTDIR\Keelhold.exe" /resume'
    ${EndIf}
SectionEnd

; The report of "Keelhold.exe /uninstall" (UTF-16LE with a byte-order mark), on the stack.
Function un.ReadReport
    Push $0
    Push $1
    Push $2
    StrCpy $2 ""
    ClearErrors
    FileOpen $0 "$TEMP\Keelhold-uninstall.txt" r
    ${IfNot} ${Errors}
        FileSeek $0 2
        ${Do}
            FileReadUTF16LE $0 $1
            ${If} ${Errors}
                ${Break}
            ${EndIf}
            StrCpy $2 "$2$1"
        ${Loop}
        FileClose $0
    ${EndIf}
    Exch $2 ; the report on the stack, $2 as it was
    Exch
    Pop $1
    Exch
    Pop $0
FunctionEnd

Function un.onInit
    !insertmacro NativeRegView
    ; The mode is the one whose entry names this folder, whatever the command line says, so
    ; that this uninstaller never acts on the other install.
    StrCpy $0 $INSTDIR
    !insertmacro MULTIUSER_UNINIT
    StrCpy $INSTDIR $0
    ReadRegStr $1 HKCU "${UNINSTKEY}" "InstallLocation"
    ReadRegStr $2 HKLM "${UNINSTKEY}" "InstallLocation"
    ${If} $1 == $INSTDIR
        Call un.MultiUser.InstallMode.CurrentUser
    ${ElseIf} $2 == $INSTDIR
        Call un.MultiUser.InstallMode.AllUsers
    ${EndIf}
    StrCpy $INSTDIR $0
FunctionEnd

Section "Uninstall"
    StrCpy $LogonWasRunning 0
    ExecWait '"$INSTDIR\Keelhold.exe" /stop' $0
    ${If} $0 == 0
        StrCpy $LogonWasRunning 1
    ${EndIf}
    ; The guard service runs this copy's program: it stops first, and goes once everything
    ; is given back.
    StrCpy $ServiceWasRunning 0
    ${If} $MultiUser.InstallMode == "AllUsers"
        ExecWait '"$INSTDIR\Keelhold.exe" /stopservice' $0
        ${If} $0 == 0
            StrCpy $ServiceWasRunning 1
        ${Else}
            ${If} $LogonWasRunning == 1
                Exec '"$INSTDIR\Keelhold.exe" /resume'
            ${EndIf}
            !insertmacro StopWith "un." "The Keelhold Guard service did not stop, so nothing was removed. Restart Windows, then run the uninstaller again."
        ${EndIf}
    ${EndIf}
    !insertmacro RefuseIfInUse "un." "$INSTDIR" "the uninstaller"

    ; Keelhold gives every entry back first; its report lines appear in this window.
    DetailPrint "Keelhold gives back the startup entries it holds..."
    nsExec::ExecToLog '"$INSTDIR\Keelhold.exe" /uninstall'
    Pop $0
    Call un.ReadReport
    Pop $1
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "$1" /SD IDOK
        ; Nothing was removed: the guard goes on as before.
        ${If} $LogonWasRunning == 1
            Exec '"$INSTDIR\Keelhold.exe" /resume'
        ${EndIf}
        ${If} $ServiceWasRunning == 1
            ExecWait '"$INSTDIR\Keelhold.exe" /startservice'
        ${EndIf}
        !insertmacro StopWith "un." "Keelhold could not give everything back, so nothing was removed and it goes on guarding. What is left is listed in $TEMP\Keelhold-uninstall.txt; run the uninstaller again once that is dealt with."
    ${EndIf}
    ; Where the saved records went, said once more where it cannot be missed.
    MessageBox MB_OK|MB_ICONINFORMATION "$1" /SD IDOK
    ${If} $MultiUser.InstallMode == "AllUsers"
        ExecWait '"$INSTDIR\Keelhold.exe" /removeservice' $0
        ${If} $0 != 0
            DetailPrint "The Keelhold Guard service could not be removed; it cannot start without its program. Remove it with: sc delete KeelholdGuard"
        ${EndIf}
    ${EndIf}

    Delete "$INSTDIR\Keelhold.exe"
    Delete "$INSTDIR\keelholdc.exe"
    Delete "$INSTDIR\Keelhold.htm"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey SHCTX "${UNINSTKEY}"
SectionEnd
