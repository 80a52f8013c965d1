// The whole standard setup and its section.
#include "VKSetupmTaloren.h"
#include "setup/taloren/ModeSetupModels.h"

namespace TALOREN {

namespace {

// Applies the read-time ruling to one mode field; false when the setup must be refused.
bool ApplyRuling(const models::Ruling& ruling, char& field, bool fStrict)
{
    // Accept and ReplaceAlways give the same result in both modes; Replace is the verdict that
    // depends on fStrict. A strict read refuses such a value and leaves the field as stored, while
    // a lenient read overwrites it with cValue and goes on.
    switch (ruling.eVerdict) {
    case models::Verdict::Accept:
        return true;
    case models::Verdict::ReplaceAlways:
        field = ruling.cValue;
        return true;
    case models::Verdict::Replace:
        if (fStrict)
            return false;
        field = ruling.cValue;
        return true;
    case models::Verdict::Reject:
        break;
    }
    return false;
}

// Ties a member's address to its read function, so the walker's callback needs just bytes and a
// length. The lambda holds the raw pointer, so the setup must stay alive while it is in use.
template <class T>
auto Reader(T* p, IRESULT (*read)(T*, const BYTE*, DWORD))
{
    return [p, read](const BYTE* b, DWORD cb) { return read(p, b, cb); };
}

}  // namespace

void CopyMemory(void* pDst, const void* pSrc, uint32_t len) { VKSetup_CopyMemory(pDst, pSrc, len); }

void FillMemory(void* pDst, uint32_t len, unsigned char fill) { VKSetup_FillMemory(pDst, len, fill); }

void InitializeStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* p)
{
    // InitializeRecord is given the whole setup, so it runs before the child initializers write
    // their own defaults into it.
    VKSETUP::InitializeRecord(p);
    InitializeModeSetup(pModelSelection, &p->ModeSetup);
    InitializeConfig(pModelSelection, &p->Config);
    InitializeFuncOption(&p->FuncOption);
    InitializeTriggerSet(&p->TriggerSet);
    InitializeInterfaceSetup(pModelSelection, &p->InterfaceSetup);
    InitializeIfOption(&p->InterfaceOption);
    InitializeCaptureBufSetup(&p->CaptureSet);
    InitializeRecordControl(&p->RecordControl);
    InitializeDisplayControl(&p->DisplayControl);
    InitializeFindSetup(&p->FindSetup);
    InitializeTblEditCmdSetup(&p->TblEditCmdSetup);
    InitializeFileSaveSetup(&p->FileSaveSetup);
    InitializeMiscSetup(&p->MiscSetup);
#if VKPC_LEGACY_LAYOUT
    // The legacy layout holds one wave monitor record where the current one holds two. The same
    // switch appears in ReadStdSetup and CheckStdSetup, and the three must stay in step.
    InitializeWaveMonSetup(&p->WaveMonSetup);
#else
    InitializeDWaveMonSetup(&p->DWaveMonSetup);
    InitializeAWaveMonSetup(&p->AWaveMonSetup);
#endif
    // Several child initializers do not know the model (trigger actions, for one), and some
    // models have no default protocol; the consistency pass makes the default a setup that
    // this model's reader accepts and that a further pass leaves unchanged.
    CheckStdSetup(pModelSelection, p);
}

// Lays the stored children over a full default setup. A failure after the first child leaves p
// with a mix of stored and default values that has not been through the final CheckStdSetup, so
// callers must look at the result before using p.
IRESULT ReadStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* p, const BYTE* pBuffer, DWORD dwSize,
                     bool fStrict)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Defaults go in before any parsing, so a buffer that BeginContainer refuses still leaves a
    // complete default setup in p.
    InitializeStdSetup(pModelSelection, p);
    VKSETUP::ChildReader walk;
    const IRESULT iResult = VKSETUP::BeginContainer(pBuffer, dwSize, &walk);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // The mode is read apart from the other children because its function and protocol decide
    // whether the rest is read at all.
    if (!walk.Read(Reader(&p->ModeSetup, ReadModeSetup)))
        return walk.Result();

    // RuleFunction judges the stored value and ApplyRuling may then rewrite that same field. With
    // a Replace verdict, fStrict true ends the read here, and fStrict false stores the ruling's
    // cValue and continues with the protocol.
    if (!ApplyRuling(models::RuleFunction(pModelSelection, p->ModeSetup.eFunction), p->ModeSetup.eFunction, fStrict))
        return VK_RESULT_INVALIDDATA;
    if (!ApplyRuling(models::RuleProtocol(pModelSelection, p->ModeSetup.eProtocol), p->ModeSetup.eProtocol, fStrict))
        return VK_RESULT_INVALIDDATA;

    // The operands stand in stored order, and && stops at the first child that fails. Moving one
    // would hand a child the bytes of another.
    const bool fComplete =
        walk.Read(Reader(&p->Config, ReadConfig)) && walk.Read(Reader(&p->FuncOption, ReadFuncOption)) &&
        walk.Read(Reader(&p->TriggerSet, ReadTriggerSet)) &&
        walk.Read(Reader(&p->InterfaceSetup, ReadInterfaceSetup)) &&
        walk.Read(Reader(&p->InterfaceOption, ReadIfOption)) &&
        walk.Read(Reader(&p->CaptureSet, ReadCaptureBufSetup)) &&
        walk.Read(Reader(&p->RecordControl, ReadRecordControl)) &&
        walk.Read(Reader(&p->DisplayControl, ReadDisplayControl)) && walk.Read(Reader(&p->FindSetup, ReadFindSetup)) &&
        walk.Read(Reader(&p->TblEditCmdSetup, ReadTblEditCmdSetup)) &&
        // The file-save setting is never taken from a stored setup: it keeps its default.
        walk.Skip() && walk.Read(Reader(&p->MiscSetup, ReadMiscSetup)) &&
