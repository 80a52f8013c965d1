/*
 * Decodes a notification frame that neither a connection step nor a command took, and turns it
 * into application callbacks. The application first gets the raw item; if it declines, the item
 * code selects the decoding, which may also update the controller's system state or start a screen
 * fetch. It is reached through GeneralFrame_ with the controller lock held, so the callbacks run
 * inside that lock.
 */
#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteModelInfo.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKCriticalSection.h"

bool RemoteControl_OnNotification_(RemoteControl* p, const VK_BYTE* pData, size_t cbData)
{
    // Three bytes are the least: one not looked at here and two of item code. This also keeps
    // cbData - 3 from wrapping.
    if (p == nullptr || pData == nullptr || cbData < 3)
        return false;
    // Low byte first: 0x34 0x12 gives item 0x1234.
    const VK_DWORD item = static_cast<VK_DWORD>(pData[1] | (pData[2] << 8));
    const VK_BYTE* v = pData + 3;
    const size_t cb = cbData - 3;
    // An item taken here skips everything below, including the update of dwSystemState and the
    // screen fetch.
    if (p->callbacks.OnIntFrameReceived != nullptr && p->callbacks.OnIntFrameReceived(p->callbackParam, item, v, cb))
        return true;
    switch (item) {
    case VKREMOTE_ITEMCODE_SYSTEMSTATE: {
        const VK_DWORD value = GetItemValue(v, cb);
        RemoteLog_Printf(p, "Notify received (System state=0x%08x)\n", static_cast<unsigned>(value));
        // Kept so that ChangeState_ can report a return to 0 when the connection leaves CONNECTED.
        p->dwSystemState = value;
        if (p->callbacks.OnAnalyzerStateChanged != nullptr)
            p->callbacks.OnAnalyzerStateChanged(p->callbackParam, value);
        return true;
    }
    case VKREMOTE_ITEMCODE_KEY: {
        const VK_DWORD value = GetItemValue(v, cb);
        RemoteLog_Printf(p, "Notify received (Key data=0x%08x)\n", static_cast<unsigned>(value));
        if (p->callbacks.OnKeyin != nullptr)
            p->callbacks.OnKeyin(p->callbackParam, value);
        return true;
    }
    case VKREMOTE_ITEMCODE_MONTIME:
        RemoteLog_Printf(p, "Monitor time received (Size=%lu)\n", static_cast<unsigned long>(cb));
        if (p->callbacks.OnMonTimeReceived != nullptr)
            p->callbacks.OnMonTimeReceived(p->callbackParam, v, cb);
        return true;
    case VKREMOTE_ITEMCODE_MONDATA:
        // A payload too short for its number is still reported as handled, but nothing is logged
        // or passed on.
        if (cb >= 2) {
            const VK_WORD number = static_cast<VK_WORD>(v[0] | (v[1] << 8));
            RemoteLog_Printf(p, "Monitor data received (Number=0x%04x, Size=%lu)\n", number,
                             static_cast<unsigned long>(cb - 2));
            if (p->callbacks.OnMonDataReceived != nullptr)
                p->callbacks.OnMonDataReceived(p->callbackParam, number, v + 2, cb - 2);
        }
        return true;
    case VKREMOTE_ITEMCODE_MONDATAHEAD:
        if (cb >= 4) {
            // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more
            // does not shift into the sign of an int.
            const VK_INT32 position =
                static_cast<VK_INT32>(static_cast<VK_DWORD>(v[0]) | (static_cast<VK_DWORD>(v[1]) << 8) |
                                      (static_cast<VK_DWORD>(v[2]) << 16) | (static_cast<VK_DWORD>(v[3]) << 24));
            RemoteLog_Printf(p, "Monitor data head received (Position=0x%08x, Size=%lu)\n",
                             static_cast<unsigned>(position), static_cast<unsigned long>(cb - 4));
            // The position goes through a signed type, so 0xFFFFFFFF becomes -1 and then the
            // largest size_t, not 4294967295, where size_t has 64 bits.
            if (p->callbacks.OnMonHeaderReceived != nullptr)
                p->callbacks.OnMonHeaderReceived(p->callbackParam,
                                                 static_cast<size_t>(static_cast<ptrdiff_t>(position)), v + 4, cb - 4);
        }
        return true;
    case VKREMOTE_ITEMCODE_VRAMMODIFY: {
        const VK_DWORD value = GetItemValue(v, cb);
        RemoteLog_Printf(p, "Notify received (Vram modify state=0x%08x)\n", static_cast<unsigned>(value));
        // Set before the test below, so the change is recorded even when no fetch is requested
        // now.
        p->fScreenModified = true;
        // A negative effective interval starts no fetch from here, and neither does a countdown
        // that still stands at 1 or more.
        if (p->iVramIntervalEffective >= 0 && p->nScreenCountdown < 1)
            RemoteControl_RequestGetVram_(p);
        return true;
    }
    default:
        return false;
    }
}
