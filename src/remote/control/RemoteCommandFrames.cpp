// The frames of the requests other than block transfers: building each request's frame on a
// V1 or V2 link, reading its answer, and the command steps that sends, answers and time-outs
// drive; block transfers are dispatched to their own source.
#include <cstdio>
#include <cstring>

#include "VKDef.h"
#include "remote/control/RemoteCommandPrivate.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteModelInfo.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKErrors.h"
#include "remote/port/RemoteFrame.h"

namespace {

// Five header bytes precede the data in a debug data frame, so the largest one is 5 + 1019 = 1024
// bytes.
constexpr size_t kDebugDataMax = 1019;
// Three header bytes precede the text in a debug string frame, so the largest one is again 3 +
// 1021 = 1024 bytes.
constexpr size_t kDebugStringMax = 1021;
constexpr size_t kRebootArgMax = 256;
// Size of the build buffer in StartV2. It must stay above the largest frame built there, the 1024
// bytes of a full debug frame; a raised limit above needs a raised size here.
constexpr size_t kFrameMax = 1032;

// The fewest bytes that hold v, low byte first.
size_t PutValue(VK_BYTE* p, VK_DWORD v)
{
    // Zero still takes one byte. 0x1234 gives n = 2 and the bytes 34 12; from 0x1000000 on it
    // takes four, so callers must leave room for four bytes.
    size_t n = v < 0x100u ? 1 : v < 0x10000u ? 2 : v < 0x1000000u ? 3 : 4;
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<VK_BYTE>(v >> (8 * i));
    return n;
}

// Operation character of the answer a code waits for; 0 for codes that get none.
VK_BYTE AnswerOperation(int code)
{
    // The character is compared with the second byte of an answer in RemoteCommand_HandleFrame_. A
    // code that falls to the default is refused there, so a new request that expects an accept or
    // reject answer must be added to one of the two groups.
    switch (code) {
    case VKREMOTE_REQUEST_GETDATETIME:
    case VKREMOTE_REQUEST_GETDWORD:
    case VKREMOTE_REQUEST_GETDATA:
    case VKREMOTE_REQUEST_GETLASTRESULT:
    case VKREMOTE_REQUEST_GETGMT:
        return REMOTEIO_OP_ASK;
    case VKREMOTE_REQUEST_MEASURE:
    case VKREMOTE_REQUEST_SETDATETIME:
    case VKREMOTE_REQUEST_SETDWORD:
    case VKREMOTE_REQUEST_SETINTERFACE:
    case VKREMOTE_REQUEST_SETDATA:
    case VKREMOTE_REQUEST_SETGMT:
        return REMOTEIO_OP_SET;
    default:
        return 0;
    }
}

// True for a stop request on one of three models at exactly version 0x00200000. Such a stop goes
// out as stop keys instead of a set frame, and its end is told by the frames sent, so StartV2,
// RemoteCommand_HandleFrame_ and RemoteCommand_HandleSent_ must agree on this test.
bool IsSpecialMeasure(const RemoteControl* pControl, const VKREMOTE_REQUEST& r) VK_REQUIRES(pControl->csControl)
{
    const VK_DWORD model = pControl->modelInfo.dwModel;
    return r.nCode == VKREMOTE_REQUEST_MEASURE && !r.Measure.fRun &&
           (model == VK_MODEL_OSKD || model == VK_MODEL_OSKAA || model == VK_MODEL_OSKBA) &&
           pControl->modelInfo.dwVersion == 0x00200000u;
}

VK_RESULT SendV2(RemoteCommand* pCommand, const VK_BYTE* pBytes, size_t cbBytes)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    return RemoteIo_SendV2Frame(pCommand->pIo, RemoteCommand_SendContext_(pCommand), pBytes, cbBytes);
}

// Request frame [type, placeholder, new frame id, operation, item]; 6 bytes.
size_t BuildRequest(RemoteCommand* pCommand, VK_BYTE* f, VK_BYTE op, VK_DWORD item)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    // The id is kept in the command because RemoteCommand_HandleFrame_ accepts an answer only when
    // its first byte repeats it.
    pCommand->bFrameId = RemoteControl_GenerateFrameId(pCommand->pOwner);
    f[0] = REMOTEIO_TYPE_REQUEST;
    f[1] = 0;
    f[2] = pCommand->bFrameId;
    f[3] = op;
    RemoteBytes_Write16(f + 4, item);
    return 6;
}

size_t BuildAsk(RemoteCommand* pCommand, VK_BYTE* f, VK_DWORD item) VK_REQUIRES(pCommand->pOwner->csControl)
{
    return BuildRequest(pCommand, f, REMOTEIO_OP_ASK, item);
}

