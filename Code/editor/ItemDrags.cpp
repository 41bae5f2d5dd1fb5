#include "ItemDrags.h"

#include "ChordEditing.h"
#include "OutputScrolling.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/IdleCallbacks.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

ItemDragStateRecord ItemDragState;
int32_t DragLastPointer[2] = {};
int32_t MarqueeStart[2] = {}, MarqueeEnd[2] = {};
uint8_t ItemDragActive = 0, PageDragActive = 0, MarqueeActive = 0;

namespace {

int TextKind(const uint8_t* record) { return record[0] >> 3; }
int SpanningKind(const uint8_t* record) { return (record[0] >> 3) & 15; }
// The text's data bytes begin after its length field, which has two bytes from version 3.
uint8_t* TextData(uint8_t* record) { return record + (FileFormatVersion < 3 ? 2 : 3); }

bool KindIn(int kind, std::initializer_list<int> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

bool TabStaff(int32_t staff) { return staff >= 0 && staff < 72 && StaffIsTab[staff]; }

double ScaleOfPage()
{
    const double s = OutputViewMetrics.scalePercentage / 100.0;
    return s > 0 ? s : 1.0;
}

int32_t Trunc(double v) { return std::isfinite(v) ? int32_t(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)) : 0; }

// The range of a head's stave position (TAB: its string) on a staff.
void PositionRange(int32_t staff, int32_t* low, int32_t* high)
{
    if (TabStaff(staff)) {
        *low = 0;
        *high = std::clamp(StaffLineCount[staff] - 1, 0, 7);
    } else {
        *low = 1;
        *high = 31;
    }
}

void SetHeadPosition(uint8_t* head, int32_t value, bool tab)
{
    *head = tab ? uint8_t((*head & 0x1F) | (value << 5)) : uint8_t((*head & 0xE0) | value);
}

// Where the pointer is, y negative downwards as the pointer record gives it.
void ReadPointer(int32_t p[2])
{
    MouseBlock block;
    Wimp_ReadPointer(&block);
    p[0] = block.x;
    p[1] = block.y;
}

bool ItemDragIdle(IdleEventRecord*, uint64_t)
{
    ItemDragStep();
    return true;
}

// Moves the selected heads of the chord in the edit record to follow NotePosition.
bool MoveSelectedHeads(int32_t staff)
{
    const bool tab = TabStaff(staff);
    int32_t low, high;
    PositionRange(staff, &low, &high);
    const int n = std::min(ChordNoteCount(EditRecord), MaxChordNotes);
    int32_t delta = NotePosition - LastNotePosition;
    for (int i = 0; i < n; ++i) {
        if (i >= NoteSelectionFlagCount || !NoteSelectionFlags[i])
            continue;
        const int32_t p = HeadPosition(EditRecord[5 + i], tab);
        delta = std::clamp(delta, low - p, high - p);
    }
    for (int i = 0; i < n; ++i)
        if (i < NoteSelectionFlagCount && NoteSelectionFlags[i])
            SetHeadPosition(&EditRecord[5 + i], std::clamp(HeadPosition(EditRecord[5 + i], tab) + delta, low, high), tab);
    LastNotePosition = NotePosition;
    SortChordNotes(EditRecord, tab);
    return true;
}

// The new stave position under the pointer, unless it is taken: on a TAB staff by any head, on
// other staves by two heads.
void FollowPointerPosition(int32_t y, int32_t staff, int32_t k)
{
    const bool tab = TabStaff(staff + k);
    int32_t low, high;
    PositionRange(staff + k, &low, &high);
    const int32_t pos = std::clamp(StavePositionAt(y, staff, k), low, high);
    const int n = ChordNoteCount(EditRecord);
    int holders = 0;
    for (int i = 0; i < n; ++i)
        holders += HeadPosition(EditRecord[5 + i], tab) == pos;
    if (holders >= (tab ? 1 : 2))
        return;
    NotePosition = pos;
}

// A text's sideways or vertical offset from where the drag began, in the record's units.
uint8_t MovedOffset(int32_t init, int32_t pixels, double scale)
{
    const double length = ViewToPageLength(Trunc(pixels / scale));
    return EncodeSignedByte(std::clamp(init + Trunc(length * DragUnitScale(50.8)), -127, 127));
}

} // namespace

bool CanDragHorizontally(const uint8_t* record)
{
    const int cls = record[0] & 7;
    if (cls <= 5)
        return true;
    if (cls == 7)
        return TextKind(record) != 11 && TextKind(record) != 16;
    return KindIn(SpanningKind(record), {1, 2, 10, 12});
}

