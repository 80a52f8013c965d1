// Function modes and monitor data delivery of the simple API: one start per function that writes
// the function's options into the setup and starts a callback measurement, the delivery of each
// monitor data block to the application's callback in the record format it asked for, progress
// values, the BERT results, and the application's own conversions.
//
// The callback globals are written by the application's thread and read by the callback thread
// (data) and the remote stack's thread (progress), so they are atomics. A record that a block
// ends inside of is carried into the next block (one carry for the stream, reset by every start),
// so no record is lost or read past the end of its block.
#include "simple/VKPCMonitor.h"

#include <cstdint>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "VKPC.h"
#include "VKSetupmTaloren.h"
#include "capture/CaptureDataFile.h"
#include "simple/CVKRemote.h"
#include "simple/ExboardSetup.h"
#include "simple/MonDataConvert.h"
#include "simple/VKPCSetupAccess.h"

namespace {

// CallBack runs against whatever these hold when a block arrives. The callback starts store them
// before the measurement begins, and a null function still lets blocks be converted so that the
// carry stays in step.
std::atomic<VK_CALLBACK_FUNCTION> CallBack_Function{nullptr};
std::atomic<int> CallBack_iFormat{0};
// Stored only by a start that asks for progress; the other starts and VKReStartCallBack leave the
// earlier pointer in place.
std::atomic<VK_CALLBACK_PROGRESS> CallBack_Progress{nullptr};

// The stream's carry, and the format it was collected for.
std::mutex g_carryLock;
// Sized for a BERT history record, the fixed input length used for that format. It and
// g_carryFormat are touched only with g_carryLock held.
VKCAPTURE::RecordCarry<VKMONDATA::kBertHistorySize> g_carry;
// ResetCarry does not change this. CallBack compares it with the current format, because bytes
// kept for one record layout cannot be completed under another.
int g_carryFormat = 0;

void ResetCarry()
{
    std::lock_guard<std::mutex> g(g_carryLock);
    g_carry.Reset();
}

using Converter = size_t (*)(BYTE*, size_t, const BYTE*, size_t, size_t*);

// A null result means the format has no converter, and CallBack then drops the block. The
// converters share one signature: output and its room, input and its size, and an optional count
// of input bytes used; they return the bytes written.
Converter ConverterOf(int iFormat)
{
    switch (iFormat) {
    case VK_MONDATA_FORMAT_1:
        return VKMONDATA::ConvertFormat1;
    case VK_MONDATA_FORMAT_2:
        return VKMONDATA::ConvertFormat2;
    case VK_MONDATA_BERT:
        return VKMONDATA::ConvertBert;
    default:
        return nullptr;
    }
}

// BERT records have one fixed length, while a raw record's length follows from its first byte. The
// carry needs this to know how many bytes still complete a cut record.
size_t InputRecordLength(int iFormat, BYTE first)
{
    return iFormat == VK_MONDATA_BERT ? VKMONDATA::kBertHistorySize : VKCAPTURE::RawRecordLength(first);
}

// The most bytes a block of cb raw bytes (and one carried record) converts to; SIZE_MAX, which
// no allocation gets, when that does not fit a size_t (a 32-bit one, for blocks near 2 GiB).
size_t OutputBound(int iFormat, size_t cb)
{
    // The raw case allows one output record for every two input bytes, plus one for a record
    // completed from the carry: with 4-byte output records, a block of 10 bytes gives (5 + 1) * 4
    // = 24. The 64-bit factor keeps the product from wrapping where size_t has 32 bits.
    const uint64_t bound = iFormat == VK_MONDATA_BERT
                               ? (cb / VKMONDATA::kBertHistorySize + 1) * uint64_t{VKMONDATA::kBertRecordSize}
                               : (cb / 2 + 1) * uint64_t{VKMONDATA::kMonRecordSize};
    return bound > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bound);
}

// ---- setup edits ----

// Offsets of the function options in the section; the ZEN1RT layout of the XB9R board has them
// at the same places.
#define VK_FIELD(path) offsetof(TALOREN::VK_STDSETUPSECTION, Body.path)
// Only the start of FuncOption is compared, so a change to the fields inside it in one layout has
// to be checked against the other by hand.
static_assert(VK_FIELD(FuncOption) == offsetof(ZEN1RT::VK_ANASETUPSECTION, Body.FuncOption),
              "function options at the same place in both layouts");

