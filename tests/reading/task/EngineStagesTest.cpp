// The engine's stages of the reading task: the letters handed to the engine's text reader.
#include "reading/task/EngineStages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EngineStages, TheEngineTakesTheLanguagesLettersOfTheUpperHalfOfLatinOne)
{
    // The common signs above the first half come first: guillemets, degree, pound and yen.
    const std::string signs = "\xAB\xB0\xBB\xA3\xA5";
    const struct {
        int32_t language;
        std::string letters;
    } cases[] = {
        {0, ""},                                              // English: no set
        {1, signs + "\xC4\xD6\xDC\xDF\xE4\xF6\xFC\xC6\xE6"},          // German; the two ligatures lie beyond
        {3, signs + "\xA1\xBF\xC1\xC9\xCD\xD1\xD3\xDA\xE1\xE9\xED\xF1\xF3\xFA"},  // Spanish, with its marks
        {14, signs},                                          // the Greek letters lie beyond
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineLanguageCharacters(c.language), c.letters) << "language " << c.language;
}

}  // namespace
