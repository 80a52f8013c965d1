// vksim: runs the analyzer simulator on a loopback port until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#include <signal.h>

#include "vksim/SimIdentity.h"
#include "vksim/SimMonitor.h"
#include "vksim/SimStore.h"
#include "vksim/SimOmbra.h"
#include "vksim/SimScreen.h"
#include "vksim/SimXPort.h"
#include "vksim/Simulator.h"

namespace {

// Prints the option summary to stderr and returns 2, so main can write "return Usage();" for a bad
// command line. Failures after the options are parsed return 1 instead, which lets a calling
// script tell the two apart.
int Usage()
{
    std::fprintf(stderr, "usage: vksim [--port N | --pty] [--protocol v2|v1|v1switch] [--interval N] [--model M]\n"
                         "             [--xport | --draval | --ombra] [--converter-port N] [--monitor]\n"
                         "             [--capture FILE.dt]\n"
                         "  --port N       TCP port on 127.0.0.1 (default 10001, 0 = any free port)\n"
                         "  --pty          serve a new pseudo-terminal instead; its device path is printed\n"
                         "  --protocol P   link protocol of the simulated analyzer (default v2)\n"
                         "  --interval N   sense interval granted to the PC (default: as asked)\n"
                         "  --model M      kappa, torra, lan or duna (V2 model answer), oskc (first-generation\n"
                         "                 VK-OSKC; with --protocol v1switch it accepts the switch to V2)\n"
                         "  --xport, --draval  the analyzer behind an XPort (DRAVA-L) converter: set-up\n"
                         "                 exchange on UDP --converter-port (default 30718), link on TCP --port\n"
                         "  --ombra        the analyzer behind an OMBRA converter on TCP --converter-port\n"
                         "                 (default 33333)\n"
                         "  --capture F    serve the description and data sections of capture data file F\n"
                         "                 as the capture buffer\n"
                         "  --monitor      while a measurement runs, stream monitor data of every record\n"
                         "                 class as fast as the PC takes it\n");
    return 2;
}

// The description ("DINF") and the data section that follow the 16-byte identifier of a capture
// data file, served as the analyzer's capture buffer.
bool ServeCaptureFile(vksim::SimBlocks& blocks, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    vksim::Bytes file;
    // An int, not a char, so that EOF stays distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    bool head = false, body = false;
    std::size_t pos = 16;
    // Each section starts with an 8-byte header, a 4-byte tag and a 4-byte little-endian payload
    // size, and the first one follows the identifier at offset 16. Size bytes 10 01 00 00 give
    // 272, so that section spans 280 bytes and the next header is at 296. A file under 16 bytes
    // skips the loop and is refused below.
    while (file.size() >= 16 && pos + 8 <= file.size()) {
        // The top byte is widened before the shift, because shifting a value of 0x80 or more by 24
        // would not fit a signed int.
        const std::size_t size =
            file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | static_cast<std::size_t>(file[pos + 7]) << 24;
        // The loop condition guarantees pos + 8 <= file.size(), so this subtraction cannot wrap,
        // whereas adding a huge size to pos could where size_t is 32 bits. A cut-off section fails
        // the whole file, though sections before it have already been set in blocks.
        if (size > file.size() - pos - 8)
            return false;
        // The stored block keeps its 8-byte header in front of the payload.
        vksim::Bytes section(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + 8 + size));
        // Only the DINF tag is tested; a section with another tag is stored as the data body.
        const bool info = std::memcmp(&file[pos], "DINF", 4) == 0;
        blocks.Set(info ? vksim::kItemMonDataHead : vksim::kItemMonDataBody, section);
        (info ? head : body) = true;
        pos += 8 + size;
    }
    // Both kinds must have been seen. Fewer than 8 bytes left at the end are ignored.
    return head && body;
}

}  // namespace

