// The engine-result converters and the stem measurement on the typeset test pages: a result score
// filled from each page's truth file (heads, rests, clefs, time signatures, bar lines as LilyPond
// drew them) gives one record per source object, and the stems measured on the page image are the
// stems LilyPond drew. The shares are printed and kept as test properties.
#include "reading/EngineRecords.h"
#include "reading/PagePreparation.h"
#include "reading/ReadingTask.h"
#include "reading/StaffLineShapes.h"
#include "reading/StaveFinding.h"
#include "reading/StemLengths.h"

#include "EngineForTests.h"
#include "FakeEngineResults.h"
#include "PageTruth.h"
#include "TestPages.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Each page has two truth files: LoadTruthPage is given kTruths and kMade for the page and its
// image, while ReadScoreTruth reads the drawn objects from kScoreTruths.
const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// Right is one past the last column: FillScore puts an upward stem at right - 1.
struct TruthBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// One source object. Only the fields its kind carries are filled, the rest keep their defaults:
// stem and position come with heads, value with clefs and time signatures, form with time
// signatures alone.
struct TruthObject {
    std::string kind;
    int32_t staff = 0;
    TruthBox box;
    int32_t position = 0;
    std::string length, stem, value, form;
    int32_t stemTop = 0, stemBottom = 0;
};
// A staff's number is its place in ScoreTruth::staves, which TruthObject::staff indexes, so the
// file must list the staves in number order.
struct TruthStaff {
    int32_t system = 0, left = 0, right = 0, top = 0, bottom = 0;
};
struct ScoreTruth {
    std::vector<TruthStaff> staves;
    std::vector<TruthObject> objects;
    int32_t Count(const std::string& kind) const
    {
        return int32_t(std::count_if(objects.begin(), objects.end(), [&](const TruthObject& o) { return o.kind == kind; }));
    }
};

// Reads one object per line, chosen by its first word; blank lines and those starting with # are
// skipped. A file that can't be opened gives an empty truth, which the test's stave count then
// rejects.
ScoreTruth ReadScoreTruth(const std::string& path)
{
    ScoreTruth t;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "staff") {
            int32_t index;
            TruthStaff s;
            f >> index >> s.system >> s.left >> s.right >> s.top >> s.bottom;
            t.staves.push_back(s);
            continue;
        }
        TruthObject o;
        o.kind = kind;
        // Staff and box come first for each kind but staff; what follows depends on the kind.
        // Onset and midi are read only to step over them to the later words.
        f >> o.staff >> o.box.left >> o.box.top >> o.box.right >> o.box.bottom;
        std::string onset, midi;
        if (kind == "head")
            f >> o.position >> onset >> midi >> o.length >> o.stem >> o.stemTop >> o.stemBottom;
        else if (kind == "rest")
            f >> onset >> o.length;
        else if (kind == "clef")
            f >> o.value;
        else if (kind == "time")
            f >> o.value >> o.form;
        t.objects.push_back(o);
    }
    return t;
}

// Any length other than "1" and "1/2" gives 3, so a quarter and an eighth share a kind.
uint8_t HeadKind(const std::string& length) { return length == "1" ? 1 : length == "1/2" ? 2 : 3; }
// Lengths not named here, such as "1/16", all give 10.
uint8_t RestKind(const std::string& length)
{
    return length == "1" ? 6 : length == "1/2" ? 7 : length == "1/4" ? 8 : length == "1/8" ? 9 : 10;
}

