/*
 * Keeps the symbol records that hang on ink strokes: a record names a type and staff and owns a
 * payload whose real type follows from that type. Records are made on a bar's last stroke, copied
 * deeply and freed together with their payload. Placement writes the ink's bounds into the
 * payload, and the ordinals, twin searches and clef kinds are worked out from those bounds, so
 * moved ink has to be placed again before they are read. Twins are symbols of one type and ordinal
 * in the bars at the same index of the parts. The last functions sort written text into types by
 * keywords.
 */
#include "handwriting/input/InkSymbols.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/TChar.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The callers here only ask whether the size is 0, which marks a type without a known payload. A
// new type has to be added to this switch and to those of deletePayload, copyPayload and
// newSymbolPayload alike.
std::size_t payloadSize(uint8_t type)
{
    switch (type) {
    case InkSymbolClef: return sizeof(InkClefPayload);
    case InkSymbolTimeSignature: return sizeof(InkTimeSigPayload);
    case InkSymbolKeySignature: return sizeof(InkKeySigPayload);
    case InkSymbolBarline: return sizeof(InkBarlinePayload);
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo:
        return sizeof(InkTextPayload);
    case InkSymbolChord: return sizeof(InkChordPayload);
    case InkSymbolRepeatMark: case InkSymbolOrnament: return sizeof(InkMarkPayload);
    default: return 0;
    }
}

// The cast back to the real type is needed because deleting through a void pointer is undefined
// and would run no destructor.
void deletePayload(uint8_t type, void* payload)
{
    switch (type) {
    case InkSymbolClef: delete static_cast<InkClefPayload*>(payload); break;
    case InkSymbolTimeSignature: delete static_cast<InkTimeSigPayload*>(payload); break;
    case InkSymbolKeySignature: delete static_cast<InkKeySigPayload*>(payload); break;
    case InkSymbolBarline: delete static_cast<InkBarlinePayload*>(payload); break;
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo:
        delete static_cast<InkTextPayload*>(payload);
        break;
    case InkSymbolChord: delete static_cast<InkChordPayload*>(payload); break;
    case InkSymbolRepeatMark: case InkSymbolOrnament: delete static_cast<InkMarkPayload*>(payload); break;
    default: break;
    }
}

template <class T> void* clonePayload(const void* p)
{
    return new (std::nothrow) T(*static_cast<const T*>(p));
}

void* copyPayload(uint8_t type, const void* payload)
{
    switch (type) {
    case InkSymbolClef: return clonePayload<InkClefPayload>(payload);
    case InkSymbolTimeSignature: return clonePayload<InkTimeSigPayload>(payload);
    case InkSymbolKeySignature: return clonePayload<InkKeySigPayload>(payload);
    case InkSymbolBarline: return clonePayload<InkBarlinePayload>(payload);
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo:
        return clonePayload<InkTextPayload>(payload);
    case InkSymbolChord: return clonePayload<InkChordPayload>(payload);
    case InkSymbolRepeatMark: case InkSymbolOrnament: return clonePayload<InkMarkPayload>(payload);
    default: return nullptr;
    }
}

} // namespace

// True also covers the case of nothing to copy, with the destination left as it was. On failure
// the half-built record is deleted and the destination is not touched. Its symbol pointer is
// overwritten without being freed, so it must not be the last pointer to a record.
bool copySymbolRecord(CInkStroke* destination, const CInkStroke* source)
{
    if (!destination || !source || !source->symbol)
        return true;
    auto* symbol = new (std::nothrow) CInkSymbol(*source->symbol);
    if (!symbol)
        return false;
    // The member copy has brought over the source's payload pointer; it is cleared so that two
    // records never own one payload.
    symbol->payload = nullptr;
    if (source->symbol->payload) {
        // A payload of an unknown type cannot be copied, and sharing it would free it twice.
        if (payloadSize(source->symbol->type) == 0) {
            delete symbol;
            return false;
        }
        symbol->payload = copyPayload(source->symbol->type, source->symbol->payload);
        if (!symbol->payload) {
            delete symbol;
            return false;
        }
    }
    destination->symbol = symbol;
    return true;
}

