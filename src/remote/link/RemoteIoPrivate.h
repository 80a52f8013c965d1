// Helpers shared by the sources of the I/O object.
#ifndef REMOTE_IO_PRIVATE_H
#define REMOTE_IO_PRIVATE_H

#include <pthread.h>

#include "remote/link/RemoteIo.h"
#include "remote/link/RemoteIoFrameTypes.h"

// Receive states.
constexpr VK_INT32 REMOTEIO_RECEIVE_IDLE = 0;
constexpr VK_INT32 REMOTEIO_RECEIVE_V2 = 1;
constexpr VK_INT32 REMOTEIO_RECEIVE_V1COMMAND = 2;
constexpr VK_INT32 REMOTEIO_RECEIVE_V1HEX = 3;
constexpr VK_INT32 REMOTEIO_RECEIVE_V1BINARY = 4;
constexpr VK_INT32 REMOTEIO_RECEIVE_V1TEXT = 5;

class RemoteIoLinkLock {
public:
    explicit RemoteIoLinkLock(RemoteIo* pIo) : m_pIo(pIo) { pthread_mutex_lock(&m_pIo->mutexLink); }
    ~RemoteIoLinkLock() { pthread_mutex_unlock(&m_pIo->mutexLink); }
    RemoteIoLinkLock(const RemoteIoLinkLock&) = delete;
    RemoteIoLinkLock& operator=(const RemoteIoLinkLock&) = delete;

private:
    RemoteIo* m_pIo;
};

// Sets the interval and both countdowns; the caller holds the link lock.
void RemoteIo_SetSenseIntervalLocked_(RemoteIo* pIo, VK_BYTE interval);

// Sends a control frame of the given type and payload.
VK_RESULT RemoteIo_SendV2Control_(RemoteIo* pIo, VK_BYTE type, const VK_BYTE* pPayload, size_t cbPayload);

// Loss of the device or the connection is raised upward; every port failure is logged.
void RemoteIo_OnPortFailure_(RemoteIo* pIo, VK_RESULT result);

// Handles one intact V2 frame of n unstuffed bytes (FCS included) in the receive buffer.
void RemoteIo_HandleV2Frame_(RemoteIo* pIo, size_t n);

// Feeds one byte to the V1 receiver states (idle included).
void RemoteIo_ReceiveV1Byte_(RemoteIo* pIo, VK_BYTE b);

inline VK_BOOL8 RemoteIo_RaiseFrameReceived_(RemoteIo* pIo, VK_DWORD code, const void* pData, size_t cbData)
{
    if (pIo->pEvents->OnFrameReceived == nullptr)
        return 0;
    return pIo->pEvents->OnFrameReceived(pIo->pOwner, code, pData, cbData);
}

#endif
