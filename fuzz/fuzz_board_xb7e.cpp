// Setup sections of LAN board variant E from untrusted bytes. Any input must give a defined result without
// touching memory outside the input or the structures; a setup that reads successfully must
// read back unchanged from its own in-memory image, since every record it holds was checked.
#include <cstdint>
#include <cstring>

#include "XB7E_Setup.h"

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

    XB7E::VK_ANASETUPSECTION section;
    if (XB7E::ReadNemoraSetupSection(&section, data, n) == IRESULT_NOERROR)
        ExpectStableReread(section.Body, XB7E::ReadAnaSetup);

    XB7E::VK_ANASETUP setup;
    if (XB7E::ReadAnaSetup(&setup, data, n) == IRESULT_NOERROR)
        ExpectStableReread(setup, XB7E::ReadAnaSetup);

    if (n > 0) {
        // The first byte selects the member of the selected records read from the rest.
        const int selector = static_cast<signed char>(data[0]);
        XB7E::VK_CONFIGUNION config;
        XB7E::VK_FUNCOPTIONUNION funcOption;
        XB7E::VK_IFOPTIONUNION ifOption;
        std::memset(&config, 0, sizeof config);
        std::memset(&funcOption, 0, sizeof funcOption);
        std::memset(&ifOption, 0, sizeof ifOption);
        XB7E::ReadConfig(&config, data + 1, n - 1, selector);
        XB7E::ReadFuncOption(&funcOption, data + 1, n - 1, selector);
        XB7E::ReadIfOption(&ifOption, data + 1, n - 1, selector);
    }
    return 0;
}
