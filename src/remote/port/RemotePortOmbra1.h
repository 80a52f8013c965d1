// Port through an OMBRA-1/2 LAN converter. One TCP connection carries the converter's packet
// protocol: the PC opens the serial channel (IRP_MJ_CREATE with the line settings), raises
// DTR and RTS, then sends link frames as write requests and receives the analyzer's bytes as
// data packets. The link layer above sees only the serial bytes.
#ifndef REMOTE_PORT_OMBRA1_H
#define REMOTE_PORT_OMBRA1_H

#include "remote/port/RemotePortTcp.h"

// Connection states.
#define REMOTEPORTOMBRA1_STATE_IDLE 0
#define REMOTEPORTOMBRA1_STATE_CONNECTING 1  // TCP connect in progress
#define REMOTEPORTOMBRA1_STATE_OPENING 2     // channel commands being exchanged
#define REMOTEPORTOMBRA1_STATE_OPEN 3        // link bytes flow

// Receive parser states.
#define REMOTEPORTOMBRA1_PARSER_OFF 0
#define REMOTEPORTOMBRA1_PARSER_HEADER 1
#define REMOTEPORTOMBRA1_PARSER_DATA 2
#define REMOTEPORTOMBRA1_PARSER_WRITERESPONSE 3
#define REMOTEPORTOMBRA1_PARSER_SKIP 4

// The command waiting for its response.
#define REMOTEPORTOMBRA1_PENDING_NONE 0
#define REMOTEPORTOMBRA1_PENDING_CREATE 1
#define REMOTEPORTOMBRA1_PENDING_SETDTR 2
#define REMOTEPORTOMBRA1_PENDING_SETRTS 3
#define REMOTEPORTOMBRA1_PENDING_WRITE 4

// Packet types; a packet is type, 16-bit big-endian payload length, status, payload.
#define REMOTEPORTOMBRA1_TYPE_CREATE 1
#define REMOTEPORTOMBRA1_TYPE_WRITE 2
#define REMOTEPORTOMBRA1_TYPE_SETDTR 10
#define REMOTEPORTOMBRA1_TYPE_SETRTS 12
#define REMOTEPORTOMBRA1_TYPE_DATA 17

#define REMOTEPORTOMBRA1_HEADER_SIZE 4
#define REMOTEPORTOMBRA1_CREATE_SIZE 24
// Link bytes one write request can carry: the command frame's buffer after the header.
#define REMOTEPORTOMBRA1_MAX_WRITE 4100

// Time-out of every command and write request, in timer units.
#define REMOTEPORTOMBRA1_COMMAND_TIMEOUT 5000

// TCP service of the converter when the option names none.
#define REMOTEPORTOMBRA1_DEFAULT_SERVICE "33333"

typedef struct RemotePortOmbra1 {
    RemotePortTcp tcp;
    VK_INT32 state;              // REMOTEPORTOMBRA1_STATE_*, under the queue lock
    VK_INT32 parser;             // REMOTEPORTOMBRA1_PARSER_*, port thread
    VK_INT32 pending;            // REMOTEPORTOMBRA1_PENDING_*, under the queue lock
    RemoteFrame* pCommandFrame;  // carries every packet the port sends; lives as long as the port
    VK_DWORD cbPayloadLeft;      // payload bytes of the current packet still to come (port thread)
    VK_DWORD cbHeader;           // header bytes collected (port thread)
    VK_BYTE abHeader[REMOTEPORTOMBRA1_HEADER_SIZE];
    // The link frame whose write request has gone out and waits for its response. It is not
    // the current frame, so that the thread neither sends it again nor takes another
    // (port thread).
    RemoteFrame* pWaitingFrame;
    VK_BYTE abCount[2];  // bytes-written count of the write response being read
    VK_DWORD cbCount;
    VK_BYTE bStatus;  // its status
    // The tick thread found a write request unanswered; the port thread ends the connection
    // (under the queue lock).
    VK_BOOL8 fWriteTimedOut;
} RemotePortOmbra1;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortOmbra1_ClassInitialize(void);
VK_EXPORT void RemotePortOmbra1_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortOmbra1_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                            const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortOmbra1_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                                const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName set, a listed Baudrate and a valid Parity.
VK_EXPORT VK_RESULT RemotePortOmbra1_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slots of this class.
void RemotePortOmbra1_Finalize_(RemotePort* pPort);
VK_RESULT RemotePortOmbra1_Close_(RemotePort* pPort);
VK_RESULT RemotePortOmbra1_GetNextFrame_(RemotePort* pPort);
void RemotePortOmbra1_OnTimeout_(RemotePort* pPort);
void RemotePortOmbra1_OnConnected_(RemotePort* pPort, VK_RESULT result);
void RemotePortOmbra1_OnDisconnected_(RemotePort* pPort, VK_RESULT result);
void RemotePortOmbra1_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData);
void RemotePortOmbra1_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);
void RemotePortOmbra1_StartConnect_(RemotePort* pPort);
VK_RESULT RemotePortOmbra1_StartSend_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortOmbra1_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePortTcp_Methods;
    m.Finalize = RemotePortOmbra1_Finalize_;
    // After the TCP close, a link frame still waiting for its write response is completed.
    m.Close = RemotePortOmbra1_Close_;
    m.GetNextFrame = RemotePortOmbra1_GetNextFrame_;
    m.OnTimeout = RemotePortOmbra1_OnTimeout_;
    m.OnConnected = RemotePortOmbra1_OnConnected_;
    m.OnDisconnected = RemotePortOmbra1_OnDisconnected_;
    m.OnReceived = RemotePortOmbra1_OnReceived_;
    m.OnSent = RemotePortOmbra1_OnSent_;
    m.StartConnect = RemotePortOmbra1_StartConnect_;
    m.StartSend = RemotePortOmbra1_StartSend_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortOmbra1_Methods = RemotePortOmbra1_MakeMethods();

#endif
