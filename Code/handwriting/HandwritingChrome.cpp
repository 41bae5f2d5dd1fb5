/*
 * Draws the layer that surrounds the ink: header, product title, navigator, adaptation text, part
 * labels, hint bubbles, and through the painting services the buttons, menus and score list. The
 * choices of text, layout, fade and visibility sit in functions that return values, and the draw
 * functions turn these into font, colour and alpha calls. Chrome holds the fade and animation
 * times and the header's tap boxes between frames, while ChromeOpacity carries the current step's
 * opacity down to the text drawers. Drawers that change the drawing alpha put it back to 255 at
 * the end. Animations advance by asking for another redraw from within the painting.
 */
#include "handwriting/HandwritingChrome.h"

#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingStrokeDrawing.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"
#include "platform/Tasks.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <cmath>

// Each row is type, group, text. The row index is the hint number isHintVisible takes, the group
// picks the painting pass, and the type decides both the condition for showing and the vertical
// position.
const HintRecord HintTable[kHintCount] = {
    {8, 3, u"Pinch to Zoom, Navigate with Two Fingers"},
    {1, 4, u"Pinch to Zoom"},
    {2, 0, u"Tap to add Chord Symbol"},
    {3, 0, u"Tap to add Text/Tuplet"},
    {4, 0, u"Note: Red writing not transcribed"},
    {5, 0, u"Note: Template is not transcribed"},
    {6, 0, u"Tap/drag to add/apply object"},
    {7, 0, u"Tap/drag to add/apply object"},
};

namespace {

// A fade start of -1 means that fade isn't running, whereas the adaptation shrink uses 0 for the
// same purpose.
ChromeState Chrome;
// The opacity the current chrome step draws at; the header and the title draw nothing at 0.
int32_t ChromeOpacity = 255;

const char16_t kLongAdaptation[] = u"Adapting to your handwriting style - ";
const char16_t kShortAdaptation[] = u"Adapting - ";
const char16_t kProductTitle[] = u"Tolvereth Quiverel";
const char16_t kChromeFace[] = u"Times";
constexpr int kBandKindUpper = 1, kBandKindLower = 2;
constexpr int32_t kHintUpperBand = 44, kHintLowerBand = 44;

// Multiplying by 257 spreads 0..255 over the full 16 bits: 255 becomes 65535 and 128 becomes
// 32896. The arguments must stay within 0..255 or the cast wraps.
constexpr ColourTriple chromeRgb(int r, int g, int b)
{
    return ColourTriple{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257), static_cast<uint16_t>(b * 257)};
}

float chromeScale()
{
    return DrawingInterfaceScale();
}

bool chromeHasCurrentPart()
{
    return resolvePart(kCurrentPart) >= 0;
}

// Clamps first, so products of fades above 1 are harmless here, then rounds to the nearest step:
// 0.5 gives 127.5 + 0.5 = 128.
int32_t toOpacity(float f)
{
    return static_cast<int32_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f);
}

// Measures in the font set last, so Font_SetFont has to come before this call.
int32_t textWidth(const char16_t* text)
{
    int32_t size[2] = {};
    Font_MeasureText(CurrentDrawContext, text, TCharLength(text), size);
    return size[0];
}

void drawText(int32_t x, int32_t y, const std::u16string& text)
{
    DrawTextAt(CurrentDrawContext, x, y, text.c_str(), text.size());
}

// A service that isn't set counts as having no box; the caller must not read the box when this
// answers false.
bool boxOf(bool (*get)(int32_t[4]), int32_t box[4])
{
    return get && get(box);
}

void drawButtons(int32_t group, int32_t layer, int32_t yOffset)
{
    if (PaintingServices().drawCanvasButtons)
        PaintingServices().drawCanvasButtons(group, layer, yOffset);
}

void drawMenu(int32_t kind)
{
    if (PaintingServices().drawCanvasMenu)
        PaintingServices().drawCanvasMenu(kind);
}

void drawScoreList()
{
    if (PaintingServices().drawScoreListOverlay)
        PaintingServices().drawScoreListOverlay();
}

