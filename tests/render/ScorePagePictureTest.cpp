// Whole pages drawn offscreen with the real fonts and compared with their committed pictures: a
// four-part choir with its words under every staff, and a lead sheet with chord symbols, guitar
// chord diagrams where each chord first appears, and first and second endings.
#include "Canvas.h"
#include "StreamBuilder.h"
#include "render/BraceGroups.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/RhythmCheck.h"
#include "render/StaffWalk.h"
#include "render/SymbolGlyphs.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/StaveStreams.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreView.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"
#include "PictureCompare.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScorePagePicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        ClearColumnExtents();
        ResetScoreStreamState();
        ResetBraceGroups();
        for (int s = 0; s < 68; ++s) StaffLineCount[s] = 5;
        OutputZoom = 1.25;
        InstallScoreViewServices();
        InstallGlyphServices();
        InitScoreFontSet();
        saved = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        FreeScoreFontSet();
        FreeGlyphTable();
        TheDrawingServices = DrawingServices{};
        CurrentDrawContext = nullptr;
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;
        ResetScoreStreamState();
        ResetPageDrawing();
        ResetScoreTextDrawing();
    }
    // Draws the page as the output window shows it and compares it with the reference picture
    // (a few hundred pixels may differ where the platform's text rasteriser rounds otherwise).
    void DrawAndCompare(TestPage& p, const char* name, int width, int height)
    {
        OutputPageData = p.page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
        Canvas canvas(width, height);
        CurrentDrawContext = canvas.context;
        // View offsets 1, 1 put the page's corner on the view's.
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        canvas.Finish();
        CurrentDrawContext = nullptr;
        canvas.image.save(QString::fromUtf8(name));   // beside the test run, to look at
        ExpectPictureMatches(canvas.image, std::string(VT_FIXTURES_DIR) + "/render/" + name, 300);
    }
    std::unique_ptr<PageData> saved;
};

void SetStaffName(TestPage& p, int staff, const std::u16string& name)
{
    std::copy(name.begin(), name.end(), p.page.staffNames[staff]);
    p.page.staffNames[staff][name.size()] = 0;
}

// Staff positions: 12 is the bottom line, 16 the middle line, 20 the top line.
constexpr int Q = 4, C = 5, M = 6, S = 7;   // quaver, crotchet, minim, semibreve

struct Sung {
    int position, duration;
};

// A stave stream whose items carry the columns of a finished layout: every item but the system
// breaks takes the next entry of the page's placement table, in the order the walk meets them
// (system by system, staff by staff); a staff record's entry lies left of the page, as the page
// reader writes it.
struct PlacedStaff {
    StreamBuilder b;
    std::vector<std::vector<std::array<int, 2>>> systems;   // per system: each item's left and right
    StreamBuilder& At(int x, int width = 10)
    {
        systems.back().push_back({x, x + width});
        return b;
    }
    void System(int x, int y)
    {
        b.StaffRecord(x, y);
        systems.emplace_back();
        systems.back().push_back({-100, -99});
    }
    // A note whose head's left edge stands at x, as the page reader stores a note's box: the
    // renderer draws a stem-down note's column left of its head, so that heads of both directions
    // line up. The texts of the note take their x from its column: its stored box on a page with
    // a placement table (a text never stands left of the item before it), else the drawn column.
    bool placed = false;
    int column = 0;
    void Note(const Sung& n, int x, bool beamed = false, bool newGroup = false)
    {
        NoteSpec spec;
        spec.positions = {n.position};
        spec.duration = n.duration;
        spec.down = n.position >= 16 && n.duration < S && !beamed;
        spec.beamed = beamed;
        spec.newGroup = newGroup;
        At(x).Note(spec);
        column = spec.down && !placed ? x - 9 : x;
    }
};

void FillPlacementTable(TestPage& p, const std::vector<PlacedStaff*>& staves)
{
    int n = 0;
    for (std::size_t system = 0;; ++system) {
        bool any = false;
        for (PlacedStaff* staff : staves) {
            if (system >= staff->systems.size()) continue;
            any = true;
            for (const auto& e : staff->systems[system]) {
                p.page.rectangles[n][0] = e[0];
                p.page.rectangles[n][1] = e[1];
                ++n;
            }
        }
        if (!any) break;
    }
    p.page.rectangleCount = std::int16_t(n);
}

// Width of a text in a preset, in page units at the current zoom.
int TextWidth(const char16_t* text, int preset)
{
    return MeasureScoreText(text, preset, true) / GetCurrentZoom() - 4 / GetCurrentZoom();
}

