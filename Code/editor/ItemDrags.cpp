/*
 * Runs the three mouse drags of the score window: moving the item under edit, drawing a selection
 * rectangle and scrolling the view. Each Begin function sets the drag callbacks and notes the
 * start; the item drag then steps from an idle callback, the other two from their own step
 * function. ItemDragStep turns the pointer's way into changes of EditBox and of the bytes in
 * EditRecord and stores the record at every step that moves something, so the score follows during
 * the drag. The pointer comes in view pixels with y negative downwards, and SyncViewOrigin runs
 * before it is converted to page units.
 */
#include "ItemDrags.h"

#include "ChordEditing.h"
#include "OutputScrolling.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/IdleCallbacks.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

ItemDragStateRecord ItemDragState;
// Shared by the item drag and the scroll drag, which keep y with opposite signs: negative
// downwards for items, positive downwards for scrolling.
int32_t DragLastPointer[2] = {};
// Both corners are in page units, so they stay on the same spot of the page when the view scrolls
// during the drag.
int32_t MarqueeStart[2] = {}, MarqueeEnd[2] = {};
uint8_t ItemDragActive = 0, PageDragActive = 0, MarqueeActive = 0;

namespace {

// DrawnItemAnchors fills its four values in this order too.
enum { AnchorX1, AnchorX2, AnchorY1, AnchorY2 };   // the edit box's order

int TextKind(const uint8_t* record) { return record[0] >> 3; }
// The top bit is no part of the kind here: 0x8E gives kind 1 just as 0x0E does, where TextKind
// would give 17.
int SpanningKind(const uint8_t* record) { return (record[0] >> 3) & 15; }
// The text's data bytes begin after its length field, which has two bytes from version 3.
uint8_t* TextData(uint8_t* record) { return record + (FileFormatVersion < 3 ? 2 : 3); }

bool KindIn(int kind, std::initializer_list<int> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }


// Page units per pixel of the scan: the anchors and the stored offsets are the scan's pixels, the
// pointer's page position is in page units, which a read page draws at its layout scale.
double ScaleOfPage() { return OutputPageUnitsPerPixel(); }

// Cuts towards zero (-3.7 gives -3). The clamp comes before the conversion because converting a
// double outside the range of int32_t is undefined; infinities and NaN give 0.
int32_t Trunc(double v) { return std::isfinite(v) ? int32_t(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)) : 0; }

// The range of a head's stave position (TAB: its string) on a staff.
void PositionRange(int32_t staff, int32_t* low, int32_t* high)
{
    // The bounds follow from the head byte: a string has three bits (0 to 7), a stave position
    // five. A TAB staff of 6 lines allows strings 0 to 5.
    if (IsTabStaff(staff)) {
        *low = 0;
        *high = std::clamp(StaffLineCount[staff] - 1, 0, 7);
    } else {
        *low = 1;
        *high = 31;
    }
}

// Only the position's bits change, the others of the byte are kept. On TAB, string 3 turns 0x45
// into 0x65; elsewhere position 9 turns 0xE5 into 0xE9.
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
    // BeginItemDrag gives SetDragCallbacks no step function, so the item drag advances through
    // this callback until ItemDragEnd, CancelItemDrag or ResetItemDrags removes it.
    ItemDragStep();
    return true;
}

// Moves the selected heads of the chord in the edit record to follow NotePosition.
bool MoveSelectedHeads(int32_t staff)
{
    const bool tab = IsTabStaff(staff);
    int32_t low, high;
    PositionRange(staff, &low, &high);
    const int n = std::min(ChordNoteCount(EditRecord), MaxChordNotes);
    int32_t delta = NotePosition - LastNotePosition;
    // All selected heads move by one common step, narrowed by each of them in turn, so the chord
    // keeps its shape at the edge of the range. With heads at 28 and 30 and a wish for 3 up, the
    // second head allows only 1, and they land on 29 and 31.
    for (int i = 0; i < n; ++i) {
        if (!NoteSelected(i))
            continue;
        const int32_t p = HeadPosition(EditRecord[5 + i], tab);
        delta = std::clamp(delta, low - p, high - p);
    }
    for (int i = 0; i < n; ++i)
        if (NoteSelected(i))
            SetHeadPosition(&EditRecord[5 + i], std::clamp(HeadPosition(EditRecord[5 + i], tab) + delta, low, high), tab);
    // The next step is measured from here.
    LastNotePosition = NotePosition;
    // Moved heads may have passed heads that stayed, so the chord is put in order again before it
    // is stored.
    SortChordNotes(EditRecord, tab);
    return true;
}

