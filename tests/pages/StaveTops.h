// The tops of the shown page's staves, in memory and as the page's data file holds them: what the
// stave editing tests compare after every change.
#pragma once

#include "pages/PageDataStore.h"
#include "score/PageData.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::vector<int16_t> StaveTopsOf(const PageData& page)
{
    std::vector<int16_t> tops;
    for (int i = 0; i < page.staffTableCount; ++i)
        tops.push_back(page.staves[i].top);
    return tops;
}

inline std::vector<int16_t> MemoryTops() { return StaveTopsOf(OutputPageData); }

// The data file of page-list entry 0.
inline std::vector<int16_t> FileTops()
{
    auto read = std::make_unique<PageData>();
    int32_t page = 0;
    ReadPageDataFile(read.get(), &page);
    return StaveTopsOf(*read);
}