bool buttonShown(int32_t group, int32_t button)
{
    return PaintingServices().isCanvasButtonShown && PaintingServices().isCanvasButtonShown(group, button);
}

bool menuOpen()
{
    const HandwritingPaintingServices& p = PaintingServices();
    return (p.isCanvasMenuOpen && p.isCanvasMenuOpen()) || (p.isScoreListOpen && p.isScoreListOpen());
}

std::u16string textOf(const char16_t* (*get)())
{
    const char16_t* t = get ? get() : nullptr;
    return t ? std::u16string(t) : std::u16string();
}

// The box comes as top, left, bottom, right. ChromeOpacity has to be set before drawPageHeader,
// which tests it and derives its grey from it. It keeps this value after the call, while the
// drawing alpha goes back to 255.
void drawHeaderInBox(bool (*get)(int32_t[4]), int32_t opacity)
{
    int32_t box[4];
    if (!boxOf(get, box))
        return;
    ChromeOpacity = opacity;
    SetDrawingAlpha(opacity);
    drawPageHeader(box[0], box[1], box[2], box[3]);
    SetDrawingAlpha(255);
}

} // namespace

ChromeState& HandwritingChrome()
{
    return Chrome;
}

void resetHandwritingChrome()
{
    Chrome = ChromeState{};
    ChromeOpacity = 255;
}

// The sign is turned round: -2 gives " (+2)" and 3 gives " (-3)". Whole octaves, 0 included, give
// an empty text, but larger values aren't reduced, so -14 gives " (+14)".
std::u16string transpositionSuffix(int32_t t)
{
    if (t % 12 == 0)
        return {};
    const std::u16string number = Utf8ToWide(std::to_string(-t).c_str());
    return u" (" + std::u16string(t < 0 ? u"+" : u"") + number + u")";
}

// Answers 0 or 1 for the score name joined with the part name and 2 for the part name alone, which
// suits a very low strip. The typeset view, a missing part list or an open menu forces 0.
int32_t headerLayoutKind(bool typesetView, int32_t stripHeight, bool hasParts, bool anyMenuOpen)
{
    if (typesetView)
        return 0;
    // The height is compared in unscaled units: 400 pixels at scale 2 are 200 units and give 1,
    // 320 pixels are 160 units and give 2. The lower limit on the scale prevents a division by
    // zero.
    const float units = stripHeight / std::max(chromeScale(), 0.01f);
    if (units >= 300 || !hasParts || anyMenuOpen)
        return 0;
    return units < 170 ? 2 : 1;
}

// Builds the texts without drawing, so the caller can measure the name and the page text
// separately for the tap boxes. partName may be null, in which case a handwriting page has an
// empty pageText.
HeaderTexts headerTexts(const std::u16string& scoreName, bool typesetView, int32_t page, int32_t pages,
                        const char16_t* partName, int32_t transposition, bool showTransposition, bool hasParts,
                        int32_t layoutKind)
{
    HeaderTexts h;
    h.scoreName = scoreName;
    if (typesetView) {
        h.pageText = u"Page " + Utf8ToWide(std::to_string(page).c_str()) + u" of " +
                     Utf8ToWide(std::to_string(pages).c_str());
    } else if (partName) {
        h.pageText = partName;
        if (showTransposition)
            h.pageText += transpositionSuffix(transposition);
    }
    // A null part name leaves the score name alone even in the typeset view, since the page text
    // is joined on only when there is a part. Otherwise the result reads like "Name - Page 2 of
    // 5".
    if (!partName || (!hasParts && pages == 0))
        h.combined = h.scoreName;
    else if (layoutKind == 2)
        h.combined = h.pageText;
    else
        h.combined = h.scoreName + u" - " + h.pageText;
    return h;
}

// With 0 stored, the next percentage of 4 or more counts as a fresh crossing and starts the shrink
// animation again.
void resetAdaptationProgress()
{
    Chrome.adaptationShown = 0;
}

