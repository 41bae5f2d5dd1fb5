#include "handwriting/HandwritingWindowHookup.h"

#include "handwriting/BarNotation.h"
#include "handwriting/CanvasButtonDrawing.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/MainScoreWriter.h"
#include "handwriting/MyScores.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/TypesetBarsAsInk.h"
#include "handwriting/TypesetStaffRows.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkTextSymbols.h"
#include "handwriting/input/UserProfile.h"
#include "handwriting/HandwritingChrome.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingRowPan.h"
#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/engine/EditCommands.h"
#include "pages/ScannedKeys.h"
#include "platform/Messages.h"
#include "score/StaveStreams.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/ScorePages.h"
#include "tracks/ProjectFile.h"

#include <algorithm>
#include <string>

namespace {

// A press the bridge handed on and whose release has not come yet. The bridge also releases before
// the first press in the area of the Top mode; with nothing pressed that release must not reach the
// pen, which would read it as the end of a tap on whatever lies under the last press.
bool PenPressPending = false;

bool boxOfButton(int32_t group, int32_t button, int32_t box[4])
{
    const CanvasButton* b = findCanvasButton(static_cast<uint8_t>(group), static_cast<uint8_t>(button));
    if (!b || !b->visible)
        return false;
    box[0] = b->rect.top;
    box[1] = b->rect.left;
    box[2] = b->rect.bottom;
    box[3] = b->rect.right;
    return true;
}

bool overlapsVisibleToolButton(const int32_t box[4])
{
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        const CanvasButton& t = CanvasButtons[i];
        if (t.visible && isToolButton(&t) && t.rect.left < box[3] && box[1] < t.rect.right && t.rect.top < box[2] &&
            box[0] < t.rect.bottom)
            return true;
    }
    return false;
}

bool barInSelectedRange(int32_t part, int32_t index)
{
    CInkBar *first = nullptr, *last = nullptr;
    if (!getBarRangeSelection(&first, &last))
        return false;
    const int32_t p = resolvePart(kCurrentPart);
    if (part != p)
        return false;
    const int32_t a = barIndexInPart(p, first), b = barIndexInPart(p, last);
    return a >= 0 && b >= 0 && index >= std::min(a, b) && index <= std::max(a, b);
}

// ---- The typeset view, playback, chrome boxes and the pen's menus ----------------------------------

constexpr int32_t kChromeRowHeight = kButtonTopMargin + kButtonSize;

void setBox(int32_t box[4], int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    box[0] = top, box[1] = left, box[2] = bottom, box[3] = right;
}

// The strip of the top bar between play, undo and redo on the left and the zoom and tools on the
// right (top, left, bottom, right in the bar's own coordinates); false when it has no width.
bool topBarStrip(int32_t box[4])
{
    int32_t left = 0, right = handwritingViewSize();
    for (int32_t i = 0; i < CanvasButtonCount; ++i) {
        const CanvasButton& b = CanvasButtons[i];
        if (b.bar != kTopBar || !b.visible)
            continue;
        if (b.layout == kLayoutLeft)
            left = std::max(left, b.rect.right + kButtonGap);
        else if (b.layout == kLayoutRight)
            right = std::min(right, b.rect.left - kButtonGap);
    }
    setBox(box, kButtonTopMargin, left, kButtonTopMargin + kButtonSize, right);
    return right > left;
}

// The navigator is the top bar's strip: the current part's whole row in miniature.
bool navigatorState(int32_t box[4], float* hscale, float* vscale, bool* active, bool* dragged)
{
    const int32_t part = resolvePart(kCurrentPart);
    if (part < 0 || !topBarStrip(box))
        return false;
    const int32_t row = staffRowOfPart(part);
    const float rowScale = std::max(0.0001f, staffRowScale(row));
    const float contentUnits = std::max(1.0f, rowContentWidth(row) / rowScale);
    *hscale = (box[3] - box[1] - 2) / contentUnits;
    *vscale = (box[2] - box[0] - 2) / static_cast<float>(std::max(1, staffRowHeight(row)));
    *active = *dragged = false;
    return true;
}

// The part of the row the view shows, at the navigator's scale: at least a button wide and kept
// inside the strip.
bool navigatorViewportBox(int32_t box[4])
{
    float hscale = 0, vscale = 0;
    bool active = false, dragged = false;
    if (!navigatorState(box, &hscale, &vscale, &active, &dragged))
        return false;
    const float rowScale = std::max(0.0001f, staffRowScale(staffRowOfPart(resolvePart(kCurrentPart))));
    const int32_t stripLeft = box[1], stripRight = box[3];
    int32_t left = stripLeft + static_cast<int32_t>(getScrollX() / rowScale * hscale);
    int32_t width = std::max(kButtonSize, static_cast<int32_t>(handwritingViewSize() / rowScale * hscale));
    width = std::min(width, stripRight - stripLeft);
    left = std::clamp(left, stripLeft, stripRight - width);
    box[1] = left;
    box[3] = left + width;
    return true;
}

