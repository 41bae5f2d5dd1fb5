/*
 * Turns the writer's pending chords, rests, slurs and hairpins into strokes on a bar, and pairs
 * them with interpretation items that record their kind, time, parent and payload. Note groups go
 * through writeNoteGroupInk, which settles stem directions and reserves ids, then draws heads,
 * stems and marks in three passes over the same chords. The passes share state through the chords
 * themselves: the first sorts the notes and fills in head rectangles, head ids and stem extents,
 * which the later ones read. Rests, slurs and hairpins are written directly, without a pending
 * list. Lengths are in staff spacings until multiplied by the staff's own spacing.
 */
#include "handwriting/InkNoteSynthesis.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InterpPayloads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The staff an entry writes on, in the handwriting row's coordinates.
struct EntryStaff {
    int32_t top = 0, bottom = 0, lines = 5;
    // Positions count half spacings, with 32 at the middle of the staff, so even numbers are lines
    // and odd numbers are spaces on a five-line staff.
    int32_t topLine = 36, bottomLine = 28;   // staff positions of the outer lines
    double s = 10;
    int32_t spaceAbove = 0, spaceBelow = 0;  // to the neighbouring staff, or the row's edge
    int32_t row = 1, staff = 0;
    bool first = true, last = true;
};

// Gathers the geometry of the staff an entry is aimed at. The entry is clamped to the target table
// first, so an entry out of range reads the nearest target instead of memory outside the table.
EntryStaff entryStaff(const InkWriterContext* c, int32_t entry)
{
    EntryStaff g;
    const WriterTarget& t = c->targets[std::clamp(entry, 0, kWriterMaxStaves - 1)];
    g.row = staffRowOfPart(t.part);
    g.staff = t.staff;
    g.top = staffTopY(t.staff, g.row);
    g.bottom = staffBottomY(t.staff, g.row);
    g.lines = staffLineCount(t.staff, g.row);
    g.s = staffLineSpacing(t.staff, g.row);
    // Dropping the lowest bit keeps the outer positions even: five lines give 4 and so 36 and 28,
    // three give 34 and 30, one gives 32 for both.
    const int32_t even = g.lines & ~1;
    g.topLine = 32 + even, g.bottomLine = 32 - even;
    const int32_t count = staffCountOfRow(g.row);
    g.first = t.staff == 0;
    g.last = t.staff + 1 >= count;
    // The first staff measures its room from the row's top edge at 0 and the last one to the row's
    // height; the others measure to the facing edge of the neighbouring staff. writeChordInk
    // squeezes ledger positions into this room.
    g.spaceAbove = g.top - (g.first ? 0 : staffBottomY(t.staff - 1, g.row));
    g.spaceBelow = (g.last ? staffRowHeight(g.row) : staffTopY(t.staff + 1, g.row)) - g.bottom;
    return g;
}

// Rounds halves up for values from zero upwards. The cast truncates towards zero, so -1.6 becomes
// -1; signed distances go through roundAway, which gives -2.
int32_t roundUp(double v)
{
    return static_cast<int32_t>(v + 0.5);
}
int32_t roundAway(double v)
{
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// The low four bits of entryVoice name the staff entry, so a chord can be written on another staff
// than its group's. A value beyond the staves falls back on the group's own entry; groups are
// numbered entry * 4 + voice.
int32_t chordEntry(const InkChord& chord, int32_t group)
{
    const int32_t e = chord.entryVoice & 0xF;
    return e < kWriterMaxStaves ? e : group / 4;
}

double templateWidth(InkTemplate t)
{
    double w = 0, h = 0;
    templateExtent(t, &w, &h);
    return w;
}
double templateHeight(InkTemplate t)
{
    double w = 0, h = 0;
    templateExtent(t, &w, &h);
    return h;
}

// An unknown type returns null and leaves kind untouched, so the template has to be tested before
// kind is used. writeChordInk gives up on such a chord before drawing anything of it.
InkTemplate headTemplate(uint8_t type, uint8_t* kind)
{
    switch (type) {
    case 0: *kind = ItemHeadFilled; return paletteTemplate(1);
    case 1: *kind = ItemHeadOpen; return paletteTemplate(2);
    case 3: *kind = ItemHead27; return paletteTemplate(27);
    case 16: *kind = ItemHead28; return paletteTemplate(28);
    default: return nullptr;
    }
}

// Direction 0 is a stem down and 1 a stem up; 7 marks a chord without one. Every pass must ask
// this same question, because stemExtent is only filled in for chords that pass it.
bool stemmed(const InkChord& chord)
{
    return chord.valueCode <= 6 && (chord.direction == 0 || chord.direction == 1 || chord.direction == 4);
}

// A group of two or more chords of eighths or shorter is beamed, as is a chord whose flags are
// drawn as beam stubs.
bool beamed(const InkWriterContext* c, int32_t group, const InkChord& chord)
{
    return (c->pendingChords[group].size() >= 2 && chord.valueCode <= 4) || chord.beamFlag;
}

// The cast is unchecked: the caller has to name the payload type that belongs to the item's kind.
// The result can be null, which callers test before writing.
template <class Payload> Payload* payloadOf(CInterpItem* item)
{
    return static_cast<Payload*>(ensureItemPayload(item));
}

void setMarkPayload(CInterpItem* item, uint8_t code)
{
    if (auto* p = payloadOf<MarkPayload>(item)) {
        p->bytes[0] = code;
        p->rect = item->rect;
    }
}

// Keeps three points of the arc: its first, the middle one by index and its last, so nine points
// give 0, 4 and 8. The stroke must be the one the item stands for, which is why callers pass the
// bar's last stroke right after drawing it.
void setArcPayload(CInterpItem* item, const CInkStroke* stroke, uint8_t kind)
{
    auto* p = payloadOf<ArcPayload>(item);
    if (!p || stroke->pointCount == 0)
        return;
    p->kind = kind;
    p->points[0] = stroke->points[0];
    p->points[1] = stroke->points[stroke->pointCount / 2];
    p->points[2] = stroke->points[stroke->pointCount - 1];
    p->rect = item->rect;
}

// Where a mark's template goes: above the notes its foot stands on y, below them its top.
int32_t markY(InkTemplate t, int32_t y, bool above, double s)
{
    if (above)
        return y;
    TemplateBounds b;
    templateBounds(t, &b);
    return y - roundAway(b.top * s);
}

// Only type 2 has a separate shape for below the notes. Unknown types return null and are skipped
// by writeChordArticulations without failing the chord.
InkTemplate articulationTemplate(int32_t type, bool above)
{
    switch (type) {
    case 1: return paletteTemplate(38);
    case 2: return above ? paletteTemplate(39) : shapeTemplate(InkShape::MarcatoBelow);
    case 4: return paletteTemplate(40);
    case 8: return paletteTemplate(41);
    case 16: return paletteTemplate(42);
    case 32: return paletteTemplate(43);
    case 64: return paletteTemplate(44);
    default: return nullptr;
    }
}

InkTemplate chordMarkTemplate(int32_t type, bool above)
{
    switch (type) {
    case 1: return above ? paletteTemplate(45) : shapeTemplate(InkShape::FermataBelow);
    case 5: return paletteTemplate(49);
    case 6: return above ? paletteTemplate(50) : shapeTemplate(InkShape::WedgeBelow);
    default: return nullptr;
    }
}

// A slot moves one spacing outwards and is given up within one spacing of the staff's edge.
void moveSlotOut(int32_t* slot, bool above, const EntryStaff& g)
{
    // A negative slot means there is no place left inside the staff, and it stays that way.
    if (*slot < 0)
        return;
    const int32_t s = roundUp(g.s);
    *slot += above ? -s : s;
    // With the staff's top at 100 and a spacing of 10, a slot above at 120 moves to 110 and is
    // kept; the next move reaches 100 and turns it into -1, after which marks go outside the
    // staff.
    if (above ? *slot < g.top + g.s : *slot > g.bottom - g.s)
        *slot = -1;
}

// A span drawn over the main score's rectangle: from its left at its middle, the template's four
// spacings stretched to its width.
bool overRect(const InkRect* rect, double s, int32_t* x, int32_t* y, double* scale)
{
    // Without a rectangle the outputs are left alone and the caller works out its own place. With
    // one from 100 to 180 and a spacing of 10, the scale is 80 / 40 = 2.
    if (!rect)
        return false;
    *x = rect->left;
    *y = (rect->top + rect->bottom) / 2;
    *scale = (rect->right - rect->left) / (4 * s);
    return true;
}

} // namespace

