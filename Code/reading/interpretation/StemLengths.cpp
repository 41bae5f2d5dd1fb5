#include "reading/interpretation/StemLengths.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Quenz/Stavefind.h"

namespace {

bool Live(const TNoteCandidate& c) { return c.doubt <= kLastCountingDoubt; }

// Column offsets are measured from the band's outer end: its left end for a left edge (side 0),
// its right end for a right edge.
int32_t BandX(int32_t bandLeft, int32_t bandWidth, int32_t side, int32_t offset)
{
    return side == 0 ? bandLeft + offset : bandLeft + bandWidth - offset;
}

bool RowInk(const BitImageView& image, int32_t x0, int32_t x1, int32_t y)
{
    for (int32_t x = x0; x <= x1; ++x)
        if (image.ink(x, y))
            return true;
    return false;
}

// Whether row y's ink through x runs on for more than length pixels, as a stave line does.
bool LongRun(const BitImageView& image, int32_t x, int32_t y, int32_t length)
{
    int32_t l = x, r = x;
    while (r - l <= length && l > 0 && image.ink(l - 1, y))
        --l;
    while (r - l <= length && r + 1 < image.width && image.ink(r + 1, y))
        ++r;
    return image.ink(x, y) && r - l + 1 > length;
}

// The ink pixels of row y next to x on one side (way -1 left, 1 right), up to limit of them and
// none off the image: read 64 pixels at a time where the eight bytes lie in the row, else a pixel
// at a time.
int32_t InkBeside(const BitImageView& image, int32_t x, int32_t y, int32_t way, int32_t limit)
{
    if (y < 0 || y >= image.height)
        return 0;
    const uint8_t* row = image.bytes + image.rowBytes * y;
    int32_t n = 0;
    while (n < limit) {
        const int32_t p = x + way * (n + 1);   // the next pixel
        if (p < 0 || p >= image.width)
            break;
        const int32_t first = way > 0 ? p >> 3 : (p >> 3) - 7;   // the word's first byte
        if (first < 0 || first + 8 > image.rowBytes) {
            if (!((row[p >> 3] >> (p & 7)) & 1))
                break;
            ++n;
            continue;
        }
        uint64_t w;
        std::memcpy(&w, row + first, 8);   // pixel 8 first + i in bit i
        int32_t ones, reach;
        if (way > 0) {
            ones = std::countr_one(w >> (p & 7));
            reach = std::min(64 - (p & 7), image.width - p);
        } else {
            const int32_t at = p - 8 * first;
            ones = std::countl_one(w << (63 - at));
            reach = at + 1;
        }
        n += std::min(ones, reach);
        if (ones < reach)
            break;
    }
    return std::min(n, limit);
}

// The width of row y's ink through x, each side counted up to limit pixels.
int32_t RunWidth(const BitImageView& image, int32_t x, int32_t y, int32_t limit)
{
    return InkBeside(image, x, y, -1, limit) + InkBeside(image, x, y, 1, limit) + 1;
}

// Whether the stem an engine head brought in slot (0 up-left, 1 up-right, 2 down-left, 3 down-right;
// its offset the engine's reach from four units outside the head's edge) stands at the head and
// holds ink within a unit of its column along at least half the rows from the head to its end.
bool EngineStemInked(const BitImageView& image, const TNoteCandidate& c, int32_t slot, int32_t length,
                     int32_t offset, int32_t space, int32_t u)
{
    const int32_t reach = offset & 0xff;
    if (length < 1 || reach < 2 * u || reach > 6 * u)
        return false;
    const bool down = slot >= 2, right = slot % 2 == 1;
    const int32_t x = right ? c.right + 4 * u - reach : c.left - 4 * u + reach;
    const int32_t from = std::max(0, down ? c.bottom + 1 : c.top - length * space);
    const int32_t to = std::min(image.height - 1, down ? c.bottom + length * space : c.top - 1);
    if (from > to)
        return false;
    int32_t inked = 0;
    for (int32_t y = from; y <= to; ++y)
        inked += RowInk(image, x - u, x + u, y);
    return 2 * inked >= to - from + 1;
}

}  // namespace

