// The marks of the engine's chords reach the note candidates with the boxes of their own symbols:
// from the symbols the engine hung on a head, through its bar assembly and its result score, to the
// reading's candidates; and the clean-up against texts leaves the engine's marks to the texts' step.
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/ArticulationStage.h"

#include "../Quenz/GraphFixture.h"
#include "Quenz/Barcalcs.h"
#include "Quenz/Mscript.h"

#include <string>
#include <vector>

namespace {

struct MarkSymbol {
    int32_t symbolClass, top, left, bottom, right;
};

class EngineMarkBoxes : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        ResetInterpretationScale();
        ResetReadingOptions();
    }
    void TearDown() override
    {
        quenz::MscriptFree(quenz::ResultScore);
        GraphTest::TearDown();
    }
    // A stem-up crotchet on the middle line at columns 300-314 with the marks hung on its head in
    // the given order, the bar assembled into the result score and read back as candidates.
    std::vector<TNoteCandidate> Read(const std::vector<MarkSymbol>& marks)
    {
        Page(20);
        const int32_t stem = Stem(RowOf(-7), RowOf(0), 314);
        quenz::MocgAddNode(quenz::MakeMocgKey(stem, quenz::kKindStem));
        const int32_t head = Head(300, 314, RowOf(0));
        quenz::MocgAddNode(quenz::MakeMocgKey(head, quenz::kKindHead));
        quenz::MocgAddEdge(quenz::MakeMocgKey(head, quenz::kKindHead), 4, quenz::MakeMocgKey(stem, quenz::kKindStem), 10, 200);
        for (const MarkSymbol& m : marks) {
            const int32_t s = Symbol(m.symbolClass, m.top, m.left, m.bottom, m.right, 0);
            quenz::MocgAddEdge(SymbolKey(s), 0, quenz::MakeMocgKey(head, quenz::kKindHead), 0, 200);
        }
        quenz::SettleBarlines();
        quenz::MscriptInit("marks");
        quenz::MscriptAddPage("page");
        quenz::BuildBarsAndChords();

        TStaveRecord stave;
        stave.left = 10, stave.right = width - 10, stave.top = kTop, stave.bottom = kTop + 4 * il;
        stave.lineCount = 5, stave.system = 0;
        std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
        int32_t count = 0;
        EXPECT_TRUE(AddEngineNoteCandidates(&stave, 0, 1, notes.data(), &count, 0, 0));
        notes.resize(size_t(count));
        return notes;
    }
};

TEST_F(EngineMarkBoxes, EachMarkOfAChordHasTheBoxOfItsOwnSymbol)
{
    const MarkSymbol fermata{107, 150, 296, 166, 318}, accent{100, 264, 298, 272, 316},
        staccato{101, 256, 305, 260, 309}, tenuto{106, 178, 300, 180, 314};
    struct Expected {
        int16_t code;
        MarkSymbol box;
    };
    const struct {
        const char* what;
        std::vector<MarkSymbol> symbols;   // in the order the engine hung them on the head
        std::vector<Expected> marks;
    } cases[] = {
        {"a fermata over its note", {fermata}, {{144, fermata}}},
        // The marks are attached in the order of the chord's flags, accent before staccato.
        {"a staccato the engine hung on first, then an accent", {staccato, accent}, {{152, accent}, {149, staccato}}},
        // A head takes no tenuto from the engine; the fermata after it keeps its own box.
        {"a tenuto, then a fermata", {tenuto, fermata}, {{144, fermata}}},
    };
    for (const auto& c : cases) {
        const std::vector<TNoteCandidate> notes = Read(c.symbols);
        ASSERT_EQ(notes.size(), 1u) << c.what;
        ASSERT_EQ(notes[0].markCount, int16_t(c.marks.size())) << c.what;
        for (size_t m = 0; m < c.marks.size(); ++m) {
            const TAttachedMark& got = notes[0].marks[m];
            const MarkSymbol& box = c.marks[m].box;
            EXPECT_EQ(got.code, c.marks[m].code) << c.what << " " << m;
            EXPECT_EQ(std::vector<int>({got.left, got.top, got.right, got.bottom}),
                      std::vector<int>({box.left, box.top, box.right, box.bottom}))
                << c.what << " " << m;
            EXPECT_EQ(got.certainty, 100) << c.what;
        }
    }
}

// The OCR reads an engine's fermata as "7"; the fermata stays for the texts' own step, which drops
// a lone digit over it. A mark this stage found itself in the same place is a piece of the text.
TEST(EngineMarksAgainstTexts, AnEngineMarkStaysUnderATextReadOffItsInk)
{
    const struct { const char16_t* text; int16_t code, width, certainty; bool removed; } cases[] = {
        {u"7", 144, 25, 100, false},    // the engine's fermata read as a digit
        {u"wy", 144, 60, 100, false},   // and as a wide word
        {u"7", 144, 25, 0, true},       // the stage's own mark inside a number
        {u"wy", 152, 60, 0, true},      // inside a wide text
    };
    for (const auto& c : cases) {
        std::vector<TNoteCandidate> notes(1);
        notes[0].spaceHeight = 20;
        notes[0].markCount = 1;
        TAttachedMark& m = notes[0].marks[0];
        m.code = c.code, m.left = 100, m.right = 120, m.top = 50, m.bottom = 66, m.certainty = c.certainty;
        TTextItem text{};
        const std::u16string s(c.text);
        std::copy(s.begin(), s.end(), text.text);
        text.left = 98, text.right = int16_t(98 + c.width), text.top = 45, text.bottom = 75;
        DropMarksInTexts(&text, 1, nullptr, 0, notes.data(), 1);
        EXPECT_EQ(notes[0].markCount, c.removed ? 0 : 1) << std::string(s.begin(), s.end()) << " " << c.certainty;
    }
}

}  // namespace
