// Message pipe that wakes a port thread: fixed 24-byte records written atomically by any
// thread, read by the one thread that owns the pipe.
#ifndef VK_MESSAGE_PIPE_H
#define VK_MESSAGE_PIPE_H

#include "VK_new_common_header.h"

// Read end first, then write end; both -1 while the pipe is not open.
typedef struct VK_MESSAGE_PIPE {
    int fdRead;
    int fdWrite;
} VK_MESSAGE_PIPE;

#define VK_MESSAGE_PIPE_INIT                                                                                           \
    {                                                                                                                  \
        -1, -1                                                                                                         \
    }

// One record: a code defined by the port, then 20 bytes that senders set to zero.
typedef struct VK_MESSAGE {
    VK_DWORD dwCode;
    VK_BYTE abReserved[20];
} VK_MESSAGE;

VK_STATIC_ASSERT(sizeof(VK_MESSAGE) == 24, "VK_MESSAGE is a 24-byte record");

VK_EXTERN_C_BEGIN

// Marks both ends closed (-1). Records that come zero-filled from the heap must be
// initialised this way before VKMessage_Close may be called on them.
void VKMessage_Init(VK_MESSAGE_PIPE* pPipe);

// Creates the pipe, both ends close-on-exec and non-blocking. On failure both ends are -1
// and the mapped error number is returned.
VK_EXPORT VK_RESULT VKMessage_Open(VK_MESSAGE_PIPE* pPipe);

// Closes the write end, then the read end, marking each -1. Closing twice is harmless.
VK_EXPORT void VKMessage_Close(VK_MESSAGE_PIPE* pPipe);

// Writes one whole record with a single write, so records of concurrent posters never
// interleave. Safe from any thread. When the pipe is full it waits a bounded time for room
// and then fails with VK_RESULT_TIMEOUT; other failures return the mapped error number.
VK_EXPORT VK_RESULT VKMessage_Post(VK_MESSAGE_PIPE* pPipe, const VK_MESSAGE* pMessage);

// Reads one whole record without blocking: the owner waits for the read end to become
// readable (poll) and then calls this. VK_RESULT_PENDING when no record is waiting,
// VK_RESULT_IOERROR for a closed write end or a partial record, otherwise the mapped error.
VK_EXPORT VK_RESULT VKMessage_Get(VK_MESSAGE_PIPE* pPipe, VK_MESSAGE* pMessage);

VK_EXTERN_C_END

#endif
