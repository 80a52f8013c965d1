/*
 * Moves one block between the application and the analyzer, as a step machine that speaks two
 * protocols, V1 and V2. RemoteCommand_StartBlock_ sends the request and waits for the answer;
 * RemoteCommand_BlockFrame_ then hands received frames to the V1 or V2 handler, which stores
 * downloaded data or starts an upload. V1 uploads advance with each acknowledge of the analyzer,
 * V2 uploads when RemoteCommand_BlockSent_ learns that the previous data frame has gone out.
 * Position, total and flags are shared by all steps under the controller lock. Progress reports
 * and application callbacks may end the command, so the step is compared with RCMD_STEP_IDLE after
 * them before work goes on.
 */
#include <cstring>

#include "VKDef.h"
#include "remote/control/RemoteCommandPrivate.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/port/RemoteFrame.h"

namespace {

struct V1BlockCommand {
    VK_DWORD dwItem;
    const char* pszGet;
    const char* pszSet;
};

// Also the list of what V1 can transfer: an item without a row ends in VK_RESULT_UNSUPPORTEDREMOTE
// before anything is sent.
constexpr V1BlockCommand kV1Blocks[] = {
    {VKREMOTE_ITEMCODE_SETUPBLOCK, "T1", "R1"},
    {VKREMOTE_ITEMCODE_TABLEBLOCK, "T2", "R2"},
    {VKREMOTE_ITEMCODE_PROGRAMBLOCK, "T5", "R5"},
    {VKREMOTE_ITEMCODE_MONDATA, "T3", "R3"},
};

// Where the first-generation analyzers keep the size of a block in its own header.
struct TotalField {
    bool fOskC;  // the row applies to VK_MODEL_OSKC, else to the other first-generation models
    VK_DWORD dwItem;
    // Counted from the start of the block, not of the received portion.
    size_t offset;
    size_t width;  // 2 (a count of words) or 4 (a length in bytes)
    // The total is value * factor + extra. A word count of 100 at 0x40 gives 100 * 2 + 0x44 = 268
    // bytes. In both MONDATA rows extra is the offset just behind the field, so the length there
    // counts the bytes that follow it.
    size_t factor;
    size_t extra;
};

constexpr TotalField kTotalFields[] = {
    {false, VKREMOTE_ITEMCODE_TABLEBLOCK, 0x40, 2, 2, 0x44},
    {false, VKREMOTE_ITEMCODE_MONDATA, 0x7F2, 4, 1, 0x7F6},
    {true, VKREMOTE_ITEMCODE_TABLEBLOCK, 0x4C0, 2, 2, 0x4C4},
    {true, VKREMOTE_ITEMCODE_PROGRAMBLOCK, 0x4C0, 2, 2, 0x84D8},
    {true, VKREMOTE_ITEMCODE_MONDATA, 0x6C4, 4, 1, 0x6C8},
};

bool IsGet(const RemoteCommand* pCommand) { return pCommand->pRequest->request.nCode == VKREMOTE_REQUEST_GETBLOCK; }

VK_DWORD Item(const RemoteCommand* pCommand)
{
    const VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    // Cut to 16 bits because frames carry the item in two bytes, and the result is compared with
    // what they bring back.
    return (IsGet(pCommand) ? r.GetBlock.dwItem : r.SetBlock.dwItem) & 0xFFFFu;
}

// Returns a reference, so callers also write the count through it without caring about the
// direction.
size_t& Count(RemoteCommand* pCommand)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    return IsGet(pCommand) ? r.GetBlock.cbCount : r.SetBlock.cbCount;
}

size_t Size(const RemoteCommand* pCommand)
{
    const VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    return IsGet(pCommand) ? r.GetBlock.cbSize : r.SetBlock.cbSize;
}

