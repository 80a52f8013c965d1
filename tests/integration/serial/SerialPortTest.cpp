// The serial port on real pseudo-terminals: line settings read back from the kernel, the
// lock, the hang-up, framing of sends and receives.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "SerialHarness.h"
#include "integration/tcp/PortHarness.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/port/RemotePortSerial.h"

using namespace serialtest;
using tcptest::Bytes;
using tcptest::Millis;
using tcptest::PortEvents;

namespace {

// Drives the serial port through pseudo-terminals and checks what the kernel, the master side and
// the port's events show. A test makes a Pty, builds an Opened on its path, and connects where
// data has to flow; results then arrive as events, which the test waits for and reads through
// PortEvents. Sending returns at once, and the outcome of each frame comes later as a sent event.
// Where something must happen only once, the test sleeps a little after the first event so that a
// second one would show.
constexpr Millis kWait{4000};

// Owns one port from creation to release. The events member outlives the destructor's body, so
// reports made while the port closes still have somewhere to go.
struct Opened {
    PortEvents events;
    RemotePort* port = nullptr;

    // Creates and opens but does not connect. A test of a refused open passes the result it
    // expects, and the port object then exists without being open.
    explicit Opened(const VKREMOTE_PORTOPTION& option, VK_RESULT expected = VK_RESULT_NOERROR)
    {
        EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        if (port != nullptr) {
            EXPECT_EQ(RemotePort_Open(port), expected);
        }
    }
    ~Opened()
    {
        // Close also runs for a port that never opened or that the test has closed already, so it
        // has to put up with both.
        if (port != nullptr) {
            RemotePort_Close(port);
            RemotePort_Release(port);
        }
    }
    // Holds only for a port created with the serial connection method, which SerialOption sets.
    RemotePortSerial* Serial() { return reinterpret_cast<RemotePortSerial*>(port); }
    // The call only starts the connect; its outcome is the event. The first entry is the one
    // examined, so this serves the first connect of a port and not a later one.
    bool Connect()
    {
        EXPECT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
        return events.WaitFor([](PortEvents& e) { return !e.connected.empty(); }, kWait) &&
               events.Read([](PortEvents& e) { return e.connected[0] == VK_RESULT_NOERROR; });
    }
};

// Settings belong to the terminal and not to a descriptor, so a second descriptor sees what the
// port has applied. If the open fails, the result is all zeros.
struct termios AttributesOf(const std::string& path)
{
    struct termios t;
    std::memset(&t, 0, sizeof(t));
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        close(fd);
    }
    return t;
}

// Reads from the master until n bytes have come or the time is up.
Bytes ReadMaster(int fd, size_t n, Millis timeout = kWait)
{
    // The result may be shorter than n when time runs out, or longer when the last read brings
    // more, so callers compare the whole content.
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 50 ms at a time, so the deadline is looked at even when nothing comes.
        if (poll(&p, 1, 50) <= 0)
            continue;
        unsigned char buf[4096];
        ssize_t k = read(fd, buf, sizeof(buf));
        if (k > 0)
            out.insert(out.end(), buf, buf + k);
    }
    return out;
}

