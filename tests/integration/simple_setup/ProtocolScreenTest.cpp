// The protocol setup and the screen capture against the simulator.
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "SimpleSetupHarness.h"
#include "vksim/SimScreen.h"

using namespace simple_setup_it;

namespace {

// Section offsets of the configurations in the standard and serial-board layouts.
constexpr std::size_t kAsync = 28, kSpi = 276, kModbus = 308;

// Returns a record with only the protocol chosen. Clearing with memset also zeroes the padding,
// which matters because the tests compare such records with memcmp.
VK_SETUP_PROTOCOL Protocol(VK_LPROTOCOL e)
{
    VK_SETUP_PROTOCOL p;
    std::memset(&p, 0, sizeof p);
    p.eProtocol = e;
    return p;
}

TEST(SimpleProtocol, AsyncSetupChangesItsConfigurationOnlyAndClearsTheFrameEnd)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    // Lets the library write the setup once, so that the later comparison is between two setups it
    // sent and shows the effect of the edit alone.
    ASSERT_EQ(VKSetProtocol(VK_LPROTOCOL_ASYNC), 1);
    Bytes before = a.TakeSentSetup();
    // The analyzer's frame-end time and characters, which the record does not carry.
    before[kAsync + 48] = 0x39;
    before[kAsync + 40] = 0x7F;
    before[kAsync + 41] = 0x0D;
    a.ServeSetup(Analyzer::AsStored(before));

    VK_SETUP_PROTOCOL p = Protocol(VK_LPROTOCOL_ASYNC);
    // The asynchronous speeds count tenths of a bit per second: 192000 stands for 19200 bit/s.
    p.async.lSpeedSd = 192000;
    p.async.lSpeedRd = 192000;
    p.async.eDataBit = 2;
    p.async.eParity = 1;
    p.async.bEndCharCount = 1;
    p.async.cEndChar[0] = 0x03;
    p.async.cFrmEndTime = 100;  // values the analyzer's rules keep as they are
    p.async.bBeginCharCount = 1;
    a.Clear();
    ASSERT_EQ(VKSetProtocolSetup(p), 1);
    // An edit is one read followed by one write of the whole setup, so settings made at the
    // analyzer in between calls are kept.
    EXPECT_EQ(a.Gets(kSetup), 1);
    EXPECT_EQ(a.Sets(kSetup), 1);
    const Bytes after = a.TakeSentSetup();
    // The configuration starts at 28, so bytes 28 to 75 may change. Byte 76, the frame-end time,
    // is already outside the permitted range.
    for (std::size_t d : Differences(before, after))
        EXPECT_TRUE(d >= kAsync && d < kAsync + 48) << "byte " << d;
    EXPECT_EQ(GetLe(after, kAsync + 4), 192000u);
    EXPECT_EQ(after[kAsync + 13], 2);
    EXPECT_EQ(after[kAsync + 14], 1);
    EXPECT_EQ(after[kAsync + 31], 0x03);
    // The 0x7F and 0x0D planted above must be replaced, not kept: the record has no field for
    // them, and the write resets them.
    EXPECT_EQ(after[kAsync + 40], 0x00) << "frame-end character: mask 0, pattern 0xFF";
    EXPECT_EQ(after[kAsync + 41], 0xFF);
    EXPECT_EQ(after[kAsync + 44], 0x00);
    EXPECT_EQ(after[kAsync + 45], 0xFF);
    EXPECT_EQ(after[kAsync + 48], 0x39) << "frame-end time unchanged";

    VK_SETUP_PROTOCOL q;
    // The record comparison below succeeds only if the getter overwrites every 0x55 in the
    // asynchronous part.
    std::memset(&q, 0x55, sizeof q);
    ASSERT_EQ(VKGetProtocolSetup(&q), 1);
    EXPECT_EQ(q.eProtocol, VK_LPROTOCOL_ASYNC);
    EXPECT_EQ(std::memcmp(&p.async, &q.async, sizeof p.async), 0);
    // A value that is no protocol, so the check passes only if the getter writes it.
    VK_LPROTOCOL e = -1;
    ASSERT_EQ(VKGetProtocol(&e), 1);
    EXPECT_EQ(e, VK_LPROTOCOL_ASYNC);
}

