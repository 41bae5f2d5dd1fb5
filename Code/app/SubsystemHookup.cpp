#include "app/SubsystemHookup.h"
#include "app/OcrLanguages.h"
#include "app/DialogLaunchers.h"

#include "app/DialogLaunchers.h"
#include "app/FilePanels.h"
#include "app/HandwritingViewActions.h"
#include "handwriting/HandwritingDocuments.h"
#include "platform/Folders.h"
#include "handwriting/engine/ReadingHook.h"
#include "app/StartCore.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/MyScores.h"
#include "handwriting/HandwritingWindowHookup.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/InkTally.h"
#include "app/MenuCommands.h"
#include "app/OldDialogCalls.h"
#include "app/PageWindowHookup.h"
#include "app/ScanHookup.h"
#include "app/ScannedWindowHookup.h"
#include "app/Settings.h"
#include "app/TextDefinitions.h"
#include "app/ToolbarActions.h"
#include "export/MidiFileWriter.h"
#include "export/MusicXMLExport.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "export/PlaybackDrawing.h"
#include "pages/OpenQueue.h"
#include "pages/OutputHousekeeping.h"
#include "pages/OutputPointer.h"
#include "pages/PageDataStore.h"
#include "pages/PageIndex.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageManagerMouse.h"
#include "pages/PagePreview.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedWindow.h"
#include "pages/PageStore.h"
#include "pages/ScoreHookup.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "pages/ImageFilePages.h"
#include "reading/stages/Accidentals.h"
#include "tracks/ScoreExits.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/stages/SlurStage.h"
#include "reading/interpretation/CurveAttachment.h"
#include "reading/interpretation/LinePairing.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "text/Spell.h"
#include "text/TextRegions.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/ResultSources.h"
#include "reading/stages/NoteValueStage.h"
#include "reading/task/PageTextStage.h"
#include "reading/interpretation/PageFinish.h"
#include "reading/interpretation/SystemReconciliation.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/PageCleanUp.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingEvents.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/ScoreTextChain.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/stages/DigitTemplatesFile.h"
#include "reading/stages/TabRhythm.h"
#include "reading/stages/GuitarChordFrames.h"
#include "reading/stages/TabFretNumbers.h"
#include "reading/interpretation/HandwrittenTexts.h"
#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "text/OutlineTracer.h"
#include "render/GlyphTable.h"
#include "render/BraceGroups.h"
#include "render/OutputLayout.h"
#include "render/PageDrawing.h"
#include "render/PartAbbreviations.h"
#include "render/PrintScore.h"
#include "render/RhythmCheck.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffNames.h"
#include "render/WindowDrawing.h"
#include "render/SymbolGlyphs.h"
#include "score/OutputWindowState.h"
#include "score/BarsAndSystems.h"
#include "score/CandidateMarks.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "platform/Clocks.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <algorithm>

bool PageIndexLoaded = false;

bool HandwritingReadingAvailable() { return ReadingStages().runHandwritingEngine != nullptr; }

bool ReadHandwrittenMusicNow() { return General.readHandwrittenMusic && HandwritingReadingAvailable(); }

