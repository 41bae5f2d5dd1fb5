#include "pages/StaveEditing.h"

#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "Quenz/EngineAbort.h"
#include "platform/FileLayer.h"
#include "platform/MouseClicks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/WindowLayer.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

StaveUndoRingState StaveUndoRing;
StaveDragState StaveDrag;

namespace {

ScannedViewStateRecord& V() { return ScannedViewState; }
PageData& P() { return OutputPageData; }
double Zoom() { return V().ScannedZoomPercent / 100.0; }

// Opened from the output image strip, the window shares the record the output page draws from:
// for the length of an edit its staves are put where the scan has them (StavesOnScan) and moved
// back after it, leaving the output page's drawing as it was.

StaveUndoStep* Slots()
{
    static std::unique_ptr<StaveUndoStep[]> steps;
    if (!steps)
        steps = std::make_unique<StaveUndoStep[]>(StaveUndoSlots);
    return steps.get();
}

// The largest working copy read back: 255 staves of six traced lines and 4,096 boxes fit.
constexpr std::size_t MaxWorkingCopyBytes = std::size_t(8) << 20;

// The score page whose staves the window shows: the output score's current page when it was read
// from the shown page, else none.
const ScorePageEntry* ShownScorePage()
{
    const int32_t index = PageStore.CurrentPageIndex;
    if (index < 0 || index >= PageStore.PageCount || CurrentScorePage < 1 || CurrentScorePage > ScorePageCount)
        return nullptr;
    const ScorePageEntry& entry = ScorePageTable[CurrentScorePage - 1];
    if (entry.id == NoPageId || entry.key == -1 || PageStore.records[index].pageKey != entry.key)
        return nullptr;
    return &entry;
}

// The page list's file is not the only home of the staves of the output score's current page: the
// score keeps them in its own table, from which the output page makes its drawing table, and in
// the page's working copy, which every loader reads before the page list's file. Both take the
// edit, or the output page would draw the staves as they were, write them back over the edit and
// read the page with them. The working copy keeps its boxes, stamp, size and offset.
void CarryStavesToScorePage()
{
    const ScorePageEntry* entry = ShownScorePage();
    if (!entry)
        return;
    PageData& p = P();
    const int32_t n = std::clamp(p.staffTableCount, 0, PageStaffLimit);
    for (int32_t i = 0; i < n; ++i) {
        CurrentPageStaves[i] = p.staves[i];
        ShiftStaffEntry(CurrentPageStaves[i], -p.pageOffsetX, -p.pageOffsetY);
    }
    CurrentPageStaffCount = n;
    TCHAR path[kFilePathUnits];
    PageFilePath(path, entry->id, "Data", "", true);
    std::vector<uint8_t> bytes;
    std::unique_ptr<PageData> copy(new PageData);
    PageDataFileFacts facts;
    if (!File_Exists(path) || !ReadWholeFile(path, bytes, MaxWorkingCopyBytes) ||
        !DecodePageDataFile(bytes.data(), bytes.size(), *copy, facts))
        return;   // no working copy (the page list's file is read) or none to trust
    for (int32_t i = 0; i < n; ++i) {
        copy->shapesValid[i] = p.shapesValid[i];
        copy->shapesEdited[i] = p.shapesEdited[i];
        std::memcpy(copy->lineShapes[i], p.lineShapes[i], sizeof copy->lineShapes[i]);
    }
    const auto edited = EncodePageDataFile(*copy, CurrentPageStaves, n, facts.stamp, copy->pageOffsetX,
                                           copy->pageOffsetY);
    if (!WriteWorkingFile(path, edited, kFileTypeData))
        reportMessage(nullptr, "ER_nopagedata");
}

bool CommandHeld() { return ScannedWindowHooks.commandHeld && ScannedWindowHooks.commandHeld(); }

// Moves the entries from index on up one place with their flags and shapes.
void OpenSlot(int32_t index)
{
    PageData& p = P();
    for (int32_t i = p.staffTableCount; i > index; --i) {
        p.staves[i] = p.staves[i - 1];
        p.shapesValid[i] = p.shapesValid[i - 1];
        p.shapesEdited[i] = p.shapesEdited[i - 1];
        std::memcpy(p.lineShapes[i], p.lineShapes[i - 1], sizeof p.lineShapes[i]);
        ++StaveSystem(p.staves[i]);
    }
    ++p.staffTableCount;
}

int32_t InsertionIndex(int32_t y)
{
    for (int32_t i = 0; i < P().staffTableCount; ++i)
        if (P().staves[i].top > y)
            return i;
    return P().staffTableCount;
}

void Message(const char* key)
{
    if (ScannedWindowHooks.message)
        ScannedWindowHooks.message(key);
    else
        reportMessage(nullptr, key);
}

void StartDrag(int32_t index, int32_t kind, int32_t viewX, int32_t viewY)
{
    SaveStaveUndoStep();
    SetDragCallbacks(TrackStaveDrag, EndStaveDrag);
    const StaffEntry& e = P().staves[index];
    StaveDrag.start = {e.left, e.top, e.right, e.bottom, e.controlX, e.controlY, e.controlThird, e.lineSpacing};
    V().StaveDragType = kind;
    StaveDrag.lastX = viewX;
    StaveDrag.lastY = viewY;
}

// Rows with any black pixel in the column window between two rows (exclusive of the far one),
// as a percentage of the gap: the staves join when the percentage exceeds 89.
bool InkJoins(int32_t left, int32_t fromRow, int32_t toRow)
{
    if (toRow >= fromRow)
        return false;
    SpriteArea* page = CurrentPageImage.load();
    if (!page)
        return false;
    char name[12] = {};
    Sprite_GetName(page, name, 1);
    SpriteInfo info{};
    if (Sprite_ReadInfo(page, name, &info) || SpriteModeBits(info.mode) != 1)
        return false;
    const int32_t width = info.width, height = info.height;
    const int64_t rowBytes = SpriteRowBytes(1, width);
    const uint8_t* pixels = SpriteImage(page);
    const int32_t s8 = P().resolution / 8;
    const int32_t from = std::max(0, (left - s8) / 8 * 8);
    int32_t inked = 0;
    for (int32_t y = fromRow; y > toRow; --y) {
        if (y < 0 || y >= height)
            continue;
        const uint8_t* row = pixels + rowBytes * y;
        for (int32_t x = from; x < left + s8 && x < width; x += 8)
            if (row[x / 8]) {
                ++inked;
                break;
            }
    }
    return int64_t(inked) * 100 / (fromRow - toRow) > 89;
}

}  // namespace

