// The preset templates: the built-in shapes against their telling rows, the smoothing of file ink,
// the preset file's versions and marks, the load with its two appended templates, copies into a bar,
// and the file the preset tool writes.
#include "InkTestSupport.h"
#include "PresetTestSupport.h"

#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "platform/Folders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A stroke made of several pen runs is one point array, and a point whose two coordinates both
// hold the marker parts one run from the next.
constexpr InkPoint Lift{PenLiftMarker, PenLiftMarker};

// The bytes of a preset file, written from the file form: the header, then bars of plain strokes.
struct PresetBytes : TestFileBytes {
    // The version byte and the two marks take 1 + 4 + 4 = 9 bytes. The tests below rely on that 9
    // when they damage or skip what follows the header. With reserved set, 256 filler bytes come
    // after it.
    void header(int version, int32_t first, int32_t second, bool reserved)
    {
        byte(version);
        le32(first);
        le32(second);
        for (int i = 0; reserved && i < 256; ++i)
            byte(0xFF);
    }
    // A bar of the version-11-and-later form; inkTotal from format 48.
    void bar(int version, int32_t id, const std::vector<std::vector<InkPoint>>& strokes)
    {
        le32(450);
        byte(0);
        le32(id);
        le32(1);
        le32(0);        // no notation records
        le32(0);        // no notation block
        for (int i = 0; i < 6; ++i)
            le32(0);
        // A stroke opens with its point count and closes with a few single-byte and two-byte
        // fields. From version 48 a total comes before the last byte, so a bar written for the
        // wrong version is four bytes out per stroke.
        for (const auto& s : strokes) {
            le32(static_cast<int32_t>(s.size()));
            for (InkPoint p : s) {
                le32(p.x);
                le32(p.y);
            }
            byte(7);
            byte(0);
            le16(0);
            byte(0);
            if (version >= 48)
                le32(static_cast<int32_t>(s.size()));
            byte(0);
        }
        // A zero where the next stroke's point count would stand ends the stroke list. The caller
        // ends the bar list in the same way with a zero of its own.
        le32(0);
    }
    // The strokes-only bar of versions 0 to 2.
    void oldBar(const std::vector<std::vector<InkPoint>>& strokes)
    {
        // This form has no fields before the strokes, and after the points it writes only two
        // bytes, 0 and then 7, where the later form starts with the 7.
        for (const auto& s : strokes) {
            le32(static_cast<int32_t>(s.size()));
            for (InkPoint p : s) {
                le32(p.x);
                le32(p.y);
            }
            byte(0);
            byte(7);
        }
        le32(0);
    }
};

// The bend makes smoothing visible: the second y becomes (200 + 200 + 230) / 3 = 210 and the third
// (200 + 230 + 290) / 3 = 240, while the x values, evenly spaced, stay as they are.
const std::vector<InkPoint> FivePoints{{0, 200}, {30, 200}, {60, 230}, {90, 290}, {120, 320}};

// A null list counts as 0, which is how the tests below express a refused file.
int32_t BarCount(const CInkBar* bar)
{
    int32_t n = 0;
    for (; bar; bar = bar->next)
        ++n;
    return n;
}

class InkSymbolPresetsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        PresetServices() = {};
        PresetServices().reportPresetProblem = [](const TCHAR*) { ++Reports; };
        Reports = 0;
    }
    // The templates are freed and the folder override is taken back before the temporary directory
    // is deleted, so the program's folders no longer point into it when it goes.
    void TearDown() override
    {
        freePredefinedSymbols();
        PresetServices() = {};
        SetProgramFoldersForTests(nullptr, nullptr);
        SetUpFolders();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        InkTest::TearDown();
    }
    // A resource folder of its own holding these bytes as the preset file (none: no file).
    void UseResources(const PresetBytes* file)
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/vt-presets-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        if (file) {
            std::FILE* f = std::fopen((folder + "/Predefined.vlp").c_str(), "wb");
            std::fwrite(file->b.data(), 1, file->b.size(), f);
            std::fclose(f);
        }
        SetProgramFoldersForTests(nullptr, folder.c_str());
        SetUpFolders();
    }
    // Static because the report callback is a lambda without captures and can't reach a fixture
    // object. It therefore outlives each test, and SetUp has to set it back to 0.
    static inline int Reports = 0;
    std::string folder;
};

