// Bars of the seeded ink generator as readink's stroke files: side by side on a page of one staff
// or on a blank page, bar by bar or as one list with bar lines drawn between them.
#pragma once
#include "InkBarGenerator.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace inkbars {

// The ink row's staff gap in its units (a staff of 150) and where its top line lies.
inline constexpr double kFileRowGap = 37.5, kFileRowTop = 225;
inline constexpr double kPenRadius = 1.5;   // the window's pen, in the generator's pixels

struct Form {
    const char* name;
    bool grouped, staves;
};

// A generated bar's paths as the pen would draw them: a broad stroke (a beam) becomes a zigzag of
// the window's pen over its width, as a hand fills one in.
inline std::vector<std::vector<strokes::Point>> PenPaths(const Bar& bar)
{
    std::vector<std::vector<strokes::Point>> out;
    for (size_t i = 0; i < bar.paths.size(); ++i) {
        const double spread = bar.radii[i] - kPenRadius;
        if (spread <= 0.5) {
            out.push_back(bar.paths[i]);
            continue;
        }
        std::vector<strokes::Point> fill;
        const auto& p = bar.paths[i];
        for (int pass = 0; pass < 3; ++pass) {
            const double dy = (1 - pass) * spread;
            for (size_t k = 0; k < p.size(); ++k) {
                const strokes::Point& q = pass % 2 ? p[p.size() - 1 - k] : p[k];
                fill.push_back({q.x, q.y + dy});
            }
        }
        out.push_back(fill);
    }
    return out;
}

// The bars side by side as one stroke file: on a page of one staff (generator pixels) or on a blank
// page (row units at 300 per inch); grouped bar by bar, or as one list with a bar line drawn
// between bars.
inline std::string StrokeFile(const std::vector<Bar>& bars, const Form& form)
{
    const double scale = form.staves ? 1.0 : kFileRowGap / Bar::kGap;
    auto X = [&](size_t bar, double x) { return (double(bar) * Bar::kWidth + x) * scale; };
    auto Y = [&](double y) {
        const double row = Bar::kHeight - 1 - y;   // generator rows from its top
        return form.staves ? row : kFileRowTop + (row - Bar::kTop) * scale;
    };
    std::ostringstream s;
    s.precision(6);
    s << std::fixed;
    const double width = X(bars.size(), 0), height = form.staves ? Bar::kHeight : kFileRowTop + Bar::kHeight * scale;
    s << "{\"width\": " << width << ", \"height\": " << height << ", \"dpi\": 300";
    if (form.staves) {
        s << ", \"staves\": [{\"lines\": [";
        for (int k = 0; k < 5; ++k) s << (k ? ", " : "") << Bar::kTop + k * Bar::kGap;
        s << "], \"left\": 0, \"right\": " << width << "}]";
    }
    s << (form.grouped ? ", \"bars\": [" : ", \"strokes\": [");
    int t = 0;
    bool firstStroke = true;
    auto stroke = [&](const std::vector<std::pair<double, double>>& points) {
        s << (firstStroke ? "" : ", ") << "[";
        firstStroke = false;
        for (size_t k = 0; k < points.size(); ++k)
            s << (k ? ", " : "") << "[" << points[k].first << ", " << points[k].second << ", " << (t += 8) << "]";
        s << "]";
    };
    for (size_t b = 0; b < bars.size(); ++b) {
        if (form.grouped) {
            s << (b ? ", [" : "[");
            firstStroke = true;
        } else if (b > 0) {
            const double x = X(b, 0), top = Y(Bar::kHeight - 1 - Bar::kTop), bottom = Y(Bar::kHeight - 1 - Bar::kTop - 4 * Bar::kGap);
            stroke({{x, top}, {x, (top + bottom) / 2}, {x, bottom}});
        }
        for (const auto& path : PenPaths(bars[b])) {
            std::vector<std::pair<double, double>> points;
            for (const strokes::Point& p : path) points.emplace_back(X(b, p.x), Y(p.y));
            stroke(points);
        }
        if (form.grouped) s << "]";
    }
    s << "]}";
    return s.str();
}

}  // namespace inkbars
