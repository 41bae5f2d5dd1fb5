// The engine is one instance for the whole process, held from its creation to its freeing, so every
// way out of a reading lets it go: a page read meanwhile waits for it. Only one bar is read at a
// time, because the scheduler starts a reading only while the worker is idle. The score lock is let
// go for the profile import and the parse, so the window can draw and take the pen meanwhile; a bar
// removed during the parse ends the reading without results. Stroke masks are the strokes' own and
// live until the results are matched (the engine copies them as it adds each stroke).
#include "handwriting/input/BarRecognition.h"

#include "handwriting/BarNotation.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/engine/EpisodeRegions.h"
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkBitmaps.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkRaster.h"
#include "handwriting/input/InkSymbolConversion.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/UserProfile.h"
#include "pages/SmallHelpers.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "reading/interpretation/BaseStaves.h"
#include "reading/interpretation/CurveAttachment.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/HandwrittenTexts.h"
#include "reading/interpretation/LinePairing.h"
#include "reading/interpretation/ScoreTextChain.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/PageFinish.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/stages/SlurStage.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

RecognitionPage gRecPage;
SavedBarKeys gRecKeys;
std::atomic<bool> gRecEngineAlive{false};

// The score lock held for a stretch that is given up in the middle (around the parse).
class RecScoreLock
{
public:
    RecScoreLock() { Mutex_Lock(&HandScoreLock, 0x7fffffff); }
    ~RecScoreLock() { Release(); }
    RecScoreLock(const RecScoreLock&) = delete;
    RecScoreLock& operator=(const RecScoreLock&) = delete;
    void Release()
    {
        if (held_) Mutex_Unlock(&HandScoreLock);
        held_ = false;
    }
    void Take()
    {
        if (!held_) Mutex_Lock(&HandScoreLock, 0x7fffffff);
        held_ = true;
    }

private:
    bool held_ = true;
};

void RecReportProblem(int32_t n)
{
    // Shown only on the main thread; on the worker the failure passes silently.
    const std::u16string text = u"HNP Problem (" + std::u16string(1, char16_t(u'0' + n)) + u")";
    reportErrorText(nullptr, text.c_str());
}

bool RecPageReadingRuns() { return ReadingActive.load() || ReadingRun.ReadingTaskBusy.load() != 0; }

bool RecIsRecognisedOnly(const CInkStroke* s)
{
    return (s->flags & StrokeRecognised) && !(s->flags & StrokeRecogniseAgain);
}

bool RecHasNoteItem(const CInkStroke* s)
{
    for (int32_t i = 0; i < s->itemCount; ++i)
        if (s->items[i] && s->items[i]->payload && (s->items[i]->kind == ItemStem || isRestItemKind(s->items[i]->kind)))
            return true;
    return false;
}

bool RecMaskBit(const uint8_t* bits, int32_t rowBytes, int32_t x, int32_t y)
{
    return (bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] >> (x % 8)) & 1;
}

// Cuts a mask to the smallest rectangle holding its ink; an empty mask keeps its size.
void RecTrimMask(CInkStroke* s)
{
    StrokeInkMask& m = s->inkMask;
    const int32_t w = m.rect.right - m.rect.left, h = m.rect.bottom - m.rect.top;
    auto rowSet = [&](int32_t y, int32_t x0, int32_t x1) {
        for (int32_t x = x0; x < x1; ++x)
            if (RecMaskBit(m.bits, m.rowBytes, x, y)) return true;
        return false;
    };
    auto columnSet = [&](int32_t x, int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            if (RecMaskBit(m.bits, m.rowBytes, x, y)) return true;
        return false;
    };
    int32_t top = 0, bottom = h, left = 0, right = w;
    while (top < bottom && !rowSet(top, 0, w)) ++top;
    if (top == bottom) return;
    while (bottom > top && !rowSet(bottom - 1, 0, w)) --bottom;
    while (left < right && !columnSet(left, top, bottom)) ++left;
    while (right > left && !columnSet(right - 1, top, bottom)) --right;
    if (top == 0 && left == 0 && bottom == h && right == w) return;
    const int32_t nw = right - left, nh = bottom - top, rowBytes = inkRowBytes(nw);
    auto* bits = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(nh), 1));
    if (!bits) return;
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x)
            if (RecMaskBit(m.bits, m.rowBytes, left + x, top + y)) bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    std::free(m.bits);
    m.bits = bits;
    m.rowBytes = rowBytes;
    m.rect = InkRect{m.rect.top + top, m.rect.left + left, m.rect.top + bottom, m.rect.left + right};
}

