// PPP, IrDA, I2C and SPI configurations.
#include <initializer_list>

#include "VKSetupmTaloren.h"
#include "setup/taloren/ConfigRules.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {

using namespace configrules;

namespace {

// Gives defaults to the PPP, IrDA, I2C and SPI records, loads them and repairs them in place. The
// loaders hand the bytes to ReadLeaf without testing values, so the range rules are applied only
// by the checks. IrDA and I2C speeds must come from a fixed list, whereas PPP and SPI speeds are
// clamped to a range that ends at the model's maximum. The dummy speeds are forced to a constant,
// and SPI derives its short frame-end time from the long one.
bool OneOf(int32_t v, std::initializer_list<int32_t> set)
{
    for (int32_t x : set) {
        if (x == v)
            return true;
    }
    return false;
}

// Serves as the default speed, the fallback for an unlisted speed and the forced dummy speed. It
// has to stay in the list in CheckConfigI2c, or a default record would be reported as changed on
// every check.
constexpr int32_t kI2cDefaultSpeed = 1000000;
constexpr int32_t kSpiDefaultSpeed = 1000000;
// Must lie within the 0 to 100000 that CheckConfigSpi allows for lFrmEndTime.
constexpr int32_t kSpiDefaultFrmEndTime = 200;

}  // namespace

void InitializeConfigPpp(VK_CONFIG_PPP* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeedSd = VKSTDANA_SPEED_DEFAULT;
    p->lSpeedRd = VKSTDANA_SPEED_DEFAULT;
    p->eDataCode = VK_DATACODE_HEX;
    p->eFcs = VK_FCS_16;
}

IRESULT ReadConfigPpp(VK_CONFIG_PPP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

// Both directions are clamped separately, so the send and receive speeds may differ after the
// check.
bool CheckConfigPpp(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_PPP* p)
{
    const int32_t lMax = MaxSpeedOf(pModelSelection);
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_PPP));
    fChanged |= ClampSpeed(p->lSpeedSd, VKSTDANA_SPEED_MINIMUM, lMax);
    fChanged |= ClampSpeed(p->lSpeedRd, VKSTDANA_SPEED_MINIMUM, lMax);
    fChanged |= ResetAbove(p->eDataCode, VK_DATACODE_HEX, VK_DATACODE_HEX);
    fChanged |= ResetAbove(p->fSuppress, 1, 0);
    fChanged |= ResetAbove(p->eFcs, VK_FCS_32, VK_FCS_16);
    return fChanged;
}

void InitializeConfigIrda(VK_CONFIG_IRDA* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeed = VKSTDANA_SPEED_DEFAULT;
    p->lSpeedDummy = VKSTDANA_SPEED_DEFAULT;
    p->eDataCode = VK_DATACODE_HEX;
}

IRESULT ReadConfigIrda(VK_CONFIG_IRDA* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

bool CheckConfigIrda(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_IRDA* p)
{
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_IRDA));
    // The speed 40000000 counts as valid only if the profile has fIrda40M, so a record moved to a
    // model without it falls back to the default speed. The profile is looked up only for that one
    // speed.
    const bool fValid = OneOf(p->lSpeed, {24000, 96000, 192000, 384000, 576000, 1152000, 5760000, 11520000}) ||
                        (p->lSpeed == 40000000 && models::ProfileOf(pModelSelection).fIrda40M);
    fChanged |= VKSETUP::ResetUnless(p->lSpeed, fValid, VKSTDANA_SPEED_DEFAULT);
    fChanged |= Force(p->lSpeedDummy, VKSTDANA_SPEED_DEFAULT);
    fChanged |= ResetAbove(p->eDataCode, VK_DATACODE_HEX, VK_DATACODE_HEX);
    fChanged |= ResetAbove(p->fSuppress, 1, 0);
    return fChanged;
}

void InitializeConfigI2c(VK_CONFIG_I2C* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeed = kI2cDefaultSpeed;
    p->lSpeedDummy = kI2cDefaultSpeed;
    p->eDataCode = VK_DATACODE_HEX;
    p->eI2cSimMode = VK_I2CSIMMODE_SLAVE;
    p->sSlaveAddr = 2;
}

