/*
 * Keeps a store of item values and answers the simulator's '4' (read) and '5' (set) requests from
 * it. Both handlers look first for a refusal, then for a hand-made answer, and only then use the
 * stored value. The store is shared between the handlers and the SimItems object, with one mutex
 * guarding it, so values can be changed while the simulator runs. Requests for several items
 * bypass the store and are answered from the model list.
 */
#include "SimItems.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vksim {

// Held by shared_ptr from SimItems and from both handlers. Once the handlers are installed, every
// access to a field takes mu.
struct SimItems::State {
    mutable std::mutex mu;
    std::map<std::uint16_t, Bytes> values;
    std::map<std::uint16_t, std::uint16_t> refusals;
    std::map<std::uint16_t, Bytes> answers;
    std::vector<std::pair<std::uint16_t, Bytes>> sets;
    SimItems::SetObserver observer;
};

namespace {

// Low byte first: 01 0F reads as 0x0F01. The caller must make sure that at + 1 is inside p.
std::uint16_t ItemAt(const Bytes& p, std::size_t at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); }

// Layout is item (low byte first), one length byte, value. The length has a single byte, so a
// longer value is cut to 255 bytes to keep the two in agreement.
Bytes Record(std::uint16_t item, const Bytes& value)
{
    const std::size_t n = std::min<std::size_t>(value.size(), 255);
    Bytes b{static_cast<std::uint8_t>(item), static_cast<std::uint8_t>(item >> 8), static_cast<std::uint8_t>(n)};
    b.insert(b.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
    return b;
}

// Item codes start at payload offset 2, and an odd last byte is ignored. With no codes the whole
// list is sent; otherwise matches go out in list order, not request order, and unknown codes are
// left out without a refusal.
void ModelAnswer(Session& s, const RecordedFrame& f)
{
    std::vector<ModelItem> items = s.Options().modelItems;
    if (items.empty())
        items = DefaultModelItems();
    std::vector<std::uint16_t> wanted;
    for (std::size_t i = 2; i + 1 < f.payload.size(); i += 2)
        wanted.push_back(ItemAt(f.payload, i));
    Bytes out;
    for (const ModelItem& it : items) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), it.code) == wanted.end())
            continue;
        Bytes r = Record(it.code, it.value);
        out.insert(out.end(), r.begin(), r.end());
    }
    s.Accept(f, out);
}

}  // namespace

SimItems::SimItems(Simulator& sim) : state_(std::make_shared<State>())
{
    state_->values[kItemRealTimeClock] = {0x57, 0x09, 0x07, 0x0E, 0x05, 0x03, 0xE8, 0x07};
    state_->values[kItemGmt] = {0x00, 0x2E, 0x94, 0x65, 0, 0, 0, 0, 0x15, 0xCD, 0x5B, 0x07};
    state_->values[kItemLastResult] = {0, 0, 0, 0, 0, 0, 0, 0};
    state_->values[kItemInterface] = {0x01, 0x02, 0x03, 0x04};
    state_->values[kItemRunStop] = {0x00};
    // The handlers capture this pointer rather than the SimItems object, so the state stays valid
    // for them even after that object is destroyed.
    std::shared_ptr<State> st = state_;
    sim.SetRequestHandler('4', [st](Session& s, const RecordedFrame& f) {
        // Four bytes are frame id, operation and exactly one item code. Any other size counts as a
        // model request.
        if (f.payload.size() != 4) {
            ModelAnswer(s, f);
            return;
        }
        const std::uint16_t item = ItemAt(f.payload, 2);
        std::lock_guard<std::mutex> g(st->mu);
        auto refused = st->refusals.find(item);
        if (refused != st->refusals.end()) {
            s.Reject(f, refused->second);
            return;
        }
        auto raw = st->answers.find(item);
        if (raw != st->answers.end()) {
            s.Accept(f, raw->second);
            return;
        }
        auto v = st->values.find(item);
        if (v == st->values.end()) {
            s.Reject(f, 2);
            return;
        }
        s.Accept(f, Record(item, v->second));
    });
    sim.SetRequestHandler('5', [st](Session& s, const RecordedFrame& f) {
        // Five bytes are the least a set needs: frame id, operation, two for the item, one for the
        // length.
        if (f.payload.size() < 5) {
            s.Reject(f, 4);
            return;
        }
        const std::uint16_t item = ItemAt(f.payload, 2);
        // The declared length is limited to what arrived: with 8 payload bytes and a length byte
        // of 10, n is min(10, 3) = 3.
        const std::size_t n = std::min<std::size_t>(f.payload[4], f.payload.size() - 5);
        Bytes value(f.payload.begin() + 5, f.payload.begin() + 5 + static_cast<std::ptrdiff_t>(n));
        SimItems::SetObserver observer;
        {
            std::lock_guard<std::mutex> g(st->mu);
            // Recorded before the refusal check, so Sets() also lists the requests that were
            // refused.
            st->sets.emplace_back(item, value);
            auto refused = st->refusals.find(item);
            if (refused != st->refusals.end()) {
                s.Reject(f, refused->second);
                return;
            }
            // A hand-made answer ends the request here: the stored value stays as it was and the
            // observer isn't called.
            auto raw = st->answers.find(item);
            if (raw != st->answers.end()) {
                s.Accept(f, raw->second);
                return;
            }
            st->values[item] = value;
            // Copied under the lock but called after its release, so an observer can call Set or
            // Get; doing that with mu held would deadlock.
            observer = st->observer;
        }
        // What follows from the set happens before the acknowledge, as on the analyzer.
        if (observer)
            observer(s, item, value);
        s.Accept(f, Record(item, value));
    });
}

void SimItems::Set(std::uint16_t item, Bytes value)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->values[item] = std::move(value);
}

// An unknown item and an item with an empty value both give empty bytes.
Bytes SimItems::Get(std::uint16_t item) const
{
    std::lock_guard<std::mutex> g(state_->mu);
    auto it = state_->values.find(item);
    return it != state_->values.end() ? it->second : Bytes{};
}

void SimItems::Refuse(std::uint16_t item, std::uint16_t reason)
{
    std::lock_guard<std::mutex> g(state_->mu);
    if (reason == 0)
        state_->refusals.erase(item);
    else
        state_->refusals[item] = reason;
}

void SimItems::AnswerWith(std::uint16_t item, Bytes tail)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->answers[item] = std::move(tail);
}

void SimItems::OnSet(SetObserver observer)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->observer = std::move(observer);
}

std::vector<std::pair<std::uint16_t, Bytes>> SimItems::Sets() const
{
    std::lock_guard<std::mutex> g(state_->mu);
    return state_->sets;
}

// Unlike Record, there is no length byte: item 0x0C21 with value 01 is sent as 00 21 0C 01.
void Notify(Simulator& sim, std::uint16_t item, const Bytes& value)
{
    Bytes p{0x00, static_cast<std::uint8_t>(item), static_cast<std::uint8_t>(item >> 8)};
    p.insert(p.end(), value.begin(), value.end());
    sim.SendControl(0x32, std::move(p));
}

}  // namespace vksim
