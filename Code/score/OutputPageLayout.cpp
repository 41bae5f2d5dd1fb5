#include "score/OutputPageLayout.h"

#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

OutputPageLayout InstalledOutputPageLayout;

namespace {

const PageLayoutAwayFromView* AwayPage = nullptr;

DrawnItemEntry* LayoutDrawnItems(int32_t* count)
{
    *count = DrawnItemCount();
    return InstalledOutputPageLayout.drawnItems;
}

void LayoutClearDrawnItems()
{
    ClearDrawnItemTable();
}

void LayoutSetPickedItem(int32_t index)
{
    PickedItemIndex = index;
}

} // namespace

PageLayoutAwayFromView::PageLayoutAwayFromView(int32_t page, PageData& record, const StaffEntry* fileStaves,
                                               int32_t fileStaffCount)
    : page(page), record(record), fileStaves(fileStaves), fileStaffCount(fileStaffCount), outer_(AwayPage)
{
    AwayPage = this;
    ForgetDrawnItemPlacements();
}

PageLayoutAwayFromView::~PageLayoutAwayFromView()
{
    AwayPage = outer_;
    ForgetDrawnItemPlacements();
}

ScorePageAwayFromView::ScorePageAwayFromView(int32_t page)
    : record_(std::make_unique<PageData>()), fileStaves_(std::make_unique<StaffEntry[]>(PageStaffEntries))
{
    if (!LoadScorePageRecord(page, *record_, fileStaves_.get(), &fileStaffCount_)) {
        *record_ = OutputPageData;
        // The boxes place the shown page's items; showing such a page drops them too.
        record_->rectangleCount = 0;
        std::copy_n(CurrentPageStaves, PageStaffEntries, fileStaves_.get());
        fileStaffCount_ = CurrentPageStaffCount;
    }
    layout_ = std::make_unique<PageLayoutAwayFromView>(page, *record_, fileStaves_.get(), fileStaffCount_);
}

ScorePageAwayFromView::~ScorePageAwayFromView() = default;

const PageLayoutAwayFromView* PageLaidOutAwayFromView()
{
    return AwayPage;
}

PageData& LaidOutPageRecord()
{
    return AwayPage ? AwayPage->record : OutputPageData;
}

int32_t LaidOutScorePage()
{
    return AwayPage ? AwayPage->page : CurrentScorePage;
}

bool SaveLaidOutPageRecord(bool temporary)
{
    // Reads take a page's working copy before its permanent file, and the score file is made from
    // the copies: while the page has one, a save into the permanent file would stay hidden behind it.
    if (ScorePageHasWorkingCopy(LaidOutScorePage()))
        temporary = true;
    if (AwayPage)
        return SaveScorePageRecord(AwayPage->page, AwayPage->record, AwayPage->fileStaves, AwayPage->fileStaffCount,
                                   temporary);
    return SavePageData(false, temporary, nullptr);
}

void CancelDrawnItemSelection()
{
    PickedItemIndex = -1;
    EditItemIndex = -1;
    SelectedItemCount = 0;
}

void InstallOutputPageLayout(const OutputPageLayout& layout)
{
    InstalledOutputPageLayout = layout;
    ForgetDrawnItemPlacements();
    // The page store reads the same table through its own services when nobody else serves it.
    if (!InstalledScoreServices.drawnItems)
        InstalledScoreServices.drawnItems = LayoutDrawnItems;
    if (!InstalledScoreServices.clearDrawnItems)
        InstalledScoreServices.clearDrawnItems = LayoutClearDrawnItems;
    if (!InstalledScoreServices.setPickedItem)
        InstalledScoreServices.setPickedItem = LayoutSetPickedItem;
    if (!InstalledScoreServices.cancelOutputSelection)
        InstalledScoreServices.cancelOutputSelection = CancelDrawnItemSelection;
}

void ResetOutputPageLayout()
{
    InstalledOutputPageLayout = OutputPageLayout{};
    ForgetDrawnItemPlacements();
    if (InstalledScoreServices.drawnItems == LayoutDrawnItems)
        InstalledScoreServices.drawnItems = nullptr;
    if (InstalledScoreServices.clearDrawnItems == LayoutClearDrawnItems)
        InstalledScoreServices.clearDrawnItems = nullptr;
    if (InstalledScoreServices.setPickedItem == LayoutSetPickedItem)
        InstalledScoreServices.setPickedItem = nullptr;
    if (InstalledScoreServices.cancelOutputSelection == CancelDrawnItemSelection)
        InstalledScoreServices.cancelOutputSelection = nullptr;
}

