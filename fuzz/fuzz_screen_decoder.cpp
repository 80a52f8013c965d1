// Arbitrary compressed screen blocks, headers included, through the screen decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "remote/control/RemoteScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<VK_BYTE> image(REMOTESCREEN_BUFFER_SIZE);
    // The decoder may read only what was received: hand it an exact-size copy.
    auto* block = static_cast<VK_BYTE*>(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr)
        return 0;
    if (size != 0)
        std::memcpy(block, data, size);
    RemoteScreen_Decode(block, size, size, image.data(), image.size());
    // A small image buffer as well, so that row limits are exercised at both sizes.
    RemoteScreen_Decode(block, size, size, image.data(), 4096);
    std::free(block);
    return 0;
}
