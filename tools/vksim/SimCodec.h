// The simulator's own link codec. It is written apart from the library's codec on purpose:
// a framing fault in the library must not be hidden by the same fault in its peer.
#ifndef VKSIM_SIMCODEC_H
#define VKSIM_SIMCODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vksim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFlag = 0x16;
constexpr std::uint8_t kEscape = 0x10;
constexpr std::uint16_t kFcsGood = 0xF0B8;
constexpr std::size_t kMaxBody = 8192;  // stuffed bytes between two flags we are willing to hold

bool IsEscaped(std::uint8_t b);

// FCS-16 of RFC 1662 over n bytes, starting from fcs (0xFFFF for a new frame). Sixteen bytes
// per step through derived tables; Fcs16Bytewise is the plain one-table loop it must equal.
std::uint16_t Fcs16(std::uint16_t fcs, const std::uint8_t* p, std::size_t n);
std::uint16_t Fcs16Bytewise(std::uint16_t fcs, const std::uint8_t* p, std::size_t n);

// Appends one wire frame to out: flag, the stuffed head and data (gathered, no temporary
// body), the stuffed FCS over both, flag. corruptFcs flips one bit of the FCS.
void AppendV2Frame(Bytes* out, const std::uint8_t* head, std::size_t headLen, const std::uint8_t* data,
                   std::size_t dataLen, bool corruptFcs = false);

// Wraps an unstuffed body (type, sequence if any, payload) into a wire frame: flag,
// stuffed body and FCS, flag. corruptFcs flips one bit of the FCS before stuffing.
Bytes EncodeV2Body(const Bytes& body, bool corruptFcs = false);
Bytes EncodeV2Control(std::uint8_t type, const Bytes& payload, bool corruptFcs = false);
Bytes EncodeV2Data(std::uint8_t type, std::uint8_t seq, const Bytes& payload, bool corruptFcs = false);

struct V2Frame {
    std::uint8_t type = 0;
    bool data = false;  // type 0x40 or above: seq is meaningful
    std::uint8_t seq = 0;
    Bytes payload;
};

enum class DecodeStatus { Ok, TooShort, BadEscape, BadFcs };

// Decodes the stuffed bytes collected between two flags.
DecodeStatus DecodeV2Body(const std::uint8_t* p, std::size_t n, V2Frame* out);

// Splits a byte stream into the bodies between flags; runs of flags are separators.
// Bytes before the first flag are skipped.
class V2Splitter {
public:
    // Feeds bytes; each complete body (possibly empty bodies are skipped) is appended to out.
    // A body longer than kMaxBody is reported as an oversized body of kMaxBody+1 bytes' worth:
    // it is truncated and flagged so the caller can record it as bad.
    struct Body {
        Bytes bytes;
        bool oversized = false;
    };
    void Feed(const std::uint8_t* p, std::size_t n, std::vector<Body>* out);
    void Reset();
    bool InFrame() const { return started_; }

private:
    bool started_ = false;
    bool oversized_ = false;
    Bytes cur_;
};

// V1 messages as the PC sends them.
Bytes EncodeV1Command(const std::string& text);  // '%' text CR LF
Bytes EncodeV1HexFromPc(const Bytes& data);      // '$' hex CR LF, no checksum
Bytes EncodeV1BinaryFromPc(const Bytes& data);   // sum of length, data, check = 0
// V1 messages as the analyzer sends them.
Bytes EncodeV1HexFromAnalyzer(const Bytes& data);     // '$' hex of data + checksum, CR
Bytes EncodeV1BinaryFromAnalyzer(const Bytes& data);  // sum of data and check = 0
Bytes EncodeV1TextLine(const std::string& text);      // text CR

// Parses what a PC sends to a V1 analyzer.
struct V1Message {
    enum Kind { Char, Command, HexBlock, BinaryBlock, BadBlock } kind = Char;
    std::uint8_t ch = 0;      // Char: the character; others: the lead character
    std::string text;         // Command: the text without CR/LF
    Bytes data;               // HexBlock: decoded bytes; BinaryBlock: data without checksum
    bool checksumOk = false;  // BinaryBlock: the PC's checksum rule held
};

class V1Parser {
public:
    // Consumes one byte; returns true and fills out when a message is complete.
    bool Feed(std::uint8_t b, V1Message* out);
    void Reset();

private:
    enum State { Idle, Command, Hex, Binary } state_ = Idle;
    Bytes buf_;
};

}  // namespace vksim

#endif
