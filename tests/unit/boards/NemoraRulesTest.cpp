// Container size and count rules, record repairs and shorter or longer stored records of the
// first LAN board's setup.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "NemoraSetup.h"
#include "setup/boards/LanBoardRules.h"

using namespace boards_test;

namespace {

// A mode record is eight bytes, with the function in byte 4 and the protocol in byte 5.
Rec Mode(int function, int protocol)
{
    Rec m(8);
    return m.U8(4, function).U8(5, protocol);
}

// Starts from a bare four-byte size field and appends the children in the order given, which is
// the order the reader meets them: mode, configuration, function options.
Rec SetupOf(std::initializer_list<Rec> children)
{
    Rec s(4);
    for (const Rec& c : children)
        s.AppendChild(c);
    return s;
}

// Holding the reader as a std::function with one signature lets a single table mix readers of
// different record types.
struct SizeCase {
    const char* name;
    Rec bytes;
    std::function<IRESULT(const BYTE*, DWORD)> read;
    IRESULT expected;
};

// T is named by the caller and F is deduced from the lambda. Each call gets a fresh, zeroed record
// instead of one set up by the matching Initialize function, and the record is dropped afterwards,
// so the table below judges the returned status only.
template <class T, class F>
std::function<IRESULT(const BYTE*, DWORD)> On(F f)
{
    return [f](const BYTE* p, DWORD n) {
        T record;
        std::memset(&record, 0, sizeof record);
        return f(&record, p, n);
    };
}

// The configuration and the function options keep their member count in byte 7. The filter set
// uses byte 4 and the trigger set bytes 5 to 7, so the tests of those write their counts
// themselves.
Rec Counted(size_t size, int count)
{
    Rec r(size);
    return r.U8(7, count);
}

}  // namespace

