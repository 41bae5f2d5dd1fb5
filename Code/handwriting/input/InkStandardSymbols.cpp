// The standard symbol writers, the part headers and the choice gesture.
#include "handwriting/input/InkStandardSymbols.h"

#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <vector>

namespace {

// Clef kinds 0 to 9: the downward shift of the template in staff spacings.
constexpr int32_t ClefShift[10] = {1, 0, 2, 1, 0, -1, 1, 0, 0, 0};

// Half spacings above the baseline, seven accidentals per clef code 1 to 8.
constexpr int8_t SharpSteps[8][7] = {{7, 4, 8, 5, 9, 6, 10}, {9, 6, 10, 7, 4, 8, 5}, {4, 8, 5, 9, 6, 10, 7},
                                     {6, 3, 7, 4, 8, 5, 9},  {8, 5, 9, 6, 3, 7, 4},  {3, 7, 4, 8, 5, 9, 6},
                                     {5, 9, 6, 10, 7, 4, 8}, {7, 4, 8, 5, 2, 6, 3}};
// Both tables are read by keyAccidentalStep as [clef code - 1][accidental]. A step is half a
// spacing upwards, so the first flat of code 2, step 5, stands 2.5 spacings above the baseline.
constexpr int8_t FlatSteps[8][7] = {{3, 6, 2, 5, 8, 4, 7}, {5, 8, 4, 7, 3, 6, 2}, {7, 10, 6, 9, 5, 8, 4},
                                    {9, 5, 8, 4, 7, 3, 6}, {4, 7, 3, 6, 2, 5, 1}, {6, 9, 5, 8, 4, 7, 3},
                                    {8, 4, 7, 3, 6, 2, 5}, {3, 6, 2, 5, 1, 4, 0}};
constexpr int32_t TrebleClefCode = 2;

// The time signatures of the choice list (0 common, 1 cut, then numeric ones; 13 the kept one).
struct TimeChoice {
    // Kind 1 and 2 are drawn from a template of their own; kind 0 is written as two figures.
    uint8_t kind;
    uint16_t numerator, denominator;
};
// The row number is the choice number that symbolChoiceIndex returns and applySymbolChoice takes,
// so rows may not be reordered in one place alone. Rows 0 and 1 are found by kind, the rows from 2
// on by their two numbers.
constexpr TimeChoice TimeChoices[13] = {{1, 4, 4}, {2, 2, 2}, {0, 2, 4}, {0, 3, 4}, {0, 4, 4}, {0, 5, 4}, {0, 6, 4},
                                        {0, 3, 8}, {0, 5, 8}, {0, 6, 8}, {0, 7, 8}, {0, 9, 8}, {0, 12, 8}};
// One past the last row of TimeChoices; it is valid only while Choice.customKept is set.
constexpr int32_t kCustomTimeChoice = 13;
// The barline choices as (kind, repeat, ending mark); 7 the coda gap.
constexpr uint8_t BarlineChoices[8][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 1}, {0, 2, 1},
                                          {0, 3, 1}, {0, 0, 1}, {0, 0, 2}, {5, 0, 0}};
// Passed as x to applySymbolChoice, it makes the new symbol start where the old one did.
constexpr int32_t kKeepLeftEdge = -99999;

// What the choice gesture keeps between calls. There is one such state for the whole program, not
// one per bar or part.
struct ChoiceState {
    bool active = false;
    // The choice at the start of the gesture, -1 for none. Steps are counted from it, not from the
    // symbol as it was last redrawn.
    int32_t remembered = -1;
    // Set by symbolChoiceIndex when it meets a time signature that is in no row of TimeChoices. It
    // stays set until resetSymbolChoiceState, and the list of time signatures has 14 entries
    // meanwhile.
    bool customKept = false;
    InkTimeSigPayload custom;
    // Keeps enterTimeSignature from opening a second prompt while the first one waits.
    bool promptOpen = false;
};
ChoiceState Choice;

double spacingOf(int32_t part, int32_t staff)
{
    return staffLineSpacing(staff, staffRowOfPart(part));
}

// Cuts towards zero. Callers that want the nearest whole number add 0.5 first, which rounds
// correctly only for values that are not negative.
int32_t truncated(double v)
{
    return static_cast<int32_t>(v);
}

// The payload as Payload, or null when the stroke, its symbol or the payload is missing or the
// type differs. The cast itself is unchecked, so the type passed must be the one that belongs to
// Payload.
template <class Payload> Payload* payloadOf(const CInkStroke* stroke, uint8_t type)
{
    if (!stroke || !stroke->symbol || stroke->symbol->type != type)
        return nullptr;
    return static_cast<Payload*>(stroke->symbol->payload);
}

// The symbol record on the bar's new last stroke, a copy of the record given with confidence 100;
// the right edge of its box.
template <class Payload>
int32_t attachSymbol(CInkBar* bar, uint8_t type, const Payload& record, int32_t staff, int32_t templateOffset)
{
    // The ink must already be the bar's last stroke: the writers append it first and call this
    // straight afterwards.
    CInkStroke* stroke = bar->lastStroke;
    CInkSymbol* symbol = newSymbolRecord(bar, staff, templateOffset);
    auto* payload = new (std::nothrow) Payload(record);
    // Without its record the ink would stay behind as a plain stroke, so it is taken out again and
    // 0 tells the caller that no symbol was made.
    if (!symbol || !payload) {
        delete payload;
        removeStroke(bar, &stroke, false, false, true);
        return 0;
    }
    payload->confidence = 100;
    symbol->type = type;
    symbol->payload = payload;
    // The writers cut off what follows EndStroke before they append, so EndStroke has to move on
    // to this stroke or the next symbol written would drop it.
    bar->EndStroke = bar->lastStroke;
    // The box in the payload is read only after placeSymbol has run on the finished record; the
    // values copied in with the record may belong to another place.
    placeSymbol(bar, bar->lastStroke, false);
    return payload->rect.right;
}

// Splits a number into digits, highest first, and returns how many there are: 128 gives 1, 2, 8.
// Zero and negative numbers give none, and of a number above 999 only the last three digits are
// kept.
int32_t digitsOf(int32_t number, int32_t* digits)
{
    int32_t n = 0;
    int32_t reversed[3];
    while (number > 0 && n < 3) {
        reversed[n++] = number % 10;
        number /= 10;
    }
    for (int32_t i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    return n;
}

// Writes the number's digits into the points from k on, the digits' tops at `top`; the next k.
uint32_t writeNumberInk(InkPoint* points, uint32_t k, int32_t number, int32_t x, int32_t top, double sp)
{
    // The array must have been sized with measureNumberInk, as nothing here checks its length.
    int32_t digits[3];
    const int32_t count = digitsOf(number, digits);
    int32_t xd = x;
    for (int32_t d = 0; d < count; ++d) {
        if (d > 0) {
            // A marker between two digits keeps them from being joined by a line. measureNumberInk
            // counts one point for it.
            points[k++] = {PenLiftMarker, PenLiftMarker};
            // A digit takes 1.6 spacings and the gap 0.1: at a spacing of 100 the second digit
            // starts 170 to the right of the first.
            xd += truncated(1.6 * sp + 0.1 * sp + 0.5);
        }
        const CInkBar* tpl = presetTemplate(digitTemplateIndex(digits[d]));
        InkRect box;
        // A digit without a usable template is left out, but its room has already been allowed
        // for, so the digits after it keep their places.
        if (getTemplateBounds(tpl, &box) <= 0)
            continue;
        bool first = true;
        for (const CInkStroke* s = tpl->firstStroke; s; s = s->next) {
            if (s->symbol || !s->pointCount)
                continue;
            // The strokes of one template digit end up in a single stroke, so a pen lift has to
            // part them as well.
            if (!first)
                points[k++] = {PenLiftMarker, PenLiftMarker};
            first = false;
            for (uint32_t i = 0; i < s->pointCount; ++i) {
                const InkPoint& p = s->points[i];
                // Markers are copied unchanged, since moving one would turn it into a real point.
                // Other points move with the template's box: with box corner (40, 10), xd 200 and
                // top 500, the point (45, 30) becomes (205, 520).
                points[k++] = p.x == PenLiftMarker ? p : InkPoint{p.x + xd - box.left, p.y - box.top + top};
            }
        }
    }
    return k;
}

// Compares only what a choice can set; box and confidence are left out because they differ between
// equal barlines.
bool sameBarline(const InkBarlinePayload& a, const InkBarlinePayload& b)
{
    return a.kind == b.kind && a.repeat == b.repeat && a.ending == b.ending;
}

// The strokes of every part's bar at this bar's position that carry the same shared symbol (type,
// staff, ordinal), with their bars and parts.
struct Counterpart {
    // Bar and stroke are borrowed. An entry's stroke is no longer valid once that stroke has been
    // replaced.
    CInkBar* bar;
    CInkStroke* stroke;
    int32_t part;
};
std::vector<Counterpart> counterpartsOf(CInkBar* bar, CInkStroke* stroke, bool everyStaff)
{
    // The list is complete before the caller changes anything. Looking up twins while strokes are
    // being replaced would count the ordinals over a changed bar.
    std::vector<Counterpart> out;
    const int32_t part = partOfBar(bar);
    const int32_t index = barIndexInPart(part, bar);
    const uint8_t type = stroke->symbol->type;
    const int32_t ordinal = symbolOrdinal(bar, stroke);
    // The bar's own part is searched too, so the given stroke is normally among the results and
    // callers must not handle it a second time.
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* other = barAtIndex(p, index);
        // A part with fewer bars has nothing at this position and is passed over.
        if (!other)
            continue;
        for (int32_t s = 0; s < 2; ++s) {
            if (!everyStaff && s != stroke->symbol->staff)
                continue;
            CInkStroke* twin = findSymbolStroke(other, type, s, ordinal);
            if (twin)
                out.push_back({other, twin, p});
        }
    }
    return out;
}

