/*
 * Carries a link's bytes over TCP to a converter that talks in packets: a four-byte header (type,
 * 16-bit big-endian payload length, status), then the payload. A connect moves from CONNECTING
 * through OPENING, where create, DTR and RTS commands each wait for their response, to OPEN, when
 * the link is told. Link frames are wrapped one at a time in a single reused command frame and
 * reported when the write response arrives. Received chunks pass through a parser that hands data
 * payloads on. State, pending command and time-out are shared under csQueue; the parser fields are
 * used without that lock.
 */
#include "remote/port/RemotePortOmbra1.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/object/RemoteClassSeam.h"

namespace {

// Lets ClassFinalize leave the seam once for each successful ClassInitialize, and do nothing
// otherwise.
bool g_fClassReady = false;

// The cast relies on the rule that a derived record starts with its base record.
RemotePortOmbra1* Om(RemotePort* pPort) { return reinterpret_cast<RemotePortOmbra1*>(pPort); }

// Returns a snapshot: the lock is released on return, so code that must act on the state
// atomically takes csQueue itself, as TakeResponse and StartSend_ do.
VK_INT32 State(RemotePort* pPort)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    return Om(pPort)->state;
}

// Whether the port is being closed from inside one of its own events: what is left of a
// received chunk then raises nothing more.
bool IsStopping(RemotePort* pPort) { return __atomic_load_n(&Om(pPort)->tcp.fExitRequested, __ATOMIC_SEQ_CST) != 0; }

// Used for log text; a type other than the three channel commands is named as a write request.
const char* CommandName(int type)
{
    switch (type) {
    case REMOTEPORTOMBRA1_TYPE_CREATE:
        return "IRP_MJ_CREATE";
    case REMOTEPORTOMBRA1_TYPE_SETDTR:
        return "IOCTL_SERIAL_SET_DTR";
    case REMOTEPORTOMBRA1_TYPE_SETRTS:
        return "IOCTL_SERIAL_SET_RTS";
    default:
        return "WRITE_REQUEST";
    }
}

// Puts the most significant byte first on a host of either byte order: 9600 (0x2580) becomes 00 00
// 25 80.
void WriteBigEndian32(VK_BYTE* p, VK_DWORD value)
{
    p[0] = static_cast<VK_BYTE>(value >> 24);
    p[1] = static_cast<VK_BYTE>(value >> 16);
    p[2] = static_cast<VK_BYTE>(value >> 8);
    p[3] = static_cast<VK_BYTE>(value);
}

// The parameter block that opens the serial channel with the option's line settings.
void FillCreateBlock(RemotePort* pPort, VK_BYTE* pPacket)
{
    const VKREMOTE_PORTOPTION& o = pPort->option;
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    socklen_t cb = sizeof(local);
    // If the local address cannot be read or is not IPv4, the structure is cleared again, so bytes
    // 4 to 7 of the packet are zero and not part of some other address format.
    if (getsockname(Om(pPort)->tcp.socket, reinterpret_cast<sockaddr*>(&local), &cb) != 0 ||
        local.sin_family != AF_INET)
        std::memset(&local, 0, sizeof(local));
    std::memcpy(pPacket + 4, &local.sin_addr, 4);  // already in network order
    pPacket[8] = static_cast<VK_BYTE>(o.Port);
    pPacket[9] = 0;
    // Odd parity is coded 1 and even parity 2; every other value is sent as 0.
    pPacket[10] = o.Parity == VKREMOTE_ODDPARITY ? 1 : o.Parity == VKREMOTE_EVENPARITY ? 2 : 0;
    pPacket[11] = 8;
    WriteBigEndian32(pPacket + 12, static_cast<VK_DWORD>(o.Baudrate));
    pPacket[16] = pPacket[17] = pPacket[18] = 0;
    pPacket[19] = 8;
    pPacket[20] = pPacket[21] = pPacket[22] = 0;
    pPacket[23] = o.XControl ? 0x83 : 0x80;
}