namespace {

bool PlayMenuServesOutput()
{
    return MainWindowIsVisible(OutputWindow) && ScorePageCount > 0;
}

bool PlayMenuServesHandwriting()
{
    return !PlayMenuServesOutput() && MainWindowIsVisible(HandwritingWindow) && inkPartCount() > 0;
}

// The lyric and text lines the page's text regions found, as the result score's readers (the
// lyric and text placement) take them.
void InstallResultScoreTextLines()
{
    using namespace enginetext;
    quenz::ResultScoreSources t;
    t.GetLyricLineCount = GetLyricLineCount;
    t.GetLyricLineTopLeft = GetLyricLineStart;
    t.GetLyricLineBottomRight = GetLyricLineEnd;
    t.GetLyricLineHeight = GetLyricLineTextSize;
    t.GetLyricLineStyle = GetLyricLineStyle;
    t.GetLyricLineWordCount = GetLyricLineWordCount;
    t.GetLyricWordText = GetLyricWordText;
    t.GetLyricWordBox = GetLyricWordBox;
    t.GetLyricWordMiddleColumn = GetLyricWordCentreX;
    t.IsSeparatorChar = [](int32_t c) { return (GetSymbolTypes(uint8_t(c)) & kSymWordSeparator) != 0; };
    t.GetTextLineCount = GetTextLineCount;
    t.GetTextLineTopLeft = GetTextLineStart;
    t.GetTextLineBottomRight = GetTextLineEnd;
    t.GetTextLineHeight = GetTextLineTextSize;
    t.GetTextLineStyle = GetTextLineStyle;
    t.GetTextLineType = [](int32_t line) { return int32_t(GetTextLineKind(line)); };
    t.GetTextLineWordCount = GetTextLineWordCount;
    t.GetTextWordText = GetTextWordText;
    t.GetTextWordBox = GetTextWordBox;
    quenz::InstallResultScoreTextSources(t);
}

// An engine box (points packed row high) as left, top, right, bottom.
void EngineBoxEdges(const quenz::Box& b, int32_t box[4])
{
    using quenz::PointHigh;
    using quenz::PointLow;
    box[0] = PointLow(b.min);
    box[1] = PointHigh(b.min);
    box[2] = PointLow(b.max);
    box[3] = PointHigh(b.max);
}

// The boxes and confidences of the engine's objects, as the marks of note candidates take them.
void InstallCandidateMarkSources()
{
    using namespace quenz;
    NoteCandidateMarkSources m;
    m.objectImageBox = [](uint64_t key, int32_t box[4]) { EngineBoxEdges(GetObjectImageBox(key), box); };
    m.objectCost = [](uint64_t key) { return GetObjectCost(key); };
    m.symbolGroupImageBox = [](const uint64_t* keys, int32_t count, int32_t box[4]) {
        EngineBoxEdges(GetSymbolGroupImageBox(keys, count), box);
    };
    m.symbolGroupCost = [](const uint64_t* keys, int32_t count) { return GetSymbolGroupCost(keys, count); };
    m.costToConfidence = CostToConfidence;
    InstallNoteCandidateMarkSources(m);
}

// The save and export check: bars whose voices do not fill the time signature, with the question
// whether to go on (answered yes while there is no dialog for it).
bool RhythmCheckBeforeSave()
{
    return FindRhythmErrorBars(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr);
}

void RedrawIfOpen(window_handle window)
{
    if (IsRealWindowHandle(window))
        QueueWindowRedraw(window);
}

void RelayoutView(bool fit, bool redraw)
{
    RelayoutScoreView(fit);
    if (redraw)
        QueueWindowRedraw(OutputWindow);
}

// A read score counts as kept by the page manager only once it has been written where the manager
// keeps it; a score read and never saved is unsaved, and closing it asks.
bool ScoreSavedInWorkingDocuments()
{
    return !CurrentDocumentPath.empty() && File_Exists(CurrentDocumentPath.c_str()) && IsWorkingDocumentScore(nullptr);
}

// A discarded score leaves no entry that names a score file that is not there: its read pages
// become unread pages again, their scans kept, rather than entries that cannot be opened. A
// handwritten entry's score path is its score's name, not a file, and it stays as it is.
// The pages of a score emptied to be laid out again (the kept keys) stay read, under the score's
// name, but as pages of no score: the new score's pages are laid out and have no scan, and an
// entry with a page number would be opened from the list by its score's file, which there is not.
void UnlinkPagesOfUnsavedScores(const int32_t* keptKeys, int32_t keptCount)
{
    const int32_t* keptEnd = keptKeys ? keptKeys + std::max(keptCount, 0) : keptKeys;
    bool changed = false;
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        CPageRecord& r = PageStore.records[i];
        if ((r.flags & kPageHandwritten) || r.scorePath[0] == 0 || r.scorePageNumber < 0 ||
            File_Exists(r.scorePath))
            continue;
        if (r.readState >= 2 && std::find(keptKeys, keptEnd, r.pageKey) != keptEnd) {
            changed = changed || r.scorePageNumber != 0;
            r.scorePageNumber = 0;
            continue;
        }
        // Its group's fold went with it: an unread entry that kept it was drawn in neither pane.
        ReturnEntryToUnread(i);
        r.scorePath[0] = 0;
        r.flags &= ~kPageWorkingDocument;
        changed = true;
    }
    if (changed) {
        WritePageIndex();
        RedrawPageManager();
    }
}

