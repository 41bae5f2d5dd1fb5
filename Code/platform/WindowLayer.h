// The window layer: the handle-based window calls (rectangles, visibility, queued redraws, placing
// and ordering) and the core's window-manager calls (showing, switching, redraw blocks, window state,
// work areas, titles), with the rule that one main window is on screen at a time.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"
#include "platform/WindowSystem.h"

#include <cstdint>

class QImage;

// Screen rectangle of the old platform: top, left, bottom, right, 16-bit, from the top of the screen.
struct Rect
{
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// Work-area extent of a scrolling main window (top, left, bottom, right): bottom is the work area's
// height, right its width.
typedef WindowBox WorkAreaExtent;

// Scroll offsets (vertical positive downwards) and their maxima, in pixels.
struct ScrollState
{
    std::int32_t vertical = 0, horizontal = 0, verticalMax = 0, horizontalMax = 0;
};

// One rectangle to redraw: the visible area in work-area units (y 0 at the top, negative
// downwards; y0 the lower edge) and the scroll offsets.
struct RedrawBlock
{
    window_handle window = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t scrollX = 0, scrollY = 0;
};

constexpr std::uint32_t kWindowShownFlag = 1u << 16;

struct WindowStateBlock
{
    window_handle window = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t scrollX = 0, scrollY = 0;
    std::uint8_t untouched1[8] = {};
    std::uint32_t flags = 0;
    std::uint8_t untouched2[8] = {};
    std::int32_t extentX0 = 0, extentY0 = 0, extentX1 = 0, extentY1 = 0;  // Wimp_QueryWindow only
};

// Caret record of the old window manager.
struct CaretBlock
{
    window_handle window = 0;
    std::int32_t icon = 0;
    std::int32_t x = 0, y = 0, height = 0, index = 0;
};

// Program-wide window state: the work-area extents of the main windows, the scroll states of the
// output, scanned-page and view-pages windows, and the clip box of the redraw under way.
extern WorkAreaExtent OutputWorkArea, ScannedWorkArea, HandwritingWorkArea;
extern ScrollState OutputScroll, ScannedScroll, ViewPagesScroll;
extern WindowBox RedrawClipBox;
// The window OrderWindowOut is hiding at the moment (0 for none): a redraw that the hiding causes
// can tell that its window is going away.
extern window_handle WindowBeingHidden;
void ResetWindowLayerState();

// Platform calls. Handles below 10 do nothing (answering 0 or false).
void GetWindowRect(HWND hwnd, Rect* rect, HWND forWindow);
void GetWindowContentRect(HWND hwnd, Rect* rect, HWND forWindow);
QImage* GetWindowGraphicsContext(HWND hwnd);
bool WindowIsShown(HWND hwnd);
bool WindowIsVisible(HWND hwnd);
int QueueWindowRedraw(HWND hwnd);  // from any thread
void CloseNSWindow(HWND hwnd);
// flags: 1 keep the position, 2 keep the size, 4 keep the order, 8 do not make the window key.
void PlaceWindow(HWND hwnd, int order, int left, int top, int width, int height, int flags);
void OrderWindowFront(HWND hwnd);
void OrderWindowOut(HWND hwnd);  // from any thread

// Window-manager calls.
void Wimp_GetWindowBox(window_handle window, WindowBox* box);
void Wimp_GetContentBox(window_handle window, WindowBox* box, window_handle forWindow);
int Wimp_ShowWindow(window_handle* window);
int Wimp_DismissWindow(window_handle window);
void Wimp_SwitchToWindow(window_handle window);
void Wimp_BringToFront(window_handle window);
void Wimp_FocusNextMainWindow(window_handle window);
void Wimp_SetTitle(window_handle window, const TCHAR* title);
void Wimp_SetWorkArea(window_handle window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1);  // from any thread
int Wimp_StartRedraw(RedrawBlock* block, std::uint8_t* more);
int Wimp_NextRedraw(RedrawBlock* block, std::uint8_t* more);
int Wimp_RedrawArea(window_handle window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1);
int Wimp_RefreshWindow(window_handle window);
void RefreshPageWindows();
void FlushRedraws();
int Wimp_ReadWindowArea(window_handle window, WindowStateBlock* block);
int Wimp_QueryWindow(window_handle window, WindowStateBlock* block);
int Wimp_QueryWindowResult(window_handle window, WindowStateBlock* block, int* result);
void Wimp_ForceRedraw(WindowStateBlock* block);
int Icon_PlaceCaret(CaretBlock* caret);
int Wimp_GetCaretPosition(CaretBlock* caret);
int ReadMemoryAllowance(std::int32_t* current, std::int32_t* next, std::int32_t* free);

// Main-window helpers: hide the other two main windows; make the window's menu the main menu.
void HideOtherMainWindows(window_handle window);
void InstallWindowMainMenu(window_handle window);
