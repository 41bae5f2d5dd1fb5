/*
 * Finds fret numbers and x marks on the string lines of a stave and appends them as note
 * candidates. ReadTabNumbers walks along each line until it meets ink off the line, and
 * ReadFretNumber reads one or two characters from there. For each character, Attempt cuts out a
 * box, erases the string line where it runs alone and hands the scratch image to BestDigitMatch. A
 * failed read still reports how far it looked, which moves the walk on. SetStaffScaleMetrics is
 * called before the scale units are read, and InstallTabFretNumbers hooks the whole into the
 * reading stages.
 */
#include "reading/stages/TabFretNumbers.h"

#include "reading/stages/DigitTemplateMatcher.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum ColumnKind { White, LineOnly, CharacterInk };

// The surroundings of one string line, with all rows worked out per column so that a sloping or
// bent stave is followed. In mode 1, line is a staff step: the band runs from that step to two
// further on, with the centre row between. Otherwise it is a string index and the band reaches
// half a gap to either side.
struct Reader {
    const BitImage& im;
    const TStaveRecord* staves;
    int32_t count, stave, line, step, unit, mode;
    int32_t h, w;   // half gap, line width

    // The line's row and the band at column x.
    int32_t lineY(int32_t x) const
    {
        if (mode == 1)
            return GetStaffStepYExtended(staves, count, stave, x, line + 1);
        return GetStaffLineYRounded(staves, stave, line, x) + staves[stave].top;
    }
    int32_t bandTop(int32_t x) const
    {
        return mode == 1 ? GetStaffStepYExtended(staves, count, stave, x, line) : lineY(x) - h;
    }
    int32_t bandBottom(int32_t x) const
    {
        return mode == 1 ? GetStaffStepYExtended(staves, count, stave, x, line + 2) : lineY(x) + h;
    }
    bool bandInside(int32_t x) const { return x >= 0 && x < im.width && bandTop(x) >= 0 && bandBottom(x) < im.height; }
    bool offLine(int32_t x, int32_t y) const { return std::abs(y - lineY(x)) > w; }

    // Samples only every step-th row, so thin ink between samples can go unseen and the column
    // pass as White or LineOnly. The first ink off the line settles the answer.
    ColumnKind classify(int32_t x) const
    {
        bool lineInk = false;
        for (int32_t y = bandTop(x); y <= bandBottom(x); y += std::max(1, step))
            if (im.ink(x, y)) {
                if (offLine(x, y))
                    return CharacterInk;
                lineInk = true;
            }
        return lineInk ? LineOnly : White;
    }
    // Counts every row, unlike classify, because cut compares the columns by their exact amount of
    // ink.
    int32_t blackInBand(int32_t x, bool* character) const
    {
        int32_t n = 0;
        *character = false;
        for (int32_t y = bandTop(x); y <= bandBottom(x); ++y)
            if (im.ink(x, y)) {
                ++n;
                *character = *character || offLine(x, y);
            }
        return n;
    }
    // A cut column between x0 and x1 (walking by dir): the first without character ink and at most
    // w + 1 black, else the one with the fewest black.
    int32_t cut(int32_t from, int32_t to, int32_t dir) const
    {
        int32_t best = from, fewest = INT32_MAX;
        // Walking left stops short of to, walking right includes it. Among equally black columns
        // the first one met wins.
        for (int32_t x = from; dir < 0 ? x > to : x <= to; x += dir) {
            bool character;
            const int32_t n = blackInBand(x, &character);
            if (!character && n <= w + 1)
                return x;
            if (n < fewest)
                fewest = n, best = x;
        }
        return best;
    }
    bool rowHasInk(int32_t y, int32_t left, int32_t right) const
    {
        for (int32_t x = left; x < right; ++x)
            if (im.ink(x, y))
                return true;
        return false;
    }
};

// The box is half open: right and bottom lie one past the ink. touching records that the ink ran
// more than a unit beyond the band.
struct ReadCharacter {
    char c = 0;
    int32_t score = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool touching = false;
};

