/*
 * Carries out the vkctl commands, from listing USB analyzers to saving a screen image, and returns
 * the exit code of each. A command that needs an analyzer checks its arguments first, connects
 * through Open, does its work on the Session and leaves through Close, which disconnects. Helpers
 * such as DevicePort, Open and OpenWithState return -1 to go on, and an exit code of zero or more
 * when the command must end at once. Results go to stdout as text or JSON, while errors, progress
 * and verbose notes go to stderr, so stdout can be piped.
 */
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "Address.h"
#include "Json.h"
#include "OutputFile.h"
#include "Progress.h"
#include "ResultNames.h"
#include "ScreenImage.h"
#include "Session.h"

namespace vkctl {
namespace {

// Stores the serial number of the first USB analyzer the enumeration reports and stops it.
VK_BOOL TakeFirstUsb(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* info, VK_INTPTR param)
{
    // param carries the address of a buffer of at least VKREMOTE_MAX_SERIALNUMBER bytes, which
    // DevicePort provides. snprintf cuts a longer serial number and still terminates it. With no
    // serial number to copy, the buffer is left as it was.
    auto* serial = reinterpret_cast<char*>(param);
    if (info != nullptr && info->pszSerialNumber != nullptr)
        std::snprintf(serial, VKREMOTE_MAX_SERIALNUMBER, "%s", info->pszSerialNumber);
    return VK_FALSE;
}

// For failures reported by the remote API: the result picks the exit code and also supplies the
// name at the end of the message.
int Failed(const std::string& what, VK_RESULT result)
{
    return Fail(ExitCodeFor(result), what + ": " + ResultName(result));
}

// Connects to the analyzer the options name; the exit code when that fails, else -1.
int Open(const Options& o, Session& s)
{
    VKREMOTE_PORTOPTION port;
    // The rc >= 0 test is the pattern for all helpers that return -1 on success. DevicePort has
    // already printed the reason, so nothing is added here.
    if (int rc = DevicePort(o, port); rc >= 0)
        return rc;
    const VK_RESULT result = s.Connect(port);
    // Any connect failure ends with kExitNotConnected, whatever the result was; later failures
    // choose their code through ExitCodeFor. Close is not called on this path, so callers just
    // return the code.
    if (VK_FAILED(result))
        return Fail(kExitNotConnected, "cannot connect to " + o.address + ": " + ResultName(result));
    if (o.verbose)
        std::fprintf(stderr, "vkctl: connected to %s (%s)\n", o.address.c_str(), s.Model().szModel);
    return -1;
}

// The end of a command that reached the analyzer: disconnects and returns code.
int Close(Session& s, int code)
{
    // Meant for use in a return statement. The arguments are evaluated before the call, so in
    // Close(s, Failed(...)) the error is printed first and the disconnect follows.
    s.Disconnect();
    return code;
}

// Connects and reads the analyzer's state word; the exit code when either fails, else -1.
int OpenWithState(const Options& o, Session& s, VK_DWORD& state)
{
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    const VK_RESULT result = s.SystemState(state);
    // The session is open by now, so this path closes it itself; the caller returns the code
    // without calling Close.
    if (VK_FAILED(result))
        return Close(s, Failed("cannot read the analyzer's state", result));
    return -1;
}

// Progress is written for a person watching: it is off with the quiet option and when stderr is
// redirected to a file or pipe.
bool ShowProgress(const Options& o) { return !o.quiet && isatty(STDERR_FILENO) == 1; }

// A flag counts as set when the state, reduced to mask, equals value. Most rows use one constant
// for both. The card and usb-storage rows compare with a separate _AVAIL value, so a non-zero
// field alone does not report them.
struct Flag {
    VK_DWORD mask;
    VK_DWORD value;
    const char* name;
};
constexpr Flag kStateFlags[] = {
    {VKREMOTE_SYSTEMSTATE_RUN, VKREMOTE_SYSTEMSTATE_RUN, "run"},
    {VKREMOTE_SYSTEMSTATE_WAIT, VKREMOTE_SYSTEMSTATE_WAIT, "wait"},
    {VKREMOTE_SYSTEMSTATE_AUTOCONFIG, VKREMOTE_SYSTEMSTATE_AUTOCONFIG, "autoconfig"},
    {VKREMOTE_SYSTEMSTATE_BERT, VKREMOTE_SYSTEMSTATE_BERT, "bert"},
    {VKREMOTE_SYSTEMSTATE_BERTSYNC, VKREMOTE_SYSTEMSTATE_BERTSYNC, "bert-sync"},
    {VKREMOTE_SYSTEMSTATE_BATTERYWARN, VKREMOTE_SYSTEMSTATE_BATTERYWARN, "battery-warning"},
    {VKREMOTE_SYSTEMSTATE_SUPERCAPAWARN, VKREMOTE_SYSTEMSTATE_SUPERCAPAWARN, "supercap-warning"},
    {VKREMOTE_SYSTEMSTATE_PCCARD, VKREMOTE_SYSTEMSTATE_PCCARD_AVAIL, "card"},
    {VKREMOTE_SYSTEMSTATE_PCCARD_PROTECT, VKREMOTE_SYSTEMSTATE_PCCARD_PROTECT, "card-protected"},
    {VKREMOTE_SYSTEMSTATE_USBSTR, VKREMOTE_SYSTEMSTATE_USBSTR_AVAIL, "usb-storage"},
    {VKREMOTE_SYSTEMSTATE_USBSTR_PROTECT, VKREMOTE_SYSTEMSTATE_USBSTR_PROTECT, "usb-storage-protected"},
    {VKREMOTE_SYSTEMSTATE_FIRMWAREWRITE, VKREMOTE_SYSTEMSTATE_FIRMWAREWRITE, "firmware-write"},
};

// Names come out in table order, so the text and JSON outputs list them alike.
std::vector<std::string> StateFlags(VK_DWORD state)
{
    std::vector<std::string> names;
    for (const Flag& f : kStateFlags)
        if ((state & f.mask) == f.value)
            names.push_back(f.name);
    return names;
}

std::string Hex(VK_DWORD v)
{
    // The prefix, eight digits and the terminator take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

std::string StateJson(VK_DWORD state)
{
    std::vector<std::string> flags;
    // The names are turned into JSON strings here because JsonList is given ready JSON values:
    // CmdScan passes it objects and CmdInfo bare numbers.
    for (const std::string& f : StateFlags(state))
        flags.push_back(JsonString(f));
    return JsonObject()
        .Add("running", (state & VKREMOTE_SYSTEMSTATE_RUN) != 0)
        .Add("system_state", static_cast<std::uint64_t>(state))
        .AddRaw("flags", JsonList(flags))
        .Text();
}

// Builds one line such as "running (0x... run bert)": the word comes from the run bit, then follow
// the raw state and the flag names.
std::string StateText(VK_DWORD state)
{
    std::string text = (state & VKREMOTE_SYSTEMSTATE_RUN) != 0 ? "running" : "stopped";
    text += " (" + Hex(state);
    for (const std::string& f : StateFlags(state))
        text += " " + f;
    return text + ")";
}

struct NamedKey {
    const char* name;
    VK_DWORD code;
};
// Makes the name and the constant from one token: VKCTL_KEY(F1) gives "F1" and
// VKREMOTE_KEYCODE_F1, so the two cannot drift apart. Because # and ## use the argument
// unexpanded, a macro that happens to share a key's name does no harm.
#define VKCTL_KEY(n)                                                                                                   \
    {                                                                                                                  \
#n, VKREMOTE_KEYCODE_##n                                                                                       \
    }
constexpr NamedKey kKeys[] = {
    VKCTL_KEY(0),      VKCTL_KEY(1),         VKCTL_KEY(2),        VKCTL_KEY(3),        VKCTL_KEY(4),
    VKCTL_KEY(5),      VKCTL_KEY(6),         VKCTL_KEY(7),        VKCTL_KEY(8),        VKCTL_KEY(9),
    VKCTL_KEY(A),      VKCTL_KEY(B),         VKCTL_KEY(C),        VKCTL_KEY(D),        VKCTL_KEY(E),
    VKCTL_KEY(F),      VKCTL_KEY(LEFT),      VKCTL_KEY(RIGHT),    VKCTL_KEY(UP),       VKCTL_KEY(DOWN),
    VKCTL_KEY(ENTER),  VKCTL_KEY(PAGEUP),    VKCTL_KEY(PAGEDOWN), VKCTL_KEY(MENU),     VKCTL_KEY(DISPLAY),
    VKCTL_KEY(DATA),   VKCTL_KEY(TIMECOUNT), VKCTL_KEY(HEXCODE),  VKCTL_KEY(DATACODE), VKCTL_KEY(ZOOM),
    VKCTL_KEY(TOPDEL), VKCTL_KEY(ENDX),      VKCTL_KEY(FILE),     VKCTL_KEY(FIND),     VKCTL_KEY(PRINT),
    VKCTL_KEY(RUN),    VKCTL_KEY(STOP),      VKCTL_KEY(SHIFT),    VKCTL_KEY(ESC),      VKCTL_KEY(POWER),
    VKCTL_KEY(F1),     VKCTL_KEY(F2),        VKCTL_KEY(F3),       VKCTL_KEY(F4),       VKCTL_KEY(F5),
};
#undef VKCTL_KEY

// A key name (any letter case) or a number (decimal or 0x hexadecimal) up to 0xFFFF.
bool ParseKey(const std::string& text, VK_DWORD& code)
{
    // The names in kKeys are upper case, so the input is raised to match. Subtracting 32 turns
    // ASCII a to z into A to Z without depending on the locale.
    std::string upper;
    for (char c : text)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Single digits and letters are key names; longer numbers are codes.
    for (const NamedKey& k : kKeys)
        if (upper == k.name)
            return code = k.code, true;
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // A character left at end means trailing text, as in "0x1G". A number too large for strtoul
    // comes back as ULONG_MAX and fails the 0xFFFF limit. The minus sign needs its own test
    // because strtoul accepts it and negates the value as unsigned.
    if (*end != '\0' || v > 0xFFFF || text[0] == '-')
        return false;
    code = static_cast<VK_DWORD>(v);
    return true;
}

// "now" or "YYYY-MM-DD HH:MM:SS" (also with 'T' between date and time).
bool ParseTime(const std::string& text, VK_SYSTEMTIME& t)
{
    std::tm tm{};
    if (text == "now") {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &tm);
    } else {
        int y, mo, d, h, mi, s;
        char sep;
        char extra;
        // Seven conversions are a full match; an eighth means extra caught a character after the
        // seconds, so "12:00:00Z" is refused. The count must be tested first, since the variables
        // are unset when fewer fields matched. The tests below zero matter because %2d also
        // accepts a sign.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &s, &extra) != 7 ||
            (sep != ' ' && sep != 'T') || y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
            mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
            return false;
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
        tm.tm_isdst = -1;
        // mktime normalises its argument, so it works on a copy: 31 April becomes 1 May, and the
        // changed day gives the bad date away. Only the weekday is taken from the copy, which
        // keeps the hour as typed even where daylight saving would shift it.
        std::tm check = tm;
        if (std::mktime(&check) == -1 || check.tm_mday != d)
            return false;  // 31 April and the like
        tm.tm_wday = check.tm_wday;
    }
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
    t.wYear = static_cast<VK_WORD>(tm.tm_year + 1900);
    t.wMonth = static_cast<VK_WORD>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<VK_WORD>(tm.tm_wday);
    t.wDay = static_cast<VK_WORD>(tm.tm_mday);
    t.wHour = static_cast<VK_WORD>(tm.tm_hour);
    t.wMinute = static_cast<VK_WORD>(tm.tm_min);
    t.wSecond = static_cast<VK_WORD>(tm.tm_sec);
    t.wMilliseconds = 0;
    return true;
}

// Ties a block kind to the word used in messages, the item code used for the transfer and the
// identifiers CheckSection accepts. Unused places in ids are null and are skipped there.
struct BlockInfo {
    const char* name;
    VK_DWORD item;
    const char* ids[3];  // section identifiers a file of this kind may start with
};

BlockInfo Block(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Setup:
        return {"setup", VKREMOTE_ITEMCODE_SETUPBLOCK, {"STUP", "SUP2", nullptr}};
    case BlockKind::Table:
        return {"table", VKREMOTE_ITEMCODE_TABLEBLOCK, {"STB", "LAPG", nullptr}};
    case BlockKind::Program:
        return {"program", VKREMOTE_ITEMCODE_PROGRAMBLOCK, {"SPG", nullptr, nullptr}};
    }
    // Reached just for a value outside the enumeration. With no identifiers in it, CheckSection
    // refuses any data for such a block.
    return {"?", 0, {nullptr, nullptr, nullptr}};
}

// A block file is one section: a four-character identifier of the kind, the body size, and
// exactly that many bytes.
bool CheckSection(const BlockInfo& b, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    // Identifier and size take eight bytes; the reads below rely on this test.
    if (bytes.size() < 8) {
        error = "too short for a section";
        return false;
    }
    bool known = false;
    // The comparison covers the length of the listed identifier, so for the three-letter "STB" and
    // "SPG" the fourth byte may have any value.
    for (const char* id : b.ids)
        known = known || (id != nullptr && std::memcmp(bytes.data(), id, std::strlen(id)) == 0);
    if (!known) {
        error = std::string("does not start with a ") + b.name + " section";
        return false;
    }
    // The size is little-endian: bytes 00 01 00 00 give 256, so the whole file must have 264
    // bytes. The top byte is widened before its shift because 0x80 << 24 does not fit an int, and
    // the 64-bit sum with 8 cannot wrap.
    const std::uint64_t body = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint64_t>(bytes[7]) << 24;
    if (body + 8 != bytes.size()) {
        error = "its section header gives " + std::to_string(body) + " body bytes, the file has " +
                std::to_string(bytes.size() - 8);
        return false;
    }
    return true;
}

// Just s is folded to lower case, so tail must be given in lower case: "shot.PNG" matches ".png".
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    return true;
}