// Writes fields into a setup section held as bytes.
class SetupEdit {
public:
    // Borrows the section; the bytes must outlive the edit.
    explicit SetupEdit(BYTE* p) : m_p(p) {}
    // Callers name T explicitly because its size is the number of bytes written: Put<char> of an
    // enum stores one byte, where a deduced type could overwrite the neighbouring fields. The
    // offset is not checked, so it should come from VK_FIELD. Copying bytes also removes any
    // alignment demand.
    template <class T>
    void Put(size_t offset, T v)
    {
        std::memcpy(m_p + offset, &v, sizeof v);
    }

private:
    BYTE* m_p;
};

// Has room for the larger of the two layouts, so one buffer serves whichever read the board needs.
union SetupBuffer {
    TALOREN::VK_STDSETUPSECTION std;
    ZEN1RT::VK_ANASETUPSECTION zen1rt;
};

bool IsXB9R(const CVKRemote* p) { return p->m_ModelSelection.dwExboard == VK_EXBOARD_XB9R; }

// Steps 1 to 4 of every start: the board and model checks, the setup read, the function and its
// fields, the setup written back.
template <class Edit>
bool WriteFunction(CVKRemote* p, char eFunction, Edit edit)
{
    // The null test must come first, since p is used below. A refusal here happens before any
    // setup is read or written.
    if (p == nullptr || IsLanBoard() || !ModelFuncCheck(eFunction))
        return false;
    static SetupBuffer setup;  // one application thread at a time uses the simple API
    // The static buffer still holds the section of the previous start; clearing it keeps old bytes
    // out of anything the read does not fill.
    std::memset(static_cast<void*>(&setup), 0, sizeof setup);
    // Decided once, so the section is written back in the same layout it was read in.
    const bool fXB9R = IsXB9R(p);
    // The standard read keeps the MODBUS and PROFIBUS configurations for the write-back.
    if (fXB9R ? p->GetSetup2(&setup) != VK_RESULT_NOERROR : !VKSIMPLE::ReadStdSetup(setup.std))
        return false;
    SetupEdit e(reinterpret_cast<BYTE*>(&setup));
    // Only the function and the fields set by edit change; the rest of the section goes back as it
    // was read. The edit runs second and so has the last word.
    e.Put<char>(VK_FIELD(ModeSetup.eFunction), eFunction);
    edit(e);
    return (fXB9R ? p->SetSetup2(&setup) : p->SetSetup(&setup.std)) == VK_RESULT_NOERROR;
}

// The setup is written first, so a refused board, model or setup leaves the callback, the format
// and the carry of the previous start untouched. After that the order is fixed: end the old
// delivery, clear the carry, publish the new callback, then start.
template <class Edit>
int StartCallBack(char eFunction, VK_CALLBACK_FUNCTION fn, int iFormat, Edit edit,
                  VK_CALLBACK_PROGRESS progress = nullptr, bool fProgress = false)
{
    CVKRemote* p = global_this_pointer;
    if (!WriteFunction(p, eFunction, edit))
        return VK_FAIL;
    // Called while the old callback and format are still in place, before anything of the new
    // start is visible to CallBack.
    p->EndStoppedDelivery();
    // Without this, the tail of a record from the previous measurement would be joined to the
    // first block of the new one.
    ResetCarry();
    // Published before the start below, so that the first block already finds its callback and
    // format. They stay set even if that start fails.
    CallBack_Function = fn;
    CallBack_iFormat = iFormat;
    // The flag is separate from the pointer: VKStartProgramCallBack2 with a null callback still
    // starts with progress requested, and CallBackProgress then discards the values.
    if (fProgress)
        CallBack_Progress = progress;
    return p->StartMeasureCallBack(fProgress ? TRUE : FALSE) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}

// How long a BERT start waits for the analyzer to report the test; the analyzer reports its state
// within a second, and a lost connection never does.
constexpr int kBertPolls = 100;
// 100 polls of 100 ms bound the wait at about ten seconds.
constexpr std::chrono::milliseconds kBertPollInterval{100};

