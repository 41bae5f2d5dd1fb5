// Text, chord and palette symbols.
#include "handwriting/input/InkTextSymbols.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "platform/Tasks.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "render/HandwritingView.h"
#include "render/ScoreTextDrawing.h"
#include "text/TextItems.h"

#include <algorithm>
#include <new>

namespace {

// Lies outside the codes in use here, so it cannot be taken for a real palette code.
constexpr int32_t kNoPaletteCode = 99999;

// One row serves both directions: applyPaletteCode looks it up by code and paletteCodeOfSymbol by
// name, so both have to be unique in the table.
struct PaletteMark {
    int32_t code;
    uint8_t type;
    // The same for a whole type, -1 for repeat marks and -2 for ornaments, so the name is what
    // tells two marks apart.
    int16_t payloadCode;
    const char16_t* name;
};
constexpr PaletteMark PaletteMarks[] = {
    {39, InkSymbolRepeatMark, -1, u"CODA"},          {40, InkSymbolRepeatMark, -1, u"SEGNO"},
    {41, InkSymbolOrnament, -2, u"PEDALENGAGE"},     {42, InkSymbolOrnament, -2, u"PEDALRELEASE"},
    {43, InkSymbolOrnament, -2, u"PEDALVARIABLE"},   {44, InkSymbolOrnament, -2, u"TRILL"},
    {45, InkSymbolOrnament, -2, u"MORDENTUPPER"},    {46, InkSymbolOrnament, -2, u"MORDENTLOWER"},
    {47, InkSymbolOrnament, -2, u"TURN"},            {48, InkSymbolOrnament, -2, u"TURNINVERTED"},
};

int32_t textLength(const char16_t* text)
{
    int32_t n = 0;
    // A null text counts as empty.
    while (text && text[n])
        ++n;
    return n;
}

// The decimal number the whole text reads as, -1 when it is none.
int32_t decimalValue(const char16_t* text)
{
    const int32_t n = textLength(text);
    // Nine digits at most, since 999999999 still fits an int32_t and ten digits may not. Leading
    // zeros pass, so 007 gives 7; a sign or a space gives -1.
    if (n == 0 || n > 9)
        return -1;
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return -1;
        v = v * 10 + (text[i] - u'0');
    }
    return v;
}

// The target must hold kSymbolTextLength characters. A longer text is cut, the closing zero is
// written in each case, and a null text gives an empty one.
void copyText(char16_t* into, const char16_t* text)
{
    int32_t i = 0;
    for (; text && text[i] && i < kSymbolTextLength - 1; ++i)
        into[i] = text[i];
    into[i] = 0;
}

// Corners run clockwise from the top left. Point 0 is the anchor that replaceSymbolText and
// updateChordSymbol read back, so the order matters, and the stroke must have at least four
// points.
void outlineBox(CInkStroke* stroke, const InkRect& r)
{
    stroke->points[0] = {r.left, r.top};
    stroke->points[1] = {r.right, r.top};
    stroke->points[2] = {r.right, r.bottom};
    stroke->points[3] = {r.left, r.bottom};
}

// A new four-point stroke at the bar's end carrying a zeroed record of the type; null when none
// could be made (nothing is left behind).
CInkStroke* newBoxStroke(CInkBar* bar, uint8_t type)
{
    // The stroke has to exist first, because newSymbolRecord works on the bar's last stroke.
    if (!appendStroke(4, bar, true))
        return nullptr;
    bar = resolveBar(bar);
    CInkStroke* stroke = bar->lastStroke;
    bar->EndStroke = stroke;
    CInkSymbol* symbol = newSymbolRecord(bar, 0, 0);
    void* payload = newSymbolPayload(type);
    if (!symbol || !payload) {
        // The payload is not yet tied to the new stroke, so a temporary one carries it, with its
        // type, into freeSymbolRecord. The new stroke itself is then taken out of the bar.
        CInkStroke holder;
        holder.symbol = new (std::nothrow) CInkSymbol();
        if (holder.symbol) {
            holder.symbol->type = type;
            holder.symbol->payload = payload;
            freeSymbolRecord(&holder);
        }
        removeStroke(bar, &stroke, false, false, true);
        return nullptr;
    }
    symbol->type = type;
    symbol->payload = payload;
    return stroke;
}

