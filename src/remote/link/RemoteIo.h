// The I/O object between the controller and a port: it owns the port, frames and unframes the
// link protocol and keeps the link alive.
#ifndef REMOTE_IO_H
#define REMOTE_IO_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"
#include "remote/link/RemoteIoCodec.h"
#include "remote/port/RemotePort.h"

struct RemoteControl;

// Events the I/O object raises on the controller; every entry takes the owner first. Null
// entries are skipped.
typedef struct REMOTEIO_EVENTS {
    void (*OnReset)(struct RemoteControl* pOwner, int kind);
    void (*OnStateChanged)(struct RemoteControl* pOwner, int state);
    void (*OnTimeout)(struct RemoteControl* pOwner);
    void (*OnNoSense)(struct RemoteControl* pOwner);
    void (*OnDeviceRemoved)(struct RemoteControl* pOwner, VK_RESULT result);
    void (*OnConnected)(struct RemoteControl* pOwner, VK_RESULT result);
    void (*OnDisconnected)(struct RemoteControl* pOwner, VK_RESULT result);
    // A complete frame or V1 message; data is valid only during the call. True when handled.
    VK_BOOL8 (*OnFrameReceived)(struct RemoteControl* pOwner, VK_DWORD dwCode, const void* pData, size_t cbData);
    void (*OnFrameSent)(struct RemoteControl* pOwner, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);
} REMOTEIO_EVENTS;

#define REMOTEIO_RECEIVE_BUFFER_SIZE 4096

// Codes passed to OnFrameReceived: 0x00 to 0xFF are V2 frame types, these the V1 messages.
#define REMOTEIO_CODE_V1ACK 0x100u
#define REMOTEIO_CODE_V1NAK 0x101u
#define REMOTEIO_CODE_V1CAN 0x102u
#define REMOTEIO_CODE_V1EOD 0x103u
#define REMOTEIO_CODE_V1COMMAND 0x104u  // upper-cased text, NUL-terminated
#define REMOTEIO_CODE_V1DATA 0x105u     // decoded block without its checksum
#define REMOTEIO_CODE_V1TEXT 0x106u     // raw text line without the CR, not terminated

// Bytes of the header of a block data frame (type 0x44).
#define REMOTEIO_DATAFRAME_HEADER_SIZE 8

typedef struct RemoteIo {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    RemotePort* pPort;  // none while closed
    struct RemoteControl* pOwner;
    const REMOTEIO_EVENTS* pEvents;
    VK_BYTE bTxSequence;          // for the next data frame sent
    VK_BYTE bRxSequence;          // expected in the next data frame received
    VK_BYTE bSenseInterval;       // 0 = supervision off
    VK_INT32 nSupervisionReload;  // timer units
    VK_INT32 nSupervisionCountdown;
    VK_INT32 nKeepAliveReload;
    VK_INT32 nKeepAliveCountdown;
    // Receiver: used only on the port thread (and by the controller's handlers running there).
    VK_INT32 nReceiveState;      // 0 idle (V1), 1 V2, 2 to 5 V1 message states
    size_t cbReceive;            // bytes kept of the V1 message being received
    size_t cbV1Total;            // bytes of a V1 binary block received so far, kept or not
    REMOTEIO_V2COLLECT collect;  // the V2 frame being collected
    // One frame or V1 message; the slack behind it is scratch space for block-wise copies.
    VK_BYTE abReceive[REMOTEIO_RECEIVE_BUFFER_SIZE + REMOTEIO_COLLECT_SLACK];
    VKREMOTE_PORTOPTION option;  // handed to the port at open
    // Guards the sequence numbers, countdowns, sense interval and the port pointer, and makes
    // taking a sequence number and queueing its frame one step. Never held while an event is
    // raised or a port operation other than SendFrame runs.
    pthread_mutex_t mutexLink;
} RemoteIo;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemoteIo_ClassInitialize(void);
VK_EXPORT void RemoteIo_ClassFinalize(void);

