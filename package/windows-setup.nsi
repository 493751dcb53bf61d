; The Windows installer: the VST 2 plug-ins (64-bit and 32-bit, each into a folder the user picks),
; the VST 3 bundle and the CLAP plug-ins, an uninstaller registered in Add/Remove Programs.
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> windows-setup.nsi
; Silent: setup.exe /S [/VST32=C:\folder] [/D=C:\folder of the 64-bit VST 2]  (/D last, as NSIS wants)
; A folder that cannot be used stops the install before anything is written (exit code 2); an
; install over an earlier one takes its VST 2 plug-ins out of the folders that one recorded.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "StrFunc.nsh"
${StrStr}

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
  ; NSIS puts its default in place of a /D folder it cannot use, without a word: take the folder
  ; as given, for CheckFolders to refuse.
  System::Call "kernel32::GetCommandLine() t .r0"
  ${StrStr} $1 $0 " /D="
  StrCmp $1 "" +2
  StrCpy $INSTDIR $1 "" 4
FunctionEnd

Section "-Folders"
  Call CheckFolders
SectionEnd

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

; The one bundle holds both binaries; 32-bit hosts look for it under the 32-bit Common Files.
Section "VST 3" SecVst3
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${STAGE}\Velostra.vst3"
  WriteRegStr HKLM "${FOLDERS_KEY}" "Vst3" "$COMMONFILES64\VST3"
  ${If} ${SectionIsSelected} ${SecVst32}
    SetOutPath "$COMMONFILES32\VST3"
    File /r "${STAGE}\Velostra.vst3"
    WriteRegStr HKLM "${FOLDERS_KEY}" "Vst3_32" "$COMMONFILES32\VST3"
  ${EndIf}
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

; Every folder a chosen part goes to is created and must then be a folder, before anything is
; written or recorded. Then the VST 2 plug-ins of an earlier install in other folders are removed.
Function CheckFolders
  ${If} ${SectionIsSelected} ${SecVst64}
    StrCpy $0 $INSTDIR
    Call RefuseUnusable
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVst32}
    StrCpy $0 $Vst32Dir
    Call RefuseUnusable
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVst3}
    StrCpy $0 "$COMMONFILES64\VST3"
    Call RefuseUnusable
    ${If} ${SectionIsSelected} ${SecVst32}
      StrCpy $0 "$COMMONFILES32\VST3"
      Call RefuseUnusable
    ${EndIf}
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecClap}
    StrCpy $0 "$COMMONFILES64\CLAP"
    Call RefuseUnusable
    StrCpy $0 "$COMMONFILES32\CLAP"
    Call RefuseUnusable
  ${EndIf}
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst64"
  ${If} ${SectionIsSelected} ${SecVst64}
  ${AndIf} $0 != ""
  ${AndIf} $0 != $INSTDIR
    Delete "$0\Velostra64.dll"
    RMDir "$0"
  ${EndIf}
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst32"
  ${If} ${SectionIsSelected} ${SecVst32}
  ${AndIf} $0 != ""
  ${AndIf} $0 != $Vst32Dir
    Delete "$0\Velostra32.dll"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Function RefuseUnusable  ; the folder in $0
  CreateDirectory "$0"
  IfFileExists "$0\*.*" 0 +2
  Return
  MessageBox MB_ICONSTOP "Velostra cannot be installed into $0: it is not a folder that can be created or written." /SD IDOK
  SetErrorLevel 2
  Abort
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst64} "Velostra64.dll, for 64-bit hosts"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst32} "Velostra32.dll, for 32-bit hosts"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "Velostra.vst3 into Common Files\VST3 (and the 32-bit one's, with the 32-bit VST 2)"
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
  ReadRegStr $0 HKLM "${FOLDERS_KEY}" "Vst3_32"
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