bool headerBox(int32_t box[4])
{
    // In the top bar in every mode, over the navigator it is drawn with. In the Top mode it once
    // headed the typeset strip under the writing area, where the strip's first row begins: the
    // score's name covered that row's top staff whenever the rows stood at their start.
    setBox(box, 0, 0, kChromeRowHeight, handwritingViewSize());
    return true;
}

bool typesetHeaderBox(int32_t box[4])
{
    setBox(box, 0, 0, kChromeRowHeight, handwritingViewSize());
    return true;
}

bool typesetTitleBox(int32_t box[4])
{
    const int32_t h = handwritingViewHeight();
    setBox(box, h - kChromeRowHeight, 0, h, handwritingViewSize() - kChromeMargin);
    return true;
}

// The rows' vertical position while they move, beside the view's right edge.
void drawRowsScrollIndicator()
{
    const int32_t parts = inkPartCount();
    if (parts == 0 || !(isScrollAnimating() || verticalFlingSpeed() != 0 || isVerticalRowPan()))
        return;
    int32_t top = 0, bottom = 0;
    partRowSpan(parts - 1, &top, &bottom, false);
    const int32_t area = std::max(1, rowsViewHeight());
    const double span = std::max(1, bottom) + area;
    drawVerticalScrollIndicator(handwritingViewSize(), 0, area, getScrollY() / span,
                                std::min(1.0, (getScrollY() + area) / span));
}

const char16_t* textOrNull(const TCHAR* text)
{
    return text && text[0] ? text : nullptr;
}

// The typeset view's pen positions arrive with the ink's horizontal scroll added.
int32_t typesetX(int32_t x)
{
    return x - getScrollX();
}