// Holds its own copies of the strings, so the list does not depend on the callback's info once the
// enumeration has ended.
struct UsbDevice {
    VK_DWORD model;
    std::string serial, path, description;
};

// Appends one device to the vector whose address CmdScan passes in param. Missing strings become
// empty ones, since a std::string must not be built from null, and VK_TRUE asks for the next
// device.
VK_BOOL CollectUsb(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* info, VK_INTPTR param)
{
    auto* found = reinterpret_cast<std::vector<UsbDevice>*>(param);
    auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
    found->push_back({info->dwModel, text(info->pszSerialNumber), text(info->pszPath), text(info->pszDescription)});
    return VK_TRUE;
}

}  // namespace

// Prints the message and hands the code back, so a caller can report and leave in a single return
// statement.
int Fail(int code, const std::string& text)
{
    std::fprintf(stderr, "vkctl: %s\n", text.c_str());
    return code;
}

// Returns -1 with port ready for Session::Connect, or an exit code after printing the reason. A
// missing or malformed address is a usage error; for "usb:" alone the attached devices decide the
// outcome.
int DevicePort(const Options& o, VKREMOTE_PORTOPTION& port)
{
    if (o.address.empty())
        return Fail(kExitUsage, "this command needs the analyzer's address (-d ADDRESS)");
    std::string error;
    if (!ParseAddress(o.address, port, error))
        return Fail(kExitUsage, "bad address '" + o.address + "': " + error);
    // "usb:" alone names the first USB analyzer attached.
    if (port.ConnectionMethod == VKREMOTE_CONNECTIONMETHOD_USB && port.SerialNumber[0] == '\0') {
        // The callback writes straight into the option's own field, so a device found here needs
        // no further copying.
        const VK_RESULT found =
            VKRemote_EnumUSBDevices(0xFFFFFFFFu, &TakeFirstUsb, reinterpret_cast<VK_INTPTR>(port.SerialNumber));
        if (VK_FAILED(found))
            return Fail(ExitCodeFor(found), "cannot list the USB analyzers: " + ResultName(found));
        // ParseAddress left the field empty, so if it is still empty the enumeration delivered no
        // serial number.
        if (port.SerialNumber[0] == '\0')
            return Fail(kExitNotConnected, "cannot connect to " + o.address + ": no USB analyzer is attached");
    }
    return -1;
}