// Puts fresh in the place of old: it inherits the header flag, is selected on request, and old is
// removed. Fresh must already be linked in the bar and carry a symbol. The caller's pointer to old
// may not be used afterwards.
void replaceStroke(CInkBar* bar, CInkStroke* old, CInkStroke* fresh, bool select)
{
    if (!fresh || fresh == old)
        return;
    fresh->symbol->headerFlag = old->symbol ? old->symbol->headerFlag : fresh->symbol->headerFlag;
    if (select)
        fresh->flags |= StrokeSelected;
    // removeStroke takes the address of the pointer and may change it, so it gets a local copy.
    CInkStroke* ref = old;
    removeStroke(bar, &ref, false, false, true);
}

} // namespace

// Sets every field to its default, then takes the two clef kinds from one word on request: the low
// byte is staff 0, the high byte staff 1. 0x0301 gives kind 1 above and kind 3 below.
void initPartHeader(PartHeader* header, const uint16_t* firstWord, bool useFirstWord)
{
    if (!header)
        return;
    *header = PartHeader{};
    if (useFirstWord && firstWord) {
        header->clefKind[0] = static_cast<uint8_t>(*firstWord & 0xFF);
        header->clefKind[1] = static_cast<uint8_t>(*firstWord >> 8);
    }
}

// ---- Template choice -----------------------------------------------------------------------------

int32_t clefTemplateIndex(const InkClefPayload& clef)
{
    // Kinds that share a template differ only by the shift from clefShiftInSpacings. The variant
    // counts for kinds 0 and 1 alone. Index 0 means that there is nothing to draw, as for kind 8,
    // and createClefSymbol then writes nothing.
    switch (clef.kind) {
    case 0:
    case 1: return clef.variant == 1 ? 2 : 1;
    case 2:
    case 3:
    case 4:
    case 5: return 4;
    case 6:
    case 7: return 3;
    case 9: return 5;
    default: return 0;
    }
}

int32_t clefShiftInSpacings(uint8_t kind)
{
    // Positive shifts go down: kind 2 sits two spacings lower than its template, kind 5 one
    // spacing higher. Kinds beyond the table are not shifted.
    return kind < 10 ? ClefShift[kind] : 0;
}

// Picks a column and then the table for one or two staves. A repeat goes before an ending mark and
// an ending mark before the kind: repeat 1 with ending 2 on one staff gives template 9, and kind 3
// alone on two staves gives 50.
int32_t barlineTemplateIndex(const InkBarlinePayload& b, uint32_t staffCount)
{
    static constexpr int32_t One[10] = {9, 8, 10, 12, 11, 7, 49, 14, 13, 6};
    static constexpr int32_t Two[10] = {18, 17, 19, 21, 20, 16, 50, 23, 22, 15};
    // The last column is the plain barline, which also serves any value not tested below.
    int32_t choice = 9;
    if (b.repeat >= 1 && b.repeat <= 3)
        choice = b.repeat - 1;
    else if (b.ending == 2)
        choice = 3;
    else if (b.ending == 1)
        choice = 4;
    else if (b.kind == 2)
        choice = 5;
    else if (b.kind == 3)
        choice = 6;
    else if (b.kind == 4)
        choice = 7;
    else if (b.kind == 5)
        choice = 8;
    return staffCount >= 2 ? Two[choice] : One[choice];
}

int32_t digitTemplateIndex(int32_t digit)
{
    // Digits 1 to 9 are templates 26 to 34 and zero follows them as 35; anything that is no digit
    // also gets 35.
    return digit >= 1 && digit <= 9 ? 25 + digit : 35;
}

int32_t clefCodeOfKind(uint8_t kind)
{
    // Codes 1 to 8 pick a row in the accidental tables. Kinds 8 and above get codes outside that
    // range, for which keyAccidentalStep falls back on the treble row.
    return kind <= 7 ? kind + 1 : kind == 8 ? 10 : 11;
}

int32_t keyAccidentalStep(bool sharps, int32_t clefCode, int32_t i)
{
    // Codes 9 to 11 (no clef, percussion) have no row of their own: the treble row serves.
    if (clefCode < 1 || clefCode > 8)
        clefCode = TrebleClefCode;
    // A row holds seven steps, so an index outside 0 to 6 takes the nearest end instead of reading
    // beyond it.
    i = std::clamp(i, 0, 6);
    return sharps ? SharpSteps[clefCode - 1][i] : FlatSteps[clefCode - 1][i];
}

// ---- Writers -------------------------------------------------------------------------------------

int32_t createClefSymbol(CInkBar* bar, const InkClefPayload& clef, int32_t part, int32_t staff, int32_t x)
{
    const int32_t t = clefTemplateIndex(clef);
    if (!bar || t == 0)
        return 0;
    const double sp = spacingOf(part, staff);
    truncateStrokesAfter(bar->EndStroke, bar, false);   // as the append would, so that `before` stays
    const CInkStroke* before = bar->lastStroke;
    // The shift is in spacings and becomes a distance here, so it follows the size of the staff.
    // The offset returned by the copy goes into the symbol record.
    const int32_t offset =
        copyTemplateStroke(bar, t, part, staff, x, truncated(clefShiftInSpacings(clef.kind) * sp), true, false);
    if (bar->lastStroke == before)
        return 0;   // no template to copy: nothing is written
    return attachSymbol(bar, InkSymbolClef, clef, staff, offset);
}

int32_t createTimeSignatureSymbol(CInkBar* bar, const InkTimeSigPayload& time, int32_t part, int32_t staff, int32_t x)
{
    if (!bar)
        return 0;
    truncateStrokesAfter(bar->EndStroke, bar, false);   // as the append would, so that `before` stays
    const CInkStroke* before = bar->lastStroke;
    // Only common and cut time have a sign of their own; with any other kind the two numbers are
    // written out.
    if (time.kind == 1 || time.kind == 2)
        copyTemplateStroke(bar, time.kind == 1 ? 24 : 25, part, staff, x, 0, true, false);
    else
        writeNumberPairStroke(bar, time.numerator, time.denominator, part, staff, x);
    // Neither way of writing reports failure here, so an unchanged last stroke is the sign that no
    // ink was made, for example because a number lies outside 1 to 999.
    if (bar->lastStroke == before)
        return 0;
    return attachSymbol(bar, InkSymbolTimeSignature, time, staff, 0);
}

