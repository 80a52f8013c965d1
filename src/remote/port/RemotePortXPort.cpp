/*
 * Connects a link through a serial-to-network converter: a UDP exchange first checks and, if
 * needed, rewrites the converter's serial settings, then a TCP connection carries the link. A
 * connect sends a query; a reply with the wanted settings leads straight to TCP, any other is
 * changed, written back and acknowledged, and the converter is polled until it answers after its
 * restart. exchangeState, nTimeout and nRetries drive this and are changed under csQueue, since
 * time-outs arrive on another thread than datagrams. Results are reported through the method table
 * after the lock is released, with the state already updated, because OnConnected_ decides by that
 * state whether to try again.
 */
#include "remote/port/RemotePortXPort.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/object/RemoteClassSeam.h"

namespace {

// Set after a successful class initialisation, so that a finalize without one, or a second
// finalize, does not leave the class seam twice.
bool g_fClassReady = false;

// The cast relies on the RemotePort record sitting at the very start of RemotePortXPort; a member
// placed before it would break every method here.
RemotePortXPort* Xp(RemotePort* pPort) { return reinterpret_cast<RemotePortXPort*>(pPort); }

// Gives a snapshot that may be stale as soon as the lock is released. Handlers that act on it,
// such as OnReply, therefore test the state again under their own lock before changing it.
VK_INT32 ExchangeState(RemotePort* pPort)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    return Xp(pPort)->exchangeState;
}

// A range test, so it depends on the order of the state constants: a new set-up state must lie
// between SOCKETREADY and POLLING, and IDLE and TCP must stay outside.
bool IsConfigState(VK_INT32 state)
{
    return state >= REMOTEPORTXPORT_STATE_SOCKETREADY && state <= REMOTEPORTXPORT_STATE_POLLING;
}

// States in which the exchange waits for an answer to a datagram it sent.
bool IsWaitingState(VK_INT32 state)
{
    // REBOOTING is left out on purpose of the test: no answer is expected then, so a socket error
    // reported while the converter restarts does not end the exchange through FailIfWaiting.
    return state == REMOTEPORTXPORT_STATE_QUERYING || state == REMOTEPORTXPORT_STATE_WRITING ||
           state == REMOTEPORTXPORT_STATE_POLLING;
}

void RaiseStateChanged(RemotePort* pPort, int state)
{
    if (pPort->pEvents->OnStateChanged != nullptr)
        pPort->pEvents->OnStateChanged(pPort->pOwner, state);
}

// Makes the set-up frame current and sends it at once; port thread only. A datagram goes out
// whole or not at all, so the frame is normally reported (and no longer current) on return.
void SendSetupFrame(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // A datagram the socket refused for lack of room is still current; the time-out that
        // is running will ask again.
        if (pPort->pCurrentFrame != nullptr)
            return;
        // This reference belongs to the pCurrentFrame slot and is given back in OnSent_; the port
        // keeps its own, so the one set-up frame can be used for datagram after datagram.
        RemoteFrame_AddRef(pX->pSetupFrame);
        pPort->pCurrentFrame = pX->pSetupFrame;
        pPort->cbSent = 0;
    }
    // Called with the lock released, because the send can report straight into OnSent_, which
    // takes csQueue itself.
    RemotePortTcp_StartSend_(pPort);
}

// Refills the single reusable set-up frame. cbBytes must fit abBuffer, as no length is checked
// here; the callers pass the query size or the set-up size.
void PrepareSetupFrame(RemotePort* pPort, const VK_BYTE* pBytes, size_t cbBytes)
{
    RemoteFrame* pFrame = Xp(pPort)->pSetupFrame;
    std::memcpy(pFrame->abBuffer, pBytes, cbBytes);
    pFrame->cbLength = cbBytes;
    pFrame->pContext = pPort;
    pFrame->pExternalData = nullptr;
    pFrame->pInnerFrame = nullptr;
}

void SendQuery(RemotePort* pPort)
{
    // The fourth byte holds the code that tells datagrams apart, the same position
    // ClassifyDatagram_ reads and ApplyFields_ overwrites.
    static constexpr VK_BYTE kQuery[REMOTEPORTXPORT_QUERY_SIZE] = {0, 0, 0, REMOTEPORTXPORT_CODE_QUERY};
    PrepareSetupFrame(pPort, kQuery, sizeof(kQuery));
    SendSetupFrame(pPort);
}

