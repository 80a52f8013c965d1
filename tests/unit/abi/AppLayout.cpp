// The setup layouts as an application compiles them: the public headers alone, with no define
// of the tree's, built -m32 and -m64. A 32-bit program must get the earlier revision that the
// 32-bit libVKPC carries, a 64-bit one the later revision of libVKPC2.
#include <cstddef>
#include <cstdio>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"

namespace {

struct Check {
    const char* what;
    std::size_t actual, expected32, expected64;
};

const Check kChecks[] = {
    {"sizeof(TALOREN::VK_STDSETUPSECTION)", sizeof(TALOREN::VK_STDSETUPSECTION), 1916, 5000},
    {"sizeof(TALOREN::VK_TRIGGERSETSETUP)", sizeof(TALOREN::VK_TRIGGERSETSETUP), 564, 1116},
    {"sizeof(TALOREN::VK_DISPLAYCONTROL)", sizeof(TALOREN::VK_DISPLAYCONTROL), 32, 2540},
    {"sizeof(TALOREN::VK_TIMERRESULTSET)", sizeof(TALOREN::VK_TIMERRESULTSET), 40, 72},
};

}  // namespace

int main()
{
    const bool wide = sizeof(void*) == 8;
    int failed = 0;
    std::printf("%d-bit program, VKPC_LEGACY_LAYOUT %d\n", wide ? 64 : 32, VKPC_LEGACY_LAYOUT);
    for (const Check& c : kChecks) {
        const std::size_t expected = wide ? c.expected64 : c.expected32;
        std::printf("%-40s %6zu%s\n", c.what, c.actual, c.actual == expected ? "" : "  <- differs");
        failed |= c.actual != expected;
    }
    return failed;
}
