/*
 * Walks the typeset score's item streams, one staff after another, and writes what it meets as
 * handwriting bars. Opening clefs, keys and times gather in the writer context's header until a
 * bar line, note, rest or other content needs the part, which is then made with them. Chords wait
 * in the context so that a beamed run is written together, and bar lines write out what waits
 * before the context moves to the next bar. Places come from the rectangles of the drawn page,
 * found through an item index kept for the current page, so that index must be set again whenever
 * the page changes. Two staves of one instrument share a part: the first makes it and the second
 * writes into it.
 */
#include "handwriting/MainScoreWriter.h"

#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/InkBeamsAndSlurs.h"
#include "handwriting/InkNoteSynthesis.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkTextSymbols.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/Tasks.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Each hook may be missing and is tested before it is called.
MainScoreWriterServices WriterHooks;
ScoreHeaderTexts HeaderTexts;

// The rectangle index of each item of the page the origins were set for.
struct ItemOrigins {
    // Used only to check identity: a lookup for another page finds nothing instead of returning
    // that page's index by mistake.
    const PageData* page = nullptr;
    std::unordered_map<uint64_t, int32_t> index;
};
ItemOrigins Origins;

uint64_t originKey(int32_t staff, int32_t offset)
{
    // The staff fills the high half and the offset the low half, so staff 2 at offset 16 gives
    // 0x200000010. Going through unsigned 32-bit values keeps a negative offset from spreading its
    // sign into the staff half.
    return (static_cast<uint64_t>(static_cast<uint32_t>(staff)) << 32) | static_cast<uint32_t>(offset);
}

int32_t originIndex(const PageData* page, int32_t staff, int32_t offset)
{
    // A result of -1 tells the walk to go on with its own count of rectangles.
    if (!page || page != Origins.page)
        return -1;
    const auto found = Origins.index.find(originKey(staff, offset));
    return found == Origins.index.end() ? -1 : found->second;
}

constexpr char16_t kOverlaidQuestion[] =
    u"Vantorelled music is easier to edit with the Handwriting Area set to Overlaid.\n\n"
    u"Would you like to switch to this? (also available from the menu)";