// Unlike StartCallBack, this registers no callback and uses the plain StartMeasure; the
// application collects results later through VKGetBertData. It also blocks its caller until the
// test is reported, the connection aborts or the polls run out.
template <class Edit>
int StartBert(char eMode, Edit edit)
{
    CVKRemote* p = global_this_pointer;
    // Wraps the caller's edit so that the two mode fields, common to the four BERT starts, are set
    // in one place.
    if (!WriteFunction(p, VK_FUNCTION_BERT, [&](SetupEdit& e) {
            e.Put<char>(VK_FIELD(FuncOption.Bert.eMode), eMode);
            e.Put<char>(VK_FIELD(FuncOption.Bert.eModeEx), eMode);
            edit(e);
        }))
        return VK_FAIL;
    CallBack_iFormat = VK_MONDATA_BERT;
    if (p->StartMeasure() != VK_RESULT_NOERROR)
        return VK_FAIL;
    // Sleeps before it looks, so even an immediate start takes at least one interval. Either state
    // bit is enough, and the state is tested before the abort, so a test already reported counts
    // as started.
    for (int i = 0; i < kBertPolls; ++i) {
        std::this_thread::sleep_for(kBertPollInterval);
        if ((p->m_AnalyzerState & (VKREMOTE_SYSTEMSTATE_BERT | VKREMOTE_SYSTEMSTATE_RUN)) != 0)
            return VK_SUCCESS;
        if (p->IsAbort())
            break;
    }
    return VK_FAIL;
}

// ---- BERT results ----

// Offsets in the capture description section (header included).
constexpr size_t kDescFunction = 24;
// The XB9R description has this byte and the result 4 bytes further on: 116 becomes 120, and 724
// becomes 728.
constexpr size_t kDescBertModeEx = 116;
constexpr size_t kDescBertModeExXB9R = 120;
constexpr size_t kDescBertResult = 724;
constexpr size_t kDescBertResultXB9R = 728;
// Three 4-byte values followed by four 8-byte counts: 12 + 32 = 44.
constexpr size_t kBertDataSize = 44;
// Room for the capture description of any layout.
constexpr DWORD kDescriptionRoom = 64 * 1024;

// The low half comes first: halves of 5 and 1 give 1 * 2^32 + 5 = 4294967301.
uint64_t ReadU64(const BYTE* b) { return ReadPackedDWord(b) | (static_cast<uint64_t>(ReadPackedDWord(b + 4)) << 32); }

// One result from the 44 bytes of a VK_BERTDATA.
void FillBert(VK_DATABERT* d, const BYTE* r)
{
    // Clears the whole structure, so members and padding not assigned below are zero.
    std::memset(d, 0, sizeof *d);
    d->Savail = static_cast<long>(ReadPackedDWord(r));
    // The source holds 32 bits but the target is a short, so only the low 16 bits are kept:
    // 0x10005 becomes 5.
    d->Loss = static_cast<short>(ReadPackedDWord(r + 4) & 0xFFFF);
    d->E_Sec = static_cast<short>(ReadPackedDWord(r + 8) & 0xFFFF);
    d->R_Bit = static_cast<int64_t>(ReadU64(r + 12));
    d->E_Bit = static_cast<int64_t>(ReadU64(r + 20));
    d->R_Blk = static_cast<int64_t>(ReadU64(r + 28));
    d->E_Blk = static_cast<int64_t>(ReadU64(r + 36));
    // Errored over received, so 5 errored bits in 1000 give 0.005. Both sides are converted to
    // double first, as an integer division would give 0 here.
    d->Bit_ER = static_cast<double>(d->E_Bit) / static_cast<double>(d->R_Bit);
    d->Blk_ER = static_cast<double>(d->E_Blk) / static_cast<double>(d->R_Blk);
    // The share of available seconds without errors: 100 available and 5 errored give (100 - 5) /
    // 100 = 0.95.
    d->EFS = (static_cast<double>(d->Savail) - d->E_Sec) / static_cast<double>(d->Savail);
}

