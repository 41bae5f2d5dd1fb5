// A main score's staves written into handwriting: one part per instrument with its own header,
// signatures and texts as symbols, notes as synthetic ink where the page put them, staves the pen
// cannot write skipped, and the Overlaid offer made once.
#include "MainScoreWriterFixture.h"
#include "../render/StreamBuilder.h"

#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "platform/Folders.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Tests the writing of a main score's page into handwriting. Most tests describe staves as item
// streams, have MakePage turn them into page data with a rectangle for each non-structural item,
// run writeStaffStreams and then read the result back from TrackModel through Symbols and Heads.
// The page, the fixture's streams and the shared list of drawn items must agree, so a test that
// builds several pages renews the page and empties that list before each one. The offer test
// instead calls writeNotationFromMainScore on an empty score and counts the questions asked.
class MainScoreWriterTest : public MainScoreWriterFixture
{
protected:
    MainScoreWriterTest() : MainScoreWriterFixture("vt-writer") {}
    // Held by pointer so that a test with several rounds can swap in a new page; MakePage counts
    // rectangleCount on from its present value and would otherwise append to the previous round's
    // table.
    std::unique_ptr<PageData> Page = std::make_unique<PageData>();
    // Staff i (from 1) named as given, each stream boxed item by item 40 units apart; staff 0 holds
    // the page texts.
    void MakePage(std::vector<std::pair<const char16_t*, StreamBuilder>> staves)
    {
        Page->resolution = 127;   // a stored unit is a page unit
        // Entry 0 stays empty for the page texts, which shifts every staff by one: staves[0]
        // becomes stream 1.
        streams.assign(1, {});
        for (auto& s : staves)
            streams.push_back(s.second.bytes);
        Page->staffCount = static_cast<int32_t>(streams.size());
        for (size_t i = 0; i < streams.size(); ++i) {
            // The page points straight into the vectors of streams, so these must not be changed
            // or resized while the page is in use. An empty stream is given as null with length 0.
            data[i] = streams[i].empty() ? nullptr : streams[i].data();
            lengths[i] = static_cast<int32_t>(streams[i].size());
            Page->staves[i].top = static_cast<int16_t>(100 * i);
            Page->staves[i].bottom = static_cast<int16_t>(100 * i + 40);
            if (i > 0)
                std::char_traits<char16_t>::copy(Page->staffNames[i], staves[i - 1].first,
                                                 std::char_traits<char16_t>::length(staves[i - 1].first) + 1);
        }
        Page->streamData = data;
        Page->streamLengths = lengths;
        for (size_t i = 0; i < streams.size(); ++i) {
            int k = 0;
            for (StreamWalk w(data[i], lengths[i], 0); w.More(); w.Next()) {
                // Structural items get neither a rectangle nor a drawn item, so both tables skip
                // them together and k counts only the items that have a place.
                if (IsStructuralItem(w.First()))
                    continue;
                // On a new page with the drawn list empty, rectangle n and drawn item n describe
                // the same stream item. Both are filled staff by staff, and the numbering runs on
                // from one staff to the next.
                const int32_t n = Page->rectangleCount++;
                // The first item, the staff record, stands left of the staff at -50. The rest
                // follow in steps of 40: the clef (k = 1) at 100, the key at 140, the time
                // signature at 180 and the first note at 220.
                const int32_t left = k == 0 ? -50 : 60 + 40 * k;
                Page->rectangles[n][0] = left, Page->rectangles[n][1] = left + 10;
                Page->rectangles[n][2] = 100 * int32_t(i) + 15, Page->rectangles[n][3] = 100 * int32_t(i) + 25;
                // The drawn item carries only its staff and stream offset; its box stays zero, as
                // the place is given by the rectangle.
                WriterDrawnItems().push_back(DrawnItemEntry{0, 0, 0, 0, int32_t(i), w.Offset(), 0});
                ++k;
            }
        }
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    // Two bars, with two notes and then one, so the bars can be told apart by their heads. The
    // value q stands for the denominator 128 >> q: 5 gives 4, 4 gives 8 and 6 gives 2.
    static StreamBuilder Staff(int y, int clef, int keyCount = 0, int numerator = 4, int q = 5, int style = 0)
    {
        StreamBuilder b;
        b.StaffRecord(40, y).Clef(clef).Key(keyCount, true).Time(numerator, q, style);
        b.Note({16}).Note({18}).Bar().Note({20}).Bar(6).SystemBreak().PageBreak().EndOfStream();
        return b;
    }
    // The symbols of a bar as type:staff pairs.
    static std::vector<const CInkSymbol*> Symbols(const CInkBar* bar, uint8_t type)
    {
        // The pointers are in stroke order and still belong to the bar, so they end with its ink.
        std::vector<const CInkSymbol*> out;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->symbol && s->symbol->type == type)
                out.push_back(s->symbol);
        return out;
    }
    static int Heads(const CInkBar* bar)
    {
        int n = 0;
        // Counts strokes, not items: a stroke adds one when it is synthetic and its first item is
        // a note. The itemCount test comes first because a stroke may have no items to look at.
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            n += s->itemCount && isNoteItemKind(s->items[0]->kind) && (s->flags & StrokeSynthetic);
        return n;
    }
};

