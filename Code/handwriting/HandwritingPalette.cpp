/*
 * Keeps two scrolling strips of symbol buttons in one table and turns taps and drops on them into
 * ink in the handwriting bars. layoutSymbolPalette gives the entries bounds in strip coordinates,
 * and the hit test and the drawing both subtract the strip's scroll from them, so layout has to
 * run before either finds anything. A tap scrolls by an arrow or gives the selected ink a meaning,
 * while a drop writes new strokes, selects them and marks bars to be read again. Arrow scrolling
 * and flings advance through deferred calls that reschedule themselves, so installSymbolPalette
 * must register their handlers first. The scroll position and fling speed in each strip's state
 * are shared by taps, drags, animation and drawing.
 */
#include "handwriting/HandwritingPalette.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/InkSynthesis.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkTextSymbols.h"
#include "platform/Colours.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/Tasks.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Before the first fill the codes are all 0, so a walk over the table ends at once;
// layoutSymbolPalette and updatePaletteEnabled take a zero first code as the sign to fill it.
PaletteEntry SymbolPaletteTable[kPaletteEntryCount + 1];

namespace {

// Pairs of code and strip number, in left-to-right order within each strip. The array must hold
// exactly kPaletteEntryCount pairs: a missing one would become code 0 and end every walk over the
// table early.
constexpr uint8_t kPaletteCodes[kPaletteEntryCount][2] = {
    {1, 1},  {2, 1},  {27, 1}, {28, 1}, {73, 1}, {31, 1}, {32, 1}, {33, 1}, {34, 1}, {35, 1}, {73, 1}, {54, 1},
    {55, 1}, {56, 1}, {57, 1}, {73, 1}, {38, 1}, {39, 1}, {40, 1}, {41, 1}, {42, 1}, {43, 1}, {44, 1}, {73, 1},
    {71, 2}, {72, 2}, {73, 2}, {25, 2}, {26, 2}, {73, 2}, {45, 2}, {49, 2}, {50, 2}, {73, 2}, {63, 2}, {64, 2},
    {66, 2}, {67, 2}, {68, 2}, {69, 2}, {70, 2}, {73, 2}, {14, 2}, {16, 2}, {15, 2},
};
// The answer of paletteCodeToSymbolCode that is taken to mean "no preset symbol". Since
// symbolCodeOfRecord returns it too, two codes must be tested against it before they are compared
// with each other.
constexpr int32_t kNoPaletteSymbol = 99999;
// Multiplying by 257 spreads an 8-bit channel over 16 bits, so 255 becomes 65535 and 248 becomes
// 63736.
constexpr ColourTriple kPaletteStripBackground{248 * 257, 248 * 257, 242 * 257};
constexpr ColourTriple kPaletteSeparatorColour{253 * 257, 251 * 257, 243 * 257};
constexpr ColourTriple kPaletteArrowDisc{236 * 257, 244 * 257, 252 * 257};
constexpr ColourTriple kPaletteArrowGrey{192 * 257, 192 * 257, 192 * 257};

// Indexed 0 and 1, whereas an entry's own strip field holds 1 or 2; code that compares the two
// adds one to the index.
PaletteStrip PaletteStrips[2];

// Rebuilds the entries from the code pairs, which also wipes their bounds, highlights and pressed
// state. The bounds stay zero until the next layout.
void fillPaletteTable()
{
    for (int i = 0; i < kPaletteEntryCount; ++i) {
        SymbolPaletteTable[i] = PaletteEntry{};
        SymbolPaletteTable[i].code = kPaletteCodes[i][0];
        SymbolPaletteTable[i].strip = kPaletteCodes[i][1];
        SymbolPaletteTable[i].flags = kPaletteEnabled;
    }
    SymbolPaletteTable[kPaletteEntryCount] = PaletteEntry{};
}

// The start of a fling and its steps must read the same clock, because a step's distance comes
// from the difference between the two readings.
int32_t paletteNow()
{
    return paintingClock();
}

// The symbol code a record stands for, as the palette's codes name them.
int32_t symbolCodeOfRecord(const CInkSymbol* symbol)
{
    // Clefs, time signatures and key signatures each map to one palette entry whatever their
    // content, so any clef lights entry 14. Repeat marks and ornaments are told apart by the code
    // in their payload, and one without a payload matches no entry.
    switch (symbol->type) {
    case InkSymbolClef: return paletteCodeToSymbolCode(14);
    case InkSymbolTimeSignature: return paletteCodeToSymbolCode(15);
    case InkSymbolKeySignature: return paletteCodeToSymbolCode(16);
    case InkSymbolRepeatMark:
    case InkSymbolOrnament:
        return symbol->payload ? static_cast<const InkMarkPayload*>(symbol->payload)->code : kNoPaletteSymbol;
    default: return kNoPaletteSymbol;
    }
}

float paletteInterfaceScale()
{
    return DrawingInterfaceScale();
}

// Separators are thin and scale with the interface. A preset symbol gets the width of its ink at
// band scale, but never less than a button.
int32_t entryWidth(const PaletteEntry& e)
{
    if (e.code == kPaletteSeparator)
        return static_cast<int32_t>(2 * paletteInterfaceScale());
    const int32_t symbolCode = paletteCodeToSymbolCode(e.code);
    if (symbolCode != kNoPaletteSymbol) {
        InkRect box;
        const double spacing = currentStaffSpacing();
        if (getPresetBarBounds(symbolCode, &box) > 0 && spacing > 0) {
            // Dividing by the spacing gives the width in staff spaces, and each space takes 44 / 4
            // = 11 units of the band. A symbol 6 spaces wide gets 66 units, while one of 2 spaces
            // would get 22 and is raised to the button's 44.
            const double w = (box.right - box.left) / spacing * (kPaletteBandHeight / 4.0);
            return std::max(kPaletteButtonSize, static_cast<int32_t>(std::lround(w)));
        }
    }
    // The other codes' pictures (heads, rests, accidentals, hairpins...) fit a button's width.
    return kPaletteButtonSize;
}

// std::clamp needs maxScroll to be at least 0, which layoutSymbolPalette ensures for strips
// narrower than the view.
int32_t clampScroll(const PaletteStrip& s, int32_t value)
{
    return std::clamp(value, 0, s.maxScroll);
}

// Each strip has a call number of its own, so both can be in motion at once without one taking
// over the other's pending step.
int32_t scrollCallOf(int strip)
{
    return strip == 0 ? kCallPaletteStep0 : kCallPaletteStep1;
}

int32_t flingCallOf(int strip)
{
    return strip == 0 ? kCallPaletteFling0 : kCallPaletteFling1;
}

void redrawView()
{
    requestHandwritingRedraw(false);
}

bool validStrip(int strip)
{
    return strip == 0 || strip == 1;
}

// The symbols' strokes just written, selected as the dropped symbol once all are placed (placing
// one symbol may clear the selection made before it).
void selectDroppedStrokes(const std::vector<CInkStroke*>& strokes)
{
    // Null strokes are passed over. The flag is added to what the stroke already carries, and a
    // stroke without a symbol record is only selected.
    for (CInkStroke* s : strokes) {
        if (!s)
            continue;
        s->flags |= StrokeSelected;
        if (s->symbol)
            s->symbol->headerFlag = 0;   // dropped by hand: not one of the part's opening symbols
    }
}

// The strokes of the bar not among `before` (the placement of a symbol may move it in the list).
// A bar that took one is read again as far as `marks` reaches (a clef or time signature holds for
// the bars after it; a key signature's mark is its own bar, as when one is deleted): left unread,
// a dropped clef or signature reached no bar's notation.
void collectNewStrokes(CInkBar* bar, const std::vector<CInkStroke*>& before, std::vector<CInkStroke*>& out,
                       uint32_t marks)
{
    // The list gathers strokes over several bars and staves, so only growth during this call shows
    // that this bar took a stroke and has to be marked.
    const size_t had = out.size();
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        if (std::find(before.begin(), before.end(), s) == before.end())
            out.push_back(s);
    if (out.size() != had)
        markBarsDirtyFrom(bar, marks, 0);
}

// A snapshot of the bar's strokes, to be taken before a symbol is created; collectNewStrokes then
// finds the new ones as those missing from it.
std::vector<CInkStroke*> strokesOf(const CInkBar* bar)
{
    std::vector<CInkStroke*> list;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        list.push_back(s);
    return list;
}

// Keeps loops over staves to one or two rounds: a missing bar or a count of 0 gives 1, and a count
// of 3 gives 2.
uint32_t staffCountOf(const CInkBar* bar)
{
    return bar ? std::clamp<uint32_t>(bar->staffCount, 1, 2) : 1;
}

// An entry without a preset symbol (heads, accidentals, articulations, rests, hairpins, arcs) is
// written as the ink of its picture, centred on (x, y) of the bar, and means its code by hand.
bool dropTemplateInk(CInkBar* bar, int32_t code, int32_t x, int32_t y)
{
    const InkTemplate shape = paletteTemplate(code);
    if (!shape)
        return false;
    // The template's bounds are scaled by the writer's spacing, and half their sum is the
    // picture's centre. With bounds 0 to 2 and a spacing of 10, the ink starts 10 units left of x,
    // which puts its middle on x.
    TemplateBounds b;
    templateBounds(shape, &b);
    const double spacing = writerSpacing();
    x -= static_cast<int32_t>(std::lround((b.left + b.right) / 2 * spacing));
    y -= static_cast<int32_t>(std::lround((b.top + b.bottom) / 2 * spacing));
    // The call reports only success or failure, so the new stroke is picked up as the bar's last
    // one. This must happen before anything else is added to the bar.
    if (appendTemplateStrokeToBar(bar, shape, x, y, false) < 0 || !bar->lastStroke)
        return false;
    CInkStroke* s = bar->lastStroke;
    s->flags |= StrokeSelected;
    // Codes 71 and 72 keep their own pictures but are both applied as code 13, the same
    // replacement onPaletteTap makes.
    applyPaletteCodeToStroke(bar, s, code == 71 || code == 72 ? 13 : code, nextFreeItemId(bar), false, -1);
    return true;
}

// A mark (coda, segno, a pedal mark, an ornament) tapped while note heads are selected is written
// as ink of its own at each of those notes: pedal marks under the staff, the others over it, the
// new marks selected. The heads stay notes. Turning a note's own ink into the mark, as is right
// for ink misread as something else, lost the note and showed nothing of the mark.
bool placeMarkAtSelectedNotes(int32_t code)
{
    const int32_t symbolCode = paletteCodeToSymbolCode(code);
    // Codes outside 61 to 70, and those without a preset symbol, are left to the caller, which
    // applies them to the selected ink itself.
    if (code < 61 || code > 70 || symbolCode == kNoPaletteSymbol)
        return false;
    MutexGuard guard(HandScoreLock);
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return false;
    std::vector<CInkStroke*> heads;
    // The heads are gathered in full before anything is written: the selection that identifies
    // them is cleared next, and the marks are appended to this same bar. Symbols and tool strokes
    // are never taken for heads.
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        const CInterpItem* note = s->symbol || isToolStroke(s) ? nullptr : firstNoteInterpItem(s);
        if ((s->flags & StrokeSelected) && note && isNoteItemKind(note->kind))
            heads.push_back(s);
        return true;
    });
    if (heads.empty())
        return false;
    clearStrokeSelection(false);
    const int32_t part = resolvePart(kCurrentPart);
    const int32_t row = staffRowOfPart(part);
    const double spacing = currentStaffSpacing();
    // Codes 63 to 65 go under the staff. With the staff's top at 100 and a spacing of 10, such a
    // mark lands at y 160 and any other at y 80.
    const bool below = code >= 63 && code <= 65;
    for (CInkStroke* head : heads) {
        InkRect box;
        getStrokeBounds(head, InkPoint{}, &box, false, false);
        const CInterpItem* note = firstNoteInterpItem(head);
        // The note's staff number is limited to 0 or 1 before it is used to find the staff's top.
        const int32_t staffTop = staffTopY(std::clamp<int32_t>(note->staff, 0, 1), row);
        const int32_t y = static_cast<int32_t>(std::lround(below ? staffTop + 6 * spacing : staffTop - 2 * spacing));
        // The mark is centred across the head's bounds. If it cannot be written, only that head
        // goes without, and the loop carries on with the others.
        if (copyTemplateStroke(bar, symbolCode, part, -1, (box.left + box.right) / 2, y, false, true) < 0)
            continue;
        CInkStroke* mark = bar->lastStroke;
        applyPaletteCode(bar, mark, symbolCode, false);
        mark->flags |= StrokeSelected;
    }
    // The bars are transcribed once, after the last mark. The answer is then true, which keeps
    // onPaletteTap from also applying the code to the selection.
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
    return true;
}

} // namespace

