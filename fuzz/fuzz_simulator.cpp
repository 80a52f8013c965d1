// The simulator's reading of what a PC sends, so that a test that sends it something odd fails
// on its own assertion and never through a simulator crash. The input goes whole to a simulator
// (V2, V1, or V1 that switches, by byte 0) with its item, block and store handlers, over one
// end of a socket pair; the simulator must read all of it and stop cleanly. The codec alone is
// fed too: a decoded body encodes back to a body that decodes to the same frame.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vksim/SimBlocks.h"
#include "vksim/SimCodec.h"
#include "vksim/SimItems.h"
#include "vksim/SimStore.h"
#include "vksim/Simulator.h"

namespace {

void CheckCodec(const uint8_t* data, size_t size)
{
    vksim::V2Splitter splitter;
    std::vector<vksim::V2Splitter::Body> bodies;
    splitter.Feed(data, size, &bodies);
    for (const auto& body : bodies) {
        vksim::V2Frame frame;
        if (vksim::DecodeV2Body(body.bytes.data(), body.bytes.size(), &frame) != vksim::DecodeStatus::Ok)
            continue;
        const vksim::Bytes again = frame.data ? vksim::EncodeV2Data(frame.type, frame.seq, frame.payload)
                                              : vksim::EncodeV2Control(frame.type, frame.payload);
        std::vector<vksim::V2Splitter::Body> round;
        vksim::V2Splitter s2;
        s2.Feed(again.data(), again.size(), &round);
        vksim::V2Frame back;
        if (round.size() != 1 ||
            vksim::DecodeV2Body(round[0].bytes.data(), round[0].bytes.size(), &back) != vksim::DecodeStatus::Ok ||
            back.type != frame.type || back.payload != frame.payload || (frame.data && back.seq != frame.seq))
            std::abort();
    }
    vksim::V1Parser v1;
    vksim::V1Message m;
    for (size_t i = 0; i < size; ++i)
        v1.Feed(data[i], &m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CheckCodec(data + 1, size - 1);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    vksim::SimOptions options;
    options.protocol = data[0] % 3 == 0   ? vksim::Protocol::V2
                       : data[0] % 3 == 1 ? vksim::Protocol::V1
                                          : vksim::Protocol::V1Switchable;
    {
        vksim::Simulator sim(options);
        vksim::SimItems items(sim);
        vksim::SimBlocks blocks(sim);
        vksim::SimStore store(sim);
        if ((data[0] & 4) != 0)
            blocks.ServeV1();
        if (!sim.StartOnDescriptor(fds[0]))
            std::abort();
        // The simulator's answers pile up in its own buffer; only what it reads matters here.
        size_t at = 1;
        while (at < size) {
            const ssize_t n = write(fds[1], data + at, size - at);
            if (n <= 0)
                std::abort();
            at += static_cast<size_t>(n);
            uint8_t sink[65536];
            while (recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {}
        }
        if (!sim.WaitForReceived(size - 1, std::chrono::milliseconds(5000)) ||
            !sim.Sync(std::chrono::milliseconds(5000)))
            std::abort();
        sim.Stop();
    }
    close(fds[1]);
    return 0;
}
