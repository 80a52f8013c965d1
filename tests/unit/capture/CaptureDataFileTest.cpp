// The capture data file walker over small hand-made files: identifier check, file-order walk,
// open-ended monitor data, short headers and truncated bodies, offsets beyond 4 GiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture/CaptureDataFile.h"

namespace {

using Bytes = std::vector<BYTE>;
using namespace VKCAPTURE;

const char kId[] = "VESKORA DATA   ";  // with its NUL, 16 bytes

void Put(Bytes& b, const void* p, size_t n)
{
    const BYTE* q = static_cast<const BYTE*>(p);
    b.insert(b.end(), q, q + n);
}

// Writes the low byte first whatever the host's byte order, so 0xFFFFFFF0 becomes F0 FF FF FF.
void PutDWord(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Header with the four characters as stored, the size, then `body` bytes 0xA0, 0xA1, ...
void PutSection(Bytes& b, const char* id, DWORD size, size_t body)
{
    Put(b, id, 4);
    // The stated size is not tied to the number of body bytes, which lets the cases build
    // truncated and open-ended sections.
    PutDWord(b, size);
    for (size_t i = 0; i < body; ++i)
        b.push_back(static_cast<BYTE>(0xA0 + i));
}

Bytes WithId() { return Bytes(kId, kId + 16); }

// What the walker should report for one section. The body is an offset from the start of the file,
// so the first section's body is at 16 + 8 = 24.
struct Seen {
    DWORD id;
    uint64_t body;
    uint64_t length;
    bool openEnded;
    bool truncated;
};

// The walk goes on even if Open fails, so the bad identifier cases also check that Next yields
// nothing and that End still names the reason.
std::vector<Seen> WalkAll(const Bytes& b, WalkEnd* pEnd, bool* pOpened)
{
    Walker w(Source::Memory(b.data(), b.size()));
    std::vector<Seen> out;
    *pOpened = w.Open();
    Section s;
    while (w.Next(&s))
        out.push_back({s.dwId, s.qwBody, s.qwLength, s.fOpenEnded, s.fTruncated});
    *pEnd = w.End();
    return out;
}

struct Case {
    const char* name;
    Bytes file;
    bool opened;
    std::vector<Seen> sections;
    WalkEnd end;
};

std::vector<Case> Cases()
{
    std::vector<Case> v;
    {
        Bytes b = WithId();
        v.push_back({"identifier alone is an empty file", b, true, {}, WalkEnd::EndOfFile});
    }
    // The offsets cover letters, the inner space, the padding and the closing NUL, so all these
    // parts must count in the comparison. The sound section behind must not be reported.
    for (size_t at : {0, 7, 11, 12, 14, 15}) {
        Bytes b = WithId();
        b[at] ^= 0x01;
        PutSection(b, "MOND", 4, 4);
        v.push_back({"identifier differs in one byte", b, false, {}, WalkEnd::BadIdentifier});
    }
    {
        Bytes b(kId, kId + 15);
        v.push_back({"file shorter than the identifier", b, false, {}, WalkEnd::BadIdentifier});
    }
    {
        // Sections follow each other without padding: the 3-byte body ends at 27, so the next
        // header starts there and its body at 35.
        Bytes b = WithId();
        PutSection(b, "DUMY", 3, 3);
        PutSection(b, "MOND", 8, 8);
        v.push_back({"sections in file order, placeholder skipped by size",
                     b,
                     true,
                     {{FILESECTIONID_DUMMY, 24, 3, false, false}, {FILESECTIONID_MONDATA, 35, 8, false, false}},
                     WalkEnd::EndOfFile});
    }
    {
        Bytes b = WithId();
        PutSection(b, "MOND", 0xFFFFFFFF, 10);
        v.push_back({"open-ended monitor data runs to the end of the file",
                     b,
                     true,
                     {{FILESECTIONID_MONDATA, 24, 10, true, false}},
                     WalkEnd::EndOfFile});
    }
    {
        // For this identifier 0xFFFFFFFF is an ordinary length, so the same ten bytes count as
        // truncated instead of open-ended.
        Bytes b = WithId();
        PutSection(b, "BERT", 0xFFFFFFFF, 10);
        v.push_back({"only monitor data may be open-ended",
                     b,
                     true,
                     {{FILESECTIONID_BERT, 24, 10, false, true}},
                     WalkEnd::TruncatedBody});
    }
    {
        Bytes b = WithId();
        PutSection(b, "DINF", 100, 40);
        v.push_back({"body longer than the file is cut to what is there",
                     b,
                     true,
                     {{FILESECTIONID_DATAINFO, 24, 40, false, true}},
                     WalkEnd::TruncatedBody});
    }
    {
        Bytes b = WithId();
        PutSection(b, "MOND", 4, 4);
        Put(b, "MON", 3);
        v.push_back({"a header that cannot be read whole ends the walk",
                     b,
                     true,
                     {{FILESECTIONID_MONDATA, 24, 4, false, false}},
                     WalkEnd::ShortHeader});
    }
    {
        // An empty body still moves the walk on by its header: the next header is at 24 and its
        // body at 32.
        Bytes b = WithId();
        PutSection(b, "XXXX", 0, 0);
        PutSection(b, "MNLE", 2, 2);
        v.push_back({"empty and unknown sections are walked over",
                     b,
                     true,
                     {{MAKEFILESECTIONID('X', 'X', 'X', 'X'), 24, 0, false, false},
                      {FILESECTIONID_MONDATA_LANE, 32, 2, false, false}},
                     WalkEnd::EndOfFile});
    }
    {
        Bytes b = WithId();
        PutSection(b, "MOND", 4, 4);
        PutSection(b, "DINF", 2, 2);
        v.push_back({"sections out of the usual order are still walked in file order",
                     b,
                     true,
                     {{FILESECTIONID_MONDATA, 24, 4, false, false}, {FILESECTIONID_DATAINFO, 36, 2, false, false}},
                     WalkEnd::EndOfFile});
    }
    {
        // In 32 bits 24 + 0xFFFFFFF0 would wrap to 8, which lies inside the file and would hide
        // the truncation.
        Bytes b = WithId();
        PutSection(b, "MOND", 0xFFFFFFF0, 2);
        v.push_back({"a size close to 4 GiB does not wrap",
                     b,
                     true,
                     {{FILESECTIONID_MONDATA, 24, 2, false, true}},
                     WalkEnd::TruncatedBody});
    }
    return v;
}

TEST(CaptureDataFile, WalkTable)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        WalkEnd end;
        bool opened;
        const std::vector<Seen> got = WalkAll(c.file, &end, &opened);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(static_cast<int>(end), static_cast<int>(c.end));
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), c.sections.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, c.sections[i].id) << i;
            EXPECT_EQ(got[i].body, c.sections[i].body) << i;
            EXPECT_EQ(got[i].length, c.sections[i].length) << i;
            EXPECT_EQ(got[i].openEnded, c.sections[i].openEnded) << i;
            EXPECT_EQ(got[i].truncated, c.sections[i].truncated) << i;
        }
    }
}