// Works out text, colour and alignment for one frame and moves the animation on, so it changes
// Chrome and isn't a plain query. From 100 percent on, the result stays not shown and the state is
// left alone.
AdaptationText adaptationText(int32_t percent, int32_t now)
{
    AdaptationText a;
    if (percent >= 100)
        return a;
    a.shown = true;
    a.percentage = Utf8ToWide(std::to_string(percent).c_str()) + u"%";
    a.colourEntry = percent < 4 ? 54 : 2;
    // The shrink starts when the percentage passes from 3 or less to 4 or more. The time is raised
    // to at least 1 because 0 stands for no running animation.
    if (percent >= 4 && Chrome.adaptationShown <= 3)
        Chrome.adaptationShrinkStart = std::max(now, 1);
    Chrome.adaptationShown = percent;
    const int32_t longLength = static_cast<int32_t>(TCharLength(kLongAdaptation));
    const int32_t shortLength = static_cast<int32_t>(TCharLength(kShortAdaptation));
    if (Chrome.adaptationShrinkStart != 0) {
        const int32_t elapsed = now - Chrome.adaptationShrinkStart;
        if (elapsed < kAdaptationShrinkMs) {
            // The long text has 37 characters and the short one 11, so halfway through 37 - 26 / 2
            // = 24 characters are left, "Adapting to your handwri". When the time is up, the real
            // short text replaces the cut one.
            const int32_t cut = static_cast<int32_t>(
                std::lround(longLength - (longLength - shortLength) * static_cast<double>(elapsed) / kAdaptationShrinkMs));
            a.text.assign(kLongAdaptation, static_cast<size_t>(std::max(shortLength, cut)));
            a.rightAligned = true;
            a.redraw = true;
            return a;
        }
        Chrome.adaptationShrinkStart = 0;
    }
    a.text = percent >= 4 ? kShortAdaptation : kLongAdaptation;
    a.rightAligned = percent < 4;
    return a;
}

// Gives the factor from 0 to 1 for the current time, with a running fade-out taking precedence
// over a fade-in. redraw tells the caller to ask for another frame.
float chromeFadeFactor(int32_t now, bool* redraw)
{
    *redraw = false;
    if (Chrome.chromeFadeOutStart != -1) {
        *redraw = true;
        const int32_t elapsed = now - Chrome.chromeFadeOutStart;
        // The start time isn't cleared here, so after the fade-out the factor stays 0 and redraw
        // stays true until the start is set to -1 elsewhere.
        return elapsed >= kChromeFadeMs ? 0.0f : 1.0f - static_cast<float>(elapsed) / kChromeFadeMs;
    }
    if (Chrome.chromeFadeInStart != -1) {
        *redraw = true;
        const int32_t elapsed = now - Chrome.chromeFadeInStart;
        // The fade-in ends itself. This last frame still reports redraw, and the one after it
        // takes the plain path with factor 1.
        if (elapsed >= kChromeFadeMs) {
            Chrome.chromeFadeInStart = -1;
            return 1.0f;
        }
        return static_cast<float>(elapsed) / kChromeFadeMs;
    }
    return 1.0f;
}

// Tests the index, the group and the user's setting first, then the condition belonging to the
// type. An index outside the table is simply not visible.
bool isHintVisible(int32_t group, int32_t hint)
{
    if (hint < 0 || hint >= kHintCount)
        return false;
    const HintRecord& h = HintTable[hint];
    const HandwritingPaintingServices& p = PaintingServices();
    // Without an isHintEnabled service, hints count as enabled.
    if (h.group != group || (p.isHintEnabled && !p.isHintEnabled(h.type)))
        return false;
    if (h.type < 1 || h.type > 8)
        return true;
    const bool score = inkPartCount() > 0 && chromeHasCurrentPart();
    const int32_t tool = currentCanvasTool();
    switch (h.type) {
    case 2:
    case 3:
    case 6:
    case 7: {
        // Types 2 and 3 need the text tool 27, types 6 and 7 need tool 26. The even types belong
        // to the upper band and the odd ones to the lower, and the band itself must be shown.
        const int32_t wanted = h.type <= 3 ? 27 : 26;
        const bool upper = h.type == 2 || h.type == 6;
        return score && tool == wanted && isBandShown(upper ? kBandKindUpper : kBandKindLower);
    }
    case 4:
    case 5: {
        // An open menu of kind 8 hides the red pen and green pen hints.
        const bool settingsOpen = p.isCanvasMenuKindOpen && p.isCanvasMenuKindOpen(8);
        return score && tool == (h.type == 4 ? 28 : 29) && !settingsOpen;
    }
    default:
        return false;   // the zoom hints are never shown
    }
}