void WriteMaster(int fd, const Bytes& bytes)
{
    // A short write fails the test; there is no loop for the rest, so this is meant for a few
    // bytes.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Processor time used by one thread, not time passed: a sleeping thread adds next to nothing.
// Gives -1 if the thread's clock cannot be had. For example, 1 s and 500000000 ns give 1500.
double ThreadCpuMs(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return -1;
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

TEST(SerialPort, LineSettingsReadBackForEverySpeedParityAndFlowControl)
{
    struct Case {
        int baudrate;
        speed_t speed;
        int parity;
        bool xcontrol;
    };
    const Case cases[] = {
        {9600, B9600, VKREMOTE_NOPARITY, false},
        {19200, B19200, VKREMOTE_ODDPARITY, false},
        {38400, B38400, VKREMOTE_EVENPARITY, false},
        {57600, B57600, VKREMOTE_NOPARITY, true},
        {115200, B115200, VKREMOTE_ODDPARITY, true},
        {230400, B230400, VKREMOTE_EVENPARITY, true},
        // A speed the option check would refuse: the port falls back to 115200.
        {4800, B115200, VKREMOTE_NOPARITY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudrate);
        Pty pty;
        Opened o(SerialOption(pty.Path(), c.baudrate, c.parity, c.xcontrol));
        // Has to be read while the port is open, because closing it puts the earlier settings
        // back.
        struct termios t = AttributesOf(pty.Path());
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_NE(t.c_cflag & CRTSCTS, 0u) << "RTS/CTS is on in every case";
        // A pseudo-terminal keeps PARODD but always clears PARENB (it has no parity to
        // generate), so parity enable is checked on the attributes the port applies.
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == VKREMOTE_ODDPARITY);
        struct termios applied;
        VKREMOTE_PORTOPTION option = SerialOption(pty.Path(), c.baudrate, c.parity, c.xcontrol);
        // Builds the attributes from the same option without touching a terminal, so PARENB is
        // seen before the pseudo-terminal drops it.
        RemotePortSerial_BuildAttributes_(&option, &applied);
        EXPECT_EQ((applied.c_cflag & PARENB) != 0, c.parity != VKREMOTE_NOPARITY);
        EXPECT_EQ((applied.c_cflag & PARODD) != 0, c.parity == VKREMOTE_ODDPARITY);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xcontrol);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xcontrol);
        // Compared with the full mask, so both flags must be set; a test for non-zero would pass
        // with one of them.
        EXPECT_EQ(t.c_iflag & (IGNBRK | IGNPAR), tcflag_t(IGNBRK | IGNPAR));
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        // VTIME counts tenths of a second. With VMIN 0 a read returns as soon as there are bytes,
        // or empty after 100 ms.
        EXPECT_EQ(t.c_cc[VTIME], 1);
        // The XON and XOFF characters are set in every case, also where flow control by them is
        // off.
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    }
}

TEST(SerialPort, CloseRestoresTheSettingsFoundAtOpen)
{
    Pty pty;
    struct termios before = AttributesOf(pty.Path());
    // If the line were raw already, the check inside the block below would prove nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0u) << "a fresh pty starts in canonical mode";
    {
        // The scope ends the port before the settings are read again. The Pty keeps its slave open
        // meanwhile, so the terminal and its settings live on.
        Opened o(SerialOption(pty.Path(), 9600, VKREMOTE_EVENPARITY, true));
        EXPECT_EQ(AttributesOf(pty.Path()).c_lflag & ICANON, 0u);
    }
    struct termios after = AttributesOf(pty.Path());
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof(before.c_cc)), 0);
}

