// Capture data description sections from untrusted bytes, as a capture file hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "VKSetupmTalorenTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    auto section = std::make_unique<TALOREN::VK_CAPTUREDATAINFOSECTION>();
    const IRESULT r = TALOREN::ReadStdDataInfoSection(section.get(), data, n);
    if (r != IRESULT_NOERROR && r != IRESULT_INVALIDDATA)
        std::abort();
    // The record sizes in memory are the current ones whatever was stored.
    const TALOREN::VK_CAPTUREDATAINFO& d = section->Body;
    if (r == IRESULT_NOERROR && (d.dwSize != sizeof(d) || d.Setup.dwSize != sizeof(d.Setup) ||
                                 d.ResultsEx.TimerResultSet.nTimers != TALOREN::NOF_VK_TIMERRESULT ||
                                 d.ResultsEx.CounterResultSet.dwSize != sizeof(d.ResultsEx.CounterResultSet)))
        std::abort();

    // The body reader alone, as a capture file reader calls it.
    auto body = std::make_unique<TALOREN::VK_CAPTUREDATAINFO>();
    const IRESULT rb = TALOREN::ReadStdDataInfo(body.get(), data, n);
    if (rb != IRESULT_NOERROR && rb != IRESULT_INVALIDDATA)
        std::abort();
    return 0;
}
