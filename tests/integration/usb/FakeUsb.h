// An emulated USB device file system below the USB port: device nodes with descriptors and
// strings, control transfers, and bulk URBs whose far end is a socket to the simulator. It
// stands in for the system calls of the port (open, read, lseek, ioctl, poll, close), and a
// temporary directory stands in for sysfs, so enumeration reads real attribute files.
#ifndef FAKE_USB_H
#define FAKE_USB_H

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/port/RemotePortUsb.h"

namespace usbtest {

using Bytes = std::vector<unsigned char>;

struct FakeDevice {
    std::string sysName;  // directory name under the sysfs root, e.g. "1-3"
    unsigned bus = 1, dev = 0;
    unsigned vendor = VK_USB_VENDORID, product = 0x010A;
    std::string serial = "SN1";         // sysfs text and string descriptor 3
    std::string product_ = "";          // sysfs text; empty: no attribute
    Bytes descriptors;                  // the device file: device descriptor, then the configuration
    std::map<unsigned, Bytes> strings;  // string descriptors by index; 0 holds the languages
    int peer = -1;                      // socket to the simulator
    bool stallOut = false;              // OUT URBs stay pending until discarded
    int haltIn = 0;                     // IN URBs fail at once as halted; a clear-halt takes one off

    // Emulator state, under the emulator's lock.
    bool removed = false;
    usbdevfs_urb* in = nullptr;
    usbdevfs_urb* out = nullptr;
    std::deque<usbdevfs_urb*> completed;
    int opens = 0;
    int vendorResets = 0;
    int urbsLeftAtClose = 0;  // URBs submitted and never reaped when the node was closed
    int submittedOut = 0;
    int submittedIn = 0;
    int clearHalts = 0;
};

// The standard descriptors of one analyzer: bulk OUT 0x02 and bulk IN 0x81 on interface 0.
Bytes StandardDescriptors(unsigned vendor, unsigned product, bool withSerial = true);
// A string descriptor holding the UTF-16 units.
Bytes StringDescriptor(const std::vector<unsigned>& units);
Bytes AsciiString(const std::string& text);

class FakeUsb {
public:
    FakeUsb();  // installs itself and a fresh sysfs and device root
    ~FakeUsb();
    FakeDevice& Add(FakeDevice device);  // writes its sysfs directory and device node
    void WriteRawAttribute(const std::string& sysName, const std::string& name, const std::string& text);
    void Remove(FakeDevice& device);  // unplugged: pending URBs fail, every later call gives ENODEV
    void Unstall(FakeDevice& device);
    int OpenNodes();  // nodes open now
    template <typename F>
    auto With(F f)
    {
        std::lock_guard<std::mutex> g(mu_);
        return f();
    }
    const std::string& SysfsRoot() const { return sysfs_; }

private:
    friend struct FakeCalls;
    FakeDevice* ByPath(const std::string& path);
    bool InReady(FakeDevice& d);  // under mu_
    void Wake();

    std::mutex mu_;
    std::vector<std::unique_ptr<FakeDevice>> devices_;
    std::map<int, std::pair<FakeDevice*, off_t>> open_;
    std::string root_, sysfs_, dev_;
    int wake_ = -1;
};

}  // namespace usbtest

#endif
