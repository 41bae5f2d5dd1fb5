#include "PageDrawing.h"

#include "BraceGroups.h"
#include "EditorDrawState.h"
#include "PrintScore.h"
#include "RhythmCheck.h"
#include "ScoreCoordinates.h"
#include "ScoreDrawingLayer.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreView.h"
#include "ScoreZoom.h"
#include "StaffNames.h"
#include "StaffWalk.h"
#include "StaffWalkState.h"
#include "SymbolGlyphs.h"
#include "platform/DrawContext.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "platform/WideFormat.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <cmath>

PageDrawingHooks ThePageDrawingHooks;
ColourTriple ScoreGroundColours[2] = {makeRgbColour(255, 255, 255), makeRgbColour(244, 243, 238)};
std::int32_t OutputStaffNameCount = 0;
bool NoteGroupsNeedRefitting = false;
bool ColumnAlignmentRequested = false;
bool ColumnTableCleared = false;
bool PerformanceModeOn = false;
int ScorePageLayoutPasses = 0;

namespace {
constexpr int MaxPasses = 10;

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

bool rowKnown(std::int32_t row) { return row >= 0 && row < StaffRowCapacity; }

ColourTriple groundColour()
{
    const ColourTriple g = ScoreGroundColours[GetSystemGap() == HeaderMarginUnset || PerformanceModeOn ? 0 : 1];
    return makeRgbColour(ColourRed(g), ColourGreen(g), ColourBlue(g));
}

// The current row fades from white into the ground over eleven units above and below it.
void drawHighlightBand(const PageData& page, const ColourTriple& ground, std::int32_t row)
{
    const double top = StaffRowTop[row], bottom = StaffRowBottom[row];
    const double pageWidth = PageWidthInPageUnits(page), width = pageWidth - 1;
    for (int i = 0; i <= 11; ++i) {
        SetScoreTextColour(makeRgbColour(HighlightBandChannel(i, ColourRed(ground)),
                                         HighlightBandChannel(i, ColourGreen(ground)),
                                         HighlightBandChannel(i, ColourBlue(ground))));
        FillScoreBox(1, i - top, width, -1.5);
        FillScoreBox(1, -i - bottom, width, 2);
    }
    SetDrawColourIndex(0);
    FillScoreBox(2, -top, pageWidth - ViewToPageLength(2), top - bottom);
}

// The selection box (the caret's view box, view pixels from the page's left and top edges) with
// its four corner pixels left open, or else the insertion cursor on the caret's row.
void drawSelectionOrCursor(std::int32_t row)
{
    const EditorDrawStateRecord& e = EditorDrawState;
    const bool haveRow = rowKnown(row);
    if (e.selectionBoxShown || (e.boxSelection && haveRow)) {
        const double px = ViewToPageLength(1);
        const double left = ViewToPageLength(OutputCaret.viewLeft), right = ViewToPageLength(OutputCaret.viewRight);
        const double top = ViewToPageLength(OutputCaret.viewTop), bottom = ViewToPageLength(OutputCaret.viewBottom);
        SetDrawColourIndex(e.selectionColour);
        FillScoreBox(left, -(top + px), right - left, -(bottom - top - 2 * px));
        FillScoreBox(left + px, -top, right - left - 2 * px, -(bottom - top));
        return;
    }
    // The cursor stands where the caret was put, not on the row under the pointer; a caret not put
    // anywhere on this page yet stands at the start of its first staff. It is the screen's, never
    // the printed page's.
    const bool unplaced = OutputCaret.row == -1;
    const std::int32_t caretRow = unplaced ? 0 : OutputCaret.row;
    if (!rowKnown(caretRow) || caretRow >= std::min<std::int32_t>(StaffRowCount, StaffRowTableSize) ||
        e.rubberBandDragging || GetSystemGap() == HeaderMarginUnset || IsPrintPass())
        return;
    // The cursor stands on the caret's page point, where what is put in at the caret goes. That
    // point moves with the page's music when the margins move it; the caret's view box only
    // followed a click or a zoom, and left the cursor behind.
    const double x = unplaced ? StaffRowGeometry[0].left : OutputCaret.pageX;
    const double top = StaffRowTop[caretRow], bottom = StaffRowBottom[caretRow];
    SetDrawColourIndex(e.cursorColour);
    const double height = top - bottom + 4;
    if (height < 0) FillScoreBox(x, 2 - top, ViewToPageLength(3), height);
}

const std::uint8_t* itemOf(const PageData& page, const ScreenItemBox& box)
{
    if (!page.streamData || !page.streamLengths || box.staff <= 0 || box.staff >= page.staffCount) return nullptr;
    const std::uint8_t* data = page.streamData[box.staff];
    if (!data || box.offset < 0 || box.offset >= page.streamLengths[box.staff]) return nullptr;
    return data + box.offset;
}

// Performance mode while playing: the bar playback has reached, on every staff that plays.
void drawPlaybackBars(const PageData& page)
{
    std::int32_t system = -1, bar = -1;
    if (!PlaybackDrawHooks.followPosition || !PlaybackDrawHooks.followPosition(&system, &bar) || system < 0) return;
    SetDrawColourIndex(1);
    const int count = std::min<int>(ScreenItemCount, ScreenItemLimit);
    for (int staff = 1; staff < page.staffCount; ++staff) {
        if (!PlaybackDrawHooks.staffPlays || !PlaybackDrawHooks.staffPlays(staff)) continue;
        int opener = -1;
        for (int i = 0; i < count; ++i) {
            const ScreenItemBox& b = ScreenItemTable[i];
            const std::uint8_t* item = b.staff == staff ? itemOf(page, b) : nullptr;
            if (!item || StreamItemClassOf(item[0]) != ItemClassBarLine) continue;
            if (opener >= 0) {
                if (b.row != ScreenItemTable[opener].row) break;
                // A system start directly followed by a page break counts once.
                if (item[0] == PageBreakItem && i == opener + 1) continue;
                const ScreenItemBox& o = ScreenItemTable[opener];
                if (rowKnown(o.row)) FillScoreBox(o.x1, -StaffRowTop[o.row], b.x2 - o.x1, StaffRowTop[o.row] - StaffRowBottom[o.row]);
                opener = -2;
                break;
            }
            int bars = 0, systems = 0;
            CountBarsToPosition(CurrentScorePage - 1, staff, b.offset, &bars, &systems, &page);
            if (systems == system && bars == bar) opener = i;
        }
        if (opener >= 0) {
            // No closing bar line on the row: the bar runs to the staff's right end.
            const ScreenItemBox& o = ScreenItemTable[opener];
            if (rowKnown(o.row) && o.row < StaffRowTableSize)
                FillScoreBox(o.x1, -StaffRowTop[o.row], StaffRowTables.right[o.row] - o.x1,
                             StaffRowTop[o.row] - StaffRowBottom[o.row]);
        }
    }
}

void drawFrame(const PageData& page, bool forPrint)
{
    const double px = GetOnePixelLength();
    SetDrawColourIndex(PerformanceModeOn ? 2 : 27);
    if (PerformanceModeOn) return;
    const double w = PageWidthInPageUnits(page), h = PageHeightInPageUnits(page), far = 8191 * px;
    const double header = GetScoreViewHeaderOffset() * px;
    FillScoreBox(-4 * px, header + 3 * px, far, -(header + 4 * px));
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
    if (page.rectangleCount != 0) {
        DrawScoreLine(0, header, far, header, 0.4);
        SetDrawColourIndex(4);
        DrawScoreLine(0, header + px, far, header + px, 0.4);
    }
}

void drawGround(const PageData& page, const ColourTriple& ground, bool forPrint)
{
    SetScoreTextColour(ground);
    const double w = PageWidthInPageUnits(page), h = PageHeightInPageUnits(page);
    if (!PerformanceModeOn) FillScoreBox(0, 0, w + ViewToPageLength(1), -h);
    else FillScoreBox(-w, h, 2.0 * w, -2.0 * h);
    if (page.rectangleCount != 0) {
        const bool playing = PerformanceModeOn && PlaybackDrawHooks.isPlaybackActive &&
                             PlaybackDrawHooks.isPlaybackActive(true);
        if (playing) {
            drawPlaybackBars(page);
        } else {
            if (rowKnown(CurrentStaffRow)) drawHighlightBand(page, ground, CurrentStaffRow);
            drawSelectionOrCursor(CurrentStaffRow);
        }
    }
    drawFrame(page, forPrint);
}

// Performance mode: "Page n of m" and a small map of the page's rows, those on screen in black.
void drawPerformanceHeader(const PageData& page)
{
    TCHAR space[8] = {}, pageWord[32] = {}, of[32] = {}, text[256] = {};
    getMessage("MGS_space", space, 8);
    getMessage("MGS_PAGE_", pageWord, 32);
    getMessage("MGS_of", of, 32);
    formatWide(text, 256, u"%s%d%s%s%s%d", pageWord, CurrentScorePage, space, of, space, ScorePageCount);
    Font_SetFont(u"Times", 0, 30);
    ScoreDrawingLayer& layer = ScoreDrawing();
    layer.SetPaletteColour(4);
    layer.PaintString(2, 25, text);

    const double w = page.imageWidth > 0 ? page.imageWidth : PageWidthInPageUnits(page);
    const double h = page.imageHeight > 0 ? page.imageHeight : PageHeightInPageUnits(page);
    if (w <= 0 || h <= 0) return;
    const int mapW = static_cast<int>(w >= h ? 75 : 75 * w / h), mapH = static_cast<int>(h >= w ? 75 : 75 * h / w);
    layer.SetPaletteColour(2);
    layer.RectOutline(2, -34, mapW, -mapH, 1);
    const int rows = std::clamp<int>(StaffRowCount, 0, StaffRowTableSize);
    const std::int32_t* y = StaffRowTables.middle;
    const std::int32_t span = rows >= 2 ? y[rows - 1] - y[0] : 0;
    auto rowY = [&](int i) { return span != 0 ? -(38 + (y[i] - y[0]) * (mapH - 9) / span) : -38; };
    int systemStart = 0;
    for (int i = 0; i < rows; ++i) {
        const bool onScreen = i >= EditorDrawState.performanceFirstRow && i <= EditorDrawState.performanceLastRow;
        layer.SetPaletteColour(onScreen ? 7 : 1);
        layer.MoveTo(6, rowY(i));
        layer.LineTo(mapW - 2, rowY(i), 1, 0, 2);
        if (i == rows - 1 || StaffRowTables.system[i + 1] != StaffRowTables.system[i]) {
            layer.MoveTo(6, rowY(systemStart));
            layer.LineTo(6, rowY(i), 1, 0, 2);
            systemStart = i + 1;
        }
    }
}

// The performance view shows one screen of the page: the staves of the other rows are still laid
// out and have their lines, bar lines and names drawn, so the ground covers the page above and
// below the screen's band (and what an earlier screen left below the page's end). The band comes
// from the layout just drawn, which may differ from the one the screen was chosen on.
void coverOffScreenRows(const PageData& page, const ColourTriple& ground)
{
    const PerformanceBand band = CurrentPerformanceBand();
    const std::int32_t top = band.top, bottom = band.bottom;
    if (bottom < top) return;
    const double far = 8191 * GetOnePixelLength() + 2 * (PageWidthInPageUnits(page) + PageHeightInPageUnits(page));
    SetScoreTextColour(ground);
    FillScoreBox(-far, far, 2 * far, -(far + top));
    FillScoreBox(-far, -bottom, 2 * far, -far);
}

void drawRubberBand()
{
    const std::int32_t* r = EditorDrawState.rubberBand;
    const ColourTriple a = WimpColourTable[1], b = WimpColourTable[9];
    Wimp_SetDrawColour(ColourTriple{static_cast<std::uint16_t>(a.red ^ b.red),
                                    static_cast<std::uint16_t>(a.green ^ b.green),
                                    static_cast<std::uint16_t>(a.blue ^ b.blue)});
    ScoreDrawing().RectOutline(ScoreToDeviceX(r[0]), ScoreToDeviceY(-r[2]), ScoreLengthToDevice(r[1] - r[0]),
                               -ScoreLengthToDevice(r[3] - r[2]), 2);
}

void emptyPageNotice()
{
    const bool loaded = !EditorDrawState.emptyScore &&
                        (!ThePageDrawingHooks.isScoreLoaded || ThePageDrawingHooks.isScoreLoaded());
    TCHAR text[257] = {};
    getMessage(loaded ? "ER_cledit" : "ER_noedit2", text, 256);
    // 16 view pixels right of the view origin and 32 above it, in the header margin.
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1;
    DrawScoreText(text, 7, EmptyPageNoticeTextPreset, nullptr, true, false, 16 / zoom, 32 / zoom, true, -1);
}
}