void freeSymbolRecord(CInkStroke* stroke)
{
    if (!stroke || !stroke->symbol)
        return;
    // The payload goes first, since its type is read from the record. Clearing the pointer
    // afterwards makes a second call do nothing.
    deletePayload(stroke->symbol->type, stroke->symbol->payload);
    delete stroke->symbol;
    stroke->symbol = nullptr;
}

InkRect getSymbolRect(const CInkSymbol* symbol)
{
    if (!symbol || !symbol->payload || payloadSize(symbol->type) == 0)
        return InkRect{};
    // Relies on each known payload beginning with its InkRect. The value is as old as the last
    // placeSymbol call.
    return *static_cast<const InkRect*>(symbol->payload);
}

bool isSharedBarSymbol(const CInkSymbol* symbol)
{
    return symbol && (symbol->type == InkSymbolTimeSignature || symbol->type == InkSymbolKeySignature ||
                      symbol->type == InkSymbolBarline);
}

// Bits: 2 for a time signature, 4 for a key signature, 16 and 32 for barlines.
// removeMatchingSymbols hands the mask to the dirty marking, where bit 16 widens the marking to
// the column.
uint32_t symbolRecognitionMask(const CInkSymbol* symbol)
{
    if (!symbol)
        return 0;
    switch (symbol->type) {
    case InkSymbolTimeSignature: return 2;
    case InkSymbolKeySignature: return 4;
    case InkSymbolBarline: {
        auto* b = static_cast<const InkBarlinePayload*>(symbol->payload);
        if (!b)
            return 0;
        // Tested before the kind, so a barline with repeat 1 or 3 and kind 5 gives 16, not 32.
        if (b->repeat == 1 || b->repeat == 3)
            return 16;
        if (b->kind == 5)
            return 32;
        // An ending counts only on kind 0; on another kind without a repeat of 1 or 3 it adds
        // nothing.
        if (b->kind == 0 && b->ending)
            return 16;
        return 0;
    }
    default: return 0;
    }
}

// The payload is part of the test, so after a true result it can be cast and read without a
// further null check.
bool isBarlineStroke(const CInkStroke* stroke)
{
    return stroke && stroke->symbol && stroke->symbol->type == InkSymbolBarline && stroke->symbol->payload;
}

// Goes by the flag that newSymbolRecord sets, whatever the type; isHeaderSymbolStroke goes by the
// type instead.
bool hasHeaderSymbol(const CInkStroke* stroke)
{
    return stroke && stroke->symbol && stroke->symbol->headerFlag;
}


// Null means either an unknown type or no memory. The caller owns the payload until it is put in a
// record of the same type, which freeSymbolRecord then relies on.
void* newSymbolPayload(uint8_t type)
{
    switch (type) {
    case InkSymbolClef: return new (std::nothrow) InkClefPayload();
    case InkSymbolTimeSignature: return new (std::nothrow) InkTimeSigPayload();
    case InkSymbolKeySignature: return new (std::nothrow) InkKeySigPayload();
    case InkSymbolBarline: return new (std::nothrow) InkBarlinePayload();
    case InkSymbolText: case InkSymbolExpression: case InkSymbolTechnique: case InkSymbolTempo:
        return new (std::nothrow) InkTextPayload();
    case InkSymbolChord: return new (std::nothrow) InkChordPayload();
    case InkSymbolRepeatMark: case InkSymbolOrnament: return new (std::nothrow) InkMarkPayload();
    default: return nullptr;
    }
}