namespace {

const OutputPageLayout& L()
{
    return InstalledOutputPageLayout;
}

bool RowInTable(int32_t row)
{
    return L().rowEndItem && L().rowCount && row >= 0 && row < std::min(*L().rowCount, L().rowCapacity);
}

} // namespace

int32_t DrawnItemCount()
{
    if (!L().drawnItems || !L().drawnItemCount)
        return 0;
    return std::clamp<int32_t>(*L().drawnItemCount, 0, DrawnItemLimit);
}

DrawnItemEntry* DrawnItemAt(int32_t index)
{
    if (index < 0 || index >= DrawnItemCount())
        return nullptr;
    return &L().drawnItems[index];
}

int32_t StaffRowCountOfPage()
{
    if (!L().rowEndItem || !L().rowCount)
        return 0;
    return std::clamp(*L().rowCount, 0, L().rowCapacity);
}

int32_t StaffRowEnd(int32_t row)
{
    return RowInTable(row) ? L().rowEndItem[row] : 0;
}

int32_t StaffRowStart(int32_t row)
{
    return row > 0 ? StaffRowEnd(row - 1) : 0;
}

int32_t StaffRowReferenceY(int32_t row)
{
    return RowInTable(row) && L().rowReferenceY ? L().rowReferenceY[row] : 0;
}

const StaffRowGeometryRecord* StaffRowGeometryAt(int32_t row)
{
    if (!L().rowGeometry || !L().rowGeometryCount || row < 0 || row >= *L().rowGeometryCount ||
        row >= L().rowCapacity)
        return nullptr;
    return &L().rowGeometry[row];
}

void ClearDrawnItemTable()
{
    if (L().drawnItems)
        std::fill(L().drawnItems, L().drawnItems + DrawnItemCapacity, DrawnItemEntry{});
    if (L().drawnItemCount)
        *L().drawnItemCount = 0;
    if (L().rowCount)
        *L().rowCount = 0;
    if (L().rowGeometryCount)
        *L().rowGeometryCount = 0;
    ForgetDrawnItemPlacements();
}

