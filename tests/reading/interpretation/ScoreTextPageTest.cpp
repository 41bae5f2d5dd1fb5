// The texts of the typeset page of credits, tempo, dynamics, chord names, lyrics and a repeat
// instruction go through the page's text classification with the page's notes and bar lines, and
// the stave group is then written into the reading streams: once as text items made from its truth
// file (what LilyPond drew), once as the OCR reads them from the page's image. The shares of texts
// that take the source's kind, of those that leave their mark on the note the source puts them by,
// and of those the streams hold after that note's chord (the page's texts in stream 0), are
// printed, kept as test properties and guarded at the level they reached.
#include "reading/interpretation/LyricTexts.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/RepeatTexts.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "reading/interpretation/ScoreTextChain.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"

#include "text/OcrLanguages.h"
#include "text/OutlineTracer.h"
#include "text/PageTextDriver.h"
#include "text/TextPieces.h"

#include "TestPages.h"
#include "TextItemLists.h"
#include "TextReadingPage.h"
#include "TruthPageReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/reading/truth/scoretexts-300.truth";
const std::string kPageTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct SourceText {
    std::string line, field, text;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int kind = 0;
    int16_t mark = 0;     // 0: the text belongs to the page, not to a note
    int streamKind = 0;   // the text item kind the streams write it as
};

// The kind, note mark and stream kind each truth line's text should take.
bool ExpectedKind(const std::string& line, const std::string& field, SourceText& t)
{
    static const std::map<std::string, std::pair<int, int>> credits = {
        {"title", {TextTypeTitle, TextTitle}},
        {"subtitle", {17, TextSubtitle}},
        {"composer", {TextTypeComposer, TextComposer}},
        {"poet", {TextTypeLyricist, TextLyricist}},
        {"copyright", {TextTypeCopyright, TextCopyright}}};
    struct OnNote {
        int kind;
        int16_t mark;
        int streamKind;
    };
    static const std::map<std::string, OnNote> onNotes = {
        {"tempo", {TextTypeTempo, kTempoMark, TextMetronome}},
        {"dynamic", {TextTypeExpression, kExpressionMark, TextDynamic}},
        {"chord", {TextTypeChordSymbol, kChordSymbolMark, TextChordSymbol}},
        {"lyric", {TextTypeLyrics, kLyricSyllableMark, TextLyric}},
        {"text", {TextTypeSegnoSign, kSegnoMark, TextSegno}}};
    if (line == "credit" && credits.count(field)) {
        t.kind = credits.at(field).first, t.streamKind = credits.at(field).second;
        return true;
    }
    if (!onNotes.count(line))
        return false;
    const OnNote& o = onNotes.at(line);
    t.kind = o.kind, t.mark = o.mark, t.streamKind = o.streamKind;
    return true;
}

// A text item of a stream: its kind, its text, the chord (counted from 0 in the stream) that it
// follows (-1 before the first) and its entry in the page's rectangle table (-1 in stream 0).
struct StreamText {
    int kind = 0;
    std::u16string text;
    int32_t chord = -1;
    int32_t rect = -1;
};