// The description of the last capture, which must be a BERT test; false otherwise.
struct BertDescription {
    // Owned and released by the destructor. Fetch overwrites it without freeing, so call Fetch
    // once per object.
    BYTE* p = nullptr;
    DWORD cb = 0;
    bool fRepeat = false;
    // Offset of the single result in p, set by a successful Fetch. It is not compared with cb
    // there, so a reader has to do that itself.
    size_t resultAt = 0;
    ~BertDescription() { std::free(p); }

    bool Fetch(CVKRemote* r)
    {
        p = static_cast<BYTE*>(std::malloc(kDescriptionRoom));
        if (p == nullptr)
            return false;
        // Passes the room in and receives the length of the description.
        cb = kDescriptionRoom;
        if (r->GetMonDataHead(p, &cb) != VK_RESULT_NOERROR)
            return false;
        // The length is tested before the byte is read, so the description must have at least 25
        // bytes to be recognized.
        if (cb <= kDescFunction || p[kDescFunction] != VK_FUNCTION_BERT)
            return false;
        const bool fXB9R = IsXB9R(r);
        const size_t modeAt = fXB9R ? kDescBertModeExXB9R : kDescBertModeEx;
        resultAt = fXB9R ? kDescBertResultXB9R : kDescBertResult;
        // A description too short to hold the mode byte counts as a single-result test;
        // VKGetBertData then refuses it by its own length check.
        fRepeat = cb > modeAt && p[modeAt] == TALOREN::VK_BERTMODEEX_REPEAT;
        return true;
    }
};

// The history body: the records its section header announces that were received whole. The
// section size counts the records after the 8 header bytes, as every section does.
bool FetchHistory(CVKRemote* r, const BYTE** ppRecords, size_t* pn)
{
    // The records are not copied: *ppRecords points into the wrapper's m_buffer, so they must be
    // used before another fetch refills it.
    DWORD cb = 0;
    if (r->GetMonDataBody2(&cb) != VK_RESULT_NOERROR)
        return false;
    *ppRecords = r->m_buffer + 8;
    // A block shorter than its header yields no records; a plain subtraction would wrap to a huge
    // size.
    size_t avail = cb >= 8 ? cb - 8 : 0;
    const size_t declared = cb >= 8 ? ReadPackedDWord(r->m_buffer + 4) : 0;
    // The smaller of received and announced wins: with 200 bytes received and 128 announced, 128
    // count. The division below then drops a record that is not whole.
    if (declared < avail)
        avail = declared;
    *pn = avail / VKMONDATA::kBertHistorySize;
    return true;
}

}  // namespace

// ---- delivery ----

void CallBack(BYTE* pSrc, int iSrcSize)
{
    // Each global is read once, so a block is converted in one format and delivered to one
    // function even if a start changes them meanwhile.
    const int iFormat = CallBack_iFormat;
    const VK_CALLBACK_FUNCTION fn = CallBack_Function;
    const Converter convert = ConverterOf(iFormat);
    // Returns before the lock, so a block that is refused here leaves the carry as it was.
    if (convert == nullptr || pSrc == nullptr || iSrcSize <= 0)
        return;
    const size_t cbSrc = static_cast<size_t>(iSrcSize);
    const size_t cbOut = OutputBound(iFormat, cbSrc);
    // Allocated before the lock is taken, but a failure is handled inside it because the carry has
    // to be cleared too.
    BYTE* scratch = static_cast<BYTE*>(std::malloc(cbOut));
    size_t n = 0;
    {
        std::lock_guard<std::mutex> g(g_carryLock);
        // Catches a change of format that came without a reset, such as StartBert setting the BERT
        // format.
        if (g_carryFormat != iFormat) {
            g_carry.Reset();
            g_carryFormat = iFormat;
        }
        if (scratch == nullptr) {
            // The block is lost; a record cut at its start could not be completed any more.
            g_carry.Reset();
            return;
        }
        // Feed asks the first function for a record's length and hands whole input to the second,
        // which reports how much it used. What remains at the end of the block is kept for the
        // next call.
        g_carry.Feed(
            pSrc, cbSrc, [iFormat](BYTE first) { return InputRecordLength(iFormat, first); },
            [&](const BYTE* p, size_t cb) {
                size_t used = 0;
                // Feed may call this more than once for a block, so n accumulates: after 4 bytes
                // of output the next run is written at scratch + 4 with 4 bytes less room.
                n += convert(scratch + n, cbOut - n, p, cb, &used);
                return used;
            });
    }
    // The lock is already released, so application code never runs under it and may call something
    // that resets the carry. A block that only adds to an unfinished record produces nothing and
    // causes no call. The buffer is freed right after, so the application must copy what it wants
    // to keep.
    if (n != 0 && fn != nullptr)
        fn(scratch, static_cast<int32_t>(n));
    std::free(scratch);
}