// The x of each note of a system, its bar lines' x, spread so that the last bar line meets the
// staff's end; longer notes take more room.
struct SystemColumns {
    std::vector<int> notes, bars;
};
SystemColumns SpreadSystem(const std::vector<std::vector<int>>& bars, int from, int to)
{
    auto room = [](int d) { return d == Q ? 22.0 : d == C ? 36.0 : d == M ? 52.0 : 64.0; };
    double total = 0;
    for (const auto& bar : bars) {
        for (int d : bar) total += room(d);
        total += 14;   // the bar line and the space after it
    }
    const double scale = (to - from) / total;
    SystemColumns c;
    double x = from;
    for (const auto& bar : bars) {
        for (int d : bar) {
            c.notes.push_back(int(std::lround(x)));
            x += room(d) * scale;
        }
        c.bars.push_back(int(std::lround(x)));
        x += 14 * scale;
    }
    return c;
}

// The choir page; with placed set every item takes its column from the page's placement table,
// otherwise the renderer lays the page out itself.
std::unique_ptr<TestPage> ChoirPage(bool placed)
{
    const std::vector<std::vector<const char16_t*>> words = {
        {u"Now", u"the", u"day", u"is", u"o -", u"ver,", u"night", u"is", u"draw -", u"ing", u"nigh;"},
        {u"Sha -", u"dows", u"of", u"the", u"eve -", u"ning", u"steal", u"a -", u"cross", u"the", u"sky."}};
    const std::vector<std::vector<int>> rhythm = {{C, C, C, C}, {C, C, M}, {C, C, M}, {S}};
    // Treble clef: 11 D4, 12 E4, 13 F#4, 14 G4, 15 A4, 16 B4, 17 C5, 18 D5, 19 E5; the tenor sings an
    // octave lower than written. Bass clef: 12 G2, 14 B2, 15 C3, 16 D3, 17 E3.
    const int voices[4][2][11] = {
        {{16, 17, 15, 16, 18, 16, 15, 16, 17, 15, 14}, {18, 18, 19, 18, 16, 17, 15, 16, 16, 15, 14}},
        {{14, 12, 13, 14, 14, 14, 13, 14, 12, 13, 11}, {16, 14, 14, 13, 14, 12, 13, 14, 12, 13, 11}},
        {{18, 17, 18, 18, 16, 18, 18, 18, 17, 18, 16}, {14, 16, 17, 15, 18, 17, 18, 18, 16, 18, 16}},
        {{12, 15, 16, 12, 12, 14, 16, 12, 15, 16, 12}, {12, 14, 15, 16, 12, 15, 16, 12, 17, 16, 12}}};
    const char16_t* names[4] = {u"Soprano", u"Alto", u"Tenor", u"Bass"};
    const int left = 90;
    PlacedStaff staves[4];
    for (PlacedStaff& st : staves) st.placed = placed;
    for (int system = 0; system < 2; ++system) {
        const int start = left + (system == 0 ? 66 : 46);
        const SystemColumns columns = SpreadSystem(rhythm, start, 600);
        for (int v = 0; v < 4; ++v) {
            PlacedStaff& st = staves[v];
            st.System(left, 110 + 72 * v + 310 * system);
            if (system == 0 && v == 0) {
                // The page's texts, centred and at the margins.
                const int title = TextWidth(u"Evening Hymn", GetTextTypeFont(5, false));
                const int words = TextWidth(u"Words: S. Marlowe", GetTextTypeFont(7, false));
                const int music = TextWidth(u"Music: T. Arden", GetTextTypeFont(6, false));
                st.At(320 - title / 2, title).PageText(5, 320 - title / 2, 10, u"Evening Hymn");
                st.At(40, words).PageText(7, 40, 36, u"Words: S. Marlowe");
                st.At(600 - music, music).PageText(6, 600 - music, 36, u"Music: T. Arden");
            }
            st.At(left + 6).Clef(v == 3 ? 7 : 1);
            st.At(left + 30).Key(1, true);
            if (system == 0) st.At(left + 44).Time(4, 5);
            std::size_t note = 0, bar = 0;
            for (const auto& b : rhythm) {
                for (int d : b) {
                    const int x = columns.notes[note];
                    st.Note({voices[v][system][note], d}, x);
                    const int column = st.column;
                    if (system == 0 && note == 0) {
                        if (v == 0) st.At(column).RelativeText(23, x - column - 6, 44, u"\x04 = 72");
                        st.At(column).RelativeText(21, x - column - 2, 26, u"mp");
                    }
                    const char16_t* word = words[system][note];
                    const int dx = x + 4 - TextWidth(word, GetTextTypeFont(1, false)) / 2 - column;
                    st.At(column).RelativeText(1, dx, -27, word);
                    ++note;
                }
                const bool last = bar + 1 == rhythm.size();
                st.At(columns.bars[bar]).Bar(last && system == 1 ? 7 : 0);
                ++bar;
            }
            st.b.SystemBreak();
        }
    }
    auto p = std::make_unique<TestPage>(
        std::vector<StreamBuilder>{StreamBuilder{}, staves[0].b, staves[1].b, staves[2].b, staves[3].b}, 640);
    if (placed) FillPlacementTable(*p, {&staves[0], &staves[1], &staves[2], &staves[3]});
    p->page.pageHeight = 710;
    for (int v = 0; v < 4; ++v) SetStaffName(*p, v + 1, names[v]);
    return p;
}

