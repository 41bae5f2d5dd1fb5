/*
 * Paints the canvas buttons, the shown menus and the open overlay panel from their shared tables,
 * without writing to those tables. drawCanvasButtons picks the buttons of one bar and hands them
 * to drawOneButton, which lays soft rings and a disc and then an icon from kIcons or, failing
 * that, the label. Positions are kept with y growing downwards and negated for the line, disc and
 * rectangle calls, while the filled polygon and the text take them as they are. Colour, font and
 * alpha are drawing state set just before use, so the order of the calls matters.
 */
#include "handwriting/CanvasButtonDrawing.h"

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/MyScores.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Widens 8-bit channels to 16 bits: times 257, 0 stays 0, 72 becomes 18504 and 255 becomes exactly
// 65535. A channel above 255 would wrap in the cast.
constexpr ColourTriple buttonRgb(int r, int g, int b)
{
    return ColourTriple{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257), static_cast<uint16_t>(b * 257)};
}
constexpr int kButtonShade[3] = {72, 88, 120};
constexpr char16_t kButtonFace[] = u"Times";

// Scales the base shade before it is widened, cutting fractions off: a factor of 0.625 gives 45,
// 55, 75. The factor must stay at or below 2.125, where the blue channel reaches 255.
ColourTriple scaledShade(double factor)
{
    return buttonRgb(static_cast<int>(kButtonShade[0] * factor), static_cast<int>(kButtonShade[1] * factor),
                     static_cast<int>(kButtonShade[2] * factor));
}

// An icon's strokes in the button's unit square: x, y pairs, a pen lift between polylines.
struct IconStroke {
    // Room for four pairs; drawIcon reads 2 * count floats, so a longer polyline has to be split
    // into two strokes sharing a point.
    float points[8];
    int count;   // points used, pairs
};
struct ButtonIcon {
    uint8_t id;
    IconStroke strokes[4];
    // drawIcon walks this many strokes, so it must match the rows given; for a filled icon it is
    // not read and stroke 0 alone counts.
    int strokeCount;
    bool filled;   // a closed, filled polygon (one stroke)
};