int32_t ViewToImageX(int32_t viewX) { return int32_t((viewX + ScannedScroll.horizontal) / Zoom()); }
int32_t ViewToImageY(int32_t viewY) { return int32_t((viewY + ScannedScroll.vertical) / Zoom()); }

bool ScannedPageBeingRead()
{
    const int32_t reading = PageStoreHooks.readingPageIndex ? PageStoreHooks.readingPageIndex() : -1;
    return reading >= 0 && reading == ScannedPageIndex();
}

bool StaveEditRefused()
{
    const int32_t page = ScannedPageIndex();
    return page >= 0 && page < PageStore.PageCount && (PageStore.records[page].flags & kPageStavesFixed);
}

void StoreStaveEdit()
{
    const StavesOnScan onScan(P());
    WritePageData(false);
    CarryStavesToScorePage();
    StaveUndoRing.presentSaved = false;
}

void RefitStaveAt(int32_t index, bool fit)
{
    const StavesOnScan onScan(P());
    if (index < 0 || index >= P().staffTableCount)
        return;
    P().shapesValid[index] = 0;
    if (ScannedWindowHooks.refitStave)
        ScannedWindowHooks.refitStave(index, fit);
    if (!P().shapesValid[index])
        LayStraightStaveLines(index);
    P().staves[index].kind = StaveKindForLines(P().staves[index].lineCount);
}

void ScannedWindowClick(MouseClickBlock* block)
{
    if (block)
        ScannedWindowClickAt(block->mouse.x, -block->mouse.y, block->mouse.buttons);
}

