// Each function start writes its function and option fields into the setup it sends, at the
// places the stored layout gives (section offsets counted here by hand), and starts; the BERT
// starts and the BERT results read back from the capture buffer.
#include <cmath>
#include <functional>

#include "integration/simple/SimpleHarness.h"

namespace monitor_it {
namespace {

using simple_it::Bytes;
using simple_it::Le;

void Ignore(void*, int32_t) {}
void IgnoreProgress(unsigned long, unsigned long) {}

struct Field {
    size_t offset;  // in the standard setup section, header included
    Bytes bytes;
};

struct StartCase {
    const char* name;
    std::function<int()> start;
    BYTE function;
    std::vector<Field> fields;
};

// Function options start at section offset 336; each option record begins with its size.
std::vector<StartCase> Cases()
{
    VK_LMWORD start = {0x0201, 0x0403}, stop = {0x0605, 0x0807};
    return {
        {"online", [] { return VKStartOnlineCallBack(Ignore, VK_MONDATA_FORMAT_2); }, 0, {{348, {0}}}},
        {"delay",
         [=] { return VKStartDelayCallBack(Ignore, 1, start, stop); },
         1,
         {{356, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}}},
        {"trend", [] { return VKStartTrendCallBack(Ignore, 1, 2, 1); }, 2, {{368, {2, 1}}}},
        {"manual",
         [] { return VKStartManualCallBack(Ignore, 1, 0x11223344, 0x55667788, 1); },
         4,
         {{396, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 1}}}},
        {"buffer",
         [] { return VKStartBufferCallBack(Ignore, 1, 7, 9, 1, 3); },
         5,
         {{412, {7, 0, 0, 0, 9, 0, 0, 0, 1, 3}}}},
        {"program", [] { return VKStartProgramCallBack(Ignore, 1, 2); }, 6, {{428, {2}}}},
        {"program with progress",
         [] { return VKStartProgramCallBack2(Ignore, 1, 3, IgnoreProgress); },
         6,
         {{428, {3}}}},
        {"flow send char",
         [] { return VKStartFlowSendCharCallBack(Ignore, 1, 1, 0x11, 0x13, 5, 0x0102); },
         7,
         {{436, {0, 1, 0, 0x11, 0x13}}, {443, {5, 0x02, 0x01, 0, 0}}}},
        {"flow send line",
         [] { return VKStartFlowSendLineCallBack(Ignore, 1, 0, 1, 1, 6, 300); },
         7,
         {{436, {0, 0, 1}}, {441, {1, 1, 6, 0x2C, 0x01, 0, 0}}}},
        {"flow receive char",
         [] { return VKStartFlowRecvCharCallBack(Ignore, 1, 1, 'Q', 'S', 10, 20); },
         7,
         {{436, {1, 1, 0, 'Q', 'S'}}, {448, {10, 0, 0, 0, 20, 0, 0, 0}}}},
        {"flow receive line",
         [] { return VKStartFlowRecvLineCallBack(Ignore, 1, 0, 0, 1, 3, 4); },
         7,
         {{436, {1, 0, 1}}, {441, {0, 1}}, {448, {3, 0, 0, 0, 4, 0, 0, 0}}}},
        {"echo buffer",
         [] { return VKStartEchoBufferCallBack(Ignore, 1, 0x01020304); },
         8,
         {{464, {0}}, {468, {0x04, 0x03, 0x02, 0x01}}}},
        {"echo char", [] { return VKStartEchoCharCallBack(Ignore, 1); }, 8, {{464, {1}}}},
        {"echo loopback", [] { return VKStartEchoLoopbackCallBack(Ignore, 1, 1); }, 8, {{464, {2}}, {467, {1}}}},
        {"bert continue", [] { return VKStartBertContinue(4, 0x101); }, 3, {{380, {0, 4}}, {383, {1}}, {388, {0}}}},
        {"bert received bits", [] { return VKStartBertRbit(2, 5, 0); }, 3, {{380, {1, 2, 5, 0}}, {388, {1}}}},
        {"bert run time",
         [] { return VKStartBertRuntime(1, 3600, 1); },
         3,
         {{380, {2, 1}}, {383, {1, 0x10, 0x0E, 0, 0, 2}}}},
        {"bert repeat", [] { return VKStartBertRepeat(0, -2, 1); }, 3, {{380, {3, 0}}, {388, {3, 0, 0xFE, 0xFF}}}},
    };
}

// The standard setup section as this build sends it back: 5000 bytes, 1916 in the 32-bit
// library's earlier revision (the function options lie before the part that differs).
constexpr size_t kStdSection = VKPC_LEGACY_LAYOUT ? 1916 : 5000;

class FunctionStart : public simple_it::SimpleTest {};

TEST_F(FunctionStart, EachStartWritesItsFieldsAndRuns)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    for (const StartCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The stored setup holds another function; the reader fills in the option records.
        store->Blocks().Set(vksim::kItemSetupBlock, vksim::StandardSetupImage(9, 0));
        ASSERT_EQ(c.start(), 1);
        const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
        ASSERT_EQ(sent.size(), kStdSection);
        EXPECT_EQ(sent[16], c.function);
        for (const Field& f : c.fields)
            EXPECT_EQ(Bytes(sent.begin() + f.offset, sent.begin() + f.offset + f.bytes.size()), f.bytes)
                << "at " << f.offset;
        EXPECT_NE(store->SystemState() & vksim::kStateRun, 0u);
        EXPECT_EQ(VKStop(), 1);
    }
}

