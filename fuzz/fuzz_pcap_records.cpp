// The 32-byte monitor records of the exchangeable-board analyzers from untrusted bytes. Each
// record is handed over in a buffer of exactly 32 bytes, so a read past it is caught; the
// first byte of the input picks the layout and the output format.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "capture/WritePcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FILE* out = std::fopen("/dev/null", "wb");
    if (!out)
        return 0;
    const VK_TIMESPEC start = {1797649445, 0};
    auto w = std::make_unique<CSavePcapFormat>(out, start, static_cast<char>(data[0] >> 2), data[0] & 1,
                                               (data[0] & 2) ? CSavePcapFormat::VK_PELLA : CSavePcapFormat::VK_MIRRA);
    for (size_t pos = 1; pos + 32 <= size; pos += 32) {
        std::unique_ptr<uint8_t[]> rec(new uint8_t[32]);
        std::memcpy(rec.get(), data + pos, 32);
        w->Add(rec.get());
        if (w->m_frame.m_length < 0 || w->m_frame.m_length > CEthenetFrame::MAX_FRAME)
            __builtin_trap();
    }
    w->Finish();
    std::fclose(out);
    return 0;
}
