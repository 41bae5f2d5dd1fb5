/*
 * Draws ink strokes by turning stroke units into view units and passing the result to the drawing
 * layer. drawStroke sends text symbols to drawTextSymbol; other strokes are culled by horizontal
 * extent, optionally simplified in a copy, coloured and walked one sub-path at a time in drawInk,
 * after which move arrows and item boxes may follow. fillStrokePolygon fills the same points and
 * falls back on drawStroke for very short strokes. Colour and alpha are shared drawing state, so
 * they are set before the shapes that use them, and alpha then returns to 255.
 */
#include "handwriting/HandwritingStrokeDrawing.h"

#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkTextSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "render/GlyphTable.h"
#include "render/PrintScore.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <algorithm>
#include <cmath>
#include <vector>

const char16_t PresetScoreTitle[] = u"Predefined Handwriting Symbols";
const char16_t PresetScoreComposer[] = u"Tolvereth";
const char16_t PresetScoreCopyright[] = u"Copyright Tolvereth. All rights reserved.";

namespace {

constexpr ColourTriple rgb(int r, int g, int b)
{
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 255 becomes
    // 65535 and 128 becomes 32896; a shift by 8 would leave white short of full.
    return ColourTriple{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257), static_cast<uint16_t>(b * 257)};
}
constexpr ColourTriple kSelectionBlue = rgb(60, 110, 255);   // colour-table entry 56
constexpr ColourTriple kBarCountGrey = rgb(128, 128, 128);
constexpr int kObjectPaletteTool = 26;
constexpr uint16_t kGreyStroke = 0x80;

int32_t toView(int32_t origin, int32_t v, float scale)
{
    // The origin is in stroke units and is added before scaling, so there is a single rounding:
    // origin 100, v 50 and scale 0.5 give 75. The sum is made in double, which also keeps two
    // large values from overflowing.
    return roundHalfAway((static_cast<double>(origin) + v) * scale);
}

bool isTextSymbol(const CInkSymbol* symbol)
{
    // A range test, so it depends on the order of the enumerators: a type placed between
    // InkSymbolText and InkSymbolTempo counts as text and has its payload read as InkTextPayload.
    return symbol && symbol->type >= InkSymbolText && symbol->type <= InkSymbolTempo;
}

// Opening symbols a selected stroke may be moved up and down with.
bool isMovableHeaderSymbol(const CInkSymbol* symbol)
{
    // The casts below read the payload according to the type, so a symbol without one is refused
    // first.
    if (!symbol || !symbol->payload)
        return false;
    switch (symbol->type) {
    case InkSymbolClef: return static_cast<const InkClefPayload*>(symbol->payload)->kind != 9;
    case InkSymbolTimeSignature:
    case InkSymbolKeySignature: return true;
    case InkSymbolBarline: return static_cast<const InkBarlinePayload*>(symbol->payload)->kind != 3;
    default: return false;
    }
}

bool barRangeSelected()
{
    // An installed service decides alone; the local bar-range selection is asked only when there
    // is none.
    return PaintingServices().isBarRangeSelected ? PaintingServices().isBarRangeSelected() : hasBarRangeSelection();
}

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int cap)
{
    // Stroke y grows downwards while the Draw_ calls take y growing upwards, hence the negation
    // here and at the other Draw_ calls. The text and polygon calls further down take y as it is.
    Draw_Line(x1, -y1, x2, -y2, width, cap, 0);
}

