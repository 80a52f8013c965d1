// Triggers, timer and counter values, user tables and programs against the simulator: the
// blocks fetched and sent, the compact records returned, refusals with nothing on the wire.
#include "SimpleSetupHarness.h"

using namespace simple_setup_it;

namespace {

constexpr DWORD kModel = VK_MODEL_TORRA3R_STDX;
// Trigger n of the standard and serial-board layouts: trigger set at 972, triggers from 980.
constexpr std::size_t TriggerAt(int n) { return 980 + 128 * static_cast<std::size_t>(n); }

// The seed changes four values, so records from different tests can be told apart: with seed 1 the
// mbSd[0] pattern is 0x42, the idle time 101, bNumber 1 and the response time 1001.
void Records(VK_TRIGGERFACTOR& f, VK_TRIGGERACTION& a, int seed)
{
    // Both records are cleared whole, padding included, because the round-trip test compares them
    // with memcmp rather than field by field.
    std::memset(&f, 0, sizeof f);
    std::memset(&a, 0, sizeof a);
    f.eFactor = 1;
    f.mfError = VK_TRGERROR_FRAMING;
    f.fSequence = 1;
    // The first byte is the mask and the second the pattern; the tests look for them at offsets 16
    // and 17 of the trigger.
    f.mbSd[0] = {0xFF, static_cast<unsigned char>(0x41 + seed)};
    f.mbSd[7] = {0x0F, 0x05};
    f.mbRd[3] = {0xF0, 0x30};
    f.mbW[2] = {0x01, 0x01};
    f.mbLine = {0x03, 0x02};
    f.usIdleTime = static_cast<uint16_t>(100 + seed);
    a.eAction = 1;
    a.bNumber = static_cast<unsigned char>(seed);
    a.usSaveOffsetM = 10;
    a.usSaveOffsetP = 20;
    a.eTriggerNo = 1;
    a.eTable = 2;
    a.ulResponseTime = 1000u + static_cast<unsigned>(seed);
}

TEST(SimpleTriggers, SetThenGetReturnsTheRecordsAndOnlyThatTriggerChanges)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    // This call makes the library send a setup of its own, which serves as the baseline. Later
    // differences then come from VKSetTrigger alone.
    ASSERT_EQ(VKSetTriggerOff(2), 1);
    const Bytes before = a.TakeSentSetup();

    VK_TRIGGERFACTOR f;
    VK_TRIGGERACTION act;
    Records(f, act, 1);
    a.Clear();
    ASSERT_EQ(VKSetTrigger(2, f, act), 1);
    // Setting one trigger is a read-modify-write of the whole setup: one fetch, then one send.
    EXPECT_EQ(a.Gets(kSetup), 1);
    EXPECT_EQ(a.Sets(kSetup), 1);
    const Bytes after = a.TakeSentSetup();
    ASSERT_EQ(after.size(), kStdSection);
    // Trigger 2 occupies bytes 1236 to 1363 (980 + 2 x 128, up to but not including 980 + 3 x
    // 128); a change at any other offset would mean that a neighbour or the header was disturbed.
    for (std::size_t d : Differences(before, after))
        EXPECT_TRUE(d >= TriggerAt(2) && d < TriggerAt(3)) << "byte " << d << " outside trigger 2";
    EXPECT_EQ(after[TriggerAt(2) + 4], 1) << "switched on";
    EXPECT_EQ(after[TriggerAt(2) + 16], 0xFF) << "mbSd[0] mask";
    EXPECT_EQ(after[TriggerAt(2) + 17], 0x42) << "mbSd[0] pattern";
    EXPECT_EQ(GetLe(after, TriggerAt(2) + 98, 2), 101u) << "idle time";
    EXPECT_EQ(GetLe(after, TriggerAt(2) + 120), 1001u) << "response time";

    // The counts start again here, so the zero sends expected below belong to VKGetTrigger alone.
    a.Clear();
    char fSw = 0;
    VK_TRIGGERFACTOR f2;
    VK_TRIGGERACTION a2;
    ASSERT_EQ(VKGetTrigger(2, &fSw, &f2, &a2), 1);
    EXPECT_EQ(fSw, 1);
    // f2 and a2 were never initialised, so equality over the full size also requires the getter to
    // write every byte of both records.
    EXPECT_EQ(std::memcmp(&f, &f2, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&act, &a2, sizeof act), 0);
    EXPECT_EQ(a.Sets(kSetup), 0);