int32_t rowOfCurrentPart()
{
    return staffRowOfPart(kCurrentPart);
}

// The text's stroke with its symbol placed (its measure in size), null when none could be made:
// a text that measures nothing is still made.
CInkStroke* placeTextSymbol(CInkBar* bar, const char16_t* text, uint8_t type, int32_t x, int32_t y, int32_t line,
                            bool xInBarUnits, int32_t size[2])
{
    // Chords are turned away below although their type lies inside the accepted range: they carry
    // an InkChordPayload, not the text payload written here.
    bar = resolveBar(bar);
    if (!bar || type < InkSymbolText || type > InkSymbolTempo || type == InkSymbolChord)
        return nullptr;
    CInkStroke* stroke = newBoxStroke(bar, type);
    if (!stroke)
        return nullptr;
    // Measured ahead of the placing, since the rules for y need the height.
    measureSymbolText(text, type, size);
    if (!xInBarUnits)
        x = xInBar(x, bar);
    const int32_t row = rowOfCurrentPart();
    const int32_t rowHeight = staffRowHeight(row);
    if (y < 0) {
        if (type == InkSymbolTempo)
            y = 0;
        else if (type == InkSymbolExpression && bar->staffCount >= 2)
            y = static_cast<int32_t>((staffBottomY(0, row) + staffTopY(1, row)) / 2 - 0.6 * size[1]);
        else
            y = rowHeight - size[1] - static_cast<int32_t>(staffRowUnit(row) * line * 0.18 + 0.5);
    }
    // Holds for a given y as well as a chosen one: in a row 500 high, a text 60 high at 470 moves
    // up to 440.
    if (y + size[1] > rowHeight)
        y = rowHeight - size[1];
    auto* payload = static_cast<InkTextPayload*>(stroke->symbol->payload);
    payload->rect = InkRect{y, x, y + size[1], x + size[0]};
    copyText(payload->text, text);
    outlineBox(stroke, payload->rect);
    return stroke;
}

// The next word of a lyric from `at`: up to a space, which is dropped, or a hyphen, which ends the
// word and stays with it. `at` moves past it; an empty word is possible (spaces in a row).
int32_t nextLyricWord(const char16_t* text, int32_t& at, char16_t* word)
{
    int32_t n = 0;
    while (text[at] && text[at] != u' ') {
        // There is no bound here: the word buffer must have room for the whole text.
        // enterTextSymbol sees to that by cutting the text to the same kSymbolTextLength.
        word[n++] = text[at++];
        if (word[n - 1] == u'-')
            break;
    }
    // This also drops a space straight after a hyphen, so "Ky- ri" yields "Ky-" and "ri" with no
    // empty word between.
    if (text[at] == u' ')
        ++at;
    word[n] = 0;
    return n;
}

// Plain text as lyrics, each word in the next note column at least three quarters of a spacing
// on, or just past the word before when no column is left.
bool enterLyrics(CInkBar* bar, const char16_t* text, int32_t x)
{
    const double spacing = currentStaffSpacing();
    // A negative column means none was found, and the first word then stands at x itself.
    const int32_t column = nearestNoteColumnX(bar, x, false);
    int32_t at = column < 0 ? x : column;
    bool added = false;
    char16_t word[kSymbolTextLength];
    // Each call of nextLyricWord moves i on by at least one character, so the loop ends even on a
    // run of spaces.
    for (int32_t i = 0; text[i];) {
        if (!nextLyricWord(text, i, word))
            continue;
        int32_t size[2];
        // A failure part way returns false but leaves the words already placed in the bar.
        if (!placeTextSymbol(bar, word, InkSymbolText, at, -1, 0, false, size))
            return false;
        added = true;
        // Starting three quarters of a spacing on keeps the search off the column just used: from
        // 100 with a spacing of 20 it begins at 115. With no column left and a word 30 wide, the
        // next one goes to 100 + 10 + 30 = 140.
        const int32_t next = nearestNoteColumnX(bar, static_cast<int32_t>(at + 0.75 * spacing), true);
        at = next >= 0 ? next : static_cast<int32_t>(at + 0.5 * spacing + size[0]);
    }
    return added;
}

