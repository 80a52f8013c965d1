// The port thread of the serial and USB ports: start, stop and the test whether a call runs
// on it. A port may be closed from inside one of its own events (the link layer and the
// application's callbacks run on the port thread); the thread cannot wait for itself then,
// so its remaining work is done by the closing call and the thread ends on its own, holding
// its reference to the port until it has left the port's code.
#ifndef REMOTE_PORT_THREAD_H
#define REMOTE_PORT_THREAD_H

#include <poll.h>
#include <pthread.h>

#include "remote/port/RemotePort.h"

typedef struct REMOTEPORT_THREAD {
    VK_BOOL8 fRunning;        // the thread exists; application threads (Open, Close) only
    pthread_t thread;         // handle for the join
    VK_BOOL8 fExitRequested;  // atomic: the loop ends at its next check
    VK_BOOL8 fIdKnown;        // atomic: threadId is valid
    pthread_t threadId;       // recorded by the thread itself
    // atomic: from Start until the thread has left the port's code. A thread that closed its
    // own port is detached (fRunning clear) but still alive until its event has returned.
    VK_BOOL8 fAlive;
} REMOTEPORT_THREAD;

void RemotePortThread_Init(REMOTEPORT_THREAD* pThread);

// Takes the thread's reference on the port and starts pfnMain(pPort). The thread calls
// RemotePortThread_Enter first and RemotePortThread_Leave last. Returns the mapped error of
// thread creation.
VK_RESULT RemotePortThread_Start(REMOTEPORT_THREAD* pThread, RemotePort* pPort, void* (*pfnMain)(void*));

// Records the calling thread as the port thread.
void RemotePortThread_Enter(REMOTEPORT_THREAD* pThread);
// Forgets the port thread and drops its reference; the port may be freed by this call.
void RemotePortThread_Leave(REMOTEPORT_THREAD* pThread, RemotePort* pPort);

// Ends the thread: from another thread, posts the exit request and joins; from the thread
// itself, detaches it and runs pfnEndWork, which completes what the thread leaves behind.
// Then closes the message pipe. Harmless when no thread runs.
void RemotePortThread_Stop(REMOTEPORT_THREAD* pThread, RemotePort* pPort, void (*pfnEndWork)(RemotePort* pPort));

bool RemotePortThread_IsSelf(const REMOTEPORT_THREAD* pThread);
// Whether a thread started for the port has not yet left it; a new one must not start then,
// since the old one would run on beside it.
bool RemotePortThread_IsAlive(const REMOTEPORT_THREAD* pThread);
bool RemotePortThread_ExitRequested(const REMOTEPORT_THREAD* pThread);

// How often a port thread wakes at least without events, so that an exit request whose
// message could not be posted is still seen. Once a second costs nothing measurable.
#define REMOTEPORT_THREAD_WAKE_MS 1000

// poll with a time-out. A failing poll (other than an interruption) pauses briefly, so that a
// thread whose wait keeps failing does not spin; the result is then 0. pfnPoll null is the
// system's poll.
int RemotePortThread_Poll(struct pollfd* pFds, int nFds, int timeoutMs,
                          int (*pfnPoll)(struct pollfd*, nfds_t, int) = nullptr);

// Reads one request from the port's pipe into *pdwCode. false when nothing is there;
// a broken pipe gives REMOTEPORT_REQUEST_EXIT, since staying would only spin on it.
bool RemotePortThread_GetRequest(RemotePort* pPort, VK_DWORD* pdwCode);

// For ports whose line has no connection set-up (serial, USB): reads one request and answers
// connect and disconnect at once; a connect fails with VK_RESULT_DEVICEREMOVED once the
// device is gone. false when the thread is to end.
bool RemotePortThread_AnswerRequest(RemotePort* pPort, bool fDeviceLost);

#endif
