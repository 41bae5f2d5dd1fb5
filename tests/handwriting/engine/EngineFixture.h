// A fresh engine state for each test (the label allocator back at its start, no parse under way),
// and small maps: blank, or drawn from a picture whose first line is the top row ('#' ink).
#pragma once
#include <gtest/gtest.h>

#include "engine/EngineState.h"
#include "engine/BitmapRegions.h"
#include "engine/EpisodeRegions.h"
#include "engine/LabelBitmap.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A page's name as a test name, without its dashes; the parameter names its page in `name`.
template <typename Param>
inline std::string PageParamName(const ::testing::TestParamInfo<Param>& info)
{
    std::string n = info.param.name;
    n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
    return n;
}

class HandwritingEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { HandwritingEngine.Reset(); }
    void TearDown() override { HandwritingEngine.Reset(); }
};

inline TBitmap* PictureBitmap(const std::vector<const char*>& rows)
{
    const int32_t w = int32_t(strlen(rows[0])), h = int32_t(rows.size());
    auto* bitmap = new TBitmap(w, h, 32, 0, 300);
    bitmap->Load(nullptr, 0);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x)
            if (rows[size_t(r)][x] == '#') bitmap->SetPixel(x, h - 1 - r, 0);
    return bitmap;
}

inline std::unique_ptr<TRegionMap> PictureMap(const std::vector<const char*>& rows)
{
    return std::make_unique<TRegionMap>(PictureBitmap(rows), 0, 0);
}

inline std::unique_ptr<TRegionMap> BlankMap(int32_t w, int32_t h)
{
    auto* bitmap = new TBitmap(w, h, 32, 0, 300);
    bitmap->Load(nullptr, 0);
    return std::make_unique<TRegionMap>(bitmap, 0, 0);
}

// A picture whose '#' pixels carry the label of a region over the whole map (region and map
// coordinates agree), with its parse under way.
struct LabelledPicture
{
    static constexpr uint16_t kLabel = 0x48;
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::unique_ptr<TContiguousRegion> region;

    explicit LabelledPicture(const std::vector<const char*>& rows, bool scanned = true)
    {
        map = PictureMap(rows);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 8, scanned);
        for (int32_t y = 0; y < map->GetHeight(); ++y)
            for (int32_t x = 0; x < map->GetStride(); ++x)
                if (uint16_t(map->ReadPixel(x, y)) == 0) *map->GetPixelAddress(x, y) = kLabel;
        region = std::make_unique<TContiguousRegion>(map.get(), map->GetFullRect(), nullptr, kLabel);
    }
    void Set(int32_t x, int32_t y, uint32_t word) { *map->GetPixelAddress(x, y) = word; }
};

// Episodes over a blank 100 x 100 pen-input map, made without drawing: the tests set their pixels.
struct PenEpisodes
{
    std::unique_ptr<TRegionMap> map = BlankMap(100, 100);
    std::unique_ptr<TParseDispatcher> dispatcher;
    TContiguousRegion region;

    PenEpisodes() : region(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x48)
    {
        map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, false);
    }
    // An episode over the map rectangle (left, top, right, bottom).
    TEpisodeRegion* Add(const TSRect& r, int32_t ink = 10)
    {
        TStrokeRecord s;
        s.rect[0] = 100 - r.bottom, s.rect[1] = r.left, s.rect[2] = 100 - r.top, s.rect[3] = r.right;
        TEpisodeRegion* e = map->GetEpisodeList()->AddEpisode(s);
        e->SetInkPixelCount(ink);
        e->SetDrawnRegion(&region);
        return e;
    }
};
