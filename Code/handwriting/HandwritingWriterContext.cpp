/*
 * Tracks where notation being written into handwriting parts has got to: the part, staff and bar
 * each staff writes to, and how far each voice has advanced in the bar. initWriterContext comes
 * first, since it sets the scale and clears partsSetUp; setUpTargetParts then creates the parts,
 * and advanceTargetBars moves the staves on to the next bar. The cursor functions convert
 * distances through toInkUnits and saturate at 16 bits. Key accidentals are derived from the clef
 * and key fields, so they must be recomputed when those change.
 */
#include "handwriting/HandwritingWriterContext.h"

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>

// While this is null, resetWriterContextForBar takes 0 as the largest reference.
int32_t (*WriterLargestReference)(const CInkBar* bar) = nullptr;

namespace {

// Keeps loops over staves inside the fixed arrays: a count of 0 or less visits none, one above
// four visits four.
int32_t staffCountOf(const NotationWriterContext* c)
{
    return std::clamp<int32_t>(c->staffCount, 0, kWriterMaxStaves);
}

// Saturates instead of wrapping: 65,530 plus 10 gives 65,535, and a step back past the bar's start
// stops at 0.
uint16_t clampCursor(int64_t v)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

} // namespace

void initWriterContext(NotationWriterContext* c, const CInkBar* bar)
{
    std::memset(c->name, 0, sizeof c->name);
    c->scaleDivisor = 128;
    c->staffCount = 1;
    c->partsSetUp = 0;
    c->numerator = c->denominator = 4;
    c->nextItemId = 1;
    c->lastEventStart = 0;
    // The clef and key fields are not reset here; this call derives the accidentals from whatever
    // they hold.
    resetWriterContextForBar(c, bar);
    for (auto& t : c->targets)
        t = WriterTarget{};
    c->startTemplate = StartSymbolTemplate{};
    c->instrument = kDefaultInstrumentCode;
}

void resetWriterContextForBar(NotationWriterContext* c, const CInkBar* bar)
{
    std::memset(c->cursors, 0, sizeof c->cursors);
    std::memset(c->previousCursors, 0, sizeof c->previousCursors);
    c->largestReference = bar && WriterLargestReference ? WriterLargestReference(bar) : 0;
    // Only bit 31 of each staff's state survives from one bar to the next.
    for (auto& s : c->barState)
        s &= 0x80000000u;
    computeKeyAccidentals(c);
}

void computeKeyAccidentals(NotationWriterContext* c)
{
    static const char sharpOrder[] = {3, 0, 4, 1, 5, 2, 6};   // F C G D A E B
    static const char flatOrder[] = {6, 2, 5, 1, 4, 0, 3};    // B E A D G C F
    // Both order tables hold seven letters, so a larger count must not reach the lookup.
    const int32_t n = std::min<int32_t>(c->keyCount, 7);
    for (int32_t s = 0; s < kWriterMaxStaves; ++s) {
        std::memset(c->keyAccidentals[s], 0, kStaffPositions);
        // Shifts a staff position to a letter counted from C as 0. With the default 4, the middle
        // line at 32 gives (4 + 32 - 16) % 7 = 6, B, and position 36 gives 3, F, the first sharp.
        int32_t a;
        switch (c->clefCode[s]) {
        case 0: case 7: a = 6; break;
        case 2: a = 9; break;
        case 3: a = 7; break;
        case 4: a = 5; break;
        case 5: a = 10; break;
        case 6: a = 8; break;
        case 9: continue;   // no key accidentals on this staff
        default: a = 4; break;
        }
        for (int32_t j = 0; j < kStaffPositions; ++j) {
            // The second modulo keeps low positions non-negative: a = 4 and j = 0 give -12, then
            // -5, then 2.
            const int32_t letter = ((a + j - 16) % 7 + 7) % 7;
            const char* order = c->keyKind == 1 ? sharpOrder : flatOrder;
            for (int32_t k = 0; k < n; ++k)
                if (order[k] == letter)
                    c->keyAccidentals[s][j] = c->keyKind == 1 ? 1 : kKeyFlat;
        }
    }
}

