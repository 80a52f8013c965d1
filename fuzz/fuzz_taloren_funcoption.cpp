// The function options of the standard setup from untrusted bytes: the container of all records
// and the record selected by a function. A read gives one of the defined results; after one that
// succeeded, the check brings the fields into range once, so a second check changes nothing.
//
// Input: byte 0 is the function that selects the record, the rest the stored bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "VKSetupmTaloren.h"

namespace {

bool Defined(IRESULT r) { return r == IRESULT_NOERROR || r == IRESULT_INVALIDDATA; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int function = data[0] % 20;
    const BYTE* bytes = data + 1;
    const DWORD n = static_cast<DWORD>(size - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : size - 1);

    auto all = std::make_unique<TALOREN::VK_FUNCOPTION>();
    IRESULT r = TALOREN::ReadFuncOption(all.get(), bytes, n);
    if (!Defined(r))
        std::abort();
    if (r == IRESULT_NOERROR) {
        TALOREN::CheckFuncOption(all.get());
        if (TALOREN::CheckFuncOption(all.get()))
            std::abort();
    }

    auto one = std::make_unique<TALOREN::VK_FUNCOPTIONUNION>();
    r = TALOREN::ReadFuncOption(one.get(), bytes, n, function);
    if (!Defined(r))
        std::abort();
    if (r == IRESULT_NOERROR) {
        TALOREN::CheckFuncOption(one.get(), function);
        if (TALOREN::CheckFuncOption(one.get(), function))
            std::abort();
    }
    return 0;
}
