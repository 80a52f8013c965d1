// The receiver (V2 frames and the V1 lead characters) and the handlers of the port's events.
#include "remote/link/RemoteIoCodec.h"
#include "remote/link/RemoteIoPrivate.h"
#include "remote/platform/RemoteLog.h"

namespace {

constexpr VK_RESULT kResultConnAborted = static_cast<VK_RESULT>(0x80072745u);
constexpr VK_RESULT kResultNotConnected = static_cast<VK_RESULT>(0x80072749u);

void ReloadSupervision(RemoteIo* pIo)
{
    RemoteIoLinkLock lock(pIo);
    pIo->nSupervisionCountdown = pIo->nSupervisionReload;
}

// True once the controller has closed the I/O object from inside an event: the rest of the
// chunk belonged to that connection and nothing more may reach the controller.
bool Closed(RemoteIo* pIo)
{
    RemoteIoLinkLock lock(pIo);
    return pIo->pPort == nullptr;
}

// The data frames the link answers itself when the controller leaves them.
void AnswerDataFrame(RemoteIo* pIo, VK_BYTE type, const VK_BYTE* p, size_t cb)
{
    const bool fSenseItem = cb >= 2 && p[1] == REMOTEIO_OP_SENSEINTERVAL;
    switch (type) {
    case REMOTEIO_TYPE_ACCEPT:
        if (fSenseItem)
            RemoteIo_SetSenseInterval(pIo, cb >= 3 ? p[2] : 0);
        break;
    case REMOTEIO_TYPE_REJECT:
        if (fSenseItem)
            RemoteIo_SetSenseInterval(pIo, 0);
        break;
    case REMOTEIO_TYPE_REQUEST:
        // Items '2' to '7' need no answer; a request without an item byte has nothing to name
        // in a reject and goes unanswered too.
        if (fSenseItem) {
            VK_BYTE v = cb >= 3 ? p[2] : 0;
            if (v == 1 || v == 2)
                v = 3;
            const VK_BYTE answer[5] = {REMOTEIO_TYPE_ACCEPT, 0, p[0], REMOTEIO_OP_SENSEINTERVAL, v};
            RemoteIo_SendV2Frame(pIo, nullptr, answer, sizeof answer);
        } else if (cb >= 2 && (p[1] < '2' || p[1] > '7')) {
            const VK_BYTE answer[6] = {REMOTEIO_TYPE_REJECT, 0, p[0], p[1], 0x02, 0x00};
            RemoteIo_SendV2Frame(pIo, nullptr, answer, sizeof answer);
        }
        break;
    default:
        break;
    }
}

void ReceiveV2(RemoteIo* pIo, const VK_BYTE* p, size_t n)
{
    while (n > 0) {
        const size_t used = RemoteIo_V2Collect_(&pIo->collect, pIo->abReceive, p, n);
        p += used;
        n -= used;
        if (n == 0)
            return;
        // A flag: it ends the frame collected so far and opens the next.
        ++p;
        --n;
        const bool fComplete = RemoteIo_V2CollectComplete_(&pIo->collect);
        const size_t length = pIo->collect.length;
        RemoteIo_V2CollectReset_(&pIo->collect);
        if (fComplete && RemoteIo_V2FrameIntact_(pIo->abReceive, length)) {
            RemoteIo_HandleV2Frame_(pIo, length);
            if (Closed(pIo))
                return;
        }
    }
}

}  // namespace

void RemoteIo_HandleV2Frame_(RemoteIo* pIo, size_t n)
{
    ReloadSupervision(pIo);
    const VK_BYTE* buf = pIo->abReceive;
    const VK_BYTE type = buf[0];
    if (type < REMOTEIO_TYPE_FIRSTDATA) {
        const VK_BOOL8 handled = RemoteIo_RaiseFrameReceived_(pIo, type, buf + 1, n - 3);
        if (handled)
            return;
        if (type == REMOTEIO_TYPE_RESET)
            RemoteIo_Reset(pIo, buf[1]);
        else if (type == REMOTEIO_TYPE_SEQUENCE)
            RemoteIo_SendV2Reset(pIo, 1);
        else if (type == REMOTEIO_TYPE_ECHO)
            RemoteIo_SendV2EchoAck(pIo, buf + 1, n - 3);
        return;
    }
    VK_BYTE expected;
    bool fInSequence;
    {
        RemoteIoLinkLock lock(pIo);
        expected = pIo->bRxSequence;
        fInSequence = buf[1] == expected;
        // Counted as accepted before the controller sees it, so that a reset the controller
        // makes while handling the frame is not undone by a late increment.
        if (fInSequence)
            ++pIo->bRxSequence;
    }
    if (!fInSequence) {
        RemoteIo_SendV2Control_(pIo, REMOTEIO_TYPE_SEQUENCE, &expected, 1);
        return;
    }
    const size_t cbPayload = n - 4;
    const VK_BOOL8 handled = RemoteIo_RaiseFrameReceived_(pIo, type, buf + 2, cbPayload);
    if (handled != 1 && cbPayload != 0)
        AnswerDataFrame(pIo, type, buf + 2, cbPayload);
}

