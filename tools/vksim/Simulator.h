// In-process analyzer simulator: listens on loopback, plays the analyzer side of the V2 and
// V1 links, records everything it receives for assertions, and injects faults on request.
//
// All protocol work happens on one simulator thread. Handlers run there; every public
// function may be called from any other thread.
#ifndef VKSIM_SIMULATOR_H
#define VKSIM_SIMULATOR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimCodec.h"

namespace vksim {

using Millis = std::chrono::milliseconds;

enum class Protocol {
    V2,            // framed protocol from the first byte
    V1,            // character protocol only; refuses "@X"
    V1Switchable,  // character protocol that accepts "@X" and continues in V2
};

struct RecordedFrame {
    enum Kind {
        V2Control,
        V2Data,
        V2Bad,      // body between flags that failed to decode (status says why)
        V1Char,     // '*', '?', '/', '!'
        V1Command,  // '%' line, text without CR/LF
        V1HexBlock,
        V1BinaryBlock,
        V1BadBlock,
    };
    Kind kind = V2Control;
    std::uint8_t type = 0;   // V2 frame type, or the V1 lead character
    std::uint8_t seq = 0;    // V2 data frames
    bool inSequence = true;  // V2 data frames: the sequence number was the expected one
    Bytes payload;           // V2 payload after type (and sequence); V1 block data
    std::string text;        // V1 command text
    DecodeStatus status = DecodeStatus::Ok;
    bool checksumOk = true;  // V1 blocks
    Bytes wire;              // V2Bad: the stuffed bytes between the flags
    std::chrono::steady_clock::time_point when;

    // For data requests (type 0x40): the frame id and operation character, or -1.
    int FrameId() const { return payload.size() >= 1 ? payload[0] : -1; }
    int Operation() const { return payload.size() >= 2 ? payload[1] : -1; }
};

// One item record of the model answer: item code and its value bytes.
struct ModelItem {
    std::uint16_t code;
    Bytes value;
};

struct SimOptions {
    Protocol protocol = Protocol::V2;
    // Interval granted to a sense-interval request; -1 grants what was asked (1 and 2 become 3).
    int grantInterval = -1;
    // Payload byte of the answer to the firmware loader frame; -1 leaves it unanswered.
    int loaderReply = 0;
    std::vector<ModelItem> modelItems;  // empty: DefaultModelItems()
    std::string v1ModelLine = "VK-OSKC 1.20";
    // Fixed socket receive buffer in bytes (0 = the system's self-tuning one). A small one
    // makes a stalled simulator push back on the sender soon.
    int receiveBufferBytes = 0;
};

std::vector<ModelItem> DefaultModelItems();

class Simulator;

// What a handler may do with the connection it is answering. Valid only inside the handler.
class Session {
public:
    // Answers go through the answer faults (silence, delay); they are suppressed entirely while
    // the simulator is set to stop sending.
    void SendControl(std::uint8_t type, const Bytes& payload);
    void SendData(std::uint8_t type, const Bytes& payload);              // uses and advances the tx sequence
    void Accept(const RecordedFrame& request, const Bytes& extra = {});  // 0x41 [id, op, extra]
    void Reject(const RecordedFrame& request, std::uint16_t reason);     // 0x42 [id, op, reason]
    void SendV1(const Bytes& bytes);
    void SetSenseInterval(std::uint8_t interval);
    std::uint8_t SenseInterval() const;
    void ResetLink(std::uint8_t kind);  // local reset, as after a received reset frame
    void SwitchToV2();                  // a V1 analyzer that agreed to "@X"
    const SimOptions& Options() const;

private:
    friend class Simulator;
    explicit Session(Simulator* sim) : sim_(sim) {}
    Simulator* sim_;
};

using Handler = std::function<void(Session&, const RecordedFrame&)>;

class Simulator {
public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Listens on 127.0.0.1 at the given port (0 = ephemeral) and starts the simulator thread.
    bool Start(std::uint16_t port = 0);
    // Serves one already-connected descriptor instead of listening: one end of a socket pair,
    // or the master side of a pseudo-terminal standing in for a serial line. The simulator
    // takes the descriptor over and closes it.
    bool StartOnDescriptor(int fd);
    void Stop();
    std::uint16_t Port() const { return port_; }

    // Handler table. Data requests (type 0x40) are keyed by their operation character, other
    // data frames by type, control frames by type, V1 command lines by their text. A handler
    // replaces the built-in behaviour for its key; an empty function restores it.
    void SetRequestHandler(std::uint8_t op, Handler h);
    void SetDataHandler(std::uint8_t type, Handler h);
    void SetControlHandler(std::uint8_t type, Handler h);
    void SetV1CommandHandler(const std::string& command, Handler h);
    // Requests for op are refused with the reason (0 clears the refusal).
    void RejectOperation(std::uint8_t op, std::uint16_t reason);

    // Faults.
    void SetSilent(bool on);            // received frames get no answer; keep-alives go on
    void SetAnswerDelay(Millis delay);  // answers leave this much later
    void SetCorruptFcs(bool on);        // every frame sent carries a wrong FCS
    void SetOutOfSequence(bool on);     // data frames carry the number after the right one
    void SetStopSending(bool on);       // nothing at all leaves the simulator
    void SetStallReceive(bool on);      // stop reading the socket (the peer's sends back up)
    void CloseConnection();             // close the current connection now
    // Once n more answers have left (n = 0: at once, or as soon as a connection is accepted),
    // the connection is closed, reset, or goes mute: nothing more leaves it, keep-alives
    // included. With fFromNextRequest the count starts at the next data request received (and
    // n = 0 drops instead of handling it). Fires once; a later connection is served normally.
    enum class Drop { Close, Reset, Mute };
    void DropAfterAnswers(int n, Drop how, bool fFromNextRequest = false);
    // Answers that have left since the start, over all connections.
    long AnswersSent() const { return answersSent_; }