// Needs neither an address nor a session. Finding nothing still counts as success: JSON output is
// then an empty list, and text output has no lines, with a note on stderr in verbose mode. The
// printed "usb:" form can be passed back as an address.
int CmdScan(const Options& o)
{
    std::vector<UsbDevice> found;
    const VK_RESULT result = VKRemote_EnumUSBDevices(0xFFFFFFFFu, &CollectUsb, reinterpret_cast<VK_INTPTR>(&found));
    if (VK_FAILED(result))
        return Failed("cannot list the USB analyzers", result);
    if (o.json) {
        std::vector<std::string> items;
        for (const UsbDevice& d : found)
            items.push_back(JsonObject()
                                .Add("address", "usb:" + d.serial)
                                .Add("serial", d.serial)
                                .Add("model_id", static_cast<std::uint64_t>(d.model))
                                .Add("path", d.path)
                                .Add("description", d.description)
                                .Text());
        std::printf("%s\n", JsonList(items).c_str());
    } else {
        for (const UsbDevice& d : found)
            std::printf("usb:%-16s %s  %s  %s\n", d.serial.c_str(), Hex(d.model).c_str(), d.path.c_str(),
                        d.description.c_str());
        if (found.empty() && o.verbose)
            std::fprintf(stderr, "vkctl: no USB analyzer attached\n");
    }
    return kExitOk;
}