int32_t FollowDottedStemToBeam(const BitImageView& image, int32_t x, int32_t fromY, int32_t direction, int32_t space)
{
    const int32_t v = std::max(4, space), sign = direction == 0 ? -1 : 1;
    const int32_t narrow = std::max(3, v / 6), wide = (3 * v) / 2, thick = std::max(4, v / 3);
    int32_t white = 0, stem = 0, walked = 0, wideRows = 0, run = 0;
    for (int32_t y = fromY; std::abs(y - fromY) < 7 * v && y >= 0 && y < image.height; y += sign) {
        ++walked;
        if (!image.ink(x, y)) {
            run = 0;
            if (++white > v)
                return 0;   // a space of white: no stem goes on here
            continue;
        }
        white = 0;
        const int32_t width = RunWidth(image, x, y, 2 * v);
        if (width <= narrow) {
            ++stem, run = 0;
            continue;
        }
        ++wideRows;
        run = width >= wide ? run + 1 : 0;
        if (run < thick)
            continue;   // a stave line crossed, or the beam's first rows
        // A beam: its rows run on to its far edge, and the stem is as long as that. The stem runs on
        // through the beams beyond, whose slant leaves little ink beside it between two of them.
        int32_t end = y;
        while (end + sign >= 0 && end + sign < image.height && RunWidth(image, x, end + sign, 2 * v) >= wide)
            end += sign;
        for (int32_t k = 0; k < 2 * v && image.ink(x, end + sign); ++k)
            end += sign;
        const int32_t between = walked - wideRows;   // the stem's own rows, lines and beam left out
        if (std::abs(end - fromY) < (3 * v) / 2 || stem < 3 || 10 * stem < between)
            return 0;
        return std::abs(end - fromY) + 1;
    }
    return 0;
}