bool CanDragVertically(const uint8_t* record)
{
    const int cls = record[0] & 7;
    if (cls == 7)
        return TextKind(record) != 11 && TextKind(record) != 16;
    return cls == 6 && KindIn(SpanningKind(record), {0, 1, 2, 10, 12});
}

double DragUnitScale(double numerator)
{
    const double d = OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;
    return numerator / d;
}

void BeginItemDrag(int32_t x, int32_t y)
{
    SetDragCallbacks(nullptr, ItemDragEnd);
    SaveUndoStep();
    ItemDragState = ItemDragStateRecord{};
    ItemDragState.anchorX = DragLastPointer[0] = x;
    ItemDragState.anchorY = DragLastPointer[1] = y;
    uint8_t* r = EditRecord;
    if ((r[0] & 7) == 7 && r[0] < 200) {
        const int kind = TextKind(r);
        const uint8_t* d = TextData(r);
        if (KindIn(kind, {0, 1, 4, 9, 10, 12, 14, 21, 22, 23, 24})) {
            ItemDragState.initX = SignedByteValue(d[0]);
            ItemDragState.initY = SignedByteValue(d[1]);
        }
    }
    registerIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (e && IsChordRecord(r)) {
        const int32_t k = ChordStaffOffset(r, e->staff);
        int32_t low, high;
        PositionRange(e->staff + k, &low, &high);
        const int32_t pos = StavePositionAt(y, e->staff, k);
        if (pos >= low && pos <= high)
            LastNotePosition = pos;
    }
    NotePosition = LastNotePosition;
    EditRecordLength = GetStreamItemLength(EditRecord);
    ItemDragActive = 1;
}

void ItemDragStep()
{
    int32_t p[2];
    ReadPointer(p);
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (EditItemIndex < 0 || !e)
        return;
    SyncViewOrigin();
    uint8_t* r = EditRecord;
    const bool chord = IsChordRecord(r);
    if (chord)
        FollowPointerPosition(p[1], e->staff, ChordStaffOffset(r, e->staff));
    ItemDragStateRecord& s = ItemDragState;
    if (!s.xStarted && CanDragHorizontally(r) && std::abs(s.anchorX - p[0]) >= DragStartDistance)
        s.xStarted = 1;
    if (!s.yStarted && CanDragVertically(r) && std::abs(s.anchorY - p[1]) >= DragStartDistance)
        s.yStarted = 1;
    const bool xStill = !s.xStarted || p[0] == DragLastPointer[0];
    const bool yStill = !s.yStarted || p[1] == DragLastPointer[1];
    if (chord) {
        if (NotePosition == LastNotePosition && xStill) {
            DragLastPointer[0] = p[0];
            DragLastPointer[1] = p[1];
            return;
        }
        MoveSelectedHeads(e->staff + ChordStaffOffset(r, e->staff));
    } else if (xStill && yStill) {
        DragLastPointer[0] = p[0];
        DragLastPointer[1] = p[1];
        return;
    }
    const double sx = ScaleOfPage(), sy = ScaleOfPage();
    const int cls = r[0] & 7;
    const bool slurBothEnds = cls == 6 && KindIn(SpanningKind(r), {1, 2}) && s.movesStart && s.movesEnd;
    if (s.xStarted) {
        if (slurBothEnds) {
            const int32_t step = Trunc(ViewToPageLength(Trunc((p[0] - DragLastPointer[0]) / sx))) / 4;
            r[3] = uint8_t(std::clamp(r[3] + step, 8, 120));
        } else if (cls == 7 && KindIn(TextKind(r), {9, 10, 14})) {
            TextData(r)[0] = MovedOffset(s.initX, p[0] - s.anchorX, sx);
        }
    }
    if (s.yStarted) {
        if (slurBothEnds) {
            const int32_t step = Trunc(ViewToPageLength(Trunc((p[1] - DragLastPointer[1]) / sy))) / 2;
            r[4] = EncodeSignedByte(std::clamp(SignedByteValue(r[4]) - step, -127, 127));
        } else if (cls == 7 && KindIn(TextKind(r), {0, 1, 4, 9, 10, 12, 14, 21, 22, 23, 24})) {
            TextData(r)[1] = MovedOffset(s.initY, p[1] - s.anchorY, sy);
        }
    }
    if (cls == 6 || cls == 7)
        QueueWindowRedraw(OutputWindow);
    else
        ScrollStaffRowIntoView(CurrentItemStaff);
    StoreEditRecord(true, 0, 0, 1, 0);
    EditRecordLength = GetStreamItemLength(EditRecord);
    std::copy(std::begin(EditBox), std::end(EditBox), CurrentItemBox);
    DragLastPointer[0] = p[0];
    DragLastPointer[1] = p[1];
}

