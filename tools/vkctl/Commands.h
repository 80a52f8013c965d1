// The work behind each vkctl subcommand. Every function prints its result on standard output,
// a one-line error on standard error, and returns the exit code (ResultNames.h).
#ifndef VKCTL_COMMANDS_H
#define VKCTL_COMMANDS_H

#include <string>

#include "VKRemote.h"

namespace vkctl {

struct Options {
    std::string address;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
};

// What a block command moves: the setup, the table set or the program set.
enum class BlockKind { Setup, Table, Program };

int CmdScan(const Options& o);
int CmdInfo(const Options& o);
int CmdState(const Options& o);
int CmdKey(const Options& o, const std::string& key);
int CmdMeasure(const Options& o, bool run);
int CmdClock(const Options& o, const std::string& set);
int CmdBlockGet(const Options& o, BlockKind kind, const std::string& path);
int CmdBlockPut(const Options& o, BlockKind kind, const std::string& path);
int CmdScreen(const Options& o, const std::string& path);
// Runs a measurement for the given seconds, stops it and imports the capture buffer (.dt, or
// .pcap/.pcapng for LAN boards).
int CmdCapture(const Options& o, const std::string& path, double seconds);
// A LAN capture data file into pcap or pcapng.
int CmdConvert(const Options& o, const std::string& in, const std::string& out);

// The port option of the analyzer -d names ("usb:" alone: the first USB analyzer attached);
// the exit code after a one-line error when there is none, else -1.
int DevicePort(const Options& o, VKREMOTE_PORTOPTION& port);

// Prints "vkctl: text" on standard error and returns code.
int Fail(int code, const std::string& text);

}  // namespace vkctl

#endif