int32_t ScanStemColumns(const BitImageView& image, int32_t bandLeft, int32_t rowTop, int32_t bandWidth, int32_t rows,
                        int32_t* column, int32_t expected, int32_t side, bool neighbour, bool firstSegment,
                        bool brokenStems)
{
    const int32_t unit = Interpretation().StaffUnit;
    const int32_t edge = 4 * unit;
    const int32_t allowed = neighbour ? 2 * unit : unit;
    const double lightShare = firstSegment ? 0.8 : 0.4;
    int32_t best = -1, bestDistance = 0;
    bool anyCovered = false;
    int32_t firstLight = -1, lastLight = -1;   // band offsets from the left end
    const bool inRows = image.bytes && rowTop >= 0 && int64_t(rowTop) + rows <= image.height;
    // With the rows inside the page and at most 64 of them, the columns bandLeft - 1 up to the
    // band's right neighbour are read once as words of their rows (bit k row rowTop + k, none for a
    // column off the page), eight rows of eight columns at a time turned from a row's byte each into a
    // column's byte each: a column's counts and its white runs are then found from its word and its
    // neighbours', instead of a branch on every pixel, whose ink the processor cannot foresee.
    constexpr int32_t kWordColumns = 130;
    uint64_t words[kWordColumns];
    const bool byWords = inRows && rows > 0 && rows <= 64 && bandWidth > 0 && bandWidth + 2 <= kWordColumns;
    if (byWords) {
        const int32_t xFrom = bandLeft - 1, xTo = std::min(bandLeft + bandWidth, image.width - 1);
        std::fill(words, words + bandWidth + 2, uint64_t(0));
        for (int32_t b = std::max(0, xFrom) >> 3; b <= xTo >> 3 && xTo >= 0; ++b)
            for (int32_t k0 = 0; k0 < rows; k0 += 8) {
                const uint8_t* at = image.bytes + image.rowBytes * (rowTop + k0) + b;
                uint64_t block = 0;
                for (int32_t t = 0; t < 8 && k0 + t < rows; ++t, at += image.rowBytes)
                    block |= uint64_t(*at) << (8 * t);
                // Bit 8 t + c (row t, column c) to bit 8 c + t.
                uint64_t swap = (block ^ (block >> 7)) & 0x00AA00AA00AA00AAull;
                block ^= swap ^ (swap << 7);
                swap = (block ^ (block >> 14)) & 0x0000CCCC0000CCCCull;
                block ^= swap ^ (swap << 14);
                swap = (block ^ (block >> 28)) & 0x00000000F0F0F0F0ull;
                block ^= swap ^ (swap << 28);
                for (int32_t c = 0; c < 8; ++c) {
                    const int32_t x = 8 * b + c;
                    if (x >= xFrom && x <= xTo)
                        words[x - xFrom] |= ((block >> (8 * c)) & 0xFF) << k0;
                }
            }
    }
    const uint64_t rowBits = rows >= 64 ? ~uint64_t(0) : (uint64_t(1) << std::max(0, rows)) - 1;
    for (int32_t i = 0; i < bandWidth; ++i) {
        int32_t x = bandLeft + i;
        if (x >= image.width)
            break;   // the image edge ends the scan
        int32_t black = 0, covered = 0, run = 0, longestWhite = 0, longestBreak = 0, breakEnd = 0;
        auto count = [&](int32_t y, bool here, bool near) {
            black += here;
            covered += near;
            if (here && run > 0 && y - run > rowTop && run > longestBreak)
                longestBreak = run, breakEnd = y;   // white with the column's ink on both sides
            run = here ? 0 : run + 1;
            longestWhite = std::max(longestWhite, run);
        };
        if (byWords) {
            const uint64_t here = words[i + 1], near = here | words[i + 2] | (i > 0 ? words[i] : 0);
            black = quenz::CountBits(here);
            covered = quenz::CountBits(near);
            // The white runs in order, from the lowest row: the first longest one with ink on both
            // sides is the break.
            for (uint64_t white = ~here & rowBits; white; white &= white + (white & (~white + 1))) {
                const int32_t s = std::countr_zero(white), n = std::countr_zero(~(white >> s));
                longestWhite = std::max(longestWhite, n);
                if (s > 0 && s + n < rows && n > longestBreak)
                    longestBreak = n, breakEnd = rowTop + s + n;
            }
        } else if (inRows && x >= 1 && x + 1 < image.width && ((x + 1) >> 3) < image.rowBytes) {
            // Columns x - 1 to x + 1 of a row read together from their byte (and the next one when
            // they cross into it); the column scans of a stem's every segment meet every row.
            const uint8_t* at = image.bytes + image.rowBytes * rowTop + ((x - 1) >> 3);
            const int32_t shift = (x - 1) & 7;
            const bool crosses = shift > 5;
            const uint32_t nearBits = i > 0 ? 7u : 6u;
            for (int32_t y = rowTop; y < rowTop + rows; ++y, at += image.rowBytes) {
                const uint32_t three = (crosses ? uint32_t(at[0] | at[1] << 8) : uint32_t(at[0])) >> shift;
                count(y, (three >> 1) & 1, (three & nearBits) != 0);
            }
        } else {
            for (int32_t y = rowTop; y < rowTop + rows; ++y) {
                const bool here = image.ink(x, y);
                count(y, here, here || image.ink(x + 1, y) || (i > 0 && image.ink(x - 1, y)));
            }
        }
        if (black < lightShare * rows) {
            if (firstLight < 0)
                firstLight = i;
            lastLight = i;
        }
        int32_t position = side == 0 ? i : bandWidth - i;
        int32_t distance = std::abs(position - edge);
        if (distance > allowed)
            continue;
        bool enough = covered >= 0.4 * rows;
        anyCovered = anyCovered || enough;
        // Our own rule beside the walk's: the hairline stems of an old print break where the ink
        // wore thin, mostly where they leave a stave line. White inside the column, its ink going on
        // past both ends, is such a break and may reach four tenths of a space beside a black head;
        // white at the segment's end keeps the three tenths. The break must lie in the stem's own
        // column, where the walk found it thin further back, and beside a stave line: the edge of a
        // chord's heads or of a sharp's bars, the tip of another stem, also leave white in a column.
        const bool broken = brokenStems && expected >= 0 && std::abs(position - expected) <= 1 &&
                            longestBreak == longestWhite && longestWhite < 0.4 * rows &&
                            (LongRun(image, x, breakEnd, 2 * rows) ||
                             LongRun(image, x, breakEnd - longestBreak - 1, 2 * rows));
        if (!enough || (longestWhite >= 0.3 * rows && !broken))
            continue;
        if (expected >= 0 && std::abs(position - expected) > unit)
            continue;
        if (best < 0 || distance < bestDistance)
            best = i, bestDistance = distance;
    }
    bool lightBothSides = best >= 0 && firstLight >= 0 && firstLight < best && lastLight > best;
    if (!anyCovered && !lightBothSides)
        return -1;
    if (best < 0)
        return 0;
    *column = side == 0 ? best : bandWidth - best;
    return lightBothSides ? 1 : 2;
}

