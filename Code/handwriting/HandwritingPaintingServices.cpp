/*
 * Keeps the single shared table of painting hooks and answers with a default where the hook a
 * helper needs is empty.
 */
#include "handwriting/HandwritingPaintingServices.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "platform/Clocks.h"

namespace {

HandwritingPaintingServices PaintingHookTable;
constexpr int32_t kPenTool = 25;

} // namespace

HandwritingPaintingServices& PaintingServices()
{
    return PaintingHookTable;
}

void resetPaintingServices()
{
    // Overwrites the table in place, so references already obtained from PaintingServices() stay
    // valid and see the emptied entries.
    PaintingHookTable = HandwritingPaintingServices{};
}

int32_t paintingClock()
{
    // The clock hook belongs to the view's services, so resetPaintingServices() does not clear it.
    return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock();
}

int32_t currentCanvasTool()
{
    return PaintingHookTable.currentTool ? PaintingHookTable.currentTool() : kPenTool;
}

int32_t previousCanvasTool()
{
    // Same fallback as currentCanvasTool(), so with both hooks empty the two tools compare equal.
    return PaintingHookTable.previousTool ? PaintingHookTable.previousTool() : kPenTool;
}

bool isBandShown(int32_t kind)
{
    return PaintingHookTable.isBandVisible ? PaintingHookTable.isBandVisible(kind) : true;
}