// The two arrows above and below a selected opening symbol.
void drawMoveArrows(const CInkStroke* stroke, int32_t originX, int32_t originY, const StrokeLook& look, int32_t width)
{
    const int32_t s = static_cast<int32_t>(currentStaffSpacing());
    if (s <= 0)
        return;
    InkRect box;
    // Bounds are taken with a zero origin because vx and vy add the real origin; passing it here
    // too would count it twice.
    getStrokeBounds(stroke, InkPoint{}, &box, false, false);
    const int32_t cx = (box.left + box.right) / 2;
    // The start lines lie a third of a spacing inside the box and each arrow begins half a spacing
    // outwards from them. With s = 12 the upper arrow starts 2 units above the box, has its tip at
    // 10 and its barbs end at 5 above.
    const int32_t top = box.top + s / 3, bottom = box.bottom - s / 3;
    const int32_t shaft = static_cast<int32_t>(0.7 * s);
    auto vx = [&](int32_t x) { return toView(originX, x, look.scaleX); };
    auto vy = [&](int32_t y) { return toView(originY, y, look.scaleY); };
    for (int dir : {-1, 1}) {
        const int32_t base = dir < 0 ? top - s / 2 : bottom + s / 2;
        const int32_t tip = base + dir * shaft;
        const int32_t head = base + dir * (s / 4);
        line(vx(cx), vy(base), vx(cx), vy(tip), width, 1);
        line(vx(cx), vy(tip), vx(cx - s / 3), vy(head), width, 3);
        line(vx(cx), vy(tip), vx(cx + s / 3), vy(head), width, 3);
    }
}

void drawItemBoxes(const CInkStroke* stroke, int32_t originX, int32_t originY, const StrokeLook& look)
{
    for (uint8_t i = 0; i < stroke->itemCount; ++i) {
        const CInterpItem* item = stroke->items[i];
        if (!item)
            continue;
        Wimp_SetDrawColour(interpItemColour(item->kind));
        const int32_t l = toView(originX, item->rect.left, look.scaleX), r = toView(originX, item->rect.right, look.scaleX);
        const int32_t t = toView(originY, item->rect.top, look.scaleY), b = toView(originY, item->rect.bottom, look.scaleY);
        // The height is negated with y. Both edges are rounded before subtracting, so two boxes
        // that share an edge in stroke units share it on screen too.
        Draw_RectOutline(l, -t, r - l, -(b - t), 1);
    }
}

void drawDot(int32_t x, int32_t y, const DotShape& dot)
{
    if (dot.discRadius > 0)
        Draw_Disc(x, -y, dot.discRadius, 1);
    else
        Draw_FilledRect(x, -y, dot.squareSide, -dot.squareSide);
}

void drawInk(const CInkStroke* stroke, int32_t originX, int32_t originY, const StrokeLook& look)
{
    const DotShape dot = dotShape(stroke->penWidth, look.scaleY, look.widthFactor);
    // The pen scales with scaleY alone, even when scaleX differs. The floor of 1 keeps thin ink
    // visible: pen width 4 at scale 0.1 would round to 0.
    const int32_t width = std::max(1, roundHalfAway(stroke->penWidth * look.scaleY * look.widthFactor));
    uint32_t i = 0;
    while (i < stroke->pointCount) {
        // A point whose x is PenLiftMarker separates sub-paths and is not a position. Markers at
        // the start or in a row are stepped over here, so empty sub-paths draw nothing.
        if (stroke->points[i].x == PenLiftMarker) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end + 1 < stroke->pointCount && stroke->points[end + 1].x != PenLiftMarker)
            ++end;
        const InkPoint& first = stroke->points[i];
        const int32_t x0 = toView(originX, first.x, look.scaleX), y0 = toView(originY, first.y, look.scaleY);
        // A lone point has no segment to draw, so it is shown as a dot.
        if (end == i) {
            if (look.itemColours)
                Wimp_SetDrawColour(interpItemColour(itemKindAtPoint(stroke, i)));
            drawDot(x0, y0, dot);
        } else {
            Draw_MoveTo(x0, -y0);
            for (uint32_t k = i + 1; k <= end; ++k) {
                // The segment takes the kind of the point it ends at, so in a longer sub-path the
                // kind of the first point is not used.
                if (look.itemColours)
                    Wimp_SetDrawColour(interpItemColour(itemKindAtPoint(stroke, k)));
                const InkPoint& p = stroke->points[k];
                // Each segment starts round; the last is round at both ends.
                Draw_LineTo(toView(originX, p.x, look.scaleX), -toView(originY, p.y, look.scaleY), width,
                            k == end ? 3 : 1, 0);
            }
        }
        i = end + 1;
    }
}

} // namespace

int32_t roundHalfAway(double value)
{
    // The cast cuts towards zero, so half is added in the direction of the sign: 2.5 gives 3, -2.5
    // gives -3 and 2.4 gives 2. The result has to fit 32 bits.
    return static_cast<int32_t>(value + (value < 0 ? -0.5 : 0.5));
}