void InstallScoreSide()
{
    InstallPageListIntoScore();
    InstallScoreIntoPageStore();
    InstallPageManagerHooks();
    InstallPageManagerClicks();
    // A page entry's click shows its scan in the scanned-page window.
    PageManagerHooks().showScannedPage = ShowScannedPage;
    PageManagerHooks().loadPreview = LoadPagePreview;
    PageManagerHooks().updateScannedWindow = [] { RefreshScannedWindow(nullptr, nullptr); };
    PageManagerHooks().readHandwrittenMusic = [] { return ReadHandwrittenMusicNow(); };
    PageManagerHooks().setReadHandwrittenMusic = [](bool on) {
        General.readHandwrittenMusic = on;
        WriteGeneralSettings();
    };
    WindowDrawingHooks.drawPageManager = [](std::int32_t, std::int32_t, DrawContext*, IntRect& rect, int panes) {
        DrawPageManager(rect, panes);
    };
    InstallHousekeepingIntoScore();
    ScoreServices s = InstalledScoreServices;
    s.useOutputWindowZoom = UseOutputWindowZoom;
    s.newPageShown = [] { NoteGroupsNeedRefitting = true; };
    s.relayoutScoreView = RelayoutView;
    s.findRhythmErrorBars = RhythmCheckBeforeSave;
    s.stopPlayback = StopPlayback;
    s.rememberRecentScore = RememberRecentScore;
    s.saveOutputDocument = SaveOutputDocument;
    s.scoreInWorkingDocuments = ScoreSavedInWorkingDocuments;
    s.forgetDocumentPaths = UnlinkPagesOfUnsavedScores;
    // A page turned to shows its pending reading report; a page being fetched shows the wait image.
    s.showPageReadReport = ShowScorePageReadReport;
    s.showWaitImage = ShowWaitImage;
    // A page deleted before the one the page being read goes to moves that place up by one.
    s.scorePageDeleted = [](int32_t page) {
        if (page < ReadingRun.ScorePagePosition.load())
            --ReadingRun.ScorePagePosition;
    };
    InstallScoreServices(s);
    PageManagerHooks().playbackActive = [] { return IsPlaybackActive(true); };

    PageStoreHooks.autoReadAlways = [] { return General.autoReadAlways; };
    ImageFilePageHooks().preparePage = PreparePageImage;
    PageStoreHooks.clearPageImageEdges = [] { ClearPageImageEdges(CurrentPageImage.load()); };
    PagePreparationServices& preparation = PagePreparationHooks();
    preparation.autoRotate = [] { return General.autoRotate; };
    preparation.showBWWarning = [] { return Global.showBWWarning; };
    preparation.readHandwrittenMusic = [] { return ReadHandwrittenMusicNow(); };
    preparation.handwrittenPage = [] { return ReadingRun.HandwrittenPage.load() != 0; };
    // A page taken in while "Read handwritten music" is on is read as handwriting.
    PageStoreHooks.markedAsHandwriting = [] { return ReadHandwrittenMusicNow(); };
    preparation.setScanPreviewArea = [](int32_t top, int32_t left, int32_t bottom, int32_t right) {
        ScanFrame = ScanFrameRect{top, left, bottom, right};
        Global.previewTop = top;
        Global.previewLeft = left;
        Global.previewBottom = bottom;
        Global.previewRight = right;
    };
    OpenQueueServices().autoSaveScore = AutoSaveScore;

    HousekeepingHooks.stopPlayback = StopPlayback;
    HousekeepingHooks.playbackActive = [] { return IsPlaybackActive(true); };
    HousekeepingHooks.relayoutScoreView = RelayoutView;
    HousekeepingHooks.currentZoom = GetCurrentZoom;
    HousekeepingHooks.pageWidthInView = [](int32_t width) { OutputViewState.pageWidthView = width; };
    HousekeepingHooks.autoSavePeriod = [] { return General.autoSavePeriod; };
    HousekeepingHooks.saveFilter = [] { return Global.saveFilter; };
    HousekeepingHooks.noScoreShown = [] { return GetSystemGap() == HeaderMarginUnset; };
    // No backup is written while a button is held or a drag runs in the output view.
    HousekeepingHooks.pointerBusy = [] {
        return (MouseTracker.pressed || MouseTracker.dragging) && MouseTracker.window == OutputWindow;
    };

    // A page turned to in the output window shows its pending reading report.
    HousekeepingHooks.showReadReport = ShowScorePageReadReport;
    // The page shown deleted from the page list, or a page turn's scan come in: the output view is
    // laid out again.
    PageStoreHooks.relayoutOutputView = [] {
        if (!IsRealWindowHandle(OutputWindow))
            return;
        RelayoutView(true, true);
        RedrawIfOpen(OutputImageWindow);
        RedrawIfOpen(DetailWindow);
    };

    OutputWindowCalls calls = InstalledOutputWindowCalls;
    calls.automaticPageMargins = [] { return General.automaticPageMargins; };
    calls.recomputePageMetrics = [] { ComputeOutputPageMetrics(true, false); };
    InstallOutputWindowCalls(calls);
}