// A number other than 1 gives the upper strip, so the index stays within the array; the functions
// that take a strip from a tap or a drag reject such numbers instead.
PaletteStrip& PaletteStripState(int strip)
{
    return PaletteStrips[strip == 1 ? 1 : 0];
}

// After this the entries have empty bounds and the hit test finds nothing until
// layoutSymbolPalette runs again.
void resetSymbolPalette()
{
    fillPaletteTable();
    PaletteStrips[0] = PaletteStrip{};
    PaletteStrips[1] = PaletteStrip{};
}

// Places the entries of each strip side by side and works out how far the strip can scroll. It
// depends on the view's width and on the staff spacing, and it returns both strips to their left
// end.
void layoutSymbolPalette()
{
    if (SymbolPaletteTable[0].code == 0)
        fillPaletteTable();
    PaletteStrips[0].extent = PaletteStrips[1].extent = 0;
    for (PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
        PaletteStrip& s = PaletteStrips[e->strip == 2 ? 1 : 0];
        e->top = 0;
        e->bottom = kPaletteBandHeight;
        // The extent is the right edge of the strip's previous entry, so the margin comes before
        // every entry and not just the first. Two buttons of 44 lie at 6 to 50 and 56 to 100, and
        // a tap between them hits neither.
        e->left = kPaletteLeftMargin + s.extent;
        e->right = e->left + entryWidth(*e);
        // Only the pressed state is dropped; highlights and the enabled state outlive a new
        // layout.
        e->flags &= static_cast<uint8_t>(~kPalettePressed);
        s.extent = e->right;
    }
    const int32_t viewWidth = handwritingViewSize();
    for (PaletteStrip& s : PaletteStrips) {
        s.scroll = 0;
        // A strip 1000 wide in a view of 800 can scroll by 200, and one that fits gets 0, which
        // also hides its arrows.
        s.maxScroll = std::max(0, s.extent - viewWidth);
    }
}

