// Connection-string helpers of the simple API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VKPC.h"
#include "simple/CVKRemote.h"

namespace {

// One call of IsIpAddress2. A refused call can still change its arguments, so host is compared in
// either case, and port also when a refused case names one.
struct IpCase {
    const char* what;
    const char* input;
    bool accepted;
    const char* host;  // str after the call
    const char* port;  // portstr after the call (when accepted)
};

// The host needs exactly three dots and otherwise digits, but the value and length of the octets
// do not matter. A port must start with a digit and lie between 1 and 65535. A bad port leaves the
// string whole, while a good one is cut off before the host is examined: "a.b.c.d:80" is refused
// yet ends up as "a.b.c.d" with port "80".
const IpCase kIpCases[] = {
    {"plain address takes the default port", "192.168.0.10", true, "192.168.0.10", "10101"},
    {"address with port", "192.168.0.10:5000", true, "192.168.0.10", "5000"},
    {"port 65535 is the highest", "10.0.0.1:65535", true, "10.0.0.1", "65535"},
    {"port 0 is refused", "192.168.0.10:0", false, "192.168.0.10:0", ""},
    {"port above 65535 is refused", "192.168.0.10:70000", false, "192.168.0.10:70000", ""},
    {"non-digit port is refused", "192.168.0.10:http", false, "192.168.0.10:http", ""},
    {"octets are not examined", "1..2.3", true, "1..2.3", "10101"},
    {"over-long octets pass", "999.1.1.1", true, "999.1.1.1", "10101"},
    {"two dots are not an address", "1.2.3", false, "1.2.3", ""},
    {"four dots are not an address", "1.2.3.4.5", false, "1.2.3.4.5", ""},
    {"letters are not an address", "host.example.com.x", false, "host.example.com.x", ""},
    {"empty string", "", false, "", ""},
    {"text after a valid port is ignored", "1.2.3.4:80abc", true, "1.2.3.4", "80"},
    {"host part checked after the cut", "a.b.c.d:80", false, "a.b.c.d", "80"},
};

TEST(IsIpAddress2, Cases)
{
    for (const IpCase& c : kIpCases) {
        char str[64];
        // The function shortens its argument in place, so it gets a writable copy and not the
        // literal.
        std::snprintf(str, sizeof str, "%s", c.input);
        char port[8] = "";
        EXPECT_EQ(IsIpAddress2(str, port), c.accepted ? TRUE : FALSE) << c.what;
        EXPECT_STREQ(str, c.host) << c.what;
        if (c.accepted || c.port[0] != '\0') {
            EXPECT_STREQ(port, c.port) << c.what;
        }
    }
}

TEST(ToUpperString, UpperCasesInPlaceAndReturnsTheArgument)
{
    char s[] = "com3:/dev/x-y_z";
    // Compares addresses: the result is the argument itself, which is why null comes back as null.
    EXPECT_EQ(ToUpperString(s), s);
    EXPECT_STREQ(s, "COM3:/DEV/X-Y_Z");
    EXPECT_EQ(ToUpperString(nullptr), nullptr);
}

TEST(VKEnumUSBDevices, CopiesTheFirstSerialNumberAndStops)
{
    char buffer[256] = "untouched";
    VKREMOTE_ENUMUSBDEVICES_DEVICEINFO info{};
    info.cbSize = sizeof info;
    info.pszSerialNumber = "12345678";
    // A false return ends the enumeration, so the first device's serial number is the one kept.
    EXPECT_FALSE(VKEnumUSBDevices(&info, reinterpret_cast<VK_INTPTR>(buffer)));
    EXPECT_STREQ(buffer, "12345678");
    // Without device information the buffer must keep the number copied before.
    EXPECT_FALSE(VKEnumUSBDevices(nullptr, reinterpret_cast<VK_INTPTR>(buffer)));
    EXPECT_STREQ(buffer, "12345678");
}

TEST(SimpleApi, VersionAndCallsWithoutConnection)
{
    short v = 0;
    EXPECT_EQ(VKGetDllVersion(&v), 1);
    EXPECT_EQ(v, 118);
    EXPECT_EQ(VKGetDllVersion(nullptr), 0);
    // The odd starting value shows that a call without a connection returns 0 and leaves the
    // caller's variable alone.
    unsigned long state = 7;
    EXPECT_EQ(VKGetState(&state), 0);
    EXPECT_EQ(state, 7u);
    BOOL run = 5;
    EXPECT_EQ(VKGetRunStatus(&run), 0);
    EXPECT_EQ(VKStop(), 0);
    EXPECT_EQ(VKEmulationKey(VK_REMOTE_KEY_RUN), 0);
    VK_SYSTIME t{};
    EXPECT_EQ(VKGetDateTime(&t), 0);
    EXPECT_EQ(VKIsAbort(), 0);
}

TEST(SimpleApi, InitialPortOption)
{
    // Reads the library's global option record, so the expected values hold only while nothing
    // earlier in the process has changed these fields.
    EXPECT_EQ(g_PortOption.cbSize, sizeof(VKREMOTE_PORTOPTION));
    EXPECT_EQ(g_PortOption.Baudrate, 115200);
    EXPECT_EQ(g_PortOption.Parity, VKREMOTE_NOPARITY);
    EXPECT_FALSE(g_PortOption.XControl);
    EXPECT_EQ(g_PortOption.USBModel, 0xFFFFFFFFu);
    EXPECT_EQ(g_PortOption.Port, 0);
}

TEST(SimpleApi, ConnectRefusesBadStringsWithoutOpening)
{
    EXPECT_EQ(VKConnect(nullptr), 0);
    // Passed through data() because VKConnect takes a writable string.
    std::string longString(256, '1');
    EXPECT_EQ(VKConnect(longString.data()), 0);
    // Sixteen digits do not fit the serial-number field.
    char tooLong[] = "1234567890123456";
    EXPECT_EQ(VKConnect(tooLong), 0);
    // A USB serial number whose decimal value is 0.
    char zero[] = "abc";
    EXPECT_EQ(VKConnect(zero), 0);
}

TEST(SimpleApi, EmptyStringWithoutUsbAnalyzerFailsBeforeAnyRemoteObjectIsMade)
{
    // Both values are noted before the call, since earlier tests may have changed them. The failed
    // attempt must leave them as they were, and the test relies on no USB analyzer being attached.
    VKREMOTE* before = global_this_pointer->m_pRemote;
    const int method = g_PortOption.ConnectionMethod;
    char empty[] = "";
    EXPECT_EQ(VKConnect(empty), 0);
    EXPECT_EQ(global_this_pointer->m_pRemote, before);
    EXPECT_EQ(g_PortOption.ConnectionMethod, method);
}

}  // namespace
