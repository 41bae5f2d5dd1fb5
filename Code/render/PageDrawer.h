// The page drawing as the relayout and printing call it, with the update rectangle as a record
// (DrawScorePage itself sets the view origin and, for a printed page, the print geometry and zoom).
#pragma once

#include <cstdint>

class DrawContext;
struct IntRect;
struct PrintJob;

// mode: 0 on screen, 1 for a printed page.
void DrawCurrentScorePage(std::int32_t viewX, std::int32_t viewY, DrawContext* context, IntRect& rect, int mode,
                          PrintJob* job);
