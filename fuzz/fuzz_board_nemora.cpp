// Setup sections of the first LAN board from untrusted bytes. Any input must give a defined result without
// touching memory outside the input or the structures; a setup that reads successfully must
// read back unchanged from its own in-memory image, since every record it holds was checked.
#include <cstdint>
#include <cstring>

#include "NemoraSetup.h"

namespace {

template <class T, class Read>
void ExpectStableReread(const T& first, Read read)
{
    T again;
    if (read(&again, reinterpret_cast<const BYTE*>(&first), static_cast<DWORD>(sizeof first)) != IRESULT_NOERROR ||
        std::memcmp(&again, &first, sizeof first) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);

    NEMORA::VK_NEMORASETUPSECTION section;
    if (NEMORA::ReadNemoraSetupSection(&section, data, n) == IRESULT_NOERROR)
        ExpectStableReread(section.Body, NEMORA::ReadNemoraSetup);

    NEMORA::VK_NEMORASETUP setup;
    if (NEMORA::ReadNemoraSetup(&setup, data, n) == IRESULT_NOERROR)
        ExpectStableReread(setup, NEMORA::ReadNemoraSetup);

    if (n > 0) {
        // The first byte selects the member of the selected records read from the rest.
        const int selector = static_cast<signed char>(data[0]);
        NEMORA::VK_CONFIGUNION config;
        NEMORA::VK_FUNCOPTIONUNION funcOption;
        NEMORA::VK_IFOPTIONUNION ifOption;
        std::memset(&config, 0, sizeof config);
        std::memset(&funcOption, 0, sizeof funcOption);
        std::memset(&ifOption, 0, sizeof ifOption);
        NEMORA::ReadConfig(&config, data + 1, n - 1, selector);
        NEMORA::ReadFuncOption(&funcOption, data + 1, n - 1, selector);
        NEMORA::ReadIfOption(&ifOption, data + 1, n - 1, selector);
    }
    return 0;
}
