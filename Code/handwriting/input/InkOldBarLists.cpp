// The old bar-list forms. A raw record is read whole and taken apart at its offsets; what lies
// beyond a record (the blocks its lists point to) is skipped only as far as the file holds it.
#include "handwriting/input/InkOldBarLists.h"

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "platform/FileLayer.h"

#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// A length or position the file layer cannot give counts as nothing left, so the size checks built
// on this refuse every non-empty read. The difference is taken in 64 bits.
int64_t oldBytesLeft(std::FILE* f)
{
    int32_t length = File_Length(f), at = File_Tell(f);
    return length < 0 || at < 0 ? 0 : int64_t(length) - at;
}

// Reads n bytes; false when the file holds fewer.
bool readRaw(std::FILE* f, std::vector<uint8_t>& out, int64_t n)
{
    // The size is checked before the buffer is made, so a damaged count in the file cannot ask for
    // more memory than the file has bytes. It also keeps the narrowing to 32 bits below lossless.
    if (n < 0 || n > oldBytesLeft(f))
        return false;
    out.assign(static_cast<size_t>(n), 0);
    return n == 0 || File_ReadBytes(f, out.data(), static_cast<int32_t>(n)) == 0;
}

// Moves past n bytes under the same limit as readRaw. Zero bytes succeed without touching the
// file, and a negative count is refused.
bool skipRaw(std::FILE* f, int64_t n)
{
    return n >= 0 && n <= oldBytesLeft(f) && (n == 0 || File_Skip(f, static_cast<int32_t>(n)) == 0);
}

// Builds the value from the highest byte down, whatever the machine's byte order: bytes 10 02 00
// 00 (hex) give 0x0210, or 528. There is no bounds check, so the caller must have read at least at
// + 4 bytes.
int32_t le32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
}

// The sign is kept: bytes FF FF give -1. Callers with unsigned fields cast the result back to
// uint16_t, which restores the same 16 bits.
int16_t le16At(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

// A rectangle as it lay in memory: top, left, bottom, right.
InkRect rectAt(const std::vector<uint8_t>& b, size_t at)
{
    return InkRect{le32At(b, at), le32At(b, at + 4), le32At(b, at + 8), le32At(b, at + 12)};
}

// An entry starts with an 8-byte pointer as it was saved from memory. Its value is useless now and
// is only tested for being non-zero; together with the length after it, it tells whether a block
// for the entry follows in the file.
bool pointerAndLengthSet(const std::vector<uint8_t>& b, size_t at)
{
    bool pointer = false;
    for (size_t i = 0; i < 8; ++i)
        pointer = pointer || b[at + i];
    return pointer && le32At(b, at + 8) != 0;
}

// The blocks the entries of one list inside a notation record point to; the entries lie in the
// record from `entries` on, as many as the count says and the record holds.
bool skipListBlocks(std::FILE* f, const std::vector<uint8_t>& record, size_t countAt, size_t entries)
{
    // A count of -1 reads as 0xFFFFFFFF here and means an empty list, just as 0 does.
    const uint32_t count = static_cast<uint32_t>(le32At(record, countAt));
    if (count == 0 || count == 0xFFFFFFFFu)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = entries + size_t(i) * kOldNotationEntryBytes;
        // Ends the walk at the end of the record, so a huge count costs only as many rounds as
        // there are entries that fit.
        if (at + kOldNotationEntryBytes > record.size())
            break;
        if (pointerAndLengthSet(record, at) && !skipRaw(f, static_cast<uint32_t>(le32At(record, at + 8))))
            return false;
    }
    return true;
}

