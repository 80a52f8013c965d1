// The measurement setup functions against the simulator: what is fetched, which bytes of the
// setup change, the setup sent back whole in the layout it came in, getters that send
// nothing, and refusals with nothing on the wire.
#include <functional>

#include "SimpleSetupHarness.h"

using namespace simple_setup_it;

namespace {

// Checks calls that read or change fields of the measurement setup by looking at both their
// results and the requests a simulated analyzer recorded. Each test builds an Analyzer for a model
// and board, serves a setup image where one is needed, connects, and clears the record before
// counting requests, so traffic from connecting does not count. The calls take no handle and act
// on the connected analyzer, whose destructor disconnects before the next case builds its own. A
// successful setter fetches the setup and sends the whole image back; comparing images with
// Differences shows which bytes moved.
constexpr DWORD kTorra3RStdx = VK_MODEL_TORRA3R_STDX;

// Pairs a setter with the bytes it should leave behind. The second number in each pair is a code
// for Expected, not the byte itself, and the offsets are those of the later layout, so they must
// pass through StdAt before they index an image.
struct SetterCase {
    const char* name;
    std::function<int(int)> set;                  // the call with a value seed
    std::vector<std::pair<std::size_t, int>> at;  // section offsets and the byte each seed writes
};

// Value bytes per seed k: the byte a case expects at each offset.
int V(int k, int base) { return (base + 3 * k) & 0xFF; }

// Arguments come from the seed through V, so two seeds write different bytes: base 1 gives 4 for
// seed 1 and 7 for seed 2. A flag made with V(k, 0) & 1 is 1 for seed 1 and 0 for seed 2.
std::vector<SetterCase> StandardSetters()
{
    return {
        {"VKSetIdleTimeRec", [](int k) { return VKSetIdleTimeRec(static_cast<char>(V(k, 1))); }, {{2204, 1}}},
        {"VKSetTimeStampRec", [](int k) { return VKSetTimeStampRec(static_cast<char>(V(k, 2))); }, {{2205, 2}}},
        {"VKSetLineRec", [](int k) { return VKSetLineRec(static_cast<char>(V(k, 1))); }, {{2207, 1}}},
        {"VKSetBscTranslate", [](int k) { return VKSetBscTranslate(static_cast<char>(V(k, 1))); }, {{2223, 1}}},
        {"VKSetCaptureBuf", [](int k) { return VKSetCaptureBuf(static_cast<bool8_t>(V(k, 0) & 1)); }, {{2184, -1}}},
        {"VKInterfaceRS232C",
         [](int k) { return VKInterfaceRS232C(static_cast<char>(V(k, 1)), static_cast<char>(V(k, 2))); },
         {{2092, -2}, {2093, -3}, {2140, 1}, {2141, 2}}},
        {"VKInterfaceRS530",
         [](int k) {
             // The first three arguments land side by side at 2156 to 2158, the fourth apart at
             // 2148. RS-530 and the TTL probe both store 1 at 2092; the byte at 2093 tells them
             // apart, 1 here and 2 for the probe.
             return VKInterfaceRS530(static_cast<char>(V(k, 1)), static_cast<char>(V(k, 2)), static_cast<char>(V(k, 3)),
                                     static_cast<char>(V(k, 4)));
         },
         {{2092, -4}, {2093, -4}, {2156, 1}, {2157, 2}, {2158, 3}, {2148, 4}}},
        {"VKInterfaceTTL",
         [](int k) {
             // Argument order is not byte order here: for seed 1 the arguments 4, 5, 6, 7 go to
             // 2176, 2173, 2174 and 2177. The bytes at 2164 and 2165 become 0 and 2 whatever the
             // arguments are.
             return VKInterfaceTTL(static_cast<char>(V(k, 1)), static_cast<char>(V(k, 2)), static_cast<char>(V(k, 3)),
                                   static_cast<char>(V(k, 4)));
         },
         {{2092, -4}, {2093, -5}, {2164, -3}, {2165, -5}, {2176, 1}, {2173, 2}, {2174, 3}, {2177, 4}}},
        {"VKInterfaceLineControlDTE",
         [](int k) {
             // The three delays are 16-bit values stored low byte first, two bytes apart; seed 2
             // gives 16, 26 and 36. The flag goes to 2099, next to the constant 1 at 2098.
             return VKInterfaceLineControlDTE(static_cast<uint16_t>(V(k, 10)), static_cast<uint16_t>(V(k, 20)),
                                              static_cast<uint16_t>(V(k, 30)), static_cast<char>(V(k, 0) & 1));
         },
         {{2098, -4}, {2100, 10}, {2102, 20}, {2104, 30}, {2099, -1}}},
        {"VKInterfaceLineControlDCE",
         [](int k) {
             // The five delays follow directly behind the three DTE delays, so each role has its
             // own places. 2099 is not listed, so a call that let it vary with the seed would fail
             // the test.
             return VKInterfaceLineControlDCE(static_cast<uint16_t>(V(k, 11)), static_cast<uint16_t>(V(k, 21)),
                                              static_cast<uint16_t>(V(k, 31)), static_cast<uint16_t>(V(k, 41)),
                                              static_cast<uint16_t>(V(k, 51)));
         },
         {{2098, -4}, {2106, 11}, {2108, 21}, {2110, 31}, {2112, 41}, {2114, 51}}},
    };
}

// Expected byte of an entry: a positive base is a seeded value; negatives are constants
// (-1: seed parity, -2: 0, -3: 0 too, -4: 1, -5: 2).
int Expected(int base, int k)
{
    // Bytes with a constant code are equal for both seeds and so never show up as a difference;
    // only the comparison with this result catches a wrong one. Example for -1: seed 2 gives V =
    // 6, parity 0.
    switch (base) {
    case -1:
        return V(k, 0) & 1;
    case -2:
    case -3:
        return 0;
    case -4:
        return 1;
    case -5:
        return 2;
    default:
        return V(k, base);
    }
}

// The served image holds little more than element sizes, so what is sent cannot be compared with
// it byte by byte. The setter runs twice with different seeds instead, and the two complete images
// are compared.
TEST(SimpleSetupFields, EachSetterChangesOnlyItsFieldsOfTheWholeStandardSetup)
{
    for (const SetterCase& c : StandardSetters()) {
        SCOPED_TRACE(c.name);
        Analyzer a(kTorra3RStdx, VK_EXBOARD_NONE);
        a.ServeSetup(MinimalStdSetup());
        ASSERT_TRUE(a.Connect());
        a.Clear();
        ASSERT_EQ(c.set(1), 1);
        EXPECT_EQ(a.Gets(kSetup), 1);
        EXPECT_EQ(a.Sets(kSetup), 1);
        // Taking the sent setup also serves it again, so the second call starts from this complete
        // image and not from the minimal one.
        const Bytes first = a.TakeSentSetup();
        ASSERT_EQ(first.size(), kStdSection) << "the whole standard section";
        EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "STUP");
        // The sent header counts the whole section, 5000 in the later layout. AsStored lowers it
        // to 4992, the size without the first 8 bytes, before the image is served again.
        EXPECT_EQ(GetLe(first, 4), kStdSection);

        ASSERT_EQ(c.set(2), 1);
        const Bytes second = a.TakeSentSetup();
        ASSERT_EQ(second.size(), kStdSection);
        for (std::size_t d : Differences(first, second)) {
            bool named = false;
            // In this table the bases above 4 are exactly the 16-bit delays. The seeds used give
            // at most 57, so the value fits the low byte, and the high byte is merely allowed to
            // change.
            for (auto [off, base] : c.at)
                named |= d == StdAt(off) || (base > 4 && d == StdAt(off) + 1);  // 16-bit delays have a high byte
            EXPECT_TRUE(named) << "byte " << d << " changed";
        }
        for (auto [off, base] : c.at)
            EXPECT_EQ(second[StdAt(off)], Expected(base, 2)) << "offset " << StdAt(off);
    }
}

