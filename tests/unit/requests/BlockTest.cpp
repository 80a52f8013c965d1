/*
 * Runs block transfers in both directions, with the test playing the analyzer through Harness:
 * Submit starts a request, Pump returns the frames that were sent, Receive hands in an answer. A
 * V2 download goes from command 0x40 over the accepted answer 0x41 and data frames 0x44 to an
 * acknowledge 0x45; in an upload the data and the acknowledge change direction. V1 transfers use
 * text commands and their own receive codes. The command has to be pumped out before it is
 * answered, and many endings show up in calls() only after a further Pump, so the order of steps
 * is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "RequestHarness.h"

using namespace requests_test;

namespace {

// Repeatable test data. The i >> 8 term keeps the bytes from simply repeating after 256: with seed
// 1, byte 0 is 1 but byte 256 is 0, so data stored at an offset wrong by 256 is noticed.
Bytes Pattern(size_t n, unsigned seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<VK_BYTE>((i * 31u + seed) ^ (i >> 8));
    return b;
}

// Writes v with the low byte first; b must already hold at + 4 bytes. 1014 (0x3F6) becomes F6 03
// 00 00.
void Put32(Bytes& b, size_t at, VK_DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VK_BYTE>(v >> (8 * i));
}

// A data frame payload: [id, flags, item, position] and the data.
Bytes DataFrame(VK_BYTE id, VK_BYTE flags, VK_WORD item, VK_DWORD position, const VK_BYTE* data, size_t n)
{
    // The item goes in low byte first, so 0x2000 is 00 20. The four zeros only make room for the
    // position that Put32 writes next; the payload ends up 8 + n bytes long.
    Bytes b = {id, flags, static_cast<VK_BYTE>(item), static_cast<VK_BYTE>(item >> 8), 0, 0, 0, 0};
    Put32(b, 4, position);
    b.insert(b.end(), data, data + n);
    return b;
}

// Builds the payload of an accepted answer. A negative position or total leaves its field out, so
// the result has 4, 8 or 12 bytes; a total without a position gets a zero position in front of it.
Bytes Accepted(VK_BYTE id, VK_BYTE op, VK_WORD item, int position = -1, int total = -1)
{
    Bytes b = {id, op, static_cast<VK_BYTE>(item), static_cast<VK_BYTE>(item >> 8)};
    if (position >= 0) {
        b.resize(8);
        Put32(b, 4, static_cast<VK_DWORD>(position));
    }
    if (total >= 0) {
        b.resize(12);
        Put32(b, 8, static_cast<VK_DWORD>(total));
    }
    return b;
}

// Starts a V2 download of item into dest (null: through OnGetBlock) and accepts it.
RemoteRequest* StartDownload(Harness& h, VK_WORD item, void* dest, size_t cbSize, int total)
{
    // Needs a harness in a V2 phase. On return the command has been sent and accepted at position
    // 0, and the next thing expected is a data frame.
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    r->request.GetBlock.dwItem = item;
    r->request.GetBlock.pDestination = dest;
    r->request.GetBlock.cbSize = cbSize;
    EXPECT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    const std::vector<Bytes> sent = h.Pump();
    EXPECT_EQ(sent.size(), 1u);
    // ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer, so the empty case is guarded by hand.
    if (!sent.empty()) {
        // The byte at index 1 is compared with itself, which leaves it out of the check while the
        // others are compared. Later tests do the same.
        EXPECT_EQ(sent[0], (Bytes{0x40, sent[0][1], h.CommandId(), '6', static_cast<VK_BYTE>(item),
                                  static_cast<VK_BYTE>(item >> 8)}));
    }
    EXPECT_TRUE(h.Receive(0x41, Accepted(h.CommandId(), '6', item, 0, total)));
    return r;
}

}  // namespace

TEST(BlockDownload, ThreeFramesWithProgressAndFinalAcknowledge)
{
    Harness h;
    const Bytes block = Pattern(3000);
    Bytes dest(3000, 0);
    RemoteRequest* r = StartDownload(h, 0x2000, dest.data(), dest.size(), 3000);
    const VK_BYTE id = h.CommandId();
    // 1014 + 1014 + 972 = 3000; the tests use 1014 data bytes as a full frame.
    const size_t sizes[] = {1014, 1014, 972};
    size_t at = 0;
    for (size_t n : sizes) {
        // Flag 0x01 marks the last frame and is set when at + n reaches the end, here at 2028 +
        // 972.
        const VK_BYTE flags = at + n == 3000 ? 0x01 : 0x00;
        EXPECT_TRUE(h.Receive(0x44, DataFrame(id, flags, 0x2000, static_cast<VK_DWORD>(at), block.data() + at, n)));
        at += n;
    }
    std::vector<VK_DWORD> progress;
    for (const Progress& p : h.calls().progress) {
        progress.push_back(p.current);
        EXPECT_EQ(p.total, 3000u);
    }
    // The leading 0 is reported by the accepted answer, before any data has arrived; the other
    // values are the byte counts after each frame.
    EXPECT_EQ(progress, (std::vector<VK_DWORD>{0, 1014, 2028, 3000}));
    // Not complete before the acknowledge has left.
    EXPECT_TRUE(h.calls().completed.empty());
    const std::vector<Bytes> sent = h.Pump();
    ASSERT_EQ(sent.size(), 1u);
    // One acknowledge answers all three frames. It repeats the last-frame flag 0x01 and the item,
    // low byte first.
    EXPECT_EQ(sent[0], (Bytes{0x45, sent[0][1], id, 0x01, 0x00, 0x20}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    EXPECT_EQ(r->request.GetBlock.cbCount, 3000u);
    EXPECT_EQ(dest, block);
}

// One good frame of 1014 bytes moves the expected position to 0x3F6, then a frame arrives that
// does not fit. The transfer must fail and the analyzer must be told to stop.
TEST(BlockDownload, WrongPositionOrItemFailsWithLogLineAndAbandonAcknowledge)
{
    struct Case {
        const char* name;
        VK_WORD item;
        VK_DWORD position;
        size_t frameSize;
        const char* line;
    };
    // The expected values stand in brackets in the log line. 1014 + 10 is 0x400 against 0x3F6. The
    // header-only frame ends after the item and has no position, so the expected one is printed in
    // both places.
    const Case cases[] = {
        {"position 10 ahead", 0x6000, 1014 + 10, 20,
         "Receive block error Item=6000(6000) Position=00000400(000003F6)\n"},
        {"other item", 0x6001, 1014, 20, "Receive block error Item=6001(6000) Position=000003F6(000003F6)\n"},
        {"other item in a header-only frame", 0x7000, 0, 4,
         "Receive block error Item=7000(6000) Position=000003F6(000003F6)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Bytes dest(4000);
        StartDownload(h, 0x6000, dest.data(), dest.size(), 4000);
        const VK_BYTE id = h.CommandId();
        const Bytes part = Pattern(1014);
        EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x6000, 0, part.data(), part.size())));
        Bytes bad = DataFrame(id, 0, c.item, c.position, part.data(), 20);
        // A frameSize below 8 is the length of the whole payload, otherwise it counts the data
        // bytes: 4 leaves id, flags and item, while 20 gives 28 bytes.
        bad.resize(c.frameSize < 8 ? c.frameSize : 8 + c.frameSize);
        EXPECT_TRUE(h.Receive(0x44, bad));
        ASSERT_EQ(h.calls().results.size(), 1u);
        // The failure is reported before the acknowledge is pumped out, unlike a normal end, which
        // waits for it.
        EXPECT_EQ(h.calls().results[0], VK_RESULT_FAILED);
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        // The acknowledge carries the item of the offending frame, not the one requested, together
        // with the abandon flag 0x80.
        EXPECT_EQ(sent[0],
                  (Bytes{0x45, sent[0][1], id, 0x80, static_cast<VK_BYTE>(c.item), static_cast<VK_BYTE>(c.item >> 8)}));
        EXPECT_NE(LogText().find(c.line), std::string::npos);
    }
}

TEST(BlockDownload, DestinationSmallerThanTheBlockKeepsCounting)
{
    Harness h;
    const Bytes block = Pattern(1500);
    // The 16 extra bytes lie behind the 1000 announced in cbSize. They must still be 0xEE at the
    // end, which shows that nothing was stored past the announced size.
    Bytes dest(1000 + 16, 0xEE);
    RemoteRequest* r = StartDownload(h, 0x2000, dest.data(), 1000, 0);
    const VK_BYTE id = h.CommandId();
    EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 0, block.data(), 1014)));
    // 1014 + 486 = 1500. The first frame already overfills the buffer, so this one is accepted and
    // counted without a byte of it being stored.
    EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 1, 0x2000, 1014, block.data() + 1014, 486)));
    h.Pump();
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    // cbCount is the number of bytes received, not stored, so it can exceed cbSize: 1500 against
    // 1000 here.
    EXPECT_EQ(r->request.GetBlock.cbCount, 1500u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 1000, dest.begin()));
    for (size_t i = 1000; i < dest.size(); ++i)
        ASSERT_EQ(dest[i], 0xEE) << i;
}

// Without a destination buffer the data goes to OnGetBlock, whose return value decides how the
// transfer ends.
TEST(BlockDownload, CallbackPathVerdicts)
{
    struct Case {
        const char* name;
        VK_RESULT verdict;
        VK_RESULT result;
        VK_BYTE ackFlags;
    };
    const Case cases[] = {
        {"callback wants no more", VK_RESULT_FALSE, VK_RESULT_NOERROR, 0x01},
        {"callback abandons", VK_RESULT_FAILED, VK_RESULT_CANCELLED, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        size_t calls = 0;
        h.calls().onGetBlock = [&](size_t position, const void*, size_t* n) {
            EXPECT_EQ(position, 0u);
            // The frame brings 300 bytes, but the callback is offered no more than the cbSize of
            // 100.
            EXPECT_EQ(*n, 100u);
            ++calls;
            return c.verdict;
        };
        RemoteRequest* r = StartDownload(h, 0x8101, nullptr, 100, 0);
        const Bytes part = Pattern(300);
        // The frame is not marked as the last one, so the ending comes from the callback's verdict
        // alone.
        EXPECT_TRUE(h.Receive(0x44, DataFrame(h.CommandId(), 0, 0x8101, 0, part.data(), part.size())));
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][3], c.ackFlags);
        // One call for 300 bytes: after either verdict the rest of the frame is not offered.
        EXPECT_EQ(calls, 1u);
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], c.result);
        // The offered portion counts under both verdicts, also when the callback abandons.
        EXPECT_EQ(r->request.GetBlock.cbCount, 100u);
    }
}

TEST(BlockDownload, CancelAcknowledgesNextFrameWithAbandonFlag)
{
    Harness h;
    Bytes dest(5000);
    RemoteRequest* r = StartDownload(h, 0x2000, dest.data(), dest.size(), 5000);
    const VK_BYTE id = h.CommandId();
    const Bytes part = Pattern(1014);
    EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 0, part.data(), part.size())));
    EXPECT_EQ(RemoteControl_Cancel(h.ctl(), r), VK_RESULT_NOERROR);
    // Cancel succeeds but completes nothing yet. The request stays open until the next data frame
    // gives the occasion to send an acknowledge with the abandon flag.
    EXPECT_TRUE(h.calls().completed.empty());
    EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 1014, part.data(), part.size())));
    const std::vector<Bytes> sent = h.Pump();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0x45);
    // The cancel reaches the analyzer as flag 0x80 in the acknowledge; after that the request ends
    // as cancelled.
    EXPECT_EQ(sent[0][3], 0x80);
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_CANCELLED);
}

// The frame that ends a transfer by abandoning it still carries block bytes that passed the
// item and position checks: they are stored and counted before the abandon acknowledge goes
// out, whether the analyzer marked the frame or the application had cancelled.
TEST(BlockDownload, FrameThatEndsAnAbandonedTransferIsStoredBeforeTheAcknowledge)
{
    struct Case {
        const char* name;
        bool fApplicationCancels;  // else the analyzer marks the second frame 0x80
        bool fCallback;            // data through OnGetBlock instead of a buffer
    };
    const Case cases[] = {
        {"analyzer abandons, buffer", false, false},
        {"application cancels, buffer", true, false},
        {"analyzer abandons, callback", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const Bytes block = Pattern(3000);
        Bytes dest(3000, 0xEE);
        Bytes delivered;
        // Checking the position against the bytes collected so far proves that portions arrive in
        // order, without gaps or repeats. The rows with a buffer do not use what is collected
        // here.
        h.calls().onGetBlock = [&](size_t position, const void* data, size_t* n) {
            EXPECT_EQ(position, delivered.size());
            delivered.insert(delivered.end(), static_cast<const VK_BYTE*>(data),
                             static_cast<const VK_BYTE*>(data) + *n);
            return VK_RESULT_NOERROR;
        };
        // A null destination selects the callback path; cbSize stays 3000 in both, so the size
        // limit never cuts the data.
        RemoteRequest* r = StartDownload(h, 0x2000, c.fCallback ? nullptr : dest.data(), dest.size(), 3000);
        const VK_BYTE id = h.CommandId();
        EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 0, block.data(), 1014)));
        if (c.fApplicationCancels) {
            EXPECT_EQ(RemoteControl_Cancel(h.ctl(), r), VK_RESULT_NOERROR);
        }
        // Just one side ends the transfer in a row: when the application cancels, the analyzer's
        // frame stays unmarked.
        const VK_BYTE flags = c.fApplicationCancels ? 0x00 : 0x80;
        EXPECT_TRUE(h.Receive(0x44, DataFrame(id, flags, 0x2000, 1014, block.data() + 1014, 1014)));
        EXPECT_EQ(r->request.GetBlock.cbCount, 2028u) << "counted before the acknowledge";
        EXPECT_TRUE(h.calls().completed.empty());
        ASSERT_FALSE(h.calls().progress.empty());
        // Progress, too, includes the last frame: 2 * 1014 = 2028.
        EXPECT_EQ(h.calls().progress.back().current, 2028u);
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        // The acknowledge has the same 0x80 whichever side gave up.
        EXPECT_EQ(sent[0], (Bytes{0x45, sent[0][1], id, 0x80, 0x00, 0x20}));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_CANCELLED);
        EXPECT_EQ(r->request.GetBlock.cbCount, 2028u);
        // The two frames that arrived. The remaining 972 bytes of the buffer must keep their 0xEE
        // filling.
        const Bytes want(block.begin(), block.begin() + 2028);
        if (c.fCallback) {
            EXPECT_EQ(delivered, want);
        } else {
            EXPECT_TRUE(std::equal(want.begin(), want.end(), dest.begin()));
            for (size_t i = 2028; i < dest.size(); ++i)
                ASSERT_EQ(dest[i], 0xEE) << i;
        }
    }
}

TEST(BlockDownload, AcceptedAnswerChecks)
{
    struct Case {
        const char* name;
        Bytes tail;  // after [id, '6']
        VK_RESULT result;
    };
    // The request is for 0x2000: the tail 01 20 names item 0x2001, a single 00 leaves the item one
    // byte short, and four FF bytes are -1 when the start position is read as a signed number.
    const Case cases[] = {
        {"another item", {0x01, 0x20}, VK_RESULT_UNSUPPORTEDREMOTE},
        {"too short", {0x00}, VK_RESULT_UNSUPPORTEDREMOTE},
        {"negative start", {0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}, VK_RESULT_INVALIDDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The steps are written out because StartDownload would send a well-formed answer of its
        // own.
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        r->request.GetBlock.dwItem = 0x2000;
        r->request.GetBlock.cbSize = 10;
        Bytes dest(10);
        r->request.GetBlock.pDestination = dest.data();
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        Bytes answer = {h.CommandId(), '6'};
        answer.insert(answer.end(), c.tail.begin(), c.tail.end());
        // Receive returns true for a bad answer as well: the frame was taken, and the fault shows
        // only in the result of the request.
        EXPECT_TRUE(h.Receive(0x41, answer));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], c.result);
    }
    // A negative total counts as unknown; data still flows.
    Harness h;
    Bytes dest(10);
    StartDownload(h, 0x2000, dest.data(), dest.size(), -5);
    ASSERT_FALSE(h.calls().progress.empty());
    EXPECT_EQ(h.calls().progress.back().total, 0u);
}

TEST(BlockDownload, FirstGenerationTableTotalFromItsHeader)
{
    Harness h(RC_PHASE_CONNECTEDV2, VK_MODEL_OSKA);
    // 0x10C is the size that the field at 0x40 stands for: 100 entries of 2 bytes plus 0x44.
    Bytes block(0x10C, 0);
    block[0x40] = 100;
    Bytes dest(0x200);
    // A total of -1 leaves the field out of the answer, so progress reports 0 until the size is
    // found in the data.
    StartDownload(h, 0x6000, dest.data(), dest.size(), -1);
    EXPECT_EQ(h.calls().progress.back().total, 0u);
    // The field straddles the end of the first portion: not read from it.
    EXPECT_TRUE(h.Receive(0x44, DataFrame(h.CommandId(), 0, 0x6000, 0, block.data(), 0x41)));
    EXPECT_EQ(h.calls().progress.back().total, 0u);
    // Starts at 0x41 and so holds only the second byte of the field. The halves are not joined
    // across frames, and the total stays 0.
    EXPECT_TRUE(h.Receive(0x44, DataFrame(h.CommandId(), 0, 0x6000, 0x41, block.data() + 0x41, 0x10)));
    EXPECT_EQ(h.calls().progress.back().total, 0u);

    Harness g(RC_PHASE_CONNECTEDV2, VK_MODEL_OSKA);
    StartDownload(g, 0x6000, dest.data(), dest.size(), -1);
    // 0x80 bytes contain the whole field at 0x40 and 0x41, so this first frame is enough to give
    // the total.
    EXPECT_TRUE(g.Receive(0x44, DataFrame(g.CommandId(), 0, 0x6000, 0, block.data(), 0x80)));
    EXPECT_EQ(g.calls().progress.back().total, 0x10Cu);
}

TEST(BlockUpload, V2SourceOfTwoFullFrames)
{
    Harness h;
    const Bytes block = Pattern(2028);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
    r->request.SetBlock.dwItem = 0x7000;
    // pSource is not a pointer to const, hence the cast on the constant pattern.
    r->request.SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
    r->request.SetBlock.cbSize = block.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    // Is 1 from the submit on, before anything is sent, and must be back at 0 once the request has
    // completed.
    EXPECT_EQ(h.ctl()->nSetBlockRunning, 1);
    std::vector<Bytes> sent = h.Pump();
    ASSERT_EQ(sent.size(), 1u);
    const VK_BYTE id = h.CommandId();
    EXPECT_EQ(sent[0], (Bytes{0x40, sent[0][1], id, '7', 0x00, 0x70}));
    EXPECT_TRUE(h.Receive(0x41, {id, '7', 0x00, 0x70}));
    sent = h.Pump();
    // Both frames leave in one go, without an acknowledge in between. As 2028 is exactly two full
    // frames, the second one carries the last-frame flag and no empty frame follows.
    ASSERT_EQ(sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Bytes& f = sent[i];
        // Two leading bytes, the 8-byte data header and the data, 1024 in all. Payload indexes are
        // therefore shifted by 2 in the checks below.
        ASSERT_EQ(f.size(), 2u + 8u + 1014u);
        EXPECT_EQ(f[0], 0x44);
        EXPECT_EQ(f[2], id);
        EXPECT_EQ(f[3], i == 0 ? 0x00 : 0x01);
        EXPECT_EQ(f[4], 0x00);
        EXPECT_EQ(f[5], 0x70);
        const VK_DWORD position = f[6] | (f[7] << 8) | (f[8] << 16) | (f[9] << 24);
        EXPECT_EQ(position, i * 1014u);
        EXPECT_TRUE(std::equal(f.begin() + 10, f.end(), block.begin() + i * 1014));
    }
    EXPECT_TRUE(h.calls().completed.empty());
    // An acknowledge without flag 0x01 does not end the upload; the one that repeats the last
    // frame's flag does.
    EXPECT_TRUE(h.Receive(0x45, {id, 0x00, 0x00, 0x70}));
    EXPECT_TRUE(h.calls().completed.empty());
    EXPECT_TRUE(h.Receive(0x45, {id, 0x01, 0x00, 0x70}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    EXPECT_EQ(r->request.SetBlock.cbCount, 2028u);
    EXPECT_EQ(h.ctl()->nSetBlockRunning, 0);
}

TEST(BlockUpload, V2CallbackVerdicts)
{
    struct Case {
        const char* name;
        VK_RESULT verdict;
        size_t size;
        VK_BYTE flags;
        size_t dataBytes;
        VK_RESULT result;
    };
    // VK_RESULT_FALSE ends the data normally with an empty last frame, while success with size 0
    // counts as abandoning. A claim of 5000 bytes is cut to the 100 offered, and since that is the
    // whole cbSize, the frame is also the last.
    const Case cases[] = {
        {"returns 1", VK_RESULT_FALSE, 50, 0x01, 0, VK_RESULT_NOERROR},
        {"returns size 0", VK_RESULT_NOERROR, 0, 0x80, 0, VK_RESULT_CANCELLED},
        {"abandons", VK_RESULT_FAILED, 50, 0x80, 0, VK_RESULT_CANCELLED},
        {"claims more than offered", VK_RESULT_NOERROR, 5000, 0x01, 100, VK_RESULT_NOERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.calls().onSetBlock = [&](size_t position, void* buffer, size_t* n) {
            EXPECT_EQ(position, 0u);
            EXPECT_EQ(*n, 100u);
            // Filled while *n still holds the 100 bytes offered. After the next line it may be
            // 5000, which would write beyond the buffer.
            std::memset(buffer, 0x5A, *n);
            *n = c.size;
            return c.verdict;
        };
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        r->request.SetBlock.dwItem = 0x2000;
        // No pSource is set, so the data is fetched through the callback.
        r->request.SetBlock.cbSize = 100;
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        const VK_BYTE id = h.CommandId();
        EXPECT_TRUE(h.Receive(0x41, {id, '7', 0x00, 0x20}));
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][3], c.flags);
        // 10 bytes are the two leading bytes and the data header; the refused portions send no
        // data although the callback has filled the buffer.
        EXPECT_EQ(sent[0].size(), 10u + c.dataBytes);
        EXPECT_TRUE(h.calls().completed.empty());
        // The analyzer repeats the flags. Abandoned uploads also wait for this acknowledge before
        // they complete.
        EXPECT_TRUE(h.Receive(0x45, {id, c.flags, 0x00, 0x20}));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], c.result);
    }
}

TEST(BlockUpload, V2CancelMarksTheNextFrame)
{
    Harness h;
    // Would take five frames (4 * 1014 = 4056, then 944), so there is plenty left to send when the
    // cancel comes.
    const Bytes block = Pattern(5000);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
    r->request.SetBlock.dwItem = 0x2000;
    r->request.SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
    r->request.SetBlock.cbSize = block.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    const VK_BYTE id = h.CommandId();
    EXPECT_TRUE(h.Receive(0x41, {id, '7', 0x00, 0x20}));
    // Takes a single frame, which leaves the upload in the middle with the next frame already
    // queued.
    std::vector<Bytes> sent = h.Pump(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 0x00);
    EXPECT_EQ(RemoteControl_Cancel(h.ctl(), r), VK_RESULT_NOERROR);
    // The frame queued before the cancel goes out unmarked; the one after carries the mark
    // and nothing follows it.
    sent = h.Pump();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][3], 0x00);
    EXPECT_EQ(sent[1][3], 0x80);
    // Until this acknowledge with flag 0x80 arrives the cancelled request is still waiting.
    EXPECT_TRUE(h.Receive(0x45, {id, 0x80, 0x00, 0x20}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_CANCELLED);
}

TEST(BlockUpload, V1SourceOf256And0Bytes)
{
    // 256 is exactly two V1 blocks of 128 bytes; 0 has to go straight to the end of data.
    for (size_t size : {size_t{256}, size_t{0}}) {
        SCOPED_TRACE(size);
        Harness h(RC_PHASE_CONNECTEDV1);
        // One byte more than is sent, so that data() points to real storage for size 0 too; an
        // empty vector may return null.
        const Bytes block = Pattern(size + 1);
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        r->request.SetBlock.dwItem = 0x2000;
        r->request.SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
        r->request.SetBlock.cbSize = size;
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::string(sent[0].begin(), sent[0].end()), "%R1\r\n");
        size_t blocks = 0;
        for (;;) {
            // An acknowledge draws exactly one answer. For 256 bytes the first two bring blocks
            // and the third the end of data; for 0 bytes the first already brings the end.
            EXPECT_TRUE(h.Receive(REMOTEIO_CODE_V1ACK, {}));
            sent = h.Pump();
            ASSERT_EQ(sent.size(), 1u);
            if (!h.calls().completed.empty())
                break;
            // Stops the loop if the upload never completes; two blocks are the most that either
            // size needs.
            ASSERT_LT(blocks, 3u);
            ++blocks;
        }
        EXPECT_EQ(blocks, size / 128);
        // The last thing sent is the end of data.
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
        EXPECT_EQ(r->request.SetBlock.cbCount, size);
    }
}

TEST(BlockDownload, V1BlocksAcknowledgedUntilEndOfData)
{
    Harness h(RC_PHASE_CONNECTEDV1, VK_MODEL_OSKC);
    Bytes dest(2000);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    r->request.GetBlock.dwItem = 0x2000;
    r->request.GetBlock.pDestination = dest.data();
    r->request.GetBlock.cbSize = dest.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    std::vector<Bytes> sent = h.Pump();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin(), sent[0].end()), "%T1\r\n");
    EXPECT_TRUE(h.Receive(REMOTEIO_CODE_V1ACK, {}));
    // The V1 acknowledge has no payload, so this total does not come from the analyzer's answer.
    // It is an expectation only: the transfer below ends well after 256 bytes.
    EXPECT_EQ(h.calls().progress.back().total, 1152u);
    const Bytes part = Pattern(128);
    EXPECT_TRUE(h.Receive(REMOTEIO_CODE_V1DATA, part));
    // A block has to be answered before the next one is handed in, and one frame goes out for it.
    EXPECT_EQ(h.Pump().size(), 1u);
    EXPECT_TRUE(h.Receive(REMOTEIO_CODE_V1DATA, part));
    EXPECT_EQ(h.Pump().size(), 1u);
    // The end of data completes the request at once, with no Pump needed before the result is
    // there.
    EXPECT_TRUE(h.Receive(REMOTEIO_CODE_V1EOD, {}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    EXPECT_EQ(r->request.GetBlock.cbCount, 256u);

    // A cancelled V1 download answers the next block with a cancel and ends once it is sent.
    Harness c(RC_PHASE_CONNECTEDV1);
    RemoteRequest* q = c.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    q->request.GetBlock.dwItem = 0x6000;
    q->request.GetBlock.pDestination = dest.data();
    q->request.GetBlock.cbSize = dest.size();
    ASSERT_EQ(c.Submit(q), VK_RESULT_NOERROR);
    c.Pump();
    EXPECT_TRUE(c.Receive(REMOTEIO_CODE_V1ACK, {}));
    EXPECT_EQ(RemoteControl_Cancel(c.ctl(), q), VK_RESULT_NOERROR);
    EXPECT_TRUE(c.Receive(REMOTEIO_CODE_V1DATA, part));
    // The cancel answer is only queued at this point; completion follows when Pump has sent it.
    EXPECT_TRUE(c.calls().completed.empty());
    sent = c.Pump();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(c.calls().results.size(), 1u);
    EXPECT_EQ(c.calls().results[0], VK_RESULT_CANCELLED);
}

TEST(BlockCallbacks, ReentryFromProgressLeavesTheObjectConsistent)
{
    // The progress callback cancels its own request, then aborts everything from inside.
    Harness h;
    Bytes dest(3000);
    // Declared before the callback, which captures it by reference. The progress report for
    // position 0 comes while StartDownload is still running and r is null, so the callback uses r
    // only from 1014 on.
    RemoteRequest* r = nullptr;
    int progressCalls = 0;
    h.calls().onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) {
        ++progressCalls;
        if (current == 1014) {
            EXPECT_EQ(RemoteControl_Cancel(h.ctl(), r), VK_RESULT_NOERROR);
        }
        if (current == 2028)
            h.AbortCommands();
    };
    r = StartDownload(h, 0x2000, dest.data(), dest.size(), 3000);
    const VK_BYTE id = h.CommandId();
    const Bytes part = Pattern(1014);
    EXPECT_TRUE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 0, part.data(), part.size())));
    // The cancel from inside the callback has not completed the request; that waits for the
    // acknowledge to be sent.
    ASSERT_EQ(h.calls().results.size(), 0u);
    // Cancelled from inside the callback: the abandon acknowledge goes out at once and no
    // further frame is taken, so the abort hook never runs.
    const std::vector<Bytes> sent = h.Pump();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 0x80);
    // The request ended with the Pump above, so nobody takes this frame and Receive returns false.
    EXPECT_FALSE(h.Receive(0x44, DataFrame(id, 0, 0x2000, 1014, part.data(), part.size())));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_CANCELLED);
    // The reports for 0 and for 1014. A third would mean that the late frame had been processed.
    EXPECT_EQ(progressCalls, 2);

    Harness g;
    RemoteRequest* q = nullptr;
    // The counterpart to the cancel: an abort from inside the callback ends the request while its
    // data frame is still being handled.
    g.calls().onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) {
        if (current == 1014)
            g.AbortCommands();
    };
    q = StartDownload(g, 0x2000, dest.data(), dest.size(), 3000);
    EXPECT_TRUE(g.Receive(0x44, DataFrame(g.CommandId(), 0, 0x2000, 0, part.data(), part.size())));
    // No Pump is needed here: an abort completes the request immediately, exactly once, although
    // the frame handling continues after the callback returns.
    ASSERT_EQ(g.calls().results.size(), 1u);
    EXPECT_EQ(g.calls().results[0], VK_RESULT_ABORTED);
    EXPECT_EQ(q->request.vkResult, VK_RESULT_ABORTED);
    // Nothing is acknowledged after an abort, and no command is left behind.
    EXPECT_TRUE(g.Pump().empty());
    EXPECT_EQ(g.Command(), nullptr);
}

TEST(BlockDownload, TotalsOfFirstGenerationModels)
{
    // A field is read from the block's own header once a portion holds all of it.
    struct Case {
        const char* name;
        VK_DWORD model;
        VK_WORD item;
        size_t offset;
        size_t width;
        VK_DWORD value;
        size_t total;
    };
    // The 2-byte fields count entries of two bytes and the 4-byte fields count bytes; a constant
    // is added to both. For the OSKC table that is 7 * 2 + 0x4C4 = 1234. The last two rows place a
    // value where the model has no such field, so the total must stay unknown.
    const Case cases[] = {
        {"OSKB table", VK_MODEL_OSKB, 0x6000, 0x40, 2, 100, 100 * 2 + 0x44},
        {"OSKBA monitor data", VK_MODEL_OSKBA, 0x8000, 0x7F2, 4, 0x1000, 0x1000 + 0x7F6},
        {"OSKC table", VK_MODEL_OSKC, 0x6000, 0x4C0, 2, 7, 7 * 2 + 0x4C4},
        {"OSKC program", VK_MODEL_OSKC, 0x7000, 0x4C0, 2, 3, 3 * 2 + 0x84D8},
        {"OSKC monitor data", VK_MODEL_OSKC, 0x8000, 0x6C4, 4, 0x20000, 0x20000 + 0x6C8},
        {"OSKC table field of OSKA is no field", VK_MODEL_OSKC, 0x6000, 0x40, 2, 100, 0},
        {"later models announce their own", VK_MODEL_OSKCA, 0x6000, 0x40, 2, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(RC_PHASE_CONNECTEDV2, c.model);
        Bytes dest(0x1000);
        StartDownload(h, c.item, dest.data(), dest.size(), -1);
        // Only as long as needed to cover the field and four bytes more. The total is tested, not
        // the end of the transfer, so no frame is marked as the last.
        Bytes block(c.offset + c.width + 4, 0);
        for (size_t i = 0; i < c.width; ++i)
            block[c.offset + i] = static_cast<VK_BYTE>(c.value >> (8 * i));
        size_t at = 0;
        // The field must lie whole within one frame. At offset 0x7F2 (2034) it falls into the
        // third one, which starts at 2028; the other offsets do not touch a frame boundary either.
        while (at < block.size()) {
            const size_t n = std::min<size_t>(1014, block.size() - at);
            ASSERT_TRUE(
                h.Receive(0x44, DataFrame(h.CommandId(), 0, c.item, static_cast<VK_DWORD>(at), block.data() + at, n)));
            at += n;
        }
        EXPECT_EQ(h.calls().progress.back().total, c.total);
    }
    // Presets of the accepted answer of the later first-generation models.
    struct Preset {
        VK_WORD item;
        size_t total;
    };
    // Expected totals before any data frame has arrived. Item 0x6100 stands for an item without a
    // preset and stays at 0.
    const Preset presets[] = {{0x7000, 8192}, {0x2000, 910}, {0x8100, 2038}, {0x8101, 0x1000}, {0x6100, 0}};
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.item);
        Harness h(RC_PHASE_CONNECTEDV2, VK_MODEL_OSKD);
        Bytes dest(0x1000);
        // With -1 the answer carries no total, so the value checked next cannot come from the
        // analyzer.
        StartDownload(h, p.item, dest.data(), dest.size(), -1);
        EXPECT_EQ(h.calls().progress.back().total, p.total);
    }
}
