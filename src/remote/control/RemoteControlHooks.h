// Request execution, block transfers, notifications and the screen copy: the entries the
// controller calls. Everything here runs inside the controller lock unless said otherwise.
#ifndef REMOTE_CONTROL_HOOKS_H
#define REMOTE_CONTROL_HOOKS_H

#include <stddef.h>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteRequest.h"

// Submission of a request with a code from 3 on: checks, command creation and start. A
// failure is stored in vkResult and returned, and no completion follows. Takes the
// controller lock itself and writes the start line after leaving its own scope.
VK_RESULT RemoteControl_SubmitCommand_(RemoteControl* pControl, RemoteRequest* pRequest);

// The command's behaviour behind RemoteCommand_OnFrameReceived, _OnFrameSent and
// _OnInterval. A frame is the command's when the first returns true.
bool RemoteCommand_HandleFrame_(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData);
void RemoteCommand_HandleSent_(RemoteCommand* pCommand, const struct RemoteFrame* pFrame);
void RemoteCommand_HandleInterval_(RemoteCommand* pCommand, VK_INT32 elapsed);

// Completes a running command once (a finished one is left alone).
void RemoteCommand_Finish_(RemoteCommand* pCommand, VK_RESULT result);

// End line of a request, by its code, with the fields it carries now.
void RemoteControl_LogRequestEnd_(const RemoteRequest* pRequest);

// Effective screen interval for a requested interval and a remote speed in kbit/s.
int RemoteControl_EffectiveVramInterval_(int iRequested, int iSpeed);

#endif
