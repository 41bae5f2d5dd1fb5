// The layout of the current output page as the renderer's measuring pass leaves it — the drawn
// items, the staff rows, the rows' geometry records and the staff-name labels — which every edit of
// the score keeps in step with the streams. The renderer owns the tables and installs pointers to
// them (and its calls) at start-up; tests install a layout of their own. While a page that is not
// shown is laid out (PageLayoutAwayFromView), the tables stand for that page.
#pragma once

#include "platform/TChar.h"
#include "score/PageData.h"
#include "score/ScoreServices.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr int DrawnItemCapacity = 4112;
constexpr int DrawnItemLimit = 4096;

// One staff row's geometry as the layout pass records it (40 bytes). `top` doubles as the row's
// reference position; a box moved vertically between rows by d shifts horizontally by
// -d x shiftFactor / 4096.
struct StaffRowGeometryRecord {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t shiftFactor = 0;
    int16_t reserved1[3] = {};
    int16_t labelX = 0, labelY = 0;
    int16_t reserved2[10] = {};
};
static_assert(sizeof(StaffRowGeometryRecord) == 40);
static_assert(sizeof(DrawnItemEntry) == 20);

// Drops the picked, the edited and the selected items: indexes into the old page's drawn items
// mean nothing on the next page or score.
void CancelDrawnItemSelection();

struct OutputPageLayout {
    // DrawnItemTable: room for DrawnItemCapacity entries, at most DrawnItemLimit in use.
    DrawnItemEntry* drawnItems = nullptr;
    int16_t* drawnItemCount = nullptr;
    // StaffRowTable, one entry per staff of one system: reference y (middle of the staff, view page
    // units), the first entry of the row and the first entry after it; rowCapacity entries each.
    int32_t* rowReferenceY = nullptr;
    int32_t* rowFirstItem = nullptr;   // may stay null: the row's start is then the previous end
    int32_t* rowEndItem = nullptr;
    int32_t* rowCount = nullptr;
    int32_t rowCapacity = 0;
    // StaffRowGeometry: one record per staff row, with a count of its own.
    StaffRowGeometryRecord* rowGeometry = nullptr;
    int32_t* rowGeometryCount = nullptr;

    // StaffNameLabels (one per drawn staff name, in drawing order: its staff and its system from 0).
    int32_t (*nameLabelCount)() = nullptr;
    int32_t (*nameLabelStaff)(int32_t label) = nullptr;
    int32_t (*nameLabelSystem)(int32_t label) = nullptr;
    void (*setNameLabelStaff)(int32_t label, int32_t staff) = nullptr;
    void (*clearNameLabels)() = nullptr;   // count 0: the next drawing rebuilds them
    void (*computeStaffNameLayout)() = nullptr;

    // The page drawing pass of the current output page with its measure-only flag set, on the
    // area 0, 0, 100, 100: rebuilds the drawn items, the staff rows and their geometry.
    void (*measurePage)() = nullptr;
    // The same over a score page that is not shown, from its own data, tidying its bars; the
    // output page and the selection stay as they are.
    void (*measurePageAwayFromView)(int32_t page) = nullptr;
    // The short name of a staff's part for later systems; the full name when null.
    void (*partAbbreviation)(int32_t staff, TCHAR* out, int32_t capacity) = nullptr;
    // The staff at position j of the page, or the one after it, is drawn under a shared name.
    bool (*staffSharesNameWithNeighbour)(int32_t position) = nullptr;
    void (*scrollStaffIntoView)(int32_t row) = nullptr;
    double (*computeFitPageZoom)() = nullptr;
    void (*setOutputWindowZoom)(bool redraw, double zoom) = nullptr;
};

extern OutputPageLayout InstalledOutputPageLayout;

// A score page laid out away from view while the output page shows another. For as long as it
// lives the layout tables stand for that page: the placements of its drawn items lie in its own
// record, the tidy-up of its bars saves that record as the page's data, and the editor's selection,
// which names items of the shown page, follows none of its moves. The page's record and staff
// table are the caller's (LoadScorePageRecord) and outlive the scope.
class PageLayoutAwayFromView {
public:
    PageLayoutAwayFromView(int32_t page, PageData& record, const StaffEntry* fileStaves, int32_t fileStaffCount);
    ~PageLayoutAwayFromView();
    PageLayoutAwayFromView(const PageLayoutAwayFromView&) = delete;
    PageLayoutAwayFromView& operator=(const PageLayoutAwayFromView&) = delete;

    const int32_t page;
    PageData& record;
    const StaffEntry* const fileStaves;
    const int32_t fileStaffCount;

private:
    const PageLayoutAwayFromView* const outer_;
};
// A score page laid out away from view over a record of its own, which it holds for as long as it
// lives: the record LoadScorePageRecord makes of the page or, for a page with no data file of its
// own (a score not read from scans), a copy of the output page's record and staff table without
// its boxes, under which such a page is shown. Measuring, printing and transposing a page not
// shown all lay it out so. For a page 1 .. ScorePageCount.
class ScorePageAwayFromView {
public:
    explicit ScorePageAwayFromView(int32_t page);
    ~ScorePageAwayFromView();
    ScorePageAwayFromView(const ScorePageAwayFromView&) = delete;
    ScorePageAwayFromView& operator=(const ScorePageAwayFromView&) = delete;

