// The page drawing as the output window, the relayout and printing call it: the view origin, and
// for a printed page the print geometry and the print zoom, set up around DrawScorePage.
#pragma once

#include <cstdint>

class DrawContext;
struct IntRect;
struct PrintJob;

// mode: 0 on screen, 1 for a printed page.
void DrawCurrentScorePage(std::int32_t viewX, std::int32_t viewY, DrawContext* context, IntRect& rect, int mode,
                          PrintJob* job);
