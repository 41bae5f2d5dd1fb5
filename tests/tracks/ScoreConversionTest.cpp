// The walk of score staves into tracks, on small streams built item by item.
#include "TrackTestSupport.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "tracks/EventPlacement.h"
#include "tracks/PageLayout.h"
#include "tracks/ScoreConversion.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <memory>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Note(int voice, int exponent, int heads = 1, bool withPrevious = false, bool small = false)
{
    Bytes b{static_cast<uint8_t>(heads << 3 | 4), static_cast<uint8_t>(exponent << 2 | (withPrevious ? 1 : 0)), 0, 0,
            static_cast<uint8_t>(voice << 3 | (small ? 4 : 0))};
    for (int h = 0; h < heads; ++h) b.push_back(static_cast<uint8_t>(10 + h));
    return b;
}
Bytes MultiRest(int voice, int bars)
{
    return {static_cast<uint8_t>((bars & 15) << 4 | 8 | 5), static_cast<uint8_t>(voice << 6 | (bars >> 4))};
}
Bytes Time(int numerator, int exponent) { return {static_cast<uint8_t>(numerator << 3 | 3), static_cast<uint8_t>(exponent)}; }
Bytes Bar(int kind = 0) { return {static_cast<uint8_t>(kind << 3)}; }
Bytes Triplet(int voice) { return {6, 32, static_cast<uint8_t>(voice << 6), 3, 15}; }   // span 256, unit 128

Bytes Stream(std::initializer_list<Bytes> items)
{
    Bytes s;
    for (const Bytes& i : items) s.insert(s.end(), i.begin(), i.end());
    return s;
}

class ScoreConversion : public TrackTestBase {
protected:
    std::vector<int32_t> codes = std::vector<int32_t>(kBarLineSlots, 0);
    int32_t barIndex = 0;

    // Converts one stave (stave 1 of the streams) with the voices chosen.
    bool Convert(Bytes stream, uint8_t voices, bool oneTrack = false, int32_t numerator = 0, int32_t exponent = 5,
                 bool fitTimeSignatures = false, bool barMode = false)
    {
        source = std::move(stream);
        uint8_t* streams[2] = {nullptr, source.data()};
        const int32_t lengths[2] = {0, static_cast<int32_t>(source.size())};
        RescoreRow row;
        row.stave = 1;
        row.chosenVoices = voices;
        return convertScoreToTracks(streams, lengths, &row, 1, codes.data(), barIndex, nullptr, nullptr, oneTrack,
                                    numerator, exponent, fitTimeSignatures, false, barMode);
    }
    CTrackStaff& Staff(uint32_t track = 0) { return TrackModel.tracks[track].staves[0]; }
    std::vector<const CTrackEvent*> Rests(uint8_t voice)
    {
        std::vector<const CTrackEvent*> r;
        for (uint32_t i = 0; i < Staff().count; ++i)
            if (Staff().notes[i].voice == voice)
                for (int32_t k = 0; k < Staff().notes[i].extraEventCount; ++k) r.push_back(&Staff().notes[i].extraEvents[k]);
        return r;
    }
    Bytes source;
};

TEST_F(ScoreConversion, ChosenVoicesTwoAndFourBecomeZeroAndOne)
{
    Convert(Stream({Time(4, 5), Note(0, 7), Note(1, 7, 1, true), Note(3, 7, 1, true), Bar()}), 0b1010);
    ASSERT_EQ(TrackModel.trackCount, 1u);
    std::set<int> voices;
    for (uint32_t i = 0; i < Staff().count; ++i)
        if (Staff().notes[i].mainEventCount == 1) voices.insert(Staff().notes[i].voice);
    EXPECT_EQ(voices, (std::set<int>{0, 1}));
}

TEST_F(ScoreConversion, AFourBarRestIsOneEventOverFourBars)
{
    Convert(Stream({Time(4, 5), MultiRest(0, 4), Bar(), Note(0, 7), Bar(7)}), 0b0001);
    const std::vector<const CTrackEvent*> rests = Rests(0);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0]->barCount, 4);
    EXPECT_EQ(rests[0]->barIndex, 0);
    EXPECT_EQ(barIndex, 5);
    const int32_t expected[] = {48, 48, 48, 48, 55, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(codes[i], expected[i]) << i;
}