    // Off keeps the condition and the action.
    ASSERT_EQ(VKSetTriggerOff(2), 1);
    const Bytes off = a.TakeSentSetup();
    // Exactly one byte may differ, the switch at 1236 + 4 = 1240. Clearing the trigger's records
    // along with it would show up here as further offsets.
    EXPECT_EQ(Differences(after, off), std::vector<std::size_t>{TriggerAt(2) + 4});
    ASSERT_EQ(VKGetTrigger(2, &fSw, &f2, &a2), 1);
    EXPECT_EQ(fSw, 0);
    EXPECT_EQ(std::memcmp(&f, &f2, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&act, &a2, sizeof act), 0);
}

TEST(SimpleTriggers, SerialBoardTriggersLieAsInTheStandardLayout)
{
    Analyzer a(kModel, VK_EXBOARD_XB9R);
    const Bytes served = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
    a.ServeSetup(served);
    ASSERT_TRUE(a.Connect());
    VK_TRIGGERFACTOR f;
    VK_TRIGGERACTION act;
    Records(f, act, 5);
    // Trigger 7 is the last one, so an error in the end of the range would spill into whatever
    // follows the triggers at 980 + 8 x 128 = 2004.
    ASSERT_EQ(VKSetTrigger(7, f, act), 1);
    const Bytes sent = a.Blocks().Received(kSetup);
    ASSERT_EQ(sent.size(), 5300u);
    // The comparison is with the served setup itself, so everything outside bytes 1876 to 2003 has
    // to come back exactly as the analyzer delivered it.
    for (std::size_t d : Differences(served, sent))
        EXPECT_TRUE(d >= TriggerAt(7) && d < TriggerAt(8)) << "byte " << d;
    EXPECT_EQ(sent[TriggerAt(7) + 17], 0x46);
    // The stored size words and the table group stay as they came.
    EXPECT_EQ(GetLe(sent, TriggerAt(7)), GetLe(served, TriggerAt(7)));
    EXPECT_EQ(sent[TriggerAt(7) + 119], served[TriggerAt(7) + 119]);
}

TEST(SimpleTriggers, NumbersOutsideTheEightAndNullRecordsAreRefusedWithNothingSent)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    a.Clear();
    VK_TRIGGERFACTOR f;
    VK_TRIGGERACTION act;
    Records(f, act, 0);
    char fSw = 0;
    // 8 and -1 lie just outside the valid range 0 to 7. The calls after them keep a valid number
    // and pass null for one output at a time, so each pointer needs its own check.
    EXPECT_EQ(VKSetTrigger(8, f, act), 0);
    EXPECT_EQ(VKSetTrigger(-1, f, act), 0);
    EXPECT_EQ(VKSetTriggerOff(8), 0);
    EXPECT_EQ(VKGetTrigger(8, &fSw, &f, &act), 0);
    EXPECT_EQ(VKGetTrigger(0, nullptr, &f, &act), 0);
    EXPECT_EQ(VKGetTrigger(0, &fSw, nullptr, &act), 0);
    EXPECT_EQ(VKGetTrigger(0, &fSw, &f, nullptr), 0);
    // Not even a fetch is allowed: the arguments have to be checked before any traffic starts.
    EXPECT_EQ(a.Gets(kSetup), 0);
    EXPECT_EQ(a.Sets(kSetup), 0);
}

// ---- Timers and counters ------------------------------------------------------------------