TEST(SimpleProtocol, SetProtocolChangesOnlyTheProtocol)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    // The first change gives a baseline in the form the library sends; the second is then compared
    // with it.
    ASSERT_EQ(VKSetProtocol(VK_LPROTOCOL_SYNC), 1);
    const Bytes sync = a.TakeSentSetup();
    a.Clear();
    ASSERT_EQ(VKSetProtocol(VK_LPROTOCOL_HDLC), 1);
    EXPECT_EQ(a.Gets(kSetup), 1);
    EXPECT_EQ(a.Sets(kSetup), 1);
    const Bytes hdlc = a.TakeSentSetup();
    // Byte 17 holds the protocol, right after the function byte at 16. The configurations of both
    // protocols stay as they were.
    EXPECT_EQ(Differences(sync, hdlc), std::vector<std::size_t>{17});
    EXPECT_EQ(hdlc[17], VK_LPROTOCOL_HDLC);
    a.Clear();
    VK_LPROTOCOL e = -1;
    // This reads back the setup just written, and the check below shows that a getter sends none.
    ASSERT_EQ(VKGetProtocol(&e), 1);
    EXPECT_EQ(e, VK_LPROTOCOL_HDLC);
    EXPECT_EQ(a.Sets(kSetup), 0);
}

TEST(SimpleProtocol, ModbusSpeedIsCutTo32Bits)
{
    VK_SETUP_PROTOCOL p = Protocol(VK_LPROTOCOL_MODBUS);
    // A speed beyond 32 bits exists only where long is 64 bits wide.
    p.modbus.lSpeed = static_cast<long>(sizeof(long) > 4 ? (1LL << 32) + 9600 : 9600);
    p.modbus.eTransMode = 1;
    p.modbus.eParity = 2;

    // On the serial board the whole round trip works.
    {
        // The braces end this analyzer before the second one connects, as the library has one
        // wrapper object and so one link at a time.
        Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_XB9R);
        a.ServeSetup(ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R)));
        ASSERT_TRUE(a.Connect());
        ASSERT_EQ(VKSetProtocolSetup(p), 1);
        const Bytes sent = a.Blocks().Received(kSetup);
        EXPECT_EQ(sent[17], VK_LPROTOCOL_MODBUS);
        // The speed is stored twice, at 312 and 316, and both copies have to follow the record.
        EXPECT_EQ(GetLe(sent, kModbus + 4), 9600u);
        EXPECT_EQ(GetLe(sent, kModbus + 8), 9600u);
        EXPECT_EQ(sent[kModbus + 12], 1);
        EXPECT_EQ(sent[kModbus + 13], 2);
        // Serves the upload back as it was sent, so the getter works on the library's own output.
        a.ServeSetup(sent);
        VK_SETUP_PROTOCOL q = Protocol(VK_LPROTOCOL_UNKNOWN);
        ASSERT_EQ(VKGetProtocolSetup(&q), 1);
        EXPECT_EQ(q.eProtocol, VK_LPROTOCOL_MODBUS);
        EXPECT_EQ(q.modbus.lSpeed, 9600);
        EXPECT_EQ(q.modbus.eTransMode, 1);
        EXPECT_EQ(q.modbus.eParity, 2);
    }

    // On the standard layout the analyzer keeps the protocol it was given, so the setup reads
    // back with it and later edits leave it in place.
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    ASSERT_EQ(VKSetProtocolSetup(p), 1);
    const Bytes sent = a.TakeSentSetup();
    EXPECT_EQ(sent[17], VK_LPROTOCOL_MODBUS);
    EXPECT_EQ(GetLe(sent, kModbus + 4), 9600u);
    EXPECT_EQ(GetLe(sent, kModbus + 8), 9600u);
    a.Clear();
    VK_SETUP_PROTOCOL q = Protocol(VK_LPROTOCOL_UNKNOWN);
    ASSERT_EQ(VKGetProtocolSetup(&q), 1);
    EXPECT_EQ(q.eProtocol, VK_LPROTOCOL_MODBUS);
    EXPECT_EQ(q.modbus.lSpeed, 9600);
    EXPECT_EQ(q.modbus.eTransMode, 1);
    EXPECT_EQ(q.modbus.eParity, 2);
    // An edit that has nothing to do with the protocol still rewrites the whole setup, which is
    // where the protocol or its speed could get lost.
    ASSERT_EQ(VKSetIdleTimeRec(1), 1);
    const Bytes edited = a.TakeSentSetup();
    EXPECT_EQ(edited[17], VK_LPROTOCOL_MODBUS);
    EXPECT_EQ(GetLe(edited, kModbus + 4), 9600u);
}