TEST(CaptureDataFile, ReadBodyStaysInsideTheSection)
{
    Bytes b = WithId();
    PutSection(b, "DINF", 3, 3);
    PutSection(b, "MOND", 5, 5);
    Walker w(Source::Memory(b.data(), b.size()));
    ASSERT_TRUE(w.Open());
    Section s;
    ASSERT_TRUE(w.Find(FILESECTIONID_MONDATA, &s));
    BYTE out[16];
    std::memset(out, 0x55, sizeof out);
    // The body holds A0 to A4, so reading from offset 2 gives three bytes although 16 are asked
    // for. The 0x55 fill shows that nothing is written behind them.
    EXPECT_EQ(w.ReadBody(s, 2, out, sizeof out), 3u);
    EXPECT_EQ(out[0], 0xA2);
    EXPECT_EQ(out[2], 0xA4);
    EXPECT_EQ(out[3], 0x55);
    EXPECT_EQ(w.ReadBody(s, 5, out, sizeof out), 0u);
    // Added to the body offset of 35, this value would wrap to 34, so the offset has to be checked
    // against the length before any addition.
    EXPECT_EQ(w.ReadBody(s, ~0ull, out, sizeof out), 0u);
}

// The identifiers are four characters read as a little-endian DWORD: D, U, M, Y are 44 55 4D 59
// and give 0x594D5544.
TEST(CaptureDataFile, LayoutOfTheMeasurementFile)
{
    EXPECT_EQ(std::memcmp(kIdentifier, kId, 16), 0);
    EXPECT_EQ(FILESECTIONID_DUMMY, 0x594D5544u);
    EXPECT_EQ(FILESECTIONID_MONDATA_LANT, 0x544C4E4Du);
    EXPECT_EQ(FILESECTIONID_MONDATA_T1, 0x31544E4Du);
    EXPECT_EQ(FILESECTIONID_MONDATA_LANE2, 0x32454C4Du);
}