IRESULT ReadConfigI2c(VK_CONFIG_I2C* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

bool CheckConfigI2c(VK_CONFIG_I2C* p)
{
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_I2C));
    // An unlisted speed is not rounded to its neighbour: 2500000 becomes 1000000, not 2000000.
    fChanged |= VKSETUP::ResetUnless(
        p->lSpeed, OneOf(p->lSpeed, {500000, 1000000, 2000000, 3840000, 4170000, 10000000}), kI2cDefaultSpeed);
    fChanged |= Force(p->lSpeedDummy, kI2cDefaultSpeed);
    fChanged |= ResetAbove(p->eDataCode, VK_DATACODE_HEX, VK_DATACODE_HEX);
    fChanged |= ResetAbove(p->eI2cSimMode, VK_I2CSIMMODE_MASTER, VK_I2CSIMMODE_SLAVE);
    // The flag does not change the address limit below: with the flag at 0, an address up to 1023
    // is still kept, and a stored -1 compares as 65535 and becomes 1023.
    fChanged |= ResetAbove(p->f10BitAddr, 1, 0);
    // Ten-bit addresses end at 1023; the stored value is compared unsigned.
    if (static_cast<USHORT>(p->sSlaveAddr) >= 1024)
        fChanged |= Force(p->sSlaveAddr, 1023);
    return fChanged;
}

void InitializeConfigSpi(VK_CONFIG_SPI* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeed = kSpiDefaultSpeed;
    p->lSpeedDummy = kSpiDefaultSpeed;
    p->eDataCode = VK_DATACODE_HEX;
    p->eSpiSimMode = VK_SPISIMMODE_SLAVE;
    p->eSpiCPol = VK_SPICPOL_1;
    p->eSpiCPha = VK_SPICPHA_1;
    // Integer division makes the short form 200 / 10000 = 0, the same value the check derives.
    p->lFrmEndTime = kSpiDefaultFrmEndTime;
    // The short form is derived from lFrmEndTime; storing the derived value keeps the
    // default a setup that the check leaves unchanged.
    p->cFrmEndTime = static_cast<char>(kSpiDefaultFrmEndTime / 10000);
    p->eSequence = VK_DATASEQUENCE_MSBFIRST;
}

IRESULT ReadConfigSpi(VK_CONFIG_SPI* p, const BYTE* pBuffer, DWORD dwSize)
{
    // Preset so that a stored record that does not supply this field keeps MSB first, matching the
    // default and the fallback in the check.
    p->eSequence = VK_DATASEQUENCE_MSBFIRST;
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

bool CheckConfigSpi(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_SPI* p)
{
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_SPI));
    fChanged |= ClampSpeed(p->lSpeed, VKSTDANA_SPEED_MINIMUM, MaxSpeedOf(pModelSelection));
    fChanged |= Force(p->lSpeedDummy, kSpiDefaultSpeed);
    fChanged |= ResetAbove(p->eDataCode, VK_DATACODE_HEX, VK_DATACODE_HEX);
    fChanged |= ResetAbove(p->eSpiSimMode, VK_SPISIMMODE_MASTER, VK_SPISIMMODE_SLAVE);
    // For the polarity and the phase the highest valid value is also the fallback, so 0 is kept
    // and a value above VK_SPICPOL_1 becomes VK_SPICPOL_1.
    fChanged |= ResetAbove(p->eSpiCPol, VK_SPICPOL_1, VK_SPICPOL_1);
    fChanged |= ResetAbove(p->eSpiCPha, VK_SPICPHA_1, VK_SPICPHA_1);
    // Has to precede the derivation on the next line: 250000 is first cut to 100000, which gives a
    // short form of 10, whereas the raw value would give 25. ClampSpeed serves here as a plain
    // integer clamp.
    fChanged |= ClampSpeed(p->lFrmEndTime, 0, 100000);
    fChanged |= Force(p->cFrmEndTime, static_cast<char>(p->lFrmEndTime / 10000));
    fChanged |= ResetAbove(p->eSequence, VK_DATASEQUENCE_MSBFIRST, VK_DATASEQUENCE_MSBFIRST);
    return fChanged;
}

}  // namespace TALOREN
