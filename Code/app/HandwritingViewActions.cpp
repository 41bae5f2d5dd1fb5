#include "app/HandwritingViewActions.h"

#include "app/HandwritingInputView.h"
#include "app/MenuCommands.h"
#include "pages/OpenQueue.h"
#include "pages/OutputHousekeeping.h"
#include "pages/ScannedKeys.h"
#include "pages/SmallHelpers.h"
#include "export/Playback.h"
#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingController.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/engine/EditCommands.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkTexts.h"
#include "platform/WindowClients.h"

#include <cstdint>
#include <string>

namespace {

// In the order of their modes: top, bottom, overlaid, bar by bar.
const char* const AreaActions[] = {"menuQuiverelHandwritingAreaTop:", "menuQuiverelHandwritingAreaBottom:",
                                   "menuQuiverelHandwritingAreaOverlaid:", "menuQuiverelHandwritingAreaBarByBar:"};

// The projects' opening the handwriting scores pass through.
bool (*OpenOtherProject)(const TCHAR* path) = nullptr;

bool OpenProjectOrHandwritingScore(const TCHAR* path)
{
    const std::u16string name = path ? path : u"";
    if (name.size() > 4 && CompareTextNoCase(name.c_str() + name.size() - 4, u".vlm") == 0) {
        if (!openHandwritingScoreFile(path))
            return false;
        ShowHandwritingWindow();
        return true;
    }
    return OpenOtherProject && OpenOtherProject(path);
}

} // namespace

void InstallHandwritingScoreOpening()
{
    if (OpenQueueServices().openProject == OpenProjectOrHandwritingScore)
        return;
    OpenOtherProject = OpenQueueServices().openProject;
    OpenQueueServices().openProject = OpenProjectOrHandwritingScore;
}

void InstallHandwritingViewActions()
{
    installHandwritingViewHooks();
    installHandwritingPainting();
    installHandwritingTrackHooks();
    installHandwritingTextHooks();
    // Old files' opening symbols made into part headers; a new bar's barline, placed at its end.
    installStandardSymbolHooks();
    HandwritingLayer.getScrollX = getScrollX;
    HandwritingLayer.getScrollY = getScrollY;
    HandwritingLayer.setScrollX = [](std::int32_t position, bool immediate) { setScrollX(position, immediate); };
    HandwritingLayer.setScrollY = [](std::int32_t position, bool) { setScrollY(position, false); };
    HandwritingLayer.readCancelRequested = ReadCancelPending;
    // The view's mouse, pen and touches reach the pen handlers through the touch bridge.
    HandwritingLayer.pointerMove = [](std::int32_t x, std::int32_t y) { trackPointerPosition(x, y); };
    HandwritingLayer.touchBegin = onHandwritingTouchDown;
    HandwritingLayer.touchMove = onHandwritingTouchMove;
    HandwritingLayer.touchEnd = onHandwritingTouchEnd;
    HandwritingLayer.resetTouches = resetHandwritingTouches;
    // The pointer's shape follows the tool, from the view and from the hover tracking alike.
    HandwritingLayer.updateCursor = UpdateHandwritingCursor;
    HandwritingLayer.wheelPinch = pinchByWheel;
    HandwritingGlueHooks.updateCursor = UpdateHandwritingCursor;
    // A click in the window goes to its button strip or becomes a pen press or drag.
    CoreWindowClients().HandwritingWindowClick = HandwritingWindowClick;
    for (std::uint8_t mode = 0; mode < 4; ++mode)
        InstallMenuAction(AreaActions[mode], [mode](std::int32_t) { setHandwritingAreaMode(mode); });
    // Make Score, and the toolbar's button that runs it: the handwriting score typeset as the main score.
    InstallMenuAction("menuQuiverelMakeScore:", [](std::int32_t) { makeMainScoreFromHandwriting(); });
    // The window's Undo, Redo and Escape; the Edit menu reaches them through the window's key command.
    InstallHandwritingEditCommands();
    MenuState().handwritingKeyCommand = [](std::int32_t code) { HandwritingWindowKeyCommand(code); };
    MenuState().handwritingAreaMode = [] { return std::int32_t(HandwritingAreaMode); };
    MenuState().handwritingCanUndo = [] { return HandwritingEditHooks.canUndo && HandwritingEditHooks.canUndo(); };
    MenuState().handwritingCanRedo = [] { return HandwritingEditHooks.canRedo && HandwritingEditHooks.canRedo(); };
    // Undo and Redo step the handwriting score's own history, which takes no step while the score
    // plays; closing the handwriting score stops the player first.
    HandwritingEditHooks.stepUndoHistory = [](std::int32_t undo) { return std::int32_t(undoOrRedo(undo != 0)); };
    HandwritingEditHooks.canUndo = canUndo;
    HandwritingEditHooks.canRedo = canRedo;
    UndoServices().isPlaying = [] { return IsPlaybackActive(true); };
    // Whichever player runs stops: the score's, or the handwriting window's preview and final score.
    const auto stopEitherPlayer = [] {
        StopPlayback();
        stopHandwritingPlayback();
    };
    ViewServices().stopPlayback = stopEitherPlayer;
    SessionServices().stopPlayback = stopEitherPlayer;
}

void RemoveHandwritingViewActions()
{
    for (const char* action : AreaActions)
        InstallMenuAction(action, {});
    InstallMenuAction("menuQuiverelMakeScore:", {});
    MenuState().handwritingKeyCommand = nullptr;
    MenuState().handwritingAreaMode = nullptr;
    MenuState().handwritingCanUndo = nullptr;
    MenuState().handwritingCanRedo = nullptr;
    HandwritingEditHooks.stepUndoHistory = nullptr;
    HandwritingEditHooks.canUndo = nullptr;
    HandwritingEditHooks.canRedo = nullptr;
    UndoServices().isPlaying = nullptr;
    ViewServices().stopPlayback = nullptr;
    SessionServices().stopPlayback = nullptr;
    HandwritingLayer.getScrollX = nullptr;
    HandwritingLayer.getScrollY = nullptr;
    HandwritingLayer.setScrollX = nullptr;
    HandwritingLayer.setScrollY = nullptr;
    HandwritingLayer.readCancelRequested = nullptr;
    HandwritingLayer.pointerMove = nullptr;
    HandwritingLayer.touchBegin = nullptr;
    HandwritingLayer.touchMove = nullptr;
    HandwritingLayer.touchEnd = nullptr;
    HandwritingLayer.resetTouches = nullptr;
    HandwritingLayer.updateCursor = nullptr;
    HandwritingLayer.wheelPinch = nullptr;
    HandwritingGlueHooks.updateCursor = nullptr;
    CoreWindowClients().HandwritingWindowClick = nullptr;
}
