/*
 * Draws the text items met on a walk along a staff and records the screen boxes by which the
 * editor finds them. DrawTextItem places the item's column, decodes it and picks a helper by kind:
 * texts set from the staff middle, texts at their own page position, coda and segno signs, ending
 * brackets and chord symbols. Two kinds are finished later from state kept per staff in w.texts:
 * ContinueEndingBracket extends an open bracket at each bar line, and DrawPendingFingering draws a
 * waiting fingering once its column is known. FollowingLyricExtent looks ahead in the stream for
 * the words that belong to a note.
 */
#include "render/ScoreTexts.h"

#include "render/GlyphTable.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreView.h"
#include "render/StaffWalkState.h"
#include "platform/Fonts.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Halves round away from zero, so offsets to either side of the staff round alike: 2.5 gives 3 and
// -2.5 gives -3.
int roundInt(double v) { return int(std::lround(v)); }

double viewScale()
{
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1.0;
    return GetOutputScale() * zoom;
}

// Width of a score text in page units, also in a pass that draws nothing.
double textWidth(const char16_t* text, int preset) { return MeasureScoreText(text, preset, true) / viewScale(); }

// Draws a score text in page units at a page-down y; answers its width in page units. The text
// item's own texts pass the screen item its box is about to take, for the edit highlight.
double drawText(const char16_t* text, int colour, int preset, double x, double y, bool rightAligned = false,
                int editItem = -1)
{
    // Measured apart from the drawing, because DrawScoreText answers 0 in a measuring pass and the
    // boxes need the width then too.
    const double width = textWidth(text, preset);
    DrawScoreText(text, colour, preset, nullptr, true, rightAligned, x, -y, true, editItem);
    return width;
}

// Keeps the index into the per-staff tables of w.texts in range whatever w.staff holds.
int staffOf(const StaffWalkState& w) { return std::clamp(w.staff, 0, StaffRowTableSize - 1); }
double middleOf(const StaffWalkState& w) { return w.top + w.g.height / 2.0; }

// Draws a line from the staff middle at the item's column to the text. It leaves currentColour
// set, so a caller that goes on in another colour has to set that again.
void showAttachment(const StaffWalkState& w, double column, double x, double y)
{
    if (!ShowAttachment || !w.selected) return;
    SetDrawColourIndex(2);
    DrawScoreLine(column, -middleOf(w), x, -y, 0.4);
    SetDrawColourIndex(w.currentColour);
}

// Gives an item that shows nothing a screen entry of its own, placed left of the page where it
// covers no music.
void invisibleBox(const StaffWalkState& w, std::int32_t offset) { AddScreenItemBox(-50, -49, 0, 1, w.row, -1, offset); }

constexpr int TextLyricKind = 1;

bool isRelativeKind(int kind) { return kind == 0 || kind == 1 || kind == 4 || (kind >= 21 && kind <= 24); }
bool isPageKind(int kind)
{
    return (kind >= 5 && kind <= 8) || kind == 17 || kind == 20 || kind == 25;
}

void relativeText(StaffWalkState& w, int kind, const TextItem& t, const char16_t* text, double column,
                  int colour, std::int32_t offset)
{
    // Offsets are signed bytes counted in offsetUnit, and a positive dy lifts the text: with a
    // unit of 1, a middle at 100 and dy 10, the page-down y is 90.
    const double O = w.call->offsetUnit;
    const int dx = DecodeSignedByte(t.payload[0]);
    int dy = DecodeSignedByte(t.payload[1]);
    double x = column + roundInt(O * dx);
    if (w.call->handwriting && kind == 23 && text[0] >= 1 && text[0] <= 6) x -= roundInt(16 * O);
    // Lyrics below the staff middle go one step further down, so -20 counts as -21.
    if (kind == 1 && dy < 0) dy -= 1;
    const double y = middleOf(w) - roundInt(O * dy);
    int preset = GetTextTypeFont(kind, w.call->handwriting);
    if (kind == 21 && ContainsCJKChar(text)) preset = EastAsianDynamicTextPreset;
    // ScreenItemCount is the index that the box added below will take, so the text must be drawn
    // before its box, or the edit highlight would be matched against the wrong item.
    const double width = drawText(text, colour, preset, x, y, false, ScreenItemCount);
    // Keeps the furthest right edge of the words so far; a shorter lyric does not pull it back.
    if (kind == TextLyricKind) w.lyricRight = std::max(w.lyricRight, x + width);
    if (kind == 4) DrawScoreRectOutline(int(x - 6), int(-(y + 6)), int(width + 8), 26);
    showAttachment(w, column, x, y);
    // y is the baseline, with the box reaching 13 above and 3 below it. The left edge rounds down
    // and the right edge up, so the box covers the whole text.
    AddScreenItemBox(int(std::floor(x)), int(std::ceil(x + width)), int(y - 13), int(y + 3), w.row, w.boxStaff, offset);
}

