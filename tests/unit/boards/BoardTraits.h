// The three LAN-board layouts behind one interface, for the tests that hold for every board.
#pragma once

#include "NemoraSetup.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"

namespace boards_test {

/* Runs every record check of a read or initialized setup; true when any check changed a field. */
template <class S, class Fn>
bool CheckCommonRecords(S* s, Fn checkFactor)
{
    // The result is gathered with |=, which always evaluates its right side, so each check runs
    // and may correct its record even after an earlier one has reported a change. An || with the
    // call on its right would stop at the first change.
    bool changed = false;
    // The check functions are called without a namespace. Their arguments depend on S, so
    // argument-dependent lookup at instantiation picks the overload from the namespace of the
    // board's own record type.
    for (auto& f : s->Config.Lan.Filter.Filter)
        changed |= CheckCaptureFilter(&f);
    changed |= CheckFuncOptionPoe(&s->FuncOption.Poe);
    changed |= CheckFuncOptionTrend(&s->FuncOption.Trend);
    changed |= CheckFuncOptionPing(&s->FuncOption.Ping);
    // The index goes to checkFactor as well, because the gigabit board's factor check needs to
    // know which trigger it is looking at.
    for (unsigned i = 0; i < 4; ++i) {
        changed |= checkFactor(&s->TriggerSet.Trigger[i].Factor, i);
        changed |= CheckTrgActionSetup(&s->TriggerSet.Trigger[i].Action);
    }
    for (auto& t : s->TriggerSet.Timer)
        changed |= CheckTimerSetup(&t);
    for (auto& c : s->TriggerSet.Counter)
        changed |= CheckCounterSetup(&c);
    changed |= CheckIfOptionNemora(&s->InterfaceOption.Lan);
    changed |= CheckCaptureBufSetup(&s->CaptureSet);
    changed |= CheckRecordControl(&s->RecordControl);
    changed |= CheckFindData(&s->FindSetup.Data);
    return changed;
}

// Stateless set of static wrappers meant to be passed as a template argument. The three board
// structs offer the same member names and signatures, so a member added to one must be added to
// the others before a shared test can use it.
struct NemoraBoard {
    using Setup = NEMORA::VK_NEMORASETUP;
    using Section = NEMORA::VK_NEMORASETUPSECTION;
    static constexpr const char* kName = "NEMORA";
    static constexpr int kProtocol = VK_PROTOCOL_LAN;
    // Stored size in bytes of the setup body, without the 8-byte section header of identifier and
    // size.
    static constexpr size_t kSetupSize = 584;
    static void Init(Setup* s) { NEMORA::InitializeNemoraSetup(s); }
    static void InitSection(Section* s) { NEMORA::InitializeNemoraSetupSection(s); }
    static IRESULT Read(Setup* s, const BYTE* p, DWORD n) { return NEMORA::ReadNemoraSetup(s, p, n); }
    static IRESULT ReadSection(Section* s, const BYTE* p, DWORD n) { return NEMORA::ReadNemoraSetupSection(s, p, n); }
    static bool CheckAll(Setup* s)
    {
        // The lambda drops the trigger index, since this board's factor check takes the record
        // alone.
        bool changed = CheckCommonRecords(
            s, [](NEMORA::VK_TRGFACTORSETUP* f, unsigned) { return NEMORA::CheckTrgFactorSetup(f); });
        // The call stands left of || so that it runs even when changed is already true; with the
        // operands swapped, a change found earlier would skip the miscellaneous record.
        return NEMORA::CheckMiscSetup(&s->MiscSetup) || changed;
    }
    static const char* Header() { return NEMORA::FileHeaderSetup; }
};

struct Xb7gBoard {
    using Setup = XB7G::VK_ANASETUP;
    using Section = XB7G::VK_ANASETUPSECTION;
    static constexpr const char* kName = "XB7G";
    static constexpr int kProtocol = VK_PROTOCOL_GBLAN;
    static constexpr size_t kSetupSize = 916;
    static void Init(Setup* s) { XB7G::InitializeAnaSetup(s); }
    // The whole-setup functions of this board are named after Ana and the section functions after
    // Nemora; the wrappers hide that difference from the tests.
    static void InitSection(Section* s) { XB7G::InitializeNemoraSetupSection(s); }
    static IRESULT Read(Setup* s, const BYTE* p, DWORD n) { return XB7G::ReadAnaSetup(s, p, n); }
    static IRESULT ReadSection(Section* s, const BYTE* p, DWORD n) { return XB7G::ReadNemoraSetupSection(s, p, n); }
    static bool CheckAll(Setup* s)
    {
        // Loop index 0 to 3 is cast straight to the trigger enumeration, so the array position
        // must match the enumerator's value.
        bool changed = CheckCommonRecords(s, [](XB7G::VK_TRGFACTORSETUP* f, unsigned i) {
            return XB7G::CheckTrgFactorSetup(f, static_cast<XB7G::VK_TRIGGER>(i));
        });
        // The generator option and the table-editing command are checked here because the shared
        // routine also serves the first board, whose wrapper has no such checks.
        changed |= XB7G::CheckFuncOptionPGen(&s->FuncOption.PGen);
        changed |= XB7G::CheckTblEditCmdSetup(&s->TblEditCmdSetup);
        return XB7G::CheckMiscSetup(&s->MiscSetup) || changed;
    }
    static const char* Header() { return XB7G::FileHeaderSetup; }
};

// Same interface for the layout with two filter sets and a delay option.
struct Xb7eBoard {
    using Setup = XB7E::VK_ANASETUP;
    using Section = XB7E::VK_ANASETUPSECTION;
    static constexpr const char* kName = "XB7E";
    static constexpr int kProtocol = VK_PROTOCOL_LANE;
    static constexpr size_t kSetupSize = 1392;
    static void Init(Setup* s) { XB7E::InitializeAnaSetup(s); }
    static void InitSection(Section* s) { XB7E::InitializeNemoraSetupSection(s); }
    static IRESULT Read(Setup* s, const BYTE* p, DWORD n) { return XB7E::ReadAnaSetup(s, p, n); }
    static IRESULT ReadSection(Section* s, const BYTE* p, DWORD n) { return XB7E::ReadNemoraSetupSection(s, p, n); }
    static bool CheckAll(Setup* s)
    {
        bool changed = false;
        // CheckCommonRecords expects a single Config.Lan.Filter, which this layout replaces by
        // Filter0 and Filter1, so the whole sequence is written out. The list holds pointers, so
        // the checks work on the setup itself and not on copies.
        for (auto* set : {&s->Config.Lan.Filter0, &s->Config.Lan.Filter1}) {
            for (auto& f : set->Filter)
                changed |= XB7E::CheckCaptureFilter(&f);
        }
        changed |= XB7E::CheckFuncOptionPoe(&s->FuncOption.Poe);
        changed |= XB7E::CheckFuncOptionTrend(&s->FuncOption.Trend);
        changed |= XB7E::CheckFuncOptionPing(&s->FuncOption.Ping);
        changed |= XB7E::CheckFuncOptionPGen(&s->FuncOption.PGen);
        changed |= XB7E::CheckFuncOptionDelay(&s->FuncOption.Delay);
        for (unsigned i = 0; i < 4; ++i) {
            changed |= XB7E::CheckTrgFactorSetup(&s->TriggerSet.Trigger[i].Factor, static_cast<XB7E::VK_TRIGGER>(i));
            changed |= XB7E::CheckTrgActionSetup(&s->TriggerSet.Trigger[i].Action);
        }
        for (auto& t : s->TriggerSet.Timer)
            changed |= XB7E::CheckTimerSetup(&t);
        for (auto& c : s->TriggerSet.Counter)
            changed |= XB7E::CheckCounterSetup(&c);
        changed |= XB7E::CheckIfOptionNemora(&s->InterfaceOption.Lan);
        changed |= XB7E::CheckCaptureBufSetup(&s->CaptureSet);
        changed |= XB7E::CheckRecordControl(&s->RecordControl);
        changed |= XB7E::CheckFindData(&s->FindSetup.Data);
        changed |= XB7E::CheckTblEditCmdSetup(&s->TblEditCmdSetup);
        return XB7E::CheckMiscSetup(&s->MiscSetup) || changed;
    }
    static const char* Header() { return XB7E::FileHeaderSetup; }
};

}  // namespace boards_test