TEST(SerialPort, PathsThatAreNoTerminalFailCleanlyAndLogTheName)
{
    // mkdtemp writes the final name over the X characters, so this must be an array that can be
    // changed.
    char dir[] = "/tmp/vk_serial_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    std::ofstream(file) << "not a terminal";
    const std::string log = std::string(dir) + "/log";
    struct Case {
        std::string path;
        VK_RESULT expected;
    };
    // Three different ways to fail: no such path, a directory that cannot be opened for writing,
    // and a plain file that opens but refuses terminal calls.
    const Case cases[] = {
        {std::string(dir) + "/missing", VK_RESULT_FILENOTFOUND},
        {dir, VKResultFromErrNo(EISDIR)},
        {file, VKResultFromErrNo(ENOTTY)},
    };
    // Counted before the log is opened and again after it is closed, so the log's own descriptor
    // does not disturb the comparison.
    const int before = CountDescriptors();
    RemoteLog_Open(log.c_str());
    for (const Case& c : cases) {
        Opened o(SerialOption(c.path), c.expected);
        EXPECT_FALSE(o.port->fOpened) << c.path;
    }
    RemoteLog_Close();
    EXPECT_EQ(CountDescriptors(), before) << "nothing is left open";
    // Read after RemoteLog_Close, when all lines have been written out.
    const std::string text = ReadFile(log);
    for (const Case& c : cases) {
        char line[512];
        std::snprintf(line, sizeof(line), "Open serial port \"%s\" (Result=0x%08x)\n", c.path.c_str(),
                      static_cast<unsigned>(c.expected));
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    // Both files have to go first, since rmdir removes only an empty directory.
    std::remove(log.c_str());
    std::remove(file.c_str());
    rmdir(dir);
}

TEST(SerialPort, ASecondOpenerIsRefusedAndTheLineOpensAgainAfterClose)
{
    Pty pty;
    // Held by pointer so that it can be closed in the middle of the test.
    auto first = std::make_unique<Opened>(SerialOption(pty.Path()));
    {
        Opened second(SerialOption(pty.Path()), VK_RESULT_PORTBUSY);
    }
    // Another program's lock on the line counts the same.
    first.reset();
    int other = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // An flock lock belongs to the open file description, so two opens conflict even within one
    // process, and the test can play the other program itself.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    {
        Opened third(SerialOption(pty.Path()), VK_RESULT_PORTBUSY);
    }
    // Closing the only descriptor of that description drops the lock, and the open below depends
    // on it.
    close(other);
    Opened again(SerialOption(pty.Path()));
    EXPECT_TRUE(again.port->fOpened);
}

TEST(SerialPort, BytesBeforeTheConnectAreDroppedAndFramesGoOutInOrder)
{
    Pty pty;
    Opened o(SerialOption(pty.Path()));
    RemoteFrame* early = tcptest::MakeFrame({0x01}, nullptr);
    // The send itself is accepted; the refusal comes as the sent event. That event stays at index
    // 0, so the later frames are found at 1 to 3.
    ASSERT_EQ(RemotePort_SendFrame(o.port, early), VK_RESULT_NOERROR);
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return e.sent.size() == 1; }, kWait));
    EXPECT_EQ(o.events.Read([](PortEvents& e) { return e.sent[0].result; }), VK_RESULT_INVALIDHANDLE)
        << "a frame that comes up while not connected fails";
    RemoteFrame_Release(early);

    WriteMaster(pty.Master(), {'s', 't', 'a', 'l', 'e'});
    // Time for the stale bytes to reach the slave side before the connect; otherwise they could
    // count as fresh.
    std::this_thread::sleep_for(Millis(100));
    ASSERT_TRUE(o.Connect());
    WriteMaster(pty.Master(), {'f', 'r', 'e', 's', 'h'});
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return e.received.size() >= 5; }, kWait));
    // The wait above ends at five bytes. This pause lets surplus ones arrive, so the comparison
    // also catches stale data that was not dropped.
    std::this_thread::sleep_for(Millis(50));
    EXPECT_EQ(o.events.Read([](PortEvents& e) { return e.received; }), (Bytes{'f', 'r', 'e', 's', 'h'}));

    std::vector<RemoteFrame*> frames;
    for (unsigned char c : {'A', 'B', 'C'}) {
        frames.push_back(tcptest::MakeFrame(Bytes(3, c), nullptr));
        ASSERT_EQ(RemotePort_SendFrame(o.port, frames.back()), VK_RESULT_NOERROR);
    }
    EXPECT_EQ(ReadMaster(pty.Master(), 9), (Bytes{'A', 'A', 'A', 'B', 'B', 'B', 'C', 'C', 'C'}));
    // One failed early frame and the three just sent make four.
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return e.sent.size() == 4; }, kWait));
    for (size_t i = 0; i < 3; ++i) {
        auto s = o.events.Read([&](PortEvents& e) { return e.sent[1 + i]; });
        EXPECT_EQ(s.frame, frames[i]);
        EXPECT_EQ(s.result, VK_RESULT_NOERROR);
        EXPECT_EQ(s.size, 3u);
    }
    // The test keeps its reference to each frame until the reports have been compared by pointer.
    for (RemoteFrame* f : frames)
        RemoteFrame_Release(f);
}