// A capture description ("DINF"): four elements to pass over, then the timer and counter
// result sets with nTimers / nCounters entries whose current values are 1000+i / 2000+i.
Bytes Description(std::uint32_t nTimers, std::uint32_t nCounters, std::uint32_t firstElement = 5000)
{
    ByteImage b;
    b.Id(0, "DINF");
    // The elements start after the id and the two size words, which are filled in last, once the
    // length is known.
    std::size_t at = 12;
    // Each element starts with its own size, and that size includes the size word, so adding it
    // leads to the next element. With the default sizes the timer set starts at 12 + 5000 + 588 +
    // 52 + 12 = 5664.
    for (std::uint32_t size : {firstElement, 588u, 52u, 12u}) {
        b.U32(at, size);
        at += size;
    }
    // A result set is a size word and a count, followed by the entries: 16 bytes each for timers,
    // 12 for counters. The current value is the first word of an entry. Four timers take 8 + 64 =
    // 72 bytes, which puts the counter set at 5736.
    b.U32(at, 8 + 16 * nTimers).U32(at + 4, nTimers);
    for (std::uint32_t i = 0; i < nTimers; ++i)
        b.U32(at + 8 + 16 * i, 1000 + i);
    at += 8 + 16 * nTimers;
    b.U32(at, 8 + 12 * nCounters).U32(at + 4, nCounters);
    for (std::uint32_t i = 0; i < nCounters; ++i)
        b.U32(at + 8 + 12 * i, 2000 + i);
    at += 8 + 12 * nCounters;
    // Only the first word of the last entry was written, so the image is set to its exact length
    // to include the rest of that entry.
    b.resize(at);
    // Both size words hold the number of bytes after the first eight: 5784 for four timers and
    // four counters in a block of 5792.
    b.U32(4, static_cast<uint32_t>(at - 8)).U32(8, static_cast<uint32_t>(at - 8));
    return b.vector();
}

TEST(SimpleTimers, EveryCallFetchesTheDescriptionAndReadsTheValueOfTheMoment)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.Blocks().Set(kMonHead, Description(4, 4));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    DWORD v = 0;
    ASSERT_EQ(VKGetTimer(3, &v), 1);
    EXPECT_EQ(v, 1003u);
    ASSERT_EQ(VKGetCounter(1, &v), 1);
    EXPECT_EQ(v, 2001u);
    // Two calls make two fetches, so no description is kept between them.
    EXPECT_EQ(a.Gets(kMonHead), 2);

    // The description changes without a new connection. Timer 1 existed a moment ago and must now
    // be refused, which a remembered count would miss.
    a.Blocks().Set(kMonHead, Description(1, 2));
    // 77 is a marker: a refused call must leave the caller's value alone.
    v = 77;
    EXPECT_EQ(VKGetTimer(1, &v), 0) << "the analyzer reports one timer";
    EXPECT_EQ(VKGetCounter(2, &v), 0);
    EXPECT_EQ(v, 77u);
    ASSERT_EQ(VKGetTimer(0, &v), 1);
    EXPECT_EQ(v, 1000u);
    EXPECT_EQ(VKGetTimer(0, nullptr), 0);

    // A description larger than the 10240 bytes of room is refused.
    a.Blocks().Set(kMonHead, Description(4, 4, 10240));
    // With a first element of 10240 bytes the description comes to 11032 bytes.
    EXPECT_EQ(VKGetTimer(0, &v), 0);
    EXPECT_EQ(a.Sets(kMonHead), 0);
}

// ---- Tables -------------------------------------------------------------------------------

// A table set image: header (size = bytes after the header), count, positions, words.
Bytes TableSetImage(bool fEx, const std::vector<std::vector<WORD>>& tables, bool fFullSize = true)
{
    const std::size_t n = fEx ? 160 : 16;
    // There is one position more than there are tables, the last being the end of the final table.
    // The words therefore start at 80 in the standard set and at 656 in the extended one.
    const std::size_t dataAt = 12 + 4 * (n + 1);
    ByteImage b;
    b.Id(0, fEx ? "STB2" : "STB1").U16(8, static_cast<uint32_t>(tables.size()));
    std::size_t cursor = 0;
    // The loop runs one step past the last table to write the end position. A table missing from
    // the list gets the current cursor as its position, which makes it empty.
    for (std::size_t i = 0; i <= n; ++i) {
        b.U16(12 + 4 * i, static_cast<uint32_t>(cursor));
        if (i < tables.size()) {
            for (WORD w : tables[i])
                b.U16(dataAt + 2 * cursor++, w);
        }
    }
    b.U32(4, static_cast<uint32_t>(dataAt - 8 + 2 * cursor));
    // The full size has room for 16384 words: 80 + 32768 = 32848, or 656 + 32768 = 33424. The
    // short form ends after the last word used, and that is how the library is expected to send a
    // set.
    if (fFullSize)
        b.resize(fEx ? 33424 : 32848);
    else
        b.resize(dataAt + 2 * cursor);
    return b.vector();
}