// Keeps a page text's placement entry the width of its text: left- or right-aligned when it lies
// nearer one margin, else centred in its old box, writing the new x into the item.
void realignPageText(StaffWalkState& w, const TextItem& t, std::int32_t index, double width)
{
    PageData* page = w.page;
    if (IsPrintPass() || !page || index < 0 || index >= page->rectangleCount) return;
    const double spacing = OutputScoreSpacing.horizontal > 0 ? OutputScoreSpacing.horizontal : 100.0;
    std::int32_t* entry = page->rectangles[index];
    // Entries are kept at a spacing of 100 percent, so the drawn width is scaled back before
    // comparing: 120 at a spacing of 150 becomes 80.
    const double measured = width * 100.0 / spacing;
    const double left = entry[0], right = entry[1];
    // Small differences are ignored, so an entry that already fits is not rewritten at each
    // drawing.
    if (std::abs(right - left - measured) < 4) return;
    const double margin = PageWidthInPixels(*page) - right;
    double newLeft = left, newRight = right;
    bool moved = true;
    // With left 100, right 200 and 120 free on the right, neither side is more than 1.5 times the
    // other, so a measured width of 140 grows the box by 20 each way, to 80 and 220. A
    // left-aligned text keeps its x, so just the entry's right edge changes and the item stays
    // untouched.
    if (margin > 1.5 * left) {
        newRight = left + measured;
        moved = false;
    } else if (left > 1.5 * margin) {
        newLeft = right - measured;
    } else {
        const double half = (measured - (right - left)) / 2;
        newLeft = left - half;
        newRight = right + half;
    }
    entry[0] = std::int32_t(std::lround(newLeft));
    entry[1] = std::int32_t(std::lround(newRight));
    if (!moved) return;
    const double P = w.call->positionUnit > 0 ? w.call->positionUnit : 1.0;
    // Reverses the reading in pageText: from the entry back to the page's spacing, then into steps
    // of positionUnit, stored low byte first. A negative x is stored as 0, which is also where
    // pageText would draw it.
    const int stored = int(std::lround(std::max(0.0, newLeft) * spacing / 100.0 / P));
    // The item lies in the page's own stream: its stored x moves with the entry.
    std::uint8_t* payload = const_cast<std::uint8_t*>(t.payload);
    payload[0] = std::uint8_t(stored & 0xFF);
    payload[1] = std::uint8_t((stored >> 8) & 0xFF);
    // The item's stored bytes have changed, and the caller learns of it through this flag if it
    // supplied one.
    if (w.call->layoutChanged) *w.call->layoutChanged = true;
}