// Gives the width of a number and, through pointsOut, the points its ink needs. Outside 1 to 999
// both are 0, which makes writeNumberPairStroke refuse the pair.
int32_t measureNumberInk(int32_t part, int32_t staff, int32_t number, int32_t* pointsOut)
{
    if (pointsOut)
        *pointsOut = 0;
    if (number < 1 || number > 999)
        return 0;
    const double sp = spacingOf(part, staff);
    int32_t digits[3];
    const int32_t count = digitsOf(number, digits);
    double width = 0;
    int32_t points = 0;
    // At a spacing of 100 a two-digit number grows from 160 to 170 for the gap and to 330 for the
    // second digit. The extra point per gap is the pen lift that writeNumberInk puts there.
    for (int32_t d = 0; d < count; ++d) {
        if (d > 0) {
            width = truncated(width + 0.1 * sp + 0.5);
            ++points;
        }
        width = truncated(width + 1.6 * sp + 0.5);
        points += getPresetBarBounds(digitTemplateIndex(digits[d]), nullptr);
    }
    if (pointsOut)
        *pointsOut = points;
    return static_cast<int32_t>(width);
}

int32_t writeNumberPairStroke(CInkBar* bar, int32_t numerator, int32_t denominator, int32_t part, int32_t staff,
                              int32_t x)
{
    int32_t pn = 0, pd = 0;
    const int32_t wn = measureNumberInk(part, staff, numerator, &pn);
    const int32_t wd = measureNumberInk(part, staff, denominator, &pd);
    // Both numbers are measured before anything is appended, so a bad one leaves the bar
    // untouched. The one point more is the pen lift between the two figures.
    if (pn <= 0 || pd <= 0 || !appendStroke(static_cast<uint32_t>(pn + pd + 1), bar, true))
        return 0;
    // The append accepts a bar that still has to be resolved; its fields may be read only after
    // this.
    bar = resolveBar(bar);
    CInkStroke* stroke = bar->lastStroke;
    bar->EndStroke = stroke;
    const double sp = spacingOf(part, staff);
    const int32_t row = staffRowOfPart(part);
    const int32_t top = staffTopY(staff, row), middle = (staffTopY(staff, row) + staffBottomY(staff, row)) / 2;
    // Each figure stands in its half of the staff, as high as the digits are tall, centred in it.
    InkRect digit{};
    getPresetBarBounds(digitTemplateIndex(1), &digit);
    // The height of the digit 1 stands for all digits. At a spacing of 100 and a height of 180,
    // half the staff is 200 and the margin is 10; digits taller than that get no margin.
    const int32_t margin = std::max(0, (truncated(2 * sp) - (digit.bottom - digit.top)) / 2);
    // The narrower number is centred on the wider one. With widths 330 and 160, as in 12 over 8 at
    // a spacing of 100, the lower figure moves right by 85 and the upper stays at x.
    const int32_t xn = x + std::max(0, (wd - wn) / 2), xd = x + std::max(0, (wn - wd) / 2);
    uint32_t k = writeNumberInk(stroke->points, 0, numerator, xn, top + margin, sp);
    stroke->points[k++] = {PenLiftMarker, PenLiftMarker};
    k = writeNumberInk(stroke->points, k, denominator, xd, middle + margin, sp);
    // The room was reserved from the measured count; the stroke's length is what was really
    // written, which is less when a digit was left out.
    stroke->pointCount = k;
    stroke->inkTotal = k;
    return std::max(wn, wd);
}

int32_t measureKeySignatureInk(int32_t part, int32_t staff, int32_t templateIndex, int32_t count, int32_t* pointsOut)
{
    // A key without accidentals is still drawn, as one natural, so it is measured as one sign.
    const int32_t n = std::max(count, 1);
    const double sp = spacingOf(part, staff);
    const int32_t one = getPresetBarBounds(templateIndex, nullptr);
    // Signs of 20 points each need 62 points for three: 60 for the ink and 2 for the pen lifts
    // between them.
    if (pointsOut)
        *pointsOut = one > 0 ? n * one + (n - 1) : 0;
    return truncated(n * 1.165 * sp + 0.5);
}

int32_t createKeySignatureSymbol(CInkBar* bar, const InkKeySigPayload& key, uint8_t clefKind, int32_t part,
                                 int32_t staff, int32_t x)
{
    if (!bar)
        return 0;
    const int32_t count = std::min<int32_t>(key.count, 7);
    // Template 37 goes with the sharps (kind 1), 36 with kind 2, and 38 is the natural used when
    // the count is 0.
    const int32_t t = count == 0 ? 38 : key.kind == 1 ? 37 : key.kind == 2 ? 36 : 38;
    const int32_t n = std::max(count, 1);
    int32_t points = 0;
    measureKeySignatureInk(part, staff, t, count, &points);
    const CInkBar* tpl = presetTemplate(t);
    InkRect box;
    // Points and template are checked before the append, so a missing template leaves no empty
    // stroke in the bar. Since appendStroke reports failure itself, no comparison with the
    // previous last stroke is needed.
    if (points <= 0 || getTemplateBounds(tpl, &box) <= 0 || !appendStroke(static_cast<uint32_t>(points), bar, true))
        return 0;
    bar = resolveBar(bar);
    CInkStroke* stroke = bar->lastStroke;
    bar->EndStroke = stroke;
    if (count == 0)
        stroke->flags |= 0x80;   // the natural that stands for no key
    const double sp = spacingOf(part, staff);
    const int32_t row = staffRowOfPart(part);
    // The baseline from which accidental steps count upwards, 4.5 spacings below the top of this
    // staff. Preset files up to version 54 need another 75 downwards.
    const double y0 = staffTopY(staff, row) + 4.5 * sp + (presetFileVersion() <= 54 ? 75 : 0);
    const int32_t code = clefCodeOfKind(clefKind);
    // The template's points already include the top of staff 0, so that is taken off again when
    // they move to their own staff.
    const int32_t top0 = staffTopY(0, row);
    uint32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0)
            stroke->points[k++] = {PenLiftMarker, PenLiftMarker};
        // The first sharp under clef code 2 has step 9, which takes off the whole 4.5 spacings: yi
        // is then the staff's top, and on staff 0 the template's y values stay as they are.
        const int32_t yi = truncated(y0 - 0.5 * sp * keyAccidentalStep(key.kind == 1, code, i));
        // Signs stand 1.165 spacings apart, the same measure that measureKeySignatureInk uses for
        // the width: at a spacing of 100 the third one starts 233 to the right of x.
        const int32_t xi = x + truncated(i * 1.165 * sp + 0.5);
        bool first = true;
        for (const CInkStroke* s = tpl->firstStroke; s; s = s->next) {
            if (s->symbol || !s->pointCount)
                continue;
            if (!first)
                stroke->points[k++] = {PenLiftMarker, PenLiftMarker};
            first = false;
            for (uint32_t j = 0; j < s->pointCount; ++j) {
                const InkPoint& p = s->points[j];
                stroke->points[k++] = p.x == PenLiftMarker ? p : InkPoint{p.x + xi - box.left, p.y + yi - top0};
            }
        }
    }
    InkKeySigPayload record = key;
    // The record keeps the count that was drawn, at most 7, so that symbol and ink agree.
    record.count = static_cast<uint8_t>(count);
    return attachSymbol(bar, InkSymbolKeySignature, record, staff, 0);
}

int32_t createBarlineSymbol(CInkBar* bar, const InkBarlinePayload& barline, int32_t part, uint32_t staffCount,
                            int32_t x)
{
    if (!bar)
        return 0;
    truncateStrokesAfter(bar->EndStroke, bar, false);   // as the append would, so that `before` stays
    const CInkStroke* before = bar->lastStroke;
    // The barline is one stroke filed under staff 0 even when the part has two staves; the staff
    // count only selects a template.
    copyTemplateStroke(bar, barlineTemplateIndex(barline, staffCount), part, 0, x, 0, true, false);
    if (bar->lastStroke == before)
        return 0;
    int32_t right = attachSymbol(bar, InkSymbolBarline, barline, 0, 0);
    // A barline is not an opening symbol, and getHeaderSymbolsBounds must not count it.
    if (bar->lastStroke && bar->lastStroke->symbol)
        bar->lastStroke->symbol->headerFlag = 0;
    return right;
}

// ---- Placement -----------------------------------------------------------------------------------