// Returns 0 for a gap, a separator, a disabled entry or a bad strip number. Only x is tested, so
// the caller has to know already which band was touched.
int32_t paletteHitTest(int32_t x, int strip)
{
    if (!validStrip(strip))
        return 0;
    const int32_t scroll = PaletteStrips[strip].scroll;
    for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
        if (e->strip != strip + 1 || !(e->flags & kPaletteEnabled) || e->code == kPaletteSeparator)
            continue;
        // The right edge is excluded, so an x on it does not count as inside the entry.
        if (e->left - scroll <= x && x < e->right - scroll)
            return e->code;
    }
    return 0;
}

bool onPaletteTap(int32_t x, int strip)
{
    if (!validStrip(strip))
        return false;
    PaletteStrip& s = PaletteStrips[strip];
    const int32_t viewWidth = handwritingViewSize();
    // An arrow takes the tap only while its side can scroll further; otherwise the entry at that
    // place gets it.
    const bool leftArrow = x < kPaletteArrowArea && s.scroll > 0;
    const bool rightArrow = x >= viewWidth - kPaletteArrowArea && s.scroll < s.maxScroll;
    if (leftArrow || rightArrow) {
        // The fling has to be stopped first, because setPaletteScroll refuses an animated move
        // while the fling speed is not zero.
        stopPaletteScroll(strip);
        // The target may lie past the end, as setPaletteScroll limits it: from scroll 100 a left
        // step of 176 aims at -76 and ends at 0.
        setPaletteScroll(strip, s.scroll + (leftArrow ? -kPaletteArrowStep : kPaletteArrowStep), false);
        return true;
    }
    int32_t code = paletteHitTest(x, strip);
    switch (code) {
    case 0:
    case 14:
    case 15:
    case 16:
    case 73:
    case 74:
        return false;   // clefs and signatures go in only by drag
    case 71:
    case 72:
        code = 13;
        break;
    default:
        break;
    }
    // The mark is first tried beside selected note heads. Only when that declines does the code go
    // to the selected ink as its new meaning.
    if (!placeMarkAtSelectedNotes(code))
        applyPaletteCodeToSelection(code, hasSelectedStroke(true));
    // Recorded after the edit, so one undo step covers whichever of the two ways was taken.
    if (InkServices().recordUndoEdit)
        InkServices().recordUndoEdit();
    return true;
}

