// Hand-built stored records for the LAN-board setup tests. A record is a zeroed byte image of
// the stored size with its dwSize in the first four bytes; the tests set every field by its
// stored offset, so a wrong in-memory layout cannot hide behind the library's own initializers.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace boards_test {

class Rec {
public:
    explicit Rec(size_t size) : m_bytes(size, 0)
    {
        if (size >= 4)
            U32(0, static_cast<uint32_t>(size));
    }

    Rec& U8(size_t offset, int value)
    {
        m_bytes.at(offset) = static_cast<uint8_t>(value);
        return *this;
    }
    Rec& U16(size_t offset, unsigned value)
    {
        U8(offset, value & 0xFF);
        return U8(offset + 1, (value >> 8) & 0xFF);
    }
    Rec& U32(size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            U8(offset + i, (value >> (8 * i)) & 0xFF);
        return *this;
    }
    Rec& Bytes(size_t offset, std::initializer_list<int> values)
    {
        for (int v : values)
            U8(offset++, v);
        return *this;
    }
    /* Places a child record at offset; it must fit. */
    Rec& Put(size_t offset, const Rec& child)
    {
        for (size_t i = 0; i < child.size(); ++i)
            m_bytes.at(offset + i) = child.m_bytes[i];
        return *this;
    }
    /* Appends a child record, growing this one and its stored size. */
    Rec& Append(const Rec& child)
    {
        m_bytes.insert(m_bytes.end(), child.m_bytes.begin(), child.m_bytes.end());
        return U32(0, static_cast<uint32_t>(m_bytes.size()));
    }

    size_t size() const { return m_bytes.size(); }
    const uint8_t* data() const { return m_bytes.data(); }
    uint8_t operator[](size_t i) const { return m_bytes.at(i); }

private:
    std::vector<uint8_t> m_bytes;
};

/* A section: identifier, body size and the body. */
inline Rec Section(const char id[4], const Rec& body)
{
    Rec s(8 + body.size());
    s.Bytes(0, {id[0], id[1], id[2], id[3]});
    s.U32(4, static_cast<uint32_t>(body.size()));
    s.Put(8, body);
    return s;
}

/* An exact-size heap copy, so that the address sanitizer sees any read past the end. */
class Exact {
public:
    explicit Exact(const Rec& r) : Exact(r.data(), r.size()) {}
    Exact(const uint8_t* p, size_t n) : m_size(n), m_bytes(new uint8_t[n == 0 ? 1 : n])
    {
        if (n != 0)
            std::memcpy(m_bytes.get(), p, n);
    }
    const uint8_t* data() const { return m_bytes.get(); }
    uint32_t size() const { return static_cast<uint32_t>(m_size); }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

template <class T>
inline bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace boards_test
