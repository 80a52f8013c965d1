// Analog waveform descriptions from untrusted bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VKSetupmTalorenTables.h"

// Aborts if ReadAWaveInfo returns an undefined result or succeeds with wrong fixed fields; the
// legacy layout ignores its input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if !VKPC_LEGACY_LAYOUT
    // Capped, since a plain cast would wrap a larger size to an unrelated small length.
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    TALOREN::VK_AWAVEMONDATAINFO a;
    const IRESULT r = TALOREN::ReadAWaveInfo(&a, data, n);
    if (r != IRESULT_NOERROR && r != IRESULT_INVALIDDATA)
        std::abort();
    // Rejected input skips the field checks.
    if (r == IRESULT_NOERROR && (a.CalibData[0].dwSize != 12 || a.CalibData[1].dwSize != 12 || a.lZeroPosition != 0))
        std::abort();
#else
    (void)data;
    (void)size;
#endif
    return 0;
}