TEST_F(ScorePagePicture, FourPartChoirWithWordsUnderEveryStaff)
{
    const auto p = ChoirPage(true);
    DrawAndCompare(*p, "choir-page.png", 810, 900);
    EXPECT_EQ(StaffRowCount, 8);
}

struct LeadBar {
    std::vector<Sung> notes;
    int root = -1, quality = 0;   // the bar's chord, written after its first note
    int fret = 0;
    std::vector<int> strings;     // empty: the name alone
    int barKind = 0;
    const char16_t* ending = nullptr;
};

std::unique_ptr<TestPage> LeadSheetPage(bool placed)
{
    // Roots: 0 C, 3 D, 7 F, 10 G, 13 A; qualities: 0 major, 1 m, 12 7, 18 m7, 20 maj7. Strings from
    // the low E: 0 open, 1-4 the fret space, 7 not played. Diagrams where a chord first appears.
    const std::vector<std::vector<LeadBar>> systems = {
        {{{{12, C}, {14, C}, {17, C}, {16, C}}, 0, 0, 0, {7, 3, 2, 0, 1, 0}},
         {{{15, M}, {14, C}, {12, C}}, 13, 1, 0, {7, 0, 2, 2, 1, 0}},
         {{{13, C}, {15, C}, {18, C}, {17, C}}, 3, 18, 0, {7, 7, 0, 2, 1, 1}},
         {{{16, M}, {14, M}}, 10, 12, 0, {3, 2, 0, 0, 0, 1}}},
        {{{{12, Q}, {14, Q}, {16, Q}, {17, Q}, {18, M}}, 0, 20, 3, {7, 1, 3, 2, 3, 1}},
         {{{17, C}, {16, C}, {15, C}, {14, C}}, 13, 1, 0, {}},
         {{{15, C}, {17, C}, {20, C}, {19, C}}, 7, 0, 0, {1, 3, 3, 2, 1, 1}},
         {{{18, S}}, 10, 12, 0, {}}},
        {{{{19, C}, {18, C}, {17, C}, {14, C}}, 0, 0, 0, {}},
         {{{13, C}, {15, C}, {17, C}, {18, C}}, 3, 18, 0, {}},
         {{{16, M}, {18, M}}, 10, 12, 0, {}, 3, u"1."},
         {{{17, S}}, 0, 0, 0, {}, 7, u"2."}}};
    const int left = 60, tops[3] = {150, 246, 338};
    PlacedStaff st;
    st.placed = placed;
    for (std::size_t system = 0; system < systems.size(); ++system) {
        st.System(left, tops[system]);
        if (system == 0) {
            const int title = TextWidth(u"Harbour Lights", GetTextTypeFont(5, false));
            const int by = TextWidth(u"R. Ellery", GetTextTypeFont(6, false));
            st.At(320 - title / 2, title).PageText(5, 320 - title / 2, 20, u"Harbour Lights");
            st.At(600 - by, by).PageText(6, 600 - by, 52, u"R. Ellery");
        }
        st.At(left + 6).Clef(1);
        int start = left + 36;
        if (system == 0) st.At(left + 32).Time(4, 5), start = left + 56;
        if (system == 2) st.At(left + 30).Bar(2), start = left + 58;   // the repeat begins here
        std::vector<std::vector<int>> rhythm;
        for (const LeadBar& bar : systems[system]) {
            rhythm.emplace_back();
            for (const Sung& n : bar.notes) rhythm.back().push_back(n.duration);
        }
        const SystemColumns columns = SpreadSystem(rhythm, start, 600);
        std::size_t note = 0;
        for (std::size_t b = 0; b < systems[system].size(); ++b) {
            const LeadBar& bar = systems[system][b];
            const int barStart = b == 0 ? left : columns.bars[b - 1];
            if (bar.ending) st.At(barStart).Text(12, {0, StreamBuilder::SignedByte(48), 1}, bar.ending);
            for (std::size_t i = 0; i < bar.notes.size(); ++i, ++note) {
                const Sung& n = bar.notes[i];
                const int x = columns.notes[note];
                st.Note(n, x, n.duration == Q, n.duration == Q && i % 2 == 0);
                const int column = st.column;
                if (system == 0 && note == 0) st.At(column).RelativeText(23, x - column - 6, 70, u"Moderately");
                if (i == 0 && bar.root >= 0) {
                    const std::vector<int>& s = bar.strings;
                    if (s.empty()) {
                        st.At(column).Chord(x - column - 2, 22, true, bar.root, bar.quality, bar.root);
                    } else {
                        // The grid (25 wide) centred over the head.
                        st.At(column).Chord(x + 4 - 12 - column, 20, true, bar.root, bar.quality, bar.root, true,
                                            bar.fret, {s[0], s[1], s[2], s[3], s[4], s[5]});
                    }
                }
            }
            st.At(columns.bars[b]).Bar(bar.barKind);
        }
        st.b.SystemBreak();
    }
    auto p = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, st.b}, 640);
    if (placed) FillPlacementTable(*p, {&st});
    p->page.pageHeight = 390;
    return p;
}