TEST_F(FunctionStart, RefusedWhileRunningAfterChangingTheSetup)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(VKStartOnlineCallBack(Ignore, 1), 1);
    // The second start writes its setup, then finds the analyzer running.
    EXPECT_EQ(VKStartEchoCharCallBack(Ignore, 2), 0);
    const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
    ASSERT_EQ(sent.size(), kStdSection);
    EXPECT_EQ(sent[16], 8);
    EXPECT_EQ(VKStop(), 1);
}

TEST_F(FunctionStart, LanBoardAndExcludedModelAreRefusedWithoutSending)
{
    StartSim(simple_it::ModelWith(0x00013001, 0));  // a model without the delay function
    ASSERT_EQ(Connect(), 1);
    VK_LMWORD m = {0, 0};
    EXPECT_EQ(VKStartDelayCallBack(Ignore, 1, m, m), 0);
    EXPECT_EQ(VKStartBertContinue(0, 0), 0);
    EXPECT_EQ(VKStartManualCallBack(Ignore, 1, 0, 0, 0), 1);  // manual simulation it has
    EXPECT_EQ(VKStop(), 1);
}

// ---- BERT results ----

// The capture description: "DINF", its size, the function at section byte 24, the BERT mode at
// 116, the single result (44 bytes) at 724.
Bytes Description(BYTE function, BYTE modeEx, const Bytes& result)
{
    Bytes d = {'D', 'I', 'N', 'F'};
    const Bytes size = Le(1420, 4);
    d.insert(d.end(), size.begin(), size.end());
    d.resize(1428, 0);
    d[8] = 0x8C;  // the body's own size word, 1420
    d[9] = 0x05;
    d[24] = function;
    d[116] = modeEx;
    std::copy(result.begin(), result.end(), d.begin() + 724);
    return d;
}

// A VK_BERTDATA: available seconds, loss, errored seconds, then received/errored bits and blocks.
Bytes Result(DWORD savail, DWORD loss, DWORD esec, uint64_t rbit, uint64_t ebit, uint64_t rblk, uint64_t eblk)
{
    Bytes r;
    for (DWORD v : {savail, loss, esec}) {
        const Bytes b = Le(v, 4);
        r.insert(r.end(), b.begin(), b.end());
    }
    for (uint64_t v : {rbit, ebit, rblk, eblk}) {
        const Bytes lo = Le(static_cast<uint32_t>(v), 4), hi = Le(static_cast<uint32_t>(v >> 32), 4);
        r.insert(r.end(), lo.begin(), lo.end());
        r.insert(r.end(), hi.begin(), hi.end());
    }
    return r;
}

// The history body: "BERT", the size S, then 64-byte records (20 bytes of time, the result).
Bytes History(DWORD declared, const std::vector<Bytes>& results)
{
    Bytes b = {'B', 'E', 'R', 'T'};
    const Bytes s = Le(declared, 4);
    b.insert(b.end(), s.begin(), s.end());
    for (const Bytes& r : results) {
        Bytes rec(20, 0x33);
        rec.insert(rec.end(), r.begin(), r.end());
        b.insert(b.end(), rec.begin(), rec.end());
    }
    return b;
}

