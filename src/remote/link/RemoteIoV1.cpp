// V1 character protocol: the senders and the receiver states of the V1 messages.
#include <cstring>

#include "remote/link/RemoteIoCodec.h"
#include "remote/link/RemoteIoPrivate.h"

namespace {

constexpr size_t kMessageLimit = REMOTEIO_RECEIVE_BUFFER_SIZE;  // bytes kept of one message
// Has to stay below kMessageLimit: Append silently stops at that limit, so an overlong message is
// recognised only by a kept length above this value. EndCommandLine also needs the spare byte for
// its terminator.
constexpr size_t kMessageMax = 4094;                            // longest message accepted
constexpr size_t kCommandTextMax = 4096;                        // longest command text sent

constexpr VK_BYTE kCR = 0x0D;
constexpr VK_BYTE kLF = 0x0A;

// Queued frames point at these one-byte arrays instead of copying them, so they need static
// lifetime.
const VK_BYTE kAck[1] = {'*'};
const VK_BYTE kNak[1] = {'?'};
const VK_BYTE kCan[1] = {'/'};
const VK_BYTE kEod[1] = {'!'};

// Takes over the caller's reference and releases it on success and failure alike, so a caller must
// not touch pFrame afterwards.
VK_RESULT QueueFrame(RemoteIo* pIo, RemoteFrame* pFrame)
{
    VK_RESULT result;
    {
        // The port check and the send share one hold of the link lock, so no other holder of that
        // lock can clear pPort between them.
        RemoteIoLinkLock lock(pIo);
        result = pIo->pPort != nullptr ? RemotePort_SendFrame(pIo->pPort, pFrame) : VK_RESULT_INVALIDHANDLE;
    }
    RemoteFrame_Release(pFrame);
    return result;
}

VK_RESULT SendConstant(RemoteIo* pIo, void* pContext, const VK_BYTE* pText)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    RemoteFrame* pFrame = nullptr;
    const VK_RESULT result = RemoteFrame_Create(&pFrame);
    if (VK_FAILED(result))
        return result;
    pFrame->pContext = pContext;
    pFrame->pExternalData = pText;
    pFrame->cbLength = 1;
    return QueueFrame(pIo, pFrame);
}

// Takes a frame for a message of cb bytes built in its own buffer.
VK_RESULT NewFrame(RemoteIo* pIo, void* pContext, size_t cb, RemoteFrame** ppFrame)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // Checked before a frame is created, so a refusal leaves nothing to release. On success the
    // caller must fill exactly cb bytes of abBuffer and pass the frame to QueueFrame.
    if (cb > REMOTEFRAME_BUFFER_SIZE)
        return VK_RESULT_BUFFEROVERFLOW;
    const VK_RESULT result = RemoteFrame_Create(ppFrame);
    if (VK_FAILED(result))
        return result;
    (*ppFrame)->pContext = pContext;
    (*ppFrame)->cbLength = cb;
    return VK_RESULT_NOERROR;
}

inline VK_BYTE Upper(VK_BYTE b) { return (b >= 'a' && b <= 'z') ? static_cast<VK_BYTE>(b - 'a' + 'A') : b; }

// Accepts upper-case digits only, so callers fold with Upper first; -1 marks any other byte.
inline int HexValue(VK_BYTE b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

// Clears the state and the counters but leaves abReceive intact. The End functions save the length
// first, then call this before raising their event, so a state the controller sets from inside the
// event, such as a forced text line, is not overwritten.
void EndMessage(RemoteIo* pIo)
{
    pIo->nReceiveState = REMOTEIO_RECEIVE_IDLE;
    pIo->cbReceive = 0;
    pIo->cbV1Total = 0;
}

void Append(RemoteIo* pIo, VK_BYTE b)
{
    if (pIo->cbReceive < kMessageLimit)
        pIo->abReceive[pIo->cbReceive++] = b;
}

void EndCommandLine(RemoteIo* pIo)
{
    const size_t n = pIo->cbReceive;
    EndMessage(pIo);
    VK_BYTE* text = pIo->abReceive;
    if (n == 0 || n > kMessageMax) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        text[i] = Upper(text[i]);
    text[n] = 0;
    // The search covers the n received bytes and not the terminator just written. A zero inside
    // the line would make the text look shorter than n to a reader that stops at the first zero.
    if (std::memchr(text, 0, n) != nullptr) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    if (!RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1COMMAND, text, n))
        RemoteIo_SendV1Nak(pIo, nullptr);
}

