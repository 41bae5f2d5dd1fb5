// Pages of note heads as scanned input. The finder test page: stems made from its object boxes spot
// the ledger boxes beside them (its staves from the bar line boxes, which span each staff's outer
// lines). The typeset page of heads at every position: each head's staff position along a stem.
// The figures are printed for the notes.
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/LinePrimitives.h"
#include "engine/SpotLines.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

// One labelled object of the page; `kind` is matched below against "barline", "ledger", "stem",
// "filled" and "hollow".
struct PageBox
{
    std::string kind;
    int32_t top, left, bottom, right;  // image rows and columns, bottom and right exclusive
};

// Keeps the file's order, since the test identifies a ledger box by its index in this list. Lines
// starting with # and lines without a word and four numbers are passed over, and a file that
// cannot be opened gives an empty list, which then fails the check for four staves.
std::vector<PageBox> ReadPageBoxes(const std::string& page)
{
    std::vector<PageBox> boxes;
    std::ifstream in(scanned::kPages + page + ".objects");
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PageBox b;
        if (fields >> b.kind >> b.top >> b.left >> b.bottom >> b.right) boxes.push_back(b);
    }
    return boxes;
}

}  // namespace

using LedgerPagesTest = HandwritingEngineTest;

// Builds each stem by hand from its box, lets the spot lines choose ledger lines for it, and
// compares the chosen set with the one plain geometry predicts from the boxes.
TEST_F(LedgerPagesTest, StemsOfTheHeadsPageSpotTheirLedgerBoxes)
{
    const std::string name = "heads-300";
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + name + ".png");
    ASSERT_GT(page.width, 0);
    auto map = scanned::LoadPage(page);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(HNPCreate());
    const std::vector<PageBox> boxes = ReadPageBoxes(name);

    // One staff per distinct bar line top: its outer lines' middle rows.
    std::map<int32_t, PageBox> staffBars;
    // emplace keeps the first box for a given top, so several bar lines on one staff count once.
    // The map's order also makes the stave index run down the page.
    for (const PageBox& b : boxes)
        if (b.kind == "barline") staffBars.emplace(b.top, b);
    std::vector<TStaveRecord> staves;
    for (const auto& [top, b] : staffBars)
    {
        TStaveRecord r;
        // The box runs from the top edge of the top line to just past the bottom line, and the
        // lines are three rows thick. A box of rows 100 to 183 (exclusive) thus gives middle rows
        // 101 and 181.
        r.left = 116, r.right = 1298, r.top = int16_t(b.top + 1), r.bottom = int16_t(b.bottom - 2), r.thickness = 3;
        r.system = int16_t(staves.size());
        staves.push_back(r);
    }
    ASSERT_EQ(staves.size(), 4u);
    // Each line's offset from the top line, the same at every sample, which describes straight,
    // level staves. A height of 80 gives 0, 20, 40, 60 and 80.
    std::vector<TStaffLineShapes> shapes(staves.size());
    for (size_t i = 0; i < staves.size(); ++i)
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j)
                shapes[i].lines[l][j] = int16_t(l * (staves[i].bottom - staves[i].top) / 4);
    const int32_t space = scanned::StaveSizeOf(name);
    {
        // The dispatcher and what is built on it live in this block, so they are gone before
        // HNPFree runs.
        TParseDispatcher dispatcher(map.get(), space, true);
        ASSERT_GT(map->LabelComponents(), 0);
        std::vector<uint8_t> clefs(staves.size(), 128);
        dispatcher.SetStaves(staves.data(), shapes.data(), int32_t(staves.size()), clefs.data());
        // The stave size in pixels, the unit for the reaches and tolerances below.
        const int32_t s = dispatcher.BuildStaffInfos();
        RunParseStep(dispatcher, s);
        TContiguousRegion whole(map.get(), map->GetFullRect(), nullptr, 0);
        const int32_t h = page.height;

        // Image row r is map row h - r (the bitmap is one row higher than the image).
        std::vector<std::unique_ptr<TLinePrimitive>> lines;
        // Leads from a spotted line back to its box. The addresses stay good while `lines` grows,
        // because the vector moves its unique_ptrs and not the primitives.
        std::map<const TLinePrimitive*, size_t> ledgerOf;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const PageBox& b = boxes[i];
            if (b.kind != "ledger") continue;
            // The middle of the inclusive rows: a box from 50 to 53 (exclusive) has its middle at
            // row 51, map row h - 51. The right column is exclusive too, hence right - 1 below.
            const int32_t y = h - (b.top + b.bottom - 1) / 2;
            lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{b.left, y}, TSPoint{b.right - 1, y}, &whole, nullptr));
            // This list is how the ledger lines reach the spot lines, so all of them go in before
            // the first stem is handled. The stems' own lines are kept out of it.
            dispatcher.GetPrimitives().push_back(lines.back().get());
            ledgerOf[lines.back().get()] = i;
        }
        // Stems and heads point at each other and the spot lines are given the stem's address. A
        // deque's emplace_back leaves existing elements where they are; a vector could move them.
        std::deque<TStemConstruct> stems;
        std::deque<THeadConstruct> heads;
        TSpotLinesList spotLines;
        int stemCount = 0, expectedLedgers = 0, found = 0, extra = 0, stemsRight = 0;
        for (const PageBox& b : boxes)
        {
            if (b.kind != "stem") continue;
            ++stemCount;
            const int32_t x = (b.left + b.right - 1) / 2;
            // Map rows grow upwards, so the box's bottom edge becomes the low end, where the line
            // starts.
            const int32_t low = h - (b.bottom - 1), high = h - b.top;
            lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{x, low}, TSPoint{x, high}, &whole, nullptr));
            TStemConstruct& stem = stems.emplace_back(&whole, nullptr);
            stem.SetPrimitive(lines.back().get());
            stem.x = x;
            // The head touching the stem decides which end carries the chord.
            for (const PageBox& hb : boxes)
            {
                // A head counts as touching when the stem is within three columns of its box and
                // its middle is at most one stave size beyond the stem's ends.
                if ((hb.kind != "filled" && hb.kind != "hollow") || x < hb.left - 3 || x > hb.right + 3) continue;
                const int32_t hy = h - (hb.top + hb.bottom - 1) / 2;
                if (hy < low - s || hy > high + s) continue;
                // The nearer end wins: with low 100, high 170 and a head at 105, the distances are
                // 5 and 65, so the heads are at the lower end. A tie goes to the upper end, and
                // with several heads the last one in the file decides.
                stem.role = hy - low < high - hy ? kStemHeadsAtLowerEnd : kStemHeadsAtUpperEnd;
                THeadConstruct& head = heads.emplace_back(&whole, TSPoint{(hb.left + hb.right) / 2, hy}, int16_t(4));
                head.headFlags = hb.kind == "filled" ? 1 : 0;
                stem.heads.push_back(&head);
            }
            // A stem that no head touches adds nothing to the ledger counts but is already in
            // stemCount, so it lowers the share of exact stems.
            if (stem.role == kStemUndecided) continue;
            TStaffInfo* staff = dispatcher.NearerStaff(low, high, nullptr);
            ASSERT_NE(staff, nullptr);
            stem.SetStaffId(staff->GetId());
            // Add receives the stem itself, so its line, role, heads and staff are filled in
            // beforehand.
            stem.spotLines = spotLines.Add(staff, stem.GetLinePrimitive(), x, &stem, uint8_t(0));
            // The ledger boxes across the stem's x within its reach, beyond the staff.
            std::set<size_t> expected, taken;
            for (const auto& [line, index] : ledgerOf)
            {
                const PageBox& lb = boxes[index];
                const int32_t y = line->GetStart().y;
                // The prediction takes boxes that cover the stem's column and lie no more than two
                // stave sizes beyond its ends. The next test drops rows strictly between the
                // staff's outer lines.
                if (x < lb.left || x >= lb.right || y < low - 2 * s || y > high + 2 * s) continue;
                if (y > staff->GetMinY() && y < staff->GetMaxY()) continue;
                expected.insert(index);
            }
            // Even positions are lines: 0 to 8 are the staff's own, -10 to -2 the five below and
            // 10 to 18 the five above. Answers that are not among the page's ledger boxes are
            // ignored.
            for (int32_t p = -10; p <= 18; p += 2)
                if (const TLinePrimitive* l = stem.spotLines->GetLedgerLine(p))
                    if (ledgerOf.count(l)) taken.insert(ledgerOf[l]);
            expectedLedgers += int(expected.size());
            for (size_t i : taken) (expected.count(i) ? found : extra) += 1;
            // Both sets must agree, so one missing or one additional line spoils the stem, while a
            // stem with none expected and none taken counts as right.
            stemsRight += taken == expected;
        }
        // These two counts belong to this page's object list and have to change with it.
        ASSERT_EQ(stemCount, 39);
        ASSERT_EQ(ledgerOf.size(), 101u);
        ASSERT_GT(expectedLedgers, 0);
        const int share = found * 100 / expectedLedgers, stemShare = stemsRight * 100 / stemCount;
        std::cout << name << ": " << stemCount << " stems, " << expectedLedgers << " ledger boxes beside them, "
                  << found << " spotted (" << share << " %), " << extra << " others taken; " << stemShare
                  << " % of the stems spot exactly theirs\n";
        RecordProperty("ledgers_spotted_percent", share);
        RecordProperty("stems_exact_percent", stemShare);
        // Of the printed figures this share alone is held to a limit; additional lines and the
        // exact stems are just reported.
        EXPECT_GE(share, 90);
    }
    HNPFree();
}

