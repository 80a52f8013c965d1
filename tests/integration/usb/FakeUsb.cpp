/*
 * Emulates USB serial adapters for the port code under test by replacing its system calls and its
 * sysfs and device roots. Constructing a FakeUsb creates a temporary tree and installs the hooks,
 * and Add then describes a device there. Opening its node path gives a real descriptor that open_
 * links to the device. Submitted URBs wait in the device's in or out slot, or go straight to its
 * completed queue, where they stay until reaped; payload travels over the peer socket. The hooks
 * and the test's own calls share this state under mu_.
 */
#include "FakeUsb.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace usbtest {

namespace {
// The hooks are plain function pointers with no context argument, so they reach the emulator
// through this pointer. It holds one instance at a time.
FakeUsb* g_fake = nullptr;

// A packet of 64 bytes carries two status bytes, which leaves 62 for data.
constexpr size_t kPacket = 64;
constexpr size_t kPacketData = 62;
}  // namespace

// Builds a USB string descriptor: total length, type 3, then each unit as two bytes, low byte
// first. The length must fit in one byte, so at most 126 units can be passed (2 + 2 * 126 = 254).
Bytes StringDescriptor(const std::vector<unsigned>& units)
{
    Bytes b = {static_cast<unsigned char>(2 + 2 * units.size()), 3};
    for (unsigned u : units) {
        b.push_back(static_cast<unsigned char>(u & 0xFF));
        b.push_back(static_cast<unsigned char>(u >> 8));
    }
    return b;
}

// Widens each character to one 16-bit unit, so the text must be plain ASCII. "AB" becomes 6, 3,
// 0x41, 0, 0x42, 0.
Bytes AsciiString(const std::string& text)
{
    std::vector<unsigned> units(text.begin(), text.end());
    return StringDescriptor(units);
}

// Returns the device descriptor followed directly by the configuration, 18 + 32 = 50 bytes, which
// is what Read serves from an open node. Multi-byte fields are little-endian, so vendor 0x0403 is
// stored as 0x03, 0x04. The string indexes 2 and 3 must match the keys Add fills in strings.
Bytes StandardDescriptors(unsigned vendor, unsigned product, bool withSerial)
{
    // Device descriptor (18 bytes), laid out by offset.
    Bytes d(18, 0);
    d[0] = 18;
    d[1] = 1;
    d[2] = 0x00, d[3] = 0x02;  // USB 2.0
    d[7] = 64;
    d[8] = vendor & 0xFF, d[9] = vendor >> 8;
    d[10] = product & 0xFF, d[11] = product >> 8;
    d[14] = 1;                   // manufacturer string
    d[15] = 2;                   // product string
    d[16] = withSerial ? 3 : 0;  // serial number string
    d[17] = 1;
    // Configuration 1: one interface (number 0, alternate 0) with bulk OUT 0x02, bulk IN 0x81.
    const Bytes config = {9, 2, 32,   0, 1,    1,    0, 0x80, 50,  // configuration, total 32
                          9, 4, 0,    0, 2,    0xFF, 0, 0,    0,   // interface 0, 2 endpoints
                          7, 5, 0x02, 2, 0x00, 0x02, 0,            // bulk OUT
                          7, 5, 0x81, 2, 0x00, 0x02, 0};           // bulk IN
    d.insert(d.end(), config.begin(), config.end());
    return d;
}

// Each function installed as a hook takes mu_ itself, while Reap, ByPath and InReady expect it to
// be held already. The mutex is not recursive, so a hook must not call another hook.
struct FakeCalls {
    static FakeUsb& F() { return *g_fake; }

