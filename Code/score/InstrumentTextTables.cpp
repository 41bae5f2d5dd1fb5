/*
 * Keeps pointers to the loaded instrument text blocks and walks the packed entries inside them one
 * by one. A caller starts at offset 0 and repeats the walk until it returns false, because each
 * success leaves the offset at the following entry. Setting or resetting tables raises one shared
 * change counter.
 */
#include "score/InstrumentTextTables.h"

#include <cstring>

const char* const InstrumentTextTableNames[InstrumentTextTableCount] = {"instrtext", "instrtextD", "instrtextI"};
InstrumentTextTable InstrumentTextTables[InstrumentTextTableCount];

namespace {
unsigned TableChanges = 0;
}

unsigned InstrumentTextTableChanges() { return TableChanges; }

void SetInstrumentTextTable(int which, const uint8_t* data, std::size_t size)
{
    // A bad index leaves the change counter alone, while null data still counts as a change.
    if (which < 0 || which >= InstrumentTextTableCount)
        return;
    InstrumentTextTables[which].data = data;
    InstrumentTextTables[which].size = data ? size : 0;
    ++TableChanges;
}

void ResetInstrumentTextTables()
{
    for (auto& t : InstrumentTextTables)
        t = InstrumentTextTable{};
    ++TableChanges;
}

namespace {

// Length of the NUL-terminated text at `at`, or -1 when no terminator lies inside the block.
long TextLength(const InstrumentTextTable& t, std::size_t at)
{
    if (at >= t.size)
        return -1;
    const void* nul = std::memchr(t.data + at, 0, t.size - at);
    return nul ? long(static_cast<const uint8_t*>(nul) - (t.data + at)) : -1;
}

} // namespace

// With the bytes "Flute", 0, "Fl.", 0, 1, 9, 0 the name has length 5, the short form starts at 6,
// the byte 1 lies at 10 and the data byte at 11; the offset becomes 12, where the 0 ends the walk.
bool NextInstrumentTextEntry(const InstrumentTextTable& t, std::size_t& offset, InstrumentTextEntry& out)
{
    if (!t.data || offset >= t.size || t.data[offset] == 0)
        return false;
    const long nameLength = TextLength(t, offset);
    if (nameLength < 0)
        return false;
    // A failure further down leaves out partly filled but the offset unmoved, so out counts only
    // after true.
    out = InstrumentTextEntry{};
    out.name = reinterpret_cast<const char*>(t.data + offset);
    out.nameLength = std::size_t(nameLength);
    std::size_t at = offset + std::size_t(nameLength) + 1;
    if (at >= t.size)
        return false;
    if (t.data[at] != 1) {
        const long shortLength = TextLength(t, at);
        if (shortLength < 0)
            return false;
        // An empty short form counts as none.
        if (shortLength > 0) {
            out.shortForm = reinterpret_cast<const char*>(t.data + at);
            out.shortLength = std::size_t(shortLength);
        }
        at += std::size_t(shortLength) + 1;
    }
    // Further bytes up to and including a byte 1, one data byte, then a pair when a 2 or 3 follows.
    while (at < t.size && t.data[at] != 1)
        ++at;
    if (at + 1 >= t.size)
        return false;
    out.data = t.data[at + 1];
    at += 2;
    if (at < t.size && (t.data[at] == 2 || t.data[at] == 3))
        at += 2;
    if (at > t.size)
        return false;
    offset = at;
    return true;
}
