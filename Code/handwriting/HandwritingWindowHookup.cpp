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

// Set while an undo or redo step has its bars recognised again: that recognition is no edit.
bool UndoRetranscribing = false;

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
        if (structureChanged && inkPartCount() > 0) {
            rebuildPartHeaders();
            for (int32_t p = 0; p < inkPartCount(); ++p)
                if (CTrack* t = partAt(p); t && t->firstBar)
                    markBarDirty(t->firstBar);
        }
        // The step's bars are recognised again as they now are; that recognition records nothing.
        UndoRetranscribing = true;
        setUndoRecordingSuspended(true);
        if (InkServices().transcribeAllBars)
            InkServices().transcribeAllBars(0);
        setUndoRecordingSuspended(false);
        UndoRetranscribing = false;
    };
    TypesetInkServices& typeset = TypesetServices();
    typeset.undoStepRunning = [] { return UndoRetranscribing; };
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
}