// Decodes digit pairs in place and refuses the block unless all bytes, the trailing checksum
// included, add up to 0 modulo 256. For "$01FF" and CR, n is 4, the bytes are 0x01 and 0xFF, their
// sum 0x100 wraps to 0, and one data byte is raised.
void EndHexBlock(RemoteIo* pIo)
{
    const size_t n = pIo->cbReceive;
    EndMessage(pIo);
    VK_BYTE* buf = pIo->abReceive;
    // Four digits are the minimum: one data byte and the checksum.
    if (n % 2 != 0 || n < 4 || n > kMessageMax) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    VK_BYTE sum = 0;
    for (size_t i = 0; i < n; i += 2) {
        const int hi = HexValue(Upper(buf[i]));
        const int lo = HexValue(Upper(buf[i + 1]));
        if (hi < 0 || lo < 0) {
            RemoteIo_SendV1Nak(pIo, nullptr);
            return;
        }
        // The write index i / 2 never passes the pair being read, so no undecoded digit is
        // overwritten.
        buf[i / 2] = static_cast<VK_BYTE>(hi << 4 | lo);
        sum = static_cast<VK_BYTE>(sum + buf[i / 2]);
    }
    if (sum != 0) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    // The length leaves out the checksum byte. A well-formed block that the controller does not
    // take is answered with '/', whereas a malformed one gets '?'.
    if (!RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1DATA, buf, n / 2 - 1))
        RemoteIo_SendV1Can(pIo, nullptr);
}

// A binary block is complete when all declared bytes and the checksum have passed. Bytes
// beyond the buffer are counted but not kept, so that a block too long to be accepted is
// still skipped as a whole and refused at its end instead of locking the receiver.
void BinaryByte(RemoteIo* pIo, VK_BYTE b)
{
    Append(pIo, b);
    const size_t total = ++pIo->cbV1Total;
    if (total < 2)
        return;
    // The length arrives low byte first and counts the data alone; the 3 added below covers its
    // own two bytes and the checksum. Lead bytes 0x05 0x01 declare 261, so the block ends at total
    // 264.
    const size_t declared = static_cast<size_t>(pIo->abReceive[0]) | static_cast<size_t>(pIo->abReceive[1]) << 8;
    if (total != declared + 3)
        return;
    EndMessage(pIo);
    VK_BYTE* buf = pIo->abReceive;
    // A declared length of 0 ends at total 3 and is refused here, as is a block whose total
    // exceeds kMessageMax.
    if (total < 4 || total > kMessageMax) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    // Shifts the data and its checksum over the two length bytes so that the event's data starts
    // at the buffer's beginning. The ranges overlap, hence memmove.
    std::memmove(buf, buf + 2, declared + 1);
    VK_BYTE sum = 0;
    for (size_t i = 0; i <= declared; ++i)
        sum = static_cast<VK_BYTE>(sum + buf[i]);
    if (sum != 0) {
        RemoteIo_SendV1Nak(pIo, nullptr);
        return;
    }
    if (!RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1DATA, buf, declared))
        RemoteIo_SendV1Can(pIo, nullptr);
}

// Raises the line without a terminator, and an empty one with length 0. The event's result is
// ignored and no answer is sent. The receiver is idle again by then, so each further text line has
// to be forced anew.
void EndTextLine(RemoteIo* pIo)
{
    const size_t n = pIo->cbReceive;
    EndMessage(pIo);
    RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1TEXT, pIo->abReceive, n);
}

void IdleByte(RemoteIo* pIo, VK_BYTE b)
{
    auto start = [pIo](VK_INT32 state) {
        pIo->nReceiveState = state;
        pIo->cbReceive = 0;
        pIo->cbV1Total = 0;
    };
    switch (b) {
    // This flag is consumed as the opening flag of the first V2 frame. RemoteIo_Receive_ tests the
    // state before every byte, so the rest of the same chunk already goes to the V2 collector,
    // which must therefore start out reset.
    case REMOTEIO_V2_FLAG:
        start(REMOTEIO_RECEIVE_V2);
        RemoteIo_V2CollectReset_(&pIo->collect);
        break;
    case '!':
        RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1EOD, nullptr, 0);
        break;
    case '$':
        start(REMOTEIO_RECEIVE_V1HEX);
        break;
    case '%':
        start(REMOTEIO_RECEIVE_V1COMMAND);
        break;
    case '&':
        start(REMOTEIO_RECEIVE_V1BINARY);
        break;
    case '*':
        RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1ACK, nullptr, 0);
        break;
    case '/':
        RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1CAN, nullptr, 0);
        break;
    case '?':
        RemoteIo_RaiseFrameReceived_(pIo, REMOTEIO_CODE_V1NAK, nullptr, 0);
        break;
    // Bytes that start no message are dropped without an answer, among them the LF that follows
    // the CR of a command or hex block.
    default:
        break;
    }
}

}  // namespace

// CR ends every collected message except a binary block, where it is ordinary data and only the
// byte count decides. LF is skipped in commands alone; inside a hex block it is kept and makes the
// block fail as a non-digit.
void RemoteIo_ReceiveV1Byte_(RemoteIo* pIo, VK_BYTE b)
{
    switch (pIo->nReceiveState) {
    case REMOTEIO_RECEIVE_V1COMMAND:
        if (b == kCR)
            EndCommandLine(pIo);
        else if (b != kLF)
            Append(pIo, b);
        break;
    case REMOTEIO_RECEIVE_V1HEX:
        if (b == kCR)
            EndHexBlock(pIo);
        else
            Append(pIo, b);
        break;
    case REMOTEIO_RECEIVE_V1BINARY:
        BinaryByte(pIo, b);
        break;
    case REMOTEIO_RECEIVE_V1TEXT:
        if (b == kCR)
            EndTextLine(pIo);
        else
            Append(pIo, b);
        break;
    default:
        IdleByte(pIo, b);
        break;
    }
}