    static int Open(const char* path, int)
    {
        std::lock_guard<std::mutex> g(F().mu_);
        FakeDevice* d = F().ByPath(path);
        if (d == nullptr) {
            errno = ENOENT;
            return -1;
        }
        if (d->removed) {
            errno = ENODEV;
            return -1;
        }
        // A real descriptor on /dev/null reserves a number that no other open file in the process
        // can share, so open_ can use it as a key.
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        F().open_[fd] = {d, 0};
        ++d->opens;
        return fd;
    }
    static int Close(int fd)
    {
        std::lock_guard<std::mutex> g(F().mu_);
        auto it = F().open_.find(fd);
        if (it != F().open_.end()) {
            FakeDevice* d = it->second.first;
            // Counts URBs the port abandons: one waiting IN URB and two completed but unreaped
            // ones add 3. A port that discards and reaps everything before closing adds 0.
            d->urbsLeftAtClose += (d->in != nullptr) + (d->out != nullptr) + static_cast<int>(d->completed.size());
            d->in = d->out = nullptr;
            d->completed.clear();
            // The entry goes before the number is released, and both happen under mu_, so a reused
            // number is not mistaken for an emulated node. Descriptors not in open_ are simply
            // closed.
            F().open_.erase(it);
        }
        return close(fd);
    }
    static ssize_t Read(int fd, void* buf, size_t n)
    {
        std::lock_guard<std::mutex> g(F().mu_);
        auto it = F().open_.find(fd);
        if (it == F().open_.end()) {
            errno = EBADF;
            return -1;
        }
        const Bytes& b = it->second.first->descriptors;
        off_t& pos = it->second.second;
        // A read at or past the end yields 0, like end of file. With 50 bytes, position 40 and n =
        // 64, k is 10 and the next read returns 0.
        size_t k = pos < static_cast<off_t>(b.size()) ? std::min(n, b.size() - static_cast<size_t>(pos)) : 0;
        std::memcpy(buf, b.data() + pos, k);
        pos += static_cast<off_t>(k);
        return static_cast<ssize_t>(k);
    }
    static off_t Lseek(int fd, off_t off, int whence)
    {
        std::lock_guard<std::mutex> g(F().mu_);
        auto it = F().open_.find(fd);
        if (it == F().open_.end() || whence != SEEK_SET) {
            errno = EINVAL;
            return -1;
        }
        return it->second.second = off;
    }
    static int Ioctl(int fd, unsigned long request, void* arg)
    {
        std::lock_guard<std::mutex> g(F().mu_);
        auto it = F().open_.find(fd);
        if (it == F().open_.end()) {
            errno = ENOTTY;
            return -1;
        }
        FakeDevice& d = *it->second.first;
        // After removal, URBs already completed can still be reaped, so the port gets its buffers
        // back; other requests fail with ENODEV.
        if (d.removed) {
            if (request == USBDEVFS_REAPURBNDELAY && !d.completed.empty())
                return Reap(d, arg);
            errno = ENODEV;
            return -1;
        }
        switch (request) {
        case USBDEVFS_CONTROL: {
            auto* c = static_cast<usbdevfs_ctrltransfer*>(arg);
            // Any request of type 0x40 (vendor, host to device) is counted and accepted, whatever
            // its number.
            if (c->bRequestType == 0x40) {
                ++d.vendorResets;
                return 0;
            }
            // Only a standard read of a string descriptor is answered: wValue 0x0302 means type 3,
            // index 2. Anything else, including an index with no string, fails with EPIPE as a
            // stalled control request does.
            auto s = d.strings.find(c->wValue & 0xFF);
            if (c->bRequestType != 0x80 || c->bRequest != 6 || (c->wValue >> 8) != 3 || s == d.strings.end()) {
                errno = EPIPE;
                return -1;
            }
            size_t k = std::min<size_t>(c->wLength, s->second.size());
            std::memcpy(c->data, s->second.data(), k);
            return static_cast<int>(k);
        }
        case USBDEVFS_CLEAR_HALT:
            ++d.clearHalts;
            // Only clearing an IN endpoint lowers haltIn. With haltIn = 2, IN submissions keep
            // failing until the second clear.
            if (*static_cast<unsigned int*>(arg) & 0x80 && d.haltIn > 0)
                --d.haltIn;
            return 0;
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
            return 0;
        case USBDEVFS_SUBMITURB: {
            auto* u = static_cast<usbdevfs_urb*>(arg);
            if (u->endpoint & 0x80) {
                ++d.submittedIn;
                // The submission itself succeeds; the halt shows up only as the status of the
                // reaped URB.
                if (d.haltIn > 0) {
                    u->status = -EPIPE;
                    u->actual_length = 0;
                    d.completed.push_back(u);
                    return 0;
                }
                d.in = u;
                return 0;
            }
            ++d.submittedOut;
            // A stalled OUT URB stays parked until it is discarded, the device is removed or the
            // node is closed.
            if (d.stallOut) {
                d.out = u;
                return 0;
            }
            const auto* p = static_cast<const unsigned char*>(u->buffer);
            size_t sent = 0;
            while (sent < static_cast<size_t>(u->buffer_length)) {
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would end the test process. The URB then completes with the shorter length
                // actually sent.
                ssize_t k = send(d.peer, p + sent, u->buffer_length - sent, MSG_NOSIGNAL);
                if (k <= 0)
                    break;
                sent += static_cast<size_t>(k);
            }
            u->status = 0;
            u->actual_length = static_cast<int>(sent);
            d.completed.push_back(u);
            return 0;
        }
        case USBDEVFS_DISCARDURB: {
            auto* u = static_cast<usbdevfs_urb*>(arg);
            // Only a URB still waiting can be discarded. One already in completed gives EINVAL and
            // must still be reaped, as must a discarded one, which is queued with -ENOENT.
            if (u != d.in && u != d.out) {
                errno = EINVAL;
                return -1;
            }
            (u == d.in ? d.in : d.out) = nullptr;
            u->status = -ENOENT;
            u->actual_length = 0;
            d.completed.push_back(u);
            return 0;
        }
        case USBDEVFS_REAPURBNDELAY:
            // Pulls in bytes that have reached the peer socket, so a reap can succeed without a
            // preceding Poll.
            F().InReady(d);
            if (d.completed.empty()) {
                errno = EAGAIN;
                return -1;
            }
            return Reap(d, arg);
        default:
            errno = ENOTTY;
            return -1;
        }
    }
    // Hands out the oldest completed URB. The caller holds mu_ and has checked that the queue is
    // not empty.
    static int Reap(FakeDevice& d, void* arg)
    {
        *static_cast<usbdevfs_urb**>(arg) = d.completed.front();
        d.completed.pop_front();
        return 0;
    }
    static int Poll(pollfd* fds, nfds_t n, int timeout)
    {
        // Real descriptors are polled as they are; an emulated node is replaced by its peer
        // socket (while an IN URB waits) and the emulator's wake-up.
        std::vector<pollfd> real;
        // Gives the index in real for each ordinary descriptor, since emulated nodes may add no
        // entry. For a node with a waiting IN URB followed by an ordinary descriptor, real is
        // peer, descriptor, wake_ and map is -1, 1.
        std::vector<int> map(n, -1);
        std::vector<FakeDevice*> fake(n, nullptr);
        {
            std::lock_guard<std::mutex> g(F().mu_);
            for (nfds_t i = 0; i < n; ++i) {
                fds[i].revents = 0;
                auto it = F().open_.find(fds[i].fd);
                if (it == F().open_.end()) {
                    map[i] = static_cast<int>(real.size());
                    real.push_back(fds[i]);
                    continue;
                }
                fake[i] = it->second.first;
                if (fake[i]->in != nullptr && !fake[i]->removed)
                    real.push_back({fake[i]->peer, POLLIN, 0});
            }
            // A node that is already reapable or removed must be reported at once, so the poll
            // below only samples the others.
            for (nfds_t i = 0; i < n; ++i)
                if (fake[i] != nullptr && (!fake[i]->completed.empty() || fake[i]->removed))
                    timeout = 0;
        }
        // The wake-up goes last so that real.back() finds it. mu_ is released during the poll,
        // which lets other threads submit URBs or call Remove meanwhile.
        real.push_back({F().wake_, POLLIN, 0});
        int rc = poll(real.data(), real.size(), timeout);
        if (rc < 0)
            return rc;
        // Reading resets the eventfd counter; otherwise each later poll would return immediately.
        if (real.back().revents & POLLIN) {
            uint64_t v;
            (void)!read(F().wake_, &v, sizeof(v));
        }
        int count = 0;
        // Results are worked out afresh under the lock, since state may have changed during the
        // wait. InReady may complete an IN URB here, and POLLOUT is how usbfs signals a reapable
        // URB. A wake-up that changes nothing gives a count of 0 before the timeout has run out.
        std::lock_guard<std::mutex> g(F().mu_);
        for (nfds_t i = 0; i < n; ++i) {
            if (fake[i] == nullptr) {
                fds[i].revents = real[map[i]].revents;
            } else if (fake[i]->removed) {
                fds[i].revents = POLLHUP | POLLERR;
            } else if (!fake[i]->completed.empty() || F().InReady(*fake[i])) {
                fds[i].revents = POLLOUT;
            }
            count += fds[i].revents != 0;
        }
        return count;
    }
};

