/*
 * Checks the conversion of Unix seconds to date text, including dates before 1970, years beyond
 * the int range and values that give "<error>". It also checks how the text is cut when the buffer
 * is small. DaysFromEpoch computes far dates independently of the C library.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "remote/platform/VKTimeText.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(std::int64_t y, int m, int d)
{
    auto leap = [](std::int64_t yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0; };
    auto leapsBefore = [](std::int64_t yr) {  // leap years in [1, yr)
        const std::int64_t p = yr - 1;
        return p / 4 - p / 100 + p / 400;
    };
    // For 2000-02-29: 30 * 365 + 7 leap days + 31 + 28 = 11016 days, and times 86400 this is the
    // 951782400 tested below.
    std::int64_t days = (y - 1970) * 365 + (leapsBefore(y) - leapsBefore(1970));
    static const int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    days += kCum[m - 1] + (m > 2 && leap(y) ? 1 : 0) + (d - 1);
    return days;
}

TEST(UnixTimeToText, Conversions)
{
    const struct {
        std::int64_t t;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {951782400, "2000-02-29 00:00:00"},
        {951868799, "2000-02-29 23:59:59"},
        {1700000000, "2023-11-14 22:13:20"},
        {4102444799, "2099-12-31 23:59:59"},
        {DaysFromEpoch(9999, 12, 31) * 86400 + 86399, "9999-12-31 23:59:59"},
        // tm_year + 1900 no longer fits an int here.
        {DaysFromEpoch(2147483648LL, 1, 1) * 86400 + 3661, "2147483648-01-01 01:01:01"},
        {INT64_MAX, "<error>"},
        {INT64_MIN, "<error>"},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        const int n = UnixTimeToText(buf, sizeof buf, c.t);
        EXPECT_STREQ(buf, c.text) << "t=" << c.t;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << "t=" << c.t;
    }
}

TEST(UnixTimeToText, CutsLikeSnprintf)
{
    const struct {
        std::size_t size;
        const char* text;
    } cases[] = {{1, ""}, {5, "1970"}, {19, "1970-01-01 00:00:0"}, {20, "1970-01-01 00:00:00"}};
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, 'x', sizeof buf);
        // The return value is the full length, 19, whatever the buffer size, and a size of 20 is
        // the first to hold text and terminator.
        EXPECT_EQ(UnixTimeToText(buf, c.size, 0), 19);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.size], 'x') << "wrote past a buffer of " << c.size;
    }
    char untouched = 'x';
    EXPECT_EQ(UnixTimeToText(&untouched, 0, 0), 19);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(UnixTimeToText(nullptr, 16, 0), 19);
    char small[4];
    // The error text follows the same rule: length 7 is returned while three characters and the
    // terminator are stored.
    EXPECT_EQ(UnixTimeToText(small, sizeof small, INT64_MAX), 7);
    EXPECT_STREQ(small, "<er");
}

}  // namespace
