// Whole pages: the layout passes, the measuring call, redraws during printing, the empty page's
// notice and the print pass's view settings.
#include "RecordingLayer.h"
#include "StreamBuilder.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/SymbolGlyphs.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

class PageDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ClearColumnExtents();
        ResetScoreView();
        OutputZoom = 1.0;
        ResetScoreStreamState();
        ResetPageDrawing();
        std::fill(std::begin(HiddenStaffFlag), std::end(HiddenStaffFlag), 0);
        for (int s = 0; s < 68; ++s) StaffLineCount[s] = 5;
        BuildGlyphTable();
        InstallRecordingLayer();
        saved = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        ResetScoreDrawingLayer();
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;
        ResetScoreStreamState();
        ResetPageDrawing();
        FreeGlyphTable();
    }
    void UsePage(TestPage& p)
    {
        OutputPageData = p.page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    static StreamBuilder Staff()
    {
        StreamBuilder b;
        b.StaffRecord(40, 100);
        NoteSpec n;
        b.Note(n).Note(n).Bar().SystemBreak();
        return b;
    }
    static bool TextStartingWith(TCHAR first)
    {
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text" && c.args[2] == first) return true;
        return false;
    }
    std::unique_ptr<PageData> saved;
};

TEST_F(PageDrawing, ScreenPageRunsALayoutPassAndAFinalPass)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 2);
    EXPECT_EQ(OutputStaffNameCount, 1);
    EXPECT_GT(ScreenItemCount, 3);
    EXPECT_FALSE(MeasuringPass);
}

TEST_F(PageDrawing, MeasuringCallDrawsNothingAndEndsTheMeasuringPass)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    MeasuringPass = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    for (const RecordedCall& c : RecordedCalls()) EXPECT_EQ(c.name, "Colour");   // colours are chosen, nothing drawn
    EXPECT_FALSE(MeasuringPass);
    EXPECT_EQ(OutputStaffNameCount, 1);
    EXPECT_GT(ScreenItemCount, 3);
}

TEST_F(PageDrawing, RefittingThatNeverSettlesStopsAtTenPasses)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    NoteGroupsNeedRefitting = true;
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int) { return true; };
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 10);
    EXPECT_FALSE(NoteGroupsNeedRefitting);
}

TEST_F(PageDrawing, ScreenRedrawDuringPrintingIsDropped)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    PrintPass = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(RecordedCalls().empty());
    EXPECT_EQ(ScorePageLayoutPasses, 0);
}

TEST_F(PageDrawing, PrintingClearsTheViewSettingsForThePageOnly)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    ShowBadTiming = true;
    ShowVoiceNumbers = true;
    static bool rhythmMarks = false;
    rhythmMarks = false;
    ThePageDrawingHooks.drawRhythmErrorBars = [] { rhythmMarks = true; };
    DrawScorePage(0, 0, nullptr, nullptr, true, nullptr);
    EXPECT_FALSE(rhythmMarks);
    EXPECT_TRUE(ShowBadTiming);
    EXPECT_TRUE(ShowVoiceNumbers);
    EXPECT_EQ(ScorePageLayoutPasses, 1);
    SetPrintPass(false);
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(rhythmMarks);
}

TEST_F(PageDrawing, PageWithoutStavesShowsTheNotice)
{
    TestPage p({StreamBuilder{}});
    UsePage(p);
    OutputPageData.staffCount = 0;
    OutputStaffNameCount = 3;
    static int layouts = 0;
    layouts = 0;
    ThePageDrawingHooks.computeStaffNameLayout = [] { ++layouts; };
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(OutputStaffNameCount, 0);
    EXPECT_EQ(layouts, 1);
    TCHAR text[257] = {};
    ASSERT_TRUE(getMessage("ER_cledit", text, 256));
    EXPECT_TRUE(TextStartingWith(text[0]));
}

} // namespace
