// USB device enumeration of the remote API. The USB port kind is not built yet, so the
// enumeration reports that it is unsupported instead of pretending that no device is attached.
#include "VKRemote.h"

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_EnumUSBDevices(VK_DWORD dwModel, VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback,
                                                        VK_INTPTR lParam)
{
    (void)dwModel;
    (void)pfnCallback;
    (void)lParam;
    return VK_RESULT_UNSUPPORTED;
}
