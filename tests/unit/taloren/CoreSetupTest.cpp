// The whole standard setup: section header, per-model mode rules, early ends, the skipped
// file-save setting, the consistency pass, round trips and the model tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CoreBytes.h"

namespace {

using namespace coretest;
using namespace TALOREN;

// Builds the 8-byte mode record with the function at offset 4 and the protocol at 5. Each value is
// cut to its low byte and none is checked, so tests can store combinations that a model does not
// allow.
Bytes ModeRecord(int function, int protocol)
{
    Bytes b = Record(8);
    Put8(b, 4, static_cast<uint32_t>(function));
    Put8(b, 5, static_cast<uint32_t>(protocol));
    return b;
}

// Asynchronous record whose send speed (offset 4) is out of range: it shows whether the
// consistency pass ran.
Bytes AsyncWithSpeed(uint32_t speed)
{
    // The remaining fields are given usable values so that the speed is what the tests observe: 8
    // data bits at 13, frame end time 5 at 19, and begin and end character counts of 2 at 26 and
    // 30. With speed 40, a later 500 means that the consistency pass ran and 40 means that it did
    // not.
    Bytes b = Record(52);
    Put(b, 4, speed);
    Put(b, 8, 96000);
    Put8(b, 13, 3);
    Put8(b, 19, 5);
    Put8(b, 26, 2);
    Put8(b, 30, 2);
    return b;
}

#if VKPC_LEGACY_LAYOUT
enum : int { kUpToRecordControl = 8, kAll = 14 };  // one waveform-monitor setting
#else
// The current layout has a fifteenth child, AWaveMonSetup. The first eight are the same in both
// layouts, so kUpToRecordControl does not depend on the switch. The array in MinimalSetup has kAll
// elements and must be kept in step with these numbers.
enum : int { kUpToRecordControl = 8, kAll = 15 };
#endif

// A stored setup made of the smallest valid child records, in declaration order, cut after
// `nChildren` children. The file-save child (12th) holds `fileSave`.
Bytes MinimalSetup(int function, int protocol, int nChildren = kAll, Bytes fileSave = Record(20))
{
    // A child that consists of its size field alone is valid and leaves the defaults of its member
    // in place, which keeps the image small. The order matters because children carry no
    // identifier: the reader knows them by position.
    const Bytes children[kAll] = {
        ModeRecord(function, protocol),
        Counted(10, {AsyncWithSpeed(40)}),  // Config
        Counted(0, {}),                     // FuncOption
        Record(8),                          // TriggerSet: no triggers, timers or counters
        Record(4),                          // InterfaceSetup
        Counted(0, {}),                     // InterfaceOption
        Record(4),                          // CaptureSet
        Record(4),                          // RecordControl
        Record(4),                          // DisplayControl
        Record(4),                          // FindSetup
        Record(4),                          // TblEditCmdSetup
        fileSave,                           // FileSaveSetup
        Record(4),                          // MiscSetup
        Record(4),                          // DWaveMonSetup (WaveMonSetup)
#if !VKPC_LEGACY_LAYOUT
        Record(4),  // AWaveMonSetup
#endif
    };
    // The four bytes reserve room for the body size, which is patched in after the children have
    // been appended. A body cut short by nChildren thus still states its true length and counts as
    // an early end, not as damage.
    Bytes body(4, 0);
    for (int i = 0; i < nChildren; ++i)
        body.insert(body.end(), children[i].begin(), children[i].end());
    Put(body, 0, static_cast<uint32_t>(body.size()));
    return body;
}

// Holds the destination of one read. The section takes about 5000 bytes in the current layout and
// therefore lives on the heap. It is not passed through an initializer, so the defaults that tests
// find after a short or failed read must have been put there by the reader itself.
struct Reader {
    std::unique_ptr<VK_STDSETUPSECTION> section = std::make_unique<VK_STDSETUPSECTION>();