// Reads the block's own size field when this portion holds all of its bytes.
void EstimateTotal(RemoteCommand* pCommand, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    const VK_DWORD model = pCommand->pOwner->modelInfo.dwModel;
    // A total that is already known is kept, so the field is evaluated at most once per transfer.
    // The range check relies on the numeric order of the model constants.
    if (pCommand->total != 0 || model < VK_MODEL_OSKA || model > VK_MODEL_OSKBA)
        return;
    const size_t p = pCommand->position;
    const VK_DWORD item = Item(pCommand);
    for (const TotalField& f : kTotalFields) {
        if (f.fOskC != (model == VK_MODEL_OSKC) || f.dwItem != item)
            continue;
        // All bytes of the field must lie in this portion; a field split over two portions leaves
        // the total unknown. With the field at 0x40, width 2 and a portion starting at 0, 65 bytes
        // are too few and 66 suffice. The order of the tests keeps the subtractions from wrapping.
        if (f.offset < p || f.offset - p > cbData || cbData - (f.offset - p) < f.width)
            return;
        const VK_BYTE* q = pData + (f.offset - p);
        const size_t value = f.width == 2 ? RemoteBytes_Read16(q) : RemoteBytes_Read32(q);
        pCommand->total = value * f.factor + f.extra;
        return;
    }
}

// Delivers received data at the command's position; returns the callback's verdict
// (negative: abandon, 1: no more wanted).
VK_RESULT StoreData(RemoteCommand* pCommand, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    const size_t cbSize = r.GetBlock.cbSize;
    size_t p = pCommand->position;
    VK_RESULT result = VK_RESULT_NOERROR;
    if (r.GetBlock.pDestination != nullptr) {
        if (p <= cbSize) {
            const size_t room = cbSize - p;
            // An empty portion may come without data.
            const size_t n = cbData < room ? cbData : room;
            if (n != 0)
                std::memcpy(static_cast<VK_BYTE*>(r.GetBlock.pDestination) + p, pData, n);
        }
        // Advances by everything received, not only by what was copied. With a buffer of 100 bytes
        // and position 96, a portion of 10 bytes copies 4 and moves the position to 106; later
        // portions are only counted.
        p += cbData;
    } else if (p <= cbSize) {
        const size_t offered = cbData < cbSize - p ? cbData : cbSize - p;
        // Preset to the whole offer, so a callback that leaves the value alone has accepted
        // everything, and so has a missing callback.
        size_t taken = offered;
        if (pCommand->pOwner->callbacks.OnGetBlock != nullptr)
            result = pCommand->pOwner->callbacks.OnGetBlock(pCommand->pOwner->callbackParam, &r, p, pData, &taken);
        // A callback cannot claim more than it was given.
        p += taken < offered ? taken : offered;
    } else {
        p += cbData;
    }
    pCommand->position = p;
    r.GetBlock.cbCount = p;
    // The report may end the command, which is why callers look at the step when StoreData
    // returns.
    RemoteCommand_Progress_(pCommand, p, pCommand->total);
    return result;
}

// pContext names the command only when it waits for the acknowledge to go out; a frame that
// names a command that has already ended would reach whichever command reuses it.
VK_RESULT SendDataAck(RemoteCommand* pCommand, VK_DWORD dwItem, void* pContext) VK_REQUIRES(pCommand->pOwner->csControl)
{
    // The flags sent are the ones collected so far, so the analyzer sees its own end mark again as
    // well as a cancel from this side.
    VK_BYTE f[6] = {REMOTEIO_TYPE_BLOCKACK, 0, pCommand->bFrameId, pCommand->bFlags, 0, 0};
    RemoteBytes_Write16(f + 4, dwItem);
    return RemoteIo_SendV2Frame(pCommand->pIo, pContext, f, sizeof(f));
}

void FinishTransfer(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    // The count is written before the request is completed with it. If both marks are set, the
    // cancel decides the result.
    Count(pCommand) = pCommand->position;
    RemoteCommand_Finish_(pCommand,
                          (pCommand->bFlags & REMOTECOMMAND_FLAG_CANCELLED) ? VK_RESULT_CANCELLED : VK_RESULT_NOERROR);
}

// Supplies data when the request has no source buffer; the size is clamped to what was
// offered.
VK_RESULT FetchData(RemoteCommand* pCommand, VK_BYTE* pBuffer, size_t* pcb) VK_REQUIRES(pCommand->pOwner->csControl)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    const size_t offered = *pcb;
    // Stays in force when there is no callback, so an upload with neither a source buffer nor a
    // callback is cancelled instead of sending an unfilled buffer.
    VK_RESULT result = VK_RESULT_FAILED;
    if (pCommand->pOwner->callbacks.OnSetBlock != nullptr)
        result = pCommand->pOwner->callbacks.OnSetBlock(pCommand->pOwner->callbackParam, &r, pCommand->position,
                                                        pBuffer, pcb);
    if (*pcb > offered)
        *pcb = offered;
    return result;
}