int32_t mapRoundAway(double v)
{
    // The cast drops the fraction towards zero, so a negative value needs 0.5 taken off instead of
    // added: -2.6 becomes -3.1 and then -3. Heights above the staff top come out negative and need
    // this.
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// What one walk keeps across the staves it writes: the part each main-score staff went to, and
// the header each part opens with (its later staves add their clefs to it).
struct WalkParts {
    // Stays -1 for a staff that has made no part, which keeps a second staff from attaching itself
    // to nothing.
    int32_t partOfStaff[PageStaffEntries];
    // 0 for the first staff of an instrument and 1 for its second.
    int32_t entryOfStaff[PageStaffEntries];
    int32_t groupSize[PageStaffEntries];
    PartHeader headers[PageStaffEntries];
    WalkParts()
    {
        std::fill(std::begin(partOfStaff), std::end(partOfStaff), -1);
        std::fill(std::begin(entryOfStaff), std::end(entryOfStaff), 0);
        std::fill(std::begin(groupSize), std::end(groupSize), 1);
    }
};

bool sameName(const TCHAR* a, const TCHAR* b)
{
    // Compares the whole fixed-length field and does not stop at the terminator, so the units
    // after it count as well.
    return std::char_traits<TCHAR>::compare(a, b, StaffNameLength) == 0;
}

// A staff continues the instrument of the staff before it when it carries the same name, or no
// name after a named one; an instrument keeps at most two staves.
void groupStaves(const PageData* page, WalkParts* w)
{
    for (int32_t i = 1; i < std::min<int32_t>(page->staffCount, PageStaffEntries); ++i) {
        const TCHAR* name = page->staffNames[i];
        // Staff 0 is never paired, nor is staff 1 joined to it. The test on the previous staff's
        // entry limits a group to two: if staves 1, 2 and 3 carry the same name, 1 and 2 pair up
        // and 3 opens a new instrument.
        const bool continues = i > 1 && w->entryOfStaff[i - 1] == 0 && page->staffNames[i - 1][0] &&
                               (sameName(name, page->staffNames[i - 1]) || !name[0]) &&
                               StaffLineCount[i] == StaffLineCount[i - 1];
        if (continues) {
            w->entryOfStaff[i] = 1;
            w->groupSize[i - 1] = w->groupSize[i] = 2;
        }
    }
}

double pageStaffSpacing(const InkWriterContext* c)
{
    // Five lines enclose four gaps. The result is 0 while the staff height is unknown, so nothing
    // is taken off the origins computed from it.
    return c->pageStaffHeight > 0 ? c->pageStaffHeight / 4.0 : 0;
}

bool isWritableStaff(int32_t staff)
{
    const int32_t lines = StaffLineCount[staff];
    return lines == 5 || lines == 0;
}

// The part's opening symbols written anew from the header.
void rewritePartHeader(int32_t part, const PartHeader& header)
{
    CTrack* t = partAt(part);
    CInkBar* first = t ? t->firstBar : nullptr;
    if (!first)
        return;
    MutexGuard guard(HandScoreLock);
    // Takes the first stroke again on each turn instead of following links, since removing a
    // stroke changes the chain.
    while (first->firstStroke) {
        CInkStroke* s = first->firstStroke;
        removeStroke(first, &s, false, false, true);
    }
    first->width = 0;
    buildPartHeader(part, &header, true, 0, 0, false);
}

// Every music bar of a part closes with a barline stroke, which the bar lines of the stream then
// set to their kind.
void ensureBarlines(int32_t part)
{
    CTrack* t = partAt(part);
    // Begins after the first bar, which holds the part's header and gets no barline. A bar that
    // already has a barline is left alone, so this can be called again after each new bar.
    for (CInkBar* bar = t && t->firstBar ? t->firstBar->next : nullptr; bar; bar = bar->next)
        if (!findBarlineStroke(bar))
            createBarlineSymbol(bar, InkBarlinePayload{}, part, bar->staffCount, 0);
}

// The staff's part exists: the first staff of an instrument makes it with the header gathered so
// far, a later one finds it.
bool startPart(InkWriterContext* c)
{
    // Once the part exists, the only question is whether this staff has a bar to write into.
    if (c->partsSetUp)
        return c->targets[c->ownEntry].bar != nullptr;
    // A second staff reaching this point found no part made by its first staff. It cannot make one
    // alone, and the failure ends its walk.
    if (c->ownEntry > 0)
        return false;
    if (!setUpTargetParts(c, true))
        return false;
    // The header gathered from the stream so far replaces the opening symbols that the part was
    // set up with.
    rewritePartHeader(c->targets[0].part, c->header);
    ensureBarlines(c->targets[0].part);
    return c->targets[0].bar != nullptr;
}

CInkBar* ownBar(const InkWriterContext* c)
{
    return c->targets[c->ownEntry].bar;
}

int32_t ownPart(const InkWriterContext* c)
{
    return c->targets[c->ownEntry].part;
}

bool voiceAdvanced(const InkWriterContext* c)
{
    // A cursor away from 0 in any voice of this staff means that music has been passed in the bar,
    // so a clef or signature met now is no longer an opening one.
    for (int32_t v = 0; v < kWriterVoices; ++v)
        if (c->cursors[c->ownEntry][v])
            return true;
    return false;
}

bool isFirstMusicBar(const InkWriterContext* c)
{
    const CInkBar* bar = ownBar(c);
    // The first music bar has only the header bar before it, hence the test two steps back. A
    // missing bar counts as first too.
    return !bar || !bar->prev || !bar->prev->prev;
}

int32_t durationOfCode(int32_t code, int32_t dots)
{
    // Code 5 gives 128 units, a quarter, and code 7 gives 512, a whole note.
    const int32_t base = 128 * (1 << code) / 32;
    int32_t d = base;
    // Each dot adds half of what the one before it added: a quarter with one dot is 192 and with
    // two is 224. More than three dots count as three.
    for (int32_t i = 1; i <= dots && i <= 3; ++i)
        d += base >> i;
    return d;
}

// Stream units (128 a quarter) as time units (1,024 a whole note).
int32_t timeUnits(const InkWriterContext* c, int32_t duration)
{
    return toInkUnits(c, duration);
}

// The walk of one staff. Its methods return false to stop the staff and true to go on, which
// includes items that are skipped or have no place on the page.
struct Walker {
    PageData* page;
    InkWriterContext* c;
    // The staff's number in the main score; its number within the handwriting part is the
    // context's ownEntry.
    int32_t staff;
    bool notesOnly, keysToo, noTimes, keepBarlines;
    // Set when the caller supplied the context, which then decides the target and is not released
    // by the walk.
    bool given;
    // True while bar lines are being borrowed from another staff, whose rectangles say nothing
    // about this staff's widths.
    bool detour = false;
    bool staffDone = false;

    // True for a full transfer. Only then do bar lines change the ink, set the bar's width and
    // move the writer to the next bar; with any of the three switches on, the targets stay where
    // they are.
    bool switchesOff() const { return !notesOnly && !noTimes && !keepBarlines; }

    bool rect(InkRect* out) const { return pageToInkRect(c, out, page, -1, c->ownEntry); }
    bool point(InkPoint* out) const { return pageToInkPoint(c, out, page, c->ownEntry); }

    // ---- Bar lines
    static uint8_t barlineKind(uint8_t code, uint8_t* repeat)
    {
        *repeat = 0;
        // Repeat forms are reported through repeat with kind 0, so the two results have to be read
        // together. A code not listed becomes a plain bar line.
        switch (code) {
        case 0x10: *repeat = 1; return 0;
        case 0x18: *repeat = 2; return 0;
        case 0x20: *repeat = 3; return 0;
        case 0x38: return 4;
        case 0x48: return 5;
        case 0x08: case 0x30: case 0x40: return 2;
        default: return 0;
        }
    }

    bool writeBarlineItem(const StreamWalk& w)
    {
        if (!startPart(c))
            return false;
        const uint8_t code = w.First();
        // Both staves of an instrument share the bar, so only the first sets the kind of its
        // barline.
        if (switchesOff() && c->ownEntry == 0) {
            InkBarlinePayload payload;
            payload.kind = barlineKind(code, &payload.repeat);
            if (CInkStroke* stroke = findBarlineStroke(ownBar(c)))
                applySymbolChoice(ownBar(c), stroke, ownPart(c), barlineChoiceIndex(payload), false, -99999);
        }
        // Waiting chords belong to the bar that ends here, so they must be written before the
        // targets move on.
        flushNoteGroupsInk(c);
        InkRect r;
        const bool placed = rect(&r);
        if (switchesOff()) {
            // On a detour the width is a fixed one and a half base units. Otherwise it reaches to
            // the right edge of the bar line, or is left alone when the bar line has no place.
            const int32_t x = detour ? static_cast<int32_t>(BaseUnit * 1.5) : (placed ? r.right : -1);
            if (x > 0)
                setBarWidthForContent(ownBar(c), x);
        }
        if (c->positionIndex >= 0 && c->positionIndex < page->rectangleCount) {
            const int32_t* box = page->rectangles[c->positionIndex];
            // The next bar is measured from this bar line, with one staff spacing of room. A right
            // edge at 400 and a page staff 40 high give an origin of 390.
            c->xOrigin = box[1] - static_cast<int32_t>(pageStaffSpacing(c) + 0.5);
            c->yOrigin = box[2];
        }
        // The piece's last bar line: nothing follows but the breaks and the end.
        StreamWalk next = w;
        // Looks ahead on a copy, so the walk itself does not move. Key and time changes printed
        // after the bar line are passed over first.
        next.Next();
        while (next.More() && ((next.First() & 7) == ItemClassKeySignature || (next.First() & 7) == ItemClassTimeSignature))
            next.Next();
        bool last = true;
        // The three items must follow in exactly this order; anything else means that more music
        // comes.
        for (uint8_t expect : {SystemBreakItem, PageBreakItem, EndOfStreamItem}) {
            if (!next.More() || next.First() != expect) {
                last = false;
                break;
            }
            next.Next();
        }
        if (last) {
            // Stops before a new bar is opened, which would otherwise leave an empty bar at the
            // end of the part.
            staffDone = true;
            return true;
        }
        if (switchesOff()) {
            if (!advanceTargetBars(c))
                return false;
            // Moving on may bring in a bar without a barline, and the next bar line item needs one
            // to change.
            ensureBarlines(ownPart(c));
            resetWriterContextForBar(c, ownBar(c));
            for (auto& group : c->pendingChords)
                group.clear();
        }
        return true;
    }

    // ---- Clefs, keys and times
    bool writeClefItem(const uint8_t* item)
    {
        const int32_t v = (item[0] >> 3) & 15;
        // Starts with the clef now in the header, which remains the answer for values 11 to 15.
        // Values 0 to 7 are used as they are, 8 and 9 share kind 8, and 10 becomes kind 9.
        uint8_t kind = c->header.clefKind[c->ownEntry & 1];
        if (v <= 7)
            kind = static_cast<uint8_t>(v);
        else if (v <= 9)
            kind = 8;
        else if (v == 10)
            kind = 9;
        const uint8_t variant = item[1] & 7;
        const uint8_t clefVariant = variant >= 1 && variant <= 4 ? variant : 0;
        // The header has room for two staves' clefs.
        const int32_t e = c->ownEntry & 1;
        if (!c->partsSetUp || (isFirstMusicBar(c) && !voiceAdvanced(c))) {
            // An opening clef: the part's header.
            c->header.clefKind[e] = kind;
            c->header.clefVariant[e] = clefVariant;
            c->clefCode[c->ownEntry] = kind;
            computeKeyAccidentals(c);
            if (c->partsSetUp)
                rewritePartHeader(ownPart(c), c->header);
            return true;
        }
        // Clefs repeated at the start of a system end here, since they change nothing.
        if (c->clefCode[c->ownEntry] == kind)
            return true;
        // The clef and its key accidentals are updated before the place is looked up, so later
        // notes are read in the new clef even when it cannot be drawn.
        c->clefCode[c->ownEntry] = kind;
        computeKeyAccidentals(c);
        InkRect r;
        if (!rect(&r))
            return true;
        InkClefPayload clef;
        clef.kind = kind;
        clef.variant = clefVariant;
        const int32_t right = createClefSymbol(ownBar(c), clef, ownPart(c), c->targets[c->ownEntry].staff, r.left);
        // After music the clef gets an item at its time position and stops counting as a header
        // symbol. At the start of a bar it pushes the first note to the right instead: with
        // spacing 10 and a right edge of 40, notes begin at 48.
        if (voiceAdvanced(c)) {
            if (CInkStroke* s = ownBar(c)->EndStroke; s && s->symbol)
                s->symbol->headerFlag = 0;
            addInkItem(c, c->ownEntry, 0, ItemClef, staffCursorMax(c, c->ownEntry), r.left, 0, 0, -1);
        } else {
            c->firstNoteX = static_cast<int16_t>(std::max(r.left, right) + static_cast<int32_t>(0.75 * writerSpacing() + 0.5));
        }
        return true;
    }

    bool writeKeySignatureItem(const uint8_t* item)
    {
        const uint8_t count = (item[0] >> 4) & 7;
        const bool sharps = item[0] & 8;
        // The header tells no accidentals, sharps and flats apart as 0, 1 and 2, while the
        // context's own keyKind below has only 1 for sharps and 0 for the rest.
        const uint8_t kind = count == 0 ? 0 : (sharps ? 1 : 2);
        // Compared before the header is changed, since it still holds the key that was in force.
        const bool same = c->header.keyKind == kind && c->header.keyCount == count;
        c->keyKind = sharps ? 1 : 0;
        c->keyCount = count;
        computeKeyAccidentals(c);
        if (!c->partsSetUp) {
            c->header.keyKind = kind, c->header.keyCount = count;
            return true;
        }
        // A key repeated at a new system is not written again. In the first bar the walk goes on,
        // because the header may still have to take it.
        if (same && !isFirstMusicBar(c))
            return true;
        c->header.keyKind = kind, c->header.keyCount = count;
        if (isFirstMusicBar(c) && !voiceAdvanced(c)) {
            rewritePartHeader(ownPart(c), c->header);
            return true;
        }
        // A change later in the piece is drawn on each staff with that staff's own clef, which
        // decides where the accidentals sit.
        return writeSignatureOnStaves([&](CInkBar* bar, int32_t part, int32_t staffIndex, int32_t x) {
            InkKeySigPayload key;
            key.kind = kind;
            key.count = count;
            return createKeySignatureSymbol(bar, key, c->clefCode[staffIndex], part, c->targets[staffIndex].staff, x);
        });
    }

    bool writeTimeSignatureItem(const uint8_t* item)
    {
        if (item[1] & 0x88)
            return true;
        const uint16_t numerator = (item[0] >> 3) & 31;
        // The low three bits count down from 7: 7 gives 1, 6 gives 2, 5 gives 4 and 4 gives 8.
        const uint16_t denominator = static_cast<uint16_t>(1 << (7 - (item[1] & 7)));
        // Bit 5 together with the denominator bits selects the special forms: kind 2 goes with
        // denominator 2 and kind 1 with denominator 4. Other combinations are written as numbers.
        const uint8_t shape = item[1] & 0x27;
        const uint8_t kind = shape == 0x26 ? 2 : (shape == 0x25 ? 1 : 0);
        const bool same = c->numerator == numerator && c->denominator == denominator;
        // Set even when nothing is drawn, since bar lengths and horizontal places are computed
        // from these two.
        c->numerator = numerator, c->denominator = denominator;
        if (!c->partsSetUp) {
            c->header.numerator = numerator, c->header.denominator = denominator, c->header.timeKind = kind;
            return true;
        }
        if (same && !isFirstMusicBar(c))
            return true;
        if (isFirstMusicBar(c) && !voiceAdvanced(c)) {
            c->header.numerator = numerator, c->header.denominator = denominator, c->header.timeKind = kind;
            rewritePartHeader(ownPart(c), c->header);
            return true;
        }
        return writeSignatureOnStaves([&](CInkBar* bar, int32_t part, int32_t staffIndex, int32_t x) {
            InkTimeSigPayload time;
            time.kind = kind;
            time.numerator = numerator, time.denominator = denominator;
            return createTimeSignatureSymbol(bar, time, part, c->targets[staffIndex].staff, x);
        });
    }

    template <class F> bool writeSignatureOnStaves(F write)
    {
        const int32_t gap = static_cast<int32_t>(0.75 * writerSpacing() + 0.5);
        // One x for all staves, so that the signatures stand in line.
        const int32_t x = c->firstNoteX + gap;
        int32_t right = 0;
        for (int32_t e = 0; e < c->staffCount && e < kWriterMaxStaves; ++e) {
            CInkBar* bar = c->targets[e].bar;
            // A bar whose first stroke is something other than its barline already has content and
            // is passed over. This keeps an instrument's second staff from writing the signature
            // again when its own stream repeats it.
            if (!bar || (bar->firstStroke && !keepBarlines && !given && findBarlineStroke(bar) != bar->firstStroke))
                continue;
            right = std::max(right, write(bar, c->targets[e].part, e, x));
        }
        // Notes start after the widest signature. The value is capped because the field has 16
        // bits, and it stays as it was when no staff was written.
        if (right > 0)
            c->firstNoteX = static_cast<int16_t>(std::min(0x7FFF, right + gap));
        return true;
    }

    // ---- Notes and rests
    bool writeNoteItem(const uint8_t* item)
    {
        NoteItem n;
        if (!DecodeNote(item, n))
            return true;
        // A note with both bits set is left out altogether and does not advance the cursor.
        if ((item[2] & 0x18) == 0x18)
            return true;
        if (!startPart(c))
            return false;
        const int32_t voice = n.voice & 3;
        int32_t entry = c->ownEntry;
        // Moves the heads to the neighbouring staff, where there is one. Time and the waiting
        // group remain with the note's own staff.
        const int32_t move = (item[2] >> 3) & 3;
        if (move == 1 && entry > 0)
            --entry;
        else if (move == 2 && entry + 1 < c->staffCount)
            ++entry;
        const int32_t duration = timeUnits(c, durationOfCode(n.durationCode, n.dots));
        InkPoint at;
        // A note without a place on the page is not drawn, but its time still passes below, so
        // what follows keeps its position.
        if (point(&at)) {
            InkChord chord;
            chord.valueCode = n.durationCode;
            chord.headType = n.cue ? 16 : (n.noteForm == 1 ? 3 : (n.durationCode > 5 ? 1 : 0));
            // Codes from 7 up, the whole note and longer, get 7 here instead of a stem direction.
            chord.direction = n.durationCode >= 7 ? 7 : (n.stemDown ? 0 : 1);
            // The beam bits go onto the stems, where the bar reading reads the chord as beamed and
            // the beam's first note as the one whose beam leaves to the right only (3); the others'
            // beam comes from the left (2).
            chord.beamFlag = n.beamed && n.durationCode <= 4;
            chord.beamSide = chord.beamFlag ? (n.beamStart ? 3 : 2) : 0;
            chord.position = c->cursors[c->ownEntry][voice];
            chord.x = at.x + (n.cue ? static_cast<int32_t>(0.25 * writerSpacing() + 0.5) : 0);
            // The staff the heads go to is in the low four bits and the voice in the high four.
            chord.entryVoice = static_cast<uint8_t>(entry | (voice << 4));
            chord.mark = n.articulation;
            // The order of the list is the order of preference, and the loop stops at the first
            // match: with bits 1 and 4 both set, the mark for 4 is kept and the other dropped.
            for (uint8_t bit : {4, 1, 2, 0x20, 0x40, 8, 0x10})
                if (n.ornaments & bit) {
                    chord.articulations[chord.articulationCount++] = bit;
                    break;
                }
            for (int32_t h = 0; h < n.headCount && h < kChordNotes; ++h) {
                InkChordNote& note = chord.notes[chord.noteCount++];
                // Staff positions can be negative; adding 16 lets them fit an unsigned byte.
                note.position = static_cast<uint8_t>(HeadPosition(n.heads[h]) + 16);
                note.accidental = static_cast<uint8_t>(HeadAccidental(n.heads[h]));
                note.dots = n.dots;
            }
            std::vector<InkChord>& pending = c->pendingChords[c->ownEntry * 4 + voice];
            const bool beamed = n.beamed && n.durationCode <= 4;
            // Decides whether the chord joins the waiting ones. They are written first when there
            // are 16 of them, when a new beam starts, or when either this chord or the last one is
            // unbeamed. Three beamed eighths followed by a quarter are thus written together as
            // the quarter arrives, and the quarter waits alone.
            if (!pending.empty() && (pending.size() > 15 || n.beamStart || !beamed || !pendingBeamed[voice]))
                writeNoteGroupInk(c, c->ownEntry * 4 + voice);
            pending.push_back(chord);
            pendingBeamed[voice] = beamed;
        }
        // Recorded before the cursor moves, so a mark met after this note can still be placed at
        // the note's start.
        c->lastEventStart = c->cursors[c->ownEntry][voice];
        advanceCursor(c, c->ownEntry, voice, durationOfCode(n.durationCode, n.dots));
        (void)duration;
        return true;
    }

    bool writeRestItem(const uint8_t* item)
    {
        RestItem r;
        if (!DecodeRest(item, r))
            return true;
        // A single rest with this bit set is passed over entirely, and its time is not counted.
        if (!r.multiBar && (item[1] & 0x20))
            return true;
        if (!startPart(c))
            return false;
        const int32_t voice = r.multiBar ? 0 : r.voice & 3;
        // The bar's length in stream units: 512 in 4/4 and 384 in 6/8. Without a denominator a bar
        // of four quarters is assumed.
        const int32_t barLength = c->denominator ? c->numerator * 128 * 4 / c->denominator : 512;
        const int32_t duration = r.multiBar ? r.barCount * barLength : durationOfCode(r.durationCode, r.dots);
        const int32_t group = c->ownEntry * 4 + voice;
        // Chords of the same voice come before the rest in time, and the rest also ends their
        // beam.
        if (!c->pendingChords[group].empty())
            writeNoteGroupInk(c, group);
        InkPoint at;
        // A multi-bar rest of just one bar writes no ink, but its duration still moves the cursor.
        if (!(r.multiBar && r.barCount == 1) && point(&at))
            writeRestInk(c, c->ownEntry, voice, r.multiBar ? 7 : r.durationCode, timeUnits(c, duration),
                         r.multiBar ? 0 : r.dots, r.multiBar ? r.barCount : 0, r.multiBar ? 0 : r.mark, &at);
        c->lastEventStart = c->cursors[c->ownEntry][voice];
        advanceCursor(c, c->ownEntry, voice, duration);
        return true;
    }

    // ---- Texts
    bool writeTextItem(const uint8_t* item, int32_t offset)
    {
        TextItem text;
        if (!DecodeText(item, FileFormatVersion, text))
            return true;
        // A layout record rather than a text, so it is handled ahead of all the tests on staff and
        // options.
        if (text.kind == TextSystemRecord)
            return mapPage(text, offset);
        if (text.kind == TextTitle || text.kind == TextComposer || text.kind == TextCopyright) {
            std::u16string* target = text.kind == TextTitle      ? &HeaderTexts.title
                                     : text.kind == TextComposer ? &HeaderTexts.composer
                                                                 : &HeaderTexts.copyright;
            // The first text that is not empty wins, and later ones of the same kind are ignored.
            // At most 256 units are kept.
            if (target->empty())
                *target = TextOfTextItem(item, FileFormatVersion).substr(0, 256);
            return true;
        }
        // Apart from layout records and header texts, staff 0 contributes no texts.
        if (staff == 0)
            return true;
        if (!startPart(c))
            return false;
        if (notesOnly && text.kind != 18 && text.kind != 19)
            return true;
        InkRect r;
        switch (text.kind) {
        case TextLyric: case TextDynamic: case TextTechnique: case TextMetronome: {
            if (!rect(&r))
                return true;
            std::u16string s = TextOfTextItem(item, FileFormatVersion);
            uint8_t type = InkSymbolText;
            if (text.kind == TextDynamic)
                type = InkSymbolExpression;
            else if (text.kind == TextTechnique)
                type = InkSymbolTechnique, s = u"." + s;
            else if (text.kind == TextMetronome)
                type = InkSymbolTempo, s = tempoSymbolText(s);
            // Placed a little right of and below the mapped rectangle, and kept from going above y
            // = 0.
            createTextSymbol(ownBar(c), s.c_str(), type, r.left + 3, std::max(0, r.top + 26), 0, true);
            return true;
        }
        case TextCoda: case TextSegno: {
            if (!rect(&r))
                return true;
            // These marks follow the note they belong to in the stream, hence the start of the
            // last event instead of the time reached.
            writePaletteSymbolInk(c, text.kind == TextCoda ? 61 : 62, 0, true, nullptr);
            return true;
        }
        case TextChordSymbol: {
            // The fixed part of a text item is one byte shorter in file formats below 3.
            const int flagAt = FileFormatVersion < 3 ? 4 : 5;
            if (text.payloadLength + 3 < flagAt + 3 || !(item[flagAt] & 2) || !rect(&r))
                return true;
            // Three fields packed into two bytes, with the middle one crossing the boundary. Bytes
            // 0x43 and 0x29 give 3, then 10 (1 from the second byte times 8, plus 2 from the
            // first), then 5.
            const uint8_t b0 = item[flagAt + 3], b1 = item[flagAt + 4];
            createChordSymbol(ownBar(c), b0 & 0x1F, static_cast<uint8_t>(((b1 & 7) << 3) | (b0 >> 5)), b1 >> 3,
                              r.left + 3, std::max(0, r.top - 1), true);
            return true;
        }
        case TextCrescendo: case TextDiminuendo: {
            if (!rect(&r))
                return true;
            HairpinItemPayload h;
            DecodeHairpinPayload(text.payload, h);
            c->hairpinKind = text.kind == TextDiminuendo ? 1 : 0;
            // The top bit records that the hairpin's two vertical offsets add up to less than
            // zero; the remaining bits hold its start time. Both fields are set before
            // writeHairpinInk is called, which gets nothing but the context and the rectangle.
            c->hairpinStart = staffCursorMax(c, c->ownEntry) | (h.dy0 + h.dy1 < 0 ? 0x80000000u : 0);
            r.left -= 20, r.right += 20;
            r.top += 20, r.bottom += 20;
            writeHairpinInk(c, &r);
            return true;
        }
        default:
            return true;
        }
    }

    // A staff record: the page mapping of the segment that follows.
    bool mapPage(const TextItem& text, int32_t recordOffset)
    {
        if (text.payloadLength < 4)
            return true;
        // At a resolution of 127 the factor is 1 and at 1270 it is 10, so a record y of 30 becomes
        // 300 on the page. Without a resolution the values are taken as they are.
        const double scale = page->resolution > 0 ? page->resolution / 254.0 * 2 : 1;
        const int32_t x = ReadWordLE(text.payload), y = ReadWordLE(text.payload + 2);
        c->yOrigin = static_cast<int32_t>(y * scale);
        const StaffEntry& e = page->staves[std::clamp<int32_t>(staff, 0, PageStaffEntries - 1)];
        // Must come before the x origin, which subtracts a staff spacing derived from this height.
        // An empty staff entry leaves the earlier height in force.
        c->pageStaffHeight = e.bottom > e.top ? e.bottom - e.top : c->pageStaffHeight;
        c->xOrigin = given ? 0 : static_cast<int32_t>(x * scale) - static_cast<int32_t>(pageStaffSpacing(c) + 0.5);
        // The record's own rectangle, when the page knows where it drew it.
        const int32_t index = SetCurrentPage(std::max(1, CurrentScorePage), staff, recordOffset, page);
        // When the page does not know the record, the walk's own count is kept.
        if (index >= 0)
            c->positionIndex = index;
        return true;
    }

    bool writeSpanItem(const uint8_t* item)
    {
        SpannerItem s;
        if (!DecodeSpanner(item, s) || notesOnly)
            return true;
        if (!startPart(c))
            return false;
        const int32_t voice = s.voice & 3;
        switch (s.kind) {
        case SpannerSlur: {
            InkRect r;
            // The top bit marks the start as set, which tells a slur starting at time 0 from no
            // slur. It is stored even if the slur has no place on the page.
            c->slurStarts[c->ownEntry][voice][0] = c->cursors[c->ownEntry][voice] | 0x80000000u;
            if (rect(&r))
                writeSlurInk(c, c->ownEntry, voice, 0, &r);
            return true;
        }
        case SpannerTuplet: {
            InkRect r;
            const int32_t number = s.TupletNumber();
            if (number >= 1 && number <= 10 && rect(&r)) {
                const std::u16string digits = number == 10 ? u"10" : std::u16string(1, char16_t(u'0' + number));
                createTextSymbol(ownBar(c), digits.c_str(), InkSymbolText, r.left, r.top, 0, true);
                // The item attaches to the bar's last stroke, so it has to come straight after the
                // number's text.
                addInkItem(c, c->ownEntry, voice, ItemTuplet, c->cursors[c->ownEntry][voice], r.left, 0, 0, -1);
            }
            return true;
        }
        case SpannerMark10:
            // Values 0 and 1 pick palette codes 63 and 64, placed near the bottom of the last
            // staff at the time reached; other values write nothing.
            if (s.byte3 <= 1)
                writePaletteSymbolInk(c, s.byte3 == 0 ? 63 : 64, 1, false, nullptr);
            return true;
        case SpannerMark12:
            // Values 0 to 4 pick palette codes 66 to 70, placed at the top of the first staff.
            if (s.byte3 <= 4)
                writePaletteSymbolInk(c, 66 + s.byte3, -1, false, nullptr);
            return true;
        default:
            return true;
        }
    }

    // For each voice, whether the last chord put into its waiting group was beamed.
    bool pendingBeamed[kWriterVoices] = {};
    // Whether this staff has had a bar line since the last system break; if not, its bars are
    // taken from another staff.
    bool barSeen = false;

    // The class bits alone are not enough: a byte of 0x80 or more with the same class is not a bar
    // line.
    static bool cls0IsBarLine(uint8_t b) { return (b & 7) == ItemClassBarLine && b < 0x80; }

    // The opening clef and key of a staff that shows nothing in the first systems: the part is
    // made with them, not with the defaults, when the bars of those systems start it.
    void takeOpeningSymbolsAhead(const uint8_t* data, int32_t length, int32_t from)
    {
        bool clef = false, key = false;
        // Reads with a walk of its own, so the main walk meets the same items again later and
        // finds them already in force. It takes at most one clef and one key, and stops at the
        // first note, rest or bar line.
        for (StreamWalk a(data, length, from, staff); a.More() && !(clef && key); a.Next()) {
            const int32_t cls = a.First() & 7;
            if (IsStructuralItem(a.First()))
                continue;
            if (cls == ItemClassClef && !clef) {
                writeClefItem(a.Item());
                clef = true;
            } else if (cls == ItemClassKeySignature && !key) {
                writeKeySignatureItem(a.Item());
                key = true;
            } else if (cls == ItemClassNote || cls == ItemClassRest || cls0IsBarLine(a.First())) {
                break;
            }
        }
    }

    // A system in which this staff shows nothing (it ends before any bar line of the staff) takes
    // its bars from a staff that has that system: its bar lines, and only they, are walked, so the
    // part keeps one bar for each bar of the score and its later music stays in its own bars.
    // False when a bar line stops the staff.
    bool detourThroughOtherStaff(int32_t breakOffset)
    {
        int other = 0;
        int32_t from = 0;
        // A partial transfer does not move from bar to bar, so it needs no detour; nor can one be
        // made if no other staff shows the system.
        if (notesOnly || noTimes || keepBarlines || given ||
            !FindSystemOnOtherStaff(page, staff, breakOffset, &other, &from))
            return true;
        const uint8_t* data = page->streamData[other];
        const int32_t length = page->streamLengths[other];
        // Only the staff that will make the part needs its header gathered early; once the part
        // exists, its opening symbols are already there.
        if (!c->partsSetUp && c->ownEntry == 0) {
            takeOpeningSymbolsAhead(page->streamData[staff], page->streamLengths[staff], breakOffset);
            // The time signature is the score's: the other staff's opening one is taken.
            for (StreamWalk a(data, length, from, other); a.More() && a.First() != SystemBreakItem; a.Next())
                if ((a.First() & 7) == ItemClassTimeSignature && !IsStructuralItem(a.First()) &&
                    IsRealTimeSignature(a.Item())) {
                    writeTimeSignatureItem(a.Item());
                    break;
                }
        }
        // The index counts this staff's rectangles, while the loop below sets it for the other
        // staff, so it is put back afterwards.
        const int32_t saved = c->positionIndex;
        detour = true;
        bool go = true;
        for (StreamWalk a(data, length, from, other); go && a.More() && a.First() != SystemBreakItem && !staffDone;
             a.Next()) {
            if (!cls0IsBarLine(a.First()))
                continue;
            if (const int32_t found = originIndex(page, other, a.Offset()); found >= 0)
                c->positionIndex = found;
            // In a system of four bars this runs four times, each time closing one bar and opening
            // the next, so the staff stays level with the others.
            go = writeBarlineItem(a);
        }
        detour = false;
        c->positionIndex = saved;
        return go;
    }

    // ---- The walk of one staff's stream
    bool walk(int32_t from)
    {
        const uint8_t* data = page->streamData ? page->streamData[staff] : nullptr;
        const int32_t length = page->streamLengths ? page->streamLengths[staff] : 0;
        if (!data)
            return true;
        for (StreamWalk w(data, length, from, staff); w.More() && !staffDone; w.Next()) {
            const uint8_t b = w.First();
            if (b == EndOfStreamItem)
                continue;
            if (b == PageBreakItem) {
                if (CurrentScorePage < ScorePageCount) {
                    const int32_t next = CurrentScorePage + 1;
                    // The next page is asked for from just behind the break, and the index starts
                    // again from the rectangle found there.
                    c->positionIndex = SetCurrentPage(next, staff, w.Offset() + w.ItemLength(), page);
                    // The origins describe the page drawn before, so they are rebuilt, but only
                    // when they were in use for this output page.
                    if (Origins.page == page && page == &OutputPageData)
                        setPageItemOrigins(page, outputPageItemOrigins());
                }
                continue;
            }
            if (b == SystemBreakItem) {
                if (!barSeen && !detourThroughOtherStaff(w.Offset()))
                    return false;
                barSeen = false;
                continue;
            }
            if (IsStructuralItem(b))
                continue;
            if (cls0IsBarLine(b))
                barSeen = true;
            // The known origin corrects the running count. When there is none, the count carried
            // on from the previous item is used.
            if (const int32_t found = originIndex(page, staff, w.Offset()); found >= 0)
                c->positionIndex = found;
            const int32_t cls = b & 7;
            bool go = true;
            switch (cls) {
            case ItemClassBarLine: go = writeBarlineItem(w); break;
            case ItemClassClef: if (!notesOnly) go = writeClefItem(w.Item()); break;
            case ItemClassKeySignature:
                // Keys are left out of a partial transfer unless they were asked for.
                if (!((notesOnly || noTimes) && !keysToo))
                    go = writeKeySignatureItem(w.Item());
                break;
            case ItemClassTimeSignature: if (!notesOnly && !noTimes && IsRealTimeSignature(w.Item())) go = writeTimeSignatureItem(w.Item()); break;
            case ItemClassNote: go = writeNoteItem(w.Item()); break;
            case ItemClassRest: go = writeRestItem(w.Item()); break;
            case ItemClassSpanner: if (!(noTimes && ((b >> 3) & 15) == SpannerTuplet)) go = writeSpanItem(w.Item()); break;
            case ItemClassText: go = writeTextItem(w.Item(), w.Offset()); break;
            default: break;
            }
            if (!go)
                return false;
            // Each item handled here takes one rectangle. Breaks and structural items skip this
            // line, since they have none to count.
            ++c->positionIndex;
        }
        // Chords after the last bar line, or in a stream without one, have nothing else to write
        // them out.
        flushNoteGroupsInk(c);
        return true;
    }
};

} // namespace