void MeasureStem(const BitImageView& image, int32_t bandLeft, int32_t startY, int32_t bandWidth, int32_t space,
                 int16_t* length, int16_t* offsetWord, const TNoteCandidate* candidates, int32_t candidateCount,
                 const TStaveRecord*, int32_t, int32_t, int32_t index, bool neighbour, int32_t side, int32_t direction)
{
    const int32_t v = std::max(1, space), w = std::max(1, v / 2);
    const int32_t sign = direction == 0 ? -1 : 1;
    int32_t count = 0, failure = 0, failures = 0, expected = -1;
    int64_t sum = 0;
    int32_t summed = 0, firstColumn = -1;
    bool wide = false;
    // An open head's outline or a flat's loop beside a broken stroke is no head with a broken stem.
    const bool blackHead = index >= 0 && index < candidateCount && candidates[index].headCode <= kHeadBlack;
    int32_t y = startY;   // the segment's near end in the walking direction
    for (;;) {
        int32_t top = direction == 0 ? y - v : y;
        if (top < 0 || top + v > image.height)
            break;
        int32_t column = -1;
        int32_t r = ScanStemColumns(image, bandLeft, top, bandWidth, v, &column, expected, side, neighbour, count == 0,
                                    blackHead);
        if (r == -1 && count > 0)
            break;
        if (r <= 0) {
            if (++failures > 1)
                break;
            failure = count + 1;
            y += sign * (wide ? w : v);
            continue;
        }
        if (count == 0)
            firstColumn = column;
        ++count;
        y += sign * v;
        if (r == 2 && count > 1)
            wide = true;
        if (r == 1) {
            sum += column;
            ++summed;
            expected = column;
        }
        if (count > 125)
            break;
    }
    if (failure == 0)
        failure = count + 1;
    int32_t result = count;
    if (failure == 1 && count <= 2)
        result = 0;
    int32_t offset = summed > 0 ? int32_t(sum / summed) : firstColumn >= 0 ? firstColumn : bandWidth / 2;
    if (result > 0) {
        // Follow the stem pixel by pixel to find where it really ends.
        const int32_t half = Interpretation().StaffHalfUnit;
        int32_t x = BandX(bandLeft, bandWidth, side, offset);
        int32_t start = startY + sign * w, limit = startY + sign * v * result;
        int32_t traced = 0, black = 0, white = 0, lastBlack = -1, row = start;
        for (; (direction == 0 ? row >= limit : row <= limit) && row >= 0 && row < image.height; row += sign) {
            ++traced;
            if (RowInk(image, x - 2 * half, x + 2 * half, row)) {
                ++black;
                white = 0;
                lastBlack = row;
            } else if (++white > (3 * v) / 4) {
                break;
            }
            if (traced == v && black < 0.8 * traced)
                failure = 1;
        }
        const int32_t walked = result;
        int32_t reach = lastBlack < 0 ? 0 : std::abs(lastBlack - startY);
        result = int32_t(std::floor(double(reach) / v + 0.5));
        if (black < v - v / 8 || black < 0.5 * traced || reach < v)
            result = 0;
        // The trace starts half a space out and stops where the walk stopped, so a stem the walk
        // found one space long, as the typesetter shortens a stem beside ledger lines, leaves it
        // fewer rows than it asks for. When the trace ran into that limit on unbroken ink beside a
        // head the engine read, the stem goes on at least as far as the walk found it.
        const bool engineHead = index >= 0 && index < candidateCount && candidates[index].source >= kSourceEngine;
        if (result == 0 && walked == 1 && engineHead && traced > 0 && lastBlack == row - sign && black == traced)
            result = walked;
    }
    *length = int16_t(result);
    *offsetWord = int16_t(std::clamp(offset, 0, 255) + 256 * std::min(result + 1, failure));
}