// A set frame header; the caller appends the value and its length lands at byte 6.
size_t BuildSet(RemoteCommand* pCommand, VK_BYTE* f, VK_DWORD item, size_t cbValue)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    const size_t n = BuildRequest(pCommand, f, REMOTEIO_OP_SET, item);
    // One byte holds the length, so cbValue must not pass 255. SETDATA checks that itself, the
    // interface request is bounded by its array, and the other callers pass small fixed or
    // computed lengths.
    f[n] = static_cast<VK_BYTE>(cbValue);
    return n + 1;
}

// Builds the four header bytes of a notification. It carries no frame id, so there is nothing to
// match an answer with; the requests that use it end when the frame has been sent.
size_t BuildEvent(VK_BYTE* f, VK_DWORD item)
{
    f[0] = REMOTEIO_TYPE_NOTIFY;
    f[1] = 0;
    RemoteBytes_Write16(f + 2, item);
    return 4;
}

VK_RESULT SendStopKey(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    // Exactly enough for the four header bytes and the longest value PutValue can write.
    VK_BYTE f[8];
    size_t n = BuildEvent(f, VKREMOTE_ITEMCODE_KEY);
    n += PutValue(f + n, VKREMOTE_KEYCODE_STOP);
    return SendV2(pCommand, f, n);
}

// Starts a request on a V1 link, where just keys and run/stop can be expressed, as short text
// commands. Unlike on V2, a key waits for an answer here too, since the acknowledgement codes are
// what ends the command.
VK_RESULT StartV1(RemoteCommand* pCommand, VKREMOTE_REQUEST& r) VK_REQUIRES(pCommand->pOwner->csControl)
{
    char text[8];
    switch (r.nCode) {
    case VKREMOTE_REQUEST_KEY:
        // The command has room for two hexadecimal digits, so a larger key code is refused rather
        // than cut. Code 0x21 becomes "K21", the same text that a run request sends.
        if (r.Key.dwCode > 0xFFu)
            return VK_RESULT_UNSUPPORTEDREMOTE;
        std::snprintf(text, sizeof(text), "K%02X", static_cast<unsigned>(r.Key.dwCode));
        break;
    case VKREMOTE_REQUEST_MEASURE:
        std::snprintf(text, sizeof(text), "%s", r.Measure.fRun ? "K21" : "K22");
        break;
    default:
        return VK_RESULT_UNSUPPORTEDREMOTE;
    }
    pCommand->nStep = RCMD_STEP_WAITANSWER;
    return RemoteIo_SendV1Command(pCommand->pIo, RemoteCommand_SendContext_(pCommand), text);
}

