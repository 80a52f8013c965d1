// The OMBRA port's packet reader fed directly through its receive slot, while the channel is
// open: every packet type with payloads of several lengths, in several chunkings.
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/converters/ConverterHarness.h"
#include "remote/port/RemotePortOmbra1.h"

using namespace conv;

namespace {

// Feeds hand-built packets straight into the port's receive method and checks what its owner gets
// to see. Each combination of type, payload length and chunk size runs on a fresh port that is
// forced into the open state. An Events object collects the delivered data and errors. The marker
// packet must arrive unless the packet before it ended the channel.
constexpr VK_RESULT kConnAborted = static_cast<VK_RESULT>(0x80072745u);

// The header is four bytes: type, length with the high byte first, status. A payload of 300 bytes
// gives the length bytes 0x01 and 0x2C.
Bytes Packet(std::uint8_t type, std::uint8_t status, const Bytes& payload)
{
    Bytes p{type, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()), status};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// GoogleTest takes ownership of the environment and sets it up before the first test.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new vktest::LibraryEnvironment);

}  // namespace

// A data packet after each one shows whether the stream is still read correctly.
TEST(OmbraReader, EveryHeaderInEveryChunkingIsReadSafely)
{
    const Bytes marker = Packet(17, 0, {'m', 'k'});
    for (int type = 0; type < 256; ++type) {
        for (size_t len : {0, 1, 2, 3, 300}) {
            // Chunks of 1 and 3 split the four-byte header; 4096 delivers the whole stream at
            // once.
            for (size_t chunk : {size_t(1), size_t(3), size_t(4096)}) {
                Events events;
                VKREMOTE_PORTOPTION o = ConverterOption(VKREMOTE_CONNECTIONMETHOD_OMBRA1);
                RemotePort* port = nullptr;
                ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &o), VK_RESULT_NOERROR);
                auto* om = reinterpret_cast<RemotePortOmbra1*>(port);
                // Setting both fields by hand skips the opening exchange, so the next byte is read
                // as a packet header.
                om->state = REMOTEPORTOMBRA1_STATE_OPEN;
                om->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
                Bytes payload(len);
                for (size_t i = 0; i < len; ++i)
                    payload[i] = static_cast<std::uint8_t>(0xA0 + i);
                Bytes stream = Packet(static_cast<std::uint8_t>(type), 0, payload);
                stream.insert(stream.end(), marker.begin(), marker.end());
                for (size_t at = 0; at < stream.size(); at += chunk) {
                    size_t n = std::min(chunk, stream.size() - at);
                    // Each piece in a buffer of its own exact size, so that reading past it shows.
                    Bytes piece(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
                    port->pMethods->OnReceived(port, VK_RESULT_NOERROR, piece.data(), piece.size());
                }
                // Types 1 and 10 end the channel with any payload, type 2 with fewer than two
                // bytes.
                const bool ends = ((type == 1 || type == 10) && len > 0) || (type == 2 && len < 2);
                Bytes expected;
                if (!ends) {
                    if (type == 17)
                        expected = payload;
                    expected.insert(expected.end(), {'m', 'k'});
                }
                EXPECT_EQ(events.Received(), expected) << "type " << type << " len " << len << " chunk " << chunk;
                std::vector<VK_RESULT> errors = events.Read([](Events& e) { return e.receiveErrors; });
                if (ends) {
                    // Exactly these two errors, in this order, even though later pieces are still
                    // fed in.
                    EXPECT_EQ(errors, (std::vector<VK_RESULT>{VK_RESULT_INVALIDDATA, kConnAborted})) << type;
                    EXPECT_EQ(om->state, REMOTEPORTOMBRA1_STATE_IDLE);
                } else {
                    EXPECT_TRUE(errors.empty()) << type;
                    EXPECT_EQ(om->state, REMOTEPORTOMBRA1_STATE_OPEN);
                }
                RemotePort_Release(port);
                // Stops at the first bad combination, after the port is released, instead of
                // repeating the failure through 3840 runs.
                if (HasFailure())
                    return;
            }
        }
    }
}