// Coordinates are fractions of the button's rectangle with y downwards. The three thin pens share
// the same strokes and are told apart by iconColour alone. A button whose id has no row here shows
// its label instead.
const ButtonIcon kIcons[] = {
    {kButtonUndo, {{{0.7f, 0.65f, 0.7f, 0.4f, 0.3f, 0.4f}, 3}, {{0.42f, 0.28f, 0.3f, 0.4f, 0.42f, 0.52f}, 3}}, 2, false},
    {kButtonRedo, {{{0.3f, 0.65f, 0.3f, 0.4f, 0.7f, 0.4f}, 3}, {{0.58f, 0.28f, 0.7f, 0.4f, 0.58f, 0.52f}, 3}}, 2, false},
    {kButtonPlay, {{{0.38f, 0.28f, 0.38f, 0.72f, 0.72f, 0.5f}, 3}}, 1, true},
    {kButtonTypesetPlay, {{{0.38f, 0.28f, 0.38f, 0.72f, 0.72f, 0.5f}, 3}}, 1, true},
    {kButtonZoom, {{{0.3f, 0.45f, 0.45f, 0.3f, 0.6f, 0.45f, 0.45f, 0.6f}, 4}, {{0.3f, 0.45f, 0.45f, 0.6f}, 2},
                   {{0.56f, 0.56f, 0.74f, 0.74f}, 2}}, 3, false},
    {kButtonAddPart, {{{0.5f, 0.28f, 0.5f, 0.72f}, 2}, {{0.28f, 0.5f, 0.72f, 0.5f}, 2}}, 2, false},
    {kButtonPartPlus, {{{0.5f, 0.28f, 0.5f, 0.72f}, 2}, {{0.28f, 0.5f, 0.72f, 0.5f}, 2}}, 2, false},
    {kButtonPartMore, {{{0.3f, 0.5f}, 1}, {{0.5f, 0.5f}, 1}, {{0.7f, 0.5f}, 1}}, 3, false},
    {kButtonTypesetMenu, {{{0.3f, 0.35f, 0.7f, 0.35f}, 2}, {{0.3f, 0.5f, 0.7f, 0.5f}, 2}, {{0.3f, 0.65f, 0.7f, 0.65f}, 2}},
     3, false},
    {kButtonDeletePart, {{{0.32f, 0.32f, 0.68f, 0.68f}, 2}, {{0.32f, 0.68f, 0.68f, 0.32f}, 2}}, 2, false},
    {kButtonPartUp, {{{0.3f, 0.6f, 0.5f, 0.38f, 0.7f, 0.6f}, 3}}, 1, false},
    {kButtonPartDown, {{{0.3f, 0.4f, 0.5f, 0.62f, 0.7f, 0.4f}, 3}}, 1, false},
    // The selection pop-ups, told apart by their icons: copy two overlapping sheets, paste a board
    // with its clip, cut a pair of scissors.
    {kButtonCopy, {{{0.3f, 0.44f, 0.3f, 0.72f, 0.58f, 0.72f, 0.58f, 0.44f}, 4}, {{0.3f, 0.44f, 0.58f, 0.44f}, 2},
                   {{0.42f, 0.44f, 0.42f, 0.28f, 0.7f, 0.28f, 0.7f, 0.56f}, 4}, {{0.7f, 0.56f, 0.58f, 0.56f}, 2}}, 4, false},
    {kButtonPaste, {{{0.32f, 0.3f, 0.32f, 0.74f, 0.68f, 0.74f, 0.68f, 0.3f}, 4}, {{0.32f, 0.3f, 0.42f, 0.3f}, 2},
                    {{0.58f, 0.3f, 0.68f, 0.3f}, 2}, {{0.42f, 0.34f, 0.42f, 0.24f, 0.58f, 0.24f, 0.58f, 0.34f}, 4}}, 4, false},
    {kButtonCut, {{{0.34f, 0.26f, 0.6f, 0.6f}, 2}, {{0.66f, 0.26f, 0.4f, 0.6f}, 2},
                  {{0.4f, 0.6f, 0.3f, 0.66f, 0.36f, 0.76f, 0.44f, 0.68f}, 4}, {{0.6f, 0.6f, 0.7f, 0.66f, 0.64f, 0.76f, 0.56f, 0.68f}, 4}},
     4, false},
    // The writing tools: a nib and its shaft; the palette a grid of four squares; the text tool a T.
    {kToolPen, {{{0.3f, 0.7f, 0.7f, 0.3f}, 2}, {{0.3f, 0.7f}, 1}}, 2, false},
    {kToolRedPen, {{{0.3f, 0.7f, 0.7f, 0.3f}, 2}, {{0.3f, 0.7f}, 1}}, 2, false},
    {kToolGreenPen, {{{0.3f, 0.7f, 0.7f, 0.3f}, 2}, {{0.3f, 0.7f}, 1}}, 2, false},
    {kToolThickPen, {{{0.3f, 0.7f, 0.7f, 0.3f}, 2}, {{0.32f, 0.7f, 0.7f, 0.32f}, 2}, {{0.3f, 0.68f, 0.68f, 0.3f}, 2}}, 3, false},
    {kToolPalette, {{{0.3f, 0.3f, 0.46f, 0.3f, 0.46f, 0.46f, 0.3f, 0.46f}, 4}, {{0.54f, 0.3f, 0.7f, 0.3f, 0.7f, 0.46f, 0.54f, 0.46f}, 4},
                    {{0.3f, 0.54f, 0.46f, 0.54f, 0.46f, 0.7f, 0.3f, 0.7f}, 4}, {{0.54f, 0.54f, 0.7f, 0.54f, 0.7f, 0.7f, 0.54f, 0.7f}, 4}},
     4, false},
    {kToolText, {{{0.3f, 0.3f, 0.7f, 0.3f}, 2}, {{0.5f, 0.3f, 0.5f, 0.72f}, 2}}, 2, false},
};

// Null is an ordinary answer here: it makes drawOneButton fall back to the label.
const ButtonIcon* iconOf(uint8_t id)
{
    for (const ButtonIcon& icon : kIcons)
        if (icon.id == id)
            return &icon;
    return nullptr;
}

