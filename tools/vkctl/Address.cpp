/*
 * Turns one address string into a filled VKREMOTE_PORTOPTION, or into an error text and false.
 * ParseAddress clears the option, splits off the scheme before the first colon and hands the rest
 * to the host, serial or USB helper. Text with no known scheme is then tried as a device path, a
 * COM name, an IPv4 host and a number, in that order. The helpers fill the caller's option
 * directly, so after a failure it may hold a partial result and must not be used.
 */
#include "Address.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vkctl {
namespace {

constexpr int kDefaultBaud = 115200;
// The accepted speeds are also spelled out in ParseSerial's error text, so a change here needs the
// same change there.
constexpr long kBauds[] = {9600, 19200, 38400, 57600, 115200, 230400};

// True for one to nine ASCII digits, with no sign or space. The length limit lets callers use
// std::stol without a range error: 999999999 fits even a 32-bit long.
bool IsNumber(const std::string& s)
{
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Copies text into a fixed field of the port option; false when it does not fit.
template <size_t N>
bool CopyField(char (&field)[N], const std::string& text)
{
    // A text of exactly N characters is refused because the terminator needs a place: a 16-byte
    // field takes 15 characters. On refusal the field keeps its old content.
    if (text.size() >= N)
        return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

bool ParsePort(const std::string& text, std::string& port, std::string& error)
{
    if (!IsNumber(text) || std::stol(text) < 1 || std::stol(text) > 65535) {
        error = "port '" + text + "' is not a number from 1 to 65535";
        return false;
    }
    // Going through a number drops leading zeros, so "00080" becomes "80" and the result has at
    // most five digits.
    port = std::to_string(std::stol(text));
    return true;
}

// HOST or HOST:PORT; the port stays as given (empty when absent).
bool SplitHost(const std::string& text, std::string& host, std::string& port, std::string& error)
{
    // The split is at the last colon, so in "a:b:80" the host is "a:b", which the check below
    // refuses; an IPv6 literal fails the same way. A trailing colon, as in "name:", is an error
    // too, since ParsePort gets an empty text.
    const size_t colon = text.rfind(':');
    host = colon == std::string::npos ? text : text.substr(0, colon);
    port.clear();
    if (host.empty()) {
        error = "the address names no host";
        return false;
    }
    if (host.find(':') != std::string::npos) {
        error = "host '" + host + "' may not contain ':'";
        return false;
    }
    if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), port, error))
        return false;
    return true;
}

bool SetHost(VKREMOTE_PORTOPTION& port, int method, const std::string& host, const std::string& service,
             std::string& error)
{
    port.ConnectionMethod = method;
    if (!CopyField(port.HostName, host)) {
        error = "host name too long";
        return false;
    }
    // The service is empty, the default "10101" or a number ParsePort has rewritten, so it never
    // exceeds five digits.
    CopyField(port.SerialService, service);
    return true;
}

bool ParseSerial(const std::string& text, VKREMOTE_PORTOPTION& port, std::string& error)
{
    // Device paths may hold ':' themselves (/dev/serial/by-path/...), so the optional speed and
    // parity are taken from the right, and only when they read as such.
    std::string path = text;
    std::string parity;
    std::string baud;
    // Example: "/dev/ttyS0:9600:odd" first gives last = "odd", which becomes the parity and
    // shortens path to "/dev/ttyS0:9600". The next piece, "9600", then becomes the speed and
    // leaves "/dev/ttyS0". A last piece that is neither a parity word nor a number stays part of
    // the path.
    size_t colon = path.rfind(':');
    if (colon != std::string::npos) {
        std::string last = path.substr(colon + 1);
        if (last == "none" || last == "odd" || last == "even" || last == "n" || last == "o" || last == "e") {
            parity = last;
            path.resize(colon);
            colon = path.rfind(':');
            last = colon == std::string::npos ? std::string() : path.substr(colon + 1);
        }
        if (colon != std::string::npos && IsNumber(last)) {
            baud = last;
            path.resize(colon);
        } else if (!parity.empty()) {
            error = "a parity needs a speed before it (serial:DEVICE:BAUD:PARITY)";
            return false;
        }
    }
    if (path.empty() || path[0] != '/') {
        error = "serial device '" + path + "' is not an absolute path";
        return false;
    }
    port.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
    if (!CopyField(port.ComPortName, path)) {
        error = "serial device path too long";
        return false;
    }
    port.Baudrate = kDefaultBaud;
    if (!baud.empty()) {
        const long b = std::stol(baud);
        bool known = false;
        for (long k : kBauds)
            known = known || k == b;
        if (!known) {
            error = "speed " + baud + " is not one of 9600, 19200, 38400, 57600, 115200, 230400";
            return false;
        }
        port.Baudrate = static_cast<int>(b);
    }
    // The words were checked above, so the first letter is enough to tell none, odd and even
    // apart, in long or short form.
    port.Parity = parity.empty() || parity[0] == 'n' ? VKREMOTE_NOPARITY
                  : parity[0] == 'o'                 ? VKREMOTE_ODDPARITY
                                                     : VKREMOTE_EVENPARITY;
    return true;
}

