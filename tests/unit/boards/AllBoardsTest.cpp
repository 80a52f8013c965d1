// Behaviour every LAN-board layout shares: the mode each board accepts, the section header,
// setups that end early, and the round trip of an initialized setup.
#include <string>

#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "BoardTraits.h"

using namespace boards_test;

namespace {

/* A setup that holds only its mode. */
Rec ModeOnly(int function, int protocol)
{
    // The mode record is 8 bytes, with the function in byte 4 and the protocol in byte 5. Appended
    // to a bare 4-byte setup it makes 12 bytes, so no other record is stored and the read result
    // depends on the mode alone.
    Rec mode(8);
    mode.U8(4, function).U8(5, protocol);
    Rec setup(4);
    return setup.AppendChild(mode);
}

// Each instantiation has the same signature, which lets one table hold the readers of different
// boards. Only the return code gets out; the setup itself is local and dropped.
template <class Board>
IRESULT ReadModeOnly(int function, int protocol)
{
    const Exact buf(ModeOnly(function, protocol));
    typename Board::Setup s;
    return Board::Read(&s, buf.data(), buf.size());
}

// Takes the raw bytes of a default setup as a stored image. This works only while the struct in
// memory has the stored layout, which the sizeof check in the layout test guards in part.
template <class Board>
Rec InitializedImage()
{
    typename Board::Setup s;
    Board::Init(&s);
    Rec image(sizeof s);
    const auto* p = reinterpret_cast<const uint8_t*>(&s);
    // The copy starts at byte 0, so the image's size word becomes the dwSize that Init stored.
    for (size_t i = 0; i < sizeof s; ++i)
        image.U8(i, p[i]);
    return image;
}

}  // namespace

