// The remaining sections inside a whole stored setup: every child after the mode, the
// configurations and the function options is found at its stored place, and a stored
// file-save setting is passed over.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VKSetupmTaloren.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

#if !VKPC_LEGACY_LAYOUT

namespace {

// A stored setup body whose children are as short as their readers allow, with the children
// of this test's interest carrying distinctive values.
Bytes StoredBody(const Bytes& fileSave)
{
    // These four bytes hold the place of the body's own size, which SealSize fills in at the end,
    // once the children, whose lengths vary with fileSave, have been appended.
    Bytes body(4);
    body.Append(Bytes::Record(8).U8(4, 0).U8(5, 0));                              // mode: ONLINE, ASYNC
    body.Append(Bytes::Record(8).U8(7, 0));                                       // configurations: none stored
    // The count at offset 7 announces one nested record. The size is sealed after that record is
    // appended, so it covers both: 8 + 8 = 16 bytes. A size of 8 would leave the nested record
    // outside its parent.
    body.Append(Bytes(8).U8(7, 1).Append(Bytes::Record(8).U8(4, 1)).SealSize());  // function options: Online RUN
    body.Append(Bytes(8).U8(5, 1).Append(Bytes::Record(8).U8(4, 1)).SealSize());  // triggers: trigger 0 on
    body.Append(Bytes::Record(12).U8(4, 1).U8(11, 0));                            // interface: SUB, ER switch off
    body.Append(Bytes::Record(8).U8(7, 0));                                       // interface options: none
    body.Append(Bytes::Record(8).U8(4, 2));                                       // capture buffer 2
    body.Append(Bytes::Record(6).U8(4, 3).U8(5, 2));                              // record control
    body.Append(Bytes::Record(12).U8(4, 1).U8(11, 1));                            // display: line state CS, BSC on
    body.Append(Bytes::Record(8).U8(4, 2));                                       // find: CHARACTER
    body.Append(Bytes::Record(8).U8(4, 1).U8(5, 7));                              // table editing: COPYBUFF table 7
    body.Append(fileSave);
    body.Append(Bytes::Record(48)
                    .U8(4, 2)
                    .U16(6, 40)
                    .U16(8, 66)
                    .U8(10, 1)
                    .U8(11, 1)
                    .U8(12, 3)
                    .U8(13, 1)
                    .U8(23, 9)
                    .U8(27, 1)
                    .U8(28, 1)
                    .U8(29, 1)
                    .U8(31, 1)
                    .U32(32, 1)
                    .U8(40, 2));
    body.Append(Bytes::Record(36).U8(4, 1).U8(5, 7).U8(6, 2).U16(8, 3).U8(12, 1).U8(13, 4).U16(32, 12));
    // The level is stored as 16 bits: -100 becomes 65436 (0xFF9C), and the reader has to hand it
    // back as a signed value.
    body.Append(Bytes::Record(20).U8(4, 1).U8(5, 1).U8(7, 2).U16(10, static_cast<uint16_t>(-100)).U8(12, 1));
    return body.SealSize();
}

// The size at offset 4 counts the body alone, not this 8-byte header. The body begins with its own
// size field, so the two sizes must agree.
Bytes Section(const Bytes& body) { return Bytes(8).Str(0, "SUP2", 4).U32(4, body.size()).Append(body); }

// The size must be at least 20, because the last field written occupies offsets 16 to 19. Name and
// page 77 differ from the defaults the test expects, so a reader that took this record over would
// be noticed.
Bytes StoredFileSave(uint32_t size)
{
    return Bytes::Record(size).Str(4, "MYFILE  ", 8).U8(12, 1).U8(13, 1).U32(16, 77);
}

}  // namespace