bool dropPaletteSymbol(int32_t code, int32_t x, int32_t y)
{
    if (code == 0 || code == 73 || code == 74)
        return false;
    MutexGuard guard(HandScoreLock);
    // The old selection goes first, so that afterwards only the dropped strokes are selected. It
    // is also gone when the drop fails further on.
    clearStrokeSelection(false);
    CInkBar* current = resolveBar(nullptr);
    if (!current)
        return false;
    const int32_t part = resolvePart(kCurrentPart);
    // The bar's place in its own part is used to find the bar at the same place in the other
    // parts, where signatures are written too.
    const int32_t index = barIndexInPart(part, current);
    const int32_t bx = xInBar(x, current);
    switch (code) {
    case 16: {
        if (isDrumKitPart(part))
            return false;
        std::vector<CInkStroke*> written;
        // The key signature goes to each staff of every part at this place, except drum kits and
        // parts that have no bar there.
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            CInkBar* bar = barAtIndex(p, index);
            if (!bar || isDrumKitPart(p))
                continue;
            InkKeySigPayload key;
            for (uint32_t staff = 0; staff < staffCountOf(bar); ++staff) {
                uint8_t clefKind = 1, clefFlag = 0;
                // The lookup receives the address of the bar pointer, so it gets a copy; the bar
                // itself is still needed for the placement that follows.
                CInkBar* at = bar;
                getClefAtBar(&at, static_cast<int32_t>(staff), nullptr, &clefKind, &clefFlag, nullptr, bx);
                // Taken anew for each staff, so that the strokes of the staff before are not
                // collected twice.
                const std::vector<CInkStroke*> before = strokesOf(bar);
                createKeySignatureSymbol(bar, key, clefKind, p, static_cast<int32_t>(staff), bx);
                collectNewStrokes(bar, before, written, MarkThisBarOnly);
            }
        }
        selectDroppedStrokes(written);
        return !written.empty();
    }
    case 15: {
        InkTimeSigPayload time;   // 4/4
        std::vector<CInkStroke*> written;
        // Unlike a key signature, a time signature is written to drum kit parts as well.
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            CInkBar* bar = barAtIndex(p, index);
            if (!bar)
                continue;
            for (uint32_t staff = 0; staff < staffCountOf(bar); ++staff) {
                const std::vector<CInkStroke*> before = strokesOf(bar);
                createTimeSignatureSymbol(bar, time, p, static_cast<int32_t>(staff), bx);
                collectNewStrokes(bar, before, written, MarkUntilNextTimeSignature);
            }
        }
        selectDroppedStrokes(written);
        return !written.empty();
    }
    case 14: {
        if (isDrumKitPart(part))
            return false;
        std::vector<CInkStroke*> written;
        // A clef concerns the current part alone. Its staves get different kinds, 1 on the first
        // and 7 on the second, from the same drop.
        for (uint32_t staff = 0; staff < staffCountOf(current); ++staff) {
            InkClefPayload clef;
            clef.kind = staff == 0 ? 1 : 7;
            const std::vector<CInkStroke*> before = strokesOf(current);
            createClefSymbol(current, clef, part, static_cast<int32_t>(staff), bx);
            collectNewStrokes(current, before, written, MarkUntilNextClef);
        }
        selectDroppedStrokes(written);
        // Placed, as the other drops: the pen then moves it along its staff to the bar where it is
        // let go, and the drop stays an undo step. Answered false, the pen dropped the clef where
        // it first reached the rows and its undo step was thrown away, so it could not be undone.
        return !written.empty();
    }
    default:
        break;
    }
    // What remains is a single stroke in the current bar: the ink of a picture for a code without
    // a preset symbol, a copy of the preset otherwise. A failure in either returns before the bar
    // is marked.
    const int32_t symbolCode = paletteCodeToSymbolCode(code);
    if (symbolCode == kNoPaletteSymbol) {
        if (!dropTemplateInk(current, code, bx, y))
            return false;
    } else {
        if (copyTemplateStroke(current, symbolCode, part, -1, bx, y, false, true) < 0)
            return false;
        CInkStroke* s = current->lastStroke;
        if (!s)
            return false;
        s->flags |= StrokeSelected;
        applyPaletteCodeToStroke(current, s, code == 71 || code == 72 ? 13 : code, nextFreeItemId(current), false, -1);
    }
    // The bar is read again with the entry's meaning: left unread, a dropped rest, accidental or
    // mark showed in the ink only and never reached the typeset strip, playback or the score.
    markBarDirty(current);
    return true;
}

