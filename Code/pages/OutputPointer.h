// The output window's pointer: the drawn symbol and the staff under it, the symbol's source
// rectangle on the scanned page, the windows shown with the output window, and the link between
// the output score's current page and the scanned-page window's page.
#pragma once

#include <cstdint>

struct OutputHoverState {
    int32_t HoverItem = -1;
    int32_t HoverStaff = -1;              // -1 none, -2 an item but no staff
    int32_t HoverRect[4] = {-1, -1, -1, -1};     // left, right, top, bottom (page units)
    double SourceRect[4] = {-1, -1, -1, -1};     // left, right, top, bottom (page units of the image)
    int32_t sourceFirstX = -1, sourceMiddleY = -1;
    bool pointerInside = false;
    bool noRectangles = true;
    int32_t lastX = -1, lastY = -1;
    bool guard = false;
};
extern OutputHoverState OutputHover;

enum class OutputSideWindow { Detail, Keypad, RhythmError, OutputImage };

struct OutputPointerServices {
    bool (*busy)() = nullptr;                        // a drag state, a held button or the performance view
    bool (*pointer)(int32_t* x, int32_t* y) = nullptr;   // view pixels; false when outside the window
    void (*viewToPage)(int32_t x, int32_t y, double* px, double* py) = nullptr;
    double (*viewToPageLength)(int32_t length) = nullptr;
    bool (*staffShown)(int32_t staff) = nullptr;
    int32_t (*staffCount)() = nullptr;
    double (*staffY)(int32_t staff) = nullptr;        // the staff's position (page units)
    void (*staffSpan)(int32_t staff, double* top, double* bottom) = nullptr;
    int32_t (*systemGap)() = nullptr;                 // 65,536 while no score is shown
    void (*imageScale)(double* x, double* y) = nullptr;   // percent
    bool (*windowShown)(OutputSideWindow w) = nullptr;
    void (*showWindow)(OutputSideWindow w, bool show) = nullptr;
    bool (*settingOn)(OutputSideWindow w) = nullptr;
    bool (*appActive)() = nullptr;
    void (*redraw)(OutputSideWindow w) = nullptr;
    void (*redrawStaffRow)(int32_t staff) = nullptr;
    void (*reloadOutputPage)() = nullptr;            // page data of the output score's current page again
    int32_t (*outputPageKey)() = nullptr;            // key of the output score's current page; none: no pages
    // The setting "Attach the scanned staff panel" ("Move output scan"), and the move it asks for
    // when the hovered staff changes: the detail window to the staff at page y (the hovered item's
    // middle when no staff is hovered), the output image window to the front.
    bool (*followHoveredStaff)() = nullptr;
    void (*moveDetailToStaff)(double pageY) = nullptr;
};
extern OutputPointerServices OutputPointerHooks;

uint8_t TrackOutputPointer(bool forced, bool load);
void RefreshOutputPointer();
void OutputPointerLeft();
bool OutputPointerIdle();
// The nearest drawn item (by |dx| + |dy| of its centre) whose rectangle holds the point, -1 none.
int32_t HoveredDrawnItem(double x, double y);
// The staff rule: the hovered staff after the pointer at page y (-1 none).
int32_t HoveredStaff(double y, int32_t current);
void ResetOutputHover();