void ItemDragEnd()
{
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
    ItemDragActive = 0;
    UndoStepSaved = 0;
    QueueWindowRedraw(OutputWindow);
}

void BeginMarquee(int32_t x, int32_t y)
{
    SetDragCallbacks(MarqueeDragStep, MarqueeDragEnd);
    SyncViewOrigin();
    MarqueeStart[0] = MarqueeEnd[0] = Trunc(ViewToPageX(x));
    MarqueeStart[1] = MarqueeEnd[1] = Trunc(ViewToPageY(y));
    MarqueeActive = 1;
}

void MarqueeDragStep()
{
    int32_t p[2];
    ReadPointer(p);
    SyncViewOrigin();
    const int32_t end[2] = {Trunc(ViewToPageX(p[0])), Trunc(ViewToPageY(p[1]))};
    if (end[0] == MarqueeEnd[0] && end[1] == MarqueeEnd[1])
        return;
    MarqueeEnd[0] = end[0];
    MarqueeEnd[1] = end[1];
    QueueWindowRedraw(OutputWindow);
}

void MarqueeDragEnd()
{
    int32_t p[2];
    ReadPointer(p);
    SyncViewOrigin();
    int32_t x0 = MarqueeStart[0], y0 = MarqueeStart[1];
    int32_t x1 = Trunc(ViewToPageX(p[0])), y1 = Trunc(ViewToPageY(p[1]));
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    SelectedItemCount = 0;
    for (int32_t i = 0; i < DrawnItemCount() && SelectedItemCount < SelectedItemCapacity; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        if (e.left < 0 || e.left < x0 || e.right > x1 || e.top < y0 || e.bottom > y1)
            continue;
        const uint8_t* item = DrawnItemRecord(i);
        if (!item || (item[0] & 7) == 0 || (item[0] & 7) == 3 || ((item[0] & 7) == 7 && TextKind(item) == 16))
            continue;
        SelectedItemList[SelectedItemCount++] = int16_t(i);
    }
    if (SelectedItemCount == 1) {
        RedrawSelection();
        PickedItemIndex = SelectedItemList[0];
        SelectedItemCount = 0;
        SelectAllChordNotes();
        const DrawnItemEntry& e = *DrawnItemAt(PickedItemIndex);
        CurrentItemBox[0] = e.left;
        CurrentItemBox[1] = e.right;
        CurrentItemBox[2] = e.top;
        CurrentItemBox[3] = e.bottom;
        PrepareEditRecord(false);
    } else {
        EditItemIndex = -1;
        SelectedStaffName = 0;
        SelectAllChordNotes();
        RedrawSelection();
    }
    MarqueeActive = 0;
    UnlockDragMutex();
    FollowSelectionOnKeypad();
    LockDragMutex();
    QueueWindowRedraw(OutputWindow);
    if (IsRealWindowHandle(OutputImageWindow))
        QueueWindowRedraw(OutputImageWindow);
}

void BeginScrollDrag(int32_t x, int32_t y)
{
    SetDragCallbacks(ScrollDragStep, ScrollDragEnd);
    DragLastPointer[0] = x;
    DragLastPointer[1] = -y;
    if (!PageDragActive)
        QueueWindowRedraw(OutputWindow);
    PageDragActive = 1;
}

void ScrollDragStep()
{
    int32_t p[2];
    ReadPointer(p);
    p[1] = -p[1];
    if (p[0] != DragLastPointer[0]) {
        ScrollOutputHorizontally(DragLastPointer[0] - p[0]);
        QueueWindowRedraw(OutputWindow);
    }
    if (p[1] != DragLastPointer[1]) {
        ScrollOutputVertically(DragLastPointer[1] - p[1]);
        QueueWindowRedraw(OutputWindow);
    }
    DragLastPointer[0] = p[0];
    DragLastPointer[1] = p[1];
}

void ScrollDragEnd()
{
    PageDragActive = 0;
    if (IsRealWindowHandle(OutputImageWindow))
        QueueWindowRedraw(OutputImageWindow);
}

void ResetItemDrags()
{
    ItemDragState = ItemDragStateRecord{};
    DragLastPointer[0] = DragLastPointer[1] = 0;
    MarqueeStart[0] = MarqueeStart[1] = MarqueeEnd[0] = MarqueeEnd[1] = 0;
    ItemDragActive = PageDragActive = MarqueeActive = 0;
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
}