void ScannedWindowClickAt(int32_t viewX, int32_t viewY, int32_t button)
{
    const StavesOnScan onScan(P());
    const int32_t x = ViewToImageX(viewX), y = ViewToImageY(viewY);
    StaveDrag.pressX = x;
    StaveDrag.pressY = y;
    ScannedViewStateRecord& v = V();
    if (v.StaveDragType >= 0 || ScanFrameDrag.dragging || v.busy)
        return;
    if (ScannedPageBeingRead()) {
        Message("MGS_nostveditinread");
        return;
    }
    if (StaveEditRefused())
        return;
    if (v.ScannedPreviewMode) {
        ScanFramePress(x, y, viewX, viewY, button);
        return;
    }
    const double z = Zoom();
    bool hit = false;
    PageData& p = P();
    for (int32_t i = 0; i < p.staffTableCount && !hit; ++i) {
        if (i == v.SelectedStave) {
            const int32_t handle = StaveHandleAt(x, y, i, z);
            if (handle < 0)
                continue;
            hit = true;
            if (button == 64 && handle > 0)
                StartDrag(i, handle, viewX, viewY);
            else if ((button == 64 || button == 16) && handle == 0)
                StartDrag(i, 0, viewX, viewY);
            continue;
        }
        const StaffEntry& e = p.staves[i];
        if (!(x >= e.left && x <= e.right && PointOnStave(x, y, p, i, false, z)))
            continue;
        hit = true;
        if (button == 256) {
            const int32_t s = v.SelectedStave;
            if (s >= 0 && std::abs(s - i) == 1) {
                SaveStaveUndoStep();
                const int32_t later = std::max(s, i);
                const bool same = StaveSystem(p.staves[s]) == StaveSystem(p.staves[i]);
                for (int32_t k = later; k < p.staffTableCount; ++k)
                    StaveSystem(p.staves[k]) += same ? 1 : -1;
                RedrawStaveGap(std::min(s, i));
                StoreStaveEdit();
            } else {
                ScannedBeep();
            }
        }
        RedrawStave(v.SelectedStave);
        v.SelectedStave = i;
        RedrawStave(i);
    }
    if (!hit) {
        if (button == 256 && p.staffTableCount < PageStaffLimit) {
            if (v.SelectedStave < 0) {
                ScannedBeep();
            } else {
                // A copy of the selected stave centred on the click.
                SaveStaveUndoStep();
                const StaffEntry copy = p.staves[v.SelectedStave];
                const int32_t at = InsertionIndex(y);
                const int16_t system = at < p.staffTableCount ? StaveSystem(p.staves[at])
                                                              : StaveSystem(p.staves[p.staffTableCount - 1]);
                OpenSlot(at);
                StaffEntry& e = p.staves[at];
                e = copy;
                const int32_t shift = (y - (copy.bottom - copy.top) / 2) - copy.top;
                e.top = int16_t(e.top + shift);
                e.bottom = int16_t(e.bottom + shift);
                e.controlY = int16_t(e.controlY + shift);
                e.controlThird = int16_t(e.controlThird + shift);
                e.lineSpacing = 0;
                StaveSystem(e) = system;
                p.shapesValid[at] = 0;
                RedrawStave(v.SelectedStave);
                v.SelectedStave = at;
                RefitStaveAt(at, !CommandHeld());
                RedrawStaveGap(at - 1);
                RedrawStaveGap(at);
                RedrawStave(at);
                DetectSystemJoins(at);
                StoreStaveEdit();
            }
        } else if (button == 4 && CommandHeld()) {
            SaveStaveUndoStep();
            StartBackgroundStaveSearch();
        } else if (button != 256 || v.SelectedStave >= 0 || p.staffTableCount >= PageStaffLimit) {
            RedrawStave(v.SelectedStave);
            v.SelectedStave = -1;
            if (button == 64) {
                if (p.staffTableCount < PageStaffLimit) {
                    SaveStaveUndoStep();
                    SetDragCallbacks(TrackStaveDrag, EndStaveDrag);
                    v.StaveDragType = 5;
                    StaveDrag.lastX = viewX;
                    StaveDrag.lastY = viewY;
                } else {
                    ScannedBeep();
                }
            }
        }
    }
    if (button == 0xFFFF) {
        MouseTracker.pressed = false;
        if (ScannedWindowHooks.contextMenu)
            ScannedWindowHooks.contextMenu(viewX, viewY);
    }
}