TEST(SerialPort, DataLongerThanTheLineBufferIsWrittenInPartsAndReportedOnce)
{
    Pty pty;
    Opened o(SerialOption(pty.Path()));
    ASSERT_TRUE(o.Connect());
    Bytes data(256 * 1024);
    // The first term repeats every 256 bytes, and the second adds one for each 512. Byte 0 is 0
    // and byte 512 is 3585 cut to 1, so neighbouring 512-byte pieces differ and a lost or swapped
    // one shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    ASSERT_EQ(RemotePort_SendData(o.port, data.data(), data.size()), VK_RESULT_NOERROR);
    // Reading here is also what makes room in the line for the rest of the data.
    EXPECT_EQ(ReadMaster(pty.Master(), data.size(), Millis(10000)), data);
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return !e.sent.empty(); }, kWait));
    std::this_thread::sleep_for(Millis(50));
    auto sent = o.events.Read([](PortEvents& e) { return e.sent; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, VK_RESULT_NOERROR);
    EXPECT_EQ(sent[0].size, data.size());
}

TEST(SerialPort, CloseWithAFrameHalfWrittenReportsItCancelledOnce)
{
    Pty pty;
    auto o = std::make_unique<Opened>(SerialOption(pty.Path()));
    ASSERT_TRUE(o->Connect());
    Bytes data(1024 * 1024, 0x55);  // nobody reads the master, so this cannot go out whole
    ASSERT_EQ(RemotePort_SendData(o->port, data.data(), data.size()), VK_RESULT_NOERROR);
    std::this_thread::sleep_for(Millis(100));
    // The events are read straight after this call with no wait, so the cancelled report has to be
    // delivered before Close returns.
    EXPECT_EQ(RemotePort_Close(o->port), VK_RESULT_NOERROR);
    auto sent = o->events.Read([](PortEvents& e) { return e.sent; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, VK_RESULT_CANCELLED);
    // The size in a cancelled report is the part already written: more than nothing, because the
    // line took some, and less than the full 1048576 bytes.
    EXPECT_GT(sent[0].size, 0u);
    EXPECT_LT(sent[0].size, data.size());
}

TEST(SerialPort, HangUpIsReportedOnceAndTheThreadStaysIdle)
{
    Pty pty;
    Opened o(SerialOption(pty.Path()));
    ASSERT_TRUE(o.Connect());
    // Hangs the line up although the Pty still holds the slave open.
    pty.CloseMaster();
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return !e.receiveErrors.empty(); }, kWait));
    // The clock is that of the port's own thread, so the thread must still be running after the
    // loss; it is asked for again 500 ms later.
    const double cpuAtLoss = ThreadCpuMs(o.Serial()->thread.thread);
    std::this_thread::sleep_for(Millis(500));
    const double cpuLater = ThreadCpuMs(o.Serial()->thread.thread);
    auto errors = o.events.Read([](PortEvents& e) { return e.receiveErrors; });
    EXPECT_EQ(errors, (std::vector<VK_RESULT>{VK_RESULT_DEVICEREMOVED}));
    // Rules out the -1 of a failed clock lookup, which would make the difference below
    // meaningless.
    EXPECT_GE(cpuAtLoss, 0);
    // A thread spinning on the dead line would burn most of these 500 ms.
    EXPECT_LT(cpuLater - cpuAtLoss, 20.0);

    // Frames after the loss fail without a second loss report; the port still closes.
    RemoteFrame* f = tcptest::MakeFrame({0x7E}, nullptr);
    ASSERT_EQ(RemotePort_SendFrame(o.port, f), VK_RESULT_NOERROR);
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return !e.sent.empty(); }, kWait));
    EXPECT_EQ(o.events.Read([](PortEvents& e) { return e.sent[0].result; }), VK_RESULT_DEVNOTCONNECTED);
    RemoteFrame_Release(f);
    EXPECT_EQ(o.events.Read([](PortEvents& e) { return e.receiveErrors.size(); }), 1u);
    EXPECT_EQ(RemotePort_Close(o.port), VK_RESULT_NOERROR);
}

