// LAN capture data files from untrusted bytes through the pcap/pcapng converter. Whatever the
// input, no read leaves its buffers; a conversion that succeeds leaves an output file made of
// whole records only, and one that fails leaves no output file at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture/CvkpcapcvtDlg.h"
#include "VKSetupSection.h"

namespace {

// The input lives in an anonymous memory file, reached by its /proc path, and the outputs are
// removed after each run, so nothing is left in the file system even when the fuzzer ends the
// process without running destructors.
int InputFile()
{
    static const int fd = memfd_create("vkfuzz-pcap", MFD_CLOEXEC);
    return fd;
}

std::vector<uint8_t> Slurp(const std::string& path)
{
    std::vector<uint8_t> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// Every record of the output must end exactly where the next begins, and the last at the end.
bool WholeRecords(const std::vector<uint8_t>& b, bool nextgen)
{
    size_t pos = nextgen ? 60 : 24;
    if (b.size() < pos)
        return false;
    while (pos < b.size()) {
        if (b.size() - pos < (nextgen ? 32u : 16u))
            return false;
        const size_t len = nextgen ? ReadPackedDWord(&b[pos + 4]) : 16 + size_t(ReadPackedDWord(&b[pos + 8]));
        if (len > b.size() - pos || (nextgen && ReadPackedDWord(&b[pos + len - 4]) != len))
            return false;
        pos += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = InputFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        return 0;
    const std::string in = "/proc/self/fd/" + std::to_string(fd);
    for (int nextgen = 0; nextgen < 2; ++nextgen) {
        const std::string out = "/tmp/vkfuzz-pcap-" + std::to_string(getpid()) + (nextgen ? ".pcapng" : ".pcap");
        CvkpcapcvtDlg cvt;
        const int r = cvt.Convert(in.c_str(), out.c_str(), nextgen);
        struct stat st;
        const bool exists = stat(out.c_str(), &st) == 0;
        if (r != 0 && exists)
            __builtin_trap();
        if (r == 0 && (!exists || !WholeRecords(Slurp(out), nextgen != 0)))
            __builtin_trap();
        unlink(out.c_str());
    }
    return 0;
}
