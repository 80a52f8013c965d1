// Defaults of the initialized setups. The first board's are checked at their stored offsets in
// the setup image; the later boards' by field, for what they change.
#include <string>

#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "BoardTraits.h"

using namespace boards_test;

TEST(Defaults, FirstBoardImage)
{
    NEMORA::VK_NEMORASETUP s;
    // Filling with 0xEE first makes a byte that the initializer leaves alone show up as 0xEE
    // instead of passing as a zero default.
    std::memset(&s, 0xEE, sizeof s);
    NEMORA::InitializeNemoraSetup(&s);
    const auto* b = reinterpret_cast<const uint8_t*>(&s);
    auto u16 = [&](size_t o) { return b[o] | (b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return static_cast<uint32_t>(u16(o) | (u16(o + 2) << 16)); };
    // Offsets count from the start of the setup, and sums show the nesting: 220 + 8 + 3 * 28 + 20
    // = 332 is the trigger set, its 8-byte head, three triggers of 28 bytes and the action inside
    // the fourth. Adjacent one-byte fields may share a row, lowest offset in the lowest byte:
    // 0x020204 at 225 means 4 triggers, 2 timers and 2 counters.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        int width;
    } cases[] = {
        {"setup size", 0, 584, 4},
        {"mode function ONLINE", 8, 0, 1},
        {"mode protocol LAN", 9, 12, 1},
        {"configuration count", 19, 1, 1},
        {"filter set count", 28, 2, 1},
        {"filter 0 size", 32, 52, 4},
        {"filter 0 type L2", 37, 1, 1},
        {"filter 0 IP protocol TCP", 58, 6, 1},
        {"filter 0 destination mask", 68, 0x00FFFFFF, 4},
        {"filter 1 source mask", 84 + 48, 0x00FFFFFF, 4},
        {"function option count", 143, 5, 1},
        {"PoE resolution 1 s", 152, 9, 1},
        {"PoE record count", 156, 65536, 4},
        {"trend resolution", 170, 10, 2},
        {"trend set 1 target RX", 176, 1, 1},
        {"ping destinations", 184, 1, 1},
        {"ping time-out 1 s", 188, 4, 1},
        {"ping interval 1 s", 189, 4, 1},
        {"ping payload", 190, 64, 2},
        {"port option size", 216, 4, 4},
        {"trigger counts", 225, 0x020204, 3},
        {"trigger 0 factor EXTIN falling", 240, 0x0103, 2},
        {"trigger 3 action size", 220 + 8 + 3 * 28 + 20, 8, 4},
        {"timer 0 value", 344, 1, 4},
        {"timer 0 scale 10 ms", 348, 1, 1},
        {"counter 1 value", 220 + 152 + 4, 1, 4},
        {"interface option count", 391, 1, 1},
        {"auto-negotiation, 100 Mbit/s, full duplex", 396, 0x010101, 3},
        {"capture buffer stops when full", 408, 1, 1},
        {"capture buffer files", 414, 3, 2},
        {"time stamps 100 us", 426, 2, 1},
        {"find factor DATA", 436, 2, 1},
        {"find data type L2", 444, 1, 1},
        {"find TCP ports HTTP", 496, 0x0404, 2},
        {"find UDP ports BOOTPS, BOOTPC", 508, 0x0100, 2},
        {"file name spaces", 520, 0x20202020, 4},
        {"file save page", 532, 1, 4},
        {"printer DPU414", 540, 2, 1},
        {"print width", 542, 80, 2},
        {"print lines", 544, 0xFFFF, 2},
        {"print port AUX, end-of-file flag", 546, 0x0101, 2},
        {"auxiliary 115200 bit/s, 8 bits", 548, 0x0104, 2},
        {"automatic run day 1", 559, 1, 1},
        {"buzzer and key click", 564, 0x0101, 2},
        {"battery warning", 567, 1, 1},
        {"printed pages", 568, 1, 4},
        {"battery lock ON", 576, 1, 1},
    };
    for (const Case& c : cases) {
        // Width 3 reads exactly three bytes. At 225 a four-byte read would also take in byte 228,
        // where the size field of the first trigger starts, and the comparison would fail.
        const uint32_t got = c.width == 1   ? b[c.offset]
                             : c.width == 2 ? u16(c.offset)
                             : c.width == 3 ? (u16(c.offset) | (b[c.offset + 2] << 16))
                                            : u32(c.offset);
        EXPECT_EQ(got, c.value) << c.name << " at " << c.offset;
    }
    // Everything not given a default is zero, fillers included.
    EXPECT_EQ(b[7 + 4], 0) << "mode filler";
    // Byte 46 of the 48-byte miscellaneous record, which starts at 536. It would still hold 0xEE
    // if the initializer wrote only the fields and did not clear the record.
    EXPECT_EQ(b[582], 0) << "miscellaneous filler";
}

