// Generator table editing of the gigabit and variant E boards: every named generator frame is a
// valid source table and survives a read, 16 survives too, anything above it goes back to frame 0.
#include <gtest/gtest.h>

#include "BoardBytes.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"

using namespace boards_test;

namespace {

/* A stored table-editing record: command COPYTABLE, the source table at byte 5, fill size 1. */
Rec TableEdit(int srcTable)
{
    Rec r(16);
    r.U8(4, 0).U8(5, srcTable).U8(10, 0x00).U8(11, 0xFF).U16(12, 1);
    return r;
}

template <class R, class Init, class Read>
int ReadSourceTable(int stored, Init init, Read read)
{
    const Exact buf(TableEdit(stored));
    R r;
    init(&r);
    EXPECT_EQ(read(&r, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(r.eCommand, 0) << "COPYTABLE is kept";
    return static_cast<unsigned char>(r.eSrcTable);
}

}  // namespace

TEST(GeneratorTable, SourceTableNamesAndLimit)
{
    struct Case {
        int stored;
        int expected;
    };
    const Case cases[] = {
        {XB7G::VK_PGENFRAMENO_0, 0},
        {XB7G::VK_PGENFRAMENO_1, 1},
        {XB7G::VK_PGENFRAMENO_9, 9},
        {XB7G::VK_PGENFRAMENO_A, 10},
        {XB7G::VK_PGENFRAMENO_E, 14},
        {XB7G::VK_PGENFRAMENO_F, 15},
        {16, 16},
        {17, 0},
        {0x80, 0},
        {0xFF, 0},
    };
    static_assert(XB7E::VK_PGENFRAMENO_B == 11 && XB7E::VK_PGENFRAMENO_F + 1 == XB7E::NOF_VK_PGENFRAMENO,
                  "frame numbers 0 to F");
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSourceTable<XB7G::VK_TBLEDITCMDSETUP>(c.stored, XB7G::InitializeTblEditCmdSetup,
                                                            XB7G::ReadTblEditCmdSetup),
                  c.expected)
            << "gigabit board, stored " << c.stored;
        EXPECT_EQ(ReadSourceTable<XB7E::VK_TBLEDITCMDSETUP>(c.stored, XB7E::InitializeTblEditCmdSetup,
                                                            XB7E::ReadTblEditCmdSetup),
                  c.expected)
            << "variant E board, stored " << c.stored;
    }
}