// Sends a channel command in the command frame; port thread only.
void SendCommand(RemotePort* pPort, int type, VK_INT32 pending)
{
    RemotePortOmbra1* pO = Om(pPort);
    RemoteFrame* pFrame = pO->pCommandFrame;
    // The frame is reused and may still hold the last write request. Clearing it leaves the length
    // and status bytes of a DTR or RTS command zero, and also the high length byte of the create
    // command, which is not written below.
    std::memset(pFrame->abBuffer, 0, REMOTEPORTOMBRA1_CREATE_SIZE);
    pFrame->abBuffer[0] = static_cast<VK_BYTE>(type);
    pFrame->cbLength = REMOTEPORTOMBRA1_HEADER_SIZE;
    if (type == REMOTEPORTOMBRA1_TYPE_CREATE) {
        pFrame->abBuffer[2] = REMOTEPORTOMBRA1_CREATE_SIZE - REMOTEPORTOMBRA1_HEADER_SIZE;
        FillCreateBlock(pPort, pFrame->abBuffer);
        pFrame->cbLength = REMOTEPORTOMBRA1_CREATE_SIZE;
    }
    pFrame->pContext = pPort;
    pFrame->pExternalData = nullptr;
    pFrame->pInnerFrame = nullptr;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // This reference belongs to the current slot and is dropped in OnSent_. The port keeps its
        // own reference, so the frame survives for the next command.
        RemoteFrame_AddRef(pFrame);
        pPort->pCurrentFrame = pFrame;
        pPort->cbSent = 0;
        // Recorded before the first byte goes out and under the same lock as the time-out, so a
        // quick response finds its command pending and OnTimeout_ sees both values together.
        pO->pending = pending;
        pPort->nTimeout = REMOTEPORTOMBRA1_COMMAND_TIMEOUT;
    }
    RemoteLog_Printf(pPort, "send %s command\n", CommandName(type));
    RemotePortTcp_StartSend_(pPort);
}

// Completes the link frame that waits for its write response; port thread only.
void CompleteWaitingFrame(RemotePort* pPort, VK_RESULT result, size_t cbWritten)
{
    RemoteFrame* pFrame = Om(pPort)->pWaitingFrame;
    if (pFrame == nullptr)
        return;
    // Cleared before the event is raised: the owner may close the port from inside it, and Close_
    // calls this function again, which would otherwise report the same frame twice.
    Om(pPort)->pWaitingFrame = nullptr;
    RemotePort_OnSent_(pPort, result, pFrame, cbWritten);
}

// The converter broke the protocol, or left a write unanswered, while the link was up: the
// frame waiting fails with result, and the link hears of the lost connection. The socket is
// shut, and bytes still arriving are only logged.
void EndConnection(RemotePort* pPort, VK_RESULT result)
{
    RemotePortOmbra1* pO = Om(pPort);
    {
        // The shared state goes to IDLE before any event is raised, so an owner that reacts at
        // once meets a port that is no longer open, and errors from the dying socket are dropped
        // by OnReceived_.
        VKCriticalSectionLock lock(&pPort->csQueue);
        pO->state = REMOTEPORTOMBRA1_STATE_IDLE;
        pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
        pO->fWriteTimedOut = 0;
        pPort->nTimeout = 0;
    }
    pO->parser = REMOTEPORTOMBRA1_PARSER_OFF;
    RemoteLog_Printf(pPort, "Connection ended (Result=0x%08x)\n", static_cast<unsigned>(result));
    // shutdown stops traffic in both directions but keeps the descriptor open, so it stays with
    // the TCP record that holds it.
    if (pO->tcp.socket >= 0)
        shutdown(pO->tcp.socket, SHUT_RDWR);
    // The order matters to the link: first its unanswered frame fails, then it gets the cause, and
    // last the ECONNABORTED error that stands for the lost connection.
    CompleteWaitingFrame(pPort, result, 0);
    RemotePort_OnReceived_(pPort, result, nullptr, 0);
    RemotePort_OnReceived_(pPort, VKResultFromErrNo(ECONNABORTED), nullptr, 0);
}

// A packet that the protocol does not allow: it ends the channel opening, or the connection.
void ProtocolFault(RemotePort* pPort)
{
    // Switched off first, so that Parse stops after this packet whichever branch is taken. The
    // state then picks the report: a failed connect while OPENING, a lost connection while OPEN,
    // and nothing otherwise.
    Om(pPort)->parser = REMOTEPORTOMBRA1_PARSER_OFF;
    VK_INT32 state = State(pPort);
    if (state == REMOTEPORTOMBRA1_STATE_OPENING)
        pPort->pMethods->OnConnected(pPort, VK_RESULT_INVALIDDATA);
    else if (state == REMOTEPORTOMBRA1_STATE_OPEN)
        EndConnection(pPort, VK_RESULT_INVALIDDATA);
}

