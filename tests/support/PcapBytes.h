// Byte builders for the pcap tests: Ethernet frames with IPv4/TCP/UDP headers, the 32-byte
// records of the exchangeable-board analyzers, and an independent encoder of the expected
// pcap and pcapng bytes. Everything is written from the stored layouts, offset by offset.
#ifndef VK_TEST_PCAP_BYTES_H
#define VK_TEST_PCAP_BYTES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcaptest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutBE16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Ethernet II + IPv4 + TCP (proto 6) or UDP (17) with `payload` bytes of a counting pattern.
inline Bytes EthFrame(int proto, uint16_t sport, uint16_t dport, size_t payload, uint8_t host = 1)
{
    Bytes f = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, host};
    PutBE16(f, 0x0800);
    const size_t l4 = proto == 6 ? 20 : 8;
    const size_t ipStart = f.size();
    f.push_back(0x45);
    f.push_back(0);
    PutBE16(f, uint32_t(20 + l4 + payload));
    PutBE16(f, 0x1234);
    PutBE16(f, 0x4000);
    f.push_back(64);
    f.push_back(uint8_t(proto));
    PutBE16(f, 0);  // checksum, filled below
    for (uint8_t a : {uint8_t(10), uint8_t(0), uint8_t(0), host})
        f.push_back(a);
    for (uint8_t a : {10, 0, 0, 200})
        f.push_back(a);
    uint32_t sum = 0;
    for (size_t i = ipStart; i < ipStart + 20; i += 2)
        sum += (f[i] << 8) | f[i + 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    f[ipStart + 10] = uint8_t(~sum >> 8);
    f[ipStart + 11] = uint8_t(~sum);
    PutBE16(f, sport);
    PutBE16(f, dport);
    if (proto == 6) {
        for (uint8_t a : {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x18})
            f.push_back(a);
        PutBE16(f, 0xFFFF);
        PutBE16(f, 0);
        PutBE16(f, 0);
    } else {
        PutBE16(f, uint32_t(8 + payload));
        PutBE16(f, 0);
    }
    for (size_t i = 0; i < payload; ++i)
        f.push_back(uint8_t(i * 7 + 3));
    return f;
}

using Record = std::array<uint8_t, 32>;

// Records of one frame: a start record (kind 01, stamp << 2 in bytes 2 to 7, data from byte 8),
// continuation records (kind 00) and an end record (kind 10) whose byte 31 bit 1 says "write".
// `from` is where continuation and end records carry data: 4 on MIRRA, 8 on PELLA.
inline std::vector<Record> BoardRecords(const Bytes& frame, uint64_t stamp, int from, bool write = true)
{
    std::vector<Record> out;
    Record r{};
    size_t pos = std::min<size_t>(24, frame.size());
    r[0] = uint8_t(0x20 | pos);
    const uint64_t shifted = stamp << 2;
    for (int i = 0; i < 6; ++i)
        r[2 + i] = uint8_t(shifted >> (8 * i));
    std::copy(frame.begin(), frame.begin() + pos, r.begin() + 8);
    out.push_back(r);
    const size_t contCap = 32 - from, endCap = 31 - from;
    while (frame.size() - pos > endCap) {
        Record c{};
        size_t take = std::min(contCap, frame.size() - pos);
        c[0] = uint8_t(take);
        std::copy(frame.begin() + pos, frame.begin() + pos + take, c.begin() + from);
        pos += take;
        out.push_back(c);
    }
    Record e{};
    size_t take = frame.size() - pos;
    e[0] = uint8_t(0x40 | take);
    std::copy(frame.begin() + pos, frame.end(), e.begin() + from);
    e[31] = write ? 0x02 : 0x00;
    out.push_back(e);
    return out;
}

inline Bytes PcapFileHeader()
{
    return {0xd4, 0xc3, 0xb2, 0xa1, 0x02, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0x00, 0x00, 1, 0, 0, 0};
}

inline Bytes PcapngFileHeader()
{
    return {0x0a, 0x0d, 0x0d, 0x0a, 28, 0, 0, 0, 0x4d, 0x3c, 0x2b, 0x1a, 1,  0, 0, 0, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff, 0xff, 0xff, 28, 0, 0, 0, 1,    0,    0,    0,    32, 0, 0, 0, 1,    0,    0,    0,
            0xff, 0xff, 0,    0,    9,  0, 1, 0, 9,    0,    0,    0,    0,  0, 0, 0, 32,   0,    0,    0};
}

inline void AppendPcapRecord(Bytes& out, uint32_t sec, uint32_t usec, const Bytes& frame)
{
    Put32(out, sec);
    Put32(out, usec);
    Put32(out, uint32_t(frame.size()));
    Put32(out, uint32_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
}

inline void AppendPcapngRecord(Bytes& out, uint64_t ns, const Bytes& frame)
{
    const uint32_t pad = uint32_t((4 - frame.size() % 4) % 4);
    const uint32_t total = uint32_t(frame.size()) + pad + 32;
    Put32(out, 6);
    Put32(out, total);
    Put32(out, 0);
    Put32(out, uint32_t(ns >> 32));
    Put32(out, uint32_t(ns));
    Put32(out, uint32_t(frame.size()));
    Put32(out, uint32_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), pad, 0);
    Put32(out, total);
}

inline Bytes ReadFile(const std::string& path)
{
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

inline bool WriteFile(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace pcaptest

#endif