MainScoreWriterServices& WriterServices()
{
    return WriterHooks;
}

ScoreHeaderTexts& HandwritingHeaderTexts()
{
    return HeaderTexts;
}

std::u16string tempoSymbolText(const std::u16string& text)
{
    // Keeps only the number at the end: "Allegro 120" becomes "=120". A text that does not end in
    // a digit is kept whole behind the sign.
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9')
        --start;
    return u"=" + (start < text.size() ? text.substr(start) : text);
}

namespace {

// The page's rectangle at a position and the scale from its staff onto the entry's staff.
struct PageMapping {
    const int32_t* box = nullptr;   // left, right, top, bottom
    int32_t staffTop = 0;
    double s = 0;
};
bool mapPosition(const InkWriterContext* c, const PageData* page, int32_t position, int32_t entry, PageMapping* m)
{
    // A missing staff height fails here as well, since the scale below divides by it.
    if (!page || position < 0 || position >= page->rectangleCount || c->pageStaffHeight <= 0)
        return false;
    const WriterTarget& t = c->targets[std::clamp(entry, 0, kWriterMaxStaves - 1)];
    const int32_t row = staffRowOfPart(t.part);
    m->staffTop = staffTopY(t.staff, row);
    // Ink staff height over page staff height: 80 against 40 gives 2, so page distances double.
    m->s = double(staffBottomY(t.staff, row) - m->staffTop) / c->pageStaffHeight;
    m->box = page->rectangles[position];
    return true;
}

} // namespace

