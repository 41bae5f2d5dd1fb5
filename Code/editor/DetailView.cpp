#include "editor/DetailView.h"

#include "editor/PageImage.h"
#include "editor/Selection.h"
#include "pages/OutputPointer.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/MouseClicks.h"
#include "platform/Sprite.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/OutputImageView.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScoreView.h"
#include "render/WindowDrawing.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <algorithm>
#include <cstring>

std::uint8_t DrawingSuspended = 0;

bool IsDrawingSuspended() { return DrawingSuspended != 0; }

namespace {

// The drawing layer's vertical unit: one pixel on this platform.
constexpr std::int32_t DrawUnitY = 1;

constexpr char WaitImageName[] = "waitimage!\xA3";

bool PageImageLoading()
{
    if (std::strncmp(OutputPageData.scanName, WaitImageName, sizeof OutputPageData.scanName) == 0) return true;
    const auto* area = static_cast<const SpriteArea*>(OutputPageData.imageBlocks[0]);
    return area && std::strncmp(area->sprite.name, WaitImageName, sizeof area->sprite.name) == 0;
}

// The page's staff table is kept by stream slot, as the drawn items name their staves.
const StaffEntry* PageStaff(std::int32_t slot)
{
    const std::int32_t count = std::max(OutputPageData.staffCount, OutputPageData.staffTableCount);
    if (slot < 0 || slot >= count || slot >= PageStaffEntries) return nullptr;
    const StaffEntry& e = OutputPageData.staves[slot];
    return e.bottom > e.top ? &e : nullptr;
}

const StaffEntry* FirstPageStaff()
{
    for (std::int32_t s = 0; s < PageStaffEntries; ++s)
        if (const StaffEntry* e = PageStaff(s)) return e;
    return nullptr;
}

} // namespace

bool DetailHighlightFor(std::int32_t item, DetailHighlightBox* box)
{
    const std::int32_t placement = PlacementOfDrawnItem(item);
    if (placement < 0 || placement >= OutputPageData.rectangleCount || placement >= PageRectangleCapacity) return false;
    const std::int32_t* r = OutputPageData.rectangles[placement];
    if (r[2] == r[3]) return false;   // an empty record
    DetailHighlightBox b{r[0] - 4, r[1] + 4, r[2] - 4, r[3] + 4};
    const std::uint8_t* record = DrawnItemRecord(item);
    if (record && (record[0] & 7) == 4) {
        std::int32_t s = r[3] - r[2];
        const DrawnItemEntry* entry = DrawnItemAt(item);
        if (const StaffEntry* staff = entry ? PageStaff(entry->staff) : nullptr; staff && staff->lineCount >= 2)
            s = (staff->bottom - staff->top) / (staff->lineCount - 1);
        const int value = (record[1] >> 2) & 15;
        if (value >= 7) {
            b.top -= s / 2;
            b.bottom += s / 2;
        } else if (record[4] & 0x20) {
            b.bottom += 2 * s;   // the stem goes down
        } else {
            b.top -= 2 * s;
        }
    }
    if (box) *box = b;
    return true;
}

void DrawDetailView(std::int32_t x, std::int32_t y)
{
    if (IsDrawingSuspended()) return;
    ScoreDrawingLayer& layer = ScoreDrawing();
    std::int32_t imageWidth = 0, imageHeight = 0;
    if (!CurrentPageHasScan || !PageImageSize(&OutputPageData, &imageWidth, &imageHeight) || PageImageLoading()) {
        layer.SetPaletteColour(DetailEmptyColour);
        layer.FilledRect(0, 0, 14000, -14000);
        return;
    }
    WindowStateBlock area;
    area.window = DetailWindow;
    Wimp_ReadWindowArea(DetailWindow, &area);
    const std::int32_t W = area.x1 - area.x0, H = area.y1 - area.y0;
    const std::int32_t u = DrawUnitY;

    const bool following = OutputHover.pointerInside;
    std::int32_t px = 0, py = 0;
    if (following) {
        MouseBlock pointer;
        Wimp_ReadPointer(&pointer);
        const double cx = OutputScrollX + pointer.x, cy = OutputScrollY - pointer.y;
        const double zoom = GetOutputZoom();
        // The page's scale to its scan (page units per image pixel, in percent) times the image
        // view's own percentages: the scale the output image strip shows the scan at.
        const double sx = OutputScoreSpacing.horizontal * OutputViewState.imageScaleX / 100;
        const double sy = OutputScoreSpacing.vertical * OutputViewState.imageScaleY / 100;
        px = zoom * sx != 0 ? static_cast<std::int32_t>(cx * 100 / (zoom * sx)) : 0;
        py = zoom * sy != 0 ? static_cast<std::int32_t>(cy * 100 / (zoom * sy)) : 0;
    } else {
        px = imageWidth / 2 * u;
        // The page data's staves were moved by the page offset when it was loaded, while the
        // window's middle shows the scan's row py + vOffset: the first staff's own row on the scan
        // is its middle less the offset, and the window is centred there.
        if (const StaffEntry* first = FirstPageStaff())
            py = ((first->top + first->bottom) / 2 - 2 * OutputPageData.pageOffsetY) * u;
        else
            py = imageHeight / 2 * u;
    }
    const std::int32_t hOffset = OutputPageData.pageOffsetX, vOffset = OutputPageData.pageOffsetY;
    const std::int32_t ox = x + W / 2 - px - hOffset;
    const std::int32_t oy = y - imageHeight * u + py - H / 2 + vOffset;

    // At 1:1 into the window's content box; the found staves' markers come with the image.
    std::int32_t origin[2] = {ox, oy};
    const std::int32_t scale[4] = {1, 1, 1, 1};
    std::int32_t clip[4] = {0, 0, H, W};
    RenderPageImage(&OutputPageData, origin, scale, CurrentDrawContext, clip, false, false, 1);

    if (!following) return;
    DetailHighlightBox box;
    if (PickedItemIndex >= 0) {
        if (DetailHighlightFor(PickedItemIndex, &box)) {
            SetDrawingAlpha(128);
            layer.SetPaletteColour(DetailHighlightColour);
            layer.FilledRect(ox + box.left + hOffset, oy + imageHeight - (box.top + vOffset), box.right - box.left,
                             -(box.bottom - box.top));
            SetDrawingAlpha(255);
        }
        return;
    }
    const std::int32_t cx = W / 2, cy = -H / 2;
    layer.SetPaletteColour(DetailCrossColour);
    layer.FilledRect(cx - 6 * u, cy + u, 13 * u, -3 * u);
    layer.FilledRect(cx - u, cy + 6 * u, 3 * u, -13 * u);
}

void InstallDetailView() { WindowDrawingHooks.drawDetailView = DrawDetailView; }