namespace {
// The background search's job: made on the main thread before the search's task starts, the
// task's alone until it ends, then the main thread's again (the runner joins the task first).
std::unique_ptr<StaveSearchJob> BackgroundJob;
// The count the background search found (-1: the engine stopped), handed to the main thread.
std::atomic<int32_t> BackgroundStaveCount{0};
// Set on the main thread from the search's start until its end has run there.
std::atomic<bool> StaveSearchOn{false};
}

bool StaveSearchRunning() { return StaveSearchOn.load(); }

void StartBackgroundStaveSearch()
{
    // Without a runner, an image, or while a page is read, the page store's search answers at
    // once (with its own messages) on the main thread.
    if (!ScannedWindowHooks.runInBackground || !PageStoreHooks.findPageStaves || !CurrentPageImage.load() ||
        ReadingActive) {
        {
            // The search puts the staves where the scan has them: stored so, then moved with the
            // rest of the record.
            const StavesOnScan onScan(P());
            FindStavesOnCurrentPage(true);
            CarryStavesToScorePage();
        }
        StaveUndoRing.presentSaved = false;
        ScannedRedrawAll();
        return;
    }
    if (StaveSearchOn)
        return;
    // The search is handed the page as it stands now: the page list, the record and the working
    // image stay the main thread's while it runs. Without the memory for that the table stays.
    auto job = std::make_unique<StaveSearchJob>();
    if (!TakeStaveSearchJob(*job))
        return;
    BackgroundJob = std::move(job);
    ReadStopFlag = false;
    V().busy = true;
    StaveSearchOn = true;
    ScannedRedrawAll();
    // The engine runs off the main thread; its abort ends this search only. The table, the file
    // and any message are the main thread's.
    const auto work = [] {
        BackgroundStaveCount =
            quenz::GuardEngineEntry([] { return PageStoreHooks.findPageStaves(*BackgroundJob); }, -1);
    };
    const auto done = [] {
        int32_t found = BackgroundStaveCount.load();
        if (found < 0) {
            reportMessage(nullptr, "ER_readerunstable");
            found = 0;
        }
        const std::unique_ptr<StaveSearchJob> job = std::move(BackgroundJob);
        // The data file written is the current page's: only the page searched takes the staves.
        if (PutStaveSearchJob(*job, found)) {
            PageData& p = OutputPageData;
            p.staffTableCount = std::clamp(found, 0, static_cast<int32_t>(PageStaffLimit));
            // Found where the scan has them, while the record keeps its staves moved by the page offset.
            MoveStavesByPageOffset(p);
            WritePageData(false);
            CarryStavesToScorePage();
            StaveUndoRing.presentSaved = false;
        }
        V().busy = false;
        StaveSearchOn = false;
        // A page shown without staves while this search had the engine was promised its own.
        if (TakePutOffStaveSearch() && OutputPageData.staffTableCount == 0)
            FindStavesOfShownPage();
        ScannedRedrawAll();
    };
    ScannedWindowHooks.runInBackground(work, done);
}

void TrackStaveDrag()
{
    const StavesOnScan onScan(P());
    ScannedViewStateRecord& v = V();
    if (v.StaveDragType < 0)
        return;
    const int32_t kind = v.StaveDragType;
    ScannedSetCursor(kind == 0 ? ScannedCursor::Arrow : kind == 4 ? ScannedCursor::UpDown : ScannedCursor::Diagonal);
    const int32_t vx = v.pointerX, vy = v.pointerY;
    const bool scrolled = ScrollScannedTowardsEdge(vx, vy, 4);
    if (!scrolled && vx == StaveDrag.lastX && vy == StaveDrag.lastY)
        return;
    StaveDrag.lastX = vx;
    StaveDrag.lastY = vy;
    ApplyStaveDrag(vx, vy);
}