FakeUsb::FakeUsb()
{
    char dir[] = "/tmp/vk_usb_XXXXXX";
    if (mkdtemp(dir) != nullptr)
        root_ = dir;
    sysfs_ = root_ + "/sys";
    dev_ = root_ + "/dev";
    mkdir(sysfs_.c_str(), 0700);
    mkdir(dev_.c_str(), 0700);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Must be set before the hooks are installed, because they dereference it. The table is
    // static, so its address stays valid after the constructor returns.
    g_fake = this;
    static const REMOTEPORTUSB_SYSCALLS calls = {FakeCalls::Open,  FakeCalls::Close, FakeCalls::Read,
                                                 FakeCalls::Lseek, FakeCalls::Ioctl, FakeCalls::Poll};
    RemotePortUsb_SetSyscalls_(&calls);
    RemotePortUsb_SetRoots_(sysfs_.c_str(), dev_.c_str());
}

// Undoes the setup in reverse: hooks and roots are withdrawn before g_fake is cleared, so no new
// call is routed to a dying object.
FakeUsb::~FakeUsb()
{
    RemotePortUsb_SetSyscalls_(nullptr);
    RemotePortUsb_SetRoots_(nullptr, nullptr);
    g_fake = nullptr;
    close(wake_);
    std::string cmd = "rm -rf '" + root_ + "'";
    if (!root_.empty())
        (void)!std::system(cmd.c_str());
}

