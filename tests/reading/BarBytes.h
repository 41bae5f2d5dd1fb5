// Hand-built stave stream items for rhythm tests: notes, rests, tuplets and fingerings of one bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Packs the items of a bar into one byte vector in the order of the calls, each of which appends
// one item and returns the builder for chaining. The low three bits of an item's first byte give
// its sort: 0 barline, 4 note, 5 rest, 6 tuplet, 7 text or fingering. Values are shifted in
// without a range check, so callers must keep them within their bits.
struct BarNote {
    int code = 4, dots = 0, voice = 0;
    bool withPrevious = false, stemDown = false, beamed = false, beamStart = false;
    bool small = false, timeless = false, columnBreak = false, certain = false;
    std::vector<int> steps{6};
};

struct BarBytes {
    std::vector<uint8_t> bytes;

    BarBytes& Note(const BarNote& n)
    {
        bytes.push_back(uint8_t((n.steps.size() << 3) | 4));
        // Bits 2 to 5 hold code (0 to 15) and bits 6 and 7 dots (0 to 3). A default BarNote comes
        // out as 0C 10 00 00 00 06.
        bytes.push_back(uint8_t((n.withPrevious ? 1 : 0) | (n.certain ? 2 : 0) | (n.code << 2) | (n.dots << 6)));
        bytes.push_back(uint8_t(n.columnBreak ? 4 : 0));
        bytes.push_back(uint8_t(n.small ? 0x80 : 0));
        bytes.push_back(uint8_t((n.timeless ? 4 : 0) | (n.voice << 3) | (n.stemDown ? 0x20 : 0) |
                                (n.beamed ? 0x40 : 0) | (n.beamStart ? 0x80 : 0)));
        for (int s : n.steps)
            bytes.push_back(uint8_t(s));
        return *this;
    }
    BarBytes& Eighth(bool start, bool beamed = true, int voice = 0)
    {
        // The code stays at BarNote's default of 4.
        BarNote n;
        n.beamed = beamed;
        n.beamStart = start;
        n.voice = voice;
        return Note(n);
    }
    BarBytes& Rest(int code, int voice = 0, int dots = 0, bool withPrevious = false, bool invisible = false,
                   bool multiBar = false, bool certain = false)
    {
        bytes.push_back(uint8_t(5 | (multiBar ? 8 : 0) | (code << 4) | (withPrevious ? 0x80 : 0)));
        bytes.push_back(uint8_t(dots | (certain ? 0x10 : 0) | (invisible ? 0x20 : 0) | (voice << 6)));
        return *this;
    }
    BarBytes& Tuplet(int number, int unitLess1, int span, int voice = 0)
    {
        // The span has 14 bits, low byte first: 300 is 0x12C, so 0x2C and then 0x01 under the
        // voice bits.
        bytes.insert(bytes.end(), {0x86, uint8_t(span & 0xFF), uint8_t((voice << 6) | ((span >> 8) & 0x3F)),
                                   uint8_t(number), uint8_t(unitLess1)});
        return *this;
    }
    // A fingering in the current format (two-byte length field).
    BarBytes& Fingering(std::initializer_list<uint8_t> five)
    {
        // The length is written as 5 whatever the list holds, so five bytes must be passed.
        bytes.insert(bytes.end(), {0x7F, 5, 0});
        bytes.insert(bytes.end(), five);
        return *this;
    }
    BarBytes& Text(int kind, int payloadLength)
    {
        bytes.push_back(uint8_t((kind << 3) | 7));
        bytes.push_back(uint8_t(payloadLength));
        // The length's high byte is fixed at 0, so payloadLength must lie between 0 and 255.
        bytes.push_back(0);
        bytes.insert(bytes.end(), std::size_t(payloadLength), uint8_t(0));
        return *this;
    }
    BarBytes& BarLine()
    {
        bytes.push_back(0);
        return *this;
    }
    int32_t Size() const { return int32_t(bytes.size()); }
};