// What one upload step led to. Cancelled also covers a command that ended during a progress report
// or callback.
enum class V1Sent { Data, End, Cancelled, Failed };

V1Sent SendV1Data(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    const size_t cbSize = r.SetBlock.cbSize;
    // A reference: adding to p moves the command's own position.
    size_t& p = pCommand->position;
    r.SetBlock.cbCount = p;
    RemoteCommand_Progress_(pCommand, p, cbSize);
    if (pCommand->nStep == RCMD_STEP_IDLE)
        return V1Sent::Cancelled;
    if (r.SetBlock.pSource != nullptr) {
        // The end mark is a frame of its own, sent on the acknowledge after the last data. A
        // source of 2 * RCMD_V1_PORTION + 1 bytes goes out as two full portions, one single byte
        // and then the end mark; an empty source sends the end mark at once.
        if (p >= cbSize) {
            pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
            return VK_FAILED(RemoteIo_SendV1Eod(pCommand->pIo, RemoteCommand_SendContext_(pCommand))) ? V1Sent::Failed
                                                                                                      : V1Sent::End;
        }
        const size_t n = cbSize - p < RCMD_V1_PORTION ? cbSize - p : RCMD_V1_PORTION;
        const VK_RESULT result = RemoteIo_SendV1DataBinary(pCommand->pIo, RemoteCommand_SendContext_(pCommand),
                                                           static_cast<const VK_BYTE*>(r.SetBlock.pSource) + p, n);
        p += n;
        return VK_FAILED(result) ? V1Sent::Failed : V1Sent::Data;
    }
    // Unlike the buffer case, a position equal to the size still goes on: the callback is asked
    // once more with room for 0 bytes, and the empty portion then leads to the end mark below.
    if (p > cbSize) {
        pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
        return VK_FAILED(RemoteIo_SendV1Eod(pCommand->pIo, RemoteCommand_SendContext_(pCommand))) ? V1Sent::Failed
                                                                                                  : V1Sent::End;
    }
    VK_BYTE buffer[RCMD_V1_PORTION];
    size_t n = cbSize - p < RCMD_V1_PORTION ? cbSize - p : RCMD_V1_PORTION;
    const VK_RESULT verdict = FetchData(pCommand, buffer, &n);
    // The callback may have ended the command; nothing must be sent for it after that.
    if (pCommand->nStep == RCMD_STEP_IDLE)
        return V1Sent::Cancelled;
    // A negative verdict abandons the upload. The outcome of sending the cancel is not looked at,
    // as the command ends either way.
    if (VK_FAILED(verdict)) {
        pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
        RemoteIo_SendV1Can(pCommand->pIo, RemoteCommand_SendContext_(pCommand));
        return V1Sent::Cancelled;
    }
    // Supplying nothing is how a callback ends a V1 upload before cbSize is reached, and it counts
    // as success.
    if (n == 0) {
        pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
        return VK_FAILED(RemoteIo_SendV1Eod(pCommand->pIo, RemoteCommand_SendContext_(pCommand))) ? V1Sent::Failed
                                                                                                  : V1Sent::End;
    }
    const VK_RESULT result = RemoteIo_SendV1DataBinary(pCommand->pIo, RemoteCommand_SendContext_(pCommand), buffer, n);
    p += n;
    return VK_FAILED(result) ? V1Sent::Failed : V1Sent::Data;
}

void DriveV1Upload(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    switch (SendV1Data(pCommand)) {
    case V1Sent::Data:
        // Covers the wait for the acknowledge that asks for the next portion.
        pCommand->nCountdown = RCMD_COUNTDOWN;
        break;
    case V1Sent::End:
        Count(pCommand) = pCommand->position;
        // Completes as soon as the end mark has been handed over for sending; no further
        // acknowledge is awaited.
        RemoteCommand_Finish_(pCommand, VK_RESULT_NOERROR);
        break;
    case V1Sent::Cancelled:
        Count(pCommand) = pCommand->position;
        RemoteCommand_Finish_(pCommand, VK_RESULT_CANCELLED);
        break;
    case V1Sent::Failed:
        // The count is left as SendV1Data set it on entry, so it does not include the portion that
        // could not be sent.
        RemoteCommand_Finish_(pCommand, VK_RESULT_FAILED);
        break;
    }
}