void installViewsAndPlayback()
{
    installHandwritingTypesetView();
    installHandwritingPlayback();

    HandwritingEditHooks.cancelPenGesture = cancelPenGesture;
    HandwritingEditHooks.penGestureActive = isPenGestureActive;
    HandwritingGlueHooks.visibleArea = [](int32_t* left, int32_t* top) {
        // A click's point, y negated from the view's top, to the pen's: the rows' scroll added,
        // in Bottom mode measured from the area under the rows.
        *left = -getScrollX();
        *top = HandwritingAreaMode == 1 ? -rowsViewHeight() : 0;
    };

    ViewServices().horizontalPanActive = isHorizontalRowPan;
    ViewServices().verticalPanActive = isVerticalRowPan;

    HandwritingPaintingServices& paint = PaintingServices();
    paint.previousTool = previousTool;
    paint.toolSwitchTime = toolSwitchTime;
    paint.canvasAnimationRunning = isToolPaletteAnimating;
    paint.penDragState = [] { return PenGestureState; };
    paint.drawScoreListOverlay = drawOverlayPanels;
    paint.headerBox = headerBox;
    paint.typesetTitleBox = typesetTitleBox;
    paint.typesetHeaderBox = typesetHeaderBox;
    paint.navigatorState = navigatorState;
    paint.navigatorViewportBox = navigatorViewportBox;
    paint.isPlaybackRunning = isHandwritingPlaying;
    paint.playbackHighlight = typesetHighlightInView;
    paint.hasTypesetScore = [] { return isTypesetView() && !isTypesetPending() && ScorePageCount > 0; };
    paint.isTypesetLayoutRunning = isTypesetPending;
    paint.typesetScroll = [](int32_t* x, int32_t* y) { *x = TypesetView().x, *y = TypesetView().y; };
    // The typeset view's page (part -1), or a part's row of the typeset strip under the ink.
    paint.drawPartStrip = [](int32_t part, int32_t top, int32_t left, int32_t bottom, int32_t right) {
        return part < 0 ? drawTypesetPage(top, left, bottom, right) : drawPartStripRow(part, top, left, bottom, right);
    };
    paint.drawScrollIndicator = [] { isTypesetView() ? drawTypesetScrollIndicators() : drawRowsScrollIndicator(); };
    paint.currentScoreName = [] {
        const TrackDocumentHead* score = currentHandwritingScore();
        return score ? textOrNull(score->name) : nullptr;
    };
    paint.scoreTitle = [] { return textOrNull(ProjectScore.title); };
    paint.scoreComposer = [] { return textOrNull(ProjectScore.composer); };
    paint.scoreCopyright = [] { return textOrNull(ProjectScore.copyright); };
    paint.transpositionShown = [] { return ProjectScore.transposeWritten && ProjectScore.transposeAsked; };
    paint.mainScorePage = [] { return static_cast<int32_t>(CurrentScorePage); };
    paint.mainScorePageCount = [] { return static_cast<int32_t>(ScorePageCount); };
    paint.isHintEnabled = [](int32_t type) { return type < 0 || type >= kHintFlagCount || HandSettings().hintFlags[type] != 0; };

    HandMenuServices& menus = HandMenuHooks();
    menus.showTypesetView = [] { showTypesetView(false); };
    menus.hideTypesetView = [] { hideTypesetView(false, -1, -1, -1); };

    CanvasButtonServices& buttons = CanvasButtonHooks();
    buttons.previewPlaying = isPlayingPreview;
    buttons.finalScorePlaying = isPlayingFinalScore;
    buttons.playPreview = playHandwritingPreview;
    buttons.stopPreview = stopHandwritingPlayback;
    buttons.playFinalScore = playFinalScore;
    buttons.showTip = [](const char16_t* text) { reportMessageText(nullptr, text); };
    buttons.resetUserProfile = resetUserProfile;

    // The pen's hold on a selection offers Copy, on an empty place of a bar Paste; a bar range
    // offers Copy, or Cut with the thick pen. The pop-ups sit in the view, without the scroll.
    PenInputServices& pen = PenInputHooks();
    pen.openSelectionMenu = [](int32_t x, int32_t y) { showCopyButton(x - getScrollX(), y); };
    pen.openBarMenu = [](int32_t x, int32_t y) { showPasteButton(x - getScrollX(), y); };
    pen.openRangeMenu = [](int32_t menu, int32_t x, int32_t y) {
        menu == kButtonCut ? showCutButton(x - getScrollX(), y) : showCopyButton(x - getScrollX(), y);
    };
    pen.playbackRunning = isHandwritingPlaying;

    GestureServices& g = GestureHooks();
    g.menusTakeGesture = [](int32_t, int32_t) { return isMenuShown(nullptr) || openPanelRect(nullptr); };
    g.menusTakeTypesetPress = [](int32_t x, int32_t y) {
        return menuPressAtPen(typesetX(x), y) || onCanvasPress(typesetX(x), y, false);
    };
    g.menusTakeTypesetRelease = [] { return onMenuRelease() || onCanvasRelease(1); };
    g.showTypesetView = [] { showTypesetView(false); };
    g.hideTypesetView = [] { hideTypesetView(false, -1, -1, -1); };
    g.typesetZoom = [] { return TypesetView().zoom; };
    g.setTypesetZoom = [](double zoom, int32_t x, int32_t y) { setTypesetZoom(zoom, typesetX(x), y); };
    g.typesetScroll = [](int32_t* x, int32_t* y) { *x = TypesetView().x, *y = TypesetView().y; };
    g.setTypesetScroll = [](int32_t x, int32_t y) { setTypesetScroll(x, y, true); };
    g.typesetAtLeftEdge = typesetAtLeftEdge;
    g.typesetAtRightEdge = typesetAtRightEdge;
    g.turnTypesetPage = turnTypesetPage;
    g.startTypesetFling = startTypesetFling;
    g.stopTypesetAnimation = stopTypesetScrollAnimation;
    g.jumpToHandwritingBarAt = [](int32_t x, int32_t y) { jumpToHandwritingBarAt(typesetX(x), y); };
    g.highlightTypesetNoteAt = [](int32_t x, int32_t y) { highlightTypesetNoteAt(typesetX(x), y); };
    g.editTypesetText = [](int32_t x, int32_t y) { return editTypesetText(typesetX(x), y); };
    g.typesetPlaying = isPlayingFinalScore;
    g.startPan = startRowPan;
    g.continuePan = continueRowPan;
    g.endPan = [](bool fling) { endRowPan(fling); };
    g.clearHint = [](int32_t hint) {
        if (hint < 0 || hint >= kHintFlagCount || !HandSettings().hintFlags[hint])
            return;
        HandSettings().hintFlags[hint] = 0;
        writeSettingsFile();
    };
}

void copyProjectText(TCHAR* to, const std::u16string& text)
{
    const size_t n = std::min<size_t>(text.size(), kProjectTextUnits - 1);
    std::char_traits<TCHAR>::copy(to, text.data(), n);
    to[n] = 0;
}

