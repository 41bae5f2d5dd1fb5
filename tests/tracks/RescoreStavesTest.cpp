// The rescore rows named from a score: the stave count taken from the page when none is asked for,
// the voices offered from the voices a stave uses, names of unnamed staves, and the letters that
// tell staves of one name apart.
#include "tracks/RescoreStaves.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A note of one head in a voice (0-3).
std::vector<std::uint8_t> Note(int voice) { return {std::uint8_t(1 << 3 | 4), 4 << 2, 0, 0, std::uint8_t(voice << 3), 10}; }

struct Score {
    std::vector<std::vector<std::uint8_t>> staves;   // slot 1 first
    std::vector<std::u16string> names;
    std::unique_ptr<PageData> page = std::make_unique<PageData>();
    std::vector<std::uint8_t*> data;
    std::vector<std::int32_t> lengths;

    void Build()
    {
        data.assign(PageStaffEntries, nullptr);
        lengths.assign(PageStaffEntries, 0);
        for (std::size_t s = 0; s < staves.size(); ++s) {
            staves[s].push_back(0x90);   // the stream's end
            data[s + 1] = staves[s].data();
            lengths[s + 1] = static_cast<std::int32_t>(staves[s].size());
        }
        page->staffCount = static_cast<std::int32_t>(staves.size()) + 1;
        for (std::size_t s = 0; s < names.size(); ++s)
            std::copy(names[s].begin(), names[s].end(), page->staffNames[s + 1]);
    }
};

TEST(RescoreStaves, AvailableVoicesFillInTheVoicesBelow)
{
    struct Case {
        int used, offered;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{4, 7}, Case{8, 15}, Case{5, 7}, Case{10, 15}})
        EXPECT_EQ(RescoreAvailableVoices(c.used), c.offered) << c.used;
}

TEST(RescoreStaves, RowsTakeTheStavesVoicesAndNames)
{
    Score score;
    score.staves = {{}, {}, {}};
    for (auto n : Note(0)) score.staves[0].push_back(n);
    for (auto n : Note(2)) score.staves[1].push_back(n);   // voice 3: voices 1-3 offered
    for (auto n : Note(3)) score.staves[2].push_back(n);   // voice 4: all four
    score.names = {u"Flute", u"", u"Oboe"};
    score.Build();
    RescoreRow rows[RescoreRowCapacity];
    rows[1].flags = 1;
    std::int32_t count = 0;
    nameRescoreStaves(score.data.data(), score.lengths.data(), rows, &count, score.page.get());
    ASSERT_EQ(count, 3);
    const std::uint8_t voices[] = {1, 7, 15};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].stave, r + 1);
        EXPECT_EQ(rows[r].availableVoices, voices[r]) << r;
        EXPECT_EQ(rows[r].chosenVoices, voices[r]) << r;
        EXPECT_EQ(rows[r].flags, 0) << r;
    }
    EXPECT_EQ(std::u16string(rows[0].name), u"Flute");
    EXPECT_EQ(std::u16string(rows[1].name), u"Staff 2");
    EXPECT_EQ(std::u16string(rows[2].name), u"Oboe");

    // A count asked for is kept (here the first two staves only); a page without staves gives one row.
    count = 2;
    rows[2] = RescoreRow{};
    nameRescoreStaves(score.data.data(), score.lengths.data(), rows, &count, score.page.get());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rows[2].stave, 0);
    Score empty;
    empty.Build();
    count = 0;
    nameRescoreStaves(empty.data.data(), empty.lengths.data(), rows, &count, empty.page.get());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rows[0].availableVoices, 1);
    EXPECT_EQ(std::u16string(rows[0].name), u"Staff 1");
}

TEST(RescoreStaves, StavesOfOneNameAreToldApartByLetters)
{
    Score score;
    score.staves = {{}, {}, {}, {}, {}};
    score.names = {u"Violin", u"Viola", u"violin", u"", u"VIOLIN"};
    score.Build();
    RescoreRow rows[RescoreRowCapacity];
    std::int32_t count = 0;
    nameRescoreStaves(score.data.data(), score.lengths.data(), rows, &count, score.page.get());
    ASSERT_EQ(count, 5);
    const std::u16string expected[] = {u"Violin (a)", u"Viola", u"violin (b)", u"Staff 4", u"VIOLIN (c)"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(std::u16string(rows[r].name), expected[r]) << r;
}

} // namespace