#if VKPC_LEGACY_LAYOUT
        walk.Read(Reader(&p->WaveMonSetup, ReadWaveMonSetup));
#else
        walk.Read(Reader(&p->DWaveMonSetup, ReadDWaveMonSetup)) &&
        walk.Read(Reader(&p->AWaveMonSetup, ReadAWaveMonSetup));
#endif
    if (!fComplete)
        return walk.Result();
    // Repairs made here are not reported: the returned flag is dropped and the read still counts
    // as successful.
    CheckStdSetup(pModelSelection, p);
    return IRESULT_NOERROR;
}

bool CheckStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* p)
{
    // Each step uses |= and not a short-circuit ||, so every child is checked even after an
    // earlier one has changed.
    bool fChanged = VKSETUP::Force(p->dwSize, sizeof(VK_STDSETUP));
    fChanged |= VKSETUP::Force(p->ModeSetup.dwSize, sizeof(VK_MODESETUP));
    // Unlike the read, which can refuse a mode, this pass puts the model's normalized value in its
    // place and cannot fail.
    fChanged |=
        VKSETUP::Force(p->ModeSetup.eFunction, models::NormalizeFunction(pModelSelection, p->ModeSetup.eFunction));
    fChanged |=
        VKSETUP::Force(p->ModeSetup.eProtocol, models::NormalizeProtocol(pModelSelection, p->ModeSetup.eProtocol));
    fChanged |= CheckConfig(pModelSelection, &p->Config);
    fChanged |= CheckFuncOption(&p->FuncOption);
    fChanged |= CheckTriggerSet(pModelSelection, &p->TriggerSet);
    fChanged |= CheckInterfaceSetup(pModelSelection, &p->InterfaceSetup);
    fChanged |= CheckIfOption(&p->InterfaceOption);
    fChanged |= CheckCaptureBufSetup(&p->CaptureSet);
    fChanged |= CheckRecordControl(pModelSelection, &p->RecordControl);
    fChanged |= CheckDisplayControl(&p->DisplayControl);
    fChanged |= CheckFindSetup(&p->FindSetup);
    fChanged |= CheckTblEditCmdSetup(&p->TblEditCmdSetup);
    fChanged |= CheckFileSaveSetup(&p->FileSaveSetup);
    fChanged |= CheckMiscSetup(pModelSelection, &p->MiscSetup);
#if VKPC_LEGACY_LAYOUT
    fChanged |= CheckWaveMonSetup(&p->WaveMonSetup);
#else
    fChanged |= CheckDWaveMonSetup(&p->DWaveMonSetup);
    fChanged |= CheckAWaveMonSetup(&p->AWaveMonSetup);
#endif
    return fChanged;
}

void InitializeStdSetupSection(const VK_MODELSELECTION* pModelSelection, VK_STDSETUPSECTION* pSection)
{
    VKSETUP::InitializeSectionHeader(&pSection->Header, FILESECTIONID_SETUPV2, sizeof(VK_STDSETUP));
    InitializeStdSetup(pModelSelection, &pSection->Body);
}

// On success the header keeps the stored id, so a V1 section stays marked V1 although its size
// field gives the current layout. A refused header instead leaves a default section marked V2.
IRESULT ReadStdSetupSection(const VK_MODELSELECTION* pModelSelection, VK_STDSETUPSECTION* pSection, const BYTE* pBuffer,
                            DWORD dwSize, bool fStrict)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    DWORD dwBody = 0;
    const IRESULT iResult =
        VKSETUP::ReadSectionHeader(pBuffer, dwSize, {FILESECTIONID_SETUPV1, FILESECTIONID_SETUPV2}, &dwBody);
    if (IRESULT_FAILED(iResult)) {
        InitializeStdSetupSection(pModelSelection, pSection);
        return iResult;
    }
    // The header describes the structure in memory, which is always the current layout.
    VKSETUP::InitializeSectionHeader(&pSection->Header, ReadPackedDWord(pBuffer), sizeof(VK_STDSETUP));
    // The body starts after the 8 bytes of id and size. The header is already filled in by now, so
    // it stays set even if the body read fails.
    return ReadStdSetup(pModelSelection, &pSection->Body, pBuffer + 8, dwBody, fStrict);
}

}  // namespace TALOREN
