/*
 * Checks how a region map finds pen episodes: by pixel, by slot, by a select mode, and by walks
 * that return one episode per call until null. Episodes are added as plain rectangles with an ink
 * count, and the pixel test writes their bits into the map itself. A walk's position lives in the
 * caller's cursor, while accumulated cover lives in the episode, so searches with fresh cursors
 * can still affect one another.
 */
#include "EngineFixture.h"

#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/SearchPredicates.h"

using Episodes = PenEpisodes;

using EpisodeLookups = HandwritingEngineTest;

TEST_F(EpisodeLookups, PixelsGoToTheSmallerStroke)
{
    const struct
    {
        int32_t inkA, inkB;
        // With 40 against 25 pixels of ink slot 5 wins although it is the higher slot; the tie at
        // 30 goes to slot 2, the lower slot and also the episode added first.
        int expectedSlot;
    } cases[] = {{40, 25, 5}, {30, 30, 2}};
    for (const auto& c : cases)
    {
        Episodes e;
        TEpisodeRegion* a = e.Add(TSRect{0, 0, 20, 20}, c.inkA);
        TEpisodeRegion* b = e.Add(TSRect{0, 0, 20, 20}, c.inkB);
        a->MoveToSlot(2);
        b->MoveToSlot(5);
        *e.map->GetPixelAddress(5, 5) = a->GetBitMask() | b->GetBitMask() | 0xc0000048;
        EXPECT_EQ(e.map->FindEpisodeAt(TSPoint{5, 5})->GetSlot(), c.expectedSlot);
    }
    Episodes e;
    TEpisodeRegion* gone = e.Add(TSRect{0, 0, 20, 20});
    e.Add(TSRect{0, 0, 20, 20});
    *e.map->GetPixelAddress(5, 5) = gone->GetBitMask() | 0xc0000048;
    // The pixel carries this stroke's bit alone, so once it is marked erased no candidate is left,
    // even though the second stroke's rectangle covers the point too.
    gone->MarkErased();
    EXPECT_EQ(e.map->FindEpisodeAt(TSPoint{5, 5}), nullptr);
    EXPECT_EQ(e.map->FindEpisodeAt(TSPoint{50, 50}), nullptr);
    // Lookup by slot does not depend on the pixel's bits: the second stroke's bit was not written
    // at (5, 5), yet slot 1 finds it.
    EXPECT_EQ(e.map->FindEpisodeBySlot(1, TSPoint{5, 5})->GetSlot(), 1);
}

TEST_F(EpisodeLookups, SelectingOneEpisode)
{
    Episodes e;
    e.Add(TSRect{40, 0, 50, 10}, 5);
    TEpisodeRegion* second = e.Add(TSRect{12, 0, 20, 10}, 9);
    e.Add(TSRect{12, 20, 20, 30}, 7);
    // The second episode has the most ink, 9 against 5 and 7. It shares its top with the first and
    // its left edge with the third, so neither edge alone singles it out.
    EXPECT_EQ(e.map->SelectEpisode(&e.region, 1), second);
    EXPECT_EQ(e.map->SelectEpisode(&e.region, 0x40000), second);
    EXPECT_EQ(e.map->SelectEpisode(&e.region, 0), e.map->GetEpisodeList()->front());
    TEpisodeCursor cursor;
    std::vector<TEpisodeRegion*> met;
    while (TEpisodeRegion* ep = e.map->NextEpisodeOf(cursor, &e.region)) met.push_back(ep);
    EXPECT_EQ(met.size(), 3u);
}

