/*
 * Paints the handwriting window: the squared paper, the ink of one part or of all but the current
 * one, staff lines, the typeset part strip, scroll arrows, playback line and scroll indicators,
 * and exports the view as a PDF. installHandwritingPainting puts the painters into the view's
 * hooks, and each of them sets its own alpha and colours as it goes. Layout, playback and
 * selection come through service tables whose entries may be empty, so they are tested before use.
 * drawInkArea holds the score lock while it walks the strokes, and resets the shared ink extents
 * and the chromeOverInk flag that its drawing then fills in. View coordinates grow downwards and
 * drawing coordinates upwards, so y is negated where a primitive is called.
 */
#include "handwriting/HandwritingPainting.h"
#include "handwriting/input/BarWidths.h"

#include "handwriting/HandwritingChrome.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingStrokeDrawing.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/PenTrack.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/PrintManager.h"
#include "platform/Tasks.h"
#include "render/HandwritingView.h"
#include "render/PrintScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Widens 8-bit channels to 16 bits. The factor 257 maps the ends exactly: 0 stays 0 and 255
// becomes 65535.
constexpr ColourTriple paintRgb(int r, int g, int b)
{
    return ColourTriple{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257), static_cast<uint16_t>(b * 257)};
}
constexpr ColourTriple kInkColour = paintRgb(48, 48, 192);
constexpr ColourTriple kPaperColour = paintRgb(253, 251, 243);
constexpr ColourTriple kGreyPaperColour = paintRgb(248, 248, 248);
constexpr ColourTriple kPaleBlue = paintRgb(236, 244, 252);
constexpr ColourTriple kBandTint = paintRgb(224, 224, 192);
constexpr ColourTriple kSelectionTint = paintRgb(0, 0, 128);
constexpr ColourTriple kDividerGrey = paintRgb(128, 128, 128);
constexpr int32_t kSelectionTintAlpha = 32;
// Length of the fade after a tool switch. A time of this length or more counts as finished, so it
// also stands in for "no switch known".
constexpr int32_t kBandFadeMs = 150;
constexpr int32_t kObjectTool = 26, kBandTool = 27;
constexpr int32_t kStripFrameEntry = 3, kCurrentGroupFrameEntry = 7, kPlaybackLineEntry = 56;

// Bounds and bar indices of the ink met by the latest drawInkArea that got past its early return.
// The boxes are in the part's row units, not in view pixels.
InkExtents Extents;

float paintScale()
{
    return DrawingInterfaceScale();
}

// Takes view coordinates with y downwards. Empty and negative sizes draw nothing, which
// fillSquares relies on for the pieces that fall away.
void fillViewRect(int32_t left, int32_t top, int32_t width, int32_t height, ColourTriple colour)
{
    if (width <= 0 || height <= 0)
        return;
    Wimp_SetDrawColour(colour);
    Draw_FilledRect(left, -top, width, -height);
}

void viewLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int cap)
{
    Draw_Line(x1, -y1, x2, -y2, width, cap, 0);
}

int32_t mode()
{
    return HandwritingAreaMode;
}

bool isTopMode()
{
    return mode() == 0;
}

bool isBottomMode()
{
    return mode() == 1;
}

bool paintingHasCurrentPart()
{
    return resolvePart(kCurrentPart) >= 0;
}

// The squares of the region [top, top + height) of the area to redraw: cream inside
// [creamTop, creamBottom), grey elsewhere.
void fillSquares(int32_t width, int32_t top, int32_t height, int32_t scrollX, int32_t scrollY, int32_t creamTop,
                 int32_t creamBottom)
{
    // The grid is anchored to the scroll position, so the squares move with the content instead of
    // standing still in the window.
    const BackgroundGrid grid = backgroundGrid(scrollX, scrollY, paintScale());
    for (int32_t y = grid.firstY; y < top + height; y += grid.side) {
        const int32_t y0 = std::max(y, top), y1 = std::min(y + grid.side, top + height);
        if (y1 <= y0)
            continue;
        // Clamping both cream edges into the square cuts it into grey, cream and grey pieces. A
        // square from 0 to 40 with cream from 10 to 30 gives heights 10, 20 and 10; with cream
        // from 0 to 0 the first two are empty and all of it is grey.
        const int32_t c0 = std::clamp(creamTop, y0, y1), c1 = std::clamp(creamBottom, y0, y1);
        for (int32_t x = grid.firstX; x < width; x += grid.side) {
            fillViewRect(x, y0, grid.side, c0 - y0, kGreyPaperColour);
            fillViewRect(x, c0, grid.side, c1 - c0, kPaperColour);
            fillViewRect(x, c1, grid.side, y1 - c1, kGreyPaperColour);
        }
    }
}