void CallBackProgress(uint32_t progressitem, uint32_t value)
{
    // Loaded once, so the pointer tested is the pointer called.
    const VK_CALLBACK_PROGRESS fn = CallBack_Progress;
    if (fn != nullptr)
        fn(progressitem, value);
}

// ---- callback starts ----

VK_EXTERN_C VK_EXPORT int VKStartOnlineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat)
{
    // The online function takes no options from the caller; auto configuration is set to stop on
    // every start, whatever the setup held.
    return StartCallBack(VK_FUNCTION_ONLINE, CallBackFunc, iFormat, [](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Online.eAutoConfigMode), TALOREN::VK_AUTOCONFIGMODE_STOP);
    });
}

VK_EXPORT int VKStartDelayCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_LMWORD mwStart, VK_LMWORD mwStop)
{
    // Capturing by reference is fine in these starts, because the edit runs inside the call and is
    // not kept.
    return StartCallBack(VK_FUNCTION_DELAY, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // Mask and pattern are written one by one, so VK_LMWORD need not match the section's own
        // layout.
        e.Put<WORD>(VK_FIELD(FuncOption.Delay.mwStart.wMask), mwStart.wMask);
        e.Put<WORD>(VK_FIELD(FuncOption.Delay.mwStart.wPattern), mwStart.wPattern);
        e.Put<WORD>(VK_FIELD(FuncOption.Delay.mwStop.wMask), mwStop.wMask);
        e.Put<WORD>(VK_FIELD(FuncOption.Delay.mwStop.wPattern), mwStop.wPattern);
    });
}

