// The simple API connected to the in-process simulator over loopback, as an analyzer of a
// chosen model and option board, with hand-built setup images and a count of what went on
// the wire. Every wait is bounded.
#ifndef SIMPLE_SETUP_HARNESS_H
#define SIMPLE_SETUP_HARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VKDef.h"
#include "VKPC.h"
#include "simple/CVKRemote.h"
#include "support/ByteImage.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimIdentity.h"
#include "vksim/SimItems.h"
#include "vksim/Simulator.h"

namespace simple_setup_it {

using vksim::Bytes;
using vktest::ByteImage;
using Millis = std::chrono::milliseconds;

constexpr std::uint16_t kSetup = 0x2000;
constexpr std::uint16_t kTable = 0x6000;
constexpr std::uint16_t kTable2 = 0x6100;
constexpr std::uint16_t kProgram = 0x7000;
constexpr std::uint16_t kMonHead = 0x8100;
constexpr std::uint16_t kSystemState = 0x0201;

// Standard section offsets as the later layout revision has them, mapped to this build's. The
// 32-bit library's earlier revision has a trigger set 552 bytes shorter (4 triggers, 2 timers, 2
// counters), which moves everything behind it (the trigger set ends at 2088 in the later one);
// its section is 1916 bytes instead of 5000.
constexpr std::size_t StdAt(std::size_t off) { return VKPC_LEGACY_LAYOUT && off >= 2088 ? off - 552 : off; }
constexpr std::size_t kStdSection = VKPC_LEGACY_LAYOUT ? 1916 : 5000;

inline Bytes Le(std::uint32_t v, std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

inline std::uint32_t GetLe(const Bytes& b, std::size_t at, int n = 4)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}

// The model answer of an analyzer with the given model and board identifiers.
inline std::vector<vksim::ModelItem> ModelItems(DWORD dwModel, DWORD dwExboard)
{
    const char* name = "VK-SIM";
    return {
        {0x0001, Le(dwModel, 4)},    {0x0002, Bytes(name, name + 6)},
        {0x0280, Le(dwExboard, 4)},  {0x0281, Bytes()},
        {0x0003, Le(0x0200, 2)},     {0x0004, Bytes{'2', '.', '0', '0'}},
        {0x0005, Le(0x003B870F, 4)}, {0x0006, Le(0x00000107, 4)},
        {0x0007, Le(0, 4)},          {0x0008, Le(0, 4)},
        {0x0022, Le(115, 2)},
    };
}

// ---- Setup images written from the stored layouts ------------------------------------------

// A standard setup section whose elements carry only their sizes (and the mode): the reader
// fills in the model's defaults, so the setup sent back is the model's whole default setup.
inline Bytes MinimalStdSetup(int function = 0, int protocol = 0, const char (&id)[5] = "STUP")
{
    // Element sizes in order: mode, configurations (counted, none stored), function options
    // (counted), trigger set, interface, interface options (counted), capture buffer,
    // recording, display, find, table edit, file save, misc, digital and analog waveform.
    const std::uint32_t sizes[] = {8, 8, 8, 8, 4, 8, 4, 4, 4, 4, 4, 20, 4, 4, 4};
    const bool counted[] = {false, true,  true,  false, false, true,  false, false,
                            false, false, false, false, false, false, false};
    ByteImage b;
    b.Id(0, id);
    std::size_t at = 12;
    for (std::size_t e = 0; e < 15; ++e) {
        b.U32(at, sizes[e]);
        if (counted[e])
            b.U8(at + 7, e == 1 ? 10 : 0);
        at += sizes[e];
    }
    b.U8(16, static_cast<uint32_t>(function)).U8(17, static_cast<uint32_t>(protocol));
    b.U32(4, static_cast<uint32_t>(at - 8)).U32(8, static_cast<uint32_t>(at - 8));
    return b.vector();
}

// A LAN-board setup section that holds only its mode (protocol LAN 12 for XB7, GBLAN 16 for
// XB7G, LANE 20 for XB7E): the board's reader fills in its defaults.
inline Bytes ModeOnlyLanSetup(int protocol)
{
    ByteImage b;
    b.Id(0, "STUP").U32(4, 12).U32(8, 12).U32(12, 8).U8(16, 0).U8(17, static_cast<uint32_t>(protocol));
    b.resize(20);
    return b.vector();
}

// An exchangeable-board setup: header, body size, then elements of the given sizes, each
// its size word followed by a pattern that differs per element.
inline Bytes ElementSetup(const std::vector<std::uint32_t>& sizes, std::uint32_t bodySize)
{
    ByteImage b;
    b.Id(0, "STUP").U32(4, bodySize).U32(8, bodySize);
    std::size_t at = 12;
    for (std::size_t e = 0; e < sizes.size(); ++e) {
        b.U32(at, sizes[e]);
        for (std::uint32_t i = 4; i < sizes[e]; ++i)
            b.U8(at + i, static_cast<uint32_t>((e * 37 + i * 11) & 0xFF));
        at += sizes[e];
    }
    return b.vector();
}

inline std::vector<std::uint32_t> ElementSizes(DWORD dwExboard)
{
    switch (dwExboard) {
    case VK_EXBOARD_XB8G:
        return {8, 636, 144, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};
    case VK_EXBOARD_XB9XE:
        return {8, 636, 108, 416, 4, 20, 20, 12, 4, 192, 4, 4, 48};
    case VK_EXBOARD_XB9R:
        return {8, 316, 636, 1116, 32, 60, 20, 16, 2804, 168, 4, 4, 48, 36, 20};
    case VK_EXBOARD_XB5T:
        return {8, 636, 140, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};
    case VK_EXBOARD_XB6F:
        return {8, 636, 108, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};
    default:
        return {};
    }
}

inline std::uint32_t BodySize(DWORD dwExboard)
{
    std::uint32_t n = 4;
    for (std::uint32_t s : ElementSizes(dwExboard))
        n += s;
    return n;
}

// ---- The connected analyzer ----------------------------------------------------------------

class Analyzer {
public:
    Analyzer(DWORD dwModel, DWORD dwExboard) : sim_(vksim::V2Options(ModelItems(dwModel, dwExboard)))
    {
        blocks_ = std::make_unique<vksim::SimBlocks>(sim_);
        items_ = std::make_unique<vksim::SimItems>(sim_);
        items_->Set(kSystemState, Le(0, 4));
        // No screen unless a test serves one; the table sets are what each test serves.
        blocks_->Refuse(0xF002, 2);
        blocks_->Set(0xF000, Bytes(4, 0));
        blocks_->Refuse(kTable2, 2);
    }
    ~Analyzer()
    {
        if (connected_)
            VKDisconnect();
        sim_.Stop();
    }

