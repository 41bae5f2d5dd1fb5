// What the program tests do to the output view of a laid-out page: click a drawn note's head where
// the view shows it, and read back where the streams' staff records place the staves.
#pragma once

#include "desktop/OutputWindowController.h"
#include "editor/Selection.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffWalk.h"
#include "score/OutputWindowState.h"

#include <QApplication>
#include <QMouseEvent>

#include <vector>

// The first drawn note of the page; -1 when it has none.
inline int32_t FirstDrawnNote()
{
    for (int32_t i = 0; i < DrawnItemCount(); ++i)
        if (const uint8_t* r = DrawnItemRecord(i); r && (r[0] & 7) == 4)
            return i;
    return -1;
}

// A left click on the head of the drawn note `note`, where the view shows it.
inline void ClickNoteHead(int32_t note)
{
    const DrawnItemEntry e = *DrawnItemAt(note);
    const uint8_t* r = DrawnItemRecord(note);
    const double headY = StaffRowReferenceY(e.row) - ((r[5] & 31) - 16) * (GetStaffHalfSpace(e.staff) / 2);
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const QPointF at(((e.left + e.right) / 2.0 + ViewOriginX) * z, (headY - ViewOriginY) * z + GetScoreViewHeaderOffset() - 1);
    QWidget* view = OutputWindowController::current()->outputView();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
}

// The staff records' x and y on the page, as the streams hold them now.
inline std::vector<int> StaffRecordPositions()
{
    std::vector<int> positions;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && (r[0] & 7) == 7 && (r[0] >> 3) == 16) positions.insert(positions.end(), {r[3] | r[4] << 8, r[5] | r[6] << 8});
    }
    return positions;
}
