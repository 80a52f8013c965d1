// Interface, interface options, capture buffer, recording, find, table editing, file saving,
// miscellaneous and waveform settings, read from hand-built stored records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VKSetupmTalorenSections.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

namespace {

// Every selection used here has no expansion board, so the expectations of the model-dependent
// tests differ by model code alone.
VK_MODELSELECTION Model(DWORD dwModel) { return VK_MODELSELECTION{dwModel, VK_EXBOARD_NONE}; }

// Hands the stored bytes to a reader together with the length of the buffer, which may differ from
// the size written in the record's first four bytes; LeafRecordFraming depends on the two being
// independent. The buffer ends with this call, so expectations on *p run after the stored bytes
// are gone.
template <typename T, typename R>
IRESULT ReadInto(T* p, R read, const Bytes& stored)
{
    ExactBuffer buf(stored);
    return read(p, buf.data(), buf.size());
}

}  // namespace

// Each section runs Initialize, Read, Check in that order, and the fields are compared last. A
// Check function returns true when it had to correct something, so EXPECT_FALSE here means that
// every stored value was acceptable as read. When changing a stored value, keep it inside the
// accepted range or the mapping and the correction rules get mixed up.
TEST(Sections, StoredRecordsMapOntoFields)
{
    const VK_MODELSELECTION kappa = Model(VK_MODEL_KAPPA2_STD);

    VK_INTERFACESETUP is;
    InitializeInterfaceSetup(&kappa, &is);
    // The eight delays are consecutive 16-bit values from offset 12, so delay i sits at 12 + 2 * i
    // and holds 1000 + i. The three delays compared below pin the first (offset 12), the fourth
    // (offset 18, 1003) and the last (offset 26, 1007), which would expose a shifted or swapped
    // field.
    Bytes isb = Bytes::Record(32).U8(4, 1).U8(5, 2).U8(10, 1).U8(11, 0).U8(28, 1);
    for (int i = 0; i < 8; ++i)
        isb.U16(12 + 2 * i, static_cast<uint16_t>(1000 + i));
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&is, ReadInterfaceSetup, isb));
    EXPECT_FALSE(CheckInterfaceSetup(&kappa, &is));
    EXPECT_EQ(VK_IFPORT_SUB, is.ePort);
    EXPECT_EQ(VK_IFPORTEX_PORT2, is.ePortEx);
    EXPECT_EQ(1, is.fAutoLineCtrl);
    EXPECT_EQ(0, is.fErSw);
    EXPECT_EQ(1000, is.usDelayRsOn);
    EXPECT_EQ(1003, is.usDelayCsOn);
    EXPECT_EQ(1007, is.usDelayCdOff);
    EXPECT_EQ(1, is.fHalfDuplex);

    VK_CAPTUREBUFSETUP cb;
    InitializeCaptureBufSetup(&cb);
    // The append flag (offset 11), the switch (offset 12) and the mode (offset 16) have to agree,
    // because the check derives the flags from the mode. Mode 3 is APPEND, which needs both flags
    // at 1; any other combination would be corrected and the check would return true. The 1024
    // files are the largest count that is kept.
    const Bytes cbb =
        Bytes::Record(20).U8(4, 2).U8(6, 1).U8(8, 1).U8(11, 1).U8(12, 1).U8(13, 7).U16(14, 1024).U8(16, 3).U8(17, 2).U8(
            18, 0x7F);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&cb, ReadCaptureBufSetup, cbb));
    EXPECT_FALSE(CheckCaptureBufSetup(&cb));
    EXPECT_EQ(VK_CAPTUREBUF_2, cb.eCaptureBuf);
    // Offset 5 is left at zero and offset 6 is 1, so the two protect flags differ and an exchange
    // of the two would be noticed.
    EXPECT_EQ(0, cb.fProtect[0]);
    EXPECT_EQ(1, cb.fProtect[1]);
    EXPECT_EQ(1, cb.fFullStop);
    EXPECT_EQ(VK_AUTOSAVESIZE_64M, cb.eAutoSaveSize);
    EXPECT_EQ(1024, cb.sAutoSaveFiles);
    EXPECT_EQ(VK_AUTOSAVEMODE_APPEND, cb.eAutoSaveMode);
    EXPECT_EQ(VK_AUTOBACKUP_SRAM, cb.eAutoBackup);
    EXPECT_EQ(0x7F, cb.cAutoSaveMaxTime);

    VK_RECORDCONTROL rc;
    InitializeRecordControl(&rc);
    // The time stamp value 6 passes because the model is a Kappa. RecordControlByModel shows a
    // Torra2 turning even 4 back into 0, so this record would not pass unchanged for every model.
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&rc, ReadRecordControl,
                                        Bytes::Record(12).U8(4, 3).U8(5, 6).U8(6, 4).U8(7, 1).U8(8, 1).U8(9, 1)));
    EXPECT_FALSE(CheckRecordControl(&kappa, &rc));
    EXPECT_EQ(VK_IDLETIMEREC_1ms, rc.eIdleTimeRec);
    EXPECT_EQ(VK_TIMESTAMPREC_1us, rc.eTimeStampRec);
    EXPECT_EQ(VK_HSTIMESTAMPREC_1us, rc.eHsTimeStampRec);
    EXPECT_EQ(1, rc.fLineStateRec);
    EXPECT_EQ(1, rc.fTimeStampExtend);
    EXPECT_EQ(VK_RUNSAVEDRIVE_USB0, rc.eRunSaveDrive);

    VK_FINDSETUP fs;
    InitializeFindSetup(&fs);
    // The three pattern tables start at offsets 8, 40 and 72 with four bytes per entry. Hence 40 +
    // 28 reaches mbRd[7] (7 * 4 = 28) and 72 + 8 reaches mbW[2] (2 * 4 = 8). The first time stamp
    // starts at offset 92 and the second at 100, so offset 105 is bTimeStamp2[5].
    const Bytes fsb = Bytes::Record(108)
                          .U8(4, 4)
                          .U8(5, 0x11)
                          .MB(8, 0xFF, 0x61)
                          .MB(40 + 28, 0xFF, 0x62)
                          .MB(72 + 8, 0x0F, 0x01)
                          .U16(90, 9999)
                          .U8(92, 0x12)
                          .U8(93, 0x9F)
                          .U8(94, 0xFF)
                          .U8(96, 1)
                          .U8(97, 1)
                          .U8(100, 0xAB)
                          .U8(105, 0xCD)
                          .U8(106, 2);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&fs, ReadFindSetup, fsb));
    EXPECT_FALSE(CheckFindSetup(&fs));
    EXPECT_EQ(VK_FINDFACTOR_TMSP, fs.eFactor);
    EXPECT_EQ(0x11, fs.mfError);
    EXPECT_EQ(0x61, fs.mbSd[0].bPattern);
    EXPECT_EQ(0x62, fs.mbRd[7].bPattern);
    EXPECT_EQ(0x0F, fs.mbW[2].bMask);
    EXPECT_EQ(9999, fs.usIdleTime);
    EXPECT_EQ(0x12, fs.bTimeStamp[0]);
    // In this first time stamp the check keeps only the digits 0 to 9 and F, so 0x9F stays as
    // stored.
    EXPECT_EQ(0x9F, fs.bTimeStamp[1]);
    EXPECT_EQ(VK_FINDACTION_COUNT, fs.eAction);
    EXPECT_EQ(VK_FINDDIRECTION_BACKWARD, fs.eDirection);
    // The second time stamp is not normalized as the first one is: 0xAB and 0xCD contain digits
    // that would become F in bTimeStamp, yet CheckFindSetup returned false and both bytes are
    // unchanged.
    EXPECT_EQ(0xAB, fs.bTimeStamp2[0]);
    EXPECT_EQ(0xCD, fs.bTimeStamp2[5]);
    EXPECT_EQ(VK_TRGERRORTARGET_RD, fs.eTrgErrorTarget);

    VK_TBLEDITCMDSETUP te;
    InitializeTblEditCmdSetup(&te);
    // Table 16 and a copy size of 16384 are the highest values that pass. TableEditing shows 17
    // falling back to table 0, and a fill size of 16385 being cut to 16384.
    ASSERT_EQ(
        IRESULT_NOERROR,
        ReadInto(&te, ReadTblEditCmdSetup,
                 Bytes::Record(16).U8(4, 2).U8(5, 16).U8(7, 1).U16(8, 16384).U8(10, 0x30).U8(11, 0x39).U16(12, 200)));
    EXPECT_FALSE(CheckTblEditCmdSetup(&te));
    EXPECT_EQ(VK_TBLEDITCMD_FILL, te.eCommand);
    EXPECT_EQ(VK_STDTABLENO_ENQ, te.eSrcTable);
    EXPECT_EQ(VK_DATALINE_RD, te.eSrcLine);
    EXPECT_EQ(16384, te.usCopySize);
    EXPECT_EQ(0x30, te.cFillBegin[0]);
    EXPECT_EQ(0x39, te.cFillEnd[0]);
    EXPECT_EQ(200, te.usFillSize);

    VK_MISCSETUP ms;
    InitializeMiscSetup(&ms);
    // Many values sit on the edge of what is kept: minute 59, hour 23, day 31, backlight time 60
    // and AUX speed 5, where speed 6 would be replaced. The battery switch at offset 31 is on
    // because the stored lock at offset 40 is STOP; a switch that contradicts the lock would be
    // corrected and make the check return true.
    const Bytes msb = Bytes::Record(48)
                          .U8(4, 2)
                          .U16(6, 136)
                          .U16(8, 66)
                          .U8(10, 1)
                          .U8(11, 0)
                          .U8(12, 5)
                          .U8(13, 0)
                          .U8(14, 2)
                          .U8(15, 1)
                          .U8(16, 1)
                          .U8(20, 1)
                          .U8(21, 59)
                          .U8(22, 23)
                          .U8(23, 31)
                          .U8(24, 1)
                          .U8(27, 0)
                          .U8(28, 1)
                          .U8(29, 0)
                          .U8(30, 60)
                          .U8(31, 1)
                          .U32(32, 1)
                          .U8(36, 2)
                          .U8(37, 1)
                          .U8(38, 30)
                          .U8(39, 1)
                          .U8(40, 2)
                          .U8(43, 1)
                          .U8(44, 1)
                          .U8(45, 1);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&ms, ReadMiscSetup, msb));
    EXPECT_FALSE(CheckMiscSetup(&kappa, &ms));
    EXPECT_EQ(VK_PRINTER_DPU414, ms.PrintSetup.ePrinter);
    EXPECT_EQ(136, ms.PrintSetup.sWidth);
    EXPECT_EQ(66, ms.PrintSetup.sLines);
    EXPECT_EQ(VK_PRINTPORT_AUX, ms.PrintSetup.ePort);
    EXPECT_EQ(0, ms.PrintSetup.fAddEofFlag);
    EXPECT_EQ(VK_AUXSPEED_230400, ms.AuxSetup.eSpeed);
    EXPECT_EQ(VK_AUXDATABIT_7, ms.AuxSetup.eDataBit);
    EXPECT_EQ(VK_AUXPARITY_EVEN, ms.AuxSetup.eParity);
    EXPECT_EQ(VK_AUXSTOPBIT_2, ms.AuxSetup.eStopBit);
    EXPECT_EQ(1, ms.AuxSetup.fXControl);
    EXPECT_EQ(59, ms.AutoRun.bMin);
    EXPECT_EQ(23, ms.AutoRun.bHour);
    EXPECT_EQ(31, ms.AutoRun.bDay);
    EXPECT_EQ(1, ms.AutoStop.fSw);
    // The two schedules treat day 0 differently: the automatic stop keeps it, while the automatic
    // run turns it into 1, as MiscRulesByModel shows.
    EXPECT_EQ(0, ms.AutoStop.bDay) << "day 0 stays for the stop";
    EXPECT_EQ(0, ms.fKeyClickSw);
    EXPECT_EQ(60, ms.bBacklightAutoOffTime);
    EXPECT_EQ(VK_AUTORUNMODE_HOURLY, ms.eAutoRunMode);
    EXPECT_EQ(1, ms.fRunKeyCheck);
    EXPECT_EQ(30, ms.bAutoPowerOffTime);
    EXPECT_EQ(1, ms.fPowerOnRun);
    EXPECT_EQ(VK_BWARNINGLOCK_STOP, ms.eBatteryWarningLock);
    EXPECT_EQ(1, ms.fOutputFuncInhibit);
    EXPECT_EQ(1, ms.fAutoRunExPowerCheck);