// A query asked for by the tick thread: the time-out is armed at once, the datagram is sent by
// the port thread, which the request wakes (it looks at fQueryDue in GetNextFrame).
void QueueQuery(RemotePort* pPort, VK_INT32 timeout) VK_REQUIRES(pPort->csQueue)
{
    pPort->nTimeout = timeout;
    // The flag is set before the request is posted, so the woken thread finds it. If posting
    // fails, the armed time-out still bounds the wait, which is why the result can be dropped.
    Xp(pPort)->fQueryDue = 1;
    if (pPort->fOpened)
        (void)RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_SEND);
}

// Ends the exchange with result if it is still in one of the waiting states.
void FailIfWaiting(RemotePort* pPort, VK_RESULT result)
{
    // The test and the change to IDLE happen under one lock, so of a time-out and a socket error
    // that arrive together just one reports the end. With the state at IDLE, OnConnected_ passes
    // the failure on instead of treating it as a TCP attempt to repeat.
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (!IsWaitingState(pX->exchangeState))
            return;
        pPort->nTimeout = 0;
        pPort->fConnected = 0;
        pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
        pX->fQueryDue = 0;
    }
    pPort->pMethods->OnConnected(pPort, result);
}

// The set-up is right: the datagram socket gives way to the TCP connection of the link.
void StartTcpPhase(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // Until here fConnected stood for the connected datagram socket; the TCP connect starts
        // from an unconnected port.
        pPort->fConnected = 0;
        pPort->nTimeout = 0;
        // From now on the counter means TCP attempts: failures take it from 3 to 2 and to 1, each
        // followed by another attempt, and the third failure brings 0 and is reported.
        pX->nRetries = 3;
        // Must be set before StartConnect_, which may fail at once: OnConnected_ repeats an
        // attempt only in state TCP.
        pX->exchangeState = REMOTEPORTXPORT_STATE_TCP;
    }
    RemotePortTcp_CloseSocket(pPort);
    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_CONNECTHOST);
    RemotePortTcp_StartConnect_(pPort);
}

// The TCP service of the link when the option names none: the channel's port from the reply.
void TakeServiceFromReply(RemotePort* pPort, const VK_BYTE* pReply)
{
    RemotePortXPort* pX = Xp(pPort);
    // A service given by the option is kept. One that came from an earlier reply is marked by
    // fServiceFromReply and read anew, so a converter whose port has changed is still found on the
    // next connect.
    if (pPort->option.SerialService[0] != '\0' && !pX->fServiceFromReply)
        return;
    pX->fServiceFromReply = 1;
    // The port is stored low byte first: bytes 0x11 and 0x27 give 0x2711, so SerialService becomes
    // "10001".
    unsigned port = static_cast<unsigned>(pReply[24]) | (static_cast<unsigned>(pReply[25]) << 8);
    std::snprintf(pPort->option.SerialService, sizeof(pPort->option.SerialService), "%d", static_cast<int>(port));
}

// Handles the answer to a query. pReply must hold at least REMOTEPORTXPORT_SETUP_SIZE bytes, which
// ClassifyDatagram_ has ensured for a full reply.
void OnReply(RemotePort* pPort, const VK_BYTE* pReply)
{
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pX->exchangeState != REMOTEPORTXPORT_STATE_QUERYING)
            return;
        // The time-out is stopped along with the state change, so the tick thread cannot fail the
        // query while its reply is being worked on.
        pPort->nTimeout = 0;
        pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
    }
    TakeServiceFromReply(pPort, pReply);
    // Both the check and the later change go through the method table, so a derived port can
    // supply its own rules; the two must agree on what a right set-up is.
    if (pPort->pMethods->CheckXPortSetup(pPort, pReply, REMOTEPORTXPORT_SETUP_SIZE)) {
        StartTcpPhase(pPort);
        return;
    }
    // abSetup keeps the reply as received; the changes are made in the frame's copy. Bytes that
    // ModifyXPortSetup leaves alone thus go back with the values the converter sent.
    std::memcpy(pX->abSetup, pReply, REMOTEPORTXPORT_SETUP_SIZE);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // The retries are not renewed here: they count the writes of this connect, each
        // made from a fresh query, so a server that answers queries but never acknowledges
        // a write cannot keep the exchange going for ever.
        pX->exchangeState = REMOTEPORTXPORT_STATE_WRITING;
        pPort->nTimeout = REMOTEPORTXPORT_QUERY_TIMEOUT;
    }
    // The state is already WRITING at this point, so a send that fails at once is seen by
    // FailIfWaiting and ends the connect.
    PrepareSetupFrame(pPort, pX->abSetup, REMOTEPORTXPORT_SETUP_SIZE);
    pPort->pMethods->ModifyXPortSetup(pPort, pX->pSetupFrame->abBuffer, REMOTEPORTXPORT_SETUP_SIZE);
    SendSetupFrame(pPort);
}

