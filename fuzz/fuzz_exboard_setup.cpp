// Setup blocks of the exchangeable-board analyzers from untrusted bytes, through each of the
// five re-packers. Any input must give a defined result without touching memory outside the
// input or the section; a section that was re-packed must re-pack unchanged from its own image,
// since every element then carries its local size.
#include <cstdint>
#include <cstring>
#include <memory>

#include "simple/CVKRemote.h"

namespace {

template <class Section, class Read>
void Check(const uint8_t* data, DWORD n, Read read)
{
    auto first = std::make_unique<Section>();
    if (read(first.get(), data, n) != IRESULT_NOERROR)
        return;
    auto again = std::make_unique<Section>();
    if (read(again.get(), reinterpret_cast<const BYTE*>(first.get()), static_cast<DWORD>(sizeof(Section))) !=
            IRESULT_NOERROR ||
        std::memcmp(again.get(), first.get(), sizeof(Section)) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    auto zen1 = [](ZEN1::VK_ANASETUPSECTION* s, const BYTE* p, DWORD cb) {
        return CVKRemote::ReadXB8GSetupSection(s, p, cb);
    };
    auto xb9x = [](XB9X::VK_ANASETUPSECTION* s, const BYTE* p, DWORD cb) {
        return CVKRemote::ReadXB9XESetupSection(s, p, cb);
    };
    auto zen1rt = [](ZEN1RT::VK_ANASETUPSECTION* s, const BYTE* p, DWORD cb) {
        return CVKRemote::ReadXB9RSetupSection(s, p, cb);
    };
    auto xb5t = [](XB5T::VK_ANASETUPSECTION* s, const BYTE* p, DWORD cb) {
        return CVKRemote::ReadXB5TSetupSection(s, p, cb);
    };
    auto xb6f = [](XB6F::VK_ANASETUPSECTION* s, const BYTE* p, DWORD cb) {
        return CVKRemote::ReadXB6FSetupSection(s, p, cb);
    };
    Check<ZEN1::VK_ANASETUPSECTION>(data, n, zen1);
    Check<XB9X::VK_ANASETUPSECTION>(data, n, xb9x);
    Check<ZEN1RT::VK_ANASETUPSECTION>(data, n, zen1rt);
    Check<XB5T::VK_ANASETUPSECTION>(data, n, xb5t);
    Check<XB6F::VK_ANASETUPSECTION>(data, n, xb6f);
    return 0;
}
