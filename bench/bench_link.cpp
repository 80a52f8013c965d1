// V2 link codec throughput against memcpy of the same payload, measured in the same run.
// Each benchmark reports "ratio_to_memcpy": its throughput divided by memcpy's.
#include "BenchSmoke.h"
#include "remote/link/RemoteIo.h"
#include "remote/link/RemoteIoCodec.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Payload bytes are cut into frames of this header part and kData. The sending call takes the two
// parts by separate pointers but gets a length only for the second, so this value has to agree
// with the header length the link assumes.
constexpr size_t kHeader = 8;
constexpr size_t kData = 1014;
// 1 MiB of payload in whole frames: 1,026 frames of 8 + 1,014 bytes (4 bytes short of 1 MiB).
constexpr size_t kFrames = (size_t{1} << 20) / (kHeader + kData);
// 1,026 × 1,022 = 1,048,572 bytes. Being a whole number of frames, it lets no loop end in a short
// one, and the decoder must report exactly kFrames frames per pass.
constexpr size_t kTotal = kFrames * (kHeader + kData);
// The decoder gets the wire in pieces of this size. A frame carries 2 + 8 + 1,014 = 1,024 bytes
// before flags and checksum, so each one spans at least two pieces and the decoder has to keep its
// state between calls.
constexpr size_t kChunk = 1024;

// The fixed seed yields the same bytes in every run, so results can be compared. With allEscaped
// the data consists of just the four values in special; otherwise all 256 byte values can occur.
std::vector<VK_BYTE> Payload(bool allEscaped)
{
    std::vector<VK_BYTE> p(kTotal);
    std::mt19937 rng(42);
    const VK_BYTE special[] = {0x10, 0x11, 0x13, 0x16};
    for (auto& b : p)
        b = allEscaped ? special[rng() % 4] : static_cast<VK_BYTE>(rng());
    return p;
}

// Seconds per pass of memcpy over kTotal bytes, the baseline of every ratio. Measured right
// after each benchmark, so that both see the same machine load.
double MemcpySeconds()
{
    // Built on the first call and kept, so later baselines do not pay for generating the payload
    // again.
    static std::vector<VK_BYTE> src = Payload(false);
    static std::vector<VK_BYTE> dst(kTotal);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::memcpy(dst.data(), src.data(), kTotal);
            benchmark::ClobberMemory();
        }
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
        // Each round averages 20 passes and the fastest round wins, which leaves out rounds
        // disturbed by other load.
        best = std::min(best, sec);
    }
    return best;
}

// Call it after the benchmark loop, when the iteration count is final. A rate counter is divided
// by the elapsed time, which turns baseline × iterations into baseline over time per iteration: 50
// µs × 1,000 iterations over 0.1 s gives 0.5.
void SetRatio(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    // Iteration time is the mean per pass; memcpy's is its best, so the ratio errs low.
    state.counters["ratio_to_memcpy"] =
        benchmark::Counter(MemcpySeconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Builds the byte stream that BM_V2Decode feeds to the receiver, one encoded frame after another.
// Whatever wire held before is overwritten from the start, and its final size is the encoded
// length.
size_t EncodeAll(const std::vector<VK_BYTE>& payload, std::vector<VK_BYTE>& wire, VK_BYTE* seq)
{
    size_t at = 0;
    for (size_t off = 0; off < payload.size(); off += kHeader + kData) {
        const size_t n = std::min(kHeader + kData, payload.size() - off);
        const size_t h = std::min(kHeader, n);
        // The three parts add up to 1,024 input bytes, so this buffer leaves ample room for the
        // growth by escapes.
        VK_BYTE frame[4104];
        REMOTEIO_V2ENCODER enc;
        RemoteIo_V2EncodeBegin_(&enc, frame, sizeof frame);
        // The second byte is the sequence number, which goes up by one per frame and wraps after
        // 255; 1,026 frames starting at 0 leave *seq at 2.
        const VK_BYTE lead[2] = {0x44, (*seq)++};
        // The encoder keeps its state from Begin to End, so the three additions form one
        // continuous frame and their order is the order on the wire.
        RemoteIo_V2EncodeAdd_(&enc, lead, 2);
        RemoteIo_V2EncodeAdd_(&enc, payload.data() + off, h);
        RemoteIo_V2EncodeAdd_(&enc, payload.data() + off + h, n - h);
        const size_t len = RemoteIo_V2EncodeEnd_(&enc);
        // Escapes make the encoded length depend on the data, so the buffer grows as needed and is
        // cut to the exact length after the loop.
        if (wire.size() < at + len)
            wire.resize(at + len);
        std::memcpy(wire.data() + at, frame, len);
        at += len;
    }
    wire.resize(at);
    return at;
}

// Runs the baseline operation as a benchmark of its own. Its ratio shows how far from 1 the
// comparison of a mean with a best time lands on this machine.
void BM_Memcpy(benchmark::State& state)
{
    std::vector<VK_BYTE> src = Payload(false);
    std::vector<VK_BYTE> dst(kTotal);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kTotal);
        benchmark::ClobberMemory();
    }
    SetRatio(state);
}