void FollowDottedStemsToBeams(const BitImageView& image, TNoteCandidate& c, int32_t space, int32_t half, int32_t unit)
{
    // Our own rule beside the walk: an old print's hairline stems are worn to dots between the
    // stave lines, so that the walk finds no stem or stops short of the beam. A black head with a
    // column at its edge (within two pixels) that still shows a tenth of its rows inked, never a
    // space of white, up to a beam, has a stem that long (the old engraving's worst stems keep dots
    // of a row or two every two thirds of a space). Only the usual places are tried, up at the right
    // edge and down at the left, and only where the walk found no stem the other way.
    const struct { int32_t slot, side, direction; } places[2] = {{1, 1, 0}, {2, 0, 1}};
    for (const auto& place : places) {
        const int32_t other = place.direction == 0 ? std::max(c.stemLength[2], c.stemLength[3])
                                                   : std::max(c.stemLength[0], c.stemLength[1]);
        if (other > 0)
            continue;   // a stem the walk found the other way stands
        const int32_t edge = place.side == 0 ? c.left : c.right, sign = place.direction == 0 ? -1 : 1;
        const int32_t fromY = place.direction == 0 ? c.top - 1 : c.bottom + 1;
        for (const int32_t dx : {0, -1, 1, -2, 2, -3, 3}) {   // the columns nearest the edge first
            const int32_t x = edge + dx;
            const int32_t reach = FollowDottedStemToBeam(image, x, fromY, place.direction, space);
            if (reach == 0)
                continue;
            // In spaces as the walk counts them: from half a space above the head's top, or from
            // the head's middle.
            const int32_t end = fromY + sign * (reach - 1), start = c.top + sign * half;
            const int32_t length = int32_t(std::lround(double(std::abs(end - start)) / std::max(1, space)));
            const int32_t bandLeft = edge - 4 * unit, bandWidth = 8 * unit;
            const int32_t offset = place.side == 0 ? x - bandLeft : bandLeft + bandWidth - x;
            if (length > c.stemLength[place.slot]) {
                c.stemLength[place.slot] = int16_t(length);
                c.stemOffset[place.slot] = int16_t(std::clamp(offset, 0, 255) + 256 * (length + 1));
            }
            return;
        }
    }
}

int32_t FollowHairlineStem(const BitImageView& image, int32_t x, int32_t fromY, int32_t direction, int32_t space)
{
    const int32_t v = std::max(4, space), sign = direction == 0 ? -1 : 1, narrow = std::max(3, v / 6);
    const auto wideInk = [&](int32_t y) { return image.ink(x, y) && RunWidth(image, x, y, 2 * v) > narrow; };
    const auto thinInk = [&](int32_t y) { return image.ink(x, y) && !wideInk(y); };
    // The stem's own dashes, and the stave lines crossed: a line whose pixel just before or after it
    // in the column is a thin stroke's is crossed by the stem, whose grey there added to the line's
    // passed the threshold where the stem alone did not.
    int32_t white = 0, widestWhite = 0, own = 0, runs = 0, last = -1;
    int32_t crossed = 0, lastCrossing = -1, bandStart = -1;
    bool inRun = false, crossing = true;
    for (int32_t y = fromY; std::abs(y - fromY) < 4 * v && y >= 0 && y < image.height; y += sign) {
        if (wideInk(y)) {
            inRun = false, white = 0;
            if (bandStart < 0)
                bandStart = y;
            continue;
        }
        if (bandStart >= 0 && bandStart != fromY) {   // a line just ended at y - sign, not at the head
            const bool bumped = thinInk(bandStart - sign) || thinInk(y);
            crossing = crossing && bumped;
            if (crossing)
                ++crossed, lastCrossing = y;
        }
        bandStart = -1;
        if (!image.ink(x, y)) {
            inRun = false;
            if (++white > v)
                break;   // a space of white: the stem has ended
            continue;
        }
        // Ink just beside a line is where any stroke crossing it thickens the line, not a stem's own.
        const bool besideLine = wideInk(y - 1) || wideInk(y + 1);
        if (!besideLine) {
            widestWhite = std::max(widestWhite, white);
            ++own;
            runs += inRun ? 0 : 1;
            inRun = true;
            last = y;
        }
        white = 0;
    }
    int32_t reach = 0;
    if (last >= 0 && widestWhite <= (3 * v) / 4 && runs >= 3 && 2 * own >= v && std::abs(last - fromY) + 1 >= 2 * v)
        reach = std::abs(last - fromY) + 1;
    if (crossed >= 2)   // two lines crossed in a row: a space of stem at least
        reach = std::max(reach, std::abs(lastCrossing - fromY) + 1);
    return reach;
}

