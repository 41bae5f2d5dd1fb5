/*
 * Measures how far a candidate's run descriptor differs from a template's, then grades the result
 * as a class and a confidence. A descriptor holds its byte length in little-endian order, two
 * record counts in bytes 4 and 5, and the records of both lists from byte 8.
 * CompareStrokeTemplates pairs the records by index, CompareStrokes gives a shift and a penalty
 * for each pair, and FitShiftLine takes the steady part out of a list's shifts. What remains, plus
 * the penalties, is scaled by the template's stroke count. DecodeStrokeDescriptor has to run
 * before the overload that takes a decoded candidate.
 */
#include "reading/stages/StrokeTemplates.h"

#include <algorithm>
#include <cstdlib>

namespace {

int32_t ReadLittle32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// A descriptor's records from byte 8: n of the first list, then m of the second, each inside the
// descriptor's own length. False when they do not fit.
bool ListDescriptorRecords(const uint8_t* d, int32_t size, const uint8_t** records)
{
    if (size < 8)
        return false;
    // Two byte counts add up to at most 510, so the callers' tables of 512 pointers hold every
    // record. Byte 5 counts the list stored first.
    const int32_t count = d[5] + d[4];
    return ListRecordPointers(d + 8, records, count, d + size) == count;
}

}  // namespace

int32_t ListRecordPointers(const uint8_t* first, const uint8_t** table, int32_t n, const uint8_t* end)
{
    const uint8_t* at = first;
    int32_t i = 0;
    for (; i < n; ++i) {
        // Without an end only a zero length stops the walk early, so the caller must know that n
        // records are there. With one, a record reaching past it is not listed and the lower count
        // shows it.
        if ((end && at >= end) || at[0] == 0 || (end && at + at[0] > end))
            break;
        table[i] = at;
        at += at[0];
    }
    return i;
}

int32_t DecodeStrokeRecord(const uint8_t* record, Stroke* strokes)
{
    const int32_t length = record[0];
    // Four header bytes come before the strokes and leftover bytes are dropped: a length of 14
    // gives (14 - 4) / 4 = 2 strokes.
    const int32_t n = length < 4 ? 0 : std::min((length - 4) / 4, kMaxStrokesPerRecord);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* s = record + 4 + 4 * i;
        strokes[i] = Stroke{uint8_t(s[0] != 0), s[1], s[2], s[3]};
    }
    return n;
}

namespace {

// A record's strokes as CompareStrokes reads them: decoded ones, or a template's straight from its
// bytes (the templates are compared some half a million times a page; a copy of each cost a fifth).
struct DecodedStrokes {
    const Stroke* s;
    int32_t kind(int32_t i) const { return s[i].kind; }
    int32_t position(int32_t i) const { return s[i].position; }
    int32_t extent(int32_t i) const { return s[i].extent; }
};
struct RecordStrokes {
    const uint8_t* s;   // the record's first stroke
    int32_t kind(int32_t i) const { return s[4 * i] != 0; }
    int32_t position(int32_t i) const { return s[4 * i + 1]; }
    int32_t extent(int32_t i) const { return s[4 * i + 2]; }
};

// Has to agree with the count in DecodeStrokeRecord, or a template read straight from its bytes
// would give another figure than a decoded one.
int32_t RecordStrokeCount(const uint8_t* record)
{
    const int32_t length = record[0];
    return length < 4 ? 0 : std::min((length - 4) / 4, kMaxStrokesPerRecord);
}

// Looks up, for each template stroke, the candidate stroke of the same kind with the smallest sum
// of position and extent differences. One candidate stroke may serve several template strokes, and
// candidate strokes left over cost nothing. Strokes with an extent under 9 add neither a shift
// nor, when they have no partner, a penalty.
template <class Strokes>
int32_t CompareStrokes(Strokes t, int32_t nt, const Stroke* c, int32_t nc, int32_t* penalty, int32_t* strokes)
{
    *strokes = nt;
    *penalty = 0;
    int32_t shift = 0;
    if (nc == 0) {
        for (int32_t i = 0; i < nt; ++i)
            if (t.extent(i) >= 9)
                *penalty += t.extent(i);
        return 0;
    }
    for (int32_t i = 0; i < nt; ++i) {
        const int32_t kind = t.kind(i), position = t.position(i), extent = t.extent(i);
        int32_t best = -1, bestSum = 0;
        for (int32_t j = 0; j < nc; ++j) {
            if (c[j].kind != kind)
                continue;
            const int32_t de = std::abs(extent - c[j].extent);
            int32_t sum = std::abs(position - c[j].position) + de;
            if (sum < 5)
                sum = 0;
            if (best < 0 || sum < bestSum) {
                best = j;
                bestSum = sum;
            }
            if (sum == 0 && de < 10)
                break;
        }
        if (best < 0) {
            if (extent >= 9)
                *penalty += extent;
            continue;
        }
        // Small misfits are free. A template stroke at 40 with extent 12 against one at 20 with
        // extent 10 sums to 22 and goes on: the extents differ by only 2, so there is no penalty,
        // but the shift grows by 20.
        if (bestSum < 17)
            continue;
        const int32_t de = std::abs(extent - c[best].extent);
        const int32_t dp = position - int32_t(c[best].position);
        if (de > 4)
            *penalty += de;
        if (extent >= 9 && std::abs(dp) > 4)
            shift += dp;
    }
    return shift;
}

}  // namespace