// Takes the response to the command `pending` if that is the one waiting; clears the time-out.
bool TakeResponse(RemotePort* pPort, VK_INT32 pending)
{
    // Test and clear happen under one lock, so a response and a time-out during the opening cannot
    // both take the same command: whichever comes second finds pending changed and does nothing.
    VKCriticalSectionLock lock(&pPort->csQueue);
    if (Om(pPort)->pending != pending)
        return false;
    Om(pPort)->pending = REMOTEPORTOMBRA1_PENDING_NONE;
    pPort->nTimeout = 0;
    return true;
}

// Advances the opening by one step per response: create leads to DTR, DTR to RTS, and RTS to
// OnConnected with success. A status other than zero ends the attempt with VK_RESULT_FAILED.
void OnChannelResponse(RemotePort* pPort, int type, VK_BYTE status)
{
    VK_INT32 pending = type == REMOTEPORTOMBRA1_TYPE_CREATE   ? REMOTEPORTOMBRA1_PENDING_CREATE
                       : type == REMOTEPORTOMBRA1_TYPE_SETDTR ? REMOTEPORTOMBRA1_PENDING_SETDTR
                                                              : REMOTEPORTOMBRA1_PENDING_SETRTS;
    RemoteLog_Printf(pPort, "%s response received\n", CommandName(type));
    // A response to nothing the port asked for (late, or repeated) changes nothing.
    if (State(pPort) != REMOTEPORTOMBRA1_STATE_OPENING || !TakeResponse(pPort, pending))
        return;
    if (status != 0) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_FAILED);
        return;
    }
    if (type == REMOTEPORTOMBRA1_TYPE_CREATE)
        SendCommand(pPort, REMOTEPORTOMBRA1_TYPE_SETDTR, REMOTEPORTOMBRA1_PENDING_SETDTR);
    else if (type == REMOTEPORTOMBRA1_TYPE_SETDTR)
        SendCommand(pPort, REMOTEPORTOMBRA1_TYPE_SETRTS, REMOTEPORTOMBRA1_PENDING_SETRTS);
    else
        pPort->pMethods->OnConnected(pPort, VK_RESULT_NOERROR);
}

// A whole header is there: decide how its payload is read.
void OnHeader(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    const int type = pO->abHeader[0];
    const VK_BYTE status = pO->abHeader[3];
    // The length is big-endian: header bytes 01 and 2C give a payload of 300 bytes.
    pO->cbPayloadLeft = (static_cast<VK_DWORD>(pO->abHeader[1]) << 8) | pO->abHeader[2];
    // Reset here so that the next header is collected from its first byte, whichever way this
    // packet is handled.
    pO->cbHeader = 0;
    const VK_INT32 skipOrHeader =
        pO->cbPayloadLeft != 0 ? REMOTEPORTOMBRA1_PARSER_SKIP : REMOTEPORTOMBRA1_PARSER_HEADER;
    switch (type) {
    case REMOTEPORTOMBRA1_TYPE_CREATE:
    case REMOTEPORTOMBRA1_TYPE_SETDTR:
        // These responses carry nothing; bytes after one would be read as the next header.
        if (pO->cbPayloadLeft != 0) {
            RemoteLog_Printf(pPort, "%s response with payload (%u bytes)\n", CommandName(type),
                             static_cast<unsigned>(pO->cbPayloadLeft));
            ProtocolFault(pPort);
            return;
        }
        OnChannelResponse(pPort, type, status);
        break;
    case REMOTEPORTOMBRA1_TYPE_SETRTS:
        // Set before the response is handled, because handling it can raise OnConnected to the
        // owner. Unlike the two responses above, this one may have a payload, which is skipped.
        pO->parser = skipOrHeader;
        OnChannelResponse(pPort, type, status);
        break;
    case REMOTEPORTOMBRA1_TYPE_WRITE:
        RemoteLog_Printf(pPort, "WRITE_REQUEST response received\n");
        // The count of bytes written is the payload; without it the frame would wait for ever.
        if (pO->cbPayloadLeft < 2) {
            ProtocolFault(pPort);
            return;
        }
        pO->cbCount = 0;
        pO->bStatus = status;
        pO->parser = REMOTEPORTOMBRA1_PARSER_WRITERESPONSE;
        break;
    case REMOTEPORTOMBRA1_TYPE_DATA:
        RemoteLog_Printf(pPort, "DATA_PACKET received\n");
        // An empty data packet goes straight on to the next header; entering the data state would
        // raise a receive event without bytes.
        pO->parser = pO->cbPayloadLeft != 0 ? REMOTEPORTOMBRA1_PARSER_DATA : REMOTEPORTOMBRA1_PARSER_HEADER;
        break;
    default:
        RemoteLog_Printf(pPort, "Unknown packet (%d) received\n", type);
        pO->parser = skipOrHeader;
        break;
    }
}