void FollowHairlineStems(const BitImageView& image, TNoteCandidate& c, int32_t space, int32_t half)
{
    // Our own rule beside the walk: on a page engraved with hairlines (stave lines a tenth of a space),
    // a worn copy keeps the stems, as thin as the lines, only as dashes and dots, with white of up to
    // two thirds of a space between them where the clean-up took the smallest dots, or only as the
    // pixels beside each line they cross, so that the walk finds no stem at all and the head would
    // be dropped as stemless. A head with no stem in any place takes such a column at its edge
    // (within three pixels: the own scan's box may sit inside the printed head), in the usual
    // places (up at the right edge, down at the left), when its own dashes (three at least, half a
    // space of rows in all) reach two spaces from the head, or when it crosses two lines in a row
    // (the line at the head's edge left out), the longer.
    for (const int16_t l : c.stemLength)
        if (l > 0)
            return;
    const struct { int32_t slot, side, direction; } places[2] = {{1, 1, 0}, {2, 0, 1}};
    int32_t bestSlot = -1, bestLength = 0, bestX = 0;
    for (const auto& place : places) {
        const int32_t edge = place.side == 0 ? c.left : c.right, sign = place.direction == 0 ? -1 : 1;
        const int32_t fromY = place.direction == 0 ? c.top - 1 : c.bottom + 1;
        for (const int32_t dx : {0, -1, 1, -2, 2, -3, 3}) {
            const int32_t reach = FollowHairlineStem(image, edge + dx, fromY, place.direction, space);
            if (reach == 0)
                continue;
            const int32_t end = fromY + sign * (reach - 1), start = c.top + sign * half;
            const int32_t length = int32_t(std::lround(double(std::abs(end - start)) / std::max(1, space)));
            if (length > bestLength)
                bestSlot = place.slot, bestLength = length, bestX = edge + dx;
            break;
        }
    }
    if (bestSlot < 0)
        return;
    const int32_t unit = Interpretation().StaffUnit, edge = bestSlot == 1 ? c.right : c.left;
    const int32_t bandLeft = edge - 4 * unit, bandWidth = 8 * unit;
    const int32_t offset = bestSlot == 2 ? bestX - bandLeft : bandLeft + bandWidth - bestX;
    c.stemLength[bestSlot] = int16_t(bestLength);
    c.stemOffset[bestSlot] = int16_t(std::clamp(offset, 0, 255) + 256 * (bestLength + 1));
}

int32_t NoteHeadsInBox(const TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                       int32_t firstStave, int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t exclude,
                       int32_t* maxStem, int32_t* chordSize)
{
    int32_t smallest = -1;
    if (maxStem)
        *maxStem = 0;
    if (chordSize)
        *chordSize = 1;
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (i == exclude || !Live(c) || c.isSmallHead || !(c.right > left && c.left < right && c.top < bottom))
            continue;
        int32_t s = FindStaffInSystem(staves, staveCount, firstStave, c.staffNumber);
        int32_t spr = s >= 0 ? GetStaffSpaceHeightRounded(staves, staveCount, s) : c.spaceHeight;
        if (!(top < c.top + spr))
            continue;
        smallest = smallest < 0 ? c.headCode : std::min<int32_t>(smallest, c.headCode);
        if (maxStem)
            for (int16_t l : c.stemLength)
                *maxStem = std::max<int32_t>(*maxStem, l);
        if (chordSize) {
            int32_t n = 0;
            for (int32_t j = 0; j < count; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (Live(o) && !o.isSmallHead && o.staffNumber == c.staffNumber && o.headCode == c.headCode &&
                    o.left < c.right && c.left < o.right)
                    ++n;
            }
            *chordSize = std::max(*chordSize, n);
        }
    }
    return smallest;
}