ColourTriple strokeNormalColour(uint16_t flags, ColourTriple callerColour)
{
    // The order of the tests settles strokes with several flags: one with both kGreyStroke and
    // StrokeTool28 comes out grey, not red.
    if (flags & StrokeTool30)
        return rgb(255, 255, 255);
    if (flags & StrokeTool29)
        return rgb(192, 192, 224);
    if (flags & kGreyStroke)
        return rgb(192, 192, 192);
    if (flags & StrokeTool28)
        return rgb(224, 32, 32);
    return callerColour;
}

ColourTriple strokeSelectedColour(uint16_t flags)
{
    // StrokeTool28 is tested first here but last for the normal colour, so a stroke with both
    // StrokeTool28 and StrokeTool29 is pale blue normally and dark red when selected. kGreyStroke
    // has no colour of its own here and gets the selection blue.
    if (flags & StrokeTool28)
        return rgb(124, 16, 16);
    if (flags & StrokeTool29)
        return rgb(128, 128, 255);
    if (flags & StrokeTool30)
        return rgb(201, 202, 200);
    return kSelectionBlue;
}

int32_t strokeOpacity(uint16_t flags, bool selected, bool faint, int32_t baseOpacity)
{
    // Faint wins over selection and ignores baseOpacity. Otherwise unselected ink gets three
    // quarters, multiplied before dividing: 255 becomes 191.
    if (faint)
        return 32;
    if (selected || (flags & StrokeTool30))
        return baseOpacity;
    return baseOpacity * 3 / 4;
}

DotShape dotShape(int32_t penWidth, float scaleY, float widthFactor)
{
    DotShape dot;
    // Pens thinner than kMinimumDotSize are raised to it, so dots stay visible where lines are
    // thin. Pen width 4 at scale 0.5 gives 9 * 0.5 = 4.5, rounded to 5, and so a disc of radius 3;
    // at scale 0.2 it gives 2 and a square of side 2.
    dot.size = std::max(1, roundHalfAway(std::max(penWidth, kMinimumDotSize) * static_cast<double>(scaleY) * widthFactor));
    if (dot.size > 3)
        dot.discRadius = std::max(1, (dot.size + 1) / 2);
    else
        dot.squareSide = dot.size == 3 ? 3 : 2;
    return dot;
}

bool isBarCountText(const char16_t* text)
{
    // text[2] is read only when text[1] is not the terminator, so the length test never looks past
    // the end of a short text.
    if (!text || !text[0] || (text[1] && text[2]))
        return false;
    int value = 0;
    for (const char16_t* c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9')
            return false;
        value = value * 10 + (*c - u'0');
    }
    // The value counts, not the spelling: "02" passes as 2, while "1" and "11" fail.
    return value >= 2 && value <= 10;
}

bool isBarCountStroke(const CInkStroke* stroke)
{
    if (!stroke || !stroke->symbol || !stroke->symbol->payload)
        return false;
    const uint8_t type = stroke->symbol->type;
    if (type != InkSymbolText && type != InkSymbolExpression && type != InkSymbolTechnique && type != InkSymbolTempo)
        return false;
    return isBarCountText(static_cast<const InkTextPayload*>(stroke->symbol->payload)->text);
}

