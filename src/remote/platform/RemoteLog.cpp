#include "remote/platform/RemoteLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "remote/platform/VKCriticalSection.h"

namespace {

// Tested without the lock by every writer (one load while logging is off), and again inside
// the lock before it is used, so a writer racing with Close never touches a closed stream.
std::atomic<std::FILE*> RemoteLog_File{nullptr};

// Statically initialised and never destroyed: a writer that saw the log open just before it
// was closed still finds a valid lock.
VK_CRITICAL_SECTION RemoteLog_CriticalSection = VK_CRITICAL_SECTION_INITIALIZER;

VK_DWORD RemoteLog_dwTickCountBase VK_GUARDED_BY(RemoteLog_CriticalSection) = 0;

constexpr std::size_t kLineBufferSize = 256;
constexpr std::size_t kBytesPerLine = 32;

VK_DWORD TickCountMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<VK_DWORD>(ms);
}

// The kernel's thread id, the one debuggers and ps show. Not cached: a forked child's thread
// would keep its parent's id.
unsigned long ThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

int FormatHeader(char* buf, std::size_t cb, const void* pObject, const char* pszMarker)
    VK_REQUIRES(RemoteLog_CriticalSection)
{
    return std::snprintf(
        buf, cb, "%010u:%016llX(%010lu) %s", static_cast<unsigned>(TickCountMs() - RemoteLog_dwTickCountBase),
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pObject)), ThreadId(), pszMarker);
}

// Writes the header for pObject; the caller holds the lock.
void WriteHeader(std::FILE* f, const void* pObject) VK_REQUIRES(RemoteLog_CriticalSection)
{
    char header[kLineBufferSize];
    const int n = FormatHeader(header, sizeof header, pObject, "");
    if (n > 0)
        std::fwrite(header, 1,
                    static_cast<std::size_t>(n) < sizeof header ? static_cast<std::size_t>(n) : sizeof header - 1, f);
}

void WriteFixedLine(std::FILE* f, const char* pszText) VK_REQUIRES(RemoteLog_CriticalSection)
{
    WriteHeader(f, nullptr);
    std::fputs(pszText, f);
    std::fflush(f);
}

void VPrintf(bool withHeader, const void* pObject, const char* pszFormat, va_list args)
{
    if (RemoteLog_File.load(std::memory_order_acquire) == nullptr)
        return;
    VKCriticalSectionLock lock(&RemoteLog_CriticalSection);
    std::FILE* f = RemoteLog_File.load(std::memory_order_relaxed);
    if (f == nullptr || pszFormat == nullptr)
        return;
    if (withHeader)
        WriteHeader(f, pObject);
    std::vfprintf(f, pszFormat, args);
    std::fflush(f);
}

}  // namespace

void RemoteLog_Open(const char* pszPath)
{
    if (pszPath == nullptr || *pszPath == '\0')
        return;
    std::FILE* f = std::fopen(pszPath, "we");
    if (f == nullptr)
        return;
    VKCriticalSectionLock lock(&RemoteLog_CriticalSection);
    std::FILE* old = RemoteLog_File.load(std::memory_order_relaxed);
    if (old != nullptr) {
        WriteFixedLine(old, "=======  LogEnd  =======\n");
        std::fclose(old);
    }
    RemoteLog_dwTickCountBase = TickCountMs();
    RemoteLog_File.store(f, std::memory_order_release);
    WriteFixedLine(f, "======= LogStart =======\n");
}

void RemoteLog_Close(void)
{
    if (RemoteLog_File.load(std::memory_order_acquire) == nullptr)
        return;
    VKCriticalSectionLock lock(&RemoteLog_CriticalSection);
    std::FILE* f = RemoteLog_File.load(std::memory_order_relaxed);
    if (f == nullptr)
        return;
    WriteFixedLine(f, "=======  LogEnd  =======\n");
    RemoteLog_File.store(nullptr, std::memory_order_release);
    std::fclose(f);
}

VK_BOOL RemoteLog_IsOpen(void) { return RemoteLog_File.load(std::memory_order_acquire) != nullptr; }

void RemoteLog_Printf(const void* pObject, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VPrintf(true, pObject, pszFormat, args);
    va_end(args);
}

void RemoteLog_PrintfRaw(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    VPrintf(false, nullptr, pszFormat, args);
    va_end(args);
}

void RemoteLog_Dump(const void* pObject, const char* pszMarker, const void* pBytes, size_t cbBytes)
{
    if (RemoteLog_File.load(std::memory_order_acquire) == nullptr || pBytes == nullptr || cbBytes == 0)
        return;

    // Inside the lock: the header reads the time base that an Open may be resetting.
    VKCriticalSectionLock lock(&RemoteLog_CriticalSection);
    std::FILE* f = RemoteLog_File.load(std::memory_order_relaxed);
    if (f == nullptr)
        return;

    // The header and marker live in their own buffer, so a long marker can never push the
    // bytes of a line past the end of the line buffer.
    char header[kLineBufferSize];
    const int n = FormatHeader(header, sizeof header, pObject, pszMarker != nullptr ? pszMarker : "");
    const std::size_t cbHeader = (n > 0 && n < static_cast<int>(kLineBufferSize) - 1) ? static_cast<std::size_t>(n) : 0;

    static const char kHex[] = "0123456789ABCDEF";
    const VK_BYTE* p = static_cast<const VK_BYTE*>(pBytes);

    char line[kLineBufferSize];
    static_assert(kBytesPerLine * 3 + 1 <= sizeof line, "one dump line fits its buffer");
    bool first = true;
    for (std::size_t offset = 0; offset < cbBytes; offset += kBytesPerLine) {
        const std::size_t count = (cbBytes - offset < kBytesPerLine) ? cbBytes - offset : kBytesPerLine;
        std::size_t len = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const VK_BYTE b = p[offset + i];
            line[len++] = ' ';
            line[len++] = kHex[b >> 4];
            line[len++] = kHex[b & 0x0F];
        }
        line[len++] = '\n';

        bool ok;
        if (first)
            ok = std::fwrite(header, 1, cbHeader, f) == cbHeader;
        else
            ok = std::fprintf(f, "%*s", static_cast<int>(cbHeader), "") == static_cast<int>(cbHeader);
        first = false;
        if (!ok || std::fwrite(line, 1, len, f) != len)
            break;
    }
    std::fflush(f);
}

const char* RemoteLog_ConnectionStateText(int state)
{
    static const char* const kTexts[] = {"NOCONNECT",   "CONNECTED",     "CONNECTING",  "DISCONNECTING",
                                         "RESOLVENAME", "CONFIGURATION", "CONNECTHOST", "SHUTDOWN"};
    if (state < 0 || state >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return "Unknown";
    return kTexts[state];
}