// The record goes to the bar's last stroke, so the symbol's ink has to be appended before this
// call. Type and payload are not set here; the caller fills them in, and the two have to match.
CInkSymbol* newSymbolRecord(CInkBar* bar, int32_t staff, int32_t templateOffset)
{
    if (!bar || !bar->lastStroke)
        return nullptr;
    auto* symbol = new (std::nothrow) CInkSymbol();
    if (!symbol)
        return nullptr;
    symbol->staff = staff;
    symbol->templateOffset = templateOffset;
    symbol->headerFlag = 1;
    // The old record is freed only once the new one exists, so a failed allocation leaves the
    // stroke as it was.
    freeSymbolRecord(bar->lastStroke);
    bar->lastStroke->symbol = symbol;
    return symbol;
}

uint8_t symbolTypeOf(const CInkSymbol* symbol)
{
    return symbol ? symbol->type : 0;
}

bool isTextSymbolStroke(const CInkStroke* stroke)
{
    uint8_t t = stroke ? symbolTypeOf(stroke->symbol) : 0;
    // A range test: it holds only while the text types stand side by side in the enumeration. The
    // header and staff tests below depend on the order in the same way.
    return t >= InkSymbolText && t <= InkSymbolTempo;
}

bool isHeaderSymbolStroke(const CInkStroke* stroke)
{
    uint8_t t = stroke ? symbolTypeOf(stroke->symbol) : 0;
    return t >= InkSymbolClef && t <= InkSymbolKeySignature;
}

bool isStaffSymbolStroke(const CInkStroke* stroke)
{
    uint8_t t = stroke ? symbolTypeOf(stroke->symbol) : 0;
    return t >= InkSymbolClef && t <= InkSymbolBarline;
}

// Not the plain opposite of being a palette symbol: a stroke without a symbol gives false too.
bool isNotPaletteSymbol(const CInkStroke* stroke)
{
    return stroke && stroke->symbol && stroke->symbol->type != InkSymbolRepeatMark &&
           stroke->symbol->type != InkSymbolOrnament;
}

// ---- Placement -----------------------------------------------------------------------------------

namespace {

// There are just two layouts: a null bar counts as one staff, and a bar of three staves gives 2.
int32_t rowOfBar(const CInkBar* bar)
{
    return bar && bar->staffCount >= 2 ? 2 : 1;
}

} // namespace

// Has to run after the ink has moved and before getSymbolRect is used. Without reassignStaff only
// the rectangle changes.
void placeSymbol(const CInkBar* bar, CInkStroke* stroke, bool reassignStaff)
{
    if (!stroke || !stroke->symbol || !stroke->symbol->payload || payloadSize(stroke->symbol->type) == 0)
        return;
    getStrokeBounds(stroke, InkPoint{}, static_cast<InkRect*>(stroke->symbol->payload), false, false);
    // A barline keeps its staff: one drawn over both staves has its middle between them, so the
    // nearest staff would say nothing.
    if (reassignStaff && stroke->symbol->type != InkSymbolBarline)
        assignNearestStaff(bar, stroke);
}

