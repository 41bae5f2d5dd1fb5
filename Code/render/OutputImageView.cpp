/*
 * Draws the page image strip in one pass: background, image, selection marks, then a message.
 * Every client in the hooks record may be null; the drawing then falls back on the output view
 * state and the picked item, or leaves that part out. The selection is found before the image is
 * placed, because its top decides which image row stands at the strip's middle, and the marks are
 * computed from the same scale and reference point so that they land on the image.
 */
#include "OutputImageView.h"

#include "ScoreCoordinates.h"
#include "ScoreDrawingLayer.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreView.h"
#include "ScoreZoom.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "score/OutputWindowState.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <cmath>

OutputImageViewClients OutputImageViewHooks;
ColourTriple StaveMarkerColours[2] = {makeRgbColour(64, 128, 255), makeRgbColour(255, 64, 64)};

std::int32_t PlacementOfDrawnItem(std::int32_t item)
{
    return DrawnItemPlacement(item);
}

namespace {
// Fills out only when it returns true. An installed client decides alone, and a false from it does
// not lead on to the picked item.
bool selectionOf(OutputImageSelection* out)
{
    if (OutputImageViewHooks.selection) return OutputImageViewHooks.selection(out);
    const std::int32_t placement = PlacementOfDrawnItem(PickedItemIndex);
    // The count is tested as well as the capacity, so a count larger than the table cannot lead to
    // a read past its end.
    if (placement < 0 || placement >= OutputPageData.rectangleCount || placement >= PageRectangleCapacity)
        return false;
    // A table row runs left, right, top, bottom, not left, top, right, bottom. The kind 0 given
    // here selects the box mark rather than the bar.
    const std::int32_t* r = OutputPageData.rectangles[placement];
    *out = OutputImageSelection{r[0], r[1], r[2], r[3], 0};
    return true;
}

// True only when the score has pages and the installed service gives a negative index; with no
// pages or no service nothing counts as missing.
bool currentPageMissing()
{
    return ScorePageCount > 0 && InstalledScoreServices.currentPageListIndex &&
           InstalledScoreServices.currentPageListIndex() < 0;
}

// Text with a one-pixel outline: the outline colour at the eight neighbours, then the text.
void outlinedText(int x, int y, const TCHAR* text, ColourTriple colour, ColourTriple outline)
{
    static const int around[8][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    // The outline goes down first, since painted afterwards it would cover the text.
    Font_SetColour(outline);
    for (const auto& d : around) ScoreDrawing().PaintString(x + d[0], y + d[1], text);
    Font_SetColour(colour);
    ScoreDrawing().PaintString(x, y, text);
}
}

bool IsPlaceholderImageName(const TCHAR* name)
{
    if (!name) return false;
    for (int i = 0;; ++i) {
        // The mismatch test comes before the end test, so a shorter name fails at its own
        // terminator and neither string is read beyond its end: "waitimage" stops at index 9,
        // where the placeholder has "!".
        if (name[i] != PlaceholderImageName[i]) return false;
        if (name[i] == 0) return true;
    }
}

void DrawOutputImageView(std::int32_t x, std::int32_t y, const IntRect&)
{
    ScoreDrawingLayer& layer = ScoreDrawing();
    // Both ways out of the function put this context back, and a new early return must do the
    // same.
    DrawContext* const savedContext = CurrentDrawContext;
    layer.SetPaletteColour(27);
    layer.FilledRect(0, 0, 14000, -14000);
    const std::int32_t header = GetScoreViewHeaderOffset();
    const std::int32_t pageWidth = static_cast<std::int32_t>(OutputViewState.pageWidthView);
    OutputPageImage image;
    // A missing client, a false result and kind None all count as no sprite, and the image's sizes
    // are used only when this is true.
    const bool haveSprite = OutputImageViewHooks.pageImage && OutputImageViewHooks.pageImage(&image) &&
                            image.kind != OutputPageImage::None;
    const bool placeholder = haveSprite && image.kind == OutputPageImage::Placeholder;
    const bool imageShown = OutputImageViewHooks.imageShown ? OutputImageViewHooks.imageShown() : OutputViewState.showImage;
    // Nothing in the program unlinks its strip from the selection: where the page's image is
    // shown, the selection is marked on it.
    const bool followsSelection = OutputImageViewHooks.imageShown ? imageShown : OutputViewState.imageLink;
    // With the image hidden the strip is blanked and nothing below runs, so neither selection
    // marks nor the prompts appear. The missing page message takes precedence over plain blanking.
    if (!imageShown) {
        layer.FilledRect(-2, y, pageWidth + 3, -(header + 10));
        if (currentPageMissing()) {
            TCHAR text[257] = {};
            getMessage("ER_noimage", text, 256);
            DrawScoreText(text, 7, DefaultTextPreset, nullptr, false, false, 15, -32, false, -1);
        } else if (!haveSprite || placeholder) {
            layer.FilledRect(0, 0, 14000, -14000);
        }
        CurrentDrawContext = savedContext;
        return;
    }

    OutputImageSelection selected;
    const bool anySelected = selectionOf(&selected);
    const double z = GetOutputZoom();
    const double px = OutputViewState.imageScaleX / 100, py = OutputViewState.imageScaleY / 100;
    // Only the horizontal position follows the scroll offset; y is used as passed in.
    const std::int32_t vx = x - OutputScrollX, vy = y;
    double fx = 0, fy = 0;
    std::int32_t originX = 0, originY = 0;
    if (haveSprite) {
        const double gx = OutputScoreSpacing.horizontal, gy = OutputScoreSpacing.vertical;
        if (!placeholder) {
            // With z 1, a horizontal spacing of 50 and an image scale of 100, px is 1 and fx is
            // 0.5 view pixels per image pixel.
            fx = z * gx * px / 100;
            fy = z * gy * py / 100;
            double r = anySelected ? selected.top : 0;
            // With nothing selected, the vertical middle of the first drawn item serves as the
            // reference row, or row 0 if there are no items.
            if (!anySelected && ScreenItemCount > 0) r = (ScreenItemTable[0].y1 + ScreenItemTable[0].y2) / 2.0;
            originX = static_cast<std::int32_t>(vx - 2 * py - fx * OutputPageData.pageOffsetX);
            // The origin is the bottom-left corner, so rows are counted up from the image's foot.
            // With vy 0, header 200, fy 0.5, height 1000, r 300 and no page offset it is -100 -
            // 350 = -450; the image's top is then at 50 and row 300 at -100, half the header down.
            originY = static_cast<std::int32_t>(vy - header / 2.0 - fy * (image.height - r - OutputPageData.pageOffsetY));
            if (OutputImageViewHooks.renderPageImage)
                OutputImageViewHooks.renderPageImage(originX, originY, fx * image.plotX, fy * image.plotY, !anySelected);
        } else {
            // The placeholder at its own size times the zoom, centred over the page.
            fx = z * px;
            fy = z * py;
            // A page 600 wide and an image 100 wide at fx 2 leave 400 spare, so the image starts
            // 200 in from vx.
            originX = static_cast<std::int32_t>(vx + (pageWidth - fx * image.width) / 2);
            originY = static_cast<std::int32_t>(vy - (header - 110) / 2.0 - fy * (image.height - 3 * py));
            if (OutputImageViewHooks.renderPageImage)
                OutputImageViewHooks.renderPageImage(originX, originY, fx * image.plotX, fy * image.plotY, !anySelected);
        }
        DrawImageViewFrame(vx, y, pageWidth, header);
    }

    if (followsSelection && anySelected && haveSprite && !placeholder) {
        // The image is placed so that the selection's top stands half the header below the view's
        // top; the marks follow the image's own scale from there.
        const double top = vy - header / 2.0;
        const double left = vx - 2 * py + fx * selected.left;
        // A box of 4 view pixels or less in height gets no mark at all, as the other branch takes
        // negative kinds only: 10 image rows at fy 0.3 make 3 and are skipped, at 0.5 they make 5
        // and are drawn.
        if (selected.kind >= 0 && (selected.bottom - selected.top) * fy > 4) {
            SetDrawingAlpha(128);
            Wimp_SetDrawColour(StaveMarkerColours[0]);
            layer.FilledRect(static_cast<int>(left), static_cast<int>(top),
                             static_cast<int>(fx * (selected.right - selected.left)),
                             -static_cast<int>(fy * (selected.bottom - selected.top)));
            // Full opacity must be back before the text below is painted, or it would come out
            // half transparent.
            SetDrawingAlpha(255);
        } else if (selected.kind < 0) {
            Wimp_SetDrawColour(StaveMarkerColours[1]);
            layer.FilledRect(static_cast<int>(left), vy, 3, -header);
            layer.FilledRect(static_cast<int>(left), static_cast<int>(top), 12, -3);
        }
    }

    if (!anySelected || placeholder) {
        TCHAR text[257] = {};
        // The waiting message wins when the placeholder is up and nothing is selected either.
        getMessage(placeholder ? "MGS_pleasewait" : "MGS_dbclfl", text, 256);
        Font_SetFont(u"Helvetica", 0, 12);
        outlinedText(16, 20, text, WimpColourTable[7], makeRgbColour(246, 242, 237));
    }
    CurrentDrawContext = savedContext;
}

void ResetOutputImageView()
{
    OutputImageViewHooks = OutputImageViewClients{};
    // These repeat the initial values at the definition, and the two places must be changed
    // together.
    StaveMarkerColours[0] = makeRgbColour(64, 128, 255);
    StaveMarkerColours[1] = makeRgbColour(255, 64, 64);
}