// Writes the text exactly as given, with no newline added, replacing any earlier content. The
// device directory must exist, so call it after Add.
void FakeUsb::WriteRawAttribute(const std::string& sysName, const std::string& name, const std::string& text)
{
    std::ofstream(sysfs_ + "/" + sysName + "/" + name) << text;
}

// Fills in whatever the caller left empty, then writes the sysfs attributes. The first device
// defaults to "1-2" with device number 2. The returned reference stays valid across later calls,
// because devices_ holds pointers rather than the devices themselves.
FakeDevice& FakeUsb::Add(FakeDevice device)
{
    std::lock_guard<std::mutex> g(mu_);
    auto d = std::make_unique<FakeDevice>(std::move(device));
    if (d->sysName.empty())
        d->sysName = "1-" + std::to_string(devices_.size() + 2);
    if (d->dev == 0)
        d->dev = static_cast<unsigned>(devices_.size() + 2);
    if (d->descriptors.empty())
        d->descriptors = StandardDescriptors(d->vendor, d->product, !d->serial.empty());
    // Defaults apply only if the caller gave no strings at all. Index 0 lists the language, US
    // English. Index 1 is left out, so asking for the manufacturer string fails with EPIPE.
    if (d->strings.empty()) {
        d->strings[0] = StringDescriptor({0x0409});
        d->strings[2] = AsciiString(d->product_);
        if (!d->serial.empty())
            d->strings[3] = AsciiString(d->serial);
    }
    const std::string dir = sysfs_ + "/" + d->sysName;
    mkdir(dir.c_str(), 0700);
    char hex[16];
    // Four hex digits with leading zeros, as sysfs prints them: 0x403 becomes "0403".
    std::snprintf(hex, sizeof hex, "%04x\n", d->vendor);
    std::ofstream(dir + "/idVendor") << hex;
    std::snprintf(hex, sizeof hex, "%04x\n", d->product);
    std::ofstream(dir + "/idProduct") << hex;
    std::ofstream(dir + "/busnum") << d->bus << "\n";
    std::ofstream(dir + "/devnum") << d->dev << "\n";
    if (!d->serial.empty())
        std::ofstream(dir + "/serial") << d->serial << "\n";
    if (!d->product_.empty())
        std::ofstream(dir + "/product") << d->product_ << "\n";
    devices_.push_back(std::move(d));
    return *devices_.back();
}

