// A drawing layer that records every device call as a line of text and its numbers, for tests.
#pragma once

#include "render/ScoreDrawingLayer.h"

#include <string>
#include <utility>
#include <vector>

// Stands in for the drawing device in tests by turning its calls into data that can be compared.
// Installing the layer empties a shared list and points the device's function members at lambdas
// that append to it; the test then draws and reads the list in call order. The replacements stay
// in place until the drawing layer is reset, as the recording fixture does on tear-down.
struct RecordedCall {
    RecordedCall() = default;
    RecordedCall(std::string n, std::vector<int> a, std::u16string t = {})
        : name(std::move(n)), args(std::move(a)), text(std::move(t))
    {
    }
    std::string name;
    std::vector<int> args;
    std::u16string text;   // painted texts: the whole text
};

inline std::vector<RecordedCall>& RecordedCalls()
{
    // A static inside an inline function is one object for the whole program, so drawing and
    // checking may sit in different source files.
    static std::vector<RecordedCall> calls;
    return calls;
}

inline void InstallRecordingLayer()
{
    RecordedCalls().clear();
    ScoreDrawingLayer& l = ScoreDrawing();
    l.MoveTo = [](int x, int y) { RecordedCalls().push_back({"MoveTo", {x, y}}); };
    l.LineTo = [](int x, int y, int w, int c, int u) { RecordedCalls().push_back({"LineTo", {x, y, w, c, u}}); };
    l.LineBy = [](int x, int y, int w, int c, int u) { RecordedCalls().push_back({"LineBy", {x, y, w, c, u}}); };
    l.DottedLineBy = [](int x, int y, int w, int c, int u) {
        RecordedCalls().push_back({"DottedLineBy", {x, y, w, c, u}});
    };
    l.RectOutline = [](int x, int y, int w, int h, int t) { RecordedCalls().push_back({"RectOutline", {x, y, w, h, t}}); };
    l.DottedRect = [](int x, int y, int w, int h, int t) { RecordedCalls().push_back({"DottedRect", {x, y, w, h, t}}); };
    l.FilledRect = [](int x, int y, int w, int h) { RecordedCalls().push_back({"FilledRect", {x, y, w, h}}); };
    l.Circle = [](int x, int y, int r, int w) { RecordedCalls().push_back({"Circle", {x, y, r, w}}); };
    l.Disc = [](int x, int y, int r, int q) { RecordedCalls().push_back({"Disc", {x, y, r, q}}); };
    l.CurvedBand = [](int a, int b, int c, int d, int e, int f, int t) {
        RecordedCalls().push_back({"CurvedBand", {a, b, c, d, e, f, t}});
    };
    // Recorded as "Colour", not under the member's name; PaintString likewise becomes "Text".
    l.SetPaletteColour = [](int i) { RecordedCalls().push_back({"Colour", {i}}); };
    l.FilledQuad = [](float a, float b, float c, float d, float e, float f, float g, float h) {
        // The casts cut toward zero, so 12.9 is recorded as 12 and -0.5 as 0.
        RecordedCalls().push_back({"FilledQuad", {int(a), int(b), int(c), int(d), int(e), int(f), int(g), int(h)}});
    };
    l.FilledPolygon = [](const float* xy, int n) {
        // The point count comes first, then x and y in turn: a triangle gives 7 numbers.
        std::vector<int> args{n};
        for (int i = 0; i < 2 * n; ++i) args.push_back(int(xy[i]));
        RecordedCalls().push_back({"FilledPolygon", args});
    };
    // A painted text records its position and its first character.
    l.PaintString = [](int x, int y, const char16_t* t) {
        // Null text is recorded as 0 with an empty string, just as empty text is.
        RecordedCalls().push_back({"Text", {x, y, t ? int(t[0]) : 0}, t ? std::u16string(t) : std::u16string()});
    };
}