TEST(SimpleProtocol, StoredFieldbusProtocolOfAModelWithoutItIsRefused)
{
    // A LUMO2 has no MODBUS interface: a setup claiming it is refused, nothing is sent.
    Analyzer a(VK_MODEL_LUMO2, VK_EXBOARD_NONE);
    Bytes setup = MinimalStdSetup();
    // Plants the protocol directly in the stored setup, since the point here is what the analyzer
    // holds and not what the caller asks for.
    setup[17] = VK_LPROTOCOL_MODBUS;
    a.ServeSetup(setup);
    ASSERT_TRUE(a.Connect());
    VK_SETUP_PROTOCOL q = Protocol(VK_LPROTOCOL_UNKNOWN);
    EXPECT_EQ(VKGetProtocolSetup(&q), 0);
    // Even an edit of another field is refused, because it would send the setup back with the
    // protocol the model does not have.
    EXPECT_EQ(VKSetIdleTimeRec(1), 0);
    EXPECT_EQ(a.Sets(kSetup), 0);
}

TEST(SimpleProtocol, ModbusAndProfibusConfigurationsSurviveOtherEdits)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    // Sets the idle time recording to 0 first, so that the later change to 1 is certain to alter
    // its byte.
    ASSERT_EQ(VKSetIdleTimeRec(0), 1);
    Bytes held = a.TakeSentSetup();
    // What the analyzer keeps in its MODBUS and PROFIBUS configurations.
    const Bytes modbus = Le(19200, 4), profibus = Le(15000000, 4);
    // The MODBUS speed goes to both of its places, 312 and 316, to look like a setup the library
    // wrote itself.
    std::copy(modbus.begin(), modbus.end(), held.begin() + kModbus + 4);
    std::copy(modbus.begin(), modbus.end(), held.begin() + kModbus + 8);
    held[kModbus + 12] = 1;
    held[kModbus + 13] = 2;
    // The MODBUS configuration is 16 bytes long, so the PROFIBUS one starts at 324 and its value,
    // 4 bytes in, at 328.
    std::copy(profibus.begin(), profibus.end(), held.begin() + kModbus + 16 + 4);
    a.ServeSetup(Analyzer::AsStored(held));
    ASSERT_EQ(VKSetIdleTimeRec(1), 1);
    const Bytes later = a.Blocks().Received(kSetup);
    // Byte 2204 is the idle time setting. Any other index here would mean that the edit rebuilt or
    // cleared a configuration it should carry through.
    EXPECT_EQ(Differences(held, later), std::vector<std::size_t>{2204});
}

TEST(SimpleProtocol, AProtocolOutsideTheTenIsReportedWithoutItsConfiguration)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_XB9R);
    Bytes setup = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
    setup[17] = 7;  // CAN
    a.ServeSetup(setup);
    ASSERT_TRUE(a.Connect());
    a.Clear();
    VK_SETUP_PROTOCOL q;
    std::memset(&q, 0x55, sizeof q);
    // The call fails yet still fills in eProtocol, so a caller can tell which protocol is set even
    // though the record cannot describe it.
    EXPECT_EQ(VKGetProtocolSetup(&q), 0);
    EXPECT_EQ(q.eProtocol, 7);
    // Byte 8 lies past the protocol field; its filling shows that the configuration part was not
    // touched.
    EXPECT_EQ(reinterpret_cast<BYTE*>(&q)[8], 0x55);
    EXPECT_EQ(a.Sets(kSetup), 0);
}