int CmdInfo(const Options& o)
{
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    // First-generation analyzers may not report their state; info still tells what they are.
    VK_DWORD state = 0;
    const VK_RESULT stateResult = s.SystemState(state);
    // An unsupported state request is tolerated and leaves knownState false, which prints "null"
    // in JSON and a remark in text. Any other failure ends the command.
    if (VK_FAILED(stateResult) && stateResult != VK_RESULT_UNSUPPORTEDREMOTE)
        return Close(s, Failed("cannot read the analyzer's state", stateResult));
    const bool knownState = !VK_FAILED(stateResult);
    const VKREMOTE_MODELINFO& m = s.Model();
    // For 0x00120000 the shift by 20 gives 1, and the shift by 12 gives 0x120, which the mask cuts
    // to 0x20. Printed as hexadecimal digits this reads "1.20"; a decimal format would show 1.32.
    const unsigned major = m.dwVersion >> 20, minor = (m.dwVersion >> 12) & 0xFF;
    char version[32];
    // Both parts are kept as hexadecimal digits: 1.20 is 0x00120000.
    std::snprintf(version, sizeof version, "%X.%02X", major, minor);
    if (o.json) {
        std::vector<std::string> facility;
        for (int i = 0; i < 4; ++i)
            facility.push_back(std::to_string(m.dwFacility[i]));
        std::printf("%s\n", JsonObject()
                                .Add("address", o.address)
                                .Add("model", m.szModel)
                                .Add("model_id", static_cast<std::uint64_t>(m.dwModel))
                                .Add("board", m.szExboard)
                                .Add("board_id", static_cast<std::uint64_t>(m.dwExboard))
                                .Add("firmware", m.szVersion)
                                .Add("version", version)
                                .AddRaw("facility", JsonList(facility))
                                .AddRaw("state", knownState ? StateJson(state) : "null")
                                .Text()
                                .c_str());
    } else {
        std::printf("model     %s (%s)\n", m.szModel, Hex(m.dwModel).c_str());
        // The text form replaces an empty board name with "none", while the JSON form passes it on
        // unchanged.
        std::printf("board     %s (%s)\n", m.szExboard[0] ? m.szExboard : "none", Hex(m.dwExboard).c_str());
        std::printf("firmware  %s (version %s)\n", m.szVersion, version);
        std::printf("state     %s\n", knownState ? StateText(state).c_str() : "not reported by this analyzer");
    }
    return Close(s, kExitOk);
}