namespace {

const std::string kHeadPages = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kHeadTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kHeadPagesMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// The fields follow the order in the truth file, left before top, unlike PageBox. `staff` is an
// index into the list of staves.
struct HeadTruth
{
    int32_t staff, left, top, right, bottom, position;  // position 12 the bottom line, 20 the top line
};

struct StaffTruth
{
    int32_t left, right, top, bottom;
};

// Lines with other keys are skipped. A staff's written index is read and dropped, so the staff
// lines must stand in index order for a head's `staff` to find the right one.
void ReadHeadTruth(const std::string& path, std::vector<StaffTruth>& staves, std::vector<HeadTruth>& heads)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "staff")
        {
            int32_t index = 0, system = 0;
            StaffTruth s{};
            if (words >> index >> system >> s.left >> s.right >> s.top >> s.bottom) staves.push_back(s);
        }
        else if (key == "head")
        {
            HeadTruth h{};
            if (words >> h.staff >> h.left >> h.top >> h.right >> h.bottom >> h.position) heads.push_back(h);
        }
    }
}

// TearDown also runs when the test skips itself or an assertion ends it early, so the engine and
// the page are let go in those cases too.
class HeadPositionPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HandwritingEngine.Reset();
        StartTruthPageReading();
    }
    void TearDown() override
    {
        StopEngineForTests();
        ReleaseTruthPage();
        HandwritingEngine.Reset();
    }
};

}  // namespace

