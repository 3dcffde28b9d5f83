; Per-user installer of Tesk: no administrator rights, everything under the user's profile
; and HKCU. Built with makensis from the cross build:
;   makensis -DBIN_DIR=<folder with tesk.exe and WebView2Loader.dll> -DOUTFILE=<setup.exe>
;            -DVERSION=<x.y.z> [-DSIGN=<sign-file.sh>] installer.nsi
; (build-installer.sh does this.) With SIGN, the uninstaller is signed before it is packed and
; the installer once written.
; Switches: /S silent; /NoWebView2Runtime skips the runtime step (machines without network);
; /Update, as the program starts a verified update when it quits: waits for that copy to end
; without asking any window to close, upgrades in place, skips the runtime step (the program
; already runs on it) and starts nothing.
; Uninstaller switches: /S silent (keeps the browsing data); /RemoveBrowsingData removes it
; without asking.

; A 64-bit installer for a 64-bit program (and Wine without 32-bit support can run it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifdef SIGN
  !uninstfinalize 'bash "${SIGN}" "%1"' = 0
  !finalize 'bash "${SIGN}" "%1"' = 0
!endif
; Signed copies of the plugins the installer carries and runs (System, nsExec), in place of
; NSIS's unsigned ones (build-installer.sh --sign).
!ifdef PLUGINS
  !addplugindir /amd64-unicode "${PLUGINS}"
!endif

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Tesk"
!define IDENTIFIER "com.halvane.desktop"
!define PROTOCOL_KEY "Software\Classes\tesk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The main window's class: closing that window ends the program.
!define WINDOW_CLASS "TeskWindow"
; How long a running copy is given to quit, in quarter seconds.
!define QUIT_WAIT_ROUNDS 80
; The Evergreen WebView2 runtime's client id, under which Edge Update records its version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

; Set by the uninstaller: 1 when the browsing data goes too.
Var RemoveBrowsingData
; 1 when run with /Update.
Var UpdateMode

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the program already is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  StrCpy $UpdateMode 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/Update" $R1
  ${IfNot} ${Errors}
    StrCpy $UpdateMode 1
  ${EndIf}
FunctionEnd

Section "Tesk"
  SetShellVarContext current
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}/tesk.exe"
  File "${BIN_DIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The tesk URL protocol: Windows starts the program with the link as its only argument.
  WriteRegStr HKCU "${PROTOCOL_KEY}" "" "URL:tesk"
  WriteRegStr HKCU "${PROTOCOL_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${PROTOCOL_KEY}\shell\open\command" "" '"$INSTDIR\tesk.exe" "%1"'

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tesk.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tesk.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call WriteEstimatedSize

  Call InstallWebView2Runtime
SectionEnd

; A copy of the program started from $INSTDIR holds its file: Windows refuses to write an
; executable while it runs. Such a copy is asked to quit (its main window is closed, as the
; user would) and given a bounded time; if it stays, the user may retry, otherwise nothing is
; changed and the run ends with an error (a silent run does not retry).
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  Push $R0
  Push $R1
  retry:
  StrCpy $R1 0
  wait:
    ${IfNot} ${FileExists} "$INSTDIR\tesk.exe"
      Goto free
    ${EndIf}
    ClearErrors
    FileOpen $R0 "$INSTDIR\tesk.exe" a
    ${IfNot} ${Errors}
      FileClose $R0
      Goto free
    ${EndIf}
    ; An update was started by the copy that is quitting: it is only waited for.
    ${If} $R1 == 0
    ${AndIf} $UpdateMode != 1
      DetailPrint "Asking the running ${PRODUCT} to quit"
      FindWindow $R0 "${WINDOW_CLASS}"
      ${If} $R0 <> 0
        SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      ${EndIf}
    ${EndIf}
    ${If} $R1 < ${QUIT_WAIT_ROUNDS}
      Sleep 250
      IntOp $R1 $R1 + 1
      Goto wait
    ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} is still running. Quit ${PRODUCT}, then choose Retry; Cancel stops here and changes nothing." \
    /SD IDCANCEL IDRETRY retry
  Pop $R1
  Pop $R0
  Abort "${PRODUCT} is still running; nothing was changed"
  free:
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

