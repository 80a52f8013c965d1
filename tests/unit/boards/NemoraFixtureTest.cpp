// A complete first-LAN-board setup section built by hand from the stored layout, read back
// field by field.
#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "NemoraSetup.h"

using namespace boards_test;

namespace {

// Filter type 0 goes with a single address and 1 with a subnet in the values used below; the read
// test checks the subnet case by name.
Rec Ipv4Filter(int sw, int type, std::initializer_list<int> addr, std::initializer_list<int> mask)
{
    // Building block without a size field: fSw, eType, two filler bytes, address, mask.
    Rec r(12);
    // Rec has put its size, 12, in the first four bytes, but this block has no size field.
    // Clearing must come before the switch and type are written, because they lie in those same
    // bytes.
    r.U32(0, 0).U8(0, sw).U8(1, type).Bytes(4, addr).Bytes(8, mask);
    return r;
}

// Eight bytes without a size field: the switch at 0, a filler at 1 and the six-byte address from 2
// to 7.
Rec L2Filter(int sw, std::initializer_list<int> addr)
{
    Rec r(8);
    // Clears the size that Rec stored, then sets the switch; the other order would wipe the
    // switch.
    r.U32(0, 0).U8(0, sw).Bytes(2, addr);
    return r;
}

// An IPv4 capture filter with its fields filled in. Destination precedes source in both address
// pairs, and the two carry different switches and addresses, so an exchange of the two would fail
// the test.
Rec CaptureFilter0()
{
    Rec f(52);
    // The parts fill the record exactly: 8 for the head, 8 + 8 for the layer-2 addresses, 4 for
    // the types and protocols, 12 + 12 for the IPv4 blocks, 52 in all.
    f.U8(4, 1)     // fSw
        .U8(5, 2)  // eFilterType IPV4
        .U8(6, 1)  // eL2Type ARP
        .Put(8, L2Filter(1, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}))
        .Put(16, L2Filter(0, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}))
        .U16(24, 0x0806)  // usL2Type
        .U8(26, 17)       // eIpProtocol UDP
        .U8(27, 0x59)     // ipProtocol
        .Put(28, Ipv4Filter(1, 1, {192, 168, 1, 0}, {255, 255, 0, 0}))
        .Put(40, Ipv4Filter(0, 0, {10, 0, 0, 1}, {255, 255, 255, 255}));
    return f;
}

// The second filter covers the special enumeration values. Its layer-2 address blocks are not set
// and stay zero.
Rec CaptureFilter1()
{
    Rec f(52);
    // The stored byte 0xFE is -2 as a signed byte, which the test expects back as the CUSTOM
    // protocol, with 0x84 as the number beside it.
    f.U8(4, 0)
        .U8(5, 1)
        .U8(6, 127)    // L2 filter, layer-2 type DONTCARE
        .U8(26, 0xFE)  // eIpProtocol CUSTOM (-2)
        .U8(27, 0x84)
        .Put(28, Ipv4Filter(0, 0, {0, 0, 0, 0}, {255, 255, 255, 0}))
        .Put(40, Ipv4Filter(0, 0, {0, 0, 0, 0}, {255, 255, 255, 0}));
    return f;
}

// Builds one 28-byte trigger: an 8-byte head, the 12-byte factor at 8 and the 8-byte action at 20.
// The number goes into the action, so the read test can tell the four triggers apart.
Rec Trigger(int sw, int number)
{
    Rec factor(12);
    factor.U8(4, 3).U8(5, 1);  // EXTIN, FALLING
    Rec action(8);
    action.U8(4, 0).U8(5, number).U8(7, 0);
    Rec t(28);
    t.U8(4, sw).Put(8, factor).Put(20, action);
    return t;
}