void RemoteIo_Receive_(RemoteIo* pIo, const void* pData, size_t cbData)
{
    const auto* p = static_cast<const VK_BYTE*>(pData);
    const VK_BYTE* const e = p + cbData;
    while (p < e) {
        if (pIo->nReceiveState == REMOTEIO_RECEIVE_V2) {
            ReceiveV2(pIo, p, static_cast<size_t>(e - p));
            return;
        }
        RemoteIo_ReceiveV1Byte_(pIo, *p++);
        if (Closed(pIo))
            return;
    }
}

void RemoteIo_ForceReceiveV1Text(RemoteIo* pIo)
{
    // V2 mode lasts for the rest of the connection; only a V1 receiver takes a text line.
    if (pIo == nullptr || pIo->nReceiveState == REMOTEIO_RECEIVE_V2)
        return;
    pIo->nReceiveState = REMOTEIO_RECEIVE_V1TEXT;
    pIo->cbReceive = 0;
}

void RemoteIo_OnPortFailure_(RemoteIo* pIo, VK_RESULT result)
{
    RemoteLog_Printf(pIo, "Port error (Result=0x%08x)\n", static_cast<unsigned>(result));
    if (result == VK_RESULT_DEVICEREMOVED || result == kResultConnAborted || result == kResultNotConnected) {
        if (pIo->pEvents->OnDeviceRemoved != nullptr)
            pIo->pEvents->OnDeviceRemoved(pIo->pOwner, result);
    }
}

namespace {

void OnPortStateChanged(RemoteIo* pIo, int state)
{
    if (pIo->pEvents->OnStateChanged != nullptr)
        pIo->pEvents->OnStateChanged(pIo->pOwner, state);
}

void OnPortTimeout(RemoteIo* pIo)
{
    if (pIo->pEvents->OnTimeout != nullptr)
        pIo->pEvents->OnTimeout(pIo->pOwner);
}

void OnPortConnected(RemoteIo* pIo, VK_RESULT result)
{
    if (VK_SUCCEEDED(result))
        RemoteIo_SendV2Reset(pIo, 0);
    if (pIo->pEvents->OnConnected != nullptr)
        pIo->pEvents->OnConnected(pIo->pOwner, result);
}

void OnPortDisconnected(RemoteIo* pIo, VK_RESULT result)
{
    if (pIo->pEvents->OnDisconnected != nullptr)
        pIo->pEvents->OnDisconnected(pIo->pOwner, result);
}

void OnPortReceived(RemoteIo* pIo, VK_RESULT result, const void* pData, size_t cbData)
{
    if (VK_FAILED(result)) {
        RemoteIo_OnPortFailure_(pIo, result);
        return;
    }
    if (pData != nullptr)
        RemoteIo_Receive_(pIo, pData, cbData);
}

void OnPortFrameSent(RemoteIo* pIo, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent)
{
    if (VK_FAILED(result))
        RemoteIo_OnPortFailure_(pIo, result);
    {
        RemoteIoLinkLock lock(pIo);
        pIo->nKeepAliveCountdown = pIo->nKeepAliveReload;
    }
    if (pIo->pEvents->OnFrameSent != nullptr)
        pIo->pEvents->OnFrameSent(pIo->pOwner, result, pFrame, cbSent);
}

void OnPortDataSent(RemoteIo* pIo, VK_RESULT result, const void*, size_t)
{
    if (VK_FAILED(result))
        RemoteIo_OnPortFailure_(pIo, result);
}

}  // namespace

const REMOTEPORT_EVENTS RemoteIo_PortEvents = {
    OnPortStateChanged, OnPortTimeout,   OnPortConnected, OnPortDisconnected,
    OnPortReceived,     OnPortFrameSent, OnPortDataSent,
};
