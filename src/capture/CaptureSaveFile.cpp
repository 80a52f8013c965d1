#include "capture/CaptureSaveFile.h"

#include <cstdint>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture/CaptureDataFile.h"

namespace {

using namespace VKCAPTURE;

/* Writer state, one capture file per process. g_lock orders Save against CloseSaveFile. */
std::mutex g_lock;
int g_fd = -1;               /* the open capture file, -1 when none */
DWORD g_savesize = 0;        /* record bytes written whole so far */
DWORD g_savesizemax = 0;     /* limit of record bytes */
bool g_limitReached = false; /* blocks after the limit are dropped */
int g_error = 0;             /* errno of the first failed write; saving has stopped */
RecordCarry<4> g_carry;
std::vector<BYTE> g_records; /* one block widened to stored records */

SaveFileHooks g_hooks = {nullptr, nullptr};

/* Automatic-stop threads still running. A plain atomic, which needs no destruction: a detached
 * thread may still be ending while the process exits or the library is unloaded, and objects
 * allocated to outlive that would be lost at every unload. */
std::atomic<int> g_stopThreads{0};

/* Writes all cb bytes at offset qw; false (errno kept) when the file refused some, with
 * *pcbDone the bytes that were written before. */
bool WriteAllAt(int fd, const BYTE* p, size_t cb, off_t qw, size_t* pcbDone = nullptr)
{
    size_t done = 0;
    while (cb != 0) {
        const ssize_t n = pwrite(fd, p, cb, qw);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            if (pcbDone != nullptr)
                *pcbDone = done;
            return false;
        }
        done += static_cast<size_t>(n);
        p += n;
        cb -= static_cast<size_t>(n);
        qw += n;
    }
    return true;
}

void PutDWord(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

/* Everything up to the first record, as the file holds it while recording. */
void BuildHead(BYTE* head)
{
    std::memset(head, 0, kOffsetRecords);
    std::memcpy(head, kIdentifier, kIdentifierSize);
    PutDWord(head + kOffsetDescription, FILESECTIONID_DUMMY);
    PutDWord(head + kOffsetDescription + 4, kDescriptionBodySize);
    PutDWord(head + kOffsetMonHeader, FILESECTIONID_MONDATA);
    PutDWord(head + kOffsetMonSize, kOpenEndedSize);
}

/* Writes the capture description (when one of the layout's size could be had) and the record
 * count, then closes. Called with g_lock held. Failures here are not reported. */
void CompleteLocked(const BYTE* pDescription, DWORD cbDescription)
{
    if (g_fd < 0)
        return;
    if (pDescription != nullptr && cbDescription >= kSectionHeaderSize &&
        ReadPackedDWord(pDescription) == FILESECTIONID_DATAINFO && cbDescription <= kDescriptionSectionSize) {
        /* A shorter description is written with its body zero-padded to the layout's size, so the
         * records still start where the layout puts them. */
        BYTE section[kDescriptionSectionSize] = {};
        std::memcpy(section, pDescription, cbDescription);
        PutDWord(section + 4, kDescriptionBodySize);
        (void)WriteAllAt(g_fd, section, sizeof section, kOffsetDescription);
    }
    BYTE mon[kSectionHeaderSize];
    PutDWord(mon, FILESECTIONID_MONDATA);
    PutDWord(mon + 4, g_savesize);
    (void)WriteAllAt(g_fd, mon, sizeof mon, kOffsetMonHeader);
    close(g_fd);
    g_fd = -1;
    g_carry.Reset();
}

void StartAutoStop()
{
    ++g_stopThreads;
    pthread_t t;
    if (pthread_create(&t, nullptr, WaitStopThread, nullptr) == 0) {
        /* Nothing waits for it: it ends by itself once the measurement stopped. */
        pthread_detach(t);
    } else {
        --g_stopThreads;
    }
}

}  // namespace

namespace VKCAPTURE {

void SetSaveFileHooks(const SaveFileHooks& hooks)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_hooks = hooks;
}

