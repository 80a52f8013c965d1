// Pseudo-terminal pairs standing in for serial lines: the library opens the slave path as its
// device, the test (or the simulator) works the master side.
#ifndef SERIAL_HARNESS_H
#define SERIAL_HARNESS_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "VKRemote.h"
#include "support/Loopback.h"

namespace serialtest {

class Pty {
public:
    Pty()
    {
        char name[256] = {};
        EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        if (master_ >= 0)
            fcntl(master_, F_SETFD, FD_CLOEXEC);
        if (slave_ >= 0)
            fcntl(slave_, F_SETFD, FD_CLOEXEC);
        // The library opens the line by a path. The /dev/pts name of a pair that has just
        // been closed is removed by the kernel some time after the close, and a new pair that
        // got the same number can lose its name then; the descriptor's /proc link names the
        // same terminal without going through that directory. Holding the slave open does not
        // keep the line up: closing the master hangs it up all the same.
        path_ = "/proc/self/fd/" + std::to_string(slave_);
    }
    ~Pty()
    {
        CloseMaster();
        if (slave_ >= 0)
            close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    const std::string& Path() const { return path_; }
    // Hands the master over (to the simulator, which closes it).
    int TakeMaster()
    {
        int fd = master_;
        master_ = -1;
        return fd;
    }
    void CloseMaster()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

inline VKREMOTE_PORTOPTION SerialOption(const std::string& path, int baudrate = 115200, int parity = VKREMOTE_NOPARITY,
                                        bool xcontrol = false)
{
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof(o));
    o.cbSize = sizeof(o);
    o.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
    std::snprintf(o.ComPortName, sizeof(o.ComPortName), "%s", path.c_str());
    o.Baudrate = baudrate;
    o.Parity = parity;
    o.XControl = xcontrol ? 1 : 0;
    return o;
}

// Descriptors this process holds open.
inline int CountDescriptors()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the directory's own
}

// One registration for the whole program, whichever files include this.
inline ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new vktest::LibraryEnvironment);

}  // namespace serialtest

#endif
