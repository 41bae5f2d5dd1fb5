/*
 * Lists the faulty bars in a floating window and turns a press on a row into a jump to that bar.
 * Drawing and clicking share RhythmErrorList: each drawing with the view switched on runs the
 * check again, stores the entries and their count and lays out the rows. A click looks its row up
 * in what the last drawing left there and changes only the highlight, which a queued redraw then
 * shows.
 */
#include "desktop/RhythmErrorWindow.h"
#include "desktop/DocumentView.h"
#include "desktop/ScrollerPair.h"
#include "desktop/ViewPressCodes.h"
#include "desktop/WindowController.h"
#include "editor/DetailView.h"
#include "editor/RhythmErrorList.h"
#include "editor/Selection.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/FloatingWindows.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "render/RhythmCheck.h"
#include "render/WindowDrawing.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace {

// Links both ends of a click: the lambda in InstallRhythmErrorWindow gives this code to a single
// press, and RhythmErrorListClick accepts no other.
constexpr std::int32_t kRowClickCode = 256;

QString Message(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return QString::fromUtf16(buffer);
}

QColor FromTriple(const ColourTriple& c)
{
    // Keeps the high byte of each 16-bit channel, as QColor takes 0 to 255: 0x8000 becomes 128.
    return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
}

QString StaffName(std::int32_t staff)
{
    if (staff >= 0 && staff < PageStaffEntries) {
        const char16_t* name = OutputPageData.staffNames[staff];
        // A name that fills its whole field has no terminator, so the search stops at
        // StaffNameLength and the length is passed explicitly.
        const QString text = QString::fromUtf16(name, std::find(name, name + StaffNameLength, u'\0') - name);
        if (!text.isEmpty())
            return text;
    }
    // Reached for a staff number out of range as well as for an empty name: staff 3 then reads as
    // the INST_STAVE text followed by 3.
    return QStringLiteral("%1 %2").arg(Message("INST_STAVE")).arg(staff).left(128);
}

QString RowText(const RhythmFaultRecord& entry)
{
    // The record counts bars from 0 and the row shows them from 1, so bar 4 is listed as 5; the
    // page number is shown as stored.
    return Message("MGS_bbpage") + QString::number(entry.page) + Message("MGS_bbbar") +
           QString::number(entry.bar + 1) + Message("MGS_bbstaff") + StaffName(entry.staff);
}

} // namespace

void DrawRhythmErrorList(std::int32_t, std::int32_t, DrawContext* context, IntRect&)
{
    auto* painter = static_cast<QPainter*>(context ? DrawContext_Painter(context) : nullptr);
    // The device is tested too, because the size of the area to fill is read from it below.
    if (!painter || !painter->device() || IsDrawingSuspended())
        return;
    const int width = painter->device()->width();
    const int height = painter->device()->height();
    if (!FloatingSettings.viewRhythmErrors) {
        painter->fillRect(0, 0, width, height, Qt::black);
        return;
    }
    painter->fillRect(0, 0, width, height, FromTriple(WimpColourTable[7]));
    QFont font = painter->font();
    font.setPixelSize(11);
    painter->setFont(font);

    RhythmErrorListData& list = RhythmErrorList;
    std::int32_t bars = 0, count = 0;
    bool timeSigFound = false;
    const bool checked = FindRhythmErrorBars(false, &bars, &count, &timeSigFound, -1, list.entries, nullptr);
    // Stored before the layout, which is handed nothing but the window's height.
    list.count = count;
    const QColor faint(255, 32, 32);
    if (list.count == 0 || !checked) {
        LayOutRhythmErrorList(height);
        painter->setPen(QColor(0, 160, 0));
        painter->drawText(4, RhythmRowBaseline(0), Message("MGS_nobadbars"));
        return;
    }
    LayOutRhythmErrorList(height);
    for (std::int32_t i = 0; i < list.shown; ++i) {
        if (i == list.highlighted) {
            painter->fillRect(0, 2 + RhythmRowHeight * i, width, RhythmRowHeight, QColor(160, 0, 0));
            painter->setPen(Qt::black);
        } else {
            painter->setPen(faint);
        }
        painter->drawText(4, RhythmRowBaseline(i), RowText(list.entries[i]));
    }
    // Faults that do not fit are summed up on one line below the last row: with 30 found and 12
    // shown, %d becomes 18.
    if (list.shown < list.count) {
        painter->setPen(faint);
        TCHAR format[256] = {};
        getMessage("MGS_plusnmore", format, 256);
        const QString more = QString::fromUtf16(format).replace(QStringLiteral("%d"), QString::number(list.count - list.shown));
        painter->drawText(4, RhythmRowBaseline(list.shown), more);
    }
}

void RhythmErrorListClick(MouseClickBlock* click)
{
    if (!click || click->mouse.buttons != kRowClickCode)
        return;
    RhythmErrorListData& list = RhythmErrorList;
    // mouse.y grows more negative down the window while rows are measured downwards, so a press at
    // -30 asks for the row at 30.
    std::int32_t row = RhythmRowAt(-click->mouse.y);
    // The first limit keeps to rows that were drawn, the second to the bounds of the entries
    // array.
    if (row >= 0 && row < list.shown && row < RhythmFaultCapacity) {
        const RhythmFaultRecord& entry = list.entries[row];
        // The fault's page has to be current before the search, since FindDrawnItem is given a
        // staff and position but no page.
        if (entry.page != CurrentScorePage)
            ShowPage(entry.page, false, true, false);
        const std::int32_t item = FindDrawnItem(entry.staff, entry.position);
        // A negative index means no such item was found; the page is still shown and the row still
        // highlighted.
        if (item >= 0)
            ScrollToItem(item, true, nullptr);
    } else {
        // Reached by a press on the line counting further faults or on empty space.
        row = -1;
    }
    // Compared before the old value is overwritten. Pressing the highlighted row again repeats the
    // jump but queues no redraw.
    const bool changed = row != list.highlighted;
    list.highlighted = row;
    if (changed && IsRealWindowHandle(RhythmErrorWindow))
        QueueWindowRedraw(RhythmErrorWindow);
}

void InstallRhythmErrorWindow()
{
    SetWindowControllerFactory(DocumentWindowKind::RhythmError, [](DocumentWindowKind kind, QWidget* parent) {
        std::unique_ptr<WindowController> c = MakeGenericController(kind, parent);
        if (c->window())
            c->window()->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        DrawViewByWindowDrawing(c->view(), &RhythmErrorWindow);
        // Every single press of either button reaches the list with the row code, whatever the
        // modifier keys; a double press does nothing; Command (Control here) held starts no drag.
        if (DocumentView* view = c->view())
            new ViewPressCodes(view, [](bool isDouble, bool) { return isDouble ? -1 : kRowClickCode; }, true);
        return c;
    });
    // From here on the core reaches the list through these two hooks, one for drawing and one for
    // clicks.
    WindowDrawingHooks.drawRhythmErrorList = DrawRhythmErrorList;
    CoreWindowClients().RhythmErrorWindowClick = RhythmErrorListClick;
}
