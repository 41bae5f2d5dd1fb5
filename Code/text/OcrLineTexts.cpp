/*
 * Builds text items from the word records of OCR lines. One LineText gathers characters, style
 * marks and the horizontal extent, while a LineBox holds the vertical levels shared by all that is
 * cut from the same line. Each finished text goes through Store, which picks the list, and Fill,
 * which writes the item. Style flags are taken as switches, so VoteOcrLineStyles has to run on the
 * records beforehand.
 */
#include "text/OcrLineTexts.h"

#include "text/OcrLineSupport.h"

#include "pages/SmallHelpers.h"

#include <algorithm>

namespace {

// C0 and C1 control codes and DEL. Dropping them keeps read characters from passing for the style
// marks 13 to 18 or the pilcrow's code 4.
bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

struct LineText {
    TCHAR buffer[kOcrTextBufferUnits] = {};
    int32_t length = 0;
    int32_t minLeft = 65536, maxRight = 0;

    void Start() { length = 0, minLeft = 65536, maxRight = 0; }
    // Keeps the last unit free for the terminating zero; what comes after that is dropped.
    void Append(TCHAR c)
    {
        if (length < kOcrTextBufferUnits - 1)
            buffer[length++] = c;
    }
    void Extend(int32_t left, int32_t right) { minLeft = std::min(minLeft, left), maxRight = std::max(maxRight, right); }
};

int16_t Clamp16(int32_t v, bool zeroWhenNotPositive)
{
    if (zeroWhenNotPositive ? v <= 0 : v < 0)
        return 0;
    return int16_t(std::min(v, 32767));
}

struct LineBox {
    int32_t top, bottom, baseline;
    bool lyric;
};

template <class Item>
void Fill(Item& item, const LineText& text, const LineBox& box, int32_t style)
{
    item = Item();
    const int32_t n = std::min<int32_t>(text.length, int32_t(sizeof(item.text) / sizeof(item.text[0])) - 1);
    std::copy(text.buffer, text.buffer + n, item.text);
    item.text[n] = 0;
    item.left = Clamp16(text.minLeft, true);
    item.right = Clamp16(text.maxRight, true);
    item.top = Clamp16(box.top, false);
    item.bottom = Clamp16(box.bottom, false);
    item.baseline = int16_t(std::clamp(box.baseline, -32768, 32767));
    item.kind = box.lyric ? TextTypeLyrics : 0;   // the hint the classification starts from
    item.textClass = TextUnclassified;
    item.style = int16_t(style);
    item.flags = uint8_t(item.flags & ~1u);
}

// lineLength is that of the whole line, so a syllable of 3 characters cut from a line of 40 still
// goes to the long list. A full short list spills into the long one; once that is full too, the
// text is dropped.
void Store(const LineText& text, const LineBox& box, int32_t lineLength, int32_t style, const TextItemLists& items)
{
    if (lineLength > 12 || text.length > 12 || *items.shortCount >= kShortTextItemLimit) {
        if (*items.longCount < kLongTextItemLimit)
            Fill(items.longs[(*items.longCount)++], text, box, style);
        return;
    }
    Fill(items.shorts[(*items.shortCount)++], text, box, style);
}

bool UnderStave(const StaffEntry* staves, int32_t staveCount, int32_t dpi, const LineBox& box, int32_t left,
                int32_t right)
{
    for (int32_t s = 0; s < staveCount; ++s) {
        const StaffEntry& st = staves[s];
        if (box.top >= st.bottom && box.bottom < st.bottom + dpi * 60 / 100 && left > st.left && right < st.right)
            return true;
    }
    return false;
}

}  // namespace