int HighlightBandChannel(int i, int g) { return ((5610 - 510 * i) / 11 + i * 2 * g / 11 + 1) / 2; }

void SetPrintPass(bool on) { PrintPass = on; }

void DestroyStaffGroupMarkQueue(StaffGroupMarkQueue& queue) { StaffGroupMarkQueue().swap(queue); }

void MakePageDisplayStaffTable(bool noShift)
{
    if (ThePageDrawingHooks.makeDisplayStaffTable) ThePageDrawingHooks.makeDisplayStaffTable(noShift);
}

void InstallPageDrawingServices()
{
    ThePageDrawingHooks.prepareStaffTable = [] {
        MakeDisplayStaffTable(false);
        if (InstalledScoreServices.computeOutputPageMetrics) InstalledScoreServices.computeOutputPageMetrics(false, true);
    };
    ThePageDrawingHooks.makeDisplayStaffTable = [](bool noShift) { MakeDisplayStaffTable(noShift); };
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int texts) { return RefitNoteGroupsOnPage(texts != 0); };
    ThePageDrawingHooks.drawRhythmErrorBars = [] {
        static RhythmFaultRecord faults[RhythmFaultCapacity];
        std::int32_t bars = 0, count = 0;
        bool found = false;
        FindRhythmErrorBars(true, &bars, &count, &found, -1, faults, nullptr);
    };
}