// A recognised item's signature, as the item's payload holds it.
template <class Payload> bool payloadOfBestItem(const CInkStroke* stroke, uint8_t kind, Payload* out)
{
    const CInterpItem* item = stroke && stroke->itemCount ? bestInterpItem(stroke) : nullptr;
    if (!item || item->kind != kind || !item->payload || item->payloadSize < sizeof(Payload))
        return false;
    *out = *static_cast<const Payload*>(item->payload);
    return true;
}

// The score's documents, state files, parts, rows and undo steps joined to the view that shows them.
void installScoreAndStateHookup()
{
    HandwritingViewServices& view = ViewServices();
    view.selectCurrentPart = [](bool) { selectHandwritingPart(-1, false, false, false); };
    view.selectPartUnderView = selectPartNearestCentre;
    view.isTypesetView = typesetViewFlag;
    view.rebuildPartHeaders = rebuildPartHeaders;
    view.discardMainScore = [] { return DiscardScore(nullptr, true, true); };
    view.clearHandwritingScore = [](bool fromFile) { clearHandwritingScoreParts(fromFile); };
    view.prepareScoreDocument = [](const char16_t* path, bool fromFile) {
        if (fromFile)
            return;
        // A new score: the stored defaults, the rows shown, and an entry (with its page) of its own.
        const HandwritingSettings& settings = HandSettings();
        ProjectScore.tempo = settings.defaultTempo;
        copyProjectText(ProjectScore.title, u"");
        copyProjectText(ProjectScore.composer, settings.composerText);
        copyProjectText(ProjectScore.copyright, settings.copyrightText);
        ScoreHeaderTexts& texts = HandwritingHeaderTexts();
        texts = ScoreHeaderTexts{};
        texts.composer = settings.composerText;
        texts.copyright = settings.copyrightText;
        TransposingQuestionAsked = WriteTransposedPitch = false;
        setTypesetViewFlag(false);
        if (createScoreEntry(path, nullptr))
            writeViewState(false, true, false, false);
    };
    view.saveHandwritingScore = [] {
        savePageHandwritingScore();
        refreshHandwritingTitle();
    };
    view.dismissHandwritingWindow = [] {
        if (IsRealWindowHandle(HandwritingWindow))
            Wimp_DismissWindow(HandwritingWindow);
    };

    QuiverelStateServices& state = StateServices();
    state.loadUserProfile = loadUserProfile;
    state.saveUserProfile = [] { saveUserProfile(); };
    state.adaptationPercent = [] { return static_cast<int32_t>(adaptationPercent()); };
    state.saveScore = savePageHandwritingScore;
    // The tuplet notice, once shown, is kept with the other settings.
    TextEntryServices().writeSettingsFile = [] {
        HandSettings().tupletNoticeShown = TupletNoticeShown;
        writeSettingsFile();
    };

    HandwritingSessionServices& session = SessionServices();
    session.freeUserProfile = freeUserProfile;
    session.openHowToUsePanel = [] { openOverlayPanel(1, 1); };

    MainScoreWriterServices& writer = WriterServices();
    writer.showProgress = showProgressText;
    writer.endProgress = endProgressText;
    writer.clearTypesetView = [] { setTypesetViewFlag(false); };
    writer.showFirstPart = showFirstPartAfterLoad;

    InkDocumentServices& ink = InkServices();
    ink.timeSignatureOfItem = [](const CInkStroke* s, InkTimeSigPayload* out) { return payloadOfBestItem(s, 15, out); };
    ink.keySignatureOfItem = [](const CInkStroke* s, InkKeySigPayload* out) { return payloadOfBestItem(s, 16, out); };
    ink.clefOfItem = [](const CInkStroke* s, InkClefPayload* out) { return payloadOfBestItem(s, 14, out); };
    ink.recordBarInUndo = [](void* undoRecord, CInkBar* bar, int32_t part, bool removed) {
        auto* slot = static_cast<UndoStep**>(undoRecord);
        if (!slot || !bar)
            return;
        if (removed)
            recordBarDeleted(slot, part, bar, bar->prev ? bar->prev->id : 0, bar->next ? bar->next->id : 0);
        else
            recordBarAdded(slot, part, bar->id);
    };
    // Every write the ink asks for follows an edit of the score.
    ink.writeViewState = [](bool force) { writeViewState(true, force, false, false); };

    PartRowsServices().reselectCurrentPart = [] { selectHandwritingPart(-1, false, false, false); };
    HandwritingPartsServices& parts = PartsServices();
    parts.refreshParts = [] {
        relayoutHandwritingView();
        requestHandwritingRedraw(false);
        if (InkServices().transcribeAllBars)
            InkServices().transcribeAllBars(0);
    };
    parts.writeStartSymbols = [](int32_t part, const StartSymbolTemplate* templ) {
        // The template's first bytes are the staves' clef kinds, two bytes on their variants.
        PartHeader header;
        initPartHeader(&header, nullptr, false);
        for (int32_t staff = 0; templ && staff < 2; ++staff)
            if (templ->bytes[staff] >= 1 && templ->bytes[staff] <= 11) {
                header.clefKind[staff] = templ->bytes[staff];
                header.clefVariant[staff] = templ->bytes[staff + 2];
            }
        buildPartHeader(part, &header, false, 0, 0, true);
    };

    HandwritingUndoServices& undo = UndoServices();
    undo.refreshUndoButtons = [] {
        bool changed = false;
        setCanvasButtonEnabled(kTopBar, kButtonUndo, canUndo(), &changed);
        setCanvasButtonEnabled(kTopBar, kButtonRedo, canRedo(), &changed);
        if (changed)
            requestHandwritingRedraw(false);
    };
    undo.afterStep = [](bool structureChanged) {
        syncAreaToCurrentPart();
        closeCanvasPopups(8);
        writeViewState(true, true, false, false);
        requestHandwritingRedraw(true);
        if (inkPartCount() > 0)
            selectHandwritingPart(-1, false, false, false);
        // A step that took the last part away leaves the score empty: it asks for an instrument again.
        refreshInstrumentPrompt();
        if (structureChanged && inkPartCount() > 0) {
            rebuildPartHeaders();
            for (int32_t p = 0; p < inkPartCount(); ++p)
                if (CTrack* t = partAt(p); t && t->firstBar)
                    markBarDirty(t->firstBar);
        }
        // The step's bars are recognised again as they now are; that recognition records nothing.
        setUndoRecordingSuspended(true);
        if (InkServices().transcribeAllBars)
            InkServices().transcribeAllBars(0);
        setUndoRecordingSuspended(false);
    };
    TypesetInkServices& typeset = TypesetServices();
    typeset.undoStepRunning = isUndoRecordingSuspended;
    typeset.saveTypesetState = saveTypesetState;
    typeset.restoreTypesetState = restoreTypesetState;
    typeset.typesetBarPage = typesetBarPage;
    typeset.alignNotationColumns = [](bool keepCurrent) { alignNotationColumns(nullptr, keepCurrent); };
    view.layoutParts = layoutHandwritingParts;
}

} // namespace