// Accepts the converter's confirmation of a write. An acknowledgement that comes after the write
// has timed out finds another state and is ignored.
void OnAcknowledge(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pX->exchangeState != REMOTEPORTXPORT_STATE_WRITING)
            return;
        // Here the time-out is a pause, not a failure: when it expires, OnTimeout_ moves on to
        // POLLING and sends the first poll.
        pPort->nTimeout = REMOTEPORTXPORT_REBOOT_TIMEOUT;
        pX->exchangeState = REMOTEPORTXPORT_STATE_REBOOTING;
        // Now counts polls: the first goes out without a decrement and each unanswered one takes
        // one off, so ten polls are sent before the tenth time-out ends the connect.
        pX->nRetries = 10;
    }
    RemoteLog_Printf(pPort, "Reboot\n");
}

// A full-size reply to a poll is taken as the sign that the converter is running again. Its
// contents are not compared with the option, so this path cannot lead to another write.
void OnRebootedReply(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pX->exchangeState != REMOTEPORTXPORT_STATE_POLLING)
            return;
        pPort->nTimeout = 0;
        pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
    }
    RemoteLog_Printf(pPort, "Rebooted\n");
    StartTcpPhase(pPort);
}

}  // namespace

VK_RESULT RemotePortXPort_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortXPort");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortXPort");
    return VK_RESULT_NOERROR;
}

void RemotePortXPort_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortXPort");
}

VK_RESULT RemotePortXPort_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                 const VKREMOTE_PORTOPTION* pOption)
{
    // The size of the whole derived record is passed, so the shared creation code makes room for
    // the exchange fields behind the TCP part.
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortXPort), RemotePortXPort_Initialize, pOwner, pEvents,
                                    pOption);
}

VK_RESULT RemotePortXPort_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                     const VKREMOTE_PORTOPTION* pOption)
{
    // The TCP part is set up first, because everything below builds on it and the error path
    // undoes just that part.
    VK_RESULT result = RemotePortTcp_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    RemotePortXPort* pX = Xp(pPort);
    pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
    pX->nRetries = 0;
    pX->fQueryDue = 0;
    pX->fTcpRetryDue = 0;
    pX->fServiceFromReply = 0;
    std::memset(pX->abSetup, 0, sizeof(pX->abSetup));
    pX->pSetupFrame = nullptr;
    result = RemoteFrame_Create(&pX->pSetupFrame);
    if (VK_FAILED(result)) {
        // The XPort method table is not installed yet and there is no set-up frame to release, so
        // the TCP finalizer is called directly.
        RemotePortTcp_Finalize_(pPort);
        return result;
    }
    pX->pSetupFrame->pContext = pPort;
    pPort->pMethods = &RemotePortXPort_Methods;
    RemoteLog_Printf(pPort, "Port object (XPort) created\n");
    return VK_RESULT_NOERROR;
}

// Requires a host name and valid line settings. Both service names may be empty: the configuration
// service has a default and the serial service can come from the reply.
VK_RESULT RemotePortXPort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