TEST(SerialPort, ClosingFromInsideItsOwnEventNeitherHangsNorReportsLater)
{
    Pty pty;
    Opened o(SerialOption(pty.Path()));
    RemoteFrame* f = tcptest::MakeFrame({1, 2, 3}, nullptr);
    // The handler closes the port from within the event, so Close cannot wait here for that event
    // to end without hanging.
    o.events.onConnected = [&](VK_RESULT) {
        // Queued, then closed before the thread can take it: it is reported cancelled here.
        EXPECT_EQ(RemotePort_SendFrame(o.port, f), VK_RESULT_NOERROR);
        EXPECT_EQ(RemotePort_Close(o.port), VK_RESULT_NOERROR);
    };
    EXPECT_EQ(RemotePort_Connect(o.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(o.events.WaitFor([](PortEvents& e) { return !e.sent.empty(); }, kWait));
    // Leaves time for a late second report of the same frame, which the count below would catch.
    std::this_thread::sleep_for(Millis(100));
    auto sent = o.events.Read([](PortEvents& e) { return e.sent; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, VK_RESULT_CANCELLED);
    EXPECT_FALSE(o.port->fOpened);
    RemoteFrame_Release(f);
}

// A port closed from inside its own event has a thread still on its way out. Opening the
// port again meanwhile must not start a second thread beside it: the open is refused as busy
// until that thread has ended, and then works.
TEST(SerialPort, OpenWhileTheClosedThreadIsStillInItsEventIsBusy)
{
    Pty pty;
    Opened o(SerialOption(pty.Path()));
    // Starts as a value other than busy, so the check at the end fails if the inner open never
    // gave its result.
    VK_RESULT reopenInside = VK_RESULT_FAILED;
    // Only the first connection acts; the test waits for the end of that event, not its start.
    std::atomic<bool> fActed{false}, fDone{false};
    o.events.onConnected = [&](VK_RESULT) {
        // The exchange returns the old value, so the first event goes on and the one after the
        // reopening leaves at once.
        if (fActed.exchange(true))
            return;
        EXPECT_EQ(RemotePort_Close(o.port), VK_RESULT_NOERROR);
        // From another thread, as an application would; this event has not returned yet.
        auto reopen = std::async(std::launch::async, [&] { return RemotePort_Open(o.port); });
        // The wait has a limit so that an open that blocks is reported as a failure.
        if (reopen.wait_for(kWait) == std::future_status::ready)
            reopenInside = reopen.get();
        else
            ADD_FAILURE() << "the open waits for the event it was called beside";
        // Set last, after reopenInside has been written, so the test thread can read that result
        // once it sees the flag.
        fDone = true;
    };
    EXPECT_EQ(RemotePort_Connect(o.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(tcptest::Eventually([&] { return fDone.load(); }, kWait));
    VK_RESULT reopenAfter = VK_RESULT_BUSY;
    // Tries again as long as the answer is busy, while the old thread is ending; any other result
    // stops the loop and is judged below.
    EXPECT_TRUE(tcptest::Eventually(
        [&] {
            reopenAfter = RemotePort_Open(o.port);
            return reopenAfter != VK_RESULT_BUSY;
        },
        kWait));
    EXPECT_EQ(reopenInside, VK_RESULT_BUSY);
    EXPECT_EQ(reopenAfter, VK_RESULT_NOERROR);
    // The reopened port has its thread: it answers a connect.
    EXPECT_EQ(RemotePort_Connect(o.port), VK_RESULT_NOERROR);
    // Waits for a second entry because the first connect left one; Opened::Connect would look at
    // that old entry.
    EXPECT_TRUE(o.events.WaitFor([](PortEvents& e) { return e.connected.size() == 2; }, kWait));
    EXPECT_EQ(RemotePort_Close(o.port), VK_RESULT_NOERROR);
}

}  // namespace
