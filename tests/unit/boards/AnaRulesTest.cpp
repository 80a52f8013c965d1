// What the gigabit board and board variant E change in the record repairs, and the
// selected-record readers of all three boards.
#include <functional>

#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "BoardTraits.h"

using namespace boards_test;

namespace {

// Runs the initializer before the reader, as the record readers expect, and returns the record
// with its repairs made. Repairs are silent: the read must still report no error, even for values
// out of range.
template <class R, class Init, class Read>
R ReadRecord(const Rec& bytes, Init init, Read read)
{
    const Exact buf(bytes);
    R r;
    init(&r);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(read(&r, buf.data(), buf.size()), IRESULT_NOERROR);
    return r;
}

}  // namespace

TEST(AnaRules, GigabitInterfaceOptionChecksSpeedAfterNegotiationAndDuplexAfterSpeed)
{
    using namespace XB7G;
    // The order of the checks decides the result. With negotiation off, 1000M and half duplex, the
    // speed first drops to 100M, and half duplex is then valid and stays. Checking duplex first
    // would have forced it to full because of 1000M. In the row with negotiation 3, the value
    // becomes MULTI first, so 1000M is allowed to stay and half duplex turns into full.
    struct Case {
        int nego, speed, duplex, portAIf;
        int expNego, expSpeed, expDuplex, expPortAIf;
    } cases[] = {
        {VK_LANNEGO_OFF, VK_LANSPEED_1000M, VK_LANDUPLEX_FULL, 0, VK_LANNEGO_OFF, VK_LANSPEED_100M, VK_LANDUPLEX_FULL,
         0},
        {VK_LANNEGO_MULTI, VK_LANSPEED_1000M, VK_LANDUPLEX_HALF, 0, VK_LANNEGO_MULTI, VK_LANSPEED_1000M,
         VK_LANDUPLEX_FULL, 0},
        {VK_LANNEGO_OFF, VK_LANSPEED_1000M, VK_LANDUPLEX_HALF, 1, VK_LANNEGO_OFF, VK_LANSPEED_100M, VK_LANDUPLEX_HALF,
         1},
        {VK_LANNEGO_OFF, VK_LANSPEED_10M, VK_LANDUPLEX_HALF, 0, VK_LANNEGO_OFF, VK_LANSPEED_10M, VK_LANDUPLEX_HALF, 0},
        {3, VK_LANSPEED_1000M, VK_LANDUPLEX_HALF, 0, VK_LANNEGO_MULTI, VK_LANSPEED_1000M, VK_LANDUPLEX_FULL, 0},
        {VK_LANNEGO_SINGLE, 3, VK_LANDUPLEX_HALF, 0, VK_LANNEGO_SINGLE, VK_LANSPEED_100M, VK_LANDUPLEX_HALF, 0},
        {VK_LANNEGO_SINGLE, VK_LANSPEED_100M, 2, 2, VK_LANNEGO_SINGLE, VK_LANSPEED_100M, VK_LANDUPLEX_FULL, 0},
    };
    for (const Case& c : cases) {
        // Bytes 4 to 7 hold negotiation, speed, duplex and port interface in that order, one byte
        // each.
        Rec r(8);
        r.U8(4, c.nego).U8(5, c.speed).U8(6, c.duplex).U8(7, c.portAIf);
        const auto o = ReadRecord<VK_IFOPTION_NEMORA>(r, InitializeIfOptionNemora, ReadIfOptionNemora);
        EXPECT_EQ(o.eNegotiation, c.expNego) << c.nego << c.speed << c.duplex;
        EXPECT_EQ(o.eSpeed, c.expSpeed) << c.nego << c.speed << c.duplex;
        EXPECT_EQ(o.eDuplex, c.expDuplex) << c.nego << c.speed << c.duplex;
        EXPECT_EQ(o.ePortAIf, c.expPortAIf) << c.nego << c.speed << c.duplex;
    }
}