// The new stave position under the pointer, unless it is taken: on a TAB staff by any head, on
// other staves by two heads.
void FollowPointerPosition(int32_t y, int32_t staff, int32_t k)
{
    const bool tab = IsTabStaff(staff + k);
    int32_t low, high;
    PositionRange(staff + k, &low, &high);
    const int32_t pos = std::clamp(StavePositionAt(y, staff, k), low, high);
    const int n = ChordNoteCount(EditRecord);
    int holders = 0;
    // The heads being dragged are counted as well, at the positions the last step gave them.
    for (int i = 0; i < n; ++i)
        holders += HeadPosition(EditRecord[5 + i], tab) == pos;
    if (holders >= (tab ? 1 : 2))
        return;
    // When the place is taken, NotePosition keeps its value and the heads wait until the pointer
    // reaches a free one.
    NotePosition = pos;
}

// A text's sideways or vertical offset from where the drag began, in the record's units.
uint8_t MovedOffset(int32_t init, int32_t pixels, double scale)
{
    // Callers pass the whole way since the drag began, not the last step, so the rounding does not
    // add up. At 300 dots a way of 100 page units is 16.9, cut to 16; from a start of -5 the
    // offset becomes 11.
    const double length = ViewToPageLength(Trunc(pixels / scale));
    return EncodeSignedByte(std::clamp(init + Trunc(length * DragUnitScale(50.8)), -127, 127));
}

// The voice of a rest or a note record; -1 for records without one.
int RecordVoice(const uint8_t* r)
{
    switch (r[0] & 7) {
    case 4:
        return (r[4] >> 3) & 3;
    case 5:
        return r[1] >> 6;
    default:
        return -1;
    }
}

// Unlike std::clamp this is defined when low is above high, and then gives low. SetItemDragLimits
// can produce such limits, because it takes the item's width off highX.
int32_t ClampTo(int32_t v, int32_t low, int32_t high) { return std::max(low, std::min(v, high)); }

// The offsets of a hairpin or a free text up and down, from where the drag began.
void WriteVerticalTextOffset(uint8_t* record, int32_t pixels, float sy)
{
    const ItemDragStateRecord& s = ItemDragState;
    uint8_t* d = TextData(record);
    const int kind = TextKind(record);
    if (kind == 18 || kind == 19) {
        // A hairpin's height counts the other way round from the other texts' offset: the way is
        // subtracted here and added in MovedOffset.
        const int32_t v = s.initY - Trunc(ViewToPageLength(Trunc(pixels / sy)) * DragUnitScale(50.8));
        // The old start is read before it is overwritten, because the end moves by the difference.
        // If the start goes from 10 to 14, an end at 6 goes to 10 and the slant is kept.
        const int32_t oldStart = SignedByteValue(d[2]);
        if (s.movesStart)
            d[2] = EncodeSignedByte(v);
        if (s.movesEnd)
            d[5] = EncodeSignedByte(SignedByteValue(d[5]) + (s.movesStart ? v - oldStart : 0));
    } else if (KindIn(kind, {0, 1, 4, 9, 10, 12, 14, 21, 22, 23, 24})) {
        d[1] = MovedOffset(s.initY, pixels, sy);
    }
}