// Checks the built-in tables in two ways: chosen templates against known lengths, lift counts and
// extents in staff spacings, then the whole number range against the mask that says which
// templates have a shape.
TEST_F(InkSymbolPresetsTest, BuiltInShapesMatchTheirTellingRows)
{
    // The point count includes the lift marks. Template 10, for example, has 22 entries with 8
    // lifts, so 14 drawn points in 9 runs.
    struct Row {
        int32_t n, points, lifts;
        double left, right, top, bottom;
    } rows[] = {
        {1, 29, 0, 0.83, 3.36, -1.50, 5.53},   {2, 42, 1, 0.83, 3.36, -1.50, 7.17},
        {3, 16, 2, 0.75, 3.33, 0.11, 3.25},    {4, 38, 4, 0.88, 3.56, 0.13, 3.95},
        {5, 5, 1, 0, 1, 1, 3},                 {6, 2, 0, 0, 0, 0, 4},
        {15, 2, 0, 0, 0, 0, 15},               {10, 22, 8, 0, 2.65, 0, 4},
        {24, 13, 0, 5.79, 7.30, 1.12, 2.96},   {26, 6, 1, 5.81, 6.67, 1.19, 3.00},
        {37, 11, 3, 8.19, 9.15, -1.41, 1.49},  {49, 15, 5, -0.5, 0.5, -1.3, 5.3},
        {50, 37, 16, -0.5, 0.5, -1.3, 16.3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        const TemplatePoint* p = builtInTemplatePoints(r.n);
        ASSERT_NE(p, nullptr);
        int32_t lifts = 0;
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (int32_t i = 0; i < builtInTemplateLength(r.n); ++i) {
            // In a template table x alone tells a lift. It has to be skipped before the extents
            // are taken, or the mark's value would count as a coordinate.
            if (p[i].x == TemplateLiftMark) {
                ++lifts;
                continue;
            }
            left = std::min(left, p[i].x);
            right = std::max(right, p[i].x);
            top = std::min(top, p[i].y);
            bottom = std::max(bottom, p[i].y);
        }
        EXPECT_EQ(builtInTemplateLength(r.n), r.points);
        EXPECT_EQ(lifts, r.lifts);
        EXPECT_NEAR(left, r.left, 1e-9);
        EXPECT_NEAR(right, r.right, 1e-9);
        EXPECT_NEAR(top, r.top, 1e-9);
        EXPECT_NEAR(bottom, r.bottom, 1e-9);
    }
    // Exactly the templates of the mask have a shape, every one a run before and after each lift.
    int32_t builtIn = 0;
    // The range runs one past each end on purpose: 0 and 51 must have no shape. Template n is bit
    // n - 1 of the mask, and the range test comes first so that the shift count is never negative
    // for n = 0.
    for (int32_t n = 0; n <= 51; ++n) {
        SCOPED_TRACE(n);
        const bool inMask = n >= 1 && n <= 50 && ((BuiltInTemplateMask >> (n - 1)) & 1);
        EXPECT_EQ(builtInTemplatePoints(n) != nullptr, inMask);
        if (!inMask)
            continue;
        ++builtIn;
        const TemplatePoint* p = builtInTemplatePoints(n);
        const int32_t length = builtInTemplateLength(n);
        ASSERT_GT(length, 0);
        EXPECT_NE(p[0].x, TemplateLiftMark);
        EXPECT_NE(p[length - 1].x, TemplateLiftMark);
        // Two marks side by side would enclose an empty run. Together with the two checks above,
        // this makes each run hold at least one point.
        for (int32_t i = 1; i < length; ++i)
            EXPECT_FALSE(p[i].x == TemplateLiftMark && p[i - 1].x == TemplateLiftMark);
    }
    EXPECT_EQ(builtIn, 36);
}

// A smoothed point is the mean of itself and its two neighbours, taken from the unsmoothed values:
// the third of the five points gives 240, where using the already smoothed 210 would give 243. The
// first point and the last two of a run stay, so four points change only in the second, (0 + 0 +
// 30) / 3 = 10, and three points not at all.
TEST_F(InkSymbolPresetsTest, SmoothingAveragesEachRunLeavingItsEndsAndTheLifts)
{
    struct Case {
        const char* name;
        std::vector<InkPoint> in, want;
    } cases[] = {
        {"three points stay", {{0, 0}, {30, 0}, {60, 30}}, {{0, 0}, {30, 0}, {60, 30}}},
        {"four points: only the second", {{0, 0}, {30, 0}, {60, 30}, {90, 90}}, {{0, 0}, {30, 10}, {60, 30}, {90, 90}}},
        {"five points: the second and third",
         FivePoints,
         {{0, 200}, {30, 210}, {60, 240}, {90, 290}, {120, 320}}},
        {"the mean rounds half up", {{0, 0}, {1, 2}, {1, 2}, {0, 0}}, {{0, 0}, {1, 1}, {1, 2}, {0, 0}}},
        {"each run alone, the lift kept",
         {{0, 0}, {30, 0}, {60, 30}, {90, 90}, Lift, {300, 300}, {330, 300}, {360, 330}},
         {{0, 0}, {30, 10}, {60, 30}, {90, 90}, Lift, {300, 300}, {330, 300}, {360, 330}}},
        {"a run after a lift",
         {{5, 5}, Lift, {0, 0}, {30, 0}, {60, 30}, {90, 90}},
         {{5, 5}, Lift, {0, 0}, {30, 10}, {60, 30}, {90, 90}}},
    };
    MakeParts(1, 1);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(appendStroke(static_cast<uint32_t>(c.in.size()), bar, true));
        CInkStroke* s = bar->lastStroke;
        // The points array already has its full length from appendStroke. Moving EndStroke onto
        // the new stroke commits it, as AddStroke does, before the points are filled in and
        // smoothed.
        bar->EndStroke = s;
        for (size_t i = 0; i < c.in.size(); ++i)
            s->points[i] = c.in[i];
        smoothTemplateStroke(s);
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(s->points[i].x, c.want[i].x) << i;
            EXPECT_EQ(s->points[i].y, c.want[i].y) << i;
        }
    }
}

