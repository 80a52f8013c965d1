/*
 * Plays the analyzer's side of block transfers for a Simulator. The constructor installs handlers
 * that answer download and upload requests from a State they share with this object. Fixed blocks
 * are sent whole from within the request handler; generated blocks are handed as a Job to the
 * streamer thread, which computes and sends them piece by piece within a window and a rate.
 * Uploads are stored, or compared with the generated contents, and acknowledged frame by frame.
 * Faults, refusals and totals can be set between transfers to exercise the reader.
 */
#include "SimBlocks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace vksim {

// Held through a shared_ptr by SimBlocks and by each handler that needs it, so a handler that runs
// after SimBlocks is gone still finds it. mu guards the members except the three atomics at the
// end, which Consumed reads without it.
struct SimBlocks::State {
    mutable std::mutex mu;
    // What a download serves, by item. An item is in blocks or in generated, not in both: Set and
    // SetGenerated each remove it from the other.
    std::map<std::uint16_t, Bytes> blocks;
    // What uploads have delivered, by item.
    std::map<std::uint16_t, Bytes> received;
    // The reason given for each refused item; it applies to downloads and uploads alike.
    std::map<std::uint16_t, std::uint16_t> refusals;
    bool announceTotal = true;
    bool storeUploads = false;
    BlockFault fault;
    // Download frames kept back by a Stall fault, in order, until Resume sends them.
    std::vector<Bytes> held;
    std::size_t framesSent = 0;
    std::map<std::uint8_t, std::size_t> uploadFrames;  // per frame id

    // Describes a block by size and seed alone, so that a very large one takes no memory.
    struct Generated {
        std::size_t size = 0;
        unsigned seed = 0;
    };
    std::map<std::uint16_t, Generated> generated;
    std::map<std::uint16_t, UploadCheck> checks;

    // The streamed download, served by the streamer thread; guarded by mu.
    struct Job {
        bool active = false;
        std::uint8_t id = 0;
        std::uint16_t item = 0;
        Generated block;
        // Goes up with each request, so the streamer can tell a new job from the one it is serving
        // even when id and item are equal.
        std::uint64_t serial = 0;
    };
    Job job;
    bool stopping = false;
    // Bytes the stream may run ahead of the reader; 0 sets no limit.
    std::size_t window = 0;
    // Bytes per second; 0 sends without pacing.
    std::size_t rate = 0;
    std::condition_variable cv;
    std::atomic<std::size_t> consumed{0};
    std::atomic<bool> waiting{false};
    // The position Consumed has to reach before it wakes the streamer; meaningful while waiting is
    // set.
    std::atomic<std::size_t> resumeAt{0};
};

namespace {

// Writes v low byte first; b must already hold four bytes from at.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Scrambles a word without keeping any state, so each word of a generated block can be computed
// without those before it.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// How long a stream held back by its window waits for the reader to advance before it is given up.
constexpr auto kStreamStall = std::chrono::seconds(5);

}  // namespace

// Fills dst with the part of a generated block that starts at offset. The byte at position p is
// byte p % 8 of Mix(key ^ p / 8), so it does not depend on how the block is cut: a sender and a
// checker using different pieces get the same bytes. For offset 13 and n = 20, the first loop
// writes 13 to 15, the word loop 16 to 31, and the last loop byte 32.
void GeneratedBytes(unsigned seed, std::size_t offset, std::uint8_t* dst, std::size_t n)
{
    const std::uint64_t key = Mix(seed);
    std::size_t i = 0;
    // Whole words where the block offset is word-aligned: the bytes of a word are its value
    // low byte first, so on a little-endian host a word is stored as it is.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (i < n && (offset + i) % 8 != 0) {
        const std::size_t pos = offset + i;
        dst[i++] = static_cast<std::uint8_t>(Mix(key ^ static_cast<std::uint64_t>(pos / 8)) >> (8 * (pos % 8)));
    }
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t v = Mix(key ^ static_cast<std::uint64_t>((offset + i) / 8));
        std::memcpy(dst + i, &v, sizeof v);
    }