// The disabled test comes first, so a disabled red or green pen turns grey like the other icons.
ColourTriple iconColour(uint8_t id, bool enabled)
{
    if (!enabled)
        return buttonRgb(150, 150, 150);
    if (id == kToolRedPen)
        return buttonRgb(255, 110, 110);
    if (id == kToolGreenPen)
        return buttonRgb(110, 220, 110);
    return buttonRgb(236, 240, 250);
}

// Maps the unit square onto the rectangle, rounding to whole units: with left 100 and width 40, u
// = 0.3 lands on 112. yOffset moves the icon along with the disc, which drawOneButton shifts by
// the same amount.
void drawIcon(const ButtonIcon& icon, const InkRect& r, int32_t yOffset, ColourTriple colour)
{
    const float scale = DrawingInterfaceScale();
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    auto px = [&](float u) { return static_cast<int>(std::lround(r.left + u * w)); };
    auto py = [&](float v) { return static_cast<int>(std::lround(r.top + yOffset + v * h)); };
    Wimp_SetDrawColour(colour);
    if (icon.filled) {
        // The filled polygon takes its points as they lie on the surface, y downwards (given with y
        // upwards, as the lines are, the play triangle was filled above the view and the button
        // stood empty).
        const IconStroke& s = icon.strokes[0];
        PointList points;
        for (int i = 0; i < s.count; ++i)
            points.push_back({static_cast<float>(px(s.points[2 * i])), static_cast<float>(py(s.points[2 * i + 1]))});
        Draw_FilledPolygon(points);
        return;
    }
    // Lines towards larger x are drawn thinner than the rest, as a pen held at a slant.
    const int thin = static_cast<int>(scale + 0.5f), thick = static_cast<int>(2 * scale + 0.5f);
    for (int k = 0; k < icon.strokeCount; ++k) {
        const IconStroke& s = icon.strokes[k];
        // A lone point has no segment for the loop below, so it is drawn as a dot; at scale 1 its
        // radius is 2.
        if (s.count == 1) {
            Draw_Disc(px(s.points[0]), -py(s.points[1]), static_cast<int>(1.5f * scale + 0.5f), 1);
            continue;
        }
        // Joins neighbouring points only and never closes the shape. An icon that needs a closing
        // edge gets it as a further stroke, as the copy icon does for the top of its front sheet.
        for (int i = 0; i + 1 < s.count; ++i) {
            const float x1 = s.points[2 * i], y1 = s.points[2 * i + 1], x2 = s.points[2 * i + 2], y2 = s.points[2 * i + 3];
            // A vertical segment has x2 equal to x1 and so takes the thick width, as do those
            // running leftwards.
            Draw_Line(px(x1), -py(y1), px(x2), -py(y2), x2 > x1 ? thin : thick, 1, 0);
        }
    }
}

void drawButtonLabel(const CanvasButton& b, int32_t yOffset, ColourTriple colour)
{
    const std::u16string label(b.label);
    if (label.empty())
        return;
    // Font_TextWidth is given no font, so face and size have to be set before the width is
    // measured for centring.
    Font_SetFont(kButtonFace, 0, 14);
    Font_SetColour(colour);
    const int32_t width = Font_TextWidth(label.c_str());
    const int32_t height = b.rect.bottom - b.rect.top;
    const int32_t x = (b.rect.left + b.rect.right - width) / 2;
    // The text's y lies four fifths down the button: top 10, height 40 and no offset give 42.
    const int32_t y = b.rect.top + yOffset + static_cast<int32_t>(0.8 * height);
    DrawTextAt(CurrentDrawContext, x, y, label.c_str(), label.size());
}