void InstallRenderSide()
{
    // The score font set asks for the glyph table and the symbol sizes when it is made.
    InstallGlyphServices();
    InstallScoreViewServices();
    // The page drawing reads the score's page metrics; the editing core lays out through the
    // renderer's measuring pass.
    InstallPageDrawingServices();
    InstallRendererPageLayout();
    // A row braced with the one above continues its instrument; two braced staves share one name.
    ScoreLayoutServices layout = InstalledScoreLayoutServices();
    layout.staffContinuesInstrument = IsStaffBracedWithPrevious;
    InstallScoreLayoutServices(layout);
    InstalledOutputPageLayout.staffSharesNameWithNeighbour = [](int32_t staff) {
        return IsStaffInBraceGroup(staff, &OutputPageData);
    };
    InstallScoreTextServices();
    InstallRhythmMarkDrawing();

    ZoomClients.computeOutputPageMetrics = [](int show, int sizesOnly) {
        ComputeOutputPageMetrics(show != 0, sizesOnly != 0);
    };
    ZoomClients.currentPageIsHandwritten = IsCurrentPageHandwritten;
    ZoomClients.refreshOutputTitle = [] { SetScoreModified(!ScoreModified); };

    PrintHooks.scoreChanged = ScoreChangedHook;
    PrintHooks.refreshStaffNameLayout = [] { ComputeStaffNameLayout(); };

    InstallMenuAction("menuFilePrint:", [](int32_t) { PrintScore(); }, [] { return ScorePageCount > 0; });
    // Asks first; the only page of a score empties the score, with the question about its changes.
    InstallMenuAction("menuEditDeletePage:", [](int32_t) { DeletePage(false, nullptr); });
}

// MIDI files written for an export or for playback take the settings and the Play menu as they
// are at that moment.
void CopyMidiOptions()
{
    MidiOptions.optimiseForPlayback = Global.optimiseMidiForPlayback;
    MidiOptions.oneVoicePerTrack = Global.oneVoicePerMidiTrack;
    MidiOptions.playbackIgnoresRepeats = General.playbackIgnoresRepeats;
    MidiOptions.expressionLevel = EspressivoLevel;
    MidiOptions.swingStyle = SwingStyle;
}

void InstallExportSide()
{
    MidiWriterServices midi = CurrentMidiWriterServices();
    midi.findRhythmErrorBars = RhythmCheckBeforeSave;
    InstallMidiWriterServices(midi);
    MusicXMLExportHooks exports = InstalledMusicXMLExportHooks();
    exports.findRhythmErrorBars = RhythmCheckBeforeSave;
    // The parts' short names are those the page shows on later systems.
    exports.partAbbreviation = GetPartAbbreviation;
    InstallMusicXMLExportHooks(exports);

    ExportWriterTable& w = ExportWriters();
    w.writeMidiFile = [](const TCHAR* path) {
        CopyMidiOptions();
        return writeMidiFile(path, nullptr, nullptr, nullptr, 0, nullptr);
    };
    w.exportMusicXml = ExportMusicXML;
    w.saveProjectAs = SaveProjectAs;
    // A saved handwriting score's file lies in the library under the score's name.
    w.handwritingScorePath = [] {
        TCHAR path[kFolderPathUnits];
        GetProjectFilePathFor(path, currentHandwritingScore());
        return std::u16string(path);
    };
    // The score goes to the notation program from the File menu and the output window's toolbar.
    ToolbarHooks().sendScoreToSibelius = sendScoreToSibelius;
    InstallMenuAction("menuFileSendToSibelius:", [](int32_t) { sendScoreToSibelius(); },
                      [] { return ScorePageCount > 0; });
    // The page drawing shows the bar being played.
    InstallPlaybackIntoPageDrawing();

    // The Play menu plays the score of the output window, or without it the handwriting score of
    // the handwriting window.
    InstallMenuAction("menuPlayPlayPause:", [](int32_t) {
        if (PlayMenuServesOutput())
            PlayOutputScore();
        else if (PlayMenuServesHandwriting())
            playPauseHandwriting();
    }, [] { return PlayMenuServesOutput() || PlayMenuServesHandwriting(); });
    InstallMenuAction("menuPlayStop:", [](int32_t) {
        if (PlayMenuServesOutput())
            StopOutputScore();
        else
            stopHandwritingPlayback();
    }, [] { return PlayMenuServesOutput() || PlayMenuServesHandwriting(); });
}