int32_t staffPositionY(int32_t p, int32_t top, int32_t bottom, double s, double a, double b, double g)
{
    if (p >= bottom && p <= top)
        return static_cast<int32_t>(((top - p) / 2.0 + g) * s + 0.5);
    if (p < bottom)
        return static_cast<int32_t>((bottom - p) / 2.0 * b + ((top - bottom) / 2.0 + g) * s + 0.5);
    // Above the staff the value is negative, so half is subtracted before the truncation to round
    // it to the nearest pixel: -10.5 becomes -10 for position 38 with a at 10.
    return static_cast<int32_t>(g * s + (top - p) / 2.0 * a - 0.5);
}

// Types 1, 2 and 4 follow the voice, above for even groups and below for odd ones; the others go
// above. The room reserved in writeChordInk and the drawing in writeChordArticulations both ask
// here, so they agree on the side.
bool isArticulationAbove(const InkChord&, int32_t group, int32_t type)
{
    if (type == 1 || type == 2 || type == 4)
        return group % 2 == 0;
    return true;
}

bool isChordMarkAbove(const InkChord&, int32_t group, int32_t type)
{
    if (type >= 1 && type <= 6)
        return group % 2 == 0;
    return true;
}

// Writes one group's pending chords and empties the list on success and on failure alike, so a
// group is never written twice. A failure stops the remaining passes, but strokes already appended
// stay in the bar.
bool writeNoteGroupInk(InkWriterContext* c, int32_t group)
{
    if (!c || group < 0 || group >= kWriterGroups)
        return false;
    std::vector<InkChord>& chords = c->pendingChords[group];
    if (chords.empty() || !entryBar(c, group / 4)) {
        chords.clear();
        return false;
    }
    // Chords may aim at different staves, so every target bar is checked before the first stroke;
    // one missing bar drops the whole group rather than leaving half of it drawn.
    for (const InkChord& chord : chords)
        if (!entryBar(c, chordEntry(chord, group))) {
            chords.clear();
            return false;
        }
    // One id per chord is reserved for its stem, plus one for the group, because heads are written
    // before the stem they name as parent. Three chords starting at 10 get 10, 11 and 12, the
    // group gets 13, and the counter moves on to 14.
    const int32_t firstId = c->nextItemId;
    const int32_t nextId = firstId + static_cast<int32_t>(chords.size());
    c->nextItemId = nextId + 1;
    // The last chord that knows its direction decides; undecided groups go by their notes' mean.
    int32_t direction = 8;
    for (const InkChord& chord : chords)
        if (chord.direction != 8)
            direction = chord.direction;
    if (direction == 8 || direction == 4) {
        double sum = 0;
        int32_t n = 0;
        for (const InkChord& chord : chords)
            for (int32_t i = 0; i < chord.noteCount; ++i)
                sum += chord.notes[i].position, ++n;
        // A mean below the middle line turns stems up: positions 30 and 33 average 31.5 and give
        // 1, while 30 and 34 average 32 and give 0. A group without notes also gets 0.
        direction = n && sum / n < 32 ? 1 : 0;
    }
    // Only undecided chords are changed. This has to happen before drawing, since head sides, stem
    // extents and the placing of marks all depend on the direction; values above 6 become 7,
    // without a stem.
    for (InkChord& chord : chords)
        if (chord.direction == 8 || chord.direction == 4)
            chord.direction = static_cast<uint8_t>(chord.valueCode > 6 ? 7 : direction);
    bool ok = true;
    const int32_t count = static_cast<int32_t>(chords.size());
    // All chords pass through writeChordInk first, as stems need its extents and articulations its
    // head rectangles and ids.
    for (int32_t k = 0; ok && k < count; ++k)
        ok = writeChordInk(c, group, k, firstId, nextId);
    ok = ok && writeStemsAndFlags(c, group, firstId, nextId);
    for (int32_t k = 0; ok && k < count; ++k)
        ok = writeChordArticulations(c, group, k, firstId);
    chords.clear();
    return ok;
}