void drawOneButton(const CanvasButton& b, int32_t yOffset)
{
    const InkRect& r = b.rect;
    // A placeholder has equal left and right edges, so it ends here and draws nothing.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2 + yOffset, radius = std::min(w, h) / 2;
    // Pop-ups are recognised by a range of ids, so the order of the id constants matters: an id
    // put between these two would also get the pop-up alpha.
    const bool popup = b.id >= kButtonCopy && b.id <= kButtonPartPlus;
    int alpha = popup ? 208 : 232;
    // Both starting values lie above 192, so buttons on these three bars all end at 192; 208 and
    // 232 remain for other bars alone.
    if (b.bar == kTopBar || b.bar == kPartBar || b.bar == kTypesetBar)
        alpha = std::min(alpha, 192);
    // Soft rings fade out round the disc.
    for (int ring = 3; ring >= 1; --ring) {
        // The rings are full discs drawn from the largest inwards, so their tints add up towards
        // the edge. With alpha 192 they get 16, 24 and 48.
        SetDrawingAlpha(alpha / (4 * ring));
        Wimp_SetDrawColour(scaledShade(1.0));
        Draw_Disc(cx, -cy, radius + ring, 1);
    }
    SetDrawingAlpha(alpha);
    // Pressed wins over selected, so the current tool still darkens under the pen.
    Wimp_SetDrawColour(scaledShade(b.pressed ? 0.625 : b.selected ? 0.75 : 1.0));
    Draw_Disc(cx, -cy, radius, 1);
    // Back to opaque before the icon or label, and so that later drawing does not inherit the
    // button's alpha.
    SetDrawingAlpha(255);
    // The folded tool button takes both the icon and the colour of the tool in use.
    const uint8_t shown = b.id == kButtonCurrentTool ? static_cast<uint8_t>(currentTool()) : b.id;
    const ColourTriple colour = iconColour(shown, b.enabled);
    if (const ButtonIcon* icon = iconOf(shown))
        drawIcon(*icon, r, yOffset, colour);
    else
        drawButtonLabel(b, yOffset, colour);
}

// Filter 5 passes every layout, 4 all but the pop-ups, and another value just the layout equal to
// it. hitCanvasButton applies the same test; change both together, or buttons would be drawn that
// take no press, or the reverse.
bool passesFilter(const CanvasButton& b, int32_t filter)
{
    if (filter == 5)
        return true;
    if (filter == 4)
        return b.layout != kLayoutPopup;
    return b.layout == filter;
}

// The opened palette can spread over other buttons of its bar. Those are left out of the drawing
// while their visible flag stays set, so they return once the tools are hidden. The comparisons
// are strict: 100 to 140 beside 140 to 180 does not overlap.
bool underVisibleToolButton(const CanvasButton& b)
{
    if (isToolButton(&b))
        return false;
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        const CanvasButton& t = CanvasButtons[i];
        if (t.visible && isToolButton(&t) && t.bar == b.bar && t.rect.left < b.rect.right && b.rect.left < t.rect.right &&
            t.rect.top < b.rect.bottom && b.rect.top < t.rect.bottom)
            return true;
    }
    return false;
}

void drawMenuPanel(const HandMenu& m)
{
    const InkRect& r = m.rect;
    Wimp_SetDrawColour(buttonRgb(252, 252, 250));
    Draw_FilledRect(r.left, -r.top, r.right - r.left, -(r.bottom - r.top));
    Wimp_SetDrawColour(buttonRgb(120, 120, 120));
    Draw_RectOutline(r.left, -r.top, r.right - r.left, -(r.bottom - r.top), 1);
    for (int32_t i = 0; i < m.itemCount; ++i) {
        const HandMenuItem& item = m.items[i];
        // Item rectangles are relative to the panel's corner: in a panel at left 50, an item at
        // left 4 is drawn at 54.
        const int32_t left = r.left + item.rect.left, top = r.top + item.rect.top;
        const int32_t right = r.left + item.rect.right, bottom = r.top + item.rect.bottom;
        if (item.id == kMenuSeparator) {
            Wimp_SetDrawColour(buttonRgb(190, 190, 190));
            Draw_Line(left + kMenuMargin, -(top + bottom) / 2, right - kMenuMargin, -(top + bottom) / 2, 1, 0, 0);
            continue;
        }
        // These entries carry no row of their own; the loop runs by itemCount and does not stop at
        // the end marker.
        if (item.id == kMenuColumnBreak || item.id == kMenuEnd)
            continue;
        // The highlight goes down before the tick and label, which it would otherwise cover.
        if (item.flags & kMenuItemHighlighted) {
            Wimp_SetDrawColour(buttonRgb(200, 220, 245));
            Draw_FilledRect(left, -top, right - left, -(bottom - top));
        }
        std::u16string label = item.label;
        // A label set on the item wins; the command's own label is looked up only when there is
        // none.
        if (label.empty())
            handMenuCommandLabel(&label, item.id);
        const bool enabled = (item.flags & kMenuItemEnabled) != 0;
        const ColourTriple colour = enabled ? buttonRgb(0, 0, 0) : buttonRgb(150, 150, 150);
        if (item.flags & kMenuItemChecked) {
            // A tick before the label.
            Wimp_SetDrawColour(colour);
            // With left 100 and mid 200, the tick runs from (106, 200) down to (110, 205) and up
            // to (118, 194), y downwards.
            const int32_t mid = (top + bottom) / 2;
            Draw_Line(left + 6, -mid, left + 10, -(mid + 5), 2, 1, 0);
            Draw_Line(left + 10, -(mid + 5), left + 18, -(mid - 6), 2, 1, 0);
        }
        Font_SetFont(kMenuLabelFace, (item.flags & kMenuItemBold) ? 1 : 0, kMenuLabelSize);
        Font_SetColour(colour);
        DrawTextAt(CurrentDrawContext, left + kMenuLabelInset, (top + bottom) / 2 + 7, label.c_str(), label.size());
    }
}