void InstallStartupLoaders()
{
    TextDefinitionSteps& steps = TextDefinitionLoaders();
    steps.cancelOutputSelection = CancelOutputSelection;
    // The sampling table is filled and the move table's block made before this step; the stages
    // read both through the pointers handed over here.
    steps.loadClassifierData = [] {
        SetFeatureSamplingTable(LookupBlock);
        SetTraceMoveTable(OutlineTable);
        if (!LoadClassifierData())
            StartupFailed = true;
    };
    steps.initSlantTables = InitSlantTables;
    steps.computeOutputPageMetrics = [] { ComputeOutputPageMetrics(true, false); };
    steps.readPageIndex = [] {
        ReadPageIndex();
        PageIndexLoaded = true;
    };
    steps.buildGlyphTable = BuildGlyphTable;
    steps.findInstalledOcrLanguages = FindInstalledOcrLanguages;
    steps.loadTextChrs = LoadTextChrs;
    steps.createMidiPlayer = [] {
        if (!ProgramMidiPlayer)
            MidiPlayer_Create(&ProgramMidiPlayer);
    };
}

// The first drawing of a page that comes up tidies its read bars (notes before rests, voice
// columns, marks beside their notes). At a read's end that drawing is made here, as the page comes
// up: left to the output window's next paint, a save, an export or a playback that came first
// would take the untidied bars, and what the read gave would depend on when the window got
// painted, which other windows' redraws can put off.
void TidyShownPageNow()
{
    if (NoteGroupsNeedRefitting && InstalledOutputPageLayout.measurePage)
        InstalledOutputPageLayout.measurePage();
}

// The score page that the read which has just ended put in, or 0 when its page did not go in (a
// page the score had no room for leaves the last insertion's place behind).
int32_t ScorePagePutInByRead()
{
    const int32_t at = InsertedReadPagePosition();
    const int32_t index = ReadingRun.ReadingPageIndex;
    if (at < 1 || at > ScorePageCount || index < 0 || index >= PageStore.PageCount)
        return 0;
    return ScorePageTable[at - 1].id == PageStore.records[index].pageId ? at : 0;
}

// A page that a read puts into the score away from the page shown is tidied as it goes in, by the
// drawing its first showing would make: waiting for that showing, a save, an export or a playback
// before it took the bars untidied, and the score depended on which pages the user had looked at.
// The drawing is made over the page's own data; the page shown stays as it is.
void TidyPageAwayFromView(int32_t page)
{
    if (InstalledOutputPageLayout.measurePageAwayFromView)
        InstalledOutputPageLayout.measurePageAwayFromView(page);
}

// The output window, the rhythm check and the page list as a read page's end reaches them.
void InstallReadingWindowCalls(ReadingMainThreadServices& m)
{
    m.writePageIndex = [] { WritePageIndex(); };
    m.findRhythmErrorBars = [](int32_t* bars, int32_t* faultyBars, bool* flag) {
        return FindRhythmErrorBars(false, bars, faultyBars, flag, ReadingRun.ScorePagePosition, nullptr,
                                   &ReadingPageData);
    };
    m.firstPageRead = [] {
        OutputViewMetrics.cachedValue = -1;
        CancelOutputSelection();
        NoteGroupsNeedRefitting = false;
        const int32_t index = ReadingRun.ReadingPageIndex;
        if (index >= 0 && index < PageStore.PageCount)
            PageStore.CurrentPageIndex = index;
        HandReadPageDataToOutput();
        // With the page's own staff table kept: the drawing makes its staves from it, and the
        // score file saves it with the page's boxes, which a table-less page loses on reopening.
        LoadPageData(true, false, nullptr);
        // The read took its scan from the page's own file and left the working image the page last
        // opened (of a PDF's pages, the last): the page's link to its scan loads it as the page
        // comes up, as it is not the page's.
        RefreshOutputWindow(true);
        RelayoutView(true, true);
        RedrawIfOpen(OutputImageWindow);
        RedrawIfOpen(ViewPagesWindow);
    };
    m.firstPageShown = [] {
        NoteGroupsNeedRefitting = true;
        TidyShownPageNow();
        RedrawIfOpen(OutputWindow);
    };
    m.pagePositionChanged = [] {
        // The page opened for this read showed its scan in the scanned-page window, and with it
        // its own page data in the output page, which the two windows share. The output page is
        // linked to the score's current page again (its data now, its scan a moment later), as
        // the pointer's next move over the output view would: until then the view and its strip
        // were drawn from the other page's data and stayed blank.
        if (IsRealWindowHandle(OutputWindow))
            TrackOutputPointer(true, true);
        TidyPageAwayFromView(ScorePagePutInByRead());
        TidyShownPageNow();
        UpdateOutputPageNumber();
        if (IsRealWindowHandle(OutputWindow))
            QueueWindowRedraw(OutputWindow);
        else
            RefreshOutputWindow(true);
    };
    m.setScoreModified = SetScoreModified;
    m.scoreChanged = ScoreChangedHook;
    m.afterReadingEnded = [] {
        RedrawIfOpen(ViewPagesWindow);
        RedrawIfOpen(RhythmErrorWindow);
    };
}