void drawStroke(const CInkStroke* stroke, int32_t originX, int32_t originY, const StrokeLook& given)
{
    if (!stroke)
        return;
    StrokeLook look = given;
    const uint8_t mode = HandwritingAreaMode;
    const bool overlaid = mode == 2 || mode == 3;
    if (isTextSymbol(stroke->symbol)) {
        // An unselected bar count in modes 2 and 3 is drawn grey and faint whatever the caller
        // asked for. Every other text keeps the caller's colour and also turns faint while the
        // object palette tool is active, unless it is selected.
        if (look.selected || !isBarCountStroke(stroke) || !overlaid) {
            const bool faint = look.faint || (!look.selected && currentCanvasTool() == kObjectPaletteTool);
            drawTextSymbol(stroke, originX, originY, look.selected, look.colour, faint, look.scaleX, look.scaleY);
        } else {
            drawTextSymbol(stroke, originX, originY, false, kBarCountGrey, true, look.scaleX, look.scaleY);
        }
        return;
    }
    // Works on the local copy of the look, so the caller's stays unchanged. The wider factor
    // reaches the dots, the lines and the move arrows alike.
    if (stroke->symbol && stroke->symbol->type >= InkSymbolClef && stroke->symbol->type <= InkSymbolBarline && overlaid)
        look.widthFactor *= 1.5f;
    if (!stroke->pointCount || !stroke->points)
        return;
    InkRect box;
    getStrokeBounds(stroke, InkPoint{originX, originY}, &box, false, false);
    // Only the horizontal extent is tested. The box already includes the origin and just needs
    // scaling: in a view 800 wide at scale 0.5, a stroke starting at 1600 lands on 800 and is
    // skipped.
    if (roundHalfAway(box.left * static_cast<double>(look.scaleX)) >= handwritingViewSize() ||
        roundHalfAway(box.right * static_cast<double>(look.scaleX)) < 1)
        return;
    std::vector<InkPoint> simplified;
    CInkStroke copy;
    const CInkStroke* ink = stroke;
    if (look.simplify) {
        // Simplifying works on a copy of the points so that the stored stroke keeps its own. The
        // copy carries only what the ink needs; symbol and items are still read from the original
        // below.
        simplified.assign(stroke->points, stroke->points + stroke->pointCount);
        copy.points = simplified.data();
        copy.pointCount = stroke->pointCount;
        copy.penWidth = stroke->penWidth;
        copy.flags = stroke->flags;
        simplifyPenTrack(&copy);
        ink = &copy;
    }
    // Boxes asked for without item colours replace the ink; with item colours, both are drawn.
    const bool boxesOnly = look.itemBoxes && !look.itemColours;
    if (!boxesOnly) {
        // With item colours drawInk sets the colour itself at each segment, and the alpha stays as
        // it was before the call.
        if (!look.itemColours) {
            Wimp_SetDrawColour(look.selected ? strokeSelectedColour(stroke->flags)
                                             : strokeNormalColour(stroke->flags, look.colour));
            SetDrawingAlpha(strokeOpacity(stroke->flags, look.selected, look.faint, look.baseOpacity));
        }
        drawInk(ink, originX, originY, look);
        if (look.selected && isMovableHeaderSymbol(stroke->symbol) && !barRangeSelected())
            drawMoveArrows(stroke, originX, originY, look,
                           std::max(1, roundHalfAway(stroke->penWidth * look.scaleY * look.widthFactor)));
    }
    if (look.itemBoxes)
        drawItemBoxes(stroke, originX, originY, look);
    copy.points = nullptr;   // the vector owns them
    SetDrawingAlpha(255);
}

void drawTextSymbol(const CInkStroke* stroke, int32_t originX, int32_t originY, bool selected, ColourTriple colour,
                    bool faint, float scaleX, float scaleY)
{
    if (!stroke || !stroke->symbol || !stroke->symbol->payload)
        return;
    const CInkSymbol* symbol = stroke->symbol;
    const char16_t* text = nullptr;
    InkRect box;
    // A chord stores codes and its text is built from them; the other text types store the text
    // itself. A symbol of neither kind leaves text null and returns before the alpha is touched.
    if (symbol->type == InkSymbolChord) {
        const auto* chord = static_cast<const InkChordPayload*>(symbol->payload);
        text = chordCodeToText(chord->root, chord->quality, chord->bass);
        box = chord->rect;
    } else if (isTextSymbol(symbol)) {
        const auto* payload = static_cast<const InkTextPayload*>(symbol->payload);
        text = payload->text;
        box = payload->rect;
    }
    if (!text || !text[0])
        return;
    // Faint wins over selected, as in strokeOpacity, but with fixed values of its own.
    SetDrawingAlpha(faint ? 64 : selected ? 255 : 176);
    const ColourTriple c = selected ? kSelectionBlue : colour;
    const TCHAR* face = u"";
    int size = 12, style = 0;
    GetTextFontPreset(face, size, style, textFontPreset(symbol->type));
    // The horizontal scale sets the font size: preset size 12 at scaleX 0.5 gives 21.6, rounded to
    // 22. The floor of 1 avoids a zero size at tiny scales.
    Font_SetFont(face, static_cast<Style>(style), std::max(1, roundHalfAway(size * static_cast<double>(scaleX) * 3.6)));
    Font_SetColour(c);
    Wimp_SetDrawColour(c);
    const int32_t x = toView(originX, box.left, scaleX), y = toView(originY, box.bottom, scaleY);
    DrawTextAt(CurrentDrawContext, x, y, text, TCharLength(text));
    SetDrawingAlpha(255);
}