void assignNearestStaff(const CInkBar* bar, CInkStroke* stroke)
{
    if (!stroke || !stroke->symbol)
        return;
    InkRect r;
    getStrokeBounds(stroke, InkPoint{}, &r, false, false);
    // Set before the early return, so in a row of one staff the symbol ends on staff 0 whatever it
    // held.
    stroke->symbol->staff = 0;
    int32_t row = rowOfBar(bar);
    int32_t staves = staffCountOfRow(row);
    if (staves < 2)
        return;
    int32_t middle = (r.top + r.bottom) / 2;
    int32_t best = 0, bestDistance = 0;
    for (int32_t s = 0; s < staves; ++s) {
        int32_t centre = (static_cast<int16_t>(staffTopY(s, row)) + static_cast<int16_t>(staffBottomY(s, row))) / 2;
        int32_t distance = std::abs(middle - centre);
        // The strict comparison leaves a tie with the upper staff. With centres at 100 and 400, a
        // middle of 250 is 150 from both and stays on staff 0, while 251 goes to staff 1.
        if (s == 0 || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    stroke->symbol->staff = best;
}

// Counts the symbols of the same type and staff whose left edge lies further left, so the order in
// the stroke list does not matter: with left edges at 50, 200 and 350 the one at 200 gets 1. Equal
// left edges share an ordinal. Without a symbol, or with type 0, it gives -1.
int32_t symbolOrdinal(const CInkBar* bar, CInkStroke* stroke)
{
    if (!stroke || !stroke->symbol || stroke->symbol->type == 0)
        return -1;
    // Both sides are measured afresh, here and in the loop, because stored rectangles may be older
    // than the ink. The staff is left alone, since the count depends on it.
    placeSymbol(bar, stroke, false);
    int32_t left = getSymbolRect(stroke->symbol).left;
    int32_t n = 0;
    // The walk ends with EndStroke; strokes linked after it are not counted, and a bar without an
    // EndStroke counts none.
    for (CInkStroke* s = bar ? bar->firstStroke : nullptr; s && bar->EndStroke; s = s->next) {
        if (s != stroke && s->symbol && s->symbol->type == stroke->symbol->type &&
            s->symbol->staff == stroke->symbol->staff) {
            placeSymbol(bar, s, false);
            if (getSymbolRect(s->symbol).left < left)
                ++n;
        }
        if (s == bar->EndStroke)
            break;
    }
    return n;
}

CInkStroke* findSymbolStroke(const CInkBar* bar, uint8_t type, int32_t staff, int32_t ordinal)
{
    for (CInkStroke* s = bar ? bar->firstStroke : nullptr; s && bar->EndStroke; s = s->next) {
        // -1 leaves staff or ordinal open. The ordinal is still counted within each stroke's own
        // staff, so staff -1 with ordinal 0 gives the first in list order that is leftmost on its
        // staff. It is tested last because it walks the whole bar again.
        if (s->symbol && s->symbol->type == type && (staff == -1 || s->symbol->staff == staff) &&
            (ordinal == -1 || symbolOrdinal(bar, s) == ordinal))
            return s;
        if (s == bar->EndStroke)
            break;
    }
    return nullptr;
}

// ---- Shared symbols ------------------------------------------------------------------------------

namespace {

// Where a symbol's twins stand: the bar's index in its part and the symbol's ordinal among its kind.
bool twinPlace(const CInkBar* bar, CInkStroke* stroke, int32_t* index, int32_t* ordinal)
{
    if (!bar || !stroke || !stroke->symbol)
        return false;
    int32_t part = partOfBar(bar);
    if (part < 0)
        return false;
    *index = barIndexInPart(part, bar);
    *ordinal = symbolOrdinal(bar, stroke);
    return true;
}

} // namespace

void selectMatchingSymbols(CInkBar* bar, CInkStroke* stroke)
{
    int32_t index = 0, ordinal = 0;
    if (!twinPlace(bar, stroke, &index, &ordinal))
        return;
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        if (!b)
            continue;
        for (CInkStroke* s = b->firstStroke; s && b->EndStroke; s = s->next) {
            // In other parts the staff is not compared, so a match on either staff is taken. In
            // the stroke's own bar only the other staff's twin qualifies.
            bool match = s != stroke && s->symbol && s->symbol->type == stroke->symbol->type &&
                         symbolOrdinal(b, s) == ordinal &&
                         (b != bar || s->symbol->staff != stroke->symbol->staff);
            if (match)
                s->flags |= StrokeSelected;
            if (s == b->EndStroke)
                break;
        }
    }
}

// The stroke itself and its whole bar are left out; only the bars at the same index in the other
// parts lose their twins.
void removeMatchingSymbols(CInkBar* bar, CInkStroke* stroke, bool keepRecords)
{
    int32_t index = 0, ordinal = 0;
    if (!twinPlace(bar, stroke, &index, &ordinal))
        return;
    uint8_t type = stroke->symbol->type;
    uint32_t mask = symbolRecognitionMask(stroke->symbol);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        if (!b || b == bar)
            continue;
        // An ordinal depends only on what lies further left, so going backwards through strokes
        // listed left to right, a removal leaves the ordinals still to be tested unchanged.
        CInkStroke* s = b->EndStroke;
        while (s) {
            // Taken before the removal, after which s may no longer be read.
            CInkStroke* prev = s->prev;
            if (s->symbol && s->symbol->type == type && symbolOrdinal(b, s) == ordinal) {
                CInkStroke* ref = s;
                removeStroke(b, &ref, false, keepRecords, true);
            }
            s = prev;
        }
        // Marked for each other part's bar, even when no twin was found there.
        markBarsDirtyFrom(b, mask, 0);
        if (mask & 0x10)
            markBarColumnDirty(b, mask, 0);
    }
}