TEST(AnaRules, VariantEInterfaceOption)
{
    using namespace XB7E;
    Rec r(12);
    // None of the five values survives. 1000M, MDIX and BOTH are named constants, yet this board
    // replaces them here with 100M, MDI and PORTA; the gigabit board does keep 1000M and port
    // interface 1 in the test above.
    r.U8(4, 2).U8(5, VK_LANSPEED_1000M).U8(6, 2).U8(7, VK_LANPORTAIF_MDIX).U8(8, VK_LANPORT_BOTH);
    const auto o = ReadRecord<VK_IFOPTION_NEMORA>(r, InitializeIfOptionNemora, ReadIfOptionNemora);
    EXPECT_EQ(o.fAutoNego, 1);
    EXPECT_EQ(o.eSpeed, VK_LANSPEED_100M);
    EXPECT_EQ(o.eDuplex, VK_LANDUPLEX_FULL);
    EXPECT_EQ(o.ePortAIf, VK_LANPORTAIF_MDI);
    EXPECT_EQ(o.eOutputPort, VK_LANPORT_PORTA);
}

TEST(AnaRules, VariantEFilterModeFollowsTheStoredCount)
{
    struct Case {
        // This is the stored count, which serves to choose the mode: 0 and 2 give TAP, while 3 and
        // 4 keep what is stored. The row with mode 9 shows that the kept mode is not range-checked
        // by this reader.
        int count;
        int storedMode;
        int expectedMode;
    } cases[] = {{2, XB7E::VK_FILTERMODE_PORT, XB7E::VK_FILTERMODE_TAP},
                 {3, XB7E::VK_FILTERMODE_PORT, XB7E::VK_FILTERMODE_PORT},
                 {0, XB7E::VK_FILTERMODE_PORT, XB7E::VK_FILTERMODE_TAP},
                 {4, 9, 9}};
    for (const Case& c : cases) {
        Rec set(8);
        set.U8(4, c.count).U8(5, c.storedMode);
        // Only the counted filters are appended, so the record length follows the count: 8 + 3 *
        // 76 = 236 bytes for three.
        for (int i = 0; i < c.count; ++i)
            set.AppendChild(Rec(76));
        const Exact buf(set);
        XB7E::VK_FILTER_NEMORA f;
        XB7E::InitializeFilterNemora(&f);
        // Set after the initializer so that an expected TAP has to come from the reader and cannot
        // be a leftover default.
        f.eMode = XB7E::VK_FILTERMODE_PORT;
        ASSERT_EQ(XB7E::ReadFilterNemora(&f, buf.data(), buf.size()), IRESULT_NOERROR) << c.count;
        EXPECT_EQ(f.eMode, c.expectedMode) << c.count;
        // The stored count is not taken over: the field reads 4 even when the record held no
        // filter at all.
        EXPECT_EQ(f.nCount, 4) << c.count;
    }
}

