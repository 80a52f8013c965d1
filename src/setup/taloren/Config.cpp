// The counted container of the protocol configurations.
#include "VKSetupmTaloren.h"

namespace TALOREN {

// Sets up, loads and repairs the record that holds one child record per protocol, handing each
// child to its own Initialize, Read or Check function. Loading walks the children in stored order,
// so the order of the reads has to match the layout of the buffer. Checking works in place and
// reports whether the container's size, its count or a child had to change.
void InitializeConfig(const VK_MODELSELECTION* pModelSelection, VK_CONFIG* p)
{
    VKSETUP::InitializeRecord(p);
    p->nConfigs = NOF_VK_CONFIGS;
    InitializeConfigAsync(&p->Async);
    InitializeConfigSync(&p->Sync);
    InitializeConfigHdlc(pModelSelection, &p->Hdlc);
    InitializeConfigPpp(&p->Ppp);
    InitializeConfigIrda(&p->Irda);
    InitializeConfigI2c(&p->I2c);
    InitializeConfigBurst(&p->Burst);
    InitializeConfigSpi(&p->Spi);
}

// The && chain ends at the first child whose read returns false, and the walk keeps the result
// that is returned. Children after that point keep what p held before the call.
IRESULT ReadConfig(VK_CONFIG* p, const BYTE* pBuffer, DWORD dwSize)
{
    VKSETUP::ChildReader walk;
    const IRESULT iResult = VKSETUP::BeginCounted(pBuffer, dwSize, &walk);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Modbus and Profibus are counted but never read: the walk stops after Spi.
    walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigAsync(&p->Async, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigSync(&p->Sync, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigHdlc(&p->Hdlc, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigPpp(&p->Ppp, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigIrda(&p->Irda, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigI2c(&p->I2c, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigBurst(&p->Burst, b, cb); }) &&
        walk.Read([p](const BYTE* b, DWORD cb) { return ReadConfigSpi(&p->Spi, b, cb); });
    return walk.Result();
}

bool CheckConfig(const VK_MODELSELECTION* pModelSelection, VK_CONFIG* p)
{
    bool fChanged = VKSETUP::Force(p->dwSize, sizeof(VK_CONFIG));
    fChanged |= VKSETUP::Force(p->nConfigs, NOF_VK_CONFIGS);
    // The |= evaluates its right side even when fChanged is already true, so one pass repairs each
    // child; || would skip the rest after the first change.
    fChanged |= CheckConfigAsync(pModelSelection, &p->Async);
    fChanged |= CheckConfigSync(pModelSelection, &p->Sync);
    fChanged |= CheckConfigHdlc(pModelSelection, &p->Hdlc);
    fChanged |= CheckConfigPpp(pModelSelection, &p->Ppp);
    fChanged |= CheckConfigIrda(pModelSelection, &p->Irda);
    fChanged |= CheckConfigI2c(&p->I2c);
    fChanged |= CheckConfigBurst(&p->Burst);
    fChanged |= CheckConfigSpi(pModelSelection, &p->Spi);
    return fChanged;
}

}  // namespace TALOREN