std::vector<PageItemOrigin> outputPageItemOrigins()
{
    std::vector<PageItemOrigin> out;
    int32_t count = 0;
    // Without the service the list stays empty, and the walk falls back to counting.
    const DrawnItemEntry* items = InstalledScoreServices.drawnItems ? InstalledScoreServices.drawnItems(&count) : nullptr;
    const PageData& page = OutputPageData;
    for (int32_t i = 0; items && i < count; ++i) {
        const DrawnItemEntry& e = items[i];
        // The offset is checked against the stream's length before the item's byte is read.
        const bool known = e.staff >= 0 && e.staff < std::min<int32_t>(page.staffCount, PageStaffEntries) &&
                           page.streamData && page.streamData[e.staff] && page.streamLengths && e.offset >= 0 &&
                           e.offset < page.streamLengths[e.staff];
        // A system break is drawn with a box but takes no rectangle; every other item takes one.
        const uint8_t b = known ? page.streamData[e.staff][e.offset] : 0;
        if (known && b == SystemBreakItem)
            continue;
        // An item's place in this list is its rectangle's index, so an unknown item still takes a
        // slot, with staff -1, to keep the later ones in step.
        out.push_back(PageItemOrigin{known ? e.staff : -1, e.offset});
    }
    return out;
}

void setPageItemOrigins(const PageData* page, std::vector<PageItemOrigin> origins)
{
    Origins.index.clear();
    // An empty list also drops the page, so that later lookups find nothing.
    Origins.page = origins.empty() ? nullptr : page;
    // Skipped entries still count in i. If an item appears twice, emplace keeps its first
    // rectangle.
    for (size_t i = 0; i < origins.size(); ++i)
        if (origins[i].staff >= 0)
            Origins.index.emplace(originKey(origins[i].staff, origins[i].offset), static_cast<int32_t>(i));
}

