// Byte-level codec of the V2 link: FCS-16 (RFC 1662), byte stuffing between flags and the
// collection of a stuffed frame from an arbitrarily chunked byte stream.
#ifndef REMOTEIO_CODEC_H
#define REMOTEIO_CODEC_H

#include "VK_new_common_header.h"
#include "remote/link/RemoteIoFrameTypes.h"

#include <cstddef>

constexpr VK_WORD REMOTEIO_FCS16_INIT = 0xFFFF;
// Residue of the FCS run over an intact frame including its own two FCS bytes.
constexpr VK_WORD REMOTEIO_FCS16_GOOD = 0xF0B8;

// Most raw (stuffed) bytes collected between two flags; later bytes are dropped.
constexpr size_t REMOTEIO_COLLECT_LIMIT = 4096;
// Largest collected frame that is decoded at its end flag.
constexpr size_t REMOTEIO_COLLECT_MAXFRAME = 4094;
// Extra bytes behind a collection buffer that the word-wise copy may scribble on.
constexpr size_t REMOTEIO_COLLECT_SLACK = 64;

inline bool RemoteIo_NeedsEscape(VK_BYTE b)
{
    return b == REMOTEIO_V2_ESCAPE || b == REMOTEIO_V2_XON || b == REMOTEIO_V2_XOFF || b == REMOTEIO_V2_FLAG;
}

// The 256-entry table of the reflected polynomial 0x8408.
extern const VK_WORD RemoteIo_Fcs16Table[256];

// Runs the FCS over n bytes starting from fcs (no final complement). Chooses the fastest
// implementation the processor supports.
VK_WORD RemoteIo_Fcs16(VK_WORD fcs, const VK_BYTE* data, size_t n);
// One table look-up per byte; the reference the faster variants must agree with.
VK_WORD RemoteIo_Fcs16Bytewise_(VK_WORD fcs, const VK_BYTE* data, size_t n);
// Eight bytes per step with eight derived tables; the portable fast variant.
VK_WORD RemoteIo_Fcs16Slice8_(VK_WORD fcs, const VK_BYTE* data, size_t n);
// Carry-less-multiply folding; false when the processor lacks it (then *out is untouched).
bool RemoteIo_Fcs16Clmul_(VK_WORD fcs, const VK_BYTE* data, size_t n, VK_WORD* out);

// Writes n bytes stuffed into out. Returns the number of bytes written, or SIZE_MAX when the
// result would not fit into cap bytes (out may then hold a partial result).
size_t RemoteIo_Stuff_(VK_BYTE* out, size_t cap, const VK_BYTE* in, size_t n);

// Builds one V2 frame into a caller's buffer from pieces, so that a header and a data block
// can be gathered without a temporary copy.
struct REMOTEIO_V2ENCODER {
    VK_BYTE* out;
    size_t cap;
    size_t len;
    VK_WORD fcs;
    bool overflow;
};

void RemoteIo_V2EncodeBegin_(REMOTEIO_V2ENCODER* enc, VK_BYTE* out, size_t cap);
void RemoteIo_V2EncodeAdd_(REMOTEIO_V2ENCODER* enc, const VK_BYTE* data, size_t n);
// Appends FCS and end flag. Returns the frame length, or 0 when the frame does not fit.
size_t RemoteIo_V2EncodeEnd_(REMOTEIO_V2ENCODER* enc);

// State of one frame being collected between flags: raw counts the stuffed bytes taken
// (at most REMOTEIO_COLLECT_LIMIT), length the unstuffed bytes written to the buffer.
struct REMOTEIO_V2COLLECT {
    size_t raw;
    size_t length;
    bool escape;  // the last raw byte was an escape whose partner has not arrived
    bool last10;  // the last raw byte collected was 0x10 (such a frame is never decoded)
};

inline void RemoteIo_V2CollectReset_(REMOTEIO_V2COLLECT* c)
{
    c->raw = 0;
    c->length = 0;
    c->escape = false;
    c->last10 = false;
}

// Collects bytes of data[0..n) into buf, undoing the stuffing, up to (not including) the next
// flag. buf must hold REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK bytes. Returns the
// number of bytes consumed; a return value below n means data[return] is a flag.
size_t RemoteIo_V2Collect_(REMOTEIO_V2COLLECT* c, VK_BYTE* buf, const VK_BYTE* data, size_t n);

// True when the frame collected so far is to be decoded at the flag that ends it.
inline bool RemoteIo_V2CollectComplete_(const REMOTEIO_V2COLLECT* c)
{
    return c->raw >= 1 && c->raw <= REMOTEIO_COLLECT_MAXFRAME && !c->last10;
}

// Checks the FCS of an unstuffed frame of n bytes (type, sequence, payload, FCS).
inline bool RemoteIo_V2FrameIntact_(const VK_BYTE* buf, size_t n)
{
    return n >= 4 && RemoteIo_Fcs16(REMOTEIO_FCS16_INIT, buf, n) == REMOTEIO_FCS16_GOOD;
}

// Test seam: the widest instruction set the codec may use (where the processor has it), so
// that the portable paths can be tested on any machine.
constexpr int REMOTEIO_CODEC_PORTABLE = 0;  // byte-wise stuffing, slice-by-8 FCS
constexpr int REMOTEIO_CODEC_SSE2 = 1;      // 16-byte blocks with per-escape handling
constexpr int REMOTEIO_CODEC_SSSE3 = 2;     // shuffles, carry-less-multiply FCS
constexpr int REMOTEIO_CODEC_AVX2 = 3;      // 32-byte unstuffing; the default
void RemoteIo_LimitCodec_(int level);

#endif