int32_t CompareStrokeRecords(const uint8_t* templ, const uint8_t* candidate, int32_t* penalty, int32_t* strokes)
{
    Stroke t[kMaxStrokesPerRecord], c[kMaxStrokesPerRecord];
    const int32_t nt = DecodeStrokeRecord(templ, t), nc = DecodeStrokeRecord(candidate, c);
    return CompareStrokes(DecodedStrokes{t}, nt, c, nc, penalty, strokes);
}

bool FitShiftLine(const double* x, const double* y, int32_t n, double* slope, double* intercept)
{
    *slope = *intercept = 0;
    if (n <= 0)
        return false;
    double sx = 0, sxx = 0, sxy = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sx += x[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
        sy += y[i];
    }
    // Zero for a single point, so a list of one record gets no line and its shift stays as it is.
    const double d = n * sxx - sx * sx;
    if (d == 0)
        return false;
    *slope = (n * sxy - sx * sy) / d;
    *intercept = (sxx * sy - sx * sxy) / d;
    // A steeper line is turned about the first point to the limit, so the rest of the drift stays
    // in the residuals and counts as mismatch.
    constexpr double kLimit = 0.095;
    if (*slope > kLimit) {
        *slope = kLimit;
        *intercept = y[0] - kLimit * x[0];
    } else if (*slope < -kLimit) {
        *slope = -kLimit;
        *intercept = y[0] + kLimit * x[0];
    }
    return true;
}

void DecodeStrokeDescriptor(const uint8_t* candidate, DecodedStrokeDescriptor& decoded)
{
    decoded.lists[0] = candidate[4];
    decoded.lists[1] = candidate[5];
    decoded.first.clear();
    decoded.strokes.clear();
    const uint8_t* records[512];
    decoded.listed = ListDescriptorRecords(candidate, ReadLittle32(candidate), records);
    if (!decoded.listed)
        return;
    const int32_t count = candidate[5] + candidate[4];
    for (int32_t i = 0; i < count; ++i) {
        // Offsets rather than pointers, because strokes may reallocate while it grows. The closing
        // entry after the loop lets record i end at first[i + 1].
        decoded.first.push_back(int32_t(decoded.strokes.size()));
        Stroke strokes[kMaxStrokesPerRecord];
        const int32_t n = DecodeStrokeRecord(records[i], strokes);
        decoded.strokes.insert(decoded.strokes.end(), strokes, strokes + n);
    }
    decoded.first.push_back(int32_t(decoded.strokes.size()));
}