void pageText(StaffWalkState& w, const TextItem& t, const char16_t* text, int kind, int colour,
              std::int32_t index, std::int32_t offset)
{
    const double P = w.call->positionUnit;
    // Signed 16-bit values, low byte first: bytes 0x2C and 0x01 give 300.
    const int storedX = std::int16_t(t.payload[0] | t.payload[1] << 8);
    const int storedY = std::int16_t(t.payload[2] | t.payload[3] << 8);
    const double x = std::max(0, roundInt(storedX * P));
    // The stored y is the top of the text, and 13 brings it down to the baseline; the box takes
    // the 13 off again. A result still above the page is treated like a stored 0.
    double y = roundInt(storedY * P) + 13;
    if (y < 0) y = 13;
    if (ScoreTextEdit.item == ScreenItemCount && !w.selected) colour = 7;
    const int preset = GetTextTypeFont(kind, w.call->handwriting);
    const double width = drawText(text, colour, preset, x, y, false, ScreenItemCount);
    // The box names the text's stream (the page's own) so that the editor finds the text it points at.
    AddScreenItemBox(int(x), int(std::ceil(x + width)), int(std::max(0.0, y - 13)), int(y + 3), w.row, w.boxStaff,
                     offset);
    // Runs after the drawing and the box, so both still use the old position; a corrected x shows
    // when the item is next drawn.
    realignPageText(w, t, index, width);
}

void codaOrSegno(StaffWalkState& w, const TextItem& t, const char16_t* text, int kind, double column, int colour,
                 std::int32_t offset)
{
    const double O = w.call->offsetUnit;
    const double x = column + roundInt(O * DecodeSignedByte(t.payload[0]));
    double top = middleOf(w) - roundInt(O * DecodeSignedByte(t.payload[1]));
    double bottom = top + 18, left = x, end;
    SetDrawColourIndex(colour);
    // Kind 10 without text is the sign itself, with its origin 18 below top. With text the words
    // replace the sign and top becomes their baseline, so the box is moved to 13 above and 3 below
    // it.
    if (kind == 10 && text[0] == 0) {
        PlotGlyphIfVisible("segno", 0, 0, x, -(top + 18));
        end = x + 20;
    } else if (kind == 10) {
        end = x + 2 + drawText(text, colour, DefaultTextPreset, x + 2, top);
        bottom = top + 3;
        top -= 13;
    } else {
        PlotGlyphIfVisible("coda", 0, 0, x, -(top + 18));
        end = x + 25;
        if (FindTextInString(text, u"To", false, false)) {
            // "To Coda" ends just left of its sign.
            left = x - 2 - drawText(text, colour, DefaultTextPreset, x - 2, top + 18, true);
        } else if (text[0]) {
            // The position is worked out from end before the addition changes it, so the words
            // start 2 units past the sign's 25 and the box grows to take in both.
            end += 2 + drawText(text, colour, DefaultTextPreset, end + 2, top + 18);
        }
    }
    showAttachment(w, column, x, top);
    AddScreenItemBox(int(std::floor(left)), int(std::ceil(end)), int(top), int(bottom), w.row, w.boxStaff, offset);
}

void endingBracket(StaffWalkState& w, const TextItem& t, const char16_t* text, int colour, std::int32_t offset)
{
    const double y = middleOf(w) - roundInt(w.call->offsetUnit * DecodeSignedByte(t.payload[1]));
    // Until a bar line has been passed on this staff, lastBarX is not beyond staffLeft and the
    // bracket starts 4 * g.s inside the staff. ContinueEndingBracket uses the same rule, so that
    // its line starts at this hook.
    const double x = w.lastBarX <= w.staffLeft ? w.staffLeft + 4 * w.g.s : w.lastBarX;
    const bool draw = !w.call->firstPass;
    double width = 0;
    if (draw) {
        SetDrawColourIndex(colour);
        DrawScoreLine(x, -y, x, -(y + 12), 0.4);
        width = drawText(text, colour, EndingTextPreset, x + 2, y + 10);
    } else {
        width = textWidth(text, EndingTextPreset);
    }
    OpenEndingBracket& open = w.texts->endings[staffOf(w)];
    // Set in the first pass too, because ContinueEndingBracket counts barsLeft down in both
    // passes. A bracket still open on this staff is replaced.
    open.barsLeft = t.payload[2];
    open.y = y;
    open.colour = colour;
    AddScreenItemBox(int(x), int(std::ceil(std::max(x + 40, x + 2 + width))), int(y), int(y + 12), w.row, w.boxStaff,
                     offset);
}

} // namespace