VK_EXPORT int VKStartTrendCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_TRENDEVENT eEvent,
                                   VK_TRENDTIMERESO eTimeResolution)
{
    return StartCallBack(VK_FUNCTION_TREND, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // The section holds these options in one byte, so the enum values are narrowed.
        e.Put<char>(VK_FIELD(FuncOption.Trend.eEvent), eEvent);
        e.Put<char>(VK_FIELD(FuncOption.Trend.eTimeResolution), eTimeResolution);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartManualCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, uint32_t ulDelayTime,
                                                uint32_t ulIdleTime, char fRepeat)
{
    return StartCallBack(VK_FUNCTION_MANUAL, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // Times are stored as given, without a range check or conversion. This holds for the other
        // starts with times as well.
        e.Put<ULONG>(VK_FIELD(FuncOption.Manual.ulDelayTime), ulDelayTime);
        e.Put<ULONG>(VK_FIELD(FuncOption.Manual.ulIdleTime), ulIdleTime);
        e.Put<char>(VK_FIELD(FuncOption.Manual.fRepeat), fRepeat);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartBufferCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, uint32_t ulDelayTime,
                                                uint32_t ulIdleTime, char fRepeat, VK_BUFSIMDATA eData)
{
    return StartCallBack(VK_FUNCTION_BUFSIM, CallBackFunc, iFormat, [&](SetupEdit& e) {
        e.Put<ULONG>(VK_FIELD(FuncOption.BufSim.ulDelayTime), ulDelayTime);
        e.Put<ULONG>(VK_FIELD(FuncOption.BufSim.ulIdleTime), ulIdleTime);
        e.Put<char>(VK_FIELD(FuncOption.BufSim.fRepeat), fRepeat);
        e.Put<char>(VK_FIELD(FuncOption.BufSim.eData), eData);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartProgramCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_PROGRAM eProgram)
{
    return StartCallBack(VK_FUNCTION_PROGRAM, CallBackFunc, iFormat,
                         [&](SetupEdit& e) { e.Put<char>(VK_FIELD(FuncOption.Program.eProgram), eProgram); });
}

VK_EXTERN_C VK_EXPORT int VKStartProgramCallBack2(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_PROGRAM eProgram,
                                                  VK_CALLBACK_PROGRESS CallBackProgress)
{
    // Differs from VKStartProgramCallBack only in the last two arguments, which register the
    // progress callback and request progress even if it is null.
    return StartCallBack(
        VK_FUNCTION_PROGRAM, CallBackFunc, iFormat,
        [&](SetupEdit& e) { e.Put<char>(VK_FIELD(FuncOption.Program.eProgram), eProgram); }, CallBackProgress, true);
}

namespace {

// The fields every flow-control start writes.
void PutFlow(SetupEdit& e, char eMode, char eControl, char fInitial)
{
    // Mode and control together select one of the four flow variants. Each start adds just the
    // fields of its own variant; those of the others keep the values read from the analyzer.
    e.Put<char>(VK_FIELD(FuncOption.Flow.eMode), eMode);
    e.Put<char>(VK_FIELD(FuncOption.Flow.eControl), eControl);
    e.Put<char>(VK_FIELD(FuncOption.Flow.fInitial), fInitial);
}

}  // namespace

VK_EXTERN_C VK_EXPORT int VKStartFlowSendCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                                      char cXon, char cXoff, VK_STDTABLENO eTable, uint32_t ulIdleTime)
{
    return StartCallBack(VK_FUNCTION_FLOW, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // The send variants take a data table and an idle time, whereas the receive variants below
        // take a count and an off time.
        PutFlow(e, TALOREN::VK_FLOWMODE_SEND, TALOREN::VK_FLOWCTRL_CHAR, fInitial);
        e.Put<char>(VK_FIELD(FuncOption.Flow.cXon), cXon);
        e.Put<char>(VK_FIELD(FuncOption.Flow.cXoff), cXoff);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eTable), eTable);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulIdleTime), ulIdleTime);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartFlowSendLineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                                      VK_FLOWWATCH eWatch, VK_FLOWOPERATE eOperate,
                                                      VK_STDTABLENO eTable, uint32_t ulIdleTime)
{
    return StartCallBack(VK_FUNCTION_FLOW, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // Line control replaces the two control characters with a line to watch and a line to
        // operate.
        PutFlow(e, TALOREN::VK_FLOWMODE_SEND, TALOREN::VK_FLOWCTRL_LINE, fInitial);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eWatch), eWatch);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eOperate), eOperate);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eTable), eTable);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulIdleTime), ulIdleTime);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartFlowRecvCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                                      char cXon, char cXoff, uint32_t ulOnCount, uint32_t ulOffTime)
{
    return StartCallBack(VK_FUNCTION_FLOW, CallBackFunc, iFormat, [&](SetupEdit& e) {
        PutFlow(e, TALOREN::VK_FLOWMODE_RECEIVE, TALOREN::VK_FLOWCTRL_CHAR, fInitial);
        e.Put<char>(VK_FIELD(FuncOption.Flow.cXon), cXon);
        e.Put<char>(VK_FIELD(FuncOption.Flow.cXoff), cXoff);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulOnCount), ulOnCount);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulOffTime), ulOffTime);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartFlowRecvLineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                                      VK_FLOWWATCH eWatch, VK_FLOWOPERATE eOperate, uint32_t ulOnCount,
                                                      uint32_t ulOffTime)
{
    return StartCallBack(VK_FUNCTION_FLOW, CallBackFunc, iFormat, [&](SetupEdit& e) {
        PutFlow(e, TALOREN::VK_FLOWMODE_RECEIVE, TALOREN::VK_FLOWCTRL_LINE, fInitial);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eWatch), eWatch);
        e.Put<char>(VK_FIELD(FuncOption.Flow.eOperate), eOperate);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulOnCount), ulOnCount);
        e.Put<ULONG>(VK_FIELD(FuncOption.Flow.ulOffTime), ulOffTime);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartEchoBufferCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat,
                                                    uint32_t ulResponseTime)
{
    return StartCallBack(VK_FUNCTION_ECHO, CallBackFunc, iFormat, [&](SetupEdit& e) {
        // Of the three echo modes only this one writes a response time; the character mode sets
        // nothing but the mode.
        e.Put<char>(VK_FIELD(FuncOption.Echo.eMode), TALOREN::VK_ECHOMODE_BUFFER);
        e.Put<ULONG>(VK_FIELD(FuncOption.Echo.ulResponseTime), ulResponseTime);
    });
}

