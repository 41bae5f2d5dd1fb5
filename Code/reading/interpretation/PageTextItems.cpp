/*
 * Writes the page's own texts into reading stream 0 and gives each a box in the page's rectangle
 * table. EmitPageTextItems makes room for both lists first, then encodes and appends the texts one
 * by one. A separate helper spells out a metronome mark for a time signature.
 */
#include "reading/interpretation/PageTextItems.h"

#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"

#include "score/PageData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

thread_local bool gOverflowed = false;

// A class answered with -1 is no page text; EmitOne leaves such a text untouched and reports
// success.
int PageTextKind(int textClass)
{
    switch (textClass) {
    case TextTypeTitle: return TextTitle;
    case TextTypeComposer: return TextComposer;
    case TextTypeLyricist: return TextLyricist;
    case TextTypeCopyright: return TextCopyright;
    case 17: return TextSubtitle;
    case TextTypeBelowLastStave: return TextGeneral;
    default: return -1;
    }
}

// Pixels to fifths of a millimetre, 127 to the inch: 600 pixels at 300 dpi give 254. The product
// is 64-bit so that it cannot overflow.
int32_t PagePosition(int32_t pixels)
{
    const int32_t dpi = GetPageResolution();
    return dpi > 0 ? int32_t(int64_t(pixels) * 127 / dpi) : 0;
}

template <class Record> bool EmitOne(Record& t)
{
    const int kind = PageTextKind(t.textClass);
    if (kind < 0)
        return true;
    const int limit = MaxTextItemCharacters(FileFormatVersion);
    // Cuts the caller's own text to what the file format allows.
    if (int(sizeof t.text / sizeof t.text[0]) > limit)
        t.text[limit] = 0;
    uint8_t head[4];
    WriteWordLE(head, PagePosition(t.left));
    WriteWordLE(head + 2, PagePosition(t.baseline));
    uint8_t item[3 + 4 + 2 * 256];
    const int n = EncodeTextItemWithText(kind, head, 4, t.text, FileFormatVersion, item);
    if (n <= 0 || !AppendToReadStream(0, item, n))
        return false;
    // The result is not checked: a full table costs the text its box, not its place in the stream.
    AppendReadRectangle(t.left, t.right, t.top, t.bottom);
    t.textClass = TextTypeDropped;
    return true;
}

} // namespace

bool& ReadRectanglesOverflowed() { return gOverflowed; }

bool AppendReadRectangle(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    PageData& p = ReadingPageData;
    // The flag is tested first, so a count set back later does not let entries in again.
    if (gOverflowed || p.rectangleCount < 0 || p.rectangleCount >= PageRectangleLimit) {
        gOverflowed = true;
        return false;
    }
    int32_t* e = p.rectangles[p.rectangleCount];
    e[0] = left, e[1] = right, e[2] = top, e[3] = bottom;
    p.rectangleValues[p.rectangleCount] = 0;
    ++p.rectangleCount;
    return true;
}

bool EmitPageTextItems(TTextItem* texts, int32_t count, TLongTextItem* longTexts, int32_t longCount)
{
    count = texts ? std::max<int32_t>(count, 0) : 0;
    longCount = longTexts ? std::max<int32_t>(longCount, 0) : 0;
    if (!GrowReadStream(0, PageTextShortGrowth * count + PageTextLongGrowth * longCount))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!EmitOne(texts[i]))
            return false;
    for (int32_t i = 0; i < longCount; ++i)
        if (!EmitOne(longTexts[i]))
            return false;
    return true;
}

void MetronomeTextForTimeSignature(TCHAR* text, int numerator, int denominatorCode)
{
    // 6, 9 and 12 are compound and get a dotted beat; 3 is not.
    const bool compound = numerator != 3 && numerator > 0 && numerator % 3 == 0;
    int glyph = 0, tempo = 0;
    bool dotted = false;
    switch (denominatorCode) {
    // A quarter at 100 is an eighth at 200, or a dotted quarter at 66 (66.7 cut). So 6/8 reads as
    // a dotted quarter = 66.
    case 4: glyph = compound ? 4 : 3, tempo = compound ? 66 : 200, dotted = compound; break;
    case 5: glyph = compound ? 5 : 4, tempo = compound ? 33 : 100, dotted = compound; break;
    // Halves ignore compound: 6/2 also gets a plain half at 50.
    case 6: glyph = 5, tempo = 50; break;
    default: return;
    }
    // The longest results take 10 units with the closing zero.
    int i = 0;
    text[i++] = u'~';
    text[i++] = 8;
    text[i++] = TCHAR(glyph);
    if (dotted)
        text[i++] = 7;
    for (const char* p = " = "; *p; ++p)
        text[i++] = TCHAR(*p);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", tempo);
    for (const char* p = digits; *p; ++p)
        text[i++] = TCHAR(*p);
    text[i] = 0;
}