uint32_t RecCountMaskInk(const StrokeInkMask& m)
{
    uint32_t n = 0;
    for (int32_t y = 0; y < m.rect.bottom - m.rect.top; ++y)
        for (int32_t x = 0; x < m.rect.right - m.rect.left; ++x) n += RecMaskBit(m.bits, m.rowBytes, x, y) ? 1 : 0;
    return n;
}

bool RecRectsOverlapStrictly(const InkRect& a, const InkRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Draws the stroke into the mask, whose top-left is the rectangle's.
void RecDrawIntoMask(const CInkStroke* s, StrokeInkMask& m)
{
    InkPlaneBuffer plane;
    const int32_t w = m.rect.right - m.rect.left, h = m.rect.bottom - m.rect.top;
    if (!adjustInkBitmap(&plane, w, h, 1, nullptr) || !plane.planes[0]) return;
    const int32_t planeRow = inkRowBytes(w);
    for (int32_t y = 0; y < h; ++y) std::memcpy(plane.planes[0] + size_t(y) * planeRow, m.bits + size_t(y) * m.rowBytes, size_t(std::min(planeRow, m.rowBytes)));
    rasteriseStroke(s, InkPoint{m.rect.left, m.rect.top}, &plane, 0, false);
    for (int32_t y = 0; y < h; ++y) std::memcpy(m.bits + size_t(y) * m.rowBytes, plane.planes[0] + size_t(y) * planeRow, size_t(std::min(planeRow, m.rowBytes)));
}

// The agreement callback in the engine's form: the record asked about is the candidate.
int32_t RecAgreement(int32_t query, const void* record, const void*) { return engineAgreementCallback(query, record); }

}  // namespace

RecognitionPage& CurrentRecognitionPage() { return gRecPage; }
SavedBarKeys& SavedRecognitionKeys() { return gRecKeys; }
bool recognitionEngineAlive() { return gRecEngineAlive; }

void freeRecognitionEngine()
{
    if (!gRecEngineAlive.exchange(false)) return;
    HNPClear();
    HNPFree();
}

bool prepareRecognitionPage(RecognitionPage* page)
{
    MutexGuard score(HandScoreLock);
    CInkBar* bar = CurrentRecognition().bar;
    if (!bar || !page) return false;
    const int32_t staves = std::clamp(int32_t(bar->staffCount), 1, 2);
    RecognitionPage row;
    initStaffRowLayout(&row, 0, 0, staves);
    InkBitmap bitmap;
    bitmap.staffCount = uint8_t(staves);
    *page = RecognitionPage{};
    const bool ink = prepareBarBitmap(&bitmap, bar, row.bitmapHeight);
    // A bar without ink still gets its page: its symbols (a part's header of clef, key and time)
    // are built into notation from it, as the engine's results are.
    if (bitmap.planeWidth <= 0 || bitmap.planeHeight <= 0) return false;
    initStaffRowLayout(page, bitmap.originX, bitmap.originY, staves);
    page->bitmapWidth = bitmap.planeWidth;
    page->bitmapHeight = bitmap.planeHeight;
    for (int32_t i = 0; i < page->staffCount; ++i)
    {
        page->staves[i].left = ink ? bitmap.staffBoxes[i].left : int16_t(std::max(1, BaseUnit / 6));
        page->staves[i].right = ink ? bitmap.staffBoxes[i].right : int16_t(bitmap.planeWidth - 1);
        page->staves[i].midX = int16_t((page->staves[i].left + page->staves[i].right) / 2);
    }
    return ink;
}

uint64_t recognitionOptionFlags(uint32_t optionWord, uint8_t firstClefKind, bool severalVoices, bool blocking)
{
    uint64_t flags = uint64_t(optionWord) | 0x10F7;
    if (firstClefKind == 9) flags = (flags & ~uint64_t(0x210E2)) | 0x20000;
    flags &= ~uint64_t(0x60E0);
    if (!((optionWord & 0x2000) && !severalVoices)) flags |= 0x2000;
    flags |= 0x80000;
    if (blocking) flags |= 0x40000;
    return flags;
}