namespace {

// The placed entries before every entry, counted once per state of the table: the look-ups are
// asked per entry in loops over the whole page, and counting from the start on every call made
// those loops quadratic in the page's items. Every writer of the entries, or of the streams under
// them, forgets the counts; the counted staff and offset of each entry catch an entry rewritten in
// place behind the writers' backs.
struct PlacementCountRecord {
    bool valid = false;
    const DrawnItemEntry* table = nullptr;
    int32_t count = 0;
    int16_t before[DrawnItemCapacity + 1] = {};
    int32_t staff[DrawnItemCapacity] = {};
    int32_t offset[DrawnItemCapacity] = {};
};
PlacementCountRecord PlacementCounts;

// The counts, made afresh unless they still describe the table; `probe` (an entry in the table,
// or -1) is checked against what was counted for it.
const PlacementCountRecord& CurrentPlacementCounts(int32_t probe)
{
    PlacementCountRecord& c = PlacementCounts;
    const int32_t count = DrawnItemCount();
    if (c.valid && c.table == L().drawnItems && c.count == count &&
        (probe < 0 || (c.staff[probe] == L().drawnItems[probe].staff && c.offset[probe] == L().drawnItems[probe].offset)))
        return c;
    c.table = L().drawnItems;
    c.count = count;
    c.before[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DrawnItemEntry& e = L().drawnItems[i];
        c.before[i + 1] = int16_t(c.before[i] + (DrawnItemHasPlacement(e) ? 1 : 0));
        c.staff[i] = e.staff;
        c.offset[i] = e.offset;
    }
    c.valid = true;
    return c;
}

// Where each staff and stream offset is drawn first, kept beside the counts and forgotten with
// them: the insertion search asks for the entry of every item of a system, and a scan of the whole
// table for each made it quadratic in the page's items. An open-addressed table twice the size of
// the drawn items; a slot is in use when it carries the current build's stamp, so a rebuild never
// clears it. The hit's entry is compared with the table as it is now, and a miss is answered by
// the scan, so an entry rewritten in place behind the writers' backs still gets the scan's answer.
constexpr uint32_t DrawnItemIndexSlots = 8192;
static_assert(DrawnItemIndexSlots >= 2 * DrawnItemLimit && (DrawnItemIndexSlots & (DrawnItemIndexSlots - 1)) == 0);

struct DrawnItemIndexRecord {
    bool valid = false;
    const DrawnItemEntry* table = nullptr;
    int32_t count = 0;
    uint32_t stamp = 0;
    struct Slot {
        uint32_t stamp = 0;
        int32_t staff = 0, offset = 0, entry = 0;
    } slots[DrawnItemIndexSlots];
};
DrawnItemIndexRecord DrawnItemIndex;

uint32_t DrawnItemSlot(int32_t staff, int32_t offset)
{
    uint32_t h = uint32_t(staff) * 0x9E3779B1u ^ uint32_t(offset) * 0x85EBCA77u;
    h ^= h >> 15;
    return h & (DrawnItemIndexSlots - 1);
}

void BuildDrawnItemIndex()
{
    DrawnItemIndexRecord& x = DrawnItemIndex;
    if (++x.stamp == 0) {   // the stamps came round: old slots could pass for new ones
        for (auto& slot : x.slots)
            slot.stamp = 0;
        x.stamp = 1;
    }
    x.table = L().drawnItems;
    x.count = DrawnItemCount();
    for (int32_t i = 0; i < x.count; ++i) {
        const DrawnItemEntry& e = L().drawnItems[i];
        for (uint32_t s = DrawnItemSlot(e.staff, e.offset);; s = (s + 1) & (DrawnItemIndexSlots - 1)) {
            auto& slot = x.slots[s];
            if (slot.stamp != x.stamp) {
                slot = {x.stamp, e.staff, e.offset, i};
                break;
            }
            if (slot.staff == e.staff && slot.offset == e.offset)
                break;   // the first entry of a staff and offset is the answer
        }
    }
    x.valid = true;
}

// The indexed entry of a staff and offset as it was built; -1 when none.
int32_t IndexedDrawnItem(int32_t staff, int32_t offset)
{
    const DrawnItemIndexRecord& x = DrawnItemIndex;
    for (uint32_t s = DrawnItemSlot(staff, offset);; s = (s + 1) & (DrawnItemIndexSlots - 1)) {
        const auto& slot = x.slots[s];
        if (slot.stamp != x.stamp)
            return -1;
        if (slot.staff == staff && slot.offset == offset)
            return slot.entry;
    }
}

int32_t ScanForDrawnItem(int32_t staff, int32_t offset)
{
    const int32_t count = DrawnItemCount();
    for (int32_t i = 0; i < count; ++i)
        if (L().drawnItems[i].staff == staff && L().drawnItems[i].offset == offset)
            return i;
    return -1;
}

} // namespace

void ForgetDrawnItemPlacements()
{
    PlacementCounts.valid = false;
    DrawnItemIndex.valid = false;
}

bool DrawnItemHasPlacement(const DrawnItemEntry& e)
{
    if (e.staff < 0 || e.staff >= StreamSlotCount)
        return true;
    const uint8_t* data = StaveStreamTable.data[e.staff];
    if (!data || e.offset < 0 || e.offset >= StaveStreamTable.lengths[e.staff])
        return true;
    return !IsStructuralItem(data[e.offset]);
}

int32_t PlacementsBeforeDrawnItem(int32_t entry)
{
    const int32_t end = std::clamp(entry, 0, DrawnItemCount());
    if (end == 0)
        return 0;
    return CurrentPlacementCounts(end - 1).before[end];
}

int32_t DrawnItemPlacement(int32_t entry)
{
    const DrawnItemEntry* e = DrawnItemAt(entry);
    if (!e || !DrawnItemHasPlacement(*e))
        return -1;
    const int32_t placed = PlacementsBeforeDrawnItem(entry);
    return placed < std::clamp<int32_t>(LaidOutPageRecord().rectangleCount, 0, PageRectangleLimit) ? placed : -1;
}