void ApplyStaveDrag(int32_t viewX, int32_t viewY)
{
    const StavesOnScan onScan(P());
    ScannedViewStateRecord& v = V();
    PageData& p = P();
    const int32_t px = ViewToImageX(viewX), py = ViewToImageY(viewY);
    const int32_t dx = px - StaveDrag.pressX, dy = py - StaveDrag.pressY;
    if (v.StaveDragType == 5) {
        if (p.staffTableCount >= PageStaffLimit) {
            EndStaveDrag();
            ScannedBeep();
            return;
        }
        const int32_t x0 = std::min(StaveDrag.pressX, px), x1 = std::max(StaveDrag.pressX, px);
        const int32_t y0 = std::min(StaveDrag.pressY, py), y1 = std::max(StaveDrag.pressY, py);
        StaveDrag.pressX = x0;
        StaveDrag.pressY = y0;
        const int32_t at = InsertionIndex(y0);
        const int16_t system = at < p.staffTableCount ? StaveSystem(p.staves[at])
                               : p.staffTableCount ? StaveSystem(p.staves[p.staffTableCount - 1])
                                                   : 0;
        OpenSlot(at);
        StaffEntry& e = p.staves[at];
        e = StaffEntry{};
        e.left = int16_t(x0);
        e.right = int16_t(x1);
        e.controlX = int16_t((x0 + x1) / 2);
        e.top = e.controlY = e.controlThird = int16_t(y0);
        e.bottom = int16_t(y1);
        StaveSystem(e) = system;
        e.lineCount = 1;
        e.oneLineSpacing = 1;
        e.kind = 0;
        e.lineSpacing = 0;
        e.extraA = e.extraB = -1;
        p.shapesValid[at] = 0;
        p.shapesEdited[at] = 0;
        v.SelectedStave = at;
        ConstrainStave(at);
        v.StaveDragType = 6;
        StaveDrag.start = {e.left, e.top, e.right, e.bottom, e.controlX, e.controlY, e.controlThird, e.lineSpacing};
        // Later moves size the new stave from its own corner.
        StaveDrag.pressX = e.right;
        StaveDrag.pressY = e.bottom;
        RefitStaveAt(at, true);
        RedrawStave(at);
        return;
    }
    const int32_t i = v.SelectedStave;
    if (i < 0 || i >= p.staffTableCount)
        return;
    RedrawStave(i);
    RedrawStaveGap(i - 1);
    RedrawStaveGap(i);
    StaffEntry& e = p.staves[i];
    const StaveDragStart& s = StaveDrag.start;
    e.left = s.left;
    e.top = s.top;
    e.right = s.right;
    e.bottom = s.bottom;
    e.controlX = s.curveX;
    e.controlY = s.curveY;
    e.controlThird = s.rightTop;
    e.lineSpacing = s.spacing;
    const auto add = [](int16_t& f, int32_t d) { f = int16_t(std::clamp<int32_t>(f + d, -32768, 32767)); };
    switch (v.StaveDragType) {
    case 0:
        add(e.left, dx); add(e.right, dx); add(e.controlX, dx);
        add(e.top, dy); add(e.bottom, dy); add(e.controlY, dy); add(e.controlThird, dy);
        break;
    case 1: add(e.right, dx); add(e.controlThird, dy); break;
    case 2: add(e.left, dx); add(e.top, dy); add(e.bottom, dy); break;
    case 3: add(e.controlX, dx); add(e.controlY, dy); break;
    case 4: add(e.bottom, dy); break;
    case 6: add(e.right, dx); add(e.bottom, dy); break;
    default: break;
    }
    ConstrainStave(i);
    RefitStaveAt(i, v.StaveDragType == 6 || !CommandHeld());
    RedrawStaveGap(i - 1);
    RedrawStaveGap(i);
    const int32_t kind = v.StaveDragType;
    if (kind == 0 || kind == 2 || kind == 4 || kind == 6) {
        DetectSystemJoins(i);
        e.extraA = e.extraB = -1;
    }
    RedrawStave(i);
}

void EndStaveDrag()
{
    const StavesOnScan onScan(P());
    ScannedViewStateRecord& v = V();
    v.StaveDragType = -1;
    v.HoverHandle = -1;
    ScannedSetCursor(ScannedCursor::Arrow);
    StoreStaveEdit();
    RedrawStave(v.SelectedStave);
}