TEST(SimpleProtocol, ModelsWithoutTheProtocolAreRefusedWithNothingSent)
{
    struct Case {
        const char* name;
        DWORD dwModel, dwExboard;
        std::function<int()> call;
        int result;
    };
    // The cases cover protocols the model lacks, a number outside the supported ones, boards with
    // a LAN interface, and null records, for setters and getters alike.
    const Case cases[] = {
        {"MODBUS not on TORRA2R", VK_MODEL_TORRA2R_STD, VK_EXBOARD_NONE,
         [] { return VKSetProtocolSetup(Protocol(VK_LPROTOCOL_MODBUS)); }, 0},
        {"PROFIBUS not on TORRA3R", VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE,
         [] { return VKSetProtocolSetup(Protocol(VK_LPROTOCOL_PROFIBUS)); }, 0},
        {"SYNC not on DUNA1", VK_MODEL_DUNA1, VK_EXBOARD_NONE, [] { return VKSetProtocol(VK_LPROTOCOL_SYNC); }, 0},
        {"SPI not on LUMO1", VK_MODEL_LUMO1, VK_EXBOARD_NONE, [] { return VKSetProtocol(VK_LPROTOCOL_SPI); }, 0},
        {"CAN is none of the ten", VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE,
         [] { return VKSetProtocolSetup(Protocol(7)); }, 0},
        {"LAN board", 0x00020109, VK_EXBOARD_XB7G, [] { return VKSetProtocol(VK_LPROTOCOL_ASYNC); }, 0},
        {"LAN board getter", 0x00020109, VK_EXBOARD_XB8G,
         [] {
             VK_LPROTOCOL e;
             return VKGetProtocol(&e);
         },
         0},
        {"null record", VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE, [] { return VKGetProtocolSetup(nullptr); }, 0},
        {"null record by reference", VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE,
         [] { return VKSetProtocolSetupRef(nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new analyzer for each case, since the model and board are given when it is built.
        Analyzer a(c.dwModel, c.dwExboard);
        a.ServeSetup(MinimalStdSetup());
        ASSERT_TRUE(a.Connect());
        a.Clear();
        EXPECT_EQ(c.call(), c.result);
        // Not even a read takes place: the refusal depends on the model, board or arguments alone,
        // before the setup is fetched.
        EXPECT_EQ(a.Gets(kSetup), 0);
        EXPECT_EQ(a.Sets(kSetup), 0);
    }
}

TEST(SimpleProtocol, SerialBoardProtocolLiesAsInTheStandardLayout)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_XB9R);
    const Bytes served = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
    a.ServeSetup(served);
    ASSERT_TRUE(a.Connect());
    VK_SETUP_PROTOCOL p = Protocol(VK_LPROTOCOL_SPI);
    p.spi.lSpeed = 10000000;
    p.spi.eSpiCPha = 1;
    p.spi.lFrmEndTime = 77;
    // The variant that takes a pointer has to give the same result as the one that takes the
    // record by value.
    ASSERT_EQ(VKSetProtocolSetupRef(&p), 1);
    const Bytes sent = a.Blocks().Received(kSetup);
    ASSERT_EQ(sent.size(), 5300u);
    // Besides the protocol byte only 280 to 307 may change. The configuration runs from 276 to
    // 307, directly before MODBUS at 308, and its first 4 bytes stay.
    for (std::size_t d : Differences(served, sent))
        EXPECT_TRUE(d == 17 || (d >= kSpi + 4 && d < kSpi + 32)) << "byte " << d;
    EXPECT_EQ(GetLe(sent, kSpi + 4), 10000000u);
    EXPECT_EQ(GetLe(sent, kSpi + 8), 10000000u) << "the speed is kept twice";
    EXPECT_EQ(sent[kSpi + 18], 1) << "clock phase";
    EXPECT_EQ(GetLe(sent, kSpi + 20), 77u);

    a.ServeSetup(sent);  // the exchangeable reader takes the header as it comes
    VK_SETUP_PROTOCOL q = Protocol(VK_LPROTOCOL_UNKNOWN);
    ASSERT_EQ(VKGetProtocolSetup(&q), 1);
    // The whole record is compared, padding included, which works because both start out zeroed by
    // Protocol.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

// ---- Screen -------------------------------------------------------------------------------

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty result, which the callers' size or content
    // checks then report. Binary mode keeps the bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempPath(const char* name)
{
    // The process id keeps test programs that run at the same time apart. Within one process the
    // same name gives the same path, so a file may be left from an earlier use.
    return std::string(::testing::TempDir()) + "simple_setup_" + std::to_string(getpid()) + "_" + name;
}

// Runs the real decoder on a BMP file; its portable-anymap output.
Bytes Decode(const std::string& bmp)
{
#ifdef VK_BMPTOPNM
    const std::string out = bmp + ".pnm";
    const std::string cmd = std::string(VK_BMPTOPNM) + " '" + bmp + "' > '" + out + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    // Not an ASSERT, because those return without a value and this function has one. After a
    // failure the caller's check of the magic stops the test.
    EXPECT_EQ(rc, 0) << cmd;
    Bytes pnm = ReadFile(out);
    std::remove(out.c_str());
    return pnm;
#else
    // A missing decoder counts as a failure, not a skip. The empty result has no magic, so the
    // callers stop before they index any pixels.
    ADD_FAILURE() << "netpbm's bmptopnm is needed (apt-get install netpbm)";
    (void)bmp;
    return {};
#endif
}

// Header of a binary anymap ("P4"/"P6"): magic, width, height, and the offset of the pixels.
struct Pnm {
    std::string magic;
    int width = 0, height = 0;
    std::size_t pixels = 0;
};

// Reads the header token by token, as its fields may be separated by any white space and by
// comments. An empty input gives an empty magic and zero sizes.
Pnm ParsePnm(const Bytes& b)
{
    Pnm p;
    std::size_t i = 0;
    // Skips white space and comments, then collects up to the next white space. It leaves i on
    // that separator, which the pixel offset relies on.
    auto token = [&] {
        while (i < b.size() && (std::isspace(b[i]) || b[i] == '#')) {
            if (b[i] == '#')
                while (i < b.size() && b[i] != '\n')
                    ++i;
            else
                ++i;
        }
        std::string t;
        while (i < b.size() && !std::isspace(b[i]))
            t += static_cast<char>(b[i++]);
        return t;
    };
    p.magic = token();
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    if (p.magic == "P6")
        token();  // maximum value
    // Exactly one white-space byte separates the header from the pixels; skipping more could
    // swallow pixel bytes that look like white space. In "P6 64 40 255" the last token ends at 12,
    // where the separator stands, so the pixels start at 13.
    p.pixels = i + 1;
    return p;
}

// Waits (bounded) until the remote stack's screen copy holds what ready accepts.
template <class Ready>
bool WaitForScreen(Ready&& ready)
{
    // Two bytes more than the 1152054-byte file, as the copy holds 2 bytes ahead of the BMP.
    std::vector<BYTE> copy(1152056);
    // 200 tries 25 ms apart give about 5 seconds, plus the time of the calls. The predicate sees
    // the copy only after a successful read.
    for (int i = 0; i < 200; ++i) {
        if (global_this_pointer->GetScreen(copy.data(), static_cast<DWORD>(copy.size())) == VK_RESULT_NOERROR &&
            ready(copy))
            return true;
        std::this_thread::sleep_for(Millis(25));
    }
    return false;
}

TEST(SimpleScreen, NewerModelsWriteTheAnalyzersImageWhole)
{
    Analyzer a(0x00020101, VK_EXBOARD_NONE);
    const Bytes screen = vksim::MakeScreen(64, 40, 24, 3);
    vksim::ServeScreen(a.Blocks(), screen, true);
    ASSERT_TRUE(a.Connect());
    // The bitmap's "BM" starts at index 2, after the 2 leading bytes. Waiting is needed because
    // the image arrives some time after the connection is up.
    ASSERT_TRUE(WaitForScreen([](const std::vector<BYTE>& c) { return c[2] == 'B'; }));
    const std::string path = TempPath("kappa.bmp");
    // VKGetScreen takes a non-const char pointer, so it gets a writable, terminated copy of the
    // path.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ASSERT_EQ(VKGetScreen(name.data()), 1);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 1152054u);
    // The file starts at the third byte of the served image: the 2 leading bytes are not part of
    // the BMP and must not be written.
    ASSERT_TRUE(std::equal(screen.begin() + 2, screen.end(), file.begin())) << "the analyzer's BMP first";
    char unwritable[] = "/nonexistent-directory/screen.bmp";
    EXPECT_EQ(VKGetScreen(unwritable), 0);
    // The file always has the full size of the copy less 2 bytes. What lies behind a smaller image
    // has to be zero, not remains of an earlier screen.
    for (std::size_t i = screen.size() - 2; i < file.size(); ++i)
        ASSERT_EQ(file[i], 0) << "then the rest of the copy, byte " << i;

    const Bytes pnm = Decode(path);
    const Pnm h = ParsePnm(pnm);
    ASSERT_EQ(h.magic, "P6");
    ASSERT_EQ(h.width, 64);
    ASSERT_EQ(h.height, 40);
    // Source pixels: bottom row first, 3 bytes each (blue, green, red), rows of 192 bytes.
    const std::size_t bits = 2 + GetLe(screen, 2 + 10);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The top line y = 0 is the last stored row, 39 * 192 = 7488 bytes into the pixels. A
            // row of 64 * 3 = 192 bytes is a multiple of 4, so it has no padding.
            const std::size_t src = bits + static_cast<std::size_t>(39 - y) * 192 + static_cast<std::size_t>(x) * 3;
            const std::size_t dst = h.pixels + (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 3;
            // The decoder writes red first while the BMP stores blue first, hence the crossed
            // indexes.
            ASSERT_EQ(pnm.at(dst), screen[src + 2]) << x << "," << y;
            ASSERT_EQ(pnm.at(dst + 1), screen[src + 1]) << x << "," << y;
            ASSERT_EQ(pnm.at(dst + 2), screen[src]) << x << "," << y;
        }
    }
    std::remove(path.c_str());
}

// The monochrome file written out from its layout: file header, info header, palette, rows.
Bytes MonochromeFile(const Bytes& display)
{
    // 2622 bytes are 14 for the file header, 40 for the info header, 8 for the palette and 80 rows
    // of 32 bytes, so the pixels start at 62.
    ByteImage b(2622);
    b.Bytes(0, {'B', 'M'}).U32(2, 2622).U32(10, 62);
    b.U32(14, 40).U32(18, 256).U32(22, 80).U16(26, 1).U16(28, 1).U32(30, 0).U32(34, 2560);
    b.U32(38, 3800).U32(42, 3800).U32(46, 2).U32(50, 0);
    // Entry 0 is white and entry 1 black, so a set bit, a lit pixel, comes out black.
    b.Bytes(54, {255, 255, 255, 0, 0, 0, 0, 0});
    // The 240 by 64 display sits in the 256 by 80 bitmap with a border of 8 pixels, one byte on
    // the left and right. BMP rows run upwards, so display row r goes to stored row 79 - (8 + r) =
    // 71 - r.
    for (int r = 0; r < 64; ++r) {
        for (int i = 0; i < 30; ++i)
            b.U8(62 + 32 * static_cast<std::size_t>(71 - r) + 1 + static_cast<std::size_t>(i), display[30 * r + i]);
    }
    return b.vector();
}

TEST(SimpleScreen, OlderModelsWriteAMonochromeBitmapOfTheDisplayMemory)
{
    Analyzer a(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE);
    // 30 bytes for each of the 64 rows, 8 pixels to a byte.
    Bytes display(1920, 0);
    for (std::size_t i = 0; i < display.size(); ++i)
        display[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    display[0] = 0x80;      // top-left pixel lit
    display[1919] |= 0x01;  // bottom-right pixel lit
    a.Blocks().Set(0xF000, display);
    ASSERT_TRUE(a.Connect());
    // The copy fills as the block arrives: wait until all of the display memory is in it.
    ASSERT_TRUE(WaitForScreen(
        [&](const std::vector<BYTE>& c) { return std::equal(display.begin(), display.end(), c.begin()); }));
    const std::string path = TempPath("torra.bmp");
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ASSERT_EQ(VKGetScreen(name.data()), 1);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file, MonochromeFile(display));
    char unwritable[] = "/nonexistent-directory/screen.bmp";
    EXPECT_EQ(VKGetScreen(unwritable), 0);
    // Display byte 0 lands in stored row 71, after one border byte: 62 + 32 * 71 + 1 = 2335. Its
    // highest bit is the leftmost pixel.
    EXPECT_EQ(file[2335] & 0x80, 0x80);
    // The last byte belongs to display row 63, stored row 8: 62 + 32 * 8 + 1 + 29 = 348.
    EXPECT_EQ(file[348] & 0x01, 0x01);

    const Bytes pbm = Decode(path);
    const Pnm h = ParsePnm(pbm);
    ASSERT_EQ(h.magic, "P4");
    ASSERT_EQ(h.width, 256);
    ASSERT_EQ(h.height, 80);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 256; ++x) {
            // A binary bitmap has 32 bytes per row here, the highest bit leftmost, and a set bit
            // means black.
            const bool black = (pbm.at(h.pixels + 32 * static_cast<std::size_t>(y) + x / 8) >> (7 - x % 8)) & 1;
            bool lit = false;
            // Only x from 8 to 247 and y from 8 to 71 come from the display, the rest is white
            // border. Pixel (8, 8) is the highest bit of display[0].
            if (x >= 8 && x < 248 && y >= 8 && y < 72)
                lit = (display[30 * (y - 8) + (x - 8) / 8] >> (7 - (x - 8) % 8)) & 1;
            ASSERT_EQ(black, lit) << x << "," << y;
        }
    }
    std::remove(path.c_str());
}

