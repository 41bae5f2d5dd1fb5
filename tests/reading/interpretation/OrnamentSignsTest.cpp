// Trills, mordents, turns and pedal marks attached to their notes with their boxes.
#include "ScoreTextPage.h"
#include "reading/interpretation/OrnamentSigns.h"

#include <gtest/gtest.h>

namespace {

using Marks = std::vector<std::pair<int16_t, int32_t>>;

// Checks how a recognised ornament or pedal sign becomes a mark on a note or symbol. A sign is a
// short text made of the unit U+FFFE and a name, and Classify runs one such entry of a page's list
// through the classifier. The name and the place relative to the staves decide the outcome, which
// shows in the entry's class, in the marks of the heads and symbols, and in the classes of
// overlapping readings. Each case builds its own page, so no marks carry over.
std::u16string Sign(const char16_t* name) { return u"\xFFFE" + std::u16string(name); }

// The entry is passed both by itself and as an index into the whole list, which lets the
// classifier compare it with its neighbours. The index also ends up as the work value of the mark.
bool Classify(ScoreTextPage& p, int32_t index)
{
    return ClassifyOrnamentSign(p.lists.shorts[size_t(index)], false, p.staves, 3, p.notes.data(), p.noteCount(),
                                p.symbolData(), p.symbolCount(), p.lists.shorts.data(), p.lists.shortCount,
                                p.lists.longs.data(), p.lists.longCount, 0, index);
}

TEST(OrnamentSigns, CodesOfTheNames)
{
    const struct {
        const char16_t* name;
        int16_t code;
    } cases[] = {
        {u"PEDALENGAGE", 208}, {u"PEDALRELEASE", 209}, {u"PEDALVARIABLE", 210}, {u"TRILL", 211},
        {u"MORDENTUPPER", 212}, {u"MORDENTLOWER", 213}, {u"TURN", 214},        {u"TURNINVERTED", 215},
        {u"TRILLX", 208},       {u"", 208},
    };
    // Names must match in full: TRILLX is not taken as TRILL but falls back to 208, the code of
    // PEDALENGAGE.
    for (const auto& c : cases)
        EXPECT_EQ(OrnamentSignCode(c.name), c.code) << std::string(c.name, c.name + TCharLength(c.name));
}

TEST(OrnamentSigns, PlacesOfSigns)
{
    const struct {
        const char* what;
        const char16_t* name;
        int16_t top, bottom;
        bool taken;
        int32_t carrier;  // index of the head, -1 none
        uint8_t kind;
    } cases[] = {
        {"a trill above the first stave", u"TRILL", 370, 390, true, 0, 53},
        {"a turn above the second stave", u"TURN", 570, 590, true, 1, 56},
        {"a trill in the staff is refused", u"TRILL", 405, 425, false, -1, 0},
        {"a trill far above any stave", u"TRILL", 20, 40, false, -1, 0},
        {"a pedal mark below the first stave", u"PEDALENGAGE", 460, 480, true, 0, 50},
        {"an unknown name is a pedal engage", u"PEDALX", 460, 480, true, 0, 50},
        {"a pedal release below the second stave", u"PEDALRELEASE", 660, 680, true, 1, 51},
        {"a mordent above the second system: left for its run", u"MORDENTUPPER", 670, 690, true, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Head(300, 0);
        // Both heads stand at 300, so only the sign's height on the page can decide between them.
        p.Head(300, 1, 615);
        p.Short(Sign(c.name), 298, c.top, 318, c.bottom, 0, 1);
        // True means the sign was dealt with, not that it was attached: the mordent above the
        // second system returns true with no mark and its class still 0.
        EXPECT_EQ(Classify(p, 0), c.taken);
        EXPECT_EQ(p.lists.shorts[0].textClass, c.kind);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(p.notes[size_t(i)].markCount, i == c.carrier ? 1 : 0) << i;
        if (c.carrier >= 0) {
            const TAttachedMark& m = p.notes[size_t(c.carrier)].marks[0];
            // Classes 50 to 57 and mark codes 208 to 215 run in parallel, so a trill of class 53
            // gives 53 + 158 = 211.
            EXPECT_EQ(m.code, c.kind + 158);
            EXPECT_EQ(m.work, 0);
            EXPECT_EQ((std::array<int16_t, 4>{m.left, m.top, m.right, m.bottom}),
                      (std::array<int16_t, 4>{298, c.top, 318, c.bottom}));
            EXPECT_EQ(p.lists.shorts[0].text[0], 0);
        }
    }
}

TEST(OrnamentSigns, PedalReleaseAtAPedalSymbolOnlyWhenHandwritten)
{
    for (bool handwritten : {false, true}) {
        SCOPED_TRACE(handwritten);
        ScoreTextPage p;
        p.Head(360, 0);
        p.Symbol(1, 300, 316, 0);
        p.Short(Sign(u"PEDALRELEASE"), 298, 460, 318, 480, 0, 1, handwritten ? 51 : 0);
        // The symbol at 300 to 316 has the same middle as the sign, 308. Without the hint 51 the
        // sign is refused outright; it does not go to the head at 360 instead.
        EXPECT_EQ(Classify(p, 0), handwritten);
        EXPECT_EQ(MarksOf(p.symbols[0]), handwritten ? (Marks{{209, 0}}) : Marks{});
        EXPECT_EQ(p.notes[0].markCount, 0);
    }
    // A rest nearer than the head takes any sign.
    ScoreTextPage p;
    p.Head(360, 0);
    p.Symbol(66, 300, 316, 0);
    p.Short(Sign(u"PEDALRELEASE"), 298, 460, 318, 480, 0, 1);
    EXPECT_TRUE(Classify(p, 0));
    EXPECT_EQ(MarksOf(p.symbols[0]), (Marks{{209, 0}}));
}

TEST(OrnamentSigns, ReadingsUnderAnEngineSign)
{
    const struct {
        std::u16string reading;
        uint8_t signKind, readingKind;
        int16_t marks;
    } cases[] = {
        {u"trip", TextTypeDropped, 0, 0},
        {u"tr", 53, TextTypeDropped, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reading.begin(), c.reading.end()));
        ScoreTextPage p;
        p.Head(300, 0);
        p.Short(Sign(u"TRILL"), 298, 370, 318, 390, 0, 1);
        p.Short(c.reading, 296, 368, 320, 392);
        // The reading's box encloses the sign's. A reading of tr confirms the trill and is itself
        // dropped; trip wins over the sign, which is dropped without leaving a mark. Both count as
        // handled.
        EXPECT_TRUE(Classify(p, 0));
        EXPECT_EQ(p.lists.shorts[0].textClass, c.signKind);
        EXPECT_EQ(p.lists.shorts[1].textClass, c.readingKind);
        EXPECT_EQ(p.notes[0].markCount, c.marks);
    }
}

TEST(OrnamentSigns, HandwritingTakesOnlyHintedSigns)
{
    ScoreTextPage p;
    Interpretation().HandwritingBarActive = true;
    Interpretation().barImageResolution = 300;
    p.Head(300, 0);
    p.Short(Sign(u"TRILL"), 298, 370, 318, 390, 0, 1);
    p.Short(Sign(u"TRILL"), 298, 405, 318, 425, 0, 0, 53);  // in the stave's rows: handwritten signs may be
    // This trill is well placed above the stave, but it carries no hint and is refused while the
    // handwriting bar is active.
    EXPECT_FALSE(Classify(p, 0));
    EXPECT_TRUE(Classify(p, 1));
    EXPECT_EQ(p.lists.shorts[1].textClass, 53);
    EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{211, 1}}));
}

}  // namespace
