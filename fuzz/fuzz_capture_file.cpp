// Walks an untrusted capture data file and reads every section body through the walker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/CaptureDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace VKCAPTURE;
    Walker w(Source::Memory(data, size));
    if (!w.Open())
        return 0;
    Section s;
    std::vector<BYTE> chunk(4096);
    while (w.Next(&s)) {
        for (uint64_t at = 0; at < s.qwLength; at += chunk.size())
            if (w.ReadBody(s, at, chunk.data(), chunk.size()) == 0)
                __builtin_trap();
    }
    return 0;
}