    // Streaming: the pump runs on the simulator thread whenever a connection is up and less
    // than kPumpLowWater bytes wait to be sent; it sends through the session and returns false
    // once it has nothing more to send (then it is dropped). A slow peer holds the pump back
    // through the socket, nothing is dropped. An empty function removes the pump; so does the
    // end of the connection.
    static constexpr std::size_t kPumpLowWater = 64 * 1024;
    void SetPump(std::function<bool(Session&)> pump);
    // Whether sent bytes are kept for SentBytes() (on by default; long streams turn it off).
    void SetRecordSent(bool on);

    // Injection from tests (not subject to silence or delay).
    void SendRaw(Bytes bytes);
    void SendControl(std::uint8_t type, Bytes payload);
    void SendData(std::uint8_t type, Bytes payload);

    // Records. Frames are in arrival order; the byte record holds every byte received.
    std::vector<RecordedFrame> Frames() const;
    Bytes Received() const;
    Bytes SentBytes() const;
    void ClearRecord();
    int Connections() const;  // connections accepted so far
    int PeerCloses() const;   // connections the peer ended (orderly or not)
    bool Connected() const;

    // Waits with a deadline. WaitForFrame looks at frames from index `from` on and returns
    // the index of the first match (or -1 on time-out). The predicate runs under the record
    // lock and must not call back into the simulator.
    long WaitForFrame(const std::function<bool(const RecordedFrame&)>& pred, Millis timeout, std::size_t from = 0,
                      RecordedFrame* out = nullptr) const;
    bool WaitForReceived(std::size_t bytes, Millis timeout) const;
    bool WaitForConnections(int n, Millis timeout) const;
    bool WaitForPeerCloses(int n, Millis timeout) const;
    // Waits until the simulator thread has run everything posted before this call.
    bool Sync(Millis timeout);

private:
    friend class Session;
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
    };

    void Run();
    void Post(std::function<void()> fn);
    void RunPosted();
    void AcceptOne();
    void BeginSession(int fd);
    void EndSession(bool byPeer);
    void OnBytes(const std::uint8_t* p, std::size_t n);
    void OnV2Body(const V2Splitter::Body& body);
    void OnV2Frame(RecordedFrame& f);
    void OnV1Message(const V1Message& m);
    void DefaultControl(Session& s, const RecordedFrame& f);
    void DefaultRequest(Session& s, const RecordedFrame& f);
    void DefaultV1Command(Session& s, const RecordedFrame& f);
    void Record(RecordedFrame f);
    void Emit(Bytes bytes, bool answer);
    void Queue(Bytes bytes);
    void FlushOut();
    Bytes EncodeControl(std::uint8_t type, const Bytes& payload);
    Bytes EncodeData(std::uint8_t type, const Bytes& payload);
    int NextTimeoutMs() const;
    void RunTimers();
    void RunPump();
    bool PumpReady() const;  // the pump would send now

    SimOptions options_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    // Handler table and refusals, guarded by cfgMu_.
    mutable std::mutex cfgMu_;
    std::map<std::uint8_t, Handler> requestHandlers_;
    std::map<std::uint8_t, Handler> dataHandlers_;
    std::map<std::uint8_t, Handler> controlHandlers_;
    std::map<std::string, Handler> v1Handlers_;
    std::map<std::uint8_t, std::uint16_t> rejects_;

    std::atomic<bool> silent_{false};
    std::atomic<long> delayMs_{0};
    std::atomic<bool> corruptFcs_{false};
    std::atomic<bool> outOfSequence_{false};
    std::atomic<bool> stopSending_{false};
    std::atomic<bool> stallReceive_{false};
    std::atomic<bool> recordSent_{true};
    std::function<bool(Session&)> pump_;  // simulator thread
    // DropAfterAnswers, simulator thread: armed, answers still to go, and whether the current
    // connection has gone mute.
    bool dropArmed_ = false;
    int dropRemaining_ = 0;
    Drop dropHow_ = Drop::Close;
    bool muted_ = false;
    bool dropOnRequest_ = false;
    std::atomic<long> answersSent_{0};
    void Drop_();
    int sessions_ = 0;  // simulator thread: sessions ended so far

    std::mutex postMu_;
    std::deque<std::function<void()>> posted_;

    // Connection state, owned by the simulator thread.
    int fd_ = -1;
    bool fdIsSocket_ = true;
    bool v2Mode_ = true;
    V2Splitter splitter_;
    V1Parser v1_;
    std::uint8_t txSeq_ = 0;
    std::uint8_t rxSeq_ = 0;
    std::uint8_t senseInterval_ = 0;
    std::chrono::steady_clock::time_point lastSend_;
    Bytes out_;
    std::deque<Delayed> delayed_;

    // Records, guarded by recMu_.
    mutable std::mutex recMu_;
    mutable std::condition_variable recCv_;
    std::vector<RecordedFrame> frames_;
    Bytes received_;
    Bytes sent_;
    int connections_ = 0;
    int peerCloses_ = 0;
    bool connected_ = false;
};

}  // namespace vksim

#endif
