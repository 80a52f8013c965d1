// Port through an XPort-based LAN converter. Before the link runs over TCP, the converter's
// serial channel is checked and, when it does not match the connection settings, rewritten
// through the device server's configuration exchange over UDP; the server then reboots.
#ifndef REMOTE_PORT_XPORT_H
#define REMOTE_PORT_XPORT_H

#include "remote/port/RemotePortTcp.h"

// States of the configuration exchange.
#define REMOTEPORTXPORT_STATE_IDLE 0
#define REMOTEPORTXPORT_STATE_SOCKETREADY 1
#define REMOTEPORTXPORT_STATE_QUERYING 2
#define REMOTEPORTXPORT_STATE_WRITING 3
#define REMOTEPORTXPORT_STATE_REBOOTING 4
#define REMOTEPORTXPORT_STATE_POLLING 5
#define REMOTEPORTXPORT_STATE_TCP 6

// Datagrams of the exchange: byte 3 says what a datagram is.
#define REMOTEPORTXPORT_SETUP_SIZE 124
#define REMOTEPORTXPORT_QUERY_SIZE 4
#define REMOTEPORTXPORT_CODE_QUERY 0xF8
#define REMOTEPORTXPORT_CODE_REPLY 0xF9
#define REMOTEPORTXPORT_CODE_WRITE 0xFA
#define REMOTEPORTXPORT_CODE_ACK 0xFB

// Configuration service of the device server when the option names none.
#define REMOTEPORTXPORT_DEFAULT_SERVICE "30718"

// Time-outs in timer units: a query or a write, the reboot, one poll after it.
#define REMOTEPORTXPORT_QUERY_TIMEOUT 8000
#define REMOTEPORTXPORT_REBOOT_TIMEOUT 6000
#define REMOTEPORTXPORT_POLL_TIMEOUT 1000

typedef struct RemotePortXPort {
    RemotePortTcp tcp;
    VK_INT32 exchangeState;                       // REMOTEPORTXPORT_STATE_*, under the queue lock
    RemoteFrame* pSetupFrame;                     // carries the port's own datagrams; lives as long as the port
    VK_INT32 nRetries;                            // attempts left for the current step, under the queue lock
    VK_BYTE abSetup[REMOTEPORTXPORT_SETUP_SIZE];  // copy of the last set-up reply (port thread)
    // A time-out on the tick thread asked for a query; the port thread sends it (under the
    // queue lock), because only that thread may use the socket and the current frame.
    VK_BOOL8 fQueryDue;
    // A TCP connect that failed on the tick thread is tried again on the port thread (under
    // the queue lock).
    VK_BOOL8 fTcpRetryDue;
    // The option named no TCP service: each connect takes it from the reply (port thread).
    VK_BOOL8 fServiceFromReply;
} RemotePortXPort;

// What a configuration datagram is, judged by its length and byte 3.
typedef enum REMOTEPORTXPORT_DATAGRAM {
    REMOTEPORTXPORT_DATAGRAM_OTHER = 0,       // anything the exchange does not wait for
    REMOTEPORTXPORT_DATAGRAM_REPLY = 1,       // a set-up reply of at least 124 bytes
    REMOTEPORTXPORT_DATAGRAM_SHORTREPLY = 2,  // marked as a reply but too short to hold the set-up
    REMOTEPORTXPORT_DATAGRAM_ACK = 3,         // a write acknowledge
} REMOTEPORTXPORT_DATAGRAM;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortXPort_ClassInitialize(void);
VK_EXPORT void RemotePortXPort_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortXPort_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                           const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortXPort_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                               const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName set, a listed Baudrate and a valid Parity.
VK_EXPORT VK_RESULT RemotePortXPort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Classifies a received datagram; reads nothing beyond cbData.
REMOTEPORTXPORT_DATAGRAM RemotePortXPort_ClassifyDatagram_(const VK_BYTE* pData, size_t cbData);

// The set-up fields a port requires of the converter: offset and value in the datagram.
typedef struct REMOTEPORTXPORT_FIELDS {
    size_t count;
    struct {
        VK_BYTE offset;
        VK_BYTE value;
    } items[20];
} REMOTEPORTXPORT_FIELDS;

// The serial channel of an XPort port: mode from Parity, speed from Baudrate, flow control
// from XControl.
REMOTEPORTXPORT_FIELDS RemotePortXPort_FieldsForOption_(const VKREMOTE_PORTOPTION* pOption);
// Every field has its value; false for a datagram shorter than a set-up.
bool RemotePortXPort_FieldsMatch_(const REMOTEPORTXPORT_FIELDS& fields, const VK_BYTE* pSetup, size_t cbSetup);
// Marks the datagram as a write and sets the fields; nothing for one shorter than a set-up.
void RemotePortXPort_ApplyFields_(const REMOTEPORTXPORT_FIELDS& fields, VK_BYTE* pSetup, size_t cbSetup);

// Slots of this class, for the DRAVA-L class to inherit or call.
void RemotePortXPort_Finalize_(RemotePort* pPort);
VK_RESULT RemotePortXPort_GetNextFrame_(RemotePort* pPort);
void RemotePortXPort_OnTimeout_(RemotePort* pPort);
void RemotePortXPort_OnConnected_(RemotePort* pPort, VK_RESULT result);
void RemotePortXPort_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData);
void RemotePortXPort_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);
void RemotePortXPort_StartConnect_(RemotePort* pPort);
void RemotePortXPort_StartDisconnect_(RemotePort* pPort);
// Slots 17 and 18 over a set-up datagram of cbSetup bytes (at least 124 for a change).
VK_BOOL RemotePortXPort_CheckXPortSetup_(RemotePort* pPort, const VK_BYTE* pReply, size_t cbReply);
void RemotePortXPort_ModifyXPortSetup_(RemotePort* pPort, VK_BYTE* pSetup, size_t cbSetup);

constexpr REMOTEPORT_METHODS RemotePortXPort_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePortTcp_Methods;
    m.Finalize = RemotePortXPort_Finalize_;
    m.GetNextFrame = RemotePortXPort_GetNextFrame_;
    m.OnTimeout = RemotePortXPort_OnTimeout_;
    m.OnConnected = RemotePortXPort_OnConnected_;
    m.OnReceived = RemotePortXPort_OnReceived_;
    m.OnSent = RemotePortXPort_OnSent_;
    m.StartConnect = RemotePortXPort_StartConnect_;
    // A disconnect during the exchange abandons it; see the source.
    m.StartDisconnect = RemotePortXPort_StartDisconnect_;
    m.CheckXPortSetup = RemotePortXPort_CheckXPortSetup_;
    m.ModifyXPortSetup = RemotePortXPort_ModifyXPortSetup_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortXPort_Methods = RemotePortXPort_MakeMethods();

#endif
