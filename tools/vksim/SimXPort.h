// The configuration side of an XPort-based LAN converter (XPort or DRAVA-L): a UDP service on
// loopback that answers set-up queries, takes set-up writes, acknowledges them and then stays
// silent for a simulated reboot. The analyzer behind the converter is a Simulator listening on
// TCP; its port goes into the channel-port field of the set-up.
//
// One thread does all the work; every public function may be called from any other thread.
#ifndef VKSIM_SIMXPORT_H
#define VKSIM_SIMXPORT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "SimCodec.h"

namespace vksim {

constexpr std::size_t kXPortSetupSize = 124;

// A 124-byte set-up whose serial channel matches nothing the library asks for (all zero)
// except the channel's TCP port at bytes 24 and 25.
Bytes BlankXPortSetup(std::uint16_t tcpPort);

struct XPortOptions {
    Bytes setup;                                 // stored set-up; empty: BlankXPortSetup(0)
    std::chrono::milliseconds rebootDelay{100};  // silence after an acknowledged write
    bool acknowledgeWrites = true;
    bool answerQueries = true;
    bool replyFromOtherPort = false;            // answers leave from a second socket (another address)
    std::size_t replyLength = kXPortSetupSize;  // bytes of a set-up reply (short ones are malformed)
    std::chrono::milliseconds replyDelay{0};
    // Fields (offset, value) a write must carry to be taken; others go unacknowledged.
    std::vector<std::pair<std::size_t, std::uint8_t>> requiredFields;
};

// The fixed serial channel of a DRAVA-L converter, as its set-up must hold it.
std::vector<std::pair<std::size_t, std::uint8_t>> DravaLFields();

class SimXPort {
public:
    explicit SimXPort(XPortOptions options = {});
    ~SimXPort();
    SimXPort(const SimXPort&) = delete;
    SimXPort& operator=(const SimXPort&) = delete;

    // Binds 127.0.0.1 at the port (0 = ephemeral) and starts the thread.
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return port_; }

    void SetAnswerQueries(bool on);
    void SetAcknowledgeWrites(bool on);
    void SetReplyDelay(std::chrono::milliseconds delay);
    void SetSetup(const Bytes& setup);
    Bytes Setup() const;
    // Sends a datagram to whoever sent the last one (nothing before the first).
    void SendToPeer(const Bytes& datagram);

    // Every datagram received, in order, and the write datagrams among them.
    std::vector<Bytes> Datagrams() const;
    std::vector<Bytes> Writes() const;
    int Queries() const;
    bool WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void Handle(const Bytes& datagram);
    void Reply(const Bytes& datagram);

    XPortOptions options_;
    std::uint16_t port_ = 0;
    int fd_ = -1;
    int otherFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answerQueries_{true};
    std::atomic<bool> acknowledgeWrites_{true};
    std::atomic<long> replyDelayMs_{0};
    std::chrono::steady_clock::time_point rebootUntil_{};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    Bytes setup_;
    std::vector<Bytes> datagrams_;
    std::vector<Bytes> writes_;
    int queries_ = 0;
    bool havePeer_ = false;
    std::uint8_t peer_[16] = {};  // sockaddr_in of the last sender
};

}  // namespace vksim

#endif