TEST(AllBoards, ModeMustNameAFunctionAndTheProtocolOfTheBoard)
{
    struct Case {
        IRESULT (*read)(int, int);
        const char* board;
        int function;
        int protocol;
        IRESULT expected;
    };
    constexpr IRESULT OK = IRESULT_NOERROR;
    constexpr IRESULT BAD = IRESULT_INVALIDDATA;
    auto* nemora = &ReadModeOnly<NemoraBoard>;
    auto* xb7g = &ReadModeOnly<Xb7gBoard>;
    auto* xb7e = &ReadModeOnly<Xb7eBoard>;
    // The rows with a foreign protocol use ONLINE, a function that each board accepts, so the
    // protocol alone causes the rejection. The two PING rows guard against a lossy comparison:
    // adding 128 flips the top bit of the stored byte, and adding 32 would alias PING in a bit
    // test whose shift count wraps at 32.
    const Case cases[] = {
        {nemora, "NEMORA", VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN, OK},
        {nemora, "NEMORA", VK_FUNCTION_REPEAT, VK_PROTOCOL_LAN, OK},
        {nemora, "NEMORA", VK_FUNCTION_CABLE, VK_PROTOCOL_LAN, OK},
        {nemora, "NEMORA", VK_FUNCTION_POE, VK_PROTOCOL_LAN, OK},
        {nemora, "NEMORA", VK_FUNCTION_BERT, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_PGEN, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_DELAY, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_UNKNOWN, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_PING + 32, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_PING + 128, VK_PROTOCOL_LAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_ONLINE, VK_PROTOCOL_GBLAN, BAD},
        {nemora, "NEMORA", VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, BAD},
        {xb7g, "XB7G", VK_FUNCTION_ONLINE, VK_PROTOCOL_GBLAN, OK},
        {xb7g, "XB7G", VK_FUNCTION_PGEN, VK_PROTOCOL_GBLAN, OK},
        {xb7g, "XB7G", VK_FUNCTION_POE, VK_PROTOCOL_GBLAN, OK},
        {xb7g, "XB7G", VK_FUNCTION_TREND, VK_PROTOCOL_GBLAN, OK},
        {xb7g, "XB7G", VK_FUNCTION_CABLE, VK_PROTOCOL_GBLAN, BAD},
        {xb7g, "XB7G", VK_FUNCTION_REPEAT, VK_PROTOCOL_GBLAN, BAD},
        {xb7g, "XB7G", VK_FUNCTION_DELAY, VK_PROTOCOL_GBLAN, BAD},
        {xb7g, "XB7G", VK_FUNCTION_ONLINE, VK_PROTOCOL_LAN, BAD},
        {xb7g, "XB7G", VK_FUNCTION_ONLINE, VK_PROTOCOL_LANE, BAD},
        {xb7e, "XB7E", VK_FUNCTION_ONLINE, VK_PROTOCOL_LANE, OK},
        {xb7e, "XB7E", VK_FUNCTION_DELAY, VK_PROTOCOL_LANE, OK},
        {xb7e, "XB7E", VK_FUNCTION_PGEN, VK_PROTOCOL_LANE, OK},
        {xb7e, "XB7E", VK_FUNCTION_PORT, VK_PROTOCOL_LANE, OK},
        {xb7e, "XB7E", VK_FUNCTION_POE, VK_PROTOCOL_LANE, BAD},
        {xb7e, "XB7E", VK_FUNCTION_CABLE, VK_PROTOCOL_LANE, BAD},
        {xb7e, "XB7E", VK_FUNCTION_ONLINE, VK_PROTOCOL_GBLAN, BAD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(c.function, c.protocol), c.expected)
            << c.board << " function " << c.function << " protocol " << c.protocol;
}

// The fixture has no state. Each TYPED_TEST below runs once per type in Boards, with TypeParam as
// the board, so a new board needs a traits type with the members these tests use.
template <class Board>
class EveryBoard : public ::testing::Test {};
using Boards = ::testing::Types<NemoraBoard, Xb7gBoard, Xb7eBoard>;
// Must stand before the first TYPED_TEST of EveryBoard, because those tests take their type list
// from it.
TYPED_TEST_SUITE(EveryBoard, Boards);

TYPED_TEST(EveryBoard, InitializedSetupHasItsLayoutSizeAndPassesEveryCheck)
{
    typename TypeParam::Setup s;
    // The fill makes a field that Init leaves out visible: a forgotten dwSize would read
    // 0xA5A5A5A5 instead of the layout size.
    std::memset(&s, 0xA5, sizeof s);
    TypeParam::Init(&s);
    EXPECT_EQ(sizeof s, TypeParam::kSetupSize);
    EXPECT_EQ(s.dwSize, TypeParam::kSetupSize);
    EXPECT_EQ(s.ModeSetup.eFunction, VK_FUNCTION_ONLINE);
    EXPECT_EQ(s.ModeSetup.eProtocol, TypeParam::kProtocol);
    EXPECT_EQ(s.FileSaveSetup.ulSavePage, 1u);
    // A false result is taken to mean that nothing had to be repaired. If a default and its check
    // range drift apart, this fails.
    EXPECT_FALSE(TypeParam::CheckAll(&s)) << "a default outside its own check range";
}

TYPED_TEST(EveryBoard, RoundTripThroughBothSetupIdentifiers)
{
    const Rec image = InitializedImage<TypeParam>();
    for (const char* id : {"SUP2", "STUP"}) {
        const Exact buf(Section(id, image));
        typename TypeParam::Section section;
        // The pattern keeps stale memory from passing as a good read, since matching bytes in the
        // body must then come from ReadSection.
        std::memset(&section, 0x5A, sizeof section);
        ASSERT_EQ(TypeParam::ReadSection(&section, buf.data(), buf.size()), IRESULT_NOERROR) << id;
        EXPECT_EQ(std::memcmp(&section.Body, image.data(), image.size()), 0) << id;
        // Runs after the byte comparison because CheckAll gets a mutable pointer to the body.
        EXPECT_FALSE(TypeParam::CheckAll(&section.Body)) << id;
    }
    typename TypeParam::Section fresh;
    TypeParam::InitSection(&fresh);
    // Both identifiers are accepted on reading, but a fresh section carries the V2 one. Its header
    // size counts the body alone, without the 8 header bytes.
    EXPECT_EQ(fresh.Header.dwId, FILESECTIONID_SETUPV2);
    EXPECT_EQ(fresh.Header.dwSize, TypeParam::kSetupSize);
    EXPECT_EQ(std::memcmp(&fresh.Body, image.data(), image.size()), 0);
}

TYPED_TEST(EveryBoard, SectionHeaderRules)
{
    const Rec image = InitializedImage<TypeParam>();
    const Rec good = Section("SUP2", image);
    Rec foreign = good;
    foreign.Bytes(0, {'S', 'T', 'B', '1'});
    Rec headerTooSmall = good;
    // The header size sits at byte 4 and the body's own size word at byte 8. The buffer still
    // holds the whole body here, so only the disagreement between the two sizes can cause the
    // rejection.
    headerTooSmall.U32(4, static_cast<uint32_t>(image.size() - 8));
    Rec headerTooLarge = good;
    headerTooLarge.U32(4, static_cast<uint32_t>(image.size() + 1));
    Rec huge = good;
    // In 32 bits 0xFFFFFFF9 + 8 wraps to 1, so a bounds test that adds the header length first
    // would find that the section fits.
    huge.U32(4, 0xFFFFFFF9u);
    // Works on a copy of the image, so the 16 extra bytes stay out of the other rows.
    Rec padded = Section("SUP2", Rec(image).AppendChild(Rec(16)));
    padded.U32(8, static_cast<uint32_t>(image.size()));  // the body declares its own size
    struct Case {
        const char* name;
        Rec bytes;
        // Kept apart from the byte count so that rows can cut the good section short. Eleven bytes
        // end one byte before the body's size word, bytes 8 to 11, is complete.
        size_t length;
        IRESULT expected;
    } cases[] = {
        {"SUP2", good, good.size(), IRESULT_NOERROR},
        {"foreign identifier", foreign, foreign.size(), IRESULT_INVALIDDATA},
        {"header size 8 less than the body declares", headerTooSmall, headerTooSmall.size(), IRESULT_INVALIDDATA},
        {"header size past the buffer", headerTooLarge, headerTooLarge.size(), IRESULT_INVALIDDATA},
        {"header size that wraps when 8 is added", huge, huge.size(), IRESULT_INVALIDDATA},
        {"buffer one byte short", good, good.size() - 1, IRESULT_INVALIDDATA},
        {"header only", good, 8, IRESULT_INVALIDDATA},
        {"eleven bytes", good, 11, IRESULT_INVALIDDATA},
        {"body followed by more bytes", padded, padded.size(), IRESULT_NOERROR},
    };
    for (const Case& c : cases) {
        const Exact buf(c.bytes.data(), c.length);
        typename TypeParam::Section section;
        EXPECT_EQ(TypeParam::ReadSection(&section, buf.data(), buf.size()), c.expected) << c.name;
    }
    typename TypeParam::Section section;
    EXPECT_EQ(TypeParam::ReadSection(&section, nullptr, 0), IRESULT_INVALIDDATA);
}

TYPED_TEST(EveryBoard, SetupThatEndsEarlyKeepsDefaultsForTheRest)
{
    Rec image = InitializedImage<TypeParam>();
    typename TypeParam::Setup reference;
    TypeParam::Init(&reference);
    // Out-of-range values in the last records: a read that reached them would repair them.
    const size_t findOffset = offsetof(typename TypeParam::Setup, FindSetup);
    const size_t miscOffset = offsetof(typename TypeParam::Setup, MiscSetup);
    // These bytes are the find factor, the type in the find data (which starts at byte 8 of the
    // find record) and fPowerOnRun. All three differ from the defaults, so the comparison with the
    // reference shows whether a shortened setup was read too far.
    image.U8(findOffset + 4, 9).U8(findOffset + 8 + 4, 7).U8(miscOffset + 39, 1);
    struct Case {
        const char* name;
        // Goes into the setup's size word, while bufferSize sets how many bytes are really there.
        // With findOffset + 3 the find record lacks part of its own 4-byte size word and counts as
        // not stored.
        uint32_t storedSize;
        size_t bufferSize;
        IRESULT expected;
    } cases[] = {
        {"setup ends before the find record", static_cast<uint32_t>(findOffset), TypeParam::kSetupSize,
         IRESULT_NOERROR},
        {"setup ends three bytes into the find record", static_cast<uint32_t>(findOffset + 3), TypeParam::kSetupSize,
         IRESULT_NOERROR},
        {"setup holds only its size", 4, TypeParam::kSetupSize, IRESULT_NOERROR},
        {"setup larger than the buffer", static_cast<uint32_t>(TypeParam::kSetupSize), TypeParam::kSetupSize - 1,
         IRESULT_INVALIDDATA},
        {"setup size below its size field", 3, TypeParam::kSetupSize, IRESULT_INVALIDDATA},
    };
    for (const Case& c : cases) {
        // The image is shared by the rows, so the size word is rewritten on each pass.
        image.U32(0, c.storedSize);
        const Exact buf(image.data(), c.bufferSize);
        typename TypeParam::Setup s;
        ASSERT_EQ(TypeParam::Read(&s, buf.data(), buf.size()), c.expected) << c.name;
        if (c.expected == IRESULT_NOERROR) {
            EXPECT_TRUE(SameBytes(s.FindSetup, reference.FindSetup)) << c.name;
            EXPECT_TRUE(SameBytes(s.MiscSetup, reference.MiscSetup)) << c.name;
        }
    }
    // The whole setup: the find factor stays as stored, the find data type is repaired.
    image.U32(0, static_cast<uint32_t>(TypeParam::kSetupSize));
    const Exact whole(image);
    typename TypeParam::Setup s;
    ASSERT_EQ(TypeParam::Read(&s, whole.data(), whole.size()), IRESULT_NOERROR);
    EXPECT_EQ(s.FindSetup.eFactor, 9);
    EXPECT_EQ(s.FindSetup.Data.eType, 1);
    // Stored as 1 and brought back to 0, which shows that the full-size read does reach the last
    // record.
    EXPECT_EQ(s.MiscSetup.fPowerOnRun, 0);
}

TYPED_TEST(EveryBoard, StoredFileSaveRecordIsSteppedOver)
{
    Rec image = InitializedImage<TypeParam>();
    const size_t off = offsetof(typename TypeParam::Setup, FileSaveSetup);
    // Name, bytes 12 and 13 and the page number all differ from the defaults expected below, so a
    // reader that took over one of them would fail.
    image.Bytes(off + 4, {'S', 'E', 'T', 'U', 'P', '0', '0', '1'}).U8(off + 12, 3).U8(off + 13, 1).U32(off + 16, 42);
    const Exact buf(image);
    typename TypeParam::Setup s;
    ASSERT_EQ(TypeParam::Read(&s, buf.data(), buf.size()), IRESULT_NOERROR);
    // The explicit length compares all eight characters without needing a terminator in the field.
    EXPECT_EQ(std::string(s.FileSaveSetup.cFilename, 8), "        ");
    EXPECT_EQ(s.FileSaveSetup.eFileType, 0);
    EXPECT_EQ(s.FileSaveSetup.eSaveRange, 0);
    EXPECT_EQ(s.FileSaveSetup.ulSavePage, 1u);
}

TYPED_TEST(EveryBoard, SetupFileIdentifier)
{
    EXPECT_EQ(sizeof(NEMORA::FileHeaderSetup), 16u);
    // The text is 15 characters plus a zero byte. Without the length of 16 the string would stop
    // before that zero and the last header byte would go unchecked.
    EXPECT_EQ(std::string(TypeParam::Header(), 16), std::string("VESKORA SETUP  \0", 16));
}