REMOTEPORTXPORT_DATAGRAM RemotePortXPort_ClassifyDatagram_(const VK_BYTE* pData, size_t cbData)
{
    // This length test is what makes reading pData[3] valid, so the query size must stay at four
    // bytes or more.
    if (pData == nullptr || cbData < REMOTEPORTXPORT_QUERY_SIZE)
        return REMOTEPORTXPORT_DATAGRAM_OTHER;
    switch (pData[3]) {
    case REMOTEPORTXPORT_CODE_REPLY:
        // A longer datagram also counts as a reply, and the bytes behind the set-up record are
        // ignored. A shorter one gets its own class, so that OnReply never reads past its end.
        return cbData >= REMOTEPORTXPORT_SETUP_SIZE ? REMOTEPORTXPORT_DATAGRAM_REPLY
                                                    : REMOTEPORTXPORT_DATAGRAM_SHORTREPLY;
    case REMOTEPORTXPORT_CODE_ACK:
        return REMOTEPORTXPORT_DATAGRAM_ACK;
    default:
        return REMOTEPORTXPORT_DATAGRAM_OTHER;
    }
}

void RemotePortXPort_Finalize_(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    // Released before the TCP finalizer runs, while the port record is still intact.
    RemoteFrame_Release(pX->pSetupFrame);
    pX->pSetupFrame = nullptr;
    RemoteLog_Printf(pPort, "Port object (XPort) destroyed\n");
    RemotePortTcp_Finalize_(pPort);
}

// Called by the port thread when it looks for something to send; this is where a query queued by a
// time-out really goes out.
VK_RESULT RemotePortXPort_GetNextFrame_(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    bool fQuery;
    VK_INT32 state;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fQuery = pX->fQueryDue != 0;
        // Read and cleared in one locked step, so one request gives one query.
        pX->fQueryDue = 0;
        state = pX->exchangeState;
    }
    // The state is tested as well, so a query that was queued before the exchange ended or moved
    // on is dropped.
    if (fQuery && (state == REMOTEPORTXPORT_STATE_QUERYING || state == REMOTEPORTXPORT_STATE_POLLING))
        SendQuery(pPort);
    // Link frames wait while the converter is being set up; without any connection attempt
    // they are handed out, and the thread fails them at once as the TCP port does.
    if (state == REMOTEPORTXPORT_STATE_TCP || state == REMOTEPORTXPORT_STATE_IDLE)
        return RemotePort_GetNextFrame_(pPort);
    return VK_RESULT_NOMOREITEMS;
}

// Advances the exchange when nTimeout expires. It does no socket work itself: new queries are left
// to the port thread through QueueQuery, and reports wait until the lock is released.
void RemotePortXPort_OnTimeout_(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    const char* pszFailure = nullptr;
    bool fTcp = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        switch (pX->exchangeState) {
        case REMOTEPORTXPORT_STATE_QUERYING:
            pszFailure = "Get configuration timeout\n";
            break;
        case REMOTEPORTXPORT_STATE_WRITING:
            // A lost acknowledgement leads back to a fresh query, not to a repeated write, so if
            // the write did take effect the new reply matches and TCP starts. With the counter at
            // 3, the time-outs of the first two writes do this and the third gives up.
            if (--pX->nRetries <= 0) {
                pszFailure = "Set configuration timeout\n";
            } else {
                pX->exchangeState = REMOTEPORTXPORT_STATE_QUERYING;
                QueueQuery(pPort, REMOTEPORTXPORT_QUERY_TIMEOUT);
            }
            break;
        case REMOTEPORTXPORT_STATE_REBOOTING:
            // The pause after the acknowledgement is over, and the first poll is queued.
            pX->exchangeState = REMOTEPORTXPORT_STATE_POLLING;
            QueueQuery(pPort, REMOTEPORTXPORT_POLL_TIMEOUT);
            break;
        case REMOTEPORTXPORT_STATE_POLLING:
            if (--pX->nRetries <= 0)
                pszFailure = "Reboot timeout\n";
            else
                QueueQuery(pPort, REMOTEPORTXPORT_POLL_TIMEOUT);
            break;
        case REMOTEPORTXPORT_STATE_TCP:
            fTcp = true;
            break;
        default:
            break;
        }
        // A failure clears the exchange under the same lock as the decision, so a reply that
        // arrives just afterwards finds IDLE and is ignored.
        if (pszFailure != nullptr) {
            pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
            pX->fQueryDue = 0;
            pPort->nTimeout = 0;
            pPort->fConnected = 0;
        }
    }
    if (fTcp) {
        RemotePortTcp_OnTimeout_(pPort);
        return;
    }
    if (pszFailure == nullptr)
        return;
    RemoteLog_Printf(pPort, "%s", pszFailure);
    RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", static_cast<unsigned>(VK_RESULT_TIMEOUT));
    pPort->pMethods->OnConnected(pPort, VK_RESULT_TIMEOUT);
}