// Writes the same ink under different versions and checks whether the reader accepts it. The marks
// must be 1 then 2 where the version has them, and the reserved block must be there for version 46
// and absent for 47 and 75.
TEST_F(InkSymbolPresetsTest, TheVersionDecidesTheMarksAndTheReservedBlock)
{
    MakeParts(1, 1);   // a current part, which no preset bar may join
    const std::vector<std::vector<InkPoint>> ink{FivePoints, {{0, 0}, {10, 10}}};
    struct Case {
        const char* name;
        int version;
        int32_t first, second;
        bool reserved;
        int32_t bars;   // 0: refused
    } cases[] = {
        {"version 2 has no marks", 2, 0, 0, false, 1},
        {"version 8 with the marks swapped", 8, 2, 1, false, 0},
        {"version 46 skips 256 bytes", 46, 1, 2, true, 2},
        {"version 46 without them", 46, 1, 2, false, 0},
        {"version 46 with the marks swapped", 46, 2, 1, true, 0},
        {"version 47 reads on at once", 47, 1, 2, false, 2},
        {"version 47 with a reserved block", 47, 1, 2, true, 0},
        {"version 75", 75, 1, 2, false, 2},
        {"version 75 with a mark missing", 75, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetBytes file;
        // A version 2 file is just the version byte and one strokes-only bar. It has neither marks
        // nor a closing zero for a bar list, and so it reads back as a single bar.
        if (c.version < 8) {
            file.byte(c.version);
            file.oldBar(ink);
        } else {
            // Without the reserved block the two version 46 bars and the closing zero come to 125
            // + 99 + 4 = 228 bytes. Skipping 256 then runs past the end of the file, which is why
            // that case is refused.
            file.header(c.version, c.first, c.second, c.reserved);
            file.bar(c.version, 1, ink);
            file.bar(c.version, 2, {FivePoints});
            file.le32(0);
        }
        std::FILE* f = file.open();
        uint8_t version = 0;
        CInkBar* list = readPresetFile(f, &version);
        std::fclose(f);
        EXPECT_EQ(BarCount(list), c.bars);
        // A refused file gives a null list, so the contents are looked at only when there is one.
        // freeBarList below is called either way and has to accept null.
        if (list) {
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(StrokeCount(list), 2);
            EXPECT_EQ(list->firstStroke->pointCount, 5u);
            EXPECT_EQ(list->firstStroke->points[4].x, 120);
        }
        freeBarList(list);
    }
    EXPECT_EQ(BarCount(TrackModel.tracks[0].firstBar), 1);   // nothing strayed into the part
}

// Two kinds of damage: a file cut short must be refused wherever the cut falls, while a file with
// changed bytes may be read or refused but must leave a list that can be freed.
TEST_F(InkSymbolPresetsTest, CutAndScrambledFilesAreRefused)
{
    PresetBytes whole;
    whole.header(75, 1, 2, false);
    for (int32_t i = 0; i < 3; ++i)
        whole.bar(75, i + 1, {FivePoints, {{0, 0}, {10, 10}, {20, 0}}});
    whole.le32(0);
    // Cuts start at an empty file and go up in steps of 7. The whole file is 9 + 3 * 141 + 4 = 436
    // bytes, so the last cut, at 434, loses only half of the closing zero and must still be
    // refused.
    for (size_t cut = 0; cut < whole.b.size(); cut += 7) {
        PresetBytes part;
        part.b.assign(whole.b.begin(), whole.b.begin() + static_cast<std::ptrdiff_t>(cut));
        std::FILE* f = part.open();
        EXPECT_EQ(readPresetFile(f, nullptr), nullptr) << cut;
        std::fclose(f);
    }
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        PresetBytes noisy = whole;
        for (int k = 0; k < 6; ++k) {
            // A fixed seed and unsigned wrap-around give the same damage on each run, so a failure
            // can be repeated.
            seed = seed * 1103515245u + 12345u;
            // The first 9 bytes are left alone. With the version and marks intact the reader gets
            // past its header checks and meets the damage in the bars.
            size_t at = 9 + (seed >> 8) % (noisy.b.size() - 9);
            noisy.b[at] = static_cast<uint8_t>(seed >> 24);
        }
        std::FILE* f = noisy.open();
        freeBarList(readPresetFile(f, nullptr));   // whatever it makes of them, it must not crash
        std::fclose(f);
    }
}

