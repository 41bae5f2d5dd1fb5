// Guitar chord frames drawn on a small page: dots, muted strings and start frets decoded, a grid of
// four lines refused, the cross and density tests of small components, and a frame read by the
// stave-group pass written into the group's stream as its chord-diagram item.
#include "reading/stages/GuitarChordFrames.h"

#include "reading/stages/DigitTemplateMatcher.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/stages/SymbolCodes.h"
#include "score/PageData.h"
#include "text/OutlineTracer.h"

#include "AcceptingDigitProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    BitImage image;
    Canvas(int32_t width, int32_t height) : w(width), h(height)
    {
        image.rowInfo = (w + 31) / 32 - 1;
        image.width = w, image.height = h;
        bytes.assign(size_t(image.rowBytes() * h), 0);
        image.bits = bytes.data();
    }
    void Set(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            bytes[size_t(image.rowBytes() * y + x / 8)] |= uint8_t(1 << (x & 7));
    }
    void Fill(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i)
                Set(x + i, y + j);
    }
    void Dot(int32_t cx, int32_t cy, int32_t r)
    {
        for (int32_t j = -r; j <= r; ++j)
            for (int32_t i = -r; i <= r; ++i)
                if (i * i + j * j <= r * r)
                    Set(cx + i, cy + j);
    }
    void Cross(int32_t cx, int32_t cy, int32_t r)
    {
        for (int32_t i = -r; i <= r; ++i)
            for (int32_t t = 0; t < 2; ++t) {
                Set(cx + i + t, cy + i);
                Set(cx - i + t, cy + i);
            }
    }
};

// The record lists one stave group's stages share.
struct StaveRecordTablesForFrames {
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    std::vector<TTextItem> texts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longTexts = std::vector<TLongTextItem>(4);
    int32_t symbolCount = 0, noteCount = 0, curveCount = 0, lineCount = 0, textCount = 0, longTextCount = 0;
};

constexpr int32_t kLeft = 40, kTop = 60, kS = 12;

// A grid of six strings and lineCount fret lines from (kLeft, kTop), kS apart.
void Grid(Canvas& c, int32_t lineCount)
{
    for (int32_t j = 0; j < lineCount; ++j)
        c.Fill(kLeft, kTop + j * kS, 5 * kS + 1, 1);
    for (int32_t k = 0; k < 6; ++k)
        c.Fill(kLeft + k * kS, kTop, 1, (lineCount - 1) * kS + 1);
}

// Stand-in digit templates told apart by their proportions alone: solid bars of four widths.
void BarTemplates()
{
    ResetDigitTemplates();
    const auto add = AddProportionTemplate;
    add('1', 1, 10, 3, 10);
    add('2', 2, 5, 1, 2);
    add('5', 11, 20, 3, 5);
    add('7', 13, 20, 3, 4);
}

int32_t BarWidth(char c) { return c == '1' ? 4 : c == '2' ? 7 : c == '5' ? 9 : 11; }

class ChordFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        moves.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (moves.size() != size_t(kMoveTableBytes))
            GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
        run.trace.moveTable = moves.data();
        run.dpi = 300;
        ResetInterpretationScale();
        Interpretation().StaffUnit = 2;
        Interpretation().StaffHalfUnit = 1;
        BarTemplates();
    }
    void TearDown() override { ResetDigitTemplates(); }
    TChordDiagram Read(const Canvas& c, bool* ok)
    {
        TChordDiagram d{};
        d.left = kLeft, d.top = kTop, d.right = kLeft + 5 * kS, d.bottom = kTop + 4 * kS;
        *ok = ReadChordFrame(run, c.image, &d);
        return d;
    }
    std::vector<uint8_t> moves;
    StageContext run;
};

TEST_F(ChordFrames, DotsAndMutedStringsGiveTheStringValues)
{
    Canvas c(200, 160);
    Grid(c, 5);
    c.Cross(kLeft, kTop - 7, 4);                        // string 1 muted
    c.Dot(kLeft + 1 * kS, kTop + kS + kS / 2, 4);       // string 2, space 2
    c.Dot(kLeft + 2 * kS, kTop + 2 * kS + kS / 2, 4);   // string 3, space 3
    c.Dot(kLeft + 3 * kS, kTop + kS + kS / 2, 4);       // string 4, space 2
    bool ok = false;
    const TChordDiagram d = Read(c, &ok);
    ASSERT_TRUE(ok);
    const uint8_t expected[6] = {7, 2, 3, 2, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(d.strings, d.strings + 6), std::vector<uint8_t>(expected, expected + 6));
    EXPECT_EQ(d.startFret, 0);
}

