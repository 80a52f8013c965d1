// What the controller's sources share: its phases, the command snapshot, the connection steps and
// the entries of request execution, block transfers, notifications and the screen copy.
// Everything here runs inside the controller lock unless said otherwise.
#ifndef REMOTE_CONTROL_PRIVATE_H
#define REMOTE_CONTROL_PRIVATE_H

#include <stddef.h>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteRequest.h"
#include "remote/link/RemoteIoFrameTypes.h"

// Internal phases of the controller.
enum : int {
    RC_PHASE_CLOSED = 0,
    RC_PHASE_IDLE = 1,
    RC_PHASE_PORTCONNECT = 2,
    RC_PHASE_PROBE = 3,
    RC_PHASE_V1SWITCH = 4,
    RC_PHASE_LOADER = 5,
    RC_PHASE_SENSE = 6,
    RC_PHASE_V1MODEL = 7,
    RC_PHASE_V1MODELTEXT = 8,
    RC_PHASE_MODEL = 9,
    RC_PHASE_REGISTER = 10,
    RC_PHASE_CONNECTEDV1 = 11,
    RC_PHASE_CONNECTEDV2 = 12,
    RC_PHASE_V1WAITCOMMANDS = 13,
    RC_PHASE_V2WAITCOMMANDS = 14,
    RC_PHASE_V1QUIT = 15,
    RC_PHASE_V2DISCONNECT = 16,
    RC_PHASE_NORMALMODE = 17,
    RC_PHASE_PORTDISCONNECT = 18,
};

// At most this many commands are visited in one pass over the list; the frame ids limit a
// controller to 127 commands with a pending frame.
constexpr int RC_MAX_COMMAND_VISIT = 256;

// The commands of the list at one moment, each with a reference of its own, so that a
// command may leave the list while the others are visited.
struct RemoteControlCommandSnapshot {
    RemoteCommand* apCommand[RC_MAX_COMMAND_VISIT];
    int nCount = 0;
    explicit RemoteControlCommandSnapshot(RemoteControl* pControl);
    ~RemoteControlCommandSnapshot();
    RemoteControlCommandSnapshot(const RemoteControlCommandSnapshot&) = delete;
    RemoteControlCommandSnapshot& operator=(const RemoteControlCommandSnapshot&) = delete;
};

// Submission of CONNECT and DISCONNECT requests.
VK_RESULT RemoteControl_Connect_(RemoteControl* pControl, RemoteRequest* pRequest);
VK_RESULT RemoteControl_Disconnect_(RemoteControl* pControl, RemoteRequest* pRequest);

// Aborts every command, then ends the pending request with VK_RESULT_ABORTED.
void RemoteControl_AbortAll_(RemoteControl* pControl);
// Aborts every command and leaves the pending request alone.
void RemoteControl_AbortCommands_(RemoteControl* pControl);

// A SETBLOCK request has ended: a screen fetch held back for it may start.
void RemoteControl_SetBlockEnded_(RemoteControl* pControl);

// Frames that no command and no connection step took.
bool RemoteControl_GeneralFrame_(RemoteControl* pControl, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData);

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
