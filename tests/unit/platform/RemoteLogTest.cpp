/*
 * Drives the log through its public functions, then reads the file back and checks its exact text.
 * Fixture tests each get a fresh temporary directory, write header lines, raw lines or hex dumps
 * there, and take the result apart with Lines and ParseHeader. The log is one process-wide object
 * without a handle, so it must be closed between tests, which TearDown ensures before it deletes
 * the files. An opened file begins with a LogStart line and closing adds a LogEnd line, and the
 * expected line counts include both. Two tests write from other threads to show that lines and
 * dump blocks stay whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "remote/platform/RemoteLog.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up in the callers
// as a wrong line count.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The newline ends a line and is not part of it: "a\n\nb\n" gives "a", "" and "b", with no extra
// empty entry after the last newline. Empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));  // an unterminated last line is kept to fail on
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

bool AllDigits(const std::string& s)
{
    // isdigit is undefined for negative values other than EOF, hence the cast for a char with its
    // top bit set.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

// The fields of "%010u:%016llX(%010lu) " at the start of a line; the header of the current
// kernel thread ids and times is always exactly 40 characters.
struct Header {
    bool ok = false;
    unsigned long ms = 0;
    unsigned long long object = 0;
    unsigned long tid = 0;
};

constexpr std::size_t kHeaderLen = 40;

Header ParseHeader(const std::string& line)
{
    Header h;
    // The length test comes first because the indexes after it reach up to 39. The separators
    // follow from the widths: 10 digits, ':' at 10, 16 hex digits, '(' at 27, 10 digits, ')' at 38
    // and the space at 39.
    if (line.size() < kHeaderLen || line[10] != ':' || line[27] != '(' || line[38] != ')' || line[39] != ' ')
        return h;
    const std::string ms = line.substr(0, 10), obj = line.substr(11, 16), tid = line.substr(28, 10);
    if (!AllDigits(ms) || !AllDigits(tid))
        return h;
    // Lower-case hex is refused on purpose of the format, which prints with %016llX. Checking all
    // characters first also keeps the conversions below from throwing on text that is not a
    // number.
    for (char c : obj)
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F'))
            return h;
    h.ms = std::stoul(ms);
    h.object = std::stoull(obj, nullptr, 16);
    h.tid = std::stoul(tid);
    h.ok = true;
    return h;
}

// The kernel's thread id, the same number the log header is expected to show, unlike the value of
// pthread_self.
unsigned long Tid() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

class RemoteLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vk_platform_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/comm.log";
    }
    void TearDown() override
    {
        // Closing comes first, since a test that stopped at a failed ASSERT may have left the log
        // open for the next one. The files go before rmdir because it removes only an empty
        // directory; removing a file that was not created just fails.
        RemoteLog_Close();
        std::remove(path.c_str());
        std::remove((dir + "/second.log").c_str());
        rmdir(dir.c_str());
    }
    std::string dir, path;
};

TEST_F(RemoteLogTest, OffWritesNothing)
{
    ASSERT_FALSE(RemoteLog_IsOpen());
    const unsigned char bytes[4] = {1, 2, 3, 4};
    // Nothing is open yet, so these calls, the close and the opens with a null or empty name must
    // all do nothing; the failing stat below confirms that no file appeared.
    RemoteLog_Printf(this, "hello %d\n", 1);
    RemoteLog_PrintfRaw("raw\n");
    RemoteLog_Dump(this, "=>", bytes, sizeof bytes);
    RemoteLog_Close();
    RemoteLog_Open(nullptr);
    RemoteLog_Open("");
    EXPECT_FALSE(RemoteLog_IsOpen());
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);

    // A file that cannot be created leaves the log off.
    RemoteLog_Open((dir + "/no/such/dir/x.log").c_str());
    EXPECT_FALSE(RemoteLog_IsOpen());
}

TEST_F(RemoteLogTest, HeaderLinesAndRawLines)
{
    const unsigned long tid = Tid();
    RemoteLog_Open(path.c_str());
    ASSERT_TRUE(RemoteLog_IsOpen());
    // An address of this build's width; the header prints 16 digits in both builds.
    const unsigned long long address = sizeof(void*) > 4 ? 0x00007F12ABCDEF08ull : 0x7F12EF08ull;
    const char* addressText = sizeof(void*) > 4 ? "00007F12ABCDEF08" : "000000007F12EF08";
    // The address is made up and points to nothing usable, so the log may print the object but
    // must not read through it.
    const void* object = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    RemoteLog_Printf(object, "Open network port (Result=0x%08x)\n", 0u);
    RemoteLog_PrintfRaw("raw %s\n", "text");
    RemoteLog_Printf(nullptr, "State change [%s]=>[%s]\n", RemoteLog_ConnectionStateText(0),
                     RemoteLog_ConnectionStateText(2));
    // Written at once, before the log is closed.
    const std::vector<std::string> early = Lines(ReadFile(path));
    // LogStart and the three writes are already in the file; LogEnd follows only with the close,
    // which makes five lines later.
    ASSERT_EQ(early.size(), 4u);
    RemoteLog_Close();
    EXPECT_FALSE(RemoteLog_IsOpen());

    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 5u);
    const std::string bodies[] = {"======= LogStart =======", "Open network port (Result=0x00000000)", "",
                                  "State change [NOCONNECT]=>[CONNECTING]", "=======  LogEnd  ======="};
    const unsigned long long objects[] = {0, address, 0, 0, 0};
    unsigned long lastMs = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 2) {
            EXPECT_EQ(lines[i], "raw text");
            continue;
        }
        const Header h = ParseHeader(lines[i]);
        ASSERT_TRUE(h.ok) << lines[i];
        EXPECT_EQ(lines[i].substr(kHeaderLen - 1, 1), " ");
        EXPECT_EQ(lines[i].substr(kHeaderLen), bodies[i]);
        EXPECT_EQ(h.object, objects[i]);
        EXPECT_EQ(h.tid, tid);
        EXPECT_GE(h.ms, lastMs);
        EXPECT_LT(h.ms, 60000u) << "milliseconds count from the opening of the log";
        lastMs = h.ms;
    }
    // Compares the text as well, because the parsed number alone would not show a change in how
    // the address is written.
    EXPECT_EQ(lines[1].substr(11, 16), addressText);
}

std::string HexLine(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t count)
{
    // Each byte takes three characters, a space and two digits, so buf needs four with the
    // terminator and the result has 3 * count characters.
    std::string s;
    char buf[4];
    for (std::size_t i = from; i < from + count; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        s += buf;
    }
    return s;
}

TEST_F(RemoteLogTest, DumpLayout)
{
    std::vector<unsigned char> bytes(70);
    // The step 37 is odd, so all 70 values differ modulo 256 and a byte printed in the wrong place
    // is noticed. The sequence starts A5, CA, EF, 14.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 0xA5);
    const std::string longMarker(200, 'm');                 // header + marker 240 characters: still kept
    const std::string tooLong(300, 'q');                    // would not fit: the line starts without header
    const std::string lastKept(254 - kHeaderLen, 'k');      // header + marker 254 characters
    const std::string firstDropped(255 - kHeaderLen, 'd');  // 255: dropped

    RemoteLog_Open(path.c_str());
    const void* obj = &bytes;
    // The checks below walk through the file in this same order. The last entry, with count 0, has
    // no matching check because it must not write a line.
    const struct {
        std::string marker;
        std::size_t count;
    } dumps[] = {{"=>", 70},    {"<=", 32},     {"<-", 1},          {"->", 33}, {longMarker, 70},
                 {tooLong, 40}, {lastKept, 33}, {firstDropped, 33}, {"=>", 0}};
    for (const auto& d : dumps)
        RemoteLog_Dump(obj, d.marker.c_str(), bytes.data(), d.count);
    RemoteLog_Dump(obj, "=>", nullptr, 5);
    // A null marker acts like an empty one: the hex bytes follow the header directly.
    RemoteLog_Dump(obj, nullptr, bytes.data(), 2);
    RemoteLog_Close();

    const std::vector<std::string> lines = Lines(ReadFile(path));
    std::size_t at = 1;  // after LogStart
    // Checks one dump and moves the shared position at past it. With marker "=>" the prefix is 42,
    // so 70 bytes give lines of 138, 138 and 60 characters. Without a header the prefix is 0, and
    // continuation lines are not indented either.
    auto expectDump = [&](const std::string& marker, std::size_t count, bool withHeader) {
        const std::size_t prefix = withHeader ? kHeaderLen + marker.size() : 0;
        for (std::size_t off = 0; off < count; off += 32, ++at) {
            ASSERT_LT(at, lines.size());
            const std::string& line = lines[at];
            const std::size_t n = count - off < 32 ? count - off : 32;
            ASSERT_EQ(line.size(), prefix + 3 * n) << line;
            if (off == 0 && withHeader) {
                const Header h = ParseHeader(line);
                ASSERT_TRUE(h.ok) << line;
                EXPECT_EQ(h.object, reinterpret_cast<std::uintptr_t>(obj));
                EXPECT_EQ(line.substr(kHeaderLen, marker.size()), marker);
            } else {
                EXPECT_EQ(line.substr(0, prefix), std::string(prefix, ' ')) << "continuation not aligned";
            }
            EXPECT_EQ(line.substr(prefix), HexLine(bytes, off, n));
        }
    };
    expectDump("=>", 70, true);
    expectDump("<=", 32, true);
    expectDump("<-", 1, true);
    expectDump("->", 33, true);
    expectDump(longMarker, 70, true);
    expectDump(tooLong, 40, false);
    expectDump(lastKept, 33, true);
    expectDump(firstDropped, 33, false);
    expectDump("", 2, true);
    // Only LogEnd may be left, which also proves that the dump of 0 bytes and the one with null
    // data wrote nothing.
    ASSERT_EQ(at + 1, lines.size());
    EXPECT_EQ(lines[at].substr(kHeaderLen), "=======  LogEnd  =======");
}

TEST_F(RemoteLogTest, ConcurrentWritersNeverInterleave)
{
    RemoteLog_Open(path.c_str());
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char> bytes(80, static_cast<unsigned char>(0x10 + t));
            for (int i = 0; i < kRounds; ++i) {
                RemoteLog_Printf(nullptr, "thread %d line %d\n", t, i);
                RemoteLog_Dump(nullptr, "=>", bytes.data(), bytes.size());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    RemoteLog_Close();

    const std::vector<std::string> lines = Lines(ReadFile(path));
    // Each round writes one text line and a dump of 80 bytes, split into 32, 32 and 16, so four
    // lines. 4 threads * 200 rounds * 4 lines plus LogStart and LogEnd make 3202.
    ASSERT_EQ(lines.size(), 2u + kThreads * kRounds * 4u);
    // Every line is whole, and each dump is one block of three lines of one thread's bytes;
    // a thread's own lines keep their order.
    std::vector<int> next(kThreads, 0), dumps(kThreads, 0);
    // The index moves by a whole record, one text line or three dump lines. If another thread's
    // line split a dump, the size, indent or byte checks below would fail.
    for (std::size_t i = 1; i + 1 < lines.size();) {
        ASSERT_TRUE(ParseHeader(lines[i]).ok) << lines[i];
        const std::string body = lines[i].substr(kHeaderLen);
        int t = -1, n = -1;
        if (std::sscanf(body.c_str(), "thread %d line %d", &t, &n) == 2) {
            ASSERT_TRUE(t >= 0 && t < kThreads);
            EXPECT_EQ(n, next[t]++);
            ++i;
            continue;
        }
        ASSERT_EQ(body.substr(0, 2), "=>") << lines[i];
        ASSERT_GE(body.size(), 5u);
        // The first byte names the writer: a body starting "=> 12" gives 0x12 - 0x10, thread 2.
        t = std::stoi(body.substr(3, 2), nullptr, 16) - 0x10;
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
        ++dumps[t];
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", 0x10 + t);
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(i + k, lines.size());
            const std::string& l = lines[i + k];
            const std::size_t expectedBytes = k < 2 ? 32 : 16;
            ASSERT_EQ(l.size(), kHeaderLen + 2 + 3 * expectedBytes) << l;
            if (k > 0) {
                ASSERT_EQ(l.substr(0, kHeaderLen + 2), std::string(kHeaderLen + 2, ' ')) << l;
            }
            for (std::size_t b = 0; b < expectedBytes; ++b)
                ASSERT_EQ(l.substr(kHeaderLen + 2 + 3 * b, 3), hex) << l;
        }
        i += 3;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kRounds);
        EXPECT_EQ(dumps[t], kRounds);
    }
}

TEST_F(RemoteLogTest, SecondOpenSwitchesFilesAndFileIsCloseOnExec)
{
    RemoteLog_Open(path.c_str());
    RemoteLog_Printf(nullptr, "first\n");

    // The log's own descriptor must not leak into a child the application starts.
    int found = -1;
    // The log does not expose its descriptor, so it is found by comparing the link of each low
    // descriptor with the path.
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlink does not terminate the text, which is why one byte of target was held back.
        target[n] = '\0';
        if (path == target)
            found = fd;
    }
    ASSERT_NE(found, -1);
    EXPECT_TRUE(fcntl(found, F_GETFD) & FD_CLOEXEC);

    const std::string second = dir + "/second.log";
    RemoteLog_Open(second.c_str());
    RemoteLog_Printf(nullptr, "second\n");
    // A failed open keeps the current log.
    RemoteLog_Open((dir + "/missing/x.log").c_str());
    EXPECT_TRUE(RemoteLog_IsOpen());
    RemoteLog_Printf(nullptr, "still second\n");
    RemoteLog_Close();

    const std::vector<std::string> a = Lines(ReadFile(path));
    // Switching files finished the first one properly: LogStart, "first" and LogEnd.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].substr(kHeaderLen), "first");
    EXPECT_EQ(a[2].substr(kHeaderLen), "=======  LogEnd  =======");
    const std::vector<std::string> b = Lines(ReadFile(second));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].substr(kHeaderLen), "======= LogStart =======");
    EXPECT_EQ(b[1].substr(kHeaderLen), "second");
    EXPECT_EQ(b[2].substr(kHeaderLen), "still second");
    EXPECT_EQ(b[3].substr(kHeaderLen), "=======  LogEnd  =======");
}

// Reopening resets the time base that every header is measured from; a dump written meanwhile
// must read it under the lock (ThreadSanitizer reports the race otherwise).
TEST_F(RemoteLogTest, DumpWhileTheLogIsReopenedKeepsWholeHeaders)
{
    const std::string second = dir + "/second.log";
    RemoteLog_Open(path.c_str());
    std::atomic<bool> stop{false};
    std::thread dumper([&stop] {
        const VK_BYTE bytes[4] = {1, 2, 3, 4};
        while (!stop.load())
            RemoteLog_Dump(nullptr, "D ", bytes, sizeof bytes);
    });
    // Even rounds switch to the second file and odd rounds back to the first, so dumps keep
    // meeting a change of file.
    for (int i = 0; i < 200; ++i)
        RemoteLog_Open((i % 2 == 0 ? second : path).c_str());
    stop.store(true);
    dumper.join();
    RemoteLog_Close();
    // A dump of 4 bytes fits on one line, so there are no continuation lines and each line in both
    // files must have a header.
    for (const std::string& file : {path, second})
        for (const std::string& line : Lines(ReadFile(file)))
            EXPECT_TRUE(ParseHeader(line).ok) << line;
}

TEST(RemoteLogStateText, Table)
{
    const char* const texts[] = {"NOCONNECT",   "CONNECTED",     "CONNECTING",  "DISCONNECTING",
                                 "RESOLVENAME", "CONFIGURATION", "CONNECTHOST", "SHUTDOWN"};
    // The state is the index into the table; numbers outside 0 to 7 give "Unknown".
    for (int s = 0; s < 8; ++s)
        EXPECT_STREQ(RemoteLog_ConnectionStateText(s), texts[s]);
    for (int s : {8, 9, -1, 100, INT_MIN, INT_MAX})
        EXPECT_STREQ(RemoteLog_ConnectionStateText(s), "Unknown") << s;
}

}  // namespace
