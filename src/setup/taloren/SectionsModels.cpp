// Profile table of the model rules that the trigger and miscellaneous checks apply.
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {
namespace sectionrules {

namespace {

using F = FactorRule;
using A = ActionRule;

// Entries are positional and follow the member order of SectionProfile. The last two values are
// the printer choice and the fixed buzzer; both are bool, so swapping them would compile
// unnoticed.
constexpr SectionProfile kProfiles[] = {
    {VK_MODEL_DUNA1, F::Other, A::Other, true, false},
    {VK_MODEL_DUNA2, F::Other, A::Other, true, false},
    {VK_MODEL_DUNA3, F::Other, A::Other, true, false},
    {VK_MODEL_DUNA4, F::Other, A::Other, true, false},
    {VK_MODEL_DUNA3HDLC, F::HdlcFixed, A::StopOnly, true, false},
    {VK_MODEL_DUNA4HDLC, F::HdlcFixed, A::StopOnly, true, false},
    {VK_MODEL_DRAVAP, F::NoExternal, A::Drava, false, false},
    {VK_MODEL_DRAVAL, F::NoExternal, A::Drava, false, false},
    {VK_MODEL_TORRA1_STD, F::NoExternal, A::Std, true, true},
    {VK_MODEL_TORRA2_STD, F::NoExternal, A::Std, true, true},
    {VK_MODEL_TORRA3_STD, F::NoExternal, A::Std, true, true},
    {VK_MODEL_TORRA3_HSHDLC, F::HsFixed, A::StopOnly, true, true},
    {VK_MODEL_LUMO1, F::NoExternal, A::Lumo, false, false},
    {VK_MODEL_LUMO2, F::NoExternal, A::Lumo, false, false},
    {VK_MODEL_KAPPA1_STD, F::NoExternal, A::Std, false, true},
    {VK_MODEL_KAPPA1_TTL, F::NoExternal, A::Std, false, true},
    {VK_MODEL_KAPPA1_HSHDLC, F::HsFixed, A::StopOnly, false, true},
    {VK_MODEL_KAPPA1_HSTTL, F::HsFixed, A::StopOnly, false, true},
    {VK_MODEL_KAPPA2_STD, F::NoExternal, A::Std, false, true},
    {VK_MODEL_KAPPA2_TTL, F::NoExternal, A::Std, false, true},
    {VK_MODEL_KAPPA2_HSHDLC, F::HsFixed, A::StopOnly, false, true},
    {VK_MODEL_KAPPA2_HSTTL, F::HsFixed, A::StopOnly, false, true},
};

// Differs from the plain DUNA rows only in offering no printer choice.
constexpr SectionProfile kDefaultProfile = {VK_MODEL_UNKNOWN, F::Other, A::Other, false, false};

}  // namespace

// The result refers to a constant with static lifetime, so callers may hold on to it and need no
// null check.
const SectionProfile& SectionProfileOf(const VK_MODELSELECTION* pModelSelection)
{
    // The null test must stand first, since the second operand reads through the pointer.
    if (pModelSelection == nullptr || pModelSelection->dwModel == VK_MODEL_UNKNOWN)
        return kDefaultProfile;
    for (const SectionProfile& p : kProfiles) {
        if (p.dwModel == pModelSelection->dwModel)
            return p;
    }
    // A model without a row ends here silently, so a new model needs an entry above to get any
    // other rules.
    return kDefaultProfile;
}

}  // namespace sectionrules
}  // namespace TALOREN