void fillStrokePolygon(const CInkStroke* stroke, int32_t originX, int32_t originY, bool lassoLook, bool faint,
                       float scale)
{
    if (!stroke)
        return;
    // Pen-lift markers count as points here. Two points enclose no area, so the stroke is drawn as
    // ink, with its colour chosen by drawStroke.
    if (stroke->pointCount <= 2) {
        StrokeLook look;
        look.selected = lassoLook;
        look.faint = faint;
        look.scaleX = look.scaleY = scale;
        drawStroke(stroke, originX, originY, look);
        return;
    }
    if (DrawingIsSuspended() || !CurrentDrawContext)
        return;
    if (lassoLook) {
        Wimp_SetDrawColour((stroke->flags & StrokeTool28) ? rgb(128, 0, 0) : rgb(0, 0, 128));
        SetDrawingAlpha(faint ? 16 : 32);
    } else {
        Wimp_SetDrawColour(rgb(0, 0, 0));
        SetDrawingAlpha(255);
    }
    MacGdiplus::Graphics g(CurrentDrawContext);
    g.SetAntialiasMode(1);
    // The brush takes its colour from CurrentDrawColour, so the colour has to be chosen above
    // before the brush is made.
    MacGdiplus::SolidBrush brush(DrawingColourFromTriple(CurrentDrawColour));
    std::vector<MacGdiplus::PointF> polygon;
    auto flush = [&] {
        // Each run between pen lifts is a polygon of its own; a run with fewer than three points
        // is dropped because it has no area.
        if (polygon.size() >= 3)
            g.FillFloatPolygon(&brush, polygon.data(), static_cast<int>(polygon.size()));
        polygon.clear();
    };
    for (uint32_t i = 0; i < stroke->pointCount; ++i) {
        const InkPoint& p = stroke->points[i];
        if (p.x == PenLiftMarker) {
            flush();
            continue;
        }
        polygon.emplace_back(static_cast<float>(toView(originX, p.x, scale)), static_cast<float>(toView(originY, p.y, scale)));
    }
    // The last run has no marker after it and would be lost without this call.
    flush();
    SetDrawingAlpha(255);
}

bool isPresetAuthoringScore(const char16_t* title, const char16_t* composer, const char16_t* copyright)
{
    // A null text matches nothing, and the comparison is exact, including case.
    auto same = [](const char16_t* a, const char16_t* b) { return a && std::u16string_view(a) == b; };
    return same(title, PresetScoreTitle) && same(composer, PresetScoreComposer) && same(copyright, PresetScoreCopyright);
}

bool predefinedSymbolGlyph(int32_t kind, const char** name, int32_t* offset)
{
    static const char* const TimeNames[] = {"ts1", "ts2", "ts3", "ts4", "ts5", "ts6", "ts7", "ts8", "ts9"};
    *offset = 0;
    switch (kind) {
    case 1: *name = "tclef"; *offset = 3; return true;
    case 3: *name = "bclef"; *offset = 1; return true;
    case 4: *name = "aclef"; *offset = 2; return true;
    case 24: *name = "44"; return true;
    case 25: *name = "24"; return true;
    case 35: *name = "ts0"; return true;
    case 36: *name = "flat"; return true;
    case 37: *name = "sharp"; return true;
    case 38: *name = "natural"; return true;
    default:
        // Kinds 26 to 34 map onto the digits 1 to 9, so 26 takes entry 0, "ts1", and 34 takes
        // entry 8, "ts9". Zero is kind 35 and has its own case. For an unknown kind the name is
        // left untouched.
        if (kind >= 26 && kind <= 34) {
            *name = TimeNames[kind - 26];
            return true;
        }
        return false;
    }
}