TEST_F(ChordFrames, TheStartFretIsReadBesideTheTopSpace)
{
    struct Case {
        std::string digits;
        int32_t fret;
    } cases[] = {{"12", 12}, {"17", 1}, {"5", 5}, {"", 0}};
    for (const Case& k : cases) {
        Canvas c(200, 160);
        Grid(c, 5);
        int32_t x = kLeft + 5 * kS + 6;
        for (char ch : k.digits) {
            c.Fill(x, kTop - 2, BarWidth(ch), 16);
            x += BarWidth(ch) + 3;
        }
        bool ok = false;
        const TChordDiagram d = Read(c, &ok);
        ASSERT_TRUE(ok) << k.digits;
        EXPECT_EQ(d.startFret, k.fret) << k.digits;
    }
}

TEST_F(ChordFrames, FourLinesAreNoFrame)
{
    Canvas c(200, 160);
    Grid(c, 4);
    bool ok = true;
    Read(c, &ok);
    EXPECT_FALSE(ok);
}

TEST(ChordFrameShapes, CrossesAndDensities)
{
    Canvas c(40, 40);
    c.Cross(10, 10, 5);
    c.Fill(25, 5, 10, 10);
    EXPECT_TRUE(IsXShape(c.image, 5, 5, 17, 16));
    EXPECT_FALSE(IsXShape(c.image, 25, 5, 35, 15));   // a filled square has no open sides
    EXPECT_FLOAT_EQ(InkDensity(c.image, 25, 5, 10, 10), 1.0f);
    EXPECT_FLOAT_EQ(InkDensity(c.image, 25, 5, 20, 10), 0.5f);   // beyond the image is paper
    EXPECT_FLOAT_EQ(InkDensity(c.image, 0, 0, 0, 5), 0.0f);
}

bool RunGroupStep(const char* name, StaveGroup& group)
{
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i) {
        const StaveGroupStep& step = StaveGroupSteps()[i];
        if (step.name && std::string(step.name) == name)
            return step.run ? step.run(group) : false;
    }
    return false;
}

