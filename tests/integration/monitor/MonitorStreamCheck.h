// What the application should receive from the simulator's record stream, written here from the
// record pattern and the record formats, not from the library's converters: a checker fed with
// the converted records of each callback, and the records a capture data file stores.
#ifndef MONITOR_STREAM_CHECK_H
#define MONITOR_STREAM_CHECK_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace monitor_it {

// The VK_MONDATA_FORMAT_2 record of stream record i, or false for a record the format drops.
inline bool Format2Of(std::uint64_t i, std::uint8_t r[4])
{
    const auto b0 = static_cast<std::uint8_t>(i), b1 = static_cast<std::uint8_t>(i >> 8),
               b2 = static_cast<std::uint8_t>(i >> 16);
    auto set = [r](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        r[0] = a;
        r[1] = b;
        r[2] = c;
        r[3] = d;
        return true;
    };
    switch (i % 8) {
    case 0:
        return set(0xC0, 0x00, b0, b1);  // both characters
    case 1:
        return set(0x80, 0x00, b0, 0x00);  // sent character
    case 2:
        return set(0x40, 0x00, 0x00, b0);  // received character
    case 3:
        return set(0x03, b2, b1, b0);  // idle time, high byte first
    case 4:
        return set((i & 8) != 0 ? 0x02 : 0x01, b2 & 0x7F, b1, b0);  // time stamp
    case 5:
        return set(0x04, b1, b0, 0x00);  // control-line change
    case 6:
        return set(0x80, 0x01, b0, 0x00);  // sent character with a parity error, RD absent
    default:
        return false;  // an event kind no format shows
    }
}

// The VK_MONDATA_FORMAT_1 record of stream record i, or false.
inline bool Format1Of(std::uint64_t i, std::uint8_t r[4])
{
    const auto b0 = static_cast<std::uint8_t>(i), b1 = static_cast<std::uint8_t>(i >> 8);
    auto set = [r](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        r[0] = a;
        r[1] = b;
        r[2] = c;
        r[3] = d;
        return true;
    };
    switch (i % 8) {
    case 0:
        return set(0x80, 0x80, b0, b1);
    case 1:
    case 6:
        return set(0x80, 0x00, b0, 0x00);
    case 2:
        return set(0x00, 0x80, 0x00, b0);
    default:
        return false;
    }
}

// The 4-byte record a capture data file stores for stream record i.
inline void StoredOf(std::uint64_t i, std::uint8_t r[4])
{
    const auto b0 = static_cast<std::uint8_t>(i), b1 = static_cast<std::uint8_t>(i >> 8),
               b2 = static_cast<std::uint8_t>(i >> 16);
    const std::uint8_t t[8][4] = {
        {0x21, b0, 0x22, b1},
        {0x25, b0, 0x00, 0x00},
        {0x20, 0x00, 0x05, b0},
        {0x00, b0, b1, b2},
        {0x04, static_cast<std::uint8_t>((b2 & 0x7F) | ((i & 8) != 0 ? 0x80 : 0)), b1, b0},
        {0x10, b1, static_cast<std::uint8_t>(b0 << 4), static_cast<std::uint8_t>(b0 >> 4)},
        {0x39, b0, 0x20, 0x55},
        {0x01, b0, b1, b2},
    };
    std::memcpy(r, t[i % 8], 4);
}

// Compares every delivered record with the next expected one; counts calls and records. Runs on
// the library's callback thread; the test thread reads the atomics.
struct StreamChecker {
    bool (*expected)(std::uint64_t, std::uint8_t*) = Format2Of;
    std::uint64_t next = 0;  // callback thread
    std::atomic<std::uint64_t> records{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint64_t> firstMismatch{~0ull};
    std::atomic<bool> partial{false};

    void Reset(bool (*fn)(std::uint64_t, std::uint8_t*))
    {
        expected = fn;
        next = 0;
        records = 0;
        calls = 0;
        mismatches = 0;
        firstMismatch = ~0ull;
        partial = false;
    }
    void Feed(const void* p, std::int32_t size)
    {
        ++calls;
        if (size % 4 != 0)
            partial = true;
        const auto* b = static_cast<const std::uint8_t*>(p);
        for (std::int32_t at = 0; at + 4 <= size; at += 4) {
            std::uint8_t want[4];
            while (!expected(next, want))
                ++next;
            if (std::memcmp(want, b + at, 4) != 0) {
                if (mismatches++ == 0)
                    firstMismatch = next;
            }
            ++next;
            ++records;
        }
    }
    // Records of the format among the first n stream records.
    std::uint64_t ExpectedCount(std::uint64_t n) const
    {
        std::uint64_t k = 0;
        std::uint8_t r[4];
        for (std::uint64_t i = 0; i < 8 && i < n; ++i)
            k += expected(i, r) ? (n - i + 7) / 8 : 0;
        return k;
    }
};

}  // namespace monitor_it

#endif