// The score, the windows and the dialogs as the coordinator places and reports pages.
void InstallCoordinatorWindowCalls(CoordinatorServices& c)
{
    c.isPageInScore = IsPageInScore;
    c.clearOutputScore = [] {
        ClearOutputScore();
        if (IsRealWindowHandle(OutputWindow))
            Wimp_DismissWindow(OutputWindow);
    };
    c.deleteCurrentScorePage = [](int32_t* pageIndex) { DeletePage(true, pageIndex); };
    c.showPage = [](int32_t page) { ShowPage(page, true, true, false); };
    c.writePageIndex = [] { WritePageIndex(); };
    // Only the page's own staves: the output window may hold another page's.
    c.writePageData = [] {
        if (OutputPageDataIsCurrentPages())
            WritePageData(false);
    };
    c.closeScannedWindow = [] {
        if (IsRealWindowHandle(ScannedWindow))
            Wimp_DismissWindow(ScannedWindow);
    };
    c.updatePageManagerEntry = [](int32_t) { RedrawIfOpen(ViewPagesWindow); };
    c.refreshOutputAfterPlacement = [] {
        if (!MainWindowIsVisible(OutputWindow))
            return;
        OutputViewMetrics.cachedValue = -1;
        CancelOutputSelection();
        RelayoutView(true, false);
        NoteGroupsNeedRefitting = true;
        for (window_handle w : {OutputWindow, OutputImageWindow, DetailWindow, RhythmErrorWindow})
            RedrawIfOpen(w);
    };
    // A page of the score's own page manager brings the manager in line with the score first.
    c.syncScorePages = [](int32_t index) {
        TCHAR path[ScorePathUnits];
        if (index >= 0 && index < PageStore.PageCount && FindCurrentScorePath(path) &&
            CompareText(PageStore.records[index].scorePath, path) == 0)
            SyncScorePages(true, false);
    };
    c.showBadStavesDialog = ShowBadStavesMessageDialog;
    c.showAccuracyDialog = ShowAccuracyMessageDialog;
    c.redrawPageList = [] { RedrawIfOpen(ViewPagesWindow); };
}

// The Read menu places the page list's current page against the score as it stands when the item
// is chosen; without a current page there is nothing to read and the items stay disabled.
void InstallReadMenuActions()
{
    const auto currentPage = [] {
        return PageStore.CurrentPageIndex >= 0 && PageStore.CurrentPageIndex < PageStore.PageCount;
    };
    InstallMenuAction("menuReadPlaceAtEndOfScore:",
                      [](int32_t) { ReadPageIntoScoreAt(ScorePageCount + 1, false); }, currentPage);
    InstallMenuAction("menuReadPlaceBeforeCurrentPage:",
                      [](int32_t) { ReadPageIntoScoreAt(CurrentScorePage - 1, false); }, currentPage);
    InstallMenuAction("menuReadPlaceAfterCurrentPage:",
                      [](int32_t) { ReadPageIntoScoreAt(CurrentScorePage + 1, false); }, currentPage);
    InstallMenuAction("menuReadReplaceCurrentPage:",
                      [](int32_t) { ReadPageIntoScoreAt(CurrentScorePage, false); }, currentPage);
    MenuState().scorePageOfCurrentPage = [] { return GetScorePageOfPage(-1); };
    MenuState().readingTaskRunning = [] { return ReadingActive.load(); };
}

