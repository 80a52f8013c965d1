#include "SimCodec.h"

#include <array>

namespace vksim {

namespace {

// Built bit by bit from the reflected polynomial so the table is not copied from anywhere.
std::array<std::uint16_t, 256> MakeFcsTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t v = static_cast<std::uint16_t>(i);
    for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0x8408) : static_cast<std::uint16_t>(v >> 1);
    t[i] = v;
  }
  return t;
}

const std::array<std::uint16_t, 256>& FcsTable() {
  static const std::array<std::uint16_t, 256> table = MakeFcsTable();
  return table;
}

void PutStuffed(Bytes* out, std::uint8_t b) {
  if (IsEscaped(b)) {
    out->push_back(kEscape);
    out->push_back(static_cast<std::uint8_t>(b ^ 0x40));
  } else {
    out->push_back(b);
  }
}

const char kHex[] = "0123456789ABCDEF";

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void PutHex(Bytes* out, std::uint8_t b) {
  out->push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
  out->push_back(static_cast<std::uint8_t>(kHex[b & 0x0F]));
}

constexpr std::size_t kV1MaxLine = 4096;

}  // namespace

bool IsEscaped(std::uint8_t b) { return b == 0x10 || b == 0x11 || b == 0x13 || b == 0x16; }

std::uint16_t Fcs16(std::uint16_t fcs, const std::uint8_t* p, std::size_t n) {
  const auto& t = FcsTable();
  for (std::size_t i = 0; i < n; ++i) fcs = static_cast<std::uint16_t>((fcs >> 8) ^ t[(fcs ^ p[i]) & 0xFF]);
  return fcs;
}

Bytes EncodeV2Body(const Bytes& body, bool corruptFcs) {
  std::uint16_t fcs = static_cast<std::uint16_t>(~Fcs16(0xFFFF, body.data(), body.size()));
  if (corruptFcs) fcs ^= 0x0001;
  Bytes out;
  out.reserve(body.size() * 2 + 6);
  out.push_back(kFlag);
  for (std::uint8_t b : body) PutStuffed(&out, b);
  PutStuffed(&out, static_cast<std::uint8_t>(fcs & 0xFF));
  PutStuffed(&out, static_cast<std::uint8_t>(fcs >> 8));
  out.push_back(kFlag);
  return out;
}

Bytes EncodeV2Control(std::uint8_t type, const Bytes& payload, bool corruptFcs) {
  Bytes body;
  body.reserve(payload.size() + 1);
  body.push_back(type);
  body.insert(body.end(), payload.begin(), payload.end());
  return EncodeV2Body(body, corruptFcs);
}

Bytes EncodeV2Data(std::uint8_t type, std::uint8_t seq, const Bytes& payload, bool corruptFcs) {
  Bytes body;
  body.reserve(payload.size() + 2);
  body.push_back(type);
  body.push_back(seq);
  body.insert(body.end(), payload.begin(), payload.end());
  return EncodeV2Body(body, corruptFcs);
}

DecodeStatus DecodeV2Body(const std::uint8_t* p, std::size_t n, V2Frame* out) {
  Bytes plain;
  plain.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b == kEscape) {
      if (i + 1 >= n) return DecodeStatus::BadEscape;
      b = static_cast<std::uint8_t>(p[++i] ^ 0x40);
    }
    plain.push_back(b);
  }
  // type + FCS, plus at least one byte of payload (control) or a sequence byte (data)
  if (plain.size() < 4) return DecodeStatus::TooShort;
  if (Fcs16(0xFFFF, plain.data(), plain.size()) != kFcsGood) return DecodeStatus::BadFcs;
  plain.resize(plain.size() - 2);
  out->type = plain[0];
  out->data = plain[0] >= 0x40;
  std::size_t start = 1;
  if (out->data) {
    out->seq = plain[1];
    start = 2;
  } else {
    out->seq = 0;
  }
  out->payload.assign(plain.begin() + static_cast<std::ptrdiff_t>(start), plain.end());
  return DecodeStatus::Ok;
}

void V2Splitter::Feed(const std::uint8_t* p, std::size_t n, std::vector<Body>* out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b == kFlag) {
      if (started_ && (!cur_.empty() || oversized_)) {
        Body body;
        body.bytes.swap(cur_);
        body.oversized = oversized_;
        out->push_back(std::move(body));
      }
      cur_.clear();
      oversized_ = false;
      started_ = true;
      continue;
    }
    if (!started_) continue;
    if (cur_.size() < kMaxBody)
      cur_.push_back(b);
    else
      oversized_ = true;
  }
}