// Takes a page image and its truth through the reader's steps. Load must come before FillScore,
// which works from the truth Load has read; the page data it fills is global, so SetUp and
// TearDown both clear the shape flags to keep one page's shapes from the next.
class ScoreTruthPages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        StartEngineForTests();
        ResetInterpretationScale();
        ImageFilePageHooks().preparePage = PreparePageImage;
        // Replaces the whole set of hooks, so the two answers set below must come after it or they
        // would be lost.
        PagePreparationHooks() = PagePreparationServices();
        PagePreparationHooks().showBWWarning = [] { return false; };
        PagePreparationHooks().autoRotate = [] { return false; };
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    }
    void TearDown() override
    {
        ResetInterpretationScale();
        StopEngineForTests();
        ReleaseTruthPage();
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0;
    }
    bool Load()
    {
        if (!LoadTruthPage(kTruths, kMade, GetParam(), page))
            return false;
        pixels = PixelsOf(CurrentPageImage.load());
        OutputPageData.imageWidth = pixels.width;
        OutputPageData.imageHeight = pixels.height;
        // The search takes the last word and last row rather than the counts: a row of 320 bytes
        // is 80 words and is passed as 79.
        EXPECT_TRUE(FindPageStaves(reinterpret_cast<const uint32_t*>(pixels.data), int32_t(pixels.rowBytes / 4) - 1,
                                   pixels.height - 1, records, &count, &OutputPageData));
        ReadingPageData.resolution = page.resolution;
        ReadingPageData.imageWidth = pixels.width;
        ReadingPageData.imageHeight = pixels.height;
        view = BitImageView{pixels.data, pixels.rowBytes, pixels.width, pixels.height};
        Interpretation().readImage = view;
        for (int32_t i = 0; i < count; ++i) {
            // FindPageStaves was given OutputPageData, but the tracing works on ReadingPageData,
            // so each stave's shapes are copied across before they are traced.
            std::memcpy(ReadingPageData.lineShapes[i], OutputPageData.lineShapes[i], sizeof ReadingPageData.lineShapes[i]);
            TraceStaffLineShapes(records[i], i, &ReadingPageData);
            records[i].systemIndex = int16_t(i + 1);   // staff numbers from 0 in page order
        }
        truth = ReadScoreTruth(kScoreTruths + GetParam() + ".truth");
        return true;
    }
    // The truth as a result score: staves by system, bars split at the bar lines.
    void FillScore()
    {
        std::vector<int32_t> inSystem(truth.staves.size());
        for (size_t i = 0; i < truth.staves.size(); ++i) {
            const TruthStaff& s = truth.staves[i];
            // Counts staves within their system from 0 by looking at the stave before, so staves
            // of one system must stand together: systems 0, 0, 1, 1 give 0, 1, 0, 1.
            inSystem[i] = i > 0 && truth.staves[i - 1].system == s.system ? inSystem[i - 1] + 1 : 0;
            // Five lines enclose four gaps, so a stave from 200 to 240 has a gap of 10.
            score.engineStaves.push_back(FakeEngineStave{s.top, (s.bottom - s.top) / 4, 5});
            score.Bar(s.system, inSystem[i], 0);
        }
        // The bar number is the count of bar lines on the same staff that end at or before x. With
        // bar lines at 490 to 500 and 890 to 900, a head at 600 is in bar 1. The second bar line,
        // asked for by its own left edge, also gets bar 1, so it closes the bar it ends.
        auto barOf = [&](int32_t staff, int32_t x) {
            int32_t bar = 0;
            for (const TruthObject& o : truth.objects)
                if (o.kind == "barline" && o.staff == staff && o.box.right <= x)
                    ++bar;
            return bar;
        };
        for (const TruthObject& o : truth.objects) {
            const TruthStaff& s = truth.staves[size_t(o.staff)];
            FakeBar& bar = score.Bar(s.system, inSystem[size_t(o.staff)], barOf(o.staff, o.box.left));
            EngineKey key = score.Add(EngineBox{o.box.left, o.box.top, o.box.right, o.box.bottom}, 80);
            if (o.kind == "head" || o.kind == "rest") {
                EngineChord c;
                c.headCount = 1;
                c.heads[0].object = key;
                c.heads[0].kind = o.kind == "head" ? HeadKind(o.length) : RestKind(o.length);
                // Positions in the result score run the other way from the truth's: 10 becomes 6
                // and 16 becomes 0. The test compares the finished records with the truth's own
                // numbers, so the converter has to turn them back.
                c.heads[0].position = 16 - o.position;
                if (o.stem != "none") {
                    c.hasStem = 1;
                    c.stemUp = o.stem == "up";
                    // For a head box from 100 to 113, an upward stem stands at 112, the last
                    // column inside it, and a downward one at 100.
                    int32_t x = o.stem == "up" ? o.box.right - 1 : o.box.left;
                    c.heads[0].stemOnRight = c.stemUp;
                    c.stemTopX = c.stemBottomX = x;
                    c.stemTopY = o.stemTop, c.stemBottomY = o.stemBottom;
                }
                bar.chords.push_back(c);
            } else if (o.kind == "clef") {
                // Every value but clefs.F takes the second pair, so a page with a third clef needs
                // a case of its own.
                bar.clefs.push_back(EngineClef{int8_t(o.value == "clefs.F" ? 1 : 0), o.value == "clefs.F" ? 0 : 4, key});
            } else if (o.kind == "time") {
                int32_t num = 0, den = 0;
                std::sscanf(o.value.c_str(), "%d/%d", &num, &den);
                bar.time = EngineTimeSignature{true, num, den, o.form == "sign", key};
            } else if (o.kind == "barline") {
                bar.barline = EngineBarline{true, 0, o.box.left, o.box.right, false};
            }
        }
    }
    // The page stave a truth staff lies on.
    int32_t PageStave(int32_t staff) const
    {
        const TruthStaff& s = truth.staves[size_t(staff)];
        // Tops may differ by up to 4 pixels; a stave further off gives -1, which fails the test's
        // order check.
        for (int32_t i = 0; i < count; ++i)
            if (std::abs(records[i].top - s.top) <= 4)
                return i;
        return -1;
    }

    PageTruth page;
    PagePixels pixels;
    BitImageView view;
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ScoreTruth truth;
    FakeEngineResults score;
};

