// Complete setups of the gigabit board and of board variant E, built by hand from their stored
// layouts and read back field by field.
#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"

using namespace boards_test;

namespace {

/* The 12-byte TCP or UDP filter: reserved word, destination and source port, custom ports. */
Rec PortFilter(int destination, int source, unsigned customDestination, unsigned customSource)
{
    // A port of -1 is stored as the byte 0xFF and reads back as DONTCARE. The custom ports are
    // stored whatever the port bytes say, and the tests expect them back unchanged, such as 80
    // beside HTTP.
    Rec r(12);
    return r.U32(0, 0).U8(4, destination).U8(5, source).U16(6, customDestination).U16(8, customSource);
}

/* The frame pattern at bytes 6 to 75 of a 76-byte capture filter or trigger factor. */
Rec& Pattern(Rec& r, int l2Type, int ipProtocol, int seed)
{
    // The seed lands in three fields: the last byte of the layer-2 address, the low part of
    // usL2Type and the byte ipProtocol. Seed 0x10 gives 0x0810, for example. Different seeds per
    // record reveal a reader that mixes up neighbours.
    r.U8(6, l2Type)
        .Bytes(8, {1, 0, 0x02, 0x00, 0x5E, 0x00, 0x00, seed})  // L2Destination: on
        .Bytes(16, {0, 0, 0, 0, 0, 0, 0, 0})                   // L2Source: off
        .U16(24, 0x0800 + seed)                                // usL2Type
        .U8(26, ipProtocol)
        .U8(27, seed)
        .Bytes(28, {1, 1, 0, 0, 172, 16, 0, 0, 255, 240, 0, 0})  // Ipv4Destination: subnet
        .Bytes(40, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0});  // Ipv4Source
    // The record is changed in place. Bytes 0 to 5 and everything from byte 52 on are left to the
    // caller.
    return r;
}

// Bytes 4 and 5 are the switch and the filter type, here IPV4. The TCP filter at 52 and the UDP
// filter at 64 take 12 bytes each and so end exactly at 76.
Rec CaptureFilter(int seed, int tcpDestination, int udpSource)
{
    Rec f(76);
    f.U8(4, 1).U8(5, 2);
    Pattern(f, 3, 6, seed);
    f.Put(52, PortFilter(tcpDestination, -1, 80, 0)).Put(64, PortFilter(-1, udpSource, 0, 5353));
    return f;
}

// A trigger is an 8-byte head, a 76-byte factor at 8 and an 8-byte action at 84, 92 bytes
// together. Only index 2 is switched on, so a reader that took a neighbour's switch would be
// noticed.
Rec Trigger(int index, int factor, int number)
{
    Rec factorRec(76);
    factorRec.U8(4, factor).U8(5, 1);
    Pattern(factorRec, 1, 17, 0x40 + index);
    factorRec.Put(52, PortFilter(-1, -1, 0, 0)).Put(64, PortFilter(2, -1, 0, 0));
    Rec action(8);
    action.U8(5, number);
    Rec t(92);
    return t.U8(4, index == 2 ? 1 : 0).Put(8, factorRec).Put(84, action);
}

