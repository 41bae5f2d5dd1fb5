// Which bars an edit marks for recognition: the modes that stop the marking at the next time
// signature, key signature or clef, or after the bar itself, or never; the same from a bar's
// column in every part; and what removing a symbol marks through them.
#include "InkTestSupport.h"

#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/input/InkSymbols.h"
#include "platform/ShellBridges.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BarMarkingTest : public InkTest
{
protected:
    // One part of seven bars: bar 3 holds a stroke read as a clef, bar 4 a time signature and bar
    // 5 a key signature.
    void MakeSignedPart()
    {
        MakeParts(1, 7);
        ASSERT_NE(barAtIndex(0, 6), nullptr);
        AddItem(AddStroke(barAtIndex(0, 3), {{20, 250}, {40, 350}}), 14, 1, 0, 20, 40);
        AddSignature(barAtIndex(0, 4), InkSymbolTimeSignature);
        AddSignature(barAtIndex(0, 5), InkSymbolKeySignature);
    }
    // A committed stroke at the bar's left holding a time or key signature, or else a barline.
    static CInkStroke* AddSignature(CInkBar* bar, uint8_t type, int32_t top = 250)
    {
        CInkStroke* s = AddStroke(bar, {{20, top}, {40, top + 100}});
        if (type == InkSymbolTimeSignature)
            AddSymbol<InkTimeSigPayload>(s, type, false);
        else if (type == InkSymbolKeySignature)
            AddSymbol<InkKeySigPayload>(s, type, false);
        else
            AddSymbol<InkBarlinePayload>(s, InkSymbolBarline, false);
        return s;
    }
    static void ClearMarks()
    {
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = partAt(p)->firstBar; b; b = b->next)
                b->barFlags = 0;
    }
    // The marked bars of a part as their indexes, "1 2 3".
    static std::string Marked(int32_t part)
    {
        std::string out;
        int32_t i = 0;
        for (CInkBar* b = partAt(part)->firstBar; b; b = b->next, ++i)
            if (b->barFlags & BarNeedsRecognition)
                out += (out.empty() ? "" : " ") + std::to_string(i);
        return out;
    }
};

}  // namespace

TEST_F(BarMarkingTest, EachModeMarksAsFarAsItReaches)
{
    MakeSignedPart();
    struct Case {
        uint32_t mode;
        int32_t from;
        const char* marked;
    };
    const Case cases[] = {
        {1, 1, "1"},                 // this bar only
        {4, 1, "1"},                 // a key signature's own mask: its bar alone
        {5, 1, "1"},
        {0, 1, "1 2 3 4 5 6"},       // every following bar
        {16, 1, "1 2 3 4 5 6"},      // an end repeat or an ending
        {32, 1, "1 2 3 4 5 6"},      // a coda gap
        {2, 1, "1 2 3"},             // up to the bar before the next time signature
        {2, 4, "4 5 6"},             // the bar's own time signature does not stop it
        {8, 1, "1 2"},               // up to the bar before a stroke read as a clef
        {4 | 16, 1, "1 2 3 4"},      // a key bit beside others: up to the next key signature
        {2 | 8, 1, "1 2"},           // whichever comes first
        {2, 6, "6"},                 // the last bar ends it anyway
    };
    for (const Case& c : cases) {
        ClearMarks();
        markBarsDirtyFrom(barAtIndex(0, c.from), c.mode, 0);
        EXPECT_EQ(Marked(0), c.marked) << "mode " << c.mode << " from " << c.from;
    }
    // The extra flags go with the mark on every bar it reaches.
    ClearMarks();
    markBarsDirtyFrom(barAtIndex(0, 1), 2, 0x04);
    for (int32_t i : {1, 2, 3})
        EXPECT_EQ(barAtIndex(0, i)->barFlags, BarNeedsRecognition | 0x04) << i;
    EXPECT_EQ(barAtIndex(0, 4)->barFlags, 0);
}

