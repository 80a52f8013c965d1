// Waveform descriptions ("DWI2" digital, "AWDI" analog) stored with captured waveforms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"
#include "TablesBytes.h"

using namespace TALOREN;
using tables_test::Bytes;
using tables_test::ExactBuffer;

namespace {

#if !VKPC_LEGACY_LAYOUT

// A digital description: 36-byte setting, trigger position 1234, interface PROBE.
Bytes DigitalInfo()
{
    // Offsets count from the start of the record, so the 36-byte setting that begins at 4 ends at
    // 40, where the trigger position starts; the interface byte follows at 44.
    Bytes b(48, 0);
    b.U32(0, 48);
    b.U32(4, 36).U8(8, 1).U8(9, 15).U8(10, 2).U8(11, 1).U16(12, 0x00FF).U16(14, 0x0012).U8(16, 0).U8(17, 11);
    // Pass count and trigger number lie in the last four bytes of the setting, from its own offset
    // 32 on. A 32-byte setting therefore lacks them.
    b.U16(36, 42).U8(38, 1).U8(39, 7);
    b.U32(40, 1234).U8(44, 5).U8(45, 0x33);
    return b;
}

// An analog description: 20-byte setting, trigger position -77, interface V24, calibration
// {12, -5, 1000} and {12, 6, -2000}, zero position 99 (never read).
Bytes AnalogInfo()
{
    Bytes b(60, 0);
    b.U32(0, 60);
    b.U32(4, 20).U8(8, 1).U8(9, 1).U8(11, 3).U8(12, 1).U8(13, 1).U16(14, static_cast<uint16_t>(-80)).U8(16, 2);
    b.U8(17, 1).U16(18, 0).U8(20, 1).U8(21, 6);
    b.U32(24, static_cast<uint32_t>(-77)).U8(28, 3);
    b.U32(32, 12).U32(36, static_cast<uint32_t>(-5)).U32(40, 1000);
    b.U32(44, 12).U32(48, 6).U32(52, static_cast<uint32_t>(-2000));
    b.U32(56, 99);
    return b;
}

TEST(DWaveInfo, ReadsHandBuiltDescription)
{
    const Bytes b = DigitalInfo();
    ExactBuffer buf(b);
    VK_DWAVEMONDATAINFO d;
    // Filling the result with junk first exposes a checked field that the reader leaves unwritten,
    // since 0xA5 bytes match none of the expected values.
    std::memset(&d, 0xA5, sizeof(d));
    ASSERT_EQ(ReadDWaveInfo(&d, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(d.dwSize, 48u);
    EXPECT_EQ(d.Setup.dwSize, 36u);
    EXPECT_EQ(d.Setup.fEnable, 1);
    EXPECT_EQ(d.Setup.eClock, 15);
    EXPECT_EQ(d.Setup.mwWordTrgPattern.wMask, 0x00FF);
    EXPECT_EQ(d.Setup.mwWordTrgPattern.wPattern, 0x0012);
    EXPECT_EQ(d.Setup.eEdgeTrgLine, 11);
    EXPECT_EQ(d.Setup.sPassCount, 42);
    EXPECT_EQ(d.Setup.eTriggerNo, 7);
    EXPECT_EQ(d.lTriggerPosition, 1234);
    EXPECT_EQ(d.eInterface, VK_INTERFACE_PROBE);
}

// The stored setting size decides where the trigger position is looked for, at 4 plus that size.
// Missing trailing fields take defaults, while sizes that contradict each other are refused with
// IRESULT_INVALIDDATA.
TEST(DWaveInfo, ShorterAndLongerStoredForms)
{
    struct Case {
        const char* name;
        Bytes bytes;
        IRESULT expected;
        LONG trigger;
        int iface;
        int passCount;
    };
    std::vector<Case> cases;
    {
        Bytes b = DigitalInfo();
        b.resize(40);
        // The size field must shrink with the bytes: left at 48 over 40 bytes, the record would be
        // refused like the last row.
        b.U32(0, 40);
        cases.push_back({"setting only", b, IRESULT_NOERROR, -1, VK_INTERFACE_UNKNOWN, 42});
    }
    {
        Bytes b = DigitalInfo();
        b.resize(44);
        b.U32(0, 44);
        cases.push_back({"trigger position without interface", b, IRESULT_NOERROR, 1234, VK_INTERFACE_UNKNOWN, 42});
    }
    {
        // An older setting of 32 bytes: the trigger position follows it directly.
        Bytes b(44, 0);
        // The setting ends at 4 + 32 = 36, so 555 is the trigger position, although a 36-byte
        // setting has its pass count there. The pass count is absent and reads as 0.
        b.U32(0, 44).U32(4, 32).U8(8, 1).U32(36, 555).U8(40, 3);
        cases.push_back({"older 32-byte setting", b, IRESULT_NOERROR, 555, VK_INTERFACE_V24, 0});
    }
    {
        // A newer setting of 40 bytes: its 4 extra bytes are skipped.
        Bytes b(52, 0);
        // The setting runs to 4 + 40 = 44. The 0xFFFF at 40 is part of its surplus and would turn
        // up as the trigger position if the reader assumed 36 bytes.
        b.U32(0, 52).U32(4, 40).U16(36, 9).U32(40, 0xFFFF).U32(44, 77).U8(48, 9);
        cases.push_back({"newer 40-byte setting", b, IRESULT_NOERROR, 77, VK_INTERFACE_I2C, 9});
    }
    {
        Bytes b = DigitalInfo();
        // Two bytes after the size field cannot hold the setting's own size field, so no setting
        // is read and the checked fields are defaults, without an error.
        b.resize(6);
        b.U32(0, 6);
        cases.push_back({"size field and two bytes", b, IRESULT_NOERROR, -1, VK_INTERFACE_UNKNOWN, 0});
    }
    {
        Bytes b = DigitalInfo();
        b.U32(4, 45);
        cases.push_back({"setting beyond the record", b, IRESULT_INVALIDDATA, 0, 0, 0});
    }
    {
        Bytes b = DigitalInfo();
        b.U32(4, 3);
        cases.push_back({"setting smaller than its size field", b, IRESULT_INVALIDDATA, 0, 0, 0});
    }
    {
        Bytes b = DigitalInfo();
        b.U32(0, 49);
        cases.push_back({"record beyond the buffer", b, IRESULT_INVALIDDATA, 0, 0, 0});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer buf(c.bytes);
        VK_DWAVEMONDATAINFO d;
        ASSERT_EQ(ReadDWaveInfo(&d, buf.data(), buf.size()), c.expected);
        if (c.expected != IRESULT_NOERROR)
            continue;
        // Sizes in the result are those of the current structure, even when a 32-byte or 40-byte
        // setting was stored.
        EXPECT_EQ(d.dwSize, 48u);
        EXPECT_EQ(d.lTriggerPosition, c.trigger);
        EXPECT_EQ(d.eInterface, c.iface);
        EXPECT_EQ(d.Setup.sPassCount, c.passCount);
        EXPECT_EQ(d.Setup.dwSize, 36u);
    }
}

TEST(AWaveInfo, ReadsHandBuiltDescription)
{
    const Bytes b = AnalogInfo();
    ExactBuffer buf(b);
    VK_AWAVEMONDATAINFO a;
    ASSERT_EQ(ReadAWaveInfo(&a, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(a.Setup.eRange, 1);
    EXPECT_EQ(a.Setup.eClock, 3);
    EXPECT_EQ(a.Setup.sTrgLevel, -80);
    EXPECT_EQ(a.Setup.eTriggerNo, 6);
    EXPECT_EQ(a.lTriggerPosition, -77);
    EXPECT_EQ(a.eInterface, VK_INTERFACE_V24);
    EXPECT_EQ(a.CalibData[0].lOffsetFirst, -5);
    EXPECT_EQ(a.CalibData[0].lOffsetLatter, 1000);
    EXPECT_EQ(a.CalibData[1].lOffsetFirst, 6);
    EXPECT_EQ(a.CalibData[1].lOffsetLatter, -2000);
    EXPECT_EQ(a.lZeroPosition, 0) << "the zero position is never read";
}

// Calibration records are walked by their own size fields, starting at offset 32. An entry without
// a record, or a value its record is too short to hold, keeps its default.
TEST(AWaveInfo, CalibrationRecordsAreOptionalChildren)
{
    struct Case {
        const char* name;
        size_t end;  // stored record size
        std::vector<std::pair<size_t, uint32_t>> patch;
        IRESULT expected;
        std::vector<LONG> calib;  // first/latter of both entries
    };
    const LONG d = VK_AWAVECALIB_OFFSETLATTER_DEFAULT;
    // In the misaligned row the first record shrinks to 8 bytes, so it holds -5 but no latter
    // offset, and the second starts at 32 + 8 = 40. That one takes the 12 at 44 and the 6 at 48 as
    // its offsets and ends at 52. A size of 17 at 44 reaches 61 in a 60-byte description, and a
    // size of 0 would not move the walk forward.
    const std::vector<Case> cases = {
        {"no calibration records", 32, {}, IRESULT_NOERROR, {0, d, 0, d}},
        {"three bytes where a calibration record would begin", 35, {}, IRESULT_NOERROR, {0, d, 0, d}},
        {"one calibration record", 44, {}, IRESULT_NOERROR, {-5, 1000, 0, d}},
        {"shorter and misaligned calibration records", 52, {{32, 8}, {40, 12}}, IRESULT_NOERROR, {-5, d, 12, 6}},
        {"calibration record beyond the description", 60, {{44, 17}}, IRESULT_INVALIDDATA, {}},
        {"calibration record of size 0", 60, {{32, 0}}, IRESULT_INVALIDDATA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = AnalogInfo();
        b.resize(c.end);
        b.U32(0, static_cast<uint32_t>(c.end));
        for (const auto& [off, v] : c.patch)
            b.U32(off, v);
        ExactBuffer buf(b);
        VK_AWAVEMONDATAINFO a;
        ASSERT_EQ(ReadAWaveInfo(&a, buf.data(), buf.size()), c.expected);
        // Has to come before the calibration checks, because refused rows have an empty calib that
        // must not be indexed.
        if (c.expected != IRESULT_NOERROR)
            continue;
        EXPECT_EQ(a.lTriggerPosition, -77);
        EXPECT_EQ(a.CalibData[0].dwSize, 12u);
        EXPECT_EQ(a.CalibData[1].dwSize, 12u);
        EXPECT_EQ(a.CalibData[0].lOffsetFirst, c.calib[0]);
        EXPECT_EQ(a.CalibData[0].lOffsetLatter, c.calib[1]);
        EXPECT_EQ(a.CalibData[1].lOffsetFirst, c.calib[2]);
        EXPECT_EQ(a.CalibData[1].lOffsetLatter, c.calib[3]);
    }
}

TEST(WaveInfoSection, InitializedDescriptionsReadBackUnchanged)
{
    const VK_MODELSELECTION model = {0x00020102, VK_EXBOARD_NONE};  // KAPPA1_TTL: probe interfaces
    auto setup = std::make_unique<VK_STDSETUPSECTION>();
    InitializeStdSetupSection(&model, setup.get());
    setup->Body.ModeSetup.eProtocol = VK_PROTOCOL_SPI;
    setup->Body.DWaveMonSetup.eClock = 3;
    setup->Body.AWaveMonSetup.sTrgLevel = -33;

    VK_DWAVEMONDATAINFOSECTION ds;
    InitializeDWaveInfoSection(&model, &ds, setup.get());
    EXPECT_EQ(ds.Header.dwId, 0x32495744u);
    EXPECT_EQ(ds.Header.dwSize, 48u);
    EXPECT_EQ(ds.Body.lTriggerPosition, -1);
    // The protocol in the setup outranks the model, whose own interface is PROBE, as the case
    // without a setup shows.
    EXPECT_EQ(ds.Body.eInterface, VK_INTERFACE_SPI);
    EXPECT_EQ(ds.Body.Setup.eClock, 3);
    ds.Body.lTriggerPosition = 4096;
    VK_DWAVEMONDATAINFO dBack;
    ExactBuffer dBuf(reinterpret_cast<const uint8_t*>(&ds.Body), sizeof(ds.Body));
    ASSERT_EQ(ReadDWaveInfo(&dBack, dBuf.data(), dBuf.size()), IRESULT_NOERROR);
    // A byte comparison covers any padding too, so the initializer and the reader must give unused
    // bytes the same value.
    EXPECT_EQ(std::memcmp(&dBack, &ds.Body, sizeof(dBack)), 0);

    VK_AWAVEMONDATAINFOSECTION as;
    InitializeAWaveInfoSection(&model, &as, setup.get());
    EXPECT_EQ(as.Header.dwId, 0x49445741u);
    EXPECT_EQ(as.Header.dwSize, 60u);
    EXPECT_EQ(as.Body.Setup.sTrgLevel, -33);
    EXPECT_EQ(as.Body.CalibData[1].lOffsetLatter, -8388608);
    EXPECT_EQ(as.Body.lZeroPosition, 0);
    as.Body.CalibData[0].lOffsetFirst = 17;
    VK_AWAVEMONDATAINFO aBack;
    ExactBuffer aBuf(reinterpret_cast<const uint8_t*>(&as.Body), sizeof(as.Body));
    ASSERT_EQ(ReadAWaveInfo(&aBack, aBuf.data(), aBuf.size()), IRESULT_NOERROR);
    // The zero position matches because the initializer sets it to 0, the value the reader gives
    // without looking at the stored bytes.
    EXPECT_EQ(std::memcmp(&aBack, &as.Body, sizeof(aBack)), 0);

    // Without a setup the settings are the monitor defaults and the interface is the model's.
    VK_DWAVEMONDATAINFO plain;
    InitializeDWaveInfo(&model, &plain, nullptr);
    VK_DWAVEMONSETUP defaults;
    InitializeDWaveMonSetup(&defaults);
    EXPECT_EQ(std::memcmp(&plain.Setup, &defaults, sizeof(defaults)), 0);
    EXPECT_EQ(plain.eInterface, VK_INTERFACE_PROBE);
    InitializeDWaveInfo(nullptr, &plain, nullptr);
    EXPECT_EQ(plain.eInterface, VK_INTERFACE_UNKNOWN);
}

#else

// In this layout the 32-byte setting ends at 36 and the trigger position completes the 40-byte
// structure. A record cut inside the position is accepted: of 900 = 0x0384 the low half is stored
// and the high half stays from the default -1, giving 0xFFFF0384.
TEST(WaveInfo, ReadsTheSettingAndAtMostTheTriggerPosition)
{
    struct Case {
        const char* name;
        size_t end;
        IRESULT expected;
        LONG trigger;
    };
    const std::vector<Case> cases = {
        {"full description", 40, IRESULT_NOERROR, 900},
        {"longer description: the surplus is not read", 48, IRESULT_NOERROR, 900},
        {"setting only", 36, IRESULT_NOERROR, -1},
        {"two bytes of trigger position over the default -1", 38, IRESULT_NOERROR, static_cast<LONG>(0xFFFF0384u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(c.end, 0);
        b.U32(0, static_cast<uint32_t>(c.end)).U32(4, 32).U8(8, 1).U8(9, 4);
        if (c.end >= 38)
            b.U16(36, 900);
        if (c.end >= 40)
            b.U16(38, 0);
        ExactBuffer buf(b);
        VK_WAVEMONDATAINFO w;
        ASSERT_EQ(ReadWaveInfo(&w, buf.data(), buf.size()), c.expected);
        EXPECT_EQ(w.dwSize, 40u);
        EXPECT_EQ(w.Setup.eClock, 4);
        EXPECT_EQ(w.lTriggerPosition, c.trigger);
    }
}

#endif

}  // namespace