TEST_F(ScoreConversion, ASixEightBarShortInOneVoiceGetsARestBeforeTheBarLine)
{
    Bytes s = Time(6, 4);
    for (int i = 0; i < 5; ++i) {
        const Bytes a = Note(0, 4), b = Note(1, 4, 1, true);
        s.insert(s.end(), a.begin(), a.end());
        s.insert(s.end(), b.begin(), b.end());
    }
    const Bytes last = Note(1, 4), bar = Bar();
    s.insert(s.end(), last.begin(), last.end());
    s.insert(s.end(), bar.begin(), bar.end());
    Convert(s, 0b0011);
    const std::vector<const CTrackEvent*> rests = Rests(0);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0]->durationExponent, 4);   // the missing eighth
    EXPECT_EQ(rests[0]->stemByte, 1);           // not all voices were behind
    EXPECT_TRUE(Rests(1).empty());
}

TEST_F(ScoreConversion, ChordsGraceNotesAndTriplets)
{
    Convert(Stream({Time(2, 5), Note(0, 5, 3, false, true), Triplet(0), Note(0, 4), Note(0, 4), Note(0, 4), Note(0, 5),
                    Bar()}),
            0b0001);
    ASSERT_EQ(Staff().count, 7u);
    const CTrackNote* n = Staff().notes;
    // The grace chord: three records flagged small, all linked to the first (the first to itself).
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(n[i].noteFlags & (1u << 16)) << i;
    EXPECT_EQ(n[0].b3, 0.0f);
    EXPECT_EQ(n[6].b3, -1.0f);   // a single note links to none
    EXPECT_EQ(n[1].b3, 0.0f);
    EXPECT_EQ(n[2].b3, 0.0f);
    EXPECT_EQ(n[1].extraEventCount, -1);
    EXPECT_EQ(n[2].extraEventCount, -1);
    // The triplet: 2 in the time of 3, first, inside, completing.
    const uint8_t positions[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(n[3 + i].mainEvents.tupletNormal, 2) << i;
        EXPECT_EQ(n[3 + i].mainEvents.tupletActual, 3) << i;
        EXPECT_EQ(n[3 + i].mainEvents.tupletPosition, positions[i]) << i;
    }
    EXPECT_EQ(n[6].mainEvents.tupletActual, 1);
    // The grace notes took no time and the triplet exactly a quarter: the 2/4 bar needs no rest.
    EXPECT_TRUE(Rests(0).empty());
    EXPECT_EQ(n[6].mainEvents.displayFlags & 1, 0);
}

// A tuplet item that counts no notes is passed over: no division by its count, and the notes
// after it take their plain lengths.
TEST_F(ScoreConversion, ATupletOfNoNotesIsPassedOver)
{
    Convert(Stream({Time(2, 5), Bytes{6, 32, 0, 0, 15}, Note(0, 4), Note(0, 4), Note(0, 4), Note(0, 4), Bar()}), 0b0001);
    ASSERT_EQ(Staff().count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Staff().notes[i].mainEvents.tupletNormal, 1) << i;
        EXPECT_EQ(Staff().notes[i].mainEvents.tupletActual, 1) << i;
    }
    // Four plain eighths fill the 2/4 bar.
    EXPECT_TRUE(Rests(0).empty());
}

TEST_F(ScoreConversion, BarModeFitsAThreeQuarterBarAsTwentyFourOverExponentTwo)
{
    EXPECT_TRUE(Convert(Stream({Note(0, 5), Note(0, 5), Note(0, 5), Bar()}), 0b0001, true, 4, 5, true, true));
    ASSERT_EQ(Staff(0).count, 3u);
    const CTrackEvent& first = Staff(0).notes[0].mainEvents;
    ASSERT_GE(first.itemsLength, 4u);
    const uint8_t pair[4] = {24 << 3 | 3, 2 | 0xC0, 24 << 3 | 3, 2 | 0x08};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(first.items[i], pair[i]) << i;
    EXPECT_TRUE(Rests(0).empty());   // bars are not filled in bar mode
    // Without fitting nothing is rewritten and the result is false.
    EXPECT_FALSE(Convert(Stream({Note(0, 5), Bar()}), 0b0001, true, 4, 5, false, true));
}

