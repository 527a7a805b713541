; The program's installer: per user, no elevation, in French. Built on Linux by makensis
; (installer/build.sh passes the defines below).
;   PROGRAM        the program to install (ZORVEK_KALMIRO_MUSIC.exe)
;   ICON           the program's icon file
;   OUTFILE        the installer to write
;   DOWNLOAD_PAGE  Microsoft's WebView2 download page, as the program offers it
;   VERSION        the program's version (major.minor.patch), the build's own
Unicode true
; A 64-bit installer like the program: it starts only where x64 code runs (64-bit x86 Windows, and
; ARM64 Windows through emulation, which .onInit refuses).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
; A file that cannot be written stops the installation (retry or cancel, and cancel when silent):
; skipping it would leave the old program under the new uninstall entry. The files are written under
; names of their own first (see ReplaceFiles), so this stops an installation before anything changed.
AllowSkipFiles off
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "nsDialogs.nsh"

!define PRODUCT "ZORVEK KALMIRO MUSIC"
!define PUBLISHER "ZORVEK"
!define EXE "ZORVEK_KALMIRO_MUSIC.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Where the WebView2 runtime registers itself (Microsoft's documented check: a version "pv" that is
; neither empty nor 0.0.0.0, per machine or per user).
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The program holds this mutex while it runs (app/main.cpp names it too).
!define RUNNING_MUTEX "Local\ZORVEK-KALMIRO-MUSIC-running"
; The program's per-user folder under LOCALAPPDATA (app/settings.hpp.in names it too).
!define DATA_FOLDER "ZORVEK-KALMIRO-MUSIC"
; Every build's window: its class, and the product's name at the start of its caption (alone while the
; engine starts, then followed by " · " and the build's version).
!define WINDOW_CLASS "webview"
; Exit statuses beside NSIS's own (1 cancelled by the user, 2 stopped): 3 not an x64 system, 4 the
; program runs (nothing changed), 5 a file could not be written or removed (nothing changed by the
; installer; the uninstaller removed nothing of the program either).
!define EXIT_NOT_X64 3
!define EXIT_RUNNING 4
!define EXIT_FILE 5
; The new files' names until they replace the old ones, and the old uninstaller's while it is replaced.
!define STAGED ".new"
!define SET_ASIDE ".old"
!define ERROR_ACCESS_DENIED 5
!define MOVEFILE_REPLACE_EXISTING 1
!define MOVEFILE_WRITE_THROUGH 8

Name "${PRODUCT}"
Caption "Installation de ${PRODUCT}"
UninstallCaption "Désinstallation de ${PRODUCT}"
OutFile "${OUTFILE}"
; An earlier installation is updated in place, wherever it went.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "OriginalFilename" "ZORVEK_KALMIRO_MUSIC_Setup_${VERSION}.exe"
VIAddVersionKey /LANG=1036 "LegalCopyright" "© ${PUBLISHER}"

Var FinishText
Var RuntimePresent

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Installation de ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Ce programme installe ${PRODUCT} pour vous seul, dans votre dossier personnel : aucun droit d’administrateur n’est nécessaire.$\r$\n$\r$\nUne version déjà installée est mise à jour.$\r$\n$\r$\nCliquez sur Installer pour continuer."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
; The finish page says whether the WebView2 runtime is there; when it is not, it offers Microsoft's
; download page (the checkbox), as the program does when it starts without it.
!define MUI_FINISHPAGE_TITLE "${PRODUCT} est installé"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT}"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Ouvrir la page officielle de téléchargement de WebView2"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenDownloadPage
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "French"

Function .onInit
    ; The program is built for 64-bit x86 Windows and nothing else.
    ${IfNot} ${IsNativeAMD64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} ne fonctionne que sur Windows 64 bits pour processeurs x86-64 (Intel ou AMD). Ce système n’en est pas un : l’installation est annulée." /SD IDOK
        SetErrorLevel ${EXIT_NOT_X64}
        Quit
    ${EndIf}
    SetShellVarContext current
    SetRegView 64
    Call WaitForUpdatingProgram
    Call WaitForProgramClosed
    ${If} $0 == 1
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
FunctionEnd

