/*
 * Turns the symbols attached to a bar's strokes into the records the interpretation's adders take.
 * Both entry points hold HandScoreLock while they walk from firstStroke up to and including
 * EndStroke, and a bar without an EndStroke yields nothing. An accepted symbol is placed first and
 * its box read afterwards, then its payload is copied into the record for its type. The text pass
 * closes with one derived item, an ending or a coda gap, worked out from the barlines around the
 * bar and not from a stroke's symbol.
 */
#include "handwriting/input/InkSymbolConversion.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/Tasks.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/HandwrittenTexts.h"

#include <algorithm>
#include <cstdio>

namespace {

// The braces fill top, left, bottom, right in that order, so the offset belongs to the second and
// fourth values.
HandBox boxOf(const InkRect& r, int32_t xOffset)
{
    return HandBox{r.top, r.left + xOffset, r.bottom, r.right + xOffset};
}

// The payload is cast by type alone: repeat marks and ornaments as InkMarkPayload, everything else
// as InkTextPayload. A chord has its own payload and must not be passed here.
HandTextRecord textRecord(const CInkSymbol* symbol)
{
    HandTextRecord record;
    record.box = boxOf(getSymbolRect(symbol), 0);
    const char16_t* text = nullptr;
    int n = 0;
    if (symbol->type == InkSymbolRepeatMark || symbol->type == InkSymbolOrnament) {
        // A mark is its code and its name read as one text: the interpretation finds the keyword
        // after the code's marker character.
        auto* mark = static_cast<const InkMarkPayload*>(symbol->payload);
        // A code of -1 becomes the unit 0xFFFF, the same lead unit appendEndingOrCodaGap writes by
        // hand.
        record.text[n++] = static_cast<char16_t>(mark->code);
        text = mark->name;
    } else {
        text = static_cast<const InkTextPayload*>(symbol->payload)->text;
    }
    // A mark's code already takes one of the units, so its name is cut one unit sooner than a
    // plain text. No terminator is stored: the text's end rests on how HandTextRecord initialises
    // its array.
    for (int i = 0; n < kHandTextUnits - 1 && text[i]; ++i)
        record.text[n++] = text[i];
    return record;
}

// ---- Endings and the coda gap of the first part

bool isEndRepeat(const InkBarlinePayload* b)
{
    return b && b->repeat == 1;
}

bool hasRepeatOrEnding(const InkBarlinePayload* b)
{
    return b && (b->repeat != 0 || b->ending != 0);
}

// From `from` on, the bars up to the first whose barline has a repeat or an ending mark: that
// barline (null when no bar has one) and the bars counted.
const InkBarlinePayload* nextRepeatOrEnding(const CInkBar* from, int32_t* span)
{
    *span = 0;
    // The bar with the barline found is counted too: a mark on `from` itself gives a span of 1.
    // Without a mark the span is the number of bars to the list's end.
    for (const CInkBar* b = from; b; b = b->next) {
        ++*span;
        const InkBarlinePayload* barline = findBarlineSymbol(b);
        if (hasRepeatOrEnding(barline))
            return barline;
    }
    return nullptr;
}

// The ending's number counted back from the bar before: each second-ending mark adds one, an end
// repeat ends the count, a first-ending mark or the part's start ends it one lower.
int32_t endingNumberBackwards(const CInkBar* previous)
{
    // Going back over a second-ending mark and then an end repeat gives 2, 3, return 3. Meeting a
    // first-ending mark straight away gives 2 - 1 = 1.
    int32_t n = 2;
    for (const CInkBar* b = previous; b; b = b->prev) {
        const InkBarlinePayload* barline = findBarlineSymbol(b);
        if (!barline)
            continue;   // a bar without a barline neither counts nor stops the count
        // Tested before the ending marks, so an end repeat that also carries one stops the count
        // without adding to it.
        if (isEndRepeat(barline))
            return n;
        if (barline->repeat == 0 && barline->ending == 2)
            ++n;
        else if (barline->ending == 1)
            return n - 1;
    }
    return n - 1;
}

// The ending that begins at the bar: its number (0: none) and the bars it spans.
int32_t endingAtBar(const CInkBar* bar, const InkBarlinePayload* previous, int32_t* span)
{
    *span = 0;
    // A later ending can only follow an end repeat or another second-ending mark. After an end
    // repeat, two bars without marks and a third whose barline has ending 2 give number 2 and span
    // 3. `previous` must not be null.
    if (isEndRepeat(previous) || (previous->repeat == 0 && previous->ending == 2)) {
        const InkBarlinePayload* next = nextRepeatOrEnding(bar, span);
        if (!next || next->repeat != 0 || next->ending != 2)
            return 0;
        // The count starts on the previous barline itself, so a second-ending mark there already
        // raises the number to 3.
        return isEndRepeat(previous) ? 2 : endingNumberBackwards(bar->prev);
    }
    if (previous->repeat == 0 && previous->ending == 1) {
        const InkBarlinePayload* next = nextRepeatOrEnding(bar, span);
        if (!next)
            return 0;
        // Without an end repeat ahead, the backward count starts on the first-ending mark just
        // tested and returns 1 as well.
        return isEndRepeat(next) ? 1 : endingNumberBackwards(bar->prev);
    }
    return 0;
}

void appendEndingOrCodaGap(CInkBar* bar, int32_t row, const TextItemLists& items)
{
    // Repeats and endings are taken from the first part alone; its first bar has no barline before
    // it to look at.
    if (!bar->prev || partOfBar(bar) != 0)
        return;
    const InkBarlinePayload* previous = findBarlineSymbol(bar->prev);
    if (!previous)
        return;
    const int32_t top = staffTopY(0, row), lines = staffLineCount(0, row);
    // The distance between staff lines: five lines over a height of 40 give 40 / 4 = 10. A single
    // line has no distance, and taking 1 avoids dividing by zero.
    const int32_t d = lines > 1 ? (staffBottomY(0, row) - top) / (lines - 1) : 1;
    HandTextRecord record;
    // Tested before the endings, so a barline of this kind yields a coda gap and no ending.
    if (previous->kind == 5) {
        // The literal is split because C is a hexadecimal digit and would otherwise be read as
        // part of the escape. Marker, four letters and the closing zero make the six units copied
        // below.
        const char16_t coda[] = u"\xFFFF" u"CODA";   // the mark record's code -1, then its name
        std::copy(coda, coda + 6, record.text);
        record.box = HandBox{top - 4 * d, 0, top - d, 2 * d};
        AddHandwrittenCodaSegno(record, items);
        return;
    }
    int32_t span = 0;
    const int32_t n = endingAtBar(bar, previous, &span);
    if (n <= 0)
        return;
    // n is positive here, so at most ten digits and the terminator have to fit.
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "%d", n);
    for (int32_t i = 0; narrow[i]; ++i)
        record.text[i] = static_cast<char16_t>(narrow[i]);
    // With top 200 and d 10 the box runs from 90 to 150, clear above the staff; its width is that
    // of the previous barline.
    const int32_t bottom = top - 5 * d;
    record.box = HandBox{bottom - 6 * d, previous->rect.left, bottom, previous->rect.right};
    AddHandwrittenEnding(record, span, items);
}

} // namespace

