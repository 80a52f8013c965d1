// Monitor data as the analyzer streams it while a measurement runs: notification frames of
// item 0x8000, each [block number (16 bits), raw records], pushed as fast as the connection
// takes them and held back, never dropped, when the PC reads slowly. The records follow a
// fixed pattern of every record class, each carrying bits of its own index, so a receiver can
// check that every record arrived once and in order; counters say what was sent.
// Also progress values (item 0xE000) and single hand-made blocks for bad-input tests.
#ifndef VKSIM_SIMMONITOR_H
#define VKSIM_SIMMONITOR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Simulator.h"

namespace vksim {

constexpr std::uint16_t kItemMonData = 0x8000;
constexpr std::uint16_t kItemTmCtData = 0xE000;

// Record i of the stream: its bytes (2 or 4) in out, the length returned. The classes cycle
// with i % 8: both-direction record, sent character, received character, idle time, time
// stamp, control-line change, both-direction record with a parity error and an absent side,
// and an event of a kind no format shows.
std::size_t MonRecord(std::uint64_t i, std::uint8_t out[4]);
// The raw bytes of records [first, first + count).
Bytes MonRecords(std::uint64_t first, std::uint64_t count);

struct MonPlan {
    std::uint64_t records = 0;      // records to send in total
    std::size_t blockMin = 1;       // block sizes (raw bytes) are drawn from [blockMin, blockMax]
    std::size_t blockMax = 2048;    // at most 4000, so a frame stays within the link's limit
    std::uint32_t seed = 1;         // for the block sizes
    std::uint64_t firstRecord = 0;  // index of the first record
};

class SimMonitor {
public:
    explicit SimMonitor(Simulator& sim);
    ~SimMonitor();

    // Starts streaming; a running stream is replaced. The sent-byte record is switched off
    // while streaming, so long streams cost no memory.
    void Start(const MonPlan& plan);
    // Stops after the block being sent.
    void Stop();
    bool WaitFinished(Millis timeout) const;

    // What has been sent: blocks, raw bytes, records whose last byte was sent.
    std::uint64_t Blocks() const;
    std::uint64_t RawBytes() const;
    std::uint64_t Records() const;

    // One block with exactly these raw bytes and this number.
    void SendBlock(std::uint16_t number, const Bytes& data);
    // A progress notification: entries of item code and value, then any trailing bytes.
    void SendProgress(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries, const Bytes& trailing = {});

    struct State;

private:
    Simulator& sim_;
    std::shared_ptr<State> state_;
};

}  // namespace vksim

#endif