#endif
    // Finishes the tail, or does the whole job on other hosts, taking from each word the bytes
    // that remain in it: from offset 13, lane 5 gives at most three.
    while (i < n) {
        const std::size_t pos = offset + i;
        const std::size_t lane = pos % 8;
        const std::uint64_t v = Mix(key ^ static_cast<std::uint64_t>(pos / 8));
        const std::size_t take = std::min<std::size_t>(8 - lane, n - i);
        for (std::size_t k = 0; k < take; ++k)
            dst[i + k] = static_cast<std::uint8_t>(v >> (8 * (lane + k)));
        i += take;
    }
}

Bytes GeneratedBlock(std::size_t n, unsigned seed)
{
    Bytes b(n);
    GeneratedBytes(seed, 0, b.data(), n);
    return b;
}

// A running generator in which each byte depends on those before it, so unlike GeneratedBytes it
// cannot start in the middle. The unsigned arithmetic wraps, and equal seeds give equal blocks.
Bytes BlockPattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// Fills in default blocks and installs the handlers. sim must outlive this object, because the
// streamer sends through it until the destructor has joined the thread.
SimBlocks::SimBlocks(Simulator& sim) : sim_(sim), state_(std::make_shared<State>())
{
    const std::uint16_t items[] = {kItemSetupBlock,  kItemTableBlock,  kItemProgramBlock,
                                   kItemMonDataHead, kItemMonDataBody, kItemBertData};
    unsigned seed = 1;
    for (std::uint16_t item : items) {
        // Sizes and contents differ from item to item: seed 1 gives 400 bytes, seed 6 gives 900.
        state_->blocks[item] = BlockPattern(300 + 100 * seed, seed);
        ++seed;
    }
    std::shared_ptr<State> st = state_;
    Simulator* psim = &sim;

    // Download request: byte 0 is the transfer id, bytes 2 and 3 are the item, low byte first. A
    // refusal is looked up first, then a generated block, then a fixed one.
    sim.SetRequestHandler('6', [st, psim](Session& s, const RecordedFrame& f) {
        if (f.payload.size() < 4) {
            s.Reject(f, 4);
            return;
        }
        const std::uint8_t id = f.payload[0];
        const std::uint16_t item = static_cast<std::uint16_t>(f.payload[2] | (f.payload[3] << 8));
        std::unique_lock<std::mutex> g(st->mu);
        auto refused = st->refusals.find(item);
        if (refused != st->refusals.end()) {
            s.Reject(f, refused->second);
            return;
        }
        auto gen = st->generated.find(item);
        if (gen != st->generated.end()) {
            if (st->stopping) {
                s.Reject(f, 2);
                return;
            }
            // The answer repeats the item; with a total announced, four zero bytes and the block's
            // size follow, ten bytes in all.
            Bytes answer{f.payload[2], f.payload[3]};
            if (st->announceTotal) {
                answer.resize(10);
                Put32(answer, 2, 0);
                Put32(answer, 6, static_cast<std::uint32_t>(gen->second.size));
            }
            s.Accept(f, answer);
            // Frames the streamer posts run on the simulator thread after this handler, so they
            // follow the accepted answer in sequence.
            st->job = State::Job{true, id, item, gen->second, st->job.serial + 1};
            // The reader's positions start from zero again with the new block.
            st->consumed = 0;
            st->cv.notify_all();
            return;
        }
        auto it = st->blocks.find(item);
        if (it == st->blocks.end()) {
            s.Reject(f, 2);
            return;
        }
        const Bytes& block = it->second;
        Bytes answer{f.payload[2], f.payload[3]};
        if (st->announceTotal) {
            answer.resize(10);
            Put32(answer, 2, 0);
            Put32(answer, 6, static_cast<std::uint32_t>(block.size()));
        }
        s.Accept(f, answer);
        // Frames held back from an earlier download must not be released into this one.
        st->held.clear();
        const BlockFault fault = st->fault;
        std::size_t index = 0;
        std::size_t at = 0;
        // The test stands at the end so that an empty block still sends one frame, flagged as
        // last. A block of exactly two portions gives two frames, the second flagged, with no
        // empty one after it.
        do {
            const std::size_t n = std::min(kBlockPortion, block.size() - at);
            std::uint8_t flags = at + n == block.size() ? 0x01 : 0x00;
            std::uint32_t position = static_cast<std::uint32_t>(at);
            bool last = flags != 0;
            // Frames count from 0, so atFrame 0 affects the first one.
            if (index == fault.atFrame) {
                // Only the announced position is wrong; the frame still carries the right bytes.
                if (fault.kind == BlockFault::WrongPosition)
                    position += 10;
                if (fault.kind == BlockFault::CancelFlag) {
                    flags = 0x80;
                    last = true;
                }
                if (fault.kind == BlockFault::Close) {
                    // mu is released so that it is not held while the connection closes. This
                    // frame is not sent, but those before it were.
                    g.unlock();
                    psim->CloseConnection();
                    return;
                }
            }
            Bytes frame{id, flags, f.payload[2], f.payload[3], 0, 0, 0, 0};
            Put32(frame, 4, position);
            frame.insert(frame.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                         block.begin() + static_cast<std::ptrdiff_t>(at + n));
            // From this frame on the rest is built but kept back, so Resume can finish the
            // transfer without the block.
            if (fault.kind == BlockFault::Stall && index >= fault.atFrame) {
                st->held.push_back(std::move(frame));
            } else {
                s.SendData(0x44, frame);
                ++st->framesSent;
            }
            at += n;
            ++index;
            if (last)
                break;
        } while (true);
    });

    // Upload request: clears what an earlier upload of the item left, so the result shows the new
    // one alone.
    sim.SetRequestHandler('7', [st](Session& s, const RecordedFrame& f) {
        if (f.payload.size() < 4) {
            s.Reject(f, 4);
            return;
        }
        const std::uint16_t item = static_cast<std::uint16_t>(f.payload[2] | (f.payload[3] << 8));
        std::lock_guard<std::mutex> g(st->mu);
        auto refused = st->refusals.find(item);
        if (refused != st->refusals.end()) {
            s.Reject(f, refused->second);
            return;
        }
        if (st->generated.count(item))
            st->checks[item] = UploadCheck{};
        else
            st->received[item].clear();
        // Frames are counted per transfer id, so a fault's atFrame counts from the start of this
        // upload.
        st->uploadFrames[f.payload[0]] = 0;
        s.Accept(f, {f.payload[2], f.payload[3]});
    });

    // Upload data: an 8-byte head with id, flags, item and position, then the bytes. Flag 0x01
    // marks the last frame. A frame shorter than the head is dropped without an acknowledge.
    sim.SetDataHandler(0x44, [st](Session& s, const RecordedFrame& f) {
        if (f.payload.size() < 8)
            return;
        const std::uint8_t id = f.payload[0];
        const std::uint8_t flags = f.payload[1];
        const std::uint16_t item = static_cast<std::uint16_t>(f.payload[2] | (f.payload[3] << 8));
        const std::size_t position = Get32(f.payload, 4);
        const std::size_t n = f.payload.size() - 8;
        std::lock_guard<std::mutex> g(st->mu);
        auto gen = st->generated.find(item);
        if (gen != st->generated.end()) {
            UploadCheck& check = st->checks[item];
            std::uint8_t want[kBlockPortion];
            // The size is tested first because want holds one portion. The position has to follow
            // on from the bytes counted so far, so gaps, repeats and swapped frames show up as
            // mismatches.
            bool same = n <= kBlockPortion && position == check.bytes && position + n <= gen->second.size;
            if (same) {
                GeneratedBytes(gen->second.seed, position, want, n);
                same = n == 0 || std::memcmp(want, f.payload.data() + 8, n) == 0;
            }
            if (!same)
                ++check.mismatched;
            // Advances by what arrived even after a mismatch. If 100-byte frames come at 0, 200
            // and 300, the count is 100 at the second and 200 at the third, so both are counted as
            // mismatched.
            check.bytes += n;
            if (flags & 0x01)
                check.last = true;
        } else {
            Bytes& into = st->received[item];
            // Grows to fit the frame; a stretch not yet received is filled with zeros until its
            // frame comes.
            if (position + n > into.size())
                into.resize(position + n);
            std::copy(f.payload.begin() + 8, f.payload.end(), into.begin() + static_cast<std::ptrdiff_t>(position));
            if ((flags & 0x01) && st->storeUploads) {
                // Kept as the analyzer stores a section: headed with its body's size.
                Bytes stored = into;
                // Only a block whose size field equals its whole length is rewritten: 108 bytes
                // with 108 in that field are stored with 100. received keeps the bytes as they
                // came.
                if (stored.size() >= 8 && Get32(stored, 4) == stored.size())
                    Put32(stored, 4, static_cast<std::uint32_t>(stored.size() - 8));
                st->blocks[item] = std::move(stored);
            }
        }
        const std::size_t index = st->uploadFrames[id]++;
        // Passes the sender's last flag (0x01) and cancel flag (0x80) back.
        std::uint8_t ack = flags & 0x81;
        if (st->fault.kind == BlockFault::CancelFlag && index == st->fault.atFrame)
            ack = 0x80;
        // A stalled upload gets no acknowledge, although its data has been stored or checked
        // above.
        if (st->fault.kind == BlockFault::Stall && index >= st->fault.atFrame)
            return;
        s.SendData(0x45, {id, ack, f.payload[2], f.payload[3]});
    });

    // The reader's acknowledge of a streamed download: 0x01 or 0x80 ends the stream.
    sim.SetDataHandler(0x45, [st](Session&, const RecordedFrame& f) {
        // An acknowledge without either flag does not affect the stream, whose pace comes from
        // Consumed.
        if (f.payload.size() < 2 || !(f.payload[1] & 0x81))
            return;
        std::lock_guard<std::mutex> g(st->mu);
        if (st->job.active && st->job.id == f.payload[0]) {
            st->job.active = false;
            st->cv.notify_all();
        }
    });
}

