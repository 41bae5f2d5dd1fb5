/*
 * Reads text lines through the OCR kit and hands the outcome on as text items. OcrTextLines joins
 * the pieces of each line into a box, MakeOcrLineBitmap cuts that box out of the page, and
 * FillOcrRecords appends the kit's words to one record table shared by all lines, with TextLine
 * entries marking where each zone's records end. The later passes work on these two tables in
 * place. Nothing reaches the item lists before the last line is read, so a kit failure leaves them
 * as they were.
 */
#include "text/OcrTextLines.h"

#include "text/LyricLines.h"
#include "text/OcrLineTexts.h"
#include "text/TextLineLevels.h"
#include "text/TextNotices.h"

#include <algorithm>
#include <new>

bool ReadLyricsSetting = true;

// The page keeps its leftmost pixel in the lowest bit, the line bitmap in the highest: 0x06
// becomes 0x60.
uint8_t ReverseByteBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = uint8_t(r | (0x80u >> i));
    return r;
}

// An uncertainty of 0 gives 100, 51 gives 80 and 255 gives 0.
uint8_t OcrConfidence(uint8_t uncertainty)
{
    return uint8_t((255 - uncertainty) * 100 / 255);
}

bool MakeOcrLineBitmap(const OcrPageInput& page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       OcrLineBitmap& line)
{
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, page.width), bottom = std::min(bottom, page.height);
    if (right <= left || bottom - top < 10)
        return false;
    const bool grey = page.greyBits != nullptr;
    const int32_t m = grey ? 4 : 3;
    int32_t l = left, r = right, t = top, b = bottom;
    int32_t margins = 0;
    // A side gets its margin only where the page has room for it; otherwise it stays on the box's
    // own edge and allMargins ends up false.
    if (left > m)
        l = left - m, ++margins;
    if (right < page.width - m)
        r = right + m, ++margins;
    if (top > m)
        t = top - m, ++margins;
    if (bottom < page.height - m)
        b = bottom + m, ++margins;
    // The 1-bit case copies whole bytes, so column 0 may lie up to 7 pixels left of l: l = 13 and
    // r = 30 take bytes 1 to 3, 24 pixels wide with x0 = 8.
    const int32_t first = grey ? l : l / 8, last = grey ? r - 1 : (r - 1) / 8;
    line.used = last - first + 1;
    line.stride = (line.used + 31) / 32 * 32;
    line.height = b - t;
    line.width = grey ? line.used : 8 * line.used;
    line.bitsPerPixel = grey ? 8 : 1;
    line.x0 = grey ? l : 8 * first;
    line.y0 = t;
    line.left = l, line.right = r, line.top = t, line.bottom = b;
    line.allMargins = margins == 4;
    // Filled with paper. The 32 spare bytes leave room to move bits up to a 32-byte boundary;
    // since bits points into buffer, a copied OcrLineBitmap would still point at the source's
    // memory.
    line.buffer.assign(size_t(line.stride) * size_t(line.height) + 32, grey ? 255 : 0);
    const auto address = reinterpret_cast<uintptr_t>(line.buffer.data());
    line.bits = line.buffer.data() + ((32 - address % 32) % 32);

    if (grey) {
        const int64_t source = 4 * (int64_t(page.greyRowWords) + 1);
        for (int32_t y = t; y < b; ++y) {
            const uint8_t* row = page.greyBits + source * y;
            uint8_t* out = line.bits + int64_t(y - t) * line.stride;
            // Turns the page's 255 for black into 0, the polarity FloodClearLineBitmap expects.
            for (int32_t x = l; x < r; ++x)
                out[x - l] = uint8_t(255 - row[x]);
        }
    } else {
        const int64_t source = 4 * (int64_t(page.rowWords) + 1);
        // The masks blank the pixels outside l and r in the outer bytes: 0x07 and 0xFC for 13 and
        // 30. They suit the reversed bit order, so they go on after ReverseByteBits; both hit the
        // same byte when first equals last.
        const uint8_t firstMask = uint8_t((1u << (8 - l % 8)) - 1);
        const uint8_t lastMask = r % 8 == 0 ? 0xFF : uint8_t(0xFFu << (8 - r % 8));
        for (int32_t y = t; y < b; ++y) {
            const uint8_t* row = page.pageBits + source * y;
            uint8_t* out = line.bits + int64_t(y - t) * line.stride;
            for (int32_t j = first; j <= last; ++j)
                out[j - first] = ReverseByteBits(row[j]);
            out[0] &= firstMask;
            out[last - first] &= lastMask;
        }
    }

    // With a margin on every side the border lies wholly outside the text box. With one missing,
    // part of the border would be the box's own edge and the flood could eat the line's letters.
    if (line.allMargins) {
        const int32_t c0 = grey ? 1 : l % 8;
        const int32_t c1 = grey ? (r - l) - 2 : c0 + (r - l) - 1;
        auto flood = [&](int32_t x, int32_t y) {
            FloodClearLineBitmap(line.bits, line.stride, line.width, line.height, x, y, line.bitsPerPixel);
        };
        for (int32_t x = c0; x <= c1; ++x) {
            flood(x, 0);
            flood(x, line.height - 1);
        }
        if (line.height >= 3)
            for (int32_t y = 1; y <= line.height - 2; ++y) {
                flood(c0, y);
                flood(c1, y);
            }
    }
    return true;
}