TEST_F(EpisodeLookups, AccumulatedCover)
{
    // The episode is 10 x 10 at the origin; keys cover 60 %, 30 % or 25 % of it.
    const TSRect cover60{0, 0, 6, 10}, cover30{0, 0, 3, 10}, cover25{0, 0, 5, 5}, rest30{7, 0, 10, 10};
    TRegionMapNodePCOverlapCallback pc;
    auto search = [&](Episodes& e, const TSRect& key, int16_t k) {
        // A new cursor per search lets each search meet the episode again; what carries over
        // between them is the episode's own overlap score.
        TEpisodeCursor cursor;
        return e.map->NextEpisodeOverlapping(cursor, &e.region, key, pc, k);
    };
    {
        Episodes e;
        TEpisodeRegion* ep = e.Add(TSRect{0, 0, 10, 10});
        EXPECT_EQ(search(e, cover60, -1), ep);
        EXPECT_EQ(search(e, cover30, -1), nullptr);
        EXPECT_EQ(search(e, rest30, -1), nullptr);  // -1 never accumulates
    }
    {
        Episodes e;
        TEpisodeRegion* ep = e.Add(TSRect{0, 0, 10, 10});
        EXPECT_EQ(search(e, cover30, 7), nullptr);
        EXPECT_EQ(search(e, cover25, 7), ep);  // 30 + 25 under one key
        EXPECT_EQ(search(e, cover30, 8), nullptr);  // another key starts again from its own cover
        // Key 8 replaced key 7, so the earlier 55 is gone and the score starts again at 25, too
        // little to match.
        EXPECT_EQ(search(e, cover25, 7), nullptr);
        // Rollback goes back to the score before the last search, the 30 found under key 8.
        ep->GetOverlapScore().Rollback();
        EXPECT_EQ(ep->GetOverlapScore().Get(), 30);
    }
    {
        // A new episode's key is 0: a first search under key 0 adds to its score of 0.
        Episodes e;
        TEpisodeRegion* ep = e.Add(TSRect{0, 0, 10, 10});
        EXPECT_EQ(search(e, cover30, 0), nullptr);
        EXPECT_EQ(ep->GetOverlapScore().Get(), 30);
        EXPECT_EQ(search(e, cover25, 0), ep);
        EXPECT_EQ(ep->GetOverlapScore().Get(), 55);
    }
    {
        Episodes e;
        TEpisodeRegion* first = e.Add(TSRect{0, 0, 10, 10});
        TEpisodeRegion* second = e.Add(TSRect{0, 0, 10, 10});
        TEpisodeCursor cursor;
        EXPECT_EQ(e.map->NextEpisodeOverlapping(cursor, &e.region, cover60, pc, -1), first);
        EXPECT_EQ(e.map->NextEpisodeOverlapping(cursor, &e.region, cover60, pc, -1), second);
        EXPECT_EQ(e.map->NextEpisodeOverlapping(cursor, &e.region, cover60, pc, -1), nullptr);
        // Episodes added after the search began stay unseen by it.
        e.Add(TSRect{0, 0, 10, 10});
        EXPECT_EQ(e.map->NextEpisodeOverlapping(cursor, &e.region, cover60, pc, -1), nullptr);
    }
}

TEST_F(EpisodeLookups, MatchingSearchesSkipErasedEpisodes)
{
    Episodes e;
    TContiguousRegion other(e.map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x50);
    TEpisodeRegion* inside = e.Add(TSRect{10, 10, 20, 20});
    e.Add(TSRect{12, 12, 18, 18})->MarkErased();
    TEpisodeRegion* otherRegion = e.Add(TSRect{14, 14, 16, 16});
    // Linked to another region, this episode is passed over by the search limited to e.region and
    // met by the one over any region; the erased one is passed over by both.
    otherRegion->SetDrawnRegion(&other);
    e.Add(TSRect{60, 60, 70, 70});  // not inside the key
    TRegionMapNodeEnclosedCallback enclosed;
    const TSRect key{0, 0, 30, 30};
    auto found = [&](bool anyRegion) {
        TEpisodeCursor cursor;
        std::vector<TEpisodeRegion*> met;
        while (TEpisodeRegion* ep = anyRegion ? e.map->NextEpisodeMatchingAny(cursor, key, enclosed)
                                              : e.map->NextEpisodeMatching(cursor, &e.region, key, enclosed))
            met.push_back(ep);
        return met;
    };
    EXPECT_EQ(found(false), (std::vector<TEpisodeRegion*>{inside}));
    EXPECT_EQ(found(true), (std::vector<TEpisodeRegion*>{inside, otherRegion}));
}
