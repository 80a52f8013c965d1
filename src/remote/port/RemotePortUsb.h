// Port to an analyzer attached by USB, over the Linux USB device file system: devices are
// found through sysfs by vendor id, product id and serial number, the first interface is
// claimed, and link bytes move through one bulk-OUT and one bulk-IN endpoint with
// asynchronous request blocks (URBs).
#ifndef REMOTE_PORT_USB_H
#define REMOTE_PORT_USB_H

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/types.h>

#include "remote/port/RemotePort.h"
#include "remote/port/RemotePortThread.h"

// Device kinds.
#define REMOTEPORTUSB_KIND_UNKNOWN 0
#define REMOTEPORTUSB_KIND_BULK 1
#define REMOTEPORTUSB_KIND_PACKETHEADER 2  // 2 status bytes before each 64-byte IN packet

#define REMOTEPORTUSB_MAX_SERIAL 15
#define REMOTEPORTUSB_MAX_PRODUCT 63

typedef struct RemotePortUsb {
    RemotePort base;
    REMOTEPORT_THREAD thread;  // running flag and handle: application threads (Open, Close)
    VK_INT32 kind;             // REMOTEPORTUSB_KIND_*; set by Open
    int fd;                    // device file, -1 when none; the thread alone uses it while it runs
    VK_WORD wLanguageId;       // first language of string descriptor 0
    VK_DWORD cbDescriptorOffset;
    VK_INT32 iInterface;  // claimed interface, -1 when none
    VK_INT32 iEndpointOut;
    VK_INT32 iEndpointIn;
    // Port thread only: the two URBs (allocated with the port; the record ends in a flexible
    // array, so it cannot sit inside another) and whether the kernel holds them.
    struct usbdevfs_urb* pUrbIn;
    struct usbdevfs_urb* pUrbOut;
    VK_BOOL8 fInPending;
    // The last IN transfer failed: the next one waits for the thread's next wake-up, so that
    // an endpoint that fails every transfer at once is not resubmitted in a tight loop.
    VK_BOOL8 fInHeld;
    VK_BOOL8 fOutPending;
    VK_BOOL8 fDeviceLost;  // the device is gone: it is not waited on any more
} RemotePortUsb;

// What the port needs of the system, replaceable by tests that emulate the device file system.
typedef struct REMOTEPORTUSB_SYSCALLS {
    int (*pfnOpen)(const char* pszPath, int flags);
    int (*pfnClose)(int fd);
    ssize_t (*pfnRead)(int fd, void* pBuffer, size_t cb);
    off_t (*pfnLseek)(int fd, off_t offset, int whence);
    int (*pfnIoctl)(int fd, unsigned long request, void* pArg);
    int (*pfnPoll)(struct pollfd* pFds, nfds_t nFds, int timeoutMs);
} REMOTEPORTUSB_SYSCALLS;

// One device found by the enumeration.
typedef struct REMOTEPORTUSB_DEVICE {
    VK_WORD wVendorId;
    VK_WORD wProductId;
    VK_DWORD dwModel;  // model id from the product table
    char szPath[256];  // device node
    char szSerialNumber[REMOTEPORTUSB_MAX_SERIAL + 1];
    char szProduct[REMOTEPORTUSB_MAX_PRODUCT + 1];
} REMOTEPORTUSB_DEVICE;

// Returns false to end the enumeration.
typedef bool (*REMOTEPORTUSB_ENUMCALLBACK)(const REMOTEPORTUSB_DEVICE* pDevice, void* pContext);

// Endpoints found in a configuration.
typedef struct REMOTEPORTUSB_ENDPOINTS {
    VK_BYTE bConfigurationValue;
    VK_BYTE bInterfaceNumber;
    VK_BYTE bAlternateSetting;
    VK_BYTE bEndpointOut;
    VK_BYTE bEndpointIn;
} REMOTEPORTUSB_ENDPOINTS;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortUsb_ClassInitialize(void);
VK_EXPORT void RemotePortUsb_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortUsb_Create(RemotePort** ppPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                         const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortUsb_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                             const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// SerialNumber set.
VK_EXPORT VK_RESULT RemotePortUsb_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);
// Backs VKRemote_EnumUSBDevices.
VK_EXPORT VK_RESULT RemotePortUsb_EnumDevices(VK_DWORD dwModel, VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback,
                                              VK_INTPTR param);

VK_EXTERN_C_END

// Lists the matching devices under the USB lock; VK_RESULT_UNSUPPORTED without a device tree,
// VK_RESULT_FAILED before the class is initialised.
VK_RESULT RemotePortUsb_Enumerate_(VK_DWORD dwModel, REMOTEPORTUSB_ENUMCALLBACK pfnCallback, void* pContext);

// Model id of a product of the vendor, or 0 when the product is not one of ours; whether a
// model value asked for (model, group or 0xFFFFFFFF) accepts the product.
VK_DWORD RemotePortUsb_ModelOfProduct_(VK_WORD wProductId);
bool RemotePortUsb_Accepts_(VK_DWORD dwAsked, VK_WORD wProductId);
VK_INT32 RemotePortUsb_KindOfProduct_(VK_WORD wProductId);

// Parsers of what a device sends; every length is checked against the buffer.
// String descriptor to text: each UTF-16LE unit below 0x7F becomes its character, any other
// '?'; at most cbText - 1 characters, always terminated. VK_RESULT_FAILED for a reply that is
// not a string descriptor.
VK_RESULT RemotePortUsb_ConvertString_(const VK_BYTE* pDescriptor, size_t cbDescriptor, char* pszText, size_t cbText);
// UTF-8 text of sysfs to the same form.
void RemotePortUsb_ConvertUtf8_(const char* pszUtf8, size_t cbUtf8, char* pszText, size_t cbText);
// The first interface of a configuration with its first bulk OUT and bulk IN endpoints.
VK_RESULT RemotePortUsb_ParseConfiguration_(const VK_BYTE* pConfig, size_t cbConfig, REMOTEPORTUSB_ENDPOINTS* pOut);
// Kind-2 chunks: the data bytes of 64-byte packets that each start with 2 status bytes.
size_t RemotePortUsb_StripPacketHeaders_(const VK_BYTE* pChunk, size_t cbChunk, VK_BYTE* pData, size_t cbData);

// Test seams: null restores the system's calls and the standard roots.
void RemotePortUsb_SetSyscalls_(const REMOTEPORTUSB_SYSCALLS* pSyscalls);
void RemotePortUsb_SetRoots_(const char* pszSysfsDevices, const char* pszDevRoot);

// Slots of this class.
void RemotePortUsb_Finalize_(RemotePort* pPort);
VK_RESULT RemotePortUsb_Open_(RemotePort* pPort);
VK_RESULT RemotePortUsb_Close_(RemotePort* pPort);
void RemotePortUsb_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData);

constexpr REMOTEPORT_METHODS RemotePortUsb_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortUsb_Finalize_;
    m.Open = RemotePortUsb_Open_;
    m.Close = RemotePortUsb_Close_;
    m.OnReceived = RemotePortUsb_OnReceived_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortUsb_Methods = RemotePortUsb_MakeMethods();

#endif