TEST_P(ScoreTruthPages, OneRecordPerSourceObjectAndTheDrawnStems)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    // Everything below uses one index for both the truth staff and the page stave, so the count
    // and the order must agree before any record is compared.
    ASSERT_EQ(count, int32_t(truth.staves.size()));
    for (size_t i = 0; i < truth.staves.size(); ++i)
        ASSERT_EQ(PageStave(int32_t(i)), int32_t(i)) << "staff " << i;
    FillScore();

    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    int32_t noteCount = 0, symbolCount = 0;
    for (int32_t n = 0; n < count; ++n) {
        int32_t k = GetStaffIndexInSystem(records, count, n);
        // The scale is set anew for each stave before its converters run. Both counts carry on
        // through the loop, so each stave's records are added to the same two lists.
        SetStaffScaleMetrics(records, n);
        ASSERT_TRUE(AddEngineNoteCandidates(records, k, count, notes.data(), &noteCount, n, n));
        ASSERT_TRUE(AddEngineStaveSymbols(records, k, symbols.data(), &symbolCount, n, n));
    }
    int32_t heads = truth.Count("head");
    // A time signature drawn as a sign is one record, as digits one per digit (these pages: one each).
    int32_t expectedSymbols = truth.Count("rest") + truth.Count("clef") + truth.Count("barline");
    // Two records for digits holds for a signature such as 3/4; one like 12/8 has three digits and
    // would need another count.
    for (const TruthObject& o : truth.objects)
        if (o.kind == "time")
            expectedSymbols += o.form == "sign" ? 1 : 2;
    EXPECT_EQ(noteCount, heads);
    EXPECT_EQ(symbolCount, expectedSymbols);
    int32_t signs = 0, barlines = 0;
    for (int32_t i = 0; i < symbolCount; ++i) {
        signs += symbols[size_t(i)].code == 42;
        barlines += symbols[size_t(i)].code == 48;
    }
    EXPECT_EQ(signs, truth.Count("time"));   // 4/4 drawn as the common-time sign
    EXPECT_EQ(barlines, truth.Count("barline"));

    // Each truth head against its candidate: the step, then the stem measured on the page.
    int32_t atStep = 0, stemDirection = 0, stemLength = 0, measured = 0;
    // Heads are matched by the exact left and top of their boxes, so a converter that shifted
    // either would stop the test here.
    for (int32_t i = 0; i < noteCount; ++i) {
        TNoteCandidate& c = notes[size_t(i)];
        const TruthObject* t = nullptr;
        for (const TruthObject& o : truth.objects)
            if (o.kind == "head" && o.box.left == c.left && o.box.top == c.top)
                t = &o;
        ASSERT_NE(t, nullptr);
        atStep += c.position == t->position;
        // Clears the lengths after conversion, so that those read further down come from the
        // measurement on the image.
        std::fill(std::begin(c.stemLength), std::end(c.stemLength), int16_t(0));
    }
    for (int32_t n = 0; n < count; ++n) {
        // Finds the stave's run of candidates, which must stand together in the list. A stave
        // without heads leaves first and end at noteCount, a run of none.
        int32_t first = 0;
        while (first < noteCount && notes[size_t(first)].staffNumber != n)
            ++first;
        int32_t end = first;
        while (end < noteCount && notes[size_t(end)].staffNumber == n)
            ++end;
        MeasureStemLengths(view, notes.data() + first, end - first, n, records,
                           float(GetStaffSpaceHeight(records, count, n) / 2), count, 0);
    }
    for (int32_t i = 0; i < noteCount; ++i) {
        const TNoteCandidate& c = notes[size_t(i)];
        const TruthObject* t = nullptr;
        for (const TruthObject& o : truth.objects)
            if (o.kind == "head" && o.box.left == c.left && o.box.top == c.top)
                t = &o;
        if (t->stem == "none")
            continue;
        ++measured;
        // Takes the longest of the four lengths; on a tie the lower slot stays.
        int32_t slot = 0;
        for (int32_t p = 1; p < 4; ++p)
            if (c.stemLength[p] > c.stemLength[slot])
                slot = p;
        bool up = t->stem == "up";
        // Slots 0 and 1 count as up, 2 and 3 as down, and a longest of 0 means no stem was
        // measured. Lengths 0, 34, 0, 12 choose slot 1, so up. A wrong direction skips the length
        // check too, so stemLength can't exceed stemDirection.
        if (c.stemLength[slot] == 0 || (slot < 2) != up)
            continue;
        ++stemDirection;
        double space = GetStaffSpaceHeight(records, count, c.staffNumber);
        int32_t half = int32_t(space / 2);
        // The drawn length in staff spaces, counted from half a space above the box top for an
        // upward stem and half a space below the top for a downward one. With space 10 and top
        // 200, an upward stem ending at 165 gives (200 - 5 - 165) / 10 = 3, and a downward one
        // ending at 245 gives (245 - 205) / 10 = 4.
        double drawn = up ? (c.top - half - t->stemTop) / space : (t->stemBottom - (c.top + half)) / space;
        stemLength += std::abs(c.stemLength[slot] - drawn) <= 1.0;
    }
    std::printf("%s: %d of %d heads, %d of %d symbol records; %d heads at their step; stems of %d heads: "
                "direction %d, length within a space %d\n",
                GetParam(), noteCount, heads, symbolCount, expectedSymbols, atStep, measured, stemDirection, stemLength);
    RecordProperty("heads_at_step", atStep);
    RecordProperty("stem_direction", stemDirection);
    RecordProperty("stem_length", stemLength);
    EXPECT_EQ(atStep, heads);
    // Whole-number forms of nine tenths and eight tenths: of 40 stems measured, 36 must have the
    // right direction and 32 the right length.
    EXPECT_GE(stemDirection * 10, measured * 9);
    EXPECT_GE(stemLength * 10, measured * 8);
}

// The test name is the part before the hyphen, which GoogleTest doesn't allow in names:
// "piano-300" becomes "piano". Two pages with the same first part would clash.
INSTANTIATE_TEST_SUITE_P(Pages, ScoreTruthPages, ::testing::Values("single-300", "piano-300"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('-')); });

}  // namespace