// The notation records of one staff in the form before version 7, read and dropped.
bool skipOldStaffNotes(std::FILE* f)
{
    const int32_t k = File_ReadLE32(f);
    if (File_ReadRanOut(f) || k < 0 || int64_t(k) * kOldNotationRecordBytes > oldBytesLeft(f))
        return false;
    // The k records lie together, ahead of all their blocks, so they must be held in memory until
    // the last one is read; only then are the lengths known by which the blocks are skipped.
    std::vector<std::vector<uint8_t>> records(static_cast<size_t>(k));
    for (auto& r : records)
        if (!readRaw(f, r, kOldNotationRecordBytes))
            return false;
    // The blocks follow in record order, within a record first those of the list at 96, then those
    // of the list at 144. Another order would still skip the same total but apply the wrong
    // lengths.
    for (const auto& r : records)
        if (!skipListBlocks(f, r, 112, 96) || !skipListBlocks(f, r, 440, 144))
            return false;
    return true;
}

// Picks the fields out of a raw symbol record at fixed offsets and returns a new payload that the
// caller owns. The bytes must be of the full size for that type, since the offsets are not
// checked. Null means an unknown type or no memory.
void* oldPayload(uint8_t type, const std::vector<uint8_t>& b)
{
    switch (type) {
    case InkSymbolClef: {
        auto* p = new (std::nothrow) InkClefPayload();
        if (p) {
            p->kind = b[64], p->variant = b[65], p->value = le32At(b, 68);
            p->rect = rectAt(b, 72), p->confidence = le32At(b, 88);
        }
        return p;
    }
    case InkSymbolTimeSignature: {
        auto* p = new (std::nothrow) InkTimeSigPayload();
        if (p) {
            p->kind = b[64];
            p->numerator = static_cast<uint16_t>(le16At(b, 66)), p->denominator = static_cast<uint16_t>(le16At(b, 68));
            p->extra1 = static_cast<uint16_t>(le16At(b, 70)), p->extra2 = static_cast<uint16_t>(le16At(b, 72));
            p->rect = rectAt(b, 76), p->confidence = le32At(b, 96);
        }
        return p;
    }
    case InkSymbolKeySignature: {
        auto* p = new (std::nothrow) InkKeySigPayload();
        if (p) {
            p->kind = b[0];
            for (int k = 0; k < 8; ++k) {
                // Eight entries of 88 bytes start at offset 8. The last, k = 7, starts at 624 and
                // its rectangle takes 692 to 707, right before the count byte at 708.
                const size_t at = 8 + 88 * size_t(k);
                p->accidentals[k].kind = b[at + 60];
                p->accidentals[k].value = le32At(b, at + 64);
                p->accidentals[k].rect = rectAt(b, at + 68);
            }
            // All eight entries are copied, but the count is held to 7: a stored 9 becomes 7.
            p->count = b[708] > 7 ? 7 : b[708];
            p->rect = rectAt(b, 712), p->confidence = le32At(b, 728);
        }
        return p;
    }
    case InkSymbolBarline: {
        auto* p = new (std::nothrow) InkBarlinePayload();
        if (p) {
            p->kind = b[64], p->repeat = b[65], p->ending = b[66];
            p->rect = rectAt(b, 72), p->confidence = le32At(b, 88);
        }
        return p;
    }
    default: return nullptr;
    }
}