int32_t topAreaExtent()
{
    return inkAreaHeight() + canvasButtonBarHeight();
}

// False when the service is not installed, so painting works without a range selection.
bool inSelectedRange(int32_t part, int32_t index)
{
    return PaintingServices().isBarInSelectedRange && PaintingServices().isBarInSelectedRange(part, index);
}

bool barRangeSelected()
{
    return PaintingServices().isBarRangeSelected && PaintingServices().isBarRangeSelected();
}

// What the ink passes need for one part: its origin in view pixels and the factor from row units
// to view pixels. The current flag turns on the selection tint, the bands, the palette and the
// stroke in progress.
struct PartInk {
    int32_t part = -1;
    bool current = false;
    int32_t xOrigin = 0, yOrigin = 0;
    float scale = 1;
};

void widenExtents(const InkRect& box, int32_t barIndex)
{
    Extents.left = std::min(Extents.left, box.left);
    Extents.right = std::max(Extents.right, box.right);
    Extents.top = std::min(Extents.top, box.top);
    Extents.bottom = std::max(Extents.bottom, box.bottom);
    if (Extents.firstBar < 0)
        Extents.firstBar = barIndex;
    Extents.lastBar = barIndex;
}

// The tint shows while the band tool is chosen, and while it fades out after being left. It is
// drawn at half the fade's opacity, 127 at full strength, and the alpha is put back to 255 for the
// ink that follows.
void drawBands(const PartInk& ink, const BandFade& fade)
{
    const int32_t width = handwritingViewSize();
    const bool tinted = currentCanvasTool() == kBandTool || (previousCanvasTool() == kBandTool && fade.running);
    if (!tinted)
        return;
    SetDrawingAlpha(fade.opacity / 2);
    if (isBandShown(1))
        fillViewRect(0, paletteBandTop(0, ink.yOrigin, fade.slide), width, kUpperBandHeight, kBandTint);
    if (isBandShown(2))
        fillViewRect(0, paletteBandTop(1, ink.yOrigin, fade.slide), width, kLowerBandHeight, kBandTint);
    SetDrawingAlpha(255);
}

// One pass over the part's bars in view: unselected strokes first, selected ones in the second.
void drawInkPass(const PartInk& ink, bool selectedPass)
{
    // A part index without a track draws nothing.
    const CTrack* track = partAt(ink.part);
    if (!track)
        return;
    const int32_t viewWidth = handwritingViewSize();
    const int32_t row = staffRowOfPart(ink.part);
    const int32_t rowHeight = staffRowHeight(row);
    const uint8_t areaMode = HandwritingAreaMode;
    const int32_t tool = currentCanvasTool();
    int32_t barX = leftMarginInRowUnits();
    int32_t index = 0;
    // barX runs in row units and must grow by the width of the bar being left, so the width is
    // added before the pointer moves on. The step also runs after a continue, which keeps later
    // bars in place when earlier ones are scrolled out on the left.
    for (CInkBar* bar = track->firstBar; bar; barX += bar->width, bar = bar->next, ++index) {
        const int32_t left = ink.xOrigin + static_cast<int32_t>(barX * ink.scale);
        const int32_t right = ink.xOrigin + static_cast<int32_t>((barX + bar->width) * ink.scale);
        // Bars run left to right, so no later bar can be in view either.
        if (left >= viewWidth)
            break;
        if (right < 0)
            continue;
        const bool rangeSelected = inSelectedRange(ink.part, index);
        // The tint and the predefined symbol picture belong under the ink, so they are drawn in
        // the first pass only and just for the current part.
        if (!selectedPass && ink.current) {
            if (rangeSelected) {
                SetDrawingAlpha(kSelectionTintAlpha);
                fillViewRect(left, ink.yOrigin, right - left, static_cast<int32_t>(rowHeight * ink.scale),
                             kSelectionTint);
                SetDrawingAlpha(255);
            }
            drawPredefinedSymbolPicture(index, left, ink.yOrigin);
        }
        // Strokes are placed in row units and scaled when drawn, so the view origin is divided by
        // the scale first. An origin of -90 at scale 1.5 becomes -60.
        const int32_t ox = barX + static_cast<int32_t>(std::lround(ink.xOrigin / ink.scale));
        const int32_t oy = static_cast<int32_t>(std::lround(ink.yOrigin / ink.scale));
        // Strokes after the last committed one are undone ink kept for redo; a bar without a
        // committed stroke shows none.
        for (CInkStroke* s = bar->EndStroke ? bar->firstStroke : nullptr; s; s = s->next) {
            // In a bar of the selected range each stroke counts as selected, whatever its own flag
            // says, and so moves to the second pass.
            const bool selected = (s->flags & StrokeSelected) || rangeSelected;
            if (selected != selectedPass) {
                // The end test is needed on this path too. Skipping the last committed stroke
                // without it would carry the walk on into the undone ink.
                if (s == bar->EndStroke)
                    break;
                continue;
            }
            if (tool == kObjectTool && selected)
                highlightPaletteForStroke(s, false);
            InkRect box;
            getStrokeBounds(s, InkPoint{ox, oy}, &box, false, false);
            // The box is in row units, hence the scaling before it is compared with the view's
            // width. Strokes outside the view on either side do not widen the extents.
            if (box.left * ink.scale < viewWidth && box.right * ink.scale > 0) {
                widenExtents(box, index);
                StrokeLook look;
                look.selected = selected;
                look.colour = kInkColour;
                look.scaleX = look.scaleY = ink.scale;
                int visibility = 1;
                // Hiding and greying apply only in area modes 2 and 3. Selected strokes keep their
                // full look there.
                if (!selected && (areaMode == 2 || areaMode == 3))
                    visibility = strokeVisibilityInOverlay(s, areaMode);
                if (visibility == 2) {
                    look.colour = kDividerGrey;
                    look.widthFactor = 0.65f;
                }
                if (visibility != 0)
                    drawStroke(s, ox, oy, look);
                // In mode 1 ink that reaches into the lowest button's height of the area is noted,
                // so that the chrome code can tell that it lies over ink.
                if (areaMode == 1 && box.bottom * ink.scale > inkAreaHeight() - kButtonSize)
                    HandwritingChrome().chromeOverInk = true;
            }
            if (s == bar->EndStroke)
                break;
        }
    }
}

