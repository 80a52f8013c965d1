// The model sets that the function-option and section checks name.
#ifndef VK_SETUP_TALOREN_SECTIONSRULES_H
#define VK_SETUP_TALOREN_SECTIONSRULES_H

#include <initializer_list>

#include "VKSetupSection.h"

namespace TALOREN {
namespace sectionrules {

inline DWORD ModelOf(const VK_MODELSELECTION* pModelSelection) {
    return pModelSelection != nullptr ? pModelSelection->dwModel : VK_MODEL_UNKNOWN;
}

inline bool IsOneOf(DWORD dwModel, std::initializer_list<DWORD> models) {
    for (DWORD m : models) {
        if (m == dwModel) return true;
    }
    return false;
}

inline bool IsHighSpeedModel(DWORD dwModel) {
    return IsOneOf(dwModel, {VK_MODEL_DUNA3HDLC, VK_MODEL_DUNA4HDLC, VK_MODEL_TORRA3_HSHDLC, VK_MODEL_KAPPA1_HSHDLC,
                             VK_MODEL_KAPPA1_HSTTL, VK_MODEL_KAPPA2_HSHDLC, VK_MODEL_KAPPA2_HSTTL});
}

inline bool IsKappaCoreModel(DWORD dwModel) {
    return IsOneOf(dwModel, {VK_MODEL_KAPPA1_STD, VK_MODEL_KAPPA1_TTL, VK_MODEL_KAPPA1_HSHDLC, VK_MODEL_KAPPA1_HSTTL,
                             VK_MODEL_KAPPA2_STD, VK_MODEL_KAPPA2_TTL, VK_MODEL_KAPPA2_HSHDLC, VK_MODEL_KAPPA2_HSTTL});
}

}  // namespace sectionrules
}  // namespace TALOREN

#endif