int main(int argc, char** argv)
{
    long port = 10001;
    bool fPty = false;
    bool fMonitor = false;
    std::string capturePath;
    vksim::SimOptions options;
    std::string converter;
    // -1 means the option was not given. It cannot be 0, since 0 is accepted as a port; the
    // default, 33333 or 30718, is chosen where the converter starts.
    long converterPort = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--pty") {
            fPty = true;
            continue;
        }
        if (a == "--monitor") {
            fMonitor = true;
            continue;
        }
        if (a == "--xport" || a == "--draval" || a == "--ombra") {
            // Drops the two dashes, so "--draval" is kept as "draval". The later tests compare
            // against these bare names, and the last converter option given wins.
            converter = a.substr(2);
            continue;
        }
        // From here on an argument takes a value, so one in last place is a usage error. The
        // increment below consumes the value, and the loop then moves on to the next option.
        if (i + 1 >= argc)
            return Usage();
        std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--port") {
            port = std::strtol(v.c_str(), &end, 10);
            if (*end || port < 0 || port > 65535)
                return Usage();
        } else if (a == "--converter-port") {
            converterPort = std::strtol(v.c_str(), &end, 10);
            if (*end || converterPort < 0 || converterPort > 65535)
                return Usage();
        } else if (a == "--capture") {
            capturePath = v;
        } else if (a == "--protocol") {
            if (v == "v2")
                options.protocol = vksim::Protocol::V2;
            else if (v == "v1")
                options.protocol = vksim::Protocol::V1;
            else if (v == "v1switch")
                options.protocol = vksim::Protocol::V1Switchable;
            else
                return Usage();
        } else if (a == "--interval") {
            long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < 0 || n > 255)
                return Usage();
            options.grantInterval = static_cast<int>(n);
        } else if (a == "--model") {
            if (v == "kappa")
                options.modelItems = vksim::KappaModelItems();
            else if (v == "torra")
                options.modelItems = vksim::TorraEarlyModelItems();
            else if (v == "lan")
                options.modelItems = vksim::LanBoardModelItems();
            else if (v == "duna")
                options.modelItems = vksim::DunaCanModelItems();
            else if (v == "oskc") {
                options.v1ModelLine = vksim::OskcModelLine();
                // Only V2 is replaced, so a v1switch given earlier survives. One given later
                // simply overwrites the V1 set here, so both orders end as V1Switchable.
                if (options.protocol == vksim::Protocol::V2)
                    options.protocol = vksim::Protocol::V1;
            } else
                return Usage();
        } else {
            return Usage();
        }
    }
    // The signals are taken by sigwait below; blocking them first keeps them away from the
    // simulator thread, which inherits this mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vksim::Simulator sim(options);
    // The analyzer's state, clock and stored blocks, as the simple API uses them.
    vksim::SimStore store(sim);
    // A display with an 8-bit palette image, for the screen copy.
    vksim::ServeScreen(store.Blocks(), vksim::MakeScreen(320, 240, 8, 1));
    // Setups, tables and programs sent to the analyzer are kept and served back, as it does.
    store.Blocks().SetStoreUploads(true);
    // The capture buffer: a monitor data section of its own, or the sections of a file.
    store.Blocks().Set(vksim::kItemMonDataBody, vksim::SectionImage("MOND", 4000, 82));
    // The file's data section goes under the same key as the generated one above, so this must run
    // after it. A refused file ends the program before any port or terminal is opened.
    if (!capturePath.empty() && !ServeCaptureFile(store.Blocks(), capturePath)) {
        std::fprintf(stderr, "vksim: %s is no capture data file\n", capturePath.c_str());
        return 1;
    }
    vksim::SimMonitor monitor(sim);
    if (fMonitor) {
        // The monitor follows the run state: it starts with a measurement and stops when that
        // ends. The lambda holds monitor by reference, so it must not be called after monitor is
        // destroyed.
        store.OnRunChanged([&monitor](bool run) {
            if (!run) {
                monitor.Stop();
                return;
            }
            vksim::MonPlan plan;
            // This is 2^63 - 1 records, in practice no limit, so the stream lasts until the run
            // stops.
            plan.records = ~std::uint64_t{0} / 2;
            monitor.Start(plan);
        });
    }
    vksim::XPortOptions xportOptions;
    // The two XPort variants differ here only in these required fields; the rest of the path is
    // shared.
    if (converter == "draval")
        xportOptions.requiredFields = vksim::DravaLFields();
    vksim::SimXPort xport(xportOptions);
    vksim::SimOmbra ombra;
    if (fPty) {
        // The simulator plays the analyzer on the master side; a program opens the printed
        // slave path as its serial line. The simulator keeps a slave open itself, so that the
        // line stays up between programs, and sets it raw, so that bytes a program sends before
        // it sets the line up are not echoed back to it or edited as lines.
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The chain stops at the first call that fails and leaves a null pointer, which becomes
        // slave = -1. One check below thus covers every step. O_NOCTTY keeps the terminal from
        // becoming this process's controlling terminal.
        const char* pszSlave = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
        int slave = pszSlave != nullptr ? open(pszSlave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        struct termios t;
        if (slave < 0 || tcgetattr(slave, &t) != 0) {
            std::fprintf(stderr, "vksim: cannot create a pseudo-terminal\n");
            return 1;
        }
        // This changes only the struct; the terminal becomes raw with tcsetattr, before the path
        // is printed.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // Copied because ptsname returns a static buffer that a later call may overwrite.
        std::string path = pszSlave;
        if (!sim.StartOnDescriptor(master)) {
            std::fprintf(stderr, "vksim: cannot serve the pseudo-terminal\n");
            return 1;
        }
        std::printf("vksim serving %s\n", path.c_str());
    } else if (converter == "ombra") {
        // In this mode sim.Start is not called: the converter gets the simulator itself and
        // listens on its own port, so --port has no effect.
        if (!ombra.Start(&sim, static_cast<std::uint16_t>(converterPort >= 0 ? converterPort : 33333))) {
            std::fprintf(stderr, "vksim: cannot listen on 127.0.0.1:%ld\n", converterPort);
            return 1;
        }
        std::printf("vksim OMBRA converter listening on 127.0.0.1:%u\n", static_cast<unsigned>(ombra.Port()));
    } else if (!sim.Start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "vksim: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    } else {
        // Port() is printed rather than the requested number, since --port 0 lets the system
        // choose one.
        std::printf("vksim listening on 127.0.0.1:%u\n", static_cast<unsigned>(sim.Port()));
    }
    // Reached for xport and draval after sim.Start has succeeded. That order matters because the
    // set-up record carries sim.Port(), which with --port 0 is known only once the link is
    // listening. With --pty the converter options are ignored.
    if (!fPty && !converter.empty() && converter != "ombra") {
        xport.SetSetup(vksim::BlankXPortSetup(sim.Port()));
        if (!xport.Start(static_cast<std::uint16_t>(converterPort >= 0 ? converterPort : 30718))) {
            std::fprintf(stderr, "vksim: cannot bind UDP 127.0.0.1:%ld\n", converterPort);
            return 1;
        }
        std::printf("vksim %s set-up service on UDP 127.0.0.1:%u\n", converter.c_str(),
                    static_cast<unsigned>(xport.Port()));
    }
    // Stdout is normally fully buffered when it goes to a pipe or file, so without this a program
    // waiting for the port or device path would see nothing until exit.
    std::fflush(stdout);
    int sig = 0;
    // Sleeps until SIGINT or SIGTERM arrives; both were blocked above, as sigwait requires.
    sigwait(&stopSignals, &sig);
    // The converters stop before the simulator they stand in front of. These calls run in every
    // mode, including for a converter that was never started.
    ombra.Stop();
    xport.Stop();
    sim.Stop();
    return 0;
}
