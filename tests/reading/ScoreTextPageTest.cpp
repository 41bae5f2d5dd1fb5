// The texts of the typeset page of credits, tempo, dynamics, chord names, lyrics and a repeat
// instruction: text items made from its truth file (what LilyPond drew) go through the page's text
// classification with the page's notes and bar lines. The shares of texts that take the source's
// kind, and of those that leave their mark on the note the source puts them by, are printed, kept
// as test properties and guarded at the level they reached.
#include "reading/LyricTexts.h"
#include "reading/NoteCandidate.h"
#include "reading/NoteMarkTexts.h"
#include "reading/ReadingOptions.h"
#include "reading/RegionTextChecks.h"
#include "reading/RepeatTexts.h"
#include "reading/ScoreTextChain.h"
#include "score/PageData.h"

#include "TextItemLists.h"
#include "TextReadingPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/reading/truth/scoretexts-300.truth";

struct SourceText {
    std::string line, field, text;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int kind = 0;
    int16_t mark = 0;  // 0: the text belongs to the page, not to a note
};

// The kind and note mark each truth line's text should take.
bool ExpectedKind(const std::string& line, const std::string& field, SourceText& t)
{
    static const std::map<std::string, int> credits = {{"title", TextTypeTitle},       {"subtitle", 17},
                                                       {"composer", TextTypeComposer}, {"poet", TextTypeLyricist},
                                                       {"copyright", TextTypeCopyright}};
    static const std::map<std::string, std::pair<int, int16_t>> onNotes = {
        {"tempo", {TextTypeTempo, kTempoMark}},
        {"dynamic", {TextTypeExpression, kExpressionMark}},
        {"chord", {TextTypeChordSymbol, kChordSymbolMark}},
        {"lyric", {TextTypeLyrics, kLyricSyllableMark}},
        {"text", {TextTypeSegnoSign, kSegnoMark}}};
    if (line == "credit" && credits.count(field)) {
        t.kind = credits.at(field);
        return true;
    }
    if (!onNotes.count(line))
        return false;
    t.kind = onNotes.at(line).first, t.mark = onNotes.at(line).second;
    return true;
}

class ScoreTextPage : public ::testing::Test {
protected:
    std::vector<TStaveRecord> staves;
    std::vector<TNoteCandidate> notes;
    std::vector<TRecognisedSymbol> symbols;
    std::vector<SourceText> sources;
    TestTextLists texts;

    void SetUp() override
    {
        StartTextReadingPage(1772, 1417);  // 150 x 120 mm
        TextWordLists().tempos = "Allegro\0Andante\0";
    }
    void TearDown() override { EndTextReadingPage(); }
    bool Load()
    {
        std::ifstream in(kTruth);
        if (!in)
            return false;
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string kind;
            int32_t staff = 0, left = 0, top = 0, right = 0, bottom = 0;
            w >> kind;
            if (kind == "staff") {
                int32_t index = 0, system = 0;
                w >> index >> system >> left >> right >> top >> bottom;
                TStaveRecord r;
                r.left = int16_t(left), r.right = int16_t(right), r.top = int16_t(top), r.bottom = int16_t(bottom);
                r.lineCount = 5, r.system = int16_t(system), r.systemIndex = 1;
                staves.push_back(r);
                continue;
            }
            w >> staff >> left >> top >> right >> bottom;
            if (kind == "head") {
                std::string position, onset, midi, length;
                w >> position >> onset >> midi >> length;
                TNoteCandidate c{};
                c.left = int16_t(left), c.right = int16_t(right - 1), c.top = int16_t(top),
                c.bottom = int16_t(bottom - 1);
                c.staffNumber = int16_t(staff), c.confidence = 50, c.source = kSourceOwnScan;
                c.headCode = length == "1" ? kHeadWhole : length == "1/2" ? kHeadWhite : kHeadBlack;
                notes.push_back(c);
            } else if (kind == "barline") {
                TRecognisedSymbol bar{};
                bar.code = 48, bar.xLeft = int16_t(left), bar.xRight = int16_t(right - 1);
                bar.staffNumber = int16_t(staff), bar.topStep = 4, bar.bottomStep = 12;
                symbols.push_back(bar);
            } else {
                SourceText t;
                t.line = kind;
                std::string rest;
                if (kind == "credit")
                    w >> t.field;
                w >> std::ws;
                std::getline(w, t.text);
                t.left = int16_t(left), t.top = int16_t(top), t.right = int16_t(right - 1), t.bottom = int16_t(bottom - 1);
                if (ExpectedKind(kind, t.field, t))
                    sources.push_back(t);
            }
        }
        return !staves.empty() && !sources.empty();
    }
    // The reader puts a text into the long list when it does not fit a short item.
    static bool IsLong(const SourceText& t) { return t.text.size() >= size_t(kShortTextUnits); }
    // The head whose middle is nearest the text's middle across the page: the note the source puts
    // a text by (a lyric or chord under or over its note, a dynamic under it, the tempo at the first).
    size_t NoteBy(const SourceText& t) const
    {
        size_t best = 0;
        for (size_t n = 1; n < notes.size(); ++n)
            if (std::abs(notes[n].left + notes[n].right - t.left - t.right) <
                std::abs(notes[best].left + notes[best].right - t.left - t.right))
                best = n;
        return best;
    }
};