// Order gives the layering: bands at the bottom, then unselected ink, the symbol palette, selected
// ink, and the stroke being written on top. Selected strokes therefore stay visible over the
// palette.
void drawPartInk(const PartInk& ink)
{
    const int32_t tool = currentCanvasTool();
    BandFade fade;
    if (ink.current) {
        // Without a switch clock the time is set to the fade's full length, which bandFade answers
        // with its resting state.
        const int32_t since = PaintingServices().toolSwitchTime ? paintingClock() - PaintingServices().toolSwitchTime()
                                                                : kBandFadeMs;
        fade = bandFade(tool, previousCanvasTool(), since);
        drawBands(ink, fade);
        if (tool == kObjectTool)
            clearPaletteHighlights();
    }
    drawInkPass(ink, false);
    // The palette is still drawn while it fades out after the object tool was left, using the same
    // opacity and slide as the bands.
    if (ink.current && (tool == kObjectTool || (previousCanvasTool() == kObjectTool && fade.running))) {
        drawSymbolPalette(fade.opacity, fade.slide, ink.yOrigin, nullptr);
        HandwritingChrome().chromeOverInk = true;
    }
    drawInkPass(ink, true);
    // A track needs two points before there is a line to draw, and the pen's track is not drawn
    // while a range of bars is selected.
    if (ink.current && !barRangeSelected() && PenTrackCount > 1) {
        // The pen track in progress, in the current bar's row units.
        CInkStroke capture;
        initCaptureStroke(&capture);
        InkPoint bar{};
        barLeftX(&bar, ink.part, nullptr);
        StrokeLook look;
        look.colour = kInkColour;
        look.scaleX = look.scaleY = ink.scale;
        look.simplify = true;
        drawStroke(&capture, bar.x + static_cast<int32_t>(std::lround(ink.xOrigin / ink.scale)),
                   static_cast<int32_t>(std::lround(ink.yOrigin / ink.scale)), look);
        capture.points = nullptr;   // the pen track's own
    }
}

// The box is ordered top, left, bottom, right. Two strokes meet at the tip halfway down; a wide
// pale pass goes first so that the narrow grey one on top keeps a light edge. A disabled arrow is
// only a lighter grey, 240 instead of 192.
void drawChevron(const int32_t box[4], bool pointLeft, bool disabled)
{
    const float scale = paintScale();
    const int32_t top = box[0], left = box[1], bottom = box[2], right = box[3];
    const int32_t midY = (top + bottom) / 2;
    const int32_t baseX = pointLeft ? right : left, tipX = pointLeft ? left : right;
    const int32_t wide = std::max(1, static_cast<int32_t>(std::lround(6 * scale)));
    const int32_t narrow = std::max(1, static_cast<int32_t>(std::lround(3 * scale)));
    Wimp_SetDrawColour(kPaleBlue);
    viewLine(baseX, top, tipX, midY, wide, 3);
    viewLine(tipX, midY, baseX, bottom, wide, 3);
    const int grey = disabled ? 240 : 192;
    Wimp_SetDrawColour(paintRgb(grey, grey, grey));
    viewLine(baseX, top, tipX, midY, narrow, 0);
    viewLine(tipX, midY, baseX, bottom, narrow, 0);
    // At interface scales below 2 a small disc covers the joint of the two narrow lines. At scale
    // 1 the line is 3 wide and the disc's radius 2.
    if (scale < 2)
        Draw_Disc(tipX, -midY, narrow / 2 + 1, 1);
}