// A port that accepts every frame at once, so that the send path (frame pool, link lock,
// encoding into the frame) is measured without a device.
VK_RESULT AcceptFrame(RemotePort*, RemoteFrame*) { return VK_RESULT_NOERROR; }

// Initializer handed to RemotePort_CreateObject_. It starts from the base method table and
// replaces only sending, opening and closing. The table is static because the port keeps a pointer
// to it.
VK_RESULT InitSinkPort(RemotePort* p, RemoteIo* owner, const REMOTEPORT_EVENTS* ev, const VKREMOTE_PORTOPTION* opt)
{
    static const REMOTEPORT_METHODS methods = [] {
        REMOTEPORT_METHODS m = RemotePort_BaseMethods;
        m.SendFrame = AcceptFrame;
        m.Open = [](RemotePort*) { return VK_RESULT_NOERROR; };
        m.Close = [](RemotePort*) { return VK_RESULT_NOERROR; };
        return m;
    }();
    VK_RESULT r = RemotePort_Initialize(p, owner, ev, opt);
    if (VK_SUCCEEDED(r))
        p->pMethods = &methods;
    return r;
}

struct Counter {
    size_t frames = 0;
};

// The owner is no RemoteControl at all but the Counter that NewLink passed in its place, so the
// cast only undoes the one made there. This works as long as the link merely hands the pointer
// back.
VK_BOOL8 CountFrame(RemoteControl* owner, VK_DWORD, const void*, size_t)
{
    ++reinterpret_cast<Counter*>(owner)->frames;
    return 1;
}

// The entries are matched by position: CountFrame must stay in the eighth place, where the link
// looks for its frame handler.
const REMOTEIO_EVENTS kCountingEvents = {nullptr, nullptr, nullptr,    nullptr, nullptr,
                                         nullptr, nullptr, CountFrame, nullptr};

// The frame pool and the port classes, set up once for every benchmark.
bool ClassesReady()
{
    // The static makes the two initializations run once, in this order, the second only if the
    // first succeeded. Later calls get the stored result.
    static const bool ready =
        RemoteFrame_ClassInitialize() == VK_RESULT_NOERROR && RemotePort_ClassInitialize() == VK_RESULT_NOERROR;
    return ready;
}

// Returns a link that the caller must release with RemoteIo_Release. The counter has to outlive
// it, as the link holds its address as owner.
RemoteIo* NewLink(Counter* counter, bool withPort)
{
    ClassesReady();
    VKREMOTE_PORTOPTION opt;
    std::memset(&opt, 0, sizeof opt);
    opt.cbSize = sizeof opt;
    RemoteIo* io = nullptr;
    RemoteIo_Create(&io, reinterpret_cast<RemoteControl*>(counter), &kCountingEvents, &opt);
    if (withPort) {
        RemotePort* port = nullptr;
        // InitSinkPort is what turns this into a port without a device; RemoteIo_OpenWithPort_
        // then makes the link use it instead of opening one from the options.
        RemotePort_CreateObject_(&port, sizeof(RemotePort), InitSinkPort, io, &RemoteIo_PortEvents, &opt);
        RemoteIo_OpenWithPort_(io, port);
    }
    return io;
}

void BM_V2Encode(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(state.range(0) != 0);
    Counter counter;
    RemoteIo* io = NewLink(&counter, true);
    for (auto _ : state) {
        for (size_t off = 0; off < payload.size(); off += kHeader + kData) {
            const size_t n = std::min(kHeader + kData, payload.size() - off);
            // Each call passes one frame, the 8 header bytes first and the data after them. n is
            // the full 1,022 every time, so n - kHeader cannot wrap below zero.
            if (RemoteIo_SendV2DataFrame(io, nullptr, payload.data() + off, payload.data() + off + kHeader,
                                         n - kHeader) != VK_RESULT_NOERROR) {
                state.SkipWithError("send failed");
                break;
            }
        }
    }
    RemoteIo_Release(io);
    SetRatio(state);
}

