#include "PageDrawing.h"

#include "BraceGroups.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreView.h"
#include "StaffNames.h"
#include "StaffWalk.h"
#include "StaffWalkState.h"
#include "SymbolGlyphs.h"
#include "platform/DrawContext.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>

PageDrawingHooks ThePageDrawingHooks;
std::int32_t OutputStaffNameCount = 0;
bool NoteGroupsNeedRefitting = false;
bool ColumnAlignmentRequested = false;
bool PerformanceModeOn = false;
int ScorePageLayoutPasses = 0;

namespace {
constexpr int MaxPasses = 10;
bool columnsCleared = false;

struct SavedSettings {
    bool voiceNumbers, attachment, badTiming, shade;
};
SavedSettings takeSettings()
{
    SavedSettings s{ShowVoiceNumbers, ShowAttachment, ShowBadTiming, ShadeUnhighlightedMusic};
    ShowVoiceNumbers = ShowAttachment = ShowBadTiming = ShadeUnhighlightedMusic = false;
    return s;
}
void restoreSettings(const SavedSettings& s)
{
    ShowVoiceNumbers = s.voiceNumbers;
    ShowAttachment = s.attachment;
    ShowBadTiming = s.badTiming;
    ShadeUnhighlightedMusic = s.shade;
}

void drawGround(const PageData& page, const ColourTriple& ground)
{
    SetScoreTextColour(ground);
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1;
    if (!PerformanceModeOn) FillScoreBox(0, 0, page.pageWidth + 1 / zoom, -page.pageHeight);
    else FillScoreBox(-page.pageWidth, page.pageHeight, 2.0 * page.pageWidth, -2.0 * page.pageHeight);
}

void drawFrame(const PageData& page, bool forPrint)
{
    const double px = GetOnePixelLength();
    SetDrawColourIndex(PerformanceModeOn ? 2 : 27);
    if (PerformanceModeOn) return;
    const double w = page.pageWidth, h = page.pageHeight, far = 8191 * px;
    FillScoreBox(-4 * px, 3 * px, far, -4 * px);
    FillScoreBox(w, 0, far, -far);
    FillScoreBox(-4 * px, -h, far, -far);
    if (w == 0 || forPrint) return;
    auto edge = [&](int colour, double x, double shorter) {
        SetDrawColourIndex(colour);
        DrawScoreLine(x, 0, x, -h + shorter * px, 0.4);
    };
    edge(7, 0, 0), edge(7, px, 0), edge(4, 2 * px, 0);
    edge(3, w, 1), edge(1, w + px, 1), edge(2, w + 2 * px, 2), edge(2, w + 3 * px, 2), edge(4, w + 4 * px, 3),
        edge(4, w + 5 * px, 3);
    SetDrawColourIndex(1);
    DrawScoreLine(3 * px, -h + px, w + px, -h + px, 0.4);
}

void emptyPageNotice(DrawContext* context)
{
    const bool loaded = !ThePageDrawingHooks.isScoreLoaded || ThePageDrawingHooks.isScoreLoaded();
    TCHAR text[257] = {};
    getMessage(loaded ? "ER_cledit" : "ER_noedit2", text, 256);
    SetDrawColourIndex(7);
    // 16 view pixels right of the page's corner and 32 above it, in the header margin.
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1;
    DrawContext* before = CurrentDrawContext;
    if (context) CurrentDrawContext = context;
    DrawScoreText(text, 7, EmptyPageNoticeTextPreset, nullptr, true, false, 16 / zoom, 32 / zoom, true, -1);
    CurrentDrawContext = before;
}
}

void SetPrintPass(bool on) { PrintPass = on; }

void ResetPageDrawing()
{
    ThePageDrawingHooks = PageDrawingHooks{};
    OutputStaffNameCount = 0;
    NoteGroupsNeedRefitting = ColumnAlignmentRequested = PerformanceModeOn = ShowBadTiming = false;
    ScorePageLayoutPasses = 0;
    columnsCleared = false;
}