bool pageToInkRect(const InkWriterContext* c, InkRect* out, const PageData* page, int32_t position, int32_t entry)
{
    PageMapping m;
    if (!mapPosition(c, page, position < 0 ? c->positionIndex : position, entry, &m))
        return false;
    // Page x is taken relative to the bar's origin and then scaled: a left edge of 150 with origin
    // 100, no shift and scale 2 gives 100.
    out->left = static_cast<int32_t>((m.box[0] - c->xOrigin - c->xShift) * m.s + 0.5);
    out->right = static_cast<int32_t>((m.box[1] - c->xOrigin - c->xShift) * m.s + 0.5);
    // Top and bottom both take the box's upper edge, so the result has no height and callers add
    // the vertical room they need.
    out->top = out->bottom = m.staffTop + mapRoundAway((m.box[2] - c->yOrigin) * m.s);
    return true;
}

bool pageToInkPoint(const InkWriterContext* c, InkPoint* out, const PageData* page, int32_t entry)
{
    PageMapping m;
    if (!mapPosition(c, page, c->positionIndex, entry, &m))
        return false;
    out->x = static_cast<int32_t>((m.box[0] - c->xOrigin - c->xShift) * m.s + 0.5);
    // Uses the middle of the box's height, unlike the rectangle version, and the left edge for x.
    out->y = m.staffTop + mapRoundAway(((m.box[2] + m.box[3]) / 2.0 - c->yOrigin) * m.s);
    return true;
}