    bool Connect()
    {
        if (!sim_.Start(0))
            return false;
        std::string target = "127.0.0.1:" + std::to_string(sim_.Port());
        std::vector<char> text(target.begin(), target.end());
        text.push_back('\0');
        connected_ = VKConnect(text.data()) == 1;
        return connected_;
    }

    vksim::SimBlocks& Blocks() { return *blocks_; }
    vksim::SimItems& Items() { return *items_; }
    vksim::Simulator& Sim() { return sim_; }

    // Block requests ('6' get, '7' set) for the item since the last Clear.
    int Requests(char op, std::uint16_t item) const
    {
        int n = 0;
        for (const vksim::RecordedFrame& f : sim_.Frames()) {
            if (f.payload.size() >= 4 && f.Operation() == op && (f.payload[2] | f.payload[3] << 8) == item)
                ++n;
        }
        return n;
    }
    int Gets(std::uint16_t item) const { return Requests('6', item); }
    int Sets(std::uint16_t item) const { return Requests('7', item); }
    void Clear() { sim_.ClearRecord(); }

    // Serves the setup image and remembers it as the one to compare against.
    void ServeSetup(const Bytes& setup) { blocks_->Set(kSetup, setup); }
    // What the last SETBLOCK of the setup delivered; the next GETBLOCK serves it too. The
    // library heads what it sends with the whole section's size, while the analyzer answers
    // with the body's size, as it does for every stored section.
    Bytes TakeSentSetup()
    {
        Bytes b = blocks_->Received(kSetup);
        blocks_->Set(kSetup, AsStored(b));
        return b;
    }
    static Bytes AsStored(Bytes b)
    {
        if (b.size() >= 8 && GetLe(b, 4) == b.size()) {
            const Bytes body = Le(static_cast<std::uint32_t>(b.size() - 8), 4);
            std::copy(body.begin(), body.end(), b.begin() + 4);
        }
        return b;
    }

private:
    vksim::Simulator sim_;
    std::unique_ptr<vksim::SimBlocks> blocks_;
    std::unique_ptr<vksim::SimItems> items_;
    bool connected_ = false;
};

// The byte offsets at which two images differ.
inline std::vector<std::size_t> Differences(const Bytes& a, const Bytes& b)
{
    std::vector<std::size_t> d;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            d.push_back(i);
    }
    return d;
}

}  // namespace simple_setup_it

#endif
