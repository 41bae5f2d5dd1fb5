// A handwriting score of a few parts in memory for the ink tests: every program-wide table reset,
// the view overlaid at zoom 1 in a 1000 x 600 window, parts with a header bar and music bars.
#pragma once

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/PenTrack.h"
#include "tracks/HandwritingHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

class InkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installHandwritingTrackHooks();
        resetInkParts();
        resetInkDocument();
        resetHandwritingView();
        clearPenTrack();
        BarAddedByWriting = false;
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = 1000;
            *h = 600;
        };
        ViewServices().measureText = [](const char16_t* text) {
            int32_t n = 0;
            while (text[n])
                ++n;
            return 7 * n;   // a fixed advance
        };
    }
    void TearDown() override
    {
        resetInkParts();
        ResetHandwritingHooks();
        resetInkDocument();
        resetHandwritingView();
        clearPenTrack();
    }
    // Parts, each with the given number of bars (no barlines unless asked), part 0 current with
    // its last bar current.
    void MakeParts(int32_t parts, int32_t bars, bool barlines = false)
    {
        for (int32_t p = 0; p < parts; ++p)
            XHAddTrack(TrackModel, static_cast<uint32_t>(p), 1, false, false, -1, false);
        TrackModel.currentTrack = 0;
        for (int32_t p = 0; p < parts; ++p)
            for (int32_t b = 0; b < bars; ++b)
                insertBar(nullptr, false, p, false, barlines);
        TrackModel.tracks[0].currentBar = TrackModel.tracks[0].lastBar;
    }
    // Parts as MakeParts makes them (with barlines), every bar holding one whole note as the
    // interpretation leaves it.
    void MakeWholeNoteParts(int32_t parts, int32_t bars)
    {
        MakeParts(parts, bars, true);
        for (int32_t p = 0; p < parts; ++p)
            for (CInkBar* bar = TrackModel.tracks[p].firstBar; bar; bar = bar->next) {
                bar->width = 400;
                CInkStaffNotes& notes = bar->staffNotes[0];
                notes.notes = static_cast<CTrackNote*>(std::calloc(1, sizeof(CTrackNote)));
                notes.count = 1;
                CTrackEvent& e = notes.notes[0].extraEvents[0];
                e.durationExponent = 7;
                e.tupletNormal = e.tupletActual = 1;
                notes.notes[0].extraEventCount = 1;
            }
    }
    // A committed plain stroke through the points, in bar coordinates.
    static CInkStroke* AddStroke(CInkBar* bar, std::initializer_list<InkPoint> points)
    {
        if (!appendStroke(static_cast<uint32_t>(points.size()), bar, true))
            return nullptr;
        CInkStroke* s = bar->lastStroke;
        uint32_t i = 0;
        for (InkPoint p : points)
            s->points[i++] = p;
        bar->EndStroke = s;
        return s;
    }
    template <class Payload> static Payload* AddSymbol(CInkStroke* s, uint8_t type, bool header)
    {
        auto* symbol = new CInkSymbol();
        auto* payload = new Payload();
        symbol->type = type;
        symbol->payload = payload;
        symbol->headerFlag = header ? 1 : 0;
        s->symbol = symbol;
        getStrokeBounds(s, InkPoint{}, &payload->rect, false, false);
        return payload;
    }
    // An interpretation item on the stroke, its box spanning left to right at the top of the row.
    static CInterpItem* AddItem(CInkStroke* s, uint8_t kind, int32_t id, int32_t parentId, int32_t left,
                                int32_t right)
    {
        auto* item = new CInterpItem();
        item->kind = kind, item->id = id, item->parentId = parentId;
        item->rect = InkRect{10, left, 30, right};
        s->items[s->itemCount++] = item;
        return item;
    }
    static void Track(std::initializer_list<InkPoint> points)
    {
        clearPenTrack();
        for (InkPoint p : points)
            appendPenTrackPoint(p.x, p.y);
    }
    // The strokes of a bar as "id:x,y;..." for comparing versions.
    static std::string StrokeText(const CInkBar* bar)
    {
        std::string out;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
            out += std::to_string(s->id) + ":";
            for (uint32_t i = 0; i < s->pointCount; ++i)
                out += std::to_string(s->points[i].x) + "," + std::to_string(s->points[i].y) + ";";
            out += " ";
        }
        return out;
    }
    static int32_t StrokeCount(const CInkBar* bar)
    {
        int32_t n = 0;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            ++n;
        return n;
    }
};