    PageData& record() { return *record_; }

private:
    std::unique_ptr<PageData> record_;
    std::unique_ptr<StaffEntry[]> fileStaves_;
    int32_t fileStaffCount_ = 0;
    std::unique_ptr<PageLayoutAwayFromView> layout_;
};
// The page laid out away from view, or null while the layout stands for the output page.
const PageLayoutAwayFromView* PageLaidOutAwayFromView();
// The record the layout tables' placements lie in: the away page's, else OutputPageData.
PageData& LaidOutPageRecord();
// The score page the layout tables stand for: the away page, else the current page.
int32_t LaidOutScorePage();
// Writes the data file of the page the layout tables stand for, its stamp kept: the page laid out
// away from view from its own record (SaveScorePageRecord), else the current page (SavePageData).
// Into the page's working copy when asked (temporary) or when the page has one, else its
// permanent file.
bool SaveLaidOutPageRecord(bool temporary);
// Also serves ScoreServices' drawnItems, clearDrawnItems, setPickedItem and cancelOutputSelection
// from the same tables and the window state when they are empty.
void InstallOutputPageLayout(const OutputPageLayout& layout);
void ResetOutputPageLayout();

// ---- Reading the tables (all answer "none" when nothing is installed).
int32_t DrawnItemCount();
DrawnItemEntry* DrawnItemAt(int32_t index);   // null outside 0 .. count - 1
int32_t StaffRowCountOfPage();
int32_t StaffRowEnd(int32_t row);             // 0 for rows outside the table
int32_t StaffRowStart(int32_t row);           // the previous row's end (0 for row 0)
int32_t StaffRowReferenceY(int32_t row);
const StaffRowGeometryRecord* StaffRowGeometryAt(int32_t row);   // null when none
// Empties the drawn items (entries and count), the staff rows and their geometry.
void ClearDrawnItemTable();

// ---- Drawn items and the page's placement table (the rectangle table of OutputPageData).
// The drawing lists the structural items too (system and page breaks, the stream's end), but the
// page reader gives them no placement: the placement of drawn item i lies as many places before i
// as structural items are drawn before it. Every look-up of a drawn item's rectangle goes through
// these.
// Whether the entry shows an item with a placement (anything but a structural item; an entry that
// points outside its stream counts as placed).
bool DrawnItemHasPlacement(const DrawnItemEntry& entry);
// The placements of the entries before `entry` (clamped to the table): where a new item drawn at
// `entry` takes its placement.
int32_t PlacementsBeforeDrawnItem(int32_t entry);
// The placement of a drawn item; -1 for a structural item, an entry outside the table or one past
// the rectangle count.
int32_t DrawnItemPlacement(int32_t entry);
// The rectangle of a drawn item, null when it has none.
int32_t* PlacedRectangleOf(int32_t entry);
// The look-ups above count the placed entries once per state of the tables, and FindDrawnItem
// keeps an index of the entries beside the counts. Installing a layout, ClearDrawnItemTable and
// the calls below forget both; a writer that changes the entries or the items under them by other
// means (a layout pass, items moved or rewritten in a stream) calls this.
void ForgetDrawnItemPlacements();

// ---- Keeping the tables in step (the rectangle table of OutputPageData moves with the entries).
// Opens an entry at `index` (later entries move up) and, unless `box` is null (an item without a
// placement: a break or the stream's end), its rectangle at the matching placement. Refused
// (false, nothing changed) when the table already holds DrawnItemLimit entries or the index lies
// past the end.
bool OpenDrawnItemEntry(int32_t index, const DrawnItemEntry& entry, const int32_t box[4], float value);
// Removes entry `index` and its rectangle, if it has one; later entries move down. The entry's
// item must still be in its stream.
void CloseDrawnItemEntry(int32_t index);
// Adds delta to the offsets of the entries of `staff` at or behind `offset`, except entry `skip`.
void ShiftDrawnOffsets(int32_t staff, int32_t offset, int32_t delta, int32_t skip = -1);
// Adds delta to the end (and start) indexes of every staff row from `row` on; a negative row
// (a page text) changes nothing.
void ShiftStaffRowEnds(int32_t row, int32_t delta);
// The staff row of an entry index: the first row whose end is greater; 65536 when none.
int32_t FindStaffRowOfItem(int32_t entry);
// The first entry of that staff and stream offset; -1 when none.
int32_t FindDrawnItem(int32_t staff, int32_t offset);

// Opens (delta > 0) or closes (delta < 0) room in a staff's stream at `offset`: the tail moves,
// the length changes and the staff's page starts of the pages after the current one follow. The
// caller has grown the stream first.
void MoveStreamTail(int32_t staff, int32_t offset, int32_t delta);

// Faults of the layout tables against the streams, one per line (empty when sound): entries that
// point past their stream or between items, entries of one staff and row out of stream order,
// row ends that run backwards or past the count, and counts past the tables' limits.
std::string CheckOutputLayout();