bool canScrollPalette(int strip, int32_t direction)
{
    if (!validStrip(strip))
        return false;
    const PaletteStrip& s = PaletteStrips[strip];
    // Only the sign of the direction counts, and 0 gives false. The limits are the same ones that
    // decide whether an arrow is drawn.
    return direction < 0 ? s.scroll > 0 : direction > 0 ? s.scroll < s.maxScroll : false;
}

void scrollPaletteBy(int strip, int32_t delta)
{
    // The delta is subtracted, so the symbols follow the pen: dragging 30 to the right from scroll
    // 50 leaves 20. Nothing is redrawn here.
    if (validStrip(strip))
        PaletteStrips[strip].scroll = clampScroll(PaletteStrips[strip], PaletteStrips[strip].scroll - delta);
}

// Moves a strip to a limited position, by animation unless immediate. The answer tells whether the
// target differs from the present scroll, so it can be true before anything has moved.
bool setPaletteScroll(int strip, int32_t value, bool immediate)
{
    if (!validStrip(strip))
        return false;
    PaletteStrip& s = PaletteStrips[strip];
    if (!immediate) {
        // An animated move gives way to a pen drag in state 4 and to a running fling, since each
        // of them sets the same scroll value.
        const bool dragging = PaintingServices().penDragState && PaintingServices().penDragState() == 4;
        if (dragging || s.flingSpeed != 0)
            return false;
    }
    value = clampScroll(s, value);
    const int32_t before = s.scroll;
    // If no animation is started, the code falls through and the strip jumps straight to the
    // target.
    if (!immediate && startScrollAnimation(&s.animator, s.scroll, value)) {
        scheduleDeferredCall(scrollCallOf(strip), kAnimationStepMs);
        return value != before;
    }
    s.scroll = value;
    return value != before;
}