// Writes every group that still has chords. A group whose bar is missing is emptied and makes the
// result false, but the groups after it are still written.
bool flushNoteGroupsInk(InkWriterContext* c)
{
    if (!c)
        return false;
    bool ok = true;
    for (int32_t group = 0; group < kWriterGroups; ++group) {
        if (c->pendingChords[group].empty())
            continue;
        if (!entryBar(c, group / 4)) {
            c->pendingChords[group].clear();
            ok = false;
            continue;
        }
        writeNoteGroupInk(c, group);
    }
    return ok;
}

// Draws one chord's ledger lines, heads, accidentals, dots and ties, and works out its stem
// without drawing it. Directions must already be settled. The notes are left sorted, with side,
// headRect and headId set for the later steps, and any failed stroke or item ends the chord with
// false.
bool writeChordInk(InkWriterContext* c, int32_t group, int32_t k, int32_t firstId, int32_t nextId)
{
    InkChord& chord = c->pendingChords[group][k];
    const int32_t entry = chordEntry(chord, group);
    const int32_t voice = group % 4;
    uint8_t headKind = 0;
    InkTemplate head = headTemplate(chord.headType, &headKind);
    if (!head || chord.noteCount == 0)
        return false;
    const int32_t n = std::min<int32_t>(chord.noteCount, kChordNotes);
    // Lowest note first: the side assignment, the ledger range, the accidental columns and the
    // split of ties between above and below all rely on this order.
    std::sort(chord.notes, chord.notes + n,
              [](const InkChordNote& a, const InkChordNote& b) { return a.position < b.position; });
    const EntryStaff g = entryStaff(c, entry);
    const double s = g.s;
    const double hw = templateWidth(head);
    const int32_t headWidth = roundUp(hw * s);
    const uint8_t dir = chord.direction;

    // Heads a second apart go to both sides of the stem.
    if (n == 1) {
        // Side 3 is left of the stem and 2 is right of it, so a lone head sits at 2 under a down
        // stem and at 3 otherwise.
        chord.notes[0].side = dir == 0 ? 2 : 3;
    } else if (dir != 0) {
        // From the lowest note up, a head closer than two positions to a neighbour on side 3
        // crosses to side 2. Positions 30, 31 and 32 get 3, 2 and 3.
        chord.notes[0].side = 3;
        for (int32_t i = 1; i < n; ++i)
            chord.notes[i].side =
                chord.notes[i].position - chord.notes[i - 1].position < 2 && chord.notes[i - 1].side == 3 ? 2 : 3;
    } else {
        // A down stem works from the highest note instead, so that the top head keeps the normal
        // side: 32, 31 and 30 get 2, 3 and 2.
        chord.notes[n - 1].side = 2;
        for (int32_t i = n - 2; i >= 0; --i)
            chord.notes[i].side =
                chord.notes[i + 1].position - chord.notes[i].position < 2 && chord.notes[i + 1].side == 2 ? 3 : 2;
    }
    auto farRight = [&](const InkChordNote& note) { return note.side == 2 && (dir == 1 || dir == 7); };
    auto farLeft = [&](const InkChordNote& note) { return note.side == 3 && dir == 0; };
    bool anyRight = false, anyLeft = false;
    for (int32_t i = 0; i < n; ++i)
        anyRight |= farRight(chord.notes[i]), anyLeft |= farLeft(chord.notes[i]);
    // The anchor is the left edge of the normal head column. If a head must stand left of a down
    // stem, the column moves right to make room, so that head still lies just right of chord.x:
    // with heads 1.2 spacings wide and s 12, the anchor moves by 16 and the head goes back by 14.
    int32_t anchor = chord.x;
    if (anyLeft)
        anchor += roundUp((hw + 1.0 / 6) * s);

    // Room for ledger lines and marks towards the neighbouring staves.
    int32_t marksAbove = 0, marksBelow = 0;
    // Room is counted in staff positions: 2 for each articulation, and 2 or 4 for the chord mark,
    // one spacing being two positions.
    for (int32_t i = 0; i < chord.articulationCount && i < kChordArticulations; ++i)
        (isArticulationAbove(chord, group, chord.articulations[i]) ? marksAbove : marksBelow) += 2;
    if (chord.mark)
        (isChordMarkAbove(chord, group, chord.mark) ? marksAbove : marksBelow) += chord.mark == 5 ? 2 : 4;
    const int32_t lowest = chord.notes[0].position, highest = chord.notes[n - 1].position;
    // Ledger spacing shrinks when the notes and marks need more room than there is. A highest note
    // at 44 over a top line at 36 without marks needs (8 + 2) / 2 = 5 spacings; with 40 free, a
    // becomes 8 instead of 10. The lower limit of 1 keeps chords inside the staff from dividing by
    // zero or a negative number.
    const double a = std::min(s, g.spaceAbove / std::max(1.0, (highest - g.topLine + 2 + marksAbove) / 2.0));
    const double b = std::min(s, g.spaceBelow / std::max(1.0, (g.bottomLine - lowest + 2 + marksBelow) / 2.0));

    // Ledger lines outside the staff, longer on a side that holds a head beyond the stem.
    for (int32_t p = std::min(lowest, 38); p <= std::max(highest, 28); ++p) {
        // Only even positions outside 27 to 37 get a line. The loop's limits make it start at 38
        // for a chord wholly above the staff: a lone note at 40 gets lines at 38 and 40, while one
        // at 25 gets only 26.
        if (p % 2 || (p >= 27 && p <= 37))
            continue;
        const int32_t y = g.top + staffPositionY(p, g.topLine, g.bottomLine, s, a, b, 0);
        int32_t left = anchor - roundUp(0.3 * s), right = anchor + roundUp((0.3 + hw) * s);
        if (anyLeft)
            left -= headWidth;
        if (anyRight)
            right += headWidth;
        if (appendStaffLineStroke(c, {left, y}, {right, y}, entry, 0, false) < 0)
            return false;
        if (!addInkItem(c, entry, voice, ItemMark18, chord.position, chord.x, 0, 0, -1))
            return false;
    }

    // The same number that writeStemsAndFlags gives the stem item, so the heads' parent link is
    // right before the stem exists.
    const int32_t stemId = firstId + k;
    // How many staves this chord lies from the group's first chord. It is stored in a byte, so -1
    // is kept as 255.
    const int32_t entryDiff = c->staffCount >= 2 ? entry - chordEntry(c->pendingChords[group][0], group) : 0;
    int32_t rightmostHead = anchor;
    for (int32_t i = 0; i < n; ++i) {
        InkChordNote& note = chord.notes[i];
        int32_t x = anchor + (farRight(note) ? headWidth : 0) - (farLeft(note) ? headWidth : 0);
        // The -0.5 puts the head's y half a spacing above the note's centre. Dots, ties and
        // accidentals start from the same y, while ledger lines and stems use the centre itself
        // with a shift of 0.
        const int32_t y = g.top + staffPositionY(note.position, g.topLine, g.bottomLine, s, a, b, -0.5);
        if (appendTemplateStroke(c, head, entry, x, y, false, 1, 1) < 0)
            return false;
        CInterpItem* item = addInkItem(c, entry, voice, headKind, chord.position, chord.x, x - chord.x, stemId, -1);
        if (!item)
            return false;
        if (auto* p = payloadOf<HeadPayload>(item)) {
            p->bytes[0] = chord.headType, p->bytes[1] = note.position;
            p->bytes[2] = static_cast<uint8_t>(entryDiff);
            p->rect = item->rect;
        }
        note.headRect = item->rect;
        note.headId = item->id;
        // The furthest head sets the dot column for the whole chord, so dots line up even when
        // heads lie on both sides of the stem.
        rightmostHead = std::max(rightmostHead, x);
    }

    // A whole note without a stem still says its value.
    if (dir == 7 && chord.valueCode >= 7) {
        // This item has no stroke of its own. It takes the id reserved for the stem, which the
        // heads above already name as their parent.
        CInterpItem* item = addInkItem(c, entry, voice, ItemStem, chord.position, chord.x, 0, nextId, stemId);
        if (!item)
            return false;
        if (auto* p = payloadOf<StemPayload>(item)) {
            p->bytes[0] = chord.valueCode, p->bytes[1] = dir, p->bytes[2] = chord.beamFlag, p->bytes[3] = chord.beamSide;
            p->rect = item->rect;
        }
    }

    for (int32_t i = 0; i < n; ++i) {
        const InkChordNote& note = chord.notes[i];
        const int32_t x = anchor + (farRight(note) ? headWidth : 0) - (farLeft(note) ? headWidth : 0);
        const int32_t y = g.top + staffPositionY(note.position, g.topLine, g.bottomLine, s, a, b, -0.5);
        if (!writeAccidentalInk(c, group, k, i, anchor, x, y))
            return false;
    }

    const double dotGap = chord.headType == 16 ? 0.5 : 0.8;
    for (int32_t i = 0; i < n; ++i) {
        const InkChordNote& note = chord.notes[i];
        const int32_t headY = g.top + staffPositionY(note.position, g.topLine, g.bottomLine, s, a, b, -0.5);
        // A note in a space gets its dot at its own height, a note on a line in the space above.
        // With s 10, positions 32 and 33 both put the dot 15 below the staff's top.
        const int32_t y = note.position % 2 ? headY + roundUp(0.5 * s) : headY;
        for (int32_t d = 0; d < note.dots; ++d) {
            const int32_t x = rightmostHead + roundUp((dotGap + hw + 0.7 * d) * s);
            if (appendTemplateStroke(c, shapeTemplate(InkShape::AugmentationDot), entry, x, y, false, 1, 1) < 0)
                return false;
            CInterpItem* item = addInkItem(c, entry, voice, ItemDot, chord.position, chord.x, x - chord.x,
                                           note.headId, -1);
            if (!item)
                return false;
            if (auto* p = payloadOf<DotPayload>(item))
                p->rect = item->rect;
        }
    }

    for (int32_t i = 0; i < n; ++i) {
        const InkChordNote& note = chord.notes[i];
        // A tieEndX of zero means that the note has no tie.
        if (!note.tieEndX)
            continue;
        // A single note ties below from position 31 down. In a chord the lower half ties below and
        // the rest above; of three notes only the lowest goes below.
        const bool below = n == 1 ? note.position <= 31 : i < n / 2;
        const int32_t headX = anchor + (farRight(note) ? headWidth : 0) - (farLeft(note) ? headWidth : 0);
        const int32_t headY = g.top + staffPositionY(note.position, g.topLine, g.bottomLine, s, a, b, -0.5);
        const int32_t start = std::max(headX, anchor) + headWidth;
        // The arc template is four spacings long, so a tie from 120 to 160 with s 10 has scale 1.
        // The floor of 0.1 keeps a tiny arc when the end lies close to the start or left of it.
        const double scale = std::max(0.1, (note.tieEndX - start) / (4 * s));
        // headY is half a spacing above the centre, so both cases start 0.7 spacings from the
        // centre, on either side.
        const int32_t y = below ? headY + roundUp(1.2 * s) : headY - roundUp(0.2 * s);
        InkTemplate arc = shapeTemplate(below ? InkShape::TieBelow : InkShape::TieAbove);
        if (appendTemplateStroke(c, arc, entry, start, y, false, scale, 1) < 0)
            return false;
        CInterpItem* item = addInkItem(c, entry, voice, ItemArc22, chord.position, chord.x, start - chord.x,
                                       note.headId, -1);
        if (!item)
            return false;
        setArcPayload(item, entryBar(c, entry)->lastStroke, 1);
    }

    // The stem from each head's centre, long enough to reach the middle line.
    if (stemmed(chord)) {
        const int32_t v = chord.valueCode;
        // Values up to 2 carry three or more flags or beams and get longer stems for them: code 2
        // gives 3.5 spacings when beamed and 5 when not. Longer values use a fixed length.
        double length = v <= 2 ? (beamed(c, group, chord) ? (5 - v) * 4.0 / 6 + 1.5 : (5 - v) * 5.0 / 6 + 2.5)
                               : (beamed(c, group, chord) ? 2.5 : 3.4);
        const bool down = dir == 0;
        length -= down ? 0.16 : 0.12;
        if (chord.headType == 16)
            length *= 0.8;
        const int32_t middle = g.top + staffPositionY(32, g.topLine, g.bottomLine, s, a, b, 0);
        const int32_t xOffset = down ? 0 : headWidth;
        InkRect extent = EmptyUnionRect;
        // Each head contributes its centre and its own stem end, and the union covers them all. So
        // the stem passes every head, and the outermost one on the stem's side decides how far it
        // reaches.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t centre = g.top + staffPositionY(chord.notes[i].position, g.topLine, g.bottomLine, s, a, b, 0);
            int32_t end = down ? centre + roundUp(length * s) : centre - roundUp(length * s);
            end = down ? std::max(end, middle) : std::min(end, middle);
            extent.top = std::min({extent.top, centre, end});
            extent.bottom = std::max({extent.bottom, centre, end});
        }
        // Left and right are offsets from chord.x, while top and bottom are absolute;
        // writeStemsAndFlags adds chord.x back. An up stem stands one head width right of the
        // anchor, a down stem on it.
        extent.left = extent.right = xOffset + (anchor - chord.x);
        chord.stemExtent = extent;
    }
    return true;
}

