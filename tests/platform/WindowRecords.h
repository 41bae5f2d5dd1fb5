// Test helper for the window layer's and the desktop's tests: resets every program-wide window
// record, so that each test starts from none.
#pragma once

#include "platform/FloatingWindows.h"
#include "platform/IdleCallbacks.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ReaderEvents.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

inline void ResetWindowRecords()
{
    ResetWindowHandles();
    ResetWindowLayerState();
    ResetWindowClients();
    ResetFloatingWindows();
    ResetIdleCallbackState();
    ResetPointerState();
    ResetScrollZoom();
    ResetReaderEventHandlers();
    ClearKeyState();
    SetApplicationFrontState(-1);
    SetInputClock(nullptr);
}