// Builds the frame of one request in a local buffer, picks the step that will end it, and sends.
// Requests with an answer keep WAITANSWER; notifications and debug frames switch to WAITSENT. A
// failure return needs no clean-up here, because RemoteCommand_Start puts the command back to
// idle.
VK_RESULT StartV2(RemoteCommand* pCommand, VKREMOTE_REQUEST& r) VK_REQUIRES(pCommand->pOwner->csControl)
{
    VK_BYTE f[kFrameMax];
    size_t n = 0;
    int step = RCMD_STEP_WAITANSWER;
    switch (r.nCode) {
    case VKREMOTE_REQUEST_KEY:
        n = BuildEvent(f, VKREMOTE_ITEMCODE_KEY);
        n += PutValue(f + n, r.Key.dwCode);
        step = RCMD_STEP_WAITSENT;
        break;
    case VKREMOTE_REQUEST_MEASURE:
        // First of three stop keys. WAITANSWER stands here for "first key on its way";
        // RemoteCommand_HandleSent_ sends the other two.
        if (IsSpecialMeasure(pCommand->pOwner, r)) {
            pCommand->nStep = RCMD_STEP_WAITANSWER;
            return SendStopKey(pCommand);
        }
        // Run and stop differ in length as well as in value: run carries the two bytes 01 80, stop
        // the single byte 00.
        if (r.Measure.fRun) {
            n = BuildSet(pCommand, f, VKREMOTE_ITEMCODE_RUNSTOP, 2);
            f[n++] = 0x01;
            f[n++] = 0x80;
        } else {
            n = BuildSet(pCommand, f, VKREMOTE_ITEMCODE_RUNSTOP, 1);
            f[n++] = 0x00;
        }
        break;
    case VKREMOTE_REQUEST_GETDATETIME:
        n = BuildAsk(pCommand, f, VKREMOTE_ITEMCODE_REALTIMECLOCK);
        break;
    case VKREMOTE_REQUEST_SETDATETIME: {
        const VK_SYSTEMTIME& t = r.DateTime.stTime;
        n = BuildSet(pCommand, f, VKREMOTE_ITEMCODE_REALTIMECLOCK, 8);
        // The clock value has hundredths of a second in one byte: 987 ms is sent as 98, and
        // ReadDateTime turns 98 back into 980 ms. Six single bytes and the two of the year make up
        // the announced length of 8.
        f[n++] = static_cast<VK_BYTE>(t.wMilliseconds / 10);
        f[n++] = static_cast<VK_BYTE>(t.wSecond);
        f[n++] = static_cast<VK_BYTE>(t.wMinute);
        f[n++] = static_cast<VK_BYTE>(t.wHour);
        f[n++] = static_cast<VK_BYTE>(t.wDay);
        f[n++] = static_cast<VK_BYTE>(t.wMonth);
        RemoteBytes_Write16(f + n, t.wYear);
        n += 2;
        break;
    }
    case VKREMOTE_REQUEST_GETDWORD:
        n = BuildAsk(pCommand, f, r.DWordValue.dwItem);
        break;
    case VKREMOTE_REQUEST_GETDATA:
        n = BuildAsk(pCommand, f, r.SetGetData.dwItem);
        break;
    case VKREMOTE_REQUEST_SETDWORD: {
        VK_BYTE value[4];
        // The value is encoded first because its length stands before it in the frame. For 0x1234
        // the length byte is 2 and the whole frame 7 + 2 = 9 bytes.
        const size_t cb = PutValue(value, r.DWordValue.dwSet);
        n = BuildSet(pCommand, f, r.DWordValue.dwItem, cb);
        std::memcpy(f + n, value, cb);
        n += cb;
        break;
    }
    case VKREMOTE_REQUEST_SETINTERFACE:
        // Keeps the copy below inside the request's array and the length inside its byte. A larger
        // size is refused, not shortened.
        if (r.InterfaceValue.cbSize > sizeof(r.InterfaceValue.Values))
            return VK_RESULT_INVALIDARG;
        n = BuildSet(pCommand, f, VKREMOTE_ITEMCODE_INTERFACE, r.InterfaceValue.cbSize);
        std::memcpy(f + n, r.InterfaceValue.Values, r.InterfaceValue.cbSize);
        n += r.InterfaceValue.cbSize;
        break;
    case VKREMOTE_REQUEST_KEYEX:
        n = BuildEvent(f, r.KeyEx.fKeyOn ? VKREMOTE_ITEMCODE_KEYDOWN : VKREMOTE_ITEMCODE_KEYUP);
        n += PutValue(f + n, r.KeyEx.dwCode);
        step = RCMD_STEP_WAITSENT;
        break;
    case VKREMOTE_REQUEST_DEBUGDATA: {
        // Longer data is cut to the limit without an error: 2000 bytes given means 1019 sent.
        const size_t cb = r.DebugData.cbSize < kDebugDataMax ? r.DebugData.cbSize : kDebugDataMax;
        // A null pointer is accepted together with size zero, which sends the bare five-byte
        // header.
        if (cb > 0 && r.DebugData.pData == nullptr)
            return VK_RESULT_INVALIDARG;
        f[0] = REMOTEIO_TYPE_DEBUG;
        f[1] = 0x00;
        f[2] = VKREMOTE_DEBUGFRAMETYPE_DATA;
        RemoteBytes_Write16(f + 3, r.DebugData.dwType);
        if (cb > 0)
            std::memcpy(f + 5, r.DebugData.pData, cb);
        n = 5 + cb;
        step = RCMD_STEP_WAITSENT;
        break;
    }
    case VKREMOTE_REQUEST_DEBUGSTRING: {
        if (r.DebugString.pText == nullptr)
            return VK_RESULT_INVALIDARG;
        // The text is sent without its terminator and cut at the limit; strnlen also stops there,
        // so a longer text is not read to its end.
        const size_t cb = strnlen(r.DebugString.pText, kDebugStringMax);
        f[0] = REMOTEIO_TYPE_DEBUG;
        f[1] = 0x00;
        f[2] = VKREMOTE_DEBUGFRAMETYPE_STRING;
        std::memcpy(f + 3, r.DebugString.pText, cb);
        n = 3 + cb;
        step = RCMD_STEP_WAITSENT;
        break;
    }
    case VKREMOTE_REQUEST_SETDATA:
        // 255 is the largest value the length byte can hold. A null buffer passes only with size
        // zero, and then the copy is skipped.
        if (r.SetGetData.cbDataSize > 255 || (r.SetGetData.pBuffer == nullptr && r.SetGetData.cbDataSize > 0))
            return VK_RESULT_INVALIDARG;
        n = BuildSet(pCommand, f, r.SetGetData.dwItem, r.SetGetData.cbDataSize);
        if (r.SetGetData.cbDataSize > 0)
            std::memcpy(f + n, r.SetGetData.pBuffer, r.SetGetData.cbDataSize);
        n += r.SetGetData.cbDataSize;
        break;
    case VKREMOTE_REQUEST_REBOOT: {
        if (r.Reboot.pArg == nullptr)
            return VK_RESULT_INVALIDARG;
        // Looking one byte past the limit tells an argument of exactly 256 characters, which is
        // sent, from a longer one, for which strnlen returns 257 and the request is refused.
        const size_t cb = strnlen(r.Reboot.pArg, kRebootArgMax + 1);
        if (cb > kRebootArgMax)
            return VK_RESULT_INVALIDARG;
        f[0] = REMOTEIO_TYPE_LOADER;
        f[1] = 0x00;
        std::memcpy(f + 2, r.Reboot.pArg, cb);
        n = 2 + cb;
        // The step stays WAITANSWER although this frame has no frame id: the loader's answer is
        // recognised by its type, and the sent notice moves the command on to REBOOTING.
        break;
    }
    case VKREMOTE_REQUEST_GETLASTRESULT:
        n = BuildAsk(pCommand, f, VKREMOTE_ITEMCODE_LASTRESULT);
        break;
    case VKREMOTE_REQUEST_TOUCH:
        n = BuildEvent(f, VKREMOTE_ITEMCODE_TOUCH);
        // Two single bytes and two 16-bit positions follow the header, 10 bytes in total.
        f[n++] = static_cast<VK_BYTE>(r.Touch.iNotify);
        f[n++] = static_cast<VK_BYTE>(r.Touch.iId);
        RemoteBytes_Write16(f + n, static_cast<VK_DWORD>(r.Touch.iPosX));
        RemoteBytes_Write16(f + n + 2, static_cast<VK_DWORD>(r.Touch.iPosY));
        n += 4;
        step = RCMD_STEP_WAITSENT;
        break;
    case VKREMOTE_REQUEST_FULLKEY:
        n = BuildEvent(f, VKREMOTE_ITEMCODE_FULLKEY);
        n += PutValue(f + n, r.FullKey.dwCode);
        step = RCMD_STEP_WAITSENT;
        break;
    case VKREMOTE_REQUEST_GETGMT:
        n = BuildAsk(pCommand, f, VKREMOTE_ITEMCODE_GMT);
        break;
    case VKREMOTE_REQUEST_SETGMT:
        n = BuildSet(pCommand, f, VKREMOTE_ITEMCODE_GMT, 12);
        // The 64-bit seconds go out as two halves, low half first, then the nanoseconds: 4 + 4 + 4
        // = 12 bytes, as announced. OnAnswer reads them back in the same order.
        RemoteBytes_Write32(f + n, static_cast<VK_DWORD>(r.Gmt.qwSeconds));
        RemoteBytes_Write32(f + n + 4, static_cast<VK_DWORD>(r.Gmt.qwSeconds >> 32));
        RemoteBytes_Write32(f + n + 8, static_cast<VK_DWORD>(r.Gmt.iNanoseconds));
        n += 12;
        break;
    default:
        return VK_RESULT_UNSUPPORTEDREMOTE;
    }
    // Set before sending, so the command is already in its waiting step when the frame is handed
    // to the link.
    pCommand->nStep = step;
    return SendV2(pCommand, f, n);
}

