// Program set sections from untrusted bytes: any input gives a defined result, and a set that
// was accepted already has the fixed program positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "VKSetupmTalorenTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    auto section = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    const IRESULT r = TALOREN::ReadStdProgramSetSection(section.get(), data, n);
    if (r != IRESULT_NOERROR && r != IRESULT_INVALIDDATA)
        std::abort();
    if (r == IRESULT_NOERROR && TALOREN::CheckStdProgramSet(&section->Body))
        std::abort();
    return 0;
}