    // Reads from an exact-size heap copy so that an overread is caught.
    IRESULT Read(const VK_MODELSELECTION* ms, const Bytes& data, bool fStrict)
    {
        std::unique_ptr<BYTE[]> exact(new BYTE[data.size()]);
        // An empty vector may return a null data pointer, which must not be handed to memcpy even
        // for zero bytes.
        if (!data.empty())
            std::memcpy(exact.get(), data.data(), data.size());
        return ReadStdSetupSection(ms, section.get(), exact.get(), static_cast<DWORD>(data.size()), fStrict);
    }
    const VK_STDSETUP& Body() const { return section->Body; }
};

// The size in the header has to equal the body length exactly: 8 too few and 1 too many are both
// refused. The body must also be long enough for its own 4-byte size field, which is why three
// bytes and none at all fail.
TEST(CoreSetupSection, Header)
{
    const VK_MODELSELECTION ms = Model(VK_MODEL_DUNA2);
    const Bytes body = MinimalSetup(VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC);
    Bytes shortBody = body;
    shortBody.resize(3);
    struct {
        const char* name;
        Bytes data;
        IRESULT expect;
    } cases[] = {
        {"STUP", Section(FILESECTIONID_SETUPV1, body), IRESULT_NOERROR},
        {"SUP2", Section(FILESECTIONID_SETUPV2, body), IRESULT_NOERROR},
        {"STB1 is not a setup", Section(FILESECTIONID_TABLE_STD, body), IRESULT_INVALIDDATA},
        {"header size 8 less than the body", Section(FILESECTIONID_SETUPV2, body, -8), IRESULT_INVALIDDATA},
        {"header size beyond the buffer", Section(FILESECTIONID_SETUPV2, body, 1), IRESULT_INVALIDDATA},
        {"header only", Section(FILESECTIONID_SETUPV2, {}), IRESULT_INVALIDDATA},
        {"three body bytes", Section(FILESECTIONID_SETUPV2, shortBody), IRESULT_INVALIDDATA},
        {"empty", Bytes{}, IRESULT_INVALIDDATA},
    };
    for (const auto& c : cases) {
        // A new Reader for each case keeps the size checks below honest, since sizes left by an
        // earlier successful read could hide a failing one.
        Reader r;
        EXPECT_EQ(r.Read(&ms, c.data, false), c.expect) << c.name;
        // These hold for the refused images as well, even for the empty one: the caller gets back
        // a section with valid sizes whatever the result is.
        EXPECT_EQ(r.section->Header.dwSize, sizeof(VK_STDSETUP)) << c.name;
        EXPECT_EQ(r.Body().dwSize, sizeof(VK_STDSETUP)) << c.name;
    }
    Reader r;
    ASSERT_EQ(r.Read(&ms, Section(FILESECTIONID_SETUPV1, body), false), IRESULT_NOERROR);
    // The initializer writes the SUP2 identifier, so finding STUP here shows that the reader keeps
    // the identifier of the stored section.
    EXPECT_EQ(r.section->Header.dwId, FILESECTIONID_SETUPV1);
}

constexpr DWORD kNoSelection = 0xFFFF0000u;  // stands for a null model selection

// One stored mode with its expected outcome. The last two fields count for a successful read
// alone; refused rows fill them with 0.
struct ModeCase {
    const char* name;
    DWORD model;
    int function, protocol;
    bool fStrict;
    IRESULT expect;
    int expectFunction, expectProtocol;  // after a successful read (the consistency pass included)
};

// A stored mode can be accepted, replaced or refused. Strict reading turns a replacement such as
// SYNC to ASYNC on DUNA1 into a refusal. Renaming between the normal and the high-speed form of a
// protocol is allowed in strict mode too: HSHDLC becomes HDLC on DUNA2, and HDLC becomes HSHDLC on
// TORRA3_HSHDLC.
TEST(CoreSetupModeRules, ReadTime)
{
    constexpr IRESULT OK = IRESULT_NOERROR;
    // Refused modes are expected under this name, while the structural faults elsewhere in these
    // tests are expected as IRESULT_INVALIDDATA. Keep the two apart when adding cases.
    constexpr IRESULT BAD = VK_RESULT_INVALIDDATA;
    const ModeCase cases[] = {
        {"DUNA1 TREND replaced by ONLINE", VK_MODEL_DUNA1, VK_FUNCTION_TREND, VK_PROTOCOL_ASYNC, false, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {"DUNA1 TREND strict", VK_MODEL_DUNA1, VK_FUNCTION_TREND, VK_PROTOCOL_ASYNC, true, BAD, 0, 0},
        {"DUNA1 POLLING to MANUAL", VK_MODEL_DUNA1, VK_FUNCTION_POLLING, VK_PROTOCOL_PPP, false, OK, VK_FUNCTION_MANUAL,
         VK_PROTOCOL_PPP},
        {"DUNA1 BERT accepted strict", VK_MODEL_DUNA1, VK_FUNCTION_BERT, VK_PROTOCOL_ASYNC, true, OK, VK_FUNCTION_BERT,
         VK_PROTOCOL_ASYNC},
        {"DUNA1 POE refused", VK_MODEL_DUNA1, VK_FUNCTION_POE, VK_PROTOCOL_ASYNC, false, BAD, 0, 0},
        {"DUNA1 SYNC to ASYNC", VK_MODEL_DUNA1, VK_FUNCTION_ONLINE, VK_PROTOCOL_SYNC, false, OK, VK_FUNCTION_ONLINE,
         VK_PROTOCOL_ASYNC},
        {"DUNA1 SYNC strict", VK_MODEL_DUNA1, VK_FUNCTION_ONLINE, VK_PROTOCOL_SYNC, true, BAD, 0, 0},
        {"DUNA1 HSHDLC refused", VK_MODEL_DUNA1, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC, false, BAD, 0, 0},
        {"DUNA2 TREND refused", VK_MODEL_DUNA2, VK_FUNCTION_TREND, VK_PROTOCOL_ASYNC, false, BAD, 0, 0},
        {"TORRA2_STD POLLING accepted", VK_MODEL_TORRA2_STD, VK_FUNCTION_POLLING, VK_PROTOCOL_ASYNC, true, OK,
         VK_FUNCTION_POLLING, VK_PROTOCOL_ASYNC},
        {"DUNA2 LAN accepted, then normalized", VK_MODEL_DUNA2, VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {"DUNA2 HSHDLC always HDLC", VK_MODEL_DUNA2, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_HDLC},
        {"DUNA2 SPI to ASYNC", VK_MODEL_DUNA2, VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI, false, OK, VK_FUNCTION_ONLINE,
         VK_PROTOCOL_ASYNC},
        {"DUNA2 SPI strict", VK_MODEL_DUNA2, VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI, true, BAD, 0, 0},
        {"DUNA3 UNKNOWN function refused", VK_MODEL_DUNA3, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_ASYNC, false, BAD, 0, 0},
        {"KAPPA2_TTL HSSPI reads as SPI", VK_MODEL_KAPPA2_TTL, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSSPI, false, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI},
        {"KAPPA2_TTL HSSPI reads as SPI strict", VK_MODEL_KAPPA2_TTL, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSSPI, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI},
        {"KAPPA2_TTL LAN refused", VK_MODEL_KAPPA2_TTL, VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN, false, BAD, 0, 0},
        {"TORRA3_HSHDLC HDLC reads as HSHDLC", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_HDLC, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC},
        {"TORRA3_HSHDLC SPI reads as HSSPI", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_MANUAL, VK_PROTOCOL_SPI, true, OK,
         VK_FUNCTION_MANUAL, VK_PROTOCOL_HSSPI},
        {"TORRA3_HSHDLC CAN refused", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_CAN, false, BAD, 0, 0},
        {"TORRA3_HSHDLC CAN refused strict", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_CAN, true, BAD, 0,
         0},
        {"TORRA3_HSHDLC DELAY to ONLINE", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_DELAY, VK_PROTOCOL_ASYNC, false, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC},
        {"TORRA3_HSHDLC BERT refused", VK_MODEL_TORRA3_HSHDLC, VK_FUNCTION_BERT, VK_PROTOCOL_HSHDLC, false, BAD, 0, 0},
        {"DRAVAP ECHO to MANUAL", VK_MODEL_DRAVAP, VK_FUNCTION_ECHO, VK_PROTOCOL_ASYNC, false, OK, VK_FUNCTION_MANUAL,
         VK_PROTOCOL_ASYNC},
        {"DUNA3HDLC ASYNC to HSHDLC", VK_MODEL_DUNA3HDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, false, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC},
        {"DUNA3HDLC HDLC accepted, forced HSHDLC", VK_MODEL_DUNA3HDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_HDLC, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC},
        {"LUMO2 IRDA to ASYNC", VK_MODEL_LUMO2, VK_FUNCTION_ONLINE, VK_PROTOCOL_IRDA, false, OK, VK_FUNCTION_ONLINE,
         VK_PROTOCOL_ASYNC},
        {"KAPPA1_STD HDLC accepted", VK_MODEL_KAPPA1_STD, VK_FUNCTION_FLOW, VK_PROTOCOL_HDLC, true, OK,
         VK_FUNCTION_FLOW, VK_PROTOCOL_HDLC},
        {"KAPPA1_HSTTL POLLING to MANUAL", VK_MODEL_KAPPA1_HSTTL, VK_FUNCTION_POLLING, VK_PROTOCOL_HSSPI, false, OK,
         VK_FUNCTION_MANUAL, VK_PROTOCOL_HSSPI},
        {"unnamed model with a valid mode", VK_MODEL_TORRA3R_STD, VK_FUNCTION_ECHO, VK_PROTOCOL_BURST, true, OK,
         VK_FUNCTION_ECHO, VK_PROTOCOL_BURST},
        {"KAPPA1_STD MODBUS kept", VK_MODEL_KAPPA1_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_MODBUS, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_MODBUS},
        {"KAPPA2_HSTTL PROFIBUS kept", VK_MODEL_KAPPA2_HSTTL, VK_FUNCTION_ONLINE, VK_PROTOCOL_PROFIBUS, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_PROFIBUS},
        {"TORRA3R MODBUS kept", VK_MODEL_TORRA3R_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_MODBUS, true, OK,
         VK_FUNCTION_ONLINE, VK_PROTOCOL_MODBUS},
        {"TORRA3R PROFIBUS refused", VK_MODEL_TORRA3R_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_PROFIBUS, false, BAD, 0, 0},
        {"LUMO2 MODBUS refused", VK_MODEL_LUMO2, VK_FUNCTION_ONLINE, VK_PROTOCOL_MODBUS, false, BAD, 0, 0},
        {"no model selection", kNoSelection, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, false, BAD, 0, 0},
        {"model 0", VK_MODEL_UNKNOWN, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, false, BAD, 0, 0},
    };
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model);
        // The marker value selects a null pointer; the `ms` built from it is then unused.
        const VK_MODELSELECTION* pms = c.model == kNoSelection ? nullptr : &ms;
        Reader r;
        // The body is complete, so the consistency pass runs after the mode rules and can change
        // the mode again. LAN on DUNA2 is an example: even the strict read accepts it, and the
        // pass then turns it into ASYNC.
        const IRESULT iResult =
            r.Read(pms, Section(FILESECTIONID_SETUPV2, MinimalSetup(c.function, c.protocol)), c.fStrict);
        EXPECT_EQ(iResult, c.expect) << c.name;
        if (iResult == OK) {
            EXPECT_EQ(r.Body().ModeSetup.eFunction, c.expectFunction) << c.name;
            EXPECT_EQ(r.Body().ModeSetup.eProtocol, c.expectProtocol) << c.name;
        }
    }
}

// Calls the consistency pass directly, without the read rules in front. It has no way to refuse,
// so it replaces: SPI on a high-speed KAPPA2 becomes HSSPI, CAN there becomes HSHDLC, and function
// 10 on DUNA2 becomes ONLINE. Without a usable model, function and protocol both become UNKNOWN.
TEST(CoreSetupModeRules, ConsistencyPass)
{
    struct {
        DWORD model;
        int function, protocol;
        int expectFunction, expectProtocol;
    } cases[] = {
        {kNoSelection, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_UNKNOWN},
        {VK_MODEL_UNKNOWN, VK_FUNCTION_MANUAL, VK_PROTOCOL_SYNC, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_UNKNOWN},
        {VK_MODEL_KAPPA1_HSHDLC, VK_FUNCTION_BUFSIM, VK_PROTOCOL_ASYNC, VK_FUNCTION_MANUAL, VK_PROTOCOL_HSHDLC},
        {VK_MODEL_KAPPA2_HSTTL, VK_FUNCTION_BERT, VK_PROTOCOL_SPI, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSSPI},
        {VK_MODEL_KAPPA2_HSTTL, VK_FUNCTION_MANUAL, VK_PROTOCOL_CAN, VK_FUNCTION_MANUAL, VK_PROTOCOL_HSHDLC},
        {VK_MODEL_DUNA2, 10, VK_PROTOCOL_HSHDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_HDLC},
        {VK_MODEL_DUNA2, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_LAN, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {VK_MODEL_DUNA2, VK_FUNCTION_POLLING, VK_PROTOCOL_BURST, VK_FUNCTION_POLLING, VK_PROTOCOL_BURST},
        {VK_MODEL_DUNA1, VK_FUNCTION_ONLINE, VK_PROTOCOL_SYNC, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {VK_MODEL_TORRA3_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSSPI, VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI},
        {VK_MODEL_TORRA3_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {VK_MODEL_LUMO2, VK_FUNCTION_ONLINE, VK_PROTOCOL_IRDA, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC},
        {VK_MODEL_KAPPA2_STD, VK_FUNCTION_ONLINE, VK_PROTOCOL_HSHDLC, VK_FUNCTION_ONLINE, VK_PROTOCOL_HDLC},
    };
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model);
        const VK_MODELSELECTION* pms = c.model == kNoSelection ? nullptr : &ms;
        auto setup = std::make_unique<VK_STDSETUP>();
        InitializeStdSetup(pms, setup.get());
        // This first pass settles the defaults, so the change reported by the second one stems
        // from the edits in between.
        CheckStdSetup(pms, setup.get());
        setup->ModeSetup.eFunction = static_cast<char>(c.function);
        setup->ModeSetup.eProtocol = static_cast<char>(c.protocol);
        // The wrong size gives every row something to repair. POLLING with BURST on DUNA2 is
        // already valid, and without this line the pass would rightly report no change for it.
        setup->ModeSetup.dwSize = 9;
        const bool fChanged = CheckStdSetup(pms, setup.get());
        EXPECT_TRUE(fChanged);
        EXPECT_EQ(setup->ModeSetup.dwSize, 8u);
        EXPECT_EQ(setup->ModeSetup.eFunction, c.expectFunction) << std::hex << c.model;
        EXPECT_EQ(setup->ModeSetup.eProtocol, c.expectProtocol) << std::hex << c.model;
    }
}

// A body may end after any child: what was read stays, the rest keeps its defaults, and the
// consistency pass is left out. The send speed of 40 from MinimalSetup tells the two paths apart,
// because it is raised to 500 only when the end of the setup was reached.
TEST(CoreSetupRead, EarlyEndAndSkippedFileSave)
{
    const VK_MODELSELECTION ms = Model(VK_MODEL_DUNA2);

    // Ends after RecordControl: success, nothing of the read children is clamped.
    Reader early;
    ASSERT_EQ(early.Read(&ms,
                         Section(FILESECTIONID_SETUPV2,
                                 MinimalSetup(VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, kUpToRecordControl)),
                         false),
              IRESULT_NOERROR);
    EXPECT_EQ(early.Body().Config.Async.lSpeedSd, 40) << "no consistency pass after an early end";
    auto defaults = std::make_unique<VK_STDSETUP>();
    InitializeStdSetup(&ms, defaults.get());
    // DisplayControl is the ninth child and so the first one missing from the shortened body;
    // MiscSetup stands for the later ones.
    EXPECT_EQ(std::memcmp(&early.Body().DisplayControl, &defaults->DisplayControl, sizeof(VK_DISPLAYCONTROL)), 0);
    EXPECT_EQ(std::memcmp(&early.Body().MiscSetup, &defaults->MiscSetup, sizeof(VK_MISCSETUP)), 0);

    // Complete: the consistency pass runs.
    Reader full;
    ASSERT_EQ(
        full.Read(&ms, Section(FILESECTIONID_SETUPV2, MinimalSetup(VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC)), false),
        IRESULT_NOERROR);
    EXPECT_EQ(full.Body().Config.Async.lSpeedSd, 500);

    // A stored file-save setting (longer than the layout, all 0xFF) is skipped by its size and
    // the result holds the default; the children after it are read from the right place.
    Bytes fileSave(28, 0xFF);
    // The size must be written over the 0xFF fill, or the child would claim 0xFFFFFFFF bytes. The
    // bytes behind it stay 0xFF, so a reader that skipped too little would take some of them for
    // the size of the next child and fail.
    Put(fileSave, 0, 28);
    Reader skip;
    ASSERT_EQ(
        skip.Read(&ms,
                  Section(FILESECTIONID_SETUPV2, MinimalSetup(VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, kAll, fileSave)),
                  false),
        IRESULT_NOERROR);
    EXPECT_EQ(skip.Body().Config.Async.lSpeedSd, 500) << "reached the end";
    EXPECT_EQ(std::memcmp(&skip.Body().FileSaveSetup, &defaults->FileSaveSetup, sizeof(VK_FILESAVESETUP)), 0);

    // A file-save setting larger than what is left is a structural fault.
    Bytes tooBig = Record(20);
    // At most 32 bytes are left at this point: the 20 of the record itself and 4 for each child
    // behind it. Skipping a child must therefore check its size just as reading it does.
    Put(tooBig, 0, 1000);
    Reader bad;
    EXPECT_EQ(
        bad.Read(&ms, Section(FILESECTIONID_SETUPV2, MinimalSetup(VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, kAll, tooBig)),
                 false),
        IRESULT_INVALIDDATA);

    // Setup body that holds only its size field, and one with just the mode.
    Reader empty;
    // Strict reading has nothing to object to here, because no mode was stored. The ASYNC found
    // below is the default of the model.
    EXPECT_EQ(empty.Read(&ms, Section(FILESECTIONID_SETUPV2, Record(4)), true), IRESULT_NOERROR);
    EXPECT_EQ(empty.Body().ModeSetup.eProtocol, VK_PROTOCOL_ASYNC);
    Reader modeOnly;
    // The body is 12 bytes long, its size field plus the mode record. ECHO with PPP differs from
    // the defaults, so finding it proves that the one child present was read.
    EXPECT_EQ(modeOnly.Read(&ms, Section(FILESECTIONID_SETUPV2, Fixed({ModeRecord(VK_FUNCTION_ECHO, VK_PROTOCOL_PPP)})),
                            true),
              IRESULT_NOERROR);
    EXPECT_EQ(modeOnly.Body().ModeSetup.eFunction, VK_FUNCTION_ECHO);
    EXPECT_EQ(modeOnly.Body().ModeSetup.eProtocol, VK_PROTOCOL_PPP);
}

// Field positions in the 5000-byte section, written out.
TEST(CoreSetupRead, SectionOffsets)
{
    // The offsets count from the start of the section, so they include its 8-byte header: 8, plus
    // 4 for the body size, plus 4 for the size of the mode record gives 16 for eFunction. The
    // configurations start at 20 and are 316 long, which puts FuncOption at 336.
    const VK_MODELSELECTION ms = Model(VK_MODEL_KAPPA2_STD);
    auto s = std::make_unique<VK_STDSETUPSECTION>();
    const BYTE* base = reinterpret_cast<const BYTE*>(s.get());
    // TriggerSet starts at 972 in both layouts. The fields listed after it lie 552 bytes lower in
    // the legacy layout, for example 1540 instead of 2092 for ePort.
    struct {
        const void* field;
        size_t offset;
    } cases[] = {
        {&s->Body.ModeSetup.eFunction, 16},
        {&s->Body.ModeSetup.eProtocol, 17},
        {&s->Body.Config.nConfigs, 27},
        {&s->Body.Config.Async.lSpeedSd, 32},
        {&s->Body.Config.Spi.eSequence, 307},
        {&s->Body.FuncOption, 336},
        {&s->Body.TriggerSet, 972},
#if VKPC_LEGACY_LAYOUT
        {&s->Body.InterfaceSetup.ePort, 1540},
        {&s->Body.RecordControl, 1648},
        {&s->Body.DisplayControl.fBscTranslate, 1671},
        {&s->Body.WaveMonSetup, 1884},
#else
        {&s->Body.InterfaceSetup.ePort, 2092},
        {&s->Body.RecordControl, 2200},
        {&s->Body.DisplayControl.fBscTranslate, 2223},
        {&s->Body.FileSaveSetup, 4876},
        {&s->Body.AWaveMonSetup, 4980},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<size_t>(static_cast<const BYTE*>(c.field) - base), c.offset);
    InitializeStdSetupSection(&ms, s.get());
    // This is the section without its 8-byte header, 5000 - 8 = 4992 in the current layout. The
    // same number is expected twice below, because the header states the length of what follows
    // and the body size counts its own four bytes.
    const DWORD body = VKPC_LEGACY_LAYOUT ? 1908 : 4992;
    // Read low byte first, the value is the characters S, U, P, 2.
    EXPECT_EQ(ReadPackedDWord(base), 0x32505553u);
    EXPECT_EQ(ReadPackedDWord(base + 4), body);
    EXPECT_EQ(ReadPackedDWord(base + 8), body);
    EXPECT_EQ(ReadPackedDWord(base + 12), 8u);
    EXPECT_EQ(ReadPackedDWord(base + 20), 316u);
}

// The defaults of each listed model have to survive a write and a read byte for byte. Strict mode
// is included because defaults that pass merely through a replacement would come back changed or
// be refused.
TEST(CoreSetupRoundTrip, EveryNamedModel)
{
    const DWORD models[] = {
        VK_MODEL_DUNA1,           VK_MODEL_DUNA2,          VK_MODEL_DUNA3,          VK_MODEL_DUNA4,
        VK_MODEL_DUNA3HDLC,       VK_MODEL_DUNA4HDLC,      VK_MODEL_DRAVAP,         VK_MODEL_DRAVAL,
        VK_MODEL_TORRA1_STD,      VK_MODEL_TORRA2_STD,     VK_MODEL_TORRA3_STD,     VK_MODEL_TORRA3_HSHDLC,
        VK_MODEL_LUMO1,           VK_MODEL_LUMO2,          VK_MODEL_KAPPA1_STD,     VK_MODEL_KAPPA1_TTL,
        VK_MODEL_KAPPA1_HSHDLC,   VK_MODEL_KAPPA1_HSTTL,   VK_MODEL_KAPPA2_STD,     VK_MODEL_KAPPA2_TTL,
        VK_MODEL_KAPPA2_HSHDLC,   VK_MODEL_KAPPA2_HSTTL,   VK_MODEL_TORRA1R_TTL,    VK_MODEL_TORRA2R_STDX,
        VK_MODEL_TORRA3R_HSCOMMS, VK_MODEL_KAPPA2_HSCOMMT, VK_MODEL_KAPPA2A_HSHDLC, VK_MODEL_KAPPA2A_HSCOMMS,
    };
    for (DWORD model : models) {
        for (bool fStrict : {false, true}) {
            const VK_MODELSELECTION ms = Model(model);
            auto init = std::make_unique<VK_STDSETUPSECTION>();
            // The source and the destination are filled with different values, 0xA5 here and 0x5A
            // below, so a byte that neither the initializer nor the reader writes cannot match by
            // accident.
            std::memset(init.get(), 0xA5, sizeof *init);
            InitializeStdSetupSection(&ms, init.get());
            const Bytes image = ImageOf(*init);
            Reader r;
            std::memset(r.section.get(), 0x5A, sizeof *r.section);
            ASSERT_EQ(r.Read(&ms, image, fStrict), IRESULT_NOERROR) << std::hex << model;
            EXPECT_EQ(ImageOf(*r.section), image) << std::hex << model;
            // The read has already run the consistency pass, so a second run must find nothing
            // left to do.
            EXPECT_FALSE(CheckStdSetup(&ms, &r.section->Body)) << std::hex << model;
        }
    }
}

TEST(CoreSetupRoundTrip, ModelsWithoutDefaultProtocol)
{
    // Models named only by the speed table have no default protocol in their mode setup; the
    // whole setup still starts as one their reader accepts.
    for (DWORD model : {VK_MODEL_TORRA1R_STD, VK_MODEL_TORRA3R_HSCOMMX, VK_MODEL_KAPPA2_HSCOMMS, VK_MODEL_KAPPA2A_HSTTL,
                        0x00099999u}) {
        const VK_MODELSELECTION ms = Model(model);
        VK_MODESETUP mode;
        // Called by itself this leaves the protocol UNKNOWN, whereas InitializeStdSetupSection
        // below ends with ASYNC. The difference is intended, and both halves are pinned here.
        InitializeModeSetup(&ms, &mode);
        EXPECT_EQ(mode.eProtocol, VK_PROTOCOL_UNKNOWN);
        auto init = std::make_unique<VK_STDSETUPSECTION>();
        InitializeStdSetupSection(&ms, init.get());
        EXPECT_EQ(init->Body.ModeSetup.eProtocol, VK_PROTOCOL_ASYNC);
        Reader r;
        // Strict reading shows that ASYNC is a mode these models really accept and not one that
        // the reader had to put in place.
        ASSERT_EQ(r.Read(&ms, ImageOf(*init), true), IRESULT_NOERROR) << std::hex << model;
        EXPECT_EQ(ImageOf(*r.section), ImageOf(*init)) << std::hex << model;
    }
    // Without a model the mode stays unknown, and a reader refuses it.
    auto none = std::make_unique<VK_STDSETUPSECTION>();
    InitializeStdSetupSection(nullptr, none.get());
    EXPECT_EQ(none->Body.ModeSetup.eFunction, VK_FUNCTION_UNKNOWN);
    EXPECT_EQ(none->Body.ModeSetup.eProtocol, VK_PROTOCOL_UNKNOWN);
    // Without a model, UNKNOWN is the consistent state, so the pass has nothing to change. This is
    // the counterpart of the ConsistencyPass rows that turn a stored mode into UNKNOWN.
    EXPECT_FALSE(CheckStdSetup(nullptr, &none->Body));
}

// Standard models start with ASYNC and high-speed ones with HSHDLC. UNKNOWN for TORRA3R_STD does
// not mean that the model is unusable: ReadTime accepts a stored ECHO with BURST for it.
TEST(CoreSetupModes, InitializeModeSetup)
{
    struct {
        DWORD model;
        int protocol;
    } cases[] = {
        {VK_MODEL_DUNA4, VK_PROTOCOL_ASYNC},         {VK_MODEL_DRAVAL, VK_PROTOCOL_ASYNC},
        {VK_MODEL_KAPPA2_TTL, VK_PROTOCOL_ASYNC},    {VK_MODEL_LUMO2, VK_PROTOCOL_ASYNC},
        {VK_MODEL_KAPPA2_HSTTL, VK_PROTOCOL_HSHDLC}, {VK_MODEL_DUNA3HDLC, VK_PROTOCOL_HSHDLC},
        {VK_MODEL_TORRA3R_STD, VK_PROTOCOL_UNKNOWN}, {VK_MODEL_UNKNOWN, VK_PROTOCOL_UNKNOWN},
        {0x00099999u, VK_PROTOCOL_UNKNOWN},
    };
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model);
        VK_MODESETUP m;
        // With this fill the image comparison also covers the two filler bytes at the end, which
        // must be written as zero.
        std::memset(&m, 0xCC, sizeof m);
        InitializeModeSetup(&ms, &m);
        EXPECT_EQ(ImageOf(m), (Bytes{8, 0, 0, 0, 0, static_cast<BYTE>(c.protocol), 0, 0})) << std::hex << c.model;
    }
    VK_MODESETUP m;
    InitializeModeSetup(nullptr, &m);
    EXPECT_EQ(m.eProtocol, VK_PROTOCOL_UNKNOWN);
}