// The symbol record of versions 9 and 10: staff, value, header flag, then a has-byte and a raw
// record for each of the types it may hold; the last one read wins.
bool readOldSymbol(std::FILE* f, CInkStroke* stroke, int32_t version)
{
    auto* symbol = new (std::nothrow) CInkSymbol();
    if (!symbol)
        return false;
    // Attached before anything is read, so that a failed return leaves the record with its stroke
    // instead of leaking it.
    stroke->symbol = symbol;
    symbol->staff = File_ReadLE32(f);
    symbol->templateOffset = File_ReadLE32(f);
    symbol->headerFlag = File_ReadByte(f) ? 1 : 0;
    if (File_ReadRanOut(f) || symbol->staff < 0 || symbol->staff > 1)
        return false;
    // Indexed by type - 1, so the table must keep the order of the symbol types, with the clef as
    // type 1.
    static constexpr int32_t Sizes[4] = {kOldClefBytes, kOldTimeBytes, kOldKeyBytes, kOldBarlineBytes};
    // Version 9 has no has-byte for a barline; asking for one would shift everything read after
    // it.
    const uint8_t last = version >= 10 ? InkSymbolBarline : InkSymbolKeySignature;
    for (uint8_t type = InkSymbolClef; type <= last; ++type) {
        const int32_t has = File_ReadByte(f);
        if (File_ReadRanOut(f))
            return false;
        if (!has)
            continue;
        // The record read before, if any, is dropped with a holder of its own.
        CInkStroke holder;
        // freeSymbolRecord works on a stroke's symbol, so the earlier payload moves here together
        // with its type and is released through the holder. On the failure path the holder is
        // still empty and the stroke's symbol keeps what it had.
        holder.symbol = new (std::nothrow) CInkSymbol();
        if (!holder.symbol)
            return false;
        std::vector<uint8_t> raw;
        void* payload = readRaw(f, raw, Sizes[type - 1]) ? oldPayload(type, raw) : nullptr;
        if (!payload) {
            freeSymbolRecord(&holder);
            return false;
        }
        holder.symbol->type = symbol->type;
        holder.symbol->payload = symbol->payload;
        freeSymbolRecord(&holder);
        symbol->type = type;
        symbol->payload = payload;
    }
    return true;
}

// A stroke of `count` points read from the file, with a new id, linked as the bar's last; null when
// the file cannot hold the points or nothing can be allocated.
CInkStroke* readPointsStroke(std::FILE* f, CInkBar* bar, int32_t count)
{
    // A point takes 8 bytes, two 32-bit coordinates, so 100 points need 800 bytes left. Checking
    // this first bounds the allocation and lets the point loop run without a check of its own.
    if (count <= 0 || int64_t(count) * 8 > oldBytesLeft(f))
        return nullptr;
    auto* s = new (std::nothrow) CInkStroke();
    if (!s)
        return nullptr;
    s->points = new (std::nothrow) InkPoint[static_cast<uint32_t>(count)];
    if (!s->points) {
        delete s;
        return nullptr;
    }
    s->pointCount = s->inkTotal = static_cast<uint32_t>(count);
    s->id = nextStrokeId++;
    // From here on the bar owns the stroke, so callers that fail later just return and leave it in
    // the list. Moving EndStroke along counts the stroke as committed; walks over committed
    // strokes stop there.
    linkStrokeAtEnd(bar, s);
    bar->EndStroke = s;
    for (int32_t i = 0; i < count; ++i) {
        s->points[i].x = File_ReadLE32(f);
        s->points[i].y = File_ReadLE32(f);
    }
    return s;
}

// Reads one stroke after its point count. Which fields follow the points depends on the version,
// and none carries a tag, so each version test must match the layout exactly or all later reads
// are misplaced.
bool readOldStroke(std::FILE* f, CInkBar* bar, int32_t version, int32_t count)
{
    CInkStroke* s = readPointsStroke(f, bar, count);
    if (!s)
        return false;
    // Up to version 9 the tool mark is a byte of its own before the pen width; version 10 stores
    // the whole flag word after the stroke kind instead.
    if (version <= 9 && File_ReadByte(f))
        s->flags |= StrokeTool30;
    s->penWidth = static_cast<uint8_t>(File_ReadByte(f));
    if (version >= 6)
        s->strokeKind = static_cast<uint8_t>(File_ReadByte(f));
    // The selection bit is dropped, so no stroke arrives already selected.
    if (version >= 10)
        s->flags = static_cast<uint16_t>(File_ReadLE16(f) & ~StrokeSelected);
    if (File_ReadRanOut(f))
        return false;
    // Before version 6 no stroke kind is stored, so it is worked out from the points. This waits
    // until the check above has shown that the stroke was read in full.
    if (version < 6)
        classifyStraightStroke(s);
    if (version == 4) {
        const int32_t extra = File_ReadByte(f);
        if (File_ReadRanOut(f) || !skipRaw(f, int64_t(extra) * kOldStrokeExtraBytes))
            return false;
        s->id = nextStrokeId++;
    }
    if (version >= 5) {
        const int32_t items = File_ReadByte(f);
        // The items go into a fixed array of kMaxStrokeItems slots; a larger count is refused
        // rather than cut, since the records beyond it would otherwise be read as something else.
        if (File_ReadRanOut(f) || items > kMaxStrokeItems)
            return false;
        for (int32_t i = 0; i < items; ++i) {
            std::vector<uint8_t> raw;
            if (!readRaw(f, raw, kOldItemBytes))
                return false;
            if (raw[0] < 1 || raw[0] > 58)
                return false;
            auto* item = new (std::nothrow) CInterpItem();
            if (!item)
                return false;
            item->kind = raw[0];
            item->rect = rectAt(raw, 4);
            item->coverage = static_cast<uint32_t>(le32At(raw, 20));
            item->label = le32At(raw, 24);
            item->id = le16At(raw, 28);
            item->parentId = le16At(raw, 30);
            // Stored and counted one at a time, so if a later item fails, the stroke's count still
            // matches the slots that are filled.
            s->items[i] = item;
            s->itemCount = static_cast<uint8_t>(i + 1);
        }
    }
    if (version >= 9) {
        const int32_t hasSymbol = File_ReadByte(f);
        if (File_ReadRanOut(f))
            return false;
        if (hasSymbol && !readOldSymbol(f, s, version))
            return false;
    }
    return true;
}

