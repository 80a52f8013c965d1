/*
 * Decides which functions and protocols a device model may use. ProfileOf looks the model up in a
 * constant table and yields its top speed, initial protocol and rule classes, with a fallback for
 * models not listed. RuleFunction and RuleProtocol turn such a class into a ruling that accepts,
 * rejects or replaces a value. NormalizeFunction and NormalizeProtocol instead return a value to
 * use at once. Both protocol paths ask StoresFieldbusProtocol before they consult the rule class.
 * The tables never change, so the calls may come in any order.
 */
#include "setup/taloren/ModeSetupModels.h"

#include <initializer_list>

namespace TALOREN {
namespace models {

namespace {

using FR = FunctionRule;
using PR = ProtocolRule;
using ID = IfDefault;
using IR = IfRule;

// GetMaximumSpeedValue hands these figures out unchanged as a model's top speed.
constexpr int32_t k2M5 = 2500000;
constexpr int32_t k10M = 10000000;
// The name is rounded: the value is 15440000, not 15000000. The same goes for k20M, which is
// 20480000.
constexpr int32_t k15M = 15440000;
constexpr int32_t k5M = 5000000;
constexpr int32_t k20M = 20480000;
constexpr int32_t k100M = 100000000;
constexpr int32_t k120M = 120000000;
constexpr int32_t k40M = 40000000;

constexpr VK_PROTOCOL A = VK_PROTOCOL_ASYNC;
constexpr VK_PROTOCOL H = VK_PROTOCOL_HSHDLC;
// Rows with U as initial protocol also have Unknown in both interface columns and Other in both
// rule columns. InitializeModeSetup thus gives these models an unknown protocol, although
// RuleProtocol still accepts real ones for them.
constexpr VK_PROTOCOL U = VK_PROTOCOL_UNKNOWN;

// clang-format off
//                      model                     speed  function     protocol    init if default     if rule       hs     kcore  khsfn  hdlc6  irda40
constexpr ModelProfile kProfiles[] = {
    {VK_MODEL_DUNA1,          k2M5, FR::Duna1,      PR::AsyncPpp, A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_DUNA2,          k10M, FR::Duna2,      PR::Other,    A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_DUNA3,          k15M, FR::Other,      PR::Other,    A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_DUNA4,          k40M, FR::Other,      PR::Other,    A, ID::V24,        IR::BoardPort, false, false, false, false, true},
    {VK_MODEL_DUNA3HDLC,      k100M, FR::Restricted, PR::HsHdlc,  H, ID::Rs530,      IR::Port,      true,  false, false, false, false},
    {VK_MODEL_DUNA4HDLC,      k100M, FR::Restricted, PR::HsHdlc,  H, ID::Rs530,      IR::Port,      true,  false, false, false, true},
    {VK_MODEL_DRAVAP,         k2M5, FR::Restricted, PR::AsyncPpp, A, ID::V24,        IR::Port,      false, false, false, false, false},
    {VK_MODEL_DRAVAL,         k2M5, FR::Restricted, PR::AsyncPpp, A, ID::V24,        IR::Port,      false, false, false, false, false},
    {VK_MODEL_TORRA1_STD,     k5M,  FR::Duna1,      PR::AsyncPpp, A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_TORRA2_STD,     k10M, FR::Duna2,      PR::Other,    A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_TORRA3_STD,     k20M, FR::Other,      PR::Ttl,      A, ID::V24,        IR::BoardPort, false, false, false, false, false},
    {VK_MODEL_TORRA3_HSHDLC,  k100M, FR::Restricted, PR::HsTtl,   H, ID::ProbeOnXb4, IR::BoardPort, true,  false, false, false, false},
    {VK_MODEL_LUMO1,          k5M,  FR::Restricted, PR::AsyncPpp, A, ID::V24,        IR::Port,      false, false, false, false, false},
    {VK_MODEL_LUMO2,          k10M, FR::Restricted, PR::Std4,     A, ID::V24,        IR::Port,      false, false, false, false, false},
    {VK_MODEL_TORRA1R_STD,    k5M,  FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA1R_TTL,    k5M,  FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA1R_STDX,   k5M,  FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA2R_STD,    k10M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA2R_TTL,    k10M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA2R_STDX,   k10M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_STD,    k20M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_TTL,    k20M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_STDX,   k20M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_HSCOMMS, k100M, FR::Other,    PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_HSCOMMT, k100M, FR::Other,    PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_TORRA3R_HSCOMMX, k100M, FR::Other,    PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA1_STD,     k40M, FR::Other,      PR::Std4,     A, ID::V24,        IR::Port,      false, true,  false, true,  true},
    {VK_MODEL_KAPPA1_TTL,     k40M, FR::Other,      PR::Ttl,      A, ID::Probe,      IR::Probe,     false, true,  false, true,  true},
    {VK_MODEL_KAPPA1_HSHDLC,  k40M, FR::Restricted, PR::HsHdlc,   H, ID::Rs530,      IR::Port,      true,  true,  true,  false, true},
    {VK_MODEL_KAPPA1_HSTTL,   k40M, FR::Restricted, PR::HsTtl,    H, ID::Probe,      IR::Probe,     true,  true,  true,  false, true},
    {VK_MODEL_KAPPA2_STD,     k40M, FR::Other,      PR::Std4,     A, ID::V24,        IR::Port,      false, true,  false, true,  true},
    {VK_MODEL_KAPPA2_TTL,     k40M, FR::Other,      PR::Ttl,      A, ID::Probe,      IR::Probe,     false, true,  false, true,  true},
    {VK_MODEL_KAPPA2_HSHDLC,  k120M, FR::Restricted, PR::HsHdlc,  H, ID::Rs530,      IR::Port,      true,  true,  true,  false, true},
    {VK_MODEL_KAPPA2_HSTTL,   k120M, FR::Restricted, PR::HsTtl,   H, ID::Probe,      IR::Probe,     true,  true,  true,  false, true},
    {VK_MODEL_KAPPA2_HSCOMMS, k120M, FR::Other,     PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA2_HSCOMMT, k120M, FR::Other,     PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA2A_HSHDLC, k120M, FR::Other,     PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA2A_HSTTL,  k120M, FR::Other,     PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA2A_HSCOMMS, k120M, FR::Other,    PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
    {VK_MODEL_KAPPA2A_HSCOMMT, k120M, FR::Other,    PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false},
};
// Used for any model without a row. Its Other rules mean that an unlisted model is not refused as
// such; only a missing selection is.
constexpr ModelProfile kDefault =
    {VK_MODEL_UNKNOWN,        k40M, FR::Other,      PR::Other,    U, ID::Unknown,    IR::Unknown,   false, false, false, false, false};
// clang-format on

bool In(int v, std::initializer_list<int> set)
{
    // Values are compared as int, so callers must widen their byte-sized codes in the same way as
    // the enumerators before asking.
    for (int x : set) {
        if (x == v)
            return true;
    }
    return false;
}

constexpr Ruling kAccept = {Verdict::Accept, 0};
// The zero is only a filler, since a plain acceptance or rejection has no replacement to offer.
constexpr Ruling kReject = {Verdict::Reject, 0};
constexpr Ruling Replace(char c) { return {Verdict::Replace, c}; }
// Differs from Replace in the verdict alone, and it is up to the receiver of the ruling to tell
// them apart. RuleProtocol uses it solely to switch between a protocol and its HS counterpart,
// such as HSHDLC and HDLC.
constexpr Ruling Always(char c) { return {Verdict::ReplaceAlways, c}; }

}  // namespace

// The whole model number has to match, so a number that differs from a row in a single bit gets
// kDefault. The reference points to constant data and stays valid.
const ModelProfile& ProfileOf(DWORD dwModel)
{
    for (const ModelProfile& p : kProfiles) {
        if (p.dwModel == dwModel)
            return p;
    }
    return kDefault;
}

Ruling RuleFunction(const VK_MODELSELECTION* pModelSelection, VK_FUNCTION eFunction)
{
    // Without a model nothing can be judged, so even a valid function is rejected.
    if (IsNoModel(pModelSelection))
        return kReject;
    // The code is widened with its sign: a stored byte of 0xFF is compared as -1, not as 255.
    const int f = static_cast<signed char>(eFunction);
    switch (ProfileOf(pModelSelection).eFunctionRule) {
    case FR::Duna1:
        if (In(f, {VK_FUNCTION_ONLINE, VK_FUNCTION_DELAY, VK_FUNCTION_BERT, VK_FUNCTION_MANUAL, VK_FUNCTION_FLOW,
                   VK_FUNCTION_ECHO}))
            return kAccept;
        // Functions this class lacks are mapped to the nearest one it has. POLLING, for instance,
        // becomes MANUAL on VK_MODEL_DUNA1, while VK_MODEL_DUNA2 accepts it unchanged.
        if (In(f, {VK_FUNCTION_BUFSIM, VK_FUNCTION_PROGRAM, VK_FUNCTION_POLLING}))
            return Replace(VK_FUNCTION_MANUAL);
        if (f == VK_FUNCTION_TREND)
            return Replace(VK_FUNCTION_ONLINE);
        return kReject;
    // POLLING is accepted here in addition to the Duna1 list. TREND appears in neither list of
    // this class and is rejected.
    case FR::Duna2:
        if (In(f, {VK_FUNCTION_ONLINE, VK_FUNCTION_DELAY, VK_FUNCTION_BERT, VK_FUNCTION_MANUAL, VK_FUNCTION_FLOW,
                   VK_FUNCTION_ECHO, VK_FUNCTION_POLLING}))
            return kAccept;
        if (In(f, {VK_FUNCTION_BUFSIM, VK_FUNCTION_PROGRAM}))
            return Replace(VK_FUNCTION_MANUAL);
        return kReject;
    // Two functions remain, and the others are split between them: DELAY and TREND turn into
    // ONLINE, the rest into MANUAL.
    case FR::Restricted:
        if (In(f, {VK_FUNCTION_ONLINE, VK_FUNCTION_MANUAL}))
            return kAccept;
        if (In(f, {VK_FUNCTION_DELAY, VK_FUNCTION_TREND}))
            return Replace(VK_FUNCTION_ONLINE);
        if (In(f, {VK_FUNCTION_BUFSIM, VK_FUNCTION_PROGRAM, VK_FUNCTION_FLOW, VK_FUNCTION_ECHO, VK_FUNCTION_POLLING}))
            return Replace(VK_FUNCTION_MANUAL);
        return kReject;
    case FR::Other:
        break;
    }
    // This serves the Other class. It relies on the function codes from ONLINE to POLLING being
    // contiguous, so a new function outside that range would be rejected.
    return (f >= VK_FUNCTION_ONLINE && f <= VK_FUNCTION_POLLING) ? kAccept : kReject;
}

bool StoresFieldbusProtocol(DWORD dwModel, int eProtocol)
{
    // The masks cut the model number at two depths. For a number such as 0x00031234 the family is
    // 0x00030000 and the base further down is 0x00031200, so the lowest byte, 0x34, plays no part
    // in either test.
    const DWORD family = dwModel & 0x000F0000u;
    const bool fKappaOrMirra = family == VK_MODEL_G_KAPPA || family == VK_MODEL_G_MIRRA;
    if (eProtocol == VK_PROTOCOL_PROFIBUS)
        return fKappaOrMirra;
    if (eProtocol != VK_PROTOCOL_MODBUS)
        return false;
    // MODBUS reaches further than PROFIBUS: besides the two families, two TORRA bases qualify, and
    // these need the finer mask because the family alone would take in other TORRA models.
    const DWORD base = dwModel & 0x000FFF00u;
    return fKappaOrMirra || base == VK_MODEL_TORRA3R || base == VK_MODEL_TORRA3XR;
}

Ruling RuleProtocol(const VK_MODELSELECTION* pModelSelection, VK_PROTOCOL eProtocol)
{
    if (IsNoModel(pModelSelection))
        return kReject;
    const int p = static_cast<signed char>(eProtocol);
    // This must precede the switch. No rule class names the fieldbus protocols, so they depend on
    // being accepted here.
    if (StoresFieldbusProtocol(pModelSelection->dwModel, p))
        return kAccept;
    // Assumes that the codes between ASYNC and BURST all belong to protocols the Ttl and Other
    // classes may use. A protocol inserted between them would be accepted there without further
    // change.
    const bool fAsyncToBurst = p >= VK_PROTOCOL_ASYNC && p <= VK_PROTOCOL_BURST;
    switch (ProfileOf(pModelSelection).eProtocolRule) {
    case PR::AsyncPpp:
        if (In(p, {VK_PROTOCOL_ASYNC, VK_PROTOCOL_PPP}))
            return kAccept;
        if (In(p, {VK_PROTOCOL_SYNC, VK_PROTOCOL_HDLC, VK_PROTOCOL_IRDA, VK_PROTOCOL_I2C, VK_PROTOCOL_BURST,
                   VK_PROTOCOL_SPI, VK_PROTOCOL_HSSPI}))
            return Replace(VK_PROTOCOL_ASYNC);
        return kReject;
    // HDLC is accepted as it stands, whereas NormalizeProtocol turns it into HSHDLC for this
    // class. The two functions are therefore not interchangeable.
    case PR::HsHdlc:
        if (In(p, {VK_PROTOCOL_HSHDLC, VK_PROTOCOL_HDLC}))
            return kAccept;
        if (In(p, {VK_PROTOCOL_ASYNC, VK_PROTOCOL_SYNC, VK_PROTOCOL_PPP, VK_PROTOCOL_IRDA, VK_PROTOCOL_I2C,
                   VK_PROTOCOL_BURST, VK_PROTOCOL_SPI, VK_PROTOCOL_HSSPI}))
            return Replace(VK_PROTOCOL_HSHDLC);
        return kReject;
    case PR::Ttl:
        if (fAsyncToBurst || p == VK_PROTOCOL_SPI)
            return kAccept;
        // This class has the ordinary forms of HDLC and SPI, so a request for an HS form is sent
        // to its ordinary counterpart.
        if (p == VK_PROTOCOL_HSHDLC)
            return Always(VK_PROTOCOL_HDLC);
        if (p == VK_PROTOCOL_HSSPI)
            return Always(VK_PROTOCOL_SPI);
        return kReject;
    // The mirror image of Ttl: HDLC and SPI go to their HS counterparts, and the other listed
    // protocols, having none, fall back to HSHDLC.
    case PR::HsTtl:
        if (In(p, {VK_PROTOCOL_HSHDLC, VK_PROTOCOL_HSSPI}))
            return kAccept;
        if (In(p, {VK_PROTOCOL_ASYNC, VK_PROTOCOL_SYNC, VK_PROTOCOL_PPP, VK_PROTOCOL_IRDA, VK_PROTOCOL_I2C,
                   VK_PROTOCOL_BURST}))
            return Replace(VK_PROTOCOL_HSHDLC);
        if (p == VK_PROTOCOL_HDLC)
            return Always(VK_PROTOCOL_HSHDLC);
        if (p == VK_PROTOCOL_SPI)
            return Always(VK_PROTOCOL_HSSPI);
        return kReject;
    case PR::Std4:
        if (In(p, {VK_PROTOCOL_ASYNC, VK_PROTOCOL_SYNC, VK_PROTOCOL_HDLC, VK_PROTOCOL_PPP}))
            return kAccept;
        // HSSPI goes to ASYNC here and not to SPI, because this class does not have SPI either.
        if (In(p, {VK_PROTOCOL_IRDA, VK_PROTOCOL_I2C, VK_PROTOCOL_BURST, VK_PROTOCOL_SPI, VK_PROTOCOL_HSSPI}))
            return Replace(VK_PROTOCOL_ASYNC);
        if (p == VK_PROTOCOL_HSHDLC)
            return Always(VK_PROTOCOL_HDLC);
        return kReject;
    case PR::Other:
        break;
    }
    // Reached by the Other class only, which includes models without a row. LAN is accepted in
    // addition to the common range.
    if (fAsyncToBurst || p == VK_PROTOCOL_LAN)
        return kAccept;
    if (In(p, {VK_PROTOCOL_SPI, VK_PROTOCOL_HSSPI}))
        return Replace(VK_PROTOCOL_ASYNC);
    if (p == VK_PROTOCOL_HSHDLC)
        return Always(VK_PROTOCOL_HDLC);
    return kReject;
}

VK_FUNCTION NormalizeFunction(const VK_MODELSELECTION* pModelSelection, VK_FUNCTION eFunction)
{
    if (IsNoModel(pModelSelection))
        return VK_FUNCTION_UNKNOWN;
    // Widened without sign, unlike in RuleFunction: 0xFF becomes 255 and is caught by the upper
    // limit at the end instead of slipping below it as -1.
    const unsigned f = static_cast<BYTE>(eFunction);
    // The flag is set for the HSHDLC and HSTTL rows of KAPPA1 and KAPPA2. They keep only ONLINE
    // and MANUAL; codes from BUFSIM to POLLING become MANUAL and what is left becomes ONLINE.
    if (ProfileOf(pModelSelection).fKappaHsFunction) {
        if (f == VK_FUNCTION_ONLINE || f == VK_FUNCTION_MANUAL)
            return eFunction;
        if (f >= VK_FUNCTION_BUFSIM && f <= VK_FUNCTION_POLLING)
            return VK_FUNCTION_MANUAL;
        return VK_FUNCTION_ONLINE;
    }
    // Codes 0 to 9 pass and 10 or more become ONLINE. The rule class is not consulted, so a model
    // with the Restricted class but without the flag keeps functions that RuleFunction would
    // replace.
    return f >= 10 ? static_cast<VK_FUNCTION>(VK_FUNCTION_ONLINE) : eFunction;
}

VK_PROTOCOL NormalizeProtocol(const VK_MODELSELECTION* pModelSelection, VK_PROTOCOL eProtocol)
{
    if (IsNoModel(pModelSelection))
        return VK_PROTOCOL_UNKNOWN;
    const int p = static_cast<signed char>(eProtocol);
    // Has to come first for the same reason as in RuleProtocol: the switch would turn a valid
    // fieldbus protocol into one of the class's own.
    if (StoresFieldbusProtocol(pModelSelection->dwModel, p))
        return eProtocol;
    const bool fAsyncToBurst = p >= VK_PROTOCOL_ASYNC && p <= VK_PROTOCOL_BURST;
    switch (ProfileOf(pModelSelection).eProtocolRule) {
    case PR::AsyncPpp:
        return In(p, {VK_PROTOCOL_ASYNC, VK_PROTOCOL_PPP}) ? eProtocol : static_cast<VK_PROTOCOL>(VK_PROTOCOL_ASYNC);
    case PR::HsHdlc:
        // The input does not matter here: this class has a single normalized protocol.
        return VK_PROTOCOL_HSHDLC;
    // HS forms keep their kind, so HSSPI becomes SPI; anything else unsuitable becomes ASYNC.
    case PR::Ttl:
        if (fAsyncToBurst || p == VK_PROTOCOL_SPI)
            return eProtocol;
        if (p == VK_PROTOCOL_HSHDLC)
            return VK_PROTOCOL_HDLC;
        if (p == VK_PROTOCOL_HSSPI)
            return VK_PROTOCOL_SPI;
        return VK_PROTOCOL_ASYNC;
    case PR::HsTtl:
        if (In(p, {VK_PROTOCOL_HSHDLC, VK_PROTOCOL_HSSPI}))
            return eProtocol;
        // SPI needs its own line to stay an SPI protocol. HDLC does not, since the fallback below
        // is already its HS counterpart.
        if (p == VK_PROTOCOL_SPI)
            return VK_PROTOCOL_HSSPI;
        return VK_PROTOCOL_HSHDLC;
    case PR::Std4:
        // A range test stands in for the list of four in RuleProtocol. The two agree only as long
        // as SYNC and HDLC are the sole codes between ASYNC and PPP.
        if (p >= VK_PROTOCOL_ASYNC && p <= VK_PROTOCOL_PPP)
            return eProtocol;
        return static_cast<VK_PROTOCOL>(p == VK_PROTOCOL_HSHDLC ? VK_PROTOCOL_HDLC : VK_PROTOCOL_ASYNC);
    case PR::Other:
        break;
    }
    if (fAsyncToBurst)
        return eProtocol;
    // Reached by the Other class only. HSHDLC keeps its kind as HDLC; SPI and HSSPI become ASYNC,
    // as the replacements in RuleProtocol do.
    return static_cast<VK_PROTOCOL>(p == VK_PROTOCOL_HSHDLC ? VK_PROTOCOL_HDLC : VK_PROTOCOL_ASYNC);
}

}  // namespace models
}  // namespace TALOREN