// buffer needs ScoreTextBufferLength + 1 places: a longer text is cut at ScoreTextBufferLength and
// the terminator follows. Texts of file formats from 3 on are adjusted in place; older ones stay
// as decoded.
int CopyTextOfItem(const std::uint8_t* item, char16_t* buffer)
{
    const std::u16string text = TextOfTextItem(item, FileFormatVersion);
    const int n = int(std::min<std::size_t>(text.size(), ScoreTextBufferLength));
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    if (FileFormatVersion >= 3) AdjustStoredText(buffer, n);
    return n;
}

// Each way out of this function adds a screen box, if only the off-page one, so an unreadable or
// undrawn item still has its entry. After drawing, the colour goes back to currentColour for
// whatever the walk draws next.
void DrawTextItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    TextItem t;
    const std::int32_t index = w.itemIndex;
    const double column = PlaceItemColumn(w, item, w.textColumn);
    const int colour = w.dimmed ? w.itemColour : w.currentColour;
    if (!DecodeText(item, FileFormatVersion, t)) {
        invisibleBox(w, offset);
        return;
    }
    const int kind = t.kind;
    const int start = TextStartInPayload(kind);
    // Checked before any field is read; a fingering needs the 5 bytes that are copied from its
    // payload below.
    if (start > t.payloadLength || (kind == TextChordSymbol && t.payloadLength < 7) ||
        (kind == TextFingering && t.payloadLength < 5)) {
        invisibleBox(w, offset);   // too short for its fields
        return;
    }
    char16_t text[ScoreTextBufferLength + 1] = {};
    // A negative start leaves the text empty, and the helpers accept that.
    if (start >= 0) CopyTextOfItem(item, text);
    SetDrawColourIndex(colour);
    if (isRelativeKind(kind)) {
        relativeText(w, kind, t, text, column, colour, offset);
    } else if (isPageKind(kind)) {
        pageText(w, t, text, kind, colour, index, offset);
    } else if (kind == TextCoda || kind == TextSegno) {
        codaOrSegno(w, t, text, kind, column, colour, offset);
    } else if (kind == TextEnding) {
        endingBracket(w, t, text, colour, offset);
    } else if (kind == TextChordSymbol) {
        const ChordBox box = DrawChordSymbol(w, item, column, colour);
        AddScreenItemBox(int(std::floor(box.left)), int(std::ceil(box.right)), int(std::floor(box.top)),
                         int(std::ceil(box.bottom)), w.row, w.boxStaff, offset);
    } else if (kind == TextFingering) {
        PendingFingering& f = w.texts->fingerings[staffOf(w)];
        f.pending = true;
        std::copy(t.payload, t.payload + 5, f.digits);
        // Taken before invisibleBox adds its box, so it is the index of that very entry;
        // DrawPendingFingering later gives the entry its real place.
        f.screenEntry = ScreenItemCount;
        f.itemIndex = index;
        f.colour = colour;
        invisibleBox(w, offset);
    } else {
        invisibleBox(w, offset);   // kinds the renderer does not draw
    }
    SetDrawColourIndex(w.currentColour);
}

// Has to run before w.lastBarX moves on to barX, since the piece drawn reaches from the previous
// bar line to this one. With barsLeft 2, the first call draws up to the bar line, the second stops
// g.s short of it, and a third draws nothing.
void ContinueEndingBracket(StaffWalkState& w, double barX, int kind)
{
    if (!w.texts) return;
    OpenEndingBracket& open = w.texts->endings[staffOf(w)];
    if (open.barsLeft <= 0) return;
    const double from = w.lastBarX <= w.staffLeft ? w.staffLeft + 4 * w.g.s : w.lastBarX;
    const bool last = open.barsLeft == 1;
    const double to = last ? barX - w.g.s : barX;
    if (!w.call->firstPass) {
        SetDrawColourIndex(open.colour);
        DrawScoreLine(from, -open.y, to, -open.y, 0.4);
        // The closing hook, 12 down like the opening one; kind 0 leaves the bracket open at its
        // right end.
        if (last && kind != 0) DrawScoreLine(to, -open.y, to, -(open.y + 12), 0.4);
        SetDrawColourIndex(w.currentColour);
    }
    --open.barsLeft;
}