void showTupletNoticeOnce()
{
    if (TupletNoticeShown)
        return;
    reportErrorText(nullptr, u"Important: Quiverel adds tuplets automatically once a bar is complete.\n\n"
                             u"Tuplet numbers need adding only when there are multiple possible "
                             u"interpretations of the rhythm.");
    // Set before the settings are written, so the writer finds the flag already up.
    TupletNoticeShown = true;
    if (TextEntryServices().writeSettingsFile)
        TextEntryServices().writeSettingsFile();
}

} // namespace

bool TupletNoticeShown = false;

InkTextEntryServices& TextEntryServices()
{
    // Made at the first call, so start-up code can fill in the services without depending on the
    // order in which static objects are built.
    static InkTextEntryServices services;
    return services;
}

bool isControlOrSpaceCode(char16_t code)
{
    // The ordinary space, 32, gives false here.
    return code < 32 || (code >= 127 && code <= 159);
}

// A leading = or . asks for a special text, and a known word behind it decides first. Failing
// that, =120 is a tempo, as 120 lies within 20 to 999, and a full stop before an unknown word
// makes a technique. =5 and =1000 fall through to the last line.
uint8_t classifyTypedText(const char16_t* text)
{
    const int32_t n = textLength(text);
    if (n >= 2 && (text[0] == u'=' || text[0] == u'.')) {
        const uint8_t kind = classifyTextByKeywords(text + 1);
        if (kind == InkSymbolTechnique)
            return InkSymbolExpression;
        if (kind)
            return kind;
    }
    if (n >= 3 && text[0] == u'=') {
        const int32_t v = decimalValue(text + 1);
        if (v >= 20 && v <= 999)
            return InkSymbolTempo;
    }
    if (n >= 2 && text[0] == u'.')
        return InkSymbolTechnique;
    // Without a prefix just an expression word counts; a bare tempo or technique word stays plain
    // text.
    return classifyTextByKeywords(text) == InkSymbolExpression ? InkSymbolExpression : InkSymbolText;
}

uint8_t textKindForScoreText(int32_t kind)
{
    // Kinds 14 to 23 index the table from zero: 14 gives 6, 15 to 20 give 5, and 21, 22 and 23
    // give 7, 8 and 9.
    static constexpr uint8_t Types[10] = {6, 5, 5, 5, 5, 5, 5, 7, 8, 9};
    return kind >= 14 && kind <= 23 ? Types[kind - 14] : static_cast<uint8_t>(InkSymbolText);
}

int32_t textFontPreset(uint8_t type)
{
    // The presets of the score's own texts of those kinds serve the handwriting's.
    if (type == InkSymbolChord && !IsHandwritingAreaBelowScore())
        return GetTextTypeFont(TextTypeChordSymbol, true);
    // A chord gets this far when the handwriting area lies below the score, and then takes the
    // miscellaneous font at the end.
    if (type == InkSymbolExpression)
        return GetTextTypeFont(TextTypeExpression, true);
    return GetTextTypeFont(TextTypeMiscellaneous, true);
}

void measureSymbolText(const char16_t* text, uint8_t type, int32_t size[2])
{
    // Starting values, which stand where the measuring writes nothing.
    size[0] = static_cast<int32_t>(0.5 * BaseUnit);
    size[1] = static_cast<int32_t>(0.2 * BaseUnit);
    const TCHAR* face = u"";
    int points = 12, style = 0;
    GetTextFontPreset(face, points, style, textFontPreset(type));
    // Scaled and rounded: 12 points give 43.2 + 0.5, cut to 43.
    Font_SetFont(face, static_cast<Style>(style), static_cast<int>(points * 3.6 + 0.5));
    Font_MeasureText(nullptr, text, static_cast<std::size_t>(textLength(text)), size);
    // The height is brought down to two thirds, rounded, so 60 becomes 40; the width stays as
    // measured.
    size[1] = static_cast<int32_t>(size[1] / 1.5 + 0.5);
}

int32_t createTextSymbol(CInkBar* bar, const char16_t* text, uint8_t type, int32_t x, int32_t y, int32_t line,
                         bool xInBarUnits)
{
    int32_t size[2] = {};
    return placeTextSymbol(bar, text, type, x, y, line, xInBarUnits, size) ? size[0] : 0;
}