// An empty serial number is accepted here and leaves the field empty; DevicePort later fills it
// with the first attached analyzer.
bool ParseUsb(const std::string& serial, VKREMOTE_PORTOPTION& port, std::string& error)
{
    port.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_USB;
    if (!CopyField(port.SerialNumber, serial)) {
        error = "USB serial number '" + serial + "' is longer than 15 characters";
        return false;
    }
    return true;
}

// Wants exactly four dot-separated parts of one to three digits, each at most 255. An empty part
// fails IsNumber, so doubled, leading and trailing dots are refused, and so is a part such as
// "256".
bool IsIpv4(const std::string& host)
{
    int parts = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!IsNumber(part) || part.size() > 3 || std::stol(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

bool ParseAddress(const std::string& text, VKREMOTE_PORTOPTION& port, std::string& error)
{
    // The clearing comes first because the helpers set just the fields of their own connection
    // kind; the others keep zero or the defaults below.
    std::memset(&port, 0, sizeof port);
    port.cbSize = sizeof port;
    port.USBModel = 0xFFFFFFFFu;  // any analyzer model
    port.Baudrate = kDefaultBaud;
    port.Parity = VKREMOTE_NOPARITY;
    if (text.empty()) {
        error = "the address is empty";
        return false;
    }
    // The first colon ends the scheme, whereas SplitHost looks for the last one. Without a colon
    // both scheme and rest stay empty, and the text goes on to the plain forms.
    const size_t colon = text.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    std::string host;
    std::string service;
    if (scheme == "tcp") {
        if (!SplitHost(rest, host, service, error))
            return false;
        return SetHost(port, VKREMOTE_CONNECTIONMETHOD_TCP, host, service.empty() ? "10101" : service, error);
    }
    if (scheme == "xport" || scheme == "draval") {
        if (!SplitHost(rest, host, service, error))
            return false;
        if (!service.empty()) {
            error = scheme + ":HOST takes no port (the converter's set-up names it)";
            return false;
        }
        return SetHost(port, scheme == "xport" ? VKREMOTE_CONNECTIONMETHOD_XPORT : VKREMOTE_CONNECTIONMETHOD_DRAVAL,
                       host, "", error);
    }
    if (scheme == "ombra") {
        if (!SplitHost(rest, host, service, error))
            return false;
        // No default is put in here: without a port, SerialService stays empty.
        return SetHost(port, VKREMOTE_CONNECTIONMETHOD_OMBRA1, host, service, error);
    }
    if (scheme == "serial")
        return ParseSerial(rest, port, error);
    if (scheme == "usb")
        return ParseUsb(rest, port, error);
    // A plain IPv4 host followed by a port also contains a colon, so its host lands in scheme. It
    // has to pass this test to reach the SplitHost call below.
    if (!scheme.empty() && !IsIpv4(scheme)) {
        error = "unknown address kind '" + scheme + "' (tcp, serial, usb, xport, draval, ombra)";
        return false;
    }
    // The simple API's plain forms.
    if (text[0] == '/')
        return ParseSerial(text, port, error);
    // The prefix may be all upper or all lower case, and "com3" is stored as "COM3". Speed and
    // parity keep the defaults set at the top.
    if (text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0) &&
        IsNumber(text.substr(3))) {
        port.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
        std::string name = "COM" + text.substr(3);
        CopyField(port.ComPortName, name);
        return true;
    }
    if (!SplitHost(text, host, service, error))
        return false;
    if (IsIpv4(host))
        return SetHost(port, VKREMOTE_CONNECTIONMETHOD_TCP, host, service.empty() ? "10101" : service, error);
    // This comes after the IPv4 test and takes one to nine digits as a USB serial number. Longer
    // serial numbers, or those with letters, need the "usb:" form.
    if (IsNumber(text))
        return ParseUsb(text, port, error);
    error = "'" + text + "' is no address (try tcp:HOST[:PORT], serial:DEVICE, usb:SERIAL)";
    return false;
}

}  // namespace vkctl