bool StoreOcrLineTexts(OcrCharRecord* records, const TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, const TextItemLists& items)
{
    LineText text;
    // A line owns the records from the highest end before it up to its own; the maximum keeps an
    // end that falls back from handing records out twice.
    for (int32_t v = 0, first = 0; v < lineCount; first = std::max(first, int32_t(lines[v].end)), ++v) {
        if (PollReadCancel(1) == 0)
            return false;
        const TextLine& line = lines[v];
        const int32_t end = std::min<int32_t>(line.end, kOcrCharCapacity);
        if (end <= first)
            continue;
        const int32_t n = end - first;
        const int32_t h = line.baselineRow - line.topRow;
        LineBox box;
        // Top row 100 and baseline 124 with no measured levels give a box from 90 to 134, but a
        // line of one or two records keeps 124 as its bottom.
        box.top = (line.upper != -1 ? line.upper : line.topRow) - h * 10 / 24;
        box.bottom = line.secondLower != -1 ? line.secondLower : n >= 3 ? line.baselineRow + h * 10 / 24 : line.baselineRow;
        box.baseline = line.lower != -1 ? line.lower : line.baselineRow;
        box.lyric = (line.flags & kLyricLineFlag) != 0;

        int32_t length = 0;
        for (int32_t i = first; i < end; ++i) {
            const OcrCharRecord& r = records[i];
            if ((r.flags & kOcrFromKit) && !(r.flags & kOcrUnknownCharacter))
                length += r.text.length;
            if (r.flags & kOcrSpaceBefore)
                ++length;
        }

        text.Start();
        bool bold = false, italic = false, underline = false;
        // The style is voted over the line's records from its first on, not only over those of the
        // item being stored.
        auto store = [&](int32_t before) {
            text.buffer[std::min(text.length, kOcrTextBufferUnits - 1)] = 0;
            Store(text, box, length, MostCommonStyleByte(records, first, before), items);
        };
        for (int32_t i = first; i < end; ++i) {
            OcrCharRecord& r = records[i];
            if (r.text.length <= 0)
                continue;
            const bool fromKit = (r.flags & kOcrFromKit) && !(r.flags & kOcrUnknownCharacter);
            // length may exceed the 15 characters that CopyText keeps.
            const int32_t chars = std::min<int32_t>(r.text.length, 15);
            bool cutRecord = false;
            for (int32_t k = 0; k < chars; ++k) {
                const char16_t c = char16_t(r.text.cells[k].character);
                if (k == 0) {
                    // Each flag toggles its style: the odd code opens it, the next even one closes
                    // it.
                    if (r.flags & kOcrBold)
                        text.Append(bold ? 14 : 13), bold = !bold;
                    if (r.flags & kOcrItalic)
                        text.Append(italic ? 16 : 15), italic = !italic;
                    if (r.flags & kOcrUnderline)
                        text.Append(underline ? 18 : 17), underline = !underline;
                    // Has to come before cutRecord, which reads the same bit.
                    if (fromKit && c == u'-')
                        r.flags &= uint16_t(~kOcrSpaceBefore);
                    // A kit word that opens its zone has no space before it, yet its hyphens still
                    // part syllables ("der-schö-nen" first on a lyric line is three syllables).
                    cutRecord = (r.flags & kOcrSpaceBefore) ||
                                (fromKit && std::any_of(r.text.cells, r.text.cells + chars,
                                                        [](const auto& cell) { return cell.character == u'-'; }));
                }
                bool cutHere = false;
                // "der-schö-nen" gives "der-", "schö-" and, at the next cut or the line's end,
                // "nen"; each takes the left and right of the whole word.
                if (cutRecord && (k == 0 || c == u'-') &&
                    UnderStave(staves, staveCount, dpi, box, r.left, r.right)) {
                    if (k == 0 && (r.flags & kOcrSpaceBefore)) {
                        if (text.length > 0)
                            store(i - first);
                        text.Start();
                        text.Extend(r.left, r.right);
                        cutHere = true;
                    } else if (c == u'-') {
                        text.Append(u'-');
                        text.Extend(r.left, r.right);
                        store(i - first);
                        text.Start();
                        // The hyphen is already stored; going on would append it to the next
                        // syllable too.
                        continue;
                    }
                }
                if (k == 0 && (r.flags & kOcrSpaceBefore) && !cutHere && text.length <= kOcrTextRoom)
                    text.Append(u' ');
                if (!IsControl(c) && fromKit && text.length <= kOcrTextRoom) {
                    text.Append(c == 0x00B6 ? kOcrParagraphCode : TCHAR(c));
                    text.Extend(r.left, r.right);
                }
            }
        }
        if (text.length > 0)
            store(n);
        text.Start();
    }
    return true;
}
