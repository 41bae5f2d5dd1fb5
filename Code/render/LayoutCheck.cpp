#include "LayoutCheck.h"

#include "ScoreCoordinates.h"
#include "PageDrawing.h"
#include "StaffWalk.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* SymbolName(int itemClass)
{
    switch (itemClass) {
    case 1: return "clef";
    case 2: return "key";
    case 3: return "time";
    case 4: return "note";
    case 5: return "rest";
    default: return nullptr;
    }
}

const std::uint8_t* ItemOf(const PageData& page, const ScreenItemBox& box)
{
    if (!page.streamData || !page.streamLengths || box.staff < 0 || box.staff >= page.staffCount) return nullptr;
    const std::uint8_t* data = page.streamData[box.staff];
    if (!data || box.offset < 0 || box.offset >= page.streamLengths[box.staff]) return nullptr;
    return data + box.offset;
}

// A note's column is shared with the note before it (another voice, or a second in a chord).
bool SharesColumn(const std::uint8_t* item) { return (item[0] & 7) == 4 && (item[1] & 1) != 0; }

// Slurs and ties whose ends stand more than two spaces from the notes they join: the notes of the
// slur's row nearest each end, across the slur's width (and two spaces beyond it).
template <typename Fault>
void CheckSlurEnds(const PageData& page, const ScreenItemBox* boxes, int count, int rows, Fault& fault)
{
    std::vector<const ScreenItemBox*> notes;
    for (int i = 0; i < count; ++i) {
        const ScreenItemBox& box = boxes[i];
        const std::uint8_t* item = box.row >= 0 && box.row < rows && box.x1 >= 0 ? ItemOf(page, box) : nullptr;
        if (item && (item[0] & 7) == 4) notes.push_back(&box);
    }
    for (int i = 0; i < count; ++i) {
        const ScreenItemBox& slur = boxes[i];
        const std::uint8_t* item = slur.row >= 0 && slur.row < rows && slur.x1 >= 0 ? ItemOf(page, slur) : nullptr;
        const int kind = item && (item[0] & 7) == 6 ? (item[0] >> 3) & 15 : 0;
        if (kind != 1 && kind != 2) continue;
        const int space = std::max(1, StaffRowTables.height[slur.row] / 4);
        const char* symbol = kind == 1 ? "slur" : "tie";
        // The note nearest an end (by the distance of its box from that x) on the slur's row.
        auto nearest = [&](int x) {
            const ScreenItemBox* best = nullptr;
            int bestDistance = 0;
            for (const ScreenItemBox* n : notes) {
                if (n->row != slur.row) continue;
                const int d = x < n->x1 ? n->x1 - x : (x > n->x2 ? x - n->x2 : 0);
                if (!best || d < bestDistance) best = n, bestDistance = d;
            }
            return std::make_pair(best, bestDistance);
        };
        for (const int end : {int(slur.x1), int(slur.x2)}) {
            const auto [note, across] = nearest(end);
            const int gap = note ? std::max({0, slur.y1 - note->y2, note->y1 - slur.y2}) : 0;
            if (!note || across > 2 * space || gap > 2 * space) {
                const std::string where = " (" + std::to_string(slur.x1) + ".." + std::to_string(slur.x2) + " x " +
                                          std::to_string(slur.y1) + ".." + std::to_string(slur.y2) +
                                          (note ? ", note " + std::to_string(note->x1) + ".." + std::to_string(note->x2) +
                                                      " x " + std::to_string(note->y1) + ".." + std::to_string(note->y2)
                                                : std::string()) +
                                          ")";
                fault(slur, symbol, ("an end away from its notes" + where).c_str());
                break;
            }
        }
    }
}

} // namespace

std::vector<LayoutFault> CheckPageLayout(const PageData& page)
{
    return CheckLayoutBoxes(page, ScreenItemTable, std::clamp<int>(ScreenItemCount, 0, ScreenItemLimit));
}

std::vector<LayoutFault> CheckPageGlyphBoxes(PageData& page)
{
    std::vector<ScreenItemBox> boxes(ScreenItemLimit);
    std::int32_t count = 0;
    // The walk counts the page's name rows again; the check keeps the drawing's rows as they were.
    const std::int32_t names = OutputStaffNameCount;
    bool namesChanged = false;
    std::int32_t newNames = 0;
    StaffWalkCall call;
    call.page = &page;
    call.namesChanged = &namesChanged;
    call.nameCount = &newNames;
    const StoredUnitScales units = StoredUnitScalesOfPage(page.resolution, OutputScoreSpacing.horizontal);
    call.positionUnit = units.position;
    call.offsetUnit = units.offset;
    call.glyphBoxes = boxes.data();
    call.glyphBoxCapacity = ScreenItemLimit;
    call.glyphBoxCount = &count;
    DrawScoreStaves(call);
    OutputStaffNameCount = names;
    return CheckLayoutBoxes(page, boxes.data(), count);
}