// Menus are looked up by kind and key, so every key from 0 to 255 is tried in ascending order, and
// a higher key is drawn over a lower one. The kind is cut to 8 bits.
template <typename Visit>
void forShownMenus(int32_t kind, Visit visit)
{
    for (int key = 0; key < 256; ++key)
        if (HandMenu* m = findMenu(static_cast<uint8_t>(kind), static_cast<uint8_t>(key)); m && m->shown)
            visit(*m);
}

} // namespace

void drawCanvasButtons(int32_t bar, int32_t filter, int32_t yOffset)
{
    const CanvasButton* current = nullptr;
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        const CanvasButton& b = CanvasButtons[i];
        if (!b.visible || b.bar != bar || !passesFilter(b, filter) || underVisibleToolButton(b))
            continue;
        // Held back and drawn after the loop, so that no neighbour's rings fall over the current
        // tool.
        if (isToolButton(&b) && b.id == currentTool()) {
            current = &b;
            continue;
        }
        drawOneButton(b, yOffset);
    }
    if (current)
        drawOneButton(*current, yOffset);
}

void drawHandMenus(int32_t kind)
{
    forShownMenus(kind, [](const HandMenu& m) { drawMenuPanel(m); });
}

bool isHandMenuKindShown(int32_t kind)
{
    bool shown = false;
    forShownMenus(kind, [&shown](const HandMenu&) { shown = true; });
    return shown;
}

void drawOverlayPanels()
{
    for (const OverlayPanel& panel : OverlayPanels) {
        if (!panel.open)
            continue;
        const InkRect& r = panel.rect;
        Wimp_SetDrawColour(buttonRgb(252, 252, 250));
        Draw_FilledRect(r.left, -r.top, r.right - r.left, -(r.bottom - r.top));
        Wimp_SetDrawColour(buttonRgb(120, 120, 120));
        Draw_RectOutline(r.left, -r.top, r.right - r.left, -(r.bottom - r.top), 1);
        if (panel.id != 0)
            continue;
        Font_SetFont(kButtonFace, 0, 20);
        const int32_t listTop = r.top + kListTopMargin;
        for (int32_t i = 0; i < savedScoreCount(); ++i) {
            // Were rows 30 high, with listTop 100 and a scroll of 45, row 0 would span 55 to 85
            // and be skipped, while row 1, from 85 to 115, would be drawn because part of it
            // shows.
            const int32_t top = listTop + i * kListRowHeight - ScoreListScroll;
            if (top + kListRowHeight <= listTop || top >= r.bottom)
                continue;
            const TrackDocumentHead* entry = savedScoreAt(i);
            // The row's place comes from i, so a missing entry leaves a gap and does not shift the
            // rows after it.
            if (!entry)
                continue;
            if (i == SelectedScoreRow) {
                Wimp_SetDrawColour(buttonRgb(200, 220, 245));
                // One unit narrower on each side, which leaves the panel's outline uncovered.
                Draw_FilledRect(r.left + 1, -top, r.right - r.left - 2, -kListRowHeight);
            }
            Font_SetColour(buttonRgb(0, 0, 0));
            const std::u16string name(entry->name);
            DrawTextAt(CurrentDrawContext, r.left + kPanelMargin, top + kListRowHeight / 2 + 7, name.c_str(), name.size());
        }
        return;   // one panel is open at a time
    }
}