// Builds and sends one data frame. There is no separate end frame as in V1: the frame that reaches
// cbSize carries the end mark itself. A source of one and a half portions gives a full frame at
// position 0 without a mark and a half frame at position RCMD_V2_PORTION with it; an empty source
// gives one empty frame with the mark.
VK_RESULT SendV2Data(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    const size_t cbSize = r.SetBlock.cbSize;
    const VK_DWORD item = Item(pCommand);
    r.SetBlock.cbCount = pCommand->position;
    RemoteCommand_Progress_(pCommand, pCommand->position, pCommand->total);
    if (pCommand->nStep == RCMD_STEP_IDLE)
        return VK_RESULT_NOERROR;
    // Kept because the header needs the position of the frame's first byte, while
    // pCommand->position is moved on below.
    const size_t start = pCommand->position;
    const VK_BYTE* pData = nullptr;
    size_t n = 0;
    VK_BYTE buffer[1024];
    if (start > cbSize) {
        pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
    } else if (r.SetBlock.pSource != nullptr) {
        n = cbSize - start < RCMD_V2_PORTION ? cbSize - start : RCMD_V2_PORTION;
        pData = static_cast<const VK_BYTE*>(r.SetBlock.pSource) + start;
        pCommand->position += n;
        if (pCommand->position == cbSize)
            pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
    } else {
        n = cbSize - start < RCMD_V2_PORTION ? cbSize - start : RCMD_V2_PORTION;
        const VK_RESULT verdict = FetchData(pCommand, buffer, &n);
        if (pCommand->nStep == RCMD_STEP_IDLE)
            return VK_RESULT_NOERROR;
        // Here VK_RESULT_FALSE is the regular way for a callback to finish early, and data
        // supplied along with it is dropped. An empty portion with any other success verdict
        // counts as a cancel, unlike in V1.
        if (VK_FAILED(verdict) || verdict == VK_RESULT_FALSE) {
            pCommand->bFlags |= VK_FAILED(verdict) ? REMOTECOMMAND_FLAG_CANCELLED : REMOTECOMMAND_FLAG_END;
            n = 0;
        } else if (n == 0) {
            pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
        } else {
            pData = buffer;
            pCommand->position += n;
            if (pCommand->position == cbSize)
                pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
        }
    }
    // The last frame, and any frame that carries the cancel mark, ends the sending.
    if (pCommand->bFlags & (REMOTECOMMAND_FLAG_END | REMOTECOMMAND_FLAG_CANCELLED))
        pCommand->nStep = RCMD_STEP_LASTSENT;
    VK_BYTE header[REMOTEIO_DATAFRAME_HEADER_SIZE];
    header[0] = pCommand->bFrameId;
    header[1] = pCommand->bFlags;
    RemoteBytes_Write16(header + 2, item);
    RemoteBytes_Write32(header + 4, static_cast<VK_DWORD>(start));
    pCommand->nCountdown = RCMD_COUNTDOWN;
    return RemoteIo_SendV2DataFrame(pCommand->pIo, RemoteCommand_SendContext_(pCommand), header, pData, n);
}

// A success only means that the frame was handed over; the next call comes once it has gone out. A
// failure ends the command, since no sent notice would drive it further.
void DriveV2Upload(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl)
{
    const VK_RESULT result = SendV2Data(pCommand);
    if (VK_FAILED(result))
        RemoteCommand_Finish_(pCommand, result);
}

