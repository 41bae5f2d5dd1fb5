/*
 * Turns key codes into calls on the hook table: undo and redo step the history, escape cancels a
 * pen gesture under way.
 */
#include "engine/EditCommands.h"

#include "pages/ScannedKeys.h"

HandwritingEditServices HandwritingEditHooks;

bool handwritingEditCommand(int32_t code)
{
    const HandwritingEditServices& h = HandwritingEditHooks;
    switch (code)
    {
    case kHandwritingUndoKey:
        if (h.stepUndoHistory) h.stepUndoHistory(1);
        // False even after a step was made; only a cancelled gesture answers true.
        return false;
    case kHandwritingRedoKey:
        if (h.stepUndoHistory) h.stepUndoHistory(0);
        return false;
    case kHandwritingEscapeKey:
        if (!h.penGestureActive || !h.penGestureActive()) return false;
        if (h.cancelPenGesture) h.cancelPenGesture();
        return true;
    default:
        return false;
    }
}

void InstallHandwritingEditCommands() { HandwritingGlueHooks.keyCommand = handwritingEditCommand; }