// *ppIo is null on failure; VK_RESULT_INVALIDARG without events or option.
VK_EXPORT VK_RESULT RemoteIo_Create(RemoteIo** ppIo, struct RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                                    const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemoteIo_Initialize(RemoteIo* pIo, struct RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                                        const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT void RemoteIo_AddRef(RemoteIo* pIo);
VK_EXPORT void RemoteIo_Release(RemoteIo* pIo);
VK_EXPORT void RemoteIo_Finalize(RemoteIo* pIo);

// Closes and releases the port; VK_RESULT_INVALIDPOINTER without one.
VK_EXPORT VK_RESULT RemoteIo_Close(RemoteIo* pIo);

VK_EXPORT VK_RESULT RemoteIo_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

// Creates the port for the option and opens it: VK_RESULT_ALREADYOPEN when a port exists.
// A port whose Open failed stays attached until Close.
VK_EXPORT VK_RESULT RemoteIo_Open(RemoteIo* pIo);
VK_EXPORT VK_RESULT RemoteIo_Connect(RemoteIo* pIo);
VK_EXPORT VK_RESULT RemoteIo_Disconnect(RemoteIo* pIo);

// Interval 0 switches keep-alive and supervision off.
VK_EXPORT void RemoteIo_SetSenseInterval(RemoteIo* pIo, VK_BYTE interval);
// Kind 0 clears the sense interval and both sequence numbers, kind 1 the sequence numbers;
// every kind raises OnReset.
VK_EXPORT void RemoteIo_Reset(RemoteIo* pIo, int kind);
// Advances keep-alive and supervision by the elapsed timer units, then the port's countdown.
VK_EXPORT void RemoteIo_Interval(RemoteIo* pIo, VK_INT32 elapsed);

// Sends bytes[0] as the frame type. A control type (below 0x40) takes all further bytes as
// payload; for a data type bytes[1] stands for the sequence number, which the link fills in.
// VK_RESULT_INVALIDARG below 2 bytes; VK_RESULT_BUFFEROVERFLOW when the stuffed frame does
// not fit a frame buffer (nothing sent, no sequence number taken).
VK_EXPORT VK_RESULT RemoteIo_SendV2Frame(RemoteIo* pIo, void* pContext, const void* pBytes, size_t cbBytes);
// A block data frame (type 0x44): the 8 header bytes and the data gathered straight into the
// frame.
VK_EXPORT VK_RESULT RemoteIo_SendV2DataFrame(RemoteIo* pIo, void* pContext, const void* pHeader, const void* pData,
                                             size_t cbData);
// Echo reply (type 0x29) with at most 4,095 bytes of the payload.
VK_EXPORT VK_RESULT RemoteIo_SendV2EchoAck(RemoteIo* pIo, const void* pPayload, size_t cbPayload);
// Reset frame (type 0x30) of the kind, then the link's own reset; the send result.
VK_EXPORT VK_RESULT RemoteIo_SendV2Reset(RemoteIo* pIo, int kind);

// V1 messages. The single characters are sent from constant text; a command text or data
// block too long for a frame gives VK_RESULT_BUFFEROVERFLOW and nothing is sent.
VK_EXPORT VK_RESULT RemoteIo_SendV1Ack(RemoteIo* pIo, void* pContext);
VK_EXPORT VK_RESULT RemoteIo_SendV1Nak(RemoteIo* pIo, void* pContext);
VK_EXPORT VK_RESULT RemoteIo_SendV1Can(RemoteIo* pIo, void* pContext);
VK_EXPORT VK_RESULT RemoteIo_SendV1Eod(RemoteIo* pIo, void* pContext);
VK_EXPORT VK_RESULT RemoteIo_SendV1Command(RemoteIo* pIo, void* pContext, const char* pszText);
VK_EXPORT VK_RESULT RemoteIo_SendV1DataAscii(RemoteIo* pIo, void* pContext, const void* pData, size_t cbData);
VK_EXPORT VK_RESULT RemoteIo_SendV1DataBinary(RemoteIo* pIo, void* pContext, const void* pData, size_t cbData);
// The next line received is taken as a V1 text line (code 0x106); call from the handler of a
// V1 message. Has no effect once the receiver is in V2 mode.
VK_EXPORT void RemoteIo_ForceReceiveV1Text(RemoteIo* pIo);

VK_EXTERN_C_END

// The handlers the I/O object gives its port.
extern const REMOTEPORT_EVENTS RemoteIo_PortEvents;

// Runs the receiver over bytes reported by the port.
void RemoteIo_Receive_(RemoteIo* pIo, const void* pData, size_t cbData);

// Test seam: RemoteIo_Open with a port the caller created for this object (its reference
// passes to the I/O object).
VK_RESULT RemoteIo_OpenWithPort_(RemoteIo* pIo, RemotePort* pPort);

#endif
