// The score views' coordinate model, shared by the renderer and the output window: the output
// window's scroll offsets and limits, the two zoom factors and which one is current, the view origin
// in page units, the conversions between view pixels and page units, and the output view state
// the drawing reads (zoom-to-fit, performance view, image link and scales, page width).
#pragma once

#include <cstdint>

// Scroll offsets of the output window in view pixels, 0 .. their limits. They are the window
// layer's scroll state of the output window (OutputScroll), so that the scroll bars, the work-area
// extent and the drawing all read one set of figures.
extern std::int32_t& OutputScrollX;
extern std::int32_t& OutputScrollY;
extern std::int32_t& OutputScrollLimitX;
extern std::int32_t& OutputScrollLimitY;
// OutputZoom 1.33 shows the page at 100 percent; HandwritingZoom is the handwriting window's.
extern double OutputZoom;
extern double HandwritingZoom;
extern std::uint8_t HandwritingZoomActive;
extern double ViewOriginX, ViewOriginY;

// The layout's vertical gap between systems (page units): 60 to 120 after a layout, 0x10000 unset.
constexpr std::int32_t HeaderMarginUnset = 0x10000;
extern std::int32_t HeaderMargin;

// What the output view keeps that the drawing and the zoom read.
struct OutputViewStateRecord {
    bool zoomToFit = false;           // the zoom follows the window size
    bool performanceView = false;     // the full-screen performance view is shown
    std::int32_t rememberedScroll = -1;   // -1: unset
    std::int32_t highlightCounters[2] = {};
    bool imageLink = false;           // the image view follows the selection
    bool showImage = false;           // a page image is shown in the output image view
    double imageScaleX = 100, imageScaleY = 100;   // percentages of the image view
    double pageWidthView = 0;         // the page width in view units
};
extern OutputViewStateRecord OutputViewState;

double GetCurrentZoom();   // HandwritingZoom while HandwritingZoomActive, else OutputZoom
double GetOutputZoom();
double PageToViewLength(double length);
double ViewToPageLength(std::int32_t pixels);
double ViewToPageX(double x);
double ViewToPageY(double y);   // y negative downwards
double PageToViewX(double x);
double PageToViewY(double y);
void SetViewOrigin(std::int32_t h, std::int32_t v);
void SyncViewOrigin();
std::int32_t GetSystemGap();

// Back to the program's start (tests).
void ResetScoreView();