// The write response is complete: the link frame is reported with the converter's count.
void OnWriteResponse(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    // Set before the frame is reported, so that a parser state set during that event is not
    // overwritten afterwards.
    pO->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
    // With no write pending any more the response is ignored, and no frame is reported for it.
    if (!TakeResponse(pPort, REMOTEPORTOMBRA1_PENDING_WRITE))
        return;
    // The count is big-endian: 01 and 00 mean 256 bytes. It is passed on even if the status
    // reports a failure.
    const size_t cbWritten = (static_cast<size_t>(pO->abCount[0]) << 8) | pO->abCount[1];
    CompleteWaitingFrame(pPort, pO->bStatus == 0 ? VK_RESULT_NOERROR : VK_RESULT_FAILED, cbWritten);
}

// Reads a chunk of the converter's stream, packets split or joined in any way; port thread.
void Parse(RemotePort* pPort, const VK_BYTE* p, size_t n)
{
    // The progress lives in the port and not in locals, so a packet can continue in the next
    // chunk. If 3 header bytes end one chunk, cbHeader stays 3 and the next call takes 1 more byte
    // before OnHeader runs.
    RemotePortOmbra1* pO = Om(pPort);
    // A packet that ended the connect or the connection ends the chunk as well: what follows
    // it must be dropped as it would be in the next chunk.
    while (n != 0 && pO->parser != REMOTEPORTOMBRA1_PARSER_OFF && !IsStopping(pPort) &&
           State(pPort) != REMOTEPORTOMBRA1_STATE_IDLE) {
        if (pO->parser == REMOTEPORTOMBRA1_PARSER_HEADER) {
            size_t take = REMOTEPORTOMBRA1_HEADER_SIZE - pO->cbHeader;
            if (take > n)
                take = n;
            std::memcpy(pO->abHeader + pO->cbHeader, p, take);
            pO->cbHeader += static_cast<VK_DWORD>(take);
            p += take;
            n -= take;
            if (pO->cbHeader == REMOTEPORTOMBRA1_HEADER_SIZE)
                OnHeader(pPort);
            // Goes back to the loop condition, because OnHeader may have ended the connection or
            // changed the parser state.
            continue;
        }
        // Takes what this chunk has of the payload and no more. With 300 bytes due and 100
        // present, take is 100 and 200 remain; for data packets the link gets the 100 bytes at
        // once, since payloads are not reassembled.
        size_t take = pO->cbPayloadLeft < n ? pO->cbPayloadLeft : n;
        pO->cbPayloadLeft -= static_cast<VK_DWORD>(take);
        const bool fEnd = pO->cbPayloadLeft == 0;
        switch (pO->parser) {
        case REMOTEPORTOMBRA1_PARSER_DATA:
            // The state changes before the event, so whatever the owner causes from inside it
            // stands and ends the loop at the next test.
            if (fEnd)
                pO->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
            RemotePort_OnReceived_(pPort, VK_RESULT_NOERROR, p, take);
            break;
        case REMOTEPORTOMBRA1_PARSER_WRITERESPONSE:
            // Keeps the leading bytes that fit abCount. A longer payload is still consumed to its
            // end, so the next header starts at the right byte.
            for (size_t i = 0; i < take && pO->cbCount < sizeof(pO->abCount); ++i)
                pO->abCount[pO->cbCount++] = p[i];
            if (fEnd)
                OnWriteResponse(pPort);
            break;
        default:
            if (fEnd)
                pO->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
            break;
        }
        p += take;
        n -= take;
    }
}