// A free text or a hairpin dragged beyond the middle of a neighbouring staff goes to the staff
// nearest to the pointer, in front of (a free text: after) that staff's first note.
bool CarryTextToAnotherStaff(const int32_t p[2], float sy)
{
    const uint8_t* r = EditRecord;
    if ((r[0] & 7) != 7)
        return false;
    const int kind = TextKind(r);
    const bool freeText = IsEditableTextKind(kind);
    const int32_t rows = StaffRowCountOfPage();
    const int32_t from = CurrentItemStaff;
    if ((!freeText && kind != 18 && kind != 19) || from < 0 || from >= rows)
        return false;
    // Page y grows downwards, so a smaller value lies higher up.
    const int32_t yy = Trunc(ViewToPageY(p[1]));
    const bool above = from > 0 && yy < StaffRowReferenceY(from - 1);
    const bool below = from + 1 < rows && yy > StaffRowReferenceY(from + 1);
    if (!above && !below)
        return false;
    int32_t to = -1, nearest = 0;
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t d = std::abs(yy - StaffRowReferenceY(row));
        // At equal distance the upper row wins, since only a smaller distance replaces it.
        if (to < 0 || d < nearest) {
            to = row;
            nearest = d;
        }
    }
    int32_t anchor = -1;
    for (int32_t i = 0; i < DrawnItemCount() && anchor < 0; ++i) {
        const uint8_t* item = DrawnItemRecord(i);
        if (DrawnItemAt(i)->row == to && item && ((item[0] & 7) == 4 || (freeText && (item[0] & 7) == 5)))
            anchor = i;
    }
    // A staff without a suitable item to attach to cannot take the text, which then stays where it
    // is.
    if (anchor < 0)
        return false;
    // The record and its box are copied out first, because deleting the item changes the stream
    // and the edit state they are held in.
    const std::vector<uint8_t> text(r, r + GetStreamItemLength(r));
    int32_t anchors[4];
    std::copy(std::begin(EditBox), std::end(EditBox), anchors);
    const int32_t removed = EditItemIndex, entries = DrawnItemCount();
    DeleteEditItem(0, 1);
    if (DrawnItemCount() != entries - 1)
        return false;
    // The start of the drag is shifted by the distance between the two staves, so the vertical
    // offset written below is measured from the new staff and the text stays under the pointer.
    ItemDragState.anchorY -= Trunc(PageToViewLength(StaffRowReferenceY(to) - StaffRowReferenceY(from)));
    uint8_t* buffer = EditRecordBuffers.text;
    std::copy(text.begin(), text.end(), buffer);
    CurrentStaffRow = CurrentItemStaff = to;
    EditRecord = buffer;
    WriteVerticalTextOffset(buffer, p[1] - ItemDragState.anchorY, sy);
    // Deleting the text moved the later items down by one: with item 12 removed, anchor 30 is now
    // 29, while anchor 8 stays 8.
    PickedItemIndex = anchor > removed ? anchor - 1 : anchor;
    PrepareEditRecord(false);
    // EditRecord and EditBox are set again after PrepareEditRecord, so that what is stored is the
    // carried text and not the item it attaches to.
    EditRecord = buffer;
    std::copy(anchors, anchors + 4, EditBox);
    EditInsertBefore = !freeText;
    StoreEditRecord(false, 0, 0, 1, 0);
    // ItemDragStep returns as soon as this function succeeds, so the length, the last pointer and
    // the item's box are brought up to date here.
    EditRecordLength = GetStreamItemLength(EditRecord);
    DragLastPointer[0] = p[0];
    DragLastPointer[1] = p[1];
    std::copy(std::begin(EditBox), std::end(EditBox), CurrentItemBox);
    return true;
}