// Ten bars in the file become templates 0 to 9, and loading appends 10 and 11, hence the count of
// 12. The built-in numbers must lose the file's ink: template 1 ends up with 29 points, not the
// five written here.
TEST_F(InkSymbolPresetsTest, LoadingAppendsTwoTemplatesAndPutsTheBuiltInShapesInPlace)
{
    PresetBytes file;
    file.header(75, 1, 2, false);
    for (int32_t i = 0; i < 10; ++i)
        file.bar(75, i + 1, {FivePoints});
    file.le32(0);
    UseResources(&file);
    ASSERT_TRUE(loadPredefinedSymbols());
    EXPECT_EQ(Reports, 0);
    EXPECT_EQ(BarCount(presetTemplateList()), 12);
    EXPECT_EQ(presetFileVersion(), 75);
    EXPECT_EQ(presetTemplateStaffTop(), 225);
    const double sp = currentStaffSpacing();
    // Template 0 keeps the file's ink, smoothed.
    const CInkStroke* brace = presetTemplate(0)->firstStroke;
    ASSERT_NE(brace, nullptr);
    EXPECT_EQ(brace->points[1].y, 210);
    EXPECT_EQ(brace->next, nullptr);
    // The built-in ones: one stroke each, in the staff spacing, from the staff top 225.
    struct Row {
        int32_t n;
        uint32_t points;
        int32_t lifts;
    } rows[] = {{1, 29, 0}, {6, 2, 0}, {9, 15, 5}, {10, 22, 8}, {11, 10, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        const CInkStroke* s = presetTemplate(r.n)->firstStroke;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->next, nullptr);
        EXPECT_EQ(s->symbol, nullptr);
        ASSERT_EQ(s->pointCount, r.points);
        int32_t lifts = 0;
        // In a stroke a lift needs both coordinates to hold the marker, unlike the template
        // tables, where x is enough.
        for (uint32_t i = 0; i < s->pointCount; ++i)
            lifts += s->points[i].x == PenLiftMarker && s->points[i].y == PenLiftMarker;
        EXPECT_EQ(lifts, r.lifts);
    }
    const CInkStroke* barline = presetTemplate(6)->firstStroke;
    EXPECT_EQ(barline->points[0].x, 0);
    EXPECT_EQ(barline->points[0].y, 225);
    // Template units are multiplied by the staff spacing and rounded to the nearest whole number.
    // With a spacing of 37.5 the barline's 4 units are 150, so it ends at 375.
    EXPECT_EQ(barline->points[1].y, 225 + static_cast<int32_t>(4 * sp + 0.5));
    // Templates from 12 on do not exist.
    InkRect box{1, 2, 3, 4};
    // The box is filled beforehand to show that a template number past the end gives 0 and leaves
    // the caller's rectangle untouched.
    EXPECT_EQ(getPresetBarBounds(12, &box), 0);
    EXPECT_EQ(box, (InkRect{1, 2, 3, 4}));
    MakeParts(1, 1);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    // A failed copy returns -1 and must add no stroke, not even an empty one.
    EXPECT_EQ(copyTemplateStroke(bar, 12, 0, 0, 0, 0, true, false), -1);
    EXPECT_EQ(bar->firstStroke, nullptr);
}

