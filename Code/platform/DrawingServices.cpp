// Defaults of the services the drawing layer borrows from upper subsystems.
#include "platform/DrawingServices.h"

// Read without a lock, so the services should be installed before other threads ask.
DrawingServices TheDrawingServices;

// The pointer is tested first, as in the functions below, so any one service may be missing while
// others are installed.
bool DrawingIsSuspended() { return TheDrawingServices.isDrawingSuspended && TheDrawingServices.isDrawingSuspended(); }

double DrawingCurrentZoom()
{
    return TheDrawingServices.getCurrentZoom ? TheDrawingServices.getCurrentZoom() : 1.0;
}

double DrawingOutputScale()
{
    return TheDrawingServices.getOutputScale ? TheDrawingServices.getOutputScale() : 1.0;
}

std::int32_t DrawingSymbolFontSize(int index)
{
    static const std::int32_t defaults[3] = {72, 48, 32};
    // The check comes before either table is chosen, so an installed table is also read only at
    // its three entries; other indexes answer size 0.
    if (index < 0 || index > 2)
        return 0;
    const std::int32_t* table = TheDrawingServices.symbolFontSizeTable;
    return table ? table[index] : defaults[index];
}

double DrawingScoreToViewX(double x)
{
    return TheDrawingServices.scoreToViewX ? TheDrawingServices.scoreToViewX(x) : x;
}

double DrawingScoreToViewY(double y)
{
    return TheDrawingServices.scoreToViewY ? TheDrawingServices.scoreToViewY(y) : y;
}

float DrawingInterfaceScale()
{
    return TheDrawingServices.getInterfaceScale ? TheDrawingServices.getInterfaceScale() : 1.0f;
}

bool DrawingZoomGestureActive()
{
    return TheDrawingServices.isZoomGestureActive && TheDrawingServices.isZoomGestureActive();
}