// Clears the field along with the reference, so the same reference cannot be dropped twice through
// it.
void ReleaseFrame(RemoteFrame** ppFrame)
{
    RemoteFrame_Release(*ppFrame);
    *ppFrame = nullptr;
}

}  // namespace

VK_RESULT RemotePortOmbra1_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortOmbra1");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortOmbra1");
    return VK_RESULT_NOERROR;
}

void RemotePortOmbra1_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortOmbra1");
}

VK_RESULT RemotePortOmbra1_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                  const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortOmbra1), RemotePortOmbra1_Initialize, pOwner, pEvents,
                                    pOption);
}

VK_RESULT RemotePortOmbra1_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePortTcp_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    RemotePortOmbra1* pO = Om(pPort);
    pO->state = REMOTEPORTOMBRA1_STATE_IDLE;
    pO->parser = REMOTEPORTOMBRA1_PARSER_OFF;
    pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
    pO->cbPayloadLeft = 0;
    pO->cbHeader = 0;
    std::memset(pO->abHeader, 0, sizeof(pO->abHeader));
    pO->pWaitingFrame = nullptr;
    pO->cbCount = 0;
    pO->bStatus = 0;
    pO->fWriteTimedOut = 0;
    pO->pCommandFrame = nullptr;
    result = RemoteFrame_Create(&pO->pCommandFrame);
    if (VK_FAILED(result)) {
        // The shared create code frees just the memory when initialisation fails, so the TCP part
        // that was already set up has to be finalised here.
        RemotePortTcp_Finalize_(pPort);
        return result;
    }
    pO->pCommandFrame->pContext = pPort;
    // Installed once the command frame exists, so the slots of this class run on a port that has
    // everything they use.
    pPort->pMethods = &RemotePortOmbra1_Methods;
    RemoteLog_Printf(pPort, "Port object (OMBRA-1/2) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortOmbra1_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortOmbra1_Finalize_(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    // A wrapped link frame is still attached if its write request was never reported as sent. Its
    // reference is held by the command frame's field, so it is released before the command frame
    // itself.
    if (pO->pCommandFrame != nullptr && pO->pCommandFrame->pInnerFrame != nullptr)
        ReleaseFrame(&pO->pCommandFrame->pInnerFrame);
    ReleaseFrame(&pO->pCommandFrame);
    ReleaseFrame(&pO->pWaitingFrame);
    RemoteLog_Printf(pPort, "Port object (OMBRA-1/2) destroyed\n");
    RemotePortTcp_Finalize_(pPort);
}

VK_RESULT RemotePortOmbra1_Close_(RemotePort* pPort)
{
    // A frame waiting for its write response has left both the queue and the current slot, so it
    // is completed separately below, once the TCP close is done.
    VK_RESULT result = RemotePortTcp_Close_(pPort);
    // The thread has ended (or this is its last event): nothing else touches the frame now.
    CompleteWaitingFrame(pPort, VK_RESULT_CANCELLED, 0);
    return result;
}

VK_RESULT RemotePortOmbra1_GetNextFrame_(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    bool fTimedOut;
    VK_INT32 state;
    VK_INT32 pending;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fTimedOut = pO->fWriteTimedOut != 0;
        // The flag is consumed under the lock together with the state it belongs to. If the write
        // response arrived after the time-out but before this call, pending is already NONE and
        // the time-out has no effect.
        pO->fWriteTimedOut = 0;
        state = pO->state;
        pending = pO->pending;
    }
    if (fTimedOut && state == REMOTEPORTOMBRA1_STATE_OPEN && pending == REMOTEPORTOMBRA1_PENDING_WRITE) {
        EndConnection(pPort, VK_RESULT_TIMEOUT);
        // Brings the local copy in line with what EndConnection stored, so the test below hands
        // out the queued frames to be failed instead of leaving them waiting.
        state = REMOTEPORTOMBRA1_STATE_IDLE;
    }
    // At most one packet is outstanding. Without any connection attempt frames are handed
    // out, and the thread fails them at once as the TCP port does.
    if ((state == REMOTEPORTOMBRA1_STATE_OPEN && pending == REMOTEPORTOMBRA1_PENDING_NONE) ||
        state == REMOTEPORTOMBRA1_STATE_IDLE)
        return RemotePort_GetNextFrame_(pPort);
    // While the connect is running or a packet is unanswered, the frames simply stay in the queue.
    return VK_RESULT_NOMOREITEMS;
}