bool enterTextSymbol(CInkBar* bar, const char16_t* text, int32_t x)
{
    bar = resolveBar(bar);
    if (!bar || !text)
        return false;
    // Nothing is written into the header bar: its texts belong to the first bar of music.
    if (isFirstBar(bar)) {
        if (!bar->next)
            return false;
        bar = bar->next;
        // The part's current bar moves along, so it agrees with the bar that receives the text.
        if (CTrack* track = partAt(kCurrentPart))
            track->currentBar = bar;
    }
    char16_t typed[kSymbolTextLength];
    // Cut to length first, so that the type, the number and the stored text all come from the same
    // characters.
    copyText(typed, text);
    const uint8_t type = classifyTypedText(typed);
    const int32_t number = decimalValue(typed);
    // A bare 3 is classified as plain text yet must not go in as a lyric, so 2 to 10 are picked
    // out here; 1 and 11 are still entered as lyrics.
    const bool tuplet = number >= 2 && number <= 10;
    if (type == InkSymbolText && !tuplet)
        return enterLyrics(bar, typed, x);
    int32_t at = x;
    if (type == InkSymbolExpression) {
        int32_t size[2];
        measureSymbolText(typed, type, size);
        // Centres the text on x: a width of 40 at 200 starts at 180.
        at -= size[0] / 2;
    }
    int32_t size[2];
    if (!placeTextSymbol(bar, typed, type, at, -1, 0, false, size))
        return false;
    if (tuplet)
        showTupletNoticeOnce();
    return true;
}

bool replaceSymbolText(CInkStroke* stroke, const char16_t* text)
{
    // outlineBox writes four points, hence the test of the point count.
    if (!isTextSymbolStroke(stroke) || !stroke->symbol->payload || stroke->pointCount < 4)
        return false;
    auto* payload = static_cast<InkTextPayload*>(stroke->symbol->payload);
    copyText(payload->text, text);
    // The type may change with the words. It stays among the types that use a text payload, since
    // classifyTypedText does not return the chord type.
    stroke->symbol->type = classifyTypedText(payload->text);
    int32_t size[2];
    measureSymbolText(payload->text, stroke->symbol->type, size);
    // The top left corner stays put, and the box grows or shrinks to the right and downwards.
    const InkPoint corner = stroke->points[0];
    payload->rect = InkRect{corner.y, corner.x, corner.y + size[1], corner.x + size[0]};
    outlineBox(stroke, payload->rect);
    return true;
}

bool createChordSymbol(CInkBar* bar, uint8_t root, uint8_t quality, uint8_t bass, int32_t x, int32_t y,
                       bool xInBarUnits)
{
    bar = resolveBar(bar);
    if (!bar)
        return false;
    CInkStroke* stroke = newBoxStroke(bar, InkSymbolChord);
    if (!stroke)
        return false;
    int32_t size[2];
    const TCHAR* text = chordCodeToText(root, quality, bass);
    // Codes without a text are measured as an empty one, and the symbol is still made.
    measureSymbolText(text ? text : u"", InkSymbolChord, size);
    if (!xInBarUnits)
        x = xInBar(x, bar);
    const int32_t rowHeight = staffRowHeight(rowOfCurrentPart());
    // A negative y means the top of the row here, not a place chosen by type as in
    // placeTextSymbol.
    y = std::max(y, 0);
    if (y + size[1] > rowHeight)
        y = rowHeight - size[1];
    auto* payload = static_cast<InkChordPayload*>(stroke->symbol->payload);
    // The three codes are kept, not the text, which serves here just for measuring.
    payload->root = root, payload->quality = quality, payload->bass = bass;
    payload->rect = InkRect{y, x, y + size[1], x + size[0]};
    outlineBox(stroke, payload->rect);
    return true;
}

bool updateChordSymbol(CInkStroke* stroke, uint8_t root, uint8_t quality, uint8_t bass)
{
    if (!stroke || symbolTypeOf(stroke->symbol) != InkSymbolChord || !stroke->symbol->payload || stroke->pointCount < 4)
        return false;
    int32_t size[2];
    const TCHAR* text = chordCodeToText(root, quality, bass);
    measureSymbolText(text ? text : u"", InkSymbolChord, size);
    auto* payload = static_cast<InkChordPayload*>(stroke->symbol->payload);
    payload->root = root, payload->quality = quality, payload->bass = bass;
    const InkPoint corner = stroke->points[0];
    payload->rect = InkRect{corner.y, corner.x, corner.y + size[1], corner.x + size[0]};
    outlineBox(stroke, payload->rect);
    return true;
}