void DrawPendingFingering(StaffWalkState& w, double left, double right)
{
    if (!w.texts) return;
    PendingFingering& f = w.texts->fingerings[staffOf(w)];
    if (!f.pending) return;
    // Cleared before drawing so that a fingering is drawn once, at the first call after its item.
    f.pending = false;
    double y = w.top;
    std::int32_t l, r, top, bottom;
    // Without a usable placement, y stays at the staff top and the digits start there.
    if (w.page && w.page->rectangleCount > 0 && f.itemIndex < 4095 &&
        GetItemPlacement(f.itemIndex, w.staff, 0, l, r, top, bottom, w.page))
        y = top + 2;   // the lookup has put the entry at the page's spacing already
    // A column that starts above the staff top is read from place 0 to 9, any other from 9 to 0.
    // In both cases the rows go down the page, 10 apart.
    const bool downwards = y < w.top;
    const double first = y;
    SetDrawColourIndex(f.colour);
    for (int n = 0; n < 10; ++n) {
        const int i = downwards ? n : 9 - n;
        // Two numbers to a byte, low half first: a first byte of 0x21 gives 1 for place 0 and 2
        // for place 1. A zero is skipped and takes up no row.
        const int digit = i & 1 ? f.digits[i / 2] >> 4 : f.digits[i / 2] & 15;
        if (digit == 0) continue;
        char16_t text[4] = {char16_t(u'0' + digit % 10), 0};
        // A half byte can reach 15, so 10 to 15 need two characters: 12 becomes "1" and "2".
        if (digit >= 10) text[0] = u'1', text[1] = char16_t(u'0' + digit - 10), text[2] = 0;
        drawText(text, f.colour, FingeringTextPreset, left + 2, y + 8);
        y += 10;
    }
    // Replaces the off-page box DrawTextItem made with one from the first row to the end of the
    // last.
    SetScreenItemBox(int(std::floor(left)), int(std::ceil(right)), int(first), int(y), w.row, f.screenEntry);
    SetDrawColourIndex(w.currentColour);
}

// Gives the extent of all lyrics between this note and the next column, with left counted from the
// note's own column. Both outputs are written only when the answer is true.
bool FollowingLyricExtent(const StaffWalkState& w, std::int32_t noteOffset, double& left, double& width)
{
    const std::uint8_t* stream = w.stream;
    const std::int32_t end = w.streamEnd;
    if (!stream || noteOffset < 0 || noteOffset >= end) return false;
    bool found = false;
    for (std::int32_t at = noteOffset + StreamItemLengthWithin(stream, end, noteOffset); at < end;) {
        const int length = StreamItemLengthWithin(stream, end, at);
        // A length of 0 would leave at where it is, and the loop would never end.
        if (length <= 0) break;
        const std::uint8_t* item = stream + at;
        const int itemClass = item[0] & 7;
        // Another voice's note in the same column still belongs to this column's words.
        if (itemClass == ItemClassNote && !(length > 1 && (item[1] & 1))) break;
        if (itemClass == ItemClassRest || itemClass == ItemClassBarLine) break;
        TextItem t;
        if (itemClass == ItemClassText && DecodeText(item, FileFormatVersion, t) && t.kind == TextLyricKind &&
            t.payloadLength >= 2) {
            char16_t text[ScoreTextBufferLength + 1] = {};
            CopyTextOfItem(item, text);
            const double x = roundInt(w.call->offsetUnit * DecodeSignedByte(t.payload[0]));
            const double wd = textWidth(text, GetTextTypeFont(TextLyricKind, w.call->handwriting));
            // Grows the range to cover both texts. With left 0 and width 20, a text at -5 that is
            // 10 wide gives max(20, 5) + 5 = 25 and then left -5; the width has to be worked out
            // while left still holds the old value.
            if (!found || x < left) width = found ? std::max(left + width, x + wd) - x : wd, left = x;
            else width = std::max(width, x + wd - left);
            found = true;
        }
        at += length;
    }
    return found;
}
