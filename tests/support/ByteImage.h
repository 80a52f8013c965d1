// Hand-built little-endian byte images for the tests of stored layouts. Every value is put at
// an explicit offset, so a fixture states the stored layout itself instead of borrowing the
// library's records or initializers (a wrong layout would otherwise test itself). Writes past
// the end grow the image with zeros.
#ifndef VK_TEST_SUPPORT_BYTE_IMAGE_H
#define VK_TEST_SUPPORT_BYTE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vktest {

// Writes v as `width` little-endian bytes at `at`, growing the bytes when needed.
inline void PutLE(std::vector<uint8_t>& b, size_t at, uint32_t v, int width)
{
    if (b.size() < at + static_cast<size_t>(width))
        b.resize(at + static_cast<size_t>(width), 0);
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

class ByteImage {
public:
    ByteImage() = default;
    explicit ByteImage(size_t size, uint8_t fill = 0) : m_b(size, fill) {}

    // A stored record of `size` bytes whose first DWORD is its size.
    static ByteImage Record(uint32_t size, uint8_t fill = 0)
    {
        ByteImage b(size, fill);
        if (size >= 4)
            b.U32(0, size);
        return b;
    }

    ByteImage& U8(size_t off, uint32_t v) { return PutValue(off, v, 1); }
    ByteImage& U16(size_t off, uint32_t v) { return PutValue(off, v, 2); }
    ByteImage& U32(size_t off, uint32_t v) { return PutValue(off, v, 4); }
    // A four-character identifier such as a section name.
    ByteImage& Id(size_t off, const char (&text)[5]) { return Str(off, text, 4); }
    ByteImage& Bytes(size_t off, std::initializer_list<int> values)
    {
        for (int v : values)
            U8(off++, static_cast<uint32_t>(v));
        return *this;
    }
    ByteImage& Str(size_t off, const char* s, size_t n)
    {
        Grow(off + n);
        if (n != 0)
            std::memcpy(&m_b[off], s, n);
        return *this;
    }
    // Masked byte at off: mask, pattern, two filler bytes.
    ByteImage& MB(size_t off, uint8_t mask, uint8_t pattern) { return U8(off, mask).U8(off + 1, pattern); }
    // Places a child image at off.
    ByteImage& Put(size_t off, const ByteImage& child)
    {
        Grow(off + child.m_b.size());
        std::copy(child.m_b.begin(), child.m_b.end(), m_b.begin() + static_cast<long>(off));
        return *this;
    }

    ByteImage& Append(const ByteImage& other)
    {
        m_b.insert(m_b.end(), other.m_b.begin(), other.m_b.end());
        return *this;
    }
    ByteImage& Append(std::initializer_list<ByteImage> parts)
    {
        for (const ByteImage& part : parts)
            Append(part);
        return *this;
    }
    // Appends a child record to this record and rewrites the stored size.
    ByteImage& AppendChild(const ByteImage& child) { return Append(child).SealSize(); }
    // Writes the current length as the DWORD at offset 0.
    ByteImage& SealSize() { return U32(0, size()); }

    void resize(size_t size) { m_b.resize(size, 0); }
    const uint8_t* data() const { return m_b.data(); }
    uint8_t* data() { return m_b.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_b.size()); }
    uint8_t operator[](size_t i) const { return m_b.at(i); }
    const std::vector<uint8_t>& vector() const { return m_b; }

private:
    ByteImage& PutValue(size_t off, uint32_t v, int width)
    {
        PutLE(m_b, off, v, width);
        return *this;
    }
    void Grow(size_t n)
    {
        if (m_b.size() < n)
            m_b.resize(n, 0);
    }
    std::vector<uint8_t> m_b;
};

// A heap copy of exactly the given length, so that the address sanitizer reports any read past
// the end of the bytes handed to a reader.
class ExactBuffer {
public:
    ExactBuffer(const uint8_t* p, size_t n) : m_size(n), m_p(new uint8_t[n == 0 ? 1 : n])
    {
        if (n != 0)
            std::memcpy(m_p.get(), p, n);
    }
    explicit ExactBuffer(const ByteImage& b) : ExactBuffer(b.data(), b.size()) {}
    ExactBuffer(const ByteImage& b, size_t n) : ExactBuffer(b.data(), n) {}
    explicit ExactBuffer(const std::vector<uint8_t>& b) : ExactBuffer(b.data(), b.size()) {}

    const uint8_t* data() const { return m_p.get(); }
    uint32_t size() const { return static_cast<uint32_t>(m_size); }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_p;
};

// The bytes of a record as it lies in memory.
template <typename T>
std::vector<uint8_t> ImageOf(const T& v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

template <class T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace vktest

#endif