// Records have no stored offsets: each one starts where the previous one ends, so the AppendChild
// calls must stay in layout order with exact sizes. Variant E is 476 bytes longer: 464 in the
// configuration, 8 for the delay option and 4 in the interface option.
Rec AnaSetupFixture(bool variantE)
{
    Rec setup(4);
    Rec mode(8);
    setup.AppendChild(mode.U8(4, variantE ? VK_FUNCTION_DELAY : VK_FUNCTION_PGEN)
                          .U8(5, variantE ? VK_PROTOCOL_LANE : VK_PROTOCOL_GBLAN));

    if (variantE) {
        // 8 bytes of head and four filters of 76 bytes make 312. The count goes into byte 4 and
        // the filter mode, here PORT, into byte 5.
        Rec set0(312);
        set0.U8(4, 4).U8(5, 1);
        for (int i = 0; i < 4; ++i)
            set0.Put(8 + 76 * i, CaptureFilter(0x10 + i, 4, 3));  // UDP ETHERCAT is valid here
        // Has the full size of 312 but a count of 3, so the slot at byte 236 gets no filter. The
        // seeds start at 0x20 to keep this set distinct from the first.
        Rec set1(312);
        set1.U8(4, 3).U8(5, 1);
        for (int i = 0; i < 3; ++i)
            set1.Put(8 + 76 * i, CaptureFilter(0x20 + i, 5, 2));
        Rec lan(628);
        // The sets follow the 4-byte size word directly: 4 + 312 = 316, and 316 + 312 = 628.
        lan.Put(4, set0).Put(316, set1);
        Rec config(636);
        setup.AppendChild(config.U8(7, 1).Put(8, lan));
    } else {
        // This board has one set with two filters: 8 + 2 * 76 = 160. The wrappers around it add 4
        // and then 8 bytes, giving 172.
        Rec set(160);
        set.U8(4, 2).Put(8, CaptureFilter(0x10, 4, 2)).Put(84, CaptureFilter(0x11, 0, 1));
        Rec lan(164);
        lan.Put(4, set);
        Rec config(172);
        setup.AppendChild(config.U8(7, 1).Put(8, lan));
    }

    Rec poe(12);
    poe.U8(4, 7).U8(5, 1).U32(8, 4194304);  // 200 ms, type 2
    Rec trend(16);
    // The two event sets start at 8 and 12 with their target first. The targets depend on the
    // board because their ranges differ: the gigabit board does not keep target 2 in set 1.
    trend.U16(6, 240).Bytes(8, {variantE ? 2 : 1, 15, 0, 0}).Bytes(12, {variantE ? 3 : 0, 5, 0, 0});
    Rec ping(36);
    // The first address starts at byte 12 with its version, and its IPv6 bytes start at 20, which
    // leaves 16 bytes up to the end of the record.
    ping.U8(4, 1).U8(5, 1).U8(8, 6).U8(9, 0).U16(10, 1472).U8(12, 1).Bytes(20, {0xFE, 0x80});
    Rec pgen(12);
    pgen.U8(4, 1).U32(8, 12345);
    // The members lie end to end from byte 8, with sizes 4, 12, 4, 16, 36, 4 and 12, which ends at
    // 96. Variant E adds its 8-byte delay option there, and the option count in byte 7 rises from
    // 7 to 8.
    Rec funcs(variantE ? 104 : 96);
    funcs.U8(7, variantE ? 8 : 7)
        .Put(8, Rec(4))
        .Put(12, poe)
        .Put(24, Rec(4))
        .Put(28, trend)
        .Put(44, ping)
        .Put(80, Rec(4))
        .Put(84, pgen);
    if (variantE) {
        Rec delay(8);
        funcs.Put(96, delay.U8(4, 2).U8(5, 3));  // CD transmit to CD receive
    }
    setup.AppendChild(funcs);

    Rec triggers(416);
    // Four triggers of 92 bytes from byte 8 end at 376, two 12-byte timers at 400 and two 8-byte
    // counters at 416. Only trigger 0 gets factor 2, an IPv4 pattern, because the later ones are
    // not all allowed to keep it.
    triggers.U8(5, 4)
        .U8(6, 2)
        .U8(7, 2)
        .Put(8, Trigger(0, 2, 9))
        .Put(100, Trigger(1, 3, 8))
        .Put(192, Trigger(2, 3, 7))
        .Put(284, Trigger(3, 3, 6));
    Rec timer(12);
    triggers.Put(376, timer.U32(4, 250).U8(8, 0));
    Rec timer1(12);
    triggers.Put(388, timer1.U32(4, 1).U8(8, 2));
    Rec counter(8);
    triggers.Put(400, counter.U32(4, 999999));
    Rec counter1(8);
    triggers.Put(408, counter1.U32(4, 3));
    setup.AppendChild(triggers);

    // A record holding nothing but its size word. It still takes its place in the order; without
    // it the interface option would be read 4 bytes off.
    setup.AppendChild(Rec(4));

    if (variantE) {
        Rec lan(12);
        lan.U8(4, 0).U8(5, 0).U8(6, 0).U8(7, 0).U8(8, 0);  // fixed 10 Mbit/s half duplex, output port B
        Rec ifo(20);
        setup.AppendChild(ifo.U8(7, 1).Put(8, lan));
    } else {
        Rec lan(8);
        lan.U8(4, 1).U8(5, 2).U8(6, 1).U8(7, 1);  // single negotiation, 1000 Mbit/s, full, MDIX
        Rec ifo(16);
        setup.AppendChild(ifo.U8(7, 1).Put(8, lan));
    }

    Rec capture(20);
    setup.AppendChild(capture.U8(4, 1).U8(8, 0).U8(12, 1).U8(13, 7).U16(14, 2048).U8(16, 2).U8(17, 1).U8(18, 24));
    Rec record(8);
    setup.AppendChild(record.U8(6, 5).U8(7, 0));  // 40 ns time stamps
    setup.AppendChild(Rec(4));

    Rec findData(76);
    findData.U8(4, 1);
    // Has to run before the chain below: it puts 127 into byte 6, where a filter keeps its layer-2
    // type, and the chain then clears that byte for the find data.
    Pattern(findData, 127, 0xFF, 0x33);
    findData.U8(5, 4)
        .U8(6, 0)
        .U8(7, 0)  // eL2Type sits at 5 in the find data
        .Put(52, PortFilter(0, 1, 21, 20))
        .Put(64, PortFilter(1, 0, 68, 67));
    Rec find(84);
    setup.AppendChild(find.U8(4, 3).U8(5, 0).U8(6, 1).Put(8, findData));

    Rec tbl(16);
    // Table 16 and fill size 16000 are the largest values that the gigabit board keeps, so this
    // record tests that the limits themselves pass.
    setup.AppendChild(tbl.U8(4, 0).U8(5, 16).U8(10, 0x20).U8(11, 0x7E).U16(12, 16000));

    Rec fileSave(20);
    // The X characters and page 0 must not show up after reading: ExpectCommon looks for a blank
    // name and page 1.
    setup.AppendChild(fileSave.Bytes(4, {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'}).U8(12, 1).U32(16, 0));

    Rec misc(48);
    misc.U8(4, 2)
        .U16(6, 40)
        .U16(8, 0xFFFF)
        .U8(10, 1)
        .U8(11, 1)
        .Bytes(12, {5, 1, 1, 0, 0})
        .Bytes(20, {0, 0, 0, 1})
        .Bytes(24, {0, 59, 23, 31})
        .U8(28, 1)
        .U8(29, 1)
        .U8(30, 60)
        .U8(31, 1)
        .U32(32, 1)
        .Bytes(36, {2, 0, 60, 0, 2});
    setup.AppendChild(misc);
    return setup;
}

// A template because filters and trigger factors of both boards are separate types that share
// these field names. The arguments are the ones given to Pattern when the record was built.
template <class S>
void ExpectPattern(const S& r, int l2Type, int ipProtocol, int seed)
{
    EXPECT_EQ(r.eL2Type, l2Type);
    EXPECT_EQ(r.L2Destination.fSw, 1);
    EXPECT_EQ(r.L2Destination.L2Address[5], seed);
    EXPECT_EQ(r.usL2Type, 0x0800 + seed);
    // The expected value gets the same conversion as the char field. Without it, a value such as
    // 0xFF would not match where char is signed.
    EXPECT_EQ(r.eIpProtocol, static_cast<char>(ipProtocol));
    EXPECT_EQ(r.ipProtocol, seed);
    EXPECT_EQ(r.Ipv4Destination.eType, 1);
    EXPECT_EQ(r.Ipv4Destination.ipv4Address[0], 172);
    EXPECT_EQ(r.Ipv4Destination.ipv4SubnetMask[1], 240);
}

/* The records both boards share, read back. */
template <class S>
void ExpectCommon(const S& s, bool variantE)
{
    EXPECT_EQ(s.FuncOption.Poe.eResolution, 7);
    EXPECT_EQ(s.FuncOption.Poe.ePoeSpec, 1);
    EXPECT_EQ(s.FuncOption.Poe.ulRecordCount, 4194304u);
    EXPECT_EQ(s.FuncOption.Trend.sTimeResolution, 240);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[0].eTarget, variantE ? 2 : 1);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[0].eRmon, 15);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[1].eTarget, variantE ? 3 : 0);
    EXPECT_EQ(s.FuncOption.Ping.ePort, 1);
    EXPECT_EQ(s.FuncOption.Ping.eTimeout, 6);
    EXPECT_EQ(s.FuncOption.Ping.eInterval, 0);
    EXPECT_EQ(s.FuncOption.Ping.usPayloadLength, 1472);
    EXPECT_EQ(s.FuncOption.Ping.DestAddr[0].eVer, 1);
    EXPECT_EQ(s.FuncOption.Ping.DestAddr[0].Ipv6[0], 0xFE);
    EXPECT_EQ(s.FuncOption.PGen.fContinue, 1);
    EXPECT_EQ(s.FuncOption.PGen.dwRepeatCount, 12345u);

    const auto& t0 = s.TriggerSet.Trigger[0];
    EXPECT_EQ(t0.Factor.eFactor, 2) << "trigger 0 may watch for an IPv4 pattern";
    EXPECT_EQ(t0.Factor.eEdge, 1);
    ExpectPattern(t0.Factor, 1, 17, 0x40);
    EXPECT_EQ(t0.Factor.Udp.eDestinationPort, 2);
    EXPECT_EQ(t0.Action.bNumber, 9);
    EXPECT_EQ(s.TriggerSet.Trigger[2].fSw, 1);
    EXPECT_EQ(s.TriggerSet.Trigger[3].Factor.eFactor, 3);
    // The seed of trigger 3 is 0x40 + 3, so 0x0800 + 0x43 proves that the fourth 92-byte step was
    // taken correctly.
    EXPECT_EQ(s.TriggerSet.Trigger[3].Factor.usL2Type, 0x0843);
    EXPECT_EQ(s.TriggerSet.Trigger[3].Action.bNumber, 6);
    EXPECT_EQ(s.TriggerSet.Timer[0].ulValue, 250u);
    EXPECT_EQ(s.TriggerSet.Timer[1].eScale, 2);
    EXPECT_EQ(s.TriggerSet.Counter[0].ulValue, 999999u);
    EXPECT_EQ(s.TriggerSet.Counter[1].ulValue, 3u);

    EXPECT_EQ(s.CaptureSet.eCaptureBuf, 1);
    EXPECT_EQ(s.CaptureSet.fFullStop, 0) << "these boards may run on when the buffer is full";
    EXPECT_EQ(s.CaptureSet.eAutoSaveSize, 7);
    EXPECT_EQ(s.CaptureSet.sAutoSaveFiles, 2048);
    EXPECT_EQ(s.CaptureSet.eAutoSaveMode, 2);
    EXPECT_EQ(s.CaptureSet.fAutoSaveSw, 1);
    EXPECT_EQ(s.CaptureSet.fAutoSaveAppend, 0);
    EXPECT_EQ(s.CaptureSet.cAutoSaveMaxTime, 24);
    EXPECT_EQ(s.RecordControl.eTimeStampRec, 5);

    EXPECT_EQ(s.FindSetup.eFactor, 3);
    EXPECT_EQ(s.FindSetup.eDirection, 1);
    EXPECT_EQ(s.FindSetup.Data.eType, 1);
    // Both fixtures store 4. Variant E keeps it, while the gigabit board repairs it to 0.
    EXPECT_EQ(s.FindSetup.Data.eL2Type, variantE ? 4 : 0) << "ETHERCAT is known to variant E only";
    EXPECT_EQ(s.FindSetup.Data.Tcp.eSourcePort, 1);
    EXPECT_EQ(s.FindSetup.Data.Tcp.usCustomDestinationPort, 21);
    EXPECT_EQ(s.FindSetup.Data.Udp.eDestinationPort, 1);
    EXPECT_EQ(s.FindSetup.Data.Udp.usCustomSourcePort, 67);

    EXPECT_EQ(s.TblEditCmdSetup.eCommand, 0);
    EXPECT_EQ(s.TblEditCmdSetup.eSrcTable, 16);
    EXPECT_EQ(s.TblEditCmdSetup.cFillBegin[0], 0x20);
    EXPECT_EQ(s.TblEditCmdSetup.cFillEnd[0], 0x7E);
    EXPECT_EQ(s.TblEditCmdSetup.usFillSize, 16000);

    EXPECT_EQ(s.FileSaveSetup.cFilename[0], ' ');
    EXPECT_EQ(s.FileSaveSetup.ulSavePage, 1u);

    // The misc record follows the file save record, so correct values here also show that the
    // latter's 20 bytes were skipped in full.
    EXPECT_EQ(s.MiscSetup.PrintSetup.sWidth, 40);
    EXPECT_EQ(s.MiscSetup.AuxSetup.eSpeed, VK_AUXSPEED_230400);
    EXPECT_EQ(s.MiscSetup.AutoStop.bMin, 59);
    EXPECT_EQ(s.MiscSetup.AutoStop.bDay, 31);
    EXPECT_EQ(s.MiscSetup.bBacklightAutoOffTime, 60);
    EXPECT_EQ(s.MiscSetup.eAutoRunMode, VK_AUTORUNMODE_HOURLY);
    EXPECT_EQ(s.MiscSetup.bAutoPowerOffTime, 60);
    EXPECT_EQ(s.MiscSetup.eBatteryWarningLock, VK_BWARNINGLOCK_STOP);
    EXPECT_EQ(s.MiscSetup.fBatteryWarningSw, 1);
}

}  // namespace