// Places the accidental of one note, left of its head. A note without an accidental template
// succeeds with nothing drawn. The notes must be sorted and the head already written, since its id
// becomes the parent.
bool writeAccidentalInk(InkWriterContext* c, int32_t group, int32_t k, int32_t noteIndex, int32_t anchor,
                        int32_t headX, int32_t y)
{
    InkChord& chord = c->pendingChords[group][k];
    const InkChordNote& note = chord.notes[noteIndex];
    InkTemplate t = accidentalTemplate(note.accidental);
    if (!t)
        return true;
    const int32_t entry = chordEntry(chord, group);
    const double s = entrySpacing(c, entry);
    // Leaves the accidental's width plus one spacing to the left of the head or the anchor,
    // whichever is further left. A width of 1 with s 10 and an anchor at 100 gives 80.
    int32_t x = std::min(anchor, headX) + static_cast<int32_t>(-(templateWidth(t) + 1) * s - 0.5);
    const int32_t n = std::min<int32_t>(chord.noteCount, kChordNotes);
    if (n >= 2) {
        // Accidentals close above this one take a second column, alternately.
        int32_t column = 0, reference = 255;
        double aboveWidth = -1;
        // The columns are worked out anew from the top note on each call, so they don't depend on
        // the order of the calls. Accidentals at 36, 34 and 32 take columns 0, 1 and 0; a gap of
        // five positions or more starts again at 0.
        for (int32_t i = n - 1; i >= noteIndex; --i) {
            const InkChordNote& other = chord.notes[i];
            if (other.accidental) {
                column = reference - other.position < 5 ? column ^ 1 : 0;
                reference = other.position;
                if (i > noteIndex)
                    aboveWidth = templateWidth(accidentalTemplate(other.accidental));
            } else {
                column = 0;
            }
        }
        // The nearest accidental above was the last one met before this note.
        if (aboveWidth >= 0) {
            // The shift uses the width of the nearest accidental above, since that is the one to
            // be cleared, plus half a spacing.
            const int32_t step = roundUp((aboveWidth + 0.5) * s);
            if (column == 1)
                x -= step;
            bool close = false;
            for (int32_t i = 0; i < n; ++i)
                if (i != noteIndex && std::abs(chord.notes[i].position - note.position) < 2 &&
                    (chord.notes[i].position > note.position || chord.direction != 1))
                    close = true;
            // A head standing on the other side of the stem because of a second moves its
            // accidental one more step out, past its neighbour's.
            if (headX != anchor && close)
                x -= step;
        }
    }
    if (appendTemplateStroke(c, t, entry, x, y, false, 1, 1) < 0)
        return false;
    CInterpItem* item = addInkItem(c, entry, group % 4, ItemAccidental, chord.position, chord.x, x - chord.x,
                                   note.headId, -1);
    if (!item)
        return false;
    setMarkPayload(item, note.accidental);
    return true;
}