void StandHairlineChordHeadsOnTheirStem(TNoteCandidate* candidates, int32_t count, int32_t firstStave,
                                        const TStaveRecord* staves, int32_t staveCount, int32_t first, int32_t space)
{
    // Our own rule beside the walk: on a worn copy of a hairline engraving a chord's stem is lost
    // between its heads too, so that only its end head, whose walk meets the dashes beyond it, has
    // a stem; the heads further along it stand on nothing and would be dropped as stemless. A black
    // head with no stem, whose neighbour in its column towards that stem (down at the left edge, up
    // at the right) has it, the stem's column in line with the head's edge, and lies within three
    // quarters of a space of white, stands on it, lengthened by the steps between them; taken from
    // the stem's end inwards, the heads of a chord pass it on.
    const auto staveOf = [&](const TNoteCandidate& c) {
        const int32_t n = FindStaffInSystem(staves, staveCount, firstStave, c.staffNumber);
        return n >= 0 && n < staveCount && staves[n].thickness >= 1 && 10 * staves[n].thickness <= space ? n : -1;
    };
    const auto blackHead = [](const TNoteCandidate& c) {
        return Live(c) && c.headCode <= kHeadBlack && !c.isSmallHead;
    };
    constexpr int32_t UR = 1, DL = 2;
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t i = std::max(0, first); i < count; ++i) {
            TNoteCandidate& c = candidates[i];
            const int32_t n = blackHead(c) && c.confidence < 100 ? staveOf(c) : -1;
            if (n < 0 || std::any_of(c.stemLength, c.stemLength + 4, [](int16_t l) { return l > 0; }))
                continue;
            SetStaffScaleMetrics(staves, n);
            // The own scan's box may sit a few pixels inside the printed head.
            const int32_t reach = 4 * Interpretation().StaffUnit, inLine = std::max(2, (c.right - c.left) / 5);
            for (int32_t j = 0; j < count; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (j == i || !blackHead(o) || o.staffNumber != c.staffNumber || o.right < c.left || c.right < o.left)
                    continue;
                const bool down = o.position < c.position;
                const int32_t slot = down ? DL : UR, offset = o.stemOffset[slot] & 0xff;
                const int32_t x = down ? o.left - reach + offset : o.right + reach - offset;
                const int32_t white = down ? o.top - c.bottom : c.top - o.bottom;
                if (o.position == c.position || o.stemLength[slot] < 1 || std::abs(x - (down ? c.left : c.right)) > inLine ||
                    white < -space || 4 * white > 3 * space)
                    continue;
                const int32_t length = o.stemLength[slot] + (std::abs(o.position - c.position) + 1) / 2;
                const int32_t own = down ? x - (c.left - reach) : c.right + reach - x;
                c.stemLength[slot] = int16_t(length);
                c.stemOffset[slot] = int16_t(std::clamp(own, 0, 255) + 256 * (length + 1));
                changed = true;
                break;
            }
        }
    }
}

void DropStemsOverOwnChord(TNoteCandidate* candidates, int32_t count, int32_t i, int32_t space, int32_t half)
{
    // Our own rule beside the walk: a hairline engraving's worn copy leaves a chord's stem only as
    // dots, and the walk from a head then reads the heads of its column, run together, as its stem:
    // a stem up from the chord's lowest head that ends at the top head, one down from the top head
    // that ends at the lowest (from a middle head likewise). A real stem runs on past the chord's
    // far head. A stem that ends within half a space of the far edge of the heads of the head's
    // column that way is their ink; the chord's heads take the stem found beyond them instead.
    TNoteCandidate& c = candidates[i];
    int32_t above = INT32_MAX, below = INT32_MIN;
    for (int32_t j = 0; j < count; ++j) {
        const TNoteCandidate& o = candidates[j];
        if (j == i || !Live(o) || o.staffNumber != c.staffNumber || o.right < c.left || c.right < o.left ||
            o.isSmallHead || !(o.headCode <= kHeadWhite))
            continue;
        if (o.position > c.position)
            above = std::min<int32_t>(above, o.top);
        else if (o.position < c.position)
            below = std::max<int32_t>(below, o.bottom);
    }
    for (int32_t slot = 0; slot < 4; ++slot) {
        const int32_t L = c.stemLength[slot];
        if (L <= 0)
            continue;
        const bool down = slot >= 2;
        const int32_t end = down ? c.top + half + L * space : c.top - half - L * space;
        if (down ? below != INT32_MIN && end <= below + half : above != INT32_MAX && end >= above - half)
            c.stemLength[slot] = 0;
    }
}