// Reverses the layout written for SETDATETIME. The caller must have made sure of eight readable
// bytes; wDayOfWeek is not part of the value and stays untouched.
void ReadDateTime(VK_SYSTEMTIME& t, const VK_BYTE* v)
{
    t.wMilliseconds = static_cast<VK_WORD>(v[0] * 10);
    t.wSecond = v[1];
    t.wMinute = v[2];
    t.wHour = v[3];
    t.wDay = v[4];
    t.wMonth = v[5];
    t.wYear = RemoteBytes_Read16(v + 6);
}

// An accepted (0x41) or refused (0x42) answer to the command's frame; ends the command.
void OnAnswer(RemoteCommand* pCommand, bool fAccepted, const VK_BYTE* p, size_t cb)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    // A refusal resets the result fields so that the application does not take old contents for an
    // answer. Set requests without a case here (date and time, interface, GMT) keep the values the
    // application filled in.
    if (!fAccepted) {
        switch (r.nCode) {
        case VKREMOTE_REQUEST_MEASURE:
            r.Measure.iRunState = -1;
            break;
        case VKREMOTE_REQUEST_GETDATETIME:
            std::memset(&r.DateTime.stTime, 0, sizeof(r.DateTime.stTime));
            break;
        case VKREMOTE_REQUEST_GETDWORD:
        case VKREMOTE_REQUEST_SETDWORD:
            r.DWordValue.fValid = VK_FALSE;
            break;
        case VKREMOTE_REQUEST_GETDATA:
        case VKREMOTE_REQUEST_SETDATA:
            r.SetGetData.fValid = VK_FALSE;
            break;
        case VKREMOTE_REQUEST_GETLASTRESULT:
            r.GetLastResult.fValid = VK_FALSE;
            r.GetLastResult.iResult = 0;
            r.GetLastResult.dwOption = 0;
            break;
        case VKREMOTE_REQUEST_GETGMT:
            r.Gmt.qwSeconds = 0;
            r.Gmt.iNanoseconds = 0;
            break;
        default:
            break;
        }
        RemoteCommand_Finish_(pCommand, VKResultFromRejectReason(p, static_cast<VK_DWORD>(cb)));
        return;
    }
    // Value bytes start at 5, after [frame id, operation, item, length]; the length byte is
    // only trusted as far as the frame goes.
    const size_t n = cb >= 5 ? p[4] : 0;
    // Value bytes really in the frame, which may be fewer or more than the length byte n claims.
    // The cases below differ in how they treat a mismatch: some refuse the answer, others use what
    // is there.
    const size_t present = cb >= 5 ? cb - 5 : 0;
    const VK_BYTE* v = p + 5;
    VK_RESULT result = VK_RESULT_NOERROR;
    switch (r.nCode) {
    case VKREMOTE_REQUEST_MEASURE:
        // The first value byte is the run state; an accepted answer without a value counts as
        // state 0.
        r.Measure.iRunState = (cb > 5 && n != 0) ? v[0] : 0;
        break;
    case VKREMOTE_REQUEST_GETDATETIME:
    case VKREMOTE_REQUEST_SETDATETIME:
        // Both the claimed and the real length must reach 8; a longer value is accepted and its
        // tail ignored. For a set request the time in the answer replaces the one that was asked
        // for.
        if (n >= 8 && present >= 8) {
            ReadDateTime(r.DateTime.stTime, v);
            // The answer has no day of the week. A get clears the field, whereas a set leaves what
            // the application wrote.
            if (r.nCode == VKREMOTE_REQUEST_GETDATETIME)
                r.DateTime.stTime.wDayOfWeek = 0;
        } else {
            result = VK_RESULT_INVALIDDATA;
        }
        break;
    case VKREMOTE_REQUEST_GETDWORD:
    case VKREMOTE_REQUEST_SETDWORD:
        // Too short to hold even a length byte. The request still ends without an error, so fValid
        // is what tells the application that there is no value.
        if (cb < 5) {
            r.DWordValue.fValid = VK_FALSE;
            r.DWordValue.dwGet = 0;
        } else {
            r.DWordValue.fValid = VK_TRUE;
            // The smaller of the two lengths bounds the read: a length byte of 4 with two bytes
            // behind it reads just those two.
            r.DWordValue.dwGet = GetItemValue(v, n < present ? n : present);
        }
        break;
    case VKREMOTE_REQUEST_SETINTERFACE:
        if (cb > 4 && n <= present) {
            r.InterfaceValue.cbSize = n;
            std::memcpy(r.InterfaceValue.Values, v, n < 16 ? n : 16);
        } else {
            result = VK_RESULT_INVALIDDATA;
        }
        break;
    case VKREMOTE_REQUEST_GETDATA:
    case VKREMOTE_REQUEST_SETDATA:
        // Stays false when the value is cut off. The result remains VK_RESULT_NOERROR even then,
        // so a caller has to look at fValid too.
        r.SetGetData.fValid = VK_FALSE;
        if (cb > 4 && n <= present) {
            r.SetGetData.fValid = VK_TRUE;
            // The full length is reported even when the buffer is smaller: a value of 100 bytes
            // with a 64-byte buffer copies 64 and reports 100, which lets the caller notice the
            // cut.
            r.SetGetData.cbDataSize = n;
            if (r.SetGetData.pBuffer != nullptr) {
                const size_t copy = n < r.SetGetData.cbBufferSize ? n : r.SetGetData.cbBufferSize;
                std::memmove(r.SetGetData.pBuffer, v, copy);
            }
        }
        break;
    case VKREMOTE_REQUEST_GETLASTRESULT:
        r.GetLastResult.fValid = VK_FALSE;
        if (cb > 4) {
            r.GetLastResult.fValid = VK_TRUE;
            if (cb > 5 && n != 0) {
                size_t copy = n < 8 ? n : 8;
                if (copy > present)
                    copy = present;
                VK_BYTE both[8];
                // The present contents are laid down first and the value copied over them, so a
                // short value replaces just its own bytes. With n = 4, iResult is taken from the
                // answer and dwOption keeps what it had.
                RemoteBytes_Write32(both, static_cast<VK_DWORD>(r.GetLastResult.iResult));
                RemoteBytes_Write32(both + 4, r.GetLastResult.dwOption);
                std::memcpy(both, v, copy);
                r.GetLastResult.iResult = static_cast<VK_INT32>(RemoteBytes_Read32(both));
                r.GetLastResult.dwOption = RemoteBytes_Read32(both + 4);
            }
        }
        break;
    case VKREMOTE_REQUEST_GETGMT:
    case VKREMOTE_REQUEST_SETGMT:
        // All twelve value bytes must be inside the frame.
        if (n > 11 && present >= 12) {
            // The upper half is widened before the shift; shifting a 32-bit value by 32 would be
            // undefined.
            r.Gmt.qwSeconds =
                static_cast<uint64_t>(RemoteBytes_Read32(v)) | (static_cast<uint64_t>(RemoteBytes_Read32(v + 4)) << 32);
            r.Gmt.iNanoseconds = static_cast<VK_INT32>(RemoteBytes_Read32(v + 8));
        } else {
            result = VK_RESULT_INVALIDDATA;
        }
        break;
    default:
        break;
    }
    RemoteCommand_Finish_(pCommand, result);
}