int CmdState(const Options& o)
{
    Session s;
    VK_DWORD state = 0;
    // OpenWithState has closed the session if the read failed, so returning rc is enough.
    if (int rc = OpenWithState(o, s, state); rc >= 0)
        return rc;
    std::printf("%s\n", o.json ? StateJson(state).c_str() : StateText(state).c_str());
    return Close(s, kExitOk);
}

int CmdKey(const Options& o, const std::string& key)
{
    VK_DWORD code = 0;
    // Checked before Open, so a mistyped key is a usage error and never opens a connection.
    if (!ParseKey(key, code))
        return Fail(kExitUsage, "unknown key '" + key + "' (a key name such as ENTER or RUN, or a code)");
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    const VK_RESULT result = s.Key(code);
    if (VK_FAILED(result))
        return Close(s, Failed("the analyzer did not take key " + key, result));
    return Close(s, kExitOk);
}

// Starts or stops the measurement depending on run. The word printed on success reflects the
// accepted request; the state is not read back.
int CmdMeasure(const Options& o, bool run)
{
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    const VK_RESULT result = s.Measure(run);
    if (VK_FAILED(result))
        return Close(s, Failed(run ? "the measurement did not start" : "the measurement did not stop", result));
    if (!o.quiet)
        std::printf("%s\n", run ? "running" : "stopped");
    return Close(s, kExitOk);
}