// A placed text's box follows the pointer; the area it left and the one it reached are redrawn.
void MovePlacedTextBox(const int32_t p[2])
{
    ItemDragStateRecord& s = ItemDragState;
    int32_t moved[4];
    std::copy(s.box, s.box + 4, moved);
    // Nearer to the page's edge than the distance at which the text was gripped, the box stays, as
    // the text itself is held at 0 there.
    const bool x = s.xStarted && Trunc(ViewToPageX(p[0])) >= s.offsetX;
    const bool y = s.yStarted && Trunc(ViewToPageY(p[1])) >= s.offsetY;
    if (x) {
        const int32_t dx = Trunc(ViewToPageLength(p[0] - s.anchorX));
        moved[0] += dx;
        moved[1] += dx;
    }
    if (y) {
        // The sign turns because view y falls downwards while page y grows.
        const int32_t dy = -Trunc(ViewToPageLength(p[1] - s.anchorY));
        moved[2] += dy;
        moved[3] += dy;
    }
    // The redrawn area covers the old and the new place with 64 page units around them. A box from
    // 1000 to 1400 moved right by 100 gives 936 to 1564.
    CurrentItemBox[0] = std::min(s.box[0], moved[0]) - 64;
    CurrentItemBox[1] = std::max(s.box[1], moved[1]) + 64;
    CurrentItemBox[2] = std::min(s.box[2], moved[2]) - 64;
    CurrentItemBox[3] = std::max(s.box[3], moved[3]) + 64;
    if (s.movesStart) {
        s.box[0] = moved[0];
        s.box[2] = moved[2];
    }
    if (s.movesEnd) {
        s.box[1] = moved[1];
        s.box[3] = moved[3];
    }
    // The start moves along, so the next call adds only the new part of the way. An axis that was
    // held back keeps its old start.
    if (x)
        s.anchorX = p[0];
    if (y)
        s.anchorY = p[1];
    QueueWindowRedraw(OutputWindow);
}

} // namespace

bool CanDragHorizontally(const uint8_t* record)
{
    const int cls = record[0] & 7;
    // Classes 0 to 5 move sideways whatever their kind; SetItemDragLimits keeps them between their
    // neighbours.
    if (cls <= 5)
        return true;
    if (cls == 7)
        return TextKind(record) != 11 && TextKind(record) != 16;
    return KindIn(SpanningKind(record), {1, 2, 10, 12});
}

bool CanDragVertically(const uint8_t* record)
{
    const int cls = record[0] & 7;
    // Classes 0 to 5 are refused here, yet chords do move up and down: ItemDragStep follows their
    // stave position through NotePosition instead.
    if (cls == 7)
        return TextKind(record) != 11 && TextKind(record) != 16;
    return cls == 6 && KindIn(SpanningKind(record), {0, 1, 2, 10, 12});
}

double DragUnitScale(double numerator)
{
    // A missing resolution counts as 300, which also avoids dividing by zero. Callers pass 50.8
    // for the offsets and hairpin lengths and 127 for the places of page texts.
    const double d = OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;
    return numerator / d;
}

int32_t PartOfItemAt(int32_t x, bool askOnly)
{
    const DrawnItemEntry* e = DrawnItemAt(PickedItemIndex);
    const int32_t l = e ? e->left : 0, w = e ? e->right - e->left : 0;
    // The outer quarters grip one end, the middle both. For an item from 1000 to 1400, x = 1099
    // gives part 0, 1100 to 1300 part 1 and 1301 part 2.
    const int32_t part = x - l < w / 4 ? 0 : x - l > 3 * w / 4 ? 2 : 1;
    // With askOnly the answer leaves a running drag untouched.
    if (!askOnly) {
        ItemDragState.movesStart = part != 2;
        ItemDragState.movesEnd = part != 0;
    }
    return part;
}

int32_t HalfOfItemAt(int32_t x, bool askOnly)
{
    const DrawnItemEntry* e = DrawnItemAt(PickedItemIndex);
    const int32_t l = e ? e->left : 0, w = e ? e->right - e->left : 0;
    const int32_t half = x - l >= w / 2 ? 1 : 0;
    if (!askOnly) {
        // The left half moves the whole item, the right half only its end.
        ItemDragState.movesStart = !half;
        ItemDragState.movesEnd = 1;
    }
    return half;
}