void V2Splitter::Reset() {
  started_ = false;
  oversized_ = false;
  cur_.clear();
}

Bytes EncodeV1Command(const std::string& text) {
  Bytes out;
  out.push_back('%');
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

Bytes EncodeV1HexFromPc(const Bytes& data) {
  Bytes out;
  out.push_back('$');
  for (std::uint8_t b : data) PutHex(&out, b);
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

Bytes EncodeV1BinaryFromPc(const Bytes& data) {
  Bytes out;
  std::uint8_t lo = static_cast<std::uint8_t>(data.size() & 0xFF);
  std::uint8_t hi = static_cast<std::uint8_t>((data.size() >> 8) & 0xFF);
  std::uint8_t sum = static_cast<std::uint8_t>(lo + hi);
  out.push_back('&');
  out.push_back(lo);
  out.push_back(hi);
  for (std::uint8_t b : data) {
    out.push_back(b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  out.push_back(static_cast<std::uint8_t>(0x100 - sum));
  return out;
}

Bytes EncodeV1HexFromAnalyzer(const Bytes& data) {
  Bytes out;
  std::uint8_t sum = 0;
  out.push_back('$');
  for (std::uint8_t b : data) {
    PutHex(&out, b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  PutHex(&out, static_cast<std::uint8_t>(0x100 - sum));
  out.push_back('\r');
  return out;
}

Bytes EncodeV1BinaryFromAnalyzer(const Bytes& data) {
  Bytes out;
  std::uint8_t sum = 0;
  out.push_back('&');
  out.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>((data.size() >> 8) & 0xFF));
  for (std::uint8_t b : data) {
    out.push_back(b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  out.push_back(static_cast<std::uint8_t>(0x100 - sum));
  return out;
}

Bytes EncodeV1TextLine(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back('\r');
  return out;
}

bool V1Parser::Feed(std::uint8_t b, V1Message* out) {
  switch (state_) {
    case Idle:
      switch (b) {
        case '*':
        case '?':
        case '/':
        case '!':
          *out = V1Message{};
          out->kind = V1Message::Char;
          out->ch = b;
          return true;
        case '%':
          state_ = Command;
          buf_.clear();
          return false;
        case '$':
          state_ = Hex;
          buf_.clear();
          return false;
        case '&':
          state_ = Binary;
          buf_.clear();
          return false;
        default:
          return false;
      }
    case Command:
      if (b == '\n') return false;
      if (b != '\r') {
        if (buf_.size() < kV1MaxLine) buf_.push_back(b);
        return false;
      }
      *out = V1Message{};
      out->kind = V1Message::Command;
      out->ch = '%';
      out->text.assign(buf_.begin(), buf_.end());
      state_ = Idle;
      return true;
    case Hex: {
      if (b != '\r') {
        if (buf_.size() < kV1MaxLine) buf_.push_back(b);
        return false;
      }
      *out = V1Message{};
      out->ch = '$';
      out->kind = V1Message::HexBlock;
      if (buf_.size() % 2 != 0) out->kind = V1Message::BadBlock;
      for (std::size_t i = 0; out->kind == V1Message::HexBlock && i + 1 < buf_.size(); i += 2) {
        int h = HexValue(buf_[i]), l = HexValue(buf_[i + 1]);
        if (h < 0 || l < 0) {
          out->kind = V1Message::BadBlock;
          break;
        }
        out->data.push_back(static_cast<std::uint8_t>(h * 16 + l));
      }
      if (out->kind == V1Message::BadBlock) out->data.clear();
      state_ = Idle;
      return true;
    }
    case Binary: {
      buf_.push_back(b);  // bounded: the declared 16-bit length caps it at 65,538 bytes
      if (buf_.size() < 3) return false;
      std::size_t declared = static_cast<std::size_t>(buf_[0]) | (static_cast<std::size_t>(buf_[1]) << 8);
      if (buf_.size() < declared + 3) return false;
      *out = V1Message{};
      out->ch = '&';
      out->kind = V1Message::BinaryBlock;
      std::uint8_t sum = 0;
      for (std::uint8_t v : buf_) sum = static_cast<std::uint8_t>(sum + v);
      out->checksumOk = (sum == 0);
      out->data.assign(buf_.begin() + 2, buf_.end() - 1);
      state_ = Idle;
      return true;
    }
  }
  return false;
}

void V1Parser::Reset() {
  state_ = Idle;
  buf_.clear();
}

}  // namespace vksim