// Holds a reference on the command while one of its handlers runs: an application callback
// may end the command (and release it) before the handler is done with it.
struct CommandHold {
    RemoteCommand* p;
    explicit CommandHold(RemoteCommand* pCommand) : p(pCommand) { RemoteCommand_AddRef(p); }
    ~CommandHold() { RemoteCommand_Release(p); }
    // A copy would release the command a second time for one reference taken.
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;
};

}  // namespace

// Tests for the three V1 phases, so every other phase counts as V2, also one without a connection.
// RemoteCommand_Start is stricter and asks for the connected V2 phase itself.
bool RemoteCommand_IsV2_(const RemoteCommand* pCommand)
{
    const int phase = pCommand->pOwner->nPhase;
    return phase != RC_PHASE_CONNECTEDV1 && phase != RC_PHASE_V1WAITCOMMANDS && phase != RC_PHASE_V1QUIT;
}

// The application is called with the controller lock held and may call back into the controller,
// even ending this command; callers that go on using the command need a reference of their own.
void RemoteCommand_Progress_(RemoteCommand* pCommand, size_t current, size_t total)
{
    if (pCommand->pOwner->callbacks.OnProgressChanged != nullptr)
        pCommand->pOwner->callbacks.OnProgressChanged(pCommand->pOwner->callbackParam, &pCommand->pRequest->request,
                                                      static_cast<VK_DWORD>(current), static_cast<VK_DWORD>(total));
}

