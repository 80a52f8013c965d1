// The protocol setup record copied field by field to and from the setup's configurations.
#include <cstring>

#include "simple/VKPCSetupAccess.h"

namespace VKSIMPLE {

namespace {

// The MODBUS and PROFIBUS configurations have no named members in the setup layout; their
// speed follows the size word as in the other single-speed configurations (speed, then its
// copy), and MODBUS carries its transmission mode and parity after them.
enum : std::size_t { kOffSpeed = 4, kOffSpeedCopy = 8, kOffTransMode = 12, kOffParity = 13 };

// The offset is a byte offset into an untyped block, so the value goes through memcpy, which needs
// no int32_t alignment and keeps the machine's own byte order. The block must hold at least off +
// 4 bytes.
void PutInt32(BYTE* block, std::size_t off, int32_t v) { std::memcpy(block + off, &v, sizeof v); }

// Counterpart of PutInt32, with the same demand on the block: offset 4 reads bytes 4 to 7.
int32_t GetInt32(const BYTE* block, std::size_t off)
{
    int32_t v;
    std::memcpy(&v, block + off, sizeof v);
    return v;
}

}  // namespace

// To sets the direction for all these field lists: true stores the record m into the configuration
// c, false loads c into m. One list serves both directions, so a field added here is both read and
// written. The configuration is the first argument in either case.
template <bool To, class C, class M>
static void CopyAsync(C& c, M& m)
{
    CopyField<To>(c.lSpeedSd, m.lSpeedSd);
    CopyField<To>(c.lSpeedRd, m.lSpeedRd);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eDataBit, m.eDataBit);
    CopyField<To>(c.eParity, m.eParity);
    CopyField<To>(c.eStopBit, m.eStopBit);
    CopyField<To>(c.eDataFormat, m.eDataFormat);
    // A character list and its count are separate fields, so a new list needs a line for each;
    // copying one alone would leave the setup with a count that belongs to other characters.
    CopyField<To>(c.bFrmEndCharCount, m.bFrmEndCharCount);
    CopyChars<To>(c.cFrmEndChar, m.cFrmEndChar);
    CopyField<To>(c.cFrmEndTime, m.cFrmEndTime);
    CopyField<To>(c.eBcc, m.eBcc);
    CopyField<To>(c.bBeginCharCount, m.bBeginCharCount);
    CopyChars<To>(c.cBeginChar, m.cBeginChar);
    CopyField<To>(c.bEndCharCount, m.bEndCharCount);
    CopyChars<To>(c.cEndChar, m.cEndChar);
    CopyField<To>(c.bItbCharCount, m.bItbCharCount);
    CopyChars<To>(c.cItbChar, m.cItbChar);
    CopyField<To>(c.fTransparent, m.fTransparent);
    CopyChars<To>(c.cDleChar, m.cDleChar);
    CopyField<To>(c.eSequence, m.eSequence);
}

// Same scheme as CopyAsync, with clock, synchronisation, reset and suppress fields in place of the
// stop bit and the frame-end fields.
template <bool To, class C, class M>
static void CopySync(C& c, M& m)
{
    CopyField<To>(c.lSpeedSd, m.lSpeedSd);
    CopyField<To>(c.lSpeedRd, m.lSpeedRd);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eDataBit, m.eDataBit);
    CopyField<To>(c.eParity, m.eParity);
    CopyField<To>(c.eClock, m.eClock);
    CopyField<To>(c.eDataFormat, m.eDataFormat);
    CopyField<To>(c.bSynCharCount, m.bSynCharCount);
    CopyChars<To>(c.cSynChar, m.cSynChar);
    CopyChars<To>(c.cRstChar, m.cRstChar);
    CopyField<To>(c.bRstRepeat, m.bRstRepeat);
    CopyField<To>(c.bSuppressCharCount, m.bSuppressCharCount);
    CopyChars<To>(c.cSuppressChar, m.cSuppressChar);
    CopyField<To>(c.eBcc, m.eBcc);
    CopyField<To>(c.bBeginCharCount, m.bBeginCharCount);
    CopyChars<To>(c.cBeginChar, m.cBeginChar);
    CopyField<To>(c.bEndCharCount, m.bEndCharCount);
    CopyChars<To>(c.cEndChar, m.cEndChar);
    CopyField<To>(c.bItbCharCount, m.bItbCharCount);
    CopyChars<To>(c.cItbChar, m.cItbChar);
    CopyField<To>(c.fTransparent, m.fTransparent);
    CopyChars<To>(c.cDleChar, m.cDleChar);
    CopyField<To>(c.eSequence, m.eSequence);
}

