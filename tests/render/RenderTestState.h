// What the renderer's tests start from and leave behind: the renderer's program-wide state at its
// start-up values, fixtures for drawing through the recording layer or through the real symbol
// font, and the comparison of an offscreen picture with its committed reference.
#pragma once

#include "RecordingLayer.h"
#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"
#include "render/BraceGroups.h"
#include "render/EditorDrawState.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/StaffWalk.h"
#include "render/StaffWalkState.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include "PictureCompare.h"
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace render_test {

// Primitives, view and zoom, stream state, column extents, the walk's tables and flags, page
// drawing, brace groups and the output window's editing state as at start-up; every staff has
// five lines.
inline void ResetRendererState()
{
    ResetScorePrimitives();
    ClearColumnExtents();
    ResetScoreView();
    OutputZoom = 1.0;
    ResetScoreStreamState();
    ResetSystemBoxTrackers();
    ResetPageDrawing();
    ResetBraceGroups();
    std::fill(std::begin(HiddenStaffFlag), std::end(HiddenStaffFlag), 0);
    std::fill(std::begin(StaffNameTable), std::end(StaffNameTable), StaffNameRow{});
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 0);
    for (int s = 0; s < 68; ++s) StaffLineCount[s] = 5;
    StaffWalkOverflows = 0;
    SelectedNotePitchGrid = SelectedNotePitchGridRecord{};
    ResetEditorDrawState();
    OutputScoreSpacing = OutputSpacing{};
    ResetOutputWindowState();
}

// Draws through the recording layer with the glyph table built.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRendererState();
        BuildGlyphTable();
        InstallRecordingLayer();
    }
    void TearDown() override
    {
        ResetScoreDrawingLayer();
        ResetRendererState();
        FreeGlyphTable();
    }
};

// Draws offscreen through the real symbol font at a zoom.
class FontTest : public ::testing::Test {
protected:
    explicit FontTest(double zoom) : zoom(zoom) {}
    void SetUp() override
    {
        ResetRendererState();
        ResetScoreDrawingLayer();
        OutputZoom = zoom;
        InstallScoreViewServices();
        InstallGlyphServices();
        InitScoreFontSet();
    }
    void TearDown() override
    {
        FreeScoreFontSet();
        FreeGlyphTable();
        TheDrawingServices = DrawingServices{};
        CurrentDrawContext = nullptr;
        ResetRendererState();
    }
    double zoom;
};

// Saves the picture beside the test run (to look at) and compares it with the committed reference
// tests/fixtures/render/<name>: at most `tolerance` pixels may differ by more than a quarter of
// the grey scale.
inline void ExpectMatchesReference(const QImage& picture, const std::string& name, int tolerance)
{
    picture.save(QString::fromStdString(name));
    ExpectPictureMatches(picture, std::string(VT_FIXTURES_DIR) + "/render/" + name, tolerance);
}

} // namespace render_test