// The page manager's ticks start and stop reading: unticking the page being read stops its read,
// and the run's page index follows records the manager moves or deletes.
void InstallPageManagerReading()
{
    PageManagerServices& h = PageManagerHooks();
    h.readNextPage = ReadNextPage;
    h.readingPageIndex = [] { return ReadingActive ? ReadingRun.ReadingPageIndex.load() : -1; };
    h.setReadingPageIndex = [](int32_t index) { ReadingRun.ReadingPageIndex = index; };
    h.readingHandwriting = [] { return ReadingRun.UseHandwritingEngine.load() != 0; };
}

// The first stave-group step installer that answered false since the last installing.
const char* FailedStepInstaller = nullptr;

void Installed(bool installed, const char* installer)
{
    if (!installed && !FailedStepInstaller)
        FailedStepInstaller = installer;
}

// The reading task, its main-thread side and the coordinator, with the settings and score state
// they read.
void InstallReadingSide()
{
    FailedStepInstaller = nullptr;
    InstallReadingTask();
    enginetext::InstallEngineTextRegions();
    InstallResultScoreTextLines();
    InstallCandidateMarkSources();
    InstallStaffGeometry();
    InstallStaveGroupPass();
    Installed(InstallAppendageStage(), "InstallAppendageStage");
    Installed(InstallSystemReconciliation(), "InstallSystemReconciliation");
    Installed(InstallSlurStage(), "InstallSlurStage");
    InstallCurveAttachment();
    InstallLinePairing();
    InstallResultScoreTexts();
    Installed(InstallHandwrittenTexts(), "InstallHandwrittenTexts");
    Installed(InstallNoteValueStage(), "InstallNoteValueStage");
    InstallTabFretNumbers();
    Installed(InstallGuitarFrames(), "InstallGuitarFrames");
    Installed(InstallTabRhythm(), "InstallTabRhythm");
    Installed(InstallStaveGroupEmission(), "InstallStaveGroupEmission");
    Installed(InstallScoreTextChain(), "InstallScoreTextChain");
    InstallReadingEvents();
    InstallPageReadingCoordinator();
    InstallPageTextReading();
    InstallPageFinish();
    InstallReadPageInsertion();
    // Pages read with "Read handwritten music" go to the handwriting engine.
    InstallHandwritingReading();
    ReadingMainThreadServices& m = ReadingMainThreadHooks();
    m.currentScorePage = [] { return CurrentScorePage; };
    m.setCurrentScorePage = [](int32_t page) { CurrentScorePage = page; };
    m.reportMessage = [](const char* key) { reportMessage(nullptr, key); };
    m.fillSettings = [](ReadingPageRequest& r) {
        r.readHandwritten = ReadHandwrittenMusicNow();
        r.languageCode = General.instrumentLanguage;
        r.readText = General.readText;
        r.readSlurs = General.readSlursHairpinsTies;
        r.readArticulation = General.readArticulation;
        // The options the stages read, as the settings stand when a page is started.
        ReadingOptions& options = ReadOptions();
        options.advancedCorrection = General.advancedCorrection;
        options.readInOneVoiceOnly = General.readInOneVoiceOnly;
        options.bracketTuplets = Global.bracketTuplets;
        options.readSlursHairpinsTies = General.readSlursHairpinsTies;
        options.readGuitarFrames = General.readGuitarFrames;
        options.readText = General.readText;
        for (int t = 0; t < kReadTextTypeCount && t < kTextTypeCount; ++t)
            options.readTextTypes[t] = General.readTextType[t];
        options.transposingStaves = General.transposingStaves;
        options.readSmallNotes = General.readSmallNotes;
        options.readArticulation = General.readArticulation;
        options.readHandwrittenMusic = ReadHandwrittenMusicNow();
        ScoreTextWordLists& words = TextWordLists();
        words.expressions = reinterpret_cast<const char*>(TextDefinitionTables[TextExpressions].data);
        words.composers = reinterpret_cast<const char*>(TextDefinitionTables[TextComposerWords].data);
        words.lyricists = reinterpret_cast<const char*>(TextDefinitionTables[TextLyricWords].data);
        words.techniques = reinterpret_cast<const char*>(TextDefinitionTables[TextTechniques].data);
        words.tempos = reinterpret_cast<const char*>(TextDefinitionTables[TextTempoWords].data);
    };
    ReadingReports().showText = [](const char* text) {
        reportErrorText(nullptr, reinterpret_cast<const TCHAR*>(Utf8ToWide(text).c_str()));
    };
    m.useOutputWindowZoom = UseOutputWindowZoom;
    m.showAccuracyWarning = [] { return Global.showAccuracyWarning; };
    m.advancedCorrection = [] { return General.advancedCorrection; };
    m.clearPreferencesRequest = [] { PendingPreferencesRequest = 0; };
    InstallReadingWindowCalls(m);
    CoordinatorServices& c = CoordinatorHooks();
    c.currentScorePage = m.currentScorePage;
    c.setCurrentScorePage = m.setCurrentScorePage;
    c.reportMessage = m.reportMessage;
    c.readHandwritten = [] { return ReadHandwrittenMusicNow(); };
    c.showAccuracyWarning = m.showAccuracyWarning;
    c.isHandwrittenPage = IsHandwrittenPage;
    c.askReplace = [](int32_t scorePage) {
        std::u16string text;
        const std::u16string number = Utf8ToWide(std::to_string(scorePage).c_str());
        for (const char* key : {"MGS_readpr1", "MGS_space", "#", "MGS_space", "MGS_readpr2", "MGS_space", "#",
                                "MGS_readpr3"}) {
            if (key[0] == '#') {
                text += number;
                continue;
            }
            TCHAR part[256] = {};
            getMessage(key, part, 256);
            text += part;
        }
        return askErrorQuestion(text.c_str()) == 1;
    };
    c.currentTimeSeconds = CurrentTimeSeconds;
    c.deletePageRecord = [](int32_t index) { DeletePageRecord(index, 0); };
    InstallCoordinatorWindowCalls(c);
    InstallReadMenuActions();
    InstallPageManagerReading();
}

} // namespace