void drawScrollChevrons(int32_t y0)
{
    int32_t leftBox[4], rightBox[4];
    const HandwritingPaintingServices& p = PaintingServices();
    if (!p.scrollArrowBoxes || !p.scrollArrowBoxes(leftBox, rightBox)) {
        // Without the canvas layout: two arrows of 20 by 40 units at the ink area's edges.
        const int32_t w = handwritingViewSize();
        const int32_t l[4] = {y0, 8, y0 + 40, 28}, r[4] = {y0, w - 28, y0 + 40, w - 8};
        std::copy(l, l + 4, leftBox);
        std::copy(r, r + 4, rightBox);
    }
    // Moves both boxes from the top of the ink area to about its middle. An ink area 320 high
    // gives 160 - 10 = 150.
    const int32_t down = inkAreaHeight() / 2 - inkAreaHeight() / 32;
    for (int32_t* box : {leftBox, rightBox}) {
        box[0] += down;
        box[2] += down;
    }
    // The left arrow is greyed at the start of the content and the right one once the view reaches
    // its end. With no parts there is nothing to scroll to, and the right arrow is left out.
    const int32_t scroll = getScrollX();
    drawChevron(leftBox, true, scroll < 1);
    if (inkPartCount() > 0)
        drawChevron(rightBox, false, scroll >= getContentWidth() - handwritingViewSize());
}

// Only the left edge of the highlight box is drawn, as a line from its top to its bottom. The
// alpha is restored for whatever is painted next.
void drawPlaybackLine(const int32_t box[4])
{
    SetDrawingAlpha(160);
    Wimp_SetPaletteColour(kPlaybackLineEntry);
    viewLine(box[1], box[0], box[1], box[2], static_cast<int32_t>(2 * paintScale() + 0.5f), 3);
    SetDrawingAlpha(255);
}

// Scrolls when the highlight starts in the last sixth of the view or ends within the first. For a
// width of 600 that is a left edge beyond 500 or a right edge before 100; the new scroll position
// asks for the left edge at 100. Any running scroll is stopped first so that it does not compete
// with the jump.
void followPlayback(int32_t width)
{
    const HandwritingPaintingServices& p = PaintingServices();
    int32_t box[4];
    if (!p.isPlaybackRunning || !p.isPlaybackRunning() || !p.playbackHighlight || !p.playbackHighlight(box))
        return;
    if (box[1] > width - width / 6 || box[3] < width / 6) {
        stopScrolling();
        setScrollX(getScrollX() + box[1] - width / 6, false);
    }
}

} // namespace

// The caller gets the shared object itself, not a copy, so its values change with the next
// drawInkArea.
InkExtents& LastInkExtents()
{
    return Extents;
}

// Finds the first square's corner at or just outside the view's top left. The result lies between
// 1 - side and 0, so the tiling leaves no gap there. The double remainder keeps negative scrolls
// in range: with a side of 10, scroll 3 gives 16, 6, then -4, and scroll -3 gives 12, 2, then -8.
BackgroundGrid backgroundGrid(int32_t scrollX, int32_t scrollY, float interfaceScale)
{
    BackgroundGrid g;
    g.side = kBackgroundSquare * (interfaceScale >= 4 ? 2 : 1);
    auto first = [&](int32_t scroll) {
        int32_t v = 2 * g.side - 1 - ((scroll % g.side) + g.side) % g.side;
        while (v > 0)
            v -= g.side;
        return v;
    };
    g.firstX = first(scrollX);
    g.firstY = first(scrollY);
    return g;
}