InkWriterContext* newStaffWriter(int32_t staff, const PageData* page, CInkBar* bar)
{
    // Staff 0 gets no writer from here, so a caller must test the result. The context belongs to
    // the caller, who passes it to releaseWriter.
    if (staff < 1)
        return nullptr;
    auto* c = new InkWriterContext();
    initWriterContext(c, bar);
    if (page && staff < PageStaffEntries) {
        // Copies one unit less than the shorter of the two fields, which leaves room for the
        // terminator set below.
        std::char_traits<TCHAR>::copy(c->name, page->staffNames[staff], std::min<int32_t>(kTrackNameUnits, StaffNameLength) - 1);
        c->name[std::min<int32_t>(kTrackNameUnits, StaffNameLength) - 1] = 0;
    }
    c->scaleDivisor = 128;
    return c;
}

void releaseWriter(InkWriterContext* c)
{
    delete c;
}

bool writeStaffStreams(PageData* page, InkWriterContext* given, bool notesOnly, bool keysToo, bool noTimes,
                       bool keepBarlines)
{
    if (!page)
        return false;
    WalkParts parts;
    // With a context supplied by the caller the target is already fixed, so the staves are not
    // grouped.
    if (!given)
        groupStaves(page, &parts);
    for (int32_t i = 0; i < std::min<int32_t>(page->staffCount, PageStaffEntries); ++i) {
        if (!isWritableStaff(i))
            continue;
        InkWriterContext* c = given;
        if (!c) {
            // newStaffWriter refuses staff 0, so that staff gets a plain context.
            c = i == 0 ? new InkWriterContext() : newStaffWriter(i, page, nullptr);
            c->staffCount = static_cast<int16_t>(parts.groupSize[i]);
            c->ownEntry = static_cast<uint8_t>(parts.entryOfStaff[i]);
            if (c->ownEntry > 0 && parts.partOfStaff[i - 1] >= 0) {
                // The instrument's later staff writes into the part its first staff made.
                const int32_t part = parts.partOfStaff[i - 1];
                CTrack* t = partAt(part);
                // All entries of the instrument start at the bar after the header bar, so the
                // second staff goes over the same bars from the beginning.
                for (int32_t e = 0; e < c->staffCount; ++e)
                    c->targets[e] = WriterTarget{static_cast<uint8_t>(part), static_cast<uint8_t>(e),
                                                 t && t->firstBar ? t->firstBar->next : nullptr};
                // Carrying the first staff's header over lets the second add its clef without
                // losing the first one when the header is rewritten.
                c->header = parts.headers[i - 1];
                c->partsSetUp = 1;
            }
            if (i > 0 && WriterServices().showProgress && isAreaBelowScore()) {
                std::u16string text = u"Writing " + std::u16string(c->name);
                WriterServices().showProgress(text.c_str());
            }
        }
        // Staff 1 maps to entry 0, staff 2 to entry 1 and so on. Staff 0 also falls on entry 0,
        // and staves beyond the context's count share the last entry.
        if (given)
            c->ownEntry = static_cast<uint8_t>(std::clamp<int32_t>(i - 1, 0, std::max<int32_t>(0, c->staffCount - 1)));
        // The page mapping starts afresh for each staff, which matters when one given context
        // serves several.
        c->positionIndex = 0;
        c->xOrigin = c->yOrigin = c->xShift = 0;
        c->pageStaffHeight = page->staves[i].bottom > page->staves[i].top ? page->staves[i].bottom - page->staves[i].top : 0;
        Walker w{page, c, i, notesOnly, keysToo, noTimes, keepBarlines, given != nullptr};
        const bool ok = w.walk(0);
        if (!given) {
            // Only an instrument's first staff leaves its part and header behind for the next one.
            // This has to be done before the context is released.
            if (c->partsSetUp && c->ownEntry == 0) {
                parts.partOfStaff[i] = c->targets[0].part;
                parts.headers[i] = c->header;
            }
            releaseWriter(c);
        }
        (void)ok;
    }
    // A staff whose walk stopped early does not keep the others from being written, nor does it
    // change the result.
    return true;
}