int32_t paletteScrollOf(int strip)
{
    return validStrip(strip) ? PaletteStrips[strip].scroll : 0;
}

void stopPaletteScroll(int strip)
{
    if (!validStrip(strip))
        return;
    // A fling step already scheduled needs no cancelling: at speed 0 it computes a step of 0 and
    // ends itself.
    PaletteStrips[strip].flingSpeed = 0;
    finishScrollAnimationAt(&PaletteStrips[strip].animator, PaletteStrips[strip].scroll);
}

void paletteScrollStep(int strip)
{
    if (!validStrip(strip))
        return;
    PaletteStrip& s = PaletteStrips[strip];
    // Starts from the present scroll, so the strip stays put if the animation supplies no value.
    // The last value is stored and drawn as well, although no further call is scheduled after it.
    int32_t value = s.scroll;
    if (stepScrollAnimation(&s.animator, &value))
        scheduleDeferredCall(scrollCallOf(strip), kAnimationStepMs);
    s.scroll = clampScroll(s, value);
    redrawView();
}

void startPaletteFling(int strip, int32_t durationMs, int32_t distance, int32_t msSinceLastMove)
{
    // A pen that rested more than 100 ms before it was lifted does not start a fling.
    if (!validStrip(strip) || distance == 0 || msSinceLastMove > 100)
        return;
    PaletteStrip& s = PaletteStrips[strip];
    // A move of 300 units in 150 ms gives a speed of 2 units a millisecond. The duration counts as
    // at least 1, which avoids a division by zero.
    s.flingSpeed = static_cast<float>(distance) / static_cast<float>(std::max(durationMs, 1));
    s.flingTime = paletteNow();
    scheduleDeferredCall(flingCallOf(strip), kAnimationStepMs);
}

// Moves the strip by speed times elapsed time, so a late call takes a longer step. The fling ends
// when a step falls below 4 units or the strip has reached its end.
void paletteFlingStep(int strip)
{
    if (!validStrip(strip))
        return;
    PaletteStrip& s = PaletteStrips[strip];
    const int32_t now = paletteNow();
    const int32_t elapsed = now - s.flingTime;
    const int32_t step = static_cast<int32_t>(s.flingSpeed * static_cast<float>(elapsed));
    if (std::abs(step) < 4) {
        s.flingSpeed = 0;
        return;
    }
    s.flingTime = now;
    const int32_t before = s.scroll;
    s.scroll = clampScroll(s, s.scroll - step);
    // No change after limiting means the strip is at its end, and further steps would only redraw
    // the same picture.
    if (s.scroll == before) {
        s.flingSpeed = 0;
        return;
    }
    redrawView();
    // The speed falls by at least a factor of 1.1 a step, and by more when calls come late: after
    // 20 ms a speed of 2 becomes about 1.82, after 80 ms it becomes 1.
    s.flingSpeed /= std::max(static_cast<float>(elapsed) / 40.0f, 1.1f);
    scheduleDeferredCall(flingCallOf(strip), kAnimationStepMs);
}

void clearPaletteHighlights()
{
    for (PaletteEntry* e = SymbolPaletteTable; e->code; ++e)
        e->flags &= static_cast<uint8_t>(~kPaletteHighlighted);
}

