// Seeded bars of pen ink with their truth, drawn from shape descriptions by the stroke rasteriser:
// solid heads as filled scribbles, open heads as closed loops (a breve's with two upright bars each
// side), stems on the side their direction asks, flags at the free end, augmentation dots and
// ledger lines. Varied bars change size (+-15 %), slant (+-8 degrees), pen width (2 to 5 pixels),
// the stems' overshoot and leave small gaps between stem and head; clean bars keep a round pen of 3
// pixels and an upright stem.
#pragma once
#include "StrokeRasteriser.h"

#include "reading/task/StaveRecord.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace inkbars {

enum class Kind { Quarter, Half, DottedQuarter, Eighth, Sixteenth, LedgerHeads, Chord2, Chord3, Whole, Beamed8, Beamed16,
                  Accidentals, Ties, Hairpins, Marks, Tuplets, QuarterRests, TailedRests, BlockRests, BarLines,
                  TwoVoices, Breve };
inline constexpr Kind kKinds[] = {Kind::Quarter,     Kind::Half,   Kind::DottedQuarter, Kind::Eighth,
                                  Kind::Sixteenth,   Kind::LedgerHeads, Kind::Chord2,   Kind::Chord3,
                                  Kind::Whole,       Kind::Beamed8, Kind::Beamed16};
// The bars of the symbol stages: quarters, each with a natural, sharp or flat before its head; two
// pairs of tied quarters; quarters over a crescendo or diminuendo wedge below the staff; quarters
// with a staccato dot or an accent beyond the head; tied pairs with a tuplet digit 3 or 2 outside
// the arc.
inline constexpr Kind kSymbolKinds[] = {Kind::Accidentals, Kind::Ties, Kind::Hairpins, Kind::Marks, Kind::Tuplets};
// The bars of the rest, bar-line and linked-stem stages: quarter rests drawn as a zigzag shape or as
// a stroke with a flat hook; rests of an eighth to a sixty-fourth, a slanted stroke with one to four
// hooks on its left; whole and half rests as short thick bars; bar lines over one to three staves,
// single and double; two-voice chords, each head drawn with a stem up on its right and a stem down
// on its left.
inline constexpr Kind kRestAndBarKinds[] = {Kind::QuarterRests, Kind::TailedRests, Kind::BlockRests, Kind::BarLines,
                                            Kind::TwoVoices};
// Breves (a whole-note head between two upright bars a side) are read on their own, apart from
// every list above.
inline const char* Name(Kind k)
{
    static const char* const names[] = {"quarters",    "halves",           "dotted quarters", "flagged eighths",
                                        "flagged sixteenths", "ledger-line heads", "chords of 2", "chords of 3",
                                        "whole notes", "beamed eighths",   "beamed sixteenths",
                                        "accidentals", "ties", "hairpins", "marks", "tuplets",
                                        "quarter rests", "tailed rests", "block rests", "bar lines", "two voices",
                                        "breves"};
    return names[int(k)];
}

// One note of the bar as the engine should report it (duration codes of the chord record: 8
// breve, 7 whole, 6 half, 5 quarter, 4 eighth, 3 sixteenth). A beamed note's tails are the beam
// entries of its chord: every beam is written on the chord of the first stem it spans, so the
// group's first note has one a beam and the others none.
struct NoteTruth
{
    int32_t x = 0;
    std::vector<int16_t> positions;  // ascending
    int duration = 5, tails = 0, dots = 0;
    int accidental = 0;  // of the head: 1 natural, 2 sharp, 3 flat
    int mark = 0;        // beyond the head: 261 a staccato dot, 1 an accent
    bool stemUp = true;
};

// One rest as the engine should report it: the duration code of the rest construct (128 whole, 64
// half, 32 quarter, 16 eighth ... 2 sixty-fourth) and its dots.
struct RestTruth
{
    int32_t x = 0;
    int duration = 32, dots = 0;
    int form = 0;  // quarter rests: 0 the zigzag shape, 1 the hooked stroke
};

