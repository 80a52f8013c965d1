// V2 link: sending frames, link state (sequence numbers, sense interval) and supervision.
#include <algorithm>

#include "remote/link/RemoteIoCodec.h"
#include "remote/link/RemoteIoPrivate.h"

namespace {

// Encodes the pieces into a pooled frame and queues it. For a data frame (type 0x40 and
// above) the transmit sequence number follows the type; it is taken and the frame queued
// under the link lock, so that frames reach the port in sequence order from any thread.
// A frame that does not fit its buffer is refused with VK_RESULT_BUFFEROVERFLOW and takes
// no sequence number.
VK_RESULT SendPieces(RemoteIo* pIo, void* pContext, VK_BYTE type, const VK_BYTE* const* ppPiece, const size_t* pcbPiece,
                     int nPieces)
{
    RemoteFrame* pFrame = nullptr;
    VK_RESULT result = RemoteFrame_Create(&pFrame);
    if (VK_FAILED(result))
        return result;
    pFrame->pContext = pContext;
    {
        RemoteIoLinkLock lock(pIo);
        if (pIo->pPort == nullptr) {
            result = VK_RESULT_INVALIDHANDLE;
        } else {
            const bool fData = type >= REMOTEIO_TYPE_FIRSTDATA;
            REMOTEIO_V2ENCODER enc;
            RemoteIo_V2EncodeBegin_(&enc, pFrame->abBuffer, sizeof pFrame->abBuffer);
            const VK_BYTE lead[2] = {type, pIo->bTxSequence};
            RemoteIo_V2EncodeAdd_(&enc, lead, fData ? 2 : 1);
            for (int i = 0; i < nPieces; ++i)
                RemoteIo_V2EncodeAdd_(&enc, ppPiece[i], pcbPiece[i]);
            pFrame->cbLength = RemoteIo_V2EncodeEnd_(&enc);
            if (pFrame->cbLength == 0) {
                result = VK_RESULT_BUFFEROVERFLOW;
            } else {
                if (fData)
                    ++pIo->bTxSequence;
                result = RemotePort_SendFrame(pIo->pPort, pFrame);
            }
        }
    }
    RemoteFrame_Release(pFrame);
    return result;
}

}  // namespace

VK_RESULT RemoteIo_SendV2Frame(RemoteIo* pIo, void* pContext, const void* pBytes, size_t cbBytes)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pBytes == nullptr || cbBytes < 2)
        return VK_RESULT_INVALIDARG;
    const auto* p = static_cast<const VK_BYTE*>(pBytes);
    // A data frame's second byte is a placeholder for the sequence number.
    const size_t skip = p[0] >= REMOTEIO_TYPE_FIRSTDATA ? 2 : 1;
    const VK_BYTE* piece = p + skip;
    const size_t cbPiece = cbBytes - skip;
    return SendPieces(pIo, pContext, p[0], &piece, &cbPiece, 1);
}

VK_RESULT RemoteIo_SendV2DataFrame(RemoteIo* pIo, void* pContext, const void* pHeader, const void* pData, size_t cbData)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pHeader == nullptr || (pData == nullptr && cbData != 0))
        return VK_RESULT_INVALIDARG;
    const VK_BYTE* pieces[2] = {static_cast<const VK_BYTE*>(pHeader), static_cast<const VK_BYTE*>(pData)};
    const size_t sizes[2] = {REMOTEIO_DATAFRAME_HEADER_SIZE, cbData};
    return SendPieces(pIo, pContext, REMOTEIO_TYPE_BLOCK, pieces, sizes, 2);
}

VK_RESULT RemoteIo_SendV2Control_(RemoteIo* pIo, VK_BYTE type, const VK_BYTE* pPayload, size_t cbPayload)
{
    return SendPieces(pIo, nullptr, type, &pPayload, &cbPayload, 1);
}