void fillRecognitionParameters(THNPParameterBlock* block)
{
    *block = THNPParameterBlock{};
    CInkBar* bar = CurrentRecognition().bar;
    const RecognitionPage& page = gRecPage;
    block->penWidthPixels = getPenWidth();
    InkKeySigPayload key{};
    getKeySignatureAtBar(&bar, nullptr, &key, false, false, false);
    block->unused16 = key.count;   // the key's accidental count
    int32_t numerator = 4, denominator = 4;
    getTimeSignatureAtBar(&bar, nullptr, &numerator, &denominator, nullptr);
    block->timeSigNumerator = int16_t(numerator > 0 ? numerator : 4);
    block->timeSigDenominator = int16_t(denominator > 0 ? denominator : 4);
    // The engine ignores what lies left of a written time signature in a part's first bar.
    const int32_t part = partOfBar(bar);
    if (part >= 0 && barIndexInPart(part, bar) == 0)
    {
        int32_t smallest = 0;
        bool found = false;
        forEachCommittedStroke(bar, [&](CInkStroke* s) {
            if (s->symbol && s->symbol->type == InkSymbolTimeSignature && s->symbol->payload)
            {
                const int32_t right = static_cast<const InkTimeSigPayload*>(s->symbol->payload)->rect.right;
                if (!found || right < smallest) smallest = right, found = true;
            }
            return true;
        });
        if (found && smallest > 0) block->mapSetupValue = smallest - page.originX;   // the start x
    }
    uint8_t firstClef = 1;
    for (int32_t i = 0; i < page.staffCount && i < kMaxParseStaves; ++i)
    {
        uint8_t kind = 1, flag = 0;
        InkRect rect{};
        getClefAtBar(&bar, i, nullptr, &kind, &flag, &rect, PenLiftMarker);
        block->staffEntries[i].clefCode = kind;
        block->staffEntries[i].secondCode = flag;
        if (i == 0) firstClef = kind;
    }
    int32_t users = 0, all = 0;
    const bool blocking = countNoteStrokes(bar, &users, &all);
    // The options start from the word of the bar's part (its instrument's), copied when the bar
    // was chosen.
    block->options = recognitionOptionFlags(recognitionOptionWord(), firstClef, (bar->barFlags & 0x02) != 0, blocking);
}

bool countNoteStrokes(CInkBar* bar, int32_t* userCount, int32_t* allCount)
{
    int32_t users = 0, all = 0;
    bool blocking = false;
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (isToolStroke(s) || s->symbol) return true;
        if ((s->flags & StrokeTapSelectable) && !RecIsRecognisedOnly(s))
        {
            users = 0;
            blocking = true;
            return false;
        }
        if (RecHasNoteItem(s))
        {
            ++all;
            if (!RecIsRecognisedOnly(s)) ++users;
        }
        return true;
    });
    if (userCount) *userCount = users;
    if (allCount) *allCount = all;
    return blocking;
}

bool prepareAdaptation()
{
    CInkBar* bar = CurrentRecognition().bar;
    if (!bar || !(bar->barFlags & BarMayAdapt)) return true;
    int32_t users = 0, all = 0;
    if (countNoteStrokes(bar, &users, &all)) return false;
    if (all >= 2)
    {
        MutexGuard profile(ProfileLock);
        setProfileSampleCount(profileSampleCount() + 1);
    }
    return true;
}

void freeStrokeMasks()
{
    MutexGuard score(HandScoreLock);
    forEachBarStroke(CurrentRecognition().bar, [](CInkStroke* s) {
        freeStrokeInkMask(s);
        return true;
    });
}

void buildStrokeMasks()
{
    MutexGuard score(HandScoreLock);
    CInkBar* bar = CurrentRecognition().bar;
    if (!bar || !bar->EndStroke) return;
    for (CInkStroke* s = bar->EndStroke; s;)
    {
        CInkStroke* before = s->prev;
        freeStrokeInkMask(s);
        if (s->symbol || isToolStroke(s) || RecIsRecognisedOnly(s))
        {
            s = before;
            continue;
        }
        InkRect box{};
        getStrokeBounds(s, InkPoint{}, &box, true, false);
        const int32_t w = box.right - box.left, h = box.bottom - box.top;
        const int32_t rowBytes = inkRowBytes(std::max(w, 1));
        uint8_t* bits = nullptr;
        if (w >= 1 && w <= 100 * BaseUnit && h >= 1 && h <= 10 * BaseUnit)
            bits = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(h), 1));
        if (!bits)
        {
            // The reading goes on without it; the stroke stays in the bar (taking it out of the list
            // would lose the user's ink, and nothing would own the record).
            s = before;
            continue;
        }
        StrokeInkMask& m = s->inkMask;
        m.bits = bits;
        m.rect = box;
        m.rowBytes = rowBytes;
        RecDrawIntoMask(s, m);
        // White ink drawn later over the stroke takes its pixels away.
        for (CInkStroke* t = s->next; t; t = t->next)
        {
            if (t->flags & StrokeTool30)
            {
                InkRect other{};
                getStrokeBounds(t, InkPoint{}, &other, true, false);
                if (RecRectsOverlapStrictly(other, box)) RecDrawIntoMask(t, m);
            }
            if (t == bar->EndStroke) break;
        }
        RecTrimMask(s);
        s->inkTotal = RecCountMaskInk(m);
        s = before;
    }
}