TEST_F(InkSymbolPresetsTest, AMissingOrRefusedFileIsReportedAndLeavesNoList)
{
    UseResources(nullptr);
    EXPECT_FALSE(loadPredefinedSymbols());
    EXPECT_EQ(Reports, 1);
    EXPECT_EQ(presetTemplateList(), nullptr);
    // UseResources is about to overwrite the folder name, and TearDown deletes only the last one,
    // so the first directory has to go now.
    std::filesystem::remove_all(folder);
    PresetBytes refused;
    // The marks are swapped, so the file opens but is refused. It must end like a missing one: a
    // false result, one more report and no list.
    refused.header(46, 2, 1, true);
    refused.le32(0);
    UseResources(&refused);
    EXPECT_FALSE(loadPredefinedSymbols());
    EXPECT_EQ(Reports, 2);
    EXPECT_EQ(presetTemplateList(), nullptr);
}

// Copies a template to a given staff and position, then checks where the first point lands and
// what offset comes back. The copy is already committed and carries no symbol, which is left for
// the caller to attach.
TEST_F(InkSymbolPresetsTest, CopiesPutTheTemplateWhereTheyAreAsked)
{
    MakeParts(1, 1);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    bar->staffCount = 2;
    ASSERT_EQ(staffRowOfPart(0), 2);
    const int32_t top0 = staffTopY(0, 2), top1 = staffTopY(1, 2);
    ASSERT_GT(top1, top0);
    UseBuiltInTemplateList(11);
    // The F clef's top lies 4 units (0.11 spacings) below its staff top.
    const int32_t fTop = 225 + static_cast<int32_t>(0.11 * 37.5 + 0.5);
    // The barline is 150 high, so centring it on y = 50 starts it at 50 - 75 = -25. For the clef
    // the rounded top is 225 + 4 = 229, and the returned offset is 225 - 229 = -4, the staff top
    // less the clef's own top.
    struct Case {
        const char* name;
        int32_t n, staff, x, y;
        bool relative, centred;
        InkPoint first;
        int32_t offset;
    } cases[] = {
        {"on staff 1", 6, 1, 100, 0, true, false, {100, top1}, 0},
        {"on staff 0, lower", 6, 0, 100, 10, true, false, {100, top0 + 10}, 0},
        {"not relative: its top at y", 6, 0, 100, 50, false, false, {100, 50}, 0},
        {"centred", 6, 0, 100, 50, false, true, {100, 50 - 75}, 0},
        // Its first point, (38, 225 + 41), lies 10 right of its left edge and 41 below its staff top.
        {"a clef keeps its offset", 3, 0, 40, 0, true, false, {50, top0 + 41}, 225 - fTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copyTemplateStroke(bar, c.n, 0, c.staff, c.x, c.y, c.relative, c.centred), c.offset);
        const CInkStroke* s = bar->lastStroke;
        EXPECT_EQ(bar->EndStroke, s);
        EXPECT_EQ(s->symbol, nullptr);
        EXPECT_EQ(s->pointCount, static_cast<uint32_t>(builtInTemplateLength(c.n)));
        EXPECT_EQ(s->points[0].x, c.first.x);
        EXPECT_EQ(s->points[0].y, c.first.y);
    }
    // Strokes of a template become runs of one stroke with a pen lift between each two.
    CInkBar* brace = presetTemplate(0);
    // Three points, a lift and two points make the 6 counted below. The box lists top, left,
    // bottom, right, and the lift is not part of it.
    AddStroke(brace, {{10, 300}, {20, 310}, {30, 320}});
    AddStroke(brace, {{40, 330}, {50, 340}});
    InkRect box;
    EXPECT_EQ(getTemplateBounds(brace, &box), 6);
    EXPECT_EQ(box, (InkRect{300, 10, 340, 50}));
    EXPECT_EQ(copyTemplateStroke(bar, 0, 0, 0, 0, 0, false, false), 0);
    const CInkStroke* s = bar->lastStroke;
    ASSERT_EQ(s->pointCount, 6u);
    // Placed at 0, 0 and not relative to a staff, the ink moves by -10 and -300, so the last point
    // (50, 340) lands on (40, 40). The lift between the runs must keep its marker values and not
    // be moved along.
    EXPECT_EQ(s->points[0].x, 0);
    EXPECT_EQ(s->points[0].y, 0);
    EXPECT_EQ(s->points[3].x, PenLiftMarker);
    EXPECT_EQ(s->points[5].x, 40);
    EXPECT_EQ(s->points[5].y, 40);
    EXPECT_EQ(copyTemplateStroke(bar, 11, 0, 0, 0, 0, false, false), -1);   // beyond the list
}

