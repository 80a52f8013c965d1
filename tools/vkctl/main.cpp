// vkctl: remote control of an analyzer from the command line, one subcommand per operation.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "ResultNames.h"
#include "VKRemote.h"

using namespace vkctl;

namespace {

// Each subcommand with the work it does once the whole command line has been read.
struct Action {
    // Compared after parsing to find the subcommand that was given.
    CLI::App* cmd;
    // Gives the process's exit code.
    std::function<int()> run;
};

// Adds "get -o FILE" and "put FILE" under a block subcommand.
void AddBlockCommands(CLI::App& app, const char* name, const char* what, BlockKind kind, const Options& o,
                      std::vector<Action>& actions)
{
    CLI::App* cmd = app.add_subcommand(name, std::string("read or write the analyzer's ") + what);
    cmd->require_subcommand(1);
    // get and put fill the same string, which works because require_subcommand(1) lets only one of
    // them be given. The options refer to the string itself, so it has to outlive this function.
    auto path = std::make_shared<std::string>();  // held by the actions
    CLI::App* get = cmd->add_subcommand("get", std::string("save the ") + what + " to a file");
    get->add_option("-o,--output", *path, "file to write (replaced only when complete)")->required();
    // kind and path are captured by value because they end with this call; o is main's and is
    // captured by reference.
    actions.push_back({get, [&o, kind, path] { return CmdBlockGet(o, kind, *path); }});
    CLI::App* put = cmd->add_subcommand("put", std::string("send a ") + what + " file to the analyzer");
    put->add_option("FILE", *path, "file written by get")->required();
    actions.push_back({put, [&o, kind, path] { return CmdBlockPut(o, kind, *path); }});
}

}  // namespace