void ConstrainStave(int32_t i)
{
    const StavesOnScan onScan(P());
    PageData& p = P();
    if (i < 0 || i >= p.staffTableCount)
        return;
    StaffEntry& e = p.staves[i];
    const int32_t S = std::max(p.resolution, 0), W = p.imageWidth, H = p.imageHeight;
    const int32_t d = S / 50;
    int32_t left = e.left, top = e.top, right = e.right, bottom = e.bottom;
    const int32_t prevBottom = i > 0 ? p.staves[i - 1].bottom : d;
    const int32_t nextTop = i + 1 < p.staffTableCount ? p.staves[i + 1].top : H - d;
    if (right - left < 2 * S) right = left + 2 * S;
    if (bottom - top < 1) bottom = top + 1;
    if (bottom - top > S) bottom = top + S;
    int32_t rise = e.controlThird - e.top, cx = e.controlX - e.left, cy = e.controlY - e.top;
    if (left < 1) { right += 1 - left; left = 1; }
    if (right >= W) { left -= right - (W - 1); right = W - 1; }
    if (bottom > nextTop) { top -= bottom - nextTop; bottom = nextTop; }
    if (top < prevBottom) { bottom += prevBottom - top; top = prevBottom; }
    if (left < S / 8) left = S / 8;
    if (right > W - d) right = W - d;
    if (bottom > nextTop) bottom = nextTop;
    if (top < prevBottom) top = prevBottom;
    // However small the image, the stave keeps right > left and bottom > top.
    if (right <= left) right = left + 1;
    if (bottom <= top) bottom = top + 1;
    int32_t curveX = left + cx, curveY = top + cy, rightTop = top + rise;
    curveX = std::min(curveX, right - S / 8);
    curveX = std::max(curveX, left + S / 8);
    curveY = std::min(std::max(curveY, prevBottom), nextTop - (bottom - top));
    rightTop = std::min(std::max(rightTop, prevBottom), nextTop - (bottom - top));
    const auto put = [](int16_t& f, int32_t v) { f = int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    put(e.left, left);
    put(e.top, top);
    put(e.right, right);
    put(e.bottom, bottom);
    put(e.controlX, curveX);
    put(e.controlY, curveY);
    put(e.controlThird, rightTop);
}

void DetectSystemJoins(int32_t i)
{
    const StavesOnScan onScan(P());
    PageData& p = P();
    const int32_t n = p.staffTableCount;
    if (i < 0 || i >= n)
        return;
    const auto shift = [&](int32_t from, int32_t by) {
        for (int32_t k = from; k < n; ++k)
            StaveSystem(p.staves[k]) += int16_t(by);
    };
    StaffEntry& e = p.staves[i];
    if (i > 0) {
        const StaffEntry& a = p.staves[i - 1];
        const bool joined = a.bottom < e.top && InkJoins(e.left, e.top, a.bottom);
        bool changed = false;
        if (joined && StaveSystem(e) > StaveSystem(a)) {
            shift(i, StaveSystem(a) - StaveSystem(e));
            changed = true;
        } else if (!joined && StaveSystem(e) == StaveSystem(a)) {
            shift(i, 1);
            changed = true;
        }
        if (changed)
            RedrawStaveGap(i - 1);
    }
    if (i + 1 < n) {
        StaffEntry& b = p.staves[i + 1];
        const bool joined = e.bottom < b.top && InkJoins(e.left, b.top - 1, e.bottom);
        bool changed = false;
        if (joined && StaveSystem(b) > StaveSystem(e)) {
            shift(i + 1, StaveSystem(e) - StaveSystem(b));
            changed = true;
        } else if (!joined && StaveSystem(b) == StaveSystem(e)) {
            shift(i + 1, 1);
            changed = true;
        }
        if (changed)
            RedrawStaveGap(i);
    }
    // Renumbered from 0, one more at every change of system.
    int16_t previousOld = 0, number = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int16_t old = StaveSystem(p.staves[k]);
        if (k > 0 && old != previousOld)
            ++number;
        previousOld = old;
        StaveSystem(p.staves[k]) = number;
    }
}