VK_RESULT RemoteIo_SendV1Ack(RemoteIo* pIo, void* pContext) { return SendConstant(pIo, pContext, kAck); }

VK_RESULT RemoteIo_SendV1Nak(RemoteIo* pIo, void* pContext) { return SendConstant(pIo, pContext, kNak); }

VK_RESULT RemoteIo_SendV1Can(RemoteIo* pIo, void* pContext) { return SendConstant(pIo, pContext, kCan); }

VK_RESULT RemoteIo_SendV1Eod(RemoteIo* pIo, void* pContext) { return SendConstant(pIo, pContext, kEod); }

VK_RESULT RemoteIo_SendV1Command(RemoteIo* pIo, void* pContext, const char* pszText)
{
    if (pszText == nullptr)
        return VK_RESULT_INVALIDARG;
    // Longer texts would not fit the frame with their lead and line end.
    const size_t n = strnlen(pszText, kCommandTextMax + 1);
    // The scan stops one byte past the limit, which is enough to tell a text of exactly 4096
    // characters from a longer one.
    if (n > kCommandTextMax)
        return VK_RESULT_BUFFEROVERFLOW;
    RemoteFrame* pFrame = nullptr;
    const VK_RESULT result = NewFrame(pIo, pContext, n + 3, &pFrame);
    if (VK_FAILED(result))
        return result;
    VK_BYTE* o = pFrame->abBuffer;
    o[0] = '%';
    std::memcpy(o + 1, pszText, n);
    o[n + 1] = kCR;
    o[n + 2] = kLF;
    return QueueFrame(pIo, pFrame);
}

// Sends the bytes as upper-case digit pairs and adds no checksum, so a receiver that expects one
// needs it as the last byte of pData. The bytes 0x01 0xFF go out as "$01FF" with CR and LF.
VK_RESULT RemoteIo_SendV1DataAscii(RemoteIo* pIo, void* pContext, const void* pData, size_t cbData)
{
    if (pData == nullptr && cbData != 0)
        return VK_RESULT_INVALIDARG;
    // Dividing the space left after the lead, CR and LF, rather than doubling cbData, keeps a huge
    // length from wrapping around and passing the check.
    if (cbData > (REMOTEFRAME_BUFFER_SIZE - 3) / 2)
        return VK_RESULT_BUFFEROVERFLOW;
    RemoteFrame* pFrame = nullptr;
    const VK_RESULT result = NewFrame(pIo, pContext, 2 * cbData + 3, &pFrame);
    if (VK_FAILED(result))
        return result;
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const VK_BYTE*>(pData);
    VK_BYTE* o = pFrame->abBuffer;
    *o++ = '$';
    for (size_t i = 0; i < cbData; ++i) {
        *o++ = static_cast<VK_BYTE>(kDigits[p[i] >> 4]);
        *o++ = static_cast<VK_BYTE>(kDigits[p[i] & 0x0F]);
    }
    *o++ = kCR;
    *o = kLF;
    return QueueFrame(pIo, pFrame);
}

VK_RESULT RemoteIo_SendV1DataBinary(RemoteIo* pIo, void* pContext, const void* pData, size_t cbData)
{
    if (pData == nullptr && cbData != 0)
        return VK_RESULT_INVALIDARG;
    // The 4 bytes are the lead, the two length bytes and the checksum. Subtracting them from the
    // constant avoids an overflow in cbData + 4.
    if (cbData > REMOTEFRAME_BUFFER_SIZE - 4)
        return VK_RESULT_BUFFEROVERFLOW;
    RemoteFrame* pFrame = nullptr;
    const VK_RESULT result = NewFrame(pIo, pContext, cbData + 4, &pFrame);
    if (VK_FAILED(result))
        return result;
    const auto* p = static_cast<const VK_BYTE*>(pData);
    VK_BYTE* o = pFrame->abBuffer;
    o[0] = '&';
    // The length goes low byte first, as BinaryByte reads it: 300 is 0x012C and is sent as 0x2C
    // 0x01.
    o[1] = static_cast<VK_BYTE>(cbData & 0xFF);
    o[2] = static_cast<VK_BYTE>((cbData >> 8) & 0xFF);
    VK_BYTE sum = static_cast<VK_BYTE>(o[1] + o[2]);
    for (size_t i = 0; i < cbData; ++i) {
        o[3 + i] = p[i];
        sum = static_cast<VK_BYTE>(sum + p[i]);
    }
    o[3 + cbData] = static_cast<VK_BYTE>(0x100 - sum);
    return QueueFrame(pIo, pFrame);
}