TEST_F(ScoreConversion, DamagedStreamsAndFarBarsStayInside)
{
    // A note item cut short, and bars past the table.
    Convert(Stream({Time(4, 5), Bytes{0x0C, 0x1C}}), 0b0001);
    Bytes many;
    for (int i = 0; i < kBarLineSlots + 5; ++i) many.push_back(0);
    Convert(many, 0b0001);
    EXPECT_EQ(codes[kBarLineSlots - 1], 48);
}

} // namespace

namespace {

TEST_F(ScoreConversion, ATextGoesWithTheEventBeforeIt)
{
    const Bytes text{0x07, 2, 0, 'p', 'p'};   // a text of kind 0, 16-bit length
    ASSERT_EQ(StreamItemLengthWithin(text.data(), int32_t(text.size()), 0), 5);
    Convert(Stream({Time(4, 5), Note(0, 7), text, Bar()}), 0b0001);
    ASSERT_GE(Staff().count, 1u);
    const CTrackEvent& e = Staff().notes[0].mainEvents;
    ASSERT_GE(e.itemsLength, 2u);
    EXPECT_EQ(e.items[e.itemsLength - 5], 0x07);
    EXPECT_EQ(e.boxCount, 3u);   // the time signature's, the note's and the text's
}

} // namespace

namespace {

TEST_F(ScoreConversion, AStaffEmptyInASystemRestsThroughTheBarsOfAnotherStaff)
{
    Bytes upper = Stream({Time(4, 5), Note(0, 7), Bar(), Bytes{0x80}, Bytes{0x80}, Note(0, 7), Bar()});
    Bytes lower = Stream({Time(4, 5), Note(0, 7), Bar(), Bytes{0x80}, Note(0, 7), Bar(), Note(0, 7), Bar(), Bytes{0x80},
                          Note(0, 7), Bar()});
    uint8_t* streams[3] = {nullptr, upper.data(), lower.data()};
    const int32_t lengths[3] = {0, static_cast<int32_t>(upper.size()), static_cast<int32_t>(lower.size())};
    auto page = std::make_unique<PageData>();
    page->staffCount = 3;
    page->resolution = 300;
    RescoreRow row;
    row.stave = 1;
    row.chosenVoices = 1;
    convertScoreToTracks(streams, lengths, &row, 1, codes.data(), barIndex, nullptr, page.get(), false, 0, 5, false,
                         false, false);
    const std::vector<const CTrackEvent*> rests = Rests(0);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0]->barCount, 2);
    EXPECT_EQ(rests[0]->barIndex, 1);
    EXPECT_EQ(rests[0]->stemByte, 2);
    EXPECT_EQ(barIndex, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(codes[i], 48) << i;
    // The note after the empty system lies in the fourth bar.
    EXPECT_EQ(Staff().notes[Staff().count - 1].mainEvents.barIndex, 3);
}