// One attempt at a character from x to end; false when its rows run out of the search range.
bool Attempt(const Reader& r, int32_t x, int32_t end, int32_t d, bool onlyX, ReadCharacter* out)
{
    const int32_t third = std::max(1, (r.bandBottom(x) - r.bandTop(x)) / 3);
    // The left cut column is left out by the + 1, while the right one serves as the exclusive
    // edge. With a band of rows 100 to 120, third is 6, and an end of 50 looks for the right cut
    // from column 44 to 56.
    const int32_t left = r.cut(std::min(end - 1, x + d), x - d, -1) + 1;
    const int32_t right = r.cut(std::max(left + 1, end - third), end + third, 1);
    if (right <= left)
        return false;
    const int32_t ly = r.lineY(left);
    // Does the string line run through the character?
    bool crosses = true;
    // The line may drift by one row either way, but a single column without ink there, up to h
    // beyond the box on each side, means it does not cross.
    for (int32_t c = left - r.h; c < std::min(r.im.width, right + r.h) && crosses; ++c)
        crosses = r.im.ink(c, ly) || r.im.ink(c, ly - 1) || r.im.ink(c, ly + 1);
    // Rows: out from the band until a row without ink in the character's columns.
    const TStaveRecord& st = r.staves[r.stave];
    // Rows grow downwards, so lowLimit is the larger number. Ink that runs on to either limit, one
    // and a half times h past the outermost line or step used, is too tall for a character and
    // fails the attempt.
    int32_t lowLimit, highLimit;
    if (r.mode == 1) {
        lowLimit = GetStaffStepYExtended(r.staves, r.count, r.stave, left, 20) + r.h * 3 / 2;
        highLimit = GetStaffStepYExtended(r.staves, r.count, r.stave, left, 12) - r.h * 3 / 2;
    } else {
        lowLimit = GetStaffLineYRounded(r.staves, r.stave, st.lineCount - 1, left) + st.top + r.h * 3 / 2;
        highLimit = GetStaffLineYRounded(r.staves, r.stave, 0, left) + st.top - r.h * 3 / 2;
    }
    lowLimit = std::min(lowLimit, r.im.height - 1);
    highLimit = std::max(highLimit, 0);
    int32_t bottom = r.bandBottom(left);
    while (r.rowHasInk(bottom, left, right)) {
        if (++bottom >= lowLimit)
            return false;
    }
    int32_t top = r.bandTop(left);
    while (r.rowHasInk(top, left, right)) {
        if (--top <= highLimit)
            return false;
    }
    ++top;
    // Has to be measured before the trimming below, which moves top and bottom.
    out->touching = bottom - r.bandBottom(left) > r.unit || r.bandTop(left) - top > r.unit;
    // The templates measure in parts of the ink's own box: blank rows of the band are left out.
    while (top < bottom && !r.rowHasInk(top, left, right))
        ++top;
    while (bottom > top && !r.rowHasInk(bottom - 1, left, right))
        --bottom;
    // The character alone in a scratch image, sized from its box.
    const int32_t cw = right - left, ch = bottom - top;
    if (cw <= 0 || ch <= 0)
        return false;
    BitImage scratch;
    // The row width is stored as 32-bit words less one: 40 columns need two words and give 1.
    // Within a byte the leftmost pixel is the lowest bit.
    scratch.rowInfo = (cw + 31) / 32 - 1;
    scratch.width = cw, scratch.height = ch;
    std::vector<uint8_t> bits(size_t(scratch.rowBytes() * ch), 0);
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x2 = 0; x2 < cw; ++x2)
            if (r.im.ink(left + x2, top + y))
                bits[size_t(scratch.rowBytes() * y + x2 / 8)] |= uint8_t(1 << (x2 & 7));
    // The image only points into bits, so the erasing below shows in it, and bits must live until
    // the match is done.
    scratch.bits = bits.data();
    if (crosses) {
        const int32_t T2 = std::max(1, Interpretation().StaffHalfUnit);
        // Columns where the line runs alone: its run through the line row is thin and no stroke
        // reaches far beyond it on either side.
        auto strokeReaches = [&](int32_t c) {
            // Only the two outermost rows pass the test: with unit 4 and width 2 these are ly - 6
            // and ly + 6. Ink nearer to the line does not count as a stroke.
            for (int32_t y = ly - r.unit - r.w; y <= ly + r.unit + r.w; ++y)
                if (std::abs(y - ly) >= r.unit + r.w && r.im.ink(c, y))
                    return true;
            return false;
        };
        std::vector<std::pair<int32_t, int32_t>> runs(size_t(cw), {0, -1});
        std::vector<bool> alone(size_t(cw), false);
        for (int32_t c = 0; c < cw; ++c) {
            int32_t y0 = -1;
            for (int32_t y = ly - r.unit; y <= ly + r.unit && y0 < 0; ++y)
                if (r.im.ink(left + c, y))
                    y0 = y;
            if (y0 < 0)
                continue;
            int32_t a = y0, b = y0;
            // The run is followed beyond the search rows in both directions, so a tall stroke is
            // measured at its full height and fails the thickness test.
            while (r.im.ink(left + c, a - 1))
                --a;
            while (r.im.ink(left + c, b + 1))
                ++b;
            if (b - a + 1 <= r.w + T2 && !strokeReaches(left + c - T2) && !strokeReaches(left + c + T2)) {
                alone[size_t(c)] = true;
                runs[size_t(c)] = {a, b};
            }
        }
        for (int32_t c = 0; c < cw;) {
            if (!alone[size_t(c)]) {
                ++c;
                continue;
            }
            int32_t e = c;
            while (e < cw && alone[size_t(e)])
                ++e;
            // A short stretch inside the character stays, since erasing it could open a gap in a
            // thin stroke. In a box 20 columns wide, 3 such columns between strokes are kept and 4
            // are erased; a stretch at either edge always goes.
            const bool keep = e - c < cw / 5 && c > 0 && e < cw;
            for (int32_t k = c; k < e && !keep; ++k)
                for (int32_t y = runs[size_t(k)].first; y <= runs[size_t(k)].second; ++y)
                    if (y >= top && y < bottom)
                        bits[size_t(scratch.rowBytes() * (y - top) + k / 8)] &= uint8_t(~(1 << (k & 7)));
            c = e;
        }
    }
    char text[2] = {};
    out->score = BestDigitMatch(scratch, 0, 0, cw, ch, text, crosses, onlyX);
    out->c = text[0];
    out->left = left, out->top = top, out->right = right, out->bottom = bottom;
    // The fields are filled in even when the score is too low, so out counts only when the answer
    // is true.
    return out->score > 89;
}

}  // namespace

