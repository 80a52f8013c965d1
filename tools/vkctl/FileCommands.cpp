// The subcommands that go through the simple API: capture (run, stop, import the analyzer's
// capture buffer into a file) and convert (a LAN capture data file into pcap or pcapng). The
// simple API reports only success or failure; the progress shown is the output file growing.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <netdb.h>
#include <arpa/inet.h>

#include "Address.h"
#include "Commands.h"
#include "OutputFile.h"
#include "Progress.h"
#include "ResultNames.h"
#include "Session.h"
#include "VKPC.h"

namespace vkctl {
namespace {

// The length is tested first because the subtraction would wrap around for a string shorter than
// tail. "RUN.PCAP" matches ".pcap", and so does a name that is nothing but the extension.
bool EndsWithNoCase(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Runs work on a thread of its own while the bar shows the size of the file it writes.
bool WithFileProgress(const std::function<bool()>& work, const std::string& file, const char* label, bool show)
{
    // While the worker runs, the loop looks only at done. ok is a plain bool, set before done and
    // read after the join, so it needs no atomic of its own.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
        ok = work();
        done = true;
    });
    Progress bar(label, show);
    while (!done) {
        // The file may not exist during the first rounds; stat then fails and the bar simply stays
        // as it was. Total 0 means the final size is unknown, so bytes and rate are shown without
        // marks.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        struct stat st;
        if (stat(file.c_str(), &st) == 0)
            bar.Update(static_cast<std::uint64_t>(st.st_size), 0);
    }
    // Joining makes the worker's write to ok visible here, and a std::thread destroyed while still
    // joinable would end the program.
    worker.join();
    struct stat st;
    // On success the size is given as both current and total, which ends the bar at 100%. After a
    // failure it stays at the last size seen.
    if (ok && stat(file.c_str(), &st) == 0)
        bar.Update(static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_size));
    return ok;
}

// The simple API names an analyzer by one string and takes the line settings from g_PortOption.
bool SimpleConnectString(const VKREMOTE_PORTOPTION& port, std::string& text, std::string& error)
{
    switch (port.ConnectionMethod) {
    case VKREMOTE_CONNECTIONMETHOD_TCP: {
        // Only IPv4 is asked for, which is what makes the cast to sockaddr_in below valid. The
        // first address found is taken, and the text becomes the dotted address, a colon and the
        // port's service.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(port.HostName, nullptr, &hints, &found) != 0 || found == nullptr) {
            error = std::string("cannot resolve ") + port.HostName;
            return false;
        }
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, ip, sizeof ip);
        freeaddrinfo(found);
        text = std::string(ip) + ":" + port.SerialService;
        return true;
    }
    case VKREMOTE_CONNECTIONMETHOD_SERIAL:
        text = port.ComPortName;
        // These go into a global, not into text, so this function has to run before VKConnect.
        g_PortOption.Baudrate = port.Baudrate;
        g_PortOption.Parity = port.Parity;
        return true;
    case VKREMOTE_CONNECTIONMETHOD_USB:
        text = port.SerialNumber;
        return true;
    default:
        error = "capture reaches analyzers by tcp, serial or usb addresses only";
        return false;
    }
}

// A capture data file starts with its identifier and holds sections back to back; a LAN
// capture has one of the LAN monitor data sections.
bool LooksLikeLanCapture(const std::vector<std::uint8_t>& b, std::string& error)
{
    static const std::uint8_t kId[16] = {'V', 'E', 'S', 'K', 'O', 'R', 'A', ' ', 'D', 'A', 'T', 'A', ' ', ' ', ' ', 0};
    // The size test keeps memcmp inside the buffer when the file is shorter than the 16-byte
    // identifier.
    if (b.size() < 16 || std::memcmp(b.data(), kId, 16) != 0) {
        error = "is no capture data file";
        return false;
    }
    // A section is a 4-byte name, a 4-byte little-endian size and that many bytes of content; the
    // size leaves out the 8-byte header. A section at 16 with size 20 puts the next one at 16 + 8
    // + 20 = 44.
    size_t pos = 16;
    while (pos + 8 <= b.size()) {
        // The top byte is widened before its shift, since a value of 0x80 or more shifted by 24
        // would reach the sign bit of an int.
        const std::uint64_t size =
            b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | static_cast<std::uint64_t>(b[pos + 7]) << 24;
        // The name is compared before the size is checked, so a LAN section that is cut short at
        // the end of the file still counts.
        const char* id = reinterpret_cast<const char*>(&b[pos]);
        for (const char* lan : {"MONL", "MNL2", "MNLE", "MNLT", "MNT1", "MLE2"})
            if (std::memcmp(id, lan, 4) == 0)
                return true;
        // The loop condition guarantees pos + 8 <= b.size(), so this subtraction cannot wrap. A
        // size reaching past the end stops the walk, and the file is then reported as having no
        // LAN capture.
        if (size > b.size() - pos - 8)
            break;
        pos += 8 + size;
    }
    error = "holds no LAN-board capture";
    return false;
}

bool ShowBar(const Options& o) { return !o.quiet && isatty(STDERR_FILENO) == 1; }

}  // namespace