void RemotePortXPort_OnConnected_(RemotePort* pPort, VK_RESULT result)
{
    RemotePortXPort* pX = Xp(pPort);
    // Only a TCP connect of the link is tried again; a failed configuration ends the connect
    // with its own result, and refused extra requests leave the running attempt alone.
    if (VK_FAILED(result) && result != VK_RESULT_ALREADYCONNECT && result != VK_RESULT_BUSY) {
        bool fRetry = false;
        bool fPosted = false;
        {
            VKCriticalSectionLock lock(&pPort->csQueue);
            // The state is tested first, so failures outside the TCP phase do not use up the
            // counter. Reaching 0 ends the attempts and lets the result through to the TCP
            // handler.
            if (pX->exchangeState == REMOTEPORTXPORT_STATE_TCP && --pX->nRetries > 0) {
                fRetry = true;
                // The socket is left to the port thread, so a failure seen on another thread is
                // handed over as a CONNECT request. fTcpRetryDue lets StartConnect_ tell it from a
                // new connect, which would run the whole UDP exchange again.
                if (!RemotePortTcp_IsPortThread_(pPort) && pPort->fOpened) {
                    pX->fTcpRetryDue = 1;
                    fPosted = VK_SUCCEEDED(RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_CONNECT));
                    if (!fPosted)
                        pX->fTcpRetryDue = 0;
                }
            }
        }
        if (fRetry && RemotePortTcp_IsPortThread_(pPort)) {
            RemotePortTcp_CloseSocket(pPort);
            RemotePortTcp_StartConnect_(pPort);
            return;
        }
        // With a posted retry nothing is reported yet. If the port is closed or posting failed,
        // the original result is reported below, so the connect does not end in silence.
        if (fPosted)
            return;
    }
    RemotePortTcp_OnConnected_(pPort, result);
}

void RemotePortXPort_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData)
{
    // Once the state is TCP, received bytes are link data and must not be looked at as datagrams,
    // since their fourth byte could equal one of the codes.
    VK_INT32 state = ExchangeState(pPort);
    if (state == REMOTEPORTXPORT_STATE_TCP) {
        RemotePort_OnReceived_(pPort, result, pData, cbData);
        return;
    }
    if (VK_FAILED(result)) {
        FailIfWaiting(pPort, result);
        return;
    }
    const auto* pBytes = static_cast<const VK_BYTE*>(pData);
    // Null data counts as length 0, which the classification turns into OTHER, so it is ignored.
    if (pBytes == nullptr)
        cbData = 0;
    RemoteLog_Dump(pPort, "<-", pBytes, cbData);
    // An answer counts only in the state that asked for it. A late reply during WRITING or
    // REBOOTING, for example, changes nothing.
    switch (RemotePortXPort_ClassifyDatagram_(pBytes, cbData)) {
    case REMOTEPORTXPORT_DATAGRAM_SHORTREPLY:
        RemoteLog_Printf(pPort, "Short set-up reply ignored (%u bytes)\n", static_cast<unsigned>(cbData));
        break;
    case REMOTEPORTXPORT_DATAGRAM_REPLY:
        if (state == REMOTEPORTXPORT_STATE_QUERYING)
            OnReply(pPort, pBytes);
        else if (state == REMOTEPORTXPORT_STATE_POLLING)
            OnRebootedReply(pPort);
        break;
    case REMOTEPORTXPORT_DATAGRAM_ACK:
        if (state == REMOTEPORTXPORT_STATE_WRITING)
            OnAcknowledge(pPort);
        break;
    default:
        break;
    }
}

void RemotePortXPort_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent)
{
    RemotePortXPort* pX = Xp(pPort);
    // Link frames take the base port's path. The set-up frame is kept from it, because the link
    // never queued that frame and should not get a report of it.
    if (pFrame == nullptr || pFrame != pX->pSetupFrame) {
        RemotePort_OnSent_(pPort, result, pFrame, cbSent);
        return;
    }
    size_t cbLength = RemoteFrame_Length(pFrame);
    RemoteLog_Dump(pPort, "->", pFrame->abBuffer, cbSent < cbLength ? cbSent : cbLength);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // Emptying the slot allows the next SendSetupFrame, which sends nothing while a frame is
        // current.
        if (pPort->pCurrentFrame == pFrame) {
            pPort->pCurrentFrame = nullptr;
            pPort->cbSent = 0;
        }
    }
    // Gives back the reference taken in SendSetupFrame. A successful send needs no more, as the
    // exchange now waits for the answer or the time-out.
    RemoteFrame_Release(pFrame);
    if (VK_FAILED(result))
        FailIfWaiting(pPort, result);
}

