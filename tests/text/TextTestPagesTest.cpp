// The generated text test pages (typeset at 300 dpi, 1 bit, with a turned and a noisy copy): the
// lines found against each page's truth file, and pieces in every area around the staves.
#include "PageImages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/text/";
const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/text/pages/";
// The turned copies are turned this far clockwise about the page's centre.
constexpr double kTurnDegrees = 0.4;

struct PageCase {
    const char* page;
    const char* copy;   // "", "-rotated" or "-noisy"
    int32_t leastWholePercent;
};

// The truth of a turned copy: the clean page's boxes turned about the centre.
void Turn(PageTruth& truth, int32_t width, int32_t height)
{
    const double a = kTurnDegrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = width / 2.0, cy = height / 2.0;
    auto box = [&](int32_t& l, int32_t& r, int32_t& t, int32_t& b) {
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (int32_t x : {l, r})
            for (int32_t y : {t, b}) {
                const double u = cx + (x - cx) * c - (y - cy) * s, v = cy + (x - cx) * s + (y - cy) * c;
                x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
            }
        l = int32_t(std::lround(x0)), r = int32_t(std::lround(x1)), t = int32_t(std::lround(y0)), b = int32_t(std::lround(y1));
    };
    for (TruthLine& line : truth.lines) {
        // The turned box's corners hold no ink: the ink's box lies inside it by up to half the drift.
        box(line.left, line.right, line.top, line.bottom);
    }
    for (StaffEntry& st : truth.staves) {
        int32_t l = st.left, r = st.right, t = st.top, b = st.bottom;
        box(l, r, t, b);
        st = Stave(int16_t(l), int16_t(r), int16_t(t), int16_t(b), st.system);
    }
}

class TextTestPages : public testing::TestWithParam<PageCase> {};

TEST_P(TextTestPages, LinesMatchTheTruth)
{
    REQUIRE_MOVE_TABLE();
    const PageCase& c = GetParam();
    const std::string image = kMade + c.page + "-300" + c.copy + ".png";
    auto page = LoadPageImage(image);
    if (!page)
        GTEST_SKIP() << image << " was not made (lilypond or ImageMagick missing)";
    PageTruth truth = ReadPageTruth(kTruth + c.page + "-300.txt");
    ASSERT_FALSE(truth.staves.empty());
    const bool turned = std::string(c.copy) == "-rotated";
    if (turned)
        Turn(truth, page->width, page->height);
    const std::vector<FoundLine> found = FindPageTextLines(*page, truth.staves);
    if (std::getenv("VT_PRINT_TEXT_LINES"))
        for (const FoundLine& f : found)
            std::printf("line %d %d %d %d (%d pieces)\n", f.left, f.right, f.top, f.bottom, f.pieces);
    ASSERT_FALSE(truth.lines.empty());
    int32_t whole = 0;
    for (const TruthLine& t : truth.lines) {
        const int32_t drift = turned ? int32_t(std::ceil((t.right - t.left) * std::sin(kTurnDegrees * 3.14159265358979 / 180))) : 0;
        whole += FoundWhole(found, t, 3 + drift);
    }
    const int32_t percent = whole * 100 / int32_t(truth.lines.size());
    RecordProperty("whole", whole);
    RecordProperty("lines", int(truth.lines.size()));
    std::printf("%s-300%s: %d of %zu truth lines found whole (%d %%)\n", c.page, c.copy, whole, truth.lines.size(),
                percent);
    EXPECT_GE(percent, c.leastWholePercent);
}

INSTANTIATE_TEST_SUITE_P(Pages, TextTestPages,
                         testing::Values(PageCase{"textsystems", "", 100}, PageCase{"textsystems", "-noisy", 80},
                                         PageCase{"textsystems", "-rotated", 90}, PageCase{"textpage", "", 100},
                                         PageCase{"textpage", "-noisy", 80}, PageCase{"textpage", "-rotated", 90}),
                         [](const testing::TestParamInfo<PageCase>& info) {
                             std::string name = std::string(info.param.page) + info.param.copy;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Lines are found in every area the finder traces: above the first stave, between the staves of a
// system, between the systems, below the last stave and left of each system.
TEST(TextTestPagesAreas, LinesInEveryArea)
{
    REQUIRE_MOVE_TABLE();
    auto page = LoadPageImage(kMade + "textsystems-300.png");
    if (!page)
        GTEST_SKIP() << "textsystems-300.png was not made (lilypond or ImageMagick missing)";
    const PageTruth truth = ReadPageTruth(kTruth + "textsystems-300.txt");
    ASSERT_EQ(truth.staves.size(), 4u);
    const std::vector<StaffEntry>& st = truth.staves;
    const std::vector<FoundLine> found = FindPageTextLines(*page, st);
    // Lines inside the rows, left of the staves' left edge x (or right of it with x 0).
    auto within = [&](int32_t top, int32_t bottom, int32_t x = 0) {
        return std::count_if(found.begin(), found.end(), [&](const FoundLine& f) {
            return f.top >= top && f.bottom <= bottom && (x == 0 ? f.left >= st[0].left - 200 : f.right <= x);
        });
    };
    EXPECT_GE(within(0, st[0].top), 7);                // title, composer, tempo, four chords
    EXPECT_GE(within(st[0].bottom, st[1].top), 6);     // the first system's lyrics
    EXPECT_GE(within(st[1].bottom, st[2].top), 4);     // the second system's chords
    EXPECT_GE(within(st[2].bottom, st[3].top), 6);     // its lyrics
    EXPECT_GE(within(st[3].bottom, page->height), 2);  // the leader line's two ends
    EXPECT_EQ(within(st[0].top, st[1].bottom, st[0].left), 2);      // "Voice" and "Organ"
    EXPECT_EQ(within(st[2].top, st[3].bottom, st[2].left), 2);      // "V." and "O."
}

}  // namespace
