/*
 * Adapts a rectangle record and a numeric mode to DrawScorePage, dropping screen requests during a
 * print pass.
 */
#include "PageDrawer.h"

#include "PageDrawing.h"
#include "ScorePrimitives.h"
#include "platform/DrawPrimitives.h"

void DrawCurrentScorePage(std::int32_t viewX, std::int32_t viewY, DrawContext* context, IntRect& rect, int mode,
                          PrintJob* job)
{
    const bool forPrint = mode == 1;
    if (IsPrintPass() && !forPrint) return;
    // Order matters: left, top, right, bottom; a width or height of 1 or less sets no clip.
    const std::int32_t update[4] = {rect.left, rect.top, rect.right, rect.bottom};
    DrawScorePage(viewX, viewY, context, update, forPrint, job);
}
