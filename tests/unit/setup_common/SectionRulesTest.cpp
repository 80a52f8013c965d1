// Reading rules shared by every setup layout, exercised on small hand-made byte images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VKSetupSection.h"

namespace {

using Bytes = std::vector<BYTE>;

// Stores v low byte first and extends the vector with zeros when it is too short; existing bytes
// outside the four are kept. Writing 0x1234 at offset 4 puts 0x34 in b[4] and 0x12 in b[5].
void PutDWord(Bytes& b, size_t at, DWORD v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// A 12-byte record: size, two DWORD fields.
struct Rec12 {
    // Holds the local size, 12, before a read and must still hold it afterwards, whatever size the
    // stored record has.
    DWORD dwSize;
    DWORD a;
    DWORD b;
};

// Stored record of cb bytes whose fields after the size are 0x11, 0x22, ...
Bytes StoredRecord(DWORD cb)
{
    // A size of 12 gives 12, 0x11, 0x22, and 20 adds 0x33 and 0x44. The size should be at least 4,
    // since PutDWord would otherwise lengthen the record beyond cb.
    Bytes b(cb, 0);
    PutDWord(b, 0, cb);
    for (DWORD i = 4; i + 4 <= cb; i += 4)
        PutDWord(b, i, 0x11u * (i / 4));
    return b;
}

TEST(SectionRules, IdentifiersReadAsTheirCharacters)
{
    // The first character is the lowest byte: 'S' is 0x53, the last two digits of 0x50555453. The
    // constant and the four characters read from memory must therefore give the same number.
    struct {
        DWORD id;
        const char* text;
        DWORD value;
    } cases[] = {
        {FILESECTIONID_SETUPV1, "STUP", 0x50555453u},   {FILESECTIONID_SETUPV2, "SUP2", 0x32505553u},
        {FILESECTIONID_TABLE_STD, "STB1", 0x31425453u}, {FILESECTIONID_MONDATA_LANPOEI, "MDLp", 0x704C444Du},
        {FILESECTIONID_PADDING, "    ", 0x20202020u},   {FILESECTIONID_DATAMARKER, "DMKR", 0x524B4D44u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id, c.value) << c.text;
        EXPECT_EQ(ReadPackedDWord(c.text), c.value) << c.text;
    }
}

TEST(SectionRules, PackedDWordIsLittleEndianAtAnyAddress)
{
    // The neighbours 0xAA and 0xBB would show up in the result if the read began a byte early or
    // ran a byte long.
    const BYTE raw[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xBB};
    EXPECT_EQ(ReadPackedDWord(raw + 1), 0x12345678u);
    EXPECT_EQ(ReadPackedWord(raw + 1), 0x5678u);
}

TEST(SectionRules, MaskedValues)
{
    VK_MBYTE mb = {0x12, 0x34, {0x56, 0x78}};
    // Both states have mask 0 and differ in the pattern alone, 0xFF against 0. Calling SetNoData
    // first leaves 0xFF behind, so the later zero must come from SetDontCare.
    SetNoData(&mb);
    EXPECT_EQ(mb.bMask, 0);
    EXPECT_EQ(mb.bPattern, 0xFF);
    SetDontCare(&mb);
    EXPECT_EQ(mb.bMask, 0);
    EXPECT_EQ(mb.bPattern, 0);
    VK_MWORD mw = {0x1234, 0x5678};
    SetDontCare(&mw);
    EXPECT_EQ(mw.wMask, 0);
    EXPECT_EQ(mw.wPattern, 0);
}

TEST(SectionRules, LeafReadByStoredSize)
{
    // ReadLeaf copies up to the smaller of the stored and the local size. A stored size of 8 fills
    // a and leaves b at 0xB0; a stored size of 20 fills both and drops the last eight bytes. When
    // the stored size is under 4 or exceeds the bytes on offer, nothing is copied.
    struct {
        const char* name;
        Bytes data;
        // Number of bytes offered to ReadLeaf. It must not exceed data.size(), because the test
        // copies that many from data.
        DWORD avail;
        IRESULT expect;
        DWORD a, b;  // field values afterwards (defaults are 0xA0, 0xB0)
    } cases[] = {
        {"size 4 keeps every default", StoredRecord(4), 4, IRESULT_NOERROR, 0xA0, 0xB0},
        {"older record fills the leading field", StoredRecord(8), 8, IRESULT_NOERROR, 0x11, 0xB0},
        {"current size", StoredRecord(12), 12, IRESULT_NOERROR, 0x11, 0x22},
        {"newer record: surplus ignored", StoredRecord(20), 20, IRESULT_NOERROR, 0x11, 0x22},
        {"stored size beyond the data", StoredRecord(12), 11, IRESULT_INVALIDDATA, 0xA0, 0xB0},
        {"stored size below the size field", Bytes{3, 0, 0, 0, 9, 9, 9, 9}, 8, IRESULT_INVALIDDATA, 0xA0, 0xB0},
        {"stored size zero", Bytes{0, 0, 0, 0}, 4, IRESULT_INVALIDDATA, 0xA0, 0xB0},
        {"fewer than four bytes", Bytes{12, 0, 0}, 3, IRESULT_INVALIDDATA, 0xA0, 0xB0},
    };
    for (const auto& c : cases) {
        Rec12 r = {12, 0xA0, 0xB0};
        // Exact-size copy so that a read past `avail` is an overread the sanitizer sees.
        std::vector<BYTE> buf(c.data.begin(), c.data.begin() + c.avail);
        EXPECT_EQ(VKSETUP::ReadLeaf(&r, buf.data(), c.avail), c.expect) << c.name;
        // The stored size, such as 8 or 20, must not replace the local one.
        EXPECT_EQ(r.dwSize, 12u) << c.name;
        EXPECT_EQ(r.a, c.a) << c.name;
        EXPECT_EQ(r.b, c.b) << c.name;
    }
}

// Fixed container of up to four Rec12 children; returns the walk result and fills recs.
IRESULT ReadFour(const Bytes& data, Rec12 (&recs)[4])
{
    // Resetting the records here lets a test use the same array for several calls and still
    // recognise an unread child by 0xA0 and 0xB0.
    for (auto& r : recs)
        r = {12, 0xA0, 0xB0};
    VKSETUP::ChildReader walk;
    IRESULT iResult = VKSETUP::BeginContainer(data.data(), static_cast<DWORD>(data.size()), &walk);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Read returns false both at the regular end of the children and after a bad child, so the
    // loop just stops and Result tells the two apart.
    for (auto& r : recs) {
        if (!walk.Read([&](const BYTE* p, DWORD cb) { return VKSETUP::ReadLeaf(&r, p, cb); }))
            break;
    }
    return walk.Result();
}

// Builds a size word followed by the children. One 12-byte child gives 16 bytes that declare 16;
// an extraSize of 1 makes them declare 17, one more than there are.
Bytes Container(std::initializer_list<Bytes> children, DWORD extraSize = 0)
{
    Bytes b(4, 0);
    for (const auto& c : children)
        b.insert(b.end(), c.begin(), c.end());
    // The size is written last, over the four zero bytes reserved at the start, because it depends
    // on the children added in between.
    PutDWord(b, 0, static_cast<DWORD>(b.size()) + extraSize);
    return b;
}

TEST(SectionRules, FixedContainerWalk)
{
    // A longer second child: the third is still read from the right place.
    Bytes longer = StoredRecord(20);
    // Offset 12 is where a walk that advanced by the local 12 bytes instead of the stored 20 would
    // look for the third child. It would take 0xDEAD for a size and fail, so the mistake cannot go
    // unnoticed.
    PutDWord(longer, 12, 0xDEAD);
    Rec12 recs[4];
    ASSERT_EQ(ReadFour(Container({StoredRecord(12), longer, StoredRecord(8)}), recs), IRESULT_NOERROR);
    EXPECT_EQ(recs[1].b, 0x22u);
    EXPECT_EQ(recs[2].a, 0x11u);
    EXPECT_EQ(recs[2].b, 0xB0u);
    EXPECT_EQ(recs[3].a, 0xA0u) << "the fourth child is missing and keeps its default";

    // Shorter (size 4) first child: the second starts four bytes on.
    ASSERT_EQ(ReadFour(Container({StoredRecord(4), StoredRecord(12)}), recs), IRESULT_NOERROR);
    // The first child consists of its size word alone, so the second starts at offset 8 rather
    // than 16.
    EXPECT_EQ(recs[0].a, 0xA0u);
    EXPECT_EQ(recs[1].b, 0x22u);

    // Trailing bytes fewer than a size field end the walk successfully.
    Bytes tail = Container({StoredRecord(12), Bytes{1, 2, 3}});
    ASSERT_EQ(ReadFour(tail, recs), IRESULT_NOERROR);
    EXPECT_EQ(recs[1].a, 0xA0u);

    // A child one byte larger than what remains of the container.
    Bytes big = StoredRecord(12);
    // Twelve bytes are left in the container when this child is reached, and it now claims 13.
    PutDWord(big, 0, 13);
    EXPECT_EQ(ReadFour(Container({StoredRecord(12), big}), recs), IRESULT_INVALIDDATA);

    // The container's own size larger than the data.
    EXPECT_EQ(ReadFour(Container({StoredRecord(12)}, 1), recs), IRESULT_INVALIDDATA);

    // A child of size 0 cannot be walked over.
    Bytes zero(4, 0);
    EXPECT_EQ(ReadFour(Container({zero, StoredRecord(12)}), recs), IRESULT_INVALIDDATA);
}

TEST(SectionRules, ContainerBoundsChildrenByItsOwnSize)
{
    // The buffer holds a further record after the container; the walk must not see it.
    Bytes data = Container({StoredRecord(12)});
    Bytes after = StoredRecord(12);
    // The data is now 28 bytes long while the container still declares 16. The whole length is
    // passed on, so just the declared size can stop the walk.
    data.insert(data.end(), after.begin(), after.end());
    Rec12 recs[4];
    ASSERT_EQ(ReadFour(data, recs), IRESULT_NOERROR);
    EXPECT_EQ(recs[0].b, 0x22u);
    EXPECT_EQ(recs[1].a, 0xA0u);
}

// Works like ReadFour for containers that carry a count. It has room for three records, so a count
// above 3 outruns the array.
IRESULT ReadCounted(const Bytes& data, Rec12 (&recs)[3])
{
    for (auto& r : recs)
        r = {12, 0xA0, 0xB0};
    VKSETUP::ChildReader walk;
    IRESULT iResult = VKSETUP::BeginCounted(data.data(), static_cast<DWORD>(data.size()), &walk);
    if (IRESULT_FAILED(iResult))
        return iResult;
    for (auto& r : recs) {
        if (!walk.Read([&](const BYTE* p, DWORD cb) { return VKSETUP::ReadLeaf(&r, p, cb); }))
            break;
    }
    return walk.Result();
}

// Lays out an eight-byte head, with the size in bytes 0 to 3 and the count in byte 7, and then the
// children. The count is independent of how many children are given, which lets a test make the
// two disagree.
Bytes Counted(BYTE n, std::initializer_list<Bytes> children)
{
    Bytes b(8, 0);
    b[7] = n;
    for (const auto& c : children)
        b.insert(b.end(), c.begin(), c.end());
    PutDWord(b, 0, static_cast<DWORD>(b.size()));
    return b;
}

TEST(SectionRules, CountedContainer)
{
    Bytes bad = StoredRecord(12);
    // The huge size causes an error only if the walk gets as far as this child.
    PutDWord(bad, 0, 0x7FFFFFFF);
    // The count is an upper limit and not a promise: reading ends at the smallest of the count,
    // the local array and the children present. None of these endings is an error. A count of 200
    // with three children reads three.
    struct {
        const char* name;
        Bytes data;
        IRESULT expect;
        // How many leading records must have been filled; those after them must keep 0xA0, even
        // when the walk fails.
        int nRead;
    } cases[] = {
        {"count 0 reads nothing even when children follow", Counted(0, {StoredRecord(12), StoredRecord(12)}),
         IRESULT_NOERROR, 0},
        {"count 1 stops before a broken second child", Counted(1, {StoredRecord(12), bad}), IRESULT_NOERROR, 1},
        {"count 2 reaches the broken second child", Counted(2, {StoredRecord(12), bad}), IRESULT_INVALIDDATA, 1},
        {"count larger than the members", Counted(200, {StoredRecord(12), StoredRecord(12), StoredRecord(12)}),
         IRESULT_NOERROR, 3},
        {"count larger than the stored children", Counted(3, {StoredRecord(12)}), IRESULT_NOERROR, 1},
        {"too short for the count byte", Bytes{7, 0, 0, 0, 0, 0, 1}, IRESULT_INVALIDDATA, 0},
        {"only the count", Counted(3, {}), IRESULT_NOERROR, 0},
    };
    for (const auto& c : cases) {
        Rec12 recs[3];
        EXPECT_EQ(ReadCounted(c.data, recs), c.expect) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(recs[i].a, i < c.nRead ? 0x11u : 0xA0u) << c.name << " child " << i;
    }
}

TEST(SectionRules, SkippedChildKeepsItsDefaultAndAdvances)
{
    Rec12 first = {12, 0xA0, 0xB0}, third = {12, 0xA0, 0xB0};
    Bytes data = Container({StoredRecord(12), StoredRecord(16), StoredRecord(8)});
    VKSETUP::ChildReader walk;
    ASSERT_EQ(VKSETUP::BeginContainer(data.data(), static_cast<DWORD>(data.size()), &walk), IRESULT_NOERROR);
    ASSERT_TRUE(walk.Read([&](const BYTE* p, DWORD cb) { return VKSETUP::ReadLeaf(&first, p, cb); }));
    // Skip moves on by the stored size, from offset 16 to 32, where the last child starts.
    // Advancing by the local 12 bytes would land inside the skipped record.
    ASSERT_TRUE(walk.Skip());
    ASSERT_TRUE(walk.Read([&](const BYTE* p, DWORD cb) { return VKSETUP::ReadLeaf(&third, p, cb); }));
    EXPECT_EQ(third.a, 0x11u);
    EXPECT_EQ(third.b, 0xB0u);
    // Skipping at the end returns false without turning the result into an error.
    EXPECT_FALSE(walk.Skip());
    EXPECT_EQ(walk.Result(), IRESULT_NOERROR);
}

TEST(SectionRules, SelectedRecord)
{
    auto read = [](const Bytes& data, bool known, Rec12* r) {
        return VKSETUP::ReadSelected(data.data(), static_cast<DWORD>(data.size()), known,
                                     [&](const BYTE* p, DWORD cb) { return VKSETUP::ReadLeaf(r, p, cb); });
    };
    Rec12 r = {12, 0xA0, 0xB0};
    // The flag alone decides here: the record is well formed, yet an unknown selection is refused.
    // With a known selection an empty container is fine and leaves the defaults.
    EXPECT_EQ(read(Container({StoredRecord(12)}), false, &r), IRESULT_INVALIDDATA);
    EXPECT_EQ(read(Container({}), true, &r), IRESULT_NOERROR);
    EXPECT_EQ(r.a, 0xA0u);
    EXPECT_EQ(read(Container({StoredRecord(12)}), true, &r), IRESULT_NOERROR);
    EXPECT_EQ(r.b, 0x22u);
}

// The size in the header is passed in rather than taken from the body, so that a test can make
// them contradict each other.
Bytes Section(DWORD id, DWORD headerSize, const Bytes& body)
{
    Bytes b(8, 0);
    PutDWord(b, 0, id);
    PutDWord(b, 4, headerSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(SectionRules, SectionHeader)
{
    const Bytes body = Container({StoredRecord(12)});  // 16 bytes, declares 16
    // The size in the header must fit in the buffer and must cover what the body declares. With a
    // body of 16 bytes, 17 breaks the first rule and 8 the second. The identifier must also be one
    // of the two passed to the call.
    struct {
        const char* name;
        Bytes data;
        IRESULT expect;
    } cases[] = {
        {"STUP", Section(FILESECTIONID_SETUPV1, 16, body), IRESULT_NOERROR},
        {"SUP2", Section(FILESECTIONID_SETUPV2, 16, body), IRESULT_NOERROR},
        {"STB1 refused", Section(FILESECTIONID_TABLE_STD, 16, body), IRESULT_INVALIDDATA},
        {"header size 8 less than the body", Section(FILESECTIONID_SETUPV2, 8, body), IRESULT_INVALIDDATA},
        {"header size beyond the buffer", Section(FILESECTIONID_SETUPV2, 17, body), IRESULT_INVALIDDATA},
        {"header size larger than the body declares",
         Section(FILESECTIONID_SETUPV2, 20, Container({StoredRecord(16)}, 0)), IRESULT_NOERROR},
        {"header only", Section(FILESECTIONID_SETUPV2, 0, {}), IRESULT_INVALIDDATA},
        {"seven bytes", Bytes{'S', 'U', 'P', '2', 0, 0, 0}, IRESULT_INVALIDDATA},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> buf(c.data);
        DWORD dwBody = 0;
        EXPECT_EQ(VKSETUP::ReadSectionHeader(buf.data(), static_cast<DWORD>(buf.size()),
                                             {FILESECTIONID_SETUPV1, FILESECTIONID_SETUPV2}, &dwBody),
                  c.expect)
            << c.name;
        if (c.expect == IRESULT_NOERROR) {
            // The returned body size leaves out the eight header bytes.
            EXPECT_EQ(dwBody, buf.size() - 8) << c.name;
        }
    }
}

}  // namespace