// Draws the stems worked out by writeChordInk. Chords without a stem are skipped but still use up
// their k, so the reserved ids stay in step with the chords.
bool writeStemsAndFlags(InkWriterContext* c, int32_t group, int32_t firstId, int32_t nextId)
{
    std::vector<InkChord>& chords = c->pendingChords[group];
    const int32_t count = static_cast<int32_t>(chords.size());
    for (int32_t k = 0; k < count; ++k) {
        const InkChord& chord = chords[k];
        if (!stemmed(chord))
            continue;
        const int32_t entry = chordEntry(chord, group);
        const int32_t voice = group % 4;
        const double s = entrySpacing(c, entry);
        const InkRect& e = chord.stemExtent;
        const int32_t stemX = chord.x + e.left;
        if (appendStaffLineStroke(c, {chord.x + e.left, e.top}, {chord.x + e.right, e.bottom}, entry, 0, false) < 0)
            return false;
        CInterpItem* item = addInkItem(c, entry, voice, ItemStem, chord.position, chord.x, e.left, nextId, firstId + k);
        if (!item)
            return false;
        if (auto* p = payloadOf<StemPayload>(item)) {
            p->bytes[0] = chord.valueCode, p->bytes[1] = chord.direction;
            p->bytes[2] = chord.beamFlag, p->bytes[3] = chord.beamSide;
            p->rect = item->rect;
        }
        if (count >= 2 && chord.valueCode <= 4) {
            // In a group no beam is drawn here; the stem's label carries the beam count for the
            // later beaming. Code 4 adds 1 << 2 and code 0 adds 5 << 2, which stays below 0x20,
            // the bit for a down stem.
            item->label |= (5 - chord.valueCode) << 2;
            if (chord.direction == 0)
                item->label |= 0x20;
        }
        // Flags and stubs are for a chord on its own. Their number is 5 minus the value code: one
        // for code 4, two for code 3, none from 5 up.
        if (count != 1 || chord.valueCode >= 5)
            continue;
        const bool down = chord.direction == 0;
        for (int32_t j = 0; j < 5 - chord.valueCode; ++j) {
            if (chord.beamFlag) {
                // Stubs in place of flags, each further towards the heads.
                const int32_t y = down ? e.bottom - roundUp(0.75 * j * s) : e.top + roundUp(0.75 * j * s);
                const int32_t length = roundUp(1.2 * s);
                // A beamSide of 2 points the stub left of the stem; any other value points it
                // right.
                const int32_t end = chord.beamSide == 2 ? stemX - length : stemX + length;
                if (appendStaffLineStroke(c, {stemX, y}, {end, y}, entry, 0, false) < 0)
                    return false;
                if (!addInkItem(c, entry, voice, ItemBeam, chord.position, chord.x, e.left, firstId + k, -1))
                    return false;
                continue;
            }
            // The first flag sits at the stem's free end, and each further one a whole spacing
            // closer to the heads.
            const int32_t y = down ? e.bottom - roundUp(j * s) : e.top + roundUp(j * s);
            if (appendTemplateStroke(c, paletteTemplate(down ? 60 : 59), entry, stemX, y, false, 1, 1) < 0)
                return false;
            if (!addInkItem(c, entry, voice, ItemFlag, chord.position, chord.x, e.left, firstId + k, -1))
                return false;
        }
    }
    return true;
}