#if !VKPC_LEGACY_LAYOUT
    VK_DWAVEMONSETUP dw;
    InitializeDWaveMonSetup(&dw);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&dw, ReadDWaveMonSetup,
                                        Bytes::Record(36)
                                            .U8(4, 1)
                                            .U8(5, 15)
                                            .U8(6, 2)
                                            .U8(7, 1)
                                            .U16(8, 0x0F0F)
                                            .U16(10, 0x0505)
                                            .U8(12, 0)
                                            .U8(13, 11)
                                            .U16(32, 9999)
                                            .U8(34, 1)
                                            .U8(35, 7)));
    EXPECT_FALSE(CheckDWaveMonSetup(&dw));
    EXPECT_EQ(1, dw.fEnable);
    EXPECT_EQ(VK_DWAVEMONCLOCK_10ns, dw.eClock);
    EXPECT_EQ(VK_DWAVEMONTRGPOS_AFTER, dw.eTrgPos);
    EXPECT_EQ(VK_DWAVEMONTRGMODE_FULL, dw.eTrgMode);
    EXPECT_EQ(0x0F0F, dw.mwWordTrgPattern.wMask);
    EXPECT_EQ(0x0505, dw.mwWordTrgPattern.wPattern);
    EXPECT_EQ(VK_DWAVEMONTRGEDGE_RISING, dw.eEdgeTrgPolarity);
    EXPECT_EQ(VK_DWAVEMONLINE_EX, dw.eEdgeTrgLine);
    EXPECT_EQ(9999, dw.sPassCount);
    EXPECT_EQ(VK_DWAVEMONTRGTYPE_DATA, dw.eTrgType);
    EXPECT_EQ(7, dw.eTriggerNo);

    VK_AWAVEMONSETUP aw;
    InitializeAWaveMonSetup(&aw);
    // The trigger level is signed: -120 is stored as the 16-bit pattern 0xFF88 and has to come
    // back as -120, not 65416. It passes only because offset 5 selects the 12 V range; in the 6 V
    // range the check would raise it to -60.
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&aw, ReadAWaveMonSetup,
                                        Bytes::Record(20)
                                            .U8(4, 1)
                                            .U8(5, 1)
                                            .U8(7, 14)
                                            .U8(8, 1)
                                            .U8(9, 1)
                                            .U16(10, static_cast<uint16_t>(-120))
                                            .U8(12, 0)
                                            .U8(13, 1)
                                            .U8(16, 1)
                                            .U8(17, 6)));
    EXPECT_FALSE(CheckAWaveMonSetup(&aw));
    EXPECT_EQ(VK_AWAVEMONRANGE_12V, aw.eRange);
    // Clock 14 is accepted although 5 and 13 are not, so the accepted analog clocks do not form
    // one unbroken range.
    EXPECT_EQ(VK_AWAVEMONCLOCK_25ns, aw.eClock);
    EXPECT_EQ(VK_AWAVEMONCHANNEL_2, aw.eTrgChannel);
    EXPECT_EQ(VK_AWAVEMONTRGSLOPE_FALLING, aw.eTrgSlope);
    EXPECT_EQ(-120, aw.sTrgLevel);
    EXPECT_EQ(VK_AWAVEMONTRGPOS_BEFORE, aw.eTrgPos);
    EXPECT_EQ(VK_AWAVEMONTRGMODE_FULL, aw.eTrgMode);
    EXPECT_EQ(VK_AWAVEMONTRGTYPE_DATA, aw.eTrgType);
    EXPECT_EQ(6, aw.eTriggerNo);
