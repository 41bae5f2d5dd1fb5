// What Play starts from: in the performance view the items of the screen shown, else the items
// selected together, else the edited item, each time in table order; and the screen's items,
// which the view gives only while it is shown.
#include "EditLayout.h"
#include "editor/PerformanceView.h"
#include "render/EditorDrawState.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PlaybackStartTest : public edit_test::EditPageTest {
protected:
    void SetUp() override
    {
        EditPageTest::SetUp();
        ResetPerformanceView();
        // Two items on each of rows 0 to 2, then a page text of no row; each told by its left x.
        int16_t left = 100;
        for (int row : {0, 0, 1, 1, 2, 2, -1})
            edit_test::Layout.items[edit_test::Layout.count++] = DrawnItemEntry{left++, 200, 0, 10, 1, 0, row};
    }
    void TearDown() override
    {
        ResetPerformanceView();
        EditorDrawState.performanceFirstRow = 0;
        EditorDrawState.performanceLastRow = -1;
        EditPageTest::TearDown();
    }
    // The table indexes of the items given.
    static std::vector<int> Indexes(std::int32_t (*pick)(DrawnItemEntry*, std::int32_t), std::int32_t capacity)
    {
        std::vector<DrawnItemEntry> out(16);
        const std::int32_t n = pick(out.data(), capacity);
        std::vector<int> indexes;
        for (std::int32_t i = 0; i < n; ++i)
            indexes.push_back(out[i].left - 100);
        return indexes;
    }
};

TEST_F(PlaybackStartTest, TheScreenInTheViewElseTheSelectionElseTheEditedItem)
{
    struct Case {
        const char* what;
        bool view;
        int firstRow, lastRow;
        std::vector<int16_t> selected;
        int edited;
        int capacity;
        std::vector<int> start, screen;
    } cases[] = {
        {"the view: the screen's rows", true, 1, 2, {}, -1, 16, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"the view: a selection does not count", true, 0, 0, {6}, 5, 16, {0, 1}, {0, 1}},
        {"the view: at most the capacity", true, 0, 2, {}, -1, 3, {0, 1, 2}, {0, 1, 2}},
        {"the view: an empty screen", true, 0, -1, {1}, -1, 16, {}, {}},
        {"the selection in table order, once each", false, 0, 2, {5, 1, 5}, 3, 16, {1, 5}, {}},
        {"no selection: the edited item", false, 0, 2, {}, 3, 16, {3}, {}},
        {"nothing chosen", false, 0, 2, {}, -1, 16, {}, {}},
    };
    for (const Case& c : cases) {
        OutputViewState.performanceView = c.view;
        EditorDrawState.performanceFirstRow = c.firstRow;
        EditorDrawState.performanceLastRow = c.lastRow;
        SelectedItemCount = 0;
        for (int16_t index : c.selected)
            SelectedItemList[SelectedItemCount++] = index;
        EditItemIndex = c.edited;
        EXPECT_EQ(Indexes(PlaybackStartItems, c.capacity), c.start) << c.what;
        EXPECT_EQ(Indexes(PerformanceScreenItems, c.capacity), c.screen) << c.what;
    }
    SelectedItemCount = 0;
    EditItemIndex = -1;
}

} // namespace
