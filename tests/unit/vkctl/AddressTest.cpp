// The ADDRESS grammar of vkctl: each row one text and the port option it must give, or the
// reason it is refused.
#include <gtest/gtest.h>

#include <string>

#include "Address.h"

namespace {

// For refused rows only the text and ok matter; the values after them are placeholders that no
// check reads.
struct Case {
    const char* name;
    const char* text;
    bool ok;
    int method;
    const char* field;  // host, device path or serial number, by method
    const char* service;
    int baud;
    int parity;
};

// Colons separate the parts, but a device path may contain them too, so speed and parity are
// recognised from the end: in the by-path row only 57600 and o are split off, and 1:1.0 stays in
// the path. Texts without a kind are told apart by shape: a leading slash or a COM name means
// serial, a dotted IPv4 address TCP, and digits alone a USB serial number. The COM name comes back
// in capitals. TCP rows without a port get 10101, whereas ombra without one leaves the service
// empty.
const Case kCases[] = {
    {"tcp with port", "tcp:10.0.0.5:4000", true, VKREMOTE_CONNECTIONMETHOD_TCP, "10.0.0.5", "4000", 115200, 0},
    {"tcp takes host names and the default port", "tcp:bench-7", true, VKREMOTE_CONNECTIONMETHOD_TCP, "bench-7",
     "10101", 115200, 0},
    {"tcp port zero refused", "tcp:host:0", false, 0, "", "", 0, 0},
    {"tcp port with letters refused", "tcp:host:80a", false, 0, "", "", 0, 0},
    {"tcp without host refused", "tcp::4000", false, 0, "", "", 0, 0},
    {"serial default speed", "serial:/dev/ttyUSB0", true, VKREMOTE_CONNECTIONMETHOD_SERIAL, "/dev/ttyUSB0", "", 115200,
     VKREMOTE_NOPARITY},
    {"serial speed and parity", "serial:/dev/ttyS1:9600:even", true, VKREMOTE_CONNECTIONMETHOD_SERIAL, "/dev/ttyS1", "",
     9600, VKREMOTE_EVENPARITY},
    {"serial path with colons keeps them", "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:57600:o", true,
     VKREMOTE_CONNECTIONMETHOD_SERIAL, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", "", 57600,
     VKREMOTE_ODDPARITY},
    {"serial unknown speed refused", "serial:/dev/ttyS1:12345", false, 0, "", "", 0, 0},
    {"serial parity without speed refused", "serial:/dev/ttyS1:odd", false, 0, "", "", 0, 0},
    {"serial relative path refused", "serial:ttyS1", false, 0, "", "", 0, 0},
    {"usb serial number", "usb:0012345", true, VKREMOTE_CONNECTIONMETHOD_USB, "0012345", "", 115200, 0},
    {"usb alone leaves the serial number to be found", "usb:", true, VKREMOTE_CONNECTIONMETHOD_USB, "", "", 115200, 0},
    {"usb serial number of 16 characters refused", "usb:1234567890123456", false, 0, "", "", 0, 0},
    {"xport", "xport:192.168.1.50", true, VKREMOTE_CONNECTIONMETHOD_XPORT, "192.168.1.50", "", 115200, 0},
    {"xport with a port refused", "xport:192.168.1.50:10001", false, 0, "", "", 0, 0},
    {"draval", "draval:conv", true, VKREMOTE_CONNECTIONMETHOD_DRAVAL, "conv", "", 115200, 0},
    {"ombra default port", "ombra:conv", true, VKREMOTE_CONNECTIONMETHOD_OMBRA1, "conv", "", 115200, 0},
    {"ombra with port", "ombra:conv:4444", true, VKREMOTE_CONNECTIONMETHOD_OMBRA1, "conv", "4444", 115200, 0},
    {"unknown kind refused", "bluetooth:aa", false, 0, "", "", 0, 0},
    {"plain device path", "/dev/ttyACM0", true, VKREMOTE_CONNECTIONMETHOD_SERIAL, "/dev/ttyACM0", "", 115200, 0},
    {"plain COM name", "com3", true, VKREMOTE_CONNECTIONMETHOD_SERIAL, "COM3", "", 115200, 0},
    {"plain IPv4 default port", "127.0.0.1", true, VKREMOTE_CONNECTIONMETHOD_TCP, "127.0.0.1", "10101", 115200, 0},
    {"plain IPv4 with port", "127.0.0.1:10001", true, VKREMOTE_CONNECTIONMETHOD_TCP, "127.0.0.1", "10001", 115200, 0},
    {"plain IPv4 with a part above 255 refused", "127.0.0.256", false, 0, "", "", 0, 0},
    {"plain USB serial number", "42", true, VKREMOTE_CONNECTIONMETHOD_USB, "42", "", 115200, 0},
    {"plain word refused", "analyzer", false, 0, "", "", 0, 0},
    {"empty refused", "", false, 0, "", "", 0, 0},
};

TEST(VkctlAddress, EachFormGivesItsPortOption)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Nothing is preset here, so ParseAddress itself has to write each field checked below,
        // whatever the address form.
        VKREMOTE_PORTOPTION port;
        std::string error;
        const bool ok = vkctl::ParseAddress(c.text, port, error);
        // A wrong verdict ends the whole test, so the rows after it are not tried.
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            // A refusal must carry a reason, and one that fits on a single line.
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(port.cbSize, sizeof port);
        EXPECT_EQ(port.ConnectionMethod, c.method);
        // The name lands in a different member depending on the method; TCP, xport, draval and
        // ombra share HostName.
        const char* field = c.method == VKREMOTE_CONNECTIONMETHOD_SERIAL ? port.ComPortName
                            : c.method == VKREMOTE_CONNECTIONMETHOD_USB  ? port.SerialNumber
                                                                         : port.HostName;
        EXPECT_STREQ(field, c.field);
        EXPECT_STREQ(port.SerialService, c.service);
        EXPECT_EQ(port.Baudrate, c.baud);
        EXPECT_EQ(port.Parity, c.parity);
        // No address form in the table selects a model, so this value is expected even for the USB
        // rows.
        EXPECT_EQ(port.USBModel, 0xFFFFFFFFu);
    }
}

TEST(VkctlAddress, NamesThatDoNotFitTheirFieldAreRefused)
{
    VKREMOTE_PORTOPTION port;
    std::string error;
    // A host name of VKREMOTE_MAX_HOSTNAME characters is one too many; one character fewer just
    // fits, which leaves room for the terminating zero.
    EXPECT_FALSE(vkctl::ParseAddress("tcp:" + std::string(VKREMOTE_MAX_HOSTNAME, 'h'), port, error));
    EXPECT_TRUE(vkctl::ParseAddress("tcp:" + std::string(VKREMOTE_MAX_HOSTNAME - 1, 'h'), port, error)) << error;
    // The leading slash counts too, making this path VKREMOTE_MAX_COMPORTNAME + 1 characters long.
    EXPECT_FALSE(vkctl::ParseAddress("serial:/" + std::string(VKREMOTE_MAX_COMPORTNAME, 'd'), port, error));
}

}  // namespace
