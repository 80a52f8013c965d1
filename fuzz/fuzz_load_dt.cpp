// Capture data files from untrusted bytes through VKLoadDT. The output buffer is allocated at
// exactly the room given, so any write past it is caught; the result never claims more bytes
// than that room, and only whole 4-byte or 88-byte records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "VKPC.h"

namespace {

// The file lives in an anonymous memory file, reached by its /proc path, so nothing is left in
// the file system when the fuzzer ends the process without running destructors.
int InputFile()
{
    static const int fd = memfd_create("vkfuzz-load", MFD_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = InputFile();
    if (fd < 0 || size < 1)
        return 0;
    // The first byte picks the room (in 4-byte steps) and the format; the rest is the file.
    const int room = (data[0] >> 2) * 4 + (data[0] & 1) * 3;
    const int format = (data[0] & 2) ? 2 : 1;
    if (ftruncate(fd, 0) != 0 || (size > 1 && pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)))
        return 0;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::unique_ptr<BYTE[]> dst(new BYTE[room > 0 ? room : 1]);
    int cb = room;
    if (VKLoadDT(path.data(), room > 0 ? dst.get() : nullptr, &cb, format) == 1) {
        if (cb < 0 || cb > room || (cb % 4 != 0 && cb % 88 != 0))
            __builtin_trap();
    } else if (cb != room) {
        __builtin_trap();
    }
    return 0;
}