// The return value is the stored size of the record, 12 for the longer one and 5 for the short
// one, while dwSize in memory stays 8. Unusable input returns 0: a size field below 4, one larger
// than the data, or fewer than four bytes in all.
TEST(CoreSetupModes, SetModeSetupStruct)
{
    struct {
        const char* name;
        Bytes data;
        DWORD expect;
        int function, protocol;
    } cases[] = {
        {"current record", ModeRecord(VK_FUNCTION_BERT, VK_PROTOCOL_SYNC), 8, VK_FUNCTION_BERT, VK_PROTOCOL_SYNC},
        {"longer record",
         [] {
             Bytes b = ModeRecord(VK_FUNCTION_FLOW, VK_PROTOCOL_HDLC);
             Put(b, 0, 12);
             // The four added bytes lie beyond the current layout. They count in the returned 12,
             // but no 0x77 may reach the record.
             b.resize(12, 0x77);
             return b;
         }(),
         12, VK_FUNCTION_FLOW, VK_PROTOCOL_HDLC},
        {"size 5 fills the function only",
         [] {
             Bytes b = ModeRecord(VK_FUNCTION_ECHO, VK_PROTOCOL_SYNC);
             // Five bytes cover the size field and the function at offset 4. The protocol at 5 is
             // cut off and so must not come back as the SYNC that was first written.
             Put(b, 0, 5);
             b.resize(5);
             return b;
         }(),
         5, VK_FUNCTION_ECHO, VK_FUNCTION_UNKNOWN},
        {"size beyond the count",
         [] {
             Bytes b = ModeRecord(VK_FUNCTION_ECHO, VK_PROTOCOL_SYNC);
             // The size says 9 while the image has 8 bytes. Although both mode fields are present,
             // nothing may be taken from a record that does not fit.
             Put(b, 0, 9);
             return b;
         }(),
         0, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_UNKNOWN},
        {"size 3", Bytes{3, 0, 0, 0}, 0, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_UNKNOWN},
        {"three bytes", Bytes{8, 0, 0}, 0, VK_FUNCTION_UNKNOWN, VK_PROTOCOL_UNKNOWN},
    };
    for (const auto& c : cases) {
        VK_MODESETUP m;
        // The checks on size, function, protocol and filler apply to failing input as well, so the
        // record must come out initialized even when 0 is returned; any 0xCC left over would show.
        std::memset(&m, 0xCC, sizeof m);
        std::unique_ptr<BYTE[]> exact(new BYTE[c.data.size()]);
        // Every case holds at least three bytes, so unlike Reader::Read this copy needs no test
        // for empty data.
        std::memcpy(exact.get(), c.data.data(), c.data.size());
        EXPECT_EQ(SetModeSetupStruct(&m, exact.get(), static_cast<DWORD>(c.data.size())), c.expect) << c.name;
        EXPECT_EQ(m.dwSize, 8u) << c.name;
        EXPECT_EQ(m.eFunction, c.function) << c.name;
        EXPECT_EQ(m.eProtocol, c.protocol) << c.name;
        EXPECT_EQ(m._filler1[0], 0) << c.name;
    }
}