// Lights every entry that one of the stroke's items or its symbol stands for. Highlights only
// accumulate here; clearPaletteHighlights removes them. With queryOnly the first match answers and
// no flag changes.
bool highlightPaletteForStroke(const CInkStroke* stroke, bool queryOnly)
{
    if (!stroke || (!(stroke->flags & StrokeOwnedElsewhere) && !stroke->symbol))
        return false;
    bool any = false;
    for (PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
        if (e->code == kPaletteSeparator)
            continue;
        bool match = false;
        for (uint8_t i = 0; i < stroke->itemCount && !match; ++i)
            match = stroke->items[i] && interpItemPaletteCode(stroke->items[i]) == e->code;
        if (!match && stroke->symbol) {
            const int32_t symbolCode = paletteCodeToSymbolCode(e->code);
            // Without the first test, a record that has no symbol code would match every entry
            // that has none either, as both give the same value.
            match = symbolCode != kNoPaletteSymbol && symbolCode == symbolCodeOfRecord(stroke->symbol);
        }
        if (!match)
            continue;
        any = true;
        if (queryOnly)
            return true;
        e->flags |= kPaletteHighlighted;
    }
    return any;
}

void updatePaletteEnabled()
{
    if (SymbolPaletteTable[0].code == 0)
        fillPaletteTable();
    const bool drums = isDrumKitPart(-1);
    for (PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
        // A drum kit takes no clef and no key signature, so entries 14 and 16 are switched off:
        // they are drawn faintly and the hit test skips them. The time signature stays available.
        const bool off = drums && (e->code == 14 || e->code == 16);
        e->flags = static_cast<uint8_t>(off ? e->flags & ~kPaletteEnabled : e->flags | kPaletteEnabled);
    }
}

void onBarByBarStrokeTap(const CInkStroke* stroke)
{
    clearStrokeSelection(false);
    // The selection has been cleared by now in every mode; the rest applies to area mode 3 alone.
    if (HandwritingAreaMode != 3 || !stroke)
        return;
    bool marks = false;
    // A symbol record decides if there is one, and clefs, time signatures and key signatures do
    // not count as marks. Otherwise the stroke's first item decides, and anything but a note
    // counts.
    if (stroke->symbol)
        marks = stroke->symbol->type != InkSymbolClef && stroke->symbol->type != InkSymbolTimeSignature &&
                stroke->symbol->type != InkSymbolKeySignature;
    else if (stroke->itemCount > 0 && stroke->items[0])
        marks = !isNoteItemKind(stroke->items[0]->kind);
    if (!marks)
        return;
    MutexGuard guard(HandScoreLock);
    if (CInkBar* bar = resolveBar(nullptr))
        bar->barFlags |= 0x40 | 0x80;
}

bool isDrumKitPart(int32_t part)
{
    const CTrack* track = partAt(part < 0 ? kCurrentPart : part);
    // A missing track or an empty name cannot be looked up and counts as no drum kit.
    if (!track || !track->name[0])
        return false;
    // The dictionary numbers percussion from 1001 by its line count; the five-line staff is the kit.
    constexpr int kDrumKitProgram = 1005;
    return LookupInstrument(track->name, nullptr, -1, nullptr, nullptr, nullptr) == kDrumKitProgram;
}