// Starts the attached request under the controller lock and returns once the frame is handed to
// the link. Success means the end comes later through RemoteCommand_Finish_; on failure the result
// is returned directly and no completion is reported from here.
VK_RESULT RemoteCommand_Start(RemoteCommand* pCommand)
{
    if (pCommand == nullptr || pCommand->pRequest == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKCriticalSectionLock lock(&pCommand->pOwner->csControl);
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    pCommand->bFlags = 0;
    pCommand->position = 0;
    pCommand->total = 0;
    const bool fV2 = pCommand->pOwner->nPhase == RC_PHASE_CONNECTEDV2;
    VK_RESULT result;
    // Block transfers are sorted out first, for V1 and V2 alike. The range test below then turns
    // away codes outside the known requests before a frame is built.
    if (r.nCode == VKREMOTE_REQUEST_GETBLOCK || r.nCode == VKREMOTE_REQUEST_SETBLOCK)
        result = RemoteCommand_StartBlock_(pCommand);
    else if (r.nCode < VKREMOTE_REQUEST_KEY || r.nCode > VKREMOTE_REQUEST_SETGMT)
        result = VK_RESULT_UNSUPPORTEDREMOTE;
    else if (fV2)
        result = StartV2(pCommand, r);
    else
        result = StartV1(pCommand, r);
    // StartV1 and StartV2 may already have set a step and a frame id. They are undone so that a
    // later frame or interval finds an idle command.
    if (VK_FAILED(result)) {
        pCommand->nStep = RCMD_STEP_IDLE;
        pCommand->nCountdown = 0;
        pCommand->bFrameId = REMOTECOMMAND_NO_FRAMEID;
        return result;
    }
    pCommand->nCountdown = RCMD_COUNTDOWN;
    // The reference of a running command. It is taken only after a successful start and given back
    // by RemoteCommand_Finish_, so each start that succeeds has one release.
    RemoteCommand_AddRef(pCommand);
    return VK_RESULT_NOERROR;
}

// Ends a running command once: a second call finds it idle and does nothing. The state is cleared
// before the completion is reported, since the application's callback may lead back here. The
// release comes last because it may free the command.
void RemoteCommand_Finish_(RemoteCommand* pCommand, VK_RESULT result)
{
    if (pCommand->nStep == RCMD_STEP_IDLE)
        return;
    pCommand->nStep = RCMD_STEP_IDLE;
    pCommand->nCountdown = 0;
    pCommand->bFrameId = REMOTECOMMAND_NO_FRAMEID;
    RemoteControl_RequestComplete(pCommand->pOwner, pCommand->pRequest, result);
    RemoteCommand_Release(pCommand);
}

// Offers a received frame to the command and returns true when the command took it. The checks run
// from general to specific: block transfers, reboot, V1 acknowledgements, then V2 answers matched
// by frame id and operation.
bool RemoteCommand_HandleFrame_(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    if (pCommand == nullptr || pCommand->nStep == RCMD_STEP_IDLE || pCommand->pRequest == nullptr)
        return false;
    if (pData == nullptr)
        cbData = 0;
    CommandHold hold(pCommand);
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    if (r.nCode == VKREMOTE_REQUEST_GETBLOCK || r.nCode == VKREMOTE_REQUEST_SETBLOCK)
        return RemoteCommand_BlockFrame_(pCommand, dwCode, pData, cbData);

    if (r.nCode == VKREMOTE_REQUEST_REBOOT) {
        if (dwCode != REMOTEIO_TYPE_LOADERANSWER || cbData < 1)
            return false;
        // The loader's answer may come before or after the notice that the request frame was sent,
        // so both steps are accepted. A first byte of 0 means refusal.
        if (pCommand->nStep != RCMD_STEP_WAITANSWER && pCommand->nStep != RCMD_STEP_REBOOTING)
            return false;
        RemoteCommand_Finish_(pCommand, pData[0] == 0 ? VK_RESULT_UNSUPPORTEDREMOTE : VK_RESULT_NOERROR);
        return true;
    }
    // Requests that end on sending are in WAITSENT and so take no answer at all.
    if (pCommand->nStep != RCMD_STEP_WAITANSWER)
        return false;
    if (dwCode >= REMOTEIO_CODE_V1ACK && dwCode <= REMOTEIO_CODE_V1CAN) {
        if (RemoteCommand_IsV2_(pCommand) || (r.nCode != VKREMOTE_REQUEST_KEY && r.nCode != VKREMOTE_REQUEST_MEASURE))
            return false;
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            // The V1 acknowledgement brings no run state, so the field gets the same -1 as after a
            // refusal.
            if (r.nCode == VKREMOTE_REQUEST_MEASURE)
                r.Measure.iRunState = -1;
            RemoteCommand_Finish_(pCommand, VK_RESULT_NOERROR);
        } else {
            RemoteCommand_Finish_(pCommand,
                                  dwCode == REMOTEIO_CODE_V1NAK ? VK_RESULT_UNSUPPORTEDREMOTE : VK_RESULT_BUSY);
        }
        return true;
    }
    if (dwCode != REMOTEIO_TYPE_ACCEPT && dwCode != REMOTEIO_TYPE_REJECT)
        return false;
    const VK_BYTE op = AnswerOperation(r.nCode);
    // The length is tested before the two bytes are read. An answer with another id or operation
    // is left alone, so the command goes on waiting for its own or for the time-out.
    if (op == 0 || cbData < 2 || pData[0] != pCommand->bFrameId || pData[1] != op)
        return false;
    if (IsSpecialMeasure(pCommand->pOwner, r))
        return false;
    OnAnswer(pCommand, dwCode == REMOTEIO_TYPE_ACCEPT, pData, cbData);
    return true;
}

