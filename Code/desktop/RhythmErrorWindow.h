// The rhythm-errors window: the list of bars whose notes and rests do not fill their time
// signature, one row per bar, drawn into the floating window; a press on a row shows that bar.
#pragma once

#include <cstdint>

class DrawContext;
struct IntRect;
struct MouseClickBlock;

// Runs the rhythm check over the score and draws the list; the window paints black only while
// "View rhythm errors" is off.
void DrawRhythmErrorList(std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect);
// Highlights the row under a press (code 256) and shows its bar; elsewhere clears the highlight.
void RhythmErrorListClick(MouseClickBlock* click);

// Binds the window's view, drawing and clicks.
void InstallRhythmErrorWindow();
