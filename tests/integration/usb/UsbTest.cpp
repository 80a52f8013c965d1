// The USB port over the emulated device file system: enumeration and matching, the parsers of
// what a device sends, transfers through the whole stack, unplugging and closing with URBs out.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "FakeUsb.h"
#include "integration/requests/RequestsHarness.h"
#include "integration/tcp/PortHarness.h"
#include "remote/platform/VKAlloc.h"
#include "remote/platform/VKErrors.h"

using namespace usbtest;
using requests_it::Millis;
using requests_it::Remote;

namespace {

// Initialised before main runs, so the environment is registered in time for RUN_ALL_TESTS, which
// sets it up ahead of the first test.
inline ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new requests_it::LibraryEnvironment);

// Holds copies of the strings rather than the callback's pointers, so a test can examine them
// after the listing has returned. cbSize is kept to check which structure size the library
// announced.
struct Found {
    VK_DWORD model;
    std::string serial, path, description;
    size_t cbSize;
};

// The callback must convert to a plain function pointer, so its lambda captures nothing and finds
// Ctx through the integer parameter. Ending the listing early and finding no device both have to
// return VK_RESULT_NOERROR.
std::vector<Found> Enumerate(VK_DWORD model, int stopAfter = 1000)
{
    struct Ctx {
        std::vector<Found> found;
        int stopAfter;
    } ctx{{}, stopAfter};
    EXPECT_EQ(VKRemote_EnumUSBDevices(
                  model,
                  [](const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* i, VK_INTPTR p) -> VK_BOOL {
                      auto* c = reinterpret_cast<Ctx*>(p);
                      c->found.push_back({i->dwModel, i->pszSerialNumber, i->pszPath, i->pszDescription, i->cbSize});
                      // The device is stored before the limit is tested. With stopAfter 2 the
                      // first call compares 1 < 2 and goes on, the second compares 2 < 2 and ends
                      // the listing with two entries.
                      return static_cast<int>(c->found.size()) < c->stopAfter;
                  },
                  reinterpret_cast<VK_INTPTR>(&ctx)),
              VK_RESULT_NOERROR);
    return ctx.found;
}

// A set makes the comparison independent of the order in which directories are read. It also
// merges duplicates, so tests that care about the number of entries look at the vector.
std::set<std::string> Serials(const std::vector<Found>& f)
{
    std::set<std::string> s;
    for (const Found& x : f)
        s.insert(x.serial);
    return s;
}

// Only the identity is set. The other fields keep the defaults of FakeDevice, so there is no
// simulator socket, stall or halt until a test asks for one.
FakeDevice Device(unsigned product, const std::string& serial, unsigned vendor = VK_USB_VENDORID)
{
    FakeDevice d;
    d.product = product;
    d.vendor = vendor;
    d.serial = serial;
    return d;
}

TEST(UsbEnumeration, ModelsGroupsAndForeignDevices)
{
    FakeUsb fake;
    fake.Add(Device(0x0111, "P111"));
    fake.Add(Device(0x0112, "P112"));
    fake.Add(Device(0x010A, "P10A"));
    fake.Add(Device(0x0101, "P101"));
    fake.Add(Device(0x0104, "P104"));
    fake.Add(Device(0x0150, "P150"));
    fake.Add(Device(0x0113, "P113"));             // our vendor, but no product of the table
    fake.Add(Device(0x0111, "FOREIGN", 0x1234));  // another vendor's 0x0111
    FakeDevice broken = Device(0x0111, "BROKEN");
    // The directory name is fixed here because the test must know it to overwrite an attribute
    // after Add has written the directory.
    broken.sysName = "2-1";
    fake.Add(broken);
    fake.WriteRawAttribute("2-1", "idVendor", "zz\n");     // unreadable attribute: skipped
    mkdir((fake.SysfsRoot() + "/1-2:1.0").c_str(), 0700);  // an interface, not a device

    struct Case {
        const char* name;
        VK_DWORD model;
        std::set<std::string> serials;
    };
    // P113, FOREIGN and BROKEN appear in no expected set, not even for 0xFFFFFFFF. The model is
    // the library's number, not the USB product: 0x00016500 selects product 0x0112, and 0x0150
    // answers to 0x00011001 but not to 0x00011000.
    const Case cases[] = {
        {"any model", 0xFFFFFFFF, {"P111", "P112", "P10A", "P101", "P104", "P150"}},
        {"group 0x16001 takes 0x0111 and 0x0112 only", 0x00016001, {"P111", "P112"}},
        {"group 0x16000", 0x00016000, {"P111", "P112", "P10A"}},
        {"one model", 0x00016500, {"P112"}},
        {"group 0x12000", 0x00012000, {"P101"}},
        {"0x0150 has no group", 0x00011000, {}},
        {"0x0150 by its own id", 0x00011001, {"P150"}},
        {"unknown model", 0x00099999, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Serials(Enumerate(c.model)), c.serials) << c.name;

    auto one = Enumerate(0x00016500);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].model, 0x00016500u);
    EXPECT_EQ(one[0].cbSize, sizeof(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO));
    // The bus number, 1 by default, is written with three digits in the node's path.
    EXPECT_NE(one[0].path.find("/dev/001/"), std::string::npos) << one[0].path;
    EXPECT_EQ(Enumerate(0xFFFFFFFF, 2).size(), 2u) << "a callback that returns false ends the listing";
}