void placeBarlineSymbol(CInkBar* bar, int32_t barlineWidth)
{
    MutexGuard guard(HandScoreLock);
    bar = resolveBar(bar);
    CInkStroke* stroke = findBarlineStroke(bar);
    auto* barline = payloadOf<InkBarlinePayload>(stroke, InkSymbolBarline);
    if (!barline)
        return;
    // The barline is centred on the bar's right end: in a bar 1000 wide a barline of width 40
    // starts at 980.
    int32_t left = bar->width - static_cast<int32_t>(static_cast<uint32_t>(barlineWidth) / 2);
    if (barline->repeat == 3)
        left += truncated(0.3 * currentStaffSpacing() + 0.5);
    // The box has to match the present ink, because the distance to move is measured from its left
    // edge.
    placeSymbol(bar, stroke, false);
    const int32_t dx = left - barline->rect.left;
    for (uint32_t i = 0; i < stroke->pointCount; ++i)
        if (stroke->points[i].x != PenLiftMarker)
            stroke->points[i].x += dx;
    // The points have moved, so the symbol is placed again to bring its box along.
    placeSymbol(bar, stroke, false);
}

// The union of the boxes of the strokes marked as opening symbols, in bar coordinates. Without
// any, the result is an all-zero box, not the inverted one the union starts from.
void getHeaderSymbolsBounds(const CInkBar* bar, InkRect* out)
{
    if (!out)
        return;
    MutexGuard guard(HandScoreLock);
    InkRect box = EmptyUnionRect;
    bool any = false;
    for (const CInkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next) {
        if (s->symbol && s->symbol->headerFlag) {
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            uniteInkRect(&box, r);
            any = true;
        }
        // Strokes behind EndStroke do not count as part of the bar's content, so the walk ends
        // there.
        if (s == bar->EndStroke)
            break;
    }
    *out = any ? box : InkRect{};
}

// ---- Headers -------------------------------------------------------------------------------------

namespace {

// Always 1 or 2, because the part header keeps values for two staves. A part that is missing or
// has no bars counts as one staff.
uint32_t staffCountOfPart(int32_t part)
{
    CTrack* track = partAt(part);
    uint32_t n = track && track->firstBar ? track->firstBar->staffCount : 1;
    return std::clamp<uint32_t>(n, 1, 2);
}

} // namespace

namespace {

// The writer's symbol on every staff of the part at x; the largest right edge, at least x.
template <class Write> int32_t writeOnEveryStaff(int32_t part, int32_t x, Write write)
{
    int32_t right = x;
    // A writer returns 0 when it wrote nothing. As the maximum starts at x, such a staff cannot
    // pull the result back to the left.
    for (uint32_t s = 0; s < staffCountOfPart(part); ++s)
        right = std::max(right, write(static_cast<int32_t>(s)));
    return right;
}

InkTimeSigPayload timeOfHeader(const PartHeader& header)
{
    InkTimeSigPayload time;
    time.kind = header.timeKind;
    time.numerator = header.numerator;
    time.denominator = header.denominator;
    time.extra1 = header.timeExtra1;
    time.extra2 = header.timeExtra2;
    return time;
}

// The header value the stroke's clef, time or key signature holds; its type, else 0.
uint8_t takeHeaderValue(PartHeader& header, const CInkStroke* s)
{
    // The header has two clef places, so any other staff number is brought into that range before
    // it is used as an index.
    const int32_t staff = s->symbol ? std::clamp(s->symbol->staff, 0, 1) : 0;
    if (auto* clef = payloadOf<InkClefPayload>(s, InkSymbolClef)) {
        header.clefKind[staff] = clef->kind;
        header.clefVariant[staff] = clef->variant;
        return InkSymbolClef;
    }
    // Time and key have one place for the whole part, not one per staff: when several strokes are
    // read, the last one decides.
    if (auto* time = payloadOf<InkTimeSigPayload>(s, InkSymbolTimeSignature)) {
        header.timeKind = time->kind;
        header.numerator = time->numerator;
        header.denominator = time->denominator;
        header.timeExtra1 = time->extra1;
        header.timeExtra2 = time->extra2;
        return InkSymbolTimeSignature;
    }
    if (auto* key = payloadOf<InkKeySigPayload>(s, InkSymbolKeySignature)) {
        header.keyKind = key->kind;
        header.keyCount = key->count;
        return InkSymbolKeySignature;
    }
    return 0;
}

} // namespace

int32_t writeHeaderClefs(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x)
{
    return writeOnEveryStaff(part, x, [&](int32_t s) {
        InkClefPayload clef;
        clef.kind = header.clefKind[s];
        clef.variant = header.clefVariant[s];
        return createClefSymbol(bar, clef, part, s, x);
    });
}

int32_t writeHeaderKeySignatures(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x)
{
    return writeOnEveryStaff(part, x, [&](int32_t s) {
        // All staves share the key, but each is drawn with its own clef, since the clef decides at
        // which heights the accidentals stand.
        InkKeySigPayload key;
        key.kind = header.keyKind;
        key.count = header.keyCount;
        return createKeySignatureSymbol(bar, key, header.clefKind[s], part, s, x);
    });
}

int32_t writeHeaderTimeSignatures(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x)
{
    const InkTimeSigPayload time = timeOfHeader(header);
    return writeOnEveryStaff(part, x, [&](int32_t s) { return createTimeSignatureSymbol(bar, time, part, s, x); });
}

namespace {

// A part joining a score of several parts takes the shared symbols of the source part's bars.
void copySharedSymbolsFrom(int32_t part, const PartHeader& header)
{
    // Part 0 cannot copy from itself and takes part 1, every other part takes part 0. The caller
    // makes sure there is more than one part.
    const int32_t source = part == 0 ? 1 : 0;
    CTrack* target = partAt(part);
    CTrack* from = partAt(source);
    if (!target || !from)
        return;
    CInkBar* bar = target->firstBar;
    // The two parts are walked bar by bar in step; the shorter one ends the copying.
    for (CInkBar* src = from->firstBar; src && bar; src = src->next, bar = bar->next) {
        for (CInkStroke* s = src->firstStroke; s; s = s->next) {
            // Only the top staff is read, because each time and key signature found there is
            // written on every staff of the target below. Reading staff 1 too would write them
            // twice.
            if (!s->symbol || !s->symbol->payload || s->symbol->staff != 0)
                continue;
            const int32_t x = std::max(0, getSymbolRect(s->symbol).left);
            const uint32_t staves = std::clamp<uint32_t>(bar->staffCount, 1, 2);
            if (auto* time = payloadOf<InkTimeSigPayload>(s, InkSymbolTimeSignature)) {
                for (uint32_t st = 0; st < staves; ++st)
                    createTimeSignatureSymbol(bar, *time, part, static_cast<int32_t>(st), x);
            } else if (auto* key = payloadOf<InkKeySigPayload>(s, InkSymbolKeySignature)) {
                // A part whose first clef is kind 9 gets no key signature.
                if (header.clefKind[0] == 9)
                    continue;
                // Transposed as a copy, so the source part's symbol keeps its own key.
                InkKeySigPayload moved = *key;
                if (InkServices().transposeKey)
                    InkServices().transposeKey(&moved, source, part);
                for (uint32_t st = 0; st < staves; ++st) {
                    uint8_t clef = header.clefKind[st], flag = 0;
                    // In the first bar the header's clef holds. Later bars may have changed clef,
                    // so the one in force at x is looked up.
                    if (bar != target->firstBar) {
                        CInkBar* at = bar;
                        getClefAtBar(&at, static_cast<int32_t>(st), nullptr, &clef, &flag, nullptr, x);
                    }
                    createKeySignatureSymbol(bar, moved, clef, part, static_cast<int32_t>(st), x);
                }
            } else if (auto* barline = payloadOf<InkBarlinePayload>(s, InkSymbolBarline)) {
                createBarlineSymbol(bar, *barline, part, bar->staffCount, x);
            }
        }
    }
}

} // namespace

