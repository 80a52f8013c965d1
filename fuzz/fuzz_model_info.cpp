// Arbitrary model answers through both identification parsers: byte 0 chooses the V1 text
// line (odd) or the V2 item records (even), the rest is the answer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "remote/control/RemoteModelInfo.h"

namespace {

// Every text of the record must end within its array.
void CheckTexts(const VKREMOTE_MODELINFO& info)
{
    if (info.cbSize != sizeof info || std::memchr(info.szModel, 0, sizeof info.szModel) == nullptr ||
        std::memchr(info.szExboard, 0, sizeof info.szExboard) == nullptr ||
        std::memchr(info.szVersion, 0, sizeof info.szVersion) == nullptr)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cbAnswer = size - 1;
    // The parsers may read only what was received: hand them an exact-size copy.
    auto* answer = static_cast<VK_BYTE*>(std::malloc(cbAnswer == 0 ? 1 : cbAnswer));
    if (answer == nullptr)
        return 0;
    if (cbAnswer != 0)
        std::memcpy(answer, data + 1, cbAnswer);
    VKREMOTE_MODELINFO info;
    std::memset(&info, 0xA5, sizeof info);
    if ((data[0] & 1) != 0) {
        ParseV1ModelInfo(&info, reinterpret_cast<const char*>(answer), cbAnswer);
    } else {
        int speed = -1;
        bool fSpeed = true;
        const size_t records = ParseV2ModelInfo(&info, answer, cbAnswer, &speed, &fSpeed);
        if (records > cbAnswer / 3 || (records == 0 && fSpeed))
            std::abort();
    }
    CheckTexts(info);
    std::free(answer);
    return 0;
}