#endif
}

// The replacement for a port that is out of range depends on the model: 2 becomes SUB on the HDLC
// Duna3 but MAIN on the Duna1, and an unknown model gets MAIN. The remaining expectations hold for
// all rows.
TEST(Sections, InterfaceSettings)
{
    struct Case {
        DWORD dwModel;
        uint8_t ePort, expectedPort;
    };
    const Case cases[] = {
        {VK_MODEL_DUNA3HDLC, 2, VK_IFPORT_SUB},      {VK_MODEL_KAPPA2_HSTTL, 0xFF, VK_IFPORT_SUB},
        {VK_MODEL_DUNA1, 2, VK_IFPORT_MAIN},         {VK_MODEL_UNKNOWN, 7, VK_IFPORT_MAIN},
        {VK_MODEL_TORRA3_HSHDLC, 0, VK_IFPORT_MAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel);
        const VK_MODELSELECTION m = Model(c.dwModel);
        VK_INTERFACESETUP is;
        InitializeInterfaceSetup(&m, &is);
        // The fill byte 0xEE makes every field that is not set explicitly invalid. The delays
        // between offsets 12 and 26 therefore read as 0xEEEE, which is 61166, and must be cut to
        // 9999. Offset 12 holds 10000, the first value that is too large, and offset 26 holds
        // 9999, the last one that is kept.
        const Bytes stored =
            Bytes::Record(32, 0xEE).U8(4, c.ePort).U8(10, 2).U8(11, 2).U16(12, 10000).U16(26, 9999).U8(28, 2);
        ASSERT_EQ(IRESULT_NOERROR, ReadInto(&is, ReadInterfaceSetup, stored));
        // These fillers are compared before the check runs, so it is the reader itself that has to
        // clear _filler2. Moving the lines below the check would no longer show which of the two
        // did it.
        EXPECT_EQ(0, is._filler2[0]);
        EXPECT_EQ(0, is._filler2[2]);
        EXPECT_EQ(0xEE, is._filler1[0]) << "the other filler is carried";
        EXPECT_TRUE(CheckInterfaceSetup(&m, &is));
        EXPECT_EQ(c.expectedPort, static_cast<uint8_t>(is.ePort));
        // An invalid switch value goes back to the default of that field rather than to a common
        // value: the same stored 2 becomes 0 for fAutoLineCtrl and 1 for fErSw.
        EXPECT_EQ(0, is.fAutoLineCtrl);
        EXPECT_EQ(1, is.fErSw);
        EXPECT_EQ(9999, is.usDelayRsOn);
        EXPECT_EQ(9999, is.usDelaySd);
        EXPECT_EQ(9999, is.usDelayCdOff);
        EXPECT_EQ(0, is.fPowerOut);
    }
}