// Carries no data bit, parity or block check fields; the frame check eFcs and the send and receive
// address filters take their place.
template <bool To, class C, class M>
static void CopyHdlc(C& c, M& m)
{
    CopyField<To>(c.lSpeedSd, m.lSpeedSd);
    CopyField<To>(c.lSpeedRd, m.lSpeedRd);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eClock, m.eClock);
    CopyField<To>(c.eDataFormat, m.eDataFormat);
    CopyField<To>(c.eFcs, m.eFcs);
    CopyField<To>(c.fFilterSd, m.fFilterSd);
    CopyChars<To>(c.cFilterSdAddr, m.cFilterSdAddr);
    CopyField<To>(c.fFilterRd, m.fFilterRd);
    CopyChars<To>(c.cFilterRdAddr, m.cFilterRdAddr);
    CopyField<To>(c.eIdleMode, m.eIdleMode);
    CopyField<To>(c.cLeadingCount, m.cLeadingCount);
    CopyField<To>(c.eFrameProtocol, m.eFrameProtocol);
    CopyField<To>(c.ePacketProtocol, m.ePacketProtocol);
    // The extended filters come in two send and two receive entries. Each is a masked value rather
    // than a plain field, hence CopyMasked.
    for (int i = 0; i < 2; ++i) {
        CopyMasked<To>(c.mbFilterSdEx[i], m.mbFilterSdEx[i]);
        CopyMasked<To>(c.mbFilterRdEx[i], m.mbFilterRdEx[i]);
    }
}

template <bool To, class C, class M>
static void CopyPpp(C& c, M& m)
{
    CopyField<To>(c.lSpeedSd, m.lSpeedSd);
    CopyField<To>(c.lSpeedRd, m.lSpeedRd);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.fSuppress, m.fSuppress);
    CopyField<To>(c.eFcs, m.eFcs);
}

// IrDA, I2C and SPI keep their one speed twice.
template <bool To, class C, class M>
static void CopySpeed(C& c, M& m)
{
    CopyField<To>(c.lSpeed, m.lSpeed);
    // Storing writes the record's speed to both places, so 9600 ends up in lSpeed and lSpeedDummy.
    // Loading takes lSpeed alone, because the record has no second place for it.
    if constexpr (To)
        c.lSpeedDummy = m.lSpeed;
}

template <bool To, class C, class M>
static void CopyIrda(C& c, M& m)
{
    CopySpeed<To>(c, m);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.fSuppress, m.fSuppress);
}

template <bool To, class C, class M>
static void CopyI2c(C& c, M& m)
{
    CopySpeed<To>(c, m);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eI2cSimMode, m.eI2cSimMode);
    CopyField<To>(c.f10BitAddr, m.f10BitAddr);
    CopyField<To>(c.sSlaveAddr, m.sSlaveAddr);
}

// Has no speed to copy, unlike the other protocols here.
template <bool To, class C, class M>
static void CopyBurst(C& c, M& m)
{
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eDataBit, m.eDataBit);
    CopyField<To>(c.eParity, m.eParity);
    CopyField<To>(c.bFrmEndCharCount, m.bFrmEndCharCount);
    CopyChars<To>(c.cFrmEndChar, m.cFrmEndChar);
    CopyField<To>(c.cFrmEndTime, m.cFrmEndTime);
    CopyField<To>(c.eSequence, m.eSequence);
}

