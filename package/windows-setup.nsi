; The Windows installer: the VST 2 plug-ins (64-bit and 32-bit, each into a folder the user picks),
; the VST 3 bundle and the CLAP plug-ins, an uninstaller registered in Add/Remove Programs.
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> windows-setup.nsi
; Silent: setup.exe /S [/VST32=C:\folder] [/D=C:\folder of the 64-bit VST 2]  (/D last, as NSIS wants)
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

Name "Velostra ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"
BrandingText "Velostra ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velostra"
!define FOLDERS_KEY "Software\quillhaven\Velostra"

Var Vst32Dir

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "VST 2 folder, 64-bit"
!define MUI_DIRECTORYPAGE_TEXT_TOP "The folder your 64-bit host scans for VST 2 plug-ins."
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2 folder, 32-bit"
!define MUI_DIRECTORYPAGE_TEXT_TOP "The folder your 32-bit host scans for VST 2 plug-ins."
!define MUI_DIRECTORYPAGE_VARIABLE $Vst32Dir
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  StrCpy $Vst32Dir "$PROGRAMFILES32\VSTPlugins"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VST32=" $1
  IfErrors +2
  StrCpy $Vst32Dir $1
FunctionEnd

Section "VST 2, 64-bit" SecVst64
  SetOutPath "$INSTDIR"
  File "${STAGE}\Velostra64.dll"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Vst64" "$INSTDIR"
SectionEnd

Section "VST 2, 32-bit" SecVst32
  SetOutPath "$Vst32Dir"
  File "${STAGE}\Velostra32.dll"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Vst32" "$Vst32Dir"
SectionEnd

Section "VST 3" SecVst3
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${STAGE}\Velostra.vst3"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Vst3" "$COMMONFILES64\VST3"
SectionEnd

Section "CLAP" SecClap
  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP 64-bit\Velostra.clap"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Clap" "$COMMONFILES64\CLAP"
  SetOutPath "$COMMONFILES32\CLAP"
  File "${STAGE}\CLAP 32-bit\Velostra.clap"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Clap32" "$COMMONFILES32\CLAP"
SectionEnd

Section "-Uninstaller"
  SetOutPath "$PROGRAMFILES64\Velostra"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$PROGRAMFILES64\Velostra\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velostra ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "quillhaven"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$PROGRAMFILES64\Velostra"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$PROGRAMFILES64\Velostra\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$PROGRAMFILES64\Velostra\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst64} "Velostra64.dll, for 64-bit hosts"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst32} "Velostra32.dll, for 32-bit hosts"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "Velostra.vst3 into Common Files\VST3"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "Velostra.clap into Common Files\CLAP"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetRegView 64
FunctionEnd

; Removes what the installer put in the folders it recorded, and the folders if that left them empty.
Section "Uninstall"
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst64"
  StrCmp $0 "" +3
  Delete "$0\Velostra64.dll"
  RMDir "$0"
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst32"
  StrCmp $0 "" +3
  Delete "$0\Velostra32.dll"
  RMDir "$0"
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst3"
  StrCmp $0 "" +3
  RMDir /r "$0\Velostra.vst3"
  RMDir "$0"
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Clap"
  StrCmp $0 "" +3
  Delete "$0\Velostra.clap"
  RMDir "$0"
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Clap32"
  StrCmp $0 "" +3
  Delete "$0\Velostra.clap"
  RMDir "$0"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${FOLDERS_KEY}"
  DeleteRegKey /ifempty HKLM "Software\quillhaven"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