// Only a switch between a tool with bands and one without fades; going from the band tool to the
// object tool returns the resting state at once. Halfway into the fade, at 75 ms, the opacity is
// 128 and the slide half the lower band's height.
BandFade bandFade(int32_t currentTool, int32_t previousTool, int32_t sinceSwitchMs)
{
    BandFade fade;
    if (sinceSwitchMs < 0 || sinceSwitchMs >= kBandFadeMs)
        return fade;
    const bool banded = currentTool == kBandTool || currentTool == kObjectTool;
    const bool wasBanded = previousTool == kBandTool || previousTool == kObjectTool;
    if (banded == wasBanded)
        return fade;
    const double t = static_cast<double>(sinceSwitchMs) / kBandFadeMs;
    const double f = banded ? t : 1 - t;
    fade.running = true;
    // The cap matters at the start of a fade-out, where f is 1 and the product would be 256.
    fade.opacity = std::min(255, static_cast<int32_t>(f * 256));
    fade.slide = kLowerBandHeight - static_cast<int32_t>(std::lround(kLowerBandHeight * f));
    return fade;
}

// Returns 0 for hidden, 1 for the normal look and 2 for thin and grey. Selected strokes and
// bar-count strokes stay normal, and so do modes other than 2 and 3. The kind 3 barline is the one
// case that is greyed instead of hidden.
int strokeVisibilityInOverlay(const CInkStroke* stroke, uint8_t areaMode)
{
    if (!stroke || stroke->flags & StrokeSelected)
        return 1;
    const bool interpreted = stroke->flags & StrokeTapSelectable;
    const int32_t code = interpreted && stroke->itemCount && stroke->items[0] ? interpItemPaletteCode(stroke->items[0]) : 0;
    // Mode 3 takes in interpreted strokes whose code is not a palette kind. Mode 2 takes in
    // strokes with a symbol, and of the interpreted ones only those that also have flag 0x4.
    bool ruled;
    if (areaMode == 3)
        ruled = interpreted && !isPaletteKindCode(code);
    else if (areaMode == 2)
        ruled = stroke->symbol || (interpreted && (stroke->flags & 0x4) && !isPaletteKindCode(code));
    else
        return 1;
    if (!ruled)
        return 1;
    if (isBarCountStroke(stroke))
        return 1;
    if (stroke->symbol && stroke->symbol->type == InkSymbolBarline && stroke->symbol->payload &&
        static_cast<const InkBarlinePayload*>(stroke->symbol->payload)->kind == 3)
        return 2;
    return 0;
}

// Entry 0 is the full paper tone and entry 255 black. The division comes before the widening, so
// each channel is an 8-bit level times 257: at entry 51, 237 becomes 189 and is stored as 48573.
void buildPaperShadeTable(ColourTriple table[256])
{
    for (int i = 0; i < 256; ++i) {
        auto shade = [i](int c) { return static_cast<uint16_t>(c * (255 - i) / 255 * 257); };
        table[i] = ColourTriple{shade(237), shade(229), shade(218)};
    }
}

void paintHandwritingBackground(int32_t width, int32_t height)
{
    if (DrawingIsSuspended())
        return;
    const bool typeset = ViewServices().isTypesetView && ViewServices().isTypesetView();
    if (typeset) {
        int32_t sx = 0, sy = 0;
        if (PaintingServices().typesetScroll)
            PaintingServices().typesetScroll(&sx, &sy);
        // An empty cream range makes the whole typeset background grey.
        fillSquares(width, 0, height, sx, sy, 0, 0);
        return;
    }
    // Mode 0 has cream from the top down to the end of the ink area and button bar; the modes
    // above 1 have it only behind the current part. Mode 1 keeps the empty range here, because
    // paintHandwritingInkLayer lays its cream.
    int32_t creamTop = 0, creamBottom = 0;
    if (isTopMode()) {
        creamBottom = topAreaExtent();
    } else if (!isBottomMode() && paintingHasCurrentPart()) {
        creamTop = handwritingAreaTop();
        creamBottom = creamTop + handwritingAreaHeight();
    }
    fillSquares(width, 0, height, getScrollX(), getScrollY(), creamTop, creamBottom);
}

void paintHandwritingStaffView(int32_t width, int32_t)
{
    // In mode 0 the ink area and button bar take the top of the view, so the strip starts below
    // them.
    const int32_t stripTop = isTopMode() ? topAreaExtent() : 0;
    const int32_t stripHeight = rowsViewHeight();
    followPlayback(width);
    drawTypesetPartStrip(stripTop, 0, stripTop + stripHeight, width);
    RestoreScreenZoom();
    // Mode 4 shows the ink of the other parts among the rows; the current part is left to the ink
    // layer.
    if (mode() == 4)
        drawInkArea(-getScrollX(), 0, false);
    int32_t box[4];
    if (PaintingServices().playbackHighlight && PaintingServices().playbackHighlight(box))
        drawPlaybackLine(box);
    const int32_t alpha = HandwritingChrome().chromeOverInk && isBottomMode() ? kDimmedChromeAlpha : kChromeAlpha;
    if (mode() >= 2) {
        SetDrawingAlpha(alpha);
        drawAdaptationProgress(canvasButtonBarHeight());
    }
    if (!isBottomMode()) {
        SetDrawingAlpha(alpha);
        drawProductTitle(width - kChromeMargin, stripTop + stripHeight - kChromeMargin);
    }
    SetDrawingAlpha(255);
    if (!isTopMode())
        drawNavigatorAndHeader();
    drawChromeWithFade();
    drawNeighbourPartLabels();
    drawHintBubbles(3, 0);
    if (PaintingServices().drawScrollIndicator)
        PaintingServices().drawScrollIndicator();
}