std::vector<LayoutFault> CheckLayoutBoxes(const PageData& page, const ScreenItemBox* boxes, int count)
{
    std::vector<LayoutFault> faults;
    const int rows = std::clamp<int>(StaffRowCount, 0, StaffRowTableSize);
    auto fault = [&](const ScreenItemBox& box, const char* symbol, const char* what) {
        faults.push_back({std::max(1, GetBarNumberAt(box.staff, box.offset, &page, false)), box.row, symbol, what});
    };
    // Half a space of slack: a stem-down flag or a dot may reach a little past the last line.
    constexpr int Slack = 3;
    const ScreenItemBox* previousNote = nullptr;
    for (int i = 0; i < count; ++i) {
        const ScreenItemBox& box = boxes[i];
        if (box.row < 0 || box.row >= rows || box.staff < 0 || box.x1 < 0) continue;   // placeholders
        const std::uint8_t* item = ItemOf(page, box);
        if (!item) continue;
        const char* symbol = SymbolName(item[0] & 7);
        if (!symbol) continue;
        // A key kept only as the marker of a passed-over key (bit 7) is not drawn: its box is a
        // point at the cursor, which may lie past the system's last bar line.
        if ((item[0] & 7) == 2 && (item[0] & 0x80) != 0) continue;
        const int left = StaffRowTables.left[box.row], right = StaffRowTables.right[box.row];
        // The box and the lines' extent, so that a listed fault says how far off it stands.
        const std::string extent = " (" + std::to_string(box.x1) + ".." + std::to_string(box.x2) + " on lines " +
                                   std::to_string(left) + ".." + std::to_string(right) + ")";
        if (box.x1 < left - Slack) fault(box, symbol, ("left of the staff lines" + extent).c_str());
        else if (box.x2 > right + Slack) fault(box, symbol, ("right of the staff lines" + extent).c_str());
        if ((item[0] & 7) != 4) continue;
        // Heads of two columns of one staff row drawn over each other.
        if (previousNote && previousNote->row == box.row && !SharesColumn(item)) {
            const int overlap = std::min(previousNote->x2, box.x2) - std::max(previousNote->x1, box.x1);
            const int narrower = std::min(previousNote->x2 - previousNote->x1, box.x2 - box.x1);
            if (narrower > 0 && overlap * 4 > narrower * 3)
                fault(box, symbol, ("on the head of the note before" + extent + " at " + std::to_string(previousNote->x1) +
                                    ".." + std::to_string(previousNote->x2)).c_str());
        }
        previousNote = &box;
    }
    CheckSlurEnds(page, boxes, count, rows, fault);
    const double width = PageWidthInPageUnits(page), height = PageHeightInPageUnits(page);
    for (int r = 0; r < rows; ++r) {
        const int top = StaffRowTables.middle[r] - StaffRowTables.height[r] / 2;
        const int bottom = StaffRowTables.middle[r] + StaffRowTables.height[r] / 2;
        if (StaffRowTables.left[r] < 0 || StaffRowTables.right[r] > width + 1 || top < 0 || bottom > height + 1) {
            ScreenItemBox box;
            box.row = r;
            box.staff = StaffRowTables.staff[r];
            box.offset = 0;
            const std::string where = "outside the page (" + std::to_string(StaffRowTables.left[r]) + ".." +
                                      std::to_string(StaffRowTables.right[r]) + " x " + std::to_string(top) + ".." +
                                      std::to_string(bottom) + " on " + std::to_string(int(width)) + " x " +
                                      std::to_string(int(height)) + ")";
            fault(box, "system", where.c_str());
        }
    }
    return faults;
}

std::string DescribeLayoutFaults(const std::vector<LayoutFault>& faults)
{
    std::string text;
    for (const LayoutFault& f : faults)
        text += "bar " + std::to_string(f.bar) + " row " + std::to_string(f.row) + " " + f.symbol + ": " + f.what + "\n";
    return text;
}
