// Screen capture: the analyzer's own BMP image for the newer models, and a monochrome BMP of
// the 240 x 64 display memory for the older ones.
#include <cstdio>
#include <cstring>

#include <thread>

#include "simple/VKPCSetupAccess.h"

namespace {

enum : DWORD {
    kDisplayWidth = 240,
    kDisplayHeight = 64,
    kDisplayRowBytes = kDisplayWidth / 8,
    kDisplayBytes = kDisplayRowBytes * kDisplayHeight,  // 1920
    kMapLine = 244,                                     // one line of the pixel map
    kMapRow = 2 * kMapLine,                             // each display row is kept twice
    kBitmapWidth = 256,
    kBitmapHeight = 80,
    kBitmapRowBytes = kBitmapWidth / 8,
    kLit = 0x22,
};

// The monochrome bitmap as written after the file header: info header, two palette
// entries, then the rows, bottom row first.
#pragma pack(push, 1)
struct BITMAPINFOHEADER_ {
    DWORD biSize;
    int32_t biWidth;
    int32_t biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD_ {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BitmapStruct {
    struct {
        BITMAPINFOHEADER_ bmiHeader;
        RGBQUAD_ bmiColor[2];
    } bmi;
    BYTE Bits[kBitmapHeight][kBitmapRowBytes];
};
struct BITMAPFILEHEADER_ {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER_) == 40, "info header is 40 bytes");
static_assert(sizeof(BitmapStruct) == 2608, "the monochrome bitmap is 2608 bytes");
static_assert(offsetof(BitmapStruct, Bits) == 48, "rows at 48");
static_assert(sizeof(BITMAPFILEHEADER_) == 14, "file header is 14 bytes");

// One capture at a time per process: the pixel map and the screen copy are static so that a
// capture allocates nothing.
BYTE m_BitmapBits[96000 * sizeof(DWORD)];
BYTE m_VramData[1152056];

}  // namespace

void MakeBitmap(const BYTE* pScreenData)
{
    if (pScreenData == nullptr)
        return;
    std::memset(m_BitmapBits, 0, sizeof m_BitmapBits);
    for (DWORD r = 0; r < kDisplayHeight; ++r) {
        for (DWORD i = 0; i < kDisplayRowBytes; ++i) {
            const BYTE b = pScreenData[r * kDisplayRowBytes + i];
            for (DWORD j = 0; j < 8; ++j) {
                if (b & (0x80u >> j)) {
                    m_BitmapBits[kMapRow * r + 8 * i + j] = kLit;
                    m_BitmapBits[kMapRow * r + kMapLine + 8 * i + j] = kLit;
                }
            }
        }
    }
}

DWORD MakeBitmapFileMonochrome(DWORD dwFlags, void* pBuffer, DWORD cbBuffer)
{
    if (pBuffer == nullptr || cbBuffer < sizeof(BitmapStruct))
        return sizeof(BitmapStruct);
    std::memset(pBuffer, 0, cbBuffer);
    BitmapStruct bm;
    std::memset(&bm, 0, sizeof bm);
    BITMAPINFOHEADER_& h = bm.bmi.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER_);
    h.biWidth = kBitmapWidth;
    h.biHeight = kBitmapHeight;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biCompression = VK_BI_RGB;
    h.biSizeImage = kBitmapHeight * kBitmapRowBytes;
    h.biXPelsPerMeter = 3800;
    h.biYPelsPerMeter = 3800;
    h.biClrUsed = 2;
    h.biClrImportant = 0;
    bm.bmi.bmiColor[0] = {255, 255, 255, 0};
    bm.bmi.bmiColor[1] = {0, 0, 0, 0};

