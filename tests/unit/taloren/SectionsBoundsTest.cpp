// Every reader of the function options and remaining sections over truncated and corrupted
// stored records: the result is always a defined code, no byte outside the exact-size input
// is read (the address sanitizer watches the heap block) and no byte outside the structure is
// written (guard bytes around it).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "VKSetupmTalorenSections.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::ExactBuffer;

namespace {

// This value fills the bytes on both sides of the structure before each read, and the bytes are
// compared with it afterwards.
constexpr uint8_t kGuard = 0xA5;

// Writes up to 16 bytes before or after rec land in the guard arrays and show up as a changed
// byte. The object lives on the heap, so a write just past the arrays leaves the allocation and is
// the address sanitizer's to report.
template <typename T>
struct Guarded {
    uint8_t pre[16];
    T rec;
    uint8_t post[16];
};

// T is named by every caller because it can't be deduced from a lambda. Set fLeaf only for a
// reader that must accept every size from 4 up to the full one; without it a cut record may also
// be rejected.
template <typename T>
void ExpectReaderIsBounded(const std::string& name, std::function<void(T*)> init,
                           std::function<IRESULT(T*, const BYTE*, DWORD)> read, bool fLeaf = false)
{
    SCOPED_TRACE(name);
    T seed;
    init(&seed);
    const std::vector<uint8_t> image = setuptest::ImageOf(seed);
    // The seed is fixed by the structure size, so a failing iteration comes back on the next run.
    std::mt19937 rng(0x5EC7u + static_cast<unsigned>(sizeof(T)));

    auto run = [&](const std::vector<uint8_t>& input, uint32_t n) {
        // The copy is exactly n bytes long, so reading index n already leaves the heap block. n
        // must not exceed input.size().
        ExactBuffer buf(input.data(), n);
        auto* g = new Guarded<T>;
        // The fill also covers rec, so init has to follow it; the reader then starts from a
        // default structure.
        std::memset(g, kGuard, sizeof(*g));
        init(&g->rec);
        const IRESULT r = read(&g->rec, buf.data(), buf.size());
        EXPECT_TRUE(r == IRESULT_NOERROR || r == IRESULT_INVALIDDATA) << "result " << r << " for " << n << " bytes";
        // This holds for rejected input too: the stored size, shortened or corrupted, must not end
        // up in the structure.
        EXPECT_EQ(sizeof(T), ReadPackedDWord(&g->rec)) << "the in-memory size stays the current one";
        bool fGuardsIntact = true;
        for (uint8_t b : g->pre)
            fGuardsIntact = fGuardsIntact && b == kGuard;
        for (uint8_t b : g->post)
            fGuardsIntact = fGuardsIntact && b == kGuard;
        EXPECT_TRUE(fGuardsIntact) << "written outside the structure for " << n << " bytes";
        delete g;
        return r;
    };

    // Every prefix of a stored default record, with its own size claimed and with the size
    // patched to fit the prefix: a shortened leaf record is an older record and reads.
    for (uint32_t n = 0; n <= image.size(); ++n) {
        run(image, n);
        std::vector<uint8_t> patched = image;
        // Below four bytes there is no complete size field to patch.
        if (n >= 4) {
            // The size is stored low byte first: n = 300 (0x12C) becomes 2C 01 00 00.
            for (int i = 0; i < 4; ++i)
                patched[i] = static_cast<uint8_t>(n >> (8 * i));
            const IRESULT r = run(patched, n);
            if (fLeaf) {
                EXPECT_EQ(IRESULT_NOERROR, r) << "a default record cut to " << n << " bytes";
            }
        }
    }
    // Corrupted copies: random bytes overwritten, sizes included, then a random cut.
    std::uniform_int_distribution<size_t> pos(0, image.size() - 1);
    // The distribution is over int because the standard does not allow character types here.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int iter = 0; iter < 400; ++iter) {
        std::vector<uint8_t> m = image;
        // Between one and eight bytes change, and a position may be drawn twice.
        const int nChanges = 1 + iter % 8;
        for (int k = 0; k < nChanges; ++k)
            m[pos(rng)] = static_cast<uint8_t>(byte(rng));
        // Rounding down keeps the four bytes inside the image only while its length is a multiple
        // of 4: with 48 bytes, position 47 gives 44 and the last write goes to 47.
        if (iter % 3 == 0) {
            // Aim at size fields: small values at 4-byte aligned positions.
            const size_t at = pos(rng) & ~size_t{3};
            m[at] = static_cast<uint8_t>(byte(rng) % 12);
            m[at + 1] = m[at + 2] = m[at + 3] = 0;
        }
        // Even rounds keep the full length, so the corruption alone is tested; odd rounds also cut
        // to between 0 and size - 1 bytes.
        const uint32_t n = static_cast<uint32_t>(iter % 2 == 0 ? m.size() : pos(rng));
        run(m, n);
    }
    // Pure noise.
    for (int iter = 0; iter < 200; ++iter) {
        std::vector<uint8_t> noise(1 + pos(rng));
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(byte(rng));
        run(noise, static_cast<uint32_t>(noise.size()));
    }
}

}  // namespace