void paintHandwritingInkLayer(int32_t width, int32_t height)
{
    // In mode 0 the ink starts below the canvas button bar, so y0 is shifted by its height; the
    // other modes start at the area's top.
    const int32_t y0 = handwritingAreaTop() + (isTopMode() ? canvasButtonBarHeight() : 0);
    // The cream range covers the whole region being filled, so no grey pieces are left.
    if (isBottomMode())
        fillSquares(width, handwritingAreaTop(), height, getScrollX(), getScrollY(), handwritingAreaTop(),
                    handwritingAreaTop() + height);
    if (inkPartCount() > 0) {
        drawInkArea(-getScrollX(), y0, true);
        if (mode() <= 1)
            drawStaffRowLines(-getScrollX(), y0);
    }
    if (paintingHasCurrentPart() && isBandShown(6))
        drawScrollChevrons(y0);
    if (isTopMode()) {
        SetDrawingAlpha(kChromeAlpha);
        drawNavigatorAndHeader();
        SetDrawingAlpha(kChromeAlpha);
    }
    if (mode() <= 1) {
        SetDrawingAlpha(isTopMode() ? kChromeAlpha : 255);
        drawAdaptationProgress(y0);
        if (isBottomMode())
            drawProductTitle(width - kChromeMargin, y0 + inkAreaHeight() - kChromeMargin);
    }
    SetDrawingAlpha(255);
    drawButtonsAndMenus(y0);
    drawHintBubbles(0, y0);
    // Without a switch clock the time is -1, which never counts as animating.
    const int32_t since = PaintingServices().toolSwitchTime ? paintingClock() - PaintingServices().toolSwitchTime() : -1;
    // The end is included here although bandFade is already at rest at 150 ms, so a paint that
    // falls exactly on it still asks for one more.
    const bool animating = (since >= 0 && since <= kBandFadeMs) ||
                           (PaintingServices().canvasAnimationRunning && PaintingServices().canvasAnimationRunning());
    // Each paint asks for the next while something moves, so the animation carries itself along
    // and stops once neither condition holds.
    if (animating)
        requestHandwritingRedraw(false);
}

// With currentOnly set, only the current part is drawn, at yOrigin. Otherwise the current part is
// skipped and the others are placed by their row extents, with yOrigin unused; parts without an
// extent are left out.
void drawInkArea(int32_t xOrigin, int32_t yOrigin, bool currentOnly)
{
    const int32_t current = resolvePart(kCurrentPart);
    // Leaves before the reset below, so the extents and chromeOverInk keep their earlier values
    // when there is no current part.
    if (current < 0 && currentOnly)
        return;
    // Held until the function returns, since the passes follow the bar and stroke lists directly.
    MutexGuard guard(HandScoreLock);
    HandwritingChrome().chromeOverInk = false;
    Extents = InkExtents{};
    // The box starts inside out, with huge opposite values for top and bottom, so the first
    // stroke's bounds replace them.
    Extents.left = handwritingViewSize();
    Extents.right = 0;
    Extents.top = 1073741824;
    Extents.bottom = -1073741824;
    if (currentOnly) {
        drawPartInk(PartInk{current, true, xOrigin, yOrigin, staffRowScale(staffRowOfPart(current))});
        return;
    }
    for (int32_t part = 0; part < inkPartCount(); ++part) {
        int32_t top = 0, bottom = 0;
        if (part == current || !ViewServices().partRowExtent || !ViewServices().partRowExtent(part, false, &top, &bottom))
            continue;
        drawPartInk(PartInk{part, false, xOrigin, top, staffRowScale(staffRowOfPart(part))});
    }
}