TEST_F(BarMarkingTest, OnlyCommittedStrokesOfTheNextBarStopTheMarking)
{
    MakeParts(1, 4);
    CInkBar* next = barAtIndex(0, 2);
    CInkStroke* committed = AddStroke(next, {{20, 250}, {40, 350}});
    AddSymbol<InkTimeSigPayload>(AddStroke(next, {{60, 250}, {80, 350}}), InkSymbolTimeSignature, false);
    // The time signature is still being written: the marking runs past it.
    next->EndStroke = committed;
    markBarsDirtyFrom(barAtIndex(0, 1), 2, 0);
    EXPECT_EQ(Marked(0), "1 2 3");
    ClearMarks();
    next->EndStroke = next->lastStroke;
    markBarsDirtyFrom(barAtIndex(0, 1), 2, 0);
    EXPECT_EQ(Marked(0), "1");
}

TEST_F(BarMarkingTest, AColumnIsMarkedInEveryPartEachAsFarAsItsOwnBarsReach)
{
    MakeParts(2, 5);
    // Part 1 changes time in bar 2, part 0 in bar 4.
    AddSignature(barAtIndex(0, 4), InkSymbolTimeSignature);
    AddSignature(barAtIndex(1, 2), InkSymbolTimeSignature, 850);
    struct Case {
        uint32_t mode;
        const char *part0, *part1;
    };
    const Case cases[] = {
        {1, "1", "1"},
        {2, "1 2 3", "1"},
        {16, "1 2 3 4", "1 2 3 4"},
    };
    for (const Case& c : cases) {
        ClearMarks();
        markBarColumnDirty(barAtIndex(1, 1), c.mode, 0);
        EXPECT_EQ(Marked(0), c.part0) << "mode " << c.mode;
        EXPECT_EQ(Marked(1), c.part1) << "mode " << c.mode;
    }
    // A bar in no part marks nothing.
    ClearMarks();
    CInkBar* loose = insertBar(nullptr, false, -1, false, false);
    ASSERT_NE(loose, nullptr);
    markBarColumnDirty(loose, 0, 0);
    EXPECT_EQ(loose->barFlags, 0);
    EXPECT_EQ(Marked(0) + Marked(1), "");
    freeBar(loose, false);
}