void RemotePortOmbra1_OnTimeout_(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    // The decision is made under the lock and carried out after it is released, because the
    // handlers take csQueue themselves and raise events to the owner.
    enum { kNone, kTcp, kChannel } action = kNone;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        switch (pO->state) {
        case REMOTEPORTOMBRA1_STATE_CONNECTING:
            action = kTcp;
            break;
        case REMOTEPORTOMBRA1_STATE_OPENING:
            // No pending command means its response got here first, so the attempt goes on.
            // Clearing pending below makes a response that arrives later count as unasked for.
            if (pO->pending != REMOTEPORTOMBRA1_PENDING_NONE) {
                pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
                action = kChannel;
            }
            break;
        case REMOTEPORTOMBRA1_STATE_OPEN:
            if (pO->pending == REMOTEPORTOMBRA1_PENDING_WRITE) {
                // The link must not wait for ever: the port thread ends the connection.
                pO->fWriteTimedOut = 1;
                // GetNextFrame_ picks the flag up on the port thread. Ending the connection from
                // here would touch the parser and the waiting frame, which that thread uses
                // without a lock.
                if (pPort->fOpened)
                    (void)RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_SEND);
            } else {
                action = kTcp;
            }
            break;
        default:
            break;
        }
    }
    if (action == kTcp)
        RemotePortTcp_OnTimeout_(pPort);
    else if (action == kChannel)
        pPort->pMethods->OnConnected(pPort, VK_RESULT_TIMEOUT);
}

// Runs twice in a successful connect: first when TCP is up, which starts the channel opening, and
// again after the RTS response, when the success is passed on to the link. A failure at either
// stage goes back to IDLE and is reported once.
void RemotePortOmbra1_OnConnected_(RemotePort* pPort, VK_RESULT result)
{
    RemotePortOmbra1* pO = Om(pPort);
    if (VK_SUCCEEDED(result)) {
        VK_INT32 from;
        {
            VKCriticalSectionLock lock(&pPort->csQueue);
            from = pO->state;
            if (from == REMOTEPORTOMBRA1_STATE_CONNECTING || from == REMOTEPORTOMBRA1_STATE_OPENING) {
                pPort->nTimeout = 0;
                pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
                // Relies on CONNECTING, OPENING and OPEN having consecutive values in this order.
                pO->state = from + 1;
            }
        }
        if (from == REMOTEPORTOMBRA1_STATE_CONNECTING) {
            // The TCP connection is up; the link hears of it once the channel is open.
            pO->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
            pO->cbHeader = 0;
            if (pPort->pEvents->OnStateChanged != nullptr)
                pPort->pEvents->OnStateChanged(pPort->pOwner, VKREMOTE_CONNECTIONSTATE_CONFIGURATION);
            SendCommand(pPort, REMOTEPORTOMBRA1_TYPE_CREATE, REMOTEPORTOMBRA1_PENDING_CREATE);
            return;
        }
        RemotePortTcp_OnConnected_(pPort, result);
        return;
    }
    // A refused extra connect request leaves the running attempt alone.
    if (result != VK_RESULT_ALREADYCONNECT && result != VK_RESULT_BUSY) {
        VKCriticalSectionLock lock(&pPort->csQueue);
        pO->state = REMOTEPORTOMBRA1_STATE_IDLE;
        pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
        pO->fWriteTimedOut = 0;
        pPort->nTimeout = 0;
        // The TCP connection of a failed channel opening is given up as well.
        if (pO->tcp.state == REMOTEPORTTCP_STATE_CONNECTED)
            pO->tcp.state = REMOTEPORTTCP_STATE_IDLE;
    }
    RemotePortTcp_OnConnected_(pPort, result);
}

