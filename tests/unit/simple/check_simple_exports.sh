#!/bin/sh
# Checks the simple API's entries in the dynamic symbol table: the plain functions under their
# C names, the overloadable ones and the wrapper class under their C++ names, and no private
# helper of the wrapper.
# Usage: check_simple_exports.sh path/to/libVKPC2.so
set -u
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}') || { echo "nm failed on $lib"; exit 1; }
status=0

for name in IsLanBoard ModelFuncCheck VKSetCaptureBuf VKGetCaptureBuf VKSetIdleTimeRec VKGetIdleTimeRec \
    VKSetTimeStampRec VKGetTimeStampRec VKSetLineRec VKGetLineRec VKSetBscTranslate VKGetBscTranslate \
    VKGetInterfaceMode VKInterfaceRS232C VKInterfaceRS530 VKInterfaceTTL VKInterfaceLineControlOff \
    VKInterfaceLineControlDTE VKInterfaceLineControlDCE VKSetTrigger VKGetTrigger VKSetTriggerOff VKGetTimer \
    VKGetCounter GetTimerCounter VKGetTable VKSetTable VKSetTableString VKGetProgram VKSetProgram \
    ModelProtocolCheck VKGetProtocol VKSetProtocol VKGetProtocolSetup VKSetProtocolSetup GetASYNC SetASYNC \
    GetSYNC SetSYNC GetHDLC SetHDLC GetPPP SetPPP GetIRDA SetIRDA GetI2C SetI2C GetBURST SetBURST GetSPI SetSPI \
    GetMODBUS SetMODBUS GetPROFIBUS SetPROFIBUS VKGetScreen \
    VKGetDllVersion VKConnect VKDisconnect VKStartOnline VKStop VKGetRunStatus VKGetState \
    VKEmulationKey VKGetDateTime VKSetDateTime VKIsAbort IsIpAddress2 ToUpperString g_PortOption global_this_pointer \
    VKImportPcap VKLoadDT; do
    if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
        echo "not exported under its plain name: $name"
        status=1
    fi
done

demangled=$(printf '%s\n' "$symbols" | grep '^_Z' | c++filt)
# The list names VK_INTPTR and size_t as the 64-bit build spells them; in the 32-bit libVKPC
# (ELF class 1) both are int-sized.
elfclass=$(od -An -tu1 -j4 -N1 "$lib" | tr -d ' ')
while IFS= read -r want; do
    [ -z "$want" ] && continue
    [ "$elfclass" = 1 ] && want=$(printf '%s\n' "$want" | sed 's/\<long\>/int/g')
    if ! printf '%s\n' "$demangled" | grep -qxF "$want"; then
        echo "not exported under its C++ name: $want"
        status=1
    fi