// A bar after `after`: through the ink's insertion in a part, else linked by hand.
CInkBar* newOldBar(int32_t part, CInkBar* after)
{
    if (part >= 0)
        return insertBar(after, false, part, false, false);
    // Without a part the bar is made unlinked and then placed between `after` and its follower: A,
    // C becomes A, bar, C. With no `after` it starts a list of its own.
    CInkBar* bar = insertBar(nullptr, false, -1, false, false);
    if (bar && after) {
        bar->next = after->next;
        bar->prev = after;
        if (after->next)
            after->next->prev = bar;
        after->next = bar;
    }
    return bar;
}

bool readOldBar(std::FILE* f, CInkBar* bar, int32_t version, int32_t part)
{
    // The byte is read in every version to keep the file position right, but before version 7 its
    // value is thrown away.
    bar->barFlags = static_cast<uint8_t>(File_ReadByte(f));
    if (version < 7)
        bar->barFlags = BarNeedsRecognition;
    if (version >= 5) {
        const int32_t id = File_ReadLE32(f);
        bar->id = id;
        // Keeps new ids clear of loaded ones: with nextBarId at 12, a bar with id 40 moves it to
        // 41. INT32_MAX is left out because adding one would overflow.
        if (id >= nextBarId && id < INT32_MAX)
            nextBarId = id + 1;
    }
    int32_t staves = File_ReadLE32(f);
    if (File_ReadRanOut(f) || staves < 0 || staves > 2)
        return false;
    // A stored 0 stands for two staves.
    if (staves == 0)
        staves = 2;
    bar->staffCount = static_cast<uint32_t>(staves);
    // Only version 10 stores barlines as symbols, so older bars in a part get a plain one here. It
    // needs the staff count just set and the width the caller set before.
    if (version < 10 && part >= 0) {
        InkBarlinePayload plain;
        createBarlineSymbol(bar, plain, part, bar->staffCount, bar->width);
    }
    // The staves' notation records are of a form no longer read: the bar is recognised again.
    for (int32_t s = 0; s < (staves == 2 ? 2 : 1); ++s)
        if (version < 7 && !skipOldStaffNotes(f))
            return false;
    bar->barFlags |= BarNeedsRecognition;
    // Data no longer used, skipped by version: before 9 a count and that many 4-byte values, in 9
    // a fixed 92 bytes, in 10 nothing. A negative count fails in skipRaw.
    if (version < 9) {
        const int32_t k = File_ReadLE32(f);
        if (File_ReadRanOut(f) || !skipRaw(f, int64_t(k) * 4))
            return false;
    } else if (version == 9 && !skipRaw(f, 92)) {
        return false;
    }
    std::vector<uint8_t> block;
    if (!readRaw(f, block, kOldNotationBlockBytes))
        return false;
    // The first 8 bytes of the block are passed over; the length at offset 8 says how many bytes
    // follow the block in the file.
    const int32_t length = le32At(block, 8);
    bar->notationBlock.point = InkPoint{le32At(block, 12), le32At(block, 16)};
    bar->notationBlock.rect = rectAt(block, 20);
    if (length != 0) {
        if (length < 0 || length > oldBytesLeft(f))
            return false;
        bar->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        if (!bar->notationBlock.bytes || File_ReadBytes(f, bar->notationBlock.bytes, length) != 0)
            return false;
        // Set only after the bytes are in, so a failed read leaves the length unset although the
        // buffer already belongs to the bar.
        bar->notationBlock.length = static_cast<uint32_t>(length);
    }
    for (;;) {
        const int32_t count = File_ReadLE32(f);
        if (File_ReadRanOut(f))
            return false;
        // Each stroke opens with its point count, and a count of 0 closes the bar. A negative
        // count is refused when the stroke is read.
        if (count == 0)
            return true;
        if (!readOldStroke(f, bar, version, count))
            return false;
    }
}

} // namespace