TEST_F(ScorePagePicture, LeadSheetWithChordSymbolsDiagramsAndEndings)
{
    const auto p = LeadSheetPage(true);
    DrawAndCompare(*p, "lead-sheet-page.png", 810, 500);
    EXPECT_EQ(StaffRowCount, 3);
}

// The bar lines of the page as drawn, per staff row, and the boxes of its words (lyric texts).
struct DrawnRow {
    std::vector<ScreenItemBox> bars, words, notes;
};
std::vector<DrawnRow> DrawnRows(const TestPage& p)
{
    std::vector<DrawnRow> rows(std::max<int>(StaffRowCount, 0));
    for (int i = 0; i < ScreenItemCount; ++i) {
        const ScreenItemBox& box = ScreenItemTable[i];
        if (box.staff <= 0 || box.row < 0 || box.row >= StaffRowCount) continue;
        const std::uint8_t* item = p.streams[box.staff].data() + box.offset;
        TextItem text;
        if ((item[0] & 7) == 0 && item[0] < 0x80) rows[box.row].bars.push_back(box);
        else if ((item[0] & 7) == ItemClassNote) rows[box.row].notes.push_back(box);
        else if ((item[0] & 7) == 7 && DecodeText(item, FileFormatVersion, text) && text.kind == 1)
            rows[box.row].words.push_back(box);
    }
    return rows;
}

