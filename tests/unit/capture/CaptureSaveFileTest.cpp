// The capture data file written during a measurement, checked byte for byte against files
// built here by hand from the stored layout; size limit, cut records, failing writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture/CaptureDataFile.h"
#include "capture/CaptureSaveFile.h"

namespace {

using Bytes = std::vector<BYTE>;

#if VKPC_LEGACY_LAYOUT
const DWORD kBody = 1364;
#else
const DWORD kBody = 1420;
#endif
// The identifier takes 16 bytes, then come an 8-byte section header (name and size), the
// description body and the 8-byte header of the record section. Records therefore start at offset
// 1452, or 1396 in the legacy layout.
const size_t kRecordsAt = 16 + 8 + kBody + 8;

void PutDWord(Bytes& b, DWORD v)
{
    // Low byte first whatever the host's byte order: 1420 (0x058C) is written as 8C 05 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutChars(Bytes& b, const char* s) { b.insert(b.end(), s, s + 4); }

Bytes Identifier()
{
    // Fifteen visible characters; the string's own terminating zero is the sixteenth byte of the
    // identifier.
    const char id[] = "VESKORA DATA   ";
    return Bytes(id, id + 16);
}

// The description the analyzer sends: "DINF", its size, a body with its own dwSize and a pattern.
Bytes Description(DWORD body)
{
    Bytes b;
    PutChars(b, "DINF");
    PutDWord(b, body);
    PutDWord(b, body);
    // Starts at 4 because dwSize already fills the first four body bytes. The product is cut to a
    // byte, so the pattern wraps (i = 37 gives 259, stored as 3) and a shifted or truncated body
    // shows up in the comparison.
    for (DWORD i = 4; i < body; ++i)
        b.push_back(static_cast<BYTE>(i * 7));
    return b;
}

// Stands in for the two hooks the save code calls. The functions get no context argument, so their
// state is static and SetUp has to reset it before each test.
struct Fake {
    static Bytes description;
    static bool fetchOk;
    static int stops;
    static bool Fetch(BYTE* p, DWORD cbMax, DWORD* pcb)
    {
        // A description too big for the caller's buffer is refused whole, never cut, and *pcb
        // stays untouched.
        if (!fetchOk || description.size() > cbMax)
            return false;
        std::copy(description.begin(), description.end(), p);
        *pcb = static_cast<DWORD>(description.size());
        return true;
    }
    static bool Stop()
    {
        ++stops;
        return true;
    }
};
Bytes Fake::description;
bool Fake::fetchOk = true;
int Fake::stops = 0;

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/vksaveXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = m_dir + "/capture.dat";
        Fake::description = Description(kBody);
        Fake::fetchOk = true;
        Fake::stops = 0;
        VKCAPTURE::SetSaveFileHooks({Fake::Fetch, Fake::Stop});
    }
    void TearDown() override
    {
        // Most tests have closed the file already, so a second close must do no harm. Closing and
        // waiting come before the removal, and the file goes before its directory because rmdir
        // only removes an empty one.
        CloseSaveFile();
        ASSERT_TRUE(VKCAPTURE::WaitAutoStopIdle(5000));
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    // Reads through a separate stream, so it sees only what has really reached the file. A file
    // that cannot be opened gives an empty vector.
    Bytes File() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Create(int iSize) { return CreateSaveFile(const_cast<char*>(m_path.c_str()), iSize) == TRUE; }
    // Takes the block by value: Save gets a writable copy and the caller can send the same block
    // again. An empty block passes length 0.
    int Put(Bytes block) { return Save(block.data(), static_cast<DWORD>(block.size())); }

    // The closed file: identifier, the description, "MOND" with its size, the records.
    static Bytes Closed(const Bytes& description, const Bytes& records)
    {
        Bytes b = Identifier();
        b.insert(b.end(), description.begin(), description.end());
        PutChars(b, "MOND");
        PutDWord(b, static_cast<DWORD>(records.size()));
        b.insert(b.end(), records.begin(), records.end());
        return b;
    }
    // What occupies the description's place during recording. It has the same length as the real
    // section, so the description can replace it at closing without moving the records.
    static Bytes Placeholder()
    {
        Bytes b;
        PutChars(b, "DUMY");
        PutDWord(b, kBody);
        b.resize(b.size() + kBody, 0);
        return b;
    }

    std::string m_dir, m_path;
};

// Shows the widening of records: 45 41 has bit 0x40 set, is two bytes long and becomes 25 41 00
// 00; 65 41 lands in the second half as 20 00 05 41. Records without that bit are four bytes
// already and are stored unchanged.
TEST_F(SaveFile, ClosedFileByteForByte)
{
    ASSERT_TRUE(Create(1000));
    EXPECT_EQ(Put({0x45, 0x41, 0x65, 0x41, 0x21, 0x30, 0x02, 0x31}), 0);
    EXPECT_EQ(Put({0x00, 0x01, 0x02, 0x03}), 0);
    EXPECT_EQ(Put({}), 0);
    CloseSaveFile();
    const Bytes records = {0x25, 0x41, 0x00, 0x00, 0x20, 0x00, 0x05, 0x41,
                           0x21, 0x30, 0x02, 0x31, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(File(), Closed(Fake::description, records));
    EXPECT_EQ(Fake::stops, 0);
    EXPECT_EQ(SaveFileError(), 0);
}

TEST_F(SaveFile, FileWhileRecordingIsReadableToTheEnd)
{
    ASSERT_TRUE(Create(1000));
    EXPECT_EQ(Put({0x21, 0x30, 0x02, 0x31}), 0);
    Bytes expected = Identifier();
    const Bytes ph = Placeholder();
    expected.insert(expected.end(), ph.begin(), ph.end());
    PutChars(expected, "MOND");
    // While the file is open the record length is unknown and holds this marker; closing replaces
    // it with the real count.
    PutDWord(expected, 0xFFFFFFFF);
    for (BYTE b : {0x21, 0x30, 0x02, 0x31})
        expected.push_back(b);
    const Bytes file = File();
    EXPECT_EQ(file, expected);

    VKCAPTURE::Walker w(VKCAPTURE::Source::Memory(file.data(), file.size()));
    ASSERT_TRUE(w.Open());
    VKCAPTURE::Section s;
    ASSERT_TRUE(w.Find(FILESECTIONID_MONDATA, &s));
    // The reader must take the marker as "up to the end of the file" and work out the length
    // itself: four bytes after the header.
    EXPECT_TRUE(s.fOpenEnded);
    EXPECT_EQ(s.qwBody, kRecordsAt);
    EXPECT_EQ(s.qwLength, 4u);
}

TEST_F(SaveFile, StoppedBeforeAnyDataLeavesAnEmptyRecordSection)
{
    ASSERT_TRUE(Create(1000));
    CloseSaveFile();
    const Bytes file = File();
    EXPECT_EQ(file.size(), kRecordsAt);
    EXPECT_EQ(file, Closed(Fake::description, {}));
}

TEST_F(SaveFile, DescriptionThatCannotBeFetchedLeavesThePlaceholder)
{
    Fake::fetchOk = false;
    ASSERT_TRUE(Create(1000));
    EXPECT_EQ(Put({0x45, 0x41}), 0);
    CloseSaveFile();
    EXPECT_EQ(File(), Closed(Placeholder(), {0x25, 0x41, 0x00, 0x00}));
}

TEST_F(SaveFile, ShorterDescriptionIsPaddedToTheLayout)
{
    Fake::description = Description(100);
    ASSERT_TRUE(Create(1000));
    CloseSaveFile();
    Bytes padded = Fake::description;
    padded.resize(8 + kBody, 0);
    // The section size has to grow to kBody, or a reader would look for the next section inside
    // the padding. Two bytes are enough since kBody is below 65536. The body's own dwSize stays
    // 100.
    padded[4] = static_cast<BYTE>(kBody);
    padded[5] = static_cast<BYTE>(kBody >> 8);
    EXPECT_EQ(File(), Closed(padded, {}));
}

TEST_F(SaveFile, LongerDescriptionDoesNotOverwriteTheRecords)
{
    // Forty extra bytes would cover the 8-byte record header and 32 bytes of records, so the
    // description is dropped whole and the placeholder stays.
    Fake::description = Description(kBody + 40);
    ASSERT_TRUE(Create(1000));
    EXPECT_EQ(Put({0x45, 0x41}), 0);
    CloseSaveFile();
    EXPECT_EQ(File(), Closed(Placeholder(), {0x25, 0x41, 0x00, 0x00}));
}

TEST_F(SaveFile, RecordCutAtABlockBoundaryIsStoredWhole)
{
    ASSERT_TRUE(Create(1000));
    // The second record is spread over three blocks (21 30, then 02, then 31) and the third over
    // two, so the unfinished bytes must be carried from one Save call to the next.
    EXPECT_EQ(Put({0x45, 0x41, 0x21, 0x30}), 0);
    EXPECT_EQ(Put({0x02}), 0);
    EXPECT_EQ(Put({0x31, 0x65}), 0);
    EXPECT_EQ(Put({0x41}), 0);
    CloseSaveFile();
    EXPECT_EQ(File(),
              Closed(Fake::description, {0x25, 0x41, 0x00, 0x00, 0x21, 0x30, 0x02, 0x31, 0x20, 0x00, 0x05, 0x41}));
}

// The size limit reached in the middle of a block: the crossing record is written whole, the
// rest of the block and every later block is dropped, and the measurement is stopped.
TEST_F(SaveFile, SizeLimitReachedInTheMiddleOfABlock)
{
    // Limits count stored bytes, after widening to four per record. With limit 10 the second
    // record ends at 8, still below, and the third ends at 12, so 12 bytes are kept. With limit 8
    // the second record reaches it exactly and is the last.
    struct {
        int limit;
        size_t kept;
    } cases[] = {{8, 8}, {10, 12}, {12, 12}, {1, 4}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Fake::stops = 0;
        ASSERT_TRUE(Create(c.limit));
        const Bytes block = {0x45, 0x01, 0x21, 0x02, 0x22, 0x03, 0x45, 0x04, 0x00, 0x05, 0x06, 0x07};
        // Only the block that reaches the limit returns 1; later ones are dropped with 0, and the
        // measurement is stopped once, not once per block.
        EXPECT_EQ(Put(block), 1);
        EXPECT_EQ(Put(block), 0);
        ASSERT_TRUE(VKCAPTURE::WaitAutoStopIdle(5000));
        EXPECT_EQ(Fake::stops, 1);
        CloseSaveFile();
        const Bytes all = {0x25, 0x01, 0x00, 0x00, 0x21, 0x02, 0x22, 0x03, 0x25, 0x04, 0x00, 0x00};
        EXPECT_EQ(File(), Closed(Fake::description, Bytes(all.begin(), all.begin() + c.kept)));
    }
}

TEST_F(SaveFile, LimitExactlyAtTheEndOfABlock)
{
    ASSERT_TRUE(Create(8));
    // Four input bytes become eight stored ones, so the limit is reported with this block and not
    // put off until the next.
    EXPECT_EQ(Put({0x45, 0x01, 0x45, 0x02}), 1);
    ASSERT_TRUE(VKCAPTURE::WaitAutoStopIdle(5000));
    EXPECT_EQ(Fake::stops, 1);
    EXPECT_EQ(Put({0x45, 0x03}), 0);
    CloseSaveFile();
    EXPECT_EQ(File(), Closed(Fake::description, {0x25, 0x01, 0x00, 0x00, 0x25, 0x02, 0x00, 0x00}));
}

TEST_F(SaveFile, CreateFailsWithoutLeavingAFile)
{
    std::string missing = m_dir + "/no/such/dir";
    EXPECT_EQ(CreateSaveFile(const_cast<char*>(missing.c_str()), 100), FALSE);
    EXPECT_EQ(CreateSaveFile(const_cast<char*>(m_path.c_str()), 0), FALSE);
    struct stat st;
    EXPECT_NE(stat(m_path.c_str(), &st), 0);
    // A device that refuses every write: no file, and the device itself is left alone.
    char full[] = "/dev/full";
    if (stat(full, &st) == 0) {
        EXPECT_EQ(CreateSaveFile(full, 100), FALSE);
        EXPECT_EQ(stat(full, &st), 0);
    }
    EXPECT_EQ(Put({0x45, 0x41}), 0);  // nothing open: dropped
}

// A file-size limit below what the measurement sends: the write that crosses it fails, saving
// stops, the error is reported, and the file holds the whole records that fitted. Run in a
// child so the limit touches nothing else.
TEST_F(SaveFile, FailedWriteStopsSavingAndKeepsAValidFile)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        if (!Create(100000))
            _exit(10);
        // Ten bytes of room hold two records of four; the third would end at 12. The two bytes of
        // it that could still fit must not remain in the file.
        struct rlimit rl = {static_cast<rlim_t>(kRecordsAt + 10), static_cast<rlim_t>(kRecordsAt + 10)};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(11);
        if (Put({0x45, 0x01, 0x45, 0x02, 0x45, 0x03, 0x45, 0x04}) != -1)
            _exit(12);
        if (SaveFileError() != EFBIG)
            _exit(13);
        if (Put({0x45, 0x05}) != 0)  // saving has stopped: dropped, no new failure
            _exit(14);
        CloseSaveFile();
        // Test failures noted in the child would not reach the parent, so each step has its own
        // exit code. _exit also skips TearDown, which would delete the file the parent still has
        // to read.
        _exit(SaveFileError() == EFBIG ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(File(), Closed(Fake::description, {0x25, 0x01, 0x00, 0x00, 0x25, 0x02, 0x00, 0x00}));
    // A new file starts with no error.
    ASSERT_TRUE(Create(100));
    EXPECT_EQ(SaveFileError(), 0);
}

}  // namespace