// Returns true when the frame belonged to this command, even if handling it ended the command, and
// false when the current step does not expect the code.
bool OnV1Frame(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    const bool fGet = IsGet(pCommand);
    if (pCommand->nStep == RCMD_STEP_WAITANSWER) {
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            pCommand->nCountdown = 0;
            pCommand->position = 0;
            if (fGet) {
                const VK_DWORD model = pCommand->pOwner->modelInfo.dwModel;
                const VK_DWORD item = Item(pCommand);
                // Fixed sizes for items that have no row in kTotalFields for the model. For other
                // items the total starts at 0, which lets EstimateTotal look for the size in the
                // data.
                size_t total = 0;
                if ((model == VK_MODEL_OSKA || model == VK_MODEL_OSKB) && item == VKREMOTE_ITEMCODE_SETUPBLOCK)
                    total = 880;
                else if ((model == VK_MODEL_OSKA || model == VK_MODEL_OSKB) && item == VKREMOTE_ITEMCODE_PROGRAMBLOCK)
                    total = 8192;
                else if (model == VK_MODEL_OSKC && item == VKREMOTE_ITEMCODE_SETUPBLOCK)
                    total = 1152;
                pCommand->total = total;
                pCommand->nStep = RCMD_STEP_RECEIVING;
                Count(pCommand) = 0;
                RemoteCommand_Progress_(pCommand, 0, total);
                // The progress report may have ended the command, and a finished command must keep
                // its countdown at 0.
                if (pCommand->nStep != RCMD_STEP_IDLE)
                    pCommand->nCountdown = RCMD_COUNTDOWN;
            } else {
                pCommand->total = Size(pCommand);
                pCommand->nStep = RCMD_STEP_SENDING;
                // The acknowledge of the request also asks for the first portion, so sending
                // begins right here.
                DriveV1Upload(pCommand);
            }
            return true;
        }
        if (dwCode == REMOTEIO_CODE_V1NAK) {
            // The same refusal is reported by direction: a NAK to a download means that the item
            // is not supported, and a CAN that the analyzer is busy.
            RemoteCommand_Finish_(pCommand, fGet ? VK_RESULT_UNSUPPORTEDREMOTE : VK_RESULT_FAILED);
            return true;
        }
        if (dwCode == REMOTEIO_CODE_V1CAN) {
            RemoteCommand_Finish_(pCommand, fGet ? VK_RESULT_BUSY : VK_RESULT_CANCELLED);
            return true;
        }
        return false;
    }
    if (fGet && pCommand->nStep == RCMD_STEP_RECEIVING) {
        switch (dwCode) {
        case REMOTEIO_CODE_V1DATA: {
            pCommand->nCountdown = 0;
            // The mark may have been set between two frames. The portion is then dropped and
            // answered with a cancel, whereas the V2 side still stores it.
            bool fFailed = (pCommand->bFlags & REMOTECOMMAND_FLAG_CANCELLED) != 0;
            if (!fFailed) {
                // Before StoreData, which moves the position the field offset is measured against
                // and reports progress with the total.
                EstimateTotal(pCommand, pData, cbData);
                fFailed = VK_FAILED(StoreData(pCommand, pData, cbData));
                if (pCommand->nStep == RCMD_STEP_IDLE)
                    return true;
                // Looked at again because the mark can also be set while the data is being
                // delivered.
                fFailed = fFailed || (pCommand->bFlags & REMOTECOMMAND_FLAG_CANCELLED) != 0;
                if (!fFailed)
                    RemoteIo_SendV1Ack(pCommand->pIo, nullptr);
            }
            if (fFailed) {
                pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
                // Set before the cancel is sent, so that the sent notice finds the step that waits
                // for it and finishes the transfer. If sending fails no such notice can be counted
                // on, and the transfer is finished here.
                pCommand->nStep = RCMD_STEP_WAITSENT;
                if (VK_FAILED(RemoteIo_SendV1Can(pCommand->pIo, RemoteCommand_SendContext_(pCommand)))) {
                    FinishTransfer(pCommand);
                    return true;
                }
            }
            pCommand->nCountdown = RCMD_COUNTDOWN;
            return true;
        }
        // The regular end of a download; a cancel mark set in the meantime still turns the result
        // into VK_RESULT_CANCELLED.
        case REMOTEIO_CODE_V1EOD:
            FinishTransfer(pCommand);
            return true;
        case REMOTEIO_CODE_V1CAN:
            Count(pCommand) = pCommand->position;
            RemoteCommand_Finish_(pCommand, VK_RESULT_CANCELLED);
            return true;
        default:
            return false;
        }
    }
    if (!fGet && (pCommand->nStep == RCMD_STEP_SENDING || pCommand->nStep == RCMD_STEP_LASTSENT)) {
        switch (dwCode) {
        case REMOTEIO_CODE_V1ACK:
            // Each acknowledge pulls exactly one more portion or the end mark.
            DriveV1Upload(pCommand);
            return true;
        case REMOTEIO_CODE_V1NAK:
            RemoteCommand_Finish_(pCommand, VK_RESULT_FAILED);
            return true;
        case REMOTEIO_CODE_V1CAN:
            RemoteCommand_Finish_(pCommand, VK_RESULT_CANCELLED);
            return true;
        default:
            return false;
        }
    }
    return false;
}