TEST(SimpleSetupFields, GettersReadTheFieldsAndSendNothing)
{
    Analyzer a(kTorra3RStdx, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    // This call serves to obtain a complete image: the library fills in the defaults and sends
    // everything back, which gives the lines below real bytes to patch.
    ASSERT_EQ(VKSetIdleTimeRec(2), 1);
    Bytes s = a.TakeSentSetup();
    s[StdAt(2205)] = 3;  // time stamps
    s[StdAt(2207)] = 1;  // line states
    s[StdAt(2223)] = 1;  // BSC translation
    s[StdAt(2184)] = 1;  // capture buffer
    s[StdAt(2092)] = 1;  // SUB port
    s[StdAt(2093)] = 1;  // RS-530
    s[StdAt(2148)] = 2;  // driver control
    s[StdAt(2156)] = 1;  // mode
    s[StdAt(2157)] = 1;  // polarity
    s[StdAt(2158)] = 1;  // V.35
    // s keeps the whole-section size in its header because AsStored works on a copy, so every
    // later serving of s has to go through AsStored again.
    a.ServeSetup(Analyzer::AsStored(s));
    a.Clear();

    char c = 0;
    bool8_t b = 0;
    EXPECT_EQ(VKGetIdleTimeRec(&c), 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(VKGetTimeStampRec(&c), 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(VKGetLineRec(&c), 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(VKGetBscTranslate(&c), 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(VKGetCaptureBuf(&b), 1);
    EXPECT_EQ(b, 1);
    // Starting at -1, which is none of the expected values, shows that the getter writes all five
    // outputs.
    char port = -1, mode = -1, pol = -1, v35 = -1, drv = -1;
    EXPECT_EQ(VKGetInterfaceMode(&port, &mode, &pol, &v35, &drv), 1);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(pol, 1);
    EXPECT_EQ(v35, 1);
    EXPECT_EQ(drv, 2);
    EXPECT_EQ(a.Sets(kSetup), 0) << "getters send nothing";
    // Six getters, six fetches: each call reads the setup anew, which is why serving a changed
    // image below takes effect at once.
    EXPECT_EQ(a.Gets(kSetup), 6);

    // The TTL probe reports port 2 and the probe's polarity; RS-232C clears the RS-530 fields.
    s[StdAt(2093)] = 2;
    // The RS-530 bytes stay set in the image, and mode, v35 and drv still hold 1, 1 and 2 from the
    // previous call, so the zeros expected below must come from the getter itself.
    s[StdAt(2173)] = 1;
    a.ServeSetup(Analyzer::AsStored(s));
    EXPECT_EQ(VKGetInterfaceMode(&port, &mode, &pol, &v35, &drv), 1);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(pol, 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(v35, 0);
    EXPECT_EQ(drv, 0);
    // 2093 still holds 2 from the probe, so port 0 shows that 2092 decides first. Mode and
    // polarity now come from 2140 and 2141.
    s[StdAt(2092)] = 0;
    s[StdAt(2140)] = 1;
    s[StdAt(2141)] = 0;
    a.ServeSetup(Analyzer::AsStored(s));
    EXPECT_EQ(VKGetInterfaceMode(&port, &mode, &pol, &v35, &drv), 1);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(pol, 0);
    EXPECT_EQ(v35, 0);

    EXPECT_EQ(VKGetIdleTimeRec(nullptr), 0);
    // One null among five output pointers is enough for a refusal.
    EXPECT_EQ(VKGetInterfaceMode(&port, nullptr, &pol, &v35, &drv), 0);
}

TEST(SimpleSetupFields, SerialBoardSetupKeepsItsLayoutAndItsOwnPlaces)
{
    Analyzer a(kTorra3RStdx, VK_EXBOARD_XB9R);
    // The element sizes add up to 5288. With the 12 header bytes that makes 5300, while the body
    // size in the header is 5288 + 4 = 5292.
    const Bytes served = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
    ASSERT_EQ(served.size(), 5300u);
    a.ServeSetup(served);
    ASSERT_TRUE(a.Connect());

    struct Case {
        const char* name;
        std::function<int()> call;
        std::vector<std::pair<std::size_t, int>> bytes;
    };
    // These offsets index the board's image directly. StdAt must not be applied, since it maps
    // only the standard section between layout revisions.
    const Case cases[] = {
        {"idle times", [] { return VKSetIdleTimeRec(5); }, {{2204, 5}}},
        {"BSC translation 4 bytes later than standard", [] { return VKSetBscTranslate(1); }, {{2227, 1}}},
        {"time stamps with the extension flag", [] { return VKSetTimeStampRec(3); }, {{2205, 3}, {2208, 1}}},
        {"time stamp 0 clears the flag", [] { return VKSetTimeStampRec(0); }, {{2205, 0}, {2208, 0}}},
        {"TTL probe without a model test",
         [] { return VKInterfaceTTL(1, 1, 0, 1); },
         {{2092, 1}, {2093, 2}, {2164, 0}, {2165, 2}, {2173, 1}, {2174, 0}, {2176, 1}, {2177, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serving the untouched image again keeps the cases independent and makes it the reference
        // for the comparison below.
        a.ServeSetup(served);
        a.Clear();
        ASSERT_EQ(c.call(), 1);
        EXPECT_EQ(a.Gets(kSetup), 1);
        EXPECT_EQ(a.Sets(kSetup), 1);
        const Bytes sent = a.Blocks().Received(kSetup);
        ASSERT_EQ(sent.size(), 5300u);
        // The served image is complete here, so one call is enough for a comparison. It covers the
        // header too: the body size 5292 must come back as it was, not as the whole size 5300.
        for (std::size_t d : Differences(served, sent)) {
            bool named = false;
            for (auto [off, v] : c.bytes)
                named |= d == off;
            EXPECT_TRUE(named) << "byte " << d << " changed";
        }
        for (auto [off, v] : c.bytes)
            EXPECT_EQ(sent[off], v) << "offset " << off;
    }

    Bytes s = served;
    s[2205] = 3;
    // With the extension flag set, the getter adds 0x20 to the stored value, so 3 is reported as
    // 0x23.
    s[2208] = 1;
    a.ServeSetup(s);
    char ts = 0;
    EXPECT_EQ(VKGetTimeStampRec(&ts), 1);
    EXPECT_EQ(ts, 0x23);

    // A port value without a meaning (the serial board's setup is not range-checked) sets
    // only the port.
    s[2092] = 5;
    a.ServeSetup(s);
    // 0x33 marks outputs the getter must leave alone; a zero start value could not be told from a
    // written zero.
    char port = 0, mode = 0x33, pol = 0x33, v35 = 0x33, drv = 0x33;
    ASSERT_EQ(VKGetInterfaceMode(&port, &mode, &pol, &v35, &drv), 1);
    EXPECT_EQ(port, 5);
    EXPECT_EQ(mode, 0x33);
    EXPECT_EQ(pol, 0x33);
    EXPECT_EQ(v35, 0x33);
    EXPECT_EQ(drv, 0x33);
}

// Section offsets of the capture buffer and the time stamps in the exchangeable LAN layouts.
struct LanPlaces {
    DWORD dwExboard;
    std::size_t capture, timestamps;
};

TEST(SimpleSetupFields, LanBoardsChangeCaptureBufferAndTimeStampsInTheirOwnLayout)
{
    // The offsets follow from ElementSizes. For XB8G the first six elements end at 12 + 1232 =
    // 1244; the capture buffer lies 4 bytes into the next element, at 1248. That element is 20
    // bytes long, so the one after it starts at 1264 and holds the time stamps 6 bytes in, at
    // 1270.
    const LanPlaces cases[] = {
        {VK_EXBOARD_XB8G, 1248, 1270},
        {VK_EXBOARD_XB9XE, 1208, 1230},
        {VK_EXBOARD_XB5T, 1244, 1266},
        {VK_EXBOARD_XB6F, 1212, 1234},
    };
    for (const LanPlaces& c : cases) {
        SCOPED_TRACE(c.dwExboard);
        Analyzer a(0x00020109, c.dwExboard);
        const Bytes served = ElementSetup(ElementSizes(c.dwExboard), BodySize(c.dwExboard));
        a.ServeSetup(served);
        ASSERT_TRUE(a.Connect());
        a.Clear();
        // Flipping the lowest bit of the served byte guarantees a difference: the pattern puts 10
        // there, so 11 is set.
        ASSERT_EQ(VKSetCaptureBuf(static_cast<bool8_t>(served[c.capture] ^ 1)), 1);
        Bytes sent = a.Blocks().Received(kSetup);
        ASSERT_EQ(sent.size(), served.size());
        EXPECT_EQ(Differences(served, sent), std::vector<std::size_t>{c.capture});

        ASSERT_EQ(VKSetTimeStampRec(0x23), 1);
        // The image was read with Received and not served again, so this call started from the
        // original setup and the capture buffer change must not appear.
        sent = a.Blocks().Received(kSetup);
        EXPECT_EQ(Differences(served, sent), std::vector<std::size_t>{c.timestamps});
        EXPECT_EQ(sent[c.timestamps], 0x23) << "stored unchanged, no extension flag";

        a.ServeSetup(sent);
        a.Clear();
        // 0xFF differs from the served value, so a getter that wrote nothing would be noticed.
        bool8_t buf = 0xFF;
        char ts = 0;
        EXPECT_EQ(VKGetCaptureBuf(&buf), 1);
        EXPECT_EQ(buf, served[c.capture]);
        EXPECT_EQ(VKGetTimeStampRec(&ts), 1);
        EXPECT_EQ(ts, 0x23);
        // XB6F wants its setup back after a read of the time stamps; the others get nothing.
        EXPECT_EQ(a.Sets(kSetup), c.dwExboard == VK_EXBOARD_XB6F ? 1 : 0);
        if (c.dwExboard == VK_EXBOARD_XB6F) {
            EXPECT_EQ(a.Blocks().Received(kSetup), sent);
            a.Blocks().Refuse(kSetup, 5);
            EXPECT_EQ(VKGetTimeStampRec(&ts), 0) << "the write back failed";
        }
    }
}

// No offsets are listed for these boards. The test finds each field as the single byte that
// differs between two sent images, then checks its value.
TEST(SimpleSetupFields, NemoraLayoutBoardsChangeTheirOwnCaptureBufferAndTimeStamps)
{
    struct Case {
        DWORD dwExboard;
        int protocol;
        std::size_t size;
    };
    const Case cases[] = {{VK_EXBOARD_XB7, 12, 592}, {VK_EXBOARD_XB7G, 16, 924}, {VK_EXBOARD_XB7E, 20, 1400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwExboard);
        Analyzer a(0x00020109, c.dwExboard);
        a.ServeSetup(ModeOnlyLanSetup(c.protocol));
        ASSERT_TRUE(a.Connect());
        // The first call turns the 20-byte image with only a mode into the board's full section,
        // which is the base for the comparisons that follow.
        ASSERT_EQ(VKSetTimeStampRec(1), 1);
        const Bytes first = a.TakeSentSetup();
        ASSERT_EQ(first.size(), c.size) << "the board's whole section";
        EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "STUP");
        EXPECT_EQ(GetLe(first, 4), c.size);

        a.Clear();
        ASSERT_EQ(VKSetTimeStampRec(2), 1);
        const Bytes second = a.TakeSentSetup();
        const std::vector<std::size_t> d = Differences(first, second);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(second[d[0]], 2);
        EXPECT_EQ(first[d[0]], 1);
        ASSERT_EQ(VKSetCaptureBuf(1), 1);
        const Bytes third = a.TakeSentSetup();
        const std::vector<std::size_t> d2 = Differences(second, third);
        ASSERT_EQ(d2.size(), 1u);
        // Two settings sharing one byte would pass the single-difference checks, so the places
        // must differ as well.
        EXPECT_NE(d2[0], d[0]);
        EXPECT_EQ(third[d2[0]], 1);

        char ts = 0;
        bool8_t buf = 0;
        a.Clear();
        EXPECT_EQ(VKGetTimeStampRec(&ts), 1);
        EXPECT_EQ(ts, 2);
        EXPECT_EQ(VKGetCaptureBuf(&buf), 1);
        EXPECT_EQ(buf, 1);
        EXPECT_EQ(a.Sets(kSetup), 0);
    }
}

TEST(SimpleSetupFields, LanBoardsRefuseTheSerialLineSettingsWithNothingSent)
{
    const DWORD boards[] = {VK_EXBOARD_XB7,   VK_EXBOARD_XB7G, VK_EXBOARD_XB7E, VK_EXBOARD_XB8G,
                            VK_EXBOARD_XB9XE, VK_EXBOARD_XB5T, VK_EXBOARD_XB6F};
    for (DWORD board : boards) {
        SCOPED_TRACE(board);
        Analyzer a(0x00020109, board);
        // Every board gets the XB8G image, whatever its own layout, because the calls below must
        // refuse before they fetch any setup.
        a.ServeSetup(ElementSetup(ElementSizes(VK_EXBOARD_XB8G), BodySize(VK_EXBOARD_XB8G)));
        ASSERT_TRUE(a.Connect());
        a.Clear();
        char c = 0, p = 0, m = 0, v = 0, d = 0;
        EXPECT_EQ(IsLanBoard(), TRUE);
        EXPECT_EQ(VKSetIdleTimeRec(1), 0);
        EXPECT_EQ(VKGetIdleTimeRec(&c), 0);
        EXPECT_EQ(VKSetLineRec(1), 0);
        EXPECT_EQ(VKGetLineRec(&c), 0);
        EXPECT_EQ(VKSetBscTranslate(1), 0);
        EXPECT_EQ(VKGetBscTranslate(&c), 0);
        EXPECT_EQ(VKGetInterfaceMode(&p, &m, &c, &v, &d), 0);
        EXPECT_EQ(VKInterfaceRS232C(0, 0), 0);
        EXPECT_EQ(VKInterfaceRS530(0, 0, 0, 0), 0);
        EXPECT_EQ(VKInterfaceTTL(0, 0, 0, 0), 0);
        EXPECT_EQ(VKInterfaceLineControlOff(), 0);
        EXPECT_EQ(VKInterfaceLineControlDTE(1, 2, 3, 1), 0);
        EXPECT_EQ(VKInterfaceLineControlDCE(1, 2, 3, 4, 5), 0);
        // Triggers, timers and counters, tables, programs and the protocol too.
        VK_TRIGGERFACTOR f{};
        VK_TRIGGERACTION act{};
        DWORD value = 0;
        EXPECT_EQ(VKSetTrigger(0, f, act), 0);
        EXPECT_EQ(VKGetTrigger(0, &c, &f, &act), 0);
        EXPECT_EQ(VKSetTriggerOff(0), 0);
        EXPECT_EQ(VKGetTimer(0, &value), 0);
        EXPECT_EQ(VKGetCounter(0, &value), 0);
        // The structures are zeroed but real, so a 0 from the calls below cannot be blamed on a
        // null pointer.
        auto table = std::make_unique<VK_TABLE>();
        auto elem = std::make_unique<VK_LTABLE>();
        std::memset(table.get(), 0, sizeof *table);
        std::memset(elem.get(), 0, sizeof *elem);
        char text[] = "abc";
        EXPECT_EQ(VKGetTableAll(table.get()), 0);
        EXPECT_EQ(VKSetTableAll(table.get()), 0);
        EXPECT_EQ(VKGetTable(0, elem.get()), 0);
        EXPECT_EQ(VKSetTable(0, *elem), 0);
        EXPECT_EQ(VKSetTableString(0, text), 0);
        auto programs = std::make_unique<VK_PROGRAMALL>();
        std::memset(programs.get(), 0, sizeof *programs);
        EXPECT_EQ(VKGetProgramAll(programs.get()), 0);
        EXPECT_EQ(VKSetProgramAll(programs.get()), 0);
        EXPECT_EQ(VKGetProgram(0, &programs->program[0]), 0);
        EXPECT_EQ(VKSetProgram(0, programs->program[0]), 0);
        VK_SETUP_PROTOCOL proto{};
        VK_LPROTOCOL e = 0;
        EXPECT_EQ(VKGetProtocol(&e), 0);
        EXPECT_EQ(VKSetProtocol(VK_LPROTOCOL_ASYNC), 0);
        EXPECT_EQ(VKGetProtocolSetup(&proto), 0);
        EXPECT_EQ(VKSetProtocolSetup(proto), 0);
        // Results of 0 alone would not show that the wire stayed quiet. The item number is read
        // low byte first from payload bytes 2 and 3, so a fetch of the setup (0x2000), table
        // (0x6000) or programs (0x7000) would fall below 0xF000 and fail.
        for (const vksim::RecordedFrame& fr : a.Sim().Frames()) {
            EXPECT_NE(fr.Operation(), '7') << "nothing set";
            if (fr.Operation() == '6' && fr.payload.size() >= 4) {
                EXPECT_GE(fr.payload[2] | fr.payload[3] << 8, 0xF000) << "only the screen is fetched";
            }
        }
    }
}

TEST(SimpleSetupFields, CaptureBufferIsNotChangedWhileMeasuring)
{
    Analyzer a(kTorra3RStdx, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    // Replaces the state 0 that the harness sets by default. With no fetch expected either, the
    // refusal has to come from the state, before the setup is touched.
    a.Items().Set(kSystemState, Le(0x100, 4));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    EXPECT_EQ(VKSetCaptureBuf(1), 0);
    EXPECT_EQ(a.Gets(kSetup), 0);
    EXPECT_EQ(a.Sets(kSetup), 0);
}

TEST(SimpleSetupFields, TtlProbeOnlyOnTheExtendedRAndXrVariants)
{
    struct Case {
        DWORD dwModel;
        // Doubles as the expected number of fetches and sends: an accepted call makes one of each,
        // a refused one makes none.
        int result;
    };
    const Case cases[] = {
        {VK_MODEL_TORRA2R_STD, 0}, {VK_MODEL_TORRA2R_STDX, 1}, {VK_MODEL_TORRA3XR | VK_MODEL_TORRAXR_STDX, 1},
        {VK_MODEL_TORRA3_STD, 0},  {0x00020104u, 0},  // a KAPPA with variant code 4 is not in the R or XR groups
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwModel);
        Analyzer a(c.dwModel, VK_EXBOARD_NONE);
        a.ServeSetup(MinimalStdSetup());
        ASSERT_TRUE(a.Connect());
        a.Clear();
        EXPECT_EQ(VKInterfaceTTL(0, 1, 1, 0), c.result);
        EXPECT_EQ(a.Gets(kSetup), c.result);
        EXPECT_EQ(a.Sets(kSetup), c.result);
    }
}

TEST(SimpleSetupFields, SetupsThatAreShortMalformedOrInAForeignLayoutAreRefused)
{
    struct Case {
        const char* name;
        DWORD dwExboard;
        Bytes setup;
    };
    Bytes bodyPastEnd = MinimalStdSetup();
    // The image is 108 bytes long and its size word is 100. Changing the low byte makes it 240, so
    // the section would end at 248, far behind the last byte.
    bodyPastEnd[4] = 0xF0;  // the header claims more than the block holds
    Bytes foreignId = ElementSetup(ElementSizes(VK_EXBOARD_XB8G), BodySize(VK_EXBOARD_XB8G));
    // Only the identifier changes; sizes and elements still fit the XB8G layout, so the identifier
    // alone must cause the refusal.
    std::memcpy(foreignId.data(), "STB1", 4);
    const Case cases[] = {
        {"six bytes", VK_EXBOARD_NONE, Bytes{'S', 'T', 'U', 'P', 0, 0}},
        {"table set instead of a setup", VK_EXBOARD_NONE, MinimalStdSetup(0, 0, "STB1")},
        {"body beyond the block", VK_EXBOARD_NONE, bodyPastEnd},
        {"exchangeable board, foreign identifier", VK_EXBOARD_XB8G, foreignId},
        {"serial board, foreign identifier", VK_EXBOARD_XB9R,
         [] {
             Bytes b = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
             std::memcpy(b.data(), "DINF", 4);
             return b;
         }()},
        {"LAN board XB7G, table set identifier", VK_EXBOARD_XB7G, MinimalStdSetup(0, 0, "STB2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analyzer a(0x00020109, c.dwExboard);
        a.ServeSetup(c.setup);
        // Connecting has to succeed even with an unusable setup; the refusal belongs to the calls
        // that need it.
        ASSERT_TRUE(a.Connect());
        a.Clear();
        bool8_t b = 0x5A;
        EXPECT_EQ(VKGetCaptureBuf(&b), 0);
        EXPECT_EQ(b, 0x5A) << "nothing written to the caller";
        EXPECT_EQ(VKSetCaptureBuf(1), 0);
        // Only sends are counted, since a setup has to be fetched before it can be found unusable.
        EXPECT_EQ(a.Sets(kSetup), 0);
    }
}

TEST(SimpleSetupFields, ModelAndBoardPredicatesFollowTheConnectedAnalyzer)
{
    struct Case {
        DWORD dwModel, dwExboard;
        BOOL fLan, fProgram, fPolling;
    };
    // The rows separate the board's influence from the model's: XB9R supports programs without
    // being a LAN board, XB7G is both, and polling is missing only for the TORRA1XR row.
    const Case cases[] = {
        {VK_MODEL_TORRA2XR | 1, VK_EXBOARD_NONE, FALSE, FALSE, TRUE},
        {VK_MODEL_TORRA3XR | 1, VK_EXBOARD_XB9R, FALSE, TRUE, TRUE},
        {VK_MODEL_TORRA1XR | 1, VK_EXBOARD_NONE, FALSE, FALSE, FALSE},
        {0x00020109, VK_EXBOARD_XB7G, TRUE, TRUE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwModel);
        Analyzer a(c.dwModel, c.dwExboard);
        ASSERT_TRUE(a.Connect());
        // Dropping the requests made while connecting lets the check below show that the
        // predicates answer without fetching the setup.
        a.Clear();
        EXPECT_EQ(IsLanBoard(), c.fLan);
        EXPECT_EQ(ModelFuncCheck(VK_FUNCTION_PROGRAM), c.fProgram);
        EXPECT_EQ(ModelFuncCheck(VK_FUNCTION_POLLING), c.fPolling);
        EXPECT_EQ(ModelFuncCheck(VK_FUNCTION_ONLINE), TRUE);
        EXPECT_EQ(a.Gets(kSetup), 0) << "the predicates ask nothing";
    }
}

}  // namespace
