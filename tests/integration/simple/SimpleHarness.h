// The simple API against the in-process simulator over loopback TCP. The library's one wrapper
// object serves every test in turn; each test connects and leaves it disconnected.
#ifndef SIMPLE_HARNESS_H
#define SIMPLE_HARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VKPC.h"
#include "simple/CVKRemote.h"
#include "vksim/SimIdentity.h"
#include "vksim/SimStore.h"
#include "vksim/Simulator.h"

namespace simple_it {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;
using vksim::Bytes;

inline Bytes Le(std::uint32_t v, std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// The default model answer with another model identifier and board.
inline std::vector<vksim::ModelItem> ModelWith(std::uint32_t model, std::uint32_t board)
{
    std::vector<vksim::ModelItem> items = vksim::KappaModelItems();
    for (vksim::ModelItem& it : items) {
        if (it.code == 0x0001)
            it.value = Le(model, 4);
        if (it.code == 0x0280)
            it.value = Le(board, 4);
    }
    return items;
}

// Polls pred every 10 ms until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& pred, Millis timeout = Millis(3000))
{
    const Clock::time_point end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(Millis(10));
    }
    return true;
}

class SimpleTest : public ::testing::Test {
protected:
    std::unique_ptr<vksim::Simulator> sim;
    std::unique_ptr<vksim::SimStore> store;

    void StartSim(std::vector<vksim::ModelItem> items = {})
    {
        vksim::SimOptions o;
        o.modelItems = std::move(items);
        sim = std::make_unique<vksim::Simulator>(o);
        store = std::make_unique<vksim::SimStore>(*sim);
        ASSERT_TRUE(sim->Start(0));
    }
    void TearDown() override
    {
        VKDisconnect();
        if (sim)
            sim->Stop();
        store.reset();
        sim.reset();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(sim->Port()); }
    int Connect()
    {
        std::string s = Address();
        return VKConnect(s.data());
    }
    static CVKRemote& W() { return *global_this_pointer; }
};

}  // namespace simple_it

#endif
