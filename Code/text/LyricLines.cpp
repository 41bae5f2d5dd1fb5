/*
 * Marks the text lines that form a row of lyrics, then turns words misread as capitals in those
 * rows back into small letters. MarkOcrLyricLines sets kLyricLineFlag and
 * LowerCapitalsOfSmallLetterHeight only looks at lines carrying it, so the marking has to run
 * first. Both find a line's records the same way: they start where the previous line ended and
 * stop at the line's own end, clamped so that it neither steps back nor passes kOcrCharCapacity.
 */
#include "text/LyricLines.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct Span {
    bool hasChars = false;
    int32_t left = 0, right = 0;
};

// The letters of a word as the recogniser gave them, less the punctuation around them.
struct WordLetters {
    // Half-open range of cells; first equals end when the word holds no letter.
    int32_t first = 0, end = 0;
};

// Latin-1 codes: 0xD7 and 0xF7 are the multiplication and division signs in the midst of the
// letters, so both tests leave them out.
bool IsCapital(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool IsSmall(uint16_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
bool IsLetter(uint16_t c) { return IsCapital(c) || IsSmall(c); }

WordLetters LettersOf(const OcrText& text)
{
    const int32_t n = std::clamp(int32_t(text.length), 0, 15);
    WordLetters w{0, n};
    // Only the ends are trimmed: "(SNOW)," gives cells 1 to 5, while an apostrophe or hyphen
    // between letters stays in the range and makes ShapeOf answer Other.
    while (w.first < w.end && !IsLetter(text.cells[w.first].character))
        ++w.first;
    while (w.end > w.first && !IsLetter(text.cells[w.end - 1].character))
        --w.end;
    return w;
}

bool OneOf(uint16_t c, const char* letters)
{
    for (; *letters; ++letters)
        if (c == uint16_t(*letters))
            return true;
    return false;
}

enum class WordShape { Other, Capitals, SmallOnly, Tall };

// Capitals: two letters or more, every one a capital. SmallOnly: small letters whose tops stand at
// the small-letter height (none with an ascender, a dot or the t's short stem). Tall: a word whose
// top is the capital height: a capital and small letters, or small letters with an ascender.
WordShape ShapeOf(const OcrText& text)
{
    const WordLetters w = LettersOf(text);
    if (w.end <= w.first)
        return WordShape::Other;
    bool capitals = true, restSmall = true, ascender = false, smallHeight = true;
    for (int32_t i = w.first; i < w.end; ++i) {
        const uint16_t c = text.cells[i].character;
        if (!IsLetter(c))
            return WordShape::Other;
        capitals = capitals && IsCapital(c);
        if (i > w.first)
            restSmall = restSmall && IsSmall(c);
        ascender = ascender || OneOf(c, "bdfhkl");
        smallHeight = smallHeight && OneOf(c, "acegmnopqrsuvwxyz");
    }
    // A lone capital such as "I" is Other, so it is never lowered.
    if (capitals)
        return w.end - w.first >= 2 ? WordShape::Capitals : WordShape::Other;
    if (!restSmall)
        return WordShape::Other;
    if (IsCapital(text.cells[w.first].character) || ascender)
        return WordShape::Tall;
    // Words with i, j or t but no ascender, such as "it", end as Other and count neither for nor
    // against a neighbour.
    return smallHeight ? WordShape::SmallOnly : WordShape::Other;
}

}  // namespace

void LowerCapitalsOfSmallLetterHeight(OcrCharRecord* chars, const TextLine* lines, int32_t lineCount)
{
    std::vector<int32_t> lyric;   // the records of the lyric lines
    for (int32_t l = 0, first = 0; l < lineCount; ++l) {
        const int32_t end = std::clamp(int32_t(lines[l].end), first, kOcrCharCapacity);
        if (lines[l].flags & kLyricLineFlag)
            for (int32_t k = first; k < end; ++k)
                lyric.push_back(k);
        first = end;
    }
    for (int32_t k : lyric) {
        OcrCharRecord& word = chars[k];
        if (ShapeOf(word.text) != WordShape::Capitals || word.bottom <= word.top)
            continue;
        // Its row: the other lyric words standing beside it.
        const int32_t height = word.bottom - word.top, tolerance = std::max(2, height / 8);
        // For a word 40 rows high the tolerance is 5: a small-letter word counts when its top is
        // within 5 rows, a tall one when its top is at least 10 rows higher. At 8 rows these
        // become 2 and 3.
        bool smallBeside = false, tallAbove = false;
        // Shapes are worked out afresh for each word, so one lowered earlier in this loop can
        // serve as the small or tall neighbour of a later one.
        for (int32_t o : lyric) {
            const OcrCharRecord& other = chars[o];
            if (o == k || other.top > word.bottom || other.bottom < word.top)
                continue;
            const WordShape shape = ShapeOf(other.text);
            if (shape == WordShape::SmallOnly && std::abs(other.top - word.top) <= tolerance)
                smallBeside = true;
            // Capitals stand about half as high again as small letters.
            if (shape == WordShape::Tall && word.top - other.top >= std::max(tolerance + 1, height / 4))
                tallAbove = true;
        }
        // Both signs are needed: without a taller word in the row there is nothing to show that
        // this one is not of capital height.
        if (!smallBeside || !tallAbove)
            continue;
        const WordLetters w = LettersOf(word.text);
        // ShapeOf has made sure that each cell in the range is a capital, and in ASCII and Latin-1
        // its small letter lies 0x20 higher: 'S' 0x53 becomes 's' 0x73.
        for (int32_t i = w.first; i < w.end; ++i)
            word.text.cells[i].character = uint16_t(word.text.cells[i].character + 0x20);
    }
}

void MarkOcrLyricLines(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, bool readLyrics)
{
    // Done before the readLyrics test, so that no flag of an earlier run survives when lyrics are
    // not wanted.
    for (int32_t l = 0; l < lineCount; ++l)
        lines[l].flags &= ~kLyricLineFlag;
    if (!readLyrics)
        return;
    std::vector<Span> spans(size_t(std::max(lineCount, 0)));
    for (int32_t l = 0, first = 0; l < lineCount; ++l) {
        const int32_t end = std::clamp(int32_t(lines[l].end), first, kOcrCharCapacity);
        // Takes the outer edges from the first and last record, which relies on a line's records
        // running from left to right.
        if (end > first)
            spans[size_t(l)] = Span{true, chars[first].left, chars[end - 1].right};
        first = end;
    }
    const auto underSpan = [&](int32_t l, const StaffEntry& s) {
        return s.left < spans[size_t(l)].left && spans[size_t(l)].right < s.right;
    };
    for (int32_t j = 0; j < lineCount; ++j) {
        if (!spans[size_t(j)].hasChars)
            continue;
        // Rows count downwards, so a line's baseline A is normally greater than its top B.
        const int32_t A = lines[j].baselineRow, B = lines[j].topRow;
        const StaffEntry* stave = nullptr;
        // The first stave that fits wins. With its bottom at 1000 and 300 dpi, the line's top must
        // be at 1000 or lower on the page and its baseline above row 1150, half an inch down.
        for (int32_t i = 0; i < staveCount && !stave; ++i)
            if (underSpan(j, staves[i]) && B >= staves[i].bottom && A < staves[i].bottom + dpi / 2)
                stave = &staves[i];
        if (!stave)
            continue;
        const auto beside = [&](int32_t l) {
            if (l == j || !spans[size_t(l)].hasChars || !underSpan(l, *stave))
                return false;
            const int32_t Al = lines[l].baselineRow, Bl = lines[l].topRow;
            // The two lines must share some rows; merely touching is not enough.
            if (!(Bl < A && Al > B))
                return false;
            // A line without height has no ratio to compare: it is no neighbour.
            if (Al - Bl <= 0)
                return false;
            const double ratio = double(A - B) / double(Al - Bl);
            return ratio > 0.55 && ratio < 1.8;
        };
        // Starts at 1 for line j itself, so two neighbours make a row.
        int32_t count = 1;
        for (int32_t l = 0; l < lineCount; ++l)
            count += beside(l);
        if (count < 3)
            continue;
        // The neighbours are flagged along with j, even one that would not find two of its own:
        // with heights 20, 12 and 36, only the first accepts both others.
        lines[j].flags |= kLyricLineFlag;
        for (int32_t l = 0; l < lineCount; ++l)
            if (beside(l))
                lines[l].flags |= kLyricLineFlag;
    }
}
