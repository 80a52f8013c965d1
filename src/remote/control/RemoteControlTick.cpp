// The controller's tick: the step countdown and its time-outs, the screen countdown, and the
// commands' countdowns.
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/VKCriticalSection.h"

void RemoteControl_StepTimeout_(RemoteControl* p)
{
    switch (p->nPhase) {
    case RC_PHASE_V2DISCONNECT:
    case RC_PHASE_NORMALMODE:
        RemoteIo_SendV2Reset(p->pIo, 0);
        [[fallthrough]];
    case RC_PHASE_PROBE:
    case RC_PHASE_V1QUIT:
        if (p->vkDisconnectResult == VK_RESULT_NOERROR)
            p->vkDisconnectResult = VK_RESULT_TIMEOUT;
        RemoteControl_PortDisconnect_(p);
        break;
    case RC_PHASE_V1SWITCH:
    case RC_PHASE_V1MODEL:
    case RC_PHASE_V1MODELTEXT:
        p->vkDisconnectResult = VK_RESULT_TIMEOUT;
        RemoteControl_StartV1Quit_(p);
        break;
    case RC_PHASE_LOADER:
        // No loader answered: the analyzer is taken to be in its loader already.
        p->fFirmwareWriter = true;
        p->nPhase = RC_PHASE_SENSE;
        RemoteControl_SendSenseRequest_(p);
        RemoteControl_ArmStep_(p, RC_STEP_UNITS);
        break;
    case RC_PHASE_SENSE:
    case RC_PHASE_MODEL:
    case RC_PHASE_REGISTER:
        RemoteControl_StartV2Disconnection_(p, VK_RESULT_TIMEOUT);
        break;
    default:
        break;
    }
}

void RemoteControl_Interval_(RemoteControl* p, VK_BOOL8 fStop, VK_INT32 elapsed)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (fStop) {
        // Closed and without connection before the commands end: the last of them must not
        // start a disconnection that a waiting DISCONNECT would otherwise send now, and a
        // request submitted from their completions must be refused, since no tick would
        // ever end it.
        RemoteControl_DisarmStep_(p);
        p->nPhase = RC_PHASE_CLOSED;
        if (p->nConnectionState != VKREMOTE_CONNECTIONSTATE_NOCONNECT)
            RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
        RemoteControl_AbortAll_(p);
        return;
    }
    // One tick may still come in after the stop returned; a closed controller ignores it.
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteIo_Interval(p->pIo, elapsed);
    if (p->nStepCountdown > 0) {
        p->nStepCountdown -= elapsed;
        if (p->nStepCountdown <= 0) {
            p->nStepCountdown = 0;
            RemoteControl_StepTimeout_(p);
        }
    }
    if (p->nConnectionState == VKREMOTE_CONNECTIONSTATE_CONNECTED && p->nScreenCountdown > 0) {
        p->nScreenCountdown -= elapsed;
        if (p->nScreenCountdown <= 0) {
            p->nScreenCountdown = 0;
            if (p->nPhase == RC_PHASE_CONNECTEDV1 || (p->nPhase == RC_PHASE_CONNECTEDV2 && p->fScreenModified))
                RemoteControl_RequestGetVram_(p);
        }
    }
    RemoteControlCommandSnapshot commands(p);
    for (int i = 0; i < commands.nCount; ++i)
        RemoteCommand_OnInterval(commands.apCommand[i], elapsed);
}