// The text items of a stream slot; rect is the rectangle entry of the slot's first item, and each
// item but a structural one takes the next entry.
std::vector<StreamText> StreamTexts(int slot, int32_t rect)
{
    std::vector<StreamText> found;
    const uint8_t* s = ReadingStreamTable.data[slot];
    const int32_t length = ReadingStreamTable.lengths[slot];
    int32_t chord = -1;
    for (int32_t off = 0, step; s && (step = StreamItemLengthWithin(s, length, off)) > 0; off += step) {
        if (IsStructuralItem(s[off]))
            continue;
        const int32_t at = rect >= 0 ? rect++ : -1;
        if (StreamItemClassOf(s[off]) == ItemClassNote)
            ++chord;
        TextItem t;
        if (StreamItemClassOf(s[off]) != ItemClassText || !DecodeText(s + off, FileFormatVersion, t) ||
            t.kind == TextSystemRecord)
            continue;
        found.push_back({t.kind, TextOfTextItem(s + off, FileFormatVersion), chord, at});
    }
    return found;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Equal but for the case of ASCII letters.
bool SameLetters(const std::u16string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != char16_t(y))
            return false;
    }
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
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetInterpretationScale();
        ResetReadingClefTables();
        ResetFileFormatVersion();
        ReadingPageData.staffCount = 2;   // the page texts' slot and one staff
    }
    void TearDown() override
    {
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetInterpretationScale();
        ResetReadingClefTables();
        ReadRectanglesOverflowed() = false;
        EndTextReadingPage();
    }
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
                int32_t position = 0;
                std::string onset, midi, length, stem;
                w >> position >> onset >> midi >> length >> stem;
                TNoteCandidate c{};
                c.left = int16_t(left), c.right = int16_t(right - 1), c.top = int16_t(top),
                c.bottom = int16_t(bottom - 1);
                c.staffNumber = int16_t(staff), c.confidence = 50, c.source = kSourceOwnScan;
                c.position = int16_t(position), c.stemDown = stem == "down";
                c.headWidth = int16_t(right - left);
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
    // The place of a note's chord in the stave's stream: the heads of the page stand one to a
    // chord, written left to right.
    int32_t ChordOf(size_t note) const
    {
        int32_t before = 0;
        for (const TNoteCandidate& n : notes)
            before += n.left + n.right < notes[note].left + notes[note].right ? 1 : 0;
        return before;
    }
    // What the texts reached: of the sources, those read (an item stands at their place), those of
    // the source's kind, those on notes that mark their note, and those written once into their
    // stream (by their note's chord, or into the page's stream 0).
    struct Shares {
        int32_t read = 0, exact = 0, kinds = 0, onNotes = 0, marks = 0, written = 0, placed = 0;
    };
    // The page's items (already in texts) classified with the page's notes and bar lines and then
    // written as the page's one stave group; itemOf tells, after the classification, which item
    // stands for a source (-1 for none). strict: every source must come through.
    Shares ClassifyAndWrite(const std::function<int32_t(size_t)>& itemOf, bool strict)
    {
        // The chain may add notes or symbols of its own: room for them beyond the page's.
        int32_t noteCount = int32_t(notes.size()), symbolCount = int32_t(symbols.size());
        notes.resize(notes.size() + 32), symbols.resize(symbols.size() + 32);
        classifyScoreTexts(texts.shorts.data(), texts.shortCount, texts.longs.data(), texts.longCount, staves.data(),
                           int32_t(staves.size()), notes.data(), noteCount, 0, symbols.data(), symbolCount, nullptr,
                           0, nullptr, 0);
        notes.resize(size_t(noteCount));
        // What each item holds after the classification: the streams are to write it so.
        struct Classified {
            int32_t item = -1;
            int textClass = 0;
            std::u16string text;
            int32_t left = 0, right = 0, top = 0, bottom = 0;
        };
        std::vector<Classified> classified(sources.size());
        Shares got;
        for (size_t i = 0; i < sources.size(); ++i) {
            Classified& c = classified[i];
            c.item = itemOf(i);
            auto keep = [&c](const auto& r) {
                c.textClass = r.textClass, c.text = r.text;
                c.left = r.left, c.right = r.right, c.top = r.top, c.bottom = r.bottom;
            };
            if (c.item >= 4096)
                keep(texts.longs[size_t(c.item & 4095)]);
            else if (c.item >= 0)
                keep(texts.shorts[size_t(c.item)]);
            const SourceText& t = sources[i];
            got.read += c.item >= 0 ? 1 : 0;
            got.exact += c.item >= 0 && SameLetters(c.text, t.text) ? 1 : 0;
            const bool kindRight = c.item >= 0 && c.textClass == t.kind;
            got.kinds += kindRight ? 1 : 0;
            if (strict) {
                EXPECT_TRUE(kindRight) << t.line << " " << t.text << ": kind " << c.textClass << ", the source's "
                                       << t.kind;
            } else if (!kindRight) {
                std::printf("[ text     ] %s \"%s\": %s kind %d\n", t.line.c_str(), t.text.c_str(),
                            c.item >= 0 ? ("read \"" + Narrow(c.text) + "\",").c_str() : "not read,", c.textClass);
            }
            if (t.mark == 0)
                continue;
            ++got.onNotes;
            const TNoteCandidate& note = notes[NoteBy(t)];
            bool marked = false;
            for (int16_t m = 0; c.item >= 0 && m < note.markCount; ++m)
                marked = marked || (note.marks[m].code == t.mark && note.marks[m].work == c.item);
            got.marks += marked ? 1 : 0;
            if (strict) {
                EXPECT_TRUE(marked) << t.line << " " << t.text << " leaves no mark on its note";
            } else if (!marked) {
                std::printf("[ text     ] %s \"%s\" leaves no mark on its note\n", t.line.c_str(), t.text.c_str());
            }
        }

        // The stave group written: the stave's stream holds the system record, the bar lines and the
        // chords, each chord followed by the texts attached to it; the page's texts go to stream 0.
        StaveGroupRecords group;
        group.symbols = symbols.data(), group.symbolCount = symbolCount;
        group.notes = notes.data(), group.noteCount = noteCount;
        group.texts = texts.shorts.data(), group.textCount = texts.shortCount;
        group.longTexts = texts.longs.data(), group.longTextCount = texts.longCount;
        group.staves = staves.data(), group.staveCount = int32_t(staves.size());
        EXPECT_TRUE(EmitStaveGroupStreams(group));
        EXPECT_FALSE(ReadRectanglesOverflowed());
        const std::vector<StreamText> inStave = StreamTexts(1, 0), inPage = StreamTexts(0, -1);
        size_t ours = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            const SourceText& t = sources[i];
            const Classified& c = classified[i];
            if (c.item < 0 || c.textClass != t.kind)
                continue;
            const bool chordName = t.streamKind == TextChordSymbol;   // written as name bytes, no text
            auto same = [&](const StreamText& s) {
                if (s.kind != t.streamKind || (!chordName && s.text != c.text))
                    return false;
                if (s.rect < 0)
                    return true;
                const int32_t* r = ReadingPageData.rectangles[s.rect];
                return r[0] == c.left && r[1] == c.right && r[2] == c.top && r[3] == c.bottom;
            };
            const std::vector<StreamText>& stream = t.mark ? inStave : inPage;
            const auto at = std::find_if(stream.begin(), stream.end(), same);
            const bool written = at != stream.end() && std::count_if(stream.begin(), stream.end(), same) == 1;
            got.written += written ? 1 : 0;
            ours += written ? 1 : 0;
            if (strict) {
                EXPECT_TRUE(written) << t.line << " " << t.text << " is not written once into its stream";
            }
            const bool byNote = written && (t.mark == 0 || at->chord == ChordOf(NoteBy(t)));
            got.placed += byNote ? 1 : 0;
            if (strict && written && t.mark) {
                EXPECT_EQ(at->chord, ChordOf(NoteBy(t))) << t.line << " " << t.text
                                                         << " follows another chord than its note's";
            }
        }
        if (strict) {
            EXPECT_EQ(inStave.size() + inPage.size(), ours) << "texts in the streams that the page has not";
        }
        for (const StreamText& s : inStave)
            std::printf("[ stream   ] kind %d \"%s\" after chord %d\n", s.kind, Narrow(s.text).c_str(), int(s.chord));
        return got;
    }
    void Report(const char* input, const Shares& got)
    {
        std::printf("[ figures  ] %s: texts read %d of %d (%d to the letter), with the source's kinds %d; marks on "
                    "their notes %d of %d; written into the streams %d, by their notes (or into the page's stream) %d "
                    "of %d\n",
                    input, int(got.read), int(sources.size()), int(got.exact), int(got.kinds), int(got.marks),
                    int(got.onNotes),
                    int(got.written), int(got.placed), int(sources.size()));
        const std::string of = "/" + std::to_string(sources.size());
        RecordProperty("kinds", std::to_string(got.kinds) + of);
        RecordProperty("marks", std::to_string(got.marks) + "/" + std::to_string(got.onNotes));
        RecordProperty("placed", std::to_string(got.placed) + of);
    }
};