int32_t* PlacedRectangleOf(int32_t entry)
{
    const int32_t placed = DrawnItemPlacement(entry);
    return placed >= 0 ? LaidOutPageRecord().rectangles[placed] : nullptr;
}

bool OpenDrawnItemEntry(int32_t index, const DrawnItemEntry& entry, const int32_t box[4], float value)
{
    if (!L().drawnItems || !L().drawnItemCount)
        return false;
    const int32_t count = DrawnItemCount();
    if (count >= DrawnItemLimit || index < 0 || index > count)
        return false;
    // Counted before the entry goes in: the entries in front of it keep their items.
    const int32_t place = PlacementsBeforeDrawnItem(index);
    std::memmove(&L().drawnItems[index + 1], &L().drawnItems[index], size_t(count - index) * sizeof(DrawnItemEntry));
    L().drawnItems[index] = entry;
    *L().drawnItemCount = int16_t(count + 1);
    ForgetDrawnItemPlacements();

    // The rectangle table runs parallel to the placed entries it has; one past its end extends it.
    PageData& page = LaidOutPageRecord();
    const int32_t rects = std::clamp<int32_t>(page.rectangleCount, 0, PageRectangleLimit);
    if (box && place <= rects && rects < PageRectangleLimit) {
        std::memmove(&page.rectangles[place + 1], &page.rectangles[place], size_t(rects - place) * sizeof(page.rectangles[0]));
        std::memmove(&page.rectangleValues[place + 1], &page.rectangleValues[place],
                     size_t(rects - place) * sizeof(float));
        std::memcpy(page.rectangles[place], box, sizeof(page.rectangles[0]));
        page.rectangleValues[place] = value;
        page.rectangleCount = int16_t(rects + 1);
    }
    return true;
}

void CloseDrawnItemEntry(int32_t index)
{
    const int32_t count = DrawnItemCount();
    if (index < 0 || index >= count)
        return;
    const int32_t place = DrawnItemPlacement(index);
    std::memmove(&L().drawnItems[index], &L().drawnItems[index + 1], size_t(count - index - 1) * sizeof(DrawnItemEntry));
    L().drawnItems[count - 1] = DrawnItemEntry{};
    *L().drawnItemCount = int16_t(count - 1);
    ForgetDrawnItemPlacements();

    PageData& page = LaidOutPageRecord();
    const int32_t rects = std::clamp<int32_t>(page.rectangleCount, 0, PageRectangleLimit);
    if (place >= 0 && place < rects) {
        std::memmove(&page.rectangles[place], &page.rectangles[place + 1], size_t(rects - place - 1) * sizeof(page.rectangles[0]));
        std::memmove(&page.rectangleValues[place], &page.rectangleValues[place + 1],
                     size_t(rects - place - 1) * sizeof(float));
        page.rectangleCount = int16_t(rects - 1);
    }
}

void ShiftDrawnOffsets(int32_t staff, int32_t offset, int32_t delta, int32_t skip)
{
    const int32_t count = DrawnItemCount();
    for (int32_t i = 0; i < count; ++i) {
        DrawnItemEntry& e = L().drawnItems[i];
        if (i != skip && e.staff == staff && e.offset >= offset)
            e.offset += delta;
    }
    ForgetDrawnItemPlacements();
}

void ShiftStaffRowEnds(int32_t row, int32_t delta)
{
    if (row < 0)
        return;
    const int32_t rows = StaffRowCountOfPage();
    for (int32_t r = row; r < rows; ++r) {
        L().rowEndItem[r] += delta;
        if (L().rowFirstItem && r > row)
            L().rowFirstItem[r] += delta;
    }
}

int32_t FindStaffRowOfItem(int32_t entry)
{
    const int32_t rows = StaffRowCountOfPage();
    for (int32_t r = 0; r < rows; ++r)
        if (L().rowEndItem[r] > entry)
            return r;
    return 65536;
}