// Table i of the first eight holds i + 1 copies of the letter 'a' + i, the last one with 0x0100
// set; later tables are empty. That makes 1 + 2 + ... + 8 = 36 words in all.
std::vector<std::vector<WORD>> Tables(std::size_t n)
{
    std::vector<std::vector<WORD>> t(n);
    for (std::size_t i = 0; i < n && i < 8; ++i) {
        for (std::size_t k = 0; k <= i; ++k)
            t[i].push_back(static_cast<WORD>(('a' + i) | (k == i ? 0x0100 : 0)));
    }
    return t;
}

TEST(SimpleTables, StandardSetOnlyReadsSixteenTablesAndIsSentAfterTheExtendedOneFails)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    // Only the standard set is served, so the request for the extended set fails and the library
    // has to fall back.
    a.Blocks().Set(kTable, TableSetImage(false, Tables(16)));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    auto elem = std::make_unique<VK_LTABLE>();
    ASSERT_EQ(VKGetTable(3, elem.get()), 1);
    EXPECT_EQ(a.Gets(kTable2), 1);
    EXPECT_EQ(a.Gets(kTable), 1);
    ASSERT_EQ(elem->length, 4);
    EXPECT_EQ(std::memcmp(elem->character, "dddd", 4), 0);
    // The high byte of a word comes back as the flag and the low byte as the character, so 0x0100
    // on the last word reads as flag 1.
    EXPECT_EQ(elem->flag[3], 1);
    EXPECT_EQ(elem->flag[2], 0);
    ASSERT_EQ(VKGetTable(100, elem.get()), 1) << "beyond the standard set: empty";
    EXPECT_EQ(elem->length, 0);

    // Table 3 five characters longer: tables 4 and later move by 5.
    a.Clear();
    std::memset(elem.get(), 0, sizeof *elem);
    elem->length = 9;
    std::memcpy(elem->character, "123456789", 9);
    elem->flag[8] = VK_LTABLE_FLAG_PARITY_MP;
    ASSERT_EQ(VKSetTable(3, *elem), 1);
    EXPECT_EQ(a.Sets(kTable2), 1) << "the extended set is tried first";
    EXPECT_EQ(a.Sets(kTable), 1);
    std::vector<std::vector<WORD>> want = Tables(16);
    want[3].clear();
    for (int i = 0; i < 9; ++i)
        want[3].push_back(static_cast<WORD>('1' + i));
    // The flag goes into the high byte of the ninth word, so VK_LTABLE_FLAG_PARITY_MP has to
    // arrive as 0x0200.
    want[3][8] |= 0x0200;
    // Sent as far as its header size says: 72 + 2 x (36 - 4 + 9) characters after the header.
    const Bytes sent = a.Blocks().Received(kTable);
    EXPECT_EQ(sent, TableSetImage(false, want, false));
    // This comes to 72 + 2 x 41 = 154, in a block of 162 bytes.
    EXPECT_EQ(GetLe(sent, 4), 72u + 2 * (36 - 4 + 9));
}

