/*
 * Checks three conversions to VK_RESULT: from errno numbers, from URB statuses and from reject
 * payloads. The errno expectations come from three groups: single pairs, one consecutive run of
 * socket errors, and numbers that keep their own value. The first test also proves that these
 * groups cover 1 to 129 with no gap or duplicate. Edge values and the other two conversions are
 * compared with small literal tables, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "remote/platform/VKErrors.h"

namespace {

struct Expect {
    int e;
    std::uint32_t result;
};

std::vector<Expect> ExpectedErrnoTable()
{
    // The pairs are sorted by result, not by errno, because several numbers can share one result:
    // 2, 6 and 19 all give 0x80070002.
    std::vector<Expect> t = {
        {14, 0x80004003u},  {34, 0x8002000Au},  {2, 0x80070002u},   {6, 0x80070002u},   {19, 0x80070002u},
        {20, 0x80070003u},  {23, 0x80070004u},  {24, 0x80070004u},  {1, 0x80070005u},   {13, 0x80070005u},
        {79, 0x80070005u},  {3, 0x80070006u},   {9, 0x80070006u},   {43, 0x80070006u},  {8, 0x8007000Bu},
        {81, 0x8007000Bu},  {21, 0x8007000Cu},  {77, 0x8007000Cu},  {12, 0x8007000Eu},  {18, 0x80070011u},
        {30, 0x80070013u},  {15, 0x80070016u},  {25, 0x80070016u},  {29, 0x80070016u},  {7, 0x80070018u},
        {26, 0x80070020u},  {38, 0x80070032u},  {17, 0x80070050u},  {22, 0x80070057u},  {33, 0x80070057u},
        {75, 0x8007006Fu},  {27, 0x80070070u},  {28, 0x80070070u},  {36, 0x8007007Bu},  {39, 0x80070091u},
        {37, 0x800700A7u},  {16, 0x800700AAu},  {82, 0x800700D6u},  {32, 0x800700E9u},  {62, 0x80070102u},
        {115, 0x800703E4u}, {11, 0x800703E5u},  {5, 0x8007045Du},   {35, 0x8007046Bu},  {31, 0x80070476u},
        {80, 0x80070482u},  {125, 0x800704C7u}, {122, 0x8007050Fu}, {124, 0x800710CCu}, {123, 0x800710DEu},
        {76, 0x80072553u},  {4, 0x80072714u},   {110, 0x8007274Cu}, {111, 0x8007274Du}, {40, 0x8007274Eu},
        {112, 0x80072750u}, {113, 0x80072751u}, {87, 0x80072754u},  {116, 0x80072756u}, {66, 0x80072757u},
    };
    // Socket errors, one for one: ENOTSOCK 88 is 0x80072736 ... ESHUTDOWN 108 is 0x8007274A.
    for (int e = 88; e <= 108; ++e)
        t.push_back({e, 0x80072736u + static_cast<std::uint32_t>(e - 88)});
    // Numbers without a counterpart keep their number.
    std::vector<int> unmapped = {10, 41, 42, 78, 109, 114};
    // The runs leave out numbers that have a pair above: 62 and 66 are mapped, so one run stops at
    // 61 and the next covers 63 to 65.
    for (int e = 44; e <= 61; ++e)
        unmapped.push_back(e);
    for (int e = 63; e <= 65; ++e)
        unmapped.push_back(e);
    for (int e = 67; e <= 74; ++e)
        unmapped.push_back(e);
    for (int e = 83; e <= 86; ++e)
        unmapped.push_back(e);
    for (int e = 117; e <= 121; ++e)
        unmapped.push_back(e);
    for (int e = 126; e <= 129; ++e)
        unmapped.push_back(e);
    // The high half 0xA007 occurs in none of the groups above and the low half is the errno
    // itself, so 10 becomes 0xA007000A.
    for (int e : unmapped)
        t.push_back({e, 0xA0070000u + static_cast<std::uint32_t>(e)});
    return t;
}

TEST(ResultFromErrNo, EveryNumberFrom1To129)
{
    const std::vector<Expect> table = ExpectedErrnoTable();
    std::set<int> seen;
    for (const Expect& x : table) {
        // insert returns false for a number already in the set, which exposes an errno placed in
        // two groups.
        EXPECT_TRUE(seen.insert(x.e).second) << "errno " << x.e << " listed twice";
        EXPECT_EQ(static_cast<std::uint32_t>(VKResultFromErrNo(x.e)), x.result) << "errno " << x.e;
    }
    // With duplicates excluded, the groups must add up: 60 single pairs, 21 socket errors and 48
    // unmapped numbers make 129.
    for (int e = 1; e <= 129; ++e)
        EXPECT_EQ(seen.count(e), 1u) << "errno " << e << " missing from the expectations";
}

TEST(ResultFromErrNo, ZeroRangesAndOutOfRange)
{
    // 65535 is the largest number that fits the low 16 bits and gives 0xA007FFFF. From 65536 on,
    // and for negative input, the result is the general 0x80004005.
    const struct {
        std::int32_t e;
        std::uint32_t result;
    } cases[] = {
        {0, 0x00000000u},     {130, 0xA0070082u}, {131, 0xA0070083u},     {1000, 0xA00703E8u},    {65535, 0xA007FFFFu},
        {65536, 0x80004005u}, {-1, 0x80004005u},  {INT_MIN, 0x80004005u}, {INT_MAX, 0x80004005u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(VKResultFromErrNo(c.e)), c.result) << "errno " << c.e;
    EXPECT_EQ(VKResultFromErrNo(11), VK_RESULT_PENDING);
}

TEST(ResultFromUrbStatus, Table)
{
    // The sign matters: -19 means a removed device, while 19 is just a failure. -121 counts as
    // success, like 0.
    const struct {
        std::int32_t status;
        VK_RESULT result;
    } cases[] = {
        {0, VK_RESULT_NOERROR},          {-121, VK_RESULT_NOERROR}, {-19, VK_RESULT_DEVICEREMOVED},
        {-108, VK_RESULT_DEVICEREMOVED}, {-2, VK_RESULT_CANCELLED}, {-104, VK_RESULT_CANCELLED},
        {-32, VK_RESULT_IOERROR},        {-62, VK_RESULT_IOERROR},  {-63, VK_RESULT_IOERROR},
        {-70, VK_RESULT_IOERROR},        {-71, VK_RESULT_IOERROR},  {-75, VK_RESULT_IOERROR},
        {-84, VK_RESULT_IOERROR},        {-1, VK_RESULT_FAILED},    {-5, VK_RESULT_FAILED},
        {121, VK_RESULT_FAILED},         {19, VK_RESULT_FAILED},    {1, VK_RESULT_FAILED},
        {INT_MIN, VK_RESULT_FAILED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VKResultFromUrbStatus(c.status), c.result) << "status " << c.status;
}

TEST(ResultFromRejectReason, Table)
{
    // The reason starts at the third byte, so shorter payloads carry none and give the general
    // failure. From four bytes on it is little-endian, so 5, 0 is still 5, and a fifth byte
    // changes nothing.
    const struct {
        std::vector<VK_BYTE> payload;
        VK_RESULT result;
    } cases[] = {
        {{}, VK_RESULT_REMOTEFAILED},
        {{0x11}, VK_RESULT_REMOTEFAILED},
        {{0x11, '6'}, VK_RESULT_REMOTEFAILED},
        {{0x11, '6', 2}, VK_RESULT_UNSUPPORTEDREMOTE},
        {{0x11, '6', 3}, VK_RESULT_REMOTEBUSY},
        {{0x11, '6', 5}, VK_RESULT_BUFFERPROTECTED},
        {{0x11, '6', 1}, VK_RESULT_REMOTEFAILED},
        {{0x11, '6', 4}, VK_RESULT_REMOTEFAILED},
        {{0x11, '6', 5, 0}, VK_RESULT_BUFFERPROTECTED},
        {{0x11, '6', 2, 0, 0xFF}, VK_RESULT_UNSUPPORTEDREMOTE},
        // With four bytes the reason is 16 bits wide: 0x0105 and 0x0203 are not 5 and 3.
        {{0x11, '6', 5, 1}, VK_RESULT_REMOTEFAILED},
        {{0x11, '6', 3, 2}, VK_RESULT_REMOTEFAILED},
    };
    for (const auto& c : cases) {
        // Each payload sits in a buffer of exactly its size, so a read past it shows under ASan.
        std::vector<VK_BYTE> exact(c.payload);
        EXPECT_EQ(VKResultFromRejectReason(exact.empty() ? nullptr : exact.data(), static_cast<VK_DWORD>(exact.size())),
                  c.result)
            << "payload size " << exact.size();
    }
    // A null pointer must give the general failure even when the length claims four bytes.
    EXPECT_EQ(VKResultFromRejectReason(nullptr, 4), VK_RESULT_REMOTEFAILED);
}

}  // namespace
