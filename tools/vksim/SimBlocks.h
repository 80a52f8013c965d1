// Block items of the simulated analyzer: served to GETBLOCK ('6') in data frames of type 0x44
// with position and total, received from SETBLOCK ('7') with an acknowledge (type 0x45) per
// frame, and faults that strike in the middle of a transfer.
#ifndef VKSIM_SIMBLOCKS_H
#define VKSIM_SIMBLOCKS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "Simulator.h"

namespace vksim {

// Item codes of the blocks every analyzer has.
constexpr std::uint16_t kItemSetupBlock = 0x2000;
constexpr std::uint16_t kItemTableBlock = 0x6000;
constexpr std::uint16_t kItemProgramBlock = 0x7000;
constexpr std::uint16_t kItemMonDataHead = 0x8100;
constexpr std::uint16_t kItemMonDataBody = 0x8101;
constexpr std::uint16_t kItemBertData = 0xEA00;

constexpr std::size_t kBlockPortion = 1014;

struct BlockFault {
    enum Kind {
        None,
        Stall,          // frames from atFrame on are held back until Resume
        WrongPosition,  // frame atFrame names a position 10 bytes ahead
        CancelFlag,     // frame atFrame (download) or the acknowledge of it (upload) carries 0x80
        Close,          // the connection closes instead of sending frame atFrame
    };
    Kind kind = None;
    std::size_t atFrame = 0;
};

class SimBlocks {
public:
    // Installs the '6' and '7' handlers and the one for data frames (type 0x44). Setup, table,
    // program, monitor data head and body and BERT data start as small patterned blocks.
    explicit SimBlocks(Simulator& sim);
    ~SimBlocks();
    SimBlocks(const SimBlocks&) = delete;
    SimBlocks& operator=(const SimBlocks&) = delete;

    void Set(std::uint16_t item, Bytes block);
    // A block of any size whose bytes are computed from their position (GeneratedBytes), so no
    // copy of it is kept. GETBLOCK streams it from a thread of its own, frame by frame, and
    // stops at the last frame or at an acknowledge carrying 0x01 or 0x80; SETBLOCK compares
    // every frame with it instead of storing the data. The faults of SetFault do not apply.
    void SetGenerated(std::uint16_t item, std::size_t size, unsigned seed);
    // Pace of streamed downloads: at most window bytes ahead of the position last passed to
    // Consumed (0: unpaced). A socket alone cannot tell the simulator how far its reader is,
    // and an unpaced stream piles the whole block up in the simulator's output buffer. A
    // stream that sees no progress for 5 s is abandoned.
    void SetStreamWindow(std::size_t window);
    void Consumed(std::size_t position);
    // Pace of streamed downloads in bytes per second (0: as fast as the link takes them), for
    // transfers that must last a while.
    void SetStreamRate(std::size_t bytesPerSecond);
    struct UploadCheck {
        std::size_t bytes = 0;       // data bytes received for the item since its SETBLOCK
        std::size_t mismatched = 0;  // frames whose data or position differed from the block
        bool last = false;           // a frame with flag 0x01 arrived
    };
    UploadCheck Checked(std::uint16_t item) const;
    // What SETBLOCK delivered for the item so far (positions as the frames named them).
    Bytes Received(std::uint16_t item) const;
    // A completed SETBLOCK upload becomes the block served for its item, its header size
    // rewritten to the body's size as the analyzer stores sections.
    void SetStoreUploads(bool on);
    // First-generation behaviour: the accepted answer announces neither position nor total.
    void SetAnnounceTotal(bool on);
    void SetFault(BlockFault fault);
    // Sends the frames a stall held back.
    void Resume();
    // Requests for the item are refused with the reason (0 clears it).
    void Refuse(std::uint16_t item, std::uint16_t reason);
    // First-generation commands: "T1", "T2", "T5" and "T3" are acknowledged and answered with
    // the block in 128-byte binary blocks and the end of data; "R1", "R2", "R5" and "R3" are
    // acknowledged (the simulator acknowledges every block it receives).
    void ServeV1();
    // Data frames of downloads sent so far.
    std::size_t FramesSent() const;

    struct State;

private:
    void Stream();

    Simulator& sim_;
    std::shared_ptr<State> state_;
    std::thread streamer_;
};

// n bytes of a fixed pattern that differs per seed.
Bytes BlockPattern(std::size_t n, unsigned seed);
// Bytes offset to offset + n of the generated block with the given seed.
void GeneratedBytes(unsigned seed, std::size_t offset, std::uint8_t* dst, std::size_t n);
Bytes GeneratedBlock(std::size_t n, unsigned seed);

}  // namespace vksim

#endif