template <bool To, class C, class M>
static void CopySpi(C& c, M& m)
{
    CopySpeed<To>(c, m);
    CopyField<To>(c.eDataCode, m.eDataCode);
    CopyField<To>(c.eSpiSimMode, m.eSpiSimMode);
    CopyField<To>(c.eSpiCPol, m.eSpiCPol);
    CopyField<To>(c.eSpiCPha, m.eSpiCPha);
    CopyField<To>(c.lFrmEndTime, m.lFrmEndTime);
    CopyField<To>(c.cFrmEndTime, m.cFrmEndTime);
    CopyField<To>(c.eSequence, m.eSequence);
}

// The setup arrives as an untyped pointer and must point to a whole VK_STDSETUPSECTION, since the
// cast checks nothing. The result is a reference into that section, so the setters change it in
// place.
static TALOREN::VK_CONFIG& ConfigOf(void* setup)
{
    return static_cast<TALOREN::VK_STDSETUPSECTION*>(setup)->Body.Config;
}

// The frame-end characters of the setup have no counterpart in the record: a record sets none.
static void ClearFrameEnd(VK_MBYTE (&mb)[2])
{
    SetNoData(&mb[0]);
    SetNoData(&mb[1]);
}

}  // namespace VKSIMPLE

using namespace VKSIMPLE;

// These get and set functions share one signature so that kCopies can hold them. None looks at
// eProtocol: each works on its own configuration and its own member of the record, and the caller
// has to pick the matching one.
void GetASYNC(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyAsync<false>(ConfigOf(setup).Async, protocol->async); }
void SetASYNC(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    CopyAsync<true>(ConfigOf(setup).Async, protocol->async);
    // CopyAsync does not touch mbFrmEndChar, so without this step the setup would keep whatever
    // frame-end characters it held before the record was stored.
    ClearFrameEnd(ConfigOf(setup).Async.mbFrmEndChar);
}
void GetSYNC(void* setup, VK_SETUP_PROTOCOL* protocol) { CopySync<false>(ConfigOf(setup).Sync, protocol->sync); }
void SetSYNC(void* setup, VK_SETUP_PROTOCOL* protocol) { CopySync<true>(ConfigOf(setup).Sync, protocol->sync); }
void GetHDLC(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyHdlc<false>(ConfigOf(setup).Hdlc, protocol->hdlc); }
void SetHDLC(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyHdlc<true>(ConfigOf(setup).Hdlc, protocol->hdlc); }
void GetPPP(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyPpp<false>(ConfigOf(setup).Ppp, protocol->ppp); }
void SetPPP(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyPpp<true>(ConfigOf(setup).Ppp, protocol->ppp); }
void GetIRDA(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyIrda<false>(ConfigOf(setup).Irda, protocol->irda); }
void SetIRDA(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyIrda<true>(ConfigOf(setup).Irda, protocol->irda); }
void GetI2C(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyI2c<false>(ConfigOf(setup).I2c, protocol->i2c); }
void SetI2C(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyI2c<true>(ConfigOf(setup).I2c, protocol->i2c); }
void GetBURST(void* setup, VK_SETUP_PROTOCOL* protocol) { CopyBurst<false>(ConfigOf(setup).Burst, protocol->burst); }
void SetBURST(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    // Works as in SetASYNC: the listed fields first, then the frame-end characters that the list
    // leaves out.
    CopyBurst<true>(ConfigOf(setup).Burst, protocol->burst);
    ClearFrameEnd(ConfigOf(setup).Burst.mbFrmEndChar);
}
void GetSPI(void* setup, VK_SETUP_PROTOCOL* protocol) { CopySpi<false>(ConfigOf(setup).Spi, protocol->spi); }
void SetSPI(void* setup, VK_SETUP_PROTOCOL* protocol) { CopySpi<true>(ConfigOf(setup).Spi, protocol->spi); }

