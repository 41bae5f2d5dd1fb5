// Small page images for the preparation tests: 1-bit and 8-bit sprites drawn from text pictures.
#pragma once

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "platform/MemoryBlocks.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include "PageTruth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// '#' is ink; every line is one row.
inline SpriteArea* BitPage(const std::vector<std::string>& rows)
{
    SpriteArea* area = NewPageArea(int32_t(rows.empty() ? 0 : rows[0].size()), int32_t(rows.size()), 1, "scanned", nullptr);
    const PagePixels p = PixelsOf(area);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            p.setBit(x, y, rows[size_t(y)][size_t(x)] == '#');
    return area;
}

inline SpriteArea* BlankPage(int32_t w, int32_t h, int bits = 1, uint8_t fill = 255)
{
    return NewPageArea(w, h, bits, "scanned", nullptr, fill);
}

inline std::vector<std::string> Picture(SpriteArea* area)
{
    const PagePixels p = PixelsOf(area);
    std::vector<std::string> out;
    for (int32_t y = 0; y < p.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < p.width; ++x)
            row += p.bit(x, y) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

inline int64_t InkCount(SpriteArea* area)
{
    const PagePixels p = PixelsOf(area);
    int64_t n = 0;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            n += p.bit(x, y);
    return n;
}

// Frees the page images the tests leave behind.
inline void ResetPageImages()
{
    if (SpriteArea* old = CurrentPageImage.exchange(nullptr))
        Block_Free(old);
    if (GreyImage)
        Block_Free(GreyImage);
    if (SourceImage)
        Block_Free(SourceImage);
    OutputPageData.resolution = 300;
    PageAreaLimit.reset();
}

// Staff-like lines 3 pixels thick, 24 apart, falling to the right at the angle (running down the
// page when vertical).
inline SpriteArea* LinedPage(int32_t w, int32_t h, double degrees, bool vertical)
{
    SpriteArea* area = BlankPage(w, h);
    const PagePixels p = PixelsOf(area);
    const double slope = std::tan(degrees * 3.14159265358979 / 180);
    for (int32_t line = 40; line < (vertical ? w : h) - 40; line += 24)
        for (int32_t i = 0; i < (vertical ? h : w); ++i)
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t across = int32_t(std::lround(line + i * slope)) + k;
                if (vertical && across >= 0 && across < w)
                    p.setBit(across, i, true);
                if (!vertical && across >= 0 && across < h)
                    p.setBit(i, across, true);
            }
    return area;
}

inline void SetWorkingImage(SpriteArea* area)
{
    ReplaceWorkingImage(area);
}

// The generated page of a truth file (folder + name + ".txt") loaded and prepared as the program
// does, at the truth's resolution; false when the page was not made.
inline bool LoadTruthPage(const std::string& truths, const std::string& made, const std::string& name, PageTruth& truth)
{
    truth = ReadPageTruth(truths + name + ".txt");
    const std::string file = made + truth.image;
    if (!std::filesystem::exists(file))
        return false;
    OutputPageData.resolution = truth.resolution;
    PagePrepared = false;
    ImageNumberInFile = 0;
    const std::u16string p = std::filesystem::path(file).u16string();
    if (!LoadPageImage(p.c_str()))
        ADD_FAILURE() << file << " did not load";
    return CurrentPageImage.load() != nullptr;
}

// Undoes what loading a truth page installed and kept.
inline void ReleaseTruthPage()
{
    ImageFilePageHooks() = ImageFilePageServices();
    PagePreparationHooks() = PagePreparationServices();
    ResetPageImages();
    CurrentImagePath[0] = 0;
}

// A page's name as a test name: its dashes made underscores.
inline std::string PageTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}