void drawStaffRowLines(int32_t xOrigin, int32_t yOrigin)
{
    const int32_t part = resolvePart(kCurrentPart);
    const CTrack* track = partAt(part);
    if (inkPartCount() == 0 || !track || !track->firstBar)
        return;
    const int32_t row = staffRowOfPart(part);
    const float s = staffRowScale(row);
    const int32_t width = static_cast<int32_t>(3 * s + 0.5f);
    const int32_t margin = leftMarginInRowUnits();
    // The lines run on past the last bar to the end of the row's content, where the next bar is
    // written; the content width is in view units already.
    const int32_t right = xOrigin + rowContentWidth(row) - width;
    // The margin is in row units and is added before scaling, the origin after it. With margin 10,
    // scale 2 and origin -30, x 0 lands at -10.
    auto vx = [&](double x) { return xOrigin + static_cast<int32_t>(std::lround((x + margin) * s)); };
    auto vy = [&](double y) { return yOrigin + static_cast<int32_t>(std::lround(y * s)); };
    Wimp_SetDrawColour(ColourTriple{0, 0, 0});
    SetDrawingAlpha(255);
    const int32_t staves = staffCountOfRow(row);
    for (int32_t n = 0; n < staves; ++n) {
        const int32_t lines = staffLineCount(n, row);
        const int32_t top = staffTopY(n, row), bottom = staffBottomY(n, row);
        for (int32_t l = 0; l < lines; ++l) {
            // Spreads the lines evenly from the staff's top to its bottom: five lines between 100
            // and 140 fall on 100, 110, 120, 130 and 140. A single line sits at the top, which
            // also avoids dividing by zero.
            const double y = lines > 1 ? top + (bottom - top) * static_cast<double>(l) / (lines - 1) : top;
            viewLine(vx(0), vy(y), right, vy(y), width, 0);
        }
    }
    // Two or more staves are joined by a vertical line at their left, from the top of the first to
    // the bottom of the last.
    if (staves >= 2) {
        viewLine(vx(0), vy(staffTopY(0, row)), vx(0), vy(staffBottomY(staves - 1, row)), width, 0);
        drawPresetBarZero(xOrigin, -yOrigin, margin, s, s);
    }
}

void drawTypesetPartStrip(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    const HandwritingPaintingServices& p = PaintingServices();
    const int32_t parts = inkPartCount();
    if (parts == 0)
        return;
    // Starts inside out, so that if no row is in view drawnBottom stays at or above drawnTop and
    // the frame below is skipped.
    int32_t drawnTop = bottom, drawnBottom = top;
    int32_t currentTop = 0, currentBottom = 0;
    const int32_t current = resolvePart(kCurrentPart);
    for (int32_t part = 0; part < parts; ++part) {
        // Without the rows' layout no row has a place in the strip.
        int32_t rowTop = 0, rowBottom = 0;
        if (!ViewServices().partRowExtent || !ViewServices().partRowExtent(part, false, &rowTop, &rowBottom))
            continue;
        // The rows scroll under the strip's top as the ink's rows do.
        rowTop += top - getScrollY();
        rowBottom += top - getScrollY();
        // Rows partly in view are still drawn. With the strip's top at 200 and a scroll of 50, a
        // row from 30 to 90 moves to 180 to 240 and is kept.
        if (rowBottom < top || rowTop > bottom)
            continue;
        if (p.drawPartStrip)
            p.drawPartStrip(part, rowTop, left, rowBottom, right);
        drawnTop = std::min(drawnTop, rowTop);
        drawnBottom = std::max(drawnBottom, rowBottom);
        if (part == current) {
            currentTop = rowTop;
            currentBottom = rowBottom;
        }
    }
    if (parts > 1 && drawnBottom > drawnTop) {
        SetDrawingAlpha(255);
        Wimp_SetPaletteColour(kStripFrameEntry);
        Draw_RectOutline(left, -drawnTop, right - left - 1, -(drawnBottom - drawnTop), 1);
        // The current part's frame comes after the outer one and so lies on top. Its two values
        // stay 0 when its row is out of view, and then no frame is drawn.
        if (current >= 0 && currentBottom > currentTop) {
            Wimp_SetPaletteColour(kCurrentGroupFrameEntry);
            Draw_RectOutline(left, -currentTop, right - left - 1, -(currentBottom - currentTop), 1);
        }
    }
}

void paintTypesetView(int32_t width, int32_t height)
{
    const HandwritingPaintingServices& p = PaintingServices();
    if (p.isTypesetLayoutRunning && p.isTypesetLayoutRunning()) {
        // While the layout runs, a disc of radius 24 over one of 32 leaves a ring 8 wide in the
        // middle of the view.
        Wimp_SetPaletteColour(7);
        Draw_Disc(width / 2, -(height / 2), 32, 1);
        Wimp_SetPaletteColour(0);
        Draw_Disc(width / 2, -(height / 2), 24, 1);
    } else if (p.hasTypesetScore && p.hasTypesetScore() && p.drawPartStrip) {
        // The pages of the main score, drawn by the renderer the controller hands them to.
        p.drawPartStrip(-1, canvasButtonBarHeight(), 0, height, width);
    }
    RestoreScreenZoom();
    int32_t box[4];
    if (p.playbackHighlight && p.playbackHighlight(box))
        drawPlaybackLine(box);
    drawTypesetChrome();
    drawHintBubbles(4, 0);
    if (!(p.isPlaybackRunning && p.isPlaybackRunning()) && p.drawScrollIndicator)
        p.drawScrollIndicator();
}

