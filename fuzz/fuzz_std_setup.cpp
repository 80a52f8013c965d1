// The standard setup section from untrusted bytes, for several analyzer models and both
// strictness modes. Any input must give one of the defined results without touching memory
// outside the input or the section. A setup that reads must read again from its own image,
// and the second result must be a fixed point of the reader and of the consistency pass.
#include <cstdint>
#include <cstring>
#include <memory>

#include "VKSetupmTaloren.h"

namespace {

using TALOREN::VK_STDSETUPSECTION;

const VK_MODELSELECTION kModels[] = {
    {VK_MODEL_DUNA1, VK_EXBOARD_NONE},        {VK_MODEL_DUNA2, VK_EXBOARD_NONE},
    {VK_MODEL_DUNA4HDLC, VK_EXBOARD_NONE},    {VK_MODEL_TORRA3_STD, VK_EXBOARD_OPXB3},
    {VK_MODEL_TORRA3_HSHDLC, VK_EXBOARD_XB4}, {VK_MODEL_LUMO2, VK_EXBOARD_NONE},
    {VK_MODEL_KAPPA1_STD, VK_EXBOARD_NONE},   {VK_MODEL_KAPPA2_HSTTL, VK_EXBOARD_NONE},
    {VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE},  {0x00099901u, VK_EXBOARD_UNKNOWN},
    {VK_MODEL_UNKNOWN, VK_EXBOARD_UNKNOWN},
};

void Require(bool f)
{
    if (!f)
        __builtin_trap();
}

bool Defined(IRESULT iResult)
{
    return iResult == IRESULT_NOERROR || iResult == IRESULT_INVALIDDATA || iResult == VK_RESULT_INVALIDDATA;
}

IRESULT ReadImage(const VK_MODELSELECTION* pms, VK_STDSETUPSECTION* out, const VK_STDSETUPSECTION& in, bool fStrict)
{
    // An exact-size heap copy, so a read past the section's end is an overflow.
    std::unique_ptr<BYTE[]> image(new BYTE[sizeof in]);
    std::memcpy(image.get(), &in, sizeof in);
    return TALOREN::ReadStdSetupSection(pms, out, image.get(), static_cast<DWORD>(sizeof in), fStrict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DWORD n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    auto first = std::make_unique<VK_STDSETUPSECTION>();
    auto second = std::make_unique<VK_STDSETUPSECTION>();
    auto third = std::make_unique<VK_STDSETUPSECTION>();

    // Without a model no stored mode is accepted; only a setup that ends before its mode
    // reads, and then it holds the unknown mode.
    for (bool fStrict : {false, true}) {
        const IRESULT iResult = TALOREN::ReadStdSetupSection(nullptr, first.get(), data, n, fStrict);
        Require(Defined(iResult));
        if (iResult == IRESULT_NOERROR)
            Require(first->Body.ModeSetup.eFunction == VK_FUNCTION_UNKNOWN &&
                    first->Body.ModeSetup.eProtocol == VK_PROTOCOL_UNKNOWN);
    }
    for (const VK_MODELSELECTION& ms : kModels) {
        for (bool fStrict : {false, true}) {
            const IRESULT iResult = TALOREN::ReadStdSetupSection(&ms, first.get(), data, n, fStrict);
            Require(Defined(iResult));
            if (iResult != IRESULT_NOERROR)
                continue;
            Require(first->Header.dwSize == sizeof(TALOREN::VK_STDSETUP));
            if (ms.dwModel == VK_MODEL_UNKNOWN) {
                Require(first->Body.ModeSetup.eProtocol == VK_PROTOCOL_UNKNOWN);
                continue;
            }
            Require(ReadImage(&ms, second.get(), *first, true) == IRESULT_NOERROR);
            Require(ReadImage(&ms, third.get(), *second, true) == IRESULT_NOERROR);
            Require(std::memcmp(second.get(), third.get(), sizeof *third) == 0);
            Require(!TALOREN::CheckStdSetup(&ms, &third->Body));
        }
    }
    // The same bytes as a setup body without its section header, so that mutations reach
    // the children sooner.
    auto body = std::make_unique<TALOREN::VK_STDSETUP>();
    for (const VK_MODELSELECTION& ms : {kModels[1], kModels[4], kModels[7]}) {
        const IRESULT iResult = TALOREN::ReadStdSetup(&ms, body.get(), data, n, false);
        Require(Defined(iResult));
        Require(body->dwSize == sizeof(TALOREN::VK_STDSETUP));
    }
    return 0;
}
