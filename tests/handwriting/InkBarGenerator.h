// Seeded bars of pen ink with their truth, drawn from shape descriptions by the stroke rasteriser:
// solid heads as filled scribbles, open heads as closed loops, stems on the side their direction
// asks, flags at the free end, augmentation dots and ledger lines. Varied bars change size
// (+-15 %), slant (+-8 degrees), pen width (2 to 5 pixels), the stems' overshoot and leave small
// gaps between stem and head; clean bars keep a round pen of 3 pixels and an upright stem.
#pragma once
#include "StrokeRasteriser.h"

#include "reading/task/StaveRecord.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace inkbars {

enum class Kind { Quarter, Half, DottedQuarter, Eighth, Sixteenth, LedgerHeads, Chord2, Chord3, Whole, Beamed8, Beamed16,
                  Accidentals, Ties, Hairpins, Marks, Tuplets };
inline constexpr Kind kKinds[] = {Kind::Quarter,     Kind::Half,   Kind::DottedQuarter, Kind::Eighth,
                                  Kind::Sixteenth,   Kind::LedgerHeads, Kind::Chord2,   Kind::Chord3,
                                  Kind::Whole,       Kind::Beamed8, Kind::Beamed16};
// The bars of the symbol stages: quarters, each with a natural, sharp or flat before its head; two
// pairs of tied quarters; quarters over a crescendo or diminuendo wedge below the staff; quarters
// with a staccato dot or an accent beyond the head; tied pairs with a tuplet digit 3 or 2 outside
// the arc.
inline constexpr Kind kSymbolKinds[] = {Kind::Accidentals, Kind::Ties, Kind::Hairpins, Kind::Marks, Kind::Tuplets};
inline const char* Name(Kind k)
{
    static const char* const names[] = {"quarters",    "halves",           "dotted quarters", "flagged eighths",
                                        "flagged sixteenths", "ledger-line heads", "chords of 2", "chords of 3",
                                        "whole notes", "beamed eighths",   "beamed sixteenths",
                                        "accidentals", "ties", "hairpins", "marks", "tuplets"};
    return names[int(k)];
}

// One note of the bar as the engine should report it (duration codes of the chord record: 7
// whole, 6 half, 5 quarter, 4 eighth, 3 sixteenth). A beamed note's tails are the beam entries of
// its chord: every beam is written on the chord of the first stem it spans, so the group's first
// note has one a beam and the others none.
struct NoteTruth
{
    int32_t x = 0;
    std::vector<int16_t> positions;  // ascending
    int duration = 5, tails = 0, dots = 0;
    int accidental = 0;  // of the head: 1 natural, 2 sharp, 3 flat
    int mark = 0;        // beyond the head: 261 a staccato dot, 1 an accent
    bool stemUp = true;
};

struct Bar
{
    static constexpr int32_t kWidth = 360, kHeight = 220, kGap = 16, kTop = 70;
    std::vector<strokes::Stroke> strokes;
    // The pen paths the strokes were drawn from, with their pen radius (map units), for writing
    // the same bar as ink strokes.
    std::vector<std::vector<strokes::Point>> paths;
    std::vector<double> radii;
    std::vector<NoteTruth> notes;
    int ties = 0;     // arcs from one note to the next
    std::vector<int> digits;  // the tuplet digit over each arc, 3 or 2
    int hairpin = 0;  // 1 a crescendo (opening to the right), 2 a diminuendo
    TStaveRecord stave{};
    void Add(const std::vector<strokes::Point>& path, double radius, int32_t index)
    {
        strokes.push_back(strokes::Rasterise(path, radius, kHeight, index));
        paths.push_back(path);
        radii.push_back(radius);
    }
};

// Map row of a staff position on the bar's stave (position 0 the bottom line, a step half a gap).
inline double PositionY(int32_t p)
{
    return Bar::kHeight - 1 - (Bar::kTop + 4 * Bar::kGap) + p * Bar::kGap / 2.0;
}

// Each kind draws its bars from a number of its own, the one it was first drawn with, so that a
// kind added to the list never reshuffles the bars of another (the floors were measured on them).
inline uint64_t SeedSalt(Kind k)
{
    static const uint64_t salts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 9, 10, 11, 12};
    static_assert(sizeof(salts) / sizeof(salts[0]) == size_t(Kind::Tuplets) + 1);
    return salts[int(k)];
}

