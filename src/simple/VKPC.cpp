// Connection and run control of the simple API: the front functions over the wrapper object.
#include "VKPC.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "simple/CVKRemote.h"
#include "simple/VKPCSetupAccess.h"

// Turns a connect string into port settings and drives one analyzer through the object behind
// global_this_pointer, reducing its results to VK_SUCCESS or VK_FAIL. VKConnect fills g_PortOption
// before it calls Initialize and Connect, and marks the link CONNECTED last. VKStartOnline
// rewrites the function in the analyzer's setup, starts a measurement and then, like VKStop,
// watches the run bit in m_AnalyzerState. The functions that need the wrapper object test its
// pointer first, so calling them before it exists fails instead of crashing.
VKREMOTE_PORTOPTION g_PortOption = {
    sizeof(VKREMOTE_PORTOPTION),
    VKREMOTE_CONNECTIONMETHOD_SERIAL,
    "COM1",
    "",
    "",
    "",
    0xFFFFFFFFu,
    "",
    0,
    115200,
    VKREMOTE_NOPARITY,
    false,
};

namespace {

// Set to CONNECTED only at the end of a successful VKConnect and cleared by VKDisconnect.
// VKConnect refuses to run while it is CONNECTED, and VKGetState fails while it is NO_CONNECT; the
// other functions do not look at it.
CONNECTSTATE g_connecrstate = NO_CONNECT;

// Size, with the NUL, of the connect string buffer in VKConnect. VKEnumUSBDevices writes into that
// same buffer through a bare address and relies on this constant for its limit, so the two must
// stay equal.
constexpr size_t kMaxConnectString = 256;
// The poll of VKStartOnline and VKStop: 30 looks, 100 ms apart.
constexpr int kStatePolls = 30;
constexpr std::chrono::milliseconds kStatePollInterval{100};

// Every code other than VK_RESULT_NOERROR counts as failure, even one that HRESULT conventions
// would class as success.
int Result(HRESULT hr) { return hr == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL; }

// Copies a NUL-terminated text into a fixed field, cut to fit.
template <size_t N>
void CopyField(char (&dst)[N], const char* src)
{
    // The "%s" keeps percent signs in src from being read as a format. The result is
    // NUL-terminated even when cut: a 16-byte field keeps 15 characters.
    std::snprintf(dst, N, "%s", src);
}

// Chooses the path in VKStartOnline: the boards listed here have their setup section edited as raw
// bytes, all others go through VKSIMPLE::ReadSetup and WriteSetup.
bool IsBoardAnalyzer(DWORD dwExboard)
{
    switch (dwExboard) {
    case VK_EXBOARD_XB7:
    case VK_EXBOARD_XB7G:
    case VK_EXBOARD_XB7E:
    case VK_EXBOARD_XB8G:
    case VK_EXBOARD_XB9XE:
    case VK_EXBOARD_XB9R:
    case VK_EXBOARD_XB5T:
    case VK_EXBOARD_XB6F:
        return true;
    default:
        return false;
    }
}

// The display, file and function keys that these models do not have.
bool IsKeyRefused(DWORD dwModel, unsigned code)
{
    // The masks drop the low 8 bits (low 12 for the last model) before comparing, so variants that
    // differ only in those bits are treated alike.
    const bool fLimited = (dwModel & 0xFFFFFF00u) == VK_MODEL_TORRA2XR ||
                          (dwModel & 0xFFFFFF00u) == VK_MODEL_TORRA3XR || (dwModel & 0xFFFFF000u) == VK_MODEL_G_MIRRA;
    if (!fLimited)
        return false;
    switch (code) {
    case VK_REMOTE_KEY_DISPLAY:
    case VK_REMOTE_KEY_TIMECOUNT:
    case VK_REMOTE_KEY_HEXCODE:
    case VK_REMOTE_KEY_DATACODE:
    case VK_REMOTE_KEY_LOADSAVE:
    case VK_REMOTE_KEY_FIND:
    case VK_REMOTE_KEY_PRINT:
    case VK_REMOTE_KEY_SHIFTON:
    case VK_REMOTE_KEY_F1:
    case VK_REMOTE_KEY_F2:
    case VK_REMOTE_KEY_F3:
    case VK_REMOTE_KEY_F4:
    case VK_REMOTE_KEY_F5:
        return true;
    default:
        return false;
    }
}

// The mode setup sits at the same place in every layout: after the section header and the
// body's size word.
constexpr size_t kFunctionOffset = 8 + 4 + offsetof(VK_MODESETUP, eFunction);
// VKStartOnline writes the function byte through kFunctionOffset without knowing which layout it
// holds, so a layout that moves eFunction has to stop the build here.
static_assert(offsetof(TALOREN::VK_STDSETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the standard layout");
static_assert(offsetof(ZEN1RT::VK_ANASETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the ZEN1RT layout");
static_assert(offsetof(NEMORA::VK_NEMORASETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the NEMORA layout");
static_assert(offsetof(XB7G::VK_ANASETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the XB7G layout");
static_assert(offsetof(XB7E::VK_ANASETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the XB7E layout");
// Also covers XB9X, XB5T and XB6F: they derive from the same VK_LANSETUP template, and ModeSetup
// stands ahead of the elements whose sizes differ.
static_assert(offsetof(ZEN1::VK_ANASETUPSECTION, Body.ModeSetup.eFunction) == kFunctionOffset,
              "function of the LAN-type exchangeable layouts");

// Room for the largest setup section of any layout.
union AnySetupSection {
    // GetSetup2 is handed only an address, with no size, so a layout added to the raw path needs a
    // member here.
    TALOREN::VK_STDSETUPSECTION std;
    NEMORA::VK_NEMORASETUPSECTION nemora;
    XB7G::VK_ANASETUPSECTION xb7g;
    XB7E::VK_ANASETUPSECTION xb7e;
    ZEN1::VK_ANASETUPSECTION zen1;
    XB9X::VK_ANASETUPSECTION xb9x;
    ZEN1RT::VK_ANASETUPSECTION zen1rt;
    XB5T::VK_ANASETUPSECTION xb5t;
    XB6F::VK_ANASETUPSECTION xb6f;
};

// Waits until the reported run bit equals fRunning; the first look comes before any sleep.
int PollRunState(bool fRunning)
{
    // The longest wait is about 3 seconds (30 sleeps of 100 ms). The loop only reads the stored
    // state, which has to be updated from elsewhere.
    for (int i = 0; i < kStatePolls; ++i) {
        const bool fNow = (global_this_pointer->m_AnalyzerState.load() & VKREMOTE_SYSTEMSTATE_RUN) != 0;
        if (fNow == fRunning)
            return VK_SUCCESS;
        std::this_thread::sleep_for(kStatePollInterval);
    }
    return VK_FAIL;
}

}  // namespace

VK_EXTERN_C VK_EXPORT int VKGetDllVersion(short* version)
{
    if (version == nullptr)
        return VK_FAIL;
    *version = VK_DLL_VERSION;
    return VK_SUCCESS;
}

VK_EXTERN_C VK_EXPORT char* ToUpperString(char* s)
{
    if (s == nullptr)
        return s;
    // The cast to unsigned char matters because toupper is undefined for the negative values a
    // signed char can hold.
    for (char* c = s; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return s;
}

VK_EXTERN_C VK_EXPORT BOOL IsIpAddress2(char* str, char* portstr)
{
    if (str == nullptr || portstr == nullptr || str[0] == '\0')
        return FALSE;
    char* colon = std::strchr(str, ':');
    if (colon != nullptr) {
        // Text without digits gives 0, and an overflowing number saturates at the limits of long,
        // so both fail the range test below.
        const long port = std::strtol(colon + 1, nullptr, 10);
        // atoi semantics: leading digits only; "+5" and " 5" are accepted by both.
        if (port < 1 || port > 65535)
            return FALSE;
        std::snprintf(portstr, 8, "%d", static_cast<int>(port));
        *colon = '\0';
    } else {
        std::snprintf(portstr, 8, "%s", "10101");
    }
    // Only digits and exactly three dots pass; the size of each number is not checked. A plain
    // serial number such as "12345678" has no dots, which lets VKConnect go on to its USB case.
    int dots = 0;
    for (const char* c = str; *c != '\0'; ++c) {
        if (*c == '.')
            ++dots;
        else if (*c < '0' || *c > '9')
            return FALSE;
    }
    return dots == 3 ? TRUE : FALSE;
}

VK_EXPORT VK_BOOL VKEnumUSBDevices(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* pDeviceInfo, VK_INTPTR lParam)
{
    // lParam carries the address of the caller's text buffer. Each call that has a serial number
    // overwrites what was there.
    if (pDeviceInfo != nullptr && pDeviceInfo->pszSerialNumber != nullptr && lParam != 0)
        std::snprintf(reinterpret_cast<char*>(lParam), kMaxConnectString, "%s", pDeviceInfo->pszSerialNumber);
    return false;
}

VK_EXTERN_C VK_EXPORT int VKConnect(char* tmp)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || tmp == nullptr || g_connecrstate == CONNECTED)
        return VK_FAIL;
    if (strnlen(tmp, kMaxConnectString) >= kMaxConnectString)
        return VK_FAIL;
    // Work on a copy, since ToUpperString, IsIpAddress2 and the USB enumeration all write into the
    // text. The length test above ensures that the copy is not cut.
    char com[kMaxConnectString];
    std::snprintf(com, sizeof com, "%s", tmp);
    char portstr[8] = "";
    // Has to come before the COM test, whose ToUpperString rewrites com: "/dev/ttyS0" would
    // otherwise be stored in upper case and name a different path.
    if (std::strncmp(com + 1, "dev", 3) == 0 && com[0] != '\0') {
        g_PortOption.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
        CopyField(g_PortOption.ComPortName, com);
    } else if (std::strncmp(ToUpperString(com), "COM", 3) == 0) {
        g_PortOption.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
        CopyField(g_PortOption.ComPortName, com);
    } else if (IsIpAddress2(com, portstr)) {
        g_PortOption.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        CopyField(g_PortOption.HostName, com);
        CopyField(g_PortOption.SerialService, portstr);
    } else {
        // An empty string asks for a USB device found by enumeration. If none supplies a serial
        // number, com stays empty, atoi gives 0 and the call fails.
        if (com[0] == '\0')
            VKRemote_EnumUSBDevices(0xFFFFFFFFu, &VKEnumUSBDevices, reinterpret_cast<VK_INTPTR>(com));
        if (std::atoi(com) == 0)
            return VK_FAIL;
        // The field holds 15 characters; a longer number would name a different device.
        if (std::strlen(com) >= sizeof g_PortOption.SerialNumber)
            return VK_FAIL;
        g_PortOption.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_USB;
        CopyField(g_PortOption.SerialNumber, com);
    }
    if (p->Initialize() != VK_RESULT_NOERROR || p->Connect() != VK_RESULT_NOERROR)
        return VK_FAIL;
    BOOL fRunning = FALSE;
    // If the state can't be read the link is closed again, in step with g_connecrstate, which
    // still says NO_CONNECT.
    if (p->GetMeasuringState(&fRunning) != VK_RESULT_NOERROR) {
        p->Disconnect();
        return VK_FAIL;
    }
    if (fRunning)
        p->StopMeasure();
    g_connecrstate = CONNECTED;
    return VK_SUCCESS;
}

VK_EXTERN_C VK_EXPORT int VKDisconnect(void)
{
    // Cleared before anything can fail, so VKConnect may be tried again even after an unsuccessful
    // Disconnect.
    g_connecrstate = NO_CONNECT;
    if (global_this_pointer == nullptr)
        return VK_FAIL;
    return Result(global_this_pointer->Disconnect());
}

VK_EXTERN_C VK_EXPORT int VKStartOnline(void)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr)
        return VK_FAIL;
    AnySetupSection setup;
    if (IsBoardAnalyzer(p->m_ModelSelection.dwExboard)) {
        if (p->GetSetup2(&setup) != VK_RESULT_NOERROR)
            return VK_FAIL;
        // Only this byte changes; the rest of the section goes back as it was read.
        reinterpret_cast<BYTE*>(&setup)[kFunctionOffset] = static_cast<BYTE>(VK_FUNCTION_ONLINE);
        if (p->SetSetup2(&setup) != VK_RESULT_NOERROR)
            return VK_FAIL;
    } else {
        // Read as the setup functions read it, so that what the standard reader leaves out
        // (the MODBUS and PROFIBUS configurations) goes back as the analyzer holds it.
        const VKSIMPLE::BoardSetup& board = VKSIMPLE::BoardSetupOf(p->m_ModelSelection.dwExboard);
        std::unique_ptr<VKSIMPLE::SetupImage> s = VKSIMPLE::NewSetupImage();
        if (!s || !VKSIMPLE::ReadSetup(board, *s))
            return VK_FAIL;
        s->Std.Body.ModeSetup.eFunction = VK_FUNCTION_ONLINE;
        if (!VKSIMPLE::WriteSetup(board, *s))
            return VK_FAIL;
    }
    if (p->StartMeasure() != VK_RESULT_NOERROR)
        return VK_FAIL;
    // A failure here means the run bit did not appear in time; the measurement that was requested
    // is not stopped.
    return PollRunState(true);
}

VK_EXTERN_C VK_EXPORT int VKStop(void)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || p->StopMeasure() != VK_RESULT_NOERROR)
        return VK_FAIL;
    return PollRunState(false);
}

VK_EXTERN_C VK_EXPORT int VKGetRunStatus(BOOL* fRun)
{
    if (global_this_pointer == nullptr || fRun == nullptr)
        return VK_FAIL;
    return Result(global_this_pointer->GetMeasuringState(fRun));
}

VK_EXPORT int VKGetStateRunning(BOOL* staterunning) { return VKGetRunStatus(staterunning); }

VK_EXTERN_C VK_EXPORT int VKGetState(unsigned long* state)
{
    if (g_connecrstate == NO_CONNECT || global_this_pointer == nullptr || state == nullptr)
        return VK_FAIL;
    // Loaded once, so that the three tests below judge the same snapshot.
    const DWORD reported = global_this_pointer->m_AnalyzerState.load();
    *state = 0;
    // Later tests overwrite earlier ones: with the run and BERT bits both set the result is
    // STATE_BERT, and BERTSYNC wins over both. With none set it stays 0.
    if (reported & VKREMOTE_SYSTEMSTATE_RUN)
        *state = STATE_RUN;
    if (reported & VKREMOTE_SYSTEMSTATE_BERT)
        *state = STATE_BERT;
    if (reported & VKREMOTE_SYSTEMSTATE_BERTSYNC)
        *state = STATE_BERTSYNC;
    return VK_SUCCESS;
}

VK_EXTERN_C VK_EXPORT int VKEmulationKey(int iCode)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || IsKeyRefused(p->m_ModelSelection.dwModel, static_cast<unsigned>(iCode)))
        return VK_FAIL;
    return Result(p->EmulationKey(static_cast<DWORD>(iCode)));
}

VK_EXTERN_C VK_EXPORT int VKGetDateTime(VK_SYSTIME* pTime)
{
    if (global_this_pointer == nullptr || pTime == nullptr)
        return VK_FAIL;
    SYSTEMTIME st{};
    const HRESULT hr = global_this_pointer->GetDateTime(&st);
    // The caller's time is left untouched when the query fails.
    if (hr == VK_RESULT_NOERROR)
        std::memcpy(pTime, &st, sizeof *pTime);
    return Result(hr);
}

VK_EXTERN_C VK_EXPORT int VKSetDateTime(VK_SYSTIME Time)
{
    if (global_this_pointer == nullptr)
        return VK_FAIL;
    SYSTEMTIME st;
    // This copies sizeof(SYSTEMTIME) bytes while VKGetDateTime copies sizeof(VK_SYSTIME), so the
    // two structures must keep the same size and field order.
    std::memcpy(&st, &Time, sizeof st);
    return Result(global_this_pointer->SetDateTime(&st));
}

VK_EXTERN_C VK_EXPORT int VKIsAbort(void)
{
    return global_this_pointer != nullptr && global_this_pointer->IsAbort() ? 1 : 0;
}
