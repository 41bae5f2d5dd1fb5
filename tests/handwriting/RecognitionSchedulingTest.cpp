// Which marked bar the recognition takes next: the current bar, the same bar in the nearest part
// that shows, else the nearest marked bar, the lower part and bar winning a tie.
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/RecognitionWorker.h"
#include "input/InkTestSupport.h"

#include <initializer_list>
#include <utility>

namespace {

class RecognitionSchedulingTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        ViewServices().currentZoom = [] { return 1.0; };
        // Tall enough for the three rows of 600.
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) { *w = 1000, *h = 2000; };
    }
    // Parts of four bars; the current bar is (part, bar); the given bars are marked.
    void Marks(int32_t part, int32_t bar, std::initializer_list<std::pair<int32_t, int32_t>> marked)
    {
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = partAt(p)->firstBar; b; b = b->next) b->barFlags &= uint8_t(~BarNeedsRecognition);
        TrackModel.currentTrack = part;
        partAt(part)->currentBar = barAtIndex(part, bar);
        for (auto [p, i] : marked) barAtIndex(p, i)->barFlags |= BarNeedsRecognition;
    }
};

}  // namespace

TEST_F(RecognitionSchedulingTest, TheNextBarByNearness)
{
    MakeParts(3, 4);
    ASSERT_TRUE(isPartRowVisible(0, false) && isPartRowVisible(1, false) && isPartRowVisible(2, false));
    struct Case
    {
        const char* what;
        int32_t part, bar;
        std::initializer_list<std::pair<int32_t, int32_t>> marked;
        int32_t chosenPart, chosenBar;
    };
    const Case cases[] = {
        {"the current bar first", 1, 2, {{0, 2}, {1, 2}}, 1, 2},
        {"the same bar in the nearer part", 0, 2, {{2, 2}, {1, 2}, {0, 0}}, 1, 2},
        {"the same bar: of two as near, the lower part", 1, 2, {{2, 2}, {0, 2}}, 0, 2},
        {"else the nearest marked bar", 0, 3, {{2, 1}, {1, 2}}, 1, 2},
        {"of two as near, the lower bar", 1, 1, {{1, 2}, {1, 0}}, 1, 0},
        {"of two as near, the lower part", 1, 1, {{2, 2}, {0, 2}}, 0, 2},
    };
    for (const Case& c : cases)
    {
        Marks(c.part, c.bar, c.marked);
        EXPECT_EQ(chooseNextMarkedBar(), barAtIndex(c.chosenPart, c.chosenBar)) << c.what;
    }
    Marks(0, 0, {});
    EXPECT_EQ(chooseNextMarkedBar(), nullptr);
}