// Starts a connect, or carries out a TCP retry posted by OnConnected_. It uses the socket
// directly, so it belongs on the port thread.
void RemotePortXPort_StartConnect_(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    RemotePortTcp* pTcp = &pX->tcp;
    bool fRetry = false;
    bool fBusy = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fRetry = pX->fTcpRetryDue != 0;
        pX->fTcpRetryDue = 0;
        // TCP counts as busy only while its connect is running. After a lost connection the state
        // may still be TCP, and a new connect must then be possible.
        fBusy = IsConfigState(pX->exchangeState) ||
                (pX->exchangeState == REMOTEPORTXPORT_STATE_TCP && pTcp->state == REMOTEPORTTCP_STATE_CONNECTING);
    }
    if (fRetry) {
        // The state is looked at again, since a retry makes sense only while the TCP phase lasts
        // and no connection stands; otherwise the request is dropped without a report.
        if (ExchangeState(pPort) == REMOTEPORTXPORT_STATE_TCP && !pPort->fConnected) {
            RemotePortTcp_CloseSocket(pPort);
            RemotePortTcp_StartConnect_(pPort);
        }
        return;
    }
    if (pPort->fConnected) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_ALREADYCONNECT);
        return;
    }
    if (fBusy) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_BUSY);
        return;
    }
    RemotePortTcp_CloseSocket(pPort);  // what a shut-down connection may have left
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // An earlier connection may have left the state at TCP. Without this reset, a failed name
        // lookup below would be taken by OnConnected_ for a failed TCP attempt and repeated as
        // one.
        pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
        pX->fQueryDue = 0;
    }

    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_RESOLVENAME);
    // One byte more than the option fields, leaving room for a terminator when a field is filled
    // to its last byte.
    char szHost[sizeof(pPort->option.HostName) + 1];
    char szService[sizeof(pPort->option.ConfigService) + 1];
    RemotePortTcp_CopyOptionText(szHost, pPort->option.HostName);
    RemotePortTcp_CopyOptionText(szService, pPort->option.ConfigService);
    if (szService[0] == '\0')
        std::snprintf(szService, sizeof(szService), "%s", REMOTEPORTXPORT_DEFAULT_SERVICE);
    VK_RESULT result = RemotePortTcp_ResolveName(pPort, IPPROTO_UDP, szHost, szService);
    if (VK_FAILED(result)) {
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }

    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_CONFIGURATION);
    result = RemotePortTcp_CreateSocket(pPort, SOCK_DGRAM, IPPROTO_UDP);
    if (VK_FAILED(result)) {
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }
    const int fd = pTcp->socket;
    RemoteLog_Printf(pPort, "Begin of connect to %s:%u\n", pTcp->szAddress, static_cast<unsigned>(pTcp->wPort));
    // Connecting the datagram socket fixes its peer: the kernel then drops datagrams from
    // any other address, so only the converter itself can answer.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&pTcp->address), pTcp->cbAddress) != 0)
        result = VKResultFromErrNo(errno);
    else
        result = RemotePortTcp_ToNonBlocking(fd);
    if (VK_FAILED(result)) {
        RemotePortTcp_CloseSocket(pPort);
        RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", static_cast<unsigned>(result));
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }
    RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", 0u);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // Marks the datagram socket as connected. The link is not told of it; it hears of success
        // when the TCP connection stands.
        pPort->fConnected = 1;
        // Counts the set-up writes of this connect, at most three; an unanswered query fails the
        // connect at once without touching it.
        pX->nRetries = 3;
        // State and time-out are set before the query is sent, so an immediate send error or a
        // quick reply meets a waiting exchange.
        pX->exchangeState = REMOTEPORTXPORT_STATE_QUERYING;
        pPort->nTimeout = REMOTEPORTXPORT_QUERY_TIMEOUT;
    }
    SendQuery(pPort);
}