// Reads one character after another, starting just right of x. Success sets found to 100 with the
// value and the joint box, 256 standing for an x; otherwise right tells how far the columns were
// examined, so that the caller can go on from there.
FretNumberRead ReadFretNumber(float halfGap, const BitImage& image, int32_t x, int32_t, int32_t,
                              const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t line,
                              int32_t step, int32_t unit, int32_t mode)
{
    const Reader r{image, staves, staveCount, stave, line, step, unit, mode, std::max(1, int32_t(halfGap)),
                   std::max<int32_t>(1, staves[stave].thickness)};
    FretNumberRead result;
    std::string text;
    int32_t bestScore = 0, examined = 0;
    bool haveBox = false;
    const int32_t limitRight = staves[stave].right;
    for (int32_t start = x;;) {
        // 1. Columns of the character.
        int32_t c = start + 1, lineRun = 0, e2 = -1;
        for (; c < limitRight && r.bandInside(c); ++c) {
            // Ink as wide as a whole gap is no character; but the string line running on behind a
            // digit is not its ink: when the limit falls in it, the character ended where it began,
            // or whether a wide digit is read would hang on whether the sampled rows hit the line.
            if (c >= start + 2 * r.h) {
                if (lineRun > 0)
                    break;
                if (text.empty()) {
                    result.right = c;   // nothing read: how far the ink reached
                    return result;
                }
                break;
            }
            const ColumnKind k = r.classify(c);
            if (k != CharacterInk && e2 < 0)
                e2 = c;
            if (k == White)
                break;
            lineRun = k == LineOnly ? lineRun + 1 : 0;
            if (lineRun >= r.h)
                break;
        }
        // e2 is the first column without character ink, while e1 steps back over line-only columns
        // at the end. From start 100, with ink in 101 to 104, only the line in 105 and 106, ink
        // again to 110 and white at 111, e2 is 105 and e1 is 111.
        const int32_t e1 = c - lineRun;
        if (e2 < 0)
            e2 = c;
        examined = std::max(examined, c);
        // 2. Attempts.
        const bool first = text.empty();
        const int32_t third = std::max(1, (r.bandBottom(start) - r.bandTop(start)) / 3);
        struct Try {
            int32_t end, d;
            bool onlyX;
        } tries[2];
        int32_t tryCount = 0;
        // The x attempt spans the wider range up to e1 and goes first, because the first accepted
        // attempt ends the search. Outside mode 1 a later character is only tried up to e2.
        if (mode == 1) {
            if (e1 != e2)
                tries[tryCount++] = {e1, unit, true};
        } else {
            if (first && e1 != e2)
                tries[tryCount++] = {e1, unit, true};
            tries[tryCount++] = {e2, third, false};
        }
        ReadCharacter ch;
        bool accepted = false;
        for (int32_t t = 0; t < tryCount && !accepted; ++t) {
            if (tries[t].end < start + r.w)
                continue;
            accepted = Attempt(r, start, tries[t].end, tries[t].d, tries[t].onlyX, &ch);
        }
        // Leaves the loop without clearing text, so a digit already read survives an unreadable
        // second one.
        if (!accepted)
            break;
        // 3. What the character means.
        if (ch.c == 'x') {
            if (first) {
                result.value = 256;
                result.found = 100;
                result.left = ch.left, result.top = ch.top, result.right = ch.right, result.bottom = ch.bottom;
                return result;
            }
            break;
        }
        // A plain upright counts as the digit one only if it stays near the band; one that runs on
        // past it ends the reading.
        if (ch.c == 'I') {
            if (ch.touching)
                break;
            ch.c = '1';
        }
        if (ch.c < '0' || ch.c > '9')
            break;
        text += ch.c;
        bestScore = std::max(bestScore, ch.score);
        if (!haveBox) {
            result.left = ch.left, result.top = ch.top, result.right = ch.right, result.bottom = ch.bottom;
            haveBox = true;
        } else {
            result.left = std::min(result.left, ch.left), result.top = std::min(result.top, ch.top);
            result.right = std::max(result.right, ch.right), result.bottom = std::max(result.bottom, ch.bottom);
        }
        if (mode == 1 || text.size() >= 2)
            break;
        // 4. A second digit after 1, 2 or 3.
        const int32_t value = text[0] - '0';
        // Values go up to 31, so after 0 or 4 to 9 no second digit is looked for.
        if (value < 1 || value > 3)
            break;
        const int32_t T2 = std::max(1, Interpretation().StaffHalfUnit);
        int32_t next = -1;
        for (int32_t cx = ch.right + T2; cx <= std::min(ch.right + r.h, image.width - 1) && next < 0; cx += T2)
            if (r.bandInside(cx) && r.classify(cx) == CharacterInk)
                next = cx;
        if (next < 0)
            break;
        // The column scan begins at start + 1, which makes next its first column.
        start = next - 1;
    }
    int32_t value = 0;
    for (char d : text)
        value = value * 10 + (d - '0');
    // A pair such as 3 and 5 gives 35 and is dropped whole, not cut back to 3. The box is then
    // cleared too, leaving only the examined column.
    if (!text.empty() && bestScore > 89 && value <= 31) {
        result.value = value;
        result.found = 100;
    } else {
        result = FretNumberRead{};
        result.right = examined;
    }
    return result;
}

