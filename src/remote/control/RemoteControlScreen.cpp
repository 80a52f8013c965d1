/*
 * Keeps abScreen, the controller's copy of the analyzer's screen, up to date through GETBLOCK
 * requests, with pScreenRequest marking the one fetch that may be outstanding. The tick counts
 * nScreenCountdown down and asks for a fetch when it runs out; the completion decodes compressed
 * data into abScreen, restarts the countdown from iVramIntervalEffective and calls
 * OnScreenUpdated. Running SETBLOCK commands hold fetches back, and the end of the last one starts
 * a fetch that is due. The application reads the copy with RemoteControl_GetVram and sets the pace
 * with RemoteControl_SetVramInterval.
 */
#include <cstring>

#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteScreen.h"
#include "remote/platform/VKCriticalSection.h"

namespace {

// A negative interval turns fetching off, and a countdown still above zero means the pause after
// the last fetch has not run out.
bool FetchDue(const RemoteControl* pControl) VK_REQUIRES(pControl->csControl)
{
    return pControl->fScreenModified && pControl->iVramIntervalEffective >= 0 && pControl->nScreenCountdown < 1;
}

}  // namespace

// Raises the interval a to a floor that falls as the speed s grows; a negative a passes through as
// "off". With s = 60 the floor is 490, so a = 100 gives 490 and a = 600 stays 600.
int RemoteControl_EffectiveVramInterval_(int a, int s)
{
    if (a < 0)
        return a;
    int floor;
    if (s < 50)
        floor = 990;
    else if (s < 100)
        floor = 490;
    else if (s < 1000)
        floor = 297;
    else if (s < 3000)
        floor = 97;
    else if (s < 480000)
        floor = 10;
    else
        floor = 0;
    return a >= floor ? a : floor;
}

void RemoteControl_RequestGetVram_(RemoteControl* pControl)
{
    if (pControl == nullptr)
        return;
    // A call dropped here because of a running SETBLOCK leaves fScreenModified set, so
    // RemoteControl_SetBlockEnded_ can catch up on it.
    if (pControl->pScreenRequest != nullptr || pControl->nSetBlockRunning != 0)
        return;
    RemoteRequest* pRequest = nullptr;
    if (VK_FAILED(RemoteRequest_Create(&pRequest, pControl)))
        return;
    VKREMOTE_REQUEST& r = pRequest->request;
    r.nCode = VKREMOTE_REQUEST_GETBLOCK;
    if (pControl->fScreenCompressed) {
        r.GetBlock.dwItem = VKREMOTE_ITEMCODE_VRAMCOMPDATA;
        r.GetBlock.pDestination = pControl->abScreenCompressed;
    } else {
        r.GetBlock.dwItem = VKREMOTE_ITEMCODE_VRAM;
        r.GetBlock.pDestination = pControl->abScreen;
    }
    r.GetBlock.cbSize = REMOTECONTROL_SCREEN_BUFFER_SIZE;
    // Stored before the submission, because the completion ignores a request that is not
    // pScreenRequest. The modified flag is cleared first too, so a change noted during the fetch
    // stays pending.
    pControl->pScreenRequest = pRequest;
    pControl->fScreenModified = false;
    pControl->nScreenCountdown = 0;
    if (VK_FAILED(RemoteControl_SubmitCommand_(pControl, pRequest))) {
        if (pControl->pScreenRequest == pRequest)
            pControl->pScreenRequest = nullptr;
        RemoteRequest_Release(pRequest);
        // On V1, where one running command makes the submission BUSY, the tick tries again once
        // this interval has run out.
        pControl->nScreenCountdown = pControl->iVramIntervalEffective;
    }
}

void RemoteControl_ScreenRequestComplete_(RemoteControl* pControl, RemoteRequest* pRequest, VK_RESULT result)
{
    bool fRetryUncompressed = false;
    if (pControl->pScreenRequest != pRequest)
        return;
    pControl->pScreenRequest = nullptr;
    // The fields are copied before the release, which may put the object back in the pool, where
    // the next RemoteRequest_Create zero-fills it.
    const VKREMOTE_REQUEST& r = pRequest->request;
    const bool fCompressed = r.GetBlock.dwItem == VKREMOTE_ITEMCODE_VRAMCOMPDATA;
    const size_t cbReceived = r.GetBlock.cbCount;
    RemoteRequest_Release(pRequest);
    // An analyzer without the compressed item is asked again at once for the plain one. The second
    // fetch is uncompressed, so this branch cannot repeat for it.
    if (fCompressed && result == VK_RESULT_UNSUPPORTEDREMOTE) {
        pControl->fScreenCompressed = false;
        fRetryUncompressed = true;
    } else {
        pControl->nScreenCountdown = pControl->iVramIntervalEffective;
        // Plain data was received straight into abScreen; only compressed data needs this second
        // step.
        if (VK_SUCCEEDED(result) && fCompressed)
            RemoteScreen_Decode(pControl->abScreenCompressed, sizeof(pControl->abScreenCompressed), cbReceived,
                                pControl->abScreen, sizeof(pControl->abScreen));
    }
    if (fRetryUncompressed) {
        RemoteControl_RequestGetVram_(pControl);
        return;
    }
    // Called after a failed fetch as well; only the switch to uncompressed fetching skips it.
    if (pControl->callbacks.OnScreenUpdated != nullptr)
        pControl->callbacks.OnScreenUpdated(pControl->callbackParam);
}