void DrawScorePage(int viewX, int viewY, DrawContext* printContext, const std::int32_t* updateRect, bool forPrint,
                   void*)
{
    if (IsPrintPass() && !forPrint) return;   // screen redraws while a page prints are dropped
    if (ThePageDrawingHooks.setViewOrigin) ThePageDrawingHooks.setViewOrigin(viewX, viewY);
    ViewRect clip;
    if (updateRect) clip = {updateRect[1], updateRect[0], updateRect[3], updateRect[2]};
    DrawContext* savedContext = CurrentDrawContext;
    SetPrintPass(forPrint);
    const bool measuring = MeasuringPass;
    SavedSettings saved{};
    if (forPrint) saved = takeSettings();
    if (forPrint && printContext && !measuring) CurrentDrawContext = printContext;
    if (ThePageDrawingHooks.prepareStaffTable) ThePageDrawingHooks.prepareStaffTable();
    if (!updateRect || (updateRect[2] > updateRect[0] + 1 && updateRect[3] > updateRect[1] + 1)) {
        // A real update rectangle limits screen drawing; a whole-surface call leaves the limits open.
        if (updateRect && !forPrint) SetScoreClipBounds(clip);
    }
    ResetSystemBoxTrackers();
    const std::int32_t rememberedNames = OutputStaffNameCount;
    const ColourTriple ground{0xFFFF, 0xFFFF, 0xFFFF};
    PageData& page = OutputPageData;
    auto leave = [&] {
        if (forPrint) restoreSettings(saved);
        if (ThePageDrawingHooks.restoreScreenZoom) ThePageDrawingHooks.restoreScreenZoom();
        CurrentDrawContext = savedContext;
        MeasuringPass = false;
    };

    bool firstPass = !forPrint && !PerformanceModeOn && !measuring, finalPass = false, repeat = false;
    bool namesChanged = false;
    std::int32_t newNames = 0;
    StaffGroupMarkQueue marks;
    ScorePageLayoutPasses = 0;
    for (int pass = 0;; ++pass) {
        bool layoutChanged = false;
        if (!measuring && !forPrint && !finalPass) drawGround(page, ground);
        if (ScorePageCount < CurrentScorePage || page.staffCount <= 0 || ScorePageCount == 0 || CurrentScorePage == 0) {
            if (!forPrint && !measuring && OutputStaffNameCount != 0) {
                OutputStaffNameCount = 0;
                if (ThePageDrawingHooks.computeStaffNameLayout) ThePageDrawingHooks.computeStaffNameLayout();
            }
            if (!measuring && !forPrint) {
                drawFrame(page, forPrint);
                if (page.rectangleCount == 0) emptyPageNotice(CurrentDrawContext);
            }
            leave();
            return;
        }
        namesChanged = false;
        newNames = rememberedNames;
        if (ColumnAlignmentRequested && !columnsCleared) {
            ClearColumnExtents();
            columnsCleared = true;
        }
        SelectedNotePitchGrid = SelectedNotePitchGridRecord{};
        StaffWalkCall call;
        call.page = &page;
        call.forPrint = forPrint;
        call.namesChanged = &namesChanged;
        call.nameCount = &newNames;
        call.firstPass = firstPass;
        call.finalPass = finalPass;
        call.groundColour = ground;
        call.layoutChanged = &layoutChanged;
        marks.clear();
        call.groupMarks = &marks;
        call.performanceMode = PerformanceModeOn;
        call.initialClef = 1;
        call.initialKey = 0;
        call.dimKey = -2;
        ++ScorePageLayoutPasses;
        DrawScoreStaves(call);
        if (repeat) repeat = false;
        if (ColumnAlignmentRequested) {
            ColumnAlignmentRequested = false;
            repeat = true;
            columnsCleared = false;
        }
        if (NoteGroupsNeedRefitting && ThePageDrawingHooks.refitNoteGroupsOnPage &&
            ThePageDrawingHooks.refitNoteGroupsOnPage(1))
            layoutChanged = true;
        if (!layoutChanged && !forPrint && firstPass) {
            firstPass = false;
            finalPass = true;
            layoutChanged = true;
        }
        if (forPrint) break;
        if (layoutChanged) {
            if (pass + 1 > MaxPasses - 1) break;
        } else if (!(repeat && pass + 1 <= MaxPasses - 1 && page.rectangleCount == 0)) {
            break;
        }
    }
    if (!measuring && !forPrint) drawFrame(page, forPrint);
    if (namesChanged || newNames != OutputStaffNameCount) {
        OutputStaffNameCount = newNames;
        if (ThePageDrawingHooks.computeStaffNameLayout) ThePageDrawingHooks.computeStaffNameLayout();
        else ComputeStaffNameLayout();
    }
    NoteGroupsNeedRefitting = false;
    if (measuring) {
        leave();
        return;
    }
    if (!PerformanceModeOn && ShowBadTiming && !forPrint && ThePageDrawingHooks.drawRhythmErrorBars)
        ThePageDrawingHooks.drawRhythmErrorBars();
    if (ThePageDrawingHooks.drawStaffNamesAndMarks) ThePageDrawingHooks.drawStaffNamesAndMarks(PerformanceModeOn);
    else DrawStaffNamesAndMarks(14, &marks, &page, PerformanceModeOn);
    if (!PerformanceModeOn && page.rectangleCount == 0) emptyPageNotice(CurrentDrawContext);
    leave();
}
