// Writing Ethernet frames with CSavePcapFormat against libpcap's pcap_dump, both into /dev/null
// so that the figure is the writers' own cost (formatting, buffering, system calls), measured
// in the same iteration. "ratio_to_libpcap" is libpcap's time divided by ours (2.0 = twice as
// many frames per second). BM_WriteFrames hands the writer finished frames, as libpcap gets
// them; BM_RecordsToFile starts from the analyzers' 32-byte records, so the writer also gathers
// every frame from 3 (64 bytes) or 55 (1,514 bytes) records.
//
// BM_Convert1GiB converts a 1 GiB capture data file and reports how much the process's peak
// resident size grew ("rss_growth_kib"): the converter holds one chunk, one frame and the
// output buffer, whatever the file's size.
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <pcap/pcap.h>

#include <chrono>
#include <map>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "capture/CvkpcapcvtDlg.h"
#include "capture/WritePcap.h"
#include "fixtures/lancapture/LanCaptureFixtures.h"
#include "support/PcapBytes.h"

namespace {

constexpr size_t kPool = 1024;  // distinct frames, cycled

struct Workload {
    std::vector<pcaptest::Bytes> frames;
    std::vector<std::vector<uint8_t>> records;  // the board records of each frame
};

const Workload& Frames(size_t length)
{
    static std::map<size_t, Workload> cache;
    Workload& w = cache[length];
    if (w.frames.empty()) {
        for (size_t i = 0; i < kPool; ++i) {
            pcaptest::Bytes f =
                pcaptest::EthFrame(i % 2 ? 6 : 17, uint16_t(i), 80, length - (i % 2 ? 54 : 42), uint8_t(i));
            std::vector<uint8_t> rec;
            for (const auto& r : pcaptest::BoardRecords(f, i * 1000, 4))
                rec.insert(rec.end(), r.begin(), r.end());
            w.frames.push_back(std::move(f));
            w.records.push_back(std::move(rec));
        }
    }
    return w;
}

constexpr VK_TIMESPEC kStart = {1797649445, 0};

double LibpcapSeconds(const Workload& w, size_t count)
{
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* d = pcap_dump_open(dead, "/dev/null");
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) {
        const pcaptest::Bytes& f = w.frames[i % kPool];
        pcap_pkthdr h{};
        const uint64_t ns = uint64_t(kStart.tv_sec) * 1000000000ull + (i % kPool) * 1000000ull;
        h.ts.tv_sec = time_t(ns / 1000000000);
        h.ts.tv_usec = suseconds_t(ns % 1000000000 / 1000);
        h.caplen = h.len = bpf_u_int32(f.size());
        pcap_dump(reinterpret_cast<u_char*>(d), &h, f.data());
    }
    pcap_dump_flush(d);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pcap_dump_close(d);
    pcap_close(dead);
    return s;
}

// The writer's own path: each frame put into the frame buffer whole, then written as a record.
double OursSeconds(const Workload& w, size_t count, int nextgen, bool fromRecords)
{
    FILE* f = std::fopen("/dev/null", "wb");
    WritePcap::WriteFileHeader(f, nextgen != 0);
    auto save = std::make_unique<CSavePcapFormat>(f, kStart, WritePcap::VK_TIMESTAMPREC_1us, nextgen,
                                                  CSavePcapFormat::VK_MIRRA);
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        if (fromRecords) {
            const std::vector<uint8_t>& rec = w.records[i % kPool];
            for (size_t r = 0; r < rec.size(); r += 32)
                ok &= save->Add(rec.data() + r) == 1;
        } else {
            const pcaptest::Bytes& f = w.frames[i % kPool];
            save->m_frame.Init((i % kPool) * 1000);
            save->m_frame.Add(f.data(), int(f.size()));
            ok &= save->Complete() == 1;
        }
    }
    ok &= save->Finish() == 1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fclose(f);
    if (!ok)
        return -1;
    return s;
}

void Compare(benchmark::State& state, bool fromRecords)
{
    const size_t length = size_t(state.range(0)), count = size_t(state.range(1));
    const int nextgen = int(state.range(2));
    const Workload& w = Frames(length);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        theirs += LibpcapSeconds(w, count);
        const double s = OursSeconds(w, count, nextgen, fromRecords);
        if (s < 0) {
            state.SkipWithError("a write failed");
            return;
        }
        ours += s;
        state.SetIterationTime(s);
    }
    state.counters["frames_per_s"] = double(count) * double(state.iterations()) / ours;
    state.counters["libpcap_frames_per_s"] = double(count) * double(state.iterations()) / theirs;
    state.counters["ratio_to_libpcap"] = theirs / ours;
}

void BM_WriteFrames(benchmark::State& state) { Compare(state, false); }
void BM_RecordsToFile(benchmark::State& state) { Compare(state, true); }

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"len", "frames", "pcapng"})
        ->Args({64, 1000000, 0})
        ->Args({64, 1000000, 1})
        ->Args({1514, 100000, 0})
        ->Args({1514, 100000, 1})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(VkBenchSmoke() ? 0.001 : 1.0);
}
BENCHMARK(BM_WriteFrames)->Apply(Sizes);
BENCHMARK(BM_RecordsToFile)->Apply(Sizes);

long PeakRssKib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A capture data file of 1 GiB of MIRRA records, written piece by piece so that building it
// does not raise the peak resident size.
std::string OneGiBCapture()
{
    static std::string path;
    if (!path.empty())
        return path;
    char tmpl[] = "/tmp/vkbench-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return path;
    FILE* f = fdopen(fd, "wb");
    const Workload& w = Frames(1514);
    size_t perFrame = w.records[0].size();
    const uint32_t frames = uint32_t(VkBenchSize(size_t{1} << 30, size_t{1} << 20) / perFrame);
    pcaptest::Bytes head = lanfix::FileOf({{"DINF", lanfix::Description(35, 4)}});
    head.insert(head.end(), {'M', 'L', 'E', '2'});
    pcaptest::Put32(head, uint32_t(frames * perFrame));
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    for (uint32_t i = 0; i < frames && ok; ++i)
        ok = std::fwrite(w.records[0].data(), 1, perFrame, f) == perFrame;
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        path = tmpl;
    else
        unlink(tmpl);
    return path;
}

void BM_Convert1GiB(benchmark::State& state)
{
    const std::string in = OneGiBCapture();
    if (in.empty()) {
        state.SkipWithError("cannot write the 1 GiB capture file");
        return;
    }
    const long before = PeakRssKib();
    for (auto _ : state) {
        CvkpcapcvtDlg cvt;
        if (cvt.Convert(in.c_str(), "/dev/null", int(state.range(0))) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(VkBenchSize(size_t{1} << 30, size_t{1} << 20)));
    state.counters["rss_growth_kib"] = double(PeakRssKib() - before);
    unlink(in.c_str());
}
BENCHMARK(BM_Convert1GiB)->ArgName("pcapng")->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
