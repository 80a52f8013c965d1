// Per-model profile of the standard setup: line speed limit, the rules for function and
// protocol at read time and in the consistency pass, configuration defaults and the
// provisional interface. One record per named model; every other model gets the default.
#ifndef VK_SETUP_TALOREN_MODESETUPMODELS_H
#define VK_SETUP_TALOREN_MODESETUPMODELS_H

#include "VKSetupmTalorenConfig.h"

namespace TALOREN {
namespace models {

enum class FunctionRule : BYTE {
    Other,      // ONLINE ... POLLING
    Duna1,      // DUNA1, TORRA1_STD
    Duna2,      // DUNA2, TORRA2_STD
    Restricted  // high-speed models, DRAVA converters, LUMO
};

enum class ProtocolRule : BYTE {
    Other,     // ASYNC ... BURST, LAN
    AsyncPpp,  // DUNA1, DRAVAP, DRAVAL, TORRA1_STD, LUMO1
    HsHdlc,    // high-speed HDLC models
    Ttl,       // TORRA3_STD, KAPPA1_TTL, KAPPA2_TTL
    HsTtl,     // TORRA3_HSHDLC, KAPPA1_HSTTL, KAPPA2_HSTTL
    Std4       // LUMO2, KAPPA1_STD, KAPPA2_STD
};

// Interface without a setup.
enum class IfDefault : BYTE { Unknown, V24, Rs530, Probe, ProbeOnXb4 };

// Interface with a setup.
enum class IfRule : BYTE {
    Unknown,
    BoardPort,  // sub port: probe rule on option boards OPXB3(L)/XB4(L), else RS530; main port V24
    Probe,      // probe rule
    Port        // sub port RS530, main port V24
};

struct ModelProfile {
    DWORD dwModel;
    int32_t lMaxSpeed;
    FunctionRule eFunctionRule;
    ProtocolRule eProtocolRule;
    VK_PROTOCOL eInitProtocol;
    IfDefault eIfDefault;
    IfRule eIfRule;
    bool fHighSpeed;
    bool fKappaCore;
    bool fKappaHsFunction;  // function normalization of the KAPPA high-speed variants
    bool fHdlcAllFormats;   // HDLC accepts all six data formats
    bool fIrda40M;          // IrDA at 4 Mbit/s
};

// The profile of dwModel; the default profile for models the rules do not name.
const ModelProfile& ProfileOf(DWORD dwModel);

// A null selection or model 0.
inline bool IsNoModel(const VK_MODELSELECTION* pModelSelection)
{
    return pModelSelection == nullptr || pModelSelection->dwModel == VK_MODEL_UNKNOWN;
}

inline const ModelProfile& ProfileOf(const VK_MODELSELECTION* pModelSelection)
{
    return ProfileOf(pModelSelection != nullptr ? pModelSelection->dwModel : VK_MODEL_UNKNOWN);
}

enum class Verdict : BYTE { Accept, Replace, ReplaceAlways, Reject };

struct Ruling {
    Verdict eVerdict;
    char cValue;  // the replacement
};

// MODBUS and PROFIBUS on the models whose interfaces carry them: KAPPA, MIRRA/PELLA, and for
// MODBUS also TORRA3R/TORRA3XR. The simple API lets an application set exactly these, so the
// reader and the consistency pass keep them instead of refusing the setup that results.
bool StoresFieldbusProtocol(DWORD dwModel, int eProtocol);

// Read-time rules; a null or unknown model rejects every value.
Ruling RuleFunction(const VK_MODELSELECTION* pModelSelection, VK_FUNCTION eFunction);
Ruling RuleProtocol(const VK_MODELSELECTION* pModelSelection, VK_PROTOCOL eProtocol);

// Normalized values of the consistency pass.
VK_FUNCTION NormalizeFunction(const VK_MODELSELECTION* pModelSelection, VK_FUNCTION eFunction);
VK_PROTOCOL NormalizeProtocol(const VK_MODELSELECTION* pModelSelection, VK_PROTOCOL eProtocol);

}  // namespace models
}  // namespace TALOREN

#endif