// Stops the stream and waits for its thread. The lock is given up before the join because the
// streamer needs it to see the flag. Later requests for generated items are rejected through
// stopping.
SimBlocks::~SimBlocks()
{
    {
        std::lock_guard<std::mutex> g(state_->mu);
        state_->stopping = true;
        state_->job.active = false;
        state_->cv.notify_all();
    }
    if (streamer_.joinable())
        streamer_.join();
}

// Body of the streamer thread: waits for a job and sends its block frame by frame. mu is held
// while the job and the window are looked at, and released while a frame is paced, computed and
// sent, so the handlers can replace or end the job in between.
void SimBlocks::Stream()
{
    State& st = *state_;
    std::unique_lock<std::mutex> g(st.mu);
    while (!st.stopping) {
        if (!st.job.active) {
            st.cv.wait_for(g, std::chrono::milliseconds(200));
            continue;
        }
        // Works on a copy, since a new request may overwrite st.job while the lock is free.
        const State::Job job = st.job;
        // False once the job was stopped, acknowledged as ended or replaced; tested again after
        // each stretch without the lock.
        const auto current = [&] { return !st.stopping && st.job.active && st.job.serial == job.serial; };
        std::size_t at = 0;
        unsigned sinceSync = 0;
        std::size_t seen = st.consumed;
        auto lastProgress = std::chrono::steady_clock::now();
        const auto started = lastProgress;
        while (current()) {
            if (st.window > 0 && at > st.consumed.load() + st.window) {
                // Wait until half the window has drained, so the reader wakes the stream once per
                // half window rather than once per frame.
                st.resumeAt = at - st.window / 2;
                st.waiting = true;
                while (current() && st.consumed.load() < st.resumeAt.load()) {
                    st.cv.wait_for(g, std::chrono::milliseconds(50));
                    const auto now = std::chrono::steady_clock::now();
                    if (st.consumed.load() != seen) {
                        seen = st.consumed;
                        lastProgress = now;
                    } else if (now - lastProgress > kStreamStall) {
                        st.job.active = false;  // the reader is gone
                    }
                }
            }
            st.waiting = false;
            if (!current())
                break;
            const std::size_t window = st.window;
            const std::size_t rate = st.rate;
            g.unlock();
            // The due time is counted from the stream's start, so one late frame does not delay
            // the rest: at 1000000 bytes a second, the frame at 500000 is due after 500 ms.
            if (rate > 0)
                std::this_thread::sleep_until(started + std::chrono::microseconds(at * 1000000ull / rate));
            const std::size_t n = std::min(kBlockPortion, job.block.size - at);
            // A block of size 0 is last at once and goes out as a single empty frame.
            const bool last = at + n == job.block.size;
            Bytes frame(8 + n);
            frame[0] = job.id;
            frame[1] = last ? 0x01 : 0x00;
            frame[2] = static_cast<std::uint8_t>(job.item & 0xFF);
            frame[3] = static_cast<std::uint8_t>(job.item >> 8);
            Put32(frame, 4, static_cast<std::uint32_t>(at));
            GeneratedBytes(job.block.seed, at, frame.data() + 8, n);
            // Sent without mu, which the handlers on the simulator thread also take.
            sim_.SendData(0x44, std::move(frame));
            at += n;
            // Unpaced, keep at least the queue of posted frames short.
            if (window == 0 && ++sinceSync == 64) {
                sim_.Sync(std::chrono::seconds(2));
                sinceSync = 0;
            }
            g.lock();
            if (last) {
                // A request that came in while the last frame was being sent has put its own job
                // here, which must stay active.
                if (st.job.serial == job.serial)
                    st.job.active = false;
                break;
            }
        }
    }
}