void installHandwritingWindowHookup()
{
    installScoreAndStateHookup();
    installHandwritingPenInput();
    installHandwritingGestures();
    installHandwritingCanvasButtons();
    installHandwritingMenus();
    installMyScores();
    PenPressPending = false;
    HandwritingPenHandlers& pen = PenHandlers();
    pen.onPenPress = [](int32_t x, int32_t y, int32_t button) {
        PenPressPending = true;
        onPenPress(x, y, button);
    };
    pen.onPenDrag = [](int32_t x, int32_t y) {
        if (PenPressPending)
            onPenDrag(x, y);
    };
    pen.onPenRelease = [] {
        if (!PenPressPending)
            return;
        PenPressPending = false;
        onPenRelease();
    };
    pen.beginTwoFingerTap = twoFingerDown;
    pen.pinchStart = pinchStart;
    pen.pinchMove = pinchMove;
    pen.pinchEnd = pinchEnd;
    pen.isCanvasMenuOpen = [] { return isMenuShown(nullptr); };
    pen.isScoreListOpen = [] { return openPanelRect(nullptr); };
    // The window system ends its own pointer grab; a touch sequence reset drops the press it held.
    pen.endPenCapture = [] { PenPressPending = false; };

    HandwritingPaintingServices& paint = PaintingServices();
    paint.currentTool = currentTool;
    paint.isCanvasMenuOpen = pen.isCanvasMenuOpen;
    paint.isScoreListOpen = pen.isScoreListOpen;
    paint.isCanvasMenuKindOpen = isHandMenuKindShown;
    paint.drawCanvasButtons = drawCanvasButtons;
    paint.isCanvasButtonShown = [](int32_t group, int32_t button) {
        return isCanvasButtonVisible(static_cast<uint8_t>(group), static_cast<uint8_t>(button));
    };
    paint.canvasButtonBox = boxOfButton;
    paint.overlapsToolButtons = overlapsVisibleToolButton;
    paint.drawCanvasMenu = drawHandMenus;
    paint.isBarRangeSelected = hasBarRangeSelection;
    paint.isBarInSelectedRange = barInSelectedRange;
    paint.adaptationPercent = [] { return static_cast<int32_t>(adaptationPercent()); };
    installViewsAndPlayback();
}