// Builds the 584-byte setup body by appending the child records in stored order. A child's offset
// follows from the sizes before it, so leaving out, resizing or moving one shifts all that come
// after it.
Rec NemoraSetupFixture()
{
    Rec setup(4);

    Rec mode(8);
    mode.U8(4, 12).U8(5, 12);  // PING over LAN
    setup.AppendChild(mode);

    Rec filters(112);
    // Two 52-byte filters follow the 8-byte head at 8 and 60, giving 112. The LAN record adds 4
    // bytes and the configuration 8 more: 112 + 4 + 8 = 124.
    filters.U8(4, 2).Put(8, CaptureFilter0()).Put(60, CaptureFilter1());
    Rec lan(116);
    lan.Put(4, filters);
    Rec config(124);
    config.U8(7, 1).Put(8, lan);
    setup.AppendChild(config);

    Rec poe(12);
    poe.U8(4, 2).U32(8, 1000);  // 5 ms, 1000 records
    Rec trend(16);
    // Each event set takes four bytes with the target first and the counted event second, so {1,
    // 13, 0, 0} is CRC errors on RX.
    trend.U16(6, 60).Bytes(8, {1, 13, 0, 0}).Bytes(12, {0, 2, 0, 0});  // RX CRC errors, TX broadcasts
    Rec ping(36);
    ping.U8(4, 1).U8(5, 1).U8(8, 2).U8(9, 3).U16(10, 1000).Bytes(16, {192, 168, 0, 10});
    Rec funcs(84);
    // The records stand end to end at 8, 12, 24, 28, 44 and 80. Those made with Rec(4) hold
    // nothing but their own size, yet are needed to keep the later ones in place. The stored count
    // is 6, while the test expects 5 after the read.
    funcs.U8(7, 6).Put(8, Rec(4)).Put(12, poe).Put(24, Rec(4)).Put(28, trend).Put(44, ping).Put(80, Rec(4));
    setup.AppendChild(funcs);

    Rec timer0(12);
    timer0.U32(4, 500).U8(8, 2);
    Rec timer1(12);
    timer1.U32(4, 999999).U8(8, 0);
    Rec counter0(8);
    counter0.U32(4, 42);
    Rec counter1(8);
    counter1.U32(4, 7);
    Rec triggers(160);
    // Counts of 4 triggers, 2 timers and 2 counters. The triggers end at 8 + 4 * 28 = 120, the
    // timers at 144 and the counters at 160.
    triggers.U8(5, 4)
        .U8(6, 2)
        .U8(7, 2)
        .Put(8, Trigger(0, 1))
        .Put(36, Trigger(1, 2))
        .Put(64, Trigger(0, 3))
        .Put(92, Trigger(1, 4))
        .Put(120, timer0)
        .Put(132, timer1)
        .Put(144, counter0)
        .Put(152, counter1);
    setup.AppendChild(triggers);

    setup.AppendChild(Rec(4));  // interface setup

    Rec ifLan(8);
    // The image is zero already, but these zeros still test something: the defaults of all three
    // fields are 1, so a record that was not read would be noticed.
    ifLan.U8(4, 0).U8(5, 0).U8(6, 0);  // no negotiation, 10 Mbit/s, half duplex
    Rec ifOption(16);
    ifOption.U8(7, 1).Put(8, ifLan);
    setup.AppendChild(ifOption);

    Rec capture(20);
    capture.U8(4, 2)
        .Bytes(5, {1, 0, 1})
        .U8(8, 1)
        .U8(11, 1)
        .U8(12, 1)
        .U8(13, 5)
        .U16(14, 100)
        .U8(16, 3)
        .U8(17, 2)
        .U8(18, 12);
    setup.AppendChild(capture);

    Rec record(8);
    record.U8(6, 3).U8(7, 0);  // 10 us time stamps, CF0
    setup.AppendChild(record);

    setup.AppendChild(Rec(4));  // display control

    Rec findData(76);
    // The TCP block starts at 52 and the UDP block at 64. Each has four zero bytes, the
    // destination and source port codes, then the custom destination and source numbers. 0xFE is
    // the code for CUSTOM and 0xFF for DONTCARE.
    findData.U8(4, 2)
        .U8(5, 2)
        .Put(8, L2Filter(1, {1, 2, 3, 4, 5, 6}))
        .U16(24, 0x86DD)
        .U8(26, 1)
        .U8(27, 3)
        .Put(28, Ipv4Filter(1, 0, {1, 2, 3, 4}, {255, 255, 255, 0}))
        .Put(40, Ipv4Filter(0, 0, {0, 0, 0, 0}, {255, 255, 255, 0}))
        .U32(52, 0)
        .U8(56, 3)
        .U8(57, 0xFE)
        .U16(58, 8080)
        .U16(60, 443)
        .U32(64, 0)
        .U8(68, 2)
        .U8(69, 0xFF)
        .U16(70, 161)
        .U16(72, 162);
    Rec find(84);
    find.U8(4, 1).U8(5, 1).U8(6, 1).Put(8, findData);
    setup.AppendChild(find);

    Rec fileSave(20);
    // Name and page differ from the defaults, eight spaces and page 1, so the test can see that
    // the read does not take them over. The record must still be present, or the miscellaneous
    // record would no longer start at 536.
    fileSave.Bytes(4, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}).U8(12, 3).U8(13, 1).U32(16, 7);
    setup.AppendChild(fileSave);

    Rec misc(48);
    // Fields are set by their offset in this 48-byte record; for example, the automatic stop at 24
    // has hour 18 in its third byte and day 0 in its fourth.
    misc.U8(4, 2)
        .U16(6, 136)
        .U16(8, 66)
        .U8(10, 0)
        .U8(11, 0)
        .Bytes(12, {0, 0, 2, 1, 1})
        .Bytes(20, {1, 30, 12, 15})
        .Bytes(24, {1, 45, 18, 0})
        .U8(28, 1)
        .U8(29, 0)
        .U8(30, 30)
        .U8(31, 0)
        .U32(32, 1)
        .Bytes(36, {1, 1, 15, 0, 0})
        .Bytes(43, {1, 1, 0});
    setup.AppendChild(misc);
    return setup;
}

}  // namespace

