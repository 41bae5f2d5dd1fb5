// A small seeded rasteriser of pen strokes for the engine's tests: symbol shapes (head loops,
// stems, bar lines, sharps, flats, rings) become stroke masks and stroke records as the pen input
// hands them to the engine. The jitter comes from our own generator, so the same seed draws the
// same strokes everywhere.
#pragma once
#include "engine/EpisodeRegions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace strokes {

// Deterministic on every platform (a 64-bit linear congruential generator).
class Jitter
{
public:
    explicit Jitter(uint64_t seed) : m_state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    // A value in [-spread, spread].
    double Next(double spread)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = double(m_state >> 11) / double(1ULL << 53);
        return (unit * 2 - 1) * spread;
    }

private:
    uint64_t m_state;
};

struct Point
{
    double x, y;  // map coordinates: x the column, y the row counted upwards
};

// One stroke: its pixels in map coordinates, its mask and its record.
struct Stroke
{
    std::vector<std::pair<int32_t, int32_t>> pixels;
    std::vector<uint32_t> mask;
    TStrokeRecord record;
};

// Rasterises a polyline with a round pen of the given radius into a stroke whose record fits a map
// of height mapHeight.
inline Stroke Rasterise(const std::vector<Point>& path, double radius, int32_t mapHeight, int32_t index,
                        int penType = 8)
{
    Stroke s;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& p : path)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    const int32_t left = int32_t(std::floor(x0 - radius)), right = int32_t(std::ceil(x1 + radius));
    const int32_t bottom = int32_t(std::floor(y0 - radius)), top = int32_t(std::ceil(y1 + radius));
    auto near = [&](double px, double py) {
        for (size_t k = 0; k < path.size(); ++k)
        {
            const Point a = path[k], b = path[std::min(k + 1, path.size() - 1)];
            const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
            const double t = len > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len, 0.0, 1.0) : 0;
            const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
            if (ex * ex + ey * ey <= radius * radius) return true;
        }
        return false;
    };
    const int32_t bits = right - left + 1, rows = top - bottom + 1, words = (bits + 31) / 32;
    s.mask.assign(size_t(rows) * size_t(words), 0);
    for (int32_t y = bottom; y <= top; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (near(x, y))
            {
                s.pixels.emplace_back(x, y);
                const int32_t k = top - y, j = x - left;  // mask row k is map row top - k
                s.mask[size_t(k) * size_t(words) + size_t(j / 32)] |= 1u << (j % 32);
            }
    s.record.strokeIndex = index;
    s.record.penType = penType;
    s.record.mask = nullptr;
    s.record.maskWords = int32_t(s.mask.size());
    s.record.rect[0] = mapHeight - 2 - top;
    s.record.rect[1] = left;
    s.record.rect[2] = mapHeight - bottom;
    s.record.rect[3] = right + 1;
    return s;
}

// An elliptic loop round (cx, cy); `open` leaves a gap of that share of the turn.
inline std::vector<Point> Loop(double cx, double cy, double rx, double ry, double tilt, Jitter& j, double open = 0)
{
    std::vector<Point> path;
    const int n = 24;
    const double end = 2 * M_PI * (1 - open);
    for (int k = 0; k <= n; ++k)
    {
        const double t = end * k / n, r = 1 + j.Next(0.06);
        const double ex = rx * r * std::cos(t), ey = ry * r * std::sin(t);
        path.push_back({cx + ex * std::cos(tilt) - ey * std::sin(tilt), cy + ex * std::sin(tilt) + ey * std::cos(tilt)});
    }
    return path;
}

inline std::vector<Point> Line(Point a, Point b, Jitter& j, double wobble = 0.6)
{
    std::vector<Point> path;
    for (int k = 0; k <= 8; ++k)
    {
        const double t = k / 8.0;
        path.push_back({a.x + (b.x - a.x) * t + j.Next(wobble), a.y + (b.y - a.y) * t + j.Next(wobble)});
    }
    return path;
}

// The strokes of one symbol, each a path.
struct Symbol
{
    const char* kind;
    std::vector<std::vector<Point>> paths;
};

// A quarter note: a head loop (scribbled filled) and a stem touching its right side.
inline Symbol QuarterNote(double x, double y, double gap, Jitter& j)
{
    const double rx = gap * 0.6, ry = gap * 0.45;
    Symbol s{"quarter note", {Loop(x, y, rx, ry, 0.35, j), Loop(x, y, rx * 0.5, ry * 0.5, 0.35, j)}};
    s.paths.push_back(Line({x + rx - 0.5, y + 0.5}, {x + rx + j.Next(0.8), y + 3.3 * gap}, j));
    return s;
}

inline Symbol Sharp(double x, double y, double gap, Jitter& j)
{
    const double w = gap * 0.5, h = gap * 1.4;
    return Symbol{"sharp",
                  {Line({x - w * 0.5, y - h}, {x - w * 0.5, y + h}, j), Line({x + w * 0.5, y - h + 2}, {x + w * 0.5, y + h + 2}, j),
                   Line({x - w * 1.3, y - gap * 0.3}, {x + w * 1.3, y + gap * 0.1}, j),
                   Line({x - w * 1.3, y + gap * 0.4}, {x + w * 1.3, y + gap * 0.8}, j)}};
}

// A flat: a stem and a loop drawn against its lower part.
inline Symbol Flat(double x, double y, double gap, Jitter& j)
{
    Symbol s{"flat", {Line({x, y - gap * 0.5}, {x, y + gap * 2}, j)}};
    s.paths.push_back(Loop(x + gap * 0.35, y, gap * 0.4, gap * 0.35, 0.2, j, 0.1));
    return s;
}

// A natural: two uprights, the left reaching up and the right down, joined by two rising bars.
inline Symbol Natural(double x, double y, double gap, Jitter& j)
{
    const double w = gap * 0.3;
    return Symbol{"natural",
                  {Line({x - w, y - gap * 0.6}, {x - w, y + gap * 1.5}, j), Line({x + w, y + gap * 0.7}, {x + w, y - gap * 1.4}, j),
                   Line({x - w, y + gap * 0.45}, {x + w, y + gap * 0.7}, j),
                   Line({x - w, y - gap * 0.6}, {x + w, y - gap * 0.35}, j)}};
}

inline Symbol BarLine(double x, double bottom, double top, Jitter& j)
{
    return Symbol{"bar line", {Line({x, bottom}, {x + j.Next(1), top}, j, 0.3)}};
}

} // namespace strokes