TEST_F(MainScoreWriterTest, APianoAndAFluteBecomeTwoPartsWithTheirHeaders)
{
    // The second staff has an empty name and is expected to join the Piano's part, while the named
    // Flute starts a part of its own.
    MakePage({{u"Piano", Staff(100, 1, 2)}, {u"", Staff(200, 6, 2)}, {u"Flute", Staff(300, 1, 2)}});
    ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
    ASSERT_EQ(inkPartCount(), 2);
    EXPECT_EQ(TrackModel.tracks[0].staffCount, 2);
    EXPECT_EQ(TrackModel.tracks[1].staffCount, 1);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Piano");
    EXPECT_EQ(std::u16string(TrackModel.tracks[1].name), u"Flute");
    // Each header holds a clef per staff, the key and the time signature.
    const CInkBar* pianoHeader = TrackModel.tracks[0].firstBar;
    const auto clefs = Symbols(pianoHeader, InkSymbolClef);
    ASSERT_EQ(clefs.size(), 2u);
    EXPECT_EQ(static_cast<const InkClefPayload*>(clefs[0]->payload)->kind, 1);
    EXPECT_EQ(static_cast<const InkClefPayload*>(clefs[1]->payload)->kind, 6);
    EXPECT_FALSE(Symbols(pianoHeader, InkSymbolKeySignature).empty());
    EXPECT_FALSE(Symbols(TrackModel.tracks[1].firstBar, InkSymbolClef).empty());
    EXPECT_FALSE(Symbols(TrackModel.tracks[1].firstBar, InkSymbolTimeSignature).empty());
    // Two bars of notes in each part: two heads, then one.
    const CInkBar* fluteBar = TrackModel.tracks[1].firstBar->next;
    ASSERT_TRUE(fluteBar && fluteBar->next);
    EXPECT_EQ(Heads(fluteBar), 2);
    EXPECT_EQ(Heads(fluteBar->next), 1);
    // Two heads from each of the two staves, gathered in the one bar they share.
    EXPECT_EQ(Heads(TrackModel.tracks[0].firstBar->next), 4);   // both piano staves
    // The bar lines: a single one, then the closing double one.
    ASSERT_TRUE(findBarlineSymbol(fluteBar) && findBarlineSymbol(fluteBar->next));
    EXPECT_EQ(findBarlineSymbol(fluteBar)->kind, 0);
    EXPECT_EQ(findBarlineSymbol(fluteBar->next)->kind, 2);
}

