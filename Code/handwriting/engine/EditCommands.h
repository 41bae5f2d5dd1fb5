// The handwriting window's three edit commands (Undo, Redo, Escape) routed to its undo history and
// pen handling: the window's key command and, through it, the Edit menu arrive here.
#pragma once

#include <cstdint>

// What the window's undo history and pen handling offer; an empty hook does nothing (and answers
// no).
struct HandwritingEditServices {
    int32_t (*stepUndoHistory)(int32_t undo) = nullptr;  // one step back (non-zero) or forward (0)
    void (*cancelPenGesture)() = nullptr;
    bool (*penGestureActive)() = nullptr;                // a pen press began an ink capture or a drag
    bool (*canUndo)() = nullptr;
    bool (*canRedo)() = nullptr;
};
extern HandwritingEditServices HandwritingEditHooks;

inline constexpr int32_t kHandwritingUndoKey = 26, kHandwritingRedoKey = 25, kHandwritingEscapeKey = 27;

// True only when the code cancelled a pen gesture.
bool handwritingEditCommand(int32_t code);
// Makes it the window's key command.
void InstallHandwritingEditCommands();