// A first bar shorter than its time signature, with bars after it, is a pickup: its voices are
// brought up to the pickup's length, the longest of the staves', not to a whole bar (a pickup of a
// sixteenth came out as a 2/4 bar of a sixteenth and three rests). A short bar with no bar after
// it, or a short first bar beside a whole one, is still filled to the whole bar.
TEST_F(ScoreConversion, APickupBarKeepsItsLength)
{
    const Bytes sixteenthRest = {0x35, 0x00}, eighthRest = {0x45, 0x00};
    struct Case {
        const char* what;
        Bytes upper, lower;
        int32_t firstBar;   // the length of the first stave's first bar
    } const cases[] = {
        {"a pickup of a sixteenth and a rest of an eighth",
         Stream({Time(2, 5), sixteenthRest, Bar(), Note(0, 5), Note(0, 5), Bar(7)}),
         Stream({Time(2, 5), eighthRest, Bar(), Note(0, 6), Bar(7)}), 128},
        {"a pickup in one stave only", Stream({Time(2, 5), sixteenthRest, Bar(), Note(0, 6), Bar(7)}),
         Stream({Time(2, 5), Note(0, 6), Bar(), Note(0, 6), Bar(7)}), 512},
        {"a short bar alone", Stream({Time(2, 5), sixteenthRest, Bar(7)}),
         Stream({Time(2, 5), sixteenthRest, Bar(7)}), 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllTracks(false, false);
        Bytes upper = c.upper, lower = c.lower;
        uint8_t* streams[3] = {nullptr, upper.data(), lower.data()};
        const int32_t lengths[3] = {0, static_cast<int32_t>(upper.size()), static_cast<int32_t>(lower.size())};
        RescoreRow rows[2];
        rows[0].stave = 1;
        rows[1].stave = 2;
        rows[0].chosenVoices = rows[1].chosenVoices = 1;
        convertScoreToTracks(streams, lengths, rows, 2, codes.data(), barIndex, nullptr, nullptr, false, 0, 5, false,
                             false, false);
        int32_t length = 0;
        for (const CTrackEvent* e : Rests(0))
            if (e->barIndex == 0) length += 8 << e->durationExponent;
        EXPECT_EQ(length, c.firstBar);
    }
}

// A read page's last system ends at its system break without a bar line of its own: its notes
// make it a system with music, not an empty one resting through the bars.
TEST_F(ScoreConversion, ASystemEndingWithoutABarLineIsNotEmpty)
{
    Convert(Stream({Time(4, 5), Note(0, 7), Bar(), Bytes{0x80}, Note(0, 5), Note(0, 5), Note(0, 5), Note(0, 5),
                    Bytes{0x80}, Bytes{0x88}}),
            1);
    EXPECT_TRUE(Rests(0).empty());
    EXPECT_EQ(Staff().count, 5u);
}

} // namespace

namespace {

TEST_F(ScoreConversion, ALayoutStartsAtEachVoicesFirstNoteWithTheOpeningSignatures)
{
    Convert(Stream({Bytes{0x01, 0x00}, Bytes{0x2A}, Time(3, 5), Note(0, 5), Note(0, 5), Note(1, 6, 1, true), Note(0, 5),
                    Bar()}),
            0b0011);
    auto layout = std::make_unique<LayoutState>();
    std::vector<uint32_t> skipped(kVoiceTableSize, 99);
    const LayoutCounts counts = CountLayoutStaves(*layout);
    EXPECT_EQ(counts.staves, 1);
    EXPECT_EQ(counts.voices, 2);
    StartLayoutState(*layout, skipped.data(), nullptr, true);
    EXPECT_EQ(layout->timeSigNumerator, 3);
    EXPECT_EQ(layout->timeSigDenominator, 4);
    const StaffLayout& staff = layout->tracks[0].staves[0];
    EXPECT_EQ(staff.key, 2);
    EXPECT_EQ(staff.clef.current.type, 1);
    EXPECT_EQ(staff.voices[0].noteIndex, 0u);
    EXPECT_EQ(Staff().notes[staff.voices[1].noteIndex].voice, 1);
    EXPECT_EQ(skipped[VoiceTableIndex(0, 0, 1)], staff.voices[1].noteIndex);
    EXPECT_EQ(skipped[VoiceTableIndex(0, 0, 2)], Staff().count);   // no such voice: past the end
    EXPECT_EQ(layout->barLineCodes.size(), size_t(kBarLineSlots));
    EXPECT_EQ(layout->barLineCodes[100], 48);
}

} // namespace

