// VKImportDT and VKImportPcap against the simulator over loopback: the capture buffer of the
// analyzer (description block and data block) written as a capture data file, and converted
// into pcap/pcapng; refusals leave no file behind, and the temporary import file is removed.
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "fixtures/lancapture/LanCaptureFixtures.h"
#include "integration/simple_setup/SimpleSetupHarness.h"
#include "support/PcapTools.h"

using simple_setup_it::Analyzer;
using simple_setup_it::Le;

namespace {

// Block code under which every section but the description is served; the tests also refuse it and
// count its fetches.
constexpr std::uint16_t kMonBody = 0x8101;
constexpr DWORD kModel = 0x00020109;

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The description block and data block of a capture data file, as the analyzer delivers them.
void ServeCapture(Analyzer& a, const pcaptest::Bytes& file)
{
    // The first 16 bytes belong to no section. Each section is a 4-byte tag, a size and that many
    // bytes, and the size leaves out the 8 header bytes: a section at 16 with size 64 ends at 88,
    // where the next one starts. The size is not checked against the end of the file, so the
    // capture passed in must be whole.
    std::size_t pos = 16;
    while (pos + 8 <= file.size()) {
        const std::size_t size = simple_setup_it::GetLe(file, pos + 4);
        pcaptest::Bytes section(file.begin() + long(pos), file.begin() + long(pos + 8 + size));
        const bool info = std::string(file.begin() + long(pos), file.begin() + long(pos + 4)) == "DINF";
        a.Blocks().Set(info ? simple_setup_it::kMonHead : kMonBody, section);
        pos += 8 + size;
    }
}

const lanfix::Capture& Xb6f()
{
    // The search runs once, and the returned reference stays valid for the rest of the program.
    static const lanfix::Capture c = [] {
        for (const lanfix::Capture& x : lanfix::GoodCaptures())
            if (x.name == "xb6f_mle2")
                return x;
        // Without a capture of that name the tests would work on an empty one, for which
        // ServeCapture sets no block at all.
        return lanfix::Capture{};
    }();
    return c;
}

std::set<std::string> ImportTemporaries()
{
    // A set compares by content, so the order in which readdir delivers the names does not matter.
    // If /tmp cannot be opened the set is empty.
    std::set<std::string> names;
    if (DIR* d = opendir("/tmp")) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("vk_import_", 0) == 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(VKImportDT, WritesTheCaptureBufferAsACaptureDataFile)
{
    Analyzer a(kModel, VK_EXBOARD_XB6F);
    ServeCapture(a, Xb6f().file);
    ASSERT_TRUE(a.Connect());
    pcaptest::TempDir dir;
    const std::string out = dir.File("import.dt");
    ASSERT_EQ(VKImportDT(const_cast<char*>(out.c_str())), 1);
    // Sections in the order description, data, as lanfix builds them.
    EXPECT_EQ(pcaptest::ReadFile(out), Xb6f().file);
    // One fetch per block: the file must come from a single pass over the buffer.
    EXPECT_EQ(a.Gets(simple_setup_it::kMonHead), 1);
    EXPECT_EQ(a.Gets(kMonBody), 1);
}

// The change is applied after ServeCapture and before Connect, so it replaces or blocks something
// in a setup that would otherwise import.
struct RefusalCase {
    const char* name;
    std::function<void(Analyzer&)> change;
};

// A refusal happens before the file is opened: a file of that name stays as it was, and none
// is made where there was none.
TEST(VKImportDT, RefusalsLeaveTheFileAlone)
{
    const RefusalCase cases[] = {
        {"analyzer running", [](Analyzer& a) { a.Items().Set(simple_setup_it::kSystemState, Le(0x100, 4)); }},
        {"description refused", [](Analyzer& a) { a.Blocks().Refuse(simple_setup_it::kMonHead, 2); }},
        {"data refused", [](Analyzer& a) { a.Blocks().Refuse(kMonBody, 2); }},
        {"description larger than 4096 bytes",
         [](Analyzer& a) {
             // 4089 bytes plus the 8 of the section header make 4097, one more than the limit. The
             // 16 bytes in front of the first section are cut off, since the analyzer serves
             // sections only.
             pcaptest::Bytes big = lanfix::FileOf({{"DINF", pcaptest::Bytes(4089, 0)}});
             a.Blocks().Set(simple_setup_it::kMonHead, pcaptest::Bytes(big.begin() + 16, big.end()));
         }},
        {"data block whose header announces another size",
         [](Analyzer& a) {
             // The header announces 64 bytes, but a block of 40 leaves only 32 after it.
             pcaptest::Bytes body = {'M', 'L', 'E', '2', 64, 0, 0, 0};
             body.resize(40, 0x11);
             a.Blocks().Set(kMonBody, body);
         }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new analyzer for each case, so that no change carries over to the next.
        Analyzer a(kModel, VK_EXBOARD_XB6F);
        ServeCapture(a, Xb6f().file);
        c.change(a);
        ASSERT_TRUE(a.Connect());
        pcaptest::TempDir dir;
        const std::string old = dir.File("old.dt"), absent = dir.File("absent.dt");
        // Three known bytes show whether the file was touched: opening it for writing with
        // truncation would already lose them.
        ASSERT_TRUE(pcaptest::WriteFile(old, {1, 2, 3}));
        EXPECT_EQ(VKImportDT(const_cast<char*>(old.c_str())), 0);
        EXPECT_EQ(pcaptest::ReadFile(old), pcaptest::Bytes({1, 2, 3}));
        EXPECT_EQ(VKImportDT(const_cast<char*>(absent.c_str())), 0);
        EXPECT_FALSE(Exists(absent));
    }
}

TEST(VKImportDT, AFailedWriteIsReported)
{
    Analyzer a(kModel, VK_EXBOARD_XB6F);
    ServeCapture(a, Xb6f().file);
    ASSERT_TRUE(a.Connect());
    // /dev/full can be opened, but writing to it fails for lack of space. With buffered output
    // that error may show only on flush or close, so those results count too.
    EXPECT_EQ(VKImportDT(const_cast<char*>("/dev/full")), 0);
}

// One test for every VKImportPcap call, so no other test process makes import files meanwhile.
TEST(VKImportPcap, ConvertsTheCaptureBufferAndRemovesItsTemporaryFile)
{
    // Files left over from earlier runs are in this set as well, so the later comparisons ask only
    // whether something was added or removed.
    const std::set<std::string> before = ImportTemporaries();
    for (bool nextgen : {false, true}) {
        SCOPED_TRACE(nextgen ? "pcapng" : "pcap");
        Analyzer a(kModel, VK_EXBOARD_XB6F);
        ServeCapture(a, Xb6f().file);
        ASSERT_TRUE(a.Connect());
        pcaptest::TempDir dir;
        // The extension alone selects the format, and the upper-case one shows that its case does
        // not matter.
        const std::string out = dir.File(nextgen ? "lan.PCAPNG" : "lan.pcap");
        ASSERT_EQ(VKImportPcap(const_cast<char*>(out.c_str())), 1);
        EXPECT_EQ(pcaptest::ReadFile(out), lanfix::ExpectedOutput(Xb6f(), nextgen));
        EXPECT_EQ(ImportTemporaries(), before);
    }
    {
        SCOPED_TRACE("standard analyzer");
        Analyzer a(kModel, VK_EXBOARD_NONE);
        // The capture is served here too, so the refusal is due to the missing board and not to an
        // empty buffer.
        ServeCapture(a, Xb6f().file);
        ASSERT_TRUE(a.Connect());
        a.Clear();
        pcaptest::TempDir dir;
        const std::string out = dir.File("std.pcap");
        EXPECT_EQ(VKImportPcap(const_cast<char*>(out.c_str())), 0);
        EXPECT_FALSE(Exists(out));
        EXPECT_EQ(a.Gets(kMonBody), 0) << "nothing is fetched for a standard analyzer";
    }
    for (const char* failure : {"not a LAN capture", "analyzer running"}) {
        SCOPED_TRACE(failure);
        Analyzer a(kModel, VK_EXBOARD_XB6F);
        ServeCapture(a, Xb6f().file);
        // The block for the other case is consistent in itself, with 4 bytes announced and 4
        // present, so it is the content and not the size that gets it refused.
        if (std::string(failure) == "analyzer running")
            a.Items().Set(simple_setup_it::kSystemState, Le(0x100, 4));
        else
            a.Blocks().Set(kMonBody, {'M', 'O', 'N', 'D', 4, 0, 0, 0, 0x20, 'a', 0x00, 'b'});
        ASSERT_TRUE(a.Connect());
        pcaptest::TempDir dir;
        const std::string out = dir.File("bad.pcapng");
        EXPECT_EQ(VKImportPcap(const_cast<char*>(out.c_str())), 0);
        EXPECT_FALSE(Exists(out));
        EXPECT_EQ(ImportTemporaries(), before);
    }
}

}  // namespace
