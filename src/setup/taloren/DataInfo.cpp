// The capture data description ("DINF"): how a capture was made and what it measured.
#include <cstring>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"

namespace TALOREN {
namespace {

// Builds and loads the description of a capture: its setup, followed by its results. The setup
// holds one configuration, one function option and one interface option, each in a union whose
// active member is chosen by the protocol, function or interface number. Initialization either
// copies the matching members from a reference setup or fills in defaults. Loading first lays down
// defaults, then overwrites the interface and the mode setup, and uses the stored setup size to
// find the results.
enum class ConfigMember { Async, Sync, Hdlc, Ppp, Irda, I2c, Burst, Spi };
enum class IfOptionMember { Rs232, Rs530, Probe };

// Protocols with a common layout share a member: HSHDLC uses Hdlc and HSSPI uses Spi. A number
// without a case, LAN included, gives Async, so there is a member for every input. Initialization
// and copying both choose through this function and must agree.
ConfigMember ConfigMemberOf(int eProtocol)
{
    switch (static_cast<VK_PROTOCOL>(eProtocol)) {
    case VK_PROTOCOL_SYNC:
        return ConfigMember::Sync;
    case VK_PROTOCOL_HDLC:
    case VK_PROTOCOL_HSHDLC:
        return ConfigMember::Hdlc;
    case VK_PROTOCOL_PPP:
        return ConfigMember::Ppp;
    case VK_PROTOCOL_IRDA:
        return ConfigMember::Irda;
    case VK_PROTOCOL_I2C:
        return ConfigMember::I2c;
    case VK_PROTOCOL_BURST:
        return ConfigMember::Burst;
    case VK_PROTOCOL_SPI:
    case VK_PROTOCOL_HSSPI:
        return ConfigMember::Spi;
    default:
        return ConfigMember::Async;
    }
}

// Interfaces are grouped by the option layout they share. A number without a case gives Rs232.
IfOptionMember IfOptionMemberOf(int eInterface)
{
    switch (static_cast<VK_INTERFACE>(eInterface)) {
    case VK_INTERFACE_UNKNOWNS:
    case VK_INTERFACE_X21:
    case VK_INTERFACE_RS449:
    case VK_INTERFACE_V35:
    case VK_INTERFACE_RS530:
        return IfOptionMember::Rs530;
    case VK_INTERFACE_PROBE:
    case VK_INTERFACE_IRDA:
    case VK_INTERFACE_I2C:
    case VK_INTERFACE_SPI:
        return IfOptionMember::Probe;
    default:
        return IfOptionMember::Rs232;
    }
}

// Copies one member of a reference record and gives it its current size, whatever the
// reference held there.
template <typename Member>
void CopyMember(Member* pDst, const Member& src)
{
    *pDst = src;
    pDst->dwSize = sizeof(Member);
}

// Writes only the member chosen by eProtocol. The rest of the union keeps its former bytes, which
// are zero here because InitializeStdDataSetup clears the whole record first.
void InitializeConfigMember(const VK_MODELSELECTION* pModelSelection, VK_CONFIGUNION* p, int eProtocol)
{
    // This is the size of the whole union; the chosen member carries a dwSize of its own.
    p->dwSize = sizeof(*p);
    switch (ConfigMemberOf(eProtocol)) {
    case ConfigMember::Async:
        InitializeConfigAsync(&p->Generic.Async);
        break;
    case ConfigMember::Sync:
        InitializeConfigSync(&p->Generic.Sync);
        break;
    case ConfigMember::Hdlc:
        InitializeConfigHdlc(pModelSelection, &p->Generic.Hdlc);
        break;
    case ConfigMember::Ppp:
        InitializeConfigPpp(&p->Generic.Ppp);
        break;
    case ConfigMember::Irda:
        InitializeConfigIrda(&p->Generic.Irda);
        break;
    case ConfigMember::I2c:
        InitializeConfigI2c(&p->Generic.I2c);
        break;
    case ConfigMember::Burst:
        InitializeConfigBurst(&p->Generic.Burst);
        break;
    case ConfigMember::Spi:
        InitializeConfigSpi(&p->Generic.Spi);
        break;
    }
}

// The reference holds a record for each protocol, but only the one for eProtocol is kept.
// eProtocol must be the value that ends up in the mode setup, or later readers would take the
// member for another layout.
void CopyConfigMember(VK_CONFIGUNION* p, const VK_CONFIG& config, int eProtocol)
{
    p->dwSize = sizeof(*p);
    switch (ConfigMemberOf(eProtocol)) {
    case ConfigMember::Async:
        CopyMember(&p->Generic.Async, config.Async);
        break;
    case ConfigMember::Sync:
        CopyMember(&p->Generic.Sync, config.Sync);
        break;
    case ConfigMember::Hdlc:
        CopyMember(&p->Generic.Hdlc, config.Hdlc);
        break;
    case ConfigMember::Ppp:
        CopyMember(&p->Generic.Ppp, config.Ppp);
        break;
    case ConfigMember::Irda:
        CopyMember(&p->Generic.Irda, config.Irda);
        break;
    case ConfigMember::I2c:
        CopyMember(&p->Generic.I2c, config.I2c);
        break;
    case ConfigMember::Burst:
        CopyMember(&p->Generic.Burst, config.Burst);
        break;
    case ConfigMember::Spi:
        CopyMember(&p->Generic.Spi, config.Spi);
        break;
    }
}

// Functions without a case, such as VK_FUNCTION_REPEAT, share the Online option through the
// default branch.
void CopyFuncOptionMember(VK_FUNCOPTIONUNION* p, const VK_FUNCOPTION& option, int eFunction)
{
    p->dwSize = sizeof(*p);
    switch (static_cast<VK_FUNCTION>(eFunction)) {
    case VK_FUNCTION_DELAY:
        CopyMember(&p->Generic.Delay, option.Delay);
        break;
    case VK_FUNCTION_TREND:
        CopyMember(&p->Generic.Trend, option.Trend);
        break;
    case VK_FUNCTION_BERT:
        CopyMember(&p->Generic.Bert, option.Bert);
        break;
    case VK_FUNCTION_MANUAL:
        CopyMember(&p->Generic.Manual, option.Manual);
        break;
    case VK_FUNCTION_BUFSIM:
        CopyMember(&p->Generic.BufSim, option.BufSim);
        break;
    case VK_FUNCTION_PROGRAM:
        CopyMember(&p->Generic.Program, option.Program);
        break;
    case VK_FUNCTION_FLOW:
        CopyMember(&p->Generic.Flow, option.Flow);
        break;
    case VK_FUNCTION_ECHO:
        CopyMember(&p->Generic.Echo, option.Echo);
        break;
    case VK_FUNCTION_POLLING:
        CopyMember(&p->Generic.Polling, option.Polling);
        break;
    default:
        CopyMember(&p->Generic.Online, option.Online);
        break;
    }
}

void InitializeIfOptionMember(VK_IFOPTIONUNION* p, int eInterface)
{
    p->dwSize = sizeof(*p);
    switch (IfOptionMemberOf(eInterface)) {
    case IfOptionMember::Rs232:
        InitializeIfOptionRs232(&p->Generic.Rs232);
        break;
    case IfOptionMember::Rs530:
        InitializeIfOptionRs530(&p->Generic.Rs530);
        break;
    case IfOptionMember::Probe:
        InitializeIfOptionProbe(&p->Generic.Probe);
        break;
    }
}

// Uses the same grouping as InitializeIfOptionMember, so a copied and a default record have the
// same active member for one interface.
void CopyIfOptionMember(VK_IFOPTIONUNION* p, const VK_IFOPTION& option, int eInterface)
{
    p->dwSize = sizeof(*p);
    switch (IfOptionMemberOf(eInterface)) {
    case IfOptionMember::Rs232:
        CopyMember(&p->Generic.Rs232, option.Rs232);
        break;
    case IfOptionMember::Rs530:
        CopyMember(&p->Generic.Rs530, option.Rs530);
        break;
    case IfOptionMember::Probe:
        CopyMember(&p->Generic.Probe, option.Probe);
        break;
    }
}

// The functions and protocols a capture data setup may name.
bool IsCaptureFunction(int eFunction)
{
    // The range test relies on the functions from ONLINE to POLLING being numbered without a
    // foreign value between them; REPEAT is tested separately.
    return (eFunction >= VK_FUNCTION_ONLINE && eFunction <= VK_FUNCTION_POLLING) || eFunction == VK_FUNCTION_REPEAT;
}

// LAN is accepted here although ConfigMemberOf has no case for it and answers Async.
bool IsCaptureProtocol(int eProtocol)
{
    switch (eProtocol) {
    case VK_PROTOCOL_ASYNC:
    case VK_PROTOCOL_SYNC:
    case VK_PROTOCOL_HDLC:
    case VK_PROTOCOL_PPP:
    case VK_PROTOCOL_IRDA:
    case VK_PROTOCOL_I2C:
    case VK_PROTOCOL_BURST:
    case VK_PROTOCOL_HSHDLC:
    case VK_PROTOCOL_SPI:
    case VK_PROTOCOL_LAN:
    case VK_PROTOCOL_HSSPI:
        return true;
    default:
        return false;
    }
}

}  // namespace

void InitializeStdDataSetup(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATASETUP* p)
{
    InitializeStdDataSetup(pModelSelection, p, nullptr);
}

// With a reference, the setup is a copy cut down to the active members; without one, it is built
// from the model's defaults. pReference may be null, which is how the shorter overload calls it.
void InitializeStdDataSetup(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATASETUP* p,
                            const VK_STDSETUP* pReference)
{
    // Clears the bytes of the unions that the chosen members do not cover, so nothing left over
    // from earlier use remains in the record.
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    // Settled before the branch because both paths choose the interface option by it.
    p->eInterface = GetProvisionalInterface(pModelSelection, pReference);
    if (pReference != nullptr) {
        p->ModeSetup = pReference->ModeSetup;
        p->RecordControl = pReference->RecordControl;
        p->InterfaceSetup = pReference->InterfaceSetup;
        CopyConfigMember(&p->Config, pReference->Config, pReference->ModeSetup.eProtocol);
        CopyFuncOptionMember(&p->FuncOption, pReference->FuncOption, pReference->ModeSetup.eFunction);
        CopyIfOptionMember(&p->InterfaceOption, pReference->InterfaceOption, p->eInterface);
        return;
    }
    // Has to come first, since the protocol and function it sets choose the configuration and
    // function option below.
    InitializeModeSetup(pModelSelection, &p->ModeSetup);
    InitializeRecordControl(&p->RecordControl);
    InitializeConfigMember(pModelSelection, &p->Config, p->ModeSetup.eProtocol);
    InitializeFuncOption(&p->FuncOption, p->ModeSetup.eFunction);
    InitializeInterfaceSetup(pModelSelection, &p->InterfaceSetup);
    InitializeIfOptionMember(&p->InterfaceOption, p->eInterface);
}

// Takes only the interface and the mode setup from the buffer; the other members keep what p
// already held. A stored size of 8 to 11 is accepted with the interface alone, because fewer than
// 4 bytes remain for a nested size.
IRESULT ReadStdDataSetup(VK_CAPTUREDATASETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD stored = 0;
    IRESULT r = VKSETUP::StoredSize(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(r))
        return r;
    // Keeps the unsigned subtraction below from wrapping around.
    if (stored < 8)
        return IRESULT_INVALIDDATA;
    // Only the first byte of the field is taken.
    p->eInterface = static_cast<VK_INTERFACE>(pBuffer[offsetof(VK_CAPTUREDATASETUP, eInterface)]);
    const DWORD left = stored - 8;
    if (left < 4)
        return IRESULT_NOERROR;
    const BYTE* pMode = pBuffer + 8;
    // The nested record must fit in what its parent has left: with 40 bytes stored, 32 are left,
    // and a mode setup claiming 36 is refused.
    if (ReadPackedDWord(pMode) > left)
        return IRESULT_INVALIDDATA;
    if (IRESULT_FAILED(r = ReadModeSetup(&p->ModeSetup, pMode, left)))
        return r;
    // Tested after the read, so on refusal p->ModeSetup already holds the rejected numbers.
    if (!IsCaptureFunction(p->ModeSetup.eFunction) || !IsCaptureProtocol(p->ModeSetup.eProtocol))
        return IRESULT_INVALIDDATA;
    return IRESULT_NOERROR;
}

void InitializeStdDataInfo(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATAINFO* p,
                           const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    InitializeStdDataSetup(pModelSelection, &p->Setup, pReference);
    // Without a reference the results are based on the setup just built, so Setup has to be
    // initialized first.
    if (pReference != nullptr)
        InitializeStdResultsEx(&p->ResultsEx, pReference);
    else
        InitializeStdResultsEx(&p->ResultsEx, &p->Setup);
}

IRESULT ReadStdDataInfo(VK_CAPTUREDATAINFO* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Runs before the buffer is examined, so a short or refused record still leaves defaults in
    // the parts that were not read. No model is known here, hence the null selection.
    InitializeStdDataInfo(nullptr, p, nullptr);
    DWORD stored = 0;
    IRESULT r = VKSETUP::StoredSize(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(r))
        return r;
    const BYTE* pSetup = pBuffer + 4;
    const DWORD left = stored - 4;
    // A stored size of 4 to 7 has no room for a setup and succeeds with the defaults alone.
    if (left < 4)
        return IRESULT_NOERROR;
    // The stored setup size, not sizeof, locates the results, so a setup of another length can
    // still be stepped over. With 104 bytes stored, 100 are left; a setup of 60 puts the results
    // 60 bytes after pSetup with 40 bytes remaining.
    const DWORD setupSize = ReadPackedDWord(pSetup);
    if (setupSize > left)
        return IRESULT_INVALIDDATA;
    if (IRESULT_FAILED(r = ReadStdDataSetup(&p->Setup, pSetup, left)))
        return r;
    return ReadStdResultsEx(&p->ResultsEx, pSetup + setupSize, left - setupSize);
}

// pSection must not be null, while pReference may be; only the body of the reference is used.
void InitializeStdDataInfoSection(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATAINFOSECTION* pSection,
                                  const VK_STDSETUPSECTION* pReference)
{
    pSection->Header.dwId = FILESECTIONID_DATAINFO;
    // Counts the body alone, without the header.
    pSection->Header.dwSize = sizeof(pSection->Body);
    InitializeStdDataInfo(pModelSelection, &pSection->Body, pReference != nullptr ? &pReference->Body : nullptr);
}

IRESULT ReadStdDataInfoSection(VK_CAPTUREDATAINFOSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    DWORD bodyAvail = 0;
    const IRESULT r = VKSETUP::ReadSectionHeader(pBuffer, dwSize, {FILESECTIONID_DATAINFO}, &bodyAvail);
    if (IRESULT_FAILED(r))
        return r;
    // The header is rebuilt instead of copied, because the body in memory has the current size
    // whatever length was stored. This happens only after the stored header is accepted, so a
    // refused one leaves pSection untouched.
    VKSETUP::InitializeSectionHeader(&pSection->Header, FILESECTIONID_DATAINFO, sizeof(pSection->Body));
    return ReadStdDataInfo(&pSection->Body, pBuffer + sizeof(VK_FILESECTIONHEADER), bodyAvail);
}

}  // namespace TALOREN
