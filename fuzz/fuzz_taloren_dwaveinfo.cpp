// Digital waveform descriptions from untrusted bytes (the single description of the earlier
// layout in that build).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VKSetupmTalorenTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
#if VKPC_LEGACY_LAYOUT
    TALOREN::VK_WAVEMONDATAINFO w;
    const IRESULT r = TALOREN::ReadWaveInfo(&w, data, n);
    if (r != IRESULT_NOERROR && r != IRESULT_INVALIDDATA)
        std::abort();
#else
    TALOREN::VK_DWAVEMONDATAINFO d;
    const IRESULT r = TALOREN::ReadDWaveInfo(&d, data, n);
    if (r != IRESULT_NOERROR && r != IRESULT_INVALIDDATA)
        std::abort();
    if (r == IRESULT_NOERROR && (d.dwSize != sizeof(d) || d.Setup.dwSize != sizeof(d.Setup)))
        std::abort();
#endif
    return 0;
}