// Writes the opening symbols from left to right, each starting from the right edge of the one
// before, into the part's first bar. Nothing is cleared first, so with rebuild the caller must
// have emptied that bar. clefWidth and keyWidth are least widths that keep several parts in line,
// 0 for none.
void buildPartHeader(int32_t part, const PartHeader* given, bool rebuild, int32_t clefWidth, int32_t keyWidth,
                     bool relayout)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(part);
    if (!track || !track->firstBar)
        return;
    part = resolvePart(part);
    CInkBar* first = track->firstBar;
    PartHeader header;
    if (given)
        header = *given;
    else
        initPartHeader(&header, nullptr, false);
    const double sp = spacingOf(part, 0);
    const int32_t xc = truncated(0.75 * sp);
    // The room for the clef is at least clefWidth, so parts given the same width start their keys
    // at the same x even when their clefs differ in size.
    const int32_t g = std::max(writeHeaderClefs(part, first, header, xc), clefWidth + xc);
    // Outside a rebuild, a part in a score of several gets just its clefs from the header; key,
    // time and barlines come from another part, so the steps below are skipped.
    if (!rebuild && inkPartCount() != 1) {
        copySharedSymbolsFrom(part, header);
        return;
    }
    // The time signature starts no nearer than this, which leaves room for a short key. At a
    // spacing of 100 with the clef ending at 300, a key that starts at 412 and is 116 wide ends at
    // 528, so t0, 700, decides and the time signature stands at 775.
    const int32_t t0 = truncated(g + 4 * sp);
    const int32_t xk = truncated(g + 0.75 * sp * 1.5);
    int32_t r;
    // No key is drawn for clef kind 9, but when the other parts have one its width is kept free,
    // so that the time signatures stay aligned.
    if (header.clefKind[0] == 9)
        r = keyWidth ? xk + keyWidth : g;
    else
        r = std::max(writeHeaderKeySignatures(part, first, header, xk), xk + keyWidth);
    r = std::max(r, writeHeaderTimeSignatures(part, first, header, truncated(std::max(r, t0) + 0.75 * sp)));
    const int32_t xb = truncated(r + 0.75 * sp * 1.5);
    InkBarlinePayload divider;
    divider.kind = 3;
    createBarlineSymbol(first, divider, part, first->staffCount, xb);
    if (relayout)
        fitBarWidth(first, -1, false, false, false);
    // A rebuild touches only the first bar; the bars after it already have their barlines.
    if (rebuild)
        return;
    for (CInkBar* bar = first->next; bar; bar = bar->next) {
        // The x of 0 is only provisional: the barline belongs at the bar's right end, which
        // depends on the width.
        createBarlineSymbol(bar, InkBarlinePayload{}, part, bar->staffCount, 0);
        if (relayout)
            fitBarWidth(bar, -1, false, false, false);
    }
}

// Redraws the opening bar of each part so that clefs, keys and times line up. The widest clef and
// key over all parts are measured first, then each bar is emptied and written again with those
// widths, and only then are the bar widths fitted. Pointers to strokes in a first bar are no
// longer valid afterwards.
void rebuildPartHeaders()
{
    MutexGuard guard(HandScoreLock);
    const int32_t parts = inkPartCount();
    if (parts <= 0)
        return;
    int32_t clefWidth = 0, keyWidth = 0;
    for (int32_t p = 0; p < parts; ++p) {
        CInkBar* first = partAt(p) ? partAt(p)->firstBar : nullptr;
        if (!first)
            continue;
        first->width = 0;
        for (CInkStroke* s = first->firstStroke; s; s = s->next) {
            if (auto* clef = payloadOf<InkClefPayload>(s, InkSymbolClef)) {
                InkRect box;
                // Clefs without a template have no width to contribute.
                if (getPresetBarBounds(clefTemplateIndex(*clef), &box) > 0)
                    clefWidth = std::max(clefWidth, box.right - box.left);
            } else if (auto* key = payloadOf<InkKeySigPayload>(s, InkSymbolKeySignature)) {
                const int32_t t = key->count == 0 ? 38 : key->kind == 1 ? 37 : 36;
                keyWidth = std::max(keyWidth, measureKeySignatureInk(p, 0, t, std::max<int32_t>(key->count, 1), nullptr));
            }
        }
    }
    for (int32_t p = 0; p < parts; ++p) {
        CInkBar* first = partAt(p) ? partAt(p)->firstBar : nullptr;
        if (!first)
            continue;
        PartHeader header;
        initPartHeader(&header, nullptr, false);
        // The strokes are about to be deleted and made anew, so selection and ids are noted here
        // by symbol type. One id is kept per type: on two staves both new clefs receive the id of
        // the last one read.
        bool clefSelected[2] = {false, false}, keySelected = false, timeSelected = false;
        int32_t clefId = 0, keyId = 0, timeId = 0;
        for (CInkStroke* s = first->firstStroke; s; s = s->next) {
            const bool selected = s->flags & StrokeSelected;
            const uint8_t type = takeHeaderValue(header, s);
            if (type == InkSymbolClef) {
                clefSelected[std::clamp(s->symbol->staff, 0, 1)] = selected;
                clefId = s->id;
            } else if (type == InkSymbolTimeSignature) {
                timeSelected = selected;
                timeId = s->id;
            } else if (type == InkSymbolKeySignature) {
                keySelected = selected;
                keyId = s->id;
            }
        }
        // The whole bar is emptied, not just its opening symbols; what is not in the header or
        // written by buildPartHeader does not come back.
        while (first->firstStroke) {
            CInkStroke* s = first->firstStroke;
            removeStroke(first, &s, false, false, true);
        }
        first->width = 0;
        // No layout yet: the widths are fitted in a loop of their own once all parts have been
        // rebuilt.
        buildPartHeader(p, &header, true, clefWidth, keyWidth, false);
        for (CInkStroke* s = first->firstStroke; s; s = s->next) {
            const uint8_t type = symbolTypeOf(s->symbol);
            bool selected = false;
            int32_t id = 0;
            if (type == InkSymbolClef) {
                selected = clefSelected[std::clamp(s->symbol->staff, 0, 1)];
                id = clefId;
            } else if (type == InkSymbolTimeSignature) {
                selected = timeSelected;
                id = timeId;
            } else if (type == InkSymbolKeySignature) {
                selected = keySelected;
                id = keyId;
            }
            if (selected)
                s->flags |= StrokeSelected;
            // 0 means that no such symbol was there before; the new stroke then keeps the id it
            // was created with.
            if (id)
                s->id = id;
        }
    }
    for (int32_t p = 0; p < parts; ++p)
        if (CInkBar* first = partAt(p) ? partAt(p)->firstBar : nullptr)
            fitBarWidth(first, -1, false, false, false);
}

// Takes the opening symbols out of a bar, closes the gap they leave and writes them into the
// part's header bar. buildPartHeader writes into the part's first bar, so first has to be that bar
// and has to be empty. With first null the symbols are only removed.
void convertHeaderSymbolsToPartHeader(CInkBar* first, CInkBar* bar, int32_t part)
{
    if (!bar)
        return;
    MutexGuard guard(HandScoreLock);
    // A clef, key or time signature is an opening symbol unless its staff holds another of its type.
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        const uint8_t type = symbolTypeOf(s->symbol);
        if (type < InkSymbolClef || type > InkSymbolKeySignature)
            continue;
        bool alone = true;
        // The type is compared before the staff, so the symbol of a plain stroke is never
        // followed.
        for (CInkStroke* o = bar->firstStroke; o && alone; o = o->next)
            alone = o == s || symbolTypeOf(o->symbol) != type || o->symbol->staff != s->symbol->staff;
        s->symbol->headerFlag = alone ? 1 : 0;
    }
    PartHeader header;
    initPartHeader(&header, nullptr, false);
    int32_t removedRight = INT32_MIN;
    // The loop has no step of its own: removeStroke moves s on to the next stroke, and the branch
    // that keeps a stroke does it by hand.
    for (CInkStroke* s = bar->firstStroke; s;) {
        const uint8_t type = symbolTypeOf(s->symbol);
        if (type < InkSymbolClef || type > InkSymbolKeySignature || !s->symbol->headerFlag) {
            s = s->next;
            continue;
        }
        // The value must be read before the stroke is removed, as its payload goes with it.
        takeHeaderValue(header, s);
        InkRect r;
        getStrokeBounds(s, InkPoint{}, &r, false, false);
        removedRight = std::max(removedRight, r.right);
        removeStroke(bar, &s, false, false, true);
    }
    if (removedRight != INT32_MIN) {
        int32_t leftmost = INT32_MAX;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            leftmost = std::min(leftmost, r.left);
        }
        // Only a real gap is closed. With the removed symbols ending at 500 and the rest starting
        // at 620, everything moves left by 120 and the bar becomes 120 narrower; ink that already
        // reaches under the symbols stays where it is.
        if (leftmost != INT32_MAX && leftmost > removedRight) {
            const int32_t gap = leftmost - removedRight;
            moveStrokes(-gap, 0, bar, true, false, false, false);
            bar->width -= gap;
        }
    }
    if (first) {
        first->width = 0;
        buildPartHeader(part, &header, true, 0, 0, true);
        first->barFlags |= BarNeedsRecognition;
    }
}