// MODBUS and PROFIBUS hold a 64-bit speed in the record and a 32-bit one in the setup.
void GetMODBUS(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    const BYTE* block = reinterpret_cast<const BYTE*>(&ConfigOf(setup).Modbus);
    // The 32-bit value is signed and is widened with its sign: a stored 0x80000000 becomes
    // 0xFFFFFFFF80000000 in the record. The copy at offset 8 is not consulted.
    protocol->modbus.lSpeed = GetInt32(block, kOffSpeed);
    protocol->modbus.eTransMode = static_cast<char>(block[kOffTransMode]);
    protocol->modbus.eParity = static_cast<char>(block[kOffParity]);
}
void SetMODBUS(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    BYTE* block = reinterpret_cast<BYTE*>(&ConfigOf(setup).Modbus);
    // Keeps the low 32 bits of the record's speed and drops the rest: 0x100002580 is stored as
    // 0x2580, which is 9600.
    const int32_t speed = static_cast<int32_t>(static_cast<uint32_t>(protocol->modbus.lSpeed & 0xFFFFFFFF));
    PutInt32(block, kOffSpeed, speed);
    // Both speed places must be written together, or they would disagree after an edit. The size
    // word in the first four bytes is left as it is.
    PutInt32(block, kOffSpeedCopy, speed);
    block[kOffTransMode] = static_cast<BYTE>(protocol->modbus.eTransMode);
    block[kOffParity] = static_cast<BYTE>(protocol->modbus.eParity);
}
// The speed is the one value exchanged for PROFIBUS; the other bytes of its configuration play no
// part in the record.
void GetPROFIBUS(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    protocol->profibus.lSpeed = GetInt32(reinterpret_cast<const BYTE*>(&ConfigOf(setup).Profibus), kOffSpeed);
}
void SetPROFIBUS(void* setup, VK_SETUP_PROTOCOL* protocol)
{
    BYTE* block = reinterpret_cast<BYTE*>(&ConfigOf(setup).Profibus);
    const int32_t speed = static_cast<int32_t>(static_cast<uint32_t>(protocol->profibus.lSpeed & 0xFFFFFFFF));
    PutInt32(block, kOffSpeed, speed);
    PutInt32(block, kOffSpeedCopy, speed);
}

namespace VKSIMPLE {

namespace {

// Ties a protocol number to its pair of copy functions. In both of them the first argument is the
// setup section and the second the record.
struct ProtocolCopy {
    signed char eProtocol;
    void (*get)(void*, VK_SETUP_PROTOCOL*);
    void (*set)(void*, VK_SETUP_PROTOCOL*);
};

// The list of protocols whose setup can be copied. A protocol without an entry here is refused by
// StoreProtocol, LoadProtocol and VKSetProtocolSetup.
constexpr ProtocolCopy kCopies[] = {
    {VK_LPROTOCOL_ASYNC, GetASYNC, SetASYNC},    {VK_LPROTOCOL_SYNC, GetSYNC, SetSYNC},
    {VK_LPROTOCOL_HDLC, GetHDLC, SetHDLC},       {VK_LPROTOCOL_PPP, GetPPP, SetPPP},
    {VK_LPROTOCOL_IRDA, GetIRDA, SetIRDA},       {VK_LPROTOCOL_I2C, GetI2C, SetI2C},
    {VK_LPROTOCOL_BURST, GetBURST, SetBURST},    {VK_LPROTOCOL_SPI, GetSPI, SetSPI},
    {VK_LPROTOCOL_MODBUS, GetMODBUS, SetMODBUS}, {VK_LPROTOCOL_PROFIBUS, GetPROFIBUS, SetPROFIBUS},
};

// Searches the table in order. The result points into the constant table, so it stays valid and
// must not be freed; nullptr means the protocol has no copy functions.
const ProtocolCopy* CopyOf(signed char eProtocol)
{
    for (const ProtocolCopy& c : kCopies) {
        if (c.eProtocol == eProtocol)
            return &c;
    }
    return nullptr;
}

}  // namespace

bool StoreProtocol(TALOREN::VK_STDSETUPSECTION& s, const VK_SETUP_PROTOCOL& p)
{
    // The lookup comes before the first write, so a refused protocol leaves the section unchanged.
    const ProtocolCopy* c = CopyOf(p.eProtocol);
    if (c == nullptr)
        return false;
    s.Body.ModeSetup.eProtocol = p.eProtocol;
    // The setters take a non-const record, so they get a local copy and the caller's const record
    // stays untouched.
    VK_SETUP_PROTOCOL copy = p;
    c->set(&s, &copy);
    return true;
}

bool LoadProtocol(const TALOREN::VK_STDSETUPSECTION& s, VK_SETUP_PROTOCOL& p)
{
    // The setup's own protocol decides which configuration is loaded; what the caller had in
    // p.eProtocol is overwritten. This happens before the lookup, so p.eProtocol is changed even
    // when the function returns false.
    p.eProtocol = static_cast<VK_LPROTOCOL>(s.Body.ModeSetup.eProtocol);
    const ProtocolCopy* c = CopyOf(p.eProtocol);
    if (c == nullptr)
        return false;
    // The const_cast only serves the shared signature: the get functions read from the setup and
    // write to the record.
    c->get(const_cast<TALOREN::VK_STDSETUPSECTION*>(&s), &p);
    return true;
}

}  // namespace VKSIMPLE

