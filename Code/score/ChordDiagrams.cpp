// The diagram and name fields of chord-symbol items.
#include "score/InstrumentDictionary.h"

#include "reading/interpretation/StaveStreamItems.h"

namespace {

constexpr uint8_t ChordSymbolFirstByte = 0x77;
constexpr int ChordSymbolPayloadLength = 7;

// Gives the payload inside the item, or null unless the item is a chord symbol with a payload of
// exactly seven bytes. The other functions of this file go through it, so they accept the same
// items. The const is cast away for the two writers, which were themselves given a writable item.
uint8_t* PayloadOf(const uint8_t* item)
{
    if (!item || item[0] != ChordSymbolFirstByte)
        return nullptr;
    TextItem t;
    if (!DecodeText(item, FileFormatVersion, t) || t.payloadLength != ChordSymbolPayloadLength)
        return nullptr;
    return const_cast<uint8_t*>(t.payload);
}

} // namespace

bool IsChordSymbolItem(const uint8_t* item)
{
    return PayloadOf(item) != nullptr;
}

bool DecodeChordDiagram(const uint8_t* item, ChordDiagram* outDiagram)
{
    const uint8_t* p = PayloadOf(item);
    if (!p)
        return false;
    // A null output is allowed; the call then just tells whether the item is a chord symbol.
    ChordSymbolPayload c;
    DecodeChordSymbolPayload(p, c);
    if (outDiagram) {
        outDiagram->firstFret = c.startFret;
        for (int s = 0; s < 6; ++s)
            outDiagram->strings[s] = c.strings[s];
    }
    return true;
}

bool EncodeChordDiagram(uint8_t* item, bool showDiagram, const ChordDiagram& diagram)
{
    uint8_t* p = PayloadOf(item);
    if (!p)
        return false;
    ChordSymbolPayload c;
    // The payload is decoded first so that the name fields survive the encoding. It is written
    // back in place at the same length, so no later item of the stream moves.
    DecodeChordSymbolPayload(p, c);
    c.hasGrid = showDiagram;
    // Values are cut to their bit fields, not clamped: a first fret of 17 is stored as 1.
    c.startFret = diagram.firstFret & 15;
    for (int s = 0; s < 6; ++s)
        c.strings[s] = diagram.strings[s] & 7;
    EncodeChordSymbolPayload(c, p);
    return true;
}

bool SetChordSymbolFields(uint8_t* item, bool showSymbol, int key, int type, int bass)
{
    uint8_t* p = PayloadOf(item);
    if (!p)
        return false;
    // The counterpart of EncodeChordDiagram: here the grid and its strings are the part carried
    // over unchanged.
    ChordSymbolPayload c;
    DecodeChordSymbolPayload(p, c);
    c.hasName = showSymbol;
    c.root = uint8_t(key & 31);
    c.quality = uint8_t(type & 63);
    c.bass = uint8_t(bass & 31);
    EncodeChordSymbolPayload(c, p);
    return true;
}

namespace {
// Answers 0 for an item that is no chord symbol, which looks the same as a field holding 0;
// IsChordSymbolItem tells the two apart.
template <class Field>
int ReadField(const uint8_t* item, Field field)
{
    const uint8_t* p = PayloadOf(item);
    if (!p)
        return 0;
    ChordSymbolPayload c;
    DecodeChordSymbolPayload(p, c);
    return field(c);
}
} // namespace

int GetChordKey(const uint8_t* item) { return ReadField(item, [](auto& c) { return int(c.root); }); }
int GetChordType(const uint8_t* item) { return ReadField(item, [](auto& c) { return int(c.quality); }); }
int GetChordBass(const uint8_t* item) { return ReadField(item, [](auto& c) { return int(c.bass); }); }
int GetShowChordSymbol(const uint8_t* item) { return ReadField(item, [](auto& c) { return c.hasName ? 1 : 0; }); }
int GetShowChordDiagram(const uint8_t* item) { return ReadField(item, [](auto& c) { return c.hasGrid ? 1 : 0; }); }
