// What the simulated analyzer keeps for the simple API: its system state (run and stop change
// it and are notified, as the analyzer does), its clock, and the stored blocks the PC fetches
// and sends: a setup for the model and board, the table and program sets, the capture
// description and data, the BERT history. The stored images are written here byte by byte
// from the analyzer's stored layout, never from the library's records.
#ifndef VKSIM_SIMSTORE_H
#define VKSIM_SIMSTORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SimBlocks.h"
#include "SimItems.h"
#include "Simulator.h"

namespace vksim {

constexpr std::uint16_t kItemSystemState = 0x0201;
constexpr std::uint16_t kItemTableBlock2 = 0x6100;
constexpr std::uint32_t kStateRun = 0x00000100;

// A standard setup section ("STUP") made of the smallest valid records, with the mode's
// function and protocol bytes.
Bytes StandardSetupImage(std::uint8_t function = 0, std::uint8_t protocol = 0);
// An exchangeable-board setup section: the header, the body size word and one element per size
// (each element starts with its size word and is filled with its index + 1 after it).
Bytes ElementSetupImage(const std::vector<std::uint32_t>& elementSizes, const char (&id)[5] = "STUP");
// A section of `size` bytes in all: identifier, body size, then a byte pattern.
Bytes SectionImage(const char (&id)[5], std::uint32_t size, unsigned seed);

class SimStore {
public:
    // Installs the item and block handlers with the stored blocks above: the standard setup,
    // a standard table set ("STB1", 32848 bytes; the extended set is refused), a program set
    // ("SPG1", 32800 bytes), a capture description ("DINF", 1428 bytes), a small monitor data
    // body and BERT history.
    // Stop the simulator before destroying the store.
    explicit SimStore(Simulator& sim);
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    SimItems& Items() { return items_; }
    SimBlocks& Blocks() { return blocks_; }

    std::uint32_t SystemState() const;
    // Sets the state word and notifies the PC.
    void SetSystemState(std::uint32_t state);
    // When false, run requests are accepted but the analyzer never reports running.
    void SetRunReported(bool on);
    // Called on the simulator thread after a run or stop request changed the state (true for
    // run), for what the analyzer does while it runs, such as streaming monitor data.
    void OnRunChanged(std::function<void(bool run)> fn);

private:
    Simulator& sim_;
    SimItems items_;
    SimBlocks blocks_;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vksim

#endif
