// Per-model rules of the function-option and section checks: the high-speed and KAPPA core
// sets come from the model profiles of the standard setup, the rules that only these sections
// know from a profile table of their own.
#ifndef VK_SETUP_TALOREN_SECTIONSRULES_H
#define VK_SETUP_TALOREN_SECTIONSRULES_H

#include "VKSetupSection.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {
namespace sectionrules {

// Which trigger factors a model fixes or refuses.
enum class FactorRule : BYTE {
    Other,       // above EXTERNAL -> ERROR
    HdlcFixed,   // triggers 0 and 1 CHARACTER, trigger 2 ERROR
    NoExternal,  // EXTERNAL or above -> ERROR, no sequence
    HsFixed      // triggers 0 and 1 CHARACTER, 2 ERROR, 3 EXTERNAL
};

// Which trigger actions a model offers.
enum class ActionRule : BYTE {
    Other,     // BUZZER ... SEND, else BUZZER
    StopOnly,  // STOP
    Drava,     // STOP, TIMER ... SEND, else STOP
    Std,       // BUZZER ... TRGOUT, else BUZZER
    Lumo       // STOP, TIMER ... LEDOUT, else STOP
};

struct SectionProfile {
    DWORD dwModel;
    FactorRule eFactorRule;
    ActionRule eActionRule;
    bool fStdPrinter;   // offers the printer choice
    bool fFixedBuzzer;  // buzzer always on, printer port defaults to AUX
};

// The profile of the selected model; the default profile for models the rules do not name
// and for no model.
const SectionProfile& SectionProfileOf(const VK_MODELSELECTION* pModelSelection);

inline bool IsHighSpeedModel(const VK_MODELSELECTION* pModelSelection)
{
    return models::ProfileOf(pModelSelection).fHighSpeed;
}

inline bool IsKappaCoreModel(const VK_MODELSELECTION* pModelSelection)
{
    return models::ProfileOf(pModelSelection).fKappaCore;
}

}  // namespace sectionrules
}  // namespace TALOREN

#endif