VK_INT32 ReadSigned32(const VK_BYTE* p) { return static_cast<VK_INT32>(RemoteBytes_Read32(p)); }

void OnAccepted(RemoteCommand* pCommand, const VK_BYTE* p, size_t cb) VK_REQUIRES(pCommand->pOwner->csControl)
{
    pCommand->nCountdown = 0;
    // The answer holds the frame id, the operation and a 16-bit item, then optionally a 32-bit
    // start position (from 8 bytes on) and a 32-bit total (from 12 bytes on). An answer that is
    // too short for the item or names another one is treated as unsupported.
    if (cb < 4 || RemoteBytes_Read16(p + 2) != Item(pCommand)) {
        RemoteCommand_Finish_(pCommand, VK_RESULT_UNSUPPORTEDREMOTE);
        return;
    }
    if (!IsGet(pCommand)) {
        pCommand->total = Size(pCommand);
        pCommand->position = 0;
        pCommand->nStep = RCMD_STEP_SENDING;
        DriveV2Upload(pCommand);
        return;
    }
    VKREMOTE_REQUEST& r = pCommand->pRequest->request;
    const VK_DWORD model = pCommand->pOwner->modelInfo.dwModel;
    // Only a default for answers that announce no total.
    size_t total = 0;
    if (model == VK_MODEL_OSKD || model == VK_MODEL_OSKAA || model == VK_MODEL_OSKBA) {
        switch (Item(pCommand)) {
        case VKREMOTE_ITEMCODE_PROGRAMBLOCK:
            total = 8192;
            break;
        case VKREMOTE_ITEMCODE_SETUPBLOCK:
            total = 910;
            break;
        case VKREMOTE_ITEMCODE_MONDATAHEAD:
            total = 2038;
            break;
        case VKREMOTE_ITEMCODE_MONDATABODY:
            total = r.GetBlock.cbSize;
            break;
        default:
            break;
        }
    }
    size_t position = 0;
    if (cb >= 8) {
        const VK_INT32 start = ReadSigned32(p + 4);
        // A block cannot start before its first byte.
        if (start < 0) {
            RemoteCommand_Finish_(pCommand, VK_RESULT_INVALIDDATA);
            return;
        }
        // Data is stored from this position on, so a transfer that starts at 512 leaves the first
        // 512 bytes of the destination untouched and begins with a count of 512.
        position = static_cast<size_t>(start);
    }
    if (cb >= 12) {
        const VK_INT32 announced = ReadSigned32(p + 8);
        // An announced value of 0 or below replaces the default as well and makes the total
        // unknown.
        total = announced > 0 ? static_cast<size_t>(announced) : 0;
    }
    pCommand->position = position;
    pCommand->total = total;
    pCommand->nStep = RCMD_STEP_RECEIVING;
    r.GetBlock.cbCount = position;
    RemoteCommand_Progress_(pCommand, position, total);
    if (pCommand->nStep != RCMD_STEP_IDLE)
        pCommand->nCountdown = RCMD_COUNTDOWN;
}

