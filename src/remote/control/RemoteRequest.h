// Request object: the pooled, reference-counted carrier of a public VKREMOTE_REQUEST.
#ifndef REMOTE_REQUEST_H
#define REMOTE_REQUEST_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"

struct RemoteControl;

typedef struct RemoteRequest {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    union {
        struct RemoteControl* pOwner;     // while in use
        struct RemoteRequest* pPoolNext;  // while on the free list
    };
    VKREMOTE_REQUEST request;  // the part the application sees
} RemoteRequest;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemoteRequest_ClassInitialize(void);
VK_EXPORT void RemoteRequest_ClassFinalize(void);
// A zero-filled request with one reference. VK_RESULT_NOTREADY before ClassInitialize.
VK_EXPORT VK_RESULT RemoteRequest_Create(RemoteRequest** ppRequest, struct RemoteControl* pOwner);
VK_EXPORT VK_RESULT RemoteRequest_Initialize(RemoteRequest* pRequest, struct RemoteControl* pOwner);
VK_EXPORT void RemoteRequest_AddRef(RemoteRequest* pRequest);
VK_EXPORT void RemoteRequest_Release(RemoteRequest* pRequest);
VK_EXPORT void RemoteRequest_Finalize(RemoteRequest* pRequest);

VK_EXTERN_C_END

// The object behind a public record handed out by VKRemote_CreateRequest.
inline RemoteRequest* RemoteRequest_FromPublic(VKREMOTE_REQUEST* pPublic)
{
    if (pPublic == nullptr)
        return nullptr;
    return reinterpret_cast<RemoteRequest*>(reinterpret_cast<char*>(pPublic) - offsetof(RemoteRequest, request));
}

size_t RemoteRequest_PoolSize_();

#endif