// Layout measures y downwards while the drawing calls take it negated, so tops and heights are
// passed with a minus sign: a band at 100 is filled from -100 to -144. For each visible band it
// draws background, entries and then arrows, so the arrows cover the symbols beneath them.
void drawSymbolPalette(int32_t opacity, int32_t slide, int32_t yOrigin, void* graphics)
{
    auto* gfx = static_cast<Graphics*>(graphics);
    const int32_t viewWidth = handwritingViewSize();
    const float scale = paletteInterfaceScale();
    for (int strip = 0; strip < 2; ++strip) {
        if (!isBandShown(strip + 1))
            continue;
        const int32_t top = paletteBandTop(strip, yOrigin, slide);
        const int32_t mid = top + kPaletteBandHeight / 2;
        const PaletteStrip& s = PaletteStrips[strip];
        SetDrawingAlpha(opacity);
        Wimp_SetDrawColour(kPaletteStripBackground);
        Draw_FilledRect(0, -top, viewWidth, -kPaletteBandHeight, gfx);
        for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
            if (e->strip != strip + 1)
                continue;
            const int32_t left = e->left - s.scroll, right = e->right - s.scroll;
            // Entries scrolled wholly out of view are skipped.
            if (right < 0 || left > viewWidth)
                continue;
            if (e->code == kPaletteSeparator) {
                SetDrawingAlpha(opacity / 2);
                Wimp_SetDrawColour(kPaletteSeparatorColour);
                Draw_FilledRect(left, -(top + e->top), right - left, -(e->bottom - e->top), gfx);
                continue;
            }
            const bool highlighted = e->flags & (kPalettePressed | kPaletteHighlighted);
            // A disabled entry is drawn at 32, and neither kind exceeds the band's own opacity: at
            // opacity 200 an enabled entry gets 200 and a disabled one still 32.
            const int32_t alpha = std::min((e->flags & kPaletteEnabled) ? 255 : 32, opacity);
            const InkPoint topLeft{left, top + e->top}, bottomRight{right, top + e->bottom};
            const int32_t symbolCode = paletteCodeToSymbolCode(e->code);
            InkRect templateBox;
            // Three pictures are tried in turn: the preset's ink if it has bounds, then the
            // palette's own template, and a plain frame if that is absent or fails to draw.
            if (symbolCode != kNoPaletteSymbol && getPresetBarBounds(symbolCode, &templateBox) > 0)
                drawPresetTemplate(symbolCode, topLeft, bottomRight, highlighted, alpha / 255.0, graphics,
                                   (right - left) / 4.0);
            else if (!paletteTemplate(e->code) ||
                     !drawPaletteSymbol(e->code, IconRect{left, -topLeft.y, right, -bottomRight.y}, highlighted,
                                        alpha, gfx, (right - left) / 4.0))
                drawPaletteFrame(e->code, topLeft, bottomRight, highlighted, alpha, gfx);
        }
        // The arrows at the ends that can scroll further.
        SetDrawingAlpha(232);
        const int32_t r = kPaletteBandHeight / 2, q = kPaletteBandHeight / 4;
        const int32_t arm = static_cast<int32_t>(14 * scale), width = std::max(1, static_cast<int32_t>(3 * scale));
        for (int side = 0; side < 2; ++side) {
            const bool show = side == 0 ? s.scroll > 0 : s.scroll < s.maxScroll;
            if (!show)
                continue;
            // The disc's centre lies 11 in from the edge and its radius is 22, so it reaches 33
            // into the view, which is the kPaletteArrowArea that onPaletteTap tests.
            const int32_t cx = side == 0 ? q : viewWidth - q;
            const int32_t dir = side == 0 ? -1 : 1;
            Wimp_SetDrawColour(kPaletteArrowDisc);
            Draw_Disc(cx, -mid, r, 1, gfx);
            Wimp_SetDrawColour(kPaletteArrowGrey);
            // Two strokes meet at the tip on the middle line. At scale 1 the arm is 14, so the tip
            // lies 7 beyond the centre in the arrow's direction and the ends lie 7 behind it, 14
            // above and below.
            Draw_Line(cx - dir * arm / 2, -(mid - arm), cx + dir * arm / 2, -mid, width, 3, 0, gfx);
            Draw_Line(cx + dir * arm / 2, -mid, cx - dir * arm / 2, -(mid + arm), width, 3, 0, gfx);
        }
    }
    // The alpha is a drawing state that lasts beyond this call, so it is put back to full for
    // whatever is drawn next.
    SetDrawingAlpha(255);
}

int32_t paletteBandTop(int strip, int32_t yOrigin, int32_t slide)
{
    // With the area below the score both bands move inside it by their own height. For a top of
    // 100, a height of 300 and no slide, the bands start at 56 and 400 normally, and at 100 and
    // 356 in that layout.
    const int32_t m = isAreaBelowScore() ? kPaletteBandHeight : 0;
    if (strip == 0)
        return yOrigin - kPaletteBandHeight + m - slide;
    return yOrigin + inkAreaHeight() - m + slide;
}

void drawPaletteFrame(int32_t, InkPoint topLeft, InkPoint bottomRight, bool highlighted, int32_t alpha, void* graphics)
{
    auto* gfx = static_cast<Graphics*>(graphics);
    const int32_t inset = 6;
    SetDrawingAlpha(alpha);
    Wimp_SetDrawColour(highlighted ? ColourTriple{60 * 257, 110 * 257, 255 * 257} : ColourTriple{0, 0, 0});
    // The inset is taken off both sides, so an entry of 44 by 44 gets a frame of 32 by 32.
    Draw_RectOutline(topLeft.x + inset, -(topLeft.y + inset), bottomRight.x - topLeft.x - 2 * inset,
                     -(bottomRight.y - topLeft.y - 2 * inset), 1, gfx);
}

void installSymbolPalette()
{
    // The steps schedule themselves by call number alone and carry no argument, so each strip
    // needs a handler with its index fixed in it.
    setDeferredCallHandler(kCallPaletteStep0, [] { paletteScrollStep(0); });
    setDeferredCallHandler(kCallPaletteStep1, [] { paletteScrollStep(1); });
    setDeferredCallHandler(kCallPaletteFling0, [] { paletteFlingStep(0); });
    setDeferredCallHandler(kCallPaletteFling1, [] { paletteFlingStep(1); });
}