TEST(SimpleScreen, NoScreenNoFile)
{
    struct Case {
        const char* name;
        DWORD dwModel;
    };
    const Case cases[] = {
        {"LUMO has no screen", VK_MODEL_LUMO1},
        {"LAN converter has no screen", VK_MODEL_DRAVAL},
        {"a blank monochrome display cannot be saved", VK_MODEL_TORRA3R_STD},
        {"a newer model that never sent its image", 0x00030101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analyzer a(c.dwModel, VK_EXBOARD_NONE);
        // Every model gets an all-zero display here; only the monochrome one is tested on its
        // content.
        a.Blocks().Set(0xF000, Bytes(1920, 0));
        ASSERT_TRUE(a.Connect());
        const std::string path = TempPath("none.bmp");
        // The cases share one path, so a file left by an earlier case or run would break the check
        // that none was written.
        std::remove(path.c_str());
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VKGetScreen(name.data()), 0);
        EXPECT_FALSE(std::ifstream(path).good()) << "no file";
        // A model without a screen must be turned down without waiting for an image. The other
        // cases have no time limit, as they may wait first.
        if (c.dwModel == VK_MODEL_LUMO1) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, Millis(100)) << "refused at once";
        }
    }
    // A null name yields 0; no Analyzer object exists any more at this point.
    EXPECT_EQ(VKGetScreen(nullptr), 0);
}

}  // namespace