namespace {

// length keeps the word's full size although only 15 characters are copied: a word of 20 letters
// has length 20 and 15 filled cells, so readers of cells have to cap it.
void CopyText(const std::u16string& text, uint8_t uncertainty, uint8_t style, OcrText& out)
{
    out = OcrText();
    const size_t n = std::min<size_t>(text.size(), 15);
    for (size_t i = 0; i < n; ++i)
        out.cells[i].character = text[i];
    out.length = int16_t(std::min<size_t>(text.size(), 32767));
    out.style = style;
    out.confidence = OcrConfidence(uncertainty);
}

}  // namespace

// Appends to what earlier calls left in the tables. OcrTextLines can ignore the answer because its
// own loop watches recordCount.
bool FillOcrRecords(const OcrKitPage& result, int32_t x0, int32_t y0, OcrCharRecord* records, int32_t& recordCount,
                    TextLine* lines, int32_t& lineCount, int32_t& lineHeight)
{
    for (const OcrKitZone& zone : result.zones) {
        if (zone.type == kOcrTextZone && !zone.paragraphs.empty()) {
            // Set by a line break inside a paragraph or by a word holding code 31, for the next
            // word read.
            bool spaceBefore = false;
            for (const OcrKitParagraph& paragraph : zone.paragraphs) {
                for (size_t l = 0; l < paragraph.lines.size(); ++l) {
                    const OcrKitLine& kitLine = paragraph.lines[l];
                    for (size_t w = 0; w < kitLine.words.size() && recordCount < kOcrCharCapacity; ++w) {
                        const OcrKitWord& word = kitLine.words[w];
                        OcrCharRecord& r = records[recordCount++];
                        r = OcrCharRecord();
                        r.left = int16_t(word.left + x0), r.right = int16_t(word.right + x0);
                        r.top = int16_t(word.top + y0), r.bottom = int16_t(word.bottom + y0);
                        lineHeight = std::max(lineHeight, word.bottom - word.top);
                        // The recogniser separates the words of a line by spaces: every word after
                        // the first of its line has one before it.
                        const bool unknown = word.text.find(char16_t(31)) != std::u16string::npos;
                        r.flags = kOcrFromKit;
                        if (spaceBefore || w > 0)
                            r.flags |= kOcrSpaceBefore;
                        if (unknown)
                            r.flags |= kOcrUnknownCharacter;
                        if (word.hasStyle) {
                            if (word.style.bold)
                                r.flags |= kOcrBold;
                            if (word.style.italic)
                                r.flags |= kOcrItalic;
                            if (word.style.underline)
                                r.flags |= kOcrUnderline;
                        }
                        const uint8_t style = TextItemStyleByte(word.hasStyle && word.style.bold,
                                                                word.hasStyle && word.style.italic ? 1 : 0);
                        CopyText(word.text, word.uncertainty, style, r.text);
                        for (size_t a = 0; a < 5 && a < word.alternatives.size(); ++a)
                            CopyText(word.alternatives[a].text, word.alternatives[a].uncertainty, style,
                                     r.alternatives[a]);
                        spaceBefore = unknown;
                    }
                    if (l + 1 < paragraph.lines.size())
                        spaceBefore = true;
                }
            }
        }
        // A zone without words still gets a line, whose end repeats the previous one;
        // VoteOcrLineStyles and StoreOcrLineTexts skip it as empty. lineHeight is reset only when
        // a line takes it.
        if (lineCount < kTextLineCapacity) {
            TextLine& line = lines[lineCount++];
            line = TextLine();
            line.end = int16_t(recordCount);
            line.height = int16_t(lineHeight);
            lineHeight = 0;
        }
        if (recordCount >= kOcrCharCapacity)
            return false;
    }
    return recordCount < kOcrCharCapacity;
}