// The container has an 8-byte header with its total size first and the record count at offset 7.
// The RS-232, RS-530 and probe records follow back to back in that fixed order, each starting with
// its own size.
TEST(Sections, InterfaceOptionContainer)
{
    const Bytes rs232 = Bytes::Record(16).Str(4, "FILLER!!", 8).U8(12, 1).U8(13, 1);
    // The value 5 for the last byte is deliberately outside a 0/1 switch. It must survive both the
    // reader and the check, which pins that this field is passed through unchanged.
    const Bytes rs530 = Bytes::Record(16).U8(4, 2).U8(12, 1).U8(13, 1).U8(14, 1).U8(15, 5);
    const Bytes probe = Bytes::Record(20).U8(4, 2).U8(5, 1).U8(13, 1).U8(14, 1).U8(16, 0x42).U8(17, 0x43);
    struct Case {
        std::string name;
        Bytes stored;
        IRESULT expected;
        std::function<void(const VK_IFOPTION&)> expect;
    };
    // The reader steps by the stored size of each record, not by the size of the structure. With a
    // 4-byte RS-232 record the RS-530 record starts at 8 + 4 = 12 instead of 8 + 16 = 24. That
    // container also claims three records but ends after two, which still counts as success. A
    // record size of 17 with only 16 bytes left is refused, and so is a 6-byte container, because
    // it ends before the count at offset 7.
    const Case cases[] = {
        {"all three", Bytes(8).U8(7, 3).Append({rs232, rs530, probe}).SealSize(), IRESULT_NOERROR,
         [](const VK_IFOPTION& o) {
             EXPECT_EQ(0, std::memcmp(o.Rs232._filler1, "FILLER!!", 8)) << "copied from after dwSize";
             EXPECT_EQ(VK_IFMODE_DCE, o.Rs232.eMode);
             EXPECT_EQ(VK_IFPOLARITY_INVERT, o.Rs232.ePolarity);
             EXPECT_EQ(VK_IFDRVCTRL_AUTO, o.Rs530.eDrvCtrl);
             EXPECT_EQ(1, o.Rs530.fV35Select);
             EXPECT_EQ(5, o.Rs530.fHalfDuplexSim) << "not checked";
             EXPECT_EQ(VK_IFLEVEL_NOPU, o.Probe.eLevel);
             EXPECT_EQ(VK_IFEXTSEL_EXT, o.Probe.eExtSelect);
             EXPECT_EQ(VK_IFPOLARITY_INVERT, o.Probe.eClockPolarity);
             EXPECT_EQ(0x42, o.Probe.eLevelEx);
             EXPECT_EQ(0x43, o.Probe.eOutType);
         }},
        {"count 2 leaves the probe at its defaults", Bytes(8).U8(7, 2).Append({rs232, rs530, probe}).SealSize(),
         IRESULT_NOERROR,
         [](const VK_IFOPTION& o) {
             EXPECT_EQ(VK_IFDRVCTRL_AUTO, o.Rs530.eDrvCtrl);
             EXPECT_EQ(VK_IFLEVEL_5V, o.Probe.eLevel);
         }},
        {"count 9 stops after the probe", Bytes(8).U8(7, 9).Append({rs232, rs530, probe, Bytes(2)}).SealSize(),
         IRESULT_NOERROR, [](const VK_IFOPTION& o) { EXPECT_EQ(0x43, o.Probe.eOutType); }},
        {"short RS-232 record, RS-530 from the right place",
         Bytes(8).U8(7, 3).Append({Bytes::Record(4), rs530}).SealSize(), IRESULT_NOERROR,
         [](const VK_IFOPTION& o) {
             EXPECT_EQ(VK_IFMODE_DTE, o.Rs232.eMode);
             EXPECT_EQ(VK_IFDRVCTRL_AUTO, o.Rs530.eDrvCtrl);
         }},
        {"an RS-530 record one byte too large", Bytes(8).U8(7, 3).Append({rs232, Bytes(rs530).U32(0, 17)}).SealSize(),
         IRESULT_INVALIDDATA, nullptr},
        {"a container too short for its count", Bytes::Record(6), IRESULT_INVALIDDATA, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_IFOPTION o;
        InitializeIfOption(&o);
        ASSERT_EQ(c.expected, ReadInto(&o, ReadIfOption, c.stored));
        // The failure cases carry no expectation function, and an empty std::function must not be
        // called, so only the return code is compared for them.
        if (!c.expect)
            continue;
        // Running the check before the expectations means that the values shown in the table are
        // those left after reading and checking together. Its result is not compared here.
        CheckIfOption(&o);
        c.expect(o);
    }

    VK_IFOPTION o;
    InitializeIfOption(&o);
    // The count and every option below are set to values that are not accepted, most of them one
    // above the last valid value, for instance driver control 3 where 2 is AUTO. The check has to
    // restore the count to 3 and each option to its own fallback.
    o.nOptions = 0;
    o.Rs232.eMode = 2;
    o.Rs530.eDrvCtrl = 3;
    o.Rs530.eMode = 2;
    o.Probe.eLevel = 3;
    o.Probe.eExtSelect = 2;
    o.Probe.ePolarity = 2;
    EXPECT_TRUE(CheckIfOption(&o));
    EXPECT_EQ(3, o.nOptions);
    EXPECT_EQ(VK_IFMODE_DTE, o.Rs232.eMode);
    EXPECT_EQ(VK_IFDRVCTRL_OFF, o.Rs530.eDrvCtrl);
    EXPECT_EQ(VK_IFMODE_DTE, o.Rs530.eMode);
    EXPECT_EQ(VK_IFLEVEL_5V, o.Probe.eLevel);
    EXPECT_EQ(VK_IFEXTSEL_POD, o.Probe.eExtSelect);
    EXPECT_EQ(VK_IFPOLARITY_NORMAL, o.Probe.ePolarity);
}

// The mode decides when it is a known mode other than OFF, and the two older flags are rewritten
// to match it. With mode OFF and the switch on, the mode is derived from the flags instead: append
// gives APPEND, no append gives CONTINUOUS. An unknown mode such as 4 or 0xFF clears the mode and
// both flags, even if append was set.
TEST(Sections, CaptureBufferAutomaticSave)
{
    struct Case {
        std::string name;
        uint8_t append, sw, mode;
        int16_t files;
        uint8_t expectedAppend, expectedSw, expectedMode;
        int16_t expectedFiles;
    };
    // The file count is limited to 1 through 1024 independently of the mode: 0 and -5 become 1,
    // and 2000 becomes 1024. In the FULLSTOP row the append flag goes from 1 to 0, because only
    // APPEND keeps it set.
    const Case cases[] = {
        {"older record with switch and append", 1, 1, VK_AUTOSAVEMODE_OFF, 30, 1, 1, VK_AUTOSAVEMODE_APPEND, 30},
        {"older record with switch only", 0, 1, VK_AUTOSAVEMODE_OFF, 30, 0, 1, VK_AUTOSAVEMODE_CONTINUOUS, 30},
        {"mode FULLSTOP sets the switch", 1, 0, VK_AUTOSAVEMODE_FULLSTOP, 1, 0, 1, VK_AUTOSAVEMODE_FULLSTOP, 1},
        {"mode APPEND sets both", 0, 0, VK_AUTOSAVEMODE_APPEND, 0, 1, 1, VK_AUTOSAVEMODE_APPEND, 1},
        {"an unknown mode turns it off", 1, 0, 4, -5, 0, 0, VK_AUTOSAVEMODE_OFF, 1},
        {"a negative mode turns it off", 0, 0, 0xFF, 2000, 0, 0, VK_AUTOSAVEMODE_OFF, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_CAPTUREBUFSETUP cb;
        InitializeCaptureBufSetup(&cb);
        const Bytes stored =
            Bytes::Record(20).U8(11, c.append).U8(12, c.sw).U16(14, static_cast<uint16_t>(c.files)).U8(16, c.mode);
        ASSERT_EQ(IRESULT_NOERROR, ReadInto(&cb, ReadCaptureBufSetup, stored));
        CheckCaptureBufSetup(&cb);
        EXPECT_EQ(c.expectedAppend, cb.fAutoSaveAppend);
        EXPECT_EQ(c.expectedSw, cb.fAutoSaveSw);
        EXPECT_EQ(c.expectedMode, static_cast<uint8_t>(cb.eAutoSaveMode));
        EXPECT_EQ(c.expectedFiles, cb.sAutoSaveFiles);
    }
    // A record older than the switch fields keeps the default file count.
    VK_CAPTUREBUFSETUP cb;
    InitializeCaptureBufSetup(&cb);
    // A 9-byte record ends with offset 8, so the full stop switch is the last field it contains
    // and everything behind it stays as InitializeCaptureBufSetup left it. Buffer 3 and full stop
    // 2 are both invalid, which is why the check below returns true.
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&cb, ReadCaptureBufSetup, Bytes::Record(9).U8(4, 3).U8(8, 2)));
    EXPECT_EQ(30, cb.sAutoSaveFiles);
    EXPECT_TRUE(CheckCaptureBufSetup(&cb));
    EXPECT_EQ(VK_CAPTUREBUF_0, cb.eCaptureBuf);
    EXPECT_EQ(0, cb.fFullStop);
}

// Three rules are combined in each row. The highest time stamp unit depends on the model: a Kappa1
// keeps 6 and resets 7 to 0, a Torra2 keeps 3 and resets 4. Line state recording is switched off
// for the HDLC models listed even when the stored value 1 is valid. The high speed unit is kept
// from 1 to 4 and otherwise becomes 2, so 0 is not a valid value there.
TEST(Sections, RecordControlByModel)
{
    struct Case {
        DWORD dwModel;
        uint8_t eTimeStampRec, fLineStateRec, eHsTimeStampRec;
        uint8_t expectedTimeStamp, expectedLineState, expectedHs;
    };
    const Case cases[] = {
        {VK_MODEL_KAPPA1_STD, 6, 1, 1, 6, 1, 1},    {VK_MODEL_KAPPA1_STD, 7, 2, 0, 0, 0, 2},
        {VK_MODEL_TORRA2_STD, 3, 1, 4, 3, 1, 4},    {VK_MODEL_TORRA2_STD, 4, 1, 5, 0, 1, 2},
        {VK_MODEL_DUNA3HDLC, 3, 1, 3, 3, 0, 3},     {VK_MODEL_KAPPA2_HSHDLC, 6, 1, 0xFF, 6, 0, 2},
        {VK_MODEL_UNKNOWN, 0xFF, 0xFF, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel << " " << int(c.eTimeStampRec));
        const VK_MODELSELECTION m = Model(c.dwModel);
        VK_RECORDCONTROL rc;
        InitializeRecordControl(&rc);
        // The fields are plain char, so 0xFF can turn negative and the check needs a lower bound
        // as well as an upper one. The comparisons below cast back to uint8_t, since a negative
        // char would not equal the expected byte.
        rc.eTimeStampRec = static_cast<char>(c.eTimeStampRec);
        rc.fLineStateRec = static_cast<BOOL8>(c.fLineStateRec);
        rc.eHsTimeStampRec = static_cast<char>(c.eHsTimeStampRec);
        CheckRecordControl(&m, &rc);
        EXPECT_EQ(c.expectedTimeStamp, static_cast<uint8_t>(rc.eTimeStampRec));
        EXPECT_EQ(c.expectedLineState, rc.fLineStateRec);
        EXPECT_EQ(c.expectedHs, static_cast<uint8_t>(rc.eHsTimeStampRec));
    }
}