// Checks the output extension and the input's sections before any conversion starts, then has
// VKConvertPcap write the temporary file and renames that into place. The bytes read here serve
// only the check; the converter is given the input by name.
int CmdConvert(const Options& o, const std::string& in, const std::string& out)
{
    if (!EndsWithNoCase(out, ".pcap") && !EndsWithNoCase(out, ".pcapng"))
        return Fail(kExitUsage, "the output file must end in .pcap or .pcapng");
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFile(in, bytes, error))
        return Fail(kExitUsage, error);
    if (!LooksLikeLanCapture(bytes, error))
        return Fail(kExitUsage, in + " " + error);
    // From here on, a return before Commit succeeds lets the destructor remove the temporary file.
    OutputFile file(out);
    // The API call is handed pointers to writable characters, hence local copies of the two names.
    std::string temp = file.TempPath();
    std::string source = in;
    const bool ok = WithFileProgress([&] { return VKConvertPcap(&source[0], &temp[0]) == VK_SUCCESS; }, file.TempPath(),
                                     "convert", ShowBar(o));
    if (!ok)
        return Fail(kExitFailed, "the conversion of " + in + " failed (damaged capture records)");
    if (!file.Commit(error))
        return Fail(kExitFailed, error);
    if (o.verbose)
        std::fprintf(stderr, "vkctl: %s written\n", out.c_str());
    return kExitOk;
}

// Works in two connections: a Session starts, times and stops the measurement and disconnects,
// then VKConnect opens the analyzer again to import what it captured. The output is renamed into
// place only after the import succeeded.
int CmdCapture(const Options& o, const std::string& out, double seconds)
{
    const bool dt = EndsWithNoCase(out, ".dt");
    if (!dt && !EndsWithNoCase(out, ".pcap") && !EndsWithNoCase(out, ".pcapng"))
        return Fail(kExitUsage, "the capture file must end in .dt, .pcap or .pcapng");
    // Written as a negated range so that NaN is refused too: both comparisons are false for it.
    if (!(seconds >= 0 && seconds <= 86400))
        return Fail(kExitUsage, "the duration must be 0 to 86400 seconds");
    VKREMOTE_PORTOPTION port;
    // DevicePort gives -1 once port is filled in; 0 or more is an exit code whose error is already
    // printed.
    if (int rc = DevicePort(o, port); rc >= 0)
        return rc;
    std::string error;
    std::string where;
    // Done before measuring, so that an address the import could not use is refused before a
    // measurement is run.
    if (!SimpleConnectString(port, where, error))
        return Fail(kExitUsage, "bad address '" + o.address + "': " + error);
    {
        // The measurement runs on the remote API, which tells why a step fails; the capture
        // buffer is then imported by the simple API, which only tells that it failed.
        Session s;
        VK_RESULT result = s.Connect(port);
        if (VK_FAILED(result))
            return Fail(kExitNotConnected, "cannot connect to " + o.address + ": " + ResultName(result));
        if (o.verbose)
            std::fprintf(stderr, "vkctl: connected to %s (%s)\n", o.address.c_str(), s.Model().szModel);
        result = s.Measure(true);
        if (VK_FAILED(result))
            return Fail(ExitCodeFor(result), "the measurement did not start: " + ResultName(result));
        Progress bar("capture", ShowBar(o), Progress::Unit::Milliseconds);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        // Sleeps in 100 ms steps so that a lost connection is noticed soon; the run can therefore
        // last about one step longer than asked. With 0 seconds the body is skipped and the
        // measurement is stopped right after its start.
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (s.Lost())
                return Fail(kExitNotConnected, "the analyzer went away during the capture");
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // Both figures are milliseconds: for 2.5 seconds the total is 2500.
            bar.Update(static_cast<std::uint64_t>(ms), static_cast<std::uint64_t>(seconds * 1000));
        }
        // Ends the bar's line first, so that an error from the stop below starts on a line of its
        // own.
        bar.Finish();
        result = s.Measure(false);
        if (VK_FAILED(result))
            return Fail(ExitCodeFor(result), "the measurement did not stop: " + ResultName(result));
        // The session lets go of the analyzer before VKConnect opens it below.
        s.Disconnect();
    }
    if (VKConnect(&where[0]) != VK_SUCCESS)
        return Fail(kExitNotConnected, "cannot connect to " + o.address + " again for the import");
    // Once VKConnect has succeeded, the returns go through this so that the connection is closed.
    // Its argument is evaluated first, so the VKIsAbort below still asks before VKDisconnect runs.
    auto done = [](int code) {
        VKDisconnect();
        return code;
    };
    OutputFile file(out);
    std::string temp = file.TempPath();
    // The extension picks the importer. The temporary name ends like the final one, so .pcap and
    // .pcapng stay distinguishable to VKImportPcap.
    const bool ok = WithFileProgress([&] { return (dt ? VKImportDT(&temp[0]) : VKImportPcap(&temp[0])) == VK_SUCCESS; },
                                     file.TempPath(), "import", ShowBar(o));
    if (!ok)
        return done(Fail(VKIsAbort() == 1 ? kExitNotConnected : kExitFailed,
                         dt ? "the capture buffer could not be read"
                            : "the capture buffer could not be read as pcap (LAN boards only)"));
    if (!file.Commit(error))
        return done(Fail(kExitFailed, error));
    if (o.verbose)
        std::fprintf(stderr, "vkctl: capture written to %s\n", out.c_str());
    return done(kExitOk);
}

}  // namespace vkctl
