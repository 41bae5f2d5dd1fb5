// The pen strokes readink reads: a page of staves (or a blank page) with points in drawing order,
// grouped bar by bar or as one list of strokes, read from JSON and checked before anything is
// made of them.
#pragma once

#include <string>
#include <vector>

namespace readink {

struct InkPointIn {
    double x = 0, y = 0, t = 0;   // pixels (row units on a blank page), milliseconds
};
using StrokeIn = std::vector<InkPointIn>;

struct StaffIn {
    double lines[5] = {};   // the five line heights, top first
    double left = 0, right = 0;
    bool joined = false;    // the staff and the one below it are one two-staff part
};

struct InkPage {
    double width = 0, height = 0, dpi = 300;
    std::vector<StaffIn> staves;            // none for a blank page
    bool grouped = false;                   // bar by bar ("bars") or not ("strokes")
    std::vector<std::vector<StrokeIn>> bars;  // grouped: a list of strokes per bar
    std::vector<StrokeIn> strokes;          // not grouped
};

// Reads and checks the page; false with the reason when the text is not such a page (cut, not
// JSON, a field missing or of the wrong kind, a point off the page, time running back).
bool ParseInkPage(const std::string& text, InkPage& page, std::string& why);

}  // namespace readink
