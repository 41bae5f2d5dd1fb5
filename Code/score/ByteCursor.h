// Bounded little- and big-endian reads over bytes loaded from a file: a read past the end fails and
// leaves the cursor failed, so that a parser checks once at the end of each step.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// The bytes are borrowed and must outlive the cursor. The position does not pass the size, and a
// failed cursor has no way back: later numeric reads give 0 and leave the position alone.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Ok() const { return ok_; }
    std::size_t Remaining() const { return ok_ ? size_ - at_ : 0; }
    std::size_t Offset() const { return at_; }
    void Fail() { ok_ = false; }
    // Compares with what is left instead of adding to the position, so that a huge length from a
    // damaged file cannot wrap round and pass.
    bool Has(std::size_t n) const { return ok_ && n <= size_ - at_; }
    const uint8_t* Take(std::size_t n)
    {
        // A read that does not fit consumes nothing, so Offset still tells where the failed read
        // began.
        if (!Has(n)) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }
    // Taking 0 bytes from an empty cursor over null data gives null, hence the test for 0. It also
    // makes Skip(0) true on a failed cursor.
    bool Skip(std::size_t n) { return Take(n) != nullptr || n == 0; }
    uint32_t U8() { const uint8_t* p = Take(1); return p ? p[0] : 0; }
    uint32_t LE16() { const uint8_t* p = Take(2); return p ? uint32_t(p[0] | p[1] << 8) : 0; }
    uint32_t BE16() { const uint8_t* p = Take(2); return p ? uint32_t(p[0] << 8 | p[1]) : 0; }
    uint32_t LE24() { const uint8_t* p = Take(3); return p ? uint32_t(p[0] | p[1] << 8 | p[2] << 16) : 0; }
    uint32_t LE32()
    {
        const uint8_t* p = Take(4);
        // The bytes are widened first because a byte of 0x80 or more shifted by 24 would overflow
        // int.
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }
    int32_t S32() { return int32_t(LE32()); }
    float F32()
    {
        uint32_t v = LE32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double F64()
    {
        // The low half comes first in the file; the initialisers run from left to right.
        uint64_t lo = LE32(), hi = LE32();
        uint64_t v = lo | hi << 32;
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Little-endian appends for the writers.
inline void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
// Higher bits are dropped without notice: 0x12345 is written as 45 23.
inline void PutLE16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
inline void PutBE16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); }
inline void PutLE24(std::vector<uint8_t>& out, uint32_t v) { PutLE16(out, v); out.push_back(uint8_t(v >> 16)); }
inline void PutLE32(std::vector<uint8_t>& out, uint32_t v) { PutLE16(out, v); PutLE16(out, v >> 16); }
inline void PutF32(std::vector<uint8_t>& out, float f) { uint32_t v; std::memcpy(&v, &f, 4); PutLE32(out, v); }
inline void PutF64(std::vector<uint8_t>& out, double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    PutLE32(out, uint32_t(v));
    PutLE32(out, uint32_t(v >> 32));
}