// Each time stamp byte holds two digits that are treated separately. A digit from 0 to 9 or F is
// kept and A to E becomes F: 0xA5 gives 0xF5, 0x3C gives 0x3F, 0xDA gives 0xFF, and 0x99 stays.
TEST(Sections, FindSettings)
{
    struct Case {
        uint8_t stamp, expected;
    };
    const Case cases[] = {{0xA5, 0xF5}, {0x5B, 0x5F}, {0xFF, 0xFF}, {0x99, 0x99}, {0xEE, 0xFF},
                          {0x0F, 0x0F}, {0xF0, 0xF0}, {0xDA, 0xFF}, {0x3C, 0x3F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.stamp));
        VK_FINDSETUP fs;
        SetFindSetupDefault(&fs);
        fs.bTimeStamp[2] = c.stamp;
        // Everything else in the structure is a valid default, so the check must return true
        // exactly when this one byte changes. Row 0x0F expects false, row 0xEE expects true.
        EXPECT_EQ(c.stamp != c.expected, CheckFindSetup(&fs));
        EXPECT_EQ(c.expected, fs.bTimeStamp[2]);
        EXPECT_EQ(0, fs.bTimeStamp[0]);
    }
    VK_FINDSETUP fs;
    SetFindSetupDefault(&fs);
    fs.eFactor = 5;
    // The error flags are masked rather than replaced by a default: only the low five bits remain,
    // so 0xE3 & 0x1F = 0x03. The default 31 asserted further down has all five set.
    fs.mfError = 0xE3;
    fs.usIdleTime = 10000;
    fs.eAction = 2;
    fs.eDirection = 2;
    fs.eTrgErrorTarget = 3;
    EXPECT_TRUE(CheckFindSetup(&fs));
    EXPECT_EQ(VK_FINDFACTOR_TRIGGER, fs.eFactor);
    EXPECT_EQ(0x03, fs.mfError);
    EXPECT_EQ(9999, fs.usIdleTime);
    EXPECT_EQ(VK_FINDACTION_DISPLAY, fs.eAction);
    EXPECT_EQ(VK_FINDDIRECTION_FORWARD, fs.eDirection);
    EXPECT_EQ(VK_TRGERRORTARGET_BOTH, fs.eTrgErrorTarget);

    // SetFindSetupDefault clears every byte, fillers included.
    VK_FINDSETUP dirty;
    // The pattern 0x77 marks every byte beforehand, so one that the function leaves alone cannot
    // pass for a zero that it wrote.
    std::memset(&dirty, 0x77, sizeof(dirty));
    SetFindSetupDefault(&dirty);
    const std::vector<uint8_t> img = setuptest::ImageOf(dirty);
    EXPECT_EQ(108, img[0]);
    EXPECT_EQ(31, img[5]);
    EXPECT_EQ(0, img[6]);
    // The defaults of the tables differ: the second byte of an mbSd entry starts at 0xFF, while
    // the same byte in mbW starts at 0.
    EXPECT_EQ(0xFF, img[8 + 1]);
    EXPECT_EQ(0, img[72 + 1]);
    EXPECT_EQ(0, img[84]);
    EXPECT_EQ(0, img[95]);
    EXPECT_EQ(0, img[107]);
}

TEST(Sections, TableEditing)
{
    VK_TBLEDITCMDSETUP te;
    InitializeTblEditCmdSetup(&te);
    EXPECT_EQ(1, te.usCopySize);
    // The field is a plain char, so the expected byte needs the same cast; where char is signed,
    // 0xFF is read as -1 and would not equal 255.
    EXPECT_EQ(static_cast<char>(0xFF), te.cFillEnd[0]);
    te.eCommand = 3;
    te.eSrcTable = 17;
    te.eSrcLine = 2;
    // The sizes are clamped to the nearest limit, 0 up to 1 and 16385 down to 16384, whereas the
    // command, table and line fall back to a fixed default.
    te.usCopySize = 0;
    te.usFillSize = 16385;
    EXPECT_TRUE(CheckTblEditCmdSetup(&te));
    EXPECT_EQ(VK_TBLEDITCMD_COPYTABLE, te.eCommand);
    EXPECT_EQ(VK_STDTABLENO_0, te.eSrcTable);
    EXPECT_EQ(VK_DATALINE_SD, te.eSrcLine);
    EXPECT_EQ(1, te.usCopySize);
    EXPECT_EQ(16384, te.usFillSize);
    // VK_STDTABLENO_NULL is a defined constant but not a valid source table, so it is replaced by
    // table 0. The previous check left the structure valid, so the true result now comes from
    // these two assignments alone.
    te.eSrcTable = VK_STDTABLENO_NULL;
    te.usFillSize = 0;
    EXPECT_TRUE(CheckTblEditCmdSetup(&te));
    EXPECT_EQ(VK_STDTABLENO_0, te.eSrcTable);
    EXPECT_EQ(1, te.usFillSize);
}

