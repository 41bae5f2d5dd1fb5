// The staff-walk fixture of the renderer's item tests: one staff drawn through the recording
// layer, with the glyphs, lines and boxes it drew.
#pragma once

#include "RenderTestState.h"
#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace {

constexpr int Top = 100;

class WalkFixture : public render_test::RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        OutputZoom = 2;   // above 1.5: dots are the font's character
    }
    // Draws one staff holding the given items (after its staff record at x 40, y Top); with
    // placements, a read page whose placement table gives each item, in order, its left, right, top
    // and bottom.
    void Walk(StreamBuilder items, const std::vector<std::array<int, 4>>& placements = {})
    {
        StreamBuilder b;
        b.StaffRecord(40, Top);
        b.bytes.insert(b.bytes.end(), items.bytes.begin(), items.bytes.end());
        b.SystemBreak();
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, b});
        if (!placements.empty()) {
            // The staff record's entry lies left of the page, as the page reader writes it.
            page->page.rectangles[0][0] = -100, page->page.rectangles[0][1] = -99;
            for (std::size_t i = 0; i < placements.size(); ++i)
                std::copy(placements[i].begin(), placements[i].end(), page->page.rectangles[i + 1]);
            page->page.rectangleCount = static_cast<std::int16_t>(placements.size() + 1);
        }
        StaffWalkCall call = options;
        call.page = &page->page;
        call.nameCount = &names;
        call.namesChanged = &changed;
        RecordedCalls().clear();
        DrawScoreStaves(call);
    }
    // Glyphs drawn, as (page x, page-down y, code).
    struct Glyph {
        double x, y;
        int code;
    };
    static std::vector<Glyph> Glyphs()
    {
        std::vector<Glyph> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text") out.push_back({c.args[0] / 2.0, c.args[1] / 2.0, c.args[2]});
        return out;
    }
    // The palette colour each glyph was drawn in, in drawing order.
    static std::vector<int> GlyphColours()
    {
        std::vector<int> out;
        int colour = -1;
        for (const RecordedCall& c : RecordedCalls()) {
            if (c.name == "Colour") colour = c.args[0];
            else if (c.name == "Text") out.push_back(colour);
        }
        return out;
    }
    static std::vector<Glyph> GlyphsOf(int code)
    {
        std::vector<Glyph> all = Glyphs(), out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Glyph& g) { return g.code == code; });
        return out;
    }
    // Horizontal lines (ledger lines) as page-down y values.
    static std::vector<double> LedgerYs()
    {
        std::vector<double> out;
        const auto& calls = RecordedCalls();
        for (std::size_t i = 1; i < calls.size(); ++i)
            if (calls[i].name == "LineBy" && calls[i].args[1] == 0 && calls[i - 1].name == "MoveTo")
                out.push_back(-calls[i - 1].args[1] / 2.0);
        return out;
    }
    static int Count(const char* name)
    {
        return int(std::count_if(RecordedCalls().begin(), RecordedCalls().end(),
                                 [&](const RecordedCall& c) { return c.name == name; }));
    }
    static double Y(int p) { return Top + (5 + 15 - p) * 3.0; }
    // The walk's arguments; by default a final pass, so no staff lines or bar lines are recorded.
    StaffWalkCall options = [] {
        StaffWalkCall c;
        c.finalPass = true;
        return c;
    }();
    std::unique_ptr<TestPage> page;
    std::int32_t names = 0;
    bool changed = false;
};

NoteSpec Note(std::vector<int> p, int d = 5, bool down = false)
{
    NoteSpec n;
    n.positions = std::move(p);
    n.duration = d;
    n.down = down;
    return n;
}


} // namespace