void OnDataFrame(RemoteCommand* pCommand, const VK_BYTE* p, size_t cb) VK_REQUIRES(pCommand->pOwner->csControl)
{
    pCommand->nCountdown = 0;
    // OnV2Frame has checked for at least two bytes, so the flags can be read here. Marks are only
    // ever added, so an end or cancel seen once stays.
    pCommand->bFlags |= p[1];
    const VK_DWORD expectedItem = Item(pCommand);
    const VK_BYTE* pData = nullptr;
    size_t cbData = 0;
    // A frame of two or three bytes has no item and no data; it skips the checks and matters only
    // for its marks. With four to seven bytes the item is checked, but there is still no data.
    if (cb >= 4) {
        const VK_DWORD item = RemoteBytes_Read16(p + 2);
        size_t position = pCommand->position;
        bool fMatch = item == expectedItem;
        if (cb >= REMOTEIO_DATAFRAME_HEADER_SIZE) {
            position = RemoteBytes_Read32(p + 4);
            // Frames must follow each other without a gap. At position 1024 a frame repeated from
            // 512 does not match, and the transfer fails instead of storing data in the wrong
            // place.
            fMatch =
                fMatch && position == static_cast<VK_DWORD>(pCommand->position) && pCommand->position <= 0xFFFFFFFFu;
            pData = p + REMOTEIO_DATAFRAME_HEADER_SIZE;
            cbData = cb - REMOTEIO_DATAFRAME_HEADER_SIZE;
        }
        if (!fMatch) {
            RemoteLog_Printf(pCommand->pRequest, "Receive block error Item=%04X(%04X) Position=%08X(%08X)\n",
                             static_cast<unsigned>(item), static_cast<unsigned>(expectedItem),
                             static_cast<unsigned>(position), static_cast<unsigned>(pCommand->position));
            pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
            // Echoes the item the frame named, with the cancel mark. The context is null because
            // the command ends on the next line and does not wait for this frame.
            SendDataAck(pCommand, item, nullptr);
            RemoteCommand_Finish_(pCommand, VK_RESULT_FAILED);
            return;
        }
    }
    // Every frame that passed the checks is stored before its acknowledge, also the one that
    // carries the analyzer's abandon mark and the one after the application's cancel: the
    // bytes are the block's own, and the destination stays valid until the completion.
    if (cbData > 0) {
        EstimateTotal(pCommand, pData, cbData);
        // A callback can stop the download in two ways: a negative verdict marks it as cancelled,
        // VK_RESULT_FALSE marks it as ended and so lets it finish as a success.
        const VK_RESULT verdict = StoreData(pCommand, pData, cbData);
        if (pCommand->nStep == RCMD_STEP_IDLE)
            return;
        if (VK_FAILED(verdict))
            pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
        else if (verdict == VK_RESULT_FALSE)
            pCommand->bFlags |= REMOTECOMMAND_FLAG_END;
    }
    if (pCommand->bFlags & (REMOTECOMMAND_FLAG_CANCELLED | REMOTECOMMAND_FLAG_END)) {
        // Portions without a mark are not acknowledged one by one. Only the last one is, and the
        // transfer finishes when that acknowledge has gone out, hence the command's own context on
        // it.
        pCommand->nStep = RCMD_STEP_WAITSENT;
        const VK_RESULT result = SendDataAck(pCommand, expectedItem, RemoteCommand_SendContext_(pCommand));
        if (VK_FAILED(result)) {
            RemoteCommand_Finish_(pCommand, result);
            return;
        }
    }
    pCommand->nCountdown = RCMD_COUNTDOWN;
}