TEST_F(MainScoreWriterTest, TimeSignaturesKeepTheirShape)
{
    struct Case {
        int numerator, q, style;
        uint8_t kind;
        uint16_t denominator;
    };
    // The style decides the shape and q the denominator: with style 0x20, 2/2 gives kind 2 and 4/4
    // gives kind 1, while style 0 gives kind 0 whatever the numbers.
    const Case cases[] = {
        {6, 4, 0, 0, 8},      // 6/8 stays numeric
        {2, 6, 0x20, 2, 2},   // cut time
        {4, 5, 0x20, 1, 4},   // common time
        {3, 5, 0, 0, 4},
    };
    for (const Case& c : cases) {
        // Each round starts with no parts, a new page and no drawn items, so the single part
        // checked below comes from this round's signature.
        resetInkParts();
        Page = std::make_unique<PageData>();
        WriterDrawnItems().clear();
        MakePage({{u"Flute", Staff(100, 1, 0, c.numerator, c.q, c.style)}});
        ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
        ASSERT_EQ(inkPartCount(), 1);
        const auto times = Symbols(TrackModel.tracks[0].firstBar, InkSymbolTimeSignature);
        ASSERT_EQ(times.size(), 1u) << c.numerator;
        const auto* p = static_cast<const InkTimeSigPayload*>(times[0]->payload);
        EXPECT_EQ(p->kind, c.kind) << c.numerator;
        EXPECT_EQ(p->numerator, c.numerator);
        EXPECT_EQ(p->denominator, c.denominator);
    }
}

TEST_F(MainScoreWriterTest, TempoTextsKeepTheirNumber)
{
    struct Case {
        const char16_t* text;
        const char16_t* symbol;
    };
    // A number in the text is kept without the words around it; a text without one is kept whole.
    // Both follow an equals sign.
    for (Case c : {Case{u"Allegro 120", u"=120"}, Case{u"Lento", u"=Lento"}, Case{u"q = 96", u"=96"}})
        EXPECT_EQ(tempoSymbolText(c.text), std::u16string(c.symbol));
    StreamBuilder b;
    b.StaffRecord(40, 100).Clef(1).Time(4, 5).Note({16}).RelativeText(23, 0, 0, u"Allegro 120").Note({18}).Bar(7);
    b.SystemBreak().PageBreak().EndOfStream();
    MakePage({{u"Flute", b}});
    ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
    ASSERT_EQ(inkPartCount(), 1);
    const auto tempos = Symbols(TrackModel.tracks[0].firstBar->next, InkSymbolTempo);
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(std::u16string(static_cast<const InkTextPayload*>(tempos[0]->payload)->text), u"=120");
}

TEST_F(MainScoreWriterTest, StavesOfOneOrSixLinesAreNotWritten)
{
    MakePage({{u"Drum", Staff(100, 1)}, {u"Guitar", Staff(200, 1)}, {u"Flute", Staff(300, 1)}});
    // Indexed by page staff, counted from 1, so these are the Drum and the Guitar. The fixture's
    // SetUp puts every count back to 5 for the next test.
    StaffLineCount[1] = 1;
    StaffLineCount[2] = 6;
    ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
    ASSERT_EQ(inkPartCount(), 1);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
}

TEST_F(MainScoreWriterTest, AnItemBeyondTheRectangleTableIsLeftOutAlone)
{
    MakePage({{u"Flute", Staff(100, 1)}});
    // Entries 0 to 4 remain, so the second note, entry 5, has no rectangle although its drawn item
    // is still listed.
    Page->rectangleCount = 5;   // the record, the clef, key, time and the first note only
    ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
    ASSERT_EQ(inkPartCount(), 1);
    const CInkBar* bar = TrackModel.tracks[0].firstBar->next;
    EXPECT_EQ(Heads(bar), 1);
    // The walk went on: the second bar was still made.
    ASSERT_NE(bar->next, nullptr);
    EXPECT_EQ(Heads(bar->next), 0);
}