bool isTupletNumberText(const CInkStroke* stroke)
{
    if (!stroke || symbolTypeOf(stroke->symbol) != InkSymbolText || !stroke->symbol->payload)
        return false;
    const char16_t* text = static_cast<const InkTextPayload*>(stroke->symbol->payload)->text;
    // With the length held to two, 03 passes as 3, but 010 does not, although decimalValue would
    // read it as 10.
    const int32_t v = textLength(text) <= 2 ? decimalValue(text) : -1;
    return v >= 2 && v <= 10;
}

void applyPaletteCode(CInkBar* bar, CInkStroke* stroke, int32_t code, bool recognise)
{
    if (!stroke)
        return;
    {
        // Guards the change to the stroke and is released before transcribeAllBars is called
        // below.
        MutexGuard guard(HandScoreLock);
        const uint8_t type = symbolTypeOf(stroke->symbol);
        if ((stroke->symbol && type != InkSymbolRepeatMark && type != InkSymbolOrnament) ||
            (stroke->flags & (StrokeTool30 | StrokeTool28 | StrokeTool29)))
            return;
        // The items go with a stroke of their own that holds nothing else.
        if (stroke->itemCount) {
            auto* holder = new (std::nothrow) CInkStroke();
            if (!holder)
                return;
            for (uint8_t i = 0; i < stroke->itemCount && i < kMaxStrokeItems; ++i) {
                // The items are moved, not shared: with the stroke's pointers nulled, destroying
                // the holder cannot leave the stroke pointing at freed items.
                holder->items[i] = stroke->items[i];
                stroke->items[i] = nullptr;
            }
            holder->itemCount = stroke->itemCount;
            destroyStroke(&holder);
        }
        stroke->itemCount = 0;
        freeSymbolRecord(stroke);
        auto* symbol = new (std::nothrow) CInkSymbol();
        if (!symbol)
            return;
        stroke->symbol = symbol;
        // A code that is not in the table leaves the new record without a mark, yet the flags
        // below are still set.
        for (const PaletteMark& m : PaletteMarks) {
            if (m.code != code)
                continue;
            auto* mark = new (std::nothrow) InkMarkPayload();
            if (!mark)
                break;
            symbol->type = m.type;
            symbol->payload = mark;
            mark->code = m.payloadCode;
            copyText(mark->name, m.name);
            // The mark takes the extent of the stroke as drawn; no box is laid out for it.
            getStrokeBounds(stroke, InkPoint{}, &mark->rect, false, false);
        }
        // Bits 8 to 11 are replaced as a group and the rest kept: 0x0312 becomes 0x0812.
        stroke->flags = static_cast<uint16_t>((stroke->flags & ~0x0F00u) | 0x0800u);
        (void)bar;
    }
    if (recognise && InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

int32_t paletteCodeOfSymbol(const CInkSymbol* symbol)
{
    if (!symbol || !symbol->payload)
        return kNoPaletteCode;
    switch (symbol->type) {
    case InkSymbolClef: {
        const uint8_t kind = static_cast<const InkClefPayload*>(symbol->payload)->kind;
        // Several kinds share a code: 0 and 1 give 1, 2 to 5 give 4, 6 and 7 give 3, and 9 gives
        // 5. Kind 8 and those above 9 have none.
        return kind <= 1 ? 1 : kind <= 5 ? 4 : kind <= 7 ? 3 : kind == 9 ? 5 : kNoPaletteCode;
    }
    case InkSymbolTimeSignature: return 24;
    case InkSymbolKeySignature: return 36;
    case InkSymbolBarline: return 6;
    case InkSymbolRepeatMark:
    case InkSymbolOrnament: {
        // Compared by name, because the payload code is the same for each mark of a type.
        const char16_t* name = static_cast<const InkMarkPayload*>(symbol->payload)->name;
        for (const PaletteMark& m : PaletteMarks)
            if (CompareTextNoCase(name, m.name) == 0)
                return m.code;
        return kNoPaletteCode;
    }
    default: return kNoPaletteCode;
    }
}