// Makes the item a computed block, replacing a fixed one. The first call starts the streamer
// thread; its loop waits for mu until this function returns.
void SimBlocks::SetGenerated(std::uint16_t item, std::size_t size, unsigned seed)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->generated[item] = State::Generated{size, seed};
    state_->blocks.erase(item);
    if (!streamer_.joinable())
        streamer_ = std::thread([this] { Stream(); });
}

// Takes effect when the next frame is considered. A stream already waiting keeps the resume
// position worked out from the old window.
void SimBlocks::SetStreamWindow(std::size_t window)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->window = window;
    state_->cv.notify_all();
}

// Read anew for each frame. Since pacing counts from the stream's start, a change in mid-stream
// also applies to the bytes already sent.
void SimBlocks::SetStreamRate(std::size_t bytesPerSecond)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->rate = bytesPerSecond;
}

// Reports how far into the block the reader has got, as a position and not as an amount added. The
// lock is taken only when the streamer waits and the position is far enough, which keeps the usual
// call cheap. The position is stored before waiting is read, so either this call sees the streamer
// waiting or the streamer sees the new position.
void SimBlocks::Consumed(std::size_t position)
{
    state_->consumed = position;
    if (state_->waiting && position >= state_->resumeAt) {
        std::lock_guard<std::mutex> g(state_->mu);
        state_->cv.notify_all();
    }
}