TEST_F(BarMarkingTest, RemovingASymbolMarksTheBarsItsChangeReaches)
{
    struct Case {
        const char* what;
        uint8_t type;          // 0: a plain stroke
        uint8_t repeat, kind;  // of a barline
        uint8_t itemKind;      // what the stroke was read as (0 none)
        const char *part0, *part1;
    };
    const Case cases[] = {
        {"a time signature, up to the next", InkSymbolTimeSignature, 0, 0, 0, "1 2", ""},
        {"a key signature, its own bar", InkSymbolKeySignature, 0, 0, 0, "1", ""},
        {"a stroke read as a key signature", 0, 0, 0, 16, "1", ""},
        {"an end repeat, every bar after it in every part", InkSymbolBarline, 1, 0, 0, "1 2 3 4", "1 2 3 4"},
        {"a plain barline marks nothing", InkSymbolBarline, 0, 0, 0, "", ""},
        {"a coda gap marks nothing", InkSymbolBarline, 0, 5, 0, "", ""},
        {"a plain stroke marks nothing", 0, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetInkParts();
        MakeParts(2, 5);
        AddSignature(barAtIndex(0, 3), InkSymbolTimeSignature);
        CInkBar* bar = barAtIndex(0, 1);
        CInkStroke* s = c.type ? AddSignature(bar, c.type) : AddStroke(bar, {{20, 250}, {40, 350}});
        if (c.type == InkSymbolBarline) {
            auto* barline = static_cast<InkBarlinePayload*>(s->symbol->payload);
            barline->repeat = c.repeat, barline->kind = c.kind;
        }
        if (c.itemKind)
            AddItem(s, c.itemKind, 1, 0, 20, 40);
        ClearMarks();
        removeStroke(bar, &s, false, false, false);
        EXPECT_EQ(Marked(0), c.part0);
        EXPECT_EQ(Marked(1), c.part1);
    }
}

TEST_F(BarMarkingTest, ATransposingInstrumentReadsEveryBarOfItsPartAgain)
{
    const std::string dictionary = std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt";
    SetInstrumentDictionaryFile(Utf8ToWide(dictionary.c_str()).c_str());
    MakeParts(2, 4);
    struct Case {
        const char16_t* name;
        const char *what, *marked;
    };
    // Piano to organ keeps the pitch as written; to a clarinet in B flat it moves.
    const Case cases[] = {{u"Piano", "the same name", ""},
                          {u"Church Organ", "organ", ""},
                          {u"Clarinet in Bb", "clarinet", "0 1 2 3"}};
    static const char16_t* Answer = nullptr;
    InstallTextPromptHook([](const TCHAR*, TCHAR* answer, int32_t capacity, const TCHAR*, PromptCallback) {
        std::u16string text(Answer);
        text.resize(std::min<size_t>(text.size(), static_cast<size_t>(capacity - 1)));
        std::char_traits<char16_t>::copy(answer, text.c_str(), text.size() + 1);
        return true;
    });
    std::char_traits<char16_t>::copy(TrackModel.tracks[1].name, u"Piano", 6);
    for (const Case& c : cases) {
        ClearMarks();
        Answer = c.name;
        renameHandwritingInstrument(1);
        EXPECT_EQ(Marked(1), c.marked) << c.what;
        EXPECT_EQ(Marked(0), "") << c.what;
    }
    InstallTextPromptHook(nullptr);
    SetInstrumentDictionaryFile(nullptr);
    clearUndoHistory();
}

// No bar names the current part's current bar: a change at a part's last bar, which marks "the bar
// after it", marks the bar being written; without a current part nothing is marked.
TEST_F(BarMarkingTest, NoBarIsTheCurrentBar)
{
    MakeParts(2, 3);
    const struct {
        const char* what;
        int32_t currentPart, currentBar;
        const char* marked0;
        const char* marked1;
    } cases[] = {
        {"the first part's middle bar", 0, 1, "1", ""},
        {"the second part's last bar", 1, 2, "", "2"},
        {"no current part", -1, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMarks();
        TrackModel.currentTrack = c.currentPart;
        for (int32_t p = 0; p < 2; ++p)
            TrackModel.tracks[p].currentBar = barAtIndex(p, c.currentBar);
        markBarDirty(nullptr);
        EXPECT_EQ(Marked(0), c.marked0);
        EXPECT_EQ(Marked(1), c.marked1);
    }
    TrackModel.currentTrack = 0;
}

// A changed barline that bounds a repeat or an ending: the bar after it is read again, and the walk
// back and on from there marks the bars the span's barlines take in, stopping at a barline that is
// no single one or that opens the span.
TEST_F(BarMarkingTest, ARepeatRangeIsMarkedAsFarAsItsBarlinesReach)
{
    struct Barline {
        int32_t bar;
        uint8_t kind, repeat, ending;
    };
    struct Case {
        const char* what;
        int32_t from;
        std::vector<Barline> barlines;
        const char* marked;
    } cases[] = {
        {"back to the barline that opens the ending", 4, {{2, 0, 0, 1}, {4, 0, 1, 0}}, "3 5"},
        {"on through an end repeat and into the next ending", 1, {{3, 0, 1, 2}, {5, 0, 0, 1}}, "2 4 6"},
        {"a double barline ends the walk either way", 4, {{2, 2, 0, 1}, {6, 2, 0, 0}}, "5"},
        {"the part's last bar: the bar itself", 7, {}, "7"},
    };
    for (const Case& c : cases) {
        resetInkParts();
        MakeParts(1, 8);
        for (const Barline& b : c.barlines) {
            auto* p = static_cast<InkBarlinePayload*>(AddSignature(barAtIndex(0, b.bar), InkSymbolBarline)->symbol->payload);
            p->kind = b.kind, p->repeat = b.repeat, p->ending = b.ending;
        }
        TrackModel.tracks[0].currentBar = barAtIndex(0, c.from);
        ClearMarks();
        markRepeatRangeDirty(barAtIndex(0, c.from));
        EXPECT_EQ(Marked(0), c.marked) << c.what;
    }
}
