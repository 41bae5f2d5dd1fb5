// The marks of the engine's chords against the texts read off the same ink.
#include "reading/stages/ArticulationStage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