TEST(AnaRules, RecordRepairsThatDifferFromTheFirstBoard)
{
    // Each row carries a predicate that builds, reads and tests its own record when the loop at
    // the end calls it. The predicates refer to the helper lambdas below, so those must stay in
    // this scope.
    struct Case {
        const char* name;
        std::function<bool()> holds;
    };
    // Stores one value at a chosen offset of otherwise plain find data. The TCP filter starts at
    // 52 and the UDP filter at 64, with the destination port at +4 and the source port at +5, so
    // offset 69 means the UDP source port.
    auto gFind = [](size_t off, int v) {
        Rec d(76);
        d.U8(4, 1).U8(off, v);
        return ReadRecord<XB7G::VK_FINDDATA>(d, XB7G::InitializeFindData, XB7G::ReadFindData);
    };
    auto eFind = [](size_t off, int v) {
        Rec d(76);
        d.U8(4, 1).U8(off, v);
        return ReadRecord<XB7E::VK_FINDDATA>(d, XB7E::InitializeFindData, XB7E::ReadFindData);
    };
    // Uses the same offsets as the find data for the port filters. Offset 52 is the first byte of
    // the TCP filter's reserved word.
    auto gFilter = [](size_t off, int v) {
        Rec f(76);
        f.U8(5, 1).U8(off, v);
        return ReadRecord<XB7G::VK_CAPTUREFILTER>(f, XB7G::InitializeCaptureFilter, XB7G::ReadCaptureFilter);
    };
    // Cannot go through ReadRecord because initializer and reader both need the trigger number.
    // They must get the same one, since the default factor as well as the permitted factors depend
    // on it.
    auto gFactor = [](int trigger, int factor, int edge) {
        Rec f(76);
        f.U8(4, factor).U8(5, edge);
        const Exact buf(f);
        XB7G::VK_TRGFACTORSETUP r;
        XB7G::InitializeTrgFactorSetup(&r, static_cast<XB7G::VK_TRIGGER>(trigger));
        EXPECT_EQ(XB7G::ReadTrgFactorSetup(&r, buf.data(), buf.size(), static_cast<XB7G::VK_TRIGGER>(trigger)),
                  IRESULT_NOERROR);
        return r;
    };
    // Also stores 3000 files each time, which the row on the file count expects to be cut to 2048.
    auto gCapture = [](int fullStop) {
        Rec c(20);
        c.U8(8, fullStop).U16(14, 3000);
        return ReadRecord<XB7G::VK_CAPTUREBUFSETUP>(c, XB7G::InitializeCaptureBufSetup, XB7G::ReadCaptureBufSetup);
    };
    auto gRecord = [](int ts) {
        Rec r(8);
        r.U8(6, ts);
        return ReadRecord<XB7G::VK_RECORDCONTROL>(r, XB7G::InitializeRecordControl, XB7G::ReadRecordControl);
    };
    // The fill size is a 16-bit field at byte 12, so 16001 is stored unchanged and it is the
    // reader that limits it.
    auto gTbl = [](int cmd, int table, unsigned fill) {
        Rec t(16);
        t.U8(4, cmd).U8(5, table).U16(12, fill);
        return ReadRecord<XB7G::VK_TBLEDITCMDSETUP>(t, XB7G::InitializeTblEditCmdSetup, XB7G::ReadTblEditCmdSetup);
    };
    auto gPgen = [](int cont, uint32_t repeat) {
        Rec p(12);
        p.U8(4, cont).U32(8, repeat);
        return ReadRecord<XB7G::VK_FUNCOPTION_PGEN>(p, XB7G::InitializeFuncOptionPGen, XB7G::ReadFuncOptionPGen);
    };
    // The port is the value under test; the rows expect both BOTH and PORTB to end up as PORTA on
    // this board.
    auto gPing = [](int port) {
        Rec p(36);
        p.U8(4, 1).U8(5, port).U8(8, 4).U8(9, 4);
        return ReadRecord<XB7G::VK_FUNCOPTION_PING>(p, XB7G::InitializeFuncOptionPing, XB7G::ReadFuncOptionPing);
    };
    auto gPoe = [](int poeType) {
        Rec p(12);
        p.U8(4, 9).U8(5, poeType).U32(8, 10);
        return ReadRecord<XB7G::VK_FUNCOPTION_POE>(p, XB7G::InitializeFuncOptionPoe, XB7G::ReadFuncOptionPoe);
    };
    // Begin and end are separate bytes with separate fallbacks, so a bad value in one does not
    // disturb the other.
    auto eDelay = [](int begin, int end) {
        Rec d(8);
        d.U8(4, begin).U8(5, end);
        return ReadRecord<XB7E::VK_FUNCOPTION_DELAY>(d, XB7E::InitializeFuncOptionDelay, XB7E::ReadFuncOptionDelay);
    };
    // Writes the targets of both event sets, at bytes 8 and 12, so that one read shows how each
    // set falls back.
    auto eTrend = [](int target0, int target1) {
        Rec t(16);
        t.U16(6, 10).U8(8, target0).U8(12, target1);
        return ReadRecord<XB7E::VK_FUNCOPTION_TREND>(t, XB7E::InitializeFuncOptionTrend, XB7E::ReadFuncOptionTrend);
    };
    auto gTrend = [](int target1) {
        Rec t(16);
        t.U16(6, 10).U8(12, target1);
        return ReadRecord<XB7G::VK_FUNCOPTION_TREND>(t, XB7G::InitializeFuncOptionTrend, XB7G::ReadFuncOptionTrend);
    };
    const Case cases[] = {
        {"TCP source port 9 goes back to DONTCARE, destination kept",
         [] {
             // Builds its record by hand because it needs two ports at once: byte 56 holds a valid
             // destination and byte 57 a bad source. Repairing the source must leave the
             // destination alone.
             Rec d(76);
             d.U8(4, 1).U8(56, XB7G::VK_TCPPORT_SMTP).U8(57, 9);
             const auto f = ReadRecord<XB7G::VK_FINDDATA>(d, XB7G::InitializeFindData, XB7G::ReadFindData);
             return f.Tcp.eSourcePort == XB7G::VK_TCPPORT_DONTCARE && f.Tcp.eDestinationPort == XB7G::VK_TCPPORT_SMTP;
         }},
        {"capture filter TCP port 6 goes back to DONTCARE",
         [&] { return gFilter(56, 6).Tcp.eDestinationPort == XB7G::VK_TCPPORT_DONTCARE; }},
        {"capture filter UDP port 3 is unknown to the gigabit board",
         [&] { return gFilter(69, 3).Udp.eSourcePort == XB7G::VK_UDPPORT_DONTCARE; }},
        {"capture filter UDP port SNMP stays",
         [&] { return gFilter(68, 2).Udp.eDestinationPort == XB7G::VK_UDPPORT_SNMP; }},
        {"capture filter reserved word is forced to 0", [&] { return gFilter(52, 0x77).Tcp.dwReserved == 0; }},
        {"variant E UDP port ETHERCAT stays",
         [&] { return eFind(69, 3).Udp.eSourcePort == XB7E::VK_UDPPORT_ETHERCAT; }},
        {"variant E UDP port 4 goes back to DONTCARE",
         [&] { return eFind(69, 4).Udp.eSourcePort == XB7E::VK_UDPPORT_DONTCARE; }},
        {"gigabit layer-2 type 4 becomes IPV4", [&] { return gFind(5, 4).eL2Type == XB7G::VK_L2TYPE_IPV4; }},
        {"variant E layer-2 type ETHERCAT stays", [&] { return eFind(5, 4).eL2Type == XB7E::VK_L2TYPE_ETHERCAT; }},
        {"variant E layer-2 type 5 becomes IPV4", [&] { return eFind(5, 5).eL2Type == XB7E::VK_L2TYPE_IPV4; }},
        {"trigger 0 factor EXTIN becomes LAYER2",
         [&] { return gFactor(0, XB7G::VK_TRGFACTOR_EXTIN, 1).eFactor == XB7G::VK_TRGFACTOR_LAYER2; }},
        {"trigger 0 factor IPV4 stays",
         [&] { return gFactor(0, XB7G::VK_TRGFACTOR_IPV4, 1).eFactor == XB7G::VK_TRGFACTOR_IPV4; }},
        {"trigger 2 factor IPV4 becomes EXTIN",
         [&] { return gFactor(2, XB7G::VK_TRGFACTOR_IPV4, 1).eFactor == XB7G::VK_TRGFACTOR_EXTIN; }},
        {"trigger edge RISING becomes FALLING",
         [&] { return gFactor(1, 3, XB7G::VK_TRGEDGE_RISING).eEdge == XB7G::VK_TRGEDGE_FALLING; }},
        {"trigger 0 defaults to a layer-2 pattern",
         [] {
             // No read takes place, so this tests the initializer by itself. LAYER2 is also what a
             // forbidden EXTIN turns into on trigger 0.
             XB7G::VK_TRGFACTORSETUP f;
             XB7G::InitializeTrgFactorSetup(&f, 0);
             return f.eFactor == XB7G::VK_TRGFACTOR_LAYER2;
         }},
        {"trigger 3 defaults to the external input",
         [] {
             // The other triggers do not share trigger 0's default: number 3 starts with the
             // external input, the same factor that replaces IPV4 on trigger 2.
             XB7G::VK_TRGFACTORSETUP f;
             XB7G::InitializeTrgFactorSetup(&f, 3);
             return f.eFactor == XB7G::VK_TRGFACTOR_EXTIN;
         }},
        {"capture buffer full stop 0 stays", [&] { return gCapture(0).fFullStop == 0; }},
        {"capture buffer full stop 2 becomes 0", [&] { return gCapture(2).fFullStop == 0; }},
        {"capture buffer files 3000 become 2048", [&] { return gCapture(0).sAutoSaveFiles == 2048; }},
        {"recording time stamp 40 ns stays",
         [&] { return gRecord(XB7G::VK_TIMESTAMPREC_40ns).eTimeStampRec == XB7G::VK_TIMESTAMPREC_40ns; }},
        {"recording time stamp 6 becomes 100 us",
         [&] { return gRecord(6).eTimeStampRec == XB7G::VK_TIMESTAMPREC_100us; }},
        {"recording time stamp defaults to 1 us",
         [] {
             // The default and the repair value differ for this field: an untouched record has 1
             // us, but an invalid stored value such as 6 becomes 100 us.
             XB7G::VK_RECORDCONTROL r;
             XB7G::InitializeRecordControl(&r);
             return r.eTimeStampRec == XB7G::VK_TIMESTAMPREC_1us;
         }},
        {"table command 1 becomes FILL", [&] { return gTbl(1, 0, 5).eCommand == XB7G::VK_TBLEDITCMD_FILL; }},
        {"source table 17 becomes 0, 16 stays",
         [&] { return gTbl(0, 17, 5).eSrcTable == 0 && gTbl(0, 16, 5).eSrcTable == 16; }},
        {"fill size 0 becomes 1", [&] { return gTbl(2, 0, 0).usFillSize == 1; }},
        {"fill size 16001 becomes 16000", [&] { return gTbl(2, 0, 16001).usFillSize == 16000; }},
        {"generator repeat 0 becomes 1", [&] { return gPgen(0, 0).dwRepeatCount == 1; }},
        {"generator continue 2 becomes 0", [&] { return gPgen(2, 5).fContinue == 0; }},
        {"ping port BOTH becomes PORTA", [&] { return gPing(XB7G::VK_LANPORT_BOTH).ePort == XB7G::VK_LANPORT_PORTA; }},
        {"ping port PORTB becomes PORTA",
         [&] { return gPing(XB7G::VK_LANPORT_PORTB).ePort == XB7G::VK_LANPORT_PORTA; }},
        {"PoE type 2 becomes TYPE1", [&] { return gPoe(2).ePoeSpec == XB7G::VK_POESPEC_TYPE1; }},
        {"PoE type TYPE2 stays", [&] { return gPoe(1).ePoeSpec == XB7G::VK_POESPEC_TYPE2; }},
        {"delay begin 4 becomes ABTX, end 9 becomes ABRX",
         [&] {
             // Two bad values in one record, each with its own replacement: 4 turns into ABTX at
             // the beginning and 9 into ABRX at the end.
             auto d = eDelay(4, 9);
             return d.eBegin == XB7E::VK_LANTAPLINE_ABTX && d.eEnd == XB7E::VK_LANTAPLINE_ABRX;
         }},
        {"delay CDRX to CDTX stays",
         [&] {
             // A begin value above the end value is accepted, so the reader does not demand an
             // ascending order of the two lines.
             auto d = eDelay(3, 2);
             return d.eBegin == XB7E::VK_LANTAPLINE_CDRX && d.eEnd == XB7E::VK_LANTAPLINE_CDTX;
         }},
        {"variant E trend target 4 goes back per set",
         [&] {
             // The same bad value, 4, gives two results: ABTX in set 0 and ABRX in set 1.
             auto t = eTrend(4, 4);
             return t.EventSet[0].eTarget == XB7E::VK_LANTAPLINE_ABTX &&
                    t.EventSet[1].eTarget == XB7E::VK_LANTAPLINE_ABRX;
         }},
        {"variant E trend target CDRX stays",
         [&] { return eTrend(3, 3).EventSet[0].eTarget == XB7E::VK_LANTAPLINE_CDRX; }},
        {"gigabit trend target 2 becomes RX in set 1",
         [&] { return gTrend(2).EventSet[1].eTarget == XB7G::VK_TRENDTARGET_RX; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds()) << c.name;
}

TEST(AnaRules, SelectedRecordReaders)
{
    Rec ping(36);
    // Both values are too large for the first board. Its row expects the address count 3 to become
    // 1 and the payload length 2000 to become 1472.
    ping.U8(4, 3).U16(10, 2000);
    // A stored union is a 4-byte size word followed by the one member that the function selects,
    // with no room kept for the other members.
    Rec pingUnion(4);
    pingUnion.AppendChild(ping);
    Rec pgen(12);
    pgen.U32(8, 77);
    Rec pgenUnion(4);
    pgenUnion.AppendChild(pgen);
    Rec delay(8);
    delay.U8(4, 3);
    Rec delayUnion(4);
    delayUnion.AppendChild(delay);
    Rec onlineUnion(4);
    onlineUnion.AppendChild(Rec(4));
    Rec memberTooLarge(4);
    Rec big(12);
    // The member claims 13 bytes although it has 12, so it would end one byte past its 16-byte
    // union. The reader has to reject that rather than read on.
    big.U32(0, 13);
    memberTooLarge.AppendChild(big);

    struct Case {
        const char* name;
        Rec bytes;
        std::function<IRESULT(const BYTE*, DWORD)> read;
        IRESULT expected;
        // Looks at the union that the row's reader has just filled, so it may be called only after
        // read.
        std::function<bool()> after;
    };
    // Declared outside the loop because the readers and the predicates in the table hold
    // references to these unions until the test ends.
    NEMORA::VK_FUNCOPTIONUNION nf;
    XB7G::VK_FUNCOPTIONUNION gf;
    XB7E::VK_FUNCOPTIONUNION ef;
    NEMORA::VK_CONFIGUNION nc;
    XB7G::VK_CONFIGUNION gc;
    XB7E::VK_CONFIGUNION ec;
    NEMORA::VK_IFOPTIONUNION ni;
    XB7G::VK_IFOPTIONUNION gi;
    XB7E::VK_IFOPTIONUNION ei;
    // Returns a reader bound to one function. The number is captured by value since the parameter
    // is gone once the outer lambda returns; a reference to it would dangle. The union is captured
    // by reference so that the result stays visible to the row's predicate.
    auto nFunc = [&](int f) { return [&, f](const BYTE* p, DWORD n) { return NEMORA::ReadFuncOption(&nf, p, n, f); }; };
    auto gFunc = [&](int f) { return [&, f](const BYTE* p, DWORD n) { return XB7G::ReadFuncOption(&gf, p, n, f); }; };
    auto eFunc = [&](int f) { return [&, f](const BYTE* p, DWORD n) { return XB7E::ReadFuncOption(&ef, p, n, f); }; };
    // The configuration readers select by protocol, and the interface readers below by interface
    // number; otherwise the binding works as above.
    auto nConf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return NEMORA::ReadConfig(&nc, p, n, x); }; };
    auto gConf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return XB7G::ReadConfig(&gc, p, n, x); }; };
    auto eConf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return XB7E::ReadConfig(&ec, p, n, x); }; };
    auto nIf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return NEMORA::ReadIfOption(&ni, p, n, x); }; };
    auto gIf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return XB7G::ReadIfOption(&gi, p, n, x); }; };
    auto eIf = [&](int x) { return [&, x](const BYTE* p, DWORD n) { return XB7E::ReadIfOption(&ei, p, n, x); }; };
    // For rows where the return code is the whole expectation.
    auto none = [] { return true; };
    const IRESULT OK = IRESULT_NOERROR;
    const IRESULT BAD = IRESULT_INVALIDDATA;
    // Rows that name a function unknown to a board mostly reuse bytes that are valid for another
    // function, so the selector causes the rejection. The configuration and interface rows pass a
    // bare size word for the same reason: no member is stored, and only the selector or, with
    // three bytes, the length can fail.
    const Case cases[] = {
        {"first board: ping member read and checked", pingUnion, nFunc(VK_FUNCTION_PING), OK,
         [&] { return nf.Generic.Ping.usPayloadLength == 1472 && nf.Generic.Ping.nDestAddr == 1; }},
        {"first board: REPEAT selects the online record", onlineUnion, nFunc(VK_FUNCTION_REPEAT), OK, none},
        {"first board: PGEN is not a function of this board", pgenUnion, nFunc(VK_FUNCTION_PGEN), BAD, none},
        {"first board: BERT", onlineUnion, nFunc(VK_FUNCTION_BERT), BAD, none},
        {"first board: member larger than the union", memberTooLarge, nFunc(VK_FUNCTION_POE), BAD, none},
        {"gigabit: generator member read", pgenUnion, gFunc(VK_FUNCTION_PGEN), OK,
         [&] { return gf.Generic.PGen.dwRepeatCount == 77; }},
        {"gigabit: CABLE", onlineUnion, gFunc(VK_FUNCTION_CABLE), BAD, none},
        {"gigabit: REPEAT", onlineUnion, gFunc(VK_FUNCTION_REPEAT), BAD, none},
        {"variant E: delay member read", delayUnion, eFunc(VK_FUNCTION_DELAY), OK,
         [&] { return ef.Generic.Delay.eBegin == 3; }},
        {"variant E: POE", onlineUnion, eFunc(VK_FUNCTION_POE), BAD, none},
        {"first board: configuration for LAN", Rec(4), nConf(VK_PROTOCOL_LAN), OK, none},
        {"first board: configuration for GBLAN", Rec(4), nConf(VK_PROTOCOL_GBLAN), BAD, none},
        {"gigabit: configuration for GBLAN", Rec(4), gConf(VK_PROTOCOL_GBLAN), OK, none},
        {"gigabit: configuration for LAN", Rec(4), gConf(VK_PROTOCOL_LAN), BAD, none},
        {"variant E: configuration for LANE", Rec(4), eConf(VK_PROTOCOL_LANE), OK, none},
        {"variant E: configuration for GBLAN", Rec(4), eConf(VK_PROTOCOL_GBLAN), BAD, none},
        {"first board: interface LAN", Rec(4), nIf(VK_INTERFACE_LAN), OK, none},
        {"first board: interface GBLAN", Rec(4), nIf(VK_INTERFACE_GBLAN), BAD, none},
        {"gigabit: interface GBLAN", Rec(4), gIf(VK_INTERFACE_GBLAN), OK, none},
        {"gigabit: interface LAN2T", Rec(4), gIf(VK_INTERFACE_LAN2T), BAD, none},
        {"variant E: interface LAN2T", Rec(4), eIf(VK_INTERFACE_LAN2T), OK, none},
        {"variant E: interface USB", Rec(4), eIf(VK_INTERFACE_USB), BAD, none},
        {"three bytes", Rec(3), nConf(VK_PROTOCOL_LAN), BAD, none},
    };
    for (const Case& c : cases) {
        // Clears what an earlier row left behind, so that a value such as 77 in the generator
        // member must come from this row's read. The other unions are not reset because no
        // predicate looks at them.
        std::memset(&nf, 0, sizeof nf);
        std::memset(&gf, 0, sizeof gf);
        std::memset(&ef, 0, sizeof ef);
        const Exact buf(c.bytes);
        EXPECT_EQ(c.read(buf.data(), buf.size()), c.expected) << c.name;
        EXPECT_TRUE(c.after()) << c.name;
    }

    // The union is not initialized: a stored union of size 4 leaves the caller's values.
    NEMORA::VK_IFOPTIONUNION keep;
    // The pattern stands for values the caller had before. Whoever uses these readers must
    // initialize the union first, unlike with the whole-setup Read, which supplies the defaults
    // for missing records itself.
    std::memset(&keep, 0x3C, sizeof keep);
    const Exact four(Rec(4));
    ASSERT_EQ(NEMORA::ReadIfOption(&keep, four.data(), four.size(), VK_INTERFACE_LAN), IRESULT_NOERROR);
    // One byte of the fill pattern, unchanged: neither a default nor a range repair was applied to
    // the member that was not stored.
    EXPECT_EQ(keep.Generic.Lan.eSpeed, 0x3C);
}