TEST(UsbEnumeration, TextsAreCutAndReducedToPlainCharacters)
{
    FakeUsb fake;
    FakeDevice d = Device(0x010A, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The bytes c3 a9 are one character and one UTF-16 unit, so they give one question mark. The
    // four bytes f0 9f 98 80 lie beyond 16 bits, need a surrogate pair and give two.
    d.product_ = "Analyzer \xc3\xa9 \xf0\x9f\x98\x80 end";
    fake.Add(d);
    auto f = Enumerate(0xFFFFFFFF);
    ASSERT_EQ(f.size(), 1u);
    // The 26 letters are cut after the 15th, O.
    EXPECT_EQ(f[0].serial, "ABCDEFGHIJKLMNO") << "a serial number longer than its field is cut to 15";
    EXPECT_EQ(f[0].description, "Analyzer ? ?? end") << "a character beyond 16 bits took two units";
}

TEST(UsbEnumeration, WithoutADeviceTreeItIsUnsupported)
{
    FakeUsb fake;
    // This must follow the construction of the fake, which installs roots of its own. The internal
    // listing reports the missing tree as unsupported, while the public call below turns the same
    // state into success.
    RemotePortUsb_SetRoots_("/nonexistent/vk/sys", "/nonexistent/vk/dev");
    EXPECT_EQ(RemotePortUsb_Enumerate_(
                  0xFFFFFFFF, [](const REMOTEPORTUSB_DEVICE*, void*) { return true; }, nullptr),
              VK_RESULT_UNSUPPORTED);
    EXPECT_EQ(VKRemote_EnumUSBDevices(
                  0xFFFFFFFF, [](const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO*, VK_INTPTR) -> VK_BOOL { return 1; }, 0),
              VK_RESULT_NOERROR);
}

TEST(UsbParsers, StringDescriptors)
{
    struct Case {
        const char* name;
        Bytes reply;
        size_t cbText;
        VK_RESULT result;
        std::string text;
    };
    // A descriptor is its length, the type 3, then little-endian UTF-16 units. Length 5 leaves 3
    // bytes of text, which is one whole unit, "A". Length 40 in a reply of 6 bytes is limited to
    // the 4 text bytes present, "AB". A buffer of 16 takes 15 characters and the terminator.
    // Length 0 is accepted as an empty text, but a wrong type or a reply without a type byte
    // fails.
    const Case cases[] = {
        {"A, e acute, 1", StringDescriptor({'A', 0xE9, '1'}), 16, VK_RESULT_NOERROR, "A?1"},
        {"tilde kept, DEL replaced", StringDescriptor({'~', 0x7F, 0x0141}), 16, VK_RESULT_NOERROR, "~??"},
        {"cut to the text buffer", AsciiString("0123456789ABCDEFGH"), 16, VK_RESULT_NOERROR, "0123456789ABCDE"},
        {"odd length drops the half unit", {5, 3, 'A', 0, 'B'}, 16, VK_RESULT_NOERROR, "A"},
        {"length beyond the reply", {40, 3, 'A', 0, 'B', 0}, 16, VK_RESULT_NOERROR, "AB"},
        {"length 0", {0, 3, 'A', 0}, 16, VK_RESULT_NOERROR, ""},
        {"not a string descriptor", {4, 2, 'A', 0}, 16, VK_RESULT_FAILED, ""},
        {"one byte", {2}, 16, VK_RESULT_FAILED, ""},
        {"text buffer of one", AsciiString("AB"), 1, VK_RESULT_NOERROR, ""},
    };
    for (const Case& c : cases) {
        // Filled with x, so the empty text expected from a failed conversion appears only if the
        // function writes the terminator itself, even into a buffer of one byte.
        std::vector<char> text(c.cbText, 'x');
        // Exact-size copy, so a read past the reply is caught by the sanitizer.
        std::unique_ptr<unsigned char[]> reply(new unsigned char[c.reply.size()]);
        std::copy(c.reply.begin(), c.reply.end(), reply.get());
        EXPECT_EQ(RemotePortUsb_ConvertString_(reply.get(), c.reply.size(), text.data(), text.size()), c.result)
            << c.name;
        EXPECT_EQ(std::string(text.data()), c.text) << c.name;
    }
}

TEST(UsbParsers, Configurations)
{
    const Bytes file = StandardDescriptors(VK_USB_VENDORID, 0x010A);
    // The device descriptor takes the first 18 bytes. What follows is 32 bytes long: configuration
    // 9, interface 9 and two endpoints of 7 each.
    const Bytes good(file.begin() + 18, file.end());
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        VK_RESULT result;
    };
    // Offsets count from the configuration: 2 is the low byte of the total length, 9 and 10 are
    // the interface's length and type, 13 its endpoint count, 25 the length of the IN endpoint and
    // 28 its attributes, where 3 means interrupt instead of bulk. With an endpoint length of 20
    // the descriptor would end at 45, beyond the 32 bytes.
    const Case cases[] = {
        {"standard", [](Bytes&) {}, VK_RESULT_NOERROR},
        {"total beyond the buffer", [](Bytes& b) { b[2] = 40; }, VK_RESULT_FAILED},
        {"descriptor of length 0", [](Bytes& b) { b[9] = 0; }, VK_RESULT_FAILED},
        {"endpoint longer than the set", [](Bytes& b) { b[25] = 20; }, VK_RESULT_FAILED},
        {"no bulk IN", [](Bytes& b) { b[28] = 3; }, VK_RESULT_FAILED},
        {"IN counted beyond the endpoint count", [](Bytes& b) { b[13] = 1; }, VK_RESULT_FAILED},
        {"no interface", [](Bytes& b) { b[10] = 0x24; }, VK_RESULT_FAILED},
        {"not a configuration", [](Bytes& b) { b[1] = 4; }, VK_RESULT_FAILED},
        {"cut inside the IN endpoint",
         [](Bytes& b) {
             // The total length is lowered together with the buffer, so the two agree and only the
             // endpoint itself is wrong: it starts at 25 and needs to reach 32.
             b.resize(30);
             b[2] = 30;
         },
         VK_RESULT_FAILED},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy, so the damage of one does not reach the next.
        Bytes b = good;
        c.change(b);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size()]);
        std::copy(b.begin(), b.end(), exact.get());
        REMOTEPORTUSB_ENDPOINTS e;
        EXPECT_EQ(RemotePortUsb_ParseConfiguration_(exact.get(), b.size(), &e), c.result) << c.name;
        // The endpoints are examined only after a success; e is not initialised here and a failed
        // parse promises nothing about it.
        if (c.result == VK_RESULT_NOERROR) {
            EXPECT_EQ(e.bEndpointOut, 0x02);
            EXPECT_EQ(e.bEndpointIn, 0x81);
            EXPECT_EQ(e.bConfigurationValue, 1);
        }
    }
}