// Registers the subcommands, parses the command line, opens the log, starts the library, runs the
// chosen action and finalises the library. The actions capture main's variables by reference and
// run after parsing, so they see the values the options have filled in.
int main(int argc, char** argv)
{
    Options o;
    std::string log;
    std::vector<Action> actions;
    CLI::App app("Remote control of VESKORA protocol analyzers", "vkctl");
    app.set_version_flag("--version", "vkctl 1.3.1");
    app.require_subcommand(1);
    // Lets the general options stand after the subcommand too, as in "vkctl info --json".
    // Subcommands take this setting over when they are added, so it comes before them.
    app.fallthrough();
    // A mistake gives one line with the reason and a pointer to --help instead of the full help
    // text.
    app.failure_message(
        [](const CLI::App*, const CLI::Error& e) { return std::string("vkctl: ") + e.what() + " (see --help)\n"; });
    app.add_option("-d,--device", o.address,
                   "the analyzer: tcp:HOST[:PORT], serial:DEVICE[:BAUD[:PARITY]], usb:SERIAL, xport:HOST, "
                   "draval:HOST, ombra:HOST[:PORT], or a plain device path, COMn, IPv4[:PORT], USB serial number")
        ->type_name("ADDRESS");
    app.add_flag("-q,--quiet", o.quiet, "no progress bar and no confirmations");
    app.add_flag("-v,--verbose", o.verbose, "tell each step on standard error");
    app.add_flag("--json", o.json, "machine-readable output (info, state, scan, clock)");
    app.add_option("--log", log, "write the communication log of this command to FILE")->type_name("FILE");

    // The pointer from add_subcommand stays valid as long as app does; app owns its subcommands.
    actions.push_back({app.add_subcommand("scan", "list the analyzers attached by USB"), [&] { return CmdScan(o); }});
    actions.push_back(
        {app.add_subcommand("info", "model, option board, firmware and state"), [&] { return CmdInfo(o); }});
    actions.push_back(
        {app.add_subcommand("state", "whether a measurement runs, and the state flags"), [&] { return CmdState(o); }});
    std::string key;
    CLI::App* keyCmd = app.add_subcommand("key", "press a front-panel key");
    keyCmd->add_option("KEY", key, "key name (ENTER, RUN, F1, A ...) or code (0x14)")->required();
    actions.push_back({keyCmd, [&] { return CmdKey(o, key); }});
    // run and stop share CmdMeasure and differ only in the flag.
    actions.push_back(
        {app.add_subcommand("run", "start the measurement the setup holds"), [&] { return CmdMeasure(o, true); }});
    actions.push_back({app.add_subcommand("stop", "stop the measurement"), [&] { return CmdMeasure(o, false); }});
    // Stays empty when --set is left out, so CmdClock gets an empty string for a plain "clock".
    std::string clockSet;
    CLI::App* clockCmd = app.add_subcommand("clock", "show or set the analyzer's clock");
    clockCmd->add_option("--set", clockSet, "now, or YYYY-MM-DD HH:MM:SS (local time)");
    actions.push_back({clockCmd, [&] { return CmdClock(o, clockSet); }});
    // These three have no action of their own; AddBlockCommands registers one for get and one for
    // put, as in "vkctl setup get -o FILE".
    AddBlockCommands(app, "setup", "measurement setup", BlockKind::Setup, o, actions);
    AddBlockCommands(app, "table", "table set", BlockKind::Table, o, actions);
    AddBlockCommands(app, "program", "program set", BlockKind::Program, o, actions);
    std::string screenPath;
    CLI::App* screenCmd = app.add_subcommand("screen", "save the analyzer's display as PNG or BMP");
    screenCmd->add_option("-o,--output", screenPath, "FILE.png or FILE.bmp")->required();
    actions.push_back({screenCmd, [&] { return CmdScreen(o, screenPath); }});
    std::string capturePath;
    // Keeps this value when --duration is left out; the option's help text repeats it, so change
    // both together.
    double captureSeconds = 1;
    CLI::App* captureCmd = app.add_subcommand("capture", "run a measurement and save what it captured");
    captureCmd->add_option("-o,--output", capturePath, "FILE.dt, or FILE.pcap / FILE.pcapng (LAN boards)")->required();
    captureCmd->add_option("--duration", captureSeconds, "seconds to measure (default 1)");
    actions.push_back({captureCmd, [&] { return CmdCapture(o, capturePath, captureSeconds); }});
    std::string convertIn, convertOut;
    CLI::App* convertCmd = app.add_subcommand("convert", "turn a LAN capture data file into pcap or pcapng");
    convertCmd->add_option("IN", convertIn, "capture data file (.dt)")->required();
    convertCmd->add_option("OUT", convertOut, "FILE.pcap or FILE.pcapng")->required();
    actions.push_back({convertCmd, [&] { return CmdConvert(o, convertIn, convertOut); }});

    try {
        // Help and version requests arrive as exceptions derived from ParseError, so they are
        // caught first; the last handler would give them the usage exit code.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints. Its return value is CLI11's own code, which is dropped
        // in favour of kExitUsage.
        app.exit(e);
        return kExitUsage;
    }
    // The log is opened before the first remote object exists, and closed by the finalisation.
    if (!log.empty()) {
        // Tries whether the file can be written, so that a bad path is reported before anything
        // starts. Append mode creates a missing file and keeps the contents of an existing one.
        if (FILE* f = std::fopen(log.c_str(), "a"); f != nullptr)
            std::fclose(f);
        else
            return Fail(kExitUsage, "cannot write the log file " + log);
        RemoteLog_Open(log.c_str());
    }
    const VK_RESULT init = VKRemote_Initialize();
    // A library that is already initialised is good enough to go on with.
    if (VK_FAILED(init) && init != VK_RESULT_ALREADYINITIALIZED)
        return Fail(kExitFailed, "the library did not start: " + ResultName(init));
    // Stands if no action matches the command line.
    int rc = kExitUsage;
    // get_subcommands without arguments lists the subcommands that were given, so an action runs
    // only when its command is the innermost one.
    for (const Action& a : actions)
        if (a.cmd->parsed() && a.cmd->get_subcommands().empty())
            rc = a.run();
    // Comes after the action has returned, since the action may still use the library; rc keeps
    // the action's result.
    VKRemote_Finalize();
    return rc;
}