    const bool fFrame = (dwFlags & 1u) != 0;
    for (DWORD r = 0; r < kDisplayHeight; ++r) {
        BYTE* row = bm.Bits[71 - r];
        row[0] = fFrame ? 0x02 : 0;
        for (DWORD i = 0; i < kDisplayRowBytes; ++i) {
            BYTE out = 0;
            for (DWORD j = 0; j < 8; ++j) {
                if ((m_BitmapBits[kMapRow * r + 8 * i + j] & 0x0E) == 2)
                    out = static_cast<BYTE>(out | (0x80u >> j));
            }
            row[1 + i] = out;
        }
        row[31] = fFrame ? 0x40 : 0;
    }
    if (fFrame) {
        for (int y : {6, 73}) {
            bm.Bits[y][0] = 0x03;
            std::memset(&bm.Bits[y][1], 0xFF, kDisplayRowBytes);
            bm.Bits[y][31] = 0xC0;
        }
        for (int y : {7, 72}) {
            bm.Bits[y][0] = 0x02;
            bm.Bits[y][31] = 0x40;
        }
    }
    std::memcpy(pBuffer, &bm, sizeof bm);
    return offsetof(BitmapStruct, Bits);
}

DWORD MakeBitmapFile(DWORD dwFlags, void* pBuffer, DWORD cbBuffer)
{
    return MakeBitmapFileMonochrome(dwFlags, pBuffer, cbBuffer);
}

namespace {

enum : DWORD { kScreenReads = 5 };

// Up to five reads of the screen copy, 100 ms apart, until ready says it holds a screen.
template <class Ready>
bool ReadScreen(BYTE* dst, DWORD cb, Ready&& ready)
{
    CVKRemote* w = global_this_pointer;
    if (w == nullptr)
        return false;
    for (DWORD i = 0; i < kScreenReads; ++i) {
        if (i != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (w->GetScreen(dst, cb) == VK_RESULT_NOERROR && ready())
            return true;
    }
    return false;
}

// Writes n bytes in one go; false on any failure (the file is left as far as it was written).
bool WriteAll(std::FILE* f, const void* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }

}  // namespace

int VKGetScreen2(char* sFilename)
{
    if (sFilename == nullptr)
        return VK_FAIL;
    // The copy starts with two padding bytes; the image's "BM" follows them.
    if (!ReadScreen(m_VramData, sizeof m_VramData, [] { return m_VramData[2] != 0; }))
        return VK_FAIL;
    std::FILE* f = std::fopen(sFilename, "wb");
    if (f == nullptr)
        return VK_FAIL;
    const bool fOk = WriteAll(f, m_VramData + 2, sizeof m_VramData - 2);
    const bool fClosed = std::fclose(f) == 0;
    return fOk && fClosed ? VK_SUCCESS : VK_FAIL;
}

int VKGetScreen(char* sFilename)
{
    if (sFilename == nullptr)
        return VK_FAIL;
    switch (VKSIMPLE::ScreenKindOf(VKSIMPLE::ConnectedModel())) {
    case VKSIMPLE::ScreenKind::None:
        return VK_FAIL;
    case VKSIMPLE::ScreenKind::Bitmap:
        return VKGetScreen2(sFilename);
    case VKSIMPLE::ScreenKind::Monochrome:
        break;
    }
    const DWORD size = MakeBitmapFile(0, nullptr, 0);
    BYTE display[kDisplayBytes];
    const bool fScreen = ReadScreen(display, sizeof display, [&] {
        for (BYTE b : display) {
            if (b != 0)
                return true;
        }
        return false;
    });
    if (!fScreen)
        return VK_FAIL;
    MakeBitmap(display);
    std::FILE* f = std::fopen(sFilename, "wb+");
    if (f == nullptr)
        return VK_FAIL;
    BitmapStruct bm;
    const DWORD offset = MakeBitmapFile(0, &bm, size);
    BYTE header[sizeof(BITMAPFILEHEADER_)];
    BITMAPFILEHEADER_ fh;
    std::memset(&fh, 0, sizeof fh);
    fh.bfType = 0x4D42;  // "BM"
    fh.bfSize = size + sizeof header;
    fh.bfOffBits = offset + sizeof header;
    std::memcpy(header, &fh, sizeof header);
    bool fOk = WriteAll(f, header, sizeof header) && WriteAll(f, &bm, size);
    fOk = std::fclose(f) == 0 && fOk;
    return fOk ? VK_SUCCESS : VK_FAIL;
}
