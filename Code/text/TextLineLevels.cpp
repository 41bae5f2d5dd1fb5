/*
 * Derives the levels of each line from its word boxes in two passes. Tops and bottoms are first
 * clustered into at most two levels each, with -1 standing for a level not found. If a lower level
 * was found, the bottoms are then followed outward from the middle box to both ends, which gives
 * the slope and moves the levels to the left end. Rows grow downward, so the smaller of two levels
 * is the higher one on the page.
 */
#include "text/TextLineLevels.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int32_t ClusterLevels(int32_t* values, int32_t count, int32_t tolerance, int32_t* out, int32_t maxClusters,
                      int32_t minMembers)
{
    int32_t found = 0;
    while (found < maxClusters) {
        int32_t centre = -1, bestK = 0, mean = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (values[i] == -1)
                continue;
            int32_t k = 0;
            int64_t sum = 0;
            for (int32_t j = 0; j < count; ++j)
                if (values[j] != -1 && std::abs(values[j] - values[i]) <= tolerance)
                    ++k, sum += values[j];
            // Strictly greater, so among equally full clusters the first value in the list becomes
            // the centre.
            if (k > bestK && k >= minMembers) {
                // Works in half units to round: 10 and 11 sum to 21, q is 21, and the mean is 11.
                const int64_t q = 2 * sum / k;
                centre = values[i], bestK = k, mean = int32_t((q + (q & 1)) / 2);
            }
        }
        if (bestK == 0)
            break;
        out[found++] = mean;
        // Members are removed around the centre value, not the mean, so exactly the values counted
        // above go and each round shrinks the list.
        for (int32_t j = 0; j < count; ++j)
            if (values[j] != -1 && std::abs(values[j] - centre) <= tolerance)
                values[j] = -1;
    }
    return found;
}