TEST(UsbParsers, PacketHeaderChunks)
{
    // 130 bytes are two packets of 64 and a rest of 2. Each begins with a two-byte header, which
    // leaves 62 + 62 + 0 = 124 bytes of data.
    Bytes chunk(130);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<unsigned char>(i);
    unsigned char data[1024];
    ASSERT_EQ(RemotePortUsb_StripPacketHeaders_(chunk.data(), chunk.size(), data, sizeof data), 124u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[61], 63);
    // Each byte holds its own offset, so the value tells where it came from: data ends the first
    // packet at 63, skips the header at 64 and 65 and goes on with 66.
    EXPECT_EQ(data[62], 66);
    // A chunk that is nothing but a header is valid and yields no data.
    EXPECT_EQ(RemotePortUsb_StripPacketHeaders_(chunk.data(), 2, data, sizeof data), 0u);
}

// A device whose bulk endpoints lead to the simulator.
struct Analyzer {
    vksim::Simulator sim;
    // Declared after sim because it is constructed from it; members are built in this order and
    // destroyed in reverse.
    vksim::SimBlocks blocks{sim};
    // Owned by this struct. A FakeDevice given this number only borrows it, so the Analyzer has to
    // outlive the port's use of the device.
    int peer = -1;
    Analyzer()
    {
        int sv[2];
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        peer = sv[0];
        EXPECT_TRUE(sim.StartOnDescriptor(sv[1]));
    }
    ~Analyzer()
    {
        // The simulator is stopped first, so it is no longer running when its peer goes away.
        sim.Stop();
        close(peer);
    }
};