// Thins out the small picture as it shrinks: barlines and kind 17 stay at any scale, while other
// kinds need a horizontal scale of at least 0.025 or 0.035. At 0.03 kinds 1 to 5 are drawn and
// kinds 6 to 13 are not.
bool navigatorShowsStroke(const CInkStroke* stroke, float hscale)
{
    constexpr float kNear = 0.025f, kFar = 0.035f;
    if (stroke->symbol) {
        if (stroke->symbol->type == InkSymbolBarline)
            return true;
        // This range test relies on the order of the symbol types. A symbol outside it isn't
        // refused but judged by its interpretation below.
        if (stroke->symbol->type >= InkSymbolClef && stroke->symbol->type <= InkSymbolKeySignature)
            return hscale >= kNear;
    }
    const CInterpItem* item = bestInterpItem(stroke);
    if (!item)
        return false;
    const int kind = item->kind;
    if ((kind >= 1 && kind <= 5) || (kind >= 14 && kind <= 16) || kind == 27 || kind == 28)
        return hscale >= kNear;
    if ((kind >= 6 && kind <= 13) || kind == 22 || kind == 23 || (kind >= 51 && kind <= 58))
        return hscale >= kFar;
    return kind == 17;
}

// Paints the backing, the frame of the visible section, the staff lines, the strokes and last the
// buttons, so later steps lie on top of earlier ones.
void drawNavigator()
{
    const HandwritingPaintingServices& p = PaintingServices();
    int32_t box[4];
    float hscale = 0, vscale = 0;
    bool active = false, dragged = false;
    if (inkPartCount() == 0 || !p.navigatorState || !p.navigatorState(box, &hscale, &vscale, &active, &dragged))
        return;
    // A box 4 pixels wide or less, or one that meets the tool buttons, leaves the whole navigator
    // out, its buttons included.
    if (box[3] - box[1] <= 4 || (p.overlapsToolButtons && p.overlapsToolButtons(box)))
        return;
    if (active || dragged) {
        SetDrawingAlpha(128);
        Wimp_SetDrawColour(chromeRgb(255, 255, 255));
        // Boxes count y downwards but the shape calls take it upwards, so top and height are
        // negated. DrawTextAt, in contrast, gets its y unchanged.
        Draw_FilledRect(box[1], -box[0], box[3] - box[1], -(box[2] - box[0]));
    }
    int32_t view[4];
    if (boxOf(p.navigatorViewportBox, view)) {
        SetDrawingAlpha(kChromeAlpha);
        Wimp_SetDrawColour(chromeRgb(255, 255, 255));
        Draw_FilledRect(view[1], -view[0], view[3] - view[1], -(view[2] - view[0]));
        SetDrawingAlpha(48);
        Wimp_SetDrawColour(chromeRgb(64, 64, 64));
        Draw_RectOutline(view[1] + 1, -(view[0] + 1), view[3] - view[1] - 2, -(view[2] - view[0] - 2), 1);
    }
    const ColourTriple grey = active ? chromeRgb(119, 119, 119) : chromeRgb(208, 208, 208);
    SetDrawingAlpha(kChromeAlpha);
    {
        // The lock covers the walk through tracks, bars and strokes, which must not change while
        // their pointers are followed. The block ends before the buttons are drawn, so the lock
        // isn't held during that service call.
        MutexGuard guard(HandScoreLock);
        const int32_t part = resolvePart(kCurrentPart);
        const CTrack* track = partAt(part);
        const int32_t row = staffRowOfPart(part);
        const int32_t staves = staffCountOfRow(row);
        Wimp_SetDrawColour(grey);
        // Maps a row's y into the box: y 400 at a vertical scale of 0.05 lies 20 pixels below the
        // box top.
        auto ny = [&](double y) { return box[0] + static_cast<int32_t>(y * vscale); };
        const int32_t right = box[3];
        for (int32_t s = 0; s < staves; ++s) {
            const int32_t top = staffTopY(s, row), bottom = staffBottomY(s, row);
            Draw_Line(box[1], -ny(top), right, -ny(top), 1, 0, 0);
            // A single staff gets a third line through its middle; with two or more staves, a
            // vertical line at the left joins them instead.
            if (staves == 1)
                Draw_Line(box[1], -ny((top + bottom) / 2), right, -ny((top + bottom) / 2), 1, 0, 0);
            Draw_Line(box[1], -ny(bottom), right, -ny(bottom), 1, 0, 0);
        }
        if (staves >= 2)
            Draw_Line(box[1], -ny(staffTopY(0, row)), box[1], -ny(staffBottomY(staves - 1, row)), 1, 0, 0);
        InkPoint origin{};
        // Without a track the loop doesn't run, which leaves just the staff lines.
        for (const CInkBar* bar = track ? track->firstBar : nullptr; bar; bar = bar->next) {
            barLeftX(&origin, part, bar);
            for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
                // Strokes without a recognised symbol appear only while the navigator is active.
                if (!s->symbol && !active)
                    continue;
                if (!navigatorShowsStroke(s, hscale))
                    continue;
                StrokeLook look;
                look.colour = grey;
                look.selected = s->flags & StrokeSelected;
                look.scaleX = hscale;
                look.scaleY = vscale;
                look.baseOpacity = kChromeAlpha;
                // The box offset is divided by the scale because the look's scale applies to the
                // position as well: 50 pixels at 0.05 become 1000 units, which scale back to 50.
                // The lower limit avoids a division by zero.
                drawStroke(s, static_cast<int32_t>(origin.x + box[1] / std::max(hscale, 0.0001f)),
                           static_cast<int32_t>(box[0] / std::max(vscale, 0.0001f)), look);
            }
        }
    }
    SetDrawingAlpha(kChromeAlpha);
    drawButtons(0, 4, 0);
    SetDrawingAlpha(255);
}