// The same limit is expected for ASYNC and HSHDLC, so it follows from the model and not from the
// protocol. 40000000 is a listed maximum and also the answer for models that are not recognized.
// The clamps in the configuration tests use the same figures, such as 2500000 for DUNA1 and
// 20480000 for TORRA3_STD.
TEST(CoreSetupModels, MaximumSpeed)
{
    struct {
        DWORD model;
        int32_t expect;
    } cases[] = {
        {VK_MODEL_DUNA1, 2500000},          {VK_MODEL_DRAVAL, 2500000},
        {VK_MODEL_DUNA2, 10000000},         {VK_MODEL_TORRA2R_STDX, 10000000},
        {VK_MODEL_LUMO2, 10000000},         {VK_MODEL_DUNA3, 15440000},
        {VK_MODEL_TORRA1_STD, 5000000},     {VK_MODEL_TORRA1R_TTL, 5000000},
        {VK_MODEL_TORRA3_STD, 20480000},    {VK_MODEL_TORRA3R_STDX, 20480000},
        {VK_MODEL_DUNA4HDLC, 100000000},    {VK_MODEL_TORRA3R_HSCOMMT, 100000000},
        {VK_MODEL_KAPPA2_HSTTL, 120000000}, {VK_MODEL_KAPPA2A_HSCOMMT, 120000000},
        {VK_MODEL_DUNA4, 40000000},         {VK_MODEL_KAPPA1_HSHDLC, 40000000},
        {VK_MODEL_KAPPA2_STD, 40000000},    {VK_MODEL_UNKNOWN, 40000000},
        {VK_MODEL_TORRA3R, 40000000},  // a base without a variant is not a named model
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMaximumSpeedValue(c.model, VK_PROTOCOL_ASYNC), c.expect) << std::hex << c.model;
        EXPECT_EQ(GetMaximumSpeedValue(c.model, VK_PROTOCOL_HSHDLC), c.expect) << std::hex << c.model;
    }
}

