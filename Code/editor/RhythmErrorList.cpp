/*
 * Keeps one shared list of faulty bars and works out which rows are drawn, pressed or highlighted.
 * LayOutRhythmErrorList must follow a change of count, since the highlight test relies on shown.
 */
#include "editor/RhythmErrorList.h"

#include <algorithm>

RhythmErrorListData RhythmErrorList;

std::int32_t RhythmRowsShown(std::int32_t contentHeight, std::int32_t count)
{
    const std::int32_t rows = std::max(2, contentHeight / RhythmRowHeight);
    const std::int32_t kept = std::min(RhythmFaultCapacity, std::max(count, 0));
    // At height 100 six rows fit; with ten entries kept, five are shown.
    return rows < kept ? rows - 1 : kept;
}

std::int32_t RhythmRowAt(std::int32_t y)
{
    // Division truncates toward zero, so y from -13 to 17 gives row 0.
    return y - 2 >= -15 ? (y - 2) / RhythmRowHeight : -1;
}

void LayOutRhythmErrorList(std::int32_t contentHeight)
{
    RhythmErrorList.shown = RhythmRowsShown(contentHeight, RhythmErrorList.count);
    if (RhythmErrorList.highlighted >= RhythmErrorList.shown)
        RhythmErrorList.highlighted = -1;
}

void ClearRhythmErrorList()
{
    RhythmErrorList.shown = 0;
    RhythmErrorList.count = 0;
    RhythmErrorList.highlighted = -1;
}

bool IsRhythmErrorHighlighted(std::int32_t staff, std::int32_t offset)
{
    const RhythmErrorListData& list = RhythmErrorList;
    if (list.highlighted < 0 || list.highlighted >= list.shown || list.highlighted >= RhythmFaultCapacity)
        return false;
    const RhythmFaultRecord& entry = list.entries[list.highlighted];
    return entry.staff == staff && entry.position == offset;
}