; The program starts its staged update as it closes, with /WAITPID=ITS_PROCESS_ID /WAITSECONDS=N: the
; installer first waits until that process has ended, at most N seconds (at most 600), then goes on
; as always; a program still there by then counts as running. Without the option, nothing is waited for.
Function WaitForUpdatingProgram
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/WAITPID=" $2
    ${If} ${Errors}
    ${OrIf} $2 == ""
        Return
    ${EndIf}
    IntOp $2 $2 + 0
    ClearErrors
    ${GetOptions} $1 "/WAITSECONDS=" $3
    ${If} ${Errors}
        StrCpy $3 60
    ${EndIf}
    IntOp $3 $3 + 0
    ${If} $3 < 0
        StrCpy $3 0
    ${ElseIf} $3 > 600
        StrCpy $3 600
    ${EndIf}
    IntOp $3 $3 * 1000
    ; SYNCHRONIZE access; a process that has ended already (or never was) cannot be opened: nothing to wait for.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r4'
    ${If} $4 != 0
        System::Call 'kernel32::WaitForSingleObject(p r4, i r3) i'
        System::Call 'kernel32::CloseHandle(p r4)'
    ${EndIf}
FunctionEnd

; Sets $0 to 1 while the program runs: it holds a named mutex for its whole life; a build from before
; the mutex is found by its window, whatever its version. Uses $1 to $4.
!macro DefineProgramRunning un
Function ${un}ProgramRunning
    StrCpy $0 0
    ; SYNCHRONIZE access is all it takes to open it. Access denied means it exists, held by a program
    ; with other rights than the installer's (one run as administrator): it runs all the same.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r1 ?e'
    Pop $2
    ${If} $1 != 0
        System::Call 'kernel32::CloseHandle(p r1)'
        StrCpy $0 1
    ${ElseIf} $2 = ${ERROR_ACCESS_DENIED}
        StrCpy $0 1
    ${EndIf}
    ; Each top-level window of the class, its caption compared by its start (case and all).
    StrLen $3 "${PRODUCT}"
    StrCpy $1 0
    ${Do}
        FindWindow $1 "${WINDOW_CLASS}" "" 0 $1
        ${If} $1 = 0
            ${ExitDo}
        ${EndIf}
        System::Call 'user32::GetWindowTextW(p r1, w .r2, i ${NSIS_MAX_STRLEN}) i'
        StrCpy $4 $2 $3
        ${If} $4 S== "${PRODUCT}"
            StrCpy $0 1
            ${ExitDo}
        ${EndIf}
    ${Loop}
FunctionEnd

; Until the program is closed, asks the user to close it and retry. Sets $0 to 1 when it still runs
; (the user cancelled, or nobody can be asked: a silent run), and the caller then changes nothing.
Function ${un}WaitForProgramClosed
    retry:
    Call ${un}ProgramRunning
    ${If} $0 == 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} est ouvert. Fermez-le, puis cliquez sur Réessayer." /SD IDCANCEL IDRETRY retry
    ${EndIf}
FunctionEnd
!macroend
!insertmacro DefineProgramRunning ""
!insertmacro DefineProgramRunning "un."

; Sets $RuntimePresent to 1 when the WebView2 runtime is registered, per machine or for this user.
Function CheckRuntime
    StrCpy $RuntimePresent 0
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
        StrCpy $RuntimePresent 1
    ${EndIf}
FunctionEnd

Section "Programme" SecProgram
    SectionIn RO
    ; It may have been started since the installer was.
    Call WaitForProgramClosed
    ${If} $0 == 1
        SetErrorLevel ${EXIT_RUNNING}
        Abort "${PRODUCT} est ouvert : l’installation est annulée."
    ${EndIf}
    ; From here until every file is in place, a stop is a file that could not be written (NSIS's own
    ; stop on a file it cannot write included); .onInstFailed takes the new files away again.
    SetErrorLevel ${EXIT_FILE}
    ClearErrors
    SetOutPath "$INSTDIR"
    SetOverwrite on
    File "/oname=${EXE}${STAGED}" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}${STAGED}"
    ${If} ${Errors}
        Abort "Un fichier de ${PRODUCT} n’a pas pu être écrit : l’installation est annulée."
    ${EndIf}
    Call WaitForFilesReplaced
    ${If} $0 == 1
        Abort "Un fichier de ${PRODUCT} est utilisé par un autre programme : l’installation est annulée."
    ${EndIf}
    SetErrorLevel 0
    ClearErrors
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
    ; The uninstall entry names this version only once every file of it is in place.
    ${If} ${Errors}
        SetErrorLevel ${EXIT_FILE}
        Abort "Le raccourci de ${PRODUCT} n’a pas pu être créé : l’installation est annulée."
    ${EndIf}

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    Call CheckRuntime
    ${If} $RuntimePresent == 1
        StrCpy $FinishText "${PRODUCT} ${VERSION} est installé. Vous le trouverez dans le menu Démarrer."
    ${Else}
        StrCpy $FinishText "${PRODUCT} ${VERSION} est installé.$\r$\n$\r$\nMicrosoft Edge WebView2, nécessaire au lecteur, est absent de ce système : installez-le depuis sa page officielle de téléchargement."
        DetailPrint "Microsoft Edge WebView2 est absent : ${DOWNLOAD_PAGE}"
    ${EndIf}
