; Per-user installer of Tesk: no administrator rights, everything under the user's profile
; and HKCU. Built with makensis from the cross build:
;   makensis -DBIN_DIR=<folder with tesk.exe and WebView2Loader.dll> -DOUTFILE=<setup.exe>
;            -DVERSION=<x.y.z> installer.nsi
; Switches: /S silent; /NoWebView2Runtime skips the runtime step (machines without network).

; A 64-bit installer for a 64-bit program (and Wine without 32-bit support can run it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Tesk"
!define IDENTIFIER "com.halvane.desktop"
!define PROTOCOL_KEY "Software\Classes\tesk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The Evergreen WebView2 runtime's client id, under which Edge Update records its version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tesk"
  SetShellVarContext current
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

  Call InstallWebView2Runtime
SectionEnd

; The WebView2 runtime, when neither this user nor the machine has it: Microsoft's
; bootstrapper, downloaded over HTTPS and run silently only when its Authenticode signature
; is valid and Microsoft's. A failure is reported and leaves the program installed; the
; program itself then tells the user how to get the runtime.
Function InstallWebView2Runtime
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
  Delete "$INSTDIR\tesk.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${PROTOCOL_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