// Here y is already in drawing coordinates, so positions are subtracted and not negated. start and
// end are fractions of the track, which keeps 8 units free at either end: with length 216, 0.25 to
// 0.5 covers 58 to 108 below y.
void drawVerticalScrollIndicator(int32_t x, int32_t y, int32_t length, double start, double end)
{
    Wimp_SetDrawColour(paintRgb(160, 160, 160));
    const int32_t a = y - static_cast<int32_t>(start * (length - 16) + 8);
    const int32_t b = y - static_cast<int32_t>(end * (length - 16) + 8);
    Draw_Line(x - 8, a, x - 8, b, 3, 3, 0);
}

void drawHorizontalScrollIndicator(int32_t x, int32_t y, int32_t length, double start, double end)
{
    Wimp_SetDrawColour(paintRgb(160, 160, 160));
    const int32_t a = x + static_cast<int32_t>(start * (length - 16) + 8);
    const int32_t b = x + static_cast<int32_t>(end * (length - 16) + 8);
    Draw_Line(a, y - 8, b, y - 8, 3, 3, 0);
}

bool startHandwritingPainting()
{
    return true;
}

void stopHandwritingPainting() {}

// The rectangle is ordered top, left, bottom, right and names the last row and column, hence the
// -1. A view without size is painted as one unit, so the rectangle never turns negative.
void paintWholeHandwritingView(DrawContext* context)
{
    const int32_t width = std::max(1, handwritingViewSize()), height = std::max(1, handwritingViewHeight());
    DrawHandwritingView(0, 0, context, IntRect{0, 0, height - 1, width - 1});
}

bool exportHandwritingPdf(const std::string& path)
{
    // Written beside the target and renamed over it once whole, so that a failed export leaves
    // an earlier PDF as it was. The folder is tried first: the printer reports an unwritable
    // file only at its end.
    const std::string temporary = path + ".tmp";
    std::FILE* probe = std::fopen(temporary.c_str(), "wb");
    if (!probe)
        return false;
    std::fclose(probe);
    PrintSession* session = PrintSession_Create();
    bool written = false;
    if (session) {
        PrintSession_SetOutputFile(session, temporary);
        if (PrintSession_BeginDocument(session)) {
            if (PrintSession_BeginPage(session)) {
                DrawContext* context = PrintSession_Context(session);
                PrintRectangle page, paper;
                PrintSession_PageRects(session, &page, &paper);
                const int32_t width = std::max(1, handwritingViewSize());
                const int32_t height = std::max(1, handwritingViewHeight());
                // One factor for both directions keeps the proportions, and the smaller ratio
                // makes the whole view fit on the single page. The lower limit of 1 on width and
                // height keeps the divisions valid.
                const double scale = std::min((page.right - page.left) / width, (page.bottom - page.top) / height);
                DC_SaveState(context);
                DC_ScaleCTM(context, scale, scale);
                paintWholeHandwritingView(context);
                DC_RestoreState(context);
                written = PrintSession_EndPage(session);
            }
            // The document is ended first in this condition because && would otherwise skip the
            // call after a failed page. Both steps must succeed for the file to count as written.
            written = PrintSession_EndDocument(session) && written;
        }
        PrintSession_Destroy(session);
    }
    // A failed rename ends like a failed print: the temporary file is removed and false returned.
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

void installHandwritingPainting()
{
    HandwritingViewHooks.isTypesetView = [] { return ViewServices().isTypesetView && ViewServices().isTypesetView(); };
    HandwritingViewHooks.prepareHandwritingPaint = paintHandwritingBackground;
    HandwritingViewHooks.paintTypesetView = paintTypesetView;
    HandwritingViewHooks.paintRows = paintHandwritingStaffView;
    // This hook carries the ink layer's painter, whatever its name suggests, so the ink disappears
    // if it is replaced by mere size bookkeeping.
    HandwritingViewHooks.updateViewExtent = paintHandwritingInkLayer;
    HandwritingViewHooks.rowGap = [] { return kUpperBandHeight; };
    installStrokeDrawing();
    installSymbolPalette();
}