// Returns false only when cancelled; candidates appended up to then stay in the array and in the
// count.
bool ReadTabNumbers(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t stave,
                    TNoteCandidate* candidates, int32_t* candidateCount, int32_t staffNumber)
{
    SetStaffScaleMetrics(staves, stave);
    const TStaveRecord& st = staves[stave];
    const double g = GetStaffSpaceHeight(staves, staveCount, stave);
    const float half = float(g / 2);
    const int32_t T2 = std::max(1, Interpretation().StaffHalfUnit), T = Interpretation().StaffUnit;
    const int32_t w = std::max<int32_t>(1, st.thickness);
    for (int32_t l = 0; l < st.lineCount; ++l) {
        for (int32_t x = std::max<int32_t>(0, st.left); x < st.right && x < image.width; x += T2) {
            if (PollReadCancel(1) == 0) {
                PostReadProgress(-1);
                return false;
            }
            const int32_t yl = GetStaffLineYRounded(staves, stave, l, x) + st.top;
            const int32_t top = int32_t(float(yl) - half), bottom = int32_t(float(yl) + half);
            // Gives up the rest of this string line, not just the column, once the band leaves the
            // image.
            if (top < 0 || bottom >= image.height)
                break;
            for (int32_t y = top; y <= bottom; y += T2) {
                if (!image.ink(x, y) || std::abs(y - yl) <= w)
                    continue;
                // The read starts up to T2 - 1 columns back, since the walk may have stepped over
                // the character's left edge. With T2 at 3 and ink met at column 60, it starts from
                // 58.
                const FretNumberRead n =
                    ReadFretNumber(half, image, x + 1 - T2, top, bottom, staves, staveCount, stave, l, T2, T, 0);
                if (n.found == 100) {
                    // With the array full, numbers are still read and stepped over but no longer
                    // stored.
                    if (*candidateCount < kMaxNoteCandidates) {
                        TNoteCandidate& c = candidates[(*candidateCount)++];
                        std::memset(&c, 0, sizeof c);
                        c.left = int16_t(n.left), c.right = int16_t(n.right);
                        c.top = int16_t(n.top), c.bottom = int16_t(n.bottom);
                        c.state = 2;
                        // Strings are counted from the bottom: on six lines the top one, l = 0,
                        // gets position 5.
                        c.position = int16_t(st.lineCount - 1 - l);
                        c.headCode = kHeadFretNumber;
                        c.staffNumber = int16_t(staffNumber);
                        c.confidence = 6;
                        c.matchScore = 100;
                        // The value 256 for an x would not fit the byte, so muted carries it and
                        // the fret stays 0.
                        c.fretValue = uint8_t(n.value == 256 ? 0 : n.value);
                        c.muted = n.value == 256;
                        c.headWidth = int16_t(g);
                        c.topLineY = int16_t(GetStaffTopLineY(staves, stave, x) + st.top);
                    }
                    x = n.right + int32_t(g / 2);
                } else {
                    // The walk always advances: right is at least x + 2 - T2, so after this line
                    // and the loop's own step x has grown by 3 or more.
                    x = n.right + 1;
                }
                // x has moved on, so the remaining rows of the old column must not be tested
                // against it.
                break;
            }
        }
    }
    PostReadProgress(-1);
    return true;
}

void InstallTabFretNumbers()
{
    ReadingStages().readTabNumbers = [](ReadingPageContext& page, int32_t stave, int32_t staff) {
        // Absent input answers true, the same as a finished read, because false stands for a
        // cancelled one.
        if (!page.image || !page.staves || !page.staveCount || !page.arrays)
            return true;
        ReadingWorkArrays& a = *page.arrays;
        // The buffer has to hold all candidate slots before it is treated as an array of them, as
        // ReadTabNumbers checks only the slot limit.
        if (a.notes.size() < sizeof(TNoteCandidate) * size_t(kNoteCandidateSlots) || page.image->words.empty())
            return true;
        const ReadingPageImage& im = *page.image;
        BitImage image;
        image.bits = reinterpret_cast<const uint8_t*>(im.words.data());
        image.rowInfo = im.wordsLess1;
        image.width = im.width;
        image.height = im.height;
        // Passing the count by address makes new candidates follow those already in the page's
        // array.
        return ReadTabNumbers(image, page.staves, *page.staveCount, stave,
                              reinterpret_cast<TNoteCandidate*>(a.notes.data()), &a.noteCount, staff);
    };
}