TEST(SectionsInSetup, FileSaveSettingIsPassedOver)
{
    struct Case {
        std::string name;
        Bytes fileSave;
        IRESULT expected;
    };
    // The stored size alone decides where the next child begins: 20, 40 or 4 bytes further on. A
    // size of 2 cannot even cover the 4-byte size field, so there is no valid next position and
    // the whole read must fail.
    const Case cases[] = {
        {"stored with the current size", StoredFileSave(20), IRESULT_NOERROR},
        {"stored longer", StoredFileSave(40), IRESULT_NOERROR},
        {"stored with its size field only", Bytes::Record(4), IRESULT_NOERROR},
        {"size field claims too little", Bytes(4).U32(0, 2), IRESULT_INVALIDDATA},
    };
    const VK_MODELSELECTION model{VK_MODEL_DUNA2, VK_EXBOARD_NONE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored = Section(StoredBody(c.fileSave));
        ExactBuffer buf(stored);
        // The test puts nothing into s beforehand. The defaults expected below, such as save page
        // 1 and an RS delay of 100, therefore have to be set by ReadStdSetupSection itself before
        // it reads the stored children.
        VK_STDSETUPSECTION s;
        ASSERT_EQ(c.expected, ReadStdSetupSection(&model, &s, buf.data(), buf.size(), false));
        // A rejected setup is judged by its result code only; what the failed read leaves in s is
        // not specified here.
        if (c.expected != IRESULT_NOERROR)
            continue;
        const VK_STDSETUP& b = s.Body;

        // The name is compared as eight raw bytes, blanks included, so the comparison does not
        // depend on a terminator.
        EXPECT_EQ(0, std::memcmp(b.FileSaveSetup.cFilename, "        ", 8)) << "the default file-save setting";
        EXPECT_EQ(VK_FILETYPE_DT, b.FileSaveSetup.eFileType);
        EXPECT_EQ(1u, b.FileSaveSetup.ulSavePage);

        EXPECT_EQ(VK_AUTOCONFIGMODE_RUN, b.FuncOption.Online.eAutoConfigMode);
        EXPECT_EQ(1, b.TriggerSet.Trigger[0].fSw);
        // Only one trigger is stored, so the second keeps its default, and the interface record
        // must be found directly after the first.
        EXPECT_EQ(0, b.TriggerSet.Trigger[1].fSw);
        EXPECT_EQ(VK_IFPORT_SUB, b.InterfaceSetup.ePort);
        EXPECT_EQ(0, b.InterfaceSetup.fErSw);
        EXPECT_EQ(100, b.InterfaceSetup.usDelayRsOn) << "not stored";
        EXPECT_EQ(VK_CAPTUREBUF_2, b.CaptureSet.eCaptureBuf);
        EXPECT_EQ(VK_IDLETIMEREC_1ms, b.RecordControl.eIdleTimeRec);
        EXPECT_EQ(VK_TIMESTAMPREC_HMS, b.RecordControl.eTimeStampRec);
        EXPECT_EQ(VK_CTRLLINE_CS, b.DisplayControl.eLineState[0]);
        EXPECT_EQ(1, b.DisplayControl.fBscTranslate);
        EXPECT_EQ(VK_FINDFACTOR_CHARACTER, b.FindSetup.eFactor);
        EXPECT_EQ(VK_TBLEDITCMD_COPYBUFF, b.TblEditCmdSetup.eCommand);
        EXPECT_EQ(VK_STDTABLENO_7, b.TblEditCmdSetup.eSrcTable);

        // The checks from here on depend on the skip distance. With the 40-byte record, a fixed
        // step of 20 would land inside that record instead of on the print settings.
        EXPECT_EQ(40, b.MiscSetup.PrintSetup.sWidth) << "read from after the skipped record";
        EXPECT_EQ(66, b.MiscSetup.PrintSetup.sLines);
        EXPECT_EQ(VK_AUXSPEED_57600, b.MiscSetup.AuxSetup.eSpeed);
        EXPECT_EQ(9, b.MiscSetup.AutoRun.bDay);
        EXPECT_EQ(VK_BWARNINGLOCK_STOP, b.MiscSetup.eBatteryWarningLock);
        EXPECT_EQ(1, b.DWaveMonSetup.fEnable);
        EXPECT_EQ(VK_DWAVEMONCLOCK_10us, b.DWaveMonSetup.eClock);
        EXPECT_EQ(3, b.DWaveMonSetup.mwWordTrgPattern.wMask);
        EXPECT_EQ(VK_DWAVEMONLINE_DR, b.DWaveMonSetup.eEdgeTrgLine);
        EXPECT_EQ(12, b.DWaveMonSetup.sPassCount);
        EXPECT_EQ(VK_AWAVEMONRANGE_12V, b.AWaveMonSetup.eRange);
        EXPECT_EQ(VK_AWAVEMONCLOCK_200ns, b.AWaveMonSetup.eClock);
        EXPECT_EQ(-100, b.AWaveMonSetup.sTrgLevel);
        EXPECT_EQ(VK_AWAVEMONTRGPOS_CENTER, b.AWaveMonSetup.eTrgPos);
    }
}

// Each listed model's default setup is turned into bytes, read back and turned into bytes again.
// This ties the initializer, the reader and the struct layout together: a default that the reader
// would alter or lose breaks the comparison.
TEST(SectionsInSetup, DefaultSetupOfEveryModelReadsBackUnchanged)
{
    const DWORD models[] = {VK_MODEL_DUNA1,      VK_MODEL_DUNA3HDLC,     VK_MODEL_DRAVAP,
                            VK_MODEL_TORRA2_STD, VK_MODEL_TORRA3_HSHDLC, VK_MODEL_LUMO1,
                            VK_MODEL_KAPPA1_TTL, VK_MODEL_KAPPA2_HSHDLC, VK_MODEL_KAPPA2_HSTTL};
    for (DWORD dwModel : models) {
        SCOPED_TRACE(testing::Message() << std::hex << dwModel);
        const VK_MODELSELECTION m{dwModel, VK_EXBOARD_NONE};
        VK_STDSETUPSECTION a;
        InitializeStdSetupSection(&m, &a);
        // The trigger set that a fresh setup carries is the model's own default.
        VK_TRIGGERSETSETUP ts;
        InitializeTriggerSet(&m, &ts);
        // The comparison covers all bytes, padding included, so it holds reliably only if both
        // initializers write the entire trigger set and not just its named fields.
        EXPECT_EQ(0, std::memcmp(&ts, &a.Body.TriggerSet, sizeof(ts)));
        // The struct's image is handed to the reader as stored data, so in this layout the memory
        // form and the stored form must match byte for byte.
        const std::vector<uint8_t> img = setuptest::ImageOf(a);
        ExactBuffer buf(img.data(), static_cast<uint32_t>(img.size()));
        VK_STDSETUPSECTION b;
        ASSERT_EQ(IRESULT_NOERROR, ReadStdSetupSection(&m, &b, buf.data(), buf.size(), true));
        EXPECT_EQ(img, setuptest::ImageOf(b));
    }
}

#endif
