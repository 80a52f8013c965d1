// The communication log's start and end lines of every request, with the fields each carries.
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKTimeText.h"

namespace {

// Any non-zero value counts as on.
const char* OnOff(VK_BOOL f) { return f ? "On" : "Off"; }

}  // namespace

// Writes the start line for a request passed to RemoteControl_SubmitCommand_. The result comes as
// a parameter and tells whether the command started, so a refused request is logged with its error
// code. Connection and disconnection have no case here; RemoteControl_LogProcessStart_ writes
// their start lines.
void RemoteControl_LogRequestStart_(const RemoteRequest* pRequest, VK_RESULT result)
{
    // Tested first so that a closed log costs no formatting, including the time conversion for
    // SETGMT.
    if (!RemoteLog_IsOpen())
        return;
    const VKREMOTE_REQUEST& r = pRequest->request;
    // Cast once here so that the value matches the %08x conversion in each format below.
    const unsigned res = static_cast<unsigned>(result);
    switch (r.nCode) {
    case VKREMOTE_REQUEST_KEY:
        // %04x sets a minimum width and cuts nothing off: 0x12 prints as 0x0012 and 0x12345 in
        // full.
        RemoteLog_Printf(pRequest, "Start of key emulation [Key=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.Key.dwCode), res);
        break;
    case VKREMOTE_REQUEST_MEASURE:
        // Only the wanted state is known at this point; the run state follows in the end line.
        RemoteLog_Printf(pRequest, "Start of measure command [Run=%d] (Result=0x%08x)\n", r.Measure.fRun, res);
        break;
    case VKREMOTE_REQUEST_GETBLOCK:
        // The controller's own screen fetches are submitted as GETBLOCK too, so they appear here
        // beside the application's, with the VRAM or compressed VRAM item code.
        RemoteLog_Printf(pRequest, "Start of get block command [Item=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.GetBlock.dwItem), res);
        break;
    case VKREMOTE_REQUEST_SETBLOCK:
        RemoteLog_Printf(pRequest, "Start of set block command [Item=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.SetBlock.dwItem), res);
        break;
    case VKREMOTE_REQUEST_GETDATETIME:
        // The time is what the request is to bring back, so only the end line shows it.
        RemoteLog_Printf(pRequest, "Start of get date/time (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_SETDATETIME: {
        // The braces limit the scope of t, since C++ does not let a switch jump past its
        // initialisation into a later case.
        const VK_SYSTEMTIME& t = r.DateTime.stTime;
        // The padding keeps the fields at a fixed width: 5 March 2024, 7:08:09 and 45 ms prints as
        // 2024-03-05 07:08:09.045.
        RemoteLog_Printf(pRequest, "Start of set date/time [%04d-%02d-%02d %02d:%02d:%02d.%03d] (Result=0x%08x)\n",
                         t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, res);
        break;
    }
    case VKREMOTE_REQUEST_GETDWORD:
        RemoteLog_Printf(pRequest, "Start of get DWORD value [Item=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.DWordValue.dwItem), res);
        break;
    case VKREMOTE_REQUEST_SETDWORD:
        // Shows the value to be written; the value read back can only appear in the end line.
        RemoteLog_Printf(pRequest, "Start of set DWORD value [Item=0x%04x Set=0x%08x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.DWordValue.dwItem), static_cast<unsigned>(r.DWordValue.dwSet), res);
        break;
    case VKREMOTE_REQUEST_SETINTERFACE: {
        // Viewed as unsigned bytes and printed in memory order. Through a signed char, 0xF0 would
        // be sign-extended and print as fffffff0.
        const auto* v = reinterpret_cast<const unsigned char*>(r.InterfaceValue.Values);
        RemoteLog_Printf(pRequest, "Start of set interface [%02x %02x %02x %02x %02x %02x %02x %02x] (Result=0x%08x)\n",
                         v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], res);
        break;
    }
    case VKREMOTE_REQUEST_KEYEX:
        RemoteLog_Printf(pRequest, "Start of extended key emulation [Key=0x%04x %s] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.KeyEx.dwCode), OnOff(r.KeyEx.fKeyOn), res);
        break;
    case VKREMOTE_REQUEST_DEBUGDATA:
        // Names the type only; the data itself stays out of the log.
        RemoteLog_Printf(pRequest, "Start of send debug data [Type=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.DebugData.dwType), res);
        break;
    case VKREMOTE_REQUEST_DEBUGSTRING:
        // The string's text is not logged either.
        RemoteLog_Printf(pRequest, "Start of send debug string (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_GETDATA:
        // Only the size of the caller's buffer is given, because the size of the data is known
        // after the answer. The casts make the sizes match %lu whatever their declared type.
        RemoteLog_Printf(pRequest, "Start of get data [Item=0x%04x BufferSize=%lu] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.SetGetData.dwItem),
                         static_cast<unsigned long>(r.SetGetData.cbBufferSize), res);
        break;
    case VKREMOTE_REQUEST_SETDATA:
        // Here the data comes from the caller, so its size can be logged beside the buffer's from
        // the start.
        RemoteLog_Printf(pRequest, "Start of set data [Item=0x%04x BufferSize=%lu DataSize=%lu] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.SetGetData.dwItem),
                         static_cast<unsigned long>(r.SetGetData.cbBufferSize),
                         static_cast<unsigned long>(r.SetGetData.cbDataSize), res);
        break;
    case VKREMOTE_REQUEST_REBOOT:
        // A null argument prints as an empty string, as %s must not be given a null pointer. The
        // precision limits a long argument to its first 256 characters.
        RemoteLog_Printf(pRequest, "Start of reboot process [Arg=%.256s] (Result=0x%08x)\n",
                         r.Reboot.pArg != nullptr ? r.Reboot.pArg : "", res);
        break;
    case VKREMOTE_REQUEST_GETLASTRESULT:
        RemoteLog_Printf(pRequest, "Start of get last-result (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_TOUCH:
        // The position is printed as signed numbers, so negative coordinates stay readable.
        RemoteLog_Printf(pRequest, "Start of touch notify [Notify=%d Id=%d x=%d y=%d] (Result=0x%08x)\n",
                         r.Touch.iNotify, r.Touch.iId, r.Touch.iPosX, r.Touch.iPosY, res);
        break;
    case VKREMOTE_REQUEST_FULLKEY:
        RemoteLog_Printf(pRequest, "Start of full key emulation [Key=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.FullKey.dwCode), res);
        break;
    case VKREMOTE_REQUEST_GETGMT:
        // Carries no time, for the same reason as the date/time query above.
        RemoteLog_Printf(pRequest, "Start of get GMT (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_SETGMT: {
        // Holds the readable form of the seconds, which is printed in brackets after the raw
        // number.
        char text[64];
        UnixTimeToText(text, sizeof(text), static_cast<int64_t>(r.Gmt.qwSeconds));
        // The nine-digit padding makes the nanoseconds a true decimal fraction: 5 prints as
        // .000000005, where plain %d would give .5.
        RemoteLog_Printf(pRequest, "Start of set GMT [%llu(%s).%09d] (Result=0x%08x)\n",
                         static_cast<unsigned long long>(r.Gmt.qwSeconds), text, r.Gmt.iNanoseconds, res);
        break;
    }
    // A code without a case leaves no start line.
    default:
        break;
    }
}

// Writes the start lines that RemoteControl_LogRequestStart_ does not cover. They are logged under
// the controller's pointer instead of a request's, and any code other than CONNECT is reported as
// a disconnection.
void RemoteControl_LogProcessStart_(RemoteControl* p, int code, VK_RESULT result)
{
    if (code == VKREMOTE_REQUEST_CONNECT)
        RemoteLog_Printf(p, "Start of connection process (Result=0x%08x)\n", static_cast<unsigned>(result));
    else
        RemoteLog_Printf(p, "Start of disconnection process (Result=0x%08x)\n", static_cast<unsigned>(result));
}

// Writes the line that closes a request, taking the result from the record itself.
// RemoteControl_SubmitCommand_ sets that result to INCOMPLETE before the start, so the final one
// must be stored before this call. The caller must still hold a reference, as the fields are read
// from the object; a null request is ignored.
void RemoteControl_LogRequestEnd_(const RemoteRequest* pRequest)
{
    if (pRequest == nullptr || !RemoteLog_IsOpen())
        return;
    const VKREMOTE_REQUEST& r = pRequest->request;
    const unsigned res = static_cast<unsigned>(r.vkResult);
    switch (r.nCode) {
    // Unlike the start lines, the end lines of connection and disconnection are written here and
    // carry the request's pointer.
    case VKREMOTE_REQUEST_CONNECT:
        RemoteLog_Printf(pRequest, "End of connection process (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_DISCONNECT:
        RemoteLog_Printf(pRequest, "End of disconnection process (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_KEY:
        RemoteLog_Printf(pRequest, "End of key emulation [Key=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.Key.dwCode), res);
        break;
    case VKREMOTE_REQUEST_MEASURE:
        // Repeats the wanted state beside the reported one, so the two can be compared in one
        // line.
        RemoteLog_Printf(pRequest, "End of measure command [Run=%d RunState=%d] (Result=0x%08x)\n", r.Measure.fRun,
                         r.Measure.iRunState, res);
        break;
    case VKREMOTE_REQUEST_GETBLOCK:
        // Gives the item and the result, but not the number of bytes received.
        RemoteLog_Printf(pRequest, "End of get block command [Item=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.GetBlock.dwItem), res);
        break;
    case VKREMOTE_REQUEST_SETBLOCK:
        RemoteLog_Printf(pRequest, "End of set block command [Item=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.SetBlock.dwItem), res);
        break;
    case VKREMOTE_REQUEST_GETDATETIME:
    case VKREMOTE_REQUEST_SETDATETIME: {
        const VK_SYSTEMTIME& t = r.DateTime.stTime;
        // Both formats share one argument list, so they must keep the same conversions in the same
        // order; a field added to one has to be added to the other.
        RemoteLog_Printf(pRequest,
                         r.nCode == VKREMOTE_REQUEST_GETDATETIME
                             ? "End of get date/time [%04d-%02d-%02d %02d:%02d:%02d.%03d] (Result=0x%08x)\n"
                             : "End of set date/time [%04d-%02d-%02d %02d:%02d:%02d.%03d] (Result=0x%08x)\n",
                         t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, res);
        break;
    }
    case VKREMOTE_REQUEST_GETDWORD:
        // dwGet is printed only when fValid says it holds a value; otherwise the word Invalid
        // takes its place.
        if (r.DWordValue.fValid)
            RemoteLog_Printf(pRequest, "End of get DWORD value [Item=0x%04x Get=0x%08x] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.DWordValue.dwItem), static_cast<unsigned>(r.DWordValue.dwGet),
                             res);
        else
            RemoteLog_Printf(pRequest, "End of get DWORD value [Item=0x%04x Invalid] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.DWordValue.dwItem), res);
        break;
    case VKREMOTE_REQUEST_SETDWORD:
        // A valid answer shows the written and the returned value side by side, so a difference
        // between them is visible.
        if (r.DWordValue.fValid)
            RemoteLog_Printf(pRequest, "End of set DWORD value [Item=0x%04x Set=0x%08x Get=0x%08x] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.DWordValue.dwItem), static_cast<unsigned>(r.DWordValue.dwSet),
                             static_cast<unsigned>(r.DWordValue.dwGet), res);
        else
            RemoteLog_Printf(pRequest, "End of set DWORD value [Item=0x%04x Set=0x%08x Invalid] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.DWordValue.dwItem), static_cast<unsigned>(r.DWordValue.dwSet),
                             res);
        break;
    case VKREMOTE_REQUEST_SETINTERFACE: {
        // The bytes are read again from the record, so the line shows what it holds at the end of
        // the request.
        const auto* v = reinterpret_cast<const unsigned char*>(r.InterfaceValue.Values);
        RemoteLog_Printf(pRequest, "End of set interface [%02x %02x %02x %02x %02x %02x %02x %02x] (Result=0x%08x)\n",
                         v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], res);
        break;
    }
    case VKREMOTE_REQUEST_KEYEX:
        RemoteLog_Printf(pRequest, "End of extended key emulation [Key=0x%04x %s] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.KeyEx.dwCode), OnOff(r.KeyEx.fKeyOn), res);
        break;
    case VKREMOTE_REQUEST_DEBUGDATA:
        RemoteLog_Printf(pRequest, "End of send debug data [Type=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.DebugData.dwType), res);
        break;
    case VKREMOTE_REQUEST_DEBUGSTRING:
        RemoteLog_Printf(pRequest, "End of send debug string (Result=0x%08x)\n", res);
        break;
    case VKREMOTE_REQUEST_GETDATA:
        // The data size is printed only for a valid answer, for example BufferSize=256
        // DataSize=40; without one the buffer size stands alone.
        if (r.SetGetData.fValid)
            RemoteLog_Printf(pRequest, "End of get data [Item=0x%04x BufferSize=%lu DataSize=%lu] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.SetGetData.dwItem),
                             static_cast<unsigned long>(r.SetGetData.cbBufferSize),
                             static_cast<unsigned long>(r.SetGetData.cbDataSize), res);
        else
            RemoteLog_Printf(pRequest, "End of get data [Item=0x%04x BufferSize=%lu Invalid] (Result=0x%08x)\n",
                             static_cast<unsigned>(r.SetGetData.dwItem),
                             static_cast<unsigned long>(r.SetGetData.cbBufferSize), res);
        break;
    case VKREMOTE_REQUEST_SETDATA:
        // The size comes from the caller and is printed either way; an invalid answer only adds a
        // word. The two formats therefore take the same arguments.
        RemoteLog_Printf(
            pRequest,
            r.SetGetData.fValid ? "End of set data [Item=0x%04x BufferSize=%lu DataSize=%lu] (Result=0x%08x)\n"
                                : "End of set data [Item=0x%04x BufferSize=%lu DataSize=%lu Invalid] (Result=0x%08x)\n",
            static_cast<unsigned>(r.SetGetData.dwItem), static_cast<unsigned long>(r.SetGetData.cbBufferSize),
            static_cast<unsigned long>(r.SetGetData.cbDataSize), res);
        break;
    case VKREMOTE_REQUEST_REBOOT:
        // pArg is read a second time here, so the caller's string has to stay in place until the
        // request has ended.
        RemoteLog_Printf(pRequest, "End of reboot process [Arg=%.256s] (Request=0x%08x)\n",
                         r.Reboot.pArg != nullptr ? r.Reboot.pArg : "", res);
        break;
    case VKREMOTE_REQUEST_GETLASTRESULT:
        // The returned pair is printed even when it is marked Invalid, so the word in front
        // decides whether it means anything. The last number is the outcome of the request itself.
        RemoteLog_Printf(pRequest, "End of get last-result [%s %d 0x%08x] (Result=0x%08x)\n",
                         r.GetLastResult.fValid ? "Valid" : "Invalid", r.GetLastResult.iResult,
                         static_cast<unsigned>(r.GetLastResult.dwOption), res);
        break;
    case VKREMOTE_REQUEST_TOUCH:
        RemoteLog_Printf(pRequest, "End of touch notify [Notify=%d Id=%d x=%d y=%d] (Result=0x%08x)\n", r.Touch.iNotify,
                         r.Touch.iId, r.Touch.iPosX, r.Touch.iPosY, res);
        break;
    case VKREMOTE_REQUEST_FULLKEY:
        RemoteLog_Printf(pRequest, "End of full key emulation [Key=0x%04x] (Result=0x%08x)\n",
                         static_cast<unsigned>(r.FullKey.dwCode), res);
        break;
    case VKREMOTE_REQUEST_GETGMT:
    case VKREMOTE_REQUEST_SETGMT: {
        char text[64];
        UnixTimeToText(text, sizeof(text), static_cast<int64_t>(r.Gmt.qwSeconds));
        // The get and set formats differ only in their wording and share the arguments, the
        // converted time included.
        RemoteLog_Printf(pRequest,
                         r.nCode == VKREMOTE_REQUEST_GETGMT ? "End of get GMT [%llu(%s).%09d] (Result=0x%08x)\n"
                                                            : "End of set GMT [%llu(%s).%09d] (Result=0x%08x)\n",
                         static_cast<unsigned long long>(r.Gmt.qwSeconds), text, r.Gmt.iNanoseconds, res);
        break;
    }
    // A code without a case ends without a line.
    default:
        break;
    }
}
