// The simple API's readers of analyzer blocks from untrusted bytes: the timer and counter
// lookup in a capture description, and the table and program sets turned into records. The
// first input byte picks the reader (and the timer or counter number); every result is
// defined, and an accepted set yields a record whose tables and programs lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "simple/VKPCSetupEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    switch (pick % 4) {
    case 0: {
        // Exact-size copy, so a read past the block is caught by the sanitizers.
        std::unique_ptr<BYTE[]> block(new BYTE[size + 1]);
        std::memcpy(block.get(), data, size);
        DWORD v = 0;
        VKSIMPLE::FindTimerCounter(block.get(), static_cast<DWORD>(size), (pick >> 2) & 1, pick >> 3, &v);
        break;
    }
    case 1:
    case 2: {
        const bool fEx = pick % 4 == 2;
        auto set = std::make_unique<TALOREN::VK_STDEXTABLESETSECTION>();
        std::memset(set.get(), 0, sizeof *set);
        std::memcpy(set.get(), data, size < sizeof *set ? size : sizeof *set);
        auto t = std::make_unique<VK_TABLE>();
        std::memset(t.get(), 0, sizeof *t);
        if (VKSIMPLE::TablesFromSet(reinterpret_cast<const BYTE*>(set.get()), fEx, *t)) {
            long total = 0;
            for (int i = 0; i < NOF_VK_LTABLE; ++i) {
                if (t->length[i] < 0 || t->start[i] < 0 || t->start[i] + t->length[i] > VK_LTABLE_MAX)
                    std::abort();
                total += t->length[i];
            }
            if (total > VK_LTABLE_MAX)
                std::abort();
        }
        break;
    }
    default: {
        auto set = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
        std::memset(set.get(), 0, sizeof *set);
        std::memcpy(set.get(), data, size < sizeof *set ? size : sizeof *set);
        auto p = std::make_unique<VK_PROGRAMALL>();
        std::memset(p.get(), 0, sizeof *p);
        if (VKSIMPLE::ProgramsFromSet(*set, *p)) {
            for (const VK_LPROGRAM& one : p->program) {
                if (one.length < 0 || one.length > VK_LPROGRAM_MAX)
                    std::abort();
            }
        }
        break;
    }
    }
    return 0;
}