bool WaitAutoStopIdle(int iTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (g_stopThreads.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace VKCAPTURE

BOOL CreateSaveFile(char* sFilename, int iSize)
{
    if (sFilename == nullptr || iSize <= 0)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    /* One capture file per process: one left open is completed as it stands. */
    CompleteLocked(nullptr, 0);
    const int fd = open(sFilename, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return FALSE;
    BYTE head[kOffsetRecords];
    BuildHead(head);
    if (!WriteAllAt(fd, head, sizeof head, 0)) {
        /* Only a regular file we just wrote is removed; never a device or anything else. */
        struct stat st;
        const bool fRegular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        if (fRegular)
            unlink(sFilename);
        return FALSE;
    }
    g_fd = fd;
    g_savesize = 0;
    g_savesizemax = static_cast<DWORD>(iSize);
    g_limitReached = false;
    g_error = 0;
    g_carry.Reset();
    return TRUE;
}

int FileWrite(BYTE* pBuffer, DWORD dwCount)
{
    if (g_fd < 0 || g_error != 0)
        return 1;
    if (g_limitReached || g_savesize >= g_savesizemax)
        return 0;
    if (pBuffer == nullptr || dwCount == 0)
        return 0;
    /* Records still allowed: the one that crosses the limit is written whole. */
    const size_t nAllowed = static_cast<size_t>((uint64_t{g_savesizemax - g_savesize} + 3) / 4);
    size_t cbOut = 0;
    bool fFull = false;
    const BYTE* pOut = pBuffer;
    /* A block of 4-byte records only (the common case) is written straight from the caller. */
    const size_t cbRun = g_carry.Pending() == 0 ? StoredRunLength(pBuffer, dwCount, nAllowed) : 0;
    if (cbRun == dwCount || cbRun / 4 == nAllowed) {
        cbOut = cbRun;
        fFull = cbRun / 4 == nAllowed;
    } else {
        /* A 2-byte record widens to 4 bytes, and a carried record may complete first. */
        const uint64_t cbMax = 2 * uint64_t{dwCount} + 4;  // past a 32-bit size_t for huge blocks
        if (cbMax > g_records.max_size()) {
            g_error = ENOMEM;
            return 1;
        }
        if (g_records.size() < cbMax) {
            try {
                g_records.resize(static_cast<size_t>(cbMax));
            } catch (const std::bad_alloc&) {
                g_error = ENOMEM;
                return 1;
            }
        }
        pOut = g_records.data();
        g_carry.Feed(pBuffer, dwCount, RawRecordLength, [&](const BYTE* p, size_t n) {
            const size_t nLeft = nAllowed - cbOut / 4;
            size_t used = 0;
            cbOut += WidenToStored(g_records.data() + cbOut, nLeft, p, n, &used);
            if (cbOut / 4 >= nAllowed) {
                fFull = true;
                return n; /* the rest of the block is dropped */
            }
            return used;
        });
    }
    if (cbOut != 0) {
        const off_t at = static_cast<off_t>(kOffsetRecords) + g_savesize;
        size_t cbDone = 0;
        if (!WriteAllAt(g_fd, pOut, cbOut, at, &cbDone)) {
            g_error = errno != 0 ? errno : EIO;
            /* Keep only the records written whole, so the file stays readable. */
            g_savesize += static_cast<DWORD>(cbDone / 4 * 4);
            while (ftruncate(g_fd, static_cast<off_t>(kOffsetRecords) + g_savesize) != 0 && errno == EINTR) {}
            g_carry.Reset();
            return 1;
        }
        g_savesize += static_cast<DWORD>(cbOut);
    }
    if (fFull || g_savesize >= g_savesizemax) {
        g_limitReached = true;
        g_carry.Reset();
        return 2;
    }
    return 0;
}

int Save(BYTE* pBuffer, DWORD dwCount)
{
    int r;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_fd < 0 || g_limitReached || g_error != 0)
            return 0;
        r = FileWrite(pBuffer, dwCount);
    }
    if (r == 1)
        return -1;
    if (r == 2) {
        StartAutoStop();
        return 1;
    }
    return 0;
}

void CloseSaveFile()
{
    bool (*fetch)(BYTE*, DWORD, DWORD*) = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_fd < 0)
            return;
        fetch = g_hooks.FetchDescription;
    }
    /* The description is fetched without the lock: it is a request to the analyzer, and blocks
     * that arrive meanwhile must not wait for it. */
    BYTE description[kDescriptionSectionSize];
    DWORD cb = 0;
    const bool fHave = fetch != nullptr && fetch(description, sizeof description, &cb);
    std::lock_guard<std::mutex> guard(g_lock);
    CompleteLocked(fHave ? description : nullptr, fHave ? cb : 0);
}

void* WaitStopThread(void* arg)
{
    (void)arg;
    bool (*stop)() = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        stop = g_hooks.StopMeasure;
    }
    for (int i = 0; i < 10 && stop != nullptr; ++i) {
        if (stop())
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500000));
    }
    --g_stopThreads;
    return nullptr;
}

int SaveFileError()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_error;
}