void PlayOutputScore()
{
    CopyMidiOptions();
    PlayOrPause();
}

void StopOutputScore() { StopPlayback(); }

const char* ReadingStepLeftEmpty()
{
    return FailedStepInstaller ? FailedStepInstaller : StaveGroupStepLeftEmpty();
}

void InstallSubsystemHooks()
{
    InstallRenderSide();
    InstallScoreSide();
    InstallExportSide();
    InstallStartupLoaders();
    InstallScannedWindowCore();
    InstallReadingSide();
    InstallPageWindowCalls();
    InstallDialogMenuActions();
    InstallScanning();
    InstallHandwritingViewActions();
    // The handwriting score's rows in its view, and the page documents the open queue takes.
    installHandwritingPartRows();
    installHandwritingDocuments();
    // The pen, gestures, buttons, menus and panels, joined to the touch bridge and the painting.
    installHandwritingWindowHookup();
    // The interpretation reads a handwritten bar's results through the bar symbol tally.
    installHandwritingTallyHooks();
    // The worker reads a marked bar through the engine into its notation records.
    installBarTranscriber();
    // A stroke's best item is the one that covers most of its ink.
    installInterpretationHooks();
    installQuiverelState();
    ShutDownCoreHooks().endHandwritingSession = endHandwritingSession;
}

void PublishSettingGlobals()
{
    ShowBadTimingSetting = Global.showBadTiming;
    ShowBadTiming = Global.showBadTiming;
    ShowBTWarningSetting = Global.showBTWarning;
    ShowVoiceNumbers = Global.showVoiceNumbers;
    ShowAttachment = Global.showAttachment;
    ShadeUnhighlightedMusic = Global.shadeUnhighlighted;
    PrintGuitarTabRhythm = Global.printGuitarTabRhythm;
    CopyMidiOptions();
}

void RestoreRecentScores()
{
    RecentScoreList = {};
    const int32_t count = std::clamp(Global.recentFileCount, 0, kRecentFileCount);
    for (int32_t i = count - 1; i >= 0; --i)   // oldest first, so the newest ends up in front
        RememberRecentScore(Global.recentFiles[i]);
}

void StoreRecentScores()
{
    Global.recentFileCount = 0;
    for (int32_t i = 0; i < RecentScoreList.count && i < kRecentFileCount; ++i) {
        const std::u16string& path = RecentScoreList.paths[i];
        // A path cut to fit would name another file: such a path is not kept.
        if (path.size() >= static_cast<std::size_t>(kSettingTextUnits))
            continue;
        TCHAR* slot = Global.recentFiles[Global.recentFileCount++];
        std::copy(path.begin(), path.end(), slot);
        slot[path.size()] = 0;
    }
    for (int32_t i = Global.recentFileCount; i < kRecentFileCount; ++i)
        Global.recentFiles[i][0] = 0;
}
