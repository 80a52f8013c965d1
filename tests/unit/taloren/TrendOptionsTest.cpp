// Trend options stored by firmware older than the resolution in minutes: such a record ends
// before sTimeResolution (offset 8), and its resolution class at offset 5 must survive the read.
#include <gtest/gtest.h>

#include <string>

#include "VKSetupmTalorenFuncOption.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

namespace {

struct OlderTrendCase {
    std::string name;
    Bytes stored;
    short int sMinutes;
    uint8_t eClass;
};

}  // namespace

TEST(TrendOptions, RecordWithoutMinutesKeepsItsClass)
{
    const OlderTrendCase cases[] = {
        {"8 bytes, class 4HOUR", Bytes::Record(8).U8(4, 1).U8(5, 2), 240, 2},
        {"8 bytes, class 1HOUR", Bytes::Record(8).U8(5, 1), 60, 1},
        {"8 bytes, class 10MIN", Bytes::Record(8).U8(5, 0), 10, 0},
        {"8 bytes, unknown class", Bytes::Record(8).U8(5, 7), 10, 0},
        {"6 bytes, class 4HOUR", Bytes::Record(6).U8(5, 2), 240, 2},
        {"size field only", Bytes::Record(4), 10, 0},
        {"minutes stored as 0, class 1HOUR", Bytes::Record(12).U8(5, 1), 60, 1},
        {"minutes stored, class ignored", Bytes::Record(12).U8(5, 2).U16(8, 30), 30, 0},
    };
    for (const OlderTrendCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer buf(c.stored);

        VK_FUNCOPTION_TREND trend;
        InitializeFuncOptionTrend(&trend);
        ASSERT_EQ(IRESULT_NOERROR, ReadFuncOptionTrend(&trend, buf.data(), buf.size()));
        EXPECT_EQ(c.sMinutes, trend.sTimeResolution);
        EXPECT_EQ(c.eClass, static_cast<uint8_t>(trend.eTimeResolution));
        EXPECT_FALSE(CheckFuncOptionTrend(&trend)) << "the converted record is already in range";

        // The same record as the trend member of a capture description's function option.
        const Bytes selected = Bytes(4).Append(c.stored).SealSize();
        ExactBuffer sel(selected);
        VK_FUNCOPTIONUNION u;
        ASSERT_EQ(IRESULT_NOERROR, ReadFuncOption(&u, sel.data(), sel.size(), 2));
        EXPECT_EQ(c.sMinutes, u.Generic.Trend.sTimeResolution);
        EXPECT_EQ(c.eClass, static_cast<uint8_t>(u.Generic.Trend.eTimeResolution));
    }
}

TEST(TrendOptions, OlderTrendInsideTheContainer)
{
    // Container of count 4: Online, Delay, an 8-byte trend record with class 4HOUR, then a
    // BERT record that must still be found right after the short trend record.
    const Bytes stored = Bytes(8)
                             .U8(7, 4)
                             .Append({Bytes::Record(8), Bytes::Record(12), Bytes::Record(8).U8(5, 2),
                                      Bytes::Record(16).U8(4, 2).U32(8, 77)})
                             .SealSize();
    ExactBuffer buf(stored);
    VK_FUNCOPTION fo;
    InitializeFuncOption(&fo);
    ASSERT_EQ(IRESULT_NOERROR, ReadFuncOption(&fo, buf.data(), buf.size()));
    EXPECT_EQ(240, fo.Trend.sTimeResolution);
    EXPECT_EQ(VK_TRENDTIMERESO_4HOUR, fo.Trend.eTimeResolution);
    EXPECT_EQ(77u, fo.Bert.ulTestTime);
    EXPECT_EQ(VK_BERTMODEEX_RUNTIME, fo.Bert.eModeEx);
}