// Replaces the painting service with a recorder, so the scales, offsets and flags handed to it can
// be checked without drawing anything.
TEST_F(InkSymbolPresetsTest, TheBraceAndThePaletteIconsArePaintedWhereTheyBelong)
{
    struct Call {
        uint16_t flags;
        double xScale, yScale;
        int32_t dx, dy;
        double alpha;
        bool highlighted;
    };
    // Static so that the lambda, which captures nothing, can add to it. Being static it also keeps
    // its contents, so it is cleared here and again before the icon.
    static std::vector<Call> calls;
    calls.clear();
    PresetServices().paintTemplateStroke = [](const CInkStroke* s, double xs, double ys, int32_t dx, int32_t dy, double,
                                              double alpha, bool highlighted, void*) {
        calls.push_back({s->flags, xs, ys, dx, dy, alpha, highlighted});
    };
    UseBuiltInTemplateList(2);
    CInkBar* brace = presetTemplate(0);
    AddStroke(brace, {{-30, 225}, {0, 400}})->flags = 0x0D00 | 0x8000;
    AddStroke(brace, {{-20, 225}, {0, 400}});
    const double sp = currentStaffSpacing();
    const int32_t left = drawPresetBarZero(30, 60, 500, 2.0, 2.0);
    // With a spacing of 37.5 this is 500 - 30 - 4.25 = 465.75, cut down to 465. The cast has to
    // cover the whole expression, since cutting the last term alone would give 466.
    EXPECT_EQ(left, static_cast<int32_t>(500 - 30 - (0.1 * sp + 0.5)));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dx, static_cast<int32_t>(left + 15 + 30));
    EXPECT_EQ(calls[0].dy, 116 - 30);
    EXPECT_TRUE(calls[1].flags & 0x100);
    // The icon: 100 by 200 units into a 100 by 100 rectangle at half size, centred.
    calls.clear();
    // The icon's built-in shape is taken out first so that only the stroke added below is painted.
    // The first stroke is fetched anew each time round because the previous one is gone.
    CInkBar* icon = presetTemplate(1);
    while (icon->firstStroke) {
        CInkStroke* s = icon->firstStroke;
        removeStroke(icon, &s, false, false, true);
    }
    AddStroke(icon, {{0, 0}, {100, 200}})->flags = 0x0D00 | 0x8000;
    drawPresetTemplate(1, InkPoint{10, 20}, InkPoint{110, 120}, true, 0.5, nullptr, sp);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].xScale, 0.5);
    // The offsets are in template units, before scaling. At half size the icon is 50 wide in a
    // width of 100, so its left edge is at 10 + 25 = 35, which is 70 unscaled. It fills the
    // height, so y is 20 / 0.5 = 40.
    EXPECT_EQ(calls[0].dx, 20 + 50);
    EXPECT_EQ(calls[0].dy, 40);
    // The stroke was given 0x8D00, so the icon is painted with bit 0x0800 cleared and the other
    // bits kept.
    EXPECT_EQ(calls[0].flags, 0x8500);
    EXPECT_TRUE(calls[0].highlighted);
    EXPECT_DOUBLE_EQ(calls[0].alpha, 0.5);
}

