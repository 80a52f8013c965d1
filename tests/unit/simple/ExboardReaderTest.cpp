// Re-packing of the exchangeable-board setups from hand-built blocks: elements longer or
// shorter than the local ones, and elements that must stop the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "simple/CVKRemote.h"
#include "support/ByteImage.h"

namespace {

using Bytes = std::vector<BYTE>;

// Stored size in bytes of each element, in block order and including its own size word. They add
// up to 1516, which with the body's size word gives the 1520 expected in Body.dwSize.
const std::vector<uint32_t> kZen1 = {8, 636, 144, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};

// Header "STUP", body size word, then each element: its size word and the element's index + 1.
Bytes Block(const std::vector<uint32_t>& sizes)
{
    vktest::ByteImage b;
    b.Id(0, "STUP");
    // The elements start after three four-byte words: the identifier, the size in the header and
    // the size of the body.
    size_t at = 12;
    for (size_t i = 0; i < sizes.size(); ++i) {
        b.Str(at, std::string(sizes[i], static_cast<char>(i + 1)).c_str(), sizes[i]);
        // Written after the fill, because the fill also covers the element's first four bytes.
        b.U32(at, sizes[i]);
        at += sizes[i];
    }
    // Both sizes count from offset 8, so they include the body's size word but not the header.
    b.U32(4, static_cast<uint32_t>(at - 8)).U32(8, static_cast<uint32_t>(at - 8));
    return b.vector();
}

// Reads from an exact-size heap copy so that an overread is caught by the sanitizers.
IRESULT Read(ZEN1::VK_ANASETUPSECTION* s, const Bytes& block, bool fBounded)
{
    std::unique_ptr<BYTE[]> exact(new BYTE[block.size()]);
    std::memcpy(exact.get(), block.data(), block.size());
    // The overload without a length cannot know where the block ends, so it suits complete blocks;
    // the malformed ones go through the bounded overload.
    return fBounded ? CVKRemote::ReadXB8GSetupSection(s, exact.get(), static_cast<DWORD>(block.size()))
                    : CVKRemote::ReadXB8GSetupSection(s, exact.get());
}

TEST(ExboardReader, ExactSizesCopyEveryElement)
{
    auto s = std::make_unique<ZEN1::VK_ANASETUPSECTION>();
    const Bytes block = Block(kZen1);
    ASSERT_EQ(Read(s.get(), block, true), IRESULT_NOERROR);
    EXPECT_EQ(std::memcmp(s.get(), block.data(), 8), 0);
    EXPECT_EQ(s->Body.dwSize, 1520u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(s.get()) + 12, block.data() + 12, 1516), 0);
    // 7 and 8 are the fill values of the seventh and eighth elements, which shows that each landed
    // in its own member.
    EXPECT_EQ(s->Body.CaptureSet.eCaptureBuf, 7);
    EXPECT_EQ(s->Body.RecordControl.eTimeStampRec, 8);
}

TEST(ExboardReader, LongerAndShorterElements)
{
    std::vector<uint32_t> sizes = kZen1;
    sizes[2] += 8;  // FuncOption longer
    sizes[5] -= 8;  // InterfaceOption shorter
    auto s = std::make_unique<ZEN1::VK_ANASETUPSECTION>();
    ASSERT_EQ(Read(s.get(), Block(sizes), false), IRESULT_NOERROR);
    EXPECT_EQ(s->Body.FuncOption.dwSize, 144u);
    // Data has 140 bytes after the size word, so index 139 is the last one. The eight surplus
    // bytes are dropped, and TriggerSet must still begin with its own fill value, 4.
    EXPECT_EQ(s->Body.FuncOption.Data[139], 3);
    EXPECT_EQ(s->Body.TriggerSet.dwSize, 416u);
    EXPECT_EQ(s->Body.TriggerSet.Data[0], 4);
    EXPECT_EQ(s->Body.InterfaceOption.dwSize, 24u);
    const BYTE* io = reinterpret_cast<const BYTE*>(&s->Body.InterfaceOption);
    EXPECT_EQ(Bytes(io + 4, io + 16), Bytes(12, 6));
    // The stored element ends after 16 bytes; the rest of the local one stays zero.
    EXPECT_EQ(Bytes(io + 16, io + 24), Bytes(8, 0));
    // The last byte of the last element is right only if the reader advanced by the received sizes
    // all along.
    EXPECT_EQ(s->Body.MiscSetup.Data[43], 13);
}

// A block whose third element has the given size word and nothing after it but `tail` bytes.
Bytes WithThirdElement(uint32_t size, size_t tail)
{
    // The two valid elements bring the reader to the third, whose size word is then the first
    // thing wrong.
    Bytes b = Block({8, 636});
    vktest::PutLE(b, b.size(), size, 4);
    b.resize(b.size() + tail, 0);
    return b;
}

TEST(ExboardReader, MalformedElementsStopTheReader)
{
    Bytes cutInSizeWord = Block({8, 636});
    // Of the second element's 636 bytes two remain, half of its size word.
    cutInSizeWord.resize(cutInSizeWord.size() - 634);
    Bytes cutInLast = Block(kZen1);
    cutInLast.resize(cutInLast.size() - 10);
    const struct {
        const char* what;
        Bytes block;
    } cases[] = {
        {"size word below 4", WithThirdElement(2, 200)},
        {"size word 0", WithThirdElement(0, 200)},
        {"huge size word", WithThirdElement(0x7FFFFFF0u, 200)},
        {"element reaching past the block", WithThirdElement(144, 100)},
        {"block ends inside a size word", cutInSizeWord},
        {"last element cut short", cutInLast},
    };
    for (const auto& c : cases) {
        auto s = std::make_unique<ZEN1::VK_ANASETUPSECTION>();
        EXPECT_EQ(Read(s.get(), c.block, true), IRESULT_INVALIDDATA) << c.what;
    }
}

TEST(ExboardReader, SetElementCopiesWithinBothSizes)
{
    const Bytes src = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 99};
    Bytes dst(8, 0xEE);
    const BYTE* p = src.data();
    // Twelve bytes are received and eight fit, so four data bytes are copied and the size word
    // becomes the local 8. The pointer still moves by 12 and stops at the 99.
    ASSERT_EQ(CVKRemote::SetElement(dst.data(), 8, &p, src.data() + src.size()), IRESULT_NOERROR);
    EXPECT_EQ(dst, (Bytes{8, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(p, src.data() + 12) << "advanced by the received size";
    p = src.data();
    // One byte is missing from the twelve that the element claims.
    EXPECT_EQ(CVKRemote::SetElement(dst.data(), 8, &p, src.data() + 11), IRESULT_INVALIDDATA);
    EXPECT_EQ(p, src.data()) << "not advanced past a bad element";
}

}  // namespace