// Gives an empty check when no upload of the item to a generated block was requested.
SimBlocks::UploadCheck SimBlocks::Checked(std::uint16_t item) const
{
    std::lock_guard<std::mutex> g(state_->mu);
    auto it = state_->checks.find(item);
    return it != state_->checks.end() ? it->second : UploadCheck{};
}

// Serves the fixed blocks through V1 text commands as well. Refusals, faults and generated blocks
// play no part here: an item made generated is no longer in blocks and is answered with '?'.
void SimBlocks::ServeV1()
{
    struct Command {
        const char* get;
        const char* set;
        std::uint16_t item;
    };
    const Command commands[] = {{"T1", "R1", kItemSetupBlock},
                                {"T2", "R2", kItemTableBlock},
                                {"T5", "R5", kItemProgramBlock},
                                {"T3", "R3", 0x8000}};
    std::shared_ptr<State> st = state_;
    for (const Command& c : commands) {
        const std::uint16_t item = c.item;
        sim_.SetV1CommandHandler(c.get, [st, item](Session& s, const RecordedFrame&) {
            Bytes block;
            {
                std::lock_guard<std::mutex> g(st->mu);
                auto it = st->blocks.find(item);
                if (it == st->blocks.end()) {
                    s.SendV1({'?'});
                    return;
                }
                // Copied so that mu is free while the block is encoded and sent.
                block = it->second;
            }
            Bytes out{'*'};
            // Each stretch of up to 128 bytes is encoded by itself, all between one '*' and one
            // '!': 400 bytes go as 128, 128, 128 and 16.
            for (std::size_t at = 0; at < block.size(); at += 128) {
                const std::size_t n = std::min<std::size_t>(128, block.size() - at);
                Bytes part(block.begin() + static_cast<std::ptrdiff_t>(at),
                           block.begin() + static_cast<std::ptrdiff_t>(at + n));
                Bytes wire = EncodeV1BinaryFromAnalyzer(part);
                out.insert(out.end(), wire.begin(), wire.end());
            }
            out.push_back('!');
            s.SendV1(out);
        });
        // An upload command is answered with '*'; nothing is stored.
        sim_.SetV1CommandHandler(c.set, [](Session& s, const RecordedFrame&) { s.SendV1({'*'}); });
    }
}