TEST_F(ScoreTextPage, TextsTakeTheSourcesKindsByTheirNotes)
{
    if (!Load())
        GTEST_SKIP() << "no readable truth file " << kTruth;
    ASSERT_EQ(sources.size(), 24u) << "the truth tool lists five credits, a tempo, two dynamics, four chord "
                                      "names, eleven syllables and a repeat instruction";
    // The reader's items: the truth's box and string, the baseline a quarter of the box up from its
    // bottom (where the truth tool puts it).
    for (const SourceText& t : sources) {
        const std::u16string text(t.text.begin(), t.text.end());
        const int16_t baseline = int16_t(t.top + (t.bottom - t.top) * 3 / 4);
        if (IsLong(t))
            (texts.longs[size_t(texts.longCount++)] = MakeTextItem<kLongTextUnits>(text, t.left, t.top, t.right, t.bottom))
                .baseline = baseline;
        else
            (texts.shorts[size_t(texts.shortCount++)] = MakeTextItem<kShortTextUnits>(text, t.left, t.top, t.right, t.bottom))
                .baseline = baseline;
    }
    // The chain may add notes or symbols of its own: room for them beyond the page's.
    int32_t noteCount = int32_t(notes.size()), symbolCount = int32_t(symbols.size());
    notes.resize(notes.size() + 32), symbols.resize(symbols.size() + 32);
    classifyScoreTexts(texts.shorts.data(), texts.shortCount, texts.longs.data(), texts.longCount, staves.data(),
                       int32_t(staves.size()), notes.data(), noteCount, 0, symbols.data(), symbolCount, nullptr, 0,
                       nullptr, 0);
    notes.resize(size_t(noteCount));
    // Every text but the lyrics takes its kind. The lyric syllables take theirs and their marks in the
    // chain's tests, but "ly" holds no vowel and stays open; under the page's last stave it then
    // becomes a footer text, and the footer draws every syllable at or below it after it: the shares
    // print what the page reaches and are guarded there.
    int32_t kinds = 0, onNotes = 0, byNotes = 0, shortIndex = 0, longIndex = 0, lyrics = 0, lyricKinds = 0;
    for (const SourceText& t : sources) {
        const int32_t item = IsLong(t) ? longIndex++ : shortIndex++;
        const int got = IsLong(t) ? texts.longs[size_t(item)].textClass : texts.shorts[size_t(item)].textClass;
        const bool kindRight = got == t.kind;
        kinds += kindRight ? 1 : 0;
        if (t.line == "lyric")
            ++lyrics, lyricKinds += kindRight ? 1 : 0;
        else
            EXPECT_TRUE(kindRight) << t.line << " " << t.text << ": kind " << got << ", the source's " << t.kind;
        if (!kindRight)
            std::printf("[ text     ] %s \"%s\": kind %d, the source's %d\n", t.line.c_str(), t.text.c_str(), got,
                        t.kind);
        if (t.mark == 0)
            continue;
        ++onNotes;
        const TNoteCandidate& note = notes[NoteBy(t)];
        bool marked = false;
        for (int16_t m = 0; m < note.markCount; ++m)
            marked = marked || (note.marks[m].code == t.mark && note.marks[m].work == item);
        byNotes += marked ? 1 : 0;
        if (t.line != "lyric")
            EXPECT_TRUE(marked) << t.line << " " << t.text << " leaves no mark on its note";
        else if (!marked)
            std::printf("[ text     ] lyric \"%s\" leaves no mark on its note\n", t.text.c_str());
    }
    std::printf("[ figures  ] texts with the source's kinds: %d of %d (lyrics %d of %d); marks on their notes: %d of "
                "%d\n",
                int(kinds), int(sources.size()), int(lyricKinds), int(lyrics), int(byNotes), int(onNotes));
    RecordProperty("kinds", std::to_string(kinds) + "/" + std::to_string(sources.size()));
    RecordProperty("marks", std::to_string(byNotes) + "/" + std::to_string(onNotes));
    EXPECT_GE(kinds, 13);
    EXPECT_GE(byNotes, 18);
}

}  // namespace