using namespace VKSIMPLE;

// Judges the protocol by the connected model; without a wrapper object, ConnectedModel reports
// VK_MODEL_UNKNOWN and that is what gets checked.
BOOL ModelProtocolCheck(char eProtocol) { return ModelProtocolAllowed(ConnectedModel(), eProtocol) ? TRUE : FALSE; }

int VKGetProtocol(VK_LPROTOCOL* eProtocol)
{
    if (eProtocol == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup&, SetupImage& s) {
        *eProtocol = static_cast<VK_LPROTOCOL>(s.Std.Body.ModeSetup.eProtocol);
        return VK_SUCCESS;
    });
}

int VKSetProtocol(VK_LPROTOCOL eProtocol)
{
    // Both refusals come before EditSetup, so no setup transfer is started for a LAN board or for
    // a protocol the model does not allow.
    if (ConnectedBoard().eKind == SetupKind::LanBoard || !ModelProtocolCheck(static_cast<char>(eProtocol)))
        return VK_FAIL;
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        // Switches the selected protocol alone. The configuration of the new protocol keeps the
        // values the setup already holds; VKSetProtocolSetup changes both.
        s.Std.Body.ModeSetup.eProtocol = static_cast<char>(eProtocol);
        return true;
    });
}

// Fills the record for the protocol currently selected in the setup, so callers should read
// eProtocol afterwards to know which member holds the values.
int VKGetProtocolSetup(VK_SETUP_PROTOCOL* protocol)
{
    if (protocol == nullptr)
        return VK_FAIL;
    return WithSetup(
        false, [&](const BoardSetup&, SetupImage& s) { return LoadProtocol(s.Std, *protocol) ? VK_SUCCESS : VK_FAIL; });
}

int VKSetProtocolSetup(VK_SETUP_PROTOCOL protocol)
{
    // Beyond the tests of VKSetProtocol, the protocol needs an entry in kCopies. Testing that here
    // refuses it before the edit begins instead of inside StoreProtocol.
    if (ConnectedBoard().eKind == SetupKind::LanBoard || !ModelProtocolCheck(static_cast<char>(protocol.eProtocol)) ||
        CopyOf(protocol.eProtocol) == nullptr)
        return VK_FAIL;
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) { return StoreProtocol(s.Std, protocol); });
}

// The same function for callers that pass a pointer. The record is copied into the call, so the
// caller's own stays unchanged.
int VKSetProtocolSetupRef(VK_SETUP_PROTOCOL* protocol)
{
    if (protocol == nullptr)
        return VK_FAIL;
    return VKSetProtocolSetup(*protocol);
}
