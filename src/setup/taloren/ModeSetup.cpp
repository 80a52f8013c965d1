/*
 * Fills the mode setup with defaults, taking the initial protocol from the model's profile, and
 * reads it back from stored bytes.
 */
#include "VKSetupmTaloren.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {

void InitializeModeSetup(const VK_MODELSELECTION* pModelSelection, VK_MODESETUP* pModeSetup)
{
    VKSETUP::InitializeRecord(pModeSetup);
    pModeSetup->eFunction = VK_FUNCTION_ONLINE;
    // The test for a missing model comes first, as ProfileOf needs a real selection.
    pModeSetup->eProtocol = models::IsNoModel(pModelSelection) ? static_cast<VK_PROTOCOL>(VK_PROTOCOL_UNKNOWN)
                                                               : models::ProfileOf(pModelSelection).eInitProtocol;
}

IRESULT ReadModeSetup(VK_MODESETUP* pModeSetup, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(pModeSetup, pBuffer, dwSize);
}

void SetModeSetupStructDefault(VK_MODESETUP* pDist)
{
    VKSETUP::InitializeRecord(pDist);
    pDist->eFunction = VK_FUNCTION_UNKNOWN;
    pDist->eProtocol = VK_PROTOCOL_UNKNOWN;
}

DWORD SetModeSetupStruct(VK_MODESETUP* pDist, const BYTE* pBuffer, DWORD dwCount)
{
    SetModeSetupStructDefault(pDist);
    // On failure the result is 0; on success it is the size stored at the start of the record.
    if (IRESULT_FAILED(VKSETUP::ReadLeaf(pDist, pBuffer, dwCount)))
        return 0;
    return ReadPackedDWord(pBuffer);
}

int32_t GetMaximumSpeedValue(DWORD dwModel, DWORD /*dwProtocol*/) { return models::ProfileOf(dwModel).lMaxSpeed; }

}  // namespace TALOREN
