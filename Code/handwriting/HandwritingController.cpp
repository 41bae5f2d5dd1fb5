/*
 * Picks the pointer shape by view: from the current tool while writing, from a hit on the selected
 * stroke when typeset.
 */
#include "handwriting/HandwritingController.h"

#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkSelection.h"
#include "platform/Cursors.h"

void UpdateHandwritingCursor()
{
    if (!(ViewServices().isTypesetView && ViewServices().isTypesetView())) {
        // With no tool hook, 25 is used, which gives the dot.
        const int32_t tool = PenInputHooks().currentTool ? PenInputHooks().currentTool() : 25;
        SetCursorShape(tool == 30 ? ProgramCursors.handwritingEraser : ProgramCursors.handwritingDot);
        return;
    }
    int32_t x = 0, y = 0;
    penRowPosition(&x, &y);
    // Without a hit, no shape is set here.
    if (hasSelectedStroke(false) && hitSelectedStroke(x, y, true))
        SetArrowCursor();
}