TEST(AnaFixture, GigabitBoardSetupReadsEveryField)
{
    const Rec body = AnaSetupFixture(false);
    // A wrong record size in the fixture would shift all later fields, so the total is checked
    // before the reader is involved.
    ASSERT_EQ(body.size(), 916u);
    const Exact buf(Section("SUP2", body));
    XB7G::VK_ANASETUPSECTION section;
    ASSERT_EQ(XB7G::ReadNemoraSetupSection(&section, buf.data(), buf.size()), IRESULT_NOERROR);
    const XB7G::VK_ANASETUP& s = section.Body;
    EXPECT_EQ(s.ModeSetup.eFunction, VK_FUNCTION_PGEN);
    EXPECT_EQ(s.ModeSetup.eProtocol, VK_PROTOCOL_GBLAN);
    const XB7G::VK_CAPTUREFILTER& f0 = s.Config.Lan.Filter.Filter[0];
    EXPECT_EQ(f0.fSw, 1);
    EXPECT_EQ(f0.eFilterType, XB7G::VK_FILTER_IPV4);
    ExpectPattern(f0, XB7G::VK_L2TYPE_IPV6, XB7G::VK_IPPROTOCOL_TCP, 0x10);
    EXPECT_EQ(f0.Tcp.eDestinationPort, XB7G::VK_TCPPORT_HTTP);
    EXPECT_EQ(f0.Tcp.eSourcePort, XB7G::VK_TCPPORT_DONTCARE);
    EXPECT_EQ(f0.Tcp.usCustomDestinationPort, 80);
    EXPECT_EQ(f0.Udp.eSourcePort, XB7G::VK_UDPPORT_SNMP);
    EXPECT_EQ(f0.Udp.usCustomSourcePort, 5353);
    // The second filter was built with TCP destination 0 and seed 0x11, which tells it apart from
    // the first one.
    EXPECT_EQ(s.Config.Lan.Filter.Filter[1].Tcp.eDestinationPort, XB7G::VK_TCPPORT_FTPDATA);
    EXPECT_EQ(s.Config.Lan.Filter.Filter[1].usL2Type, 0x0811);
    EXPECT_EQ(s.FuncOption.nFuncOptions, 7);
    EXPECT_EQ(s.InterfaceOption.Lan.eNegotiation, XB7G::VK_LANNEGO_SINGLE);
    EXPECT_EQ(s.InterfaceOption.Lan.eSpeed, XB7G::VK_LANSPEED_1000M);
    EXPECT_EQ(s.InterfaceOption.Lan.eDuplex, XB7G::VK_LANDUPLEX_FULL);
    EXPECT_EQ(s.InterfaceOption.Lan.ePortAIf, XB7G::VK_LANPORTAIF_MDIX);
    ExpectCommon(s, false);
}

