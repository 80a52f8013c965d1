// What the controller's sources share: its phases, the command snapshot, the connection steps and
// the entries of request execution, block transfers, notifications and the screen copy.
// Everything here runs inside the controller lock unless said otherwise.
#ifndef REMOTE_CONTROL_PRIVATE_H
#define REMOTE_CONTROL_PRIVATE_H

#include <assert.h>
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
    explicit RemoteControlCommandSnapshot(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
    ~RemoteControlCommandSnapshot();
    RemoteControlCommandSnapshot(const RemoteControlCommandSnapshot&) = delete;
    RemoteControlCommandSnapshot& operator=(const RemoteControlCommandSnapshot&) = delete;
};

// Countdowns of the connection steps, in timer units: an answer to a step, and the time the
// analyzer takes to switch after a loader frame has been sent.
constexpr int RC_STEP_UNITS = 5000;
constexpr int RC_LOADER_SENT_UNITS = 3000;

inline void RemoteControl_ArmStep_(RemoteControl* pControl, int units) VK_REQUIRES(pControl->csControl)
{
    pControl->nStepCountdown = units;
}
inline void RemoteControl_DisarmStep_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl)
{
    pControl->nStepCountdown = 0;
}

// Context of the loader frames, so that only their transmission re-arms the step countdown.
// An int, so that its address is even and never a command's (odd) send context.
extern int RemoteControl_LoaderFrameTag_;

// Frames of the connection steps.
VK_RESULT RemoteControl_SendV2_(RemoteControl* pControl, const VK_BYTE* pBytes, size_t cbBytes,
                                void* pContext = nullptr) VK_REQUIRES(pControl->csControl);
void RemoteControl_SendV1_(RemoteControl* pControl, const char* pszCommand) VK_REQUIRES(pControl->csControl);
// A control frame of the type with a placeholder byte and the text.
void RemoteControl_SendText_(RemoteControl* pControl, VK_BYTE type, const char* pszText, void* pContext)
    VK_REQUIRES(pControl->csControl);
void RemoteControl_SendProbe_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
void RemoteControl_SendSenseRequest_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
// Request frames carry a new own frame id.
VK_BYTE RemoteControl_NewOwnFrameId_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
// An accept or reject frame answering the controller's own request of the operation.
bool RemoteControl_IsAnswerTo_(const RemoteControl* pControl, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData,
                               VK_BYTE op) VK_REQUIRES(pControl->csControl);

// Step 1 of both procedures: refuse a second one, else make the request the pending one.
bool RemoteControl_BecomePending_(RemoteControl* pControl, RemoteRequest* pRequest) VK_REQUIRES(pControl->csControl);
// A refused procedure leaves no trace: not pending, its result stored, the reference gone.
void RemoteControl_DropPending_(RemoteControl* pControl, RemoteRequest* pRequest, VK_RESULT result)
    VK_REQUIRES(pControl->csControl);

// Steps of the disconnection.
void RemoteControl_StartV1Quit_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
void RemoteControl_StartV2Disconnection_(RemoteControl* pControl, VK_RESULT result) VK_REQUIRES(pControl->csControl);
void RemoteControl_PortDisconnect_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
void RemoteControl_FinishDisconnection_(RemoteControl* pControl, VK_RESULT result) VK_REQUIRES(pControl->csControl);
void RemoteControl_LinkLost_(RemoteControl* pControl, VK_RESULT result) VK_REQUIRES(pControl->csControl);

// Frames of the steps that connect or disconnect; false for anything the phase does not expect.
bool RemoteControl_ConnectStepFrame_(RemoteControl* pControl, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pControl->csControl);
bool RemoteControl_DisconnectStepFrame_(RemoteControl* pControl, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pControl->csControl);
// The step countdown ran out in the current phase.
void RemoteControl_StepTimeout_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);

// Submission of CONNECT and DISCONNECT requests.
VK_RESULT RemoteControl_Connect_(RemoteControl* pControl, RemoteRequest* pRequest);
VK_RESULT RemoteControl_Disconnect_(RemoteControl* pControl, RemoteRequest* pRequest);

// Aborts every command, then ends the pending request with VK_RESULT_ABORTED.
void RemoteControl_AbortAll_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
// Aborts every command and leaves the pending request alone.
void RemoteControl_AbortCommands_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);

// A SETBLOCK request has ended: a screen fetch held back for it may start.
void RemoteControl_SetBlockEnded_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);

// Frames that no command and no connection step took.
bool RemoteControl_GeneralFrame_(RemoteControl* pControl, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pControl->csControl);

// Submission of a request with a code from 3 on: checks, command creation and start. A
// failure is stored in vkResult and returned, and no completion follows. Takes the
// controller lock itself and writes the start line after leaving its own scope.
VK_RESULT RemoteControl_SubmitCommand_(RemoteControl* pControl, RemoteRequest* pRequest);

// Entry from the controller into one of its commands: the caller holds the controller lock,
// which is the lock of the command's owner. The analysis takes this on trust from here on, so
// builds with assertions check it.
inline void RemoteCommand_OwnerLockHeld_(RemoteCommand* pCommand) VK_ASSERT_CAPABILITY(pCommand->pOwner->csControl)
{
    assert(VKCriticalSectionHeldByCaller(&pCommand->pOwner->csControl));
    (void)pCommand;
}

// The command's behaviour behind RemoteCommand_OnFrameReceived, _OnFrameSent and
// _OnInterval. A frame is the command's when the first returns true.
bool RemoteCommand_HandleFrame_(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pCommand->pOwner->csControl);
void RemoteCommand_HandleSent_(RemoteCommand* pCommand, const struct RemoteFrame* pFrame)
    VK_REQUIRES(pCommand->pOwner->csControl);
void RemoteCommand_HandleInterval_(RemoteCommand* pCommand, VK_INT32 elapsed) VK_REQUIRES(pCommand->pOwner->csControl);

// Completes a running command once (a finished one is left alone).
void RemoteCommand_Finish_(RemoteCommand* pCommand, VK_RESULT result) VK_REQUIRES(pCommand->pOwner->csControl);

// Start line of a request that runs as a command, with its submission result.
void RemoteControl_LogRequestStart_(const RemoteRequest* pRequest, VK_RESULT result);
// Start line of a connection or disconnection process.
void RemoteControl_LogProcessStart_(RemoteControl* pControl, int code, VK_RESULT result);
// End line of a request, by its code, with the fields it carries now.
void RemoteControl_LogRequestEnd_(const RemoteRequest* pRequest);

// Effective screen interval for a requested interval and a remote speed in kbit/s.
int RemoteControl_EffectiveVramInterval_(int iRequested, int iSpeed);

#endif