TEST(Defaults, GigabitBoard)
{
    XB7G::VK_ANASETUP s;
    // The same 0xEE fill as for the first board, so that the zeros expected below must have been
    // written.
    std::memset(&s, 0xEE, sizeof s);
    XB7G::InitializeAnaSetup(&s);
    EXPECT_EQ(s.ModeSetup.eProtocol, VK_PROTOCOL_GBLAN);
    // The first board's image has 5 here, at offset 143.
    EXPECT_EQ(s.FuncOption.nFuncOptions, 7);
    EXPECT_EQ(s.FuncOption.Poe.ePoeSpec, XB7G::VK_POESPEC_TYPE1);
    EXPECT_EQ(s.FuncOption.Ping.ePort, XB7G::VK_LANPORT_PORTA);
    EXPECT_EQ(s.FuncOption.PGen.fContinue, 0);
    EXPECT_EQ(s.FuncOption.PGen.dwRepeatCount, 1000000u);
    // Both ports must be "don't care" in each filter of the set, not just in the first.
    for (const auto& f : s.Config.Lan.Filter.Filter) {
        EXPECT_EQ(f.Tcp.eDestinationPort, XB7G::VK_TCPPORT_DONTCARE);
        EXPECT_EQ(f.Udp.eSourcePort, XB7G::VK_UDPPORT_DONTCARE);
    }
    // Triggers 0 and 1 start with different factors, so the default depends on the trigger number
    // and one record cannot simply be copied to the others.
    EXPECT_EQ(s.TriggerSet.Trigger[0].Factor.eFactor, XB7G::VK_TRGFACTOR_LAYER2);
    EXPECT_EQ(s.TriggerSet.Trigger[1].Factor.eFactor, XB7G::VK_TRGFACTOR_EXTIN);
    EXPECT_EQ(s.TriggerSet.Trigger[0].Factor.eIpProtocol, XB7G::VK_IPPROTOCOL_TCP);
    EXPECT_EQ(s.TriggerSet.Trigger[0].Factor.Ipv4Destination.ipv4SubnetMask[0], 255);
    EXPECT_EQ(s.TriggerSet.Trigger[0].Factor.Tcp.eSourcePort, XB7G::VK_TCPPORT_DONTCARE);
    EXPECT_EQ(s.InterfaceOption.Lan.eNegotiation, XB7G::VK_LANNEGO_MULTI);
    EXPECT_EQ(s.InterfaceOption.Lan.eSpeed, XB7G::VK_LANSPEED_1000M);
    EXPECT_EQ(s.InterfaceOption.Lan.eDuplex, XB7G::VK_LANDUPLEX_FULL);
    EXPECT_EQ(s.InterfaceOption.Lan.ePortAIf, XB7G::VK_LANPORTAIF_MDI);
    // The opposite of the first board, whose image has 1 for stopping when the capture buffer is
    // full.
    EXPECT_EQ(s.CaptureSet.fFullStop, 0);
    EXPECT_EQ(s.RecordControl.eTimeStampRec, XB7G::VK_TIMESTAMPREC_1us);
    EXPECT_EQ(s.FindSetup.Data.Udp.eDestinationPort, XB7G::VK_UDPPORT_DONTCARE);
    EXPECT_EQ(s.TblEditCmdSetup.dwSize, 16u);
    EXPECT_EQ(s.TblEditCmdSetup.eCommand, XB7G::VK_TBLEDITCMD_FILL);
    EXPECT_EQ(s.TblEditCmdSetup.eSrcTable, 0);
    EXPECT_EQ(s.TblEditCmdSetup.cFillBegin[0], 0x00);
    // The cast matters where char is signed: there the byte 0xFF would compare as -1 and not as
    // 255.
    EXPECT_EQ(static_cast<uint8_t>(s.TblEditCmdSetup.cFillEnd[0]), 0xFF);
    EXPECT_EQ(s.TblEditCmdSetup.usFillSize, 1);
}

TEST(Defaults, VariantEBoard)
{
    XB7E::VK_ANASETUP s;
    std::memset(&s, 0xEE, sizeof s);
    XB7E::InitializeAnaSetup(&s);
    EXPECT_EQ(s.ModeSetup.eProtocol, VK_PROTOCOL_LANE);
    // One more than the gigabit board's 7; the delay option tested next is a record that only this
    // board's traits check.
    EXPECT_EQ(s.FuncOption.nFuncOptions, 8);
    EXPECT_EQ(s.FuncOption.Delay.dwSize, 8u);
    EXPECT_EQ(s.FuncOption.Delay.eBegin, XB7E::VK_LANTAPLINE_ABTX);
    EXPECT_EQ(s.FuncOption.Delay.eEnd, XB7E::VK_LANTAPLINE_ABRX);
    // The two trend sets start on the same pair of tap lines as the beginning and end of the delay
    // measurement.
    EXPECT_EQ(s.FuncOption.Trend.EventSet[0].eTarget, XB7E::VK_LANTAPLINE_ABTX);
    EXPECT_EQ(s.FuncOption.Trend.EventSet[1].eTarget, XB7E::VK_LANTAPLINE_ABRX);
    for (const auto* set : {&s.Config.Lan.Filter0, &s.Config.Lan.Filter1}) {
        // 312 is an 8-byte head plus four filters of 76 bytes. Testing the last filter, index 3,
        // shows that the initializer reached the end of each set.
        EXPECT_EQ(set->dwSize, 312u);
        EXPECT_EQ(set->nCount, 4);
        EXPECT_EQ(set->eMode, XB7E::VK_FILTERMODE_TAP);
        EXPECT_EQ(set->Filter[3].dwSize, 76u);
        EXPECT_EQ(set->Filter[3].eFilterType, XB7E::VK_FILTER_L2);
    }
    // 20 is an 8-byte head plus the 12-byte LAN record tested next; the first board's fixture uses
    // 8 + 8 = 16.
    EXPECT_EQ(s.InterfaceOption.dwSize, 20u);
    EXPECT_EQ(s.InterfaceOption.Lan.dwSize, 12u);
    EXPECT_EQ(s.InterfaceOption.Lan.fAutoNego, 1);
    EXPECT_EQ(s.InterfaceOption.Lan.eSpeed, XB7E::VK_LANSPEED_100M);
    EXPECT_EQ(s.InterfaceOption.Lan.eOutputPort, XB7E::VK_LANPORT_PORTA);
    EXPECT_EQ(s.CaptureSet.fFullStop, 0);
    EXPECT_EQ(s.RecordControl.eTimeStampRec, XB7E::VK_TIMESTAMPREC_1us);
}
