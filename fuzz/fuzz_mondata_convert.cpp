// Raw monitor records from an untrusted analyzer or file through every conversion: the first
// two bytes choose the output room and a cut point, the rest is the record stream. Each
// conversion must stay inside both buffers, and converting in two blocks with the carry must
// give the same records as converting at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/CaptureDataFile.h"
#include "simple/MonDataConvert.h"

namespace {

using Converter = size_t (*)(BYTE*, size_t, const BYTE*, size_t, size_t*);

void Check(Converter convert, size_t (*length)(BYTE), const BYTE* p, size_t n, size_t room, size_t cut)
{
    // Exact-size output, so a write past the room is caught by the sanitizers.
    std::vector<BYTE> out(room);
    size_t used = 0;
    const size_t wrote = convert(out.data(), out.size(), p, n, &used);
    if (wrote > room || used > n)
        __builtin_trap();

    std::vector<BYTE> whole(n / 2 * 44 + 88);
    const size_t all = convert(whole.data(), whole.size(), p, n, &used);
    std::vector<BYTE> pieces;
    VKCAPTURE::RecordCarry<64> carry;
    auto feed = [&](const BYTE* q, size_t m) {
        std::vector<BYTE> part(m / 2 * 44 + 88);
        size_t u = 0;
        part.resize(convert(part.data(), part.size(), q, m, &u));
        pieces.insert(pieces.end(), part.begin(), part.end());
        return u;
    };
    // Exact-size copies of the two blocks.
    std::vector<BYTE> a(p, p + cut), b(p + cut, p + n);
    carry.Feed(a.data(), a.size(), length, feed);
    carry.Feed(b.data(), b.size(), length, feed);
    if (pieces.size() != all || (all != 0 && std::memcmp(pieces.data(), whole.data(), all) != 0))
        __builtin_trap();
}

size_t BertLength(BYTE) { return VKMONDATA::kBertHistorySize; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t room = data[0] * 4u + (data[0] & 3u);
    const BYTE* p = data + 2;
    const size_t n = size - 2;
    const size_t cut = n == 0 ? 0 : data[1] % (n + 1);
    Check(VKMONDATA::ConvertFormat1, VKCAPTURE::RawRecordLength, p, n, room, cut);
    Check(VKMONDATA::ConvertFormat2, VKCAPTURE::RawRecordLength, p, n, room, cut);
    Check(VKMONDATA::ConvertBert, BertLength, p, n, room * 22, cut);
    std::vector<BYTE> stored(n * 2 + 4);
    size_t used = 0;
    if (VKCAPTURE::WidenToStored(stored.data(), n, p, n, &used) > stored.size() || used > n)
        __builtin_trap();
    return 0;
}