// Four eighths (one beam) or sixteenths (two) under one beam, flat on clean bars and slanted by
// up to a third of a stave space a note on varied ones; the stems all on the side the group's
// mean position asks, each running from its head to the beam line.
inline Bar MakeBeamedBar(Kind kind, uint64_t seed, bool varied)
{
    strokes::Jitter j(seed * 7919 + SeedSalt(kind) * 104729 + (varied ? 1 : 0));
    Bar bar;
    bar.stave.left = 0, bar.stave.right = Bar::kWidth, bar.stave.top = Bar::kTop;
    bar.stave.bottom = int16_t(Bar::kTop + 4 * Bar::kGap), bar.stave.thickness = 2;
    const double S = Bar::kGap;
    const int beams = kind == Kind::Beamed16 ? 2 : 1;
    auto pick = [&](int lo, int hi) { return lo + std::max(0, int(std::floor((j.Next(0.5) + 0.5) * (hi - lo + 1) - 1e-9))); };
    std::vector<int16_t> positions;
    double sum = 0;
    for (int n = 0; n < 4; ++n) positions.push_back(int16_t(pick(1, 7))), sum += positions.back();
    const bool stemUp = sum / 4 < 4;
    const double radius = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.5 : 1.5;
    const double scale = varied ? 1 + j.Next(0.1) : 1.0;
    const double rx = 0.6 * S * scale, ry = 0.45 * S * scale;
    const double slope = varied ? j.Next(1.0) * S / 3 / 75 : 0.0;
    std::vector<double> xs;
    for (int n = 0; n < 4; ++n) xs.push_back(60 + 75 * n + j.Next(2.0));
    std::vector<double> stemX;
    for (int n = 0; n < 4; ++n) stemX.push_back(stemUp ? xs[size_t(n)] + rx - 0.5 : xs[size_t(n)] - rx + 0.5);
    // The beam clears every head by 3 stave spaces at least.
    double base = stemUp ? -1e9 : 1e9;
    for (int n = 0; n < 4; ++n)
    {
        const double y = PositionY(positions[size_t(n)]) + (stemUp ? 3.0 * S : -3.0 * S) - slope * (stemX[size_t(n)] - stemX[0]);
        base = stemUp ? std::max(base, y) : std::min(base, y);
    }
    auto beamY = [&](double x, int level) { return base + slope * (x - stemX[0]) + (stemUp ? -1 : 1) * level * 0.75 * S; };
    std::vector<std::vector<strokes::Point>> paths;
    int index = 0;
    for (int n = 0; n < 4; ++n)
    {
        NoteTruth t;
        t.x = 60 + 75 * n;
        t.positions = {positions[size_t(n)]};
        t.stemUp = stemUp;
        t.duration = beams == 1 ? 4 : 3;
        t.tails = n == 0 ? beams : 0;
        const double cy = PositionY(positions[size_t(n)]), cx = xs[size_t(n)];
        paths.push_back(strokes::Loop(cx, cy, rx, ry, 0.35, j));
        paths.push_back(strokes::Loop(cx, cy, rx * 0.62, ry * 0.62, 0.35, j));
        paths.push_back(strokes::Loop(cx, cy, rx * 0.28, ry * 0.28, 0.35, j));
        paths.push_back(strokes::Line({stemX[size_t(n)], cy}, {stemX[size_t(n)], beamY(stemX[size_t(n)], 0)}, j, 0.4));
        bar.notes.push_back(t);
    }
    for (const auto& path : paths) bar.Add(path, radius, index++);
    // A beam is one broad stroke, about a third of a stave space thick.
    for (int level = 0; level < beams; ++level)
        bar.Add(strokes::Line({stemX[0], beamY(stemX[0], level)}, {stemX[3], beamY(stemX[3], level)}, j, 0.2),
                std::max(radius, 0.17 * S), index++);
    return bar;
}

