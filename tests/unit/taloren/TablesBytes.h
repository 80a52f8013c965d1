// Little-endian byte images for hand-built fixtures: every value is put at an explicit offset,
// so a fixture states the stored layout itself instead of borrowing the library's records.
#ifndef VK_TEST_TABLES_BYTES_H
#define VK_TEST_TABLES_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tables_test {

class Bytes {
public:
    explicit Bytes(size_t size, uint8_t fill = 0) : m_data(size, fill) {}

    Bytes& u8(size_t off, uint32_t v)
    {
        m_data.at(off) = static_cast<uint8_t>(v);
        return *this;
    }
    Bytes& u16(size_t off, uint32_t v)
    {
        u8(off, v & 0xFF);
        return u8(off + 1, (v >> 8) & 0xFF);
    }
    Bytes& u32(size_t off, uint32_t v)
    {
        u16(off, v & 0xFFFF);
        return u16(off + 2, (v >> 16) & 0xFFFF);
    }
    Bytes& id(size_t off, const char (&text)[5])
    {
        for (size_t i = 0; i < 4; ++i)
            u8(off + i, static_cast<uint8_t>(text[i]));
        return *this;
    }
    void resize(size_t size) { m_data.resize(size); }

    const uint8_t* data() const { return m_data.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
};

// A heap copy of exactly the given length, so that the address sanitizer reports any read
// past the end of the bytes handed to a reader.
class ExactBuffer {
public:
    ExactBuffer(const uint8_t* p, size_t n) : m_size(n), m_p(static_cast<uint8_t*>(std::malloc(n ? n : 1)))
    {
        if (n != 0)
            std::memcpy(m_p, p, n);
    }
    explicit ExactBuffer(const Bytes& b) : ExactBuffer(b.data(), b.size()) {}
    ExactBuffer(const Bytes& b, size_t n) : ExactBuffer(b.data(), n) {}
    ~ExactBuffer() { std::free(m_p); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    const uint8_t* data() const { return m_p; }
    uint32_t size() const { return static_cast<uint32_t>(m_size); }

private:
    size_t m_size;
    uint8_t* m_p;
};

}  // namespace tables_test

#endif