namespace {

// Two clusters of tops: one level when they nearly agree, two when they lie a few tolerances
// apart, only the upper one when further.
void UpperFromTwo(TextLine& line, int32_t c0, int32_t c1, int32_t tol)
{
    const int32_t d = std::abs(c0 - c1);
    if (d < tol) {
        line.upper = line.secondUpper = int16_t((c0 + c1) / 2);
    } else if (d < 3 * tol + 3) {
        line.upper = int16_t(std::min(c0, c1));
        line.secondUpper = int16_t(std::max(c0, c1));
    } else {
        // The second upper level keeps the -1 set by the caller.
        line.upper = int16_t(std::min(c0, c1));
    }
}

void LevelsOfLine(const OcrCharRecord* chars, int32_t first, int32_t end, TextLine& line, int32_t dpi)
{
    const int32_t G = line.height;
    line.lower = line.secondLower = line.upper = line.secondUpper = -1;
    line.heightEstimate = line.descentEstimate = -1;
    line.levelTolerance = int16_t(G / 8);
    line.baselineStart = 0;
    line.slope = 0;
    // A height of 48 at 300 dpi gives max(8, 4) - 1 = 7 rows; the floor is 2.
    const int32_t tol = std::max(std::max(G / 6, dpi / 75) - 1, 2);

    std::vector<int32_t> list;
    const auto listTall = [&](bool tops) {
        list.clear();
        for (int32_t k = first; k < end; ++k)
            if (chars[k].bottom - chars[k].top > G / 3)
                list.push_back(tops ? chars[k].top : chars[k].bottom);
        return int32_t(list.size());
    };
    int32_t c[2];
    int32_t listed = listTall(true);
    if (ClusterLevels(list.data(), listed, tol, c, 2, 3) == 2) {
        UpperFromTwo(line, c[0], c[1], tol);
    } else if (listed > 1) {
        // The first attempt overwrote the values it took with -1, so the list is rebuilt before
        // single boxes are accepted as clusters.
        listTall(true);
        const int32_t n = ClusterLevels(list.data(), listed, tol, c, 2, 1);
        if (n == 1)
            line.upper = line.secondUpper = int16_t(c[0]);
        else if (n == 2)
            UpperFromTwo(line, c[0], c[1], tol);
    }

    listed = listTall(false);
    const int32_t n = ClusterLevels(list.data(), listed, tol, c, 2, 3);
    if (n == 2) {
        const int32_t d = std::abs(c[0] - c[1]);
        if (d < tol) {
            line.lower = int16_t((c[0] + c[1]) / 2);
        } else if (d < 3 * tol + 3) {
            // At a moderate distance the higher level is the baseline and the lower one the
            // descender line.
            line.lower = int16_t(std::min(c[0], c[1]));
            line.secondLower = int16_t(std::max(c[0], c[1]));
        } else {
            line.lower = int16_t(std::max(c[0], c[1]));
        }
    } else if (n == 1 && listed > 1) {
        line.lower = int16_t(c[0]);
    }

    // With upper 100 and lower 168 the limit is 10 rows: a second level at 178 is dropped, one at
    // 179 stays.
    if (line.secondLower != -1 && line.upper != -1 &&
        line.secondLower - line.lower <= (line.lower - line.upper) * 10 / 68)
        line.secondLower = -1;
    if (line.upper != -1 && line.lower != -1) {
        const int32_t d = line.lower - line.upper;
        line.heightEstimate = int16_t(d * 46 / 34);
        line.descentEstimate = int16_t(d * 10 / 34);
        line.levelTolerance = int16_t(d / 6);
    }

    int32_t greatestBottom = 0, leastTop = 0;
    for (int32_t k = first; k < end; ++k) {
        greatestBottom = k == first ? chars[k].bottom : std::max(greatestBottom, int32_t(chars[k].bottom));
        leastTop = k == first ? chars[k].top : std::min(leastTop, int32_t(chars[k].top));
    }
    line.baselineRow = int16_t(line.lower != -1 ? line.lower : greatestBottom);
    line.topRow = int16_t(line.upper != -1 ? line.upper : leastTop);

    // This also stops an empty line, for which chars[mid] below would not belong to the line.
    if (line.lower == -1)
        return;
    const int32_t t = line.levelTolerance, mid = (first + end) / 2;
    int32_t level = line.lower, x0 = chars[mid].left;
    // Each accepted bottom becomes the next reference, so a slanted line is followed: with t = 5,
    // bottoms 200, 203, 206 all match. Boxes further off, such as those with descenders, are
    // skipped.
    for (int32_t k = mid; k >= first; --k)
        if (std::abs(chars[k].bottom - level) < t)
            x0 = chars[k].left, level = chars[k].bottom;
    const int32_t yL = level;
    int32_t x1 = chars[mid].right;
    // The right walk starts afresh from the middle box, not from where the left walk ended.
    level = std::abs(chars[mid].bottom - line.lower) < t ? chars[mid].bottom : line.lower;
    for (int32_t k = mid + 1; k < end; ++k)
        if (std::abs(chars[k].bottom - level) < t)
            x1 = chars[k].right, level = chars[k].bottom;
    const int32_t yR = level;
    if (x1 - x0 <= dpi)
        return;
    // Taken before lower is overwritten, so the other known levels move by the same amount.
    const int32_t shift = yL - line.lower;
    line.baselineStart = int16_t(x0);
    for (int16_t* known : {&line.upper, &line.secondUpper, &line.secondLower})
        if (*known != -1)
            *known = int16_t(*known + shift);
    line.lower = line.baselineRow = int16_t(yL);
    line.slope = double(yR - yL) / double(x1 - x0);
}

}  // namespace

void GetOcrLineData(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, int32_t dpi)
{
    int32_t first = 0;
    for (int32_t l = 0; l < lineCount; ++l) {
        // A line's end never runs backwards or past the table; one that did would read outside it.
        const int32_t end = std::clamp(int32_t(lines[l].end), first, kOcrCharCapacity);
        LevelsOfLine(chars, first, end, lines[l], dpi);
        // Ends of 5, 3, 9 give the ranges 0-5, 5-5 and 5-9.
        first = end;
    }
}