TEST(SimpleTables, ExtendedSetIsReadAndSentAlone)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.Blocks().Refuse(kTable2, 0);
    a.Blocks().Set(kTable2, TableSetImage(true, Tables(160)));
    a.Blocks().Refuse(kTable, 2);
    ASSERT_TRUE(a.Connect());
    a.Clear();
    auto elem = std::make_unique<VK_LTABLE>();
    ASSERT_EQ(VKGetTable(7, elem.get()), 1);
    EXPECT_EQ(elem->length, 8);
    // Once the extended set has answered, the standard one is not asked for.
    EXPECT_EQ(a.Gets(kTable), 0);

    char text[] = "HELLO";
    // Table 159 is the last, so no other table moves; only the end position grows, from 36 to 41.
    // The characters are sent with a zero high byte.
    ASSERT_EQ(VKSetTableString(159, text), 1);
    EXPECT_EQ(a.Sets(kTable2), 1);
    EXPECT_EQ(a.Sets(kTable), 0);
    std::vector<std::vector<WORD>> want = Tables(160);
    for (char c : std::string("HELLO"))
        want[159].push_back(static_cast<WORD>(c));
    EXPECT_EQ(a.Blocks().Received(kTable2), TableSetImage(true, want, false));

    // The analyzer keeps what it received: the next read returns the new table and the
    // others unchanged.
    a.Blocks().Set(kTable2, Analyzer::AsStored(a.Blocks().Received(kTable2)));
    ASSERT_EQ(VKGetTable(159, elem.get()), 1);
    ASSERT_EQ(elem->length, 5);
    EXPECT_EQ(std::memcmp(elem->character, "HELLO", 5), 0);
    ASSERT_EQ(VKGetTable(7, elem.get()), 1);
    EXPECT_EQ(elem->length, 8);
    EXPECT_EQ(elem->flag[7], 1);
}

TEST(SimpleTables, TablesAtTheCapacityAreAcceptedAndOnePastAreRefusedWithNothingSent)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.Blocks().Set(kTable, TableSetImage(false, std::vector<std::vector<WORD>>(16)));
    ASSERT_TRUE(a.Connect());

    auto elem = std::make_unique<VK_LTABLE>();
    std::memset(elem.get(), 0, sizeof *elem);
    elem->length = VK_LTABLE_MAX;
    std::memset(elem->character, 'x', VK_LTABLE_MAX);
    a.Clear();
    ASSERT_EQ(VKSetTable(15, *elem), 1) << "16384 characters fill the set";
    const Bytes full = a.Blocks().Received(kTable);
    EXPECT_EQ(GetLe(full, 4), 72u + 2 * 16384);
    // A filled set leaves nothing to cut off: 8 + 72 + 32768 is the full 32848 bytes.
    EXPECT_EQ(full.size(), 8u + 72 + 2 * 16384);
    // Position 16 is the end position, which equals the number of words in use.
    EXPECT_EQ(GetLe(full, 12 + 4 * 16, 2), 16384u);

    // The analyzer now holds 16384 characters in table 15: one more anywhere is refused.
    a.Blocks().Set(kTable, Analyzer::AsStored(full));
    a.Clear();
    std::memset(elem.get(), 0, sizeof *elem);
    elem->length = 1;
    elem->character[0] = 'y';
    EXPECT_EQ(VKSetTable(0, *elem), 0);
    char one[] = "y";
    EXPECT_EQ(VKSetTableString(3, one), 0);
    // Each of the two calls had to fetch the set, because whether one more character fits depends
    // on what the other tables already hold.
    EXPECT_EQ(a.Gets(kTable), 2);
    EXPECT_EQ(a.Sets(kTable) + a.Sets(kTable2), 0);

    // An empty set is served again, so lack of room cannot be the reason for the refusals that
    // follow.
    a.Blocks().Set(kTable, TableSetImage(false, std::vector<std::vector<WORD>>(16)));
    a.Clear();
    elem->length = VK_LTABLE_MAX + 1;
    EXPECT_EQ(VKSetTable(0, *elem), 0);
    elem->length = -1;
    EXPECT_EQ(VKSetTable(0, *elem), 0);
    char empty[] = "";
    EXPECT_EQ(VKSetTableString(0, empty), 0);
    EXPECT_EQ(VKSetTableString(0, nullptr), 0);
    EXPECT_EQ(VKGetTable(160, elem.get()), 0);
    EXPECT_EQ(VKGetTable(0, nullptr), 0);
    EXPECT_EQ(VKSetTable(16, *elem), 0) << "past the standard set's count";
    auto all = std::make_unique<VK_TABLE>();
    std::memset(all.get(), 0, sizeof *all);
    // The bad length sits in the last of the 160 tables, with the others at zero.
    all->length[159] = VK_LTABLE_MAX + 1;
    EXPECT_EQ(VKSetTableAll(all.get()), 0);
    EXPECT_EQ(VKSetTableAll(nullptr), 0);
    EXPECT_EQ(a.Sets(kTable) + a.Sets(kTable2), 0);

    // The string form takes one character less than VKSetTable: 16383 are accepted and 16384
    // refused.
    std::string longest(VK_LTABLE_MAX - 1, 'z');
    ASSERT_EQ(VKSetTableString(0, longest.data()), 1);
    EXPECT_EQ(GetLe(a.Blocks().Received(kTable), 4), 72u + 2 * 16383);
    std::string tooLong(VK_LTABLE_MAX, 'z');
    EXPECT_EQ(VKSetTableString(0, tooLong.data()), 0);
}