// Places a chord's marks outwards from its notes. Each side has a slot inside the staff, or -1,
// and a running y outside it; every mark placed moves one of them on, so the order of the calls is
// the order of stacking.
bool writeChordArticulations(InkWriterContext* c, int32_t group, int32_t k, int32_t firstId)
{
    InkChord& chord = c->pendingChords[group][k];
    const int32_t entry = chordEntry(chord, group);
    const int32_t voice = group % 4;
    const EntryStaff g = entryStaff(c, entry);
    const double s = g.s;
    const int32_t n = std::min<int32_t>(chord.noteCount, kChordNotes);
    if (n == 0)
        return true;
    InkRect box = EmptyUnionRect;
    for (int32_t i = 0; i < n; ++i) {
        const InkRect& r = chord.notes[i].headRect;
        box.top = std::min(box.top, r.top), box.bottom = std::max(box.bottom, r.bottom);
        box.left = std::min(box.left, r.left), box.right = std::max(box.right, r.right);
    }
    // The stem only stretches the box up and down. Its left and right still come from the heads,
    // so marks are centred on the heads.
    if (stemmed(chord)) {
        box.top = std::min(box.top, chord.stemExtent.top);
        box.bottom = std::max(box.bottom, chord.stemExtent.bottom);
    }
    const bool up = chord.direction == 1, down = chord.direction == 0;
    int32_t slotAbove = -1, slotBelow = -1;
    // The slot starts on a line at or above the box. With the staff's top at 100, s 10 and a box
    // from 125, a chord without an up stem gets 120.
    if (box.top >= g.top + g.s / 2 && g.lines >= 2)
        slotAbove = g.top + roundAway(s * std::min<double>(static_cast<int32_t>((box.top - g.top) / s + (up ? 0.5 : 0)),
                                                           up ? g.lines - 2 : 100));
    if (box.bottom + s <= g.bottom - s && g.lines >= 2)
        slotBelow = g.bottom + roundAway(s * std::min<double>(static_cast<int32_t>((g.top - box.bottom - s) / s + 0.5),
                                                              down ? g.lines - 2 : 100));
    // Outside marks start beyond the staff or the chord, whichever reaches further. With the
    // staff's top at 100, s 10 and a box from 90, the first foot stands at 87.
    int32_t runAbove = std::min(g.top - roundUp(0.5 * s), box.top - roundUp(0.25 * s));
    int32_t runBelow = std::max(g.bottom + roundUp(s / 2.5), box.bottom + roundUp(0.25 * s));
    const int32_t parent = firstId + k;

    auto mark = [&](int32_t type) {
        const bool above = isChordMarkAbove(chord, group, type);
        return writeChordMark(c, entry, voice, type, box, parent, chord.position, chord.x, 0,
                              above ? &slotAbove : &slotBelow, above ? &runAbove : &runBelow, above);
    };
    // Marks 5 and 6 go nearest to the notes, before the articulations; other marks wait until the
    // end and so land outside them.
    if ((chord.mark == 5 || chord.mark == 6) && !mark(chord.mark))
        return false;
    const int32_t centre = (box.left + box.right) / 2;
    for (int32_t i = 0; i < chord.articulationCount && i < kChordArticulations; ++i) {
        const int32_t type = chord.articulations[i];
        const bool above = isArticulationAbove(chord, group, type);
        InkTemplate t = articulationTemplate(type, above);
        if (!t)
            continue;
        // References, so that moving on here is seen by the next articulation and by the chord
        // mark written last.
        int32_t& slot = above ? slotAbove : slotBelow;
        int32_t& running = above ? runAbove : runBelow;
        // Only type 4 may stand inside the staff, and only while a slot is left. It then leaves
        // the running position alone.
        const bool inStaff = type == 4 && slot >= 0;
        const int32_t x = centre - roundUp(templateWidth(t) * s * 0.5);
        const int32_t y = markY(t, inStaff ? slot : running, above, s);
        if (appendTemplateStroke(c, t, entry, x, y, false, 1, 1) < 0)
            return false;
        CInterpItem* item = addInkItem(c, entry, voice, ItemArticulation, chord.position, chord.x, x - chord.x,
                                       parent, -1);
        if (!item)
            return false;
        setMarkPayload(item, static_cast<uint8_t>(type));
        if (inStaff) {
            moveSlotOut(&slot, above, g);
        } else {
            const int32_t step = std::max(roundUp((templateHeight(t) + 0.5) * s), roundUp(s));
            running += above ? -step : step;
        }
    }
    if (chord.mark && chord.mark != 5 && chord.mark != 6 && !mark(chord.mark))
        return false;
    return true;
}