bool barHasKeySignatureInAnyPart(const CInkBar* bar)
{
    // Held for the whole walk, since it follows bar and stroke links through all the parts.
    MutexGuard guard(HandScoreLock);
    int32_t part = partOfBar(bar);
    if (part < 0)
        return false;
    int32_t index = barIndexInPart(part, bar);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        for (CInkStroke* s = b ? b->firstStroke : nullptr; s && b->EndStroke; s = s->next) {
            if (symbolTypeOf(s->symbol) == InkSymbolKeySignature)
                return true;
            if (s == b->EndStroke)
                break;
        }
    }
    return false;
}

// ---- Clefs ---------------------------------------------------------------------------------------

int32_t clefLineOffset(const CInkBar* bar, const CInkStroke* stroke)
{
    if (!stroke || !stroke->symbol)
        return 0;
    // The ink's top plus the template offset is where the template's own staff top has landed; its
    // distance from the real staff top is the result, 0 at the standard height and positive when
    // lower. The rectangle has to be up to date.
    return stroke->symbol->templateOffset + getSymbolRect(stroke->symbol).top -
           staffTopY(stroke->symbol->staff, rowOfBar(bar));
}

// Only the payload's kind changes, according to how many lines the ink sits above or below its
// standard height; the ink itself is not moved.
void snapClefToStaffLine(const CInkBar* bar, CInkStroke* stroke)
{
    if (!stroke || symbolTypeOf(stroke->symbol) != InkSymbolClef || !stroke->symbol->payload)
        return;
    int32_t row = rowOfBar(bar), staff = stroke->symbol->staff;
    int32_t lines = staffLineCount(staff, row);
    // Five lines over a height of 80 give 80 / 4 = 20. Fewer than two lines give 0, which ends the
    // function before the division below.
    int32_t spacing = lines > 1 ? (staffBottomY(staff, row) - staffTopY(staff, row)) / (lines - 1) : 0;
    if (spacing <= 0)
        return;
    double exact = static_cast<double>(clefLineOffset(bar, stroke)) / spacing;
    // The cast cuts towards zero, so half a line is added away from zero first. At a spacing of
    // 20, an offset of 29 is 1.45 and gives 1, 30 is 1.5 and gives 2, and -10 gives -1.
    int32_t f = static_cast<int32_t>(exact < 0 ? exact - 0.5 : exact + 0.5);
    auto* clef = static_cast<InkClefPayload*>(stroke->symbol->payload);
    if (clef->kind >= 2 && clef->kind <= 5)
        clef->kind = f > 1 ? 2 : f == 1 ? 3 : f == 0 ? 4 : 5;
    else if (clef->kind <= 1)
        clef->kind = f >= 1 ? 0 : 1;
    else if (clef->kind == 6 || clef->kind == 7)
        clef->kind = f >= 1 ? 6 : 7;
}

// ---- Words of texts ------------------------------------------------------------------------------

