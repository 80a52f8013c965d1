/*
 * Finds a USB analyzer by listing sysfs, opens its usbdevfs node and carries frames over one bulk
 * endpoint in each direction. Open_ matches the serial number, verifies and claims the device,
 * opens the message pipe and then starts the thread. ThreadLoop keeps an IN transfer outstanding,
 * submits one frame at a time, reaps completed URBs and hands results to OnReceived and OnSent.
 * Closing stops the thread and drains its URBs before the descriptor is closed. The class count
 * and the directory roots are shared by the ports and sit behind two mutexes.
 */
#include "remote/port/RemotePortUsb.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/object/RemoteClassSeam.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/platform/VKErrors.h"

namespace {

// The product table: the model each product id stands for and the model groups that take it.
struct Product {
    VK_WORD wProductId;
    VK_DWORD dwModel;
    // A request for a group number takes every product carrying it, while dwModel picks a single
    // one. Zero marks an unused slot and must never be compared with a request.
    VK_DWORD dwGroup1;  // 0: none
    VK_DWORD dwGroup2;
};

// FindProduct returns the first hit, so each product id may appear once; the order is otherwise
// free. Product 0x0111, for example, answers to 0x00016400, 0x00016000 and 0x00016001, whereas
// 0x0150 has no group and answers to 0x00011001 or kAnyModel.
constexpr Product kProducts[] = {
    {0x0101, 0x00012001, 0x00012000, 0},          {0x0102, 0x00012002, 0x00012000, 0},
    {0x0103, 0x00012003, 0x00012000, 0},          {0x0104, 0x00014100, 0x00014000, 0},
    {0x0105, 0x00014200, 0x00014000, 0},          {0x0106, 0x00014300, 0x00014000, 0},
    {0x0114, 0x00014400, 0x00014000, 0},          {0x0108, 0x00020500, 0x00020000, 0},
    {0x0109, 0x00020900, 0x00020000, 0},          {0x010A, 0x00016100, 0x00016000, 0},
    {0x010B, 0x00016200, 0x00016000, 0},          {0x010C, 0x00016300, 0x00016000, 0},
    {0x0111, 0x00016400, 0x00016000, 0x00016001}, {0x0112, 0x00016500, 0x00016000, 0x00016001},
    {0x010D, 0x00030100, 0x00030000, 0},          {0x010E, 0x00030200, 0x00030000, 0},
    {0x010F, 0x00030300, 0x00030000, 0},          {0x0110, 0x00030400, 0x00030000, 0},
    {0x0115, 0x00015101, 0x00015000, 0},          {0x0116, 0x00015102, 0x00015000, 0},
    {0x0117, 0x00015103, 0x00015000, 0},          {0x0150, 0x00011001, 0, 0},
    {0x0151, 0x00013001, 0x00013000, 0},          {0x0152, 0x00013002, 0x00013000, 0},
    {0x0153, 0x00013003, 0x00013000, 0},          {0x0154, 0x00013011, 0x00013010, 0},
    {0x0155, 0x00013012, 0x00013010, 0},          {0x0156, 0x00013021, 0x00013020, 0},
    {0x0157, 0x00013022, 0x00013020, 0},          {0x0158, 0x00013032, 0x00013030, 0},
    {0x0159, 0x0001303A, 0x00013030, 0},          {0x015C, 0x00013042, 0x00013040, 0},
    {0x015D, 0x0001304A, 0x00013040, 0},
};

// Matches any product in the table; ids outside the table are still refused by
// RemotePortUsb_Accepts_.
constexpr VK_DWORD kAnyModel = 0xFFFFFFFFu;
constexpr int kUsbThreadWakeMs = 300;  // a failed IN submission is retried at this pace
constexpr unsigned kControlTimeoutMs = 5000;
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kStringReplySize = 254;
// One bulk IN transfer; the devices' own buffers are no larger.
constexpr size_t REMOTEPORTUSB_IN_TRANSFER_SIZE = 1024;
constexpr int kReapDeadlineMs = 1000;  // for the URBs discarded at the thread's end

const Product* FindProduct(VK_WORD wProductId)
{
    for (const Product& p : kProducts)
        if (p.wProductId == wProductId)
            return &p;
    return nullptr;
}

// open and ioctl are variadic, so their addresses do not fit the fixed signatures of the call
// table; these two wrappers give them one.
int SysOpen(const char* pszPath, int flags) { return open(pszPath, flags); }
int SysIoctl(int fd, unsigned long request, void* pArg) { return ioctl(fd, request, pArg); }
constexpr REMOTEPORTUSB_SYSCALLS kSystemCalls = {SysOpen, close, read, lseek, SysIoctl, poll};

// Class state, guarded by g_usbMutex once the class is initialised.
pthread_mutex_t g_usbMutex = PTHREAD_MUTEX_INITIALIZER;
// Counts ClassInitialize calls not yet balanced by ClassFinalize. Enumeration refuses to run while
// it is 0.
int g_nInit = 0;  // under g_classMutex
pthread_mutex_t g_classMutex = PTHREAD_MUTEX_INITIALIZER;
// Read without a lock by the ports and their threads, so exchange the table only while no USB port
// is in use.
const REMOTEPORTUSB_SYSCALLS* g_pSys = &kSystemCalls;
char g_szSysfs[256] = "/sys/bus/usb/devices";
char g_szDevRoot[256] = "";  // empty: no USB device file system
// Set while SetRoots_ has supplied a sysfs directory. PickDevRoot and ClassFinalize then leave
// g_szDevRoot as it is.
bool g_fRootsOverridden = false;

// The cast works only while base is the first member of RemotePortUsb.
RemotePortUsb* Usb(RemotePort* pPort) { return reinterpret_cast<RemotePortUsb*>(pPort); }

// Bus directories have numeric names such as "001". The empty name needs its own test, because the
// loop below would accept it without looking at a character.
bool IsHexName(const char* pszName)
{
    if (pszName[0] == '\0' || pszName[0] == '.')
        return false;
    for (const char* p = pszName; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')))
            return false;
    return true;
}

// Whether the directory holds at least one bus directory.
bool HoldsBus(const char* pszRoot)
{
    DIR* d = opendir(pszRoot);
    if (d == nullptr)
        return false;
    bool fFound = false;
    while (dirent* e = readdir(d))
        fFound = fFound || IsHexName(e->d_name);
    closedir(d);
    return fFound;
}

// The caller holds g_usbMutex. A root counts only if it holds a bus directory, so an empty mount
// point of /dev/bus/usb lets /proc/bus/usb be tried.
void PickDevRoot()
{
    if (g_fRootsOverridden)
        return;
    if (HoldsBus("/dev/bus/usb"))
        std::snprintf(g_szDevRoot, sizeof(g_szDevRoot), "/dev/bus/usb");
    else if (HoldsBus("/proc/bus/usb"))
        std::snprintf(g_szDevRoot, sizeof(g_szDevRoot), "/proc/bus/usb");
    else
        g_szDevRoot[0] = '\0';
}

// Reads a sysfs attribute of a device directory; its text without the line end, or false.
bool ReadAttribute(const char* pszDir, const char* pszName, char* pszText, size_t cbText)
{
    char szPath[512];
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // a truncated path, which could name something else.
    if (std::snprintf(szPath, sizeof(szPath), "%s/%s", pszDir, pszName) >= static_cast<int>(sizeof(szPath)))
        return false;
    int fd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte is kept back for the terminator; an attribute longer than cbText - 1 is cut.
    ssize_t n = read(fd, pszText, cbText - 1);
    close(fd);
    if (n < 0)
        return false;
    pszText[n] = '\0';
    while (n > 0 && (pszText[n - 1] == '\n' || pszText[n - 1] == '\r'))
        pszText[--n] = '\0';
    return true;
}

// Accepts the text only if it is a number from its start to its end and within maxValue. An empty
// attribute is refused first, since strtoul would turn it into 0 without an error.
bool ReadNumber(const char* pszDir, const char* pszName, int base, unsigned long maxValue, unsigned long* pValue)
{
    char sz[32];
    if (!ReadAttribute(pszDir, pszName, sz, sizeof(sz)) || sz[0] == '\0')
        return false;
    char* pEnd = nullptr;
    errno = 0;
    // strtoul takes a sign: "-1" wraps to the largest unsigned long without setting errno and is
    // then refused by the maxValue test.
    unsigned long v = std::strtoul(sz, &pEnd, base);
    if (errno != 0 || *pEnd != '\0' || v > maxValue)
        return false;
    *pValue = v;
    return true;
}

// Fills the record of the device in a sysfs directory; false when it is none of ours or its
// attributes do not make sense.
bool ReadDevice(const char* pszDir, VK_DWORD dwModel, REMOTEPORTUSB_DEVICE* pDevice)
{
    unsigned long vendor = 0, product = 0, bus = 0, dev = 0;
    // The vendor is tested first, so foreign devices cost a single attribute read. The limit of
    // 999 keeps bus and device numbers within the three digits of the node path built below.
    if (!ReadNumber(pszDir, "idVendor", 16, 0xFFFF, &vendor) || vendor != VK_USB_VENDORID ||
        !ReadNumber(pszDir, "idProduct", 16, 0xFFFF, &product) ||
        !RemotePortUsb_Accepts_(dwModel, static_cast<VK_WORD>(product)) ||
        !ReadNumber(pszDir, "busnum", 10, 999, &bus) || !ReadNumber(pszDir, "devnum", 10, 999, &dev))
        return false;
    // Serial number and product name are optional: if an attribute cannot be read, its text stays
    // empty from this clearing and the device is still listed.
    std::memset(pDevice, 0, sizeof(*pDevice));
    pDevice->wVendorId = static_cast<VK_WORD>(vendor);
    pDevice->wProductId = static_cast<VK_WORD>(product);
    pDevice->dwModel = RemotePortUsb_ModelOfProduct_(pDevice->wProductId);
    // Bus 1 and device 12 give "<root>/001/012". On a path that does not fit, the record is left
    // partly filled and the caller must ignore it.
    if (std::snprintf(pDevice->szPath, sizeof(pDevice->szPath), "%s/%03lu/%03lu", g_szDevRoot, bus, dev) >=
        static_cast<int>(sizeof(pDevice->szPath)))
        return false;
    char sz[256];
    if (ReadAttribute(pszDir, "serial", sz, sizeof(sz)))
        RemotePortUsb_ConvertUtf8_(sz, std::strlen(sz), pDevice->szSerialNumber, sizeof(pDevice->szSerialNumber));
    if (ReadAttribute(pszDir, "product", sz, sizeof(sz)))
        RemotePortUsb_ConvertUtf8_(sz, std::strlen(sz), pDevice->szProduct, sizeof(pDevice->szProduct));
    return true;
}

VK_RESULT ErrnoResult() { return VKResultFromErrNo(errno); }

// Repeats a call that a signal interrupted, so callers see errno EINTR from none of the requests
// and can treat an error as an answer about the device.
int Ioctl(RemotePortUsb* pUsb, unsigned long request, void* pArg)
{
    int rc;
    do
        rc = g_pSys->pfnIoctl(pUsb->fd, request, pArg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// A GET_DESCRIPTOR request for a string; the reply length, or -1 with errno set.
int GetString(RemotePortUsb* pUsb, VK_BYTE bIndex, VK_WORD wLanguage, VK_BYTE* pReply, VK_WORD cbReply)
{
    struct usbdevfs_ctrltransfer ctrl;
    std::memset(&ctrl, 0, sizeof(ctrl));
    ctrl.bRequestType = 0x80;
    ctrl.bRequest = 6;
    // The high byte is the descriptor type (3, string), the low byte the index: string 2 is asked
    // for as 0x0302. Index 0 returns the list of language ids instead of a text.
    ctrl.wValue = static_cast<VK_WORD>(0x0300 | bIndex);
    ctrl.wIndex = wLanguage;
    ctrl.wLength = cbReply;
    ctrl.timeout = kControlTimeoutMs;
    ctrl.data = pReply;
    int n = Ioctl(pUsb, USBDEVFS_CONTROL, &ctrl);
    // The kernel never reports more than asked; a replacement of the call might.
    return n > cbReply ? cbReply : n;
}

// Gives either all cb bytes or false. A short read is continued where it stopped; end of file
// counts as failure, so a caller never parses a partly filled buffer.
bool ReadExact(RemotePortUsb* pUsb, off_t offset, void* pBuffer, size_t cb)
{
    if (g_pSys->pfnLseek(pUsb->fd, offset, SEEK_SET) != offset)
        return false;
    size_t got = 0;
    while (got < cb) {
        ssize_t n = g_pSys->pfnRead(pUsb->fd, static_cast<VK_BYTE*>(pBuffer) + got, cb - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Context of MatchSerial: the serial number looked for goes in, the first matching device comes
// out.
struct OpenMatch {
    const char* pszSerial;
    REMOTEPORTUSB_DEVICE device;
    bool fFound;
};

bool MatchSerial(const REMOTEPORTUSB_DEVICE* pDevice, void* pContext)
{
    auto* pMatch = static_cast<OpenMatch*>(pContext);
    // Case does not matter, as in the later check against the device itself. Returning true goes
    // on with the listing, false ends it.
    if (strcasecmp(pDevice->szSerialNumber, pMatch->pszSerial) != 0)
        return true;
    // The record is copied because pDevice points to a local of the listing loop and is gone once
    // the listing returns.
    pMatch->device = *pDevice;
    pMatch->fFound = true;
    return false;
}

// Turns the connection method into the number RemotePortUsb_Accepts_ compares. With TORRAX, a
// USBModel of 0x00012002 is looked for exactly, while any value outside 0x00012001 to 0x00012003
// widens to group 0x00012000. Methods without a case of their own use USBModel unchanged.
VK_DWORD ModelToLookFor(const VKREMOTE_PORTOPTION* pOption)
{
    switch (pOption->ConnectionMethod) {
    case VKREMOTE_CONNECTIONMETHOD_SELVA:
        return 0x00020000;
    case VKREMOTE_CONNECTIONMETHOD_TORRAX:
        return pOption->USBModel >= 0x00012001 && pOption->USBModel <= 0x00012003 ? pOption->USBModel : 0x00012000;
    case VKREMOTE_CONNECTIONMETHOD_DRAVAP:
        return 0x00011001;
    default:
        return pOption->USBModel;
    }
}

// Opens and sets up the device found; the port's descriptor is set as soon as it is open, so
// that the caller's Close undoes whatever succeeded.
VK_RESULT SetUpDevice(RemotePortUsb* pUsb, const REMOTEPORTUSB_DEVICE* pDevice, const char* pszSerial)
{
    pUsb->fd = g_pSys->pfnOpen(pDevice->szPath, O_RDWR | O_CLOEXEC);
    if (pUsb->fd < 0)
        return ErrnoResult();
    // The node may have been given to another device since it was listed.
    VK_BYTE abDevice[kDeviceDescriptorSize];
    // The fields are little-endian, low byte first: bytes 8 and 9 hold the vendor id, 10 and 11
    // the product id. Both must equal what sysfs reported for this device.
    if (!ReadExact(pUsb, 0, abDevice, sizeof(abDevice)) || abDevice[0] < kDeviceDescriptorSize || abDevice[1] != 1 ||
        (abDevice[8] | abDevice[9] << 8) != pDevice->wVendorId ||
        (abDevice[10] | abDevice[11] << 8) != pDevice->wProductId)
        return VK_RESULT_FAILED;
    // The node presents the configuration descriptor directly behind the device descriptor, so the
    // first one's length is the second one's offset.
    pUsb->cbDescriptorOffset = abDevice[0];
    const VK_BYTE iSerial = abDevice[16];

    VK_BYTE abHead[8];
    // Only the head is read at first, because the full length of the configuration, including its
    // interfaces and endpoints, is stated in bytes 2 and 3. Bytes 0x20 0x00 there mean 32 bytes to
    // allocate and read.
    if (!ReadExact(pUsb, pUsb->cbDescriptorOffset, abHead, sizeof(abHead)) || abHead[0] <= 8 || abHead[1] != 2)
        return VK_RESULT_FAILED;
    const size_t cbTotal = static_cast<size_t>(abHead[2] | abHead[3] << 8);
    if (cbTotal <= 8)
        return VK_RESULT_FAILED;
    auto* pConfig = static_cast<VK_BYTE*>(VKAlloc(cbTotal));
    if (pConfig == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    REMOTEPORTUSB_ENDPOINTS endpoints;
    VK_RESULT result = ReadExact(pUsb, pUsb->cbDescriptorOffset, pConfig, cbTotal)
                           ? RemotePortUsb_ParseConfiguration_(pConfig, cbTotal, &endpoints)
                           : VK_RESULT_FAILED;
    // Freed before the result is looked at, so both outcomes release it; endpoints holds copies of
    // values and no pointers into the buffer.
    VKFree(pConfig);
    if (VK_FAILED(result))
        return result;

    VK_BYTE abReply[kStringReplySize];
    // Four bytes are enough for the two-byte header and the first language id.
    int n = GetString(pUsb, 0, 0, abReply, 4);
    if (n < 0)
        return ErrnoResult();
    if (n < 2 || abReply[1] != 3)
        return VK_RESULT_FAILED;
    // A reply of 04 03 09 04 gives 0x0409. A reply without a complete id leaves 0, which is then
    // used as the language of the serial number request.
    pUsb->wLanguageId = n > 3 ? static_cast<VK_WORD>(abReply[2] | abReply[3] << 8) : 0;
    // The device itself must confirm the serial number the listing showed.
    if (iSerial != 0) {
        n = GetString(pUsb, iSerial, pUsb->wLanguageId, abReply, sizeof(abReply));
        if (n < 0)
            return ErrnoResult();
        char szSerial[REMOTEPORTUSB_MAX_SERIAL + 1];
        result = RemotePortUsb_ConvertString_(abReply, static_cast<size_t>(n), szSerial, sizeof(szSerial));
        if (VK_FAILED(result))
            return result;
        if (strcasecmp(szSerial, pszSerial) != 0)
            return VK_RESULT_UNITNOTFOUND;
    }

    unsigned int value = endpoints.bConfigurationValue;
    // The order matters: the configuration is selected first, then its interface is claimed, and
    // only then is the alternate setting chosen on the claimed interface.
    if (Ioctl(pUsb, USBDEVFS_SETCONFIGURATION, &value) != 0)
        return ErrnoResult();
    value = endpoints.bInterfaceNumber;
    if (Ioctl(pUsb, USBDEVFS_CLAIMINTERFACE, &value) != 0)
        return ErrnoResult();
    // Recorded only after the claim succeeded, so that CloseDevice releases an interface exactly
    // when this port holds it.
    pUsb->iInterface = endpoints.bInterfaceNumber;
    struct usbdevfs_setinterface alt = {endpoints.bInterfaceNumber, endpoints.bAlternateSetting};
    if (Ioctl(pUsb, USBDEVFS_SETINTERFACE, &alt) != 0)
        return ErrnoResult();
    pUsb->iEndpointOut = endpoints.bEndpointOut;
    pUsb->iEndpointIn = endpoints.bEndpointIn;
    pUsb->kind = RemotePortUsb_KindOfProduct_(pDevice->wProductId);
    // Devices whose packets carry headers get one vendor request addressed to the device, with
    // request, value, index and length all 0. A control transfer without data returns 0 on
    // success, hence the test for a negative result.
    if (pUsb->kind == REMOTEPORTUSB_KIND_PACKETHEADER) {
        struct usbdevfs_ctrltransfer reset;
        std::memset(&reset, 0, sizeof(reset));
        reset.bRequestType = 0x40;
        reset.timeout = 1000;
        if (Ioctl(pUsb, USBDEVFS_CONTROL, &reset) < 0)
            return ErrnoResult();
    }
    return VK_RESULT_NOERROR;
}

// May be called repeatedly and after a set-up that stopped halfway: fd and iInterface are -1
// whenever there is nothing to undo. The thread's URBs must have been dealt with before.
void CloseDevice(RemotePortUsb* pUsb)
{
    if (pUsb->fd < 0)
        return;
    if (pUsb->iInterface >= 0) {
        unsigned int value = static_cast<unsigned int>(pUsb->iInterface);
        (void)Ioctl(pUsb, USBDEVFS_RELEASEINTERFACE, &value);
        pUsb->iInterface = -1;
    }
    // The member is cleared before the close, so the port no longer refers to a descriptor number
    // the system may hand out again.
    int fd = pUsb->fd;
    pUsb->fd = -1;
    g_pSys->pfnClose(fd);
}

// The device is gone. Every frame the port holds fails once with DEVICEREMOVED, the link
// hears of the loss once, and the device leaves the wait set.
void LoseDevice(RemotePortUsb* pUsb, bool fReportReceive)
{
    RemotePort* pPort = &pUsb->base;
    if (pUsb->fDeviceLost)
        return;
    // Set before the events below: a handler that closes the port reaches EndThreadWork, which
    // then skips the URB calls and reports DEVICEREMOVED instead of CANCELLED.
    pUsb->fDeviceLost = 1;
    // The kernel gives no more URBs back once the device is gone; it frees them at close.
    // Neither writes to memory any more: data reaches the caller's buffer only in a reap.
    pUsb->fInPending = 0;
    pUsb->fOutPending = 0;
    // Only the current frame is failed here. Frames still queued are fetched by ThreadLoop
    // afterwards and fail one by one with DEVNOTCONNECTED, or with INVALIDHANDLE if the port is
    // not connected.
    if (pPort->pCurrentFrame != nullptr)
        pPort->pMethods->OnSent(pPort, VK_RESULT_DEVICEREMOVED, pPort->pCurrentFrame, 0);
    if (fReportReceive)
        pPort->pMethods->OnReceived(pPort, VK_RESULT_DEVICEREMOVED, nullptr, 0);
}

bool SubmitIn(RemotePortUsb* pUsb)
{
    RemotePort* pPort = &pUsb->base;
    std::memset(pUsb->pUrbIn, 0, sizeof(*pUsb->pUrbIn));
    pUsb->pUrbIn->type = USBDEVFS_URB_TYPE_BULK;
    pUsb->pUrbIn->endpoint = static_cast<unsigned char>(pUsb->iEndpointIn);
    // The kernel's data lands in abReceive, which therefore must hold a full transfer and may be
    // read only between a reap and the next submission.
    pUsb->pUrbIn->buffer = pPort->abReceive;
    pUsb->pUrbIn->buffer_length = REMOTEPORTUSB_IN_TRANSFER_SIZE;
    pUsb->pUrbIn->usercontext = pPort;
    // Only ENODEV counts as loss of the device. Any other failure returns true with fInPending
    // still clear, so ThreadLoop goes on to its wait and submits again on a later turn.
    if (Ioctl(pUsb, USBDEVFS_SUBMITURB, pUsb->pUrbIn) != 0)
        return errno != ENODEV;
    pUsb->fInPending = 1;
    return true;
}

// Submits the current frame whole, from its own bytes; false when the device is gone.
bool SubmitOut(RemotePortUsb* pUsb)
{
    RemotePort* pPort = &pUsb->base;
    RemoteFrame* pFrame = pPort->pCurrentFrame;
    std::memset(pUsb->pUrbOut, 0, sizeof(*pUsb->pUrbOut));
    pUsb->pUrbOut->type = USBDEVFS_URB_TYPE_BULK;
    pUsb->pUrbOut->endpoint = static_cast<unsigned char>(pUsb->iEndpointOut);
    // The URB points straight into the frame, so the frame must stay alive and unchanged until the
    // URB is reaped. The const is cast away only to fit the field; an OUT transfer just reads the
    // bytes.
    pUsb->pUrbOut->buffer = const_cast<VK_BYTE*>(RemoteFrame_Bytes(pFrame));
    pUsb->pUrbOut->buffer_length = static_cast<int>(RemoteFrame_Length(pFrame));
    pUsb->pUrbOut->usercontext = pPort;
    if (Ioctl(pUsb, USBDEVFS_SUBMITURB, pUsb->pUrbOut) == 0) {
        pUsb->fOutPending = 1;
        return true;
    }
    // The frame is not reported here: the caller answers false with LoseDevice, which fails it.
    // For other errors it is reported below and the result is true, as the device is still there.
    if (errno == ENODEV)
        return false;
    pPort->pMethods->OnSent(pPort, ErrnoResult(), pFrame, 0);
    return true;
}

// A halted endpoint fails every transfer until the halt is cleared.
void ClearHalt(RemotePortUsb* pUsb, const struct usbdevfs_urb* pUrb)
{
    if (pUrb->status != -EPIPE)
        return;
    // The endpoint number is taken from the URB, so the same code serves IN and OUT.
    unsigned int endpoint = pUrb->endpoint;
    (void)Ioctl(pUsb, USBDEVFS_CLEAR_HALT, &endpoint);
}

// Takes one completed URB without waiting. 1: one was taken; 0: none is complete; -1: the
// device is gone.
int ReapOne(RemotePortUsb* pUsb, bool fReport)
{
    RemotePort* pPort = &pUsb->base;
    struct usbdevfs_urb* pUrb = nullptr;
    // Completed URBs come out before the kernel answers ENODEV for a removed device. Every other
    // error, in particular EAGAIN when nothing is complete, is treated as "none yet".
    if (Ioctl(pUsb, USBDEVFS_REAPURBNDELAY, &pUrb) != 0)
        return errno == ENODEV ? -1 : 0;
    VK_RESULT result = VKResultFromUrbStatus(pUrb->status);
    if (pUrb == pUsb->pUrbIn) {
        pUsb->fInPending = 0;
        if (result == VK_RESULT_DEVICEREMOVED)
            return -1;
        if (VK_FAILED(result)) {
            // Holds back the next IN submission until ThreadLoop has waited; otherwise a transfer
            // that fails at once would be resubmitted and reaped in a tight loop.
            pUsb->fInHeld = 1;
            // Done before the event below, because the handler may close the port and the
            // descriptor would then be gone.
            ClearHalt(pUsb, pUrb);
        }
        // A successful transfer of 0 bytes raises no event and is simply submitted again. fReport
        // covers the IN side only; a reaped OUT frame is reported in either case, since its sender
        // waits for a result.
        if (fReport && (VK_FAILED(result) || pUrb->actual_length > 0))
            pPort->pMethods->OnReceived(pPort, result, pPort->abReceive,
                                        VK_FAILED(result) ? 0 : static_cast<size_t>(pUrb->actual_length));
    } else if (pUrb == pUsb->pUrbOut) {
        pUsb->fOutPending = 0;
        if (result == VK_RESULT_DEVICEREMOVED)
            return -1;
        // As on the IN side, the halt is cleared before the event that may close the port.
        ClearHalt(pUsb, pUrb);
        if (pPort->pCurrentFrame != nullptr)
            pPort->pMethods->OnSent(pPort, result, pPort->pCurrentFrame,
                                    VK_FAILED(result) ? 0 : static_cast<size_t>(pUrb->actual_length));
    }
    return 1;
}

// What the thread leaves behind: the URBs it still has are discarded and reaped, so that none
// outlives the memory it points into; the frame of an OUT URB is reported with what its reap
// says (cancelled when it was discarded in time), the queued frames as cancelled.
void EndThreadWork(RemotePort* pPort)
{
    // Runs at the end of ThreadMain and also from RemotePortThread_Stop when a handler closes the
    // port on its own thread. In that case ThreadMain calls it a second time, when fd is already
    // -1 and the URB part is skipped.
    RemotePortUsb* pUsb = Usb(pPort);
    if (pUsb->fd >= 0 && !pUsb->fDeviceLost) {
        if (pUsb->fInPending)
            (void)Ioctl(pUsb, USBDEVFS_DISCARDURB, pUsb->pUrbIn);
        if (pUsb->fOutPending)
            (void)Ioctl(pUsb, USBDEVFS_DISCARDURB, pUsb->pUrbOut);
        // Counts only the waits that followed a fruitless reap, 10 ms each, so at most 100 of them
        // are made. The count grows even if poll returns early, so the loop ends in any case.
        int waited = 0;
        while ((pUsb->fInPending || pUsb->fOutPending) && waited < kReapDeadlineMs) {
            // IN data that arrives while closing is dropped, as fReport is false.
            int r = ReapOne(pUsb, false);
            if (r < 0)
                break;
            if (r == 0) {
                struct pollfd p = {pUsb->fd, POLLOUT, 0};
                (void)g_pSys->pfnPoll(&p, 1, 10);
                waited += 10;
            }
        }
        pUsb->fInPending = 0;
        pUsb->fOutPending = 0;
    }
    // Catches a frame no reap has reported, for instance because its URB did not come back within
    // the deadline.
    if (pPort->pCurrentFrame != nullptr)
        pPort->pMethods->OnSent(pPort, pUsb->fDeviceLost ? VK_RESULT_DEVICEREMOVED : VK_RESULT_CANCELLED,
                                pPort->pCurrentFrame, 0);
    RemotePort_CancelQueue_(pPort);
}

// Each turn takes the first step that applies: keep an IN transfer submitted, reap one URB, start
// one frame, and only with nothing left to do wait in poll. After most steps it begins again at
// the top, which is what puts the exit check behind the events.
void ThreadLoop(RemotePortUsb* pUsb)
{
    RemotePort* pPort = &pUsb->base;
    REMOTEPORT_THREAD* pThread = &pUsb->thread;
    // Every event may close the port from inside it; the exit flag is checked after each.
    while (!RemotePortThread_ExitRequested(pThread)) {
        if (!pUsb->fDeviceLost) {
            // An IN transfer stays outstanding even while nothing is being sent, so data the
            // device sends on its own is received and a removal is noticed.
            if (!pUsb->fInPending && !pUsb->fInHeld && !SubmitIn(pUsb)) {
                LoseDevice(pUsb, true);
                continue;
            }
            int r = ReapOne(pUsb, true);
            if (r < 0) {
                LoseDevice(pUsb, true);
                continue;
            }
            if (r > 0)
                continue;  // resubmit and reap again before waiting
        }
        // A new frame is fetched only when none is current, so there is never more than one OUT
        // URB and pUrbOut can be reused.
        if (pPort->pCurrentFrame == nullptr && pPort->pMethods->GetNextFrame(pPort) == VK_RESULT_NOERROR &&
            pPort->pCurrentFrame != nullptr) {
            // Frames that cannot be sent are still fetched and reported, so that their senders get
            // a result and the queue empties.
            if (!pPort->fConnected)
                pPort->pMethods->OnSent(pPort, VK_RESULT_INVALIDHANDLE, pPort->pCurrentFrame, 0);
            else if (pUsb->fDeviceLost)
                pPort->pMethods->OnSent(pPort, VK_RESULT_DEVNOTCONNECTED, pPort->pCurrentFrame, 0);
            else if (!SubmitOut(pUsb))
                LoseDevice(pUsb, true);
            continue;
        }
        // usbdevfs signals a completed URB as writability, a removed device as a hang-up.
        pollfd fds[2] = {{pPort->pipe.fdRead, POLLIN, 0}, {pUsb->fd, POLLOUT, 0}};
        // A removed device would signal its hang-up on every poll and make the loop spin, so only
        // the pipe is watched from then on, with the longer wake time.
        const int nFds = pUsb->fDeviceLost ? 1 : 2;
        const int nReady = RemotePortThread_Poll(
            fds, nFds, pUsb->fDeviceLost ? REMOTEPORT_THREAD_WAKE_MS : kUsbThreadWakeMs, g_pSys->pfnPoll);
        // A failed IN transfer is tried again after a wait that ended by time, or by an event
        // other than a completed transfer, which would come back at once.
        if (nReady == 0 || fds[0].revents != 0)
            pUsb->fInHeld = 0;
        // Also taken after a failing poll, which RemotePortThread_Poll turns into 0; revents would
        // mean nothing then.
        if (nReady == 0)
            continue;
        // False means an exit request or a broken pipe. Connect and disconnect are answered in
        // there at once, as a USB line has no set-up of its own.
        if (fds[0].revents != 0 && !RemotePortThread_AnswerRequest(&pUsb->base, pUsb->fDeviceLost != 0))
            return;
        if (nFds == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // URBs that completed before the removal are still handed over first.
            while (ReapOne(pUsb, true) > 0 && !RemotePortThread_ExitRequested(pThread)) {}
            if (!RemotePortThread_ExitRequested(pThread))
                LoseDevice(pUsb, true);
        }
    }
}

void* ThreadMain(void* pArg)
{
    auto* pPort = static_cast<RemotePort*>(pArg);
    RemotePortUsb* pUsb = Usb(pPort);
    // Must come first: until the thread id is recorded, a close from one of this thread's events
    // would be taken for one from another thread, and the thread would try to join itself.
    RemotePortThread_Enter(&pUsb->thread);
    RemoteLog_Printf(pPort, "-- Begin of thread (Port:USB)\n");
    ThreadLoop(pUsb);
    EndThreadWork(pPort);
    RemoteLog_Printf(pPort, "-- End of thread (Port:USB)\n");
    // Must come last, with the log line before it: this drops the thread's reference, and the
    // port, with the thread record inside it, may be freed.
    RemotePortThread_Leave(&pUsb->thread, pPort);
    return nullptr;
}

struct ApiEnum {
    VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback;
    VK_INTPTR param;
};

bool CallApiCallback(const REMOTEPORTUSB_DEVICE* pDevice, const ApiEnum* pEnum)
{
    // The texts are borrowed from the gathered list and are valid only during the callback;
    // RemotePortUsb_EnumDevices frees them after its loop.
    VKREMOTE_ENUMUSBDEVICES_DEVICEINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.dwModel = pDevice->dwModel;
    info.pszSerialNumber = pDevice->szSerialNumber;
    info.pszPath = pDevice->szPath;
    info.pszDescription = pDevice->szProduct;
    return pEnum->pfnCallback(&info, pEnum->param) != 0;
}

// The devices of one listing, gathered under the USB mutex and handed to the application
// after it is released: its callback may open one of them, or list again.
struct DeviceList {
    REMOTEPORTUSB_DEVICE* pItems;
    size_t nItems;
    size_t nCapacity;
    bool fOutOfMemory;
};

bool GatherDevice(const REMOTEPORTUSB_DEVICE* pDevice, void* pContext)
{
    auto* pList = static_cast<DeviceList*>(pContext);
    if (pList->nItems == pList->nCapacity) {
        // The capacity grows 8, 16, 32 and so on.
        const size_t nCapacity = pList->nCapacity != 0 ? pList->nCapacity * 2 : 8;
        auto* pItems = static_cast<REMOTEPORTUSB_DEVICE*>(VKAlloc(nCapacity * sizeof(REMOTEPORTUSB_DEVICE)));
        if (pItems == nullptr) {
            // The listing ends, but the old array is kept: the devices gathered so far still reach
            // the application before OUTOFMEMORY is returned.
            pList->fOutOfMemory = true;
            return false;
        }
        // On the first growth there is no old array, and memcpy must not be given a null pointer
        // even for 0 bytes.
        if (pList->nItems != 0)
            std::memcpy(pItems, pList->pItems, pList->nItems * sizeof(REMOTEPORTUSB_DEVICE));
        VKFree(pList->pItems);
        pList->pItems = pItems;
        pList->nCapacity = nCapacity;
    }
    pList->pItems[pList->nItems++] = *pDevice;
    return true;
}

}  // namespace

VK_RESULT RemotePortUsb_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortUsb");
    if (VK_FAILED(result))
        return result;
    pthread_mutex_lock(&g_classMutex);
    // The device root is picked by the first call only; later calls just count. g_classMutex is
    // taken before g_usbMutex here and in ClassFinalize, and this order must be kept to avoid a
    // deadlock.
    if (g_nInit++ == 0) {
        pthread_mutex_lock(&g_usbMutex);
        PickDevRoot();
        pthread_mutex_unlock(&g_usbMutex);
    }
    pthread_mutex_unlock(&g_classMutex);
    RemoteClassSeam_Ready("RemotePortUsb");
    return VK_RESULT_NOERROR;
}

void RemotePortUsb_ClassFinalize(void)
{
    pthread_mutex_lock(&g_classMutex);
    // A surplus call changes nothing: the count stays at 0 and the seam is not left a second time.
    bool fWasReady = g_nInit > 0;
    if (g_nInit > 0 && --g_nInit == 0 && !g_fRootsOverridden) {
        pthread_mutex_lock(&g_usbMutex);
        g_szDevRoot[0] = '\0';
        pthread_mutex_unlock(&g_usbMutex);
    }
    pthread_mutex_unlock(&g_classMutex);
    if (fWasReady)
        RemoteClassSeam_Leave("RemotePortUsb");
}

void RemotePortUsb_SetSyscalls_(const REMOTEPORTUSB_SYSCALLS* pSyscalls)
{
    g_pSys = pSyscalls != nullptr ? pSyscalls : &kSystemCalls;
}

void RemotePortUsb_SetRoots_(const char* pszSysfsDevices, const char* pszDevRoot)
{
    pthread_mutex_lock(&g_usbMutex);
    // Giving only a device root does not count as an override, so the next first ClassInitialize
    // picks the root anew. Giving only a sysfs directory does, and PickDevRoot below then keeps
    // the present root.
    g_fRootsOverridden = pszSysfsDevices != nullptr;
    std::snprintf(g_szSysfs, sizeof(g_szSysfs), "%s",
                  pszSysfsDevices != nullptr ? pszSysfsDevices : "/sys/bus/usb/devices");
    if (pszDevRoot != nullptr)
        std::snprintf(g_szDevRoot, sizeof(g_szDevRoot), "%s", pszDevRoot);
    else
        PickDevRoot();
    pthread_mutex_unlock(&g_usbMutex);
}

VK_DWORD RemotePortUsb_ModelOfProduct_(VK_WORD wProductId)
{
    const Product* p = FindProduct(wProductId);
    // 0 stands for a product that is not in the table.
    return p != nullptr ? p->dwModel : 0;
}

bool RemotePortUsb_Accepts_(VK_DWORD dwAsked, VK_WORD wProductId)
{
    const Product* p = FindProduct(wProductId);
    if (p == nullptr)
        return false;
    // The tests for 0 matter: without them a request for model 0 would match every product with an
    // unused group slot.
    return dwAsked == kAnyModel || dwAsked == p->dwModel || (p->dwGroup1 != 0 && dwAsked == p->dwGroup1) ||
           (p->dwGroup2 != 0 && dwAsked == p->dwGroup2);
}

// The kind decides whether SetUpDevice sends its extra control request and whether OnReceived_
// strips packet headers. Ids not named here, unknown ones included, count as plain bulk.
VK_INT32 RemotePortUsb_KindOfProduct_(VK_WORD wProductId)
{
    return (wProductId >= 0x0101 && wProductId <= 0x0103) || wProductId == 0x0150 ? REMOTEPORTUSB_KIND_PACKETHEADER
                                                                                  : REMOTEPORTUSB_KIND_BULK;
}

VK_RESULT RemotePortUsb_ConvertString_(const VK_BYTE* pDescriptor, size_t cbDescriptor, char* pszText, size_t cbText)
{
    if (pszText == nullptr || cbText == 0)
        return VK_RESULT_INVALIDARG;
    // Set before the descriptor is checked, so a failure too leaves a terminated text.
    pszText[0] = '\0';
    if (pDescriptor == nullptr || cbDescriptor < 2 || pDescriptor[1] != 3)
        return VK_RESULT_FAILED;
    // The descriptor's own length counts only as far as the reply goes.
    size_t cb = pDescriptor[0] < cbDescriptor ? pDescriptor[0] : cbDescriptor;
    // The two header bytes are taken off and the rest is halved: a length of 10 holds 4 units. An
    // odd last byte is ignored, and a length below 2 gives an empty text.
    size_t nUnits = cb >= 2 ? (cb - 2) / 2 : 0;
    size_t n = 0;
    for (size_t i = 0; i < nUnits && n + 1 < cbText; ++i) {
        VK_BYTE lo = pDescriptor[2 + 2 * i];
        VK_BYTE hi = pDescriptor[3 + 2 * i];
        // One character per 16-bit unit, '?' for anything above 0x7E. RemotePortUsb_ConvertUtf8_
        // must map the same way, because SetUpDevice compares this text with the one from sysfs.
        pszText[n++] = hi == 0 && lo <= 0x7E ? static_cast<char>(lo) : '?';
    }
    pszText[n] = '\0';
    return VK_RESULT_NOERROR;
}

void RemotePortUsb_ConvertUtf8_(const char* pszUtf8, size_t cbUtf8, char* pszText, size_t cbText)
{
    if (pszText == nullptr || cbText == 0)
        return;
    size_t n = 0;
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(pszUtf8);
    while (i < cbUtf8 && p[i] != 0 && n + 1 < cbText) {
        unsigned char c = p[i];
        // Bytes of a sequence that the lead byte announces; a broken sequence counts as one
        // unknown character per byte.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence cut off by the end of the text is invalid as well, so the check of its
        // following bytes never reads past cbUtf8.
        bool fValid = len != 0 && i + len <= cbUtf8;
        for (size_t k = 1; fValid && k < len; ++k)
            fValid = (p[i + k] & 0xC0) == 0x80;
        if (!fValid) {
            pszText[n++] = '?';
            ++i;
            continue;
        }
        // The device sent UTF-16: a character beyond 16 bits took two units there.
        if (len == 4) {
            pszText[n++] = '?';
            // With room for one more character only, a single '?' is written, just as the other
            // conversion would stop between the two units.
            if (n + 1 < cbText)
                pszText[n++] = '?';
        } else {
            pszText[n++] = len == 1 && c <= 0x7E ? static_cast<char>(c) : '?';
        }
        i += len;
    }
    pszText[n] = '\0';
}

// Walks the chain of descriptors and takes the first bulk OUT and first bulk IN endpoint of the
// first interface. On failure pOut may be partly filled and must not be used.
VK_RESULT RemotePortUsb_ParseConfiguration_(const VK_BYTE* pConfig, size_t cbConfig, REMOTEPORTUSB_ENDPOINTS* pOut)
{
    if (pConfig == nullptr || pOut == nullptr || cbConfig < 9 || pConfig[0] < 9 || pConfig[1] != 2)
        return VK_RESULT_FAILED;
    // The stated length bounds the walk and may not exceed the bytes at hand. Bytes behind it are
    // ignored.
    size_t cbTotal = static_cast<size_t>(pConfig[2] | pConfig[3] << 8);
    if (cbTotal > cbConfig || cbTotal < pConfig[0])
        return VK_RESULT_FAILED;
    std::memset(pOut, 0, sizeof(*pOut));
    pOut->bConfigurationValue = pConfig[5];
    bool fInterface = false, fOut = false, fIn = false;
    unsigned nEndpoints = 0, nSeen = 0;
    for (size_t i = pConfig[0]; i < cbTotal;) {
        if (cbTotal - i < 2)
            return VK_RESULT_FAILED;
        const size_t len = pConfig[i];
        const VK_BYTE type = pConfig[i + 1];
        // A length below 2 could not cover the descriptor's own header, and 0 would keep the walk
        // on the same spot forever. One that runs past the end would lead to reads outside the
        // buffer.
        if (len < 2 || len > cbTotal - i)
            return VK_RESULT_FAILED;
        if (type == 4) {
            // A second alternate setting of the same interface also begins with this descriptor
            // type, so it ends the walk too.
            if (fInterface)
                break;  // the next interface: only the first one counts
            if (len < 9)
                return VK_RESULT_FAILED;
            fInterface = true;
            pOut->bInterfaceNumber = pConfig[i + 2];
            pOut->bAlternateSetting = pConfig[i + 3];
            nEndpoints = pConfig[i + 4];
        } else if (type == 5 && fInterface && nSeen < nEndpoints) {
            if (len < 7)
                return VK_RESULT_FAILED;
            // Endpoints of other transfer types count as well, since the number the interface
            // announces covers all of its endpoints.
            ++nSeen;
            const VK_BYTE address = pConfig[i + 2];
            // The low two bits of the attributes give the transfer type, 2 being bulk. The top bit
            // of the address gives the direction: 0x02 is an OUT endpoint, 0x81 an IN endpoint.
            if ((pConfig[i + 3] & 3) == 2) {
                if ((address & 0x80) == 0 && !fOut) {
                    pOut->bEndpointOut = address;
                    fOut = true;
                } else if ((address & 0x80) != 0 && !fIn) {
                    pOut->bEndpointIn = address;
                    fIn = true;
                }
            }
        }
        i += len;
    }
    return fInterface && fOut && fIn ? VK_RESULT_NOERROR : VK_RESULT_FAILED;
}

// A chunk is a run of 64-byte packets, the last possibly shorter, each starting with 2 header
// bytes. A chunk of 130 bytes splits into 64, 64 and 2 and yields 62 + 62 + 0 = 124 bytes.
size_t RemotePortUsb_StripPacketHeaders_(const VK_BYTE* pChunk, size_t cbChunk, VK_BYTE* pData, size_t cbData)
{
    size_t n = 0;
    for (size_t at = 0; at < cbChunk; at += 64) {
        size_t cbPacket = cbChunk - at < 64 ? cbChunk - at : 64;
        if (cbPacket <= 2)
            continue;
        size_t cbCopy = cbPacket - 2;
        // Data beyond the room in pData is dropped. n never exceeds cbData, so the subtraction
        // cannot wrap.
        if (cbCopy > cbData - n)
            cbCopy = cbData - n;
        std::memcpy(pData + n, pChunk + at + 2, cbCopy);
        n += cbCopy;
    }
    return n;
}

VK_RESULT RemotePortUsb_Enumerate_(VK_DWORD dwModel, REMOTEPORTUSB_ENUMCALLBACK pfnCallback, void* pContext)
{
    // Released again before g_usbMutex is taken, so the callback does not run under the class
    // mutex.
    pthread_mutex_lock(&g_classMutex);
    const bool fReady = g_nInit > 0;
    pthread_mutex_unlock(&g_classMutex);
    if (!fReady)
        return VK_RESULT_FAILED;
    pthread_mutex_lock(&g_usbMutex);
    VK_RESULT result = VK_RESULT_NOERROR;
    DIR* d = g_szDevRoot[0] != '\0' ? opendir(g_szSysfs) : nullptr;
    if (d == nullptr) {
        // errno is looked at only when opendir was really called and failed. No device root, or no
        // sysfs directory, means the system offers no USB listing.
        result = g_szDevRoot[0] == '\0' || errno == ENOENT ? VK_RESULT_UNSUPPORTED : ErrnoResult();
    } else {
        while (dirent* e = readdir(d)) {
            // Devices only: interfaces carry a colon, and dot entries are no devices.
            if (e->d_name[0] == '.' || std::strchr(e->d_name, ':') != nullptr)
                continue;
            char szDir[512];
            if (std::snprintf(szDir, sizeof(szDir), "%s/%s", g_szSysfs, e->d_name) >= static_cast<int>(sizeof(szDir)))
                continue;
            REMOTEPORTUSB_DEVICE device;
            // The callback runs with g_usbMutex held, so it must not list again or change the
            // roots; MatchSerial and GatherDevice merely copy the record.
            if (ReadDevice(szDir, dwModel, &device) && !pfnCallback(&device, pContext))
                break;
        }
        closedir(d);
    }
    pthread_mutex_unlock(&g_usbMutex);
    return result;
}

VK_RESULT RemotePortUsb_EnumDevices(VK_DWORD dwModel, VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback, VK_INTPTR param)
{
    if (pfnCallback == nullptr)
        return VK_RESULT_INVALIDARG;
    const ApiEnum ctx = {pfnCallback, param};
    DeviceList list = {nullptr, 0, 0, false};
    VK_RESULT result = RemotePortUsb_Enumerate_(dwModel, GatherDevice, &list);
    // The mutex is free by now. A callback that returns 0 ends the round.
    for (size_t i = 0; i < list.nItems; ++i)
        if (!CallApiCallback(&list.pItems[i], &ctx))
            break;
    VKFree(list.pItems);
    if (list.fOutOfMemory)
        return VK_RESULT_OUTOFMEMORY;
    // What the listing met on the way is no failure of the call; a missing class state is.
    return result == VK_RESULT_FAILED ? result : VK_RESULT_NOERROR;
}

VK_RESULT RemotePortUsb_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                               const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortUsb), RemotePortUsb_Initialize, pOwner, pEvents, pOption);
}

VK_RESULT RemotePortUsb_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    RemotePortUsb* pUsb = Usb(pPort);
    RemotePortThread_Init(&pUsb->thread);
    pUsb->kind = REMOTEPORTUSB_KIND_UNKNOWN;
    // The -1 values and the cleared thread record let Close run on a port that was never opened.
    pUsb->fd = -1;
    pUsb->iInterface = -1;
    pUsb->iEndpointOut = -1;
    pUsb->iEndpointIn = -1;
    // Both URBs are allocated once and reused for each submission; they must stay until the kernel
    // has given them back.
    pUsb->pUrbIn = static_cast<struct usbdevfs_urb*>(VKAlloc(sizeof(struct usbdevfs_urb)));
    pUsb->pUrbOut = static_cast<struct usbdevfs_urb*>(VKAlloc(sizeof(struct usbdevfs_urb)));
    if (pUsb->pUrbIn == nullptr || pUsb->pUrbOut == nullptr) {
        VKFree(pUsb->pUrbIn);
        VKFree(pUsb->pUrbOut);
        // Undoes only the base part. The USB methods are installed further down, once both URBs
        // exist, so the derived finaliser never meets a half-built port.
        RemotePort_Finalize_(pPort);
        return VK_RESULT_OUTOFMEMORY;
    }
    pPort->pMethods = &RemotePortUsb_Methods;
    RemoteLog_Printf(pPort, "Port object (USB) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortUsb_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    // Only the serial number is required, since Open_ finds the device by it; the model just
    // narrows the listing.
    return RemotePort_IsTextSet_(pOption->SerialNumber, sizeof(pOption->SerialNumber)) ? VK_RESULT_NOERROR
                                                                                       : VK_RESULT_INVALIDARG;
}

void RemotePortUsb_Finalize_(RemotePort* pPort)
{
    RemotePortUsb* pUsb = Usb(pPort);
    // Comes before the URBs are freed: closing ends the thread, which may still have them
    // submitted.
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (USB) destroyed\n");
    VKFree(pUsb->pUrbIn);
    VKFree(pUsb->pUrbOut);
    RemotePort_Finalize_(pPort);
}

VK_RESULT RemotePortUsb_Open_(RemotePort* pPort)
{
    RemotePortUsb* pUsb = Usb(pPort);
    // The option field may be filled to its last byte without a terminator, so the copy has one
    // byte more.
    char szSerial[sizeof(pPort->option.SerialNumber) + 1];
    std::memcpy(szSerial, pPort->option.SerialNumber, sizeof(pPort->option.SerialNumber));
    szSerial[sizeof(pPort->option.SerialNumber)] = '\0';
    VK_RESULT result = VK_RESULT_ALREADYOPEN;
    if (!pPort->fOpened) {
        pUsb->kind = REMOTEPORTUSB_KIND_UNKNOWN;
        RemotePort_SetTimeout(pPort, 0);
        OpenMatch match;
        std::memset(&match, 0, sizeof(match));
        match.pszSerial = szSerial;
        // Checked before the device is touched, so that a refusal leaves nothing open.
        const bool fBusy = RemotePortThread_IsAlive(&pUsb->thread);
        if (!fBusy)
            result = RemotePortUsb_Enumerate_(ModelToLookFor(&pPort->option), MatchSerial, &match);
        if (fBusy) {
            // Arises when a handler has closed the port and opens it again before returning: the
            // old thread is detached but still inside the port's code.
            result = VK_RESULT_BUSY;
        } else if (!match.fFound) {
            // The outcome of the listing itself is replaced here, so the caller hears of a missing
            // device whatever ended the search.
            const int method = pPort->option.ConnectionMethod;
            result = method == VKREMOTE_CONNECTIONMETHOD_SELVA || method == VKREMOTE_CONNECTIONMETHOD_TORRAX
                         ? VK_RESULT_ANALYZERNOTFOUND
                         : VK_RESULT_UNITNOTFOUND;
        } else {
            result = SetUpDevice(pUsb, &match.device, szSerial);
            if (VK_SUCCEEDED(result)) {
                // Reset before the thread starts, since the thread begins using these flags at
                // once and a former session may have left fDeviceLost set.
                pUsb->fInPending = 0;
                pUsb->fInHeld = 0;
                pUsb->fOutPending = 0;
                pUsb->fDeviceLost = 0;
                // The pipe must exist before the thread, which waits on its read end and takes a
                // broken pipe as an exit request.
                result = VKMessage_Open(&pPort->pipe);
            }
            if (VK_SUCCEEDED(result))
                result = RemotePortThread_Start(&pUsb->thread, pPort, ThreadMain);
            if (VK_SUCCEEDED(result)) {
                VKCriticalSectionLock lock(&pPort->csQueue);
                pPort->fOpened = 1;
            } else {
                // Undoes whatever part succeeded: pipe, claimed interface, descriptor. Its own
                // return value is ignored, as fOpened was never set, and the first error is what
                // the caller gets.
                pPort->pMethods->Close(pPort);
            }
        }
    }
    RemoteLog_Printf(pPort, "Open USB port \"%s\" (Result=0x%08x)\n", szSerial, static_cast<unsigned>(result));
    return result;
}

VK_RESULT RemotePortUsb_Close_(RemotePort* pPort)
{
    RemotePortUsb* pUsb = Usb(pPort);
    bool fWasOpen;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fWasOpen = pPort->fOpened != 0;
        // Cleared before the thread is stopped, so of several closes only one sees the port as
        // open and returns NOERROR.
        pPort->fOpened = 0;
    }
    // The thread ends, or its work is completed here, while the descriptor is still valid, because
    // discarding and reaping URBs needs it. Both steps also run on a port that was not open, which
    // a failed Open_ relies on.
    RemotePortThread_Stop(&pUsb->thread, pPort, EndThreadWork);
    CloseDevice(pUsb);
    if (!fWasOpen)
        return VK_RESULT_INVALIDHANDLE;
    RemoteLog_Printf(pPort, "Close USB port (Result=0x%08x)\n", 0u);
    return VK_RESULT_NOERROR;
}

void RemotePortUsb_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData)
{
    if (Usb(pPort)->kind != REMOTEPORTUSB_KIND_PACKETHEADER) {
        RemotePort_OnReceived_(pPort, result, pData, cbData);
        return;
    }
    // A failure goes up as it is: dropping it with the empty chunks would hide a removed
    // device from the link, which then would never end the connection.
    if (VK_FAILED(result)) {
        RemotePort_OnReceived_(pPort, result, nullptr, 0);
        return;
    }
    // A chunk too short to hold a status header carries nothing.
    if (cbData < 2 || pData == nullptr)
        return;
    // As large as one IN transfer; stripping only shortens the data, so a full transfer of 1024
    // bytes leaves 992.
    VK_BYTE abData[REMOTEPORTUSB_IN_TRANSFER_SIZE];
    // A chunk made only of headers gives 0 and is not passed on, so the link hears only of actual
    // data.
    size_t n = RemotePortUsb_StripPacketHeaders_(static_cast<const VK_BYTE*>(pData), cbData, abData, sizeof(abData));
    if (n > 0)
        RemotePort_OnReceived_(pPort, result, abData, n);
}