// `staff` selects the symbols, while `staffNumber` is only passed on to the adders.
void appendBarSymbolRecords(CInkBar* bar, const TStaveRecord* staves, int32_t staveCount,
                            TRecognisedSymbol* symbols, int32_t* countInOut, int32_t xOffset, int32_t staff,
                            int32_t staffNumber, bool barlinesOnly)
{
    if (!bar || !bar->EndStroke)
        return;
    MutexGuard guard(HandScoreLock);
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        CInkSymbol* symbol = s->symbol;
        bool wanted = symbol && symbol->payload && symbol->staff == staff &&
                      (!barlinesOnly || symbol->type == InkSymbolBarline);
        if (wanted) {
            // Must come before the box is read, so that the record holds the rectangle as it
            // stands after placing.
            placeSymbol(bar, s, false);
            {
                HandBox box = boxOf(getSymbolRect(symbol), xOffset);
                switch (symbol->type) {
                case InkSymbolClef: {
                    auto* p = static_cast<InkClefPayload*>(symbol->payload);
                    HandClef clef;
                    clef.kind = p->kind;
                    // The clef's value byte is its octave mark, which the record keeps as its
                    // variant (the payload's value is the engine's label).
                    clef.value = p->variant;
                    clef.box = box;
                    clef.confidence = p->confidence;
                    AddHandwrittenSymbol(clef, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolTimeSignature: {
                    auto* p = static_cast<InkTimeSigPayload*>(symbol->payload);
                    HandTimeSignature time;
                    time.form = p->kind;
                    time.numerator = static_cast<int16_t>(p->numerator);
                    time.denominator = static_cast<int16_t>(p->denominator);
                    time.box = box;
                    time.confidence = p->confidence;
                    AddHandwrittenTimeSignature(time, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolKeySignature: {
                    auto* p = static_cast<InkKeySigPayload*>(symbol->payload);
                    HandKeySignature key;
                    key.type = p->kind;
                    key.count = p->count;
                    // At most eight accidental kinds are copied, though key.count takes the
                    // payload's count as it is.
                    for (int i = 0; i < 8 && i < p->count; ++i)
                        key.subKinds[i] = p->accidentals[i].kind;
                    key.box = box;
                    key.confidence = p->confidence;
                    AddHandwrittenKeySignature(key, staves, symbols, countInOut, staffNumber, staff);
                    break;
                }
                case InkSymbolBarline: {
                    auto* p = static_cast<InkBarlinePayload*>(symbol->payload);
                    HandBarline barline;
                    barline.type = p->kind;
                    barline.style = p->repeat;
                    // The record's third value carries the ending mark; type and style carry the
                    // kind and the repeat.
                    barline.third = p->ending;
                    barline.box = box;
                    barline.confidence = p->confidence;
                    AddHandwrittenBarline(barline, staves, staveCount, symbols, countInOut, staffNumber, staff);
                    break;
                }
                default:
                    break;
                }
            }
        }
        // Tested after the stroke has been handled, so EndStroke's own symbol is included.
        if (s == bar->EndStroke)
            break;
    }
}

void appendBarTextItems(CInkBar* bar, const TextItemLists& items)
{
    if (!bar || !bar->EndStroke)
        return;
    MutexGuard guard(HandScoreLock);
    int32_t row = bar->staffCount >= 2 ? 2 : 1;
    int32_t firstTop = staffTopY(0, row);
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        CInkSymbol* symbol = s->symbol;
        // Relies on the enumeration keeping the text, chord and mark types in one run from
        // InkSymbolText to InkSymbolOrnament.
        if (symbol && symbol->payload && symbol->type >= InkSymbolText && symbol->type <= InkSymbolOrnament) {
            // y grows downwards, so a smaller top lies higher. The new type is stored in the
            // symbol itself, before placing and before the switch, so both work with the final
            // kind and later passes find it already set.
            if (symbol->type == InkSymbolText && getSymbolRect(symbol).top < firstTop)
                symbol->type = textTypeAboveStaff(static_cast<InkTextPayload*>(symbol->payload)->text);
            placeSymbol(bar, s, true);
            switch (symbol->type) {
            case InkSymbolText: AddHandwrittenText(textRecord(symbol), items); break;
            case InkSymbolChord: {
                auto* p = static_cast<InkChordPayload*>(symbol->payload);
                HandChordRecord chord;
                chord.root = p->root;
                chord.quality = p->quality;
                chord.bass = p->bass;
                chord.box = boxOf(p->rect, 0);
                AddHandwrittenChordSymbol(chord, items);
                break;
            }
            case InkSymbolExpression: AddHandwrittenExpressionText(textRecord(symbol), items); break;
            case InkSymbolTechnique: AddHandwrittenTechniqueText(textRecord(symbol), items); break;
            case InkSymbolTempo: {
                // 4/4 is what the tempo gets if the call leaves the values alone. It is given the
                // address of a copy, since the loop still needs `bar` for its end test.
                int32_t numerator = 4, denominator = 4;
                CInkBar* ref = bar;
                getTimeSignatureAtBar(&ref, nullptr, &numerator, &denominator, nullptr);
                AddHandwrittenTempoText(textRecord(symbol), items, numerator, denominator);
                break;
            }
            case InkSymbolRepeatMark: AddHandwrittenCodaSegno(textRecord(symbol), items); break;
            case InkSymbolOrnament: AddHandwrittenOrnamentText(textRecord(symbol), items); break;
            default: break;
            }
        }
        if (s == bar->EndStroke)
            break;
    }
    // Still under the lock, and with the same row whose top decided what counts as above the
    // staff.
    appendEndingOrCodaGap(bar, row, items);
}