// The containers differ in what they accept when a record ends early. A bare size field of 4
// passes for the configuration, the filter set and the find record, but fails for the function
// options, the interface options and the trigger set. Size 6 is refused for the configuration,
// while the find record takes it.
TEST(NemoraRules, ContainerSizeAndCountRules)
{
    using namespace NEMORA;
    auto config = On<VK_CONFIG>([](VK_CONFIG* r, const BYTE* p, DWORD n) { return ReadConfig(r, p, n); });
    auto funcs = On<VK_FUNCOPTION>([](VK_FUNCOPTION* r, const BYTE* p, DWORD n) { return ReadFuncOption(r, p, n); });
    auto ifopt = On<VK_IFOPTION>([](VK_IFOPTION* r, const BYTE* p, DWORD n) { return ReadIfOption(r, p, n); });
    auto trigset =
        On<VK_TRIGGERSETSETUP>([](VK_TRIGGERSETSETUP* r, const BYTE* p, DWORD n) { return ReadTriggerSet(r, p, n); });
    auto filters =
        On<VK_FILTER_NEMORA>([](VK_FILTER_NEMORA* r, const BYTE* p, DWORD n) { return ReadFilterNemora(r, p, n); });
    auto find = On<VK_FINDSETUP>([](VK_FINDSETUP* r, const BYTE* p, DWORD n) { return ReadFindSetup(r, p, n); });
    auto trigger =
        On<VK_TRIGGERSETUP>([](VK_TRIGGERSETUP* r, const BYTE* p, DWORD n) { return ReadTriggerSetup(r, p, n); });
    auto filter =
        On<VK_CAPTUREFILTER>([](VK_CAPTUREFILTER* r, const BYTE* p, DWORD n) { return ReadCaptureFilter(r, p, n); });

    // Twenty bytes minus the eight ahead of the first member leave 12, so 13 is the smallest
    // member size that must be refused.
    Rec funcsChildTooLarge = Counted(20, 6);
    funcsChildTooLarge.U32(8, 13);  // the first member claims one byte more than is left
    // The member at offset 8 claims 116 bytes while the 12-byte configuration has four left. The
    // count of 1 makes the reader look at it.
    Rec configWithTruncatedLan = Counted(12, 1);
    configWithTruncatedLan.U32(8, 116);
    // The buffer holds eight bytes but states a size of 2, less than the four bytes the size field
    // itself takes up.
    Rec tinySize(8);
    tinySize.U32(0, 2);

    const SizeCase cases[] = {
        {"configuration of size 4", Rec(4), config, IRESULT_NOERROR},
        {"configuration of size 6", Rec(6), config, IRESULT_INVALIDDATA},
        {"configuration with count 0", Counted(124, 0), config, IRESULT_NOERROR},
        {"configuration whose member runs past it", configWithTruncatedLan, config, IRESULT_INVALIDDATA},
        {"function options of size 4", Rec(4), funcs, IRESULT_INVALIDDATA},
        {"function options of size 7", Rec(7), funcs, IRESULT_INVALIDDATA},
        {"function options with count 0", Counted(8, 0), funcs, IRESULT_NOERROR},
        {"function option one byte larger than the rest", funcsChildTooLarge, funcs, IRESULT_INVALIDDATA},
        {"interface options of size 4", Rec(4), ifopt, IRESULT_INVALIDDATA},
        {"interface options of size 5", Rec(5), ifopt, IRESULT_INVALIDDATA},
        {"trigger set of size 4", Rec(4), trigset, IRESULT_INVALIDDATA},
        {"trigger set of size 6", Rec(6), trigset, IRESULT_INVALIDDATA},
        {"trigger set of size 8", Rec(8), trigset, IRESULT_NOERROR},
        {"filter set of size 4", Rec(4), filters, IRESULT_NOERROR},
        {"filter set of size 7", Rec(7), filters, IRESULT_NOERROR},
        {"find record of size 4", Rec(4), find, IRESULT_NOERROR},
        {"find record of size 6", Rec(6), find, IRESULT_NOERROR},
        {"trigger of size 5", Rec(5), trigger, IRESULT_NOERROR},
        {"stored size below the size field", tinySize, filter, IRESULT_INVALIDDATA},
        {"three bytes only", Rec(3), filter, IRESULT_INVALIDDATA},
    };
    for (const SizeCase& c : cases) {
        // The buffer length is passed to the reader separately from the size stored in the record,
        // so the two can disagree.
        const Exact buf(c.bytes);
        EXPECT_EQ(c.read(buf.data(), buf.size()), c.expected) << c.name;
    }

    // A stored size larger than the buffer.
    const Rec full(124);
    // The record states 124 bytes and 123 are handed over, so one missing byte is enough for a
    // refusal.
    const Exact cut(full.data(), 123);
    EXPECT_EQ(config(cut.data(), cut.size()), IRESULT_INVALIDDATA);
}