// By default a device is sought by serial number among all models. A serial longer than the field
// is cut by snprintf and still terminated.
VKREMOTE_PORTOPTION UsbOption(const char* serial, int method = VKREMOTE_CONNECTIONMETHOD_USB,
                              VK_DWORD model = 0xFFFFFFFF)
{
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof o);
    o.cbSize = sizeof o;
    o.ConnectionMethod = method;
    o.USBModel = model;
    std::snprintf(o.SerialNumber, sizeof o.SerialNumber, "%s", serial);
    return o;
}

// Opens without connecting, so only the search for the device and its descriptors is tested. Close
// and Release follow a failed open as well, which lets callers check that no node stays open
// whatever the result.
VK_RESULT OpenResult(const VKREMOTE_PORTOPTION& option)
{
    tcptest::PortEvents events;
    RemotePort* port = nullptr;
    EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    VK_RESULT r = RemotePort_Open(port);
    RemotePort_Close(port);
    RemotePort_Release(port);
    return r;
}

TEST(UsbPort, OpenMatchesSerialNumbersWithoutRegardToCaseAndByMethod)
{
    FakeUsb fake;
    fake.Add(Device(0x0104, "TORRA41"));
    fake.Add(Device(0x0101, "AB12"));
    fake.Add(Device(0x0113, "NEVER"));
    struct Case {
        const char* name;
        VKREMOTE_PORTOPTION option;
        VK_RESULT result;
    };
    // The torrax cases pass model 0x00014100, which is that of product 0x0104, yet AB12 with
    // product 0x0101 is found and TORRA41 is not: the method's own group decides, not the model.
    // With the plain USB method the same model does find TORRA41. The result also differs by
    // method, unit not found or analyzer not found.
    const Case cases[] = {
        {"case-blind serial", UsbOption("ab12"), VK_RESULT_NOERROR},
        {"product 0x0113 is never taken", UsbOption("NEVER"), VK_RESULT_UNITNOTFOUND},
        {"torrax looks in group 0x12000", UsbOption("AB12", VKREMOTE_CONNECTIONMETHOD_TORRAX, 0x00014100),
         VK_RESULT_NOERROR},
        {"torrax does not take 0x0104", UsbOption("TORRA41", VKREMOTE_CONNECTIONMETHOD_TORRAX, 0x00014100),
         VK_RESULT_ANALYZERNOTFOUND},
        {"selva looks in group 0x20000", UsbOption("AB12", VKREMOTE_CONNECTIONMETHOD_SELVA),
         VK_RESULT_ANALYZERNOTFOUND},
        {"dravap looks for 0x11001", UsbOption("AB12", VKREMOTE_CONNECTIONMETHOD_DRAVAP), VK_RESULT_UNITNOTFOUND},
        {"usb by model", UsbOption("TORRA41", VKREMOTE_CONNECTIONMETHOD_USB, 0x00014100), VK_RESULT_NOERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenResult(c.option), c.result) << c.name;
    EXPECT_EQ(fake.OpenNodes(), 0);
}

// An application that opens the analyzer it was just shown, or lists again, from inside the
// callback must not wait for ever on the listing that called it.
TEST(UsbEnumeration, CallbackMayOpenTheDeviceAndListAgain)
{
    FakeUsb fake;
    fake.Add(Device(0x0104, "ONE"));
    fake.Add(Device(0x010A, "TWO"));
    struct Ctx {
        std::vector<std::string> seen;
        std::vector<VK_RESULT> opens;
        std::vector<size_t> nested;
    } ctx;
    // The listing runs on a thread of its own so that the test can time it out instead of hanging
    // with it.
    auto listing = std::async(std::launch::async, [&ctx] {
        return VKRemote_EnumUSBDevices(
            0xFFFFFFFF,
            [](const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* i, VK_INTPTR p) -> VK_BOOL {
                auto* c = reinterpret_cast<Ctx*>(p);
                c->seen.push_back(i->pszSerialNumber);
                c->opens.push_back(OpenResult(UsbOption(i->pszSerialNumber)));
                c->nested.push_back(Enumerate(0xFFFFFFFF).size());
                return 1;
            },
            reinterpret_cast<VK_INTPTR>(&ctx));
    });
    // Returning would not help after a timeout: the destructor of a future from std::async waits
    // for its thread, so the process has to be ended.
    if (listing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the listing hangs when its callback opens a device or lists again";
        std::_Exit(1);  // the hung thread cannot be joined
    }
    EXPECT_EQ(listing.get(), VK_RESULT_NOERROR);
    EXPECT_EQ(std::set<std::string>(ctx.seen.begin(), ctx.seen.end()), (std::set<std::string>{"ONE", "TWO"}));
    EXPECT_EQ(ctx.opens, (std::vector<VK_RESULT>{VK_RESULT_NOERROR, VK_RESULT_NOERROR}));
    // Each of the two callbacks made a complete listing of its own, and the outer listing still
    // went on to its second device.
    EXPECT_EQ(ctx.nested, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(fake.OpenNodes(), 0);

    // No room for the list: the call says so and shows nothing.
    int calls = 0;
    // Makes the first allocation from here on fail, and 0 below switches that off again. The
    // Enumerate helper cannot be used in between because it expects success.
    VKAlloc_FailNth(1);
    EXPECT_EQ(VKRemote_EnumUSBDevices(
                  0xFFFFFFFF,
                  [](const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO*, VK_INTPTR p) -> VK_BOOL {
                      ++*reinterpret_cast<int*>(p);
                      return 1;
                  },
                  reinterpret_cast<VK_INTPTR>(&calls)),
              VK_RESULT_OUTOFMEMORY);
    VKAlloc_FailNth(0);
    EXPECT_EQ(calls, 0);
}

TEST(UsbPort, BadDescriptorsFailTheOpenAndLeaveNothingOpen)
{
    FakeUsb fake;
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> change;
        VK_RESULT result;
    };
    // Indexes count from the start of the device file. 10 is the low byte of the product, so
    // 0x010A becomes 0x010C. 20 is 18 + 2, the total length of the configuration, and 27 is 18 +
    // 9, the length of the interface descriptor. A well-formed serial that differs means the unit
    // was not found; a malformed one is a failure.
    const Case cases[] = {
        {"device descriptor cut short", [](FakeDevice& d) { d.descriptors.resize(10); }, VK_RESULT_FAILED},
        {"configuration longer than the file", [](FakeDevice& d) { d.descriptors[20] = 200; }, VK_RESULT_FAILED},
        {"descriptor of length 0", [](FakeDevice& d) { d.descriptors[27] = 0; }, VK_RESULT_FAILED},
        {"another product behind the node", [](FakeDevice& d) { d.descriptors[10] = 0x0C; }, VK_RESULT_FAILED},
        {"serial string not a string", [](FakeDevice& d) { d.strings[3] = {6, 2, 'S', 0, 'N', 0}; }, VK_RESULT_FAILED},
        {"device answers another serial", [](FakeDevice& d) { d.strings[3] = AsciiString("OTHER"); },
         VK_RESULT_UNITNOTFOUND},
        {"no language list", [](FakeDevice& d) { d.strings.erase(0); }, VKResultFromErrNo(EPIPE)},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        // Devices of earlier cases stay attached, so each case needs a serial of its own to open
        // the device it has just spoiled.
        const std::string serial = "BAD" + std::to_string(n++);
        FakeDevice d = Device(0x010A, serial);
        // Descriptors and strings are filled in completely before the case changes them, so
        // exactly one thing is wrong with each device.
        d.descriptors = StandardDescriptors(d.vendor, d.product);
        d.strings[0] = StringDescriptor({0x0409});
        d.strings[3] = AsciiString(serial);
        c.change(d);
        fake.Add(d);
        EXPECT_EQ(OpenResult(UsbOption(serial.c_str())), c.result) << c.name;
        EXPECT_EQ(fake.OpenNodes(), 0) << c.name;
    }
}

TEST(UsbStack, ConnectTransferAndDisconnectForBothDeviceKinds)
{
    for (unsigned product : {0x010Au, 0x0101u}) {
        SCOPED_TRACE(product);
        FakeUsb fake;
        Analyzer analyzer;
        FakeDevice d = Device(product, "KIND1");
        d.peer = analyzer.peer;
        FakeDevice& dev = fake.Add(d);
        {
            Remote remote(UsbOption("kind1"));
            ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
            // 1 MiB and 7 bytes, so the last piece is a short one and the end of the transfer is
            // tested too.
            requests_it::DownloadGenerated(remote, analyzer.blocks, 1024 * 1024 + 7, product);
            EXPECT_EQ(remote.Run(remote.disconnect), VK_RESULT_NOERROR);
        }
        // Checked after the scope above has destroyed the Remote and with it the port.
        EXPECT_EQ(fake.OpenNodes(), 0);
        fake.With([&] {
            EXPECT_EQ(dev.urbsLeftAtClose, 0) << "every URB was reaped before the node was closed";
            // Only the 0x0101 kind is reset by a vendor request, and just once for the whole
            // connection.
            EXPECT_EQ(dev.vendorResets, product == 0x0101u ? 1 : 0);
            return 0;
        });
    }
}

TEST(UsbStack, ADeviceThatAnswersGarbageIsRefusedAndLeftClosed)
{
    FakeUsb fake;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    FakeDevice d = Device(0x010A, "NOISE");
    d.peer = sv[0];
    fake.Add(d);
    // Frame flags among bytes that are no characters of either link protocol, so that frames
    // are found and fail their checks.
    std::atomic<bool> stop{false};
    // From here to the join only EXPECT may be used: an ASSERT would return and destroy a joinable
    // thread, which terminates the process.
    std::thread noise([&] {
        unsigned x = 12345;
        unsigned char buf[512];
        while (!stop) {
            for (unsigned char& b : buf) {
                // A generator with a fixed seed, so each run produces the same sequence. About one
                // byte in 16 becomes the flag 0x16, some 32 in a buffer of 512; the others have
                // the top bit set and lie in 0x80 to 0xFF, so they cannot be mistaken for a flag.
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                b = (x & 15) == 0 ? 0x16 : static_cast<unsigned char>(0x80 | (x >> 8));
            }
            // Sending never blocks, so the thread sees stop even when nobody reads the socket; a
            // buffer that finds no room is dropped. MSG_NOSIGNAL keeps a closed peer from raising
            // SIGPIPE.
            if (send(sv[1], buf, sizeof buf, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                std::this_thread::sleep_for(Millis(1));
            std::this_thread::sleep_for(Millis(1));
        }
    });
    {
        Remote remote(UsbOption("NOISE"));
        const VK_RESULT r = remote.Connect(false);
        EXPECT_EQ(r, VK_RESULT_TIMEOUT) << "no answer is recognised in the noise";
    }
    // The thread is joined before the sockets are closed, so it cannot send on a descriptor that
    // has been closed or reused.
    stop = true;
    noise.join();
    EXPECT_EQ(fake.OpenNodes(), 0);
    close(sv[0]);
    close(sv[1]);
}

// Globals, because the abort callback is a plain function without captures and its context
// parameter already carries the recorder.
std::atomic<int> g_aborts{0};
std::atomic<VK_RESULT> g_abortReason{0};

void UnplugDuringATransfer(unsigned product);

// Both device kinds: a packet-header device must pass the loss up too, though it drops
// chunks too short for a header.
TEST(UsbStack, UnplugDuringATransferEndsItOnceAndLeaksNothing)
{
    for (unsigned product : {0x010Au, 0x0150u}) {
        SCOPED_TRACE(product);
        UnplugDuringATransfer(product);
    }
}

// A separate function, so a failed ASSERT ends the run for one product and the loop still tries
// the other.
void UnplugDuringATransfer(unsigned product)
{
    FakeUsb fake;
    Analyzer analyzer;
    FakeDevice d = Device(product, "UNPLUG");
    d.peer = analyzer.peer;
    FakeDevice& dev = fake.Add(d);
    // Counted once the simulator has its sockets and before the Remote exists, so the comparison
    // at the end covers just what the connection opened.
    const int descriptorsBefore = tcptest::CountSockets();
    {
        Remote remote(
            UsbOption("UNPLUG", product == 0x0150u ? VKREMOTE_CONNECTIONMETHOD_DRAVAP : VKREMOTE_CONNECTIONMETHOD_USB));
        // The recorder's table with one entry replaced. The recorder is still passed as context,
        // since the remaining entries need it.
        VKREMOTE_CALLBACK_FUNCTIONS t = remote.rec.Table();
        t.OnConnectionAborted = [](VK_INTPTR, VK_RESULT reason) {
            // The reason is stored before the count rises, so whoever sees a count above 0 also
            // reads the reason that belongs to it.
            g_abortReason = reason;
            ++g_aborts;
        };
        g_aborts = 0;
        ASSERT_EQ(VKRemote_AttachCallback(remote.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&remote.rec)),
                  VK_RESULT_NOERROR);
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        analyzer.blocks.SetGenerated(vksim::kItemMonDataBody, 8u << 20, 3);
        // The simulator sends ahead only within this window until Consumed reports progress. That
        // keeps the 8 MiB transfer under way when the device is removed.
        analyzer.blocks.SetStreamWindow(64 * 1024);
        std::atomic<bool> unplugged{false};
        remote.rec.onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) {
            analyzer.blocks.Consumed(current);
            // The device goes at the first progress above 200000 of 8388608 bytes. Progress is
            // reported repeatedly, and the exchange lets only one of those calls remove the
            // device.
            if (current > 200000 && !unplugged.exchange(true))
                fake.Remove(dev);
        };
        Bytes dest(8u << 20);
        VKREMOTE_REQUEST* get = remote.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemMonDataBody;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        ASSERT_EQ(VKRemote_Request(remote.handle, get), VK_RESULT_NOERROR);
        ASSERT_TRUE(remote.rec.WaitDone(get, Millis(10000)));
        EXPECT_TRUE(VK_FAILED(get->vkResult));
        ASSERT_TRUE(tcptest::Eventually([] { return g_aborts.load() > 0; }, Millis(5000)));
        // Time for a second, wrong abort to arrive; without the pause the check for exactly one
        // would pass too early.
        std::this_thread::sleep_for(Millis(300));
        EXPECT_EQ(g_aborts.load(), 1);
        EXPECT_EQ(g_abortReason.load(), VK_RESULT_DEVICEREMOVED);
        EXPECT_EQ(remote.Times(get), 1);
        // The callback refers to locals of this scope that are destroyed before the Remote, so it
        // is taken out first.
        remote.rec.onProgress = nullptr;
    }
    EXPECT_EQ(fake.OpenNodes(), 0);
    EXPECT_EQ(tcptest::CountSockets(), descriptorsBefore);
}

// Closed from inside its own event, the port's thread is still on its way out: an open
// meanwhile is refused as busy without touching the device, and works once the thread is gone.
TEST(UsbPort, OpenWhileTheClosedThreadIsStillInItsEventIsBusyAndOpensNothing)
{
    FakeUsb fake;
    Analyzer analyzer;
    FakeDevice d = Device(0x010A, "AGAIN");
    d.peer = analyzer.peer;
    FakeDevice& dev = fake.Add(d);
    tcptest::PortEvents events;
    RemotePort* port = nullptr;
    VKREMOTE_PORTOPTION option = UsbOption("AGAIN");
    ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
    // Start values that the checks below reject, so an event that never gets this far cannot pass.
    VK_RESULT reopenInside = VK_RESULT_FAILED;
    int opensInside = -1;
    // Only the first connection acts; the test waits for the end of that event, not its start.
    std::atomic<bool> fActed{false}, fDone{false};
    events.onConnected = [&](VK_RESULT) {
        if (fActed.exchange(true))
            return;
        // Close is called on the port's own thread and so cannot wait for that thread to end. This
        // produces the state under test: a closed port whose thread still runs.
        EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
        // The open comes from another thread while this event is held up, and must be refused at
        // once rather than wait for the event to return.
        auto reopen = std::async(std::launch::async, [&] { return RemotePort_Open(port); });
        if (reopen.wait_for(std::chrono::seconds(4)) == std::future_status::ready)
            reopenInside = reopen.get();
        else
            ADD_FAILURE() << "the open waits for the event it was called beside";
        opensInside = fake.OpenNodes();
        fDone = true;
    };
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    ASSERT_TRUE(tcptest::Eventually([&] { return fDone.load(); }, Millis(4000)));
    VK_RESULT reopenAfter = VK_RESULT_BUSY;
    // fDone is set while the port's thread is still inside the event, so the first attempts may
    // find it busy. The open is repeated until the thread has gone.
    EXPECT_TRUE(tcptest::Eventually(
        [&] {
            reopenAfter = RemotePort_Open(port);
            return reopenAfter != VK_RESULT_BUSY;
        },
        Millis(4000)));
    EXPECT_EQ(reopenInside, VK_RESULT_BUSY);
    EXPECT_EQ(opensInside, 0) << "a refused open leaves the device closed";
    EXPECT_EQ(reopenAfter, VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
    EXPECT_EQ(fake.OpenNodes(), 0);
    fake.With([&] {
        EXPECT_EQ(dev.urbsLeftAtClose, 0);
        return 0;
    });
    RemotePort_Release(port);
}

// A halted IN endpoint fails every transfer at once. The port clears the halt, and while the
// endpoint stays halted it retries at the thread's slow pace instead of spinning on it.
TEST(UsbPort, HaltedInEndpointIsClearedAndRetriedWithoutSpinning)
{
    struct Case {
        const char* name;
        int halts;  // transfers that fail before the endpoint works again
        bool fRecovers;
    };
    // A clear-halt takes one off the count. One halt is therefore gone after the first clear,
    // while a million outlasts the test.
    const Case cases[] = {{"halted once", 1, true}, {"halted for good", 1000000, false}};
    for (const Case& c : cases) {
        FakeUsb fake;
        int line[2];  // the device's side and the far end, which plays the analyzer
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        FakeDevice d = Device(0x010A, "HALT");
        d.peer = line[0];
        d.haltIn = c.halts;
        FakeDevice& dev = fake.Add(d);
        tcptest::PortEvents events;
        RemotePort* port = nullptr;
        VKREMOTE_PORTOPTION option = UsbOption("HALT");
        ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        // There is no Connect in this test: IN transfers, and so the halt, begin with the open
        // alone.
        ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        std::this_thread::sleep_for(Millis(700));
        const int submitted = fake.With([&] { return dev.submittedIn; });
        // A port that resubmitted at once would reach far more than 6 transfers in this time,
        // since each one fails immediately.
        EXPECT_LE(submitted, 6) << c.name << ": IN transfers in 0.7 s";
        EXPECT_GE(fake.With([&] { return dev.clearHalts; }), 1) << c.name;
        auto errors = events.Read([](tcptest::PortEvents& e) { return e.receiveErrors; });
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(errors[0], VK_RESULT_IOERROR) << c.name;
        if (c.fRecovers) {
            // The endpoint works again: the analyzer's bytes come through.
            const unsigned char bytes[] = {0x55, 0xAA, 0x01};
            ASSERT_EQ(send(line[1], bytes, sizeof bytes, MSG_NOSIGNAL), ssize_t(sizeof bytes));
            EXPECT_TRUE(events.WaitFor([](tcptest::PortEvents& e) { return e.received.size() >= 3; }, Millis(4000)))
                << c.name;
        }
        EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
        EXPECT_EQ(fake.OpenNodes(), 0);
        RemotePort_Release(port);
        // The test owns both ends and closes them only after the port has let go of the device.
        close(line[0]);
        close(line[1]);
    }
}

TEST(UsbPort, CloseWithAnOutUrbPendingReportsTheFrameCancelledOnce)
{
    FakeUsb fake;
    Analyzer analyzer;
    FakeDevice d = Device(0x010A, "STALL");
    d.peer = analyzer.peer;
    d.stallOut = true;
    FakeDevice& dev = fake.Add(d);
    tcptest::PortEvents events;
    RemotePort* port = nullptr;
    VKREMOTE_PORTOPTION option = UsbOption("STALL");
    ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    // The connection must be reported before frames are sent.
    ASSERT_TRUE(events.WaitFor([](tcptest::PortEvents& e) { return !e.connected.empty(); }, Millis(4000)));
    RemoteFrame* a = tcptest::MakeFrame({1, 2, 3}, nullptr);
    RemoteFrame* b = tcptest::MakeFrame({4, 5}, nullptr);
    ASSERT_EQ(RemotePort_SendFrame(port, a), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_SendFrame(port, b), VK_RESULT_NOERROR);
    // Waits until the first frame's URB is with the device. Closing earlier could cancel both
    // frames while they are still queued and never test the discarding of a pending URB.
    ASSERT_TRUE(tcptest::Eventually([&] { return fake.With([&] { return dev.out != nullptr; }); }, Millis(4000)));
    EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
    // Read without waiting: both frames must have been reported by the time Close returns.
    auto sent = events.Read([](tcptest::PortEvents& e) { return e.sent; });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].frame, a);
    EXPECT_EQ(sent[0].result, VK_RESULT_CANCELLED);
    EXPECT_EQ(sent[0].size, 0u);
    EXPECT_EQ(sent[1].frame, b);
    // The second frame was never submitted, as the count of one OUT URB below shows, yet it is
    // reported as cancelled like the first, and in the order of sending.
    EXPECT_EQ(sent[1].result, VK_RESULT_CANCELLED);
    fake.With([&] {
        EXPECT_EQ(dev.urbsLeftAtClose, 0);
        EXPECT_EQ(dev.submittedOut, 1) << "frames are sent one at a time, whole";
        return 0;
    });
    EXPECT_EQ(fake.OpenNodes(), 0);
    RemotePort_Release(port);
    // The test keeps its own references until here, so the pointers compared above still belong to
    // these frames.
    RemoteFrame_Release(a);
    RemoteFrame_Release(b);
}

}  // namespace