void drawNavigatorAndHeader()
{
    drawNavigator();
    // Only mode 0 draws the header here; the other modes get it from drawChromeWithFade, so it
    // isn't painted twice.
    if (HandwritingAreaMode == 0)
        drawHeaderInBox(PaintingServices().headerBox, toOpacity(Chrome.headerFade));
}

// Lays out and draws the header centred in the given box, and stores the tap boxes of its two
// halves in Chrome. An empty score name, opacity 0 or suspended drawing returns before the stored
// boxes are touched.
void drawPageHeader(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    const HandwritingPaintingServices& p = PaintingServices();
    const std::u16string name = textOf(p.currentScoreName);
    if (name.empty() || ChromeOpacity == 0 || DrawingIsSuspended())
        return;
    const bool typeset = ViewServices().isTypesetView && ViewServices().isTypesetView();
    const int32_t part = resolvePart(kCurrentPart);
    const CTrack* track = partAt(part);
    int8_t transposition = 0;
    const bool showTransposition = p.transpositionShown && p.transpositionShown();
    // The lookup fills in the transposition for the part's name. If it is skipped the value stays
    // 0, which gives no suffix.
    if (track && showTransposition)
        LookupInstrument(track->name, &transposition, -1, nullptr, nullptr, nullptr);
    const int32_t kind = headerLayoutKind(typeset, rowsViewHeight(), inkPartCount() > 0, menuOpen());
    const HeaderTexts texts = headerTexts(name, typeset, p.mainScorePage ? p.mainScorePage() : 1,
                                          p.mainScorePageCount ? p.mainScorePageCount() : 0,
                                          track ? track->name : nullptr, transposition, showTransposition,
                                          inkPartCount() > 0, kind);
    // With the part name alone, the text is centred between the left edge and the full view width
    // rather than within the box.
    if (kind == 2)
        right = handwritingViewSize();
    const float scale = chromeScale();
    Font_SetFont(kChromeFace, 0, 16);
    const int32_t width = textWidth(texts.combined.c_str());
    const int32_t x = (left + right) / 2 - width / 2;
    // The baseline lies a third of the height above the bottom, plus 2 scaled units: a box from 0
    // to 60 at scale 1 gives 60 - 20 + 2 = 42.
    const int32_t baseline = static_cast<int32_t>(std::lround(2 * scale + bottom - (bottom - top) / 3.0));
    // The tap boxes, each at least 44 units high.
    const int32_t boxTop = baseline - static_cast<int32_t>(17 * scale + 0.5);
    const int32_t least = static_cast<int32_t>(44 * scale + 0.5);
    const int32_t grow = std::max(0, (least - (baseline - boxTop)) / 2);
    int32_t(&boxes)[2][4] = Chrome.headerBoxes;
    const int32_t nameWidth = textWidth(texts.scoreName.c_str()), pageWidth = textWidth(texts.pageText.c_str());
    const int32_t nameBox[4] = {boxTop - grow, x, baseline + grow, x + nameWidth};
    // The name is measured from the left end of the joined text and the part text from its right
    // end, which leaves the separator between the two boxes.
    const int32_t partBox[4] = {boxTop - grow, x + width - pageWidth, baseline + grow, x + width};
    std::copy(nameBox, nameBox + 4, boxes[0]);
    std::copy(partBox, partBox + 4, boxes[1]);
    // The boxes are stored before this test, so they follow the layout even in a frame where the
    // text is held back.
    if (p.overlapsToolButtons && p.overlapsToolButtons(nameBox))
        return;
    Font_SetColour(chromeRgb(255, 255, 255));
    // Four white copies shifted diagonally by one pixel form an outline that keeps the text
    // readable over ink.
    for (int dy : {-1, 1})
        for (int dx : {-1, 1})
            drawText(x + dx, baseline + dy, texts.combined);
    // The grey gets lighter as the opacity falls: 96 at 255, 175 at 128 and white at 0.
    const int g = 96 + (255 - ChromeOpacity) * 159 / 255;
    Font_SetColour(chromeRgb(g, g, g));
    drawText(x, baseline, texts.combined);
}