SectionEnd

; Puts the new files, written beside the old ones, in their place: all of them or none. Sets $0 to 1 when
; one of the old files cannot be replaced (another program has it open), everything then as it was.
; The uninstaller goes first, its old file set aside to be put back; the program last, replaced in one
; step that fails while it runs (a running program's file can be renamed, not replaced).
Function ReplaceFiles
    StrCpy $0 0
    Delete "$INSTDIR\${UNINSTALLER}${SET_ASIDE}"
    StrCpy $2 0 ; whether the old uninstaller is set aside
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}", w "$INSTDIR\${UNINSTALLER}${SET_ASIDE}", i 0) i .r1'
        ${If} $1 = 0
            StrCpy $0 1
            Return
        ${EndIf}
        StrCpy $2 1
    ${EndIf}
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}${STAGED}", w "$INSTDIR\${UNINSTALLER}", i ${MOVEFILE_WRITE_THROUGH}) i .r1'
    ${If} $1 != 0
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${EXE}${STAGED}", w "$INSTDIR\${EXE}", i ${MOVEFILE_REPLACE_EXISTING}|${MOVEFILE_WRITE_THROUGH}) i .r1'
        ${If} $1 != 0
            Delete "$INSTDIR\${UNINSTALLER}${SET_ASIDE}"
            Return
        ${EndIf}
        ; The program stays as it was: the old uninstaller goes back, the new one waits for a retry.
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}", w "$INSTDIR\${UNINSTALLER}${STAGED}", i ${MOVEFILE_REPLACE_EXISTING}) i'
    ${EndIf}
    ${If} $2 == 1
        System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}${SET_ASIDE}", w "$INSTDIR\${UNINSTALLER}", i ${MOVEFILE_REPLACE_EXISTING}) i'
    ${EndIf}
    StrCpy $0 1
FunctionEnd

; Until the new files replace the old ones, asks the user to close whatever holds them and retry. Sets $0
; to 1 when they could not (the user cancelled, or nobody can be asked: a silent run).
Function WaitForFilesReplaced
    retry:
    Call ReplaceFiles
    ${If} $0 == 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Un fichier de ${PRODUCT} est utilisé par un autre programme. Fermez-le, puis cliquez sur Réessayer." /SD IDCANCEL IDRETRY retry
    ${EndIf}
FunctionEnd

; A stopped installation leaves no new file behind.
Function .onInstFailed
    Delete "$INSTDIR\${EXE}${STAGED}"
    Delete "$INSTDIR\${UNINSTALLER}${STAGED}"
FunctionEnd

Function FinishShow
    ; With the runtime present there is nothing to download: the checkbox goes.
    ${If} $RuntimePresent == 1
        ShowWindow $mui.FinishPage.ShowReadme ${SW_HIDE}
        ${NSD_Uncheck} $mui.FinishPage.ShowReadme
    ${Else}
        ${NSD_Uncheck} $mui.FinishPage.Run
    ${EndIf}
FunctionEnd

Function OpenDownloadPage
    ExecShell "open" "${DOWNLOAD_PAGE}"
FunctionEnd

Function un.onInit
    SetShellVarContext current
    SetRegView 64
    Call un.WaitForProgramClosed
    ${If} $0 == 1
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
FunctionEnd

; Removes what the installer put in place and nothing else: the listener's data folder
; (%LOCALAPPDATA%\ZORVEK-KALMIRO-MUSIC, the browser engine's profile) stays. The program goes first:
; while it cannot be removed, the shortcut, the uninstaller and the uninstall entry stay, so the
; uninstallation can be run again.
Section "Uninstall"
    Call un.WaitForProgramClosed
    ${If} $0 == 1
        SetErrorLevel ${EXIT_RUNNING}
        Abort "${PRODUCT} est ouvert : la désinstallation est annulée."
    ${EndIf}
    ClearErrors
    Delete "$INSTDIR\${EXE}"
    ${If} ${Errors}
        SetErrorLevel ${EXIT_FILE}
        Abort "${EXE} n’a pas pu être supprimé : la désinstallation est annulée."
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ; What a stopped installation may have left (the machine went off while it wrote).
    Delete "$INSTDIR\${EXE}${STAGED}"
    Delete "$INSTDIR\${UNINSTALLER}${STAGED}"
    Delete "$INSTDIR\${UNINSTALLER}${SET_ASIDE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; An update the program downloaded and staged (update/staging_win.cpp); the engine's profile beside
    ; it stays.
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}\Update"
SectionEnd