// For callers that don't need to tell an empty list from a failed one: with no `after`, both give
// null.
CInkBar* readOldBarList(std::FILE* f, int32_t version, int32_t part, CInkBar* after)
{
    bool complete = false;
    return readOldBarList(f, version, part, after, complete);
}

// Reads bars until a width of 0 and links them in file order behind `after`. The result is `after`
// itself when one was given, else the first new bar, so only `complete` tells whether the end mark
// was reached.
CInkBar* readOldBarList(std::FILE* f, int32_t version, int32_t part, CInkBar* after, bool& complete)
{
    complete = false;
    if (!f || version < 3 || version > 10 || (part >= 0 && !partAt(part)))
        return nullptr;
    CInkBar* first = nullptr;
    CInkBar* last = after;
    auto fail = [&]() -> CInkBar* {
        if (part < 0 && first) {
            // Cuts the link from the bar before, so that it does not point into the freed list.
            // Bars read into a part are not taken back; they stay where they were inserted.
            if (first->prev)
                first->prev->next = nullptr;
            first->prev = nullptr;
            freeBarList(first);
        }
        return nullptr;
    };
    for (;;) {
        const int32_t width = File_ReadLE32(f);
        if (File_ReadRanOut(f) || width < 0)
            return fail();
        if (width == 0)
            break;
        CInkBar* bar = newOldBar(part, last);
        if (!bar)
            return fail();
        // Noted before the bar's content is read, so that a first bar failing halfway is still
        // released by fail().
        if (!first)
            first = bar;
        last = bar;
        // Must come before readOldBar, which passes the width on to the barline it creates.
        bar->width = width;
        if (!readOldBar(f, bar, version, part))
            return fail();
    }
    complete = true;
    return after ? after : first;
}

// Adds the strokes of a version 0 to 2 list to a bar that already exists. On failure the strokes
// read so far stay on the bar, and the recognition flag is not set by this call.
bool readStrokesOnlyList(std::FILE* f, int32_t version, CInkBar* bar)
{
    if (!f || !bar || version < 0 || version > 2)
        return false;
    for (;;) {
        const int32_t count = File_ReadLE32(f);
        if (File_ReadRanOut(f))
            return false;
        if (count == 0)
            break;
        CInkStroke* s = readPointsStroke(f, bar, count);
        if (!s)
            return false;
        // Versions 0 and 1 store no pen width, so the current pen's is taken; version 2 replaces
        // it with the stored one below.
        s->penWidth = static_cast<uint8_t>(getPenWidth());
        if (version == 2) {
            if (File_ReadByte(f))
                s->flags |= StrokeTool30;
            s->penWidth = static_cast<uint8_t>(File_ReadByte(f));
        }
        if (File_ReadRanOut(f))
            return false;
        classifyStraightStroke(s);
    }
    bar->barFlags |= BarNeedsRecognition;
    return true;
}