namespace {
// What the column table and the systems' spacing were laid out for: the page's streams, its
// number, width and staff count and the horizontal spacing. Any other page, or the same page
// changed, is laid out afresh, so that a layout never depends on the scores or pages laid out
// before it.
std::uint64_t LaidOutPage = 0;

std::uint64_t PageFingerprint(const PageData& page, std::int32_t scorePage)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 1099511628211ull;
    };
    mix(std::uint64_t(std::uint32_t(scorePage)));
    mix(std::uint64_t(std::uint32_t(page.pageWidth)));
    mix(std::uint64_t(std::uint32_t(page.staffCount)));
    mix(std::uint64_t(std::uint32_t(page.rectangleCount)));
    mix(std::uint64_t(OutputScoreSpacing.horizontal * 1000));
    const int staves = std::clamp<int>(page.staffCount, 0, StaffRowTableSize);
    for (int s = 0; s < staves; ++s) {
        const std::uint8_t* data = page.streamData ? page.streamData[s] : nullptr;
        const std::int32_t length = data && page.streamLengths ? std::max(0, page.streamLengths[s]) : 0;
        mix(std::uint64_t(std::uint32_t(length)) << 8 | std::uint64_t(StaffLineCount[s] & 0xFF));
        for (std::int32_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
    }
    return h;
}
}

