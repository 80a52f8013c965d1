// Bookkeeping of the class initialisation chain, with a test seam that makes the n-th class
// initialisation fail. Every _ClassInitialize calls Enter first and Ready when it succeeded;
// every _ClassFinalize calls Leave.
#ifndef REMOTE_CLASS_SEAM_H
#define REMOTE_CLASS_SEAM_H

#include "VK_new_common_header.h"

// VK_RESULT_NOERROR, or the armed failure when this is the armed step.
VK_RESULT RemoteClassSeam_Enter(const char* pszClass);
void RemoteClassSeam_Ready(const char* pszClass);
void RemoteClassSeam_Leave(const char* pszClass);

// Test seam: the n-th Enter from now on (1 = the next) returns result; 0 disarms.
void RemoteClassSeam_FailNth(int n, VK_RESULT result);
// Test seam: called with (class, true) on Ready and (class, false) on Leave.
void RemoteClassSeam_SetTrace(void (*pfnTrace)(const char* pszClass, bool fInitialized));
// Number of classes that are ready and not yet finalised.
int RemoteClassSeam_LiveCount();

#endif