// ---- Choices -------------------------------------------------------------------------------------

int32_t barlineChoiceIndex(const InkBarlinePayload& b)
{
    // The reverse of BarlineChoices. Repeats are tested first because their rows also carry ending
    // mark 1 and would otherwise be taken for row 5. Kinds without a row, such as the divider,
    // count as the plain barline.
    if (b.repeat == 1)
        return 2;
    if (b.repeat == 2)
        return 3;
    if (b.repeat == 3)
        return 4;
    if (b.ending == 1)
        return 5;
    if (b.ending == 2)
        return 6;
    return b.kind == 2 ? 1 : b.kind == 5 ? 7 : 0;
}

// Turns a symbol into its place in the choice list, -1 when it has none. It must stay the reverse
// of applySymbolChoice. For a time signature outside the table it also changes the state of the
// gesture.
int32_t symbolChoiceIndex(const CInkSymbol* symbol)
{
    if (!symbol || !symbol->payload)
        return -1;
    switch (symbol->type) {
    case InkSymbolClef: {
        auto* c = static_cast<const InkClefPayload*>(symbol->payload);
        if (c->kind == 9)
            return -1;
        // Kind 8 lies just behind the nine clef choices, 0 to 8, so it has a number but cannot be
        // chosen.
        if (c->kind == 8)
            return 9;
        if (c->kind == 0)
            return 0;
        if (c->kind == 1)
            return c->variant == 1 ? 2 : 1;
        // Kind 1 takes up two choices, one for each variant, so the kinds after it are one further
        // on: kind 2 is choice 3, kind 7 choice 8.
        return c->kind + 1;
    }
    case InkSymbolTimeSignature: {
        auto* t = static_cast<const InkTimeSigPayload*>(symbol->payload);
        if (t->kind == 1)
            return 0;
        if (t->kind == 2)
            return 1;
        for (int32_t i = 2; i < 13; ++i)
            if (TimeChoices[i].numerator == t->numerator && TimeChoices[i].denominator == t->denominator)
                return i;
        // An unusual time signature is kept as an extra choice, so that stepping through the list
        // can come back to it.
        Choice.custom = *t;
        Choice.customKept = true;
        return kCustomTimeChoice;
    }
    case InkSymbolKeySignature: {
        auto* k = static_cast<const InkKeySigPayload*>(symbol->payload);
        // The keys run from seven flats at 0 through no accidentals at 7 to seven sharps at 14:
        // three flats are 4, two sharps are 9.
        if (k->count == 0 || k->kind == 0)
            return 7;
        return k->kind == 1 ? 7 + std::min<int32_t>(k->count, 7) : 7 - std::min<int32_t>(k->count, 7);
    }
    case InkSymbolBarline: return barlineChoiceIndex(*static_cast<const InkBarlinePayload*>(symbol->payload));
    default: return -1;
    }
}

int32_t symbolChoiceCount(const CInkSymbol* symbol)
{
    switch (symbolTypeOf(symbol)) {
    case InkSymbolClef: return 9;
    case InkSymbolTimeSignature: return Choice.customKept ? 14 : 13;
    case InkSymbolKeySignature: return 15;
    // The coda gap, row 7 of BarlineChoices, is not among the choices stepped through, though
    // applySymbolChoice accepts it.
    case InkSymbolBarline: return 7;
    default: return 0;
    }
}

bool hasSymbolChoices(const CInkStroke* stroke, bool allowDivider)
{
    const CInkSymbol* symbol = stroke ? stroke->symbol : nullptr;
    const uint8_t type = symbolTypeOf(symbol);
    if (type < InkSymbolClef || type > InkSymbolBarline || !symbol->payload)
        return false;
    if (type == InkSymbolClef && static_cast<const InkClefPayload*>(symbol->payload)->kind == 9)
        return false;
    // The divider closing the header counts only when the caller asks for it: beginSymbolChoice
    // does, lockSymbolStrokeMove does not.
    if (type == InkSymbolBarline && static_cast<const InkBarlinePayload*>(symbol->payload)->kind == 3)
        return allowDivider;
    return true;
}

int32_t beginSymbolChoice(const CInkStroke* stroke)
{
    // Cleared before the test, so that a stroke without choices leaves no earlier gesture running.
    Choice.active = false;
    Choice.remembered = -1;
    if (!hasSymbolChoices(stroke, true))
        return -1;
    Choice.remembered = symbolChoiceIndex(stroke->symbol);
    Choice.active = true;
    return Choice.remembered;
}

bool isSymbolChoiceActive()
{
    return Choice.active;
}

void clearSymbolChoiceActive()
{
    Choice.active = false;
}

bool isSymbolChoiceUnchanged(const CInkSymbol* symbol)
{
    return symbolChoiceIndex(symbol) == Choice.remembered;
}

void resetSymbolChoiceState()
{
    // This also drops the kept time signature, so the list is back to 13 entries.
    Choice = ChoiceState{};
}

// Writes a new symbol for the choice and removes the old stroke. The return value is the stroke
// that now holds the symbol; when it differs from the one passed in, that one is gone. An unknown
// or unchanged choice, or a failed write, returns the old stroke.
CInkStroke* applySymbolChoice(CInkBar* bar, CInkStroke* stroke, int32_t part, int32_t choice, bool select, int32_t x)
{
    MutexGuard guard(HandScoreLock);
    bar = resolveBar(bar);
    if (!bar || !stroke || !stroke->symbol || !stroke->symbol->payload)
        return stroke;
    CInkSymbol* symbol = stroke->symbol;
    const int32_t staff = symbol->staff;
    const int32_t left = x == kKeepLeftEdge ? getSymbolRect(symbol).left : x;
    CInkStroke* before = bar->lastStroke;
    switch (symbol->type) {
    case InkSymbolClef: {
        if (choice < 0 || choice > 8)
            return stroke;
        InkClefPayload clef = *static_cast<InkClefPayload*>(symbol->payload);
        // Choices 1 and 2 are kind 1 in its two variants; from 3 on the kind is one less than the
        // choice, so 8 gives kind 7.
        const uint8_t kind = static_cast<uint8_t>(choice == 0 ? 0 : choice <= 2 ? 1 : choice - 1);
        const uint8_t variant = choice == 2 ? 1 : 0;
        if (clef.kind == kind && clef.variant == variant)
            return stroke;
        clef.kind = kind;
        clef.variant = variant;
        createClefSymbol(bar, clef, part, staff, left);
        break;
    }
    case InkSymbolTimeSignature: {
        InkTimeSigPayload time = *static_cast<InkTimeSigPayload*>(symbol->payload);
        // Starting from the old record keeps its extra values when only kind and numbers come from
        // the table.
        InkTimeSigPayload fresh = time;
        if (choice == kCustomTimeChoice && Choice.customKept) {
            fresh = Choice.custom;
        } else if (choice >= 0 && choice < 13) {
            fresh.kind = TimeChoices[choice].kind;
            fresh.numerator = TimeChoices[choice].numerator;
            fresh.denominator = TimeChoices[choice].denominator;
        } else {
            return stroke;
        }
        if (fresh.kind == time.kind && fresh.numerator == time.numerator && fresh.denominator == time.denominator)
            return stroke;
        fresh.rect = time.rect;
        createTimeSignatureSymbol(bar, fresh, part, staff, left);
        break;
    }
    case InkSymbolKeySignature: {
        if (choice < 0 || choice > 14)
            return stroke;
        InkKeySigPayload key = *static_cast<InkKeySigPayload*>(symbol->payload);
        // Below 7 are flats and above 7 sharps, with the distance from 7 as their count: 4 gives
        // three flats, 9 gives two sharps.
        const uint8_t kind = static_cast<uint8_t>(choice < 7 ? 2 : choice == 7 ? 0 : 1);
        const uint8_t count = static_cast<uint8_t>(choice < 7 ? 7 - choice : choice == 7 ? 0 : choice - 7);
        // Without accidentals the stored kind has no meaning, so it is compared as 0.
        if ((key.count == 0 ? 0 : key.kind) == kind && key.count == count)
            return stroke;
        key.kind = kind;
        key.count = count;
        // The choice is made in terms of the current part, so the key is converted for the part it
        // is written into.
        if (InkServices().transposeKey)
            InkServices().transposeKey(&key, kCurrentPart, part);
        uint8_t clef = 1, flag = 0;
        CInkBar* at = bar;
        // The height of the accidentals depends on the clef in force at this place, which need not
        // be the one at the start of the bar.
        getClefAtBar(&at, staff, stroke, &clef, &flag, nullptr, left);
        createKeySignatureSymbol(bar, key, clef, part, staff, left);
        break;
    }
    case InkSymbolBarline: {
        if (choice < 0 || choice > 7)
            return stroke;
        InkBarlinePayload barline = *static_cast<InkBarlinePayload*>(symbol->payload);
        InkBarlinePayload fresh = barline;
        fresh.kind = BarlineChoices[choice][0];
        fresh.repeat = BarlineChoices[choice][1];
        fresh.ending = BarlineChoices[choice][2];
        if (sameBarline(fresh, barline))
            return stroke;
        createBarlineSymbol(bar, fresh, part, bar->staffCount, left);
        break;
    }
    default: return stroke;
    }
    // The writers leave their symbol as the bar's last stroke. The old stroke is removed only once
    // the new one exists, so a failed write loses nothing.
    CInkStroke* fresh = bar->lastStroke;
    if (fresh == before || !fresh->symbol)
        return stroke;
    replaceStroke(bar, stroke, fresh, select);
    return fresh;
}