void BM_V2Decode(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(state.range(0) != 0);
    std::vector<VK_BYTE> wire;
    VK_BYTE seq = 0;
    // The wire is encoded once outside the loop, so only decoding is timed.
    EncodeAll(payload, wire, &seq);
    Counter counter;
    RemoteIo* io = NewLink(&counter, true);
    // The receiver starts in V1 mode; the first flag switches it to V2.
    for (auto _ : state) {
        RemoteIo_Reset(io, 1);  // the wire starts again at sequence 0
        // Calls the link's receive handler directly, as a port would, so no thread or socket is
        // part of the measurement. The last piece may be shorter than kChunk.
        for (size_t at = 0; at < wire.size(); at += kChunk)
            RemoteIo_PortEvents.OnReceived(io, VK_RESULT_NOERROR, wire.data() + at, std::min(kChunk, wire.size() - at));
    }
    // Without this check a decoder that dropped frames would look fast. Each pass over the wire
    // must have called CountFrame 1,026 times.
    if (counter.frames != kFrames * static_cast<size_t>(state.iterations()))
        state.SkipWithError("decoder lost frames");
    RemoteIo_Release(io);
    SetRatio(state);
}

// The three checksum benchmarks use the same bytes and the same start value, so their ratios can
// be compared directly. DoNotOptimize keeps the compiler from removing a call whose result is not
// used.
void BM_Fcs16Bytewise(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16Bytewise_(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

void BM_Fcs16Slice8(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16Slice8_(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

void BM_Fcs16(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

}  // namespace

BENCHMARK(BM_Memcpy);
// The argument arrives as state.range(0): 0 selects random bytes, 1 the payload of special values
// only.
BENCHMARK(BM_V2Encode)->ArgName("all_escaped")->Arg(0)->Arg(1);
BENCHMARK(BM_V2Decode)->ArgName("all_escaped")->Arg(0)->Arg(1);
BENCHMARK(BM_Fcs16Bytewise);
BENCHMARK(BM_Fcs16Slice8);
BENCHMARK(BM_Fcs16);

// Request/answer round trip over loopback TCP: an echo request through the TCP port and the
// link to the simulator and its reply back up, against the same exchange made with a plain
// blocking socket on a second simulator. Both are measured alternately in the same run;
// "median_ratio" is the link's median over the socket's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "vksim/Simulator.h"

namespace {

// Filled in by the link's callbacks and read by BM_RoundTrip, with the mutex held on both sides.
struct EchoWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool connected = false;
    size_t replies = 0;
};

VK_BOOL8 OnEchoFrame(RemoteControl* owner, VK_DWORD code, const void*, size_t)
{
    auto* w = reinterpret_cast<EchoWaiter*>(owner);
    // Only code 0x29, the answer to the 0x28 request, counts as a reply. Other frames are accepted
    // too but must not wake the waiting benchmark, or its time would end too early.
    if (code == 0x29) {
        std::lock_guard<std::mutex> lock(w->mutex);
        ++w->replies;
        w->cv.notify_all();
    }
    return 1;
}

void OnEchoConnected(RemoteControl* owner, VK_RESULT)
{
    auto* w = reinterpret_cast<EchoWaiter*>(owner);
    std::lock_guard<std::mutex> lock(w->mutex);
    w->connected = true;
    w->cv.notify_all();
}

// Matched by position again: the connection handler is the sixth entry, the frame handler the
// eighth.
const REMOTEIO_EVENTS kEchoEvents = {nullptr,         nullptr, nullptr,     nullptr, nullptr,
                                     OnEchoConnected, nullptr, OnEchoFrame, nullptr};

int ConnectRaw(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Without this option the system may hold back small packets to join them with later ones, and
    // that delay would distort the socket's times.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Writes the request and reads until one whole frame (two flags) has come back.
bool RawRoundTrip(int fd, const std::vector<VK_BYTE>& request)
{
    // MSG_NOSIGNAL makes a connection closed by the peer an error return here instead of a signal
    // that ends the process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    int flags = 0;
    VK_BYTE buf[256];
    while (flags < 2) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        // TCP may deliver the answer in pieces, so flags are added up over several reads: one read
        // may bring the opening flag and the next the closing one. The count starts at 0 per
        // request, which works because only one request is under way at a time.
        flags += static_cast<int>(std::count(buf, buf + n, REMOTEIO_V2_FLAG));
    }
    return true;
}

// The list must not be empty, or size() - 1 would wrap around. For 3,000 values, 0.99 picks index
// 2,970 of the sorted copy; the limit keeps q = 1 inside the list.
double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

void BM_RoundTrip(benchmark::State& state)
{
    const bool ready = ClassesReady();
    vksim::Simulator rawSim;
    vksim::Simulator linkSim;
    if (!ready || !rawSim.Start(0) || !linkSim.Start(0)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const VK_BYTE echo[] = {0x28, 'p', 'i', 'n', 'g'};
    std::vector<VK_BYTE> request(64);
    REMOTEIO_V2ENCODER enc;
    RemoteIo_V2EncodeBegin_(&enc, request.data(), request.size());
    RemoteIo_V2EncodeAdd_(&enc, echo, sizeof echo);
    // Encoding happens once, before the timing, and the buffer is cut to the frame's real length.
    // The link, in contrast, encodes its frame on each send, and that work is part of its time.
    request.resize(RemoteIo_V2EncodeEnd_(&enc));
    const int fd = ConnectRaw(rawSim.Port());

    EchoWaiter waiter;
    VKREMOTE_PORTOPTION opt;
    std::memset(&opt, 0, sizeof opt);
    opt.cbSize = sizeof opt;
    opt.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    std::snprintf(opt.HostName, sizeof opt.HostName, "127.0.0.1");
    std::snprintf(opt.SerialService, sizeof opt.SerialService, "%u", linkSim.Port());
    RemoteIo* io = nullptr;
    RemoteIo_Create(&io, reinterpret_cast<RemoteControl*>(&waiter), &kEchoEvents, &opt);
    bool ok = fd >= 0 && RemoteIo_Open(io) == VK_RESULT_NOERROR && RemoteIo_Connect(io) == VK_RESULT_NOERROR;
    {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        // The connection may come up before this wait starts; the predicate looks at the flag
        // first, so that case passes without waiting.
        ok = ok && waiter.cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiter.connected; });
    }
    std::vector<double> rawUs;
    std::vector<double> linkUs;
    for (auto _ : state) {
        // A failure in one pass ends the loop at the start of the next and is reported after it,
        // so the clean-up below runs in either case.
        if (!ok)
            break;
        auto t0 = std::chrono::steady_clock::now();
        ok = RawRoundTrip(fd, request);
        auto t1 = std::chrono::steady_clock::now();
        rawUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());

        size_t before;
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            // Read before sending, since the reply can arrive before this thread begins to wait.
            before = waiter.replies;
        }
        t0 = std::chrono::steady_clock::now();
        ok = ok && RemoteIo_SendV2Frame(io, nullptr, echo, sizeof echo) == VK_RESULT_NOERROR;
        {
            std::unique_lock<std::mutex> lock(waiter.mutex);
            ok = ok && waiter.cv.wait_for(lock, std::chrono::seconds(1), [&] { return waiter.replies > before; });
        }
        // The link's time includes waking this thread from the callback, whereas the raw exchange
        // runs on one thread throughout.
        t1 = std::chrono::steady_clock::now();
        linkUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!ok) {
        state.SkipWithError("round trip failed");
    } else if (!rawUs.empty()) {
        const double rawMedian = Percentile(rawUs, 0.5);
        const double linkMedian = Percentile(linkUs, 0.5);
        state.counters["raw_median_us"] = rawMedian;
        state.counters["link_median_us"] = linkMedian;
        // Medians of 30 µs for the socket and 45 µs for the link give 1.5.
        state.counters["median_ratio"] = linkMedian / rawMedian;
        state.counters["raw_p99_us"] = Percentile(rawUs, 0.99);
        state.counters["link_p99_us"] = Percentile(linkUs, 0.99);
    }
    // The link is closed and released while waiter and the simulators still exist, since its
    // callbacks write to the waiter.
    RemoteIo_Close(io);
    RemoteIo_Release(io);
    if (fd >= 0)
        close(fd);
    rawSim.Stop();
    linkSim.Stop();
}

}  // namespace

// The fixed count gives the 99th percentile enough samples, with 29 values above it. In smoke mode
// the single sample serves as both median and percentile.
BENCHMARK(BM_RoundTrip)->Iterations(VkBenchIterations(3000))->Unit(benchmark::kMicrosecond);