// Matches the path a device would have under the device root, such as 001/002 for bus 1, device 2.
// No such file is created; the comparison alone decides. The caller holds mu_.
FakeDevice* FakeUsb::ByPath(const std::string& path)
{
    for (auto& d : devices_) {
        char node[512];
        std::snprintf(node, sizeof node, "%s/%03u/%03u", dev_.c_str(), d->bus, d->dev);
        if (path == node)
            return d.get();
    }
    return nullptr;
}

// Does more than test: it moves waiting bytes from the peer socket into the IN URB and completes
// it. It returns true only when that happened; with no data or a closed peer the URB keeps
// waiting. The caller holds mu_.
bool FakeUsb::InReady(FakeDevice& d)
{
    if (d.in == nullptr || d.removed || d.peer < 0)
        return false;
    const bool header =
        RemotePortUsb_KindOfProduct_(static_cast<VK_WORD>(d.product)) == REMOTEPORTUSB_KIND_PACKETHEADER;
    const size_t room = static_cast<size_t>(d.in->buffer_length);
    // Leaves room for the status bytes: a 512-byte buffer holds 8 packets, so at most 8 * 62 = 496
    // bytes are taken from the socket.
    const size_t want = header ? room / kPacket * kPacketData : room;
    unsigned char data[1024];
    ssize_t k = recv(d.peer, data, std::min(want, sizeof data), MSG_DONTWAIT);
    if (k <= 0)
        return false;
    auto* out = static_cast<unsigned char*>(d.in->buffer);
    size_t n = 0;
    if (header) {
        // Splits the data into packets, the last of which may be short. 100 bytes become 2 + 62
        // and 2 + 38, so actual_length is 104.
        for (size_t at = 0; at < static_cast<size_t>(k); at += kPacketData) {
            size_t part = std::min(kPacketData, static_cast<size_t>(k) - at);
            out[n++] = 0x31;  // two status bytes the port must drop
            out[n++] = 0x60;
            std::memcpy(out + n, data + at, part);
            n += part;
        }
    } else {
        std::memcpy(out, data, static_cast<size_t>(k));
        n = static_cast<size_t>(k);
    }
    d.in->status = 0;
    d.in->actual_length = static_cast<int>(n);
    d.completed.push_back(d.in);
    d.in = nullptr;
    return true;
}

void FakeUsb::Wake()
{
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

// Simulates unplugging. Waiting URBs complete with -ENODEV so they can still be reaped, and the
// wake-up ends a Poll that would otherwise sleep until its timeout.
void FakeUsb::Remove(FakeDevice& d)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        d.removed = true;
        for (usbdevfs_urb** u : {&d.in, &d.out}) {
            if (*u != nullptr) {
                (*u)->status = -ENODEV;
                (*u)->actual_length = 0;
                d.completed.push_back(*u);
                *u = nullptr;
            }
        }
    }
    Wake();
}

// Affects later OUT submissions only; a URB already parked in out stays there.
void FakeUsb::Unstall(FakeDevice& d)
{
    std::lock_guard<std::mutex> g(mu_);
    d.stallOut = false;
}

// Counts emulated nodes opened and not yet closed, so a test can check that the port released them
// all.
int FakeUsb::OpenNodes()
{
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(open_.size());
}

}  // namespace usbtest
