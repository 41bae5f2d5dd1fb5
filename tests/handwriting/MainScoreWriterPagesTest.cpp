// A main score's page written into handwriting takes each item's place from the page's item
// rectangles, which run system by system and, within a system, staff by staff: on a page of two
// staves and two systems every note is written where its own rectangle puts it (the walker had
// counted each staff's items from the table's start, so the second staff took the first staff's
// places and the second system the places of items a system before).
#include "MainScoreWriterFixture.h"
#include "../render/StreamBuilder.h"

#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InterpPayloads.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

class MainScoreWriterPagesTest : public MainScoreWriterFixture
{
protected:
    MainScoreWriterPagesTest() : MainScoreWriterFixture("vt-writerpages") {}
    // The page's staves from the streams made (staff 0 first, named as given), 100 page units apart
    // and 40 high, with no item rectangles yet.
    void UseStreams(std::initializer_list<const char16_t*> names)
    {
        PageData& page = OutputPageData;
        page.staffCount = static_cast<int32_t>(names.size());
        int32_t i = 0;
        for (const char16_t* name : names) {
            data[i] = streams[size_t(i)].empty() ? nullptr : streams[size_t(i)].data();
            lengths[i] = static_cast<int32_t>(streams[size_t(i)].size());
            page.staves[i].top = static_cast<int16_t>(100 * i);
            page.staves[i].bottom = static_cast<int16_t>(100 * i + 40);
            std::char_traits<char16_t>::copy(page.staffNames[i], name, std::char_traits<char16_t>::length(name) + 1);
            ++i;
        }
        page.streamData = data;
        page.streamLengths = lengths;
        page.rectangleCount = 0;
    }
    // Two one-staff instruments over two systems. The items of a system's staff stand `gap` page
    // units apart (40 on staff 1, 50 on staff 2), and the rectangles and drawn items run as a
    // drawing makes them: system 1 staff 1, system 1 staff 2, system 2 staff 1, system 2 staff 2.
    void MakeTwoSystemPage()
    {
        PageData& page = OutputPageData;
        page.resolution = 127;
        streams.assign(1, {});
        std::vector<std::vector<int32_t>> systemStarts;
        for (int32_t s = 1; s <= 2; ++s) {
            StreamBuilder b;
            b.StaffRecord(40, 100 * s).Clef(1).Key(0, true).Time(4, 5).Note({16}).Note({18}).Bar().SystemBreak();
            const int32_t second = static_cast<int32_t>(b.bytes.size());
            b.StaffRecord(40, 100 * s + 300).Note({20}).Note({22}).Bar(6).SystemBreak().PageBreak().EndOfStream();
            streams.push_back(b.bytes);
            systemStarts.push_back({0, second, static_cast<int32_t>(b.bytes.size())});
        }
        UseStreams({u"", u"Flute", u"Oboe"});
        for (int32_t system = 0; system < 2; ++system)
            for (int32_t s = 1; s <= 2; ++s) {
                const int32_t gap = s == 1 ? 40 : 50, top = 100 * s + 300 * system;
                int32_t k = 0;
                const std::vector<int32_t>& starts = systemStarts[static_cast<size_t>(s - 1)];
                for (StreamWalk w(data[s], starts[system + 1], starts[system]); w.More(); w.Next()) {
                    const bool systemBreak = w.First() == SystemBreakItem;
                    const int32_t left = k == 0 ? -50 : 60 + gap * k;
                    WriterDrawnItems().push_back(DrawnItemEntry{int16_t(left), int16_t(left + 10), int16_t(top),
                                                            int16_t(top + 40), s, w.Offset(), 0});
                    if (systemBreak)
                        break;   // drawn with a box, but no rectangle of its own
                    const int32_t n = page.rectangleCount++;
                    page.rectangles[n][0] = left, page.rectangles[n][1] = left + 10;
                    page.rectangles[n][2] = top + 15, page.rectangles[n][3] = top + 25;
                    ++k;
                }
            }
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    // Staff s's items drawn and given rectangles in a row on its staff, 40 page units apart (eight
    // to a row); a system break is drawn with a box but has no rectangle of its own.
    void DrawInARow(int32_t s)
    {
        PageData& page = OutputPageData;
        int32_t k = 0;
        for (StreamWalk w(data[s], lengths[s], 0); w.More(); w.Next()) {
            const int32_t left = 60 + 40 * (k % 8), top = 100 * s;
            WriterDrawnItems().push_back(DrawnItemEntry{int16_t(left), int16_t(left + 10), int16_t(top), int16_t(top + 40),
                                                        s, w.Offset(), 0});
            if (w.First() == SystemBreakItem)
                continue;
            const int32_t n = page.rectangleCount++;
            page.rectangles[n][0] = left, page.rectangles[n][1] = left + 10;
            page.rectangles[n][2] = top + 15, page.rectangles[n][3] = top + 25;
            ++k;
        }
    }
    // The page, as the one page of the main score, written into handwriting as the command writes
    // page 1 once it is loaded.
    static bool WritePage()
    {
        ScorePageCount = 1;
        CurrentScorePage = 1;
        setPageItemOrigins(&OutputPageData, outputPageItemOrigins());
        const bool written = writeStaffStreams(&OutputPageData, nullptr, false, false, false, false);
        setPageItemOrigins(nullptr, {});
        return written;
    }
    // The left edges of a bar's synthetic note heads, in stroke order.
    static std::vector<int32_t> HeadLefts(const CInkBar* bar)
    {
        std::vector<int32_t> out;
        for (const CInkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
            for (uint32_t i = 0; i < s->itemCount; ++i)
                if ((s->flags & StrokeSynthetic) && (s->items[i]->kind == 1 || s->items[i]->kind == 2))
                    out.push_back(s->items[i]->rect.left);
        return out;
    }
};

TEST_F(MainScoreWriterPagesTest, EveryNoteIsWrittenAtItsOwnRectangleOnAPageOfTwoSystems)
{
    MakeTwoSystemPage();
    // As the command writes page 1 once it is loaded (here it is laid out by the test).
    setPageItemOrigins(&OutputPageData, outputPageItemOrigins());
    ASSERT_TRUE(writeStaffStreams(&OutputPageData, nullptr, false, false, false, false));
    setPageItemOrigins(nullptr, {});
    ASSERT_EQ(inkPartCount(), 2);
    // Each bar's two heads stand as far apart as their rectangles: 40 page units on the flute's
    // staff, 50 on the oboe's, in the first system and in the second.
    for (int32_t bar = 1; bar <= 2; ++bar) {
        SCOPED_TRACE(bar);
        const std::vector<int32_t> flute = HeadLefts(barAtIndex(0, bar));
        const std::vector<int32_t> oboe = HeadLefts(barAtIndex(1, bar));
        ASSERT_EQ(flute.size(), 2u);
        ASSERT_EQ(oboe.size(), 2u);
        const double flutes = flute[1] - flute[0], oboes = oboe[1] - oboe[0];
        ASSERT_GT(flutes, 0);
        EXPECT_NEAR(oboes / flutes, 50.0 / 40.0, 0.05) << flute[0] << " " << flute[1] << " / " << oboe[0] << " " << oboe[1];
    }
}

// A staff that shows nothing in a system takes that system's bars from a staff that has it: the
// flute enters in the second system, after the oboe's two bars of the first, and its notes go into
// its third bar (the walker had skipped the empty system, so the flute's notes opened its part and
// sounded two bars early).
TEST_F(MainScoreWriterPagesTest, AStaffHiddenInTheFirstSystemKeepsItsMusicInItsOwnBars)
{
    PageData& page = OutputPageData;
    page.resolution = 127;
    streams.assign(1, {});
    {
        StreamBuilder flute;
        flute.SystemBreak().StaffRecord(40, 400).Clef(1).Key(0, true).Note({16}).Note({18}).Bar(6).SystemBreak()
            .PageBreak().EndOfStream();
        streams.push_back(flute.bytes);
        StreamBuilder oboe;
        oboe.StaffRecord(40, 200).Clef(1).Key(0, true).Time(4, 5).Note({20}).Bar().Note({22}).Bar().SystemBreak()
            .StaffRecord(40, 500).Note({20}).Note({22}).Bar(6).SystemBreak().PageBreak().EndOfStream();
        streams.push_back(oboe.bytes);
    }
    UseStreams({u"", u"Flute", u"Oboe"});
    for (int32_t s = 1; s <= 2; ++s)
        DrawInARow(s);
    ASSERT_TRUE(WritePage());
    ASSERT_EQ(inkPartCount(), 2);
    struct Expected {
        int32_t part, bar;
        size_t heads;
    };
    for (const Expected& e : {Expected{0, 1, 0}, Expected{0, 2, 0}, Expected{0, 3, 2}, Expected{1, 1, 1},
                              Expected{1, 2, 1}, Expected{1, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << "part " << e.part << " bar " << e.bar);
        EXPECT_EQ(HeadLefts(barAtIndex(e.part, e.bar)).size(), e.heads);
    }
}

// The stems of written notes carry the notes' beam bits as the bar reading reads a chord: the beam
// byte 1 on every beamed note, and the side byte 3 (its beam leaves to the right only) on a beam's
// first note, 2 on the others; an unbeamed quarter has neither. The stems had carried no beam bits,
// so the bars read back from the ink were unbeamed.
TEST_F(MainScoreWriterPagesTest, WrittenStemsCarryTheirNotesBeams)
{
    PageData& page = OutputPageData;
    page.resolution = 127;
    streams.assign(1, {});
    StreamBuilder b;
    b.StaffRecord(40, 100).Clef(1).Key(0, true).Time(4, 5).Beamed({16, 18, 20, 22}).Beamed({20, 18}).Note({16})
        .Bar(6).SystemBreak().PageBreak().EndOfStream();
    streams.push_back(b.bytes);
    UseStreams({u"", u"Flute"});
    DrawInARow(1);
    ASSERT_TRUE(WritePage());
    ASSERT_EQ(inkPartCount(), 1);
    std::vector<std::pair<int, int>> stems;   // beam byte, side byte, in stroke order
    for (const CInkStroke* s = barAtIndex(0, 1) ? barAtIndex(0, 1)->firstStroke : nullptr; s; s = s->next)
        for (uint32_t i = 0; i < s->itemCount; ++i)
            if (s->items[i]->kind == ItemStem)
                if (const auto* p = static_cast<const StemPayload*>(s->items[i]->payload))
                    stems.emplace_back(p->bytes[2], p->bytes[3]);
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {1, 2}, {1, 2}, {1, 2}, {1, 3}, {1, 2}, {0, 0}};
    EXPECT_EQ(stems, expected);
}

}   // namespace