TEST_F(ScoreTextPage, TextsTakeTheSourcesKindsByTheirNotesAndStandThereInTheStreams)
{
    if (!Load())
        GTEST_SKIP() << "no readable truth file " << kTruth;
    ASSERT_EQ(sources.size(), 24u) << "the truth tool lists five credits, a tempo, two dynamics, four chord "
                                      "names, eleven syllables and a repeat instruction";
    // The reader's items: the truth's box and string, the baseline a quarter of the box up from its
    // bottom (where the truth tool puts it).
    std::vector<int32_t> items;   // each source's item number
    for (const SourceText& t : sources) {
        const std::u16string text(t.text.begin(), t.text.end());
        const int16_t baseline = int16_t(t.top + (t.bottom - t.top) * 3 / 4);
        if (IsLong(t)) {
            items.push_back(4096 + texts.longCount);
            (texts.longs[size_t(texts.longCount++)] = MakeTextItem<kLongTextUnits>(text, t.left, t.top, t.right, t.bottom))
                .baseline = baseline;
        } else {
            items.push_back(texts.shortCount);
            (texts.shorts[size_t(texts.shortCount++)] = MakeTextItem<kShortTextUnits>(text, t.left, t.top, t.right, t.bottom))
                .baseline = baseline;
        }
    }
    const Shares got = ClassifyAndWrite([&items](size_t i) { return items[i]; }, true);
    Report("from the truth", got);
    EXPECT_EQ(got.placed, int32_t(sources.size()));
}