void SetItemDragLimits()
{
    ItemDragStateRecord& s = ItemDragState;
    // Lines and texts keep these wide limits. ItemDragStep multiplies yLimit by 16384 for the
    // lowest place.
    s.lowX = 0;
    s.yLimit = 1;
    s.highX = 0x4000;
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    const uint8_t* r = EditRecord;
    if (!e || (r[0] & 7) >= 6)
        return;
    const int32_t row = e->row;
    if (const StaffRowGeometryRecord* g = StaffRowGeometryAt(row)) {
        s.lowX = g->left;
        s.highX = g->right;
    }
    const int voice = RecordVoice(r);
    const bool visible = IsOrdinaryItem(r);
    // The first neighbour of the row that is neither a line, a text nor marked: the item may come
    // up to its near edge when both are seen and share the voice, else only to its far edge.
    const auto neighbour = [&](int32_t step) -> int32_t {
        for (int32_t i = EditItemIndex + step; i >= 0 && i < DrawnItemCount(); i += step) {
            const DrawnItemEntry& n = *DrawnItemAt(i);
            // The search ends at the first item of another row; entries with a negative row do not
            // end it.
            if (n.row != row && n.row >= 0)
                break;
            const uint8_t* item = DrawnItemRecord(i);
            if (!item || (item[0] & 7) >= 6 || TestRecordMarkBit(item))
                continue;
            int32_t a[4];
            DrawnItemAnchors(i, a);
            const int v = RecordVoice(item);
            const bool near = visible && IsOrdinaryItem(item) && (voice < 0 || v < 0 || v == voice);
            return step < 0 ? (near ? a[1] : a[0]) : (near ? a[0] : a[1]);
        }
        // Without a neighbour the row's own edge stays the limit.
        return step < 0 ? s.lowX : s.highX;
    };
    s.lowX = neighbour(-1);
    s.highX = neighbour(+1);
    // The limits hold for the left edge, so the item's width is taken off the right one: a
    // neighbour at 2000 and a box from 1500 to 1580 give 1920. A box without width uses the drawn
    // item's width instead.
    if (EditBox[AnchorX1] < EditBox[AnchorX2])
        s.highX -= EditBox[AnchorX2] - EditBox[AnchorX1];
    else
        s.highX = Trunc(float(s.highX) - float(e->right - e->left) / float(ScaleOfPage()));
}