// Every head of the typeset page on a stem of its own: the stem's spot lines find the page's ledger
// lines (the horizontal ink runs beside the head), and the staff position of the head's centre along
// the stem is the truth's position in the engine's steps.
TEST_F(HeadPositionPage, PositionOfEachHeadCentreIsItsTruth)
{
    const std::string name = "noteheads-a-300";
    PageTruth truth;
    if (!LoadTruthPage(kHeadPages, kHeadPagesMade, name, truth))
        GTEST_SKIP() << truth.image << " was not made (lilypond or ImageMagick missing)";
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    std::vector<StaffTruth> staffTruths;
    std::vector<HeadTruth> headTruths;
    ReadHeadTruth(kHeadTruths + name + ".truth", staffTruths, headTruths);
    ASSERT_FALSE(staffTruths.empty());
    ASSERT_FALSE(headTruths.empty());
    ASSERT_TRUE(HNPCreate());
    {
        // The map is given a size and none of the page's ink, so the ledger lines are measured on
        // the page's pixels below and handed over as primitives. The additional row matches the
        // row conversion used for `h`.
        auto map = BlankMap(page.width, page.height + 1);
        std::vector<TStaveRecord> staves(staffTruths.size());
        std::vector<TStaffLineShapes> shapes(staffTruths.size());
        for (size_t i = 0; i < staffTruths.size(); ++i)
        {
            const StaffTruth& t = staffTruths[i];
            TStaveRecord& r = staves[i];
            r.left = int16_t(t.left), r.right = int16_t(t.right), r.top = int16_t(t.top), r.bottom = int16_t(t.bottom);
            r.thickness = 3, r.system = int16_t(i);
            for (int l = 0; l < kStaffShapeLines; ++l)
                for (int j = 0; j < kStaffShapeSamples; ++j) shapes[i].lines[l][j] = int16_t(l * (t.bottom - t.top) / 4);
        }
        // A quarter of the first staff's height serves as the stave size for the whole page.
        TParseDispatcher dispatcher(map.get(), (staffTruths[0].bottom - staffTruths[0].top) / 4, true);
        std::vector<uint8_t> clefs(staves.size(), 128);
        dispatcher.SetStaves(staves.data(), shapes.data(), int32_t(staves.size()), clefs.data());
        const int32_t s = dispatcher.BuildStaffInfos();
        RunParseStep(dispatcher, s);
        const int32_t h = dispatcher.GetBitmapHeight() - 1;  // image row r is map row h - r

        // The page's ledger lines: runs of ink through the column just left or right of a head
        // outside its staff, longer than the head, one line per run of rows.
        std::vector<std::unique_ptr<TLinePrimitive>> lines;
        // Middle row and left end of the lines already added. Both sides of a head, and
        // neighbouring heads on a shared ledger line, come upon the same run.
        std::set<std::pair<int32_t, int32_t>> seen;
        // Finds the whole run of ink through a pixel, both ends inclusive. Off the page or on
        // paper it returns false and leaves left and right untouched.
        const auto runAt = [&](int32_t x, int32_t row, int32_t& left, int32_t& right) {
            if (x < 0 || x >= page.width || row < 0 || row >= page.height || !page.bit(x, row)) return false;
            left = right = x;
            while (left > 0 && page.bit(left - 1, row)) --left;
            while (right + 1 < page.width && page.bit(right + 1, row)) ++right;
            return true;
        };
        for (const HeadTruth& t : headTruths)
        {
            const StaffTruth& st = staffTruths[size_t(t.staff)];
            const int32_t width = t.right - t.left, centre = (t.top + t.bottom) / 2;
            // From the space under the bottom line (11) to the space over the top line (21) a head
            // needs no ledger line.
            if (t.position >= 11 && t.position <= 21) continue;
            // Covers the way from the head to the staff whichever side it is on, with a head's
            // width to spare at both ends.
            const int32_t from = MinInt(centre, st.top) - width, to = MaxInt(centre, st.bottom) + width;
            for (const int32_t x : {t.left - 2, t.right + 1})
                for (int32_t row = from; row <= to; ++row)
                {
                    if (row > st.top - 2 && row < st.bottom + 2) continue;
                    int32_t l = 0, r = 0;
                    // For a head 30 wide, right minus left must lie between 33 and 120: longer
                    // than the head's own ink, shorter than staff lines or other long strokes.
                    if (!runAt(x, row, l, r) || r - l < width * 11 / 10 || r - l > 4 * width) continue;
                    int32_t last = row;
                    int32_t l2 = 0, r2 = 0;
                    while (runAt(x, last + 1, l2, r2) && r2 - l2 >= width * 11 / 10) ++last;
                    // Following rows that are long enough belong to the same line: rows 100 to 103
                    // become one line at row 101, with the ends of its first row.
                    const int32_t mid = (row + last) / 2;
                    if (seen.insert({mid, l}).second)
                    {
                        lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{l, h - mid}, TSPoint{r, h - mid}, nullptr, nullptr));
                        dispatcher.GetPrimitives().push_back(lines.back().get());
                    }
                    // Resumes below the line; otherwise its second row would start another one
                    // with a different middle, which `seen` would not catch.
                    row = last;
                }
        }
        std::deque<TStemConstruct> stems;
        std::deque<THeadConstruct> heads;
        std::deque<TLinePrimitive> stemLines;
        TSpotLinesList spotLines;
        int right = 0, rawRight = 0, outsideRight = 0, outside = 0;
        std::map<int, int> misses;
        for (const HeadTruth& t : headTruths)
        {
            // The truth counts the bottom line as 12 and the engine as 0, so the top line's 20
            // becomes 8.
            const int32_t step = t.position - 12;
            const TSPoint centre{(t.left + t.right) / 2, h - (t.top + t.bottom) / 2};
            TStaffInfo* staff = dispatcher.GetStaff(t.staff);
            ASSERT_NE(staff, nullptr);
            // Stem up from a head in the staff's lower half, down from one in its upper half.
            const bool up = step < 4;
            const int32_t x = up ? t.right - 1 : t.left;
            const int32_t reach = 7 * s / 2;
            // The line starts at its lower map row in both directions: at the head's centre for a
            // stem up, at the free end for a stem down.
            const TLinePrimitive& line =
                stemLines.emplace_back(TSPoint{x, up ? centre.y : centre.y - reach}, TSPoint{x, up ? centre.y + reach : centre.y},
                                       nullptr, nullptr);
            TStemConstruct& stem = stems.emplace_back(nullptr, nullptr);
            stem.SetPrimitive(const_cast<TLinePrimitive*>(&line));
            stem.role = up ? kStemHeadsAtLowerEnd : kStemHeadsAtUpperEnd;
            stem.x = x;
            stem.SetStaffId(staff->GetId());
            THeadConstruct& head = heads.emplace_back(nullptr, centre, int16_t(step));
            stem.heads.push_back(&head);
            stem.spotLines = spotLines.Add(staff, stem.GetLinePrimitive(), x, &stem, uint8_t(0));
            // The third argument chooses the unadjusted answer, which is counted separately below.
            const int16_t p = stem.PositionOfPoint(centre, false, false, nullptr);
            right += p == step;
            // Steps -1 and 9 are the spaces just outside the staff, so this counts the heads that
            // the ledger search above did not pass over.
            if (step < -1 || step > 9) outside += 1, outsideRight += p == step;
            // Keyed by truth minus answer: a head at step 10 answered as 9 is counted under 1.
            if (p != step) misses[step - p] += 1;
            rawRight += stem.PositionOfPoint(centre, false, true, nullptr) == step;
        }
        const int n = int(headTruths.size());
        const int share = right * 100 / n;
        std::cout << name << ": " << lines.size() << " ledger lines on the page, " << right << " of " << n
                  << " heads at their position (" << share << " %), " << outsideRight << " of " << outside
                  << " beyond the staff's outer spaces, " << rawRight << " unadjusted; misses by truth - answer:";
        for (const auto& [d, c] : misses) std::cout << " " << d << "x" << c;
        std::cout << "\n";
        RecordProperty("positions_right_percent", share);
        RecordProperty("unadjusted_right_percent", rawRight * 100 / n);
        // The staff position along the stem finds every head, and a head on its own ledger line
        // (one head's ledger is about 1.8 stave sizes long) keeps that line's position: measured
        // 116 of 116 (103 while such a head was moved into the space towards the staff).
        EXPECT_GE(rawRight * 100 / n, 90);
        EXPECT_GE(share, 90);
    }
    HNPFree();
}
