// The whole floor of text finding on a typeset page: title, composer, tempo word and chord names
// above the stave, the instrument name left of it and the lyrics below.
#include "PageImages.h"

namespace {

class TextPage : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_MOVE_TABLE();
        page = LoadPageImage(std::string(VT_FIXTURES_DIR) + "/text/textpage-300.png");
        ASSERT_TRUE(page);
        FindStave();
    }

    // The stave lines are the rows with a run of ink over a third of the page wide.
    void FindStave()
    {
        int32_t top = -1, bottom = -1, left = 0, right = 0;
        for (int32_t y = 0; y < page->height; ++y) {
            int32_t run = 0, best = 0, bestEnd = 0;
            for (int32_t x = 0; x < page->width; ++x) {
                run = (page->bits[size_t(y) * size_t(page->words) * 4 + size_t(x >> 3)] >> (x & 7)) & 1 ? run + 1 : 0;
                if (run > best)
                    best = run, bestEnd = x + 1;
            }
            if (best > page->width / 3) {
                if (top < 0)
                    top = y, left = bestEnd - best, right = bestEnd;
                bottom = y;
            }
        }
        ASSERT_GT(top, 0);
        stave = Stave(int16_t(left), int16_t(right), int16_t(top), int16_t(bottom), 0);
    }

    std::vector<FoundLine> Read() { return FindPageTextLines(*page, {stave}); }

    std::unique_ptr<SyntheticPage> page;
    StaffEntry stave;
};

// The truth file lists each text of the page with its box, written from the source and measured
// on the typeset page.
std::vector<TruthLine> ReadTruth()
{
    std::ifstream in(std::string(VT_FIXTURES_DIR) + "/text/textpage-300.txt");
    std::vector<TruthLine> truth;
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#')
            continue;
        std::istringstream fields(row);
        TruthLine t;
        fields >> t.left >> t.right >> t.top >> t.bottom;
        std::getline(fields >> std::ws, t.text);
        truth.push_back(t);
    }
    return truth;
}

TEST_F(TextPage, LinesMatchTheTruth)
{
    const std::vector<FoundLine> found = Read();
    const std::vector<TruthLine> truth = ReadTruth();
    ASSERT_FALSE(truth.empty());
    int32_t whole = 0;
    for (const TruthLine& t : truth) {
        // Found whole: one line whose box is the truth's within a few pixels.
        const bool hit = FoundWhole(found, t, 3);
        whole += hit;
        EXPECT_TRUE(hit) << t.text;
    }
    RecordProperty("whole", whole);
}

TEST_F(TextPage, PiecesAroundTheStave)
{
    const std::vector<FoundLine> found = Read();
    int above = 0, below = 0, left = 0;
    for (const FoundLine& f : found) {
        above += f.bottom <= stave.top;
        below += f.top >= stave.bottom;
        left += f.right <= stave.left && f.top < stave.bottom && f.bottom > stave.top;
        EXPECT_FALSE(f.left < stave.left && f.right > stave.left) << "a line across the stave's left edge";
    }
    EXPECT_EQ(above, 7);   // title, composer, tempo word and four chord names
    EXPECT_EQ(below, 1);   // the lyrics, their syllables closer than their tallest letter
    EXPECT_EQ(left, 1);
}

}  // namespace