// Reads the real preset file three ways: as a bare list, into a part to be written back, and
// through the normal load.
TEST_F(InkSymbolPresetsTest, TheToolsFileHoldsEveryTemplateInTheCurrentForm)
{
    const std::string path = std::string(VT_RESOURCE_DIR) + "/Predefined.vlp";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> bytes;
    // c is an int so that a 0xFF byte in the file is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
    std::rewind(f);
    uint8_t version = 0;
    CInkBar* list = readPresetFile(f, &version);
    std::fclose(f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(version, 75);
    // The 49 bars are templates 0 to 48. Loading adds two more, which gives the 51 checked at the
    // end.
    EXPECT_EQ(BarCount(list), 49);
    int32_t n = 0;
    for (const CInkBar* bar = list; bar; bar = bar->next, ++n) {
        SCOPED_TRACE(n);
        InkRect box;
        EXPECT_GT(getTemplateBounds(bar, &box), 0);
        EXPECT_EQ(bar->staffCount, (n == 0 || (n >= 15 && n <= 23)) ? 2u : 1u);
    }
    freeBarList(list);
    // Read into a part and written again, the bar list is the file's byte for byte.
    MakeParts(1, 0);
    f = std::fopen(path.c_str(), "rb");
    // Skips the version byte and the two marks, since readBarsV11 starts at the bar list. The part
    // was made with no bars, so what writeBars puts out comes from the file alone.
    std::fseek(f, 9, SEEK_SET);
    ASSERT_NE(readBarsV11(f, 75, 0, nullptr), nullptr);
    std::fclose(f);
    std::FILE* out = std::tmpfile();
    writeBars(out, 0);
    std::fflush(out);
    std::vector<uint8_t> again;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        again.push_back(static_cast<uint8_t>(c));
    std::fclose(out);
    EXPECT_EQ(again, std::vector<uint8_t>(bytes.begin() + 9, bytes.end()));
    // Loaded, all 51 templates have ink.
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    for (int32_t t = 0; t <= 50; ++t)
        EXPECT_GT(getPresetBarBounds(t, nullptr), 0) << t;
    EXPECT_EQ(presetTemplate(51), nullptr);
}

} // namespace
