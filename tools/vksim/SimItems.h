// The analyzer's addressable values for the simulator: asked for with '4' and set with '5',
// refused by reason on request, or answered with hand-made bytes to test odd answers; and
// notifications pushed to the PC on demand.
#ifndef VKSIM_SIMITEMS_H
#define VKSIM_SIMITEMS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Simulator.h"

namespace vksim {

// Item codes the store knows from the start (values the analyzer always has).
constexpr std::uint16_t kItemRealTimeClock = 0x0F01;
constexpr std::uint16_t kItemGmt = 0x0F02;
constexpr std::uint16_t kItemLastResult = 0x0203;
constexpr std::uint16_t kItemInterface = 0x0C23;
constexpr std::uint16_t kItemRunStop = 0x0C21;

class SimItems {
public:
    // Installs the '4' and '5' handlers. A '4' request with more than one item is the model
    // request and gets the model answer as before.
    explicit SimItems(Simulator& sim);

    void Set(std::uint16_t item, Bytes value);
    Bytes Get(std::uint16_t item) const;
    // Requests for the item are refused with the reason (0 clears it).
    void Refuse(std::uint16_t item, std::uint16_t reason);
    // The accepted answer carries exactly these bytes after [frame id, operation].
    void AnswerWith(std::uint16_t item, Bytes tail);
    // Called on the simulator thread after every accepted set request, with the new value (for
    // analyzer behaviour that follows a set, such as run and stop).
    using SetObserver = std::function<void(Session&, std::uint16_t, const Bytes&)>;
    void OnSet(SetObserver observer);
    // Set requests received, in order: item and value.
    std::vector<std::pair<std::uint16_t, Bytes>> Sets() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A notification frame (type 0x32): [0, item, value].
void Notify(Simulator& sim, std::uint16_t item, const Bytes& value);

}  // namespace vksim

#endif