; "Apps & features" shows the size from EstimatedSize, in KiB, of the installed files.
Function WriteEstimatedSize
  Push $0
  Push $1
  Push $2
  ${GetSize} "$INSTDIR" "/S=0B" $0 $1 $2
  System::Int64Op $0 + 1023
  Pop $0
  System::Int64Op $0 / 1024
  Pop $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The WebView2 runtime, when neither this user nor the machine has it: Microsoft's
; bootstrapper, downloaded over HTTPS and run silently only when its Authenticode signature
; is valid and Microsoft's. A failure is reported and leaves the program installed; the
; program itself then tells the user how to get the runtime.
Function InstallWebView2Runtime
  ${If} $UpdateMode == 1
    DetailPrint "WebView2 runtime step skipped: an update"
    Return
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NoWebView2Runtime" $R1
  ${IfNot} ${Errors}
    DetailPrint "WebView2 runtime step skipped"
    Return
  ${EndIf}
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    DetailPrint "WebView2 runtime $0 found"
    Return
  ${EndIf}
  StrCpy $1 "$TEMP\MicrosoftEdgeWebview2Setup.exe"
  nsExec::ExecToLog 'powershell.exe -NoProfile -NonInteractive -Command "\
    $$ErrorActionPreference = \"Stop\"; \
    Invoke-WebRequest -UseBasicParsing -Uri \"${WEBVIEW2_BOOTSTRAPPER_URL}\" -OutFile \"$1\"; \
    $$s = Get-AuthenticodeSignature \"$1\"; \
    if ($$s.Status -ne \"Valid\" -or $$s.SignerCertificate.Subject -notmatch \"O=Microsoft Corporation\") \
    { Remove-Item \"$1\"; exit 2 }"'
  Pop $2
  ${If} $2 != 0
    DetailPrint "Could not download a Microsoft-signed WebView2 bootstrapper ($2)"
    Return
  ${EndIf}
  ExecWait '"$1" /silent /install' $3
  Delete "$1"
  DetailPrint "WebView2 bootstrapper finished with $3"
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.AskAboutBrowsingData
  Call un.CloseRunningCopy
  Delete "$INSTDIR\tesk.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${PROTOCOL_KEY}"
  ${If} $RemoveBrowsingData == 1
    Call un.RemoveBrowsingData
  ${EndIf}
  ; Last: the entry in "Apps & features" goes when everything else has.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The web view's browsing data (the sign-in among it) lives beside, not inside, the program:
; %LOCALAPPDATA%\<identifier>. It stays unless the user says otherwise; a silent uninstall
; keeps it, and /RemoveBrowsingData removes it without asking.
Function un.AskAboutBrowsingData
  StrCpy $RemoveBrowsingData 0
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/RemoveBrowsingData" $R1
  ${IfNot} ${Errors}
    StrCpy $RemoveBrowsingData 1
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$LOCALAPPDATA\${IDENTIFIER}\*.*"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Also remove ${PRODUCT}'s browsing data? You would have to sign in again after installing ${PRODUCT} anew." \
    /SD IDNO IDNO keep
  StrCpy $RemoveBrowsingData 1
  keep:
FunctionEnd

; The engine's own processes may hold its files for a moment after the program has ended.
Function un.RemoveBrowsingData
  StrCpy $R1 0
  ${Do}
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
    ${IfNot} ${FileExists} "$LOCALAPPDATA\${IDENTIFIER}\*.*"
      DetailPrint "Browsing data removed"
      Return
    ${EndIf}
    ${If} $R1 >= ${QUIT_WAIT_ROUNDS}
      DetailPrint "Some browsing data is still in use and was left in $LOCALAPPDATA\${IDENTIFIER}"
      Return
    ${EndIf}
    Sleep 250
    IntOp $R1 $R1 + 1
  ${Loop}
FunctionEnd