namespace {

// A voice that stops inside a tuplet counts its notes in whole units, so what is left of the bar
// is no sum of note values: the rests that bring it to the bar line (or to the other voices' time)
// stop when less than the shortest value is left, instead of writing a 128th rest for a few units
// that runs the voice past the bar.
TEST_F(ScoreConversion, AVoiceStoppingInsideATupletIsFilledWithWholeValuesOnly)
{
    const Bytes quintuplet{6, 32, 0, 5, 7};   // span 256, unit 64, five sixteenths
    struct Case {
        const char* name;
        Bytes stream;
        uint8_t voices;
        uint8_t voice;     // the voice filled
        int32_t bar;       // its bar's length
        int32_t fills;     // how many gaps it has
    } cases[] = {
        {"two of three triplet eighths, at the bar line", Stream({Time(4, 5), Triplet(0), Note(0, 4), Note(0, 4), Bar()}),
         0b0001, 0, 1024, 1},
        {"three of five quintuplet sixteenths, at the bar line",
         Stream({Time(2, 5), quintuplet, Note(0, 3), Note(0, 3), Note(0, 3), Bar()}), 0b0001, 0, 512, 1},
        {"a second voice waiting for the first", Stream({Time(4, 5), Triplet(0), Note(0, 4), Note(0, 4), Note(1, 6), Bar()}),
         0b0011, 1, 1024, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAllTracks(true, true);
        Convert(c.stream, c.voices);
        // Notes and rests as the layout counts them: within the shortest value of the bar's end
        // for every gap filled, never past it.
        int32_t length = 0;
        for (uint32_t i = 0; i < Staff().count; ++i) {
            const CTrackNote& n = Staff().notes[i];
            if (n.voice != c.voice) continue;
            if (n.mainEventCount > 0) length += EventLength(n.mainEvents, false);
            for (int32_t k = 0; k < n.extraEventCount; ++k) length += EventLength(n.extraEvents[k], false);
        }
        EXPECT_LE(length, c.bar);
        EXPECT_GT(length, c.bar - 8 * c.fills);
    }
}

} // namespace

namespace {

// The rescore lays the score out again below the title and texts it takes from the first stream,
// at their places on the source page: the source keeps the margins its staves leave, or the new
// first system starts at the layout's default top margin, over a title that stood higher up.
TEST_F(ScoreConversion, TheSourceKeepsTheMarginsItsStavesLeave)
{
    auto page = std::make_unique<PageData>();
    page->staffCount = 2;
    page->resolution = 300;
    page->pageWidth = 2100;
    page->pageHeight = 2970;
    page->staffTableCount = 1;
    page->staves[0].left = 300, page->staves[0].right = 2300;
    page->staves[0].top = 900, page->staves[0].bottom = 960;
    const Bytes stave = Stream({Time(4, 5), Note(0, 7), Bar()});
    struct Case {
        const char* what;
        bool barMode;
        int32_t offsetY;
        int32_t top, bottom, right;
    } const cases[] = {
        // Half an inch above the first staff and below the last, in tenths of a millimetre.
        {"the staves' box", false, 0, (900 - 150) * 254 / 300, 2970 - (960 + 150) * 254 / 300, 2100 - 2300 * 254 / 300},
        // A page moved down 55 pixels to its top margin: its staff table holds the staves 55 up,
        // the page shows them 55 down.
        {"a page moved down", false, -55, (900 + 110 - 150) * 254 / 300, 2970 - (960 + 110 + 150) * 254 / 300,
         2100 - 2300 * 254 / 300},
        {"a bar: the standard margins", true, -55, StandardPageMargins.top, StandardPageMargins.bottom,
         StandardPageMargins.right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllTracks(false, false);
        page->pageOffsetY = c.offsetY;
        Bytes copy = stave;
        uint8_t* streams[2] = {nullptr, copy.data()};
        const int32_t lengths[2] = {0, static_cast<int32_t>(copy.size())};
        RescoreRow row;
        row.stave = 1;
        row.chosenVoices = 1;
        SavedScoreSource saved;
        convertScoreToTracks(streams, lengths, &row, 1, codes.data(), barIndex, &saved, page.get(), c.barMode, 4, 5,
                             false, false, c.barMode);
        EXPECT_EQ(saved.pageWidth, 2100);
        EXPECT_EQ(saved.top, c.top);
        EXPECT_EQ(saved.bottom, c.bottom);
        EXPECT_EQ(saved.right, c.right);
    }
}

} // namespace