// Moves the first selected stroke's symbol on by a number of choices, round the ends of the list.
// With begin a gesture starts here and each call goes on from the last result; without it, steps
// count from the remembered start.
void stepSymbolChoice(int32_t steps, bool begin)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(kCurrentPart);
    CInkBar* bar = track ? track->currentBar : nullptr;
    if (!bar)
        return;
    CInkStroke* stroke = bar->firstStroke;
    while (stroke && !(stroke->flags & StrokeSelected))
        stroke = stroke->next;
    if (!stroke || !stroke->symbol)
        return;
    if (begin)
        beginSymbolChoice(stroke);
    // Counted after beginSymbolChoice, which may have added the kept time signature to the list.
    const int32_t count = symbolChoiceCount(stroke->symbol);
    int32_t current = Choice.remembered >= 0 ? Choice.remembered : symbolChoiceIndex(stroke->symbol);
    if (current < 0 || count <= 0)
        return;
    int32_t choice = current + steps;
    // With 9 choices, two steps on from 8 give 10 and so 1; one step back from 0 gives 8.
    while (choice >= count)
        choice -= count;
    while (choice < 0)
        choice += count;
    // A symbol shared by all parts has to change in each of them at once. The pointer to the
    // original serves only for comparison in this loop, so that just the stroke the user picked
    // stays selected.
    if (isSharedBarSymbol(stroke->symbol)) {
        for (const Counterpart& c : counterpartsOf(bar, stroke, true))
            applySymbolChoice(c.bar, c.stroke, c.part, choice, c.stroke == stroke, kKeepLeftEdge);
    } else {
        applySymbolChoice(bar, stroke, kCurrentPart, choice, true, kKeepLeftEdge);
    }
    // Without begin the start is left alone: during a drag the steps are always the total so far,
    // and moving the start would add them up twice.
    if (begin)
        Choice.remembered = choice;
    // A new clef, key or time can have another width, so the opening bars of all parts are aligned
    // again.
    if (bar == track->firstBar)
        rebuildPartHeaders();
}

// dy is the whole distance since the drag began. Upwards is forward, one choice per spacing: -250
// at a spacing of 100 gives two steps. Less than one spacing gives none, which brings back the
// choice at the start.
void stepSymbolChoiceByDrag(int32_t dy)
{
    const double sp = currentStaffSpacing();
    if (sp > 0)
        stepSymbolChoice(static_cast<int32_t>(-dy / sp), false);
}

// ---- Typed time signatures -----------------------------------------------------------------------

bool parseTimeSignatureAnswer(const char16_t* text, InkTimeSigPayload* out)
{
    // Accepts 'c', 'ct' or two numbers with anything but digits between them, such as '6/8'. The
    // result is written only on success, and just kind and numbers are set.
    if (!text || !out)
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (lower(text[0]) == u'c' && text[1] == 0) {
        out->kind = 1;
        out->numerator = out->denominator = 4;
        return true;
    }
    if (lower(text[0]) == u'c' && lower(text[1]) == u't' && text[2] == 0) {
        out->kind = 2;
        out->numerator = out->denominator = 2;
        return true;
    }
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    int32_t i = 0;
    int64_t numerator = 0, denominator = 0;
    if (!isDigit(text[0]))
        return false;
    // The limit on digits keeps the 64-bit sum from overflowing on long input.
    for (int32_t n = 0; isDigit(text[i]) && n < 14; ++n)
        numerator = numerator * 10 + (text[i++] - u'0');
    while (text[i] && !isDigit(text[i]))
        ++i;
    if (!isDigit(text[i]))
        return false;
    // What follows the second number is not looked at.
    for (int32_t n = 0; isDigit(text[i]) && n < 15; ++n)
        denominator = denominator * 10 + (text[i++] - u'0');
    // The values are judged before they are narrowed: 65540 would pass as 4.
    if (numerator < 1 || numerator > 31)
        return false;
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // is refused.
    if (denominator < 1 || denominator > 128 || (denominator & (denominator - 1)) != 0)
        return false;
    out->kind = 0;
    out->numerator = static_cast<uint16_t>(numerator);
    out->denominator = static_cast<uint16_t>(denominator);
    return true;
}

// Asks for a time signature until the answer can be read or the prompt is cancelled, then changes
// it on each staff of every part that has the symbol at this bar. One undo step covers them all.
void enterTimeSignature(CInkBar* bar, CInkStroke* stroke)
{
    auto* time = payloadOf<InkTimeSigPayload>(stroke, InkSymbolTimeSignature);
    if (!time || Choice.promptOpen)
        return;
    bar = resolveBar(bar);
    if (!bar)
        return;
    // The prompt starts with the present value in a form that parseTimeSignatureAnswer reads back.
    char16_t current[32];
    if (time->kind == 2) {
        std::u16string s = u"ct";
        std::copy(s.begin(), s.end(), current);
        current[s.size()] = 0;
    } else if (time->kind == 1) {
        current[0] = u'c';
        current[1] = 0;
    } else {
        char narrow[32];
        std::snprintf(narrow, sizeof narrow, "%d %d", time->numerator, time->denominator);
        int32_t n = 0;
        for (; narrow[n]; ++n)
            current[n] = static_cast<char16_t>(narrow[n]);
        current[n] = 0;
    }
    InkTimeSigPayload answer = *time;
    Choice.promptOpen = true;
    for (;;) {
        const TCHAR* text = promptForText(u"Enter time signature (e.g. '3 4', 'c')", current, nullptr, nullptr);
        // Cancelling is the way out without a change; the flag must be cleared here as well, or no
        // prompt would open again.
        if (!text) {
            Choice.promptOpen = false;
            return;
        }
        if (parseTimeSignatureAnswer(text, &answer))
            break;
        reportErrorText(nullptr, u"This is an unsupported time signature.\n\nIt should be of the format '4 4', "
                                 u"'15 16', 'c' (common), 'ct' (cut).");
    }
    Choice.promptOpen = false;
    if (answer.kind == time->kind && answer.numerator == time->numerator && answer.denominator == time->denominator)
        return;
    {
        // The lock is taken only now, so that it is not held while the prompt waits for the user.
        MutexGuard guard(HandScoreLock);
        // Read before the loop, because the stroke itself is among the counterparts and is gone
        // once it has been replaced.
        const uint8_t header = stroke->symbol->headerFlag;
        for (const Counterpart& c : counterpartsOf(bar, stroke, true)) {
            auto* old = payloadOf<InkTimeSigPayload>(c.stroke, InkSymbolTimeSignature);
            // Each copy starts from its own old record, so its extra values stay as they were.
            InkTimeSigPayload fresh = *old;
            fresh.kind = answer.kind;
            fresh.numerator = answer.numerator;
            fresh.denominator = answer.denominator;
            CInkStroke* before = c.bar->lastStroke;
            createTimeSignatureSymbol(c.bar, fresh, c.part, c.stroke->symbol->staff, getSymbolRect(c.stroke->symbol).left);
            CInkStroke* made = c.bar->lastStroke;
            if (made == before || !made->symbol)
                continue;
            replaceStroke(c.bar, c.stroke, made, true);
            // All copies get the header flag of the edited stroke, over the one that replaceStroke
            // took from each predecessor.
            made->symbol->headerFlag = header;
        }
    }
    if (InkServices().recordUndoEdit)
        InkServices().recordUndoEdit();
    if (InkServices().writeViewState)
        InkServices().writeViewState(false);
}