// A name is given as stored in a FAT directory entry: eight characters of name and three of
// extension, padded with spaces and without a dot.
TEST(Sections, FatFileNames)
{
    struct Case {
        const char* name;  // 11 characters
        bool accepted;
    };
    // Device names are refused only when they match as a whole: COM1 is refused, while COM10,
    // COMA, CONSOLE and NULL pass, and so does LPT0. The other refusals depend on the first
    // character: a space, $, %, 0x01 or 0x85. Those last two literals are split because D and A
    // are hexadecimal digits and would otherwise be taken into the \x escape.
    const Case cases[] = {
        {"CON        ", false},
        {"CONSOLE    ", true},
        {"COM10      ", true},
        {"COM1       ", false},
        {"LPT9       ", false},
        {"LPT0       ", true},
        {"PRN        ", false},
        {"AUX        ", false},
        {"NUL        ", false},
        {"NULL       ", true},
        {"$DATA      ", false},
        {"%DATA      ", false},
        {" DATA      ", false},
        {"\x01"
         "DATA      ",
         false},
        {"\x85"
         "DATA      ",
         false},
        {"DATA0001DAT", true},
        {"A          ", true},
        {"COMA       ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, CheckFatFilename(c.name));
    }
    // A null pointer counts as a refused name and must not be dereferenced.
    EXPECT_FALSE(CheckFatFilename(nullptr));
}

// A name that is refused is not repaired but replaced by eight spaces, and the check then reports
// a correction.
TEST(Sections, FileSaveSettings)
{
    struct Case {
        const char* name;  // 8 characters
        const char* expected;
    };
    const Case cases[] = {
        {"CON     ", "        "}, {"CONSOLE ", "CONSOLE "}, {"COM10   ", "COM10   "}, {"COM1    ", "        "},
        {" ABC    ", "        "}, {"$ABC    ", "        "}, {"DATA0001", "DATA0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_FILESAVESETUP fs;
        InitializeFileSaveSetup(&fs);
        // Exactly eight characters are copied, without the terminator, so the field must be
        // compared by length and never as a C string.
        std::memcpy(fs.cFilename, c.name, 8);
        EXPECT_EQ(std::strncmp(c.name, c.expected, 8) != 0, CheckFileSaveSetup(&fs));
        EXPECT_EQ(0, std::memcmp(fs.cFilename, c.expected, 8));
    }
    VK_FILESAVESETUP fs;
    InitializeFileSaveSetup(&fs);
    EXPECT_EQ(0, std::memcmp(fs.cFilename, "        ", 8));
    EXPECT_EQ(1u, fs.ulSavePage);
    // The all-blank default passes although a name that merely starts with a space, such as "
    // ABC", is refused. Blank therefore has to stay a special case, or the replacement value would
    // itself be reported on the next check.
    EXPECT_FALSE(CheckFileSaveSetup(&fs));
    // The type ST is a defined constant that this section does not accept, so it becomes DT, while
    // SU is kept further down. The page number is clamped to 1 through 99999.
    fs.eFileType = VK_FILETYPE_ST;
    fs.eSaveRange = 2;
    fs.ulSavePage = 100000;
    EXPECT_TRUE(CheckFileSaveSetup(&fs));
    EXPECT_EQ(VK_FILETYPE_DT, fs.eFileType);
    EXPECT_EQ(VK_SAVERANGE_ALL, fs.eSaveRange);
    EXPECT_EQ(99999u, fs.ulSavePage);
    fs.ulSavePage = 0;
    fs.eFileType = VK_FILETYPE_SU;
    EXPECT_TRUE(CheckFileSaveSetup(&fs));
    EXPECT_EQ(1u, fs.ulSavePage);
    EXPECT_EQ(VK_FILETYPE_SU, fs.eFileType);
}

// The lock byte is at offset 40, so a record of 40 bytes ends just before it and one of 41 bytes
// just includes it. Without the byte, the lock follows the older switch: off gives OFF, on gives
// ON. With it, the lock decides and the switch is rewritten: STOP sets the switch to 1 even if 0
// was stored, OFF clears it, and the unknown value 9 becomes ON.
TEST(Sections, MiscBatteryLockOfOlderRecords)
{
    struct Case {
        std::string name;
        uint32_t stored;  // record size
        uint8_t batterySw, lock;
        uint8_t expectedLock, expectedSw;
    };
    const Case cases[] = {
        {"36 bytes after the size, switch off", 40, 0, 0x55, VK_BWARNINGLOCK_OFF, 0},
        {"36 bytes after the size, switch on", 40, 1, 0x55, VK_BWARNINGLOCK_ON, 1},
        {"lock stored, switch off", 41, 0, VK_BWARNINGLOCK_STOP, VK_BWARNINGLOCK_STOP, 1},
        {"lock OFF stored, switch on", 48, 1, VK_BWARNINGLOCK_OFF, VK_BWARNINGLOCK_OFF, 0},
        {"unknown lock", 48, 0, 9, VK_BWARNINGLOCK_ON, 1},
        {"longer record", 60, 1, VK_BWARNINGLOCK_STOP, VK_BWARNINGLOCK_STOP, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored = Bytes::Record(c.stored)
                                 .U8(4, 2)
                                 .U16(6, 80)
                                 .U16(8, 0xFFFF)
                                 .U8(10, 1)
                                 .U8(11, 1)
                                 .U8(12, 4)
                                 .U8(13, 1)
                                 .U8(23, 1)
                                 .U8(27, 1)
                                 .U8(28, 1)
                                 .U8(29, 1)
                                 .U8(31, c.batterySw)
                                 .U32(32, 1)
                                 .U8(40, c.lock);
        VK_MISCSETUP ms;
        InitializeMiscSetup(&ms);
        // Four more bytes follow the record, so the buffer is longer than the size the record
        // states. The reader must go by the record's own size: in the 40-byte cases, nothing
        // behind the record may be taken as the lock.
        ASSERT_EQ(IRESULT_NOERROR, ReadInto(&ms, ReadMiscSetup, Bytes(stored).Append(Bytes(4, 0x02))));
        const VK_MODELSELECTION m = Model(VK_MODEL_DUNA1);
        CheckMiscSetup(&m, &ms);
        EXPECT_EQ(c.expectedLock, static_cast<uint8_t>(ms.eBatteryWarningLock));
        EXPECT_EQ(c.expectedSw, ms.fBatteryWarningSw);
        // The size field keeps the size of the structure whatever the record stated, here 40, 41
        // or 60, because later code may use it as the length of what is in memory.
        EXPECT_EQ(48u, ms.dwSize);
    }
}

// The accepted printers and the fallback port depend on the model: DPU411 is kept on the Torra1
// but becomes DPU414 on the Kappa1, and port 2 becomes AUX on the Torra and Kappa rows but CENTRO
// on the Duna2 and Lumo1 rows.
TEST(Sections, MiscRulesByModel)
{
    struct Case {
        DWORD dwModel;
        uint8_t printer, port, buzzer, keyClick;
        uint8_t expectedPrinter, expectedPort, expectedBuzzer, expectedKeyClick;
    };
    // The buzzer and key click rules are easy to misread. On the Duna2, Lumo1 and unknown rows the
    // key click ends up equal to the corrected buzzer switch, so buzzer 0 with click 1 gives 0 and
    // 0. On the Torra and Kappa rows the buzzer ends up at 1 even when 0 was set, and the click
    // keeps its own valid value.
    const Case cases[] = {
        {VK_MODEL_DUNA2, VK_PRINTER_ESCP, 2, 0, 1, VK_PRINTER_ESCP, VK_PRINTPORT_CENTRO, 0, 0},
        {VK_MODEL_DUNA2, 5, 1, 2, 0, VK_PRINTER_DPU414, VK_PRINTPORT_AUX, 1, 1},
        {VK_MODEL_TORRA3_HSHDLC, VK_PRINTER_PCPR201, 2, 0, 0, VK_PRINTER_PCPR201, VK_PRINTPORT_AUX, 1, 0},
        {VK_MODEL_TORRA1_STD, VK_PRINTER_DPU411, 0xFF, 1, 2, VK_PRINTER_DPU411, VK_PRINTPORT_AUX, 1, 1},
        {VK_MODEL_KAPPA1_HSTTL, VK_PRINTER_DPU411, 2, 0, 0, VK_PRINTER_DPU414, VK_PRINTPORT_AUX, 1, 0},
        {VK_MODEL_LUMO1, VK_PRINTER_ESCP, 2, 1, 0, VK_PRINTER_DPU414, VK_PRINTPORT_CENTRO, 1, 1},
        {VK_MODEL_UNKNOWN, VK_PRINTER_DPU412, 0, 0, 1, VK_PRINTER_DPU414, VK_PRINTPORT_CENTRO, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel);
        VK_MISCSETUP ms;
        InitializeMiscSetup(&ms);
        ms.PrintSetup.ePrinter = static_cast<VK_PRINTER>(c.printer);
        ms.PrintSetup.ePort = static_cast<VK_PRINTPORT>(c.port);
        ms.fBuzzerSw = static_cast<VK_BOOL8>(c.buzzer);
        ms.fKeyClickSw = static_cast<VK_BOOL8>(c.keyClick);
        const VK_MODELSELECTION m = Model(c.dwModel);
        CheckMiscSetup(&m, &ms);
        EXPECT_EQ(c.expectedPrinter, static_cast<uint8_t>(ms.PrintSetup.ePrinter));
        EXPECT_EQ(c.expectedPort, static_cast<uint8_t>(ms.PrintSetup.ePort));
        EXPECT_EQ(c.expectedBuzzer, static_cast<uint8_t>(ms.fBuzzerSw));
        EXPECT_EQ(c.expectedKeyClick, static_cast<uint8_t>(ms.fKeyClickSw));
    }

    VK_MISCSETUP ms;
    InitializeMiscSetup(&ms);
    // The corrections are of two kinds. Times and days move to the nearest limit: minute 60 to 59,
    // hour 24 to 23, run day 0 to 1, stop day 32 to 31. The others return to a fallback, which
    // need not be close: a backlight time of 61 becomes 0, not 60, and an automatic power off time
    // of 200 becomes 0.
    ms.PrintSetup.sWidth = 81;
    ms.PrintSetup.sLines = 0;
    ms.PrintSetup.fAddEofFlag = 2;
    ms.AuxSetup.eSpeed = 6;
    ms.AuxSetup.eDataBit = 2;
    ms.AuxSetup.eParity = 3;
    ms.AuxSetup.eStopBit = 2;
    ms.AutoRun.bMin = 60;
    ms.AutoRun.bHour = 24;
    ms.AutoRun.bDay = 0;
    ms.AutoStop.bDay = 32;
    ms.bBacklightAutoOffTime = 61;
    ms.lPrintOutPage = 5;
    ms.eAutoRunMode = 3;
    ms.bAutoPowerOffTime = 200;
    const VK_MODELSELECTION m = Model(VK_MODEL_DUNA4);
    EXPECT_TRUE(CheckMiscSetup(&m, &ms));
    EXPECT_EQ(80, ms.PrintSetup.sWidth);
    // Zero lines is not a valid page length and becomes -1, the same value that a stored 0xFFFF
    // yields in this signed field.
    EXPECT_EQ(-1, ms.PrintSetup.sLines);
    EXPECT_EQ(1, ms.PrintSetup.fAddEofFlag);
    EXPECT_EQ(VK_AUXSPEED_115200, ms.AuxSetup.eSpeed);
    EXPECT_EQ(VK_AUXDATABIT_8, ms.AuxSetup.eDataBit);
    EXPECT_EQ(VK_AUXPARITY_NONE, ms.AuxSetup.eParity);
    EXPECT_EQ(VK_AUXSTOPBIT_1, ms.AuxSetup.eStopBit);
    EXPECT_EQ(59, ms.AutoRun.bMin);
    EXPECT_EQ(23, ms.AutoRun.bHour);
    EXPECT_EQ(1, ms.AutoRun.bDay);
    EXPECT_EQ(31, ms.AutoStop.bDay);
    EXPECT_EQ(0, ms.bBacklightAutoOffTime);
    EXPECT_EQ(1, ms.lPrintOutPage);
    EXPECT_EQ(VK_AUTORUNMODE_MONTHLY, ms.eAutoRunMode);
    EXPECT_EQ(0, ms.bAutoPowerOffTime);
    // A second check finds nothing left to correct. This guards against one rule producing a value
    // that another rule rejects.
    EXPECT_FALSE(CheckMiscSetup(&m, &ms));
}

#if !VKPC_LEGACY_LAYOUT
// The level limit follows the range: 60 in either direction for 6 V and 120 for 12 V, so -80 is
// cut in the first and kept in the second. An unknown range counts as 6 V for this limit, which is
// why range 2 with level 100 ends at 60.
TEST(Sections, WaveformMonitors)
{
    struct Case {
        uint8_t eRange;
        int16_t level, expected;
    };
    const Case levels[] = {{VK_AWAVEMONRANGE_6V, -80, -60},    {VK_AWAVEMONRANGE_12V, -80, -80},
                           {VK_AWAVEMONRANGE_6V, 61, 60},      {VK_AWAVEMONRANGE_12V, 121, 120},
                           {VK_AWAVEMONRANGE_12V, -121, -120}, {2, 100, 60}};
    for (const Case& c : levels) {
        SCOPED_TRACE(testing::Message() << int(c.eRange) << " " << c.level);
        VK_AWAVEMONSETUP aw;
        InitializeAWaveMonSetup(&aw);
        aw.eRange = static_cast<VK_AWAVEMONRANGE>(c.eRange);
        aw.sTrgLevel = c.level;
        CheckAWaveMonSetup(&aw);
        EXPECT_EQ(c.expected, aw.sTrgLevel);
    }
    struct ClockCase {
        uint8_t eClock, expected;
    };
    // Values 0 and 4 are kept, 5 and 13 are replaced, 14 is kept again and 15 is replaced. A plain
    // upper bound would therefore accept values that this monitor does not support. The fallback
    // is 4, the 1 us clock.
    const ClockCase clocks[] = {{0, 0}, {4, 4}, {5, 4}, {13, 4}, {14, 14}, {15, 4}, {0xFF, 4}};
    for (const ClockCase& c : clocks) {
        SCOPED_TRACE(int(c.eClock));
        VK_AWAVEMONSETUP aw;
        InitializeAWaveMonSetup(&aw);
        aw.eClock = static_cast<char>(c.eClock);
        CheckAWaveMonSetup(&aw);
        EXPECT_EQ(c.expected, static_cast<uint8_t>(aw.eClock));
    }
    VK_AWAVEMONSETUP aw;
    InitializeAWaveMonSetup(&aw);
    EXPECT_EQ(10, aw.sTrgLevel);
    EXPECT_EQ(VK_AWAVEMONCLOCK_1us, aw.eClock);
    // The continuous mode has a constant of its own but is not accepted for the analog monitor and
    // becomes IMMEDIATE. A pass count of 3 is likewise reset to 0, although the digital monitor
    // allows counts up to 9999.
    aw.eTrgMode = VK_AWAVEMONTRGMODE_CONTINUOUS;
    aw.sPassCount = 3;
    aw.eTriggerNo = 8;
    aw.fEnable = 2;
    EXPECT_TRUE(CheckAWaveMonSetup(&aw));
    EXPECT_EQ(VK_AWAVEMONTRGMODE_IMMEDIATE, aw.eTrgMode);
    EXPECT_EQ(0, aw.sPassCount);
    EXPECT_EQ(0, aw.eTriggerNo);
    EXPECT_EQ(0, aw.fEnable);

    VK_DWAVEMONSETUP dw;
    InitializeDWaveMonSetup(&dw);
    EXPECT_EQ(1, dw.mwWordTrgPattern.wMask);
    EXPECT_EQ(VK_DWAVEMONCLOCK_50us, dw.eClock);
    dw.eClock = 16;
    dw.eTrgPos = 3;
    // NONE is a defined line constant but not a valid edge trigger line, so it is replaced by SD.
    dw.eEdgeTrgLine = VK_DWAVEMONLINE_NONE;
    dw.eEdgeTrgPolarity = 2;
    dw.sPassCount = -1;
    dw.eTrgType = 2;
    EXPECT_TRUE(CheckDWaveMonSetup(&dw));
    EXPECT_EQ(VK_DWAVEMONCLOCK_50us, dw.eClock);
    EXPECT_EQ(VK_DWAVEMONTRGPOS_CENTER, dw.eTrgPos);
    EXPECT_EQ(VK_DWAVEMONLINE_SD, dw.eEdgeTrgLine);
    EXPECT_EQ(VK_DWAVEMONTRGEDGE_FALLING, dw.eEdgeTrgPolarity);
    EXPECT_EQ(0, dw.sPassCount);
    EXPECT_EQ(VK_DWAVEMONTRGTYPE_WORD, dw.eTrgType);
    // The low side was covered by -1 becoming 0; this covers the high side. All other fields are
    // valid by now, so the true result comes from the pass count alone.
    dw.sPassCount = 10000;
    EXPECT_TRUE(CheckDWaveMonSetup(&dw));
    EXPECT_EQ(9999, dw.sPassCount);
}
#endif

namespace {

// Initialize, check, store and read back one record: the defaults must pass the check and a
// stored default must read back byte for byte.
template <typename T>
void ExpectStableDefaults(const char* name, const VK_MODELSELECTION* pModel, std::function<void(T*)> init,
                          std::function<IRESULT(T*, const BYTE*, DWORD)> read, std::function<bool(T*)> check)
{
    SCOPED_TRACE(name);
    T rec;
    // Filling the record first exposes any byte, padding included, that the initializer does not
    // write: it would keep 0x6B here and could differ in the second copy compared at the end.
    std::memset(&rec, 0x6B, sizeof(rec));
    init(&rec);
    // The first four bytes of each record are its size, and the readers rely on it to know how
    // much is stored, so a default that states another size could not be read back.
    EXPECT_EQ(sizeof(T), ReadPackedDWord(&rec));
    EXPECT_FALSE(check(&rec));
    const std::vector<uint8_t> img = setuptest::ImageOf(rec);
    // A section without a reader passes nullptr, which makes an empty std::function. Its size and
    // its check are still covered; only the round trip is left out.
    if (!read)
        return;
    ExactBuffer buf(img.data(), static_cast<uint32_t>(img.size()));
    T back;
    // Readers overlay the stored fields on an initialized record, so the target is initialized
    // first, just as in the other tests. The comparison of the whole images then also covers
    // fillers.
    init(&back);
    ASSERT_EQ(IRESULT_NOERROR, read(&back, buf.data(), buf.size()));
    EXPECT_EQ(img, setuptest::ImageOf(back));
    (void)pModel;
}

}  // namespace

TEST(Sections, DefaultsPassTheirChecksAndReadBack)
{
    const DWORD models[] = {VK_MODEL_UNKNOWN,      VK_MODEL_DUNA1,         VK_MODEL_DUNA3HDLC, VK_MODEL_DRAVAL,
                            VK_MODEL_TORRA3_STD,   VK_MODEL_TORRA3_HSHDLC, VK_MODEL_LUMO2,     VK_MODEL_KAPPA1_STD,
                            VK_MODEL_KAPPA2_HSTTL, VK_MODEL_TORRA2R_STD};
    for (DWORD dwModel : models) {
        SCOPED_TRACE(testing::Message() << std::hex << dwModel);
        const VK_MODELSELECTION m = Model(dwModel);
        // The unknown model is passed as a null pointer, so the initializers and checks that take
        // a model must accept null and still agree with each other on the defaults.
        const VK_MODELSELECTION* pm = dwModel == VK_MODEL_UNKNOWN ? nullptr : &m;
        // The record type is given explicitly because it could not be deduced from a lambda
        // through a std::function parameter. The same model pointer goes to both the initializer
        // and the check; using different ones could make valid defaults look wrong.
        ExpectStableDefaults<VK_INTERFACESETUP>(
            "interface", pm, [&](VK_INTERFACESETUP* p) { InitializeInterfaceSetup(pm, p); }, ReadInterfaceSetup,
            [&](VK_INTERFACESETUP* p) { return CheckInterfaceSetup(pm, p); });
        ExpectStableDefaults<VK_IFOPTION>("interface options", pm, InitializeIfOption, ReadIfOption, CheckIfOption);
        ExpectStableDefaults<VK_CAPTUREBUFSETUP>("capture buffer", pm, InitializeCaptureBufSetup, ReadCaptureBufSetup,
                                                 CheckCaptureBufSetup);
        ExpectStableDefaults<VK_RECORDCONTROL>("record control", pm, InitializeRecordControl, ReadRecordControl,
                                               [&](VK_RECORDCONTROL* p) { return CheckRecordControl(pm, p); });
        ExpectStableDefaults<VK_DISPLAYCONTROL>("display control", pm, InitializeDisplayControl, ReadDisplayControl,
                                                CheckDisplayControl);
        ExpectStableDefaults<VK_FINDSETUP>("find", pm, InitializeFindSetup, ReadFindSetup, CheckFindSetup);
        ExpectStableDefaults<VK_TBLEDITCMDSETUP>("table editing", pm, InitializeTblEditCmdSetup, ReadTblEditCmdSetup,
                                                 CheckTblEditCmdSetup);
        ExpectStableDefaults<VK_FILESAVESETUP>("file save", pm, InitializeFileSaveSetup, nullptr, CheckFileSaveSetup);
        ExpectStableDefaults<VK_MISCSETUP>("misc", pm, InitializeMiscSetup, ReadMiscSetup,
                                           [&](VK_MISCSETUP* p) { return CheckMiscSetup(pm, p); });
#if !VKPC_LEGACY_LAYOUT
        ExpectStableDefaults<VK_DWAVEMONSETUP>("digital waveform", pm, InitializeDWaveMonSetup, ReadDWaveMonSetup,
                                               CheckDWaveMonSetup);
        ExpectStableDefaults<VK_AWAVEMONSETUP>("analog waveform", pm, InitializeAWaveMonSetup, ReadAWaveMonSetup,
                                               CheckAWaveMonSetup);
#endif
    }
}

TEST(Sections, LeafRecordFraming)
{
    // A stored record shorter than its size field, larger than the data, or missing altogether.
    struct Case {
        std::string name;
        Bytes stored;
        IRESULT expected;
    };
    // The smallest valid record is 4 bytes, just the size field, and leaves every other field at
    // its default. Size 3 cannot cover that field, size 21 exceeds the 20 bytes present, and three
    // bytes are too few to hold a size at all. A record of 64 bytes is longer than each of the
    // three structures and is still accepted.
    const Case cases[] = {
        {"size 4", Bytes::Record(4), IRESULT_NOERROR},
        {"size 3", Bytes(4).U32(0, 3), IRESULT_INVALIDDATA},
        {"size beyond the data", Bytes::Record(20).U32(0, 21), IRESULT_INVALIDDATA},
        {"three bytes", Bytes(3, 0x04), IRESULT_INVALIDDATA},
        {"longer than the layout", Bytes::Record(64, 0x01), IRESULT_NOERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_RECORDCONTROL rc;
        InitializeRecordControl(&rc);
        EXPECT_EQ(c.expected, ReadInto(&rc, ReadRecordControl, c.stored));
        // The size must stay that of the structure after success and after failure alike, so a
        // refused record does not leave its own size behind. The three readers cover structures of
        // 12, 48 and 32 bytes.
        EXPECT_EQ(12u, rc.dwSize);
        VK_MISCSETUP ms;
        InitializeMiscSetup(&ms);
        EXPECT_EQ(c.expected, ReadInto(&ms, ReadMiscSetup, c.stored));
        EXPECT_EQ(48u, ms.dwSize);
        VK_INTERFACESETUP is;
        InitializeInterfaceSetup(nullptr, &is);
        EXPECT_EQ(c.expected, ReadInto(&is, ReadInterfaceSetup, c.stored));
        EXPECT_EQ(32u, is.dwSize);
    }
}

#if VKPC_LEGACY_LAYOUT
TEST(Sections, EarlierLayoutWaveformAndDisplay)
{
    VK_WAVEMONSETUP wm;
    InitializeWaveMonSetup(&wm);
    EXPECT_FALSE(CheckWaveMonSetup(&wm));
    EXPECT_EQ(VK_DWAVEMONCLOCK_50us, wm.eClock);
    EXPECT_EQ(1, wm.mwWordTrgPattern.wMask);
    const Bytes stored = Bytes::Record(32).U8(4, 1).U8(5, 16).U8(6, 1).U16(8, 7).U16(10, 5).U8(12, 0).U8(13, 12);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&wm, ReadWaveMonSetup, stored));
    EXPECT_EQ(1, wm.fEnable);
    EXPECT_EQ(7, wm.mwWordTrgPattern.wMask);
    EXPECT_EQ(5, wm.mwWordTrgPattern.wPattern);
    EXPECT_TRUE(CheckWaveMonSetup(&wm));
    EXPECT_EQ(VK_DWAVEMONCLOCK_50us, wm.eClock);
    EXPECT_EQ(VK_DWAVEMONLINE_SD, wm.eEdgeTrgLine);
    EXPECT_EQ(VK_DWAVEMONTRGEDGE_RISING, wm.eEdgeTrgPolarity);

    // The display control ends after the line state order; stored bytes beyond it are ignored.
    VK_DISPLAYCONTROL dc;
    InitializeDisplayControl(&dc);
    const Bytes display = Bytes::Record(40, 0x09).U8(4, 1).U8(5, 0).U8(6, 3).U8(7, 4).U8(11, 1);
    ASSERT_EQ(IRESULT_NOERROR, ReadInto(&dc, ReadDisplayControl, display));
    EXPECT_EQ(32u, dc.dwSize);
    EXPECT_EQ(1, dc.fBscTranslate);
    EXPECT_EQ(VK_CTRLLINE_CS, dc.eLineStateOrder[0]);
    // The last entry comes from the fill byte 0x09, which the reader copies without judging it.
    // The check then replaces it with SQ, so reading alone does not guarantee valid line numbers.
    EXPECT_EQ(9, dc.eLineStateOrder[7]);
    EXPECT_TRUE(CheckDisplayControl(&dc));
    EXPECT_EQ(VK_CTRLLINE_SQ, dc.eLineStateOrder[7]);
}
#endif