bool feedBarStrokes()
{
    MutexGuard score(HandScoreLock);
    const RecognitionPage& page = gRecPage;
    forEachCommittedStroke(CurrentRecognition().bar, [&](CInkStroke* s) {
        const StrokeInkMask& m = s->inkMask;
        if (!m.bits) return true;
        TStrokeRecord r;
        r.strokeIndex = s->id;
        r.parentIndex = -1;
        r.penType = s->strokeKind == 2 ? 4 : s->strokeKind == 1 ? 5 : 8;
        r.mask = reinterpret_cast<const uint32_t*>(m.bits);
        r.maskWords = (m.rowBytes / 4) * (m.rect.bottom - m.rect.top);
        // The engine's record counts its first row from the row above the mask.
        r.rect[0] = m.rect.top - page.originY - 1;
        r.rect[1] = m.rect.left - page.originX;
        r.rect[2] = m.rect.bottom - page.originY;
        r.rect[3] = m.rect.right - page.originX;
        r.flags = (s->flags & StrokeTapSelectable) ? 1 : 0;
        HNPAddStroke(r);
        return true;
    });
    return true;
}

bool offerKnownSymbols()
{
    CInkBar* bar = CurrentRecognition().bar;
    auto record = std::make_unique<THNPChord>();
    static const int32_t kinds[] = {kHNPChords, kHNPRests, kHNPClefs, kHNPKeySigs, kHNPArcs, kHNPHairpins, kHNPTuplets};
    for (int32_t staff = 0; staff < gRecPage.staffCount; ++staff)
    {
        buildBarSymbolTally(bar, staff, true, true);
        THNPSymbolCounts counts;
        if (!getBarSymbolCounts(-1, int16_t(staff), &counts)) continue;
        for (int32_t kind : kinds)
        {
            // Arcs, hairpins and tuplets belong to all staves and are offered once.
            if (staff > 0 && (kind == kHNPArcs || kind == kHNPHairpins || kind == kHNPTuplets)) continue;
            for (int32_t n = 0; n < counts.counts[kind]; ++n)
                if (getBarResult(kind, -1, int16_t(staff), n, record.get())) HNPAddKnownSymbol(record.get());
        }
    }
    releaseBarSymbolTally();
    return true;
}

bool recogniseBar()
{
    if (RecPageReadingRuns()) return false;
    RecScoreLock score;
    CInkBar* bar = recognitionCurrentBar();
    RecognitionBarState& state = CurrentRecognition();
    state.bar = bar;
    if (!bar) return false;
    CInkBar* ref = bar;
    gRecKeys = SavedBarKeys{};
    getKeySignatureAtBar(&ref, nullptr, &gRecKeys.own, true, true, false);
    getKeySignatureAtBar(&ref, nullptr, &gRecKeys.others, true, false, true);
    const bool mayAdapt = prepareAdaptation();
    if (!prepareRecognitionPage(&gRecPage))
    {
        // Nothing new to read, but a note moved by hand sounds where it now stands.
        if (!transcriptionBatchRuns()) synthesizeLiveNotes();
        bar->barFlags &= uint8_t(~BarMayAdapt);
        return true;
    }
    state.originX = gRecPage.originX;
    state.originY = gRecPage.originY;
    state.rowWidth = gRecPage.bitmapWidth;
    state.rows = gRecPage.bitmapHeight + 1;
    state.staffCount = std::max(1, gRecPage.staffCount);
    buildStrokeMasks();
    if (!HNPCreate())
    {
        freeStrokeMasks();
        score.Release();
        RecReportProblem(1);
        return false;
    }
    gRecEngineAlive = true;
    THNPParameterBlock block;
    fillRecognitionParameters(&block);
    HNPSetup(nullptr, nullptr, gRecPage.bitmapWidth, gRecPage.bitmapHeight, block);
    feedBarStrokes();
    offerKnownSymbols();
    const bool prepared = HNPPrepareParse(gRecPage.staves, nullptr, gRecPage.staffCount);
    score.Release();
    if (!prepared)
    {
        RecReportProblem(3);
        freeRecognitionEngine();
        freeStrokeMasks();
        return false;
    }
    if (const ProfileExchange e = loadProfileIntoEngine(bar); e != kProfileExchanged)
    {
        RecReportProblem(e);
        freeRecognitionEngine();
        freeStrokeMasks();
        return false;
    }
    uint32_t* labels = nullptr;
    if (!HNPRunParse(&labels, nullptr, nullptr, RecAgreement))
    {
        RecReportProblem(6);
        freeRecognitionEngine();
        freeStrokeMasks();
        return false;
    }
    score.Take();
    if (recognitionCurrentBar() != bar)
    {
        score.Release();
        freeRecognitionEngine();
        return false;
    }
    matchResultsToStrokes(labels);
    // A batch reads bars the user did not just write: they stay silent.
    if (!transcriptionBatchRuns()) synthesizeLiveNotes();
    // The rests and chords of every staff, each counted by its own key: the engine keys every
    // result by its staff, so a key of -1 would count none and no reading would ever adapt.
    int32_t notes = 0;
    for (int16_t s = 0; s < int16_t(gRecPage.staffCount); ++s)
    {
        THNPSymbolCounts counts;
        if (HNPGetSymbolCounts(s, &counts)) notes += counts.counts[kHNPRests] + counts.counts[kHNPChords];
    }
    const bool adapts = notes > 1 && mayAdapt && (bar->barFlags & BarMayAdapt);
    if (adaptProfileFromEngine(bar, adapts) == kProfileAdaptedRefused)
    {
        score.Release();
        RecReportProblem(7);
        freeRecognitionEngine();
        return false;
    }
    bar->barFlags &= uint8_t(~BarMayAdapt);
    return true;
}

