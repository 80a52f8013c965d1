// Capture data files from untrusted bytes through VKLoadDT. The output buffer is allocated at
// exactly the room given, so any write past it is caught; the result never claims more bytes
// than that room, and only whole 4-byte or 88-byte records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "VKPC.h"

namespace {

// A file of this process, removed at exit.
struct WorkFile {
    WorkFile()
    {
        char tmpl[] = "/tmp/vkfuzz-load-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
            path = tmpl;
        }
    }
    ~WorkFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WorkFile work;
    if (work.path.empty() || size < 1)
        return 0;
    // The first byte picks the room (in 4-byte steps) and the format; the rest is the file.
    const int room = (data[0] >> 2) * 4 + (data[0] & 1) * 3;
    const int format = (data[0] & 2) ? 2 : 1;
    FILE* f = std::fopen(work.path.c_str(), "wb");
    if (!f || std::fwrite(data + 1, 1, size - 1, f) != size - 1 || std::fclose(f) != 0)
        return 0;
    std::unique_ptr<BYTE[]> dst(new BYTE[room > 0 ? room : 1]);
    int cb = room;
    if (VKLoadDT(const_cast<char*>(work.path.c_str()), room > 0 ? dst.get() : nullptr, &cb, format) == 1) {
        if (cb < 0 || cb > room || (cb % 4 != 0 && cb % 88 != 0))
            __builtin_trap();
    } else if (cb != room) {
        __builtin_trap();
    }
    return 0;
}
