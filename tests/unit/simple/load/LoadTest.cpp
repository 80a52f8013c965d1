// Loads and unloads the shared library several times in one process: the global wrapper object
// is constructed and destroyed each time (callback thread started and joined, remote API set up
// and shut down) without leaks, races or crashes, and loading costs little memory.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A "Vm...:" figure of /proc/self/status in KiB, or -1.
long StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

using GetDllVersionFn = int (*)(short*);

TEST(SimpleLoad, EachLoadConstructsAndEachUnloadDestroysTheWrapper)
{
    for (int i = 0; i < 5; ++i) {
        void* h = dlopen(VKPC2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto version = reinterpret_cast<GetDllVersionFn>(dlsym(h, "VKGetDllVersion"));
        ASSERT_NE(version, nullptr);
        short v = 0;
        EXPECT_EQ(version(&v), 1);
        EXPECT_EQ(v, 118);
        // The wrapper object exists as soon as the library is loaded.
        void** self = static_cast<void**>(dlsym(h, "global_this_pointer"));
        ASSERT_NE(self, nullptr);
        EXPECT_NE(*self, nullptr);
        // The library initialised the remote API for its wrapper, so an application's own
        // initialisation is refused as a repeat.
        auto init = reinterpret_cast<int (*)()>(dlsym(h, "VKRemote_Initialize"));
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(static_cast<unsigned>(init()), 0xA000000Eu);
        EXPECT_EQ(dlclose(h), 0);
    }
}

TEST(SimpleLoad, LoadingAddsLittleMemory)
{
    const long rssBefore = StatusKiB("VmRSS");
    const long sizeBefore = StatusKiB("VmSize");
    ASSERT_GT(rssBefore, 0);
    void* h = dlopen(VKPC2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto version = reinterpret_cast<GetDllVersionFn>(dlsym(h, "VKGetDllVersion"));
    ASSERT_NE(version, nullptr);
    short v = 0;
    EXPECT_EQ(version(&v), 1);
    const long rssAfter = StatusKiB("VmRSS");
    const long sizeAfter = StatusKiB("VmSize");
    // Shown for either deliverable (libVKPC2.so, or libVKPC.so in a 32-bit process).
    std::printf("loading %s (%u-bit) added %ld KiB resident, %ld KiB address space\n", VKPC2_LIBRARY,
                static_cast<unsigned>(8 * sizeof(void*)), rssAfter - rssBefore, sizeAfter - sizeBefore);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer maps shadow memory for the library's own image when it is loaded, several
    // MiB that an ordinary build does not have; the resident bound holds for ordinary builds.
    (void)rssAfter;
#else
    EXPECT_LT(rssAfter - rssBefore, 10 * 1024) << "resident memory added by loading, KiB";
#endif
    // Address space too: a receive buffer reserved in advance would show here even untouched.
    EXPECT_LT(sizeAfter - sizeBefore, 256 * 1024) << "address space added by loading, KiB";
    EXPECT_EQ(dlclose(h), 0);
}

}  // namespace
