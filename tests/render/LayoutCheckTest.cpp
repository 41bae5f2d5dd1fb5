// The layout check over the staff walk's own glyph boxes: a page set on its staves passes, and
// each symbol drawn beside its staff's lines and each staff outside the page is listed by its bar
// and symbol; the boxes it walks for are those the page drawing leaves.
#include "RenderTestState.h"
#include "StreamBuilder.h"
#include "render/LayoutCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
class LayoutCheck : public render_test::RecordingTest {
protected:
    // A clef, a key, a time signature, `first` notes, a bar line and `second` notes on a staff at
    // y, with a marker of a passed-over key after them when `markerKey` is set.
    static StreamBuilder staff(int y, int first, int second, bool markerKey = false)
    {
        StreamBuilder b;
        b.StaffRecord(40, y).Clef(0).Key(2, true).Time(3, 2);
        for (int i = 0; i < first; ++i) b.Note({16 + i % 5});
        b.Bar();
        for (int i = 0; i < second; ++i) b.Note({16 + i % 5});
        if (markerKey) b.Bar().PassedOverKey();
        b.SystemBreak();
        return b;
    }
    // The page, 800 units high, drawn as the output view draws it.
    template <typename Page>
    static void DrawPage(Page& page)
    {
        page.pageHeight = 800;
        std::int32_t names = 0;
        bool namesChanged = false;
        StaffWalkCall call;
        call.page = &page;
        call.nameCount = &names;
        call.namesChanged = &namesChanged;
        DrawScoreStaves(call);
    }
    static std::vector<std::string> described(const std::vector<LayoutFault>& faults)
    {
        std::vector<std::string> lines;
        for (const LayoutFault& f : faults)
            lines.push_back("bar " + std::to_string(f.bar) + " row " + std::to_string(f.row) + " " + f.symbol + ": " + f.what);
        return lines;
    }
};
}

TEST_F(LayoutCheck, ListsEachSymbolOffItsStaffByBarAndSymbol)
{
    struct Case {
        const char* name;
        int y, first, second, pageHeight;
        bool markerKey;
        std::size_t faults;      // how many are listed
        const char* firstFault;  // how the first listed begins ("" none)
    };
    const Case cases[] = {
        {"two bars that fit", 100, 3, 3, 800, false, 0, ""},
        // 60 notes do not fit the 520 units of line: those past the lines' end are listed, the
        // clef, key and time signature at the start are not.
        {"an overfull second bar", 100, 3, 60, 800, false, 40, "bar 2 row 0 note: right of the staff lines (5"},
        // The marker of a passed-over key past the lines' end draws nothing: nothing to list.
        {"an overfull bar and a key marker after it", 100, 3, 60, 800, true, 40, "bar 2 row 0 note: right of the staff lines (5"},
        {"a staff below the page", 900, 2, 2, 800, false, 1, "bar 1 row 0 system: outside the page (40..560 x 900..924 on 600 x 800)"},
    };
    for (const Case& c : cases) {
        TestPage p({StreamBuilder{}, staff(c.y, c.first, c.second, c.markerKey)});
        p.page.pageHeight = c.pageHeight;
        const std::vector<std::string> faults = described(CheckPageGlyphBoxes(p.page));
        EXPECT_EQ(faults.size(), c.faults) << c.name << ":\n" << DescribeLayoutFaults(CheckPageGlyphBoxes(p.page));
        EXPECT_EQ(faults.empty() ? std::string() : faults.front().substr(0, std::string(c.firstFault).size()), c.firstFault)
            << c.name;
        for (const std::string& f : faults)
            EXPECT_EQ(f.find("clef"), std::string::npos) << c.name << ": " << f;
    }
}

TEST_F(LayoutCheck, WalksForTheBoxesThePageDrawingLeft)
{
    TestPage p({StreamBuilder{}, staff(100, 3, 60), staff(200, 2, 2)});
    DrawPage(p.page);
    const std::vector<std::string> drawn = described(CheckPageLayout(p.page));
    RecordedCalls().clear();
    const std::vector<std::string> walked = described(CheckPageGlyphBoxes(p.page));
    EXPECT_FALSE(walked.empty());
    EXPECT_EQ(walked, drawn);
    for (const RecordedCall& c : RecordedCalls()) EXPECT_EQ(c.name, "Colour");   // nothing drawn
}

// A slur drawn at its notes passes; the same slur's box moved away from them, down by five
// spaces or right past the staff's notes, is listed by its bar.
TEST_F(LayoutCheck, ListsASlurWhoseEndsStandAwayFromItsNotes)
{
    StreamBuilder b;
    b.StaffRecord(40, 100).Clef(0).Time(3, 2).Spanner(1, 64, 0, 64, 0).Note({16}).Note({18}).Note({17}).Bar().SystemBreak();
    TestPage p({StreamBuilder{}, b});
    DrawPage(p.page);
    const std::vector<ScreenItemBox> drawn(ScreenItemTable, ScreenItemTable + ScreenItemCount);
    int slur = -1;
    for (int i = 0; i < int(drawn.size()) && slur < 0; ++i)
        if (drawn[i].staff == 1 && drawn[i].x1 >= 0 && (p.streams[1][drawn[i].offset] & 7) == 6) slur = i;
    ASSERT_GE(slur, 0) << "no slur drawn";
    const int space = StaffRowTables.height[0] / 4;
    struct Case {
        const char* name;
        int dx, dy;
        std::size_t faults;
    };
    for (const Case& c : {Case{"at its notes", 0, 0, 0}, Case{"five spaces below", 0, 5 * space, 1},
                          Case{"past the notes", 200, 0, 1}}) {
        std::vector<ScreenItemBox> boxes = drawn;
        boxes[slur].x1 = std::int16_t(boxes[slur].x1 + c.dx), boxes[slur].x2 = std::int16_t(boxes[slur].x2 + c.dx);
        boxes[slur].y1 = std::int16_t(boxes[slur].y1 + c.dy), boxes[slur].y2 = std::int16_t(boxes[slur].y2 + c.dy);
        const std::vector<std::string> faults = described(CheckLayoutBoxes(p.page, boxes.data(), int(boxes.size())));
        ASSERT_EQ(faults.size(), c.faults) << c.name << ":\n" << DescribeLayoutFaults(CheckLayoutBoxes(p.page, boxes.data(), int(boxes.size())));
        if (c.faults) {
            EXPECT_EQ(faults.front().rfind("bar 1 row 0 slur: an end away from its notes", 0), 0u) << faults.front();
        }
    }
}
