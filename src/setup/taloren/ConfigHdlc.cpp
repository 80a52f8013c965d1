// Bit-oriented HDLC configuration (protocols HDLC and HSHDLC).
#include "VKSetupmTaloren.h"
#include "setup/taloren/ConfigRules.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {

using namespace configrules;

namespace {

// Gives defaults to the HDLC record, loads it and repairs it, with the model's profile choosing
// between high-speed and standard rules. Each address filter is stored twice, as a masked pair and
// as a flag with one address, and the check copies one form onto the other in a direction that
// depends on the model. Loading repairs only a zero leading count, so the two filter forms agree
// only after the check has run.
bool IsHighSpeed(const VK_MODELSELECTION* pModelSelection) { return models::ProfileOf(pModelSelection).fHighSpeed; }

// On the high-speed models the masked filter is the master and the flag follows it.
bool FlagFromMask(const VK_MBYTE (&mb)[2], BOOL8& fFilter, char (&cAddr)[1])
{
    // Only an exact mask yields an address. A partial mask such as 0xF0 turns the flag off and
    // leaves cAddr as it was.
    if (mb[0].bMask != 0xFF)
        return Force(fFilter, 0);
    bool fChanged = Force(fFilter, 1);
    fChanged |= Force(cAddr[0], static_cast<char>(mb[0].bPattern));
    return fChanged;
}

// Elsewhere the flag and address are the master and the masked filter follows them.
bool MaskFromFlag(VK_MBYTE (&mb)[2], BOOL8& fFilter, const char (&cAddr)[1])
{
    // Runs first so that the test for 1 below sees only 0 or 1; a flag of 5 becomes 0 and gives an
    // open filter.
    bool fChanged = ResetAbove(fFilter, 1, 0);
    // The wanted pair is built in a copy so that Force reports only real differences. Resetting mb
    // directly and then writing the address would lose the old values needed for that comparison.
    VK_MBYTE want[2] = {mb[0], mb[1]};
    SetDontCare(&want[0]);
    SetDontCare(&want[1]);
    // Flag 1 with address 0x03 gives a first entry of mask 0xFF, pattern 0x03; the second entry is
    // set to don't care either way.
    if (fFilter == 1) {
        want[0].bMask = 0xFF;
        want[0].bPattern = static_cast<BYTE>(cAddr[0]);
    }
    for (int i = 0; i < 2; ++i) {
        fChanged |= Force(mb[i].bMask, want[i].bMask);
        fChanged |= Force(mb[i].bPattern, want[i].bPattern);
    }
    return fChanged;
}

}  // namespace

void InitializeConfigHdlc(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_HDLC* p)
{
    const bool fHs = IsHighSpeed(pModelSelection);
    VKSETUP::InitializeRecord(p);
    p->lSpeedSd = fHs ? DEFAULT_HIGHSPEED_VALUE : DEFAULT_STDSPEED_VALUE;
    p->lSpeedRd = p->lSpeedSd;
    p->eDataCode = VK_DATACODE_ASCII;
    // The check accepts only VK_CLOCK_AR on a high-speed model, so the default has to agree with
    // it.
    p->eClock = fHs ? VK_CLOCK_AR : VK_CLOCK_ST2;
    p->eDataFormat = fHs ? VK_DATAFORMAT_NRZI : VK_DATAFORMAT_NRZ;
    p->eFcs = VK_FCS_16;
    p->eIdleMode = VK_HDLCIDLEMODE_MARK;
    p->cLeadingCount = fHs ? 3 : 1;
    p->eFrameProtocol = VK_HDLCFRAME_X25;
    p->ePacketProtocol = VK_HDLCPACKET_X25;
    for (VK_MBYTE& mb : p->mbFilterSdEx)
        SetDontCare(&mb);
    for (VK_MBYTE& mb : p->mbFilterRdEx)
        SetDontCare(&mb);
}

IRESULT ReadConfigHdlc(VK_CONFIG_HDLC* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = VKSETUP::ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Negative counts and counts above 10 are left for CheckConfigHdlc.
    if (p->cLeadingCount == 0)
        p->cLeadingCount = 1;
    return IRESULT_NOERROR;
}

bool CheckConfigHdlc(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_HDLC* p)
{
    const models::ModelProfile& profile = models::ProfileOf(pModelSelection);
    const bool fHs = profile.fHighSpeed;
    const int32_t lMin = fHs ? MINIMUM_HIGHSPEED_VALUE : MINIMUM_STDSPEED_VALUE;
    const int32_t lMax = MaxSpeedOf(pModelSelection);
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_HDLC));
    fChanged |= ClampSpeed(p->lSpeedSd, lMin, lMax);
    fChanged |= ClampSpeed(p->lSpeedRd, lMin, lMax);
    fChanged |= ResetAbove(p->eDataCode, VK_DATACODE_HEX, VK_DATACODE_HEX);
    if (fHs)
        fChanged |= Force(p->eClock, VK_CLOCK_AR);
    else
        fChanged |= ResetAbove(p->eClock, VK_CLOCK_AR, VK_CLOCK_ST2);
    // The highest format allowed is NRZI on high-speed models, MANCHESTER1 where the profile has
    // fHdlcAllFormats, and FM1 elsewhere. The fallback is NRZI in the first case and NRZ in the
    // others.
    if (fHs)
        fChanged |= ResetAbove(p->eDataFormat, VK_DATAFORMAT_NRZI, VK_DATAFORMAT_NRZI);
    else if (profile.fHdlcAllFormats)
        fChanged |= ResetAbove(p->eDataFormat, VK_DATAFORMAT_MANCHESTER1, VK_DATAFORMAT_NRZ);
    else
        fChanged |= ResetAbove(p->eDataFormat, VK_DATAFORMAT_FM1, VK_DATAFORMAT_NRZ);
    if (fHs)
        fChanged |= Force(p->eFcs, VK_FCS_16);
    else
        fChanged |= ResetAbove(p->eFcs, VK_FCS_32, VK_FCS_16);
    // The direction decides which edit survives: a changed mask wins on a high-speed model, a
    // changed flag or address on the others.
    if (fHs) {
        fChanged |= FlagFromMask(p->mbFilterSdEx, p->fFilterSd, p->cFilterSdAddr);
        fChanged |= FlagFromMask(p->mbFilterRdEx, p->fFilterRd, p->cFilterRdAddr);
    } else {
        fChanged |= MaskFromFlag(p->mbFilterSdEx, p->fFilterSd, p->cFilterSdAddr);
        fChanged |= MaskFromFlag(p->mbFilterRdEx, p->fFilterRd, p->cFilterRdAddr);
    }
    fChanged |= ResetAbove(p->eIdleMode, VK_HDLCIDLEMODE_FLAG, VK_HDLCIDLEMODE_MARK);
    // Read as signed, so 0xFF is -1 and becomes 1, while 12 becomes 10.
    const int lead = static_cast<signed char>(p->cLeadingCount);
    if (lead <= 0)
        fChanged |= Force(p->cLeadingCount, 1);
    else if (lead > 10)
        fChanged |= Force(p->cLeadingCount, 10);
    fChanged |= ResetAbove(p->eFrameProtocol, VK_HDLCFRAME_LAPD, VK_HDLCFRAME_X25);
    fChanged |= ResetAbove(p->ePacketProtocol, VK_HDLCPACKET_LAPD, VK_HDLCPACKET_X25);
    return fChanged;
}

}  // namespace TALOREN