// An empty set means read only. Otherwise the clock is set and then read again, so the time
// printed comes from the analyzer and not from the request.
int CmdClock(const Options& o, const std::string& set)
{
    VK_SYSTEMTIME t{};
    // "now" is resolved at this point, before connecting, so the value sent is older by the time
    // the connection takes.
    if (!set.empty() && !ParseTime(set, t))
        return Fail(kExitUsage, "bad time '" + set + "' (now, or YYYY-MM-DD HH:MM:SS)");
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    // Without a time to set, the result starts as success and the shared check below passes
    // straight on to the reading.
    VK_RESULT result = set.empty() ? VK_RESULT_NOERROR : s.SetClock(t);
    if (VK_FAILED(result))
        return Close(s, Failed("cannot set the analyzer's clock", result));
    result = s.GetClock(t);
    if (VK_FAILED(result))
        return Close(s, Failed("cannot read the analyzer's clock", result));
    char text[64];
    // A 16-bit field prints at most five digits, so even odd values from the analyzer stay well
    // within 64 bytes.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    if (o.json)
        std::printf("%s\n", JsonObject().Add("clock", text).Text().c_str());
    else
        std::printf("%s\n", text);
    return Close(s, kExitOk);
}

int CmdBlockGet(const Options& o, BlockKind kind, const std::string& path)
{
    const BlockInfo b = Block(kind);
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    std::vector<std::uint8_t> data;
    VK_RESULT result;
    {
        // The inner scope ends the Progress object before any message below is printed. The lambda
        // refers to bar, which therefore has to live for the whole transfer.
        Progress bar(b.name, ShowProgress(o));
        result = s.GetBlock(b.item, data, [&](std::uint64_t c, std::uint64_t t) { bar.Update(c, t); });
    }
    if (VK_FAILED(result))
        return Close(s, Failed(std::string("cannot read the ") + b.name, result));
    std::string error;
    // The data is checked before OutputFile is created, so a malformed block is never written to
    // the path.
    if (!CheckSection(b, data, error))
        return Close(s, Fail(kExitFailed, std::string("the analyzer's ") + b.name + " " + error));
    OutputFile out(path);
    // Both steps must succeed, and Commit is skipped when Write fails. They share error, so
    // whichever failed supplies the message.
    if (!out.Write(data, error) || !out.Commit(error))
        return Close(s, Fail(kExitFailed, error));
    if (o.verbose)
        std::fprintf(stderr, "vkctl: %s: %zu bytes written to %s\n", b.name, data.size(), path.c_str());
    return Close(s, kExitOk);
}