VK_RESULT RemoteIo_SendV2EchoAck(RemoteIo* pIo, const void* pPayload, size_t cbPayload)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pPayload == nullptr && cbPayload != 0)
        return VK_RESULT_INVALIDARG;
    return RemoteIo_SendV2Control_(pIo, REMOTEIO_TYPE_ECHOACK, static_cast<const VK_BYTE*>(pPayload),
                                   std::min<size_t>(cbPayload, 4095));
}

VK_RESULT RemoteIo_SendV2Reset(RemoteIo* pIo, int kind)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    const VK_BYTE b = static_cast<VK_BYTE>(kind);
    const VK_RESULT result = RemoteIo_SendV2Control_(pIo, REMOTEIO_TYPE_RESET, &b, 1);
    RemoteIo_Reset(pIo, kind);
    return result;
}

void RemoteIo_SetSenseIntervalLocked_(RemoteIo* pIo, VK_BYTE interval)
{
    pIo->bSenseInterval = interval;
    pIo->nSupervisionReload = interval * 100;
    pIo->nSupervisionCountdown = pIo->nSupervisionReload;
    pIo->nKeepAliveReload = interval * 10;
    pIo->nKeepAliveCountdown = pIo->nKeepAliveReload;
}

void RemoteIo_SetSenseInterval(RemoteIo* pIo, VK_BYTE interval)
{
    if (pIo == nullptr)
        return;
    RemoteIoLinkLock lock(pIo);
    RemoteIo_SetSenseIntervalLocked_(pIo, interval);
}

void RemoteIo_Reset(RemoteIo* pIo, int kind)
{
    if (pIo == nullptr)
        return;
    {
        RemoteIoLinkLock lock(pIo);
        if (kind == 0 || kind == 1) {
            pIo->bTxSequence = 0;
            pIo->bRxSequence = 0;
        }
        // Interval 0 means supervision off, so its countdowns stop with it; left running they
        // would keep sending keep-alives and could declare a link dead that nobody supervises.
        if (kind == 0)
            RemoteIo_SetSenseIntervalLocked_(pIo, 0);
    }
    if (pIo->pEvents->OnReset != nullptr)
        pIo->pEvents->OnReset(pIo->pOwner, kind);
}

void RemoteIo_Interval(RemoteIo* pIo, VK_INT32 elapsed)
{
    if (pIo == nullptr)
        return;
    bool fNoSense = false;
    bool fKeepAlive = false;
    VK_BYTE interval = 0;
    RemotePort* pPort = nullptr;
    {
        RemoteIoLinkLock lock(pIo);
        if (pIo->nSupervisionCountdown > 0) {
            pIo->nSupervisionCountdown -= elapsed;
            if (pIo->nSupervisionCountdown <= 0) {
                RemoteIo_SetSenseIntervalLocked_(pIo, 0);
                fNoSense = true;
            }
        }
        if (pIo->nKeepAliveCountdown > 0) {
            pIo->nKeepAliveCountdown -= elapsed;
            if (pIo->nKeepAliveCountdown <= 0) {
                fKeepAlive = true;
                interval = pIo->bSenseInterval;
            }
        }
        pPort = pIo->pPort;
        if (pPort != nullptr)
            RemotePort_AddRef(pPort);
    }
    if (fNoSense) {
        RemoteIo_SendV2Reset(pIo, 0);
        if (pIo->pEvents->OnNoSense != nullptr)
            pIo->pEvents->OnNoSense(pIo->pOwner);
    }
    if (fKeepAlive && VK_FAILED(RemoteIo_SendV2Control_(pIo, REMOTEIO_TYPE_KEEPALIVE, &interval, 1))) {
        // No sent report will reload the countdown for a frame that was never queued; without
        // this the link would stay silent until the controller sends something.
        RemoteIoLinkLock lock(pIo);
        if (pIo->nKeepAliveCountdown <= 0)
            pIo->nKeepAliveCountdown = pIo->nKeepAliveReload;
    }
    if (pPort != nullptr) {
        RemotePort_Interval(pPort, elapsed);
        RemotePort_Release(pPort);
    }
}