TEST(NemoraFixture, HandBuiltSectionReadsEveryField)
{
    const Rec body = NemoraSetupFixture();
    // Checked first, so that a slip in the fixture's sizes is reported as such and not as many
    // wrong fields.
    ASSERT_EQ(body.size(), 584u);
    // The section puts the identifier and the body size in front, which makes 8 + 584 = 592 bytes.
    const Exact buf(Section("SUP2", body));
    NEMORA::VK_NEMORASETUPSECTION section;
    // A nonzero fill keeps leftover memory from passing for fields read as zero.
    std::memset(&section, 0xCD, sizeof section);
    // ASSERT ends the test here on failure, since the field checks below mean nothing without a
    // successful read.
    ASSERT_EQ(NEMORA::ReadNemoraSetupSection(&section, buf.data(), buf.size()), IRESULT_NOERROR);
    const NEMORA::VK_NEMORASETUP& s = section.Body;

    EXPECT_EQ(s.dwSize, 584u);
    EXPECT_EQ(s.ModeSetup.eFunction, VK_FUNCTION_PING);
    EXPECT_EQ(s.ModeSetup.eProtocol, VK_PROTOCOL_LAN);

    const NEMORA::VK_CAPTUREFILTER& f0 = s.Config.Lan.Filter.Filter[0];
    EXPECT_EQ(f0.fSw, 1);
    EXPECT_EQ(f0.eFilterType, NEMORA::VK_FILTER_IPV4);
    EXPECT_EQ(f0.eL2Type, NEMORA::VK_L2TYPE_ARP);
    EXPECT_EQ(f0.L2Destination.fSw, 1);
    EXPECT_EQ(f0.L2Destination.L2Address[5], 0x55);
    EXPECT_EQ(f0.L2Source.L2Address[0], 0xAA);
    EXPECT_EQ(f0.usL2Type, 0x0806);
    EXPECT_EQ(f0.eIpProtocol, NEMORA::VK_IPPROTOCOL_UDP);
    EXPECT_EQ(f0.ipProtocol, 0x59);
    EXPECT_EQ(f0.Ipv4Destination.eType, NEMORA::VK_IPV4ADDRFILTER_SUBNET);
    EXPECT_EQ(f0.Ipv4Destination.ipv4Address[0], 192);
    EXPECT_EQ(f0.Ipv4Destination.ipv4SubnetMask[1], 255);
    EXPECT_EQ(f0.Ipv4Destination.ipv4SubnetMask[2], 0);
    EXPECT_EQ(f0.Ipv4Source.ipv4Address[3], 1);
    const NEMORA::VK_CAPTUREFILTER& f1 = s.Config.Lan.Filter.Filter[1];
    EXPECT_EQ(f1.eL2Type, NEMORA::VK_L2TYPE_DONTCARE);
    EXPECT_EQ(f1.eIpProtocol, NEMORA::VK_IPPROTOCOL_CUSTOM);
    EXPECT_EQ(f1.ipProtocol, 0x84);

    EXPECT_EQ(s.FuncOption.nFuncOptions, 5) << "the stored count never reaches the structure";
    EXPECT_EQ(s.FuncOption.Poe.eResolution, NEMORA::VK_POERESOLUTION_5MS);
    EXPECT_EQ(s.FuncOption.Poe.ulRecordCount, 1000u);
    EXPECT_EQ(s.FuncOption.Trend.sTimeResolution, 60);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[0].eTarget, NEMORA::VK_TRENDTARGET_RX);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[0].eRmon, NEMORA::VK_RMONTYPE_CRCERR);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[1].eRmon, NEMORA::VK_RMONTYPE_BROADCAST);
    EXPECT_EQ(s.FuncOption.Ping.ePort, 1);
    EXPECT_EQ(s.FuncOption.Ping.eTimeout, NEMORA::VK_PINGTIMEOUT_100MS);
    EXPECT_EQ(s.FuncOption.Ping.eInterval, NEMORA::VK_PINGINTERVAL_500MS);
    EXPECT_EQ(s.FuncOption.Ping.usPayloadLength, 1000);
    EXPECT_EQ(s.FuncOption.Ping.DestAddr[0].Ipv4[3], 10);

    // The fixture gave the switches 0, 1, 0, 1 and the numbers 1 to 4, so index i must show i % 2
    // and i + 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.TriggerSet.Trigger[i].fSw, i % 2) << i;
        EXPECT_EQ(s.TriggerSet.Trigger[i].Action.bNumber, i + 1) << i;
        EXPECT_EQ(s.TriggerSet.Trigger[i].Factor.eFactor, NEMORA::VK_TRGFACTOR_EXTIN) << i;
    }
    EXPECT_EQ(s.TriggerSet.Timer[0].ulValue, 500u);
    EXPECT_EQ(s.TriggerSet.Timer[0].eScale, NEMORA::VK_TIMERSCALE_1ms);
    EXPECT_EQ(s.TriggerSet.Timer[1].ulValue, 999999u);
    EXPECT_EQ(s.TriggerSet.Counter[0].ulValue, 42u);
    EXPECT_EQ(s.TriggerSet.Counter[1].ulValue, 7u);

    EXPECT_EQ(s.InterfaceOption.Lan.fAutoNego, 0);
    EXPECT_EQ(s.InterfaceOption.Lan.eSpeed, NEMORA::VK_LANSPEED_10M);
    EXPECT_EQ(s.InterfaceOption.Lan.eDuplex, NEMORA::VK_LANDUPLEX_HALF);

    EXPECT_EQ(s.CaptureSet.eCaptureBuf, 2);
    EXPECT_EQ(s.CaptureSet.fProtect[0], 1);
    EXPECT_EQ(s.CaptureSet.fProtect[2], 1);
    EXPECT_EQ(s.CaptureSet.eAutoSaveSize, NEMORA::VK_AUTOSAVESIZE_16M);
    EXPECT_EQ(s.CaptureSet.sAutoSaveFiles, 100);
    EXPECT_EQ(s.CaptureSet.eAutoSaveMode, NEMORA::VK_AUTOSAVEMODE_APPEND);
    EXPECT_EQ(s.CaptureSet.eAutoBackup, NEMORA::VK_AUTOBACKUP_SRAM);
    EXPECT_EQ(s.CaptureSet.cAutoSaveMaxTime, 12);

    EXPECT_EQ(s.RecordControl.eTimeStampRec, NEMORA::VK_TIMESTAMPREC_10us);

    EXPECT_EQ(s.FindSetup.eFactor, NEMORA::VK_FINDFACTOR_ERROR);
    EXPECT_EQ(s.FindSetup.eAction, NEMORA::VK_FINDACTION_COUNT);
    EXPECT_EQ(s.FindSetup.eDirection, NEMORA::VK_FINDDIRECTION_BACKWARD);
    EXPECT_EQ(s.FindSetup.Data.eType, NEMORA::VK_FILTER_IPV4);
    EXPECT_EQ(s.FindSetup.Data.eL2Type, NEMORA::VK_L2TYPE_NETBIOS);
    EXPECT_EQ(s.FindSetup.Data.usL2Type, 0x86DD);
    EXPECT_EQ(s.FindSetup.Data.eIpProtocol, NEMORA::VK_IPPROTOCOL_ICMP);
    EXPECT_EQ(s.FindSetup.Data.Ipv4Destination.ipv4Address[2], 3);
    EXPECT_EQ(s.FindSetup.Data.Tcp.eDestinationPort, NEMORA::VK_TCPPORT_SMTP);
    EXPECT_EQ(s.FindSetup.Data.Tcp.eSourcePort, NEMORA::VK_TCPPORT_CUSTOM);
    // The custom numbers must survive even where the port code does not select them: the
    // destination is SMTP and still keeps 8080.
    EXPECT_EQ(s.FindSetup.Data.Tcp.usCustomDestinationPort, 8080);
    EXPECT_EQ(s.FindSetup.Data.Tcp.usCustomSourcePort, 443);
    EXPECT_EQ(s.FindSetup.Data.Udp.eDestinationPort, NEMORA::VK_UDPPORT_SNMP);
    EXPECT_EQ(s.FindSetup.Data.Udp.eSourcePort, NEMORA::VK_UDPPORT_DONTCARE);
    EXPECT_EQ(s.FindSetup.Data.Udp.usCustomSourcePort, 162);

    // The stored file-save record is stepped over: the defaults stay.
    EXPECT_EQ(std::string(s.FileSaveSetup.cFilename, 8), "        ");
    EXPECT_EQ(s.FileSaveSetup.eFileType, NEMORA::VK_FILETYPE_DT);
    EXPECT_EQ(s.FileSaveSetup.eSaveRange, NEMORA::VK_SAVERANGE_ALL);
    EXPECT_EQ(s.FileSaveSetup.ulSavePage, 1u);

    EXPECT_EQ(s.MiscSetup.PrintSetup.sWidth, 136);
    EXPECT_EQ(s.MiscSetup.PrintSetup.sLines, 66);
    EXPECT_EQ(s.MiscSetup.PrintSetup.ePort, VK_PRINTPORT_CENTRO);
    EXPECT_EQ(s.MiscSetup.PrintSetup.fAddEofFlag, 0);
    EXPECT_EQ(s.MiscSetup.AuxSetup.eParity, VK_AUXPARITY_EVEN);
    EXPECT_EQ(s.MiscSetup.AuxSetup.eStopBit, VK_AUXSTOPBIT_2);
    EXPECT_EQ(s.MiscSetup.AutoRun.bDay, 15);
    EXPECT_EQ(s.MiscSetup.AutoStop.bHour, 18);
    EXPECT_EQ(s.MiscSetup.AutoStop.bDay, 0) << "an automatic stop may name no day";
    EXPECT_EQ(s.MiscSetup.fKeyClickSw, 0);
    EXPECT_EQ(s.MiscSetup.bBacklightAutoOffTime, 30);
    EXPECT_EQ(s.MiscSetup.eAutoRunMode, VK_AUTORUNMODE_DAILY);
    EXPECT_EQ(s.MiscSetup.bAutoPowerOffTime, 15);
    // Battery lock, battery warning and key click are on by default, so these zeros can come only
    // from the stored record.
    EXPECT_EQ(s.MiscSetup.eBatteryWarningLock, VK_BWARNINGLOCK_OFF);
    EXPECT_EQ(s.MiscSetup.fBatteryWarningSw, 0);
    EXPECT_EQ(s.MiscSetup.fOutputFuncInhibit, 1);
    EXPECT_EQ(s.MiscSetup.fAutoRunPowerOffStandby, 1);
}

// Reading must settle after one pass. The first read already replaces the option count and the
// file-save record, so the second result is compared with the first structure and not with the
// fixture.
TEST(NemoraFixture, ReadSetupIsStableWhenItsImageIsReadAgain)
{
    const Exact first(NemoraSetupFixture());
    NEMORA::VK_NEMORASETUP a;
    ASSERT_EQ(NEMORA::ReadNemoraSetup(&a, first.data(), first.size()), IRESULT_NOERROR);
    // The structure's own bytes serve as the stored image, which works only while its memory
    // layout matches the stored one. No section header is added, because ReadNemoraSetup takes the
    // bare body.
    const Exact second(reinterpret_cast<const uint8_t*>(&a), sizeof a);
    NEMORA::VK_NEMORASETUP b;
    ASSERT_EQ(NEMORA::ReadNemoraSetup(&b, second.data(), second.size()), IRESULT_NOERROR);
    // The comparison covers the whole structure, fillers included, and neither a nor b was cleared
    // beforehand, so the read has to write each byte itself.
    EXPECT_TRUE(SameBytes(a, b));
}