void RemotePortOmbra1_OnDisconnected_(RemotePort* pPort, VK_RESULT result)
{
    RemotePortOmbra1* pO = Om(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        pO->state = REMOTEPORTOMBRA1_STATE_IDLE;
        pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
        pO->fWriteTimedOut = 0;
    }
    pO->parser = REMOTEPORTOMBRA1_PARSER_OFF;
    // No response can arrive for this frame any more, so it is failed before the link hears of the
    // disconnect.
    CompleteWaitingFrame(pPort, VK_RESULT_DEVNOTCONNECTED, 0);
    RemotePortTcp_OnDisconnected_(pPort, result);
}

void RemotePortOmbra1_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData)
{
    // Logs the raw stream, packet headers included, and does so before the state check, so bytes
    // dropped in IDLE still appear in the log.
    if (VK_SUCCEEDED(result) && pData != nullptr && cbData != 0)
        RemoteLog_Dump(pPort, "<-", pData, cbData);
    VK_INT32 state = State(pPort);
    if (VK_FAILED(result)) {
        // An error while the channel opens is a failed connect; on an open channel it goes to the
        // link. In other states it is dropped, which also keeps the socket error that follows
        // EndConnection from being reported again.
        if (state == REMOTEPORTOMBRA1_STATE_OPENING)
            pPort->pMethods->OnConnected(pPort, result);
        else if (state == REMOTEPORTOMBRA1_STATE_OPEN)
            RemotePort_OnReceived_(pPort, result, nullptr, 0);
        return;
    }
    if (pData == nullptr || state == REMOTEPORTOMBRA1_STATE_IDLE)
        return;
    Parse(pPort, static_cast<const VK_BYTE*>(pData), cbData);
}

void RemotePortOmbra1_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent)
{
    RemotePortOmbra1* pO = Om(pPort);
    // Link frames get here without a wrapper, for instance when the queue is cancelled, and need
    // just the base handling.
    if (pFrame == nullptr || pFrame != pO->pCommandFrame) {
        RemotePort_OnSent_(pPort, result, pFrame, cbSent);
        return;
    }
    size_t cbLength = RemoteFrame_Length(pFrame);
    RemoteLog_Dump(pPort, "->", pFrame->abBuffer, cbSent < cbLength ? cbSent : cbLength);
    VK_INT32 pending;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pPort->pCurrentFrame == pFrame) {
            pPort->pCurrentFrame = nullptr;
            pPort->cbSent = 0;
        }
        pending = pO->pending;
        // No response will come for a request that was not sent completely, so the write is no
        // longer pending and its time-out stops. The local copy keeps the old value for the tests
        // below.
        if (VK_FAILED(result) && pending == REMOTEPORTOMBRA1_PENDING_WRITE) {
            pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
            pPort->nTimeout = 0;
        }
    }
    // Detached first, so the reused command frame does not carry the old link frame into its next
    // packet. The release that follows drops the current slot's reference and not the port's own.
    RemoteFrame* pInner = pFrame->pInnerFrame;
    pFrame->pInnerFrame = nullptr;
    RemoteFrame_Release(pFrame);
    // If the request failed, or the write is no longer pending, the link frame is reported now.
    // Its count is 0 because cbSent measures the packet, header included, and not the link's
    // bytes.
    if (pInner != nullptr) {
        // The write request is out: its link frame waits for the response, which reports it.
        if (VK_SUCCEEDED(result) && pending == REMOTEPORTOMBRA1_PENDING_WRITE)
            pO->pWaitingFrame = pInner;
        else
            RemotePort_OnSent_(pPort, result, pInner, 0);
        return;
    }
    // Covers the three opening commands and relies on their pending values being consecutive. A
    // successful send needs nothing more, since the response moves the opening on.
    if (VK_FAILED(result) && pending >= REMOTEPORTOMBRA1_PENDING_CREATE && pending <= REMOTEPORTOMBRA1_PENDING_SETRTS)
        pPort->pMethods->OnConnected(pPort, result);
}