class BertResults : public simple_it::SimpleTest {
protected:
    void SetUp() override
    {
        StartSim();
        ASSERT_EQ(Connect(), 1);
    }
};

TEST_F(BertResults, SingleResultFromTheDescription)
{
    store->Blocks().Set(vksim::kItemMonDataHead,
                        Description(3, 2, Result(100, 0x10003, 10, 1000, 10, 0x100000000ull + 50, 5)));
    int count = -5;
    ASSERT_EQ(VKGetBertDataCount(&count), 1);
    EXPECT_EQ(count, 1);
    VK_DATABERT d[2];
    std::memset(d, 0x5A, sizeof d);
    int n = 0;  // no room: the single result is written all the same
    ASSERT_EQ(VKGetBertData(d, &n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d[0].Savail, 100);
    EXPECT_EQ(d[0].Loss, 3);
    EXPECT_EQ(d[0].E_Sec, 10);
    EXPECT_EQ(d[0].R_Bit, 1000);
    EXPECT_EQ(d[0].E_Bit, 10);
    EXPECT_DOUBLE_EQ(d[0].Bit_ER, 0.01);
    EXPECT_EQ(d[0].R_Blk, 0x100000032ll);
    EXPECT_DOUBLE_EQ(d[0].Blk_ER, 5.0 / 4294967346.0);
    EXPECT_DOUBLE_EQ(d[0].EFS, 0.9);
}

TEST_F(BertResults, RepeatTestHistory)
{
    std::vector<Bytes> five;
    for (DWORD k = 1; k <= 5; ++k)
        five.push_back(Result(k, 0, 0, 100 * k, k, 0, 0));
    store->Blocks().Set(vksim::kItemMonDataHead, Description(3, 3, {}));
    store->Blocks().Set(vksim::kItemMonDataBody, History(5 * 64, five));
    int count = 0;
    ASSERT_EQ(VKGetBertDataCount(&count), 1);
    EXPECT_EQ(count, 5);
    VK_DATABERT d[6];
    int n = 2;
    ASSERT_EQ(VKGetBertData(d, &n), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d[1].Savail, 2);
    EXPECT_EQ(d[1].R_Bit, 200);
    EXPECT_DOUBLE_EQ(d[1].Bit_ER, 0.01);
    EXPECT_TRUE(std::isnan(d[1].Blk_ER)) << "no block counts: the rate is not a number";
    n = 6;
    ASSERT_EQ(VKGetBertData(d, &n), 1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(d[4].Savail, 5);
    n = -1;
    EXPECT_EQ(VKGetBertData(d, &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(BertResults, HistoryCountIsBoundedByWhatArrived)
{
    struct {
        DWORD declared;
        size_t records;
        int count;
    } cases[] = {{8, 0, 0}, {520, 8, 8}, {640, 3, 3}, {0xFFFFFFFF, 2, 2}};
    store->Blocks().Set(vksim::kItemMonDataHead, Description(3, 3, {}));
    for (auto& c : cases) {
        SCOPED_TRACE(c.declared);
        store->Blocks().Set(vksim::kItemMonDataBody,
                            History(c.declared, std::vector<Bytes>(c.records, Result(1, 0, 0, 1, 0, 1, 0))));
        int count = -1;
        ASSERT_EQ(VKGetBertDataCount(&count), 1);
        EXPECT_EQ(count, c.count);
        VK_DATABERT d[10];
        int n = 10;
        ASSERT_EQ(VKGetBertData(d, &n), 1);
        EXPECT_EQ(n, c.count);
    }
}

TEST_F(BertResults, RefusedWhenTheCaptureIsNoBertTest)
{
    store->Blocks().Set(vksim::kItemMonDataHead, Description(0, 3, {}));
    int count = 7;
    EXPECT_EQ(VKGetBertDataCount(&count), 0);
    EXPECT_EQ(count, 0);
    VK_DATABERT d[1];
    int n = 1;
    EXPECT_EQ(VKGetBertData(d, &n), 0);
    EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace monitor_it