int32_t CompareStrokeTemplates(const uint8_t* templ, const DecodedStrokeDescriptor& candidate, int32_t low,
                               int32_t high, int32_t* matchClass, int32_t giveUpAt)
{
    *matchClass = 0;
    if (templ[4] != candidate.lists[0] || templ[5] != candidate.lists[1])
        return kNoMatchFigure;
    const uint8_t* tr[512];
    if (!ListDescriptorRecords(templ, ReadLittle32(templ), tr) || !candidate.listed)
        return kNoMatchFigure;
    // The figure divides by the template's stroke count, known before any comparison; the sum only
    // grows, so once it reaches giveUpAt's share the figure will too.
    int64_t strokes = 0;
    for (int32_t j = 0; j < templ[4] + templ[5]; ++j)
        strokes += RecordStrokeCount(tr[j]);
    // Also keeps the division by strokes below from dividing by zero.
    if (strokes == 0)
        return kNoMatchFigure;
    // total * 10 / strokes >= giveUpAt, in whole numbers.
    const int64_t limit = giveUpAt <= kNoMatchFigure ? int64_t(giveUpAt) * strokes : INT64_MAX;
    // With 20 strokes and giveUpAt 30 the limit is 600, so a total of 60 stops the work, just
    // where the figure 60 * 10 / 20 reaches 30. The default giveUpAt lies above kNoMatchFigure and
    // never stops it.
    const auto givenUp = [&](int64_t total) { return total * 10 >= limit; };
    int64_t total = 0;
    const int32_t lists[2][2] = {{0, templ[5]}, {templ[5], templ[4]}};
    for (const auto& list : lists) {
        double xs[256], ys[256];
        int32_t s[256];
        for (int32_t j = 0; j < list[1]; ++j) {
            int32_t penalty = 0, count = 0;
            const uint8_t* t = tr[list[0] + j];
            const size_t record = size_t(list[0] + j);
            const int32_t from = candidate.first[record];
            s[j] = CompareStrokes(RecordStrokes{t + 4}, RecordStrokeCount(t), candidate.strokes.data() + from,
                                  candidate.first[record + 1] - from, &penalty, &count);
            total += penalty;
            if (givenUp(total))
                return kNoMatchFigure;
            xs[j] = j;
            ys[j] = s[j];
        }
        double slope = 0, intercept = 0;
        // A common offset or a slow drift costs nothing: shifts of 6, 6, 6 leave 0. Shifts of 0,
        // 10, 20 exceed the slope limit and leave 0, 4, 9 after halving and truncation.
        if (FitShiftLine(xs, ys, list[1], &slope, &intercept))
            for (int32_t j = 0; j < list[1]; ++j)
                s[j] = int32_t((s[j] - (slope * j + intercept)) / 2);
        for (int32_t j = 0; j < list[1]; ++j)
            total += std::abs(s[j]);
    }
    if (givenUp(total))
        return kNoMatchFigure;
    const int32_t figure = int32_t(std::min<int64_t>(total * 10 / strokes, kNoMatchFigure));
    *matchClass = figure < low ? 2 : figure < high ? 1 : 0;
    return figure;
}

int32_t CompareStrokeTemplates(const uint8_t* templ, const uint8_t* candidate, int32_t low, int32_t high,
                               int32_t* matchClass, uint8_t*)
{
    *matchClass = 0;
    // Checked before decoding, so a candidate with other list sizes costs no unpacking.
    if (templ[4] != candidate[4] || templ[5] != candidate[5])
        return kNoMatchFigure;
    DecodedStrokeDescriptor decoded;
    DecodeStrokeDescriptor(candidate, decoded);
    return CompareStrokeTemplates(templ, decoded, low, high, matchClass);
}

int32_t MusicBlockConfidence(int32_t matchClass, int32_t figure, int32_t low, int32_t high)
{
    int64_t c = 0;
    // Falls from 90 at low to 80 at high: thresholds 10 and 30 with figure 20 give 85. The good
    // class falls from 100 at figure 0 towards 90 at low. Equal thresholds or a zero low take a
    // fixed value instead of dividing by zero, and class 0 stays at 0.
    if (matchClass == 1)
        c = high == low ? 85 : 90 - (int64_t(figure) - low) * 10 / (int64_t(high) - low);
    else if (matchClass == 2)
        c = low == 0 ? 95 : 100 - int64_t(figure) * 10 / low;
    return int32_t(std::clamp<int64_t>(c, 0, 100));
}