void SaveStaveUndoStep()
{
    const StavesOnScan onScan(P());
    StaveUndoRingState& r = StaveUndoRing;
    if (r.count == 0) {
        r.oldest = r.position = 0;
        r.presentSaved = false;
    }
    StaveUndoStep& s = Slots()[r.position];
    const PageData& p = P();
    const int32_t n = std::clamp(p.staffTableCount, 0, PageStaffEntries);
    std::copy_n(p.staves, n, s.entries);
    std::copy_n(p.shapesValid, n, s.shapesValid);
    std::copy_n(p.shapesEdited, n, s.shapesEdited);
    std::memcpy(s.lineShapes, p.lineShapes, sizeof p.lineShapes[0] * n);
    s.count = n;
    s.selected = V().SelectedStave;
    s.horizontal = ScannedScroll.horizontal;
    s.vertical = ScannedScroll.vertical;
    r.position = (r.position + 1) % StaveUndoSlots;
    if (r.position == r.oldest)
        r.oldest = (r.oldest + 1) % StaveUndoSlots;
    r.count = (r.position - r.oldest + StaveUndoSlots) % StaveUndoSlots;
}

void RestoreStaveUndoStep(int32_t slot)
{
    const StavesOnScan onScan(P());
    const StaveUndoStep& s = Slots()[slot];
    PageData& p = P();
    ScannedScroll.horizontal = s.horizontal;
    ScannedScroll.vertical = s.vertical;
    if (ScannedWindowHooks.setScroll) {
        if (ScannedScroll.horizontalMax > 0)
            ScannedWindowHooks.setScroll(false, double(s.horizontal) / ScannedScroll.horizontalMax);
        if (ScannedScroll.verticalMax > 0)
            ScannedWindowHooks.setScroll(true, double(s.vertical) / ScannedScroll.verticalMax);
    }
    p.staffTableCount = s.count;
    std::copy_n(s.entries, s.count, p.staves);
    std::copy_n(s.shapesValid, s.count, p.shapesValid);
    std::copy_n(s.shapesEdited, s.count, p.shapesEdited);
    std::memcpy(p.lineShapes, s.lineShapes, sizeof p.lineShapes[0] * s.count);
    V().SelectedStave = s.selected < s.count ? s.selected : -1;
    ScannedRedrawAll();
    // What the screen shows is what the reading task will read.
    WritePageData(false);
    CarryStavesToScorePage();
}

bool CanUndoStaveEdit()
{
    const StaveUndoRingState& r = StaveUndoRing;
    return V().StaveDragType < 0 && r.count > 0 && r.position != r.oldest;
}

bool CanRedoStaveEdit()
{
    const StaveUndoRingState& r = StaveUndoRing;
    return V().StaveDragType < 0 && r.count > 0 && (r.position + 1) % StaveUndoSlots != r.oldest &&
           ((r.position + 1 - r.oldest + StaveUndoSlots) % StaveUndoSlots) < r.count;
}

void UndoStaveEdit()
{
    const StavesOnScan onScan(P());
    StaveUndoRingState& r = StaveUndoRing;
    if (!CanUndoStaveEdit()) {
        ScannedBeep();
        return;
    }
    if (!r.presentSaved) {
        SaveStaveUndoStep();
        r.position = (r.position + StaveUndoSlots - 1) % StaveUndoSlots;
        r.presentSaved = true;
    }
    r.position = (r.position + StaveUndoSlots - 1) % StaveUndoSlots;
    RestoreStaveUndoStep(r.position);
}

void RedoStaveEdit()
{
    const StavesOnScan onScan(P());
    StaveUndoRingState& r = StaveUndoRing;
    if (!CanRedoStaveEdit()) {
        ScannedBeep();
        return;
    }
    r.position = (r.position + 1) % StaveUndoSlots;
    RestoreStaveUndoStep(r.position);
}

void ResetStaveUndo()
{
    StaveUndoRing.count = StaveUndoRing.oldest = StaveUndoRing.position = 0;
    StaveUndoRing.presentSaved = false;
}