void ResetPageDrawing()
{
    LaidOutPage = 0;
    ThePageDrawingHooks = PageDrawingHooks{};
    OutputStaffNameCount = 0;
    NoteGroupsNeedRefitting = ColumnAlignmentRequested = PerformanceModeOn = ShowBadTiming = false;
    ScorePageLayoutPasses = 0;
    ColumnTableCleared = false;
    ScoreGroundColours[0] = makeRgbColour(255, 255, 255);
    ScoreGroundColours[1] = makeRgbColour(244, 243, 238);
    ResetEditorDrawState();
}

PerformanceBand PerformanceScreenBand(const std::vector<PerformanceBandStaff>& staves, std::int32_t first,
                                      std::int32_t last, const std::vector<PerformanceBandItem>& items,
                                      std::int32_t margin)
{
    PerformanceBand band;
    const std::int32_t r = static_cast<std::int32_t>(staves.size());
    if (first < 0 || last < first || last >= r) return band;
    std::int32_t top = staves[first].top, bottom = staves[last].bottom;
    for (std::int32_t k = first; k <= last; ++k) {
        top = std::min(top, staves[k].top);
        bottom = std::max(bottom, staves[k].bottom);
    }
    // Halfway to the staff above and to the staff below: the screen's side of each gap.
    const bool above = first > 0, below = last + 1 < r;
    const std::int32_t upper = above ? (staves[first - 1].bottom + staves[first].top) / 2 : top;
    const std::int32_t lower = below ? (staves[last].bottom + staves[last + 1].top) / 2 : bottom;
    std::int32_t contentTop = top, contentBottom = bottom;
    for (const PerformanceBandItem& e : items) {
        const std::int32_t middle = (e.top + e.bottom) / 2;
        const bool own = e.row >= first && e.row <= last;
        // A page text belongs to the screen when it stands on the screen's side of the gaps.
        const bool pageText = e.row < 0 && (!above || middle >= upper) && (!below || middle <= lower);
        if (!own && !pageText) continue;
        contentTop = std::min(contentTop, e.top);
        contentBottom = std::max(contentBottom, e.bottom);
    }
    // The screen's own music is never cut; the margin stops halfway, and no line of a
    // neighbouring staff is taken in, nor the bar number written above the staff below.
    constexpr std::int32_t BarNumberRoom = 30;
    band.top = contentTop - margin;
    band.bottom = contentBottom + margin;
    if (above) band.top = std::max({band.top, std::min(upper, contentTop), staves[first - 1].bottom + 1});
    if (below)
        band.bottom = std::min({band.bottom, std::max(lower, contentBottom),
                                std::max(bottom, staves[last + 1].top - BarNumberRoom)});
    return band;
}

