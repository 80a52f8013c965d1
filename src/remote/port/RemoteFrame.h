// Pooled transmit buffer: one frame handed to a port's send queue.
#ifndef REMOTE_FRAME_H
#define REMOTE_FRAME_H

#include <pthread.h>
#include <stddef.h>

#include "VK_new_common_header.h"

#define REMOTEFRAME_BUFFER_SIZE 4104

typedef struct RemoteFrame {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    struct RemoteFrame* pNext;        // link in a send queue, or in the free list while pooled
    void* pContext;                   // chosen by the sender, handed back in the sent event
    const VK_BYTE* pExternalData;     // when set, the bytes to send (not copied)
    size_t cbLength;                  // number of bytes to send
    struct RemoteFrame* pInnerFrame;  // a queued frame wrapped into this one by its port
    VK_BYTE abBuffer[REMOTEFRAME_BUFFER_SIZE];
} RemoteFrame;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemoteFrame_ClassInitialize(void);
// Frees every pooled frame. Call only when no frame is in use.
VK_EXPORT void RemoteFrame_ClassFinalize(void);

// A frame with one reference and its header fields and length zero, recycled from the pool
// when one is there. Its data holds no bytes the caller may rely on: write what you send.
// VK_RESULT_OUTOFMEMORY when none can be had, VK_RESULT_NOTREADY before ClassInitialize.
VK_EXPORT VK_RESULT RemoteFrame_Create(RemoteFrame** ppFrame);
VK_EXPORT VK_RESULT RemoteFrame_Initialize(RemoteFrame* pFrame);
VK_EXPORT void RemoteFrame_AddRef(RemoteFrame* pFrame);
// The release that drops the count to 0 returns the frame to the pool.
VK_EXPORT void RemoteFrame_Release(RemoteFrame* pFrame);
VK_EXPORT void RemoteFrame_Finalize(RemoteFrame* pFrame);

// Frames created and not yet returned to the pool.
VK_EXPORT VK_INT32 RemoteFrame_GetObjectCount(void);

VK_EXTERN_C_END

// The bytes the frame carries: the external data when set, else its own buffer.
inline const VK_BYTE* RemoteFrame_Bytes(const RemoteFrame* pFrame)
{
    return pFrame->pExternalData != nullptr ? pFrame->pExternalData : pFrame->abBuffer;
}

// Its length, never more than the own buffer holds when the bytes are there.
inline size_t RemoteFrame_Length(const RemoteFrame* pFrame)
{
    if (pFrame->pExternalData == nullptr && pFrame->cbLength > REMOTEFRAME_BUFFER_SIZE)
        return REMOTEFRAME_BUFFER_SIZE;
    return pFrame->cbLength;
}

// Number of frames on the free list (for tests and diagnostics).
size_t RemoteFrame_PoolSize_();

#endif