// Pages without a placement table, laid out by the renderer: each system's staves end at its last
// bar line at the staff width, the bar lines of a system's staves stand at the same x, and no two
// words under a staff touch.
TEST_F(ScorePagePicture, PagesLaidOutHereAreJustifiedAndTheirWordsStandApart)
{
    struct Case {
        const char* picture;
        std::unique_ptr<TestPage> (*make)(bool);
        int height, rows;
    };
    for (const Case& c : {Case{"choir-laid-out.png", ChoirPage, 900, 8},
                          Case{"lead-sheet-laid-out.png", LeadSheetPage, 500, 3}}) {
        const auto p = c.make(false);
        DrawAndCompare(*p, c.picture, 810, c.height);
        ASSERT_EQ(StaffRowCount, c.rows) << c.picture;
        EXPECT_LT(ScorePageLayoutPasses, 10);   // the layout settles
        const std::vector<DrawnRow> rows = DrawnRows(*p);
        const int end = p->page.pageWidth - 40;
        for (int r = 0; r < StaffRowCount; ++r) {
            SCOPED_TRACE(std::string(c.picture) + " row " + std::to_string(r));
            EXPECT_EQ(StaffRowTables.right[r], end);
            ASSERT_GE(rows[r].bars.size(), 4u);
            const ScreenItemBox& last = rows[r].bars.back();
            EXPECT_LE(last.x1, end);
            EXPECT_GE(last.x2, end - 2);
            // Bars of a system stand under one another.
            if (r > 0 && StaffRowTables.system[r] == StaffRowTables.system[r - 1]) {
                ASSERT_EQ(rows[r].bars.size(), rows[r - 1].bars.size());
                for (std::size_t b = 0; b < rows[r].bars.size(); ++b)
                    EXPECT_NEAR(rows[r].bars[b].x1, rows[r - 1].bars[b].x1, 1) << b;
            }
            // Notes sounding together stand in one column: the n-th note of each bar has the same
            // x on every staff of the system (the choir's staves share their rhythm).
            if (c.make == ChoirPage && r > 0 && StaffRowTables.system[r] == StaffRowTables.system[r - 1]) {
                const auto byBar = [](const DrawnRow& row) {
                    std::vector<std::vector<const ScreenItemBox*>> bars(row.bars.size());
                    for (const ScreenItemBox& n : row.notes) {
                        std::size_t b = 0;
                        while (b < row.bars.size() && row.bars[b].x1 < n.x1) ++b;
                        if (b < bars.size()) bars[b].push_back(&n);
                    }
                    return bars;
                };
                const auto here = byBar(rows[r]), above = byBar(rows[r - 1]);
                for (std::size_t b = 0; b < here.size(); ++b) {
                    ASSERT_EQ(here[b].size(), above[b].size()) << "bar " << b;
                    for (std::size_t n = 0; n < here[b].size(); ++n)
                        EXPECT_NEAR(here[b][n]->x1, above[b][n]->x1, 1) << "bar " << b << " note " << n;
                }
            }
            // The music is spread: no bar is less than a tenth of the staff wide.
            for (std::size_t b = 1; b < rows[r].bars.size(); ++b)
                EXPECT_GT(rows[r].bars[b].x1 - rows[r].bars[b - 1].x1, (end - StaffRowTables.left[r]) / 10) << b;
            std::vector<ScreenItemBox> words = rows[r].words;
            std::sort(words.begin(), words.end(), [](auto& a, auto& b) { return a.x1 < b.x1; });
            for (std::size_t w = 1; w < words.size(); ++w) EXPECT_GE(words[w].x1, words[w - 1].x2 + 2) << w;
        }
    }
}

// A bar of five crotchets in 4/4 shows its bad-timing marks in red; the full bar after it none.
TEST_F(ScorePagePicture, OverfullBarShowsItsBadTimingMarks)
{
    auto redPixels = [](const QImage& image, int fromX, int toX) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = std::max(0, fromX); x < std::min(image.width(), toX); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.red() - c.green() > 60 && c.red() - c.blue() > 30;
            }
        return n;
    };
    for (int crotchets : {5, 4}) {
        StreamBuilder b;
        b.StaffRecord(40, 60).Clef(1).Time(4, 5);
        for (int i = 0; i < crotchets; ++i) b.Note(NoteSpec{});
        b.Bar();
        for (int i = 0; i < 4; ++i) b.Note(NoteSpec{});
        b.Bar().SystemBreak();
        TestPage p({StreamBuilder{}, b}, 400);
        p.page.pageHeight = 120;
        for (int s = 0; s < 2; ++s) {
            StaveStreamTable.data[s] = p.data[s];
            StaveStreamTable.lengths[s] = p.lengths[s];
        }
        InstallPageDrawingServices();
        ThePageDrawingHooks.prepareStaffTable = nullptr;
        ThePageDrawingHooks.makeDisplayStaffTable = nullptr;
        ThePageDrawingHooks.refitNoteGroupsOnPage = nullptr;
        InstallRhythmMarkDrawing();
        ShowBadTiming = ShowBadTimingSetting = true;
        OutputPageData = p.page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
        Canvas canvas(520, 160);
        CurrentDrawContext = canvas.context;
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        canvas.Finish();
        CurrentDrawContext = nullptr;
        canvas.image.save(QString::fromUtf8(crotchets == 5 ? "overfull-bar.png" : "full-bar.png"));
        const DrawnRow row = DrawnRows(p)[0];
        ASSERT_EQ(row.bars.size(), 2u);
        const int firstBar = int(std::lround(ScoreToViewX(row.bars[0].x2)));
        if (crotchets == 5) EXPECT_GT(redPixels(canvas.image, 0, firstBar), 20);
        else EXPECT_EQ(redPixels(canvas.image, 0, canvas.image.width()), 0);
        EXPECT_EQ(redPixels(canvas.image, firstBar + 4, canvas.image.width()), 0);
        for (int s = 0; s < 2; ++s) StaveStreamTable.data[s] = nullptr, StaveStreamTable.lengths[s] = 0;
        ResetRhythmCheck();
        ShowBadTiming = false;
    }
}

} // namespace