// Relies on the caller to have set ChromeOpacity, as drawTypesetChrome does. The font must be set
// before the width is measured, since x is the right edge.
void drawProductTitle(int32_t x, int32_t y)
{
    if (DrawingIsSuspended() || ChromeOpacity == 0)
        return;
    Font_SetFont(kChromeFace, 0, 16);
    Wimp_SetPaletteColour(2);
    const int32_t width = textWidth(kProductTitle);
    // The point is the title's lower right corner.
    DrawTextAt(CurrentDrawContext, x - width, y, kProductTitle, TCharLength(kProductTitle));
}

// Uses adaptationText for the content and picks the place. A missing percentage service counts as
// 0 percent, so the long text shows with "0%".
void drawAdaptationProgress(int32_t yOffset)
{
    if (inkPartCount() == 0 || ChromeOpacity == 0)
        return;
    const int32_t percent = PaintingServices().adaptationPercent ? PaintingServices().adaptationPercent() : 0;
    const AdaptationText a = adaptationText(percent, paintingClock());
    if (!a.shown)
        return;
    // Each frame of the shrink asks for the next one; once the short text stands, no more are
    // requested from here.
    if (a.redraw)
        requestHandwritingRedraw(false);
    Font_SetFont(kChromeFace, 0, 14);
    Wimp_SetPaletteColour(a.colourEntry);
    const bool strip = HandwritingAreaMode <= 1;
    const int32_t textW = textWidth(a.text.c_str()), percentW = textWidth(a.percentage.c_str());
    int32_t x, y;
    if (a.rightAligned) {
        // Text and percentage are placed as one block, so as the text gets shorter its start moves
        // right while the percentage stays at the same right edge.
        x = handwritingViewSize() - 2 * kChromeMargin - (textW + percentW);
        y = yOffset + static_cast<int32_t>((strip ? 2.5 : 3.5) * kChromeMargin);
    } else {
        const bool narrow = handwritingViewSize() < 350 * chromeScale();
        x = narrow ? kChromeMargin / 2 : kChromeMargin;
        // In the strip modes the text sits at the bottom of the ink area and follows yOffset; in
        // the others it is fixed to the bottom of the rows view.
        y = strip ? yOffset + inkAreaHeight() - kChromeMargin : rowsViewHeight() - kChromeMargin;
    }
    drawText(x, y + 2, a.text);
    drawText(x + textW, y + 2, a.percentage);
}

