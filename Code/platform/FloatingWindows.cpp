/*
 * Opens, places and resizes the keypad, detail and rhythm-error windows, keeping a window's place
 * as offsets from one corner of the visible area, so that it can be worked out again when that
 * area changes. Opening picks the window by name, stores it in the caller's record and places it
 * from that record. A move by the user runs the other way: the window's box is turned back into a
 * corner and offsets. WindowSetupFlag and AnchorSkipCount hold this second path back while the
 * program itself moves windows.
 */
#include "platform/FloatingWindows.h"

#include "platform/Messages.h"
#include "platform/WindowLayer.h"

#include <algorithm>
#include <string_view>

FloatingWindowRecord DetailWindowRecord, KeypadWindowRecord, RhythmErrorWindowRecord;
std::int32_t AnchorSkipCount = 0;
std::uint8_t WindowSetupFlag = 0;
std::uint8_t DetailClicksSuppressed = 0, RhythmErrorClicksSuppressed = 0, KeypadClicksSuppressed = 0;
FloatingWindowSettings FloatingSettings;

void AllowDetailClicks() { DetailClicksSuppressed = 0; }
void AllowRhythmErrorClicks() { RhythmErrorClicksSuppressed = 0; }
void AllowKeypadClicks() { KeypadClicksSuppressed = 0; }

void ResetFloatingWindows()
{
    DetailWindowRecord = KeypadWindowRecord = RhythmErrorWindowRecord = FloatingWindowRecord{};
    AnchorSkipCount = 0;
    WindowSetupFlag = 0;
    DetailClicksSuppressed = RhythmErrorClicksSuppressed = KeypadClicksSuppressed = 0;
    FloatingSettings = FloatingWindowSettings{};
}

namespace {

// The visible area of the output window's screen.
WindowBox VisibleArea()
{
    WindowBox s;
    Wimp_GetContentBox(0, &s, OutputWindow);
    return s;
}

void ToFront(window_handle w)
{
    Wimp_BringToFront(w);
    OrderWindowFront(w);
}

}  // namespace

window_handle OpenFloatingWindowByKey(FloatingWindowRecord* record, const TCHAR* name,
                                      const char* titleKey)
{
    TCHAR title[256];
    lookupMessage(MessageTableReference, titleKey, title, 256);
    return OpenFloatingWindow(record, name, title);
}

window_handle OpenFloatingWindow(FloatingWindowRecord* record, const TCHAR* name,
                                 const TCHAR* title)
{
    if (!record || !name)
        return 0;
    const std::u16string_view n(name);
    window_handle window;
    if (n == u"VizKeypad") {
        window = KeypadWindow;
        ToFront(window);
    } else if (n == u"Detail") {
        window = DetailWindow;
        // The setting decides only whether the window comes forward; it is titled, sized and
        // placed below either way. The keypad comes forward regardless of settings.
        if (IsWindowHandle(window) && FloatingSettings.viewFullDetail)
            ToFront(window);
    } else if (n == u"RhythmError") {
        window = RhythmErrorWindow;
        if (IsWindowHandle(window) && FloatingSettings.viewRhythmErrors)
            ToFront(window);
    } else {
        return 0;
    }
    record->window = window;
    Wimp_SetTitle(window, title);
    PlaceWindow(window, 0, 0, 0, record->width, record->height, 13);
    PositionFloatingWindow(record);
    return window;
}

void PositionFloatingWindow(FloatingWindowRecord* record)
{
    if (!record || record->anchor > 3)
        return;
    const WindowBox s = VisibleArea();
    const std::int32_t T = s.top, L = s.left, B = s.bottom, R = s.right;
    const std::int32_t w = record->width, h = record->height;
    std::int32_t x = record->xOffset, y = record->yOffset;
    const bool right = record->anchor == 1 || record->anchor == 3;
    const bool bottom = record->anchor == 2 || record->anchor == 3;

    std::int32_t left, top;
    if (!right) {
        x = std::max(x, 0);
        // With L 0, R 1000, w 300 and x 800 the right edge would reach 1100, so x becomes 699 and
        // the window ends at 999.
        if (L + w + x >= R)
            x = R - 1 - w - L;
        left = L + x;
    } else {
        if (R - 6 - w + x < L)
            x = w + L + 6 - R;
        x = std::min(x, -1);
        left = R - 6 - w + x;
    }
    if (!bottom) {
        if (T + h + y >= B)
            y = B - 1 - h - T;
        // Comes after the bottom check, so in an area too short for the window the gap of 72 at
        // the top wins and the lower edge may run over.
        if (y < 72)
            y = 72;
        top = T + y;
    } else {
        y = std::min(y, -1);
        top = B - 6 - h + y;
        if (top < T + 72) {
            // Solves B - 6 - h + y = T + 72 for y, so that the stored offset agrees with the
            // corrected top.
            y = h + T + 78 - B;
            top = T + 72;
        }
    }
    record->xOffset = x;
    record->yOffset = y;
    PlaceWindow(record->window, 3, left, top, 0, 0, 14);
}

void SetFloatingWindowSize(FloatingWindowRecord* record, std::int32_t width, std::int32_t height)
{
    if (!record)
        return;
    record->width = width;
    record->height = height;
    // The two move notifications that the resize itself causes are not the user's.
    AnchorSkipCount = 2;
    // The new size must already be in the record, because right and bottom anchors subtract it to
    // find the window's top left.
    PositionFloatingWindow(record);
    if (record->anchor <= 3)
        PlaceWindow(record->window, 0, 0, 0, width, height, 13);
    QueueWindowRedraw(record->window);
}

void Wimp_AnchorFloatingWindow(FloatingWindowRecord* record)
{
    if (!record || WindowSetupFlag)
        return;
    // Tested after WindowSetupFlag, so moves during setup do not use up the count.
    if (AnchorSkipCount > 0) {
        --AnchorSkipCount;
        return;
    }
    if (!IsWindowHandle(record->window))
        return;
    WindowBox w;
    Wimp_GetWindowBox(record->window, &w);
    const WindowBox s = VisibleArea();
    const bool leftHalf = (w.left + w.right) / 2 < (s.left + s.right) / 2;
    const bool upperHalf = (w.top + w.bottom) / 2 < (s.top + s.bottom) / 2;
    // With an area from 0 to 1000 and a window from 700 to 900, the right half gives 900 + 6 -
    // 1000 = -94; placing a width of 200 then gives 1000 - 6 - 200 - 94 = 700 again.
    record->xOffset = leftHalf ? w.left - s.left : w.right + 6 - s.right;
    record->yOffset = upperHalf ? w.top - 16 - s.top : w.bottom + 6 - s.bottom;
    record->anchor = static_cast<std::uint8_t>((upperHalf ? 0 : 2) + (leftHalf ? 0 : 1));
}

void BringFloatingWindowsToFront(window_handle window)
{
    if (window != OutputWindow || !IsWindowHandle(window))
        return;
    OrderWindowFront(KeypadWindow);
    OrderWindowFront(DetailWindow);
    OrderWindowFront(RhythmErrorWindow);
}
