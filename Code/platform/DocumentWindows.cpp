/*
 * Opens the program's main windows on request and, along with the output window, its companion and
 * floating tool windows. The three public calls share OpenMainWindow, which tells from the stored
 * handle whether to create a window or raise the existing one. Only the output window has further
 * setup, and that runs solely in the call that created it.
 */
#include "platform/DocumentWindows.h"

#include "platform/FloatingWindows.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

namespace {

// Makes a main window on first use (its handle still a placeholder), else brings it forward; in
// both cases it becomes the one main window on screen.
bool OpenMainWindow(window_handle* handle, DocumentWindowKind kind)
{
    if (IsRealWindowHandle(*handle)) {
        Wimp_BringToFront(*handle);
        // False covers both an existing window and a failed creation, so OpenOutputWindow goes on
        // to its companions only after a fresh one was made.
        return false;
    }
    const window_handle made = Windows().CreateDocumentWindow(kind);
    // The stored handle is left alone on failure, so the next call tries again.
    if (!IsRealWindowHandle(made))
        return false;
    *handle = made;
    HideOtherMainWindows(made);
    return true;
}

void SetSetupBytes(FloatingWindowRecord* record, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    record->setup[0] = a;
    record->setup[1] = b;
    record->setup[2] = c;
}

}  // namespace

void OpenScannedWindow() { OpenMainWindow(&ScannedWindow, DocumentWindowKind::Scanned); }

void OpenQuiverelWindow() { OpenMainWindow(&HandwritingWindow, DocumentWindowKind::Handwriting); }

void OpenOutputWindow()
{
    if (!OpenMainWindow(&OutputWindow, DocumentWindowKind::Output))
        return;
    WindowSystem& ws = Windows();
    // Stays 1 until the tool windows have been placed; a return added in between would leave it
    // set.
    WindowSetupFlag = 1;
    OutputImageWindow = ws.CreateDocumentWindow(DocumentWindowKind::OutputImage);
    RhythmErrorWindow = ws.CreateDocumentWindow(DocumentWindowKind::RhythmError);
    DetailWindow = ws.CreateDocumentWindow(DocumentWindowKind::Detail);
    KeypadWindow = ws.CreateDocumentWindow(DocumentWindowKind::Keypad);
    if (FloatingSettings.viewPalette && IsWindowHandle(KeypadWindow))
        ws.ShowThroughController(KeypadWindow);

    SetSetupBytes(&DetailWindowRecord, 255, 1, 1);
    OpenFloatingWindowByKey(&DetailWindowRecord, u"Detail", "WT_FULL_DETAIL_VIEW");
    SetSetupBytes(&RhythmErrorWindowRecord, 255, 1, 1);
    OpenFloatingWindowByKey(&RhythmErrorWindowRecord, u"RhythmError", "WT_RHYTHM_ERROR");

    const WindowClients& c = CoreWindowClients();
    const std::int32_t layout = c.KeypadLayout ? c.KeypadLayout() : 0;
    // Layouts below 5 get 112 by 205 and the others 336 by 128. With translucency on, layout 5 has
    // opacity 235 and any other 220; with it off the value is 255.
    KeypadWindowRecord.width = layout < 5 ? 112 : 336;
    KeypadWindowRecord.height = layout < 5 ? 205 : 128;
    const std::uint8_t opacity = !FloatingSettings.translucentWindows ? 255 : layout == 5 ? 235 : 220;
    SetSetupBytes(&KeypadWindowRecord, opacity, 0, 1);
    OpenFloatingWindowByKey(&KeypadWindowRecord, u"VizKeypad", "WT_KEYPAD");

    const bool active = ws.IsApplicationActive();
    struct
    {
        FloatingWindowRecord* record;
        bool shown;
    } const tools[] = {{&KeypadWindowRecord, FloatingSettings.viewPalette},
                       {&DetailWindowRecord, FloatingSettings.viewFullDetail},
                       {&RhythmErrorWindowRecord, FloatingSettings.viewRhythmErrors}};
    // Each tool is sized and positioned even if it is not to be seen; it is then ordered out
    // unless the application is active and its view setting is on.
    for (const auto& tool : tools) {
        PlaceWindow(tool.record->window, 0, 0, 0, tool.record->width, tool.record->height, 13);
        PositionFloatingWindow(tool.record);
        if (!(active && tool.shown))
            OrderWindowOut(tool.record->window);
    }
    WindowSetupFlag = 0;
}