VK_EXTERN_C VK_EXPORT int VKStartEchoCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat)
{
    return StartCallBack(VK_FUNCTION_ECHO, CallBackFunc, iFormat,
                         [](SetupEdit& e) { e.Put<char>(VK_FIELD(FuncOption.Echo.eMode), TALOREN::VK_ECHOMODE_CHAR); });
}

VK_EXTERN_C VK_EXPORT int VKStartEchoLoopbackCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat,
                                                      VK_LOOPBACKLINE eLoopbackLine)
{
    return StartCallBack(VK_FUNCTION_ECHO, CallBackFunc, iFormat, [&](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Echo.eMode), TALOREN::VK_ECHOMODE_LOOPBACK);
        e.Put<char>(VK_FIELD(FuncOption.Echo.eLoopbackLine), eLoopbackLine);
    });
}

// ---- BERT ----

VK_EXTERN_C VK_EXPORT int VKStartBertContinue(VK_BERTPATTERN ePattern, int flow)
{
    // Writes no end condition, unlike the bit-count and run-time starts.
    return StartBert(VK_BERTMODEEX_CONTINUE, [&](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Bert.ePattern), ePattern);
        // Only the low byte of flow is stored: 0x101 becomes 1 and 0x100 becomes 0.
        e.Put<char>(VK_FIELD(FuncOption.Bert.fHwFlowCtrl), static_cast<char>(flow & 0xFF));
    });
}

VK_EXTERN_C VK_EXPORT int VKStartBertRbit(VK_BERTPATTERN ePattern, VK_BERTCOUNT eCount, int flow)
{
    return StartBert(VK_BERTMODEEX_RBIT, [&](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Bert.ePattern), ePattern);
        e.Put<char>(VK_FIELD(FuncOption.Bert.eCount), eCount);
        e.Put<char>(VK_FIELD(FuncOption.Bert.fHwFlowCtrl), static_cast<char>(flow & 0xFF));
    });
}

VK_EXTERN_C VK_EXPORT int VKStartBertRuntime(VK_BERTPATTERN ePattern, uint32_t ulTestTime, int flow)
{
    return StartBert(VK_BERTMODEEX_RUNTIME, [&](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Bert.ePattern), ePattern);
        e.Put<ULONG>(VK_FIELD(FuncOption.Bert.ulTestTime), ulTestTime);
        e.Put<char>(VK_FIELD(FuncOption.Bert.fHwFlowCtrl), static_cast<char>(flow & 0xFF));
    });
}

VK_EXTERN_C VK_EXPORT int VKStartBertRepeat(VK_BERTPATTERN ePattern, int16_t sTimeResolution, int flow)
{
    // The repeat mode is what makes the result functions read a history of records in place of the
    // single result in the description.
    return StartBert(VK_BERTMODEEX_REPEAT, [&](SetupEdit& e) {
        e.Put<char>(VK_FIELD(FuncOption.Bert.ePattern), ePattern);
        e.Put<int16_t>(VK_FIELD(FuncOption.Bert.sTimeResolution), sTimeResolution);
        e.Put<char>(VK_FIELD(FuncOption.Bert.fHwFlowCtrl), static_cast<char>(flow & 0xFF));
    });
}

VK_EXTERN_C VK_EXPORT int VKGetBertDataCount(int* count)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || count == nullptr || IsLanBoard())
        return VK_FAIL;
    *count = 0;
    // The count is already zero here, so a failed fetch leaves 0 and not a stale number.
    BertDescription d;
    if (!d.Fetch(p))
        return VK_FAIL;
    // Decided by the mode alone; whether the result is really in the description is checked only
    // when VKGetBertData reads it.
    if (!d.fRepeat) {
        *count = 1;
        return VK_SUCCESS;
    }
    const BYTE* records = nullptr;
    size_t n = 0;
    if (!FetchHistory(p, &records, &n))
        return VK_FAIL;
    *count = static_cast<int>(n);
    return VK_SUCCESS;
}