namespace {

struct SymbolTextKeyword {
    const char16_t* text;
    uint8_t mode;     // 0 the word starts with it, 1 the word is it
    uint8_t result;
};

// Short marks such as p and f are whole words so that ordinary words beginning with those letters
// do not match, while a prefix such as Allarg also takes allargando.
constexpr uint8_t P = 0, W = 1;
// The first match in table order wins. A phrase can hold two words at most and no ASCII
// punctuation, and has to begin with a letter, because the text compared with it is cut that way.
const SymbolTextKeyword Keywords[] = {
    {u"ppp", P, 7}, {u"pp", W, 7}, {u"p", W, 7}, {u"mp", W, 7}, {u"mf", W, 7}, {u"f", W, 7}, {u"ff", W, 7},
    {u"fff", P, 7}, {u"decres", W, 7}, {u"decresc", W, 7}, {u"cres", W, 7}, {u"cresc", W, 7}, {u"dim", W, 7},
    {u"sf", P, 7}, {u"rf", P, 7}, {u"fp", P, 7}, {u"meno f", P, 7}, {u"meno p", P, 7}, {u"pi\u00f9 f", P, 7},
    {u"piu f", P, 7}, {u"pi\u00f9 p", P, 7}, {u"piu p", P, 7}, {u"fz", P, 7},
    {u"stacc", P, 8}, {u"legato", W, 8}, {u"non legato", P, 8}, {u"senza sord", P, 8}, {u"sans sourd", P, 8},
    {u"Adagio", W, 9}, {u"Allarg", P, 9}, {u"Allegretto", W, 9}, {u"Allegro", W, 9}, {u"Andante", W, 9},
    {u"Con brio", W, 9}, {u"Con moto", W, 9}, {u"Grave", W, 9}, {u"Largo", W, 9}, {u"Lento", W, 9},
    {u"Maestoso", W, 9}, {u"Meno mosso", W, 9}, {u"Moderato", W, 9}, {u"Molto allarg", P, 9},
    {u"Pi\u00f9 allegro", W, 9}, {u"Piu allegro", W, 9}, {u"Pi\u00f9 lento", W, 9}, {u"Piu lento", W, 9},
    {u"Pi\u00f9 mosso", W, 9}, {u"Piu mosso", W, 9}, {u"Poco allarg", P, 9}, {u"Prestissimo", W, 9},
    {u"Presto", W, 9}, {u"Stringendo", W, 9}, {u"Stretto", W, 9}, {u"Vivace", W, 9}, {u"Vivo", W, 9},
    {u"Fast", W, 9}, {u"Faster", W, 9}, {u"Quickly", W, 9}, {u"Lively", W, 9}, {u"Moderate", P, 9},
    {u"Slow", W, 9}, {u"Slowly", W, 9}, {u"Slower", W, 9}, {u"Very fast", W, 9}, {u"Very slow", W, 9},
    {u"With movement", W, 9}, {u"En pressant", W, 9}, {u"En retenant", W, 9}, {u"Lent", P, 9}, {u"Vif", W, 9},
    {u"Vite", W, 9}, {u"Vivement", W, 9}, {u"Bewegt", W, 9}, {u"Langsam", W, 9}, {u"Lebhaft", W, 9},
    {u"M\u00e4ssig", W, 9}, {u"Schnell", W, 9}, {u"Schneller", W, 9},
    {u"Dotted eighths", W, 8}, {u"Heavy swing", W, 8}, {u"Light swing", W, 8}, {u"Notes in\u00e9gales", W, 8},
    {u"Notes inegales", W, 8}, {u"Straight", W, 8}, {u"Swing", W, 8}, {u"Swung", W, 8},
};
// Guards against an entry lost or added by accident; the count has to change with the table.
static_assert(sizeof(Keywords) / sizeof(Keywords[0]) == 86);

bool isSeparator(char16_t c)
{
    return c == u' ' || c == 0x00A0;
}

bool isLetter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return true;
    // From 0x00C0 upwards everything but the multiplication and division signs counts as a letter,
    // so accented words can begin a match.
    return c >= 0x00C0 && c != 0x00D7 && c != 0x00F7;
}

