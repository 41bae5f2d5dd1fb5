// Key commands of the scanned-page window (the codes the output window and the Edit menu share),
// and the glue with which the platform's pointer and key dispatch reaches the handwriting window.
#pragma once

#include <cstdint>

struct MouseClickBlock;

bool ScannedWindowKeyCommand(int32_t code);
void DeleteSelectedStave();

// What the handwriting window offers the glue; a hook left empty does nothing.
struct HandwritingGlueServices {
    bool (*buttonStripClick)(int32_t x, int32_t y) = nullptr;
    void (*visibleArea)(int32_t* left, int32_t* top) = nullptr;
    void (*penPress)(int32_t x, int32_t y, int32_t flag) = nullptr;
    void (*penDrag)(int32_t x, int32_t y) = nullptr;
    int32_t (*stripScroll)() = nullptr;
    bool (*keyCommand)(int32_t code) = nullptr;       // the handwriting layer's key command
    void (*updateCursor)() = nullptr;
    void (*touchEnd)(int32_t flag) = nullptr;
};
extern HandwritingGlueServices HandwritingGlueHooks;

void HandwritingWindowClick(MouseClickBlock* block);
bool HandwritingWindowKeyCommand(int32_t code);
void StartHandwritingCursorTracking();
void StopHandwritingCursorTracking();
bool TrackHandwritingCursor();