// Shared by chords and rests. Slot and running must both point to valid values, as they are read
// and moved on here. A type without a template counts as success and draws nothing.
bool writeChordMark(InkWriterContext* c, int32_t entry, int32_t voice, int32_t type, const InkRect& rect,
                    int32_t parentId, int32_t position, int32_t x, int32_t xOffset, int32_t* slot, int32_t* running,
                    bool above)
{
    InkTemplate t = chordMarkTemplate(type, above);
    if (!t)
        return true;
    const EntryStaff g = entryStaff(c, entry);
    const double s = g.s;
    const int32_t left = (rect.left + rect.right) / 2 - roundUp(templateWidth(t) * s * 0.5);
    const bool inStaff = type == 5 && *slot >= 0;
    const int32_t y = markY(t, inStaff ? *slot : *running, above, s);
    if (appendTemplateStroke(c, t, entry, left, y, false, 1, 1) < 0)
        return false;
    CInterpItem* item = addInkItem(c, entry, voice, ItemChordMark, position, x, xOffset, parentId, -1);
    if (!item)
        return false;
    setMarkPayload(item, static_cast<uint8_t>(type));
    if (inStaff) {
        moveSlotOut(slot, above, g);
    } else {
        const int32_t step = std::max(roundUp(templateHeight(t) * s), roundUp(s));
        *running += above ? -step : step;
    }
    return true;
}

// Writes a rest at the voice's cursor, with its dots and an optional mark; the cursor itself is
// not moved. bars other than 0 asks for a whole-bar rest, and a point places the rest freely
// instead of at the voice's usual place.
bool writeRestInk(InkWriterContext* c, int32_t entry, int32_t voice, int32_t valueCode, int32_t duration,
                  int32_t dots, int32_t bars, uint8_t mark, const InkPoint* point)
{
    CInkBar* bar = entryBar(c, entry);
    if (!bar || valueCode < 0 || valueCode > 7 || voice < 0 || voice >= kWriterVoices)
        return false;
    bool wholeBar = bars != 0;
    if (!bars) {
        const int32_t barLength = std::max(1, roundUp(c->numerator * 1024.0 / std::max<int32_t>(1, c->denominator)));
        // A rest longer than the bar becomes a whole-bar rest. In 3/4 the bar is 768 long, so code
        // 7, at 8 << 7 = 1024, is converted and lasts duration / 768 bars, at least one; code 6,
        // at 512, stays as it is.
        if ((8 << valueCode) > barLength) {
            valueCode = 7;
            bars = std::max(1, duration / barLength);
            wholeBar = true;
        }
    }
    static const int32_t codes[8] = {51, 52, 53, 54, 55, 56, 57, 58};
    static const double offsets[8] = {-1, 0, 0, 1, 1, 0.5, 1, 1};
    InkTemplate t = paletteTemplate(codes[valueCode]);
    const double offset = offsets[valueCode];
    const EntryStaff g = entryStaff(c, entry);
    const double s = g.s;
    int32_t x, y;
    if (point) {
        x = point->x;
        const int32_t base = g.top + roundAway(offset * s);
        const int32_t half = roundUp(s * (templateHeight(t) / 2));
        // The point is taken as the middle of the rest and snapped to whole spacings from its
        // usual height. With base 110, half 5, s 10 and a y of 137, k is 2 and the rest lands at
        // 130; code 6 goes one spacing higher.
        const int32_t k = roundAway((point->y - base - half) / s) - (valueCode == 6 ? 1 : 0);
        y = static_cast<int32_t>(base + k * s);
    } else {
        x = voicePositionX(c, entry, voice);
        // Voices numbered above their entry are lowered by two spacings for each step, which keeps
        // rests of several voices apart.
        y = g.top + roundUp((std::max(0, voice - entry) * 2 + offset) * s);
    }
    if (appendTemplateStroke(c, t, entry, x, y, false, 1, 1) < 0)
        return false;
    const int32_t time = c->cursors[entry][voice];
    CInterpItem* rest = addInkItem(c, entry, voice, ItemRest, time, x, 0, 0, -1);
    if (!rest)
        return false;
    if (auto* p = payloadOf<RestPayload>(rest)) {
        p->kind = wholeBar && bars > 1 ? 1 : 0;
        // The value's meaning depends on kind: the number of bars for kind 1, the value code for
        // kind 0.
        p->value = p->kind ? bars : valueCode;
        p->rect = rest->rect;
    }
    double w = 0, h = 0;
    templateExtent(t, &w, &h);
    for (int32_t i = 0; i < dots; ++i) {
        const int32_t dx = x + roundUp((0.7 * i + w + 0.8) * s);
        int32_t dy;
        if (point) {
            // Puts the dot in the middle of a space. With the staff's top at 100, s 10 and a rest
            // at 130, j is 3 and the dot goes to 135.
            const int32_t j = static_cast<int32_t>((y + roundUp(0.5 * s) - g.top) / s);
            dy = static_cast<int32_t>(g.top + (j + 0.5) * s);
        } else {
            dy = g.top + roundUp(1.5 * s);
        }
        if (appendTemplateStroke(c, shapeTemplate(InkShape::AugmentationDot), entry, dx, dy, false, 1, 1) < 0)
            return false;
        CInterpItem* item = addInkItem(c, entry, voice, ItemDot, time, x, dx - x, rest->id, -1);
        if (!item)
            return false;
        if (auto* p = payloadOf<DotPayload>(item))
            p->rect = item->rect;
    }
    if (mark) {
        // A rest's mark goes above it. The slot is offered only when the rest starts at least one
        // spacing below the top line; otherwise the mark stands over the staff or the rest,
        // whichever is higher.
        int32_t slot = -1;
        if (rest->rect.top >= g.top + s && g.lines >= 2)
            slot = static_cast<int32_t>(
                std::min<int32_t>(static_cast<int32_t>((rest->rect.top - g.top) / s + 0.5), g.lines - 2) * s + g.top);
        int32_t running = std::min(g.top, rest->rect.top);
        const InkRect box = rest->rect;
        if (!writeChordMark(c, entry, voice, mark, box, rest->id, time, x, 0, &slot, &running, true))
            return false;
    }
    return true;
}