void BeginItemDrag(int32_t x, int32_t y)
{
    SetDragCallbacks(nullptr, ItemDragEnd);
    // Saved before the first change; the steps then write straight into the score.
    SaveUndoStep();
    SyncViewOrigin();
    ItemDragStateRecord& s = ItemDragState;
    // The state is cleared before any field is set. SetItemDragLimits writes into the same record
    // and so has to come after this.
    s = ItemDragStateRecord{};
    s.anchorX = DragLastPointer[0] = x;
    s.anchorY = DragLastPointer[1] = y;
    s.width = EditBox[AnchorX2] - EditBox[AnchorX1];
    s.height = EditBox[AnchorY2] - EditBox[AnchorY1];
    const float sx = float(ScaleOfPage()), sy = float(ScaleOfPage());
    int32_t anchors[4];
    DrawnItemAnchors(EditItemIndex, anchors);
    // The distance from the item's first corner to the grip; ItemDragStep subtracts it, so the
    // item does not jump to the pointer.
    s.offsetX = Trunc(ViewToPageX(Trunc(x / sx)) - anchors[AnchorX1]);
    s.offsetY = Trunc(ViewToPageY(Trunc(y / sy)) - anchors[AnchorY1]);
    if (const DrawnItemEntry* e = DrawnItemAt(EditItemIndex)) {
        s.box[0] = e->left;
        s.box[1] = e->right;
        s.box[2] = e->top;
        s.box[3] = e->bottom;
    }
    SetItemDragLimits();
    uint8_t* r = EditRecord;
    const int32_t pageX = Trunc(ViewToPageX(x));
    // Below 200 means text kinds 0 to 24, as 200 is kind 25 shifted by three bits.
    if ((r[0] & 7) == 7 && r[0] < 200) {
        const int kind = TextKind(r);
        const uint8_t* d = TextData(r);
        if (KindIn(kind, {0, 1, 4, 9, 10, 14, 21, 22, 23, 24})) {
            s.initX = SignedByteValue(d[0]);
            s.initY = SignedByteValue(d[1]);
        } else if (kind == 18 || kind == 19) {
            s.initX = SignedWordValue(uint16_t(d[0] + 256 * d[1]));
            s.initY = SignedByteValue(d[2]);
            PartOfItemAt(pageX, false);
        } else if (kind == 12) {
            s.initX = SignedByteValue(d[0]);
            s.initY = SignedByteValue(d[1]);
            HalfOfItemAt(pageX, false);
            // Gripped in its right half, this kind moves neither edge of EditBox; ItemDragStep
            // changes byte 5 of the record instead.
            if (!s.movesStart)
                s.movesEnd = 0;
        }
    } else if ((r[0] & 0x7F) == 0x0E) {
        PartOfItemAt(pageX, false);
    }
    registerIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (e && IsChordRecord(r)) {
        const int32_t k = ChordStaffOffset(r, e->staff);
        int32_t low, high;
        PositionRange(e->staff + k, &low, &high);
        const int32_t pos = StavePositionAt(y, e->staff, k);
        // The count starts at the pointer's position, not at a head's, so the chord moves by as
        // many places as the pointer does. Outside the range the earlier value stays.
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
    // Each axis starts by itself once the pointer is DragStartDistance away, and then stays
    // started even if the pointer comes back. A slightly unsteady sideways drag thus leaves the
    // height alone.
    if (!s.xStarted && CanDragHorizontally(r) && std::abs(s.anchorX - p[0]) >= DragStartDistance)
        s.xStarted = 1;
    if (!s.yStarted && CanDragVertically(r) && std::abs(s.anchorY - p[1]) >= DragStartDistance)
        s.yStarted = 1;
    const bool xStill = !s.xStarted || p[0] == DragLastPointer[0];
    const bool yStill = !s.yStarted || p[1] == DragLastPointer[1];
    if (chord) {
        // A chord has work to do when its position or its x changed, so the vertical pointer
        // movement alone does not count.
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
    const float sx = float(ScaleOfPage()), sy = float(ScaleOfPage());
    const double u127 = DragUnitScale(127);
    const int cls = r[0] & 7;
    const bool text = cls == 7;
    const int kind = text ? TextKind(r) : -1;
    const bool placed = text && IsPageTextKind(kind);
    const bool slur = cls == 6 && KindIn(SpanningKind(r), {1, 2});
    const bool slurBothEnds = slur && s.movesStart && s.movesEnd;
    uint8_t* d = text ? TextData(r) : nullptr;
    bool moved = false;
    if (s.xStarted) {
        // A slur gripped in the middle keeps its ends and changes bytes 3 and 4 of its record,
        // step by step from the last pointer. A move of 40 page units to the right raises byte 3
        // by 10, within 8 to 120.
        if (slurBothEnds) {
            const int32_t step = Trunc(ViewToPageLength(Trunc((p[0] - DragLastPointer[0]) / sx))) / 4;
            r[3] = uint8_t(std::clamp(r[3] + step, 8, 120));
        } else {
            const int32_t X = ClampTo(Trunc(ViewToPageX(Trunc(p[0] / sx))) - s.offsetX, s.lowX, s.highX);
            if (s.movesStart)
                EditBox[AnchorX1] = X;
            // X is where the first edge would be, so adding the width puts the second edge under
            // the pointer even when it moves alone.
            if (s.movesEnd)
                EditBox[AnchorX2] = X + s.width;
            // An end dragged past the other swaps places with it, which keeps X1 the left edge.
            if (EditBox[AnchorX2] < EditBox[AnchorX1])
                std::swap(EditBox[AnchorX1], EditBox[AnchorX2]);
        }
        if (placed) {
            // A placed text stores its place on the page as two words, x and then y. At 300 dots,
            // 1000 page units are stored as 423.
            WriteWordLE(d, Trunc(EditBox[AnchorX1] * u127));
            moved = true;
        } else if (KindIn(kind, {9, 10, 14})) {
            d[0] = MovedOffset(s.initX, p[0] - s.anchorX, sx);
        } else if (kind == 12) {
            if (!s.movesStart)
                r[5] = uint8_t(std::clamp(Trunc(ViewToPageLength(Trunc((p[0] - s.anchorX) / sx))) / 64, 1, 255));
            else
                d[0] = MovedOffset(s.initX, p[0] - s.anchorX, sx);
            QueueWindowRedraw(OutputWindow);
        } else if ((kind == 18 || kind == 19) && !(s.movesStart && s.movesEnd)) {
            // Dragging the start to the left lengthens the hairpin, hence the turned sign. A width
            // of 600 with the start taken 90 page units left gives 690, stored as 116 at 300 dots.
            // The length never falls below 1.
            const int32_t pixels = s.movesStart ? s.anchorX - p[0] : p[0] - s.anchorX;
            const double length = (ViewToPageLength(pixels) / sx + s.width) * DragUnitScale(50.8);
            WriteWordLE(d + 3, std::clamp(Trunc(length), 1, 0xFFFF));
        }
    }
    if (s.yStarted) {
        if (slurBothEnds) {
            const int32_t step = Trunc(ViewToPageLength(Trunc((p[1] - DragLastPointer[1]) / sy))) / 2;
            r[4] = EncodeSignedByte(std::clamp(SignedByteValue(r[4]) - step, -127, 127));
        } else {
            const int32_t Y = ClampTo(Trunc(ViewToPageY(Trunc(p[1] / sy))) - s.offsetY, 0, s.yLimit * 16384);
            // A slur moves only the gripped end, other items their whole box.
            if (!slur || s.movesStart)
                EditBox[AnchorY1] = Y;
            if (!slur || !s.movesStart)
                EditBox[AnchorY2] = Y + s.height;
        }
        if (placed) {
            WriteWordLE(d + 2, Trunc(EditBox[AnchorY1] * u127));
            moved = true;
        } else if (text && kind < 26) {
            WriteVerticalTextOffset(r, p[1] - s.anchorY, sy);
        }
        if (cls == 6 || text)
            QueueWindowRedraw(OutputWindow);
    }
    // Placed texts have their redraw area set here; for other items the view is scrolled to show
    // their staff.
    if (moved)
        MovePlacedTextBox(p);
    else
        ScrollStaffRowIntoView(CurrentItemStaff);
    // This comes before the store, because a carried text has already been stored on its new
    // staff.
    if (CarryTextToAnotherStaff(p, sy))
        return;
    StoreEditRecord(true, 0, 0, 1, 0);
    EditRecordLength = GetStreamItemLength(EditRecord);
    // For a placed text CurrentItemBox holds the area to redraw, which must not be overwritten.
    if (!moved)
        std::copy(std::begin(EditBox), std::end(EditBox), CurrentItemBox);
    DragLastPointer[0] = p[0];
    DragLastPointer[1] = p[1];
}

void ItemDragEnd()
{
    // The steps have already stored the item, so only the callback and the flags are left to
    // settle.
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
    // Near an edge of the visible area (the header band taken off its bottom) the view scrolls.
    int32_t stepX = 0, stepY = 0;
    if (IsRealWindowHandle(OutputWindow)) {
        WindowBox visible;
        Wimp_GetContentBox(OutputWindow, &visible, 0);
        visible.bottom -= GetScoreViewHeaderOffset();
        // The window's box has y positive downwards, so the pointer's is turned before comparing.
        const int32_t y = -p[1];
        stepY = visible.top + 4 > y ? -32 : visible.bottom - 4 < y ? 32 : 0;
        stepX = p[0] < visible.left + 4 ? -32 : p[0] > visible.right - 4 ? 32 : 0;
    }
    const bool edge = stepX != 0 || stepY != 0;
    // A resting pointer is ignored, except near an edge, where the view has to go on scrolling.
    if (Trunc(ViewToPageX(p[0])) == MarqueeEnd[0] && Trunc(ViewToPageY(p[1])) == MarqueeEnd[1] && !edge)
        return;
    if (edge) {
        // Without a scroll range there is nothing to scroll, and the division would be by zero.
        if (OutputScrollLimitY > 0)
            SetVerticalScrollFraction(float(std::max(0, OutputScrollY + stepY)) / float(OutputScrollLimitY));
        if (OutputScrollLimitX > 0)
            SetHorizontalScrollFraction(float(std::max(0, OutputScrollX + stepX)) / float(OutputScrollLimitX));
        QueueWindowRedraw(OutputWindow);
    }
    // The origin is read again after scrolling, so the new corner is the page point now under the
    // pointer.
    SyncViewOrigin();
    const int32_t oldEndY = MarqueeEnd[1];
    MarqueeEnd[0] = Trunc(ViewToPageX(p[0]));
    MarqueeEnd[1] = Trunc(ViewToPageY(p[1]));
    if (MarqueeEnd[0] != MarqueeStart[0] || MarqueeEnd[1] != MarqueeStart[1]) {
        // The band between the highest and the lowest of the corners, across the page.
        const int32_t ymax = std::max({MarqueeStart[1], oldEndY, MarqueeEnd[1]});
        // The old end is included so that a shrinking rectangle is wiped too: start 1000, old end
        // 1500 and new end 1300 redraw 936 to 1564.
        const int32_t ymin = std::min({MarqueeStart[1], oldEndY, MarqueeEnd[1]});
        QueuePageRectRedraw(OutputWindow, 0, -(ymax + 64), 8191, -(ymin - 64));
    }
    if (edge) {
        ScrollOutputVertically(stepY);
        ScrollOutputHorizontally(stepX);
        QueueWindowRedraw(OutputWindow);
    }
}

void MarqueeDragEnd()
{
    int32_t p[2];
    ReadPointer(p);
    SyncViewOrigin();
    int32_t x0 = MarqueeStart[0], y0 = MarqueeStart[1];
    int32_t x1 = Trunc(ViewToPageX(p[0])), y1 = Trunc(ViewToPageY(p[1]));
    // The corners are ordered first, as the drag may have gone left or up.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    SelectedItemCount = 0;
    for (int32_t i = 0; i < DrawnItemCount() && SelectedItemCount < SelectedItemCapacity; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        // Only items lying wholly inside are taken; one that crosses the rectangle's edge is left
        // out.
        if (e.left < 0 || e.left < x0 || e.right > x1 || e.top < y0 || e.bottom > y1)
            continue;
        const uint8_t* item = DrawnItemRecord(i);
        if (!item || (item[0] & 7) == 0 || (item[0] & 7) == 3 || ((item[0] & 7) == 7 && TextKind(item) == 16))
            continue;
        SelectedItemList[SelectedItemCount++] = int16_t(i);
    }
    // A single item becomes the edited item and the list is emptied; with none or several, no item
    // is under edit and the list stands.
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
    // The drag mutex is held on entry, so it is released just for the keypad's update and taken
    // again before returning.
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
    // Stored with y positive downwards, as ScrollDragStep turns its pointer too before comparing.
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
        // The difference is last minus present, so the page goes with the pointer: moving from 300
        // to 280 scrolls by 20.
        ScrollOutputHorizontally(DragLastPointer[0] - p[0]);
        QueueWindowRedraw(OutputWindow);
    }
    if (p[1] != DragLastPointer[1]) {
        ScrollOutputVertically(DragLastPointer[1] - p[1]);
        QueueWindowRedraw(OutputWindow);
    }
    // Each step counts from the one before, so the distance already scrolled is not applied twice.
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
    // The idle callback goes too, or it would keep calling ItemDragStep after the state was
    // cleared.
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
}

void CancelItemDrag()
{
    removeIdleCallback(0, OutputWindow, CurrentIdleKey, ItemDragIdle);
    ItemDragActive = 0;
    // ItemDragEnd clears this flag; here it is set, so the step saved at the drag's beginning
    // still counts as saved.
    UndoStepSaved = 1;
}