// One bar line: one record a staff it spans, double ones marked.
struct BarlineTruth
{
    int32_t x = 0;
    bool isDouble = false;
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
    std::vector<RestTruth> rests;
    std::vector<BarlineTruth> barlines;
    // Bars over more than one stave (bar lines): the staves top first, and the bar's height.
    std::vector<TStaveRecord> staves;
    int32_t height = kHeight;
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
    static const uint64_t salts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    static_assert(sizeof(salts) / sizeof(salts[0]) == size_t(Kind::Breve) + 1);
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

// A common frame: the bar's stave and the pen of one symbol (clean: a round pen of 3 pixels).
inline Bar StaveBar()
{
    Bar bar;
    bar.stave.left = 0, bar.stave.right = Bar::kWidth, bar.stave.top = Bar::kTop;
    bar.stave.bottom = int16_t(Bar::kTop + 4 * Bar::kGap), bar.stave.thickness = 2;
    return bar;
}

inline int PickIn(strokes::Jitter& j, int lo, int hi)
{
    return lo + std::max(0, int(std::floor((j.Next(0.5) + 0.5) * (hi - lo + 1) - 1e-9)));
}

// A tailed rest of the given hooks centred at x = cx: a stroke rising to the right at the angle
// (degrees from the flat), and a hook a space from the top down, each from the stroke to a blob on
// its left. Answers the stroke's right end.
inline double TailedRestPaths(double cx, int hooks, double scale, double angleDegrees, strokes::Jitter& j,
                              std::vector<std::vector<strokes::Point>>& paths)
{
    const double S = Bar::kGap;
    const double rise = (2.35 + 0.7 * (hooks - 1)) * S * scale, angle = angleDegrees * M_PI / 180;
    const double run = rise / std::tan(angle);
    const double topY = PositionY(hooks >= 3 ? 8 : 7), bottomY = topY - rise;
    const strokes::Point low{cx - run / 2, bottomY}, high{cx + run / 2, topY};
    paths.push_back(strokes::Line(low, high, j, 0.3));
    for (int k = 0; k < hooks; ++k)
    {
        const double y = topY - k * 0.75 * S, x = low.x + (y - bottomY) / std::tan(angle);
        const double bx = x - 0.95 * S * scale, by = y - 0.15 * S;
        paths.push_back({{x, y}, {x - 0.35 * S, y - 0.2 * S}, {bx + 0.2 * S, by - 0.05 * S}, {bx, by}});
        paths.push_back(strokes::Loop(bx, by, 0.18 * S, 0.18 * S, 0, j));
    }
    return high.x;
}

// Four rests a bar. Quarter rests alternate their two forms; tailed rests take one to four hooks,
// so that every bar holds an eighth to a sixty-fourth; block rests alternate whole (hanging from
// the fourth line) and half (sitting on the middle line). The third rest of a bar may carry a dot.
inline Bar MakeRestBar(Kind kind, uint64_t seed, bool varied)
{
    strokes::Jitter j(seed * 7919 + SeedSalt(kind) * 104729 + (varied ? 1 : 0));
    Bar bar = StaveBar();
    const double S = Bar::kGap;
    int index = 0;
    for (int n = 0; n < 4; ++n)
    {
        const double scale = varied ? 1 + j.Next(0.15) : 1.0;
        const double slant = varied ? j.Next(8.0) * M_PI / 180 : 0.0;
        const double radius = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.5 : 1.5;
        RestTruth t;
        t.x = 60 + 75 * n;
        const double cx = t.x + j.Next(2.0);
        std::vector<std::vector<strokes::Point>> paths;
        double pen = radius, right = cx, dotY = PositionY(5);
        // Leans a point about (cx, cy) by the bar's slant.
        auto lean = [&](double x, double y, double cy) { return strokes::Point{x + std::tan(slant) * (y - cy), y}; };
        if (kind == Kind::BlockRests)
        {
            const bool whole = (n + int(seed)) % 2 == 0;
            t.duration = whole ? 128 : 64;
            // One broad stroke half a stave space thick, 1.2 spaces long.
            pen = std::max(radius, 0.25 * S);
            const double w = 1.2 * S * scale, y = whole ? PositionY(6) - 0.25 * S : PositionY(4) + 0.25 * S;
            paths.push_back(strokes::Line({cx - w / 2 + pen, y}, {cx + w / 2 - pen, y}, j, 0.2));
            right = cx + w / 2, dotY = whole ? PositionY(5) : PositionY(5);
        }
        else if (kind == Kind::QuarterRests)
        {
            t.duration = 32;
            t.form = (n + int(seed)) % 2;
            const double cy = PositionY(4), h = 3.0 * S * scale, w = 1.0 * S * scale;
            if (t.form == 0)
            {
                // The zigzag: down to the right, back to the left, down to the right again, then a
                // hook curling to the left at the foot.
                const double top = cy + h / 2, x0 = cx - w / 2;
                std::vector<strokes::Point> zig = {lean(x0 + 0.1 * w, top, cy), lean(x0 + w, top - 0.3 * h, cy),
                                                   lean(x0 + 0.15 * w, top - 0.55 * h, cy), lean(x0 + w, top - 0.8 * h, cy),
                                                   lean(x0 + 0.2 * w, top - 0.85 * h, cy), lean(x0 + 0.1 * w, top - 0.97 * h, cy),
                                                   lean(x0 + 0.45 * w, top - h, cy)};
                for (auto& p : zig) p.x += j.Next(0.6), p.y += j.Next(0.6);
                paths.push_back(zig);
            }
            else
            {
                // A steep stroke with a short flat hook from its upper end to the right.
                const double bottom = cy - h / 2, top = cy + h / 2;
                const strokes::Point a = lean(cx - 0.1 * w, bottom, cy), b = lean(cx - 0.1 * w, top, cy);
                std::vector<strokes::Point> path = strokes::Line(a, b, j, 0.3);
                path.push_back({b.x + 0.45 * S, b.y + j.Next(0.5)});
                path.push_back({b.x + 0.9 * S * scale, b.y + j.Next(0.5)});
                paths.push_back(path);
            }
            right = cx + w / 2;
        }
        else
        {
            const int hooks = 1 + (n + int(seed)) % 4;
            t.duration = 32 >> hooks;
            const double angle = 66.0 + (varied ? j.Next(6.0) : 0);
            right = TailedRestPaths(cx, hooks, scale, angle, j, paths);
            dotY = PositionY(5);
        }
        if (n == 2 && PickIn(j, 0, 1))
        {
            t.dots = 1;
            paths.push_back(strokes::Loop(right + 0.6 * S, dotY, 0.14 * S, 0.14 * S, 0, j));
        }
        for (size_t k = 0; k < paths.size(); ++k)
            bar.Add(paths[k], k == 0 ? pen : radius, index++);
        bar.rests.push_back(t);
    }
    return bar;
}

// One to three staves (the seed's turn) with two bar lines over all of them, each single or double
// (two lines half a space apart).
inline Bar MakeBarlineBar(uint64_t seed, bool varied)
{
    strokes::Jitter j(seed * 7919 + SeedSalt(Kind::BarLines) * 104729 + (varied ? 1 : 0));
    Bar bar;
    const int staves = 1 + int(seed % 3);
    const int16_t gap = int16_t(Bar::kGap), between = int16_t(3 * Bar::kGap);
    bar.height = Bar::kHeight - 4 * gap + staves * 4 * gap + (staves - 1) * between;
    for (int s = 0; s < staves; ++s)
    {
        TStaveRecord r{};
        r.left = 0, r.right = Bar::kWidth, r.thickness = 2;
        r.top = int16_t(Bar::kTop + s * (4 * gap + between)), r.bottom = int16_t(r.top + 4 * gap);
        r.system = 0, r.systemIndex = int16_t(s);
        bar.staves.push_back(r);
    }
    bar.stave = bar.staves.front();
    const double radius = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.0 : 1.5;
    // Map rows: the top line of the first stave and the bottom line of the last.
    const double top = bar.height - 1 - Bar::kTop, bottom = bar.height - 1 - bar.staves.back().bottom;
    int index = 0;
    for (int n = 0; n < 2; ++n)
    {
        BarlineTruth t;
        t.x = n == 0 ? 150 : 300;
        t.isDouble = PickIn(j, 0, 1) == 1;
        const double x = t.x + j.Next(3.0), overshoot = varied ? j.Next(0.3 * Bar::kGap) : 0;
        const double lean = varied ? j.Next(2.0) : 0;
        bar.strokes.push_back(strokes::Rasterise(strokes::Line({x, bottom - overshoot}, {x + lean, top + overshoot}, j, 0.3),
                                                 radius, bar.height, index++));
        if (t.isDouble)
            bar.strokes.push_back(strokes::Rasterise(
                strokes::Line({x + 0.5 * Bar::kGap, bottom - overshoot}, {x + 0.5 * Bar::kGap + lean, top + overshoot}, j, 0.3),
                radius, bar.height, index++));
        bar.barlines.push_back(t);
    }
    return bar;
}

// Four two-voice chords, each head drawn with a stem up on the heads' right and a stem down on
// their left: one head that both voices share; two heads a third apart that both stems pass (a
// chord in each voice); or two heads a third apart, the stem up from the upper head and the stem
// down from the lower one (each voice its own head). Each voice is a note of the truth, the
// stem-up one first.
inline Bar MakeTwoVoiceBar(uint64_t seed, bool varied)
{
    strokes::Jitter j(seed * 7919 + SeedSalt(Kind::TwoVoices) * 104729 + (varied ? 1 : 0));
    Bar bar = StaveBar();
    const double S = Bar::kGap;
    int index = 0;
    for (int n = 0; n < 4; ++n)
    {
        const double scale = varied ? 1 + j.Next(0.15) : 1.0;
        const double radius = varied ? 1.0 + (j.Next(0.5) + 0.5) * 1.5 : 1.5;
        const double rx = 0.6 * S * scale, ry = 0.45 * S * scale;
        const int16_t low = int16_t(PickIn(j, 1, 5));
        const int form = PickIn(j, 0, 2);
        const int16_t high = form == 0 ? low : int16_t(low + 2);
        const int32_t x = 60 + 75 * n;
        const double cx = x + j.Next(2.0);
        std::vector<std::vector<strokes::Point>> paths;
        for (int16_t q = low; q <= high; q = int16_t(q + 2))
        {
            const double cy = PositionY(q);
            paths.push_back(strokes::Loop(cx, cy, rx, ry, 0.35, j));
            paths.push_back(strokes::Loop(cx, cy, rx * 0.62, ry * 0.62, 0.35, j));
            paths.push_back(strokes::Loop(cx, cy, rx * 0.28, ry * 0.28, 0.35, j));
        }
        const double length = 3.3 * S;
        const double upFrom = form == 2 ? PositionY(high) : PositionY(low), downFrom = form == 2 ? PositionY(low) : PositionY(high);
        paths.push_back(strokes::Line({cx + rx - 0.5, upFrom}, {cx + rx - 0.5, PositionY(high) + length}, j, 0.4));
        paths.push_back(strokes::Line({cx - rx + 0.5, downFrom}, {cx - rx + 0.5, PositionY(low) - length}, j, 0.4));
        for (const auto& path : paths) bar.Add(path, radius, index++);
        NoteTruth up, down;
        up.x = down.x = x;
        up.positions = form == 2 ? std::vector<int16_t>{high} : form == 1 ? std::vector<int16_t>{low, high} : std::vector<int16_t>{low};
        down.positions = form == 2 ? std::vector<int16_t>{low} : up.positions;
        up.stemUp = true, down.stemUp = false;
        bar.notes.push_back(up);
        bar.notes.push_back(down);
    }
    return bar;
}


inline Bar MakeBar(Kind kind, uint64_t seed, bool varied)
{
    if (kind == Kind::Beamed8 || kind == Kind::Beamed16) return MakeBeamedBar(kind, seed, varied);
    if (kind == Kind::QuarterRests || kind == Kind::TailedRests || kind == Kind::BlockRests) return MakeRestBar(kind, seed, varied);
    if (kind == Kind::BarLines) return MakeBarlineBar(seed, varied);
    if (kind == Kind::TwoVoices) return MakeTwoVoiceBar(seed, varied);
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
        const bool breve = kind == Kind::Breve, whole = kind == Kind::Whole || breve, open = kind == Kind::Half || whole;
        t.duration = breve ? 8 : whole ? 7 : open ? 6 : kind == Kind::Eighth ? 4 : kind == Kind::Sixteenth ? 3 : 5;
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
        if (breve)
        {
            // Two upright bars each side of the head, as a breve is written by hand: the inner
            // ones against the head, a little taller than it; varied bars lean with the head.
            const double cy = PositionY(p), half = 0.75 * S * scale;
            for (double side : {-1.0, 1.0})
                for (double out : {0.15, 0.5})
                {
                    const double bx = cx + side * (rx + out * S * scale), lean = std::tan(slant) * half;
                    paths.push_back(strokes::Line({bx - lean, cy - half}, {bx + lean, cy + half}, j, 0.3));
                }
        }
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
