/*
 * Feeds option records to RemotePort_CheckPortOption and compares the verdicts. CompleteOption
 * builds a filled-in record for a connection method, a table row changes it, and the first test
 * runs the check on it and then compares the record with a copy taken beforehand. The second test
 * crosses three methods with lists of line speeds, and the last one passes a null pointer. Records
 * are built anew for each check, so no state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "remote/port/RemotePort.h"

namespace {

// A record that passes the check for the given method: every field any method needs is set.
VKREMOTE_PORTOPTION CompleteOption(int method)
{
    VKREMOTE_PORTOPTION o;
    // Zeroing comes first so that fields not set below, such as Port, have a known value.
    std::memset(&o, 0, sizeof(o));
    // The check looks at the size the record claims: one byte less than this is refused, 64 bytes
    // more is accepted, as the last table rows show.
    o.cbSize = sizeof(o);
    o.ConnectionMethod = method;
    // All four strings are filled whatever the method, so a row that empties one of them shows
    // whether that method depends on it. An empty HostName, for example, fails tcp but leaves
    // serial valid.
    std::strcpy(o.ComPortName, "/dev/ttyS0");
    std::strcpy(o.HostName, "127.0.0.1");
    std::strcpy(o.SerialService, "10001");
    std::strcpy(o.SerialNumber, "A1B2C3");
    // Has to be one of the accepted speeds; with 4800 the "complete" rows of serial, xport and
    // ombra1 would fail.
    o.Baudrate = 115200;
    o.Parity = VKREMOTE_NOPARITY;
    return o;
}

// One row of the table: method goes to CompleteOption, change edits the finished record, and
// expected is the verdict on the result.
struct Case {
    const char* name;
    int method;
    // Takes both the plain function Nothing and the generic lambdas, whose auto& becomes a
    // reference to the record. That is why sizeof(o.HostName) inside a lambda is the size of the
    // array and not of a pointer.
    std::function<void(VKREMOTE_PORTOPTION&)> change;
    VK_RESULT expected;
};

// Used by rows that leave the record as built. An empty std::function in its place would throw
// when the test calls it.
void Nothing(VKREMOTE_PORTOPTION&) {}

// A row changes one aspect of a good record, so a refusal can be traced to that aspect. The "not
// terminated" rows fill the whole array and leave no zero byte in it, so the end of the string has
// to be looked for within the field's size. Ombra2 is refused with the record as built too, which
// makes its Port rows independent of the value.
const Case kCases[] = {
    {"serial complete", VKREMOTE_CONNECTIONMETHOD_SERIAL, Nothing, VK_RESULT_NOERROR},
    {"serial without device", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.ComPortName[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"serial 4800 baud", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.Baudrate = 4800; }, VK_RESULT_INVALIDARG},
    {"serial 0 baud", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.Baudrate = 0; }, VK_RESULT_INVALIDARG},
    {"serial parity 3", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.Parity = 3; }, VK_RESULT_INVALIDARG},
    {"serial parity -1", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.Parity = -1; }, VK_RESULT_INVALIDARG},
    {"serial even parity", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.Parity = VKREMOTE_EVENPARITY; },
     VK_RESULT_NOERROR},
    {"serial needs no host", VKREMOTE_CONNECTIONMETHOD_SERIAL, [](auto& o) { o.HostName[0] = 0; }, VK_RESULT_NOERROR},
    {"serial device not terminated", VKREMOTE_CONNECTIONMETHOD_SERIAL,
     [](auto& o) { std::memset(o.ComPortName, 'x', sizeof(o.ComPortName)); }, VK_RESULT_INVALIDARG},

    {"tcp complete", VKREMOTE_CONNECTIONMETHOD_TCP, Nothing, VK_RESULT_NOERROR},
    {"tcp without host", VKREMOTE_CONNECTIONMETHOD_TCP, [](auto& o) { o.HostName[0] = 0; }, VK_RESULT_INVALIDARG},
    {"tcp without service", VKREMOTE_CONNECTIONMETHOD_TCP, [](auto& o) { o.SerialService[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"tcp ignores line settings", VKREMOTE_CONNECTIONMETHOD_TCP,
     [](auto& o) {
         // 4800 baud is refused for serial, yet this row expects success: the tcp verdict does not
         // depend on speed or parity.
         o.Baudrate = 4800;
         o.Parity = 7;
     },
     VK_RESULT_NOERROR},
    {"tcp host not terminated", VKREMOTE_CONNECTIONMETHOD_TCP,
     [](auto& o) { std::memset(o.HostName, 'h', sizeof(o.HostName)); }, VK_RESULT_INVALIDARG},
    {"tcp service not terminated", VKREMOTE_CONNECTIONMETHOD_TCP,
     [](auto& o) { std::memset(o.SerialService, '1', sizeof(o.SerialService)); }, VK_RESULT_INVALIDARG},

    {"xport complete", VKREMOTE_CONNECTIONMETHOD_XPORT, Nothing, VK_RESULT_NOERROR},
    {"xport without host", VKREMOTE_CONNECTIONMETHOD_XPORT, [](auto& o) { o.HostName[0] = 0; }, VK_RESULT_INVALIDARG},
    {"xport 4800 baud", VKREMOTE_CONNECTIONMETHOD_XPORT, [](auto& o) { o.Baudrate = 4800; }, VK_RESULT_INVALIDARG},
    {"xport parity 3", VKREMOTE_CONNECTIONMETHOD_XPORT, [](auto& o) { o.Parity = 3; }, VK_RESULT_INVALIDARG},
    {"xport needs no service", VKREMOTE_CONNECTIONMETHOD_XPORT, [](auto& o) { o.SerialService[0] = 0; },
     VK_RESULT_NOERROR},

    {"ombra1 complete", VKREMOTE_CONNECTIONMETHOD_OMBRA1, Nothing, VK_RESULT_NOERROR},
    {"ombra1 without host", VKREMOTE_CONNECTIONMETHOD_OMBRA1, [](auto& o) { o.HostName[0] = 0; }, VK_RESULT_INVALIDARG},
    {"ombra1 4800 baud", VKREMOTE_CONNECTIONMETHOD_OMBRA1, [](auto& o) { o.Baudrate = 4800; }, VK_RESULT_INVALIDARG},
    {"ombra1 parity 3", VKREMOTE_CONNECTIONMETHOD_OMBRA1, [](auto& o) { o.Parity = 3; }, VK_RESULT_INVALIDARG},

    {"ombra2 always refused", VKREMOTE_CONNECTIONMETHOD_OMBRA2, Nothing, VK_RESULT_INVALIDARG},
    {"ombra2 with port 0", VKREMOTE_CONNECTIONMETHOD_OMBRA2, [](auto& o) { o.Port = 0; }, VK_RESULT_INVALIDARG},
    {"ombra2 with port 1", VKREMOTE_CONNECTIONMETHOD_OMBRA2, [](auto& o) { o.Port = 1; }, VK_RESULT_INVALIDARG},

    {"dravap complete", VKREMOTE_CONNECTIONMETHOD_DRAVAP, Nothing, VK_RESULT_NOERROR},
    {"dravap without serial number", VKREMOTE_CONNECTIONMETHOD_DRAVAP, [](auto& o) { o.SerialNumber[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"draval complete", VKREMOTE_CONNECTIONMETHOD_DRAVAL, Nothing, VK_RESULT_NOERROR},
    {"draval without host", VKREMOTE_CONNECTIONMETHOD_DRAVAL, [](auto& o) { o.HostName[0] = 0; }, VK_RESULT_INVALIDARG},
    {"draval ignores line settings", VKREMOTE_CONNECTIONMETHOD_DRAVAL,
     [](auto& o) {
         // The same two values that the xport rows refuse one by one. Draval needs the host, as
         // the row above shows, but not the line settings.
         o.Baudrate = 4800;
         o.Parity = 3;
     },
     VK_RESULT_NOERROR},
    {"selva complete", VKREMOTE_CONNECTIONMETHOD_SELVA, Nothing, VK_RESULT_NOERROR},
    {"selva without serial number", VKREMOTE_CONNECTIONMETHOD_SELVA, [](auto& o) { o.SerialNumber[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"torrax complete", VKREMOTE_CONNECTIONMETHOD_TORRAX, Nothing, VK_RESULT_NOERROR},
    {"torrax without serial number", VKREMOTE_CONNECTIONMETHOD_TORRAX, [](auto& o) { o.SerialNumber[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"usb complete", VKREMOTE_CONNECTIONMETHOD_USB, Nothing, VK_RESULT_NOERROR},
    {"usb without serial number", VKREMOTE_CONNECTIONMETHOD_USB, [](auto& o) { o.SerialNumber[0] = 0; },
     VK_RESULT_INVALIDARG},
    {"usb serial number not terminated", VKREMOTE_CONNECTIONMETHOD_USB,
     [](auto& o) { std::memset(o.SerialNumber, 'S', sizeof(o.SerialNumber)); }, VK_RESULT_INVALIDARG},
    {"usb needs no host or device", VKREMOTE_CONNECTIONMETHOD_USB,
     [](auto& o) {
         // Clears the fields that the tcp and serial rows require; the serial number stays, since
         // usb is refused without it.
         o.HostName[0] = 0;
         o.ComPortName[0] = 0;
     },
     VK_RESULT_NOERROR},

    {"method 10", 10, Nothing, VK_RESULT_INVALIDARG},
    {"method -1", -1, Nothing, VK_RESULT_INVALIDARG},
    {"short record", VKREMOTE_CONNECTIONMETHOD_TCP, [](auto& o) { o.cbSize = sizeof(o) - 1; }, VK_RESULT_INVALIDARG},
    {"zero size", VKREMOTE_CONNECTIONMETHOD_TCP, [](auto& o) { o.cbSize = 0; }, VK_RESULT_INVALIDARG},
    {"longer record", VKREMOTE_CONNECTIONMETHOD_TCP, [](auto& o) { o.cbSize = sizeof(o) + 64; }, VK_RESULT_NOERROR},
};

TEST(PortOptionCheck, RulesOfEveryConnectionMethod)
{
    // EXPECT rather than ASSERT lets the loop go on after a failing row, and the name in the
    // message tells which row it was.
    for (const Case& c : kCases) {
        VKREMOTE_PORTOPTION option = CompleteOption(c.method);
        c.change(option);
        // Copied after the row's change and before the check. An earlier copy would report the
        // row's own edit as a change made by the check.
        VKREMOTE_PORTOPTION before = option;
        EXPECT_EQ(RemotePort_CheckPortOption(&option), c.expected) << c.name;
        // Compares the real size of the record, not cbSize, which in the "longer record" row
        // claims 64 bytes more than exist.
        EXPECT_EQ(std::memcmp(&before, &option, sizeof(option)), 0) << c.name << ": the check changed the record";
    }
}

TEST(PortOptionCheck, EveryListedLineSpeedIsAccepted)
{
    // The three methods whose table rows refuse 4800 baud, so the speed matters for their verdict.
    for (int method :
         {VKREMOTE_CONNECTIONMETHOD_SERIAL, VKREMOTE_CONNECTIONMETHOD_XPORT, VKREMOTE_CONNECTIONMETHOD_OMBRA1}) {
        for (int speed : {9600, 19200, 38400, 57600, 115200, 230400}) {
            VKREMOTE_PORTOPTION option = CompleteOption(method);
            option.Baudrate = speed;
            EXPECT_EQ(RemotePort_CheckPortOption(&option), VK_RESULT_NOERROR) << method << " " << speed;
        }
        // 9601 and 115201 lie one above accepted speeds and show that the match is exact and not a
        // range. 1200 and 460800 lie outside the list at both ends, and -9600 shows that the sign
        // counts.
        for (int speed : {1200, 9601, 115201, 460800, -9600}) {
            VKREMOTE_PORTOPTION option = CompleteOption(method);
            option.Baudrate = speed;
            EXPECT_EQ(RemotePort_CheckPortOption(&option), VK_RESULT_INVALIDARG) << method << " " << speed;
        }
    }
}

// A null pointer gives the same result code as a bad field, so callers cannot tell the two apart
// by the result.
TEST(PortOptionCheck, NullRecordIsRefused) { EXPECT_EQ(RemotePort_CheckPortOption(nullptr), VK_RESULT_INVALIDARG); }

}  // namespace