void drawPartNameLabel(int32_t top, int32_t left, int32_t bottom, int32_t right, const char16_t* text,
                       bool alignRight, bool small)
{
    if (!text || !text[0])
        return;
    Font_SetColour(ColourTriple{0, 0, 0});
    Font_SetFont(kChromeFace, 0, small ? 14 : 20);
    int32_t width = textWidth(text);
    // A large name that doesn't fit is measured again at size 14, because the right-aligned
    // position depends on the final width. It isn't shortened if it is still too wide.
    if (!small && width > right - left) {
        Font_SetFont(kChromeFace, 0, 14);
        width = textWidth(text);
    }
    const int32_t x = alignRight ? right - width : left;
    // DrawTextAt takes the baseline, so 6 scaled units are added to the middle to make the text
    // look vertically centred.
    const int32_t y = (top + bottom) / 2 + static_cast<int32_t>(6 * chromeScale());
    DrawTextAt(CurrentDrawContext, x, y, text, TCharLength(text));
}

// Writes the names of the parts above and below beside the part bar's up and down buttons, so that
// the user sees where each leads.
void drawNeighbourPartLabels()
{
    SetDrawingAlpha(kChromeAlpha);
    drawButtons(3, 3, 0);
    const int32_t part = resolvePart(kCurrentPart);
    if (part >= 0) {
        int32_t box[4];
        // Neighbours are counted from the ends of the current group, not from the current track:
        // for a group of tracks 2 to 3 they are 1 and 4.
        const int32_t first = firstTrackOfGroup(part), last = lastTrackOfGroup(part);
        struct Side {
            int32_t button;
            int32_t neighbour;
        };
        for (const Side& side : {Side{21, last + 1}, Side{20, first - 1}}) {
            // The index test comes first and guards the partAt call below, whose result is used
            // without a null check.
            if (side.neighbour < 0 || side.neighbour >= inkPartCount() || !buttonShown(3, side.button))
                continue;
            if (!PaintingServices().canvasButtonBox || !PaintingServices().canvasButtonBox(3, side.button, box))
                continue;
            // The name ends 3 pixels left of the button and grows leftwards. The small size is
            // asked for directly, so the fit test in drawPartNameLabel doesn't apply.
            drawPartNameLabel(box[0], 3, box[2], box[1] - 3, partAt(side.neighbour)->name, true, true);
        }
    }
    SetDrawingAlpha(255);
}

// Paints the part bar and, outside mode 0, the header, both dimmed by the header's own fade times
// the shared fade factor.
void drawChromeWithFade()
{
    bool redraw = false;
    const float f = chromeFadeFactor(paintingClock(), &redraw);
    if (redraw)
        requestHandwritingRedraw(false);
    SetDrawingAlpha(toOpacity(Chrome.headerFade * f));
    if (f != 0 && chromeHasCurrentPart())
        drawButtons(3, 4, 0);
    if (HandwritingAreaMode != 0) {
        float header = std::min(f * Chrome.headerFade, 1.0f);
        // While mode 1 is scrolling, the header keeps at least its own fade value, so it remains
        // visible even if the shared factor has reached 0.
        if (HandwritingAreaMode == 1 && isScrollAnimationActive(&HandwritingScrollAnimation))
            header = std::max(header, Chrome.headerFade);
        drawHeaderInBox(PaintingServices().headerBox, toOpacity(header));
    }
    SetDrawingAlpha(255);
}