VK_EXTERN_C VK_EXPORT int VKGetBertData(VK_DATABERT* bertdata, int* bertdatacount)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || bertdata == nullptr || bertdatacount == nullptr || IsLanBoard())
        return VK_FAIL;
    // The argument carries the capacity in and the number of results out, so the capacity is saved
    // before the zero overwrites it.
    const int room = *bertdatacount;
    *bertdatacount = 0;
    if (room < 0)
        return VK_FAIL;
    BertDescription d;
    if (!d.Fetch(p))
        return VK_FAIL;
    if (!d.fRepeat) {
        // The whole result must lie inside the description: 724 + 44 = 768 bytes, or 772 for XB9R.
        if (d.cb < d.resultAt + kBertDataSize)
            return VK_FAIL;
        FillBert(bertdata, d.p + d.resultAt);
        *bertdatacount = 1;
        return VK_SUCCESS;
    }
    const BYTE* records = nullptr;
    size_t n = 0;
    if (!FetchHistory(p, &records, &n))
        return VK_FAIL;
    size_t k = 0;
    // Stops at the smaller of records and capacity: 10 records with room for 4 fill 4 entries and
    // still succeed. The result data starts 20 bytes into each history record.
    for (; k < n && k < static_cast<size_t>(room); ++k)
        FillBert(&bertdata[k], records + k * VKMONDATA::kBertHistorySize + 20);
    *bertdatacount = static_cast<int>(k);
    return VK_SUCCESS;
}

// ---- restart and the application's own conversions ----

VK_EXTERN_C VK_EXPORT int VKReStartCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat)
{
    // Writes no setup, so the analyzer runs again with the function and options it already has.
    // The steps keep the order used in StartCallBack, for the same reasons.
    CVKRemote* p = global_this_pointer;
    if (p == nullptr)
        return VK_FAIL;
    p->EndStoppedDelivery();
    ResetCarry();
    CallBack_Function = CallBackFunc;
    CallBack_iFormat = iFormat;
    return p->StartMeasureCallBack(FALSE) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}

VK_EXPORT int VKRawDataConvert(void* pSrc, int iSrcSize, void* pDst, int iDstSize, int iFormat)
{
    // Failures return 0 because the result is a byte count. BERT is refused here although
    // ConverterOf knows a converter for it.
    if (iFormat != VK_MONDATA_FORMAT_1 && iFormat != VK_MONDATA_FORMAT_2)
        return 0;
    if (pSrc == nullptr || pDst == nullptr || iSrcSize <= 0 || iDstSize <= 0)
        return 0;
    const Converter convert = ConverterOf(iFormat);
    // Works apart from the live stream: the carry is neither read nor changed. With no count of
    // used bytes requested, the caller is not told where conversion stopped, so a record cut at
    // the end of one buffer is not continued in the next.
    return static_cast<int>(convert(static_cast<BYTE*>(pDst), static_cast<size_t>(iDstSize),
                                    static_cast<const BYTE*>(pSrc), static_cast<size_t>(iSrcSize), nullptr));
}

// The two parts differ in ownership: the header is copied into the caller's buffer, while the body
// pointer refers to the wrapper's m_buffer and lasts only until that is refilled. The incoming
// *len_header is ignored, so the header buffer must hold 1428 bytes, or 1468 for XB9R.
VK_EXPORT int VKGetMon2(BYTE* buf_header, DWORD* len_header, BYTE** buf_body, DWORD* len_body)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || buf_header == nullptr || len_header == nullptr || buf_body == nullptr || len_body == nullptr)
        return VK_FAIL;
    // The room the header must have: the description of the connected layout.
    *len_header = IsXB9R(p) ? 1468 : 1428;
    if (p->GetMonDataHead(buf_header, len_header) != VK_RESULT_NOERROR)
        return VK_FAIL;
    // If this fails, the header is already filled but *buf_body has not been set, so the outputs
    // count only on success.
    if (p->GetMonDataBody2(len_body) != VK_RESULT_NOERROR)
        return VK_FAIL;
    *buf_body = p->m_buffer;
    return VK_SUCCESS;
}