// Styles are weighed by text length and need more than half: 7 bold characters carry a line of 13
// but not one of 14. The result moves to the first record alone, because StoreOcrLineTexts flips a
// style at every flag it meets and would otherwise close at the second word what the first opened.
void VoteOcrLineStyles(OcrCharRecord* records, TextLine* lines, int32_t lineCount)
{
    for (int32_t v = 0, first = 0; v < lineCount; first = std::max(first, int32_t(lines[v].end)), ++v) {
        const int32_t end = std::min<int32_t>(lines[v].end, kOcrCharCapacity);
        if (end <= first)
            continue;
        int32_t bold = 0, italic = 0, underline = 0, total = 0;
        for (int32_t i = first; i < end; ++i) {
            OcrCharRecord& r = records[i];
            const int32_t n = r.text.length;
            bold += (r.flags & kOcrBold) ? n : 0;
            italic += (r.flags & kOcrItalic) ? n : 0;
            underline += (r.flags & kOcrUnderline) ? n : 0;
            total += n;
            r.flags &= uint16_t(~(kOcrBold | kOcrItalic | kOcrUnderline));
        }
        if (italic > total / 2)
            records[first].flags |= kOcrItalic;
        if (bold > total / 2)
            records[first].flags |= kOcrBold;
        if (underline > total / 2)
            records[first].flags |= kOcrUnderline;
    }
}

OcrStatus OcrTextLines(const OcrPageInput& page, const StaffEntry* staves, int32_t staveCount,
                       const TextItemLists& items, const TextPiece* pieces, int32_t pieceCount, const TextLine* lines,
                       int32_t lineCount)
{
    // Held until return, so that the kit's use and its unloading, after a failure too, happen
    // under one lock.
    const std::unique_lock<std::mutex> kitHeld = HoldReadingOcrKit();
    OcrContext context;
    OcrStatus status = OcrStatus::Read;
    if (!InitOcrContext(context, status))
        return status;
    std::unique_ptr<OcrCharRecord[]> records(new (std::nothrow) OcrCharRecord[kOcrCharCapacity]);
    std::unique_ptr<TextLine[]> outLines(new (std::nothrow) TextLine[kTextLineCapacity]);
    if (!records || !outLines) {
        ShowTextNoticeOnce(TextNotice::Memory);
        return OcrStatus::NotRead;
    }
    int32_t recordCount = 0, outLineCount = 0, lineHeight = 0, piece = 0;
    OcrKit& kit = ReadingOcrKit();
    OcrKitPage result;
    try {
        for (int32_t v = 0; v < lineCount && recordCount < kOcrCharCapacity; ++v) {
            int32_t left = 65536, right = 0, top = 65536, bottom = 0;
            bool any = false;
            // piece is not reset between lines: lines[v].end is the index after the line's last
            // piece, and the pieces are used up even when the line is then skipped.
            for (; piece < pieceCount && piece < lines[v].end; ++piece) {
                const TextPiece& p = pieces[piece];
                left = std::min<int32_t>(left, int32_t(p.left));
                right = std::max<int32_t>(right, p.right);
                top = std::min<int32_t>(top, p.top);
                bottom = std::max<int32_t>(bottom, p.bottom);
                any = true;
            }
            OcrLineBitmap line;
            if (!any || !MakeOcrLineBitmap(page, left, top, right, bottom, line))
                continue;
            // The line's bits stay alive here until the kit's results have been read.
            const OcrLineImage image{line.bits, line.width, line.height, line.stride, line.bitsPerPixel,
                                     std::max(page.dpi, 72)};
            kit.ReadLine(image, result);
            FillOcrRecords(result, line.x0, line.y0, records.get(), recordCount, outLines.get(), outLineCount,
                           lineHeight);
        }
    } catch (const OcrKitError& error) {
        ReportOcrException(error);
        ShowTextNoticeOnce(TextNotice::KitFailed);
        return OcrStatus::KitFailed;
    } catch (const std::exception& error) {
        // Other exceptions, such as bad_alloc from the line buffer, are wrapped so that the kit is
        // unloaded the same way.
        ReportOcrException(OcrKitError(0, error.what()));
        ShowTextNoticeOnce(TextNotice::KitFailed);
        return OcrStatus::KitFailed;
    }
    UnloadOcrKit();
    GetOcrLineData(records.get(), outLines.get(), outLineCount, page.dpi);
    MarkOcrLyricLines(records.get(), outLines.get(), outLineCount, staves, staveCount, page.dpi, ReadLyricsSetting);
    LowerCapitalsOfSmallLetterHeight(records.get(), outLines.get(), outLineCount);
    VoteOcrLineStyles(records.get(), outLines.get(), outLineCount);
    // Comes last, as it reads the levels, the lyric flag and the voted styles. Its answer is not
    // used: a cancelled run still gives Read, with the items stored so far.
    StoreOcrLineTexts(records.get(), outLines.get(), outLineCount, staves, staveCount, page.dpi, items);
    return OcrStatus::Read;
}