int32_t countStreamVoices()
{
    bool used[4] = {};
    for (int32_t slot = 1; slot <= gRecPage.staffCount && slot < UsedStreamSlots; ++slot)
    {
        const uint8_t* data = ReadingStreamTable.data[slot];
        const int32_t length = ReadingStreamTable.lengths[slot];
        for (int32_t at = 0; data && at < length;)
        {
            const uint8_t* item = data + at;
            const int32_t n = GetStreamItemLength(item);
            if (n <= 0 || at + n > length) break;
            if ((item[0] & 7) == 5 && n >= 2) used[item[1] / 64] = true;
            if ((item[0] & 7) == 4 && n >= 5) used[(item[4] / 8) & 3] = true;
            at += n;
        }
    }
    return int32_t(std::count(used, used + 4, true));
}

namespace {

// What the bar building borrows of the interpretation of read pages, put back afterwards.
struct RecBorrowedInterpretation
{
    InterpretationScale scale = Interpretation();
    BaseStaveList staves = BaseStaves();
    std::unique_ptr<PageData> page{new PageData(ReadingPageData)};
    ~RecBorrowedInterpretation()
    {
        ResetReadStreams();
        ReadingPageData = *page;
        Interpretation() = scale;
        BaseStaves() = staves;
        HandwritingTimeHooks().timeAtBar = nullptr;
        // The main score's state is its own again: it no longer stands for the ink as read.
        scoreMadeFromHandwriting = false;
    }
};

CInkBar* gRecBuiltBar = nullptr;

bool RecTimeAtBuiltBar(int& numerator, int& denominator)
{
    int32_t n = 4, d = 4;
    getTimeSignatureAtBar(&gRecBuiltBar, nullptr, &n, &d, nullptr);
    numerator = n > 0 ? n : 4, denominator = d > 0 ? d : 4;
    return true;
}

// The bar's ties, slurs and hairpins and its texts, as the read page's interpretation takes them
// after its notes: numbers over the staff, the engine's arcs and wedges as curve and line
// candidates attached to their heads, the bar's own texts, chords and marks, multi-bar rest counts
// and the texts classified.
void RecAddCurvesAndTexts(CInkBar* bar, const TStaveRecord* staves, int32_t staveCount, ReadingWorkArrays& lists)
{
    auto* symbols = reinterpret_cast<TRecognisedSymbol*>(lists.symbols.data());
    auto* notes = reinterpret_cast<TNoteCandidate*>(lists.notes.data());
    auto* curves = reinterpret_cast<TCurveCandidate*>(lists.curves.data());
    auto* lines = reinterpret_cast<TLineCandidate*>(lists.lines.data());
    auto* texts = reinterpret_cast<TTextItem*>(lists.texts.data());
    auto* longTexts = reinterpret_cast<TLongTextItem*>(lists.longTexts.data());
    const TextItemLists items{texts, &lists.textCount, longTexts, &lists.longTextCount};
    AddHandwrittenNumberTexts(staves, staveCount, 0, items);
    const int32_t system = staves[0].system;
    AddHandwrittenCurves(staves, staveCount, 0, system, curves, &lists.curveCount);
    AddHandwrittenLines(staves, staveCount, 0, system, lines, &lists.lineCount);
    const int32_t half = SlurHalfStep(gRecPage.resolution > 0 ? gRecPage.resolution : BaseUnit);
    for (int32_t j = 0; j < staveCount && staves[j].system == system; ++j)
    {
        const double space = GetStaffSpaceHeight(staves, staveCount, j);
        PairLineCandidates(lines, 0, 0, lists.lineCount, half, notes, lists.noteCount, staves, staveCount, 0);
        ClassifyCurveCandidates(notes, lists.noteCount, curves, 0, lists.curveCount, j, space / 2, staves, staveCount, 0);
    }
    appendBarTextItems(bar, items);
    ReadMultiBarRestCounts(staves, staveCount, 0, symbols, lists.symbolCount, texts, lists.textCount);
    classifyScoreTexts(texts, lists.textCount, longTexts, lists.longTextCount, staves, staveCount, notes,
                       lists.noteCount, 0, symbols, lists.symbolCount, curves, lists.curveCount, lines,
                       lists.lineCount);
}

// The interpretation set up for the bar's page: its scale and base staves, the reading streams
// empty, the staves the stream slots after the texts' slot 0.
void RecSetUpBarPage(TStaveRecord* staves, int32_t staveCount, ReadingWorkArrays& lists)
{
    auto* texts = reinterpret_cast<TTextItem*>(lists.texts.data());
    auto* longTexts = reinterpret_cast<TLongTextItem*>(lists.longTexts.data());
    InterpretationScale& scale = Interpretation();
    const int32_t r = gRecPage.resolution > 0 ? gRecPage.resolution : BaseUnit;
    scale.PixelScale254 = 254.0 / r, scale.PixelScale127 = 127.0 / r, scale.PixelScale508 = 50.8 / r;
    scale.barImageWidth = gRecPage.bitmapWidth, scale.barImageHeight = gRecPage.bitmapHeight;
    SetUpHandwritingBaseStaves(texts, 0, longTexts, 0, staves, staveCount, false, r);
    scale.HandwritingBarActive = true;
    scale.barImageResolution = r;
    EmptyReadingStreams();
    ReadingPageData.rectangleCount = 0;
    ReadingPageData.resolution = r;
    ReadingPageData.imageWidth = gRecPage.bitmapWidth, ReadingPageData.imageHeight = gRecPage.bitmapHeight;
    ReadingPageData.staffCount = std::clamp(std::max(GetBaseStaveCount(), staveCount + 1), 0, int32_t(PageStaffEntries));
}

bool RecEmitBar(CInkBar* bar, TStaveRecord* staves, int32_t staveCount)
{
    ReadingWorkArrays lists;
    if (!lists.Allocate()) return false;
    auto* symbols = reinterpret_cast<TRecognisedSymbol*>(lists.symbols.data());
    auto* notes = reinterpret_cast<TNoteCandidate*>(lists.notes.data());
    auto* texts = reinterpret_cast<TTextItem*>(lists.texts.data());
    auto* longTexts = reinterpret_cast<TLongTextItem*>(lists.longTexts.data());
    RecSetUpBarPage(staves, staveCount, lists);
    const InkBarlinePayload* barline = findBarlineSymbol(bar);
    const bool codaGap = barline && barline->kind == 5;
    for (int32_t s = 0; s < staveCount; ++s)
    {
        SetStaffScaleMetrics(staves, s);
        if (!codaGap)
        {
            buildBarSymbolTally(bar, s, true, false);
            if (staves[s].kind == 0 || staves[s].kind == 2)
                AddHandwrittenNoteCandidates(staves, staveCount, notes, &lists.noteCount, s, s);
            AddHandwrittenSymbols(staves, staveCount, symbols, &lists.symbolCount, s, s);
        }
    }
    for (int32_t s = 0; s < staveCount; ++s)
        appendBarSymbolRecords(bar, staves, staveCount, symbols, &lists.symbolCount, 0, s, s, codaGap);
    auto* curves = reinterpret_cast<TCurveCandidate*>(lists.curves.data());
    auto* lines = reinterpret_cast<TLineCandidate*>(lists.lines.data());
    if (!codaGap)
    {
        SortSymbolRecords(symbols, lists.symbolCount);
        MoveRestsToSymbols(staves, 0, staveCount, notes, &lists.noteCount, symbols, &lists.symbolCount);
        MarkChordExtremeHeads(notes, lists.noteCount, 0);
        RecAddCurvesAndTexts(bar, staves, staveCount, lists);
        lists.symbolCount =
            ResolveRestNoteOverlaps(staves, staveCount, 0, symbols, lists.symbolCount, notes, lists.noteCount);
    }
    releaseBarSymbolTally();
    StaveGroupRecords group;
    group.symbols = symbols, group.symbolCount = lists.symbolCount;
    group.notes = notes, group.noteCount = lists.noteCount;
    group.curves = curves, group.curveCount = lists.curveCount;
    group.lines = lines, group.lineCount = lists.lineCount;
    group.texts = texts, group.textCount = lists.textCount;
    group.longTexts = longTexts, group.longTextCount = lists.longTextCount;
    group.staves = staves, group.firstStave = 0, group.staveCount = staveCount;
    group.handwriting = true;
    if (!EmitStaveGroupStreams(group)) return false;
    PageFinishSettings finish;
    finish.slotCount = staveCount + 1;
    return FinishPageStreams(finish);
}

// A key signature the reading found written in the bar (or lost from it), where no part writes one
// as a symbol and no other part's bar holds one: the other parts' bars of the column are read again
// with it, marked so that their own reading does not mark the column once more; this bar is not.
void RecCheckKeyChange(CInkBar* bar)
{
    const InkBarlinePayload* barline = findBarlineSymbol(bar);
    if ((barline && barline->kind == 5) || gRecKeys.others.count != 0 || barHasKeySignatureInAnyPart(bar) ||
        (bar->barFlags & 0x04))
        return;
    InkKeySigPayload now{};
    CInkBar* ref = bar;
    getKeySignatureAtBar(&ref, nullptr, &now, true, true, false);
    if (now.count == gRecKeys.own.count && (now.count == 0 || now.kind == gRecKeys.own.kind)) return;
    markBarColumnDirty(bar, MarkThisBarOnly, 0x04);
    bar->barFlags &= uint8_t(~(BarNeedsRecognition | 0x04));
}

// The recognition page's staves (at most two) in the bar's own coordinates, where its strokes
// and their items lie; their count.
int32_t RecBarStaves(TStaveRecord staves[2])
{
    staves[0] = gRecPage.staves[0], staves[1] = gRecPage.staves[1];
    const int32_t count = std::clamp(gRecPage.staffCount, 1, 2);
    for (int32_t i = 0; i < count; ++i)
    {
        TStaveRecord& s = staves[i];
        const int16_t dx = int16_t(gRecPage.originX), dy = int16_t(gRecPage.originY);
        s.left = int16_t(s.left + dx), s.right = int16_t(s.right + dx), s.midX = int16_t(s.midX + dx);
        if (s.gapStart >= 0) s.gapStart = int16_t(s.gapStart + dx);
        if (s.gapEnd >= 0) s.gapEnd = int16_t(s.gapEnd + dx);
        s.top = int16_t(s.top + dy), s.bottom = int16_t(s.bottom + dy);
        s.midY = int16_t(s.midY + dy), s.rightY = int16_t(s.rightY + dy);
    }
    return count;
}

}  // namespace