done <<'LIST'
VKGetStateRunning(int*)
VKImportDT(char*)
VKConvertPcap(char*, char*)
VKEnumUSBDevices(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO const*, long)
VKGetTableAll(VK_TABLE*)
VKSetTableAll(VK_TABLE*)
VKGetProgramAll(VK_PROGRAMALL*)
VKSetProgramAll(VK_PROGRAMALL*)
VKSetProtocolSetupRef(VK_SETUP_PROTOCOL*)
VKGetScreen2(char*)
MakeBitmap(unsigned char const*)
MakeBitmapFile(unsigned int, void*, unsigned int)
MakeBitmapFileMonochrome(unsigned int, void*, unsigned int)
CVKRemote::m_pThis
vtable for CVKRemote
CVKRemote::CVKRemote()
CVKRemote::~CVKRemote()
CVKRemote::Initialize()
CVKRemote::Connect()
CVKRemote::Disconnect()
CVKRemote::EmulationKey(unsigned int)
CVKRemote::StartMeasure()
CVKRemote::StartMeasureSave(char*, unsigned int)
CVKRemote::StartMeasureCallBack(int)
CVKRemote::StopMeasure()
CVKRemote::GetMeasuringState(int*)
CVKRemote::IsRunning()
CVKRemote::GetScreen(unsigned char*, unsigned int)
CVKRemote::GetModelId()
CVKRemote::IsAbort()
CVKRemote::ErrorCheck()
CVKRemote::WaitRequestComplete(int)
CVKRemote::GetRequest(unsigned int, unsigned int, int)
CVKRemote::RequestSend(unsigned int, void*, unsigned int)
CVKRemote::StartTimer()
CVKRemote::StopTimer()
CVKRemote::TimerProc()
CVKRemote::WaitingRead()
CVKRemote::WaitingConnect()
CVKRemote::WaitingGetMeasure()
CVKRemote::WaitingEmulationKey()
CVKRemote::WaitRestartRead()
CVKRemote::WaitRestartConnect()
CVKRemote::WaitRestartGetMeasure()
CVKRemote::WaitRestartEmulationKey()
CVKRemote::ThreadFunc(void*)
CVKRemote::LOG_OUTPUT_(char const*, ...)
CVKRemote::GetSetup(TALOREN::VK_STDSETUPSECTION*)
CVKRemote::SetSetup(TALOREN::VK_STDSETUPSECTION*)
CVKRemote::GetSetup2(void*)
CVKRemote::SetSetup2(void*)
CVKRemote::GetTable(void*, unsigned int, int*)
CVKRemote::SetTable(TALOREN::VK_STDTABLESETSECTION*, TALOREN::VK_STDEXTABLESETSECTION*)
CVKRemote::GetProgram(TALOREN::VK_STDPROGRAMSETSECTION*)
CVKRemote::SetProgram(TALOREN::VK_STDPROGRAMSETSECTION*)
CVKRemote::GetMonDataHead(unsigned char*, unsigned int*)
CVKRemote::GetMonDataBody(unsigned char*, unsigned int*)
CVKRemote::GetMonDataBody2(unsigned int*)
CVKRemote::GetBertData(unsigned char*, unsigned int*)
CVKRemote::GetDateTime(_VK_SYSTEMTIME*)
CVKRemote::SetDateTime(_VK_SYSTEMTIME*)
CVKRemote::SetElement(unsigned char*, int, unsigned char const**)
CVKRemote::ReadXB8GSetupSection(ZEN1::VK_ANASETUPSECTION*, unsigned char const*)
CVKRemote::ReadXB9XESetupSection(XB9X::VK_ANASETUPSECTION*, unsigned char const*)
CVKRemote::ReadXB9RSetupSection(ZEN1RT::VK_ANASETUPSECTION*, unsigned char const*)
CVKRemote::ReadXB5TSetupSection(XB5T::VK_ANASETUPSECTION*, unsigned char const*)
CVKRemote::ReadXB6FSetupSection(XB6F::VK_ANASETUPSECTION*, unsigned char const*)
CVKRemote::OnRequestComplete(long, VKREMOTE_REQUEST*)
CVKRemote::OnProgressChanged(long, VKREMOTE_REQUEST*, unsigned int, unsigned int)
CVKRemote::OnConnectionStateChanged(long, int)
CVKRemote::OnConnectionAborted(long, int)
CVKRemote::OnCheckModel(long, VKREMOTE_MODELINFO const*)
CVKRemote::OnModelChanged(long, VKREMOTE_MODELINFO const*)
CVKRemote::OnAnalyzerStateChanged(long, unsigned int)
CVKRemote::OnKeyin(long, unsigned int)
CVKRemote::OnScreenUpdated(long)
CVKRemote::OnMonHeaderReceived(long, unsigned long, void const*, unsigned long)
CVKRemote::OnMonDataReceived(long, unsigned short, void const*, unsigned long)
CVKRemote::OnMonTimeReceived(long, void const*, unsigned long)
CVKRemote::OnGetBlock(long, VKREMOTE_REQUEST*, unsigned long, void const*, unsigned long*)
CVKRemote::OnSetBlock(long, VKREMOTE_REQUEST*, unsigned long, void*, unsigned long*)
CVKRemote::OnIntFrameReceived(long, unsigned int, void const*, unsigned long)
CVKRemote::OnDebugFrameReceived(long, void const*, unsigned long)
CVKRemote::OnDiagFrameReceived(long, void const*, unsigned long)
LIST

# The wrapper's private helpers end in an underscore (LOG_OUTPUT_ is the trace hook's own name).
leaked=$(printf '%s\n' "$demangled" | grep -E '^CVKRemote::[A-Za-z]*_\(' | grep -v '^CVKRemote::LOG_OUTPUT_(')
if [ -n "$leaked" ]; then
    echo "private helpers exported:"
    printf '%s\n' "$leaked"
    status=1
fi
# Functions with plain names must not also appear mangled.
mangled=$(printf '%s\n' "$demangled" | grep -E '^(VKConnect|VKDisconnect|VKGetDllVersion|VKGetRunStatus|VKGetState|IsIpAddress2|ToUpperString)\(')
if [ -n "$mangled" ]; then
    echo "plain functions exported with C++ names:"
    printf '%s\n' "$mangled"
    status=1
fi

[ $status -eq 0 ] && echo "simple API exports of $lib are as expected"
exit $status
