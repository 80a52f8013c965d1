// An OMBRA network converter in front of a simulated analyzer. It accepts the PC's TCP
// connection on loopback, answers the channel commands (IRP_MJ_CREATE, SET_DTR, SET_RTS) with
// configurable statuses, writes the data of each write request to the analyzer's serial line
// and answers it with the count, and sends what the analyzer says back in data packets.
//
// The serial line is a socket pair served by a Simulator (StartOnDescriptor); it outlives the
// PC's TCP connections, as a real line does. One thread does all the converter's work.
#ifndef VKSIM_SIMOMBRA_H
#define VKSIM_SIMOMBRA_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "SimCodec.h"

namespace vksim {

class Simulator;

struct OmbraPacket {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    Bytes payload;
};

struct OmbraOptions {
    std::uint8_t createStatus = 0;
    std::uint8_t dtrStatus = 0;
    std::uint8_t rtsStatus = 0;
    std::uint8_t writeStatus = 0;
    bool answerWrites = true;
    // The converter's output stream is cut into sends of this many bytes (0 = one send per
    // pass, so packets made in one pass go out together).
    std::size_t chunk = 0;
    std::size_t maxDataPayload = 1024;  // analyzer bytes per data packet
};

class SimOmbra {
public:
    explicit SimOmbra(OmbraOptions options = {});
    ~SimOmbra();
    SimOmbra(const SimOmbra&) = delete;
    SimOmbra& operator=(const SimOmbra&) = delete;

    // Listens on 127.0.0.1 at the port (0 = ephemeral). With an analyzer, its serial line is
    // started here (the analyzer must not be started yet); without, the converter has no line
    // and drops written data.
    bool Start(Simulator* analyzer, std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return port_; }

    void SetRtsStatus(std::uint8_t status);
    void SetAnswerWrites(bool on);
    void SetChunk(std::size_t bytes);
    // Bytes to the PC exactly as given, outside any packet rule (for malformed streams).
    void SendRaw(const Bytes& bytes);
    // Closes the PC's connection now.
    void CloseClient();

    std::vector<OmbraPacket> Packets() const;  // every packet the PC sent, in order
    Bytes ReceivedBytes() const;               // the PC's raw stream
    int Connections() const;
    bool WaitForPackets(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void OnClientBytes(const std::uint8_t* p, std::size_t n);
    void OnPacket(const OmbraPacket& packet);
    void Respond(std::uint8_t type, std::uint8_t status, const Bytes& payload = {});
    void Flush();
    void DropClient();

    OmbraOptions options_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int lineFd_ = -1;  // converter's end of the serial line
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> rtsStatus_{0};
    std::atomic<bool> answerWrites_{true};
    std::atomic<std::size_t> chunk_{0};

    // Connection state, simulator thread only.
    int clientFd_ = -1;
    bool open_ = false;  // channel opened (RTS answered with success)
    Bytes in_;
    Bytes out_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<OmbraPacket> packets_;
    Bytes received_;
    Bytes injected_;
    bool closeClient_ = false;
    int connections_ = 0;
};

}  // namespace vksim

#endif