bool buildBarFromResults()
{
    if (RecPageReadingRuns()) return false;
    MutexGuard score(HandScoreLock);
    CInkBar* bar = CurrentRecognition().bar;
    if (!bar || recognitionCurrentBar() != bar)
    {
        freeRecognitionEngine();
        return false;
    }
    if (gRecPage.staffCount <= 0)
    {
        freeRecognitionEngine();
        return false;
    }
    TStaveRecord staves[2];
    const int32_t count = RecBarStaves(staves);
    RecBorrowedInterpretation borrowed;
    gRecBuiltBar = bar;
    HandwritingTimeHooks().timeAtBar = RecTimeAtBuiltBar;
    bool built = RecEmitBar(bar, staves, count);
    bar->barFlags &= uint8_t(~0x02);
    if (built && countStreamVoices() >= 2) bar->barFlags |= 0x02;
    if (built) built = buildBarNotation(bar, ReadingStreamTable.data, ReadingStreamTable.lengths, &ReadingPageData);
    RecCheckKeyChange(bar);
    bar->barFlags &= uint8_t(~0x04);
    freeRecognitionEngine();
    return built;
}

bool emitBarHeadsAsStreams(CInkBar* bar, const std::vector<BarNoteHead>& heads, StreamBufferSet& out)
{
    MutexGuard score(HandScoreLock);
    if (!bar || heads.empty() || gRecPage.staffCount <= 0) return false;
    TStaveRecord staves[2];
    const int32_t count = RecBarStaves(staves);
    ReadingWorkArrays lists;
    if (!lists.Allocate()) return false;
    RecBorrowedInterpretation borrowed;
    RecSetUpBarPage(staves, count, lists);
    auto* symbols = reinterpret_cast<TRecognisedSymbol*>(lists.symbols.data());
    auto* notes = reinterpret_cast<TNoteCandidate*>(lists.notes.data());
    int32_t noteLeft = heads.front().rect.left;
    for (const BarNoteHead& h : heads) noteLeft = std::min(noteLeft, h.rect.left);
    CInkBar* ref = bar;
    InkKeySigPayload key{};
    getKeySignatureAtBar(&ref, nullptr, &key, false, false, false);
    int32_t numerator = 4, denominator = 4;
    getTimeSignatureAtBar(&ref, nullptr, &numerator, &denominator, nullptr);
    for (int32_t s = 0; s < count; ++s)
    {
        SetStaffScaleMetrics(staves, s);
        // What the notes sound in: the clef in force where they stand, the bar's key and time, at
        // the staff's start so that they come before the notes.
        const HandBox start{staves[s].top, staves[s].left, staves[s].bottom, int32_t(staves[s].left + 1)};
        HandClef clef;
        InkRect clefRect{};
        getClefAtBar(&ref, s, nullptr, &clef.kind, &clef.value, &clefRect, noteLeft);
        clef.box = start, clef.confidence = 100;
        AddHandwrittenSymbol(clef, staves, symbols, &lists.symbolCount, s, s);
        HandKeySignature keySignature;
        keySignature.type = key.kind, keySignature.count = key.count;
        for (int i = 0; i < 8 && i < key.count; ++i) keySignature.subKinds[i] = key.accidentals[i].kind;
        keySignature.box = start, keySignature.confidence = 100;
        AddHandwrittenKeySignature(keySignature, staves, symbols, &lists.symbolCount, s, s);
        HandTimeSignature time;
        time.numerator = int16_t(numerator > 0 ? numerator : 4);
        time.denominator = int16_t(denominator > 0 ? denominator : 4);
        time.box = start, time.confidence = 100;
        AddHandwrittenTimeSignature(time, staves, symbols, &lists.symbolCount, s, s);
        // The staff's notes as the bar's reading makes them, of which only the given heads stay.
        buildBarSymbolTally(bar, s, true, false);
        const int32_t first = lists.noteCount;
        AddHandwrittenNoteCandidates(staves, count, notes, &lists.noteCount, s, s);
        int32_t kept = first;
        for (int32_t i = first; i < lists.noteCount; ++i)
        {
            const TNoteCandidate& c = notes[i];
            const InkRect box{c.top, c.left, c.bottom, c.right};
            const bool given = std::any_of(heads.begin(), heads.end(),
                                           [&](const BarNoteHead& h) { return h.staff == s && h.rect == box; });
            if (given) notes[kept++] = c;
        }
        lists.noteCount = kept;
    }
    releaseBarSymbolTally();
    if (lists.noteCount == 0) return false;
    SortSymbolRecords(symbols, lists.symbolCount);
    MarkChordExtremeHeads(notes, lists.noteCount, 0);
    StaveGroupRecords group;
    group.symbols = symbols, group.symbolCount = lists.symbolCount;
    group.notes = notes, group.noteCount = lists.noteCount;
    group.curves = reinterpret_cast<TCurveCandidate*>(lists.curves.data()), group.curveCount = 0;
    group.lines = reinterpret_cast<TLineCandidate*>(lists.lines.data()), group.lineCount = 0;
    group.texts = reinterpret_cast<TTextItem*>(lists.texts.data()), group.textCount = 0;
    group.longTexts = reinterpret_cast<TLongTextItem*>(lists.longTexts.data()), group.longTextCount = 0;
    group.staves = staves, group.firstStave = 0, group.staveCount = count;
    group.handwriting = true;
    if (!EmitStaveGroupStreams(group)) return false;
    // Slot 0 is the page's texts; each staff's stream is copied whole or not at all, with room for
    // the end item.
    if (out.buffers.size() < size_t(count + 1)) out.allocate(uint32_t(count + 1), kLiveNotesBufferSize);
    for (int32_t slot = 0; slot <= count; ++slot)
    {
        std::vector<uint8_t>& buffer = out.buffers[size_t(slot)];
        const uint8_t* data = ReadingStreamTable.data[slot];
        int32_t length = slot > 0 && data ? ReadingStreamTable.lengths[slot] : 0;
        if (length < 0 || size_t(length) + 1 > buffer.size()) length = 0;
        if (length > 0) std::memcpy(buffer.data(), data, size_t(length));
        buffer[size_t(length)] = 0x90;
        out.lengths[size_t(slot)] = length + 1;
    }
    return true;
}

bool transcribeRecognitionBar()
{
    if (!recogniseBar())
    {
        freeRecognitionEngine();
        CurrentRecognition().bar = nullptr;
        return false;
    }
    // Built whether the engine ran or the bar held nothing for it: a bar whose ink is gone loses
    // its old notes, and a header bar's clef, key and time reach the notation.
    buildBarFromResults();
    // Whatever the building did, the engine is let go: it is one for the process, and the reading
    // of a page waits for it.
    freeRecognitionEngine();
    CurrentRecognition().bar = nullptr;
    return true;
}

void installBarTranscriber() { setBarTranscriber(transcribeRecognitionBar); }