TEST_F(MainScoreWriterTest, TheOverlaidOfferIsMadeOnceAndOnlyForAStrip)
{
    // Static because the callback captures nothing and could not reach an ordinary local.
    static int Asked;
    Asked = 0;
    // Counts the question and answers yes, since the count is above 0 after the increment.
    WriterServices().askYesNo = [](const char16_t*) { return ++Asked > 0; };
    struct Case {
        uint8_t mode;
        int asked;
        uint8_t after;
    };
    // Mode 2 is already what the offer leads to, so nothing is asked; modes 0 and 1 are asked once
    // and end as 2.
    for (Case c : {Case{2, 0, 2}, Case{0, 1, 2}, Case{1, 1, 2}}) {
        // New settings bring the offer back, so each round can expect its own question.
        HandSettings() = HandwritingSettings();
        HandwritingAreaMode = c.mode;
        Asked = 0;
        ScorePageCount = 1;
        CurrentScorePage = 1;
        EXPECT_TRUE(writeNotationFromMainScore());
        EXPECT_EQ(Asked, c.asked) << int(c.mode);
        EXPECT_EQ(HandwritingAreaMode, c.after);
        // Asked once: a second run does not ask again.
        HandwritingAreaMode = c.mode;
        ScorePageCount = 1;
        writeNotationFromMainScore();
        EXPECT_EQ(Asked, c.asked) << int(c.mode);
    }
    // Nothing to write from.
    ScorePageCount = 0;
    EXPECT_FALSE(writeNotationFromMainScore());
}

} // namespace

// A coda, a segno, a pedal mark or an ornament of the main score becomes its preset ink with the
// mark's record. Before, the writer handed the palette's code where the mark's code belongs, and
// every such mark got a record that named nothing.
TEST_F(MainScoreWriterTest, MarksOfTheMainScoreKeepTheirRecord)
{
    // The folders must be set up again after the resource folder is named and before the symbols
    // are loaded, because the marks checked here are made from those presets.
    SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
    SetUpFolders();
    ASSERT_TRUE(loadPredefinedSymbols());
    struct Case {
        const char* what;
        void (*add)(StreamBuilder&);
        uint8_t type;
        const char16_t* name;
    };
    // Each case adds one mark between two notes. For spanners the fourth argument picks the
    // variant: 0 and 1 are pedal down and up for SpannerMark10, 0 and 4 are trill and inverted
    // turn for SpannerMark12.
    const Case cases[] = {
        {"coda", [](StreamBuilder& b) { b.RelativeText(TextCoda, 0, 0, u""); }, InkSymbolRepeatMark, u"CODA"},
        {"segno", [](StreamBuilder& b) { b.RelativeText(TextSegno, 0, 0, u""); }, InkSymbolRepeatMark, u"SEGNO"},
        {"pedal down", [](StreamBuilder& b) { b.Spanner(SpannerMark10, 0, 0, 0, 0); }, InkSymbolOrnament,
         u"PEDALENGAGE"},
        {"pedal up", [](StreamBuilder& b) { b.Spanner(SpannerMark10, 0, 0, 1, 0); }, InkSymbolOrnament,
         u"PEDALRELEASE"},
        {"trill", [](StreamBuilder& b) { b.Spanner(SpannerMark12, 0, 0, 0, 0); }, InkSymbolOrnament, u"TRILL"},
        {"inverted turn", [](StreamBuilder& b) { b.Spanner(SpannerMark12, 0, 0, 4, 0); }, InkSymbolOrnament,
         u"TURNINVERTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetInkParts();
        ResetMainScoreOfTest();
        WriterDrawnItems().clear();
        Page = std::make_unique<PageData>();
        StreamBuilder b;
        b.StaffRecord(40, 100).Clef(1).Time(4, 5).Note({16});
        c.add(b);
        b.Note({18}).Bar(7).SystemBreak().PageBreak().EndOfStream();
        MakePage({{u"Flute", b}});
        ASSERT_TRUE(writeStaffStreams(Page.get(), nullptr, false, false, false, false));
        ASSERT_EQ(inkPartCount(), 1);
        // Gathered from the header and every bar, so a mark written twice or put in two bars fails
        // the count of one.
        std::vector<const CInkSymbol*> marks;
        for (const CInkBar* bar = TrackModel.tracks[0].firstBar; bar; bar = bar->next)
            for (const CInkSymbol* s : Symbols(bar, c.type))
                marks.push_back(s);
        ASSERT_EQ(marks.size(), 1u);
        ASSERT_NE(marks[0]->payload, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const InkMarkPayload*>(marks[0]->payload)->name), c.name);
    }
    // Undoes the set-up in turn: the presets are freed, then the folder override is dropped and
    // the folders are worked out anew for later tests.
    freePredefinedSymbols();
    SetProgramFoldersForTests(nullptr, nullptr);
    SetUpFolders();
}