// Told when a frame has gone out. It ends the requests that get no answer, drives the sequence of
// stop keys and starts the shorter wait of a reboot.
void RemoteCommand_HandleSent_(RemoteCommand* pCommand, const RemoteFrame* pFrame)
{
    if (pCommand == nullptr || pCommand->nStep == RCMD_STEP_IDLE || pCommand->pRequest == nullptr || pFrame == nullptr)
        return;
    CommandHold hold(pCommand);
    const VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    if (r.nCode == VKREMOTE_REQUEST_GETBLOCK || r.nCode == VKREMOTE_REQUEST_SETBLOCK) {
        RemoteCommand_BlockSent_(pCommand, pFrame);
        return;
    }
    // Only a frame of the type the step sent counts.
    const VK_BYTE type = RemoteCommand_SentType_(pFrame);
    if (r.nCode == VKREMOTE_REQUEST_MEASURE && IsSpecialMeasure(pCommand->pOwner, r)) {
        if (type != REMOTEIO_TYPE_NOTIFY)
            return;
        if (pCommand->nStep == RCMD_STEP_WAITSENT) {
            RemoteCommand_Finish_(pCommand, VK_RESULT_NOERROR);
            return;
        }
        // Counts the stop keys by step: the first sent moves WAITANSWER to SECONDSTOP, the second
        // moves SECONDSTOP to WAITSENT, each sending another key. The third finds WAITSENT above
        // and ends the request. Every key gets a full countdown of its own.
        pCommand->nStep = pCommand->nStep == RCMD_STEP_WAITANSWER ? RCMD_STEP_SECONDSTOP : RCMD_STEP_WAITSENT;
        const VK_RESULT result = SendStopKey(pCommand);
        if (VK_FAILED(result))
            RemoteCommand_Finish_(pCommand, result);
        else
            pCommand->nCountdown = RCMD_COUNTDOWN;
        return;
    }
    switch (r.nCode) {
    case VKREMOTE_REQUEST_KEY:
    case VKREMOTE_REQUEST_KEYEX:
    case VKREMOTE_REQUEST_TOUCH:
    case VKREMOTE_REQUEST_FULLKEY:
        // On V1 a key waits in WAITANSWER, so the sent notice does not end it before the
        // acknowledgement.
        if (pCommand->nStep == RCMD_STEP_WAITSENT && type == REMOTEIO_TYPE_NOTIFY)
            RemoteCommand_Finish_(pCommand, VK_RESULT_NOERROR);
        break;
    case VKREMOTE_REQUEST_DEBUGDATA:
    case VKREMOTE_REQUEST_DEBUGSTRING:
        if (pCommand->nStep == RCMD_STEP_WAITSENT && type == REMOTEIO_TYPE_DEBUG)
            RemoteCommand_Finish_(pCommand, VK_RESULT_NOERROR);
        break;
    case VKREMOTE_REQUEST_REBOOT:
        if (pCommand->nStep == RCMD_STEP_WAITANSWER && type == REMOTEIO_TYPE_LOADER) {
            // With the frame out, the remaining wait drops to 3000. From this step on, silence
            // counts as success in RemoteCommand_HandleInterval_.
            pCommand->nStep = RCMD_STEP_REBOOTING;
            pCommand->nCountdown = RCMD_REBOOT_COUNTDOWN;
        }
        break;
    default:
        break;
    }
}

// Takes the elapsed time off the countdown and ends the command when it runs out. A countdown of
// 5000 with intervals of 100 lasts 50 calls. A countdown of zero or less means that no time-out is
// running.
void RemoteCommand_HandleInterval_(RemoteCommand* pCommand, VK_INT32 elapsed)
{
    if (pCommand == nullptr || pCommand->nStep == RCMD_STEP_IDLE || pCommand->nCountdown <= 0)
        return;
    pCommand->nCountdown -= elapsed;
    if (pCommand->nCountdown > 0)
        return;
    pCommand->nCountdown = 0;
    CommandHold hold(pCommand);
    // Worked out before RemoteCommand_Finish_ resets the step. A reboot whose frame was sent but
    // not answered ends well; before that step it times out like the rest.
    const bool fRebooted =
        pCommand->pRequest->request.nCode == VKREMOTE_REQUEST_REBOOT && pCommand->nStep == RCMD_STEP_REBOOTING;
    RemoteCommand_Finish_(pCommand, fRebooted ? VK_RESULT_NOERROR : VK_RESULT_TIMEOUT);
}