// ---- Shared symbols into the other parts ----------------------------------------------------------

namespace {

// A copy of the time-signature stroke on the staff of the other bar, moved down by the staves' top
// difference; linked as the bar's last stroke.
void duplicateTimeStroke(CInkBar* bar, const CInkStroke* source, int32_t dy, int32_t staff)
{
    auto* copy = new (std::nothrow) CInkStroke();
    if (!copy)
        return;
    copy->points = new (std::nothrow) InkPoint[source->pointCount];
    // A copy that is only partly built is freed as a whole and never linked into the bar.
    if (!copy->points || !copySymbolRecord(copy, source) || !copy->symbol) {
        destroyStroke(&copy);
        return;
    }
    copy->pointCount = source->pointCount;
    copy->penWidth = source->penWidth;
    copy->strokeKind = source->strokeKind;
    // All flags go along, the selected flag included.
    copy->flags = source->flags;
    copy->inkTotal = source->inkTotal;
    for (uint32_t i = 0; i < source->pointCount; ++i) {
        copy->points[i] = source->points[i];
        // The markers are not moved, as they must stay recognisable as pen lifts.
        if (copy->points[i].x != PenLiftMarker)
            copy->points[i].y += dy;
    }
    // The copied record still names the source's staff.
    copy->symbol->staff = staff;
    copy->id = nextStrokeId++;
    // The same order as when a symbol is appended: cut off what follows EndStroke, link, move
    // EndStroke on, then place the symbol to set its box.
    truncateStrokesAfter(bar->EndStroke, bar, false);
    linkStrokeAtEnd(bar, copy);
    bar->EndStroke = copy;
    placeSymbol(bar, copy, false);
}

} // namespace

// Brings a shared symbol from the top staff of one bar to the same bar of the other parts: a
// barline changes the one already there, a key is drawn anew for each staff, a time signature is
// copied with its ink.
void copySymbolToOtherParts(CInkBar* bar, CInkStroke* stroke, bool withUndo, void* undoContext)
{
    (void)undoContext;
    if (!bar || !stroke || !isSharedBarSymbol(stroke->symbol) || stroke->symbol->staff != 0 || !stroke->symbol->payload)
        return;
    MutexGuard guard(HandScoreLock);
    const int32_t part = partOfBar(bar);
    const int32_t index = barIndexInPart(part, bar);
    // Its left edge is where the copies go, so the box must be up to date first.
    placeSymbol(bar, stroke, false);
    const int32_t left = getSymbolRect(stroke->symbol).left;
    const int32_t sourceTop = staffTopY(0, staffRowOfPart(part));
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* other = p == part ? nullptr : barAtIndex(p, index);
        if (!other)
            continue;
        // The entry has to be pushed before the other bar changes; recordUndoEdit below follows
        // once the change is made.
        if (withUndo && InkServices().pushUndoEntry)
            InkServices().pushUndoEntry(other);
        const uint32_t staves = std::clamp<uint32_t>(other->staffCount, 1, 2);
        if (auto* barline = payloadOf<InkBarlinePayload>(stroke, InkSymbolBarline)) {
            // A bar without a barline gets none here.
            if (CInkStroke* target = findBarlineStroke(other))
                applySymbolChoice(other, target, p, barlineChoiceIndex(*barline), false, kKeepLeftEdge);
        } else if (auto* key = payloadOf<InkKeySigPayload>(stroke, InkSymbolKeySignature)) {
            for (uint32_t s = 0; s < staves; ++s) {
                InkKeySigPayload moved = *key;
                // Each part starts again from the original key, so that conversions do not add up
                // from part to part.
                if (InkServices().transposeKey)
                    InkServices().transposeKey(&moved, part, p);
                uint8_t clef = 1, flag = 0;
                CInkBar* at = other;
                getClefAtBar(&at, static_cast<int32_t>(s), nullptr, &clef, &flag, nullptr, left);
                createKeySignatureSymbol(other, moved, clef, p, static_cast<int32_t>(s), left);
            }
        } else {
            const int32_t row = staffRowOfPart(p);
            // The distance between the staff tops: a source staff at 300 and a target staff at 900
            // move the ink down by 600.
            for (uint32_t s = 0; s < staves; ++s)
                duplicateTimeStroke(other, stroke, staffTopY(static_cast<int32_t>(s), row) - sourceTop,
                                    static_cast<int32_t>(s));
        }
        if (withUndo && InkServices().recordUndoEdit)
            InkServices().recordUndoEdit();
        markBarsDirtyFrom(other, symbolRecognitionMask(stroke->symbol), 0);
    }
}

// ---- Dragging ------------------------------------------------------------------------------------

bool isProtectedHeaderClef(const CInkBar* bar, const CInkStroke* stroke)
{
    // Despite its name it covers more than clefs: a barline counts in every bar, while a clef,
    // time or key signature counts only in the first bar and only as the first of its kind.
    const uint8_t type = stroke ? symbolTypeOf(stroke->symbol) : 0;
    if (type == InkSymbolBarline)
        return true;
    if (type < InkSymbolClef || type > InkSymbolKeySignature || !bar || !isFirstBar(bar))
        return false;
    return symbolOrdinal(bar, const_cast<CInkStroke*>(stroke)) == 0;
}

void lockSymbolStrokeMove(int32_t part, const CInkBar* bar, const CInkStroke* stroke, int32_t* dx, int32_t* dy)
{
    (void)part;
    // Symbols that offer choices move only sideways, since dragging them up or down steps through
    // the choices. The divider is not covered and keeps its movement.
    if (!stroke || !dx || !dy || !hasSymbolChoices(stroke, false))
        return;
    *dy = 0;
    // The opening clef holds its place entirely, because the rest of the header is laid out from
    // it.
    if (symbolTypeOf(stroke->symbol) == InkSymbolClef && stroke->symbol->headerFlag && isProtectedHeaderClef(bar, stroke))
        *dx = 0;
}

// ---- Hooks ---------------------------------------------------------------------------------------

namespace {

// Fits createBarlineSymbol to the hook's form: always a plain barline, with the last value used as
// its x. The right edge it returns is read as success when it is not 0.
bool createPlainBarline(CInkBar* bar, int32_t part, uint32_t staffCount, int32_t width)
{
    return createBarlineSymbol(bar, InkBarlinePayload{}, part, staffCount, width) != 0;
}

} // namespace

// Hands these functions to the score file and ink code, which reach them only through the service
// tables, so this has to run before either needs them.
void installStandardSymbolHooks()
{
    ScoreFileServices().convertHeaderSymbolsToPartHeader = convertHeaderSymbolsToPartHeader;
    InkServices().createBarlineSymbol = createPlainBarline;
    InkServices().placeBarlineSymbol = placeBarlineSymbol;
}