// Typeset view counterpart of drawChromeWithFade, which also paints the menus and the score list.
// A factor of 0 leaves all of them out, but the redraw has been requested by then.
void drawTypesetChrome()
{
    bool redraw = false;
    const float f = chromeFadeFactor(paintingClock(), &redraw);
    if (redraw)
        requestHandwritingRedraw(false);
    if (f == 0)
        return;
    const int32_t opacity = toOpacity(std::min(Chrome.headerFade * f, 1.0f));
    SetDrawingAlpha(opacity);
    drawButtons(4, 4, 0);
    int32_t box[4];
    if (boxOf(PaintingServices().typesetTitleBox, box)) {
        // drawProductTitle reads ChromeOpacity but takes no opacity itself, so this must come
        // before it.
        ChromeOpacity = opacity;
        drawProductTitle(box[3], box[2] - (box[2] - box[0]) / 3 + 2);
    }
    drawHeaderInBox(PaintingServices().typesetHeaderBox, opacity);
    SetDrawingAlpha(255);
    drawMenu(4);
    drawMenu(5);
    drawScoreList();
}

void drawButtonsAndMenus(int32_t yOffset)
{
    SetDrawingAlpha(kChromeAlpha);
    drawButtons(0, 3, yOffset);
    SetDrawingAlpha(255);
    // The order matters where menus overlap: kind 5 goes over 0 and 3, and the score list is
    // painted after all three.
    for (int32_t kind : {3, 0, 5})
        drawMenu(kind);
    drawScoreList();
}

// Draws each visible hint of the group as a dark pill with white text, centred across the view.
// Position depends on the type alone, so two visible hints with the same centre would overlap.
void drawHintBubbles(int32_t group, int32_t yOffset)
{
    const float scale = chromeScale();
    const bool strip = HandwritingAreaMode <= 1;
    for (int hint = 0; hint < kHintCount; ++hint) {
        if (!isHintVisible(group, hint))
            continue;
        const HintRecord& h = HintTable[hint];
        Font_SetFont(kChromeFace, 0, 14);
        int32_t size[2] = {};
        Font_MeasureText(CurrentDrawContext, h.text, TCharLength(h.text), size);
        // The size includes padding of 5 pixels at each side and 4 above and below the text.
        const int32_t w = size[0] + 10, hgt = size[1] + 8;
        int32_t centre = 0;
        switch (h.type) {
        case 1: centre = handwritingViewHeight() / 2; break;
        case 3:
        case 7: centre = handwritingAreaHeight() + kHintLowerBand / 2 - (strip ? kHintUpperBand : 0); break;
        case 4:
        case 5: centre = (handwritingAreaHeight() - canvasButtonBarHeight()) / 2; break;
        case 8: centre = (handwritingViewHeight() - canvasButtonBarHeight()) / 2; break;
        // Upper band hints are centred in a band 44 high: at -22, above the area, or in the strip
        // modes at -22 + 44 = 22, because there the band lies inside the drawn strip. The lower
        // band's case subtracts the same 44 the other way round.
        default: centre = -kHintUpperBand / 2 + (strip ? kHintUpperBand : 0); break;
        }
        const int32_t left = (handwritingViewSize() - w) / 2;
        const int32_t top = yOffset + centre - hgt / 2;
        const int32_t r = static_cast<int32_t>(std::lround(4 * scale));
        // The pill is lower than the text box: with a height of 30 and r 4 it starts 6 - 4 = 2
        // below the top and is 15 + 8 = 23 high.
        const int32_t pillTop = top + hgt / 5 - r, pillHeight = hgt / 2 + 2 * r;
        SetDrawingAlpha(255);
        Wimp_SetDrawColour(chromeRgb(96, 96, 96));
        Draw_FilledRect(left - r, -pillTop, w + 2 * r, -pillHeight);
        // A disc at each end, with half the pill's height as its radius, rounds off the rectangle.
        Draw_Disc(left - r, -(pillTop + pillHeight / 2), pillHeight / 2, 1);
        Draw_Disc(left + w + r, -(pillTop + pillHeight / 2), pillHeight / 2, 1);
        Font_SetColour(chromeRgb(255, 255, 255));
        DrawTextAt(CurrentDrawContext, left, top + 2 * hgt / 3 + static_cast<int32_t>(scale), h.text,
                   TCharLength(h.text));
    }
}
