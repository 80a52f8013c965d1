#include "SimStore.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace vksim {

namespace {

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes Record(std::uint32_t size)
{
    Bytes b(size, 0);
    Put32(b, 0, size);
    return b;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

Bytes State4(std::uint32_t v)
{
    Bytes b;
    Put32(b, 0, v);
    return b;
}

Bytes Header(const char (&id)[5], std::uint32_t bodySize)
{
    Bytes b(id, id + 4);
    Put32(b, 4, bodySize);
    return b;
}

}  // namespace

Bytes StandardSetupImage(std::uint8_t function, std::uint8_t protocol)
{
    Bytes body(4, 0);
    Bytes mode = Record(8);
    mode[4] = function;
    mode[5] = protocol;
    Append(body, mode);
    // Configuration: a counted container holding one asynchronous record (9600 bit/s both ways,
    // 8 data bits, no parity, one stop bit as the analyzer stores them).
    Bytes async = Record(52);
    Put32(async, 4, 96000);
    Put32(async, 8, 96000);
    async[13] = 3;
    async[19] = 5;
    async[26] = 2;
    async[30] = 2;
    Bytes config = Record(8);
    config[7] = 10;
    Append(config, async);
    Put32(config, 0, static_cast<std::uint32_t>(config.size()));
    Append(body, config);
    Bytes counted = Record(8);  // function options: no entries
    Append(body, counted);
    Append(body, Record(8));  // triggers: none
    Append(body, Record(4));  // interface
    Append(body, counted);    // interface options: none
    for (int i = 0; i < 5; ++i)
        Append(body, Record(4));  // capture, record control, display, find, table edit
    Append(body, Record(20));     // file save
    for (int i = 0; i < 3; ++i)
        Append(body, Record(4));  // misc, digital and analog waveform monitor
    Put32(body, 0, static_cast<std::uint32_t>(body.size()));
    Bytes section = Header("STUP", static_cast<std::uint32_t>(body.size()));
    Append(section, body);
    return section;
}

Bytes ElementSetupImage(const std::vector<std::uint32_t>& elementSizes, const char (&id)[5])
{
    Bytes body(4, 0);
    for (std::size_t i = 0; i < elementSizes.size(); ++i) {
        Bytes e(elementSizes[i], static_cast<std::uint8_t>(i + 1));
        Put32(e, 0, elementSizes[i]);
        Append(body, e);
    }
    Put32(body, 0, static_cast<std::uint32_t>(body.size()));
    Bytes section = Header(id, static_cast<std::uint32_t>(body.size()));
    Append(section, body);
    return section;
}

Bytes SectionImage(const char (&id)[5], std::uint32_t size, unsigned seed)
{
    Bytes section = Header(id, size - 8);
    Bytes pattern = BlockPattern(size - 8, seed);
    Append(section, pattern);
    return section;
}

struct SimStore::State {
    std::atomic<bool> runReported{true};
    std::mutex mu;
    std::function<void(bool)> onRun;  // guarded by mu
};

SimStore::SimStore(Simulator& sim) : sim_(sim), items_(sim), blocks_(sim), state_(std::make_shared<State>())
{
    items_.Set(kItemSystemState, State4(0));
    blocks_.Set(kItemSetupBlock, StandardSetupImage());
    blocks_.Set(kItemTableBlock, SectionImage("STB1", 32848, 61));
    blocks_.Refuse(kItemTableBlock2, 2);
    blocks_.Set(kItemProgramBlock, SectionImage("SPG1", 32800, 70));
    blocks_.Set(kItemMonDataHead, SectionImage("DINF", 1428, 81));
    blocks_.Set(kItemMonDataBody, BlockPattern(4000, 82));
    blocks_.Set(kItemBertData, BlockPattern(600, 83));
    std::shared_ptr<State> st = state_;
    SimItems* items = &items_;
    items_.OnSet([st, items](Session& s, std::uint16_t item, const Bytes& value) {
        if (item != kItemRunStop || value.empty())
            return;
        Bytes old = items->Get(kItemSystemState);
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < old.size() && i < 4; ++i)
            state |= static_cast<std::uint32_t>(old[i]) << (8 * i);
        const bool run = value[0] != 0;
        if (run && !st->runReported)
            return;
        state = run ? (state | kStateRun) : (state & ~kStateRun);
        items->Set(kItemSystemState, State4(state));
        Bytes note{0x00, static_cast<std::uint8_t>(kItemSystemState & 0xFF),
                   static_cast<std::uint8_t>(kItemSystemState >> 8)};
        Append(note, State4(state));
        s.SendControl(0x32, note);
        std::function<void(bool)> onRun;
        {
            std::lock_guard<std::mutex> g(st->mu);
            onRun = st->onRun;
        }
        if (onRun)
            onRun(run);
    });
}

SimStore::~SimStore() { items_.OnSet(nullptr); }

std::uint32_t SimStore::SystemState() const
{
    Bytes v = items_.Get(kItemSystemState);
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < v.size() && i < 4; ++i)
        state |= static_cast<std::uint32_t>(v[i]) << (8 * i);
    return state;
}

void SimStore::SetSystemState(std::uint32_t state)
{
    items_.Set(kItemSystemState, State4(state));
    Notify(sim_, kItemSystemState, State4(state));
}

void SimStore::SetRunReported(bool on) { state_->runReported = on; }

void SimStore::OnRunChanged(std::function<void(bool run)> fn)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->onRun = std::move(fn);
}

}  // namespace vksim
