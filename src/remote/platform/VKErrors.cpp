#include "remote/platform/VKErrors.h"

#include <array>
#include <cstdint>

namespace {

constexpr VK_RESULT R(std::uint32_t v) { return static_cast<VK_RESULT>(v); }

// Error numbers without a counterpart of their own keep their number under this prefix.
constexpr std::uint32_t kUnmappedBase = 0xA0070000u;

struct ErrnoMapping {
    int e;
    std::uint32_t result;
};

// Linux error numbers 1..129 that have a counterpart among the Win32-numbered results.
constexpr ErrnoMapping kErrnoTable[] = {
    {1, 0x80070005u},    // EPERM
    {2, 0x80070002u},    // ENOENT
    {3, 0x80070006u},    // ESRCH
    {4, 0x80072714u},    // EINTR
    {5, 0x8007045Du},    // EIO
    {6, 0x80070002u},    // ENXIO
    {7, 0x80070018u},    // E2BIG
    {8, 0x8007000Bu},    // ENOEXEC
    {9, 0x80070006u},    // EBADF
    {11, 0x800703E5u},   // EAGAIN
    {12, 0x8007000Eu},   // ENOMEM
    {13, 0x80070005u},   // EACCES
    {14, 0x80004003u},   // EFAULT
    {15, 0x80070016u},   // ENOTBLK
    {16, 0x800700AAu},   // EBUSY
    {17, 0x80070050u},   // EEXIST
    {18, 0x80070011u},   // EXDEV
    {19, 0x80070002u},   // ENODEV
    {20, 0x80070003u},   // ENOTDIR
    {21, 0x8007000Cu},   // EISDIR
    {22, 0x80070057u},   // EINVAL
    {23, 0x80070004u},   // ENFILE
    {24, 0x80070004u},   // EMFILE
    {25, 0x80070016u},   // ENOTTY
    {26, 0x80070020u},   // ETXTBSY
    {27, 0x80070070u},   // EFBIG
    {28, 0x80070070u},   // ENOSPC
    {29, 0x80070016u},   // ESPIPE
    {30, 0x80070013u},   // EROFS
    {31, 0x80070476u},   // EMLINK
    {32, 0x800700E9u},   // EPIPE
    {33, 0x80070057u},   // EDOM
    {34, 0x8002000Au},   // ERANGE
    {35, 0x8007046Bu},   // EDEADLK
    {36, 0x8007007Bu},   // ENAMETOOLONG
    {37, 0x800700A7u},   // ENOLCK
    {38, 0x80070032u},   // ENOSYS
    {39, 0x80070091u},   // ENOTEMPTY
    {40, 0x8007274Eu},   // ELOOP
    {43, 0x80070006u},   // EIDRM
    {62, 0x80070102u},   // ETIME
    {66, 0x80072757u},   // EREMOTE
    {75, 0x8007006Fu},   // EOVERFLOW
    {76, 0x80072553u},   // ENOTUNIQ
    {77, 0x8007000Cu},   // EBADFD
    {79, 0x80070005u},   // ELIBACC
    {80, 0x80070482u},   // ELIBBAD
    {81, 0x8007000Bu},   // ELIBSCN
    {82, 0x800700D6u},   // ELIBMAX
    {87, 0x80072754u},   // EUSERS
    {110, 0x8007274Cu},  // ETIMEDOUT
    {111, 0x8007274Du},  // ECONNREFUSED
    {112, 0x80072750u},  // EHOSTDOWN
    {113, 0x80072751u},  // EHOSTUNREACH
    {115, 0x800703E4u},  // EINPROGRESS
    {116, 0x80072756u},  // ESTALE
    {122, 0x8007050Fu},  // EDQUOT
    {123, 0x800710DEu},  // ENOMEDIUM
    {124, 0x800710CCu},  // EMEDIUMTYPE
    {125, 0x800704C7u},  // ECANCELED
};

// The socket errors ENOTSOCK (88) .. ESHUTDOWN (108) map one for one onto the Winsock
// numbers 10038 .. 10058.
constexpr int kSocketFirst = 88;
constexpr int kSocketLast = 108;
constexpr std::uint32_t kSocketResultFirst = 0x80072736u;

constexpr int kTableSize = 130;

constexpr std::array<std::uint32_t, kTableSize> BuildErrnoTable()
{
    std::array<std::uint32_t, kTableSize> t{};
    for (int e = 0; e < kTableSize; ++e)
        t[e] = kUnmappedBase + static_cast<std::uint32_t>(e);
    for (const ErrnoMapping& m : kErrnoTable)
        t[m.e] = m.result;
    for (int e = kSocketFirst; e <= kSocketLast; ++e)
        t[e] = kSocketResultFirst + static_cast<std::uint32_t>(e - kSocketFirst);
    t[0] = 0;
    return t;
}

constexpr std::array<std::uint32_t, kTableSize> kErrnoResults = BuildErrnoTable();

}  // namespace

VK_RESULT VKResultFromErrNo(VK_INT32 e)
{
    if (e < 0 || e > 65535)
        return VK_RESULT_FAILED;
    if (e < kTableSize)
        return R(kErrnoResults[static_cast<std::size_t>(e)]);
    return R(kUnmappedBase + static_cast<std::uint32_t>(e));
}

VK_RESULT VKResultFromUrbStatus(VK_INT32 status)
{
    switch (status) {
    case 0:
    case -121:  // EREMOTEIO: short transfer
        return VK_RESULT_NOERROR;
    case -19:   // ENODEV
    case -108:  // ESHUTDOWN
        return VK_RESULT_DEVICEREMOVED;
    case -2:    // ENOENT
    case -104:  // ECONNRESET
        return VK_RESULT_CANCELLED;
    case -32:  // EPIPE
    case -62:  // ETIME
    case -63:  // ENOSR
    case -70:  // ECOMM
    case -71:  // EPROTO
    case -75:  // EOVERFLOW
    case -84:  // EILSEQ
        return VK_RESULT_IOERROR;
    default:
        return VK_RESULT_FAILED;
    }
}

VK_RESULT VKResultFromRejectReason(const void* pPayload, VK_DWORD cbPayload)
{
    if (pPayload == nullptr || cbPayload < 3)
        return VK_RESULT_REMOTEFAILED;
    const VK_BYTE* p = static_cast<const VK_BYTE*>(pPayload);
    unsigned reason = p[2];
    if (cbPayload >= 4)
        reason |= static_cast<unsigned>(p[3]) << 8;
    switch (reason) {
    case 2:
        return VK_RESULT_UNSUPPORTEDREMOTE;
    case 3:
        return VK_RESULT_REMOTEBUSY;
    case 5:
        return VK_RESULT_BUFFERPROTECTED;
    default:
        return VK_RESULT_REMOTEFAILED;
    }
}