inline Bar MakeBar(Kind kind, uint64_t seed, bool varied)
{
    if (kind == Kind::Beamed8 || kind == Kind::Beamed16) return MakeBeamedBar(kind, seed, varied);
    strokes::Jitter j(seed * 7919 + SeedSalt(kind) * 104729 + (varied ? 1 : 0));
    Bar bar;
    bar.stave.left = 0, bar.stave.right = Bar::kWidth, bar.stave.top = Bar::kTop;
    bar.stave.bottom = int16_t(Bar::kTop + 4 * Bar::kGap), bar.stave.thickness = 2;
    const double S = Bar::kGap;
    int index = 0;
    auto pick = [&](int lo, int hi) { return lo + std::max(0, int(std::floor((j.Next(0.5) + 0.5) * (hi - lo + 1) - 1e-9))); };
    for (int n = 0; n < 4; ++n)
    {
        const double scale = varied ? 1 + j.Next(0.15) : 1.0;
        const double slant = varied ? j.Next(8.0) * M_PI / 180 : 0.0;
        const double radius = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.5 : 1.5;
        const double overshoot = varied ? (j.Next(0.5) + 0.5) * 0.3 * S : 0.0;
        const double gap = varied && j.Next(1) > 0.6 ? 1.0 + j.Next(0.5) : 0.0;
        NoteTruth t;
        t.x = 60 + 75 * n;
        int16_t p = int16_t(pick(0, 8));
        if (kind == Kind::LedgerHeads)
        {
            static const int16_t ledger[] = {-2, -3, -4, 10, 11, 12};
            p = ledger[pick(0, 5)];
        }
        if (kind == Kind::Accidentals) p = int16_t(pick(1, 7)), t.accidental = pick(1, 3);
        // The second note of a tied pair repeats the first one's position.
        if ((kind == Kind::Ties || kind == Kind::Tuplets) && n % 2 == 1) p = bar.notes.back().positions.front();
        t.positions = {p};
        if (kind == Kind::Chord2 || kind == Kind::Chord3)
        {
            p = int16_t(pick(0, kind == Kind::Chord2 ? 6 : 4));
            t.positions = {p, int16_t(p + 2)};
            if (kind == Kind::Chord3) t.positions.push_back(int16_t(p + 4));
        }
        const int16_t low = t.positions.front(), high = t.positions.back();
        t.stemUp = (low + high) / 2.0 < 4;
        const bool whole = kind == Kind::Whole, open = kind == Kind::Half || whole;
        t.duration = whole ? 7 : open ? 6 : kind == Kind::Eighth ? 4 : kind == Kind::Sixteenth ? 3 : 5;
        t.tails = kind == Kind::Eighth ? 1 : kind == Kind::Sixteenth ? 2 : 0;
        t.dots = kind == Kind::DottedQuarter ? 1 : 0;
        const double rx = (whole ? 0.75 : 0.6) * S * scale, ry = (whole ? 0.5 : 0.45) * S * scale, cx = t.x + j.Next(2.0);
        std::vector<std::vector<strokes::Point>> paths;
        for (int16_t q : t.positions)
        {
            const double cy = PositionY(q);
            paths.push_back(strokes::Loop(cx, cy, rx, ry, 0.35 + slant, j));
            if (!open)
            {
                paths.push_back(strokes::Loop(cx, cy, rx * 0.62, ry * 0.62, 0.35 + slant, j));
                paths.push_back(strokes::Loop(cx, cy, rx * 0.28, ry * 0.28, 0.35 + slant, j));
            }
        }
        // Ledger lines at the even positions between the staff and the outermost head.
        for (int16_t q = -2; q >= low; q = int16_t(q - 2))
            paths.push_back(strokes::Line({cx - rx - 0.35 * S, PositionY(q)}, {cx + rx + 0.35 * S, PositionY(q)}, j, 0.3));
        for (int16_t q = 10; q <= high; q = int16_t(q + 2))
            paths.push_back(strokes::Line({cx - rx - 0.35 * S, PositionY(q)}, {cx + rx + 0.35 * S, PositionY(q)}, j, 0.3));
        const double length = 3.3 * S + overshoot;
        const double sx = t.stemUp ? cx + rx - 0.5 + gap : cx - rx + 0.5 - gap;
        const double y0 = t.stemUp ? PositionY(low) : PositionY(high);
        const double y1 = t.stemUp ? PositionY(high) + length : PositionY(low) - length;
        const double lean = std::tan(slant) * (y1 - y0);
        if (!whole) paths.push_back(strokes::Line({sx, y0}, {sx + lean, y1}, j, 0.4));
        for (int f = 0; f < t.tails; ++f)
        {
            const double fy = y1 + (t.stemUp ? -1 : 1) * f * 0.7 * S, dir = t.stemUp ? -1 : 1;
            paths.push_back({{sx + lean, fy}, {sx + lean + 0.5 * S, fy + dir * 0.5 * S},
                             {sx + lean + 0.85 * S, fy + dir * 1.1 * S}, {sx + lean + 0.7 * S, fy + dir * 1.6 * S}});
        }
        if (t.dots)
        {
            const double dy = PositionY(high) + (high % 2 == 0 ? S / 2 : 0);
            const double dx = cx + rx + 0.7 * S + (t.stemUp ? 0.3 * S : 0);
            paths.push_back(strokes::Loop(dx, dy, 0.14 * S, 0.14 * S, 0, j));
        }
        if (t.accidental)
        {
            // Left of the head, with about half a gap between them.
            const double ay = PositionY(p), ax = cx - rx - 0.5 * S;
            const strokes::Symbol sign = t.accidental == 1 ? strokes::Natural(ax - 0.3 * S, ay, S, j)
                                         : t.accidental == 2 ? strokes::Sharp(ax - 0.65 * S, ay, S, j)
                                                             : strokes::Flat(ax - 0.75 * S, ay, S, j);
            for (const auto& path : sign.paths) paths.push_back(path);
        }
        if (kind == Kind::Marks)
        {
            // Beyond the head on the side away from the stem, clear of it by half a gap.
            t.mark = pick(0, 1) ? 261 : 1;
            const double dir = t.stemUp ? -1 : 1, y = PositionY(p) + dir * (ry + 0.9 * S);
            if (t.mark == 261)
                paths.push_back(strokes::Loop(cx, y, 0.04 * S, 0.04 * S, 0, j));  // a tap of the pen
            else
                paths.push_back({{cx - 0.55 * S, y + 0.3 * S}, {cx + 0.55 * S, y}, {cx - 0.55 * S, y - 0.3 * S}});
        }
        if ((kind == Kind::Ties || kind == Kind::Tuplets) && n % 2 == 1)
        {
            // Under the heads of stems up, over them otherwise, from one head to the other.
            const double x0 = bar.notes.back().x + rx + 0.2 * S, x1 = cx - rx - 0.2 * S, y = PositionY(p);
            const double side = t.stemUp ? -1 : 1, depth = (0.55 + (varied ? j.Next(0.1) : 0)) * S;
            std::vector<strokes::Point> arc;
            for (int k = 0; k <= 16; ++k)
            {
                const double u = k / 16.0;
                arc.push_back({x0 + (x1 - x0) * u, y + side * (0.6 * S + depth * 4 * u * (1 - u))});
            }
            paths.push_back(arc);
            ++bar.ties;
            if (kind == Kind::Tuplets)
            {
                // A squared digit half a gap outside the arc's middle.
                const int digit = pick(0, 1) ? 3 : 2;
                const double w = 0.7 * S, h = 1.0 * S, mx = (x0 + x1) / 2;
                const double my = y + side * (0.6 * S + depth + 0.5 * S + h / 2), top = my + h / 2, bottom = my - h / 2;
                if (digit == 3)
                    paths.push_back({{mx - w / 2, top}, {mx + w / 2, top}, {mx + w / 2, my}, {mx - w / 4, my}, {mx + w / 2, my},
                                     {mx + w / 2, bottom}, {mx - w / 2, bottom}});
                else
                    paths.push_back({{mx - w / 2, top}, {mx + w / 2, top}, {mx + w / 2, my}, {mx - w / 2, bottom}, {mx + w / 2, bottom}});
                bar.digits.push_back(digit);
            }
        }
        for (const auto& path : paths) bar.Add(path, radius, index++);
        bar.notes.push_back(t);
    }
    if (kind == Kind::Hairpins)
    {
        // Two strokes from the point, a little apart there, to the open end: two gaps under the
        // bottom line.
        bar.hairpin = 1 + int(seed % 2);
        const double S = Bar::kGap, y = PositionY(0) - 2.6 * S, half = 0.7 * S, apart = 0.2 * S;
        const double x0 = 50 + j.Next(4.0), x1 = 280 + j.Next(4.0);
        const double point = bar.hairpin == 1 ? x0 : x1, open = bar.hairpin == 1 ? x1 : x0;
        const double pen = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.5 : 1.5;
        for (double side : {1.0, -1.0})
            bar.Add(strokes::Line({point, y + side * apart}, {open, y + side * half}, j, 0.4), pen, index++);
    }
    return bar;
}

}  // namespace inkbars