// Makes the item a fixed block again and ends its generated form. A stream already running goes
// on, since its job holds its own description.
void SimBlocks::Set(std::uint16_t item, Bytes block)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->generated.erase(item);
    state_->blocks[item] = std::move(block);
}

// A copy of what has arrived so far, which during an upload may be only part of the block; empty
// if nothing was uploaded.
Bytes SimBlocks::Received(std::uint16_t item) const
{
    std::lock_guard<std::mutex> g(state_->mu);
    auto it = state_->received.find(item);
    return it != state_->received.end() ? it->second : Bytes{};
}

// When on, the last frame of an upload makes the block the one that later downloads return;
// generated items are not affected.
void SimBlocks::SetStoreUploads(bool on)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->storeUploads = on;
}

// When off, the accepted answer to a download holds only the item, so the reader learns the size
// from the last frame.
void SimBlocks::SetAnnounceTotal(bool on)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->announceTotal = on;
}

// Stays in force for every later transfer until it is replaced or Resume clears it.
void SimBlocks::SetFault(BlockFault fault)
{
    std::lock_guard<std::mutex> g(state_->mu);
    state_->fault = fault;
}

// Ends a stall: clears the fault and sends the held download frames in their order. Acknowledges
// left out during a stalled upload were not kept and are not sent.
void SimBlocks::Resume()
{
    std::vector<Bytes> held;
    {
        std::lock_guard<std::mutex> g(state_->mu);
        // Taken out under the lock and sent after it, so mu is not held across SendData.
        held.swap(state_->held);
        state_->fault = BlockFault{};
        state_->framesSent += held.size();
    }
    for (Bytes& frame : held)
        sim_.SendData(0x44, std::move(frame));
}

// Reason 0 lifts the refusal; any other value is passed to Reject as it stands.
void SimBlocks::Refuse(std::uint16_t item, std::uint16_t reason)
{
    std::lock_guard<std::mutex> g(state_->mu);
    if (reason == 0)
        state_->refusals.erase(item);
    else
        state_->refusals[item] = reason;
}

// Counts download frames of fixed blocks since construction, held ones only once Resume takes
// them. Streamed frames are not included.
std::size_t SimBlocks::FramesSent() const
{
    std::lock_guard<std::mutex> g(state_->mu);
    return state_->framesSent;
}

}  // namespace vksim
