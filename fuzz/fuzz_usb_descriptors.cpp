// What a USB device hands the port, through every parser of it: byte 0 picks the parser,
// the rest is the device's bytes in an exact-size copy, so a read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "remote/port/RemotePortUsb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cb = size - 1;
    auto* bytes = static_cast<VK_BYTE*>(std::malloc(cb == 0 ? 1 : cb));
    if (bytes == nullptr)
        return 0;
    std::memcpy(bytes, data + 1, cb);
    switch (data[0] % 4) {
    case 0: {
        REMOTEPORTUSB_ENDPOINTS e;
        if (RemotePortUsb_ParseConfiguration_(bytes, cb, &e) == VK_RESULT_NOERROR &&
            ((e.bEndpointOut & 0x80) != 0 || (e.bEndpointIn & 0x80) == 0))
            std::abort();  // directions are part of what was found
        break;
    }
    case 1: {
        // A text buffer sized by the next byte, as small as one character.
        char text[256];
        const size_t cbText = 1 + (cb > 0 ? bytes[0] : 0);
        (void)RemotePortUsb_ConvertString_(bytes, cb, text, cbText);
        if (std::memchr(text, 0, cbText) == nullptr)
            std::abort();
        break;
    }
    case 2: {
        char text[REMOTEPORTUSB_MAX_SERIAL + 1];
        RemotePortUsb_ConvertUtf8_(reinterpret_cast<const char*>(bytes), cb, text, sizeof text);
        if (std::memchr(text, 0, sizeof text) == nullptr)
            std::abort();
        break;
    }
    default: {
        VK_BYTE out[1024];
        const size_t cbChunk = cb < 1024 ? cb : 1024;
        if (RemotePortUsb_StripPacketHeaders_(bytes, cbChunk, out, sizeof out) > cbChunk)
            std::abort();
        break;
    }
    }
    std::free(bytes);
    return 0;
}