// The reverse of CmdBlockGet, with the same section check but done before connecting: a file of
// the wrong kind or length is a usage error and nothing of it reaches the analyzer.
int CmdBlockPut(const Options& o, BlockKind kind, const std::string& path)
{
    const BlockInfo b = Block(kind);
    std::vector<std::uint8_t> data;
    std::string error;
    if (!ReadFile(path, data, error))
        return Fail(kExitUsage, error);
    if (!CheckSection(b, data, error))
        return Fail(kExitUsage, path + " is no " + b.name + " file: it " + error);
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    VK_RESULT result;
    {
        // As in CmdBlockGet, the scope ends the progress display before a failure is reported.
        Progress bar(b.name, ShowProgress(o));
        result = s.SetBlock(b.item, data, [&](std::uint64_t c, std::uint64_t t) { bar.Update(c, t); });
    }
    if (VK_FAILED(result))
        return Close(s, Failed(std::string("the analyzer did not take the ") + b.name, result));
    if (o.verbose)
        std::fprintf(stderr, "vkctl: %s: %zu bytes sent\n", b.name, data.size());
    return Close(s, kExitOk);
}

int CmdScreen(const Options& o, const std::string& path)
{
    // The file name alone chooses the format. Testing it before Open means an unusable name costs
    // no connection.
    const bool png = EndsWith(path, ".png");
    if (!png && !EndsWith(path, ".bmp"))
        return Fail(kExitUsage, "the screen file must end in .png or .bmp");
    Session s;
    if (int rc = Open(o, s); rc >= 0)
        return rc;
    std::vector<std::uint8_t> bmp;
    const VK_RESULT result = s.GetScreen(bmp);
    if (VK_FAILED(result))
        return Close(s, Failed("no screen image arrived", result));
    std::string error;
    std::vector<std::uint8_t> bytes;
    RgbImage image;
    // Decoding is done for .bmp output too: it rejects an image that cannot be read and supplies
    // the width and height for the verbose line.
    if (!DecodeBmp(bmp, image, error))
        return Close(s, Fail(kExitFailed, error));
    if (png && !EncodePng(image, bytes, error))
        return Close(s, Fail(kExitFailed, error));
    OutputFile out(path);
    // A .bmp file gets the bytes as the analyzer sent them, not a re-encoded image; bytes is
    // filled for .png alone.
    if (!out.Write(png ? bytes : bmp, error) || !out.Commit(error))
        return Close(s, Fail(kExitFailed, error));
    if (o.verbose)
        std::fprintf(stderr, "vkctl: screen %ux%u written to %s\n", image.width, image.height, path.c_str());
    return Close(s, kExitOk);
}

}  // namespace vkctl