bool OnV2Frame(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* p, size_t cb)
    VK_REQUIRES(pCommand->pOwner->csControl)
{
    const bool fGet = IsGet(pCommand);
    // The first byte has to be the id chosen in RemoteCommand_StartBlock_; this keeps apart
    // answers meant for other requests. Two bytes are the minimum because every branch below also
    // reads p[1].
    if (cb < 2 || p[0] != pCommand->bFrameId)
        return false;
    if (pCommand->nStep == RCMD_STEP_WAITANSWER) {
        if (dwCode != REMOTEIO_TYPE_ACCEPT && dwCode != REMOTEIO_TYPE_REJECT)
            return false;
        // The answer must repeat the requested operation, so a download does not take the answer
        // to an upload for its own.
        if (p[1] != (fGet ? REMOTEIO_OP_GETBLOCK : REMOTEIO_OP_SETBLOCK))
            return false;
        if (dwCode == REMOTEIO_TYPE_REJECT)
            RemoteCommand_Finish_(pCommand, VKResultFromRejectReason(p, static_cast<VK_DWORD>(cb)));
        else
            OnAccepted(pCommand, p, cb);
        return true;
    }
    if (fGet && pCommand->nStep == RCMD_STEP_RECEIVING && dwCode == REMOTEIO_TYPE_BLOCK) {
        OnDataFrame(pCommand, p, cb);
        return true;
    }
    if (!fGet && (pCommand->nStep == RCMD_STEP_SENDING || pCommand->nStep == RCMD_STEP_LASTSENT) &&
        dwCode == REMOTEIO_TYPE_BLOCKACK) {
        pCommand->bFlags |= p[1];
        // Tests the marks in this frame, not the collected ones: bFlags already holds our own end
        // mark once the last portion is sent, and a late acknowledge without marks must not finish
        // the transfer.
        if (p[1] & (REMOTECOMMAND_FLAG_END | REMOTECOMMAND_FLAG_CANCELLED))
            FinishTransfer(pCommand);
        else
            pCommand->nCountdown = RCMD_COUNTDOWN;
        return true;
    }
    return false;
}

}  // namespace

// Sends the request and returns the result of sending; it does not complete the command on a
// failure but leaves that to the caller.
VK_RESULT RemoteCommand_StartBlock_(RemoteCommand* pCommand)
{
    const bool fGet = IsGet(pCommand);
    Count(pCommand) = 0;
    // Set before the request is sent, so that the answer finds the step that accepts it.
    pCommand->nStep = RCMD_STEP_WAITANSWER;
    if (!RemoteCommand_IsV2_(pCommand)) {
        for (const V1BlockCommand& b : kV1Blocks) {
            if (b.dwItem ==
                (fGet ? pCommand->pRequest->request.GetBlock.dwItem : pCommand->pRequest->request.SetBlock.dwItem))
                return RemoteIo_SendV1Command(pCommand->pIo, RemoteCommand_SendContext_(pCommand),
                                              fGet ? b.pszGet : b.pszSet);
        }
        return VK_RESULT_UNSUPPORTEDREMOTE;
    }
    pCommand->bFrameId = RemoteControl_GenerateFrameId(pCommand->pOwner);
    VK_BYTE f[6] = {
        REMOTEIO_TYPE_REQUEST, 0, pCommand->bFrameId, fGet ? REMOTEIO_OP_GETBLOCK : REMOTEIO_OP_SETBLOCK, 0, 0};
    RemoteBytes_Write16(f + 4, Item(pCommand));
    return RemoteIo_SendV2Frame(pCommand->pIo, RemoteCommand_SendContext_(pCommand), f, sizeof(f));
}

bool RemoteCommand_BlockFrame_(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    // Codes from REMOTEIO_CODE_V1ACK upwards belong to V1, lower ones are V2 frame types. A frame
    // of the protocol the command does not use is refused.
    if (dwCode >= REMOTEIO_CODE_V1ACK)
        return !RemoteCommand_IsV2_(pCommand) && OnV1Frame(pCommand, dwCode, pData, cbData);
    return RemoteCommand_IsV2_(pCommand) && OnV2Frame(pCommand, dwCode, pData, cbData);
}

void RemoteCommand_BlockSent_(RemoteCommand* pCommand, const RemoteFrame* pFrame)
{
    // Only the frame the step waits for counts (the final acknowledge or the V1 cancel of a
    // download, the data frames of an upload).
    const VK_BYTE type = RemoteCommand_SentType_(pFrame);
    if (pCommand->nStep == RCMD_STEP_WAITSENT) {
        // V1 frames are recognised by type 0 here, as they have no V2 type byte; the frame waited
        // for is then the cancel.
        if (type == (RemoteCommand_IsV2_(pCommand) ? REMOTEIO_TYPE_BLOCKACK : 0))
            FinishTransfer(pCommand);
        return;
    }
    // The next portion is built only after the previous one has gone out. After the last frame the
    // step is RCMD_STEP_LASTSENT, so nothing more is sent and the analyzer's marked acknowledge
    // ends the upload.
    if (pCommand->nStep == RCMD_STEP_SENDING && !IsGet(pCommand) && type == REMOTEIO_TYPE_BLOCK)
        DriveV2Upload(pCommand);
}