bool isPunctuation(char16_t c)
{
    // Only ASCII marks are left out; a dash or quotation mark beyond 127 stays in the word and can
    // spoil a whole-word match.
    return c < 128 && c > 32 && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
           !(c >= u'A' && c <= u'Z');
}

// The text from a word start up to the n-th separating space, punctuation left out.
std::u16string candidate(const char16_t* from, int spaces, bool* heldSpace)
{
    std::u16string out;
    *heldSpace = false;
    int seen = 0;
    for (const char16_t* c = from; *c && out.size() < 255; ++c) {
        if (isSeparator(*c)) {
            // The limit is the number of words: with 2 the first space is kept and the second ends
            // the text. A no-break space is stored as a plain one, as the table has it.
            if (++seen == spaces)
                break;
            *heldSpace = true;
            out.push_back(u' ');
            continue;
        }
        if (!isPunctuation(*c))
            out.push_back(*c);
    }
    return out;
}

uint8_t matchCandidate(const std::u16string& text)
{
    for (const SymbolTextKeyword& k : Keywords) {
        if (k.mode == P) {
            int n = static_cast<int>(std::char_traits<char16_t>::length(k.text));
            // The length is checked first, so a text shorter than the prefix never matches.
            if (static_cast<int>(text.size()) >= n && CompareTextNoCaseN(text.c_str(), k.text, n) == 0)
                return k.result;
        } else if (CompareTextNoCase(text.c_str(), k.text) == 0) {
            return k.result;
        }
    }
    return 0;
}

} // namespace

// Tries two words, then one, from each word start. In "mf dolce" the pair matches nothing, but
// "mf" alone gives 7. The earliest word decides: "Allegro, swing" gives 9 and never reaches swing.
// Null or no match gives 0.
uint8_t classifyTextByKeywords(const char16_t* text)
{
    if (!text)
        return 0;
    const char16_t* c = text;
    while (*c) {
        while (*c && !isLetter(*c))
            ++c;
        if (!*c)
            break;
        bool heldSpace = false;
        if (uint8_t r = matchCandidate(candidate(c, 2, &heldSpace)))
            return r;
        // Without a kept space the first try already was the single word. A trailing space is kept
        // as well, so "mf " fails at first and matches here.
        if (heldSpace) {
            bool unused = false;
            if (uint8_t r = matchCandidate(candidate(c, 1, &unused)))
                return r;
        }
        // Moves on to the next space rather than the next non-letter, so the second half of a
        // hyphenated word is not tried by itself.
        while (*c && !isSeparator(*c))
            ++c;
    }
    return 0;
}

uint8_t textTypeAboveStaff(const char16_t* text)
{
    uint8_t r = classifyTextByKeywords(text);
    // Above the staff a result of 8 is turned into 7; the others pass unchanged.
    if (r == 8)
        return 7;
    if (r)
        return r;
    // A number alone above the staff is a metronome figure.
    int32_t value = 0, digits = 0;
    const char16_t* c = text;
    while (c && *c == u' ')
        ++c;
    // Five digits at most keep the value from overflowing. A sixth stays unread, so the end test
    // below fails and the text is no figure.
    for (; c && *c >= u'0' && *c <= u'9' && digits < 5; ++c, ++digits)
        value = value * 10 + (*c - u'0');
    while (c && *c == u' ')
        ++c;
    // The number has to stand alone between optional spaces: " 120 " is a tempo, "120a" and "15"
    // are plain text. Null text also ends as plain text.
    if (c && !*c && digits > 0 && value >= 20 && value <= 999)
        return InkSymbolTempo;
    return InkSymbolText;
}