// Counts down what RemoteControl_SubmitCommand_ counted up. With two SETBLOCKs running, the first
// end leaves 1 and fetches nothing; the second reaches 0 and fetches if due.
void RemoteControl_SetBlockEnded_(RemoteControl* pControl)
{
    if (pControl->nSetBlockRunning > 0)
        --pControl->nSetBlockRunning;
    if (pControl->nSetBlockRunning < 1 && FetchDue(pControl))
        RemoteControl_RequestGetVram_(pControl);
}

void RemoteControl_ResetVramInterval_(RemoteControl* pControl)
{
    const int a = pControl->iVramIntervalRequested;
    const int b = RemoteControl_EffectiveVramInterval_(a, pControl->iRemoteSpeed);
    const int c = pControl->iVramIntervalEffective;
    if (b == c)
        return;
    if (pControl->nConnectionState != VKREMOTE_CONNECTIONSTATE_CONNECTED) {
        pControl->iVramIntervalEffective = b;
        return;
    }
    if (pControl->nPhase != RC_PHASE_CONNECTEDV1 && pControl->nPhase != RC_PHASE_CONNECTEDV2)
        return;
    if (a < 0) {
        pControl->nScreenCountdown = 0;
        pControl->iVramIntervalEffective = -1;
        return;
    }
    if (pControl->nPhase == RC_PHASE_CONNECTEDV1) {
        pControl->iVramIntervalEffective = b;
        // A running countdown is only ever shortened: with b = 490, 700 left becomes 490 and 300
        // left stays. If none was in use, a fetch starts now and its completion starts the
        // countdown.
        if (c > 0) {
            if (pControl->nScreenCountdown > b)
                pControl->nScreenCountdown = b;
        } else {
            RemoteControl_RequestGetVram_(pControl);
        }
        return;
    }
    // On V2 a requested 0 is stored as 0, not raised to b, so no countdown delays the fetch of a
    // modified screen.
    if (a == 0) {
        pControl->nScreenCountdown = 0;
        pControl->iVramIntervalEffective = 0;
        if (pControl->fScreenModified)
            RemoteControl_RequestGetVram_(pControl);
        return;
    }
    pControl->iVramIntervalEffective = b;
    if (c >= 0) {
        if (pControl->nScreenCountdown > b)
            pControl->nScreenCountdown = b;
    } else if (pControl->fScreenModified) {
        RemoteControl_RequestGetVram_(pControl);
    }
}

// A short buffer gets the start of the screen, a longer one is zero-filled behind it. Without a
// connection the whole buffer is zeroed and the call still succeeds.
VK_RESULT RemoteControl_GetVram(RemoteControl* pControl, void* pBuffer, size_t cbBuffer)
{
    if (pControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (cbBuffer == 0)
        return VK_RESULT_NOERROR;
    if (pBuffer == nullptr)
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&pControl->csControl);
    size_t copied = 0;
    if (pControl->nConnectionState == VKREMOTE_CONNECTIONSTATE_CONNECTED) {
        copied = cbBuffer < sizeof(pControl->abScreen) ? cbBuffer : sizeof(pControl->abScreen);
        std::memcpy(pBuffer, pControl->abScreen, copied);
    }
    std::memset(static_cast<VK_BYTE*>(pBuffer) + copied, 0, cbBuffer - copied);
    return VK_RESULT_NOERROR;
}

VK_RESULT RemoteControl_SetVramInterval(RemoteControl* pControl, int iInterval)
{
    if (pControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // Accepts -1 (off), 0 and 10 to 10000; 5 is refused. The request is stored as given, since the
    // effective interval depends on the link speed.
    if (iInterval != -1 && iInterval != 0 && (iInterval < 10 || iInterval > 10000))
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&pControl->csControl);
    pControl->iVramIntervalRequested = iInterval;
    RemoteControl_ResetVramInterval_(pControl);
    return VK_RESULT_NOERROR;
}