// The same page read by the OCR: the page's image, its texts found and read as the reading task reads
// them, then classified and written as above. An item stands for a source when it overlaps the
// source's box (an item the OCR read as one word for two syllables counts for both).
TEST_F(ScoreTextPage, TextsReadByTheOcrStandByTheirNotes)
{
    if (!Load())
        GTEST_SKIP() << "no readable truth file " << kTruth;
    std::ifstream table(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
    const std::vector<uint8_t> moves((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    if (moves.size() != size_t(kMoveTableBytes))
        GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
    SetOcrDataFolder("");
    if (!RefreshInstalledOcrLanguages()->at(kOcrEnglish))
        GTEST_SKIP() << "no English data for the text recogniser (tesseract-ocr-eng not installed)";
    StartTruthPageReading();
    PageTruth pageTruth;
    const bool loaded = LoadTruthPage(kPageTruths, kMade, "scoretexts-300", pageTruth);
    struct Release {
        ~Release()
        {
            SetTraceMoveTable(nullptr);
            StopEngineForTests();
            ReleaseTruthPage();
        }
    } release;
    if (!loaded)
        GTEST_SKIP() << "page image not made (lilypond or ImageMagick missing)";
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    ASSERT_EQ(page.bits, 1);
    SetTraceMoveTable(moves.data());
    std::vector<StaffEntry> entries(staves.size());
    // The truth's staves as the stave finder gives them: the bands the text finder leaves out reach
    // from the top line to the bottom line.
    for (size_t i = 0; i < staves.size(); ++i) {
        StaveRecordToEntry(staves[i], &entries[i]);
        entries[i].controlY = entries[i].controlThird = entries[i].top;
    }
    BeginTextReadingRun();
    ReadTextSetting = true;
    ReadLyricsSetting = true;
    OcrLanguageSetting = 0;
    const uint8_t* bits = page.data;
    const int32_t rowWords = int32_t(page.rowBytes / 4 - 1);
    ASSERT_TRUE(Findchars(TextPageInput{bits, rowWords, pageTruth.resolution, page.width, page.height, nullptr}, entries.data(),
                          int32_t(entries.size())));
    PageTextRun run;
    run.page = OcrPageInput{bits, nullptr, rowWords, 0, page.width, page.height, pageTruth.resolution};
    run.staves = entries.data();
    run.staveCount = int32_t(entries.size());
    run.items = texts.view();
    OcrStatus status = OcrStatus::NotRead;
    ASSERT_TRUE(RecognisePageText(run, &status));
    ASSERT_EQ(status, OcrStatus::Read);
    FreeFindcharsBlock();
    StartTextReadingPage(page.width, page.height);
    TextWordLists().tempos = "Allegro\0Andante\0";
    ReadingPageData.staffCount = 2;
    for (int32_t i = 0; i < texts.shortCount; ++i)
        std::printf("[ ocr      ] \"%s\" %d,%d-%d,%d hint %d\n", Narrow(texts.shorts[size_t(i)].text).c_str(),
                    texts.shorts[size_t(i)].left, texts.shorts[size_t(i)].top, texts.shorts[size_t(i)].right,
                    texts.shorts[size_t(i)].bottom, texts.shorts[size_t(i)].kind);
    for (int32_t i = 0; i < texts.longCount; ++i)
        std::printf("[ ocr      ] \"%s\" %d,%d-%d,%d long, hint %d\n", Narrow(texts.longs[size_t(i)].text).c_str(),
                    texts.longs[size_t(i)].left, texts.longs[size_t(i)].top, texts.longs[size_t(i)].right,
                    texts.longs[size_t(i)].bottom, texts.longs[size_t(i)].kind);

    // The item of the largest overlap with the source's box, one that the classification kept before
    // a dropped one: the truth's boxes are the typesetter's estimate, the OCR's boxes its ink.
    auto covering = [this](size_t i) {
        const SourceText& t = sources[i];
        int32_t found = -1;
        int64_t best = 0;
        bool kept = false;
        auto look = [&](const auto& r, int32_t number) {
            const int64_t w = std::min<int32_t>(r.right, t.right) - std::max<int32_t>(r.left, t.left) + 1;
            const int64_t h = std::min<int32_t>(r.bottom, t.bottom) - std::max<int32_t>(r.top, t.top) + 1;
            const bool live = r.textClass != TextTypeDropped;
            if (w > 0 && h > 0 && ((live && !kept) || (live == kept && w * h > best)))
                found = number, best = w * h, kept = live;
        };
        for (int32_t k = 0; k < texts.shortCount; ++k)
            look(texts.shorts[size_t(k)], k);
        for (int32_t k = 0; k < texts.longCount; ++k)
            look(texts.longs[size_t(k)], 4096 + k);
        return found;
    };
    const Shares got = ClassifyAndWrite(covering, false);
    Report("from the OCR", got);
    EXPECT_GE(got.kinds, 23);
    EXPECT_GE(got.marks, 13);
    EXPECT_GE(got.placed, 18);
}

}  // namespace