// Asked without a setup, the answer depends on model and expansion board: TORRA3_HSHDLC gives
// PROBE with XB4L but RS530 with OPXB3. With a setup, port and protocol count too: DUNA3 with XB4
// gives PROBE on the sub port for ASYNC and V24 on the main port. LUMO1 stays at RS530 on its sub
// port even with XB4.
TEST(CoreSetupModels, ProvisionalInterface)
{
    constexpr int NOSETUP = -1;
    struct {
        DWORD model, board;
        int port, protocol;  // port NOSETUP: asked without a setup
        int expect;
    } cases[] = {
        {VK_MODEL_DUNA2, VK_EXBOARD_NONE, NOSETUP, 0, VK_INTERFACE_V24},
        {VK_MODEL_KAPPA2_HSHDLC, VK_EXBOARD_NONE, NOSETUP, 0, VK_INTERFACE_RS530},
        {VK_MODEL_TORRA3_HSHDLC, VK_EXBOARD_XB4L, NOSETUP, 0, VK_INTERFACE_PROBE},
        {VK_MODEL_TORRA3_HSHDLC, VK_EXBOARD_OPXB3, NOSETUP, 0, VK_INTERFACE_RS530},
        {VK_MODEL_KAPPA1_HSTTL, VK_EXBOARD_NONE, NOSETUP, 0, VK_INTERFACE_PROBE},
        {VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE, NOSETUP, 0, VK_INTERFACE_UNKNOWN},
        {VK_MODEL_DUNA3, VK_EXBOARD_OPXB3L, VK_IFPORT_SUB, VK_PROTOCOL_I2C, VK_INTERFACE_I2C},
        {VK_MODEL_DUNA3, VK_EXBOARD_XB4, VK_IFPORT_SUB, VK_PROTOCOL_ASYNC, VK_INTERFACE_PROBE},
        {VK_MODEL_DUNA3, VK_EXBOARD_XB4, VK_IFPORT_MAIN, VK_PROTOCOL_I2C, VK_INTERFACE_V24},
        {VK_MODEL_DUNA3, VK_EXBOARD_NONE, VK_IFPORT_SUB, VK_PROTOCOL_I2C, VK_INTERFACE_RS530},
        {VK_MODEL_TORRA3_HSHDLC, VK_EXBOARD_XB4, VK_IFPORT_SUB, VK_PROTOCOL_HSSPI, VK_INTERFACE_SPI},
        {VK_MODEL_TORRA3_HSHDLC, VK_EXBOARD_NONE, VK_IFPORT_MAIN, VK_PROTOCOL_HSSPI, VK_INTERFACE_V24},
        {VK_MODEL_KAPPA2_TTL, VK_EXBOARD_NONE, VK_IFPORT_MAIN, VK_PROTOCOL_IRDA, VK_INTERFACE_IRDA},
        {VK_MODEL_KAPPA2_TTL, VK_EXBOARD_NONE, VK_IFPORT_MAIN, VK_PROTOCOL_SPI, VK_INTERFACE_SPI},
        {VK_MODEL_KAPPA2_TTL, VK_EXBOARD_NONE, VK_IFPORT_SUB, VK_PROTOCOL_HDLC, VK_INTERFACE_PROBE},
        {VK_MODEL_LUMO1, VK_EXBOARD_XB4, VK_IFPORT_SUB, VK_PROTOCOL_I2C, VK_INTERFACE_RS530},
        {VK_MODEL_KAPPA1_HSHDLC, VK_EXBOARD_NONE, VK_IFPORT_MAIN, VK_PROTOCOL_HSHDLC, VK_INTERFACE_V24},
        {VK_MODEL_KAPPA2A_HSTTL, VK_EXBOARD_NONE, VK_IFPORT_SUB, VK_PROTOCOL_HSSPI, VK_INTERFACE_UNKNOWN},
    };
    auto setup = std::make_unique<VK_STDSETUP>();
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model, c.board);
        const VK_STDSETUP* p = nullptr;
        if (c.port != NOSETUP) {
            // One setup object serves all rows, so it is initialized again each time to drop the
            // port and protocol of the row before.
            InitializeStdSetup(&ms, setup.get());
            setup->InterfaceSetup.ePort = static_cast<char>(c.port);
            // The protocol is written directly and no consistency pass follows, so the function
            // sees the combination exactly as the table gives it.
            setup->ModeSetup.eProtocol = static_cast<char>(c.protocol);
            p = setup.get();
        }
        EXPECT_EQ(GetProvisionalInterface(&ms, p), c.expect) << std::hex << c.model << " board " << c.board;
    }
    // The setup passed here is a usable one left from the last row, so UNKNOWN can be put down to
    // the missing model selection.
    EXPECT_EQ(GetProvisionalInterface(nullptr, setup.get()), VK_INTERFACE_UNKNOWN);
}

}  // namespace