PerformanceBand CurrentPerformanceBand()
{
    // The room the view keeps around a screen when it splits a page.
    constexpr std::int32_t Margin = 20;
    std::vector<PerformanceBandStaff> staves;
    const std::int32_t rows = std::clamp<std::int32_t>(StaffRowCount, 0, StaffRowTableSize);
    for (std::int32_t r = 0; r < rows; ++r) staves.push_back({StaffRowGeometry[r].top, StaffRowGeometry[r].bottom});
    std::vector<PerformanceBandItem> items;
    for (std::int32_t i = 0; i < DrawnItemCount(); ++i)
        if (const DrawnItemEntry* e = DrawnItemAt(i)) items.push_back({e->top, e->bottom, e->row});
    return PerformanceScreenBand(staves, EditorDrawState.performanceFirstRow,
                                 std::min(EditorDrawState.performanceLastRow, rows - 1), items, Margin);
}

namespace {
// The page drawing over a page's record and its part of the streams: the output page, or (in a
// measuring pass) a page laid out away from view. `refit` is that page's request to tidy its bars,
// which the drawing answers and clears.
void drawPage(PageData& page, std::int32_t scorePage, bool& refit, int viewX, int viewY, DrawContext* printContext,
              const std::int32_t* updateRect, bool forPrint, PrintJob* printJob)
{
    if (IsPrintPass() && !forPrint) return;   // screen redraws while a page prints are dropped
    UsePageLayoutScale(page);
    SetViewOrigin(viewX, viewY);
    if (ThePageDrawingHooks.setViewOrigin) ThePageDrawingHooks.setViewOrigin(viewX, viewY);
    ViewRect clip;
    // A real update rectangle limits screen drawing; a whole-surface call (zeros or 1, 1, 1, 1)
    // leaves the limits open.
    const bool realRect = updateRect && updateRect[2] > updateRect[0] + 1 && updateRect[3] > updateRect[1] + 1;
    if (realRect) clip = {updateRect[1], updateRect[0], updateRect[3], updateRect[2]};
    if (realRect && !forPrint) SetScoreClipBounds(clip);
    DrawContext* savedContext = CurrentDrawContext;
    SetPrintPass(forPrint);
    const bool measuring = MeasuringPass;
    SavedSettings saved{};
    PrintPageLayout layout;
    if (forPrint) {
        if (printJob) layout = ComputePrintPageLayout(*printJob);
        saved = takeSettings();
    } else {
        printContext = nullptr;
    }
    if (forPrint && printContext && !measuring) CurrentDrawContext = printContext;
    if (!measuring) {
        if (forPrint) {
            BeginScaledOutput(printContext, layout.pixelSize, layout.printedSize);
            const double z = GetOutputZoom();
            SetViewOrigin(static_cast<std::int32_t>(viewX + 1 + layout.originX * z),
                          static_cast<std::int32_t>(viewY + 1 - layout.originY * z));
        } else {
            PrintSize pixels, pageSize;
            const std::int32_t box[4] = {clip.top, clip.left, clip.bottom, clip.right};
            GetImagePageSize(&pixels, &pageSize, box);
            BeginScaledOutput(nullptr, pixels, pageSize);
        }
    }
    // A page away from view has its staves from its own file, already placed as the output page's
    // display table would place them, and no window sizes of its own.
    const bool output = &page == &OutputPageData;
    if (output && ThePageDrawingHooks.prepareStaffTable) ThePageDrawingHooks.prepareStaffTable();
    ResetSystemBoxTrackers();
    const std::int32_t rememberedNames = OutputStaffNameCount;
    const ColourTriple ground = groundColour();
    StaffGroupMarkQueue marks;
    auto leave = [&] {
        if (forPrint) restoreSettings(saved);
        RestoreScreenZoom();
        if (ThePageDrawingHooks.restoreScreenZoom) ThePageDrawingHooks.restoreScreenZoom();
        CurrentDrawContext = savedContext;
        MeasuringPass = false;
        JustifyingSystems = false;
        DestroyStaffGroupMarkQueue(marks);
    };

    bool firstPass = !forPrint && !PerformanceModeOn && !measuring, finalPass = false, repeat = false;
    bool namesChanged = false;
    std::int32_t newNames = 0;
    ScorePageLayoutPasses = 0;
    // A page not laid out before starts its columns and its systems' spacing afresh.
    const std::uint64_t fingerprint = PageFingerprint(page, scorePage);
    const bool fresh = fingerprint != LaidOutPage;
    if (fresh) {
        LaidOutPage = fingerprint;
        ClearColumnExtents();
        if (page.rectangleCount == 0) {
            ColumnAlignmentRequested = true;
            ColumnTableCleared = true;
        }
    }
    JustifyingSystems = true;
    const auto walk = [&](bool first, bool final, bool* layoutChanged) {
        SelectedNotePitchGrid = SelectedNotePitchGridRecord{};
        StaffWalkCall call;
        call.page = &page;
        call.scorePage = scorePage;
        call.forPrint = forPrint;
        call.namesChanged = &namesChanged;
        call.nameCount = &newNames;
        call.firstPass = first;
        call.finalPass = final;
        call.groundColour = ground;
        call.layoutChanged = layoutChanged;
        marks.clear();
        call.groupMarks = &marks;
        call.performanceMode = PerformanceModeOn;
        // The editor's row and selection: the edited row is drawn black, the rest of the music
        // shaded, the selected item in the selection colour. They name rows and items of the
        // output page only.
        if (output) {
            call.editedRow = CurrentStaffRow;
            call.selectedItem = PickedItemIndex;
            call.furtherSelected = SelectedItemList;
            call.furtherSelectedCount = std::clamp<std::int32_t>(SelectedItemCount, 0, SelectedItemCapacity);
        }
        // Stored positions and offsets are fractions of an inch; the page's resolution turns them
        // into the page units its placement entries are drawn in.
        const StoredUnitScales units = StoredUnitScalesOfPage(page.resolution, OutputScoreSpacing.horizontal);
        call.positionUnit = units.position;
        call.offsetUnit = units.offset;
        call.initialClef = 1;
        call.initialKey = 0;
        call.dimKey = -2;
        ++ScorePageLayoutPasses;
        DrawScoreStaves(call);
    };
    // A printed page is drawn in one pass: a page laid out afresh settles its columns first in
    // passes that draw nothing.
    if (forPrint && fresh && page.rectangleCount == 0 && page.staffCount > 0 && scorePage > 0 &&
        scorePage <= ScorePageCount) {
        const bool savedMeasuring = MeasuringPass;
        MeasuringPass = true;
        for (int pass = 0; pass < MaxPasses - 1; ++pass) {
            ColumnExtentsChanged = false;
            bool changed = false;
            OutputStaffNameCount = rememberedNames;
            newNames = 0;
            walk(true, false, &changed);
            if (!ColumnExtentsChanged) break;
        }
        MeasuringPass = savedMeasuring;
        ColumnAlignmentRequested = false;
        ScorePageLayoutPasses = 0;   // the passes that count are those of the printed page
    }
    for (int pass = 0;; ++pass) {
        bool layoutChanged = false;
        if (!measuring && !forPrint && !finalPass) drawGround(page, ground, forPrint);
        if (ScorePageCount < scorePage || page.staffCount <= 0 || ScorePageCount == 0 || scorePage == 0) {
            if (!forPrint && !measuring) {
                CurrentDrawContext = savedContext;
                if (OutputStaffNameCount != 0) {
                    OutputStaffNameCount = 0;
                    if (ThePageDrawingHooks.computeStaffNameLayout) ThePageDrawingHooks.computeStaffNameLayout();
                    else ComputeStaffNameLayout();
                }
                if (page.rectangleCount == 0) emptyPageNotice();
            }
            leave();
            return;
        }
        // Every pass enters the page's name rows from the first: the walk counts them again, so a
        // redraw neither appends a second copy of the rows nor keeps rows the page no longer has.
        OutputStaffNameCount = rememberedNames;
        namesChanged = false;
        newNames = 0;
        // A column alignment starts from an empty column table and keeps what it widened
        // until the columns stop moving.
        if (ColumnAlignmentRequested) {
            if (!ColumnTableCleared) ClearColumnExtents();
            ColumnExtentsChanged = false;
        }
        walk(firstPass, finalPass, &layoutChanged);
        if (repeat) repeat = false;
        if (ColumnAlignmentRequested) {
            if (!ColumnExtentsChanged) {
                ColumnAlignmentRequested = false;
                repeat = true;
                ColumnTableCleared = false;
            } else {
                ColumnTableCleared = true;
            }
        }
        // The bars are tidied until a tidy-up moves nothing; the passes after that leave them as they
        // are, so that the music does not depend on how many passes a drawing takes (a screen
        // drawing takes one more than a measuring one).
        if (refit && ThePageDrawingHooks.refitNoteGroupsOnPage) {
            refit = false;
            if (ThePageDrawingHooks.refitNoteGroupsOnPage(1))
                refit = layoutChanged = true;
        }
        // Bar lines are drawn with the staff lines, which a final pass leaves alone: while the
        // columns still move the passes stay first passes (ground, staff lines and bar lines
        // redrawn), and the items are drawn once the columns have settled. A layout that never
        // settles still has its items drawn in the last pass.
        const bool lastButOne = pass + 1 == MaxPasses - 1;
        if (!forPrint && firstPass && ((!layoutChanged && !ColumnAlignmentRequested) || lastButOne)) {
            firstPass = false;
            finalPass = true;
            layoutChanged = true;
        }
        if (forPrint) break;
        if (layoutChanged) {
            if (pass + 1 > MaxPasses - 1) break;
        } else if (!((repeat || ColumnAlignmentRequested) && pass + 1 <= MaxPasses - 1 && page.rectangleCount == 0)) {
            break;
        }
    }
    JustifyingSystems = false;
    if (namesChanged || newNames != OutputStaffNameCount) {
        OutputStaffNameCount = newNames;
        if (ThePageDrawingHooks.computeStaffNameLayout) ThePageDrawingHooks.computeStaffNameLayout();
        else ComputeStaffNameLayout();
    }
    refit = false;
    if (measuring) {
        leave();
        return;
    }
    if (!PerformanceModeOn && ShowBadTiming && !forPrint && ThePageDrawingHooks.drawRhythmErrorBars)
        ThePageDrawingHooks.drawRhythmErrorBars();
    if (ThePageDrawingHooks.drawStaffNamesAndMarks) ThePageDrawingHooks.drawStaffNamesAndMarks(PerformanceModeOn);
    else DrawStaffNamesAndMarks(14, &marks, &page, PerformanceModeOn);
    // The header comes after the cover, above everything of the page.
    if (PerformanceModeOn && !forPrint) {
        coverOffScreenRows(page, ground);
        drawPerformanceHeader(page);
    }
    if (forPrint) restoreSettings(saved);
    RestoreScreenZoom();
    CurrentDrawContext = savedContext;
    if (!PerformanceModeOn) {
        if (EditorDrawState.rubberBandDragging && !forPrint) drawRubberBand();
        if (page.rectangleCount == 0) emptyPageNotice();
    }
    MeasuringPass = false;
    DestroyStaffGroupMarkQueue(marks);
}
} // namespace

void DrawScorePage(int viewX, int viewY, DrawContext* printContext, const std::int32_t* updateRect, bool forPrint,
                   PrintJob* printJob)
{
    drawPage(OutputPageData, CurrentScorePage, NoteGroupsNeedRefitting, viewX, viewY, printContext, updateRect,
             forPrint, printJob);
}

void MeasureScorePageRecord(PageData& page, std::int32_t scorePage, bool tidy)
{
    MeasuringPass = true;
    const std::int32_t area[4] = {0, 0, 100, 100};
    bool refit = tidy;
    drawPage(page, scorePage, refit, 0, 0, nullptr, area, false, nullptr);
    MeasuringPass = false;
}

void PrintScorePageRecord(PageData& page, std::int32_t scorePage, DrawContext* printContext, PrintJob* printJob)
{
    const std::int32_t whole[4] = {1, 1, 1, 1};
    bool refit = false;
    drawPage(page, scorePage, refit, 0, 0, printContext, whole, true, printJob);
}