void ReadFrameInAStaveGroup(const std::vector<uint8_t>& moves, bool worn)
{
    ResetStreamTable(ReadingStreamTable);
    ResetStaveGroupSteps();
    ResetReadingOptions();
    ResetReadingClefTables();
    ResetFileFormatVersion();
    ReadOptions().advancedCorrection = false;
    ReadingPageData.resolution = 300;
    ReadingPageData.staffCount = 2;
    ReadingPageData.rectangleCount = 0;
    SetTraceMoveTable(moves.data());
    InstallGuitarFrames();
    InstallStaveGroupEmission();

    constexpr int32_t kGapRows = 20, kStaveTop = 300, kFrameLeft = 200, kFrameTop = kStaveTop - 150;
    Canvas page(1100, 900);
    TStaveRecord staves[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        TStaveRecord& st = staves[i];
        st.left = 50, st.right = 1000;
        st.top = st.midY = st.rightY = int16_t(kStaveTop + 300 * i);
        st.bottom = int16_t(st.top + 4 * kGapRows);
        st.lineCount = 5, st.thickness = 2, st.system = 0, st.systemIndex = int16_t(i + 1);
        for (int32_t l = 0; l < 5; ++l)
            page.Fill(st.left, st.top + l * kGapRows, st.right - st.left, 2);
    }
    // Six strings and five frets 20 apart; dots on the second string in the second space and on the
    // fourth string in the third.
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t x = 0; x < 101; x += worn && j > 0 && j < 4 ? 10 : 101)
            page.Fill(kFrameLeft + x, kFrameTop + j * 20, std::min(worn && j > 0 && j < 4 ? 7 : 101, 101 - x), 2);
    for (int32_t k = 0; k < 6; ++k)
        for (int32_t j = 0; j < 4; ++j) {
            const bool broken = worn && k != 2;
            page.Fill(kFrameLeft + k * 20, kFrameTop + j * 20, 2, broken ? 8 : 21);
            if (broken)
                page.Fill(kFrameLeft + k * 20, kFrameTop + j * 20 + 12, 2, 9);
        }
    page.Dot(kFrameLeft + 21, kFrameTop + 30, 5);
    page.Dot(kFrameLeft + 61, kFrameTop + 50, 5);

    StaveRecordTablesForFrames r;
    TNoteCandidate& n = r.notes[0];
    n.left = int16_t(kFrameLeft + 130), n.right = int16_t(kFrameLeft + 150);
    n.top = int16_t(kStaveTop + 30), n.bottom = int16_t(kStaveTop + 50);
    n.position = 14, n.headCode = 5, n.confidence = 80, n.headWidth = 20;
    r.noteCount = 1;

    StaveGroup g;
    g.pageImage = page.image;
    int32_t staveCount = 2;
    g.staves = staves;
    g.staveCount = &staveCount;
    g.notes = r.notes.data(), g.noteCount = &r.noteCount;
    g.symbols = r.symbols.data(), g.symbolCount = &r.symbolCount;
    g.curves = r.curves.data(), g.curveCount = &r.curveCount;
    g.lines = r.lines.data(), g.lineCount = &r.lineCount;
    g.texts = r.texts.data(), g.textCount = &r.textCount;
    g.longTexts = r.longTexts.data(), g.longTextCount = &r.longTextCount;
    g.first = 0;
    // "o" over the open first string, read as a text and taken for a credit.
    TTextItem& mark = r.texts[r.textCount++];
    mark.text[0] = u'o';
    mark.left = int16_t(kFrameLeft - 5), mark.right = int16_t(kFrameLeft + 6);
    mark.top = int16_t(kFrameTop - 16), mark.bottom = int16_t(kFrameTop - 5);
    mark.textClass = TextTypeProvisional;

    ASSERT_TRUE(RunGroupStep("ReadGuitarFrames", g));
    ASSERT_EQ(StaveGroupDiagrams().count, 1);
    ASSERT_EQ(r.noteCount, 1);
    ASSERT_EQ(r.notes[0].markCount, 1);
    EXPECT_EQ(r.texts[0].textClass, TextTypeDropped);
    EXPECT_EQ(r.notes[0].marks[0].code, int16_t(SymbolCode::MarkChordDiagram));
    ASSERT_TRUE(RunGroupStep("EmitStaveGroupStreams", g));

    const uint8_t* stream = ReadingStreamTable.data[1];
    ASSERT_NE(stream, nullptr);
    const std::vector<uint8_t> s(stream, stream + ReadingStreamTable.lengths[1]);
    std::vector<std::vector<uint8_t>> diagrams;
    for (size_t off = 0; off < s.size(); off += size_t(GetStreamItemLength(&s[off])))
        if (s[off] == 0x77 && off + 10 <= s.size() && (s[off + 5] & 1))
            diagrams.emplace_back(s.begin() + long(off), s.begin() + long(off) + 10);
    ASSERT_EQ(diagrams.size(), 1u);
    // Strings 0 2 0 3 0 0 and no start fret: grid bytes 1, 2 x 2 + 128 x (3 & 1), 3 >> 1.
    EXPECT_EQ(std::vector<uint8_t>(diagrams[0].begin() + 5, diagrams[0].begin() + 8), (std::vector<uint8_t>{1, 132, 1}));

    SetTraceMoveTable(nullptr);
    ResetStaveGroupSteps();
    ResetStreamTable(ReadingStreamTable);
    ResetReadingOptions();
    ResetReadingClefTables();
    ReadingPageData.staffCount = 0;
    ReadingPageData.rectangleCount = 0;
    StaveGroupDiagrams().count = 0;
}

// A page of two five-line staves at 300 dpi with a frame over the first: the frame step reads it,
// ties it to the note right of it, drops the open-string mark read as a text over it, and the
// emission step writes it into the stave's stream as a chord-diagram item whose grid bytes hold the
// dots. A worn copy's frame is read the same: its strings but the third broken in every fret space
// (the outline's walk goes round every cell) and its inner fret lines in dashes.
TEST_F(ChordFrames, AFrameReadInAStaveGroupIsWrittenAsAChordDiagramItem)
{
    for (const bool worn : {false, true}) {
        SCOPED_TRACE(worn ? "worn" : "clean");
        ReadFrameInAStaveGroup(moves, worn);
    }
}

}  // namespace
