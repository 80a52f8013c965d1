// Analyzer identities for the simulator (the model answers of a few analyzers of the family)
// and scripted behaviour of the connection steps: silence at a chosen step, refusals, the
// firmware loader. Everything here only installs handlers and options; the protocol work
// stays with the simulator thread.
#ifndef VKSIM_SIMIDENTITY_H
#define VKSIM_SIMIDENTITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "Simulator.h"

namespace vksim {

// Item records of the V2 model answer.
std::vector<ModelItem> KappaModelItems();       // KAPPA1 with the standard interface, 2.00
std::vector<ModelItem> TorraEarlyModelItems();  // TORRA2 reporting TORRA3 STD, firmware 1.00, board 0x23
std::vector<ModelItem> LanBoardModelItems();    // KAPPA1 with the gigabit LAN board XB7G, 3.10, 100 Mbit/s
std::vector<ModelItem> DunaCanModelItems();     // DUNA3 CAN: model only, no board items

// The model text line of a first-generation analyzer (what follows "T0").
std::string OskcModelLine(const char* pszVersion = "1.20");

// Ready-made options: a first-generation VK-OSKC, optionally one that accepts "@X".
SimOptions V1OskcOptions(bool fSwitchable = false, const char* pszVersion = "1.20");
SimOptions V2Options(std::vector<ModelItem> items);

// The connection steps whose answer can be withheld.
enum class Step {
    Probe,       // echo request (V2) or the probe's command line (V1)
    V1Switch,    // "@X"
    V1Model,     // "T0"
    V1Quit,      // "Q"
    Loader,      // firmware loader frame
    NormalMode,  // normal-mode loader frame
    Sense,       // '1'
    Model,       // '4'
    Register,    // '3'
    Disconnect,  // '0'
};

// The analyzer receives what is sent at the step and answers nothing.
void SilenceAt(Simulator& sim, Step step);

// Answers to the loader frames (type 0x18): loaderReply to "VESKORA FW2LOADER" and
// normalReply to "VESKORA NORMAL"; -1 leaves that one unanswered.
void SetLoaderAnswers(Simulator& sim, int loaderReply, int normalReply);

// A V1 analyzer that refuses "Q" with a negative acknowledge.
void RefuseV1Quit(Simulator& sim);

// Index of the first recorded V2 data request with the operation character, from `from` on.
long FindRequest(const std::vector<RecordedFrame>& frames, std::uint8_t op, std::size_t from = 0);

}  // namespace vksim

#endif