TEST(AnaFixture, VariantEBoardSetupReadsEveryField)
{
    const Rec body = AnaSetupFixture(true);
    ASSERT_EQ(body.size(), 1392u);
    const Exact buf(Section("STUP", body));
    XB7E::VK_ANASETUPSECTION section;
    ASSERT_EQ(XB7E::ReadNemoraSetupSection(&section, buf.data(), buf.size()), IRESULT_NOERROR);
    const XB7E::VK_ANASETUP& s = section.Body;
    EXPECT_EQ(s.ModeSetup.eFunction, VK_FUNCTION_DELAY);
    EXPECT_EQ(s.ModeSetup.eProtocol, VK_PROTOCOL_LANE);
    const XB7E::VK_FILTER_NEMORA& set0 = s.Config.Lan.Filter0;
    EXPECT_EQ(set0.nCount, 4);
    EXPECT_EQ(set0.eMode, XB7E::VK_FILTERMODE_PORT);
    for (int i = 0; i < 4; ++i) {
        // The seed grows by one per filter, so a wrong step between the 76-byte records fails at
        // the index where it starts.
        ExpectPattern(set0.Filter[i], XB7E::VK_L2TYPE_IPV6, XB7E::VK_IPPROTOCOL_TCP, 0x10 + i);
        EXPECT_EQ(set0.Filter[i].Udp.eSourcePort, XB7E::VK_UDPPORT_ETHERCAT) << i;
    }
    const XB7E::VK_FILTER_NEMORA& set1 = s.Config.Lan.Filter1;
    EXPECT_EQ(set1.eMode, XB7E::VK_FILTERMODE_PORT) << "a count above 2 keeps the stored mode";
    // Seed 0x20 + 2 belongs to the second set alone, so this also shows that the set is read from
    // its own offset, 316.
    EXPECT_EQ(set1.Filter[2].usL2Type, 0x0822);
    EXPECT_EQ(set1.Filter[2].Tcp.eDestinationPort, XB7E::VK_TCPPORT_POP3);
    EXPECT_EQ(set1.Filter[3].fSw, 0) << "the fourth filter was not stored";
    EXPECT_EQ(s.FuncOption.nFuncOptions, 8);
    EXPECT_EQ(s.FuncOption.Delay.eBegin, XB7E::VK_LANTAPLINE_CDTX);
    EXPECT_EQ(s.FuncOption.Delay.eEnd, XB7E::VK_LANTAPLINE_CDRX);
    EXPECT_EQ(s.InterfaceOption.Lan.fAutoNego, 0);
    EXPECT_EQ(s.InterfaceOption.Lan.eSpeed, XB7E::VK_LANSPEED_10M);
    EXPECT_EQ(s.InterfaceOption.Lan.eDuplex, XB7E::VK_LANDUPLEX_HALF);
    EXPECT_EQ(s.InterfaceOption.Lan.eOutputPort, XB7E::VK_LANPORT_PORTB);
    ExpectCommon(s, true);
}
