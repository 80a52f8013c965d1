// USB device enumeration of the remote API, on the same listing that USB ports open devices by.
#include "VKRemote.h"
#include "remote/port/RemotePortUsb.h"

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_EnumUSBDevices(VK_DWORD dwModel, VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback,
                                                        VK_INTPTR lParam)
{
    return RemotePortUsb_EnumDevices(dwModel, pfnCallback, lParam);
}
