// A labelled picture drawn from a predicate over map coordinates (y counted upwards), and a table
// of one level staff, for the line and region probe tests.
#pragma once
#include "EngineFixture.h"

#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <functional>
#include <string>

// A labelled picture of w x h pixels whose ink is given in map coordinates (y counted upwards).
struct InkPicture
{
    std::vector<std::string> lines;
    std::unique_ptr<LabelledPicture> pic;

    InkPicture(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& ink, int32_t stave = 8)
    {
        for (int32_t r = 0; r < h; ++r)
        {
            std::string line(size_t(w), '.');
            for (int32_t x = 0; x < w; ++x)
                if (ink(x, h - 1 - r)) line[size_t(x)] = '#';
            lines.push_back(line);
        }
        std::vector<const char*> rows;
        for (const std::string& l : lines) rows.push_back(l.c_str());
        pic = std::make_unique<LabelledPicture>(rows);
        if (stave != 8) pic->dispatcher = std::make_unique<TParseDispatcher>(pic->map.get(), stave, true);
    }
    TBitmapRegion* Region() const { return pic->region.get(); }
    TParseDispatcher& Dispatcher() const { return *pic->dispatcher; }
};


// One level five-line staff over columns 0..width - 1 with its top line on image row `top` and a
// stave size of s, set into a dispatcher.
struct OneStaff
{
    std::vector<TStaveRecord> staves = std::vector<TStaveRecord>(1);
    std::vector<TStaffLineShapes> shapes = std::vector<TStaffLineShapes>(1);
    uint8_t clefs[1] = {128};

    OneStaff(int16_t width, int16_t top, int16_t s)
    {
        staves[0].left = 0, staves[0].right = width, staves[0].top = top, staves[0].bottom = int16_t(top + 4 * s);
        staves[0].thickness = 1;
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j) shapes[0].lines[l][j] = int16_t(l * s);
    }
    void SetInto(TParseDispatcher& d) const
    {
        d.SetStaves(staves.data(), shapes.data(), 1, clefs);
        d.BuildStaffInfos();
    }
};
