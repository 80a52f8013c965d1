// Hand-built stored records for the setup tests: little-endian values written at the offsets
// of the stored layout, independent of the library's structures and initializers.
#ifndef VK_TEST_SECTIONS_BYTES_H
#define VK_TEST_SECTIONS_BYTES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace setuptest {

class Bytes {
public:
    Bytes() = default;
    explicit Bytes(size_t n, uint8_t fill = 0) : m_b(n, fill) {}

    // A record of n bytes whose first DWORD is its size n.
    static Bytes Record(uint32_t n, uint8_t fill = 0)
    {
        Bytes b(n, fill);
        if (n >= 4)
            b.U32(0, n);
        return b;
    }

    Bytes& U8(size_t off, uint8_t v)
    {
        Grow(off + 1);
        m_b[off] = v;
        return *this;
    }
    Bytes& U16(size_t off, uint16_t v)
    {
        Grow(off + 2);
        m_b[off] = static_cast<uint8_t>(v);
        m_b[off + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    Bytes& U32(size_t off, uint32_t v)
    {
        Grow(off + 4);
        for (int i = 0; i < 4; ++i)
            m_b[off + i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    Bytes& Str(size_t off, const char* s, size_t n)
    {
        Grow(off + n);
        std::memcpy(&m_b[off], s, n);
        return *this;
    }
    // Masked byte at off: mask, pattern, two filler bytes.
    Bytes& MB(size_t off, uint8_t mask, uint8_t pattern) { return U8(off, mask).U8(off + 1, pattern); }

    Bytes& Append(const Bytes& other)
    {
        m_b.insert(m_b.end(), other.m_b.begin(), other.m_b.end());
        return *this;
    }
    Bytes& Append(std::initializer_list<Bytes> parts)
    {
        for (const Bytes& part : parts)
            Append(part);
        return *this;
    }
    // Writes the current length as the DWORD at offset 0.
    Bytes& SealSize() { return U32(0, static_cast<uint32_t>(m_b.size())); }

    const uint8_t* data() const { return m_b.data(); }
    uint8_t* data() { return m_b.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_b.size()); }
    uint8_t operator[](size_t i) const { return m_b[i]; }

private:
    void Grow(size_t n)
    {
        if (m_b.size() < n)
            m_b.resize(n, 0);
    }
    std::vector<uint8_t> m_b;
};

// Copies the fixture into a heap block of exactly its size, so that a read past the end is
// caught by the address sanitizer.
class ExactBuffer {
public:
    explicit ExactBuffer(const Bytes& b) : m_n(b.size()), m_p(new uint8_t[b.size() == 0 ? 1 : b.size()])
    {
        if (m_n != 0)
            std::memcpy(m_p, b.data(), m_n);
    }
    ExactBuffer(const uint8_t* p, uint32_t n) : m_n(n), m_p(new uint8_t[n == 0 ? 1 : n])
    {
        if (n != 0)
            std::memcpy(m_p, p, n);
    }
    ~ExactBuffer() { delete[] m_p; }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    const uint8_t* data() const { return m_p; }
    uint32_t size() const { return m_n; }

private:
    uint32_t m_n;
    uint8_t* m_p;
};

template <typename T>
std::vector<uint8_t> ImageOf(const T& v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

}  // namespace setuptest

#endif