TEST(SimpleTables, EmptyOrMalformedTableSetsFromTheAnalyzerAreRefused)
{
    Analyzer a(kModel, VK_EXBOARD_NONE);
    a.Blocks().Set(kTable, TableSetImage(false, {}));
    ASSERT_TRUE(a.Connect());
    auto all = std::make_unique<VK_TABLE>();
    EXPECT_EQ(VKGetTableAll(all.get()), 0) << "no tables";
    Bytes bad = TableSetImage(false, Tables(16));
    // The end position was 36. Its bytes are stored low first, so 0x01 and 0x40 make 0x4001.
    bad[12 + 4 * 16] = 0x01;  // end position 16385 is past the words
    bad[12 + 4 * 16 + 1] = 0x40;
    a.Blocks().Set(kTable, bad);
    EXPECT_EQ(VKGetTableAll(all.get()), 0);
    // The block ends right after the id, before the size and the count, so its length has to be
    // checked before those are read.
    a.Blocks().Set(kTable, Bytes{'S', 'T', 'B', '1'});
    EXPECT_EQ(VKGetTableAll(all.get()), 0);
    EXPECT_EQ(a.Sets(kTable) + a.Sets(kTable2), 0);
}

// ---- Programs -----------------------------------------------------------------------------

// A program set: "SPG1", the four programs' positions and 16-byte statements numbered by
// program and step.
Bytes ProgramSetImage(const std::vector<int>& lengths)
{
    // 32 bytes of header and positions plus 2048 statements of 16 bytes make 32800. The size word
    // counts what follows the first eight bytes, hence 32792.
    ByteImage b(32800);
    b.Id(0, "SPG1").U32(4, 32792).U16(8, static_cast<uint32_t>(lengths.size()));
    std::size_t cursor = 0;
    // Four programs need five positions, the fifth marking the end. The cursor runs on from one
    // program to the next, so the programs lie back to back.
    for (std::size_t i = 0; i <= 4; ++i) {
        b.U16(12 + 4 * i, static_cast<uint32_t>(cursor));
        if (i < lengths.size()) {
            for (int k = 0; k < lengths[i]; ++k, ++cursor)
                b.U8(32 + 16 * cursor, static_cast<uint32_t>(i)).U16(32 + 16 * cursor + 1, static_cast<uint32_t>(k));
        }
    }
    return b.vector();
}

TEST(SimplePrograms, ProgramsRoundTripAtTheirCapacity)
{
    Analyzer a(VK_MODEL_TORRA3XR | 1, VK_EXBOARD_NONE);
    // Program 1 is empty, so program 2 starts at statement 512 and fills a record to its limit of
    // 512 steps.
    a.Blocks().Set(kProgram, ProgramSetImage({512, 0, 512, 3}));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    auto p = std::make_unique<VK_LPROGRAM>();
    ASSERT_EQ(VKGetProgram(2, p.get()), 1);
    EXPECT_EQ(p->length, 512);
    EXPECT_EQ(p->program_step[511][0], 2);
    // Step 511 is 0x01FF and needs both bytes, so a swapped or lost high byte would show.
    EXPECT_EQ(p->program_step[511][1] | p->program_step[511][2] << 8, 511);
    EXPECT_EQ(a.Sets(kProgram), 0);

    // Program B gets 512 steps: 1539 in all.
    for (int k = 0; k < 512; ++k) {
        // The steps follow the numbering of ProgramSetImage, which lets the expected block be
        // built by the same function.
        std::memset(p->program_step[k], 0, 16);
        p->program_step[k][0] = 1;
        p->program_step[k][1] = static_cast<unsigned char>(k);
        p->program_step[k][2] = static_cast<unsigned char>(k >> 8);
    }
    p->length = 512;
    // The 512 new steps push the later programs back: program 2 moves from 512 to 1024 and program
    // 3 from 1024 to 1536.
    ASSERT_EQ(VKSetProgram(1, *p), 1);
    EXPECT_EQ(a.Gets(kProgram), 2);
    EXPECT_EQ(a.Sets(kProgram), 1);
    Bytes want = ProgramSetImage({512, 512, 512, 3});
    want[4] = 0x20;  // sent with the whole section's size, 32800
    want[5] = 0x80;
    EXPECT_EQ(a.Blocks().Received(kProgram), want);

    a.Blocks().Set(kProgram, Analyzer::AsStored(want));
    auto all = std::make_unique<VK_PROGRAMALL>();
    ASSERT_EQ(VKGetProgramAll(all.get()), 1);
    EXPECT_EQ(all->program[1].length, 512);
    // All 512 steps are in use, so the whole record can be compared without an unused tail getting
    // in the way.
    EXPECT_EQ(std::memcmp(&all->program[1], p.get(), sizeof *p), 0);
}