TEST(SectionBounds, FunctionOptionReaders)
{
    ExpectReaderIsBounded<VK_FUNCOPTION>(
        "container", [](VK_FUNCOPTION* p) { InitializeFuncOption(p); },
        [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOption(p, b, n); });
    ExpectReaderIsBounded<VK_FUNCOPTION_TREND>("trend", InitializeFuncOptionTrend, ReadFuncOptionTrend, true);
    ExpectReaderIsBounded<VK_FUNCOPTION_BERT>("bert", InitializeFuncOptionBert, ReadFuncOptionBert, true);
    ExpectReaderIsBounded<VK_FUNCOPTION_POLLING>("polling", InitializeFuncOptionPolling, ReadFuncOptionPolling, true);
    // The function number is not part of the stored bytes, so the same value goes to init and
    // read. The list includes a negative and a large number.
    for (int eFunction : {-1, 0, 1, 2, 3, 6, 7, 9, 14, 17, 100}) {
        ExpectReaderIsBounded<VK_FUNCOPTIONUNION>(
            "union " + std::to_string(eFunction), [=](VK_FUNCOPTIONUNION* p) { InitializeFuncOption(p, eFunction); },
            [=](VK_FUNCOPTIONUNION* p, const BYTE* b, DWORD n) { return ReadFuncOption(p, b, n, eFunction); });
    }
}

TEST(SectionBounds, TriggerReaders)
{
    ExpectReaderIsBounded<VK_TRIGGERSETSETUP>(
        "trigger set", [](VK_TRIGGERSETSETUP* p) { InitializeTriggerSet(p); }, ReadTriggerSet);
    ExpectReaderIsBounded<VK_TRIGGERSETUP>(
        "trigger", InitializeTriggerSetup,
        [](VK_TRIGGERSETUP* p, const BYTE* b, DWORD n) { return ReadTriggerSetup(p, b, n, 3); });
    ExpectReaderIsBounded<VK_TIMERSETUP>("timer", InitializeTimerSetup, ReadTimerSetup, true);
    ExpectReaderIsBounded<VK_COUNTERSETUP>("counter", InitializeCounterSetup, ReadCounterSetup, true);
}

TEST(SectionBounds, RemainingSectionReaders)
{
    ExpectReaderIsBounded<VK_INTERFACESETUP>(
        "interface", [](VK_INTERFACESETUP* p) { InitializeInterfaceSetup(nullptr, p); }, ReadInterfaceSetup, true);
    ExpectReaderIsBounded<VK_IFOPTION>("interface options", InitializeIfOption, ReadIfOption);
    ExpectReaderIsBounded<VK_CAPTUREBUFSETUP>("capture buffer", InitializeCaptureBufSetup, ReadCaptureBufSetup, true);
    ExpectReaderIsBounded<VK_RECORDCONTROL>("record control", InitializeRecordControl, ReadRecordControl, true);
    ExpectReaderIsBounded<VK_DISPLAYCONTROL>("display control", InitializeDisplayControl, ReadDisplayControl);
#if !VKPC_LEGACY_LAYOUT
    ExpectReaderIsBounded<VK_USERDEFINETRANSLATESETUP>("translation", InitializeUserDefineTranslateSetup,
                                                       ReadDefineTranslateSetup);
    // The field count comes from the enclosing translation. The values cover a negative count,
    // none, fewer than the four fields held, exactly four, and more.
    for (int nField : {-2, 0, 1, 4, 9}) {
        ExpectReaderIsBounded<VK_TRANSLATEDEFINE>(
            "definition " + std::to_string(nField), InitializeTranslateDefine,
            [=](VK_TRANSLATEDEFINE* p, const BYTE* b, DWORD n) { return ReadTranslateDefine(p, b, n, nField); });
    }
    ExpectReaderIsBounded<VK_DWAVEMONSETUP>("digital waveform", InitializeDWaveMonSetup, ReadDWaveMonSetup, true);
    ExpectReaderIsBounded<VK_AWAVEMONSETUP>("analog waveform", InitializeAWaveMonSetup, ReadAWaveMonSetup, true);
#endif
    ExpectReaderIsBounded<VK_FINDSETUP>("find", InitializeFindSetup, ReadFindSetup, true);
    ExpectReaderIsBounded<VK_TBLEDITCMDSETUP>("table editing", InitializeTblEditCmdSetup, ReadTblEditCmdSetup, true);
    ExpectReaderIsBounded<VK_MISCSETUP>("misc", InitializeMiscSetup, ReadMiscSetup, true);
}

// The lengths are nonzero, so the pointer itself has to be checked before the size field is read
// through it.
TEST(SectionBounds, NullBufferIsInvalidData)
{
    VK_FUNCOPTION fo;
    InitializeFuncOption(&fo);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadFuncOption(&fo, nullptr, 636));
    VK_TRIGGERSETSETUP ts;
    InitializeTriggerSet(&ts);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadTriggerSet(&ts, nullptr, 1116));
    VK_DISPLAYCONTROL dc;
    InitializeDisplayControl(&dc);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadDisplayControl(&dc, nullptr, 2540));
    VK_MISCSETUP ms;
    InitializeMiscSetup(&ms);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadMiscSetup(&ms, nullptr, 48));
}
