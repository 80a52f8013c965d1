// The interface that data captured under a setup is attributed to.
#include "VKSetupmTaloren.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {

namespace {

// Both SPI protocols share one interface, and a protocol without its own case counts as the plain
// probe.
VK_INTERFACE ProbeRule(VK_PROTOCOL eProtocol)
{
    switch (eProtocol) {
    case VK_PROTOCOL_IRDA:
        return VK_INTERFACE_IRDA;
    case VK_PROTOCOL_I2C:
        return VK_INTERFACE_I2C;
    case VK_PROTOCOL_SPI:
    case VK_PROTOCOL_HSSPI:
        return VK_INTERFACE_SPI;
    default:
        return VK_INTERFACE_PROBE;
    }
}

bool IsProbeBoard(DWORD dwExboard)
{
    return dwExboard == VK_EXBOARD_OPXB3 || dwExboard == VK_EXBOARD_OPXB3L || dwExboard == VK_EXBOARD_XB4 ||
           dwExboard == VK_EXBOARD_XB4L;
}

}  // namespace

VK_INTERFACE GetProvisionalInterface(const VK_MODELSELECTION* pModelSelection, const VK_STDSETUP* pSetup)
{
    // Without a selection there is no model to look up. With one, a null pSetup asks for the
    // model's default, and a real setup is judged by the model's rule.
    if (pModelSelection == nullptr)
        return VK_INTERFACE_UNKNOWN;
    const models::ModelProfile& profile = models::ProfileOf(pModelSelection->dwModel);
    const DWORD dwExboard = pModelSelection->dwExboard;
    if (pSetup == nullptr) {
        switch (profile.eIfDefault) {
        case models::IfDefault::V24:
            return VK_INTERFACE_V24;
        case models::IfDefault::Rs530:
            return VK_INTERFACE_RS530;
        case models::IfDefault::Probe:
            return VK_INTERFACE_PROBE;
        case models::IfDefault::ProbeOnXb4:
            // This test is narrower than IsProbeBoard: an OPXB3 board gives RS530 here, yet counts
            // as a probe board under the BoardPort rule.
            if (dwExboard == VK_EXBOARD_XB4 || dwExboard == VK_EXBOARD_XB4L)
                return VK_INTERFACE_PROBE;
            return VK_INTERFACE_RS530;
        case models::IfDefault::Unknown:
            break;
        }
        return VK_INTERFACE_UNKNOWN;
    }
    const bool fSubPort = pSetup->InterfaceSetup.ePort == VK_IFPORT_SUB;
    switch (profile.eIfRule) {
    case models::IfRule::BoardPort:
        // The port is tested first, so board and protocol matter only on the sub port. With an XB4
        // board and I2C, the sub port gives VK_INTERFACE_I2C and any other port gives V24.
        if (!fSubPort)
            return VK_INTERFACE_V24;
        if (IsProbeBoard(dwExboard))
            return ProbeRule(pSetup->ModeSetup.eProtocol);
        return VK_INTERFACE_RS530;
    case models::IfRule::Probe:
        // Port and board play no part for these models.
        return ProbeRule(pSetup->ModeSetup.eProtocol);
    case models::IfRule::Port:
        if (fSubPort)
            return VK_INTERFACE_RS530;
        return VK_INTERFACE_V24;
    case models::IfRule::Unknown:
        break;
    }
    return VK_INTERFACE_UNKNOWN;
}

}  // namespace TALOREN