void RemotePortOmbra1_StartConnect_(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    if (pPort->fConnected) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_ALREADYCONNECT);
        return;
    }
    const VK_INT32 state = State(pPort);
    if (state == REMOTEPORTOMBRA1_STATE_CONNECTING || state == REMOTEPORTOMBRA1_STATE_OPENING) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_BUSY);
        return;
    }
    // A frame left over from an earlier connection cannot be answered on the new one.
    CompleteWaitingFrame(pPort, VK_RESULT_DEVNOTCONNECTED, 0);
    // A header or payload cut off by the previous connection is discarded; otherwise the first
    // bytes of the new stream would be taken as its continuation. OnConnected_ turns the parser on
    // again.
    pO->parser = REMOTEPORTOMBRA1_PARSER_OFF;
    pO->cbHeader = 0;
    pO->cbPayloadLeft = 0;
    // The default goes into the port's private option copy, so the caller's record is unchanged
    // and later connects find the field filled.
    if (pPort->option.SerialService[0] == '\0')
        std::snprintf(pPort->option.SerialService, sizeof(pPort->option.SerialService), "%s",
                      REMOTEPORTOMBRA1_DEFAULT_SERVICE);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // Must be set before the TCP connect starts: OnConnected_ moves on to OPENING from this
        // state, and the connect may finish at once.
        pO->state = REMOTEPORTOMBRA1_STATE_CONNECTING;
        pO->pending = REMOTEPORTOMBRA1_PENDING_NONE;
        pO->fWriteTimedOut = 0;
    }
    RemotePortTcp_StartConnect_(pPort);
}

VK_RESULT RemotePortOmbra1_StartSend_(RemotePort* pPort)
{
    RemotePortOmbra1* pO = Om(pPort);
    RemoteFrame* pFrame = pPort->pCurrentFrame;
    if (pFrame == nullptr)
        return VK_RESULT_NOERROR;
    // A packet that is already built, be it a channel command or a wrapped write, goes straight to
    // the TCP send and is not wrapped again.
    if (pFrame != pO->pCommandFrame) {
        // A link frame: refused whole if a write request cannot carry it.
        if (pFrame->cbLength > REMOTEPORTOMBRA1_MAX_WRITE) {
            RemotePort_OnSent_(pPort, VK_RESULT_BUFFEROVERFLOW, pFrame, 0);
            return VK_RESULT_BUFFEROVERFLOW;
        }
        RemoteFrame* pCommand = pO->pCommandFrame;
        bool fReady;
        {
            VKCriticalSectionLock lock(&pPort->csQueue);
            // Tested and claimed under one lock, because the state can change after GetNextFrame_
            // handed the frame out.
            fReady = pO->state == REMOTEPORTOMBRA1_STATE_OPEN && pO->pending == REMOTEPORTOMBRA1_PENDING_NONE;
            if (fReady) {
                const size_t cb = pFrame->cbLength;
                pCommand->abBuffer[0] = REMOTEPORTOMBRA1_TYPE_WRITE;
                // The length goes out high byte first: 300 bytes give 01 and 2C.
                pCommand->abBuffer[1] = static_cast<VK_BYTE>(cb >> 8);
                pCommand->abBuffer[2] = static_cast<VK_BYTE>(cb);
                pCommand->abBuffer[3] = 0;
                // The bytes are copied behind the header, so from here on the link frame serves
                // for the report to its sender.
                std::memcpy(pCommand->abBuffer + REMOTEPORTOMBRA1_HEADER_SIZE, RemoteFrame_Bytes(pFrame), cb);
                pCommand->cbLength = cb + REMOTEPORTOMBRA1_HEADER_SIZE;
                pCommand->pExternalData = nullptr;
                pCommand->pContext = pPort;
                pCommand->pInnerFrame = pFrame;  // the current slot's reference moves here
                RemoteFrame_AddRef(pCommand);
                // The packet takes the link frame's place in the current slot. The TCP send
                // therefore transmits header and data together, and OnSent_ gets the command frame
                // and finds the link frame inside it.
                pPort->pCurrentFrame = pCommand;
                pPort->cbSent = 0;
                pO->pending = REMOTEPORTOMBRA1_PENDING_WRITE;
                pPort->nTimeout = REMOTEPORTOMBRA1_COMMAND_TIMEOUT;
            }
        }
        if (!fReady) {
            // Frames handed out in IDLE end here, so they fail at once and do not wait for a
            // connection.
            RemotePort_OnSent_(pPort, VK_RESULT_DEVNOTCONNECTED, pFrame, 0);
            return VK_RESULT_DEVNOTCONNECTED;
        }
        RemoteLog_Printf(pPort, "send WRITE_REQUEST command\n");
    }
    return RemotePortTcp_StartSend_(pPort);
}
