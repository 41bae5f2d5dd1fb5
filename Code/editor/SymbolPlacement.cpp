#include "SymbolPlacement.h"

#include "Clipboard.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "export/ScoreStreamItems.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A page without a resolution or a scale is taken as 300 dpi at 100 percent.
int32_t PageResolution() { return OutputPageData.resolution > 0 ? OutputPageData.resolution : 300; }
double PageScale() { return OutputPageUnitsPerPixel(); }

int32_t Trunc(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

// The length a spanning item of voice v at the current chord covers: the next chord of the voice,
// or with a list selection every chord of the voice up to the first at or after the last selected.
int32_t SpanLength(int32_t voice)
{
    const DrawnItemEntry* at = DrawnItemAt(EditItemIndex);
    if (!at)
        return 0;
    const bool list = SelectedItemCount > 0;
    const int32_t last = list ? LastSelectedItem() : -1;
    int32_t sum = 0;
    for (int32_t i = EditItemIndex + 1; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        const uint8_t* r = DrawnItemRecord(i);
        if (!e || !r || e->staff != at->staff || (r[0] & 7) != 4 || ((r[4] >> 3) & 3) != voice)
            continue;
        int32_t v;
        const int32_t d = DurationOf(r, &v);
        if (!list)
            return d;
        sum += d;
        if (i >= last)
            break;
    }
    return sum;
}

} // namespace

void AttachSymbolToNote(uint8_t* record, const uint8_t* target)
{
    if (EditItemIndex < 0 || !record || !target)
        return;
    const bool spanning = (record[0] & 7) == 6;
    const EditAnchors n = CurrentAnchors();
    uint8_t kept[5];
    std::memcpy(kept, record, sizeof kept);
    if (spanning) {
        if ((target[0] & 7) != 4)
            return;
        const int32_t v = (target[4] >> 3) & 3;
        const int32_t length = SpanLength(v);
        record[1] = uint8_t(length & 0xFF);
        record[2] = uint8_t(((length >> 8) & 0x3F) | (v << 6));
        const int32_t d = PageResolution();
        const int32_t y = record[0] == 0xD6 ? n.y2 + d / 5 : n.y1 - d / 15;
        InsertAtCurrent(record, {n.x1, n.x2 + d / 15, y, y}, true);
    } else {
        InsertAtCurrent(record, n, false);
    }
    AddToSelectionAfterInsert();
    if (spanning) {
        ++EditItemIndex;
        std::memcpy(record, kept, sizeof kept);
    } else {
        OpenDialogUnlessPasting(AttachDialog::TextEdit);
    }
}

void PlaceFreeText(uint8_t* record, double x, double y)
{
    if (EditItemIndex >= 0 || !record)
        return;
    CurrentStaffRow = CurrentItemStaff = -2;
    QueueWindowRedraw(OutputWindow);
    const double unit = std::max(ScoreUnit(), 1e-9);
    // Stored page places are 1/127 inch of the page, as the page drawing reads them.
    const double toStored = 127.0 / PageResolution() / PageScale();
    const int h = TextHeaderOffset();
    WriteWordLE(record + h, uint16_t(Trunc(x * toStored) & 0xFFFF));
    WriteWordLE(record + h + 2, uint16_t(Trunc(y * toStored) & 0xFFFF));
    if (DrawnItemCount() >= DrawnItemLimit)
        return;
    const int32_t left = Trunc(x), top = Trunc(y), right = Trunc(x + 500 * unit), bottom = top + 32;
    // The drawn entry stands where the click was, in page units; the text's placement is kept in
    // the scan's pixels, which the drawing scales back to the click.
    const double scale = PageScale();
    const int32_t box[4] = {Trunc(left / scale), Trunc(right / scale), Trunc(top / scale), Trunc(bottom / scale)};
    const DrawnItemEntry entry{int16_t(left), int16_t(right), int16_t(top), int16_t(bottom), 0, PageTextEndOffset(), -1};
    // The text's entry stands where the page drawing lists the text: in front of the entry of the
    // page stream's closing item when that item is drawn, else at the table's end. Put behind that
    // entry, the next redraw moved the text in front of it, and the dialog's edit then replaced the
    // stream's closing item instead of the text.
    const int32_t before = DrawnItemCount();
    const int32_t closing = FindDrawnItem(0, PageTextEndOffset());
    const int32_t index = closing >= 0 ? closing : before;
    // The insertion point stands on the page stream's closing item, which has no placement.
    if (!OpenDrawnItemEntry(index, entry, DrawnItemHasPlacement(entry) ? box : nullptr, 0.0f))
        return;
    EditItemIndex = index;
    EditInsertBefore = true;
    std::memcpy(EditBox, box, sizeof EditBox);
    CurrentItemBox[0] = left / 2 + 1024;
    CurrentItemBox[1] = right / 2;
    CurrentItemBox[2] = top / 2 + 132;
    CurrentItemBox[3] = bottom / 2 + 132;
    CurrentStaffRow = CurrentItemStaff = -2;
    EditRecord = record;
    EditRecordLength = 0;
    StoreEditRecord(false, 0, 1, 1, 0);
    EditRecordLength = GetStreamItemLength(EditRecord);
    // The store opened the text's own entry in front of the one made for the insertion point;
    // that one, moved on to the item behind the text, would stand for it twice.
    if (DrawnItemCount() == before + 2) {
        CloseDrawnItemEntry(index + 1);
    } else if (DrawnItemCount() == before + 1) {
        // Nothing was stored: the insertion point goes again.
        CloseDrawnItemEntry(index);
        EditItemIndex = -1;
        return;
    }
    if (SelectedItemCount > 0) {
        for (int i = 0; i < SelectedItemCount; ++i)
            if (SelectedItemList[i] >= 0)
                ++SelectedItemList[i];
        if (SelectedItemCount < SelectedItemCapacity)
            SelectedItemList[SelectedItemCount++] = 0;
    }
    OpenDialogUnlessPasting(AttachDialog::TextEdit);
}