void MeasureStemLengths(const BitImageView& image, TNoteCandidate* candidates, int32_t count, int32_t firstStave,
                        const TStaveRecord* staves, float halfSpace, int32_t staveCount, int32_t first)
{
    const int32_t m = int32_t(halfSpace), s = int32_t(2 * halfSpace), t = int32_t(4 * halfSpace);
    const int32_t space = RoundHalfAwayFromZero(2.0 * halfSpace);
    for (int32_t i = std::max(0, first); i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Live(c) || !(c.headCode < 8 || c.headCode == kHeadFretNumber) || !(c.headCode == 7 || c.confidence < 100))
            continue;
        int32_t stave = FindStaffInSystem(staves, staveCount, firstStave, c.staffNumber);
        if (stave >= 0)
            SetStaffScaleMetrics(staves, stave);
        const int32_t u = Interpretation().StaffUnit;
        bool leftNeighbour = false, rightNeighbour = false;
        if (c.headCode < 6 || c.headCode == kHeadFretNumber) {
            int32_t k = NoteHeadsInBox(candidates, count, staves, staveCount, firstStave, c.left - s, c.left - 2 * u,
                                       c.top - s, c.top + t, i, nullptr, nullptr);
            leftNeighbour = k >= 0 && k < 6;
            k = NoteHeadsInBox(candidates, count, staves, staveCount, firstStave, c.right + 2 * u, c.right + s,
                               c.top - s, c.top + t, i, nullptr, nullptr);
            rightNeighbour = k >= 0 && k < 6;
        }
        const struct { int32_t edge, startY; bool neighbour; int32_t side, direction; } places[4] = {
            {c.left, c.top - m, leftNeighbour, 0, 0},
            {c.right, c.top - m, rightNeighbour, 1, 0},
            {c.left, c.top + m, leftNeighbour, 0, 1},
            {c.right, c.top + m, rightNeighbour, 1, 1},
        };
        int16_t engineLength[4], engineOffset[4];
        std::copy(c.stemLength, c.stemLength + 4, engineLength);
        std::copy(c.stemOffset, c.stemOffset + 4, engineOffset);
        for (int32_t p = 0; p < 4; ++p) {
            MeasureStem(image, places[p].edge - 4 * u, places[p].startY, 8 * u, space, &c.stemLength[p],
                        &c.stemOffset[p], candidates, count, staves, staveCount, firstStave, i, places[p].neighbour,
                        places[p].side, places[p].direction);
            if ((c.stemOffset[p] & 0xff) < 2 * u)
                c.stemLength[p] = 0;   // the stem stands more than two units outside the head
        }
        // The walk starts half a space beyond the head and goes a space at a time, so a stem that
        // meets its beam within a space or so of the head reads to it as beam ink, and a hairline
        // broken in the print as nothing. An engine head comes with the stem the engine joined to
        // it; where the walk finds no stem on any side, that stem stands rather than the note going
        // stemless, when it stands at the head and its column holds ink along it.
        const bool stemless = std::all_of(c.stemLength, c.stemLength + 4, [](int16_t L) { return L < 1; });
        if (c.source >= kSourceEngine && stemless)
            for (int32_t p = 0; p < 4; ++p)
                if (EngineStemInked(image, c, p, engineLength[p], engineOffset[p], space, u)) {
                    c.stemLength[p] = engineLength[p];
                    c.stemOffset[p] = engineOffset[p];
                }
        if (c.headCode <= kHeadBlack)
            FollowDottedStemsToBeams(image, c, space, m, u);
        const bool hairlines = stave >= 0 && staves[stave].thickness >= 1 && 10 * staves[stave].thickness <= space;
        if (hairlines && c.headCode <= kHeadBlack)
            DropStemsOverOwnChord(candidates, count, i, space, m);
        if (hairlines && (c.headCode <= kHeadBlack || c.headCode == kHeadWhite))
            FollowHairlineStems(image, c, space, m);
    }
    StandHairlineChordHeadsOnTheirStem(candidates, count, firstStave, staves, staveCount, first, space);
}