// Memory keeps two filters while the record stores five. The count must be cut to 2, and the three
// surplus filters must not disturb the reading of the function options behind them.
TEST(NemoraRules, FilterSetCountBeyondTheMembersStepsOverTheRest)
{
    // The full 268 bytes are set at construction, so the filters are written in place with Put
    // instead of being appended. They start at 8, 60, 112, 164 and 216, and the last one ends
    // exactly at 268.
    Rec set(8 + 5 * 52);
    set.U8(4, 5);
    for (int i = 0; i < 5; ++i) {
        Rec f(52);
        // The remainder keeps the type within 0 to 3, so the fifth filter gets 0 rather than 4, a
        // value this board replaces. Filter 1 gets type 1, the ARP expected below.
        f.U8(4, 1).U8(6, static_cast<int>(i % 4));  // switched on, layer-2 type = index
        set.Put(8 + 52 * i, f);
    }
    Rec lan(4);
    lan.AppendChild(set);
    Rec config = Counted(8, 1);
    config.AppendChild(lan);
    // PoE is the second function option, so it needs a count of 2 and a four-byte member ahead of
    // it. Its 777 lies inside the accepted range and comes back unchanged.
    Rec poe(12);
    poe.U8(4, 9).U32(8, 777);
    Rec funcs = Counted(8, 2);
    funcs.AppendChild(Rec(4)).AppendChild(poe);

    const Exact buf(SetupOf({Mode(VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN), config, funcs}));
    NEMORA::VK_NEMORASETUP s;
    ASSERT_EQ(NEMORA::ReadNemoraSetup(&s, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s.Config.Lan.Filter.nCount, 2);
    EXPECT_EQ(s.Config.Lan.Filter.Filter[0].fSw, 1);
    EXPECT_EQ(s.Config.Lan.Filter.Filter[1].eL2Type, NEMORA::VK_L2TYPE_ARP);
    EXPECT_EQ(s.FuncOption.Poe.ulRecordCount, 777u) << "the next sibling starts after all five filters";
}

// Bytes 5, 6 and 7 hold the numbers of stored triggers, timers and counters, and the members
// follow in those groups. Memory holds four, two and two, so a reader that stopped at its own
// capacity without skipping the rest would take a trigger for a timer.
TEST(NemoraRules, TriggerSetReadsItsMembersAndStepsOverSurplusRecords)
{
    Rec set(8);
    set.U8(5, 6).U8(6, 3).U8(7, 3);
    for (int i = 0; i < 6; ++i) {
        Rec action(8);
        // Numbers 10 to 15 tell which stored trigger landed in which slot: 13 is the last one
        // kept, 14 and 15 are surplus.
        action.U8(5, 10 + i);
        Rec t(28);
        // Eight leading bytes, a 12-byte factor at 8 and an 8-byte action at 20 add up to the 28
        // bytes of a trigger.
        t.U8(4, 1).Put(8, Rec(12)).Put(20, action);
        set.AppendChild(t);
    }
    for (int i = 0; i < 3; ++i) {
        Rec timer(12);
        // The timers hold 11, 22 and 33. They start at 8 + 6 * 28 = 176, and the counters at 176 +
        // 3 * 12 = 212.
        timer.U32(4, 11 * (i + 1));
        set.AppendChild(timer);
    }
    for (int i = 0; i < 3; ++i) {
        Rec counter(8);
        counter.U32(4, 100 + i);
        set.AppendChild(counter);
    }
    const Exact buf(set);
    NEMORA::VK_TRIGGERSETSETUP t;
    NEMORA::InitializeTriggerSet(&t);
    ASSERT_EQ(NEMORA::ReadTriggerSet(&t, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(t.Trigger[0].Action.bNumber, 10);
    EXPECT_EQ(t.Trigger[3].Action.bNumber, 13);
    EXPECT_EQ(t.Timer[0].ulValue, 11u) << "two surplus triggers are stepped over before the timers";
    EXPECT_EQ(t.Timer[1].ulValue, 22u);
    EXPECT_EQ(t.Counter[0].ulValue, 100u) << "the surplus timer is stepped over before the counters";
    EXPECT_EQ(t.Counter[1].ulValue, 101u);
    // The stored counts of 6, 3 and 3 come back cut to what memory holds, so a loop up to these
    // counts stays inside the arrays.
    EXPECT_EQ(t.nTrigger, 4);
    EXPECT_EQ(t.nTimer, 2);
    EXPECT_EQ(t.nCounter, 2);

    // A surplus trigger whose size runs past the set is caught although it is never read.
    Rec bad(8);
    bad.U8(5, 5);
    for (int i = 0; i < 4; ++i) {
        Rec t(28);
        bad.AppendChild(t.Put(8, Rec(12)).Put(20, Rec(8)));
    }
    Rec tooLong(8);
    // The fifth trigger starts at 8 + 4 * 28 = 120 and has eight bytes left in the set, but claims
    // 29.
    tooLong.U32(0, 29);
    bad.AppendChild(tooLong);
    const Exact badBuf(bad);
    EXPECT_EQ(NEMORA::ReadTriggerSet(&t, badBuf.data(), badBuf.size()), IRESULT_INVALIDDATA);
}

// The stored count is an upper limit, and the data present is another: a count of 200 succeeds
// with four members stored, because running out of members is no error.
TEST(NemoraRules, FunctionOptionCountLimitsTheMembersRead)
{
    Rec trend(16);
    trend.U16(6, 99);
    // Trend is the fourth member. Counts 0 and 3 stop short of it and leave the default of 10,
    // while 4 and 200 reach it and give the stored 99.
    struct Case {
        int storedCount;
        short expectedResolution;
    } cases[] = {{3, 10}, {4, 99}, {0, 10}, {200, 99}};
    for (const Case& c : cases) {
        Rec funcs = Counted(8, c.storedCount);
        funcs.AppendChild(Rec(4)).AppendChild(Rec(12)).AppendChild(Rec(4)).AppendChild(trend);
        const Exact buf(funcs);
        NEMORA::VK_FUNCOPTION f;
        NEMORA::InitializeFuncOption(&f);
        ASSERT_EQ(NEMORA::ReadFuncOption(&f, buf.data(), buf.size()), IRESULT_NOERROR) << c.storedCount;
        EXPECT_EQ(f.Trend.sTimeResolution, c.expectedResolution) << c.storedCount;
        // The count in memory does not follow the stored one; it is 5 after each read, although
        // four members are stored.
        EXPECT_EQ(f.nFuncOptions, 5) << c.storedCount;
    }
}

// A reader steps by the size each record states, not by the size of its own structure. Bytes it
// does not know are passed over and missing fields keep their defaults, which is why each block
// calls the Initialize function before the read.
TEST(NemoraRules, ShorterAndLongerStoredRecords)
{
    // A 60-byte capture filter: the second filter is found 60 bytes on.
    Rec longFilter(60);
    // The 9s fill bytes 52 to 59, behind the known fields. A reader stepping by 52 instead of 60
    // would take them for the size of the second filter, 0x09090909.
    longFilter.U8(4, 1).U8(5, 2).Bytes(52, {9, 9, 9, 9, 9, 9, 9, 9});
    Rec second(52);
    second.U8(6, 3);
    Rec set(8);
    set.U8(4, 2).AppendChild(longFilter).AppendChild(second);
    {
        const Exact buf(set);
        NEMORA::VK_FILTER_NEMORA f;
        NEMORA::InitializeFilterNemora(&f);
        ASSERT_EQ(NEMORA::ReadFilterNemora(&f, buf.data(), buf.size()), IRESULT_NOERROR);
        EXPECT_EQ(f.Filter[0].eFilterType, NEMORA::VK_FILTER_IPV4);
        EXPECT_EQ(f.Filter[1].eL2Type, NEMORA::VK_L2TYPE_IPV6);
        EXPECT_EQ(f.Filter[1].dwSize, 52u);
    }
    // An 8-byte capture filter fills its leading fields; the rest keeps its defaults.
    {
        // The IP protocol sits at byte 26, outside these eight bytes, as does the subnet mask. TCP
        // and 255 therefore come from InitializeCaptureFilter.
        Rec shortFilter(8);
        shortFilter.U8(4, 1).U8(5, 2).U8(6, 2);
        const Exact buf(shortFilter);
        NEMORA::VK_CAPTUREFILTER f;
        NEMORA::InitializeCaptureFilter(&f);
        ASSERT_EQ(NEMORA::ReadCaptureFilter(&f, buf.data(), buf.size()), IRESULT_NOERROR);
        EXPECT_EQ(f.fSw, 1);
        EXPECT_EQ(f.eL2Type, NEMORA::VK_L2TYPE_NETBIOS);
        EXPECT_EQ(f.eIpProtocol, NEMORA::VK_IPPROTOCOL_TCP);
        EXPECT_EQ(f.Ipv4Source.ipv4SubnetMask[2], 255);
    }
    // A trigger of five bytes whose byte 4 is 1: switched on, factor and action default.
    {
        // The record ends before the factor at offset 8 and the action at 20, so both keep what
        // InitializeTriggerSetup gave them.
        Rec t(5);
        t.U8(4, 1);
        const Exact buf(t);
        NEMORA::VK_TRIGGERSETUP trigger;
        NEMORA::InitializeTriggerSetup(&trigger);
        ASSERT_EQ(NEMORA::ReadTriggerSetup(&trigger, buf.data(), buf.size()), IRESULT_NOERROR);
        EXPECT_EQ(trigger.fSw, 1);
        EXPECT_EQ(trigger.Factor.eFactor, NEMORA::VK_TRGFACTOR_EXTIN);
        EXPECT_EQ(trigger.Action.eAction, NEMORA::VK_TRGACTION_STOP);
    }
    // A capture buffer record older than the save mode: the mode follows the flags.
    struct OldCapture {
        int append, sw, mode;
    } olds[] = {{1, 1, NEMORA::VK_AUTOSAVEMODE_APPEND}, {0, 1, NEMORA::VK_AUTOSAVEMODE_CONTINUOUS}, {1, 0, 0}};
    for (const OldCapture& o : olds) {
        // Byte 11 is the append flag and byte 12 the auto-save switch, and the record ends right
        // behind them. With the switch on, the append flag chooses between APPEND and CONTINUOUS;
        // with it off, the mode is 0 even though append is set.
        Rec c(13);
        c.U8(11, o.append).U8(12, o.sw);
        const Exact buf(c);
        NEMORA::VK_CAPTUREBUFSETUP cb;
        NEMORA::InitializeCaptureBufSetup(&cb);
        ASSERT_EQ(NEMORA::ReadCaptureBufSetup(&cb, buf.data(), buf.size()), IRESULT_NOERROR);
        EXPECT_EQ(cb.eAutoSaveMode, o.mode) << o.append << o.sw;
        // The append flag must agree with the derived mode after the read, whatever was stored.
        EXPECT_EQ(cb.fAutoSaveAppend, o.mode == NEMORA::VK_AUTOSAVEMODE_APPEND ? 1 : 0);
    }
    // A miscellaneous record that ends before the battery-warning lock derives it.
    for (int warning : {0, 1}) {
        // The lock is byte 40, so a 40-byte record stops just short of it. The warning switch in
        // byte 31 then decides between ON and OFF.
        Rec m(40);
        m.U8(4, 2).U16(6, 80).U16(8, 0xFFFF).U8(10, 1).U8(31, warning).U32(32, 1);
        const Exact buf(m);
        VK_MISCSETUP misc;
        NEMORA::InitializeMiscSetup(&misc);
        ASSERT_EQ(NEMORA::ReadMiscSetup(&misc, buf.data(), buf.size()), IRESULT_NOERROR);
        EXPECT_EQ(misc.eBatteryWarningLock, warning ? VK_BWARNINGLOCK_ON : VK_BWARNINGLOCK_OFF);
        EXPECT_EQ(misc.fBatteryWarningSw, warning);
    }
}

// Byte 4 is the destination count, byte 8 the timeout and bytes 10 and 11 the payload length.
// Destinations follow from byte 12, 24 bytes each, with the IPv4 address four bytes in. Memory
// keeps one destination, and the count reads back 1 in each case.
TEST(NemoraRules, PingRecordRules)
{
    struct Case {
        const char* name;
        Rec bytes;
        int timeout;
        int payload;
        int ipv4First;
    };
    Rec shortPing(12);
    shortPing.U8(4, 0).U8(8, 9).U16(10, 100);
    // The 8s at byte 40 belong to the second destination (12 + 24 + 4) and must not show up. The
    // payload length of 2000 is cut to 1472.
    Rec threeDest(12 + 3 * 24);
    threeDest.U8(4, 3).U16(10, 2000).Bytes(16, {7, 7, 7, 7}).Bytes(40, {8, 8, 8, 8});
    // A whole destination is present, but the count of 0 rules it out, so the address stays zero.
    Rec noDest(36);
    noDest.U8(4, 0).Bytes(16, {5, 5, 5, 5});
    // The record ends after byte 19, the last byte of the IPv4 address, and the address is still
    // taken.
    Rec partialDest(20);
    partialDest.U8(4, 1).Bytes(16, {6, 6, 6, 6});
    Case cases[] = {
        {"12-byte record with timeout 9", shortPing, NEMORA::VK_PINGTIMEOUT_1S, 100, 0},
        {"three stored destinations", threeDest, NEMORA::VK_PINGTIMEOUT_10MS, 1472, 7},
        {"count 0: the stored destination is not taken", noDest, NEMORA::VK_PINGTIMEOUT_10MS, 0, 0},
        {"destination cut short by the record", partialDest, NEMORA::VK_PINGTIMEOUT_10MS, 0, 6},
    };
    for (const Case& c : cases) {
        const Exact buf(c.bytes);
        NEMORA::VK_FUNCOPTION_PING p;
        NEMORA::InitializeFuncOptionPing(&p);
        ASSERT_EQ(NEMORA::ReadFuncOptionPing(&p, buf.data(), buf.size()), IRESULT_NOERROR) << c.name;
        EXPECT_EQ(p.nDestAddr, 1) << c.name;
        EXPECT_EQ(p.eTimeout, c.timeout) << c.name;
        EXPECT_EQ(p.usPayloadLength, c.payload) << c.name;
        EXPECT_EQ(p.DestAddr[0].Ipv4[0], c.ipv4First) << c.name;
    }
}

// Each helper builds a record, sets the bytes under test and returns what the reader made of it.
// An invalid value is replaced by a default or the nearest limit, so the rows look at fields and
// not at the status.
TEST(NemoraRules, LeafRepairs)
{
    using namespace NEMORA;
    struct Case {
        const char* name;
        std::function<bool()> holds;
    };
    auto readPoe = [](ULONG count) {
        Rec r(12);
        r.U32(8, count);
        const Exact buf(r);
        VK_FUNCOPTION_POE p;
        InitializeFuncOptionPoe(&p);
        ReadFuncOptionPoe(&p, buf.data(), buf.size());
        return p.ulRecordCount;
    };
    // dst and src fill the TCP bytes 56 and 57 in that order, but the UDP bytes 68 and 69 the
    // other way round. One call thus tries a value on opposite sides: tcp(5, 0) puts the 5 in byte
    // 69 for the UDP source port row.
    auto tcp = [](int dst, int src) {
        Rec d(76);
        d.U8(4, 1).U8(56, dst).U8(57, src).U8(68, src).U8(69, dst);
        const Exact buf(d);
        VK_FINDDATA f;
        InitializeFindData(&f);
        ReadFindData(&f, buf.data(), buf.size());
        return f;
    };
    auto capture = [](int fullStop) {
        Rec c(20);
        c.U8(8, fullStop).U16(14, 0);
        const Exact buf(c);
        VK_CAPTUREBUFSETUP cb;
        InitializeCaptureBufSetup(&cb);
        ReadCaptureBufSetup(&cb, buf.data(), buf.size());
        return cb;
    };
    auto record = [](int ts, int drive) {
        Rec r(8);
        r.U8(6, ts).U8(7, drive);
        const Exact buf(r);
        VK_RECORDCONTROL rc;
        InitializeRecordControl(&rc);
        ReadRecordControl(&rc, buf.data(), buf.size());
        return rc;
    };
    // U8(off, v) has to come last, since off may name a byte already set, such as 4, 10, 28 or 40.
    // At 48 bytes the record includes the battery lock, so here it is read and repaired rather
    // than derived from a missing field.
    auto misc = [](size_t off, int v) {
        Rec m(48);
        m.U8(4, 2).U16(6, 80).U16(8, 0xFFFF).U8(10, 1).U8(28, 1).U8(31, 1).U32(32, 1).U8(40, 1).U8(off, v);
        const Exact buf(m);
        VK_MISCSETUP s;
        InitializeMiscSetup(&s);
        ReadMiscSetup(&s, buf.data(), buf.size());
        return s;
    };
    auto filter = [](size_t off, int v) {
        Rec f(52);
        f.U8(5, 1).U8(off, v);
        const Exact buf(f);
        VK_CAPTUREFILTER c;
        InitializeCaptureFilter(&c);
        ReadCaptureFilter(&c, buf.data(), buf.size());
        return c;
    };
    // The resolution is read as a signed 16-bit value, so 0xFFFB arrives as -5 and is raised to 1.
    // Bytes 8 and 9 belong to event set 0, byte 12 to set 1.
    auto trend = [](int resolution, int target1, int rmon0) {
        Rec t(16);
        t.U16(6, static_cast<unsigned>(resolution)).U8(8, 0).U8(9, rmon0).U8(12, target1);
        const Exact buf(t);
        VK_FUNCOPTION_TREND r;
        InitializeFuncOptionTrend(&r);
        ReadFuncOptionTrend(&r, buf.data(), buf.size());
        return r;
    };
    auto timer = [](ULONG v, int scale) {
        Rec t(12);
        t.U32(4, v).U8(8, scale);
        const Exact buf(t);
        VK_TIMERSETUP r;
        InitializeTimerSetup(&r);
        ReadTimerSetup(&r, buf.data(), buf.size());
        return r;
    };
    // The find record is 8 + 76 = 84 bytes. The nested type of 0 is invalid, so its repair shows
    // that the nested data was checked.
    auto findFactor = [](int factor) {
        Rec data(76);
        data.U8(4, 0);
        Rec find(84);
        find.U8(4, factor).Put(8, data);
        const Exact buf(find);
        VK_FINDSETUP f;
        InitializeFindSetup(&f);
        ReadFindSetup(&f, buf.data(), buf.size());
        return f;
    };
    const Case cases[] = {
        {"PoE record count 0 becomes 1", [&] { return readPoe(0) == 1; }},
        {"PoE record count 5000000 becomes 4194304", [&] { return readPoe(5000000) == 4194304; }},
        {"PoE record count 4194304 stays", [&] { return readPoe(4194304) == 4194304; }},
        {"TCP source port 9 goes back to HTTP, destination kept",
         [&] {
             auto f = tcp(VK_TCPPORT_POP3, 9);
             return f.Tcp.eSourcePort == VK_TCPPORT_HTTP && f.Tcp.eDestinationPort == VK_TCPPORT_POP3;
         }},
        {"UDP port 9 goes back to its own default per side",
         [&] {
             auto f = tcp(VK_TCPPORT_POP3, 9);
             return f.Udp.eDestinationPort == VK_UDPPORT_BOOTPS && f.Udp.eSourcePort == VK_UDPPORT_BOOTPC;
         }},
        {"UDP port 5 is beyond SNMP on this board",
         [&] {
             auto f = tcp(5, 0);
             return f.Udp.eSourcePort == VK_UDPPORT_BOOTPC;
         }},
        {"ports CUSTOM (-2) survive",
         [&] {
             // Read as signed bytes, 0xFE is -2 and 0xFD, used in the next row, is -3. CUSTOM is
             // valid although negative, so a plain lower limit of 0 would lose it.
             auto f = tcp(0xFE, 0xFE);
             return f.Tcp.eSourcePort == VK_TCPPORT_CUSTOM && f.Udp.eSourcePort == VK_UDPPORT_CUSTOM;
         }},
        {"port -3 is invalid",
         [&] {
             auto f = tcp(0xFD, 0);
             return f.Tcp.eDestinationPort == VK_TCPPORT_HTTP;
         }},
        {"capture buffer full stop 0 reads back 1", [&] { return capture(0).fFullStop == 1; }},
        {"capture buffer files 0 becomes 1", [&] { return capture(1).sAutoSaveFiles == 1; }},
        {"recording drive USB0 reads back CF0",
         [&] { return record(2, VK_RUNSAVEDRIVE_USB0).eRunSaveDrive == VK_RUNSAVEDRIVE_CF0; }},
        {"recording time stamp 40 ns is unknown here",
         [&] { return record(5, 0).eTimeStampRec == VK_TIMESTAMPREC_100us; }},
        {"recording time stamp 0 becomes 100 us", [&] { return record(0, 0).eTimeStampRec == VK_TIMESTAMPREC_100us; }},
        {"recording time stamp 1 us stays", [&] { return record(4, 0).eTimeStampRec == VK_TIMESTAMPREC_1us; }},
        {"print port USB0 reads back AUX",
         [&] { return misc(10, VK_PRINTPORT_USB0).PrintSetup.ePort == VK_PRINTPORT_AUX; }},
        {"print port -1 reads back AUX", [&] { return misc(10, 0xFF).PrintSetup.ePort == VK_PRINTPORT_AUX; }},
        {"power-on run 1 reads back 0", [&] { return misc(39, 1).fPowerOnRun == 0; }},
        {"buzzer 0 reads back 1", [&] { return misc(28, 0).fBuzzerSw == 1; }},
        {"printer ESCP reads back DPU414",
         [&] { return misc(4, VK_PRINTER_ESCP).PrintSetup.ePrinter == VK_PRINTER_DPU414; }},
        {"output inhibit 2 becomes 0", [&] { return misc(43, 2).fOutputFuncInhibit == 0; }},
        {"battery lock 7 becomes ON with the warning on",
         [&] {
             // An invalid lock falls back to match the warning switch, which the helper stores as
             // 1 in byte 31.
             auto m = misc(40, 7);
             return m.eBatteryWarningLock == VK_BWARNINGLOCK_ON && m.fBatteryWarningSw == 1;
         }},
        {"automatic run day 0 becomes 1", [&] { return misc(23, 0).AutoRun.bDay == 1; }},
        {"automatic run day 40 becomes 31", [&] { return misc(23, 40).AutoRun.bDay == 31; }},
        {"capture filter type NONE does not survive",
         [&] { return filter(5, VK_FILTER_NONE).eFilterType == VK_FILTER_L2; }},
        {"capture filter layer-2 type 4 is unknown here", [&] { return filter(6, 4).eL2Type == VK_L2TYPE_IPV4; }},
        {"capture filter layer-2 type CUSTOM stays", [&] { return filter(6, 126).eL2Type == VK_L2TYPE_CUSTOM; }},
        {"capture filter layer-2 type -1 is invalid", [&] { return filter(6, 0xFF).eL2Type == VK_L2TYPE_IPV4; }},
        {"IP protocol 3 becomes TCP", [&] { return filter(26, 3).eIpProtocol == VK_IPPROTOCOL_TCP; }},
        {"IP protocol IGMP stays", [&] { return filter(26, 2).eIpProtocol == VK_IPPROTOCOL_IGMP; }},
        {"L2 address switch 2 becomes 0", [&] { return filter(8, 2).L2Destination.fSw == 0; }},
        {"IPv4 address type 2 becomes HOST", [&] { return filter(41, 2).Ipv4Source.eType == VK_IPV4ADDRFILTER_HOST; }},
        {"trend resolution 0 becomes 1", [&] { return trend(0, 1, 0).sTimeResolution == 1; }},
        {"trend resolution -5 becomes 1", [&] { return trend(0xFFFB, 1, 0).sTimeResolution == 1; }},
        {"trend resolution 241 becomes 240", [&] { return trend(241, 1, 0).sTimeResolution == 240; }},
        {"trend target 2 in set 1 becomes RX",
         [&] { return trend(10, 2, 0).EventSet[1].eTarget == VK_TRENDTARGET_RX; }},
        {"trend RMON type 16 becomes TOTAL", [&] { return trend(10, 1, 16).EventSet[0].eRmon == VK_RMONTYPE_TOTAL; }},
        {"timer 0 becomes 1", [&] { return timer(0, 0).ulValue == 1; }},
        {"timer 1000000 becomes 999999", [&] { return timer(1000000, 0).ulValue == 999999; }},
        {"timer scale 3 becomes 10 ms", [&] { return timer(5, 3).eScale == VK_TIMERSCALE_10ms; }},
        {"find factor 9 is kept while its data is repaired",
         [&] {
             auto f = findFactor(9);
             return f.eFactor == 9 && f.Data.eType == VK_FILTER_L2;
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds()) << c.name;
}

// The check functions return true when they had to change something. They take the host setting as
// an argument, so both settings can be tried although the board itself reports the host as off.
TEST(NemoraRules, UsbHostDriveSurvivesOnlyWhenTheHostIsEnabled)
{
    EXPECT_FALSE(NEMORA::IsUsbHostEnabled());
    for (bool host : {false, true}) {
        NEMORA::VK_RECORDCONTROL rc;
        NEMORA::InitializeRecordControl(&rc);
        // Only the drive is altered after the defaults are set. With the host on the check must
        // return false, which also shows that the defaults need no repair.
        rc.eRunSaveDrive = NEMORA::VK_RUNSAVEDRIVE_USB0;
        EXPECT_EQ(LANBOARD::CheckRecordControl(&rc, NEMORA::VK_TIMESTAMPREC_1us, host), !host);
        EXPECT_EQ(rc.eRunSaveDrive, host ? NEMORA::VK_RUNSAVEDRIVE_USB0 : NEMORA::VK_RUNSAVEDRIVE_CF0);

        VK_MISCSETUP misc;
        NEMORA::InitializeMiscSetup(&misc);
        misc.PrintSetup.ePort = VK_PRINTPORT_USB0;
        EXPECT_EQ(LANBOARD::CheckMiscSetup(&misc, host), !host);
        EXPECT_EQ(misc.PrintSetup.ePort, host ? VK_PRINTPORT_USB0 : VK_PRINTPORT_AUX);
    }
}