void RemotePortXPort_StartDisconnect_(RemotePort* pPort)
{
    RemotePortXPort* pX = Xp(pPort);
    bool fAbandoned = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // Cancels a retry that is posted but not yet carried out, so that it does not reopen the
        // connection after the disconnect.
        pX->fTcpRetryDue = 0;
        if (IsConfigState(pX->exchangeState)) {
            // The link has not been told of a connection yet: the exchange is abandoned, so
            // that no later reply or time-out reports a connect nobody waits for.
            pX->exchangeState = REMOTEPORTXPORT_STATE_IDLE;
            pX->fQueryDue = 0;
            pPort->nTimeout = 0;
            fAbandoned = true;
        }
    }
    if (fAbandoned) {
        // Reported as the TCP port reports an abandoned connect; the datagram socket closes.
        pPort->pMethods->OnDisconnected(pPort, VK_RESULT_INVALIDHANDLE);
        return;
    }
    RemotePortTcp_StartDisconnect_(pPort);
}

// Turns the line settings into the offset and value pairs that the set-up record must contain. For
// example, 9600 baud with even parity and XControl 1 gives 0x7C at 20, 2 at 21 and 1 at 22; 0xC0
// at 32 and 0 at 33 do not depend on the option.
REMOTEPORTXPORT_FIELDS RemotePortXPort_FieldsForOption_(const VKREMOTE_PORTOPTION* pOption)
{
    VK_BYTE mode = 0x4C;
    if (pOption->Parity == VKREMOTE_ODDPARITY)
        mode = 0x5C;
    else if (pOption->Parity == VKREMOTE_EVENPARITY)
        mode = 0x7C;
    VK_BYTE speed = 8;  // 115200
    switch (pOption->Baudrate) {
    case 9600:
        speed = 2;
        break;
    case 19200:
        speed = 1;
        break;
    case 38400:
        speed = 0;
        break;
    case 57600:
        speed = 9;
        break;
    case 230400:
        speed = 10;
        break;
    // A rate outside the list keeps the value for 115200.
    default:
        break;
    }
    const VK_BYTE flow = pOption->XControl == 1 ? 1 : 2;
    return REMOTEPORTXPORT_FIELDS{5, {{20, mode}, {21, speed}, {22, flow}, {32, 0xC0}, {33, 0}}};
}

// Compares just the listed offsets, so other differences in the record do not cause a write. The
// size test covers the accesses as long as the set-up size is above the largest offset, 33.
bool RemotePortXPort_FieldsMatch_(const REMOTEPORTXPORT_FIELDS& fields, const VK_BYTE* pSetup, size_t cbSetup)
{
    if (pSetup == nullptr || cbSetup < REMOTEPORTXPORT_SETUP_SIZE)
        return false;
    for (size_t i = 0; i < fields.count; ++i) {
        if (pSetup[fields.items[i].offset] != fields.items[i].value)
            return false;
    }
    return true;
}

void RemotePortXPort_ApplyFields_(const REMOTEPORTXPORT_FIELDS& fields, VK_BYTE* pSetup, size_t cbSetup)
{
    if (pSetup == nullptr || cbSetup < REMOTEPORTXPORT_SETUP_SIZE)
        return;
    // The record came in with the reply code in this byte; it has to carry the write code to be
    // sent back as a write.
    pSetup[3] = REMOTEPORTXPORT_CODE_WRITE;
    for (size_t i = 0; i < fields.count; ++i)
        pSetup[fields.items[i].offset] = fields.items[i].value;
}

// Check and modify take their values from the same function, so a record that was written passes
// the check on the next query. If they differed, each connect would write the set-up and restart
// the converter again.
VK_BOOL RemotePortXPort_CheckXPortSetup_(RemotePort* pPort, const VK_BYTE* pReply, size_t cbReply)
{
    return RemotePortXPort_FieldsMatch_(RemotePortXPort_FieldsForOption_(&pPort->option), pReply, cbReply) ? VK_TRUE
                                                                                                           : VK_FALSE;
}

void RemotePortXPort_ModifyXPortSetup_(RemotePort* pPort, VK_BYTE* pSetup, size_t cbSetup)
{
    RemotePortXPort_ApplyFields_(RemotePortXPort_FieldsForOption_(&pPort->option), pSetup, cbSetup);
}