// A file descriptor source on a sparse file whose second section starts past 4 GiB.
TEST(CaptureDataFile, OffsetsBeyondFourGiBFromADescriptor)
{
    char path[] = "/tmp/vkcapXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The name goes at once, while the file itself lasts until the descriptor is closed, so a
    // failed assertion leaves nothing behind in the directory.
    unlink(path);
    Bytes head = WithId();
    PutSection(head, "DUMY", 0xFFFFFFF0u, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // The ull suffix makes the sum 64 bits wide. It comes to 0x100000008, eight bytes past 4 GiB.
    const uint64_t second = 16 + 8 + 0xFFFFFFF0ull;
    Bytes tail;
    PutSection(tail, "MOND", 0xFFFFFFFF, 6);
    // Writing beyond the end leaves a hole that serves as the dummy section's body. Where the
    // system refuses this, the test is skipped, and the descriptor is closed first because
    // GTEST_SKIP returns.
    if (pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(second)) != static_cast<ssize_t>(tail.size())) {
        close(fd);
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    }
    Walker w(Source::Descriptor(fd));
    ASSERT_TRUE(w.Open());
    Section s;
    ASSERT_TRUE(w.Next(&s));
    EXPECT_EQ(s.dwId, FILESECTIONID_DUMMY);
    EXPECT_FALSE(s.fTruncated);
    ASSERT_TRUE(w.Next(&s));
    EXPECT_EQ(s.dwId, FILESECTIONID_MONDATA);
    EXPECT_EQ(s.qwHeader, second);
    EXPECT_TRUE(s.fOpenEnded);
    EXPECT_EQ(s.qwLength, 6u);
    BYTE body[6];
    EXPECT_EQ(w.ReadBody(s, 0, body, sizeof body), 6u);
    EXPECT_EQ(body[5], 0xA5);
    EXPECT_FALSE(w.Next(&s));
    EXPECT_EQ(static_cast<int>(w.End()), static_cast<int>(WalkEnd::EndOfFile));
    close(fd);
}

TEST(CaptureDataFile, WidenedRecordsForCaptureFiles)
{
    // The input holds records of 2, 2, 8, 2 and 2 bytes. Two-byte records widen to four, keeping
    // the low five bits of their first byte: 45 41 becomes 25 41 00 00. With bit 0x20 also set the
    // data moves to the second half, so 65 41 becomes 20 00 05 41. The 8-byte record is copied
    // unchanged.
    const Bytes raw = {0x45, 0x41, 0x65, 0x41, 0x21, 0x30, 0x02, 0x31, 0x00, 1, 2, 3, 0xC3, 0x7F, 0xFF, 0x10};
    const Bytes expected = {0x25, 0x41, 0x00, 0x00, 0x20, 0x00, 0x05, 0x41, 0x21, 0x30, 0x02, 0x31,
                            0x00, 1,    2,    3,    0x23, 0x7F, 0x00, 0x00, 0x20, 0x00, 0x1F, 0x10};
    Bytes out(expected.size() + 4, 0xEE);
    size_t used = 0;
    EXPECT_EQ(WidenToStored(out.data(), 100, raw.data(), raw.size(), &used), expected.size());
    EXPECT_EQ(used, raw.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
    // A record limit, and a record cut by the end of the input.
    EXPECT_EQ(WidenToStored(out.data(), 2, raw.data(), raw.size(), &used), 8u);
    EXPECT_EQ(used, 4u);
    // Seven bytes hold two whole records and three bytes of the 8-byte one, which is left unread,
    // so used stays at 4.
    EXPECT_EQ(WidenToStored(out.data(), 100, raw.data(), 7, &used), 8u);
    EXPECT_EQ(used, 4u);
}

}  // namespace