void drawPredefinedSymbolPicture(int32_t kind, int32_t x, int32_t yOrigin)
{
    const HandwritingPaintingServices& p = PaintingServices();
    // Nothing is drawn unless all three score texts can be asked for and match the fixed ones, so
    // ordinary scores never show these pictures.
    if (!p.scoreTitle || !p.scoreComposer || !p.scoreCopyright ||
        !isPresetAuthoringScore(p.scoreTitle(), p.scoreComposer(), p.scoreCopyright()))
        return;
    const char* name = nullptr;
    int32_t offset = 0;
    if (!predefinedSymbolGlyph(kind, &name, &offset))
        return;
    const int32_t row = staffRowOfPart(kCurrentPart);
    const double spacing = staffLineSpacing(0, row);
    SetDrawingAlpha(255);
    Wimp_SetPaletteColour(3);
    Font_SetColour(ColourTriple{0, 0, 0});
    const double zoom = 6 * staffRowScale(row);
    if (DrawingCurrentZoom() != zoom)
        SetScoreZoom(false, zoom);
    SetViewOrigin(getScrollX(), 0);
    SetScoreClipBounds(ViewRect{0, getScrollX(), handwritingAreaHeight(), getScrollX() + handwritingViewSize()});
    // The zoom is 6 times the row scale, so view units are divided by 6. With x 36, spacing 24,
    // yOrigin 0, staff top 60 and offset 3, the glyph goes to x = 60 / 6 = 10 and y = -(72 + 60) /
    // 6 = -22.
    PlotNamedGlyph(name, 0, 0, (x + spacing) / 6, -(yOrigin + offset * spacing + staffTopY(0, row)) / 6);
    RestoreScreenZoom();
}

bool isPaletteKindCode(int32_t code)
{
    return code == 1 || code == 2 || code == 27 || code == 28 || (code >= 31 && code <= 35) ||
           (code >= 38 && code <= 45) || code == 49 || code == 50;
}

bool isPaletteKindStroke(const CInkStroke* stroke)
{
    if (!stroke || (stroke->flags & StrokeSynthetic) || stroke->symbol)
        return false;
    // Strokes that cannot be selected by tapping qualify without a look at their items. The others
    // are judged by their first item alone, and not at all if they carry a recognition mark.
    if (!(stroke->flags & StrokeTapSelectable))
        return true;
    if (stroke->itemCount == 0 || !stroke->items[0] || interpItemRecognitionMark(stroke))
        return false;
    return isPaletteKindCode(interpItemPaletteCode(stroke->items[0]));
}

bool isTemplateKindStroke(const CInkStroke* stroke)
{
    if (!stroke || !(stroke->flags & StrokeTapSelectable) || (stroke->flags & StrokeSynthetic) || stroke->symbol)
        return false;
    if (stroke->itemCount == 0 || !stroke->items[0])
        return false;
    const int32_t code = interpItemPaletteCode(stroke->items[0]);
    // These are the codes of isPaletteKindCode without 1, 2, 27 and 28, so a change to the shared
    // codes belongs in both lists. Unlike isPaletteKindStroke, this test demands
    // StrokeTapSelectable and ignores recognition marks.
    return (code >= 31 && code <= 35) || (code >= 38 && code <= 45) || code == 49 || code == 50;
}

void installStrokeDrawing()
{
    PresetServices().paintTemplateStroke = [](const CInkStroke* stroke, double xScale, double yScale, int32_t offsetX,
                                              int32_t offsetY, double lineWidth, double alpha, bool highlighted, void*) {
        StrokeLook look;
        look.selected = highlighted;
        look.colour = ColourTriple{0, 0, 0};
        look.scaleX = static_cast<float>(xScale);
        look.scaleY = static_cast<float>(yScale);
        look.widthFactor = static_cast<float>(lineWidth);
        // Alpha 0.5 becomes 128, and values outside 0 to 1 are clamped. For a template that is not
        // highlighted strokeOpacity then takes three quarters, giving 96, unless the stroke has
        // StrokeTool30.
        look.baseOpacity = std::clamp(static_cast<int32_t>(alpha * 255 + 0.5), 0, 255);
        drawStroke(stroke, offsetX, offsetY, look);
    };
}