// Writes the slur whose start was noted in a slot. The start word holds the side in its top bit
// and the time in its low 16 bits; the end is the voice's cursor at the time of the call.
bool writeSlurInk(InkWriterContext* c, int32_t entry, int32_t voice, int32_t slot, const InkRect* rect)
{
    if (!entryBar(c, entry) || voice < 0 || voice >= kWriterVoices || slot < 0 || slot >= kWriterSpanSlots)
        return false;
    const uint32_t start = c->slurStarts[entry][voice][slot];
    const bool above = start & 0x80000000u;
    const int32_t time = static_cast<int32_t>(start & 0xFFFF);
    InkTemplate t = shapeTemplate(above ? InkShape::TieAbove : InkShape::TieBelow);
    const EntryStaff g = entryStaff(c, entry);
    int32_t x, y;
    double scale = 1;
    if (!overRect(rect, g.s, &x, &y, &scale)) {
        x = timePositionX(c, time);
        // Each slot lies a further 0.2 units from the edge, so slurs open at the same time don't
        // fall on each other.
        const int32_t gap = roundUp((0.2 + 0.2 * slot) * staffRowUnit(g.row));
        if (above)
            y = g.first ? gap : g.top - gap;
        else
            y = g.last ? staffRowHeight(g.row) - gap : g.bottom + gap;
    }
    if (appendTemplateStroke(c, t, entry, x, y, false, scale, 1) < 0)
        return false;
    // The item gets the span's length in time where note items pass the chord's x.
    CInterpItem* item = addInkItem(c, entry, voice, ItemArc23, time, c->cursors[entry][voice] - time, 0, 0, -1);
    if (!item)
        return false;
    setArcPayload(item, entryBar(c, entry)->lastStroke, 0);
    return true;
}

// Writes the hairpin from its noted start to the writer's present position. The top bit of the
// start word puts it on the first staff, otherwise it goes on the last; it is filed under voice 0.
bool writeHairpinInk(InkWriterContext* c, const InkRect* rect)
{
    if (!c)
        return false;
    const bool above = c->hairpinStart & 0x80000000u;
    const int32_t entry = above ? 0 : std::max(0, c->staffCount - 1);
    if (!entryBar(c, entry))
        return false;
    const int32_t start = static_cast<int32_t>(c->hairpinStart & 0xFFFF);
    InkTemplate t = paletteTemplate(c->hairpinKind ? 26 : 25);
    const EntryStaff g = entryStaff(c, entry);
    int32_t x, y;
    double scale = 1;
    if (!overRect(rect, g.s, &x, &y, &scale)) {
        x = timePositionX(c, start);
        const int32_t gap = roundUp(0.2 * staffRowUnit(g.row));
        y = above ? gap : staffRowHeight(g.row) - gap;
    }
    if (appendTemplateStroke(c, t, entry, x, y, false, scale, 1) < 0)
        return false;
    CInterpItem* item = addInkItem(c, entry, 0, ItemHairpin, start, writerPosition(c) - start, 0, 0, -1);
    if (!item)
        return false;
    const CInkStroke* stroke = entryBar(c, entry)->lastStroke;
    if (auto* p = payloadOf<HairpinPayload>(item)) {
        const InkRect& r = item->rect;
        // The stroke's second point gives the height of the tip, with the middle of the rectangle
        // as a stand-by for a stroke of a single point.
        const int32_t mid = stroke->pointCount > 1 ? stroke->points[1].y : (r.top + r.bottom) / 2;
        p->kind = c->hairpinKind ? 1 : 0;
        // Each line from its start to its end, y before x.
        if (p->kind == 0) {
            // Kind 0 opens from the tip at the left; the other kind closes to it at the right. For
            // a rectangle from 100 to 180 across and 50 to 60 down with its tip at 55, the first
            // line here runs from y 55, x 100 to y 50, x 180.
            p->lines[0] = InkRect{mid, r.left, r.top, r.right};
            p->lines[1] = InkRect{mid, r.left, r.bottom, r.right};
        } else {
            p->lines[0] = InkRect{r.top, r.left, mid, r.right};
            p->lines[1] = InkRect{r.bottom, r.left, mid, r.right};
        }
    }
    return true;
}