bool canWriteNotationFromMainScore()
{
    // Notation is written only into a handwriting document without parts, so existing ink is not
    // mixed with it.
    return inkPartCount() == 0 && ScorePageCount > 0;
}

bool writeNotationFromMainScore()
{
    if (!canWriteNotationFromMainScore())
        return false;
    clearUndoHistory();
    if (WriterHooks.clearTypesetView)
        WriterHooks.clearTypesetView();
    if (WriterHooks.showProgress)
        WriterHooks.showProgress(u"Writing Notation");
    // The walk turns pages as it goes, so the page that was current is put back once everything is
    // written.
    const int32_t remembered = CurrentScorePage;
    OutputPageData.rectangleCount = 0;
    // The first page must be set before the origins are read, since they are taken from the items
    // drawn for it.
    SetCurrentPage(1, 0, 0, nullptr);
    HeaderTexts = ScoreHeaderTexts{};
    setPageItemOrigins(&OutputPageData, outputPageItemOrigins());
    writeStaffStreams(&OutputPageData, nullptr, false, false, false, false);
    // The origins hold only for the page drawn just now; dropping them keeps later transfers from
    // using old indices.
    setPageItemOrigins(nullptr, {});
    if (WriterHooks.endProgress)
        WriterHooks.endProgress();
    tidyBarInk(nullptr, 0);
    // Covers header bars as well as music bars.
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (CInkBar* b = partAt(p) ? partAt(p)->firstBar : nullptr; b; b = b->next)
            markBarDirty(b);
    if (inkPartCount() > 0)
        TrackModel.currentTrack = 0;
    if (WriterHooks.showFirstPart)
        WriterHooks.showFirstPart();
    updateScrollLimits();
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(1);
    CurrentScorePage = remembered;
    HandwritingSettings& settings = HandSettings();
    // Asked once only: the option is set and saved whatever the answer, and the question does not
    // come back.
    if (!settings.notationWritingOption && isAreaBelowScore()) {
        const bool yes = WriterHooks.askYesNo ? WriterHooks.askYesNo(kOverlaidQuestion)
                                              : askErrorQuestion(kOverlaidQuestion) == 1;
        if (yes)
            setHandwritingAreaMode(2);
        settings.notationWritingOption = true;
        writeSettingsFile();
    }
    return true;
}

bool createHandwritingScoreFromMainScore()
{
    std::u16string path = CurrentDocumentPath;
    const TCHAR* leaf = path.empty() ? u"" : PathLeafName(path.c_str());
    // If no new handwriting score could be started, nothing is written. Once it has been, it stays
    // open even when the main score had nothing to transfer.
    if (!beginHandwritingScore(false, leaf, 0, true))
        return false;
    writeNotationFromMainScore();
    if (ViewServices().writeViewState)
        ViewServices().writeViewState(true, true);
    if (ViewServices().useHandwritingWindowZoom)
        ViewServices().useHandwritingWindowZoom();
    return true;
}