// Works once per context; later calls return at once until initWriterContext clears the flag. The
// index of each new part is read back from TrackModel.currentTrack after addHandwritingPart.
bool setUpTargetParts(NotationWriterContext* c, bool allowTwoStaffParts)
{
    if (c->partsSetUp)
        return true;
    TrackModel.currentTrack = inkPartCount() > 0 ? inkPartCount() - 1 : 0;
    c->staffCount = static_cast<int16_t>(std::clamp<int32_t>(c->staffCount, 1, kWriterMaxStaves));
    const int32_t staves = c->staffCount;
    if (staves == 1 || (staves == 2 && allowTwoStaffParts)) {
        const int32_t at = inkPartCount() > 0 ? TrackModel.currentTrack + 1 : 0;
        addHandwritingPart(at, staves, nullptr, true, false, c->name, &c->startTemplate, c->instrument);
        const int32_t part = TrackModel.currentTrack;
        for (int32_t k = 0; k < staves; ++k)
            c->targets[k] = WriterTarget{static_cast<uint8_t>(part), static_cast<uint8_t>(k), nullptr};
    } else {
        // Last staff first, each earlier one at the current part, so the parts stand in staff order.
        const int32_t firstAt = inkPartCount() > 0 ? TrackModel.currentTrack + 1 : 0;
        int32_t at = firstAt;
        for (int32_t s = staves - 1; s >= 0; --s) {
            StartSymbolTemplate t = c->startTemplate;
            t.bytes[0] = c->startTemplate.bytes[s];
            t.bytes[2] = c->startTemplate.bytes[s + 2];
            addHandwritingPart(at, 1, nullptr, true, false, c->name, &t, c->instrument);
            at = TrackModel.currentTrack;
        }
        // Here at is the part of staff 0, the last one added, and the other staves follow it.
        // Three staves with at = 2 get parts 2, 3 and 4, of which 3 and 4 are flagged as
        // continuing the group.
        for (int32_t k = 0; k < staves; ++k) {
            const int32_t part = at + k;
            if (k > 0 && part < inkPartCount())
                TrackModel.tracks[part].flags |= kTrackContinuesGroup;
            c->targets[k] = WriterTarget{static_cast<uint8_t>(part), 0, nullptr};
        }
    }
    int32_t firstNote = 0;
    for (int32_t k = 0; k < staves; ++k) {
        CTrack* t = partAt(c->targets[k].part);
        // Writing starts in the part's second bar. Without one the target stays null, and
        // advanceTargetBars will return false.
        c->targets[k].bar = t && t->firstBar ? t->firstBar->next : nullptr;
        if (c->targets[k].bar) {
            InkRect box = EmptyUnionRect;
            getStrokesBounds(c->targets[k].bar, &box, false, false, false, false, false, false, -1);
            // A box that took in no strokes still has left beyond right and is ignored. The
            // largest right edge over the staves becomes their shared note origin.
            if (box.left <= box.right)
                firstNote = std::max(firstNote, box.right);
        }
        for (auto& v : c->cursors[k])
            v = 0;
    }
    c->firstNoteX = static_cast<int16_t>(std::clamp(firstNote, 0, 0x7FFF));
    c->partsSetUp = 1;
    return true;
}

// False means a staff had no bar or a new one could not be added; the staves before it have
// already moved on by then.
bool advanceTargetBars(NotationWriterContext* c)
{
    for (int32_t k = 0; k < staffCountOf(c); ++k) {
        WriterTarget& t = c->targets[k];
        if (!t.bar)
            return false;
        if (t.bar->next) {
            t.bar = t.bar->next;
            continue;
        }
        CInkBar* added = insertBar(t.bar, false, t.part, true, false);
        if (!added)
            return false;
        t.bar = added;
    }
    return true;
}

// With a divisor of 128, a distance of 128 gives 128 * 1024 * 0.25 / 128 = 256 units, a quarter of
// a whole note.
int32_t toInkUnits(const NotationWriterContext* c, double distance)
{
    if (c->scaleDivisor == 0)
        return 0;   // no scale: nothing to advance by
    return static_cast<int32_t>(std::lround(distance * 1024 * 0.25 / c->scaleDivisor));
}

uint16_t advanceCursor(NotationWriterContext* c, int32_t staff, int32_t voice, double distance)
{
    if (staff < 0 || staff >= kWriterMaxStaves || voice < 0 || voice >= kWriterVoices)
        return 0;
    uint16_t& cursor = c->cursors[staff][voice];
    cursor = clampCursor(int64_t(cursor) + toInkUnits(c, distance));
    return cursor;
}

// Brings the voices level at the furthest cursor plus the step: cursors at 256 and 512 with a step
// of 128 units both go to 640.
void advanceAllCursors(NotationWriterContext* c, double distance)
{
    const uint16_t v = clampCursor(int64_t(allStaffCursorMax(c)) + toInkUnits(c, distance));
    for (int32_t s = 0; s < staffCountOf(c); ++s)
        for (auto& cursor : c->cursors[s])
            cursor = v;
}

uint16_t staffCursorMax(const NotationWriterContext* c, int32_t staff)
{
    if (staff < 0 || staff >= kWriterMaxStaves)
        return 0;
    return *std::max_element(c->cursors[staff], c->cursors[staff] + kWriterVoices);
}

uint16_t allStaffCursorMax(const NotationWriterContext* c)
{
    uint16_t m = 0;
    for (int32_t s = 0; s < staffCountOf(c); ++s)
        m = std::max(m, staffCursorMax(c, s));
    return m;
}

// Compares the first staff's voices alone; one that stood still or went back counts as 0.
int32_t maxCursorAdvance(const NotationWriterContext* c)
{
    int32_t m = 0;
    for (int32_t v = 0; v < kWriterVoices; ++v)
        m = std::max(m, int32_t(c->cursors[0][v]) - int32_t(c->previousCursors[v]));
    return m;
}

void freeWriterItems(NotationWriterContext*)
{
    // The pending item buffers live with the writer of the notation, which has none yet.
}

// Returns -1073741824 for null, unreadable or out-of-range text, so callers must test for that
// value. Text after the number is ignored: 12abc gives 12.
double parseDouble(const char* text)
{
    // Read as the C locale reads it, whatever the user's locale.
    if (!text)
        return -1073741824.0;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    if (*text == '+')
        ++text;
    double v = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr == text)
        return -1073741824.0;
    return v;
}