int32_t FindDrawnItem(int32_t staff, int32_t offset)
{
    const DrawnItemIndexRecord& x = DrawnItemIndex;
    if (!L().drawnItems)
        return -1;
    if (!x.valid || x.table != L().drawnItems || x.count != DrawnItemCount())
        BuildDrawnItemIndex();
    int32_t entry = IndexedDrawnItem(staff, offset);
    if (entry >= 0 && (L().drawnItems[entry].staff != staff || L().drawnItems[entry].offset != offset)) {
        BuildDrawnItemIndex();   // the entry was rewritten in place
        entry = IndexedDrawnItem(staff, offset);
    }
    return entry >= 0 ? entry : ScanForDrawnItem(staff, offset);
}

void MoveStreamTail(int32_t staff, int32_t offset, int32_t delta)
{
    if (staff < 0 || staff >= StreamSlotCount || delta == 0)
        return;
    uint8_t* data = StaveStreamTable.data[staff];
    int32_t& length = StaveStreamTable.lengths[staff];
    offset = std::clamp(offset, 0, length);
    if (delta > 0) {
        std::memmove(data + offset + delta, data + offset, size_t(length - offset));
    } else {
        const int32_t d = std::min(-delta, length - offset);
        std::memmove(data + offset, data + offset + d, size_t(length - offset - d));
        delta = -d;
    }
    length += delta;
    ForgetDrawnItemPlacements();   // the entries behind the room now point at other items
    if (staff < PageStartColumns) {
        const int32_t current = std::max(AwayPage ? AwayPage->page : CurrentScorePage, 1);
        for (int32_t row = current; row < std::min(ScorePageCount, MaxScorePages); ++row)
            PageStartTable[row][staff] += delta;
    }
}

std::string CheckOutputLayout()
{
    std::string faults;
    auto fault = [&](const std::string& s) { faults += s + "\n"; };
    if (!L().drawnItems || !L().drawnItemCount)
        return faults;
    if (*L().drawnItemCount < 0 || *L().drawnItemCount > DrawnItemLimit)
        fault("drawn item count " + std::to_string(*L().drawnItemCount) + " outside 0-4096");
    const PageData& page = LaidOutPageRecord();
    if (page.rectangleCount < 0 || page.rectangleCount > PageRectangleLimit)
        fault("rectangle count " + std::to_string(page.rectangleCount) + " outside 0-4096");
    const int32_t count = DrawnItemCount();

    std::map<int32_t, std::set<int32_t>> starts;   // item starts per staff, walked once
    auto itemStarts = [&](int32_t staff) -> const std::set<int32_t>& {
        auto it = starts.find(staff);
        if (it != starts.end())
            return it->second;
        std::set<int32_t>& s = starts[staff];
        for (StreamWalk w(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], 0, staff); w.More(); w.Next())
            s.insert(w.Offset());
        return s;
    };
    std::map<std::pair<int32_t, int32_t>, int32_t> lastOffset;
    const int32_t rows = StaffRowCountOfPage();
    for (int32_t i = 0; i < count; ++i) {
        const DrawnItemEntry& e = L().drawnItems[i];
        const std::string at = "entry " + std::to_string(i) + ": ";
        if (e.staff < 0 || e.staff >= StreamSlotCount || !StaveStreamTable.data[e.staff]) {
            fault(at + "staff " + std::to_string(e.staff) + " has no stream");
            continue;
        }
        if (e.offset < 0 || e.offset >= StaveStreamTable.lengths[e.staff]) {
            fault(at + "offset " + std::to_string(e.offset) + " outside staff " + std::to_string(e.staff));
            continue;
        }
        if (!itemStarts(e.staff).count(e.offset))
            fault(at + "offset " + std::to_string(e.offset) + " of staff " + std::to_string(e.staff) +
                  " is not an item's start");
        auto key = std::make_pair(e.staff, e.row);
        auto last = lastOffset.find(key);
        if (last != lastOffset.end() && last->second >= e.offset)
            fault(at + "out of stream order in row " + std::to_string(e.row));
        lastOffset[key] = e.offset;
        if (e.row >= 0 && e.row < rows && (i < StaffRowStart(e.row) || i >= StaffRowEnd(e.row)))
            fault(at + "lies outside its row " + std::to_string(e.row));
    }
    for (int32_t r = 0; r < rows; ++r) {
        if (StaffRowEnd(r) < StaffRowStart(r))
            fault("row " + std::to_string(r) + " ends before it starts");
        if (StaffRowEnd(r) > count)
            fault("row " + std::to_string(r) + " ends past the item count");
    }
    return faults;
}