TEST(SimplePrograms, RefusalsSendNothing)
{
    struct Case {
        const char* name;
        DWORD dwModel, dwExboard;
    };
    const Case refusedModels[] = {
        {"TORRA2XR has no programs", VK_MODEL_TORRA2XR | 1, VK_EXBOARD_NONE},
        {"LUMO1 has no programs", VK_MODEL_LUMO1, VK_EXBOARD_NONE},
        {"LAN board", 0x00020109, VK_EXBOARD_XB7G},
    };
    for (const Case& c : refusedModels) {
        SCOPED_TRACE(c.name);
        Analyzer a(c.dwModel, c.dwExboard);
        // A valid program set is on offer, so the refusal has to come from the model or the board,
        // and before any fetch.
        a.Blocks().Set(kProgram, ProgramSetImage({1, 1, 1, 1}));
        ASSERT_TRUE(a.Connect());
        a.Clear();
        auto p = std::make_unique<VK_LPROGRAM>();
        std::memset(p.get(), 0, sizeof *p);
        EXPECT_EQ(VKGetProgram(0, p.get()), 0);
        EXPECT_EQ(VKSetProgram(0, *p), 0);
        EXPECT_EQ(a.Gets(kProgram) + a.Sets(kProgram), 0);
    }

    Analyzer a(VK_MODEL_TORRA3XR | 1, VK_EXBOARD_NONE);
    a.Blocks().Set(kProgram, ProgramSetImage({1, 1, 1, 1}));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    auto p = std::make_unique<VK_LPROGRAM>();
    std::memset(p.get(), 0, sizeof *p);
    EXPECT_EQ(VKGetProgram(4, p.get()), 0);
    EXPECT_EQ(VKGetProgram(-1, p.get()), 0);
    EXPECT_EQ(VKGetProgram(0, nullptr), 0);
    // 513 is one step over what a record holds. Unlike the total of a table set, this can be
    // judged without the analyzer, so no fetch is expected either.
    p->length = 513;
    EXPECT_EQ(VKSetProgram(0, *p), 0);
    EXPECT_EQ(a.Gets(kProgram) + a.Sets(kProgram), 0);
    auto all = std::make_unique<VK_PROGRAMALL>();
    std::memset(all.get(), 0, sizeof *all);
    // Only the last program is too long, so the check has to cover all four.
    all->program[3].length = 513;
    EXPECT_EQ(VKSetProgramAll(all.get()), 0);
    EXPECT_EQ(a.Sets(kProgram), 0);

    // A set from the analyzer whose program spans more steps than a record holds.
    a.Blocks().Set(kProgram, ProgramSetImage({600, 0, 0, 0}));
    // 600 steps fit easily into the set's 2048 statements; only the limit of 512 for a single
    // program is exceeded.
    EXPECT_EQ(VKGetProgramAll(all.get()), 0);
    // This block has a different id and also ends before the count and the positions.
    a.Blocks().Set(kProgram, Bytes{'S', 'P', 'G', '2', 0, 0, 0, 0});
    EXPECT_EQ(VKGetProgramAll(all.get()), 0);
}

}  // namespace
