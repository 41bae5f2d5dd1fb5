/*
 * Turns the tracks of TrackModel into pages of the score. makeScoreFromTracks tries one stave size
 * after another; each try fills page after page until the music ends or a page places nothing. For
 * a page, LayoutPages measures several variants on copies of the LayoutState and picks one; the
 * state then goes back to the page's start and EmitPage walks the same music again, writing it
 * through the stream tables and ReadingPageData that page reading uses. MakeVantorelle does the
 * pass over a system in both walks, so the measured choices (spacing, rooms, left-out staves) must
 * reach the emission unchanged.
 */
#include "tracks/ScoreFromTracks.h"

#include "pages/OutputHousekeeping.h"
#include "platform/Clocks.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/BaseStaves.h"
#include "reading/interpretation/PageFinish.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/task/ReadingTask.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "tracks/ColumnAlignment.h"
#include "tracks/StaffSymbols.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Cuts the model's count to the size of the per-track tables, so the loops below can index them
// directly.
uint32_t TrackLimit() { return std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); }
bool Shown(uint32_t t) { return !(TrackModel.tracks[t].flags & kTrackHidden); }
uint32_t Staves(uint32_t t) { return std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); }

// No system of a page beyond this many staves: the page's stave records hold no more.
constexpr int32_t kPageStaveLimit = 64;
// A backstop for the loop in LayoutSystemsOnPage. With one staff a system the stave check there
// already ends the page after 64 systems, so this bound counts only when totalStaves is 0.
constexpr int32_t kMaxPageSystems = 65;
constexpr int kMaxPageVariants = 20;

// Millimetres to pixels, rounded to nearest for lengths that are not negative: 20 mm at 300 dpi is
// 236.2, giving 236. Page sizes are held in tenths of a millimetre, so callers divide them by 10
// first.
int32_t Pixels(double mm, double dpi) { return static_cast<int32_t>(mm * dpi / 25.4 + 0.5); }

// Stores which staves the measuring left out of this system. The flags in the state are
// overwritten by the systems that follow, so the emission could not find them there again.
void KeepLeftOut(const LayoutState& state, LaidOutSystem& system)
{
    for (uint32_t t = 0; t < kMaxTracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s) system.leftOut[t][s] = state.tracks[t].staves[s].suppressed;
}
// The counterpart of KeepLeftOut, called before a system is emitted so that the pass meets the
// same set of staves it was measured with.
void RestoreLeftOut(LayoutState& state, const LaidOutSystem& system)
{
    for (uint32_t t = 0; t < kMaxTracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s) state.tracks[t].staves[s].suppressed = system.leftOut[t][s];
}

// The height a system takes on the page from the rooms of its shown staves. The extra gap that
// EmitPage spreads between staves is not in it, since that gap comes out of the space still free
// once all systems are chosen.
int32_t SystemHeight(const StaffRooms& rooms)
{
    int16_t y = 0;   // the page's own 16-bit sum
    for (uint32_t t = 0; t < TrackLimit(); ++t) {
        if (!Shown(t)) continue;
        for (uint32_t s = 0; s < Staves(t); ++s) y = static_cast<int16_t>(y + rooms.heights[t][s]);
    }
    return y;
}

// What the latest EmitPage wrote. It is emptied at the start of each page and gathers the symbols
// and notes system by system, because the page's own records are cleared after each one.
EmittedPageDump gLastPage;

// Null means the platform's centisecond clock. A replacement must count centiseconds too, as
// LayoutProgress compares the difference with 50 for its half second.
int32_t (*gLayoutClock)() = nullptr;
int32_t LayoutClock() { return gLayoutClock ? gLayoutClock() : CentisecondClock(); }

// The progress of a long layout: its text shows once half a second has passed while no more than
// half of the notes are placed (a layout about to end shows nothing), then the share placed.
class LayoutProgress {
public:
    explicit LayoutProgress(uint64_t notes) : total(notes), start(LayoutClock()) {}
    // Closes the display on an early way out as well. End does nothing the second time, so the
    // explicit call in makeScoreFromTracks and this one do not clash.
    ~LayoutProgress() { End(); }
    // Counts placed notes by the first voice of each track's first staff, so the sum is an
    // estimate of the share. With 400 notes, 150 placed after 0.6 s brings up the text and 37
    // percent; if 250 were already placed at that moment, the text would not appear.
    void Page(const LayoutState& state)
    {
        uint64_t done = 0;
        for (uint32_t t = 0; t < TrackLimit(); ++t) done += state.tracks[t].staves[0].voices[0].noteIndex;
        if (!shown && done <= total / 2 && LayoutClock() - start >= 50) {
            TCHAR text[256] = {};
            getMessage("MGS_XHcreatingscore", text, 256);
            setProgressText(text);
            shown = true;
        }
        // The sum is held to the total so the display cannot pass 100, and a total of 0 is kept
        // away from the division.
        if (shown && total >= 1) setProgressPercent(static_cast<int32_t>(std::min<uint64_t>(done, total) * 100 / total));
    }
    void End()
    {
        if (shown) endProgress();
        shown = false;
    }

private:
    uint64_t total;
    int32_t start;
    bool shown = false;
};

// The records of one page's systems, allocated once a page.
struct PageRecords {
    // Each table has 16 entries beyond its layout limit. The pointers in r lead into these vectors
    // and the staves array, so a copy of the whole struct would still write into the original's
    // storage.
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kLayoutNoteLimit + 16);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kLayoutSymbolLimit + 16);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kLayoutCurveLimit + 16);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLayoutLineLimit + 16);
    std::vector<TTextItem> texts = std::vector<TTextItem>(kLayoutTextLimit + 16);
    std::vector<TLongTextItem> longTexts = std::vector<TLongTextItem>(kLayoutLongTextLimit + 16);
    std::vector<TChordDiagram> chords = std::vector<TChordDiagram>(kLayoutChordLimit + 16);
    TStaveRecord staves[kPageStaveLimit] = {};
    LayoutRecords r;
    PageRecords()
    {
        r.notes = notes.data();
        r.symbols = symbols.data();
        r.curves = curves.data();
        r.lines = lines.data();
        r.texts = texts.data();
        r.longTexts = longTexts.data();
        r.chords = chords.data();
        r.staves = staves;
    }
    // Empties only what belongs to one system. The stave count stays because staves are indexed
    // across the page, and the text counts stay because texts are written once, after the last
    // system.
    void ClearSystem()
    {
        r.noteCount = r.symbolCount = r.curveCount = r.lineCount = r.chordCount = 0;
    }
};

// The title, composer and other texts of the source's first page, scaled onto the new page.
void CopyFirstPageTexts(LayoutRecords& r, const LayoutPageSetup* setup, const LayoutPageMetrics& page, int32_t pageNumber)
{
    // Acts only for page 1 with a usable setup; the width and height are divisors below, so they
    // must be above 0.
    if (pageNumber != 1 || !setup || !setup->items || setup->length <= 0 || setup->width <= 0 || setup->height <= 0) return;
    const int32_t version = LayoutRun.streamVersion;
    const uint8_t* items = setup->items;
    for (int32_t pos = 0; pos < setup->length;) {
        const int32_t length = StreamItemLengthWithinForVersion(items, setup->length, pos, version);
        // A length of 0 or less ends the walk, since the position could not move on from there.
        if (length <= 0) break;
        const uint8_t* item = items + pos;
        pos += length;
        if (item[0] == 0x88) break;
        // An item's kind is its first byte divided by 8, and the low three bits must all be set.
        // Byte 47 is kind 5 and becomes text class 1; byte 207, the highest let through, is kind
        // 25 and becomes class 17.
        if ((item[0] & 7) != 7 || item[0] >= 208) continue;
        static const int kinds[5] = {5, 6, 7, 17, 25};
        static const uint8_t types[5] = {1, 2, 3, 18, 17};
        int which = -1;
        for (int k = 0; k < 5; ++k)
            if (item[0] / 8 == kinds[k]) which = k;
        if (which < 0) continue;
        // Streams before version 3 have a two-byte header and one byte per character; later ones
        // have three bytes and two per character, low byte first. Four bytes of position follow
        // the header, so a shorter item is passed over.
        const int32_t header = version < 3 ? 2 : 3;
        if (length < header + 4) continue;
        const int32_t sx = item[header] | (item[header + 1] << 8);
        const int32_t sy = item[header + 2] | (item[header + 3] << 8);
        std::u16string text;
        for (int32_t i = header + 4; i < length; i += version < 3 ? 1 : 2)
            text.push_back(version < 3 ? char16_t(item[i]) : char16_t(item[i] | (i + 1 < length ? item[i + 1] << 8 : 0)));
        // Positions are in fifths of a millimetre, stretched by the ratio of the new page size to
        // the source's. With equal sizes, sx = 500 is 100 mm, which at 300 dpi gives x = 1181.
        const double dpi = page.dpi;
        const int32_t x = static_cast<int32_t>(std::lround((sx * double(page.pageWidth) / setup->width * dpi / 25.4) / 5));
        const int32_t y = static_cast<int32_t>(std::lround((sy * double(page.pageHeight) / setup->height * dpi / 25.4) / 5));
        // The extent is estimated, not measured: 1 mm of width per character and 2 mm of height
        // above the baseline. Twenty characters at 300 dpi reach 236 pixels to the right.
        const int32_t right = x + static_cast<int32_t>(std::lround(dpi * text.size() / 25.4));
        const int32_t top = y - static_cast<int32_t>(std::lround(dpi * 2 / 25.4));
        // The record is zeroed first and at most units - 1 characters are copied, so the text
        // keeps its closing zero and a longer one is cut.
        auto fill = [&](auto& t, std::size_t units) {
            t = {};
            std::copy_n(text.begin(), std::min(text.size(), units - 1), t.text);
            t.textClass = types[which];
            t.left = static_cast<int16_t>(x);
            t.right = static_cast<int16_t>(right);
            t.top = static_cast<int16_t>(top);
            t.bottom = t.baseline = static_cast<int16_t>(y);
        };
        // Up to 15 characters go to the short table, longer texts to the long one. When the table
        // is full the text is dropped and the walk goes on.
        if (text.size() <= 15) {
            if (r.textCount < kLayoutTextLimit) fill(r.texts[r.textCount++], kShortTextUnits);
        } else if (r.longTextCount <= 255) {
            fill(r.longTexts[r.longTextCount++], kLongTextUnits);
        }
    }
}

// A page number no other page of the score has.
uint16_t FreePageNumber()
{
    // The number can rise in the middle of a scan, past pages already compared, so scans repeat
    // until one finds no match. With ids 4097 and 4096 the first scan moves to 4097, the second to
    // 4098, and the third confirms it.
    uint16_t number = 4096;
    for (bool taken = true; taken;) {
        taken = false;
        for (int32_t p = 0; p < ScorePageCount && p < MaxScorePages; ++p)
            if (ScorePageTable[p].id == number) {
                ++number;
                taken = true;
            }
    }
    return number;
}

// One system of the page: its stave records, then the pass that fills the records, then the
// stave-group writer.
bool EmitSystemStaves(LayoutState& state, bool& pickupFlag, PageRecords& page, const LaidOutSystem& system,
                      int32_t systemIndex, const LayoutPageMetrics& metrics, double lineWidth, int32_t& y,
                      int32_t gap, int32_t pageIndex, const LayoutStaffAttributes* attributes, bool& emitted)
{
    // Two answers leave here: emitted says whether the system was written, the return value
    // whether the music ended with it. A system that would pass the stave limit, or has every
    // staff left out, gives false for both.
    emitted = false;
    const int32_t first = page.r.staveCount;
    if (first + metrics.totalStaves > kPageStaveLimit) return false;
    const double dpi = metrics.dpi, S = metrics.staveSize;
    // The bar-line code of the system's first bar decides the indent: only a coda gap moves the
    // left edge in. A bar beyond the stored codes counts as normal.
    const int32_t code = static_cast<std::size_t>(state.currentBar) < state.barLineCodes.size()
                             ? state.barLineCodes[state.currentBar]
                             : kBarNormal;
    const int32_t indent = code == kBarCodaGap ? CodaGapIndent(S, dpi) : 0;
    // p counts the left-out staves too, so a staff keeps its place in the full system. With the
    // second of three staves left out, the two records get systemIndex 1 and 3.
    int32_t p = 0;
    for (uint32_t t = 0; t < TrackLimit(); ++t) {
        if (!Shown(t)) continue;
        for (uint32_t s = 0; s < Staves(t); ++s, ++p) {
            StaffLayout& staff = state.tracks[t].staves[s];
            staff.scoreStaff = static_cast<int16_t>(p);
            if (staff.suppressed) {
                // Marks the staff as having no record on this page; it also takes no height and no
                // gap.
                staff.staveRecord = -1;
                continue;
            }
            const int32_t index = page.r.staveCount++;
            TStaveRecord& r = page.staves[index];
            r = TStaveRecord{};
            const bool tab = state.tracks[t].tab;
            const int32_t lines =
                attributes && attributes->lineCounts ? std::clamp(attributes->lineCounts[t], 1, 6) : 5;
            r.left = static_cast<int16_t>(Pixels(metrics.margins.left, dpi) + indent);
            r.right = static_cast<int16_t>(Pixels(metrics.pageWidth / 10.0 - metrics.margins.right, dpi));
            r.top = static_cast<int16_t>(y + system.rooms.tops[t][s]);
            r.bottom = static_cast<int16_t>(r.top + Pixels(S, dpi));
            r.system = static_cast<int16_t>(systemIndex);
            r.lineCount = static_cast<int16_t>(lines);
            r.thickness = 1;
            r.midX = static_cast<int16_t>((r.left + r.right) / 2);
            r.midY = static_cast<int16_t>(r.top + Pixels(S / 2, dpi));
            r.rightY = r.top;
            // Kind 1 is tablature, 2 a staff of fewer than four lines, 0 any other. The line
            // spacing follows the stave size, not the line count: for 7 mm at 300 dpi it is 21
            // pixels, or 28 for tablature.
            r.kind = tab ? 1 : (lines < 4 ? 2 : 0);
            r.spacing = Pixels(tab ? S / 3 : S / 4, dpi);
            r.systemIndex = static_cast<int16_t>(p + 1);
            y += system.rooms.heights[t][s] + gap;
            staff.staveRecord = index;
        }
    }
    if (page.r.staveCount == first) return false;
    // The stave table and the scales of the page so far, as a page being read has them from its
    // found staves before its systems are written.
    ReadingPageData.staffTableCount = std::min<int32_t>(page.r.staveCount, PageStaffEntries);
    // Rebuilt from the page's first stave for each system, so the metrics computed next cover all
    // staves so far. Staves beyond PageStaffEntries stay out of the table.
    for (int32_t i = 0; i < ReadingPageData.staffTableCount; ++i)
        StaveRecordToEntry(page.staves[i], &ReadingPageData.staves[i]);
    ComputePageStaffMetrics(ReadingPageData);
    // A copy of the counts and pointers only: the pass writes into the page's tables, but its
    // counts grow in the copy. That is why the text counts are handed back to the page further
    // down.
    LayoutRecords records = page.r;
    records.staves = page.staves;
    SystemPass pass;
    pass.state = &state;
    pass.pickupFlag = &pickupFlag;
    pass.records = &records;
    // Width, spacing and mode must equal those of the justify pass in FitSystemSpacing, or the
    // bars would break elsewhere than measured. The rooms this pass fills are not used, as the
    // staves were already placed from system.rooms.
    pass.width = lineWidth;
    pass.spacing = system.fit.spacing;
    pass.emitRecords = true;
    pass.mode = 2;
    pass.pageIndex = pageIndex;
    StaffRooms rooms;
    pass.rooms = &rooms;
    // The record set's staves are the page's so far; the placement reads its own by index.
    const bool ended = MakeVantorelle(pass);
    records.symbolCount = ResolveRestNoteOverlaps(page.staves, records.staveCount, first, records.symbols,
                                                  records.symbolCount, records.notes, records.noteCount);
    // A curve with a negative end height is drawn level with its start.
    for (int32_t i = 0; i < records.curveCount; ++i)
        if (records.curves[i].y2 < 0) records.curves[i].y2 = records.curves[i].y1;
    // Taken after the rests are settled, and before ClearSystem sets the counts to 0.
    gLastPage.symbols.insert(gLastPage.symbols.end(), records.symbols, records.symbols + records.symbolCount);
    gLastPage.notes.insert(gLastPage.notes.end(), records.notes, records.notes + records.noteCount);
    StaveGroupRecords group = AsStaveGroupRecords(records);
    // Points the writer at this system's first stave; the stave count is the page's total so far,
    // not the number in this system.
    group.firstStave = first;
    group.staveCount = records.staveCount;
    group.handwriting = false;
    EmitStaveGroupStreams(group);
    page.r.textCount = records.textCount;
    page.r.longTextCount = records.longTextCount;
    page.ClearSystem();
    emitted = true;
    return ended;
}

// The layout starts every slur it draws at a head marked as a curve kept from the tie pass (so a
// slur over two repeated notes stays a slur), and the stream writer counts such a curve's chords
// from one, where a curve read from a page is counted from nought: left so, the span pass would
// take in one chord more and every laid-out slur would end a note late. The count of each closed
// kept slur is brought back to the page's reckoning before the span pass runs; one whose end was
// never found (0xFF 0xFF) is left for the page finish to drop.
void CountLaidOutSlursFromTheirFirstChord(int32_t slots)
{
    for (int32_t slot = 1; slot < slots && slot < StreamSlotCount; ++slot) {
        uint8_t* stream = ReadingStreamTable.data[slot];
        const int32_t length = ReadingStreamTable.lengths[slot];
        if (!stream) continue;
        // The step is worked out within the condition, so an item without a valid length ends the
        // walk of this stream.
        for (int32_t at = 0, step; at < length && (step = StreamItemLengthWithin(stream, length, at)) > 0; at += step) {
            uint8_t* item = stream + at;
            if (item[0] != 0xF6 || step < 3 || (item[1] == 0xFF && item[2] == 0xFF)) continue;
            // Only counts whose upper six bits are 0 are lowered: a count of 3 becomes 2. A count
            // of 0 stays, as the byte would otherwise wrap to 255.
            if ((item[2] & 0x3F) == 0 && item[1] >= 1) --item[1];
        }
    }
}

// Emits the chosen systems and appends the page to the score. True means the music ended on this
// page; false covers both more music to come and a page that could not be made. The caller tells
// these apart by whether the layout state has moved on.
bool EmitPage(LayoutState& state, bool& pickupFlag, const LaidOutPage& chosen, const LayoutPageMetrics& metrics,
              double lineWidth, int32_t pageIndex, const LayoutPageSetup* setup,
              const LayoutStaffAttributes* attributes)
{
    auto page = std::make_unique<PageRecords>();
    gLastPage = EmittedPageDump{};
    const double dpi = metrics.dpi;
    const int32_t slots = metrics.totalStaves + 1;

    // The page as the reading streams and the score assembly expect a page being read.
    ResetReadStreams();
    ReadingPageData.resolution = static_cast<int32_t>(dpi);
    ReadingPageData.staffCount = slots;
    ReadingPageData.rectangleCount = 0;
    ReadingPageData.pageWidth = metrics.pageWidth;
    ReadingPageData.pageHeight = metrics.pageHeight;
    ReadingPageData.imageWidth = Pixels(metrics.pageWidth / 10.0, dpi);
    ReadingPageData.imageHeight = Pixels(metrics.pageHeight / 10.0, dpi);
    ReadRectanglesOverflowed() = false;
    ReadingRun.ScorePagePosition = ScorePageCount + 1;
    ResetBaseStaves();
    BaseStaveList& bases = BaseStaves();
    // Staff slots start at 1, which is why slots is totalStaves + 1 and bases.count ends one past
    // the last entry filled.
    int32_t n = 1;
    for (uint32_t t = 0; t < TrackLimit(); ++t) {
        if (!Shown(t)) continue;
        for (uint32_t s = 0; s < Staves(t) && n < kBaseStaveLimit; ++s, ++n) {
            BaseStaveEntry& e = bases.entries[n];
            e = BaseStaveEntry{};
            e.lineCount = attributes && attributes->lineCounts ? std::clamp(attributes->lineCounts[t], 1, 6) : 5;
            e.tablature = state.tracks[t].tab ? 1 : 0;
            const TCHAR* name = attributes && attributes->names ? attributes->names[t] : TrackModel.tracks[t].name;
            if (n < PageStaffEntries) {
                std::memset(ReadingPageData.staffNames[n], 0, sizeof ReadingPageData.staffNames[n]);
                // The name field was cleared and at most StaffNameLength - 1 characters go in, so
                // it keeps its closing zero.
                for (int i = 0; i < StaffNameLength - 1 && name[i]; ++i) ReadingPageData.staffNames[n][i] = name[i];
            }
        }
    }
    bases.count = n;

    const LayoutMargins& m = metrics.margins;
    int32_t y = Pixels(m.top, dpi);
    // Shares the page's free height out: gap is added after each written staff, and three shares
    // more after each system.
    const PageSpread spread =
        PageStaffSpread(chosen.freeSpace, metrics.totalStaves, static_cast<int32_t>(chosen.systems.size()),
                        metrics.staveSize, dpi);
    bool ended = false;
    int32_t emitted = 0;
    for (std::size_t i = 0; i < chosen.systems.size(); ++i) {
        const LaidOutSystem& system = chosen.systems[i];
        RestoreLeftOut(state, system);
        bool done = false;
        ended = EmitSystemStaves(state, pickupFlag, *page, system, static_cast<int32_t>(i), metrics, lineWidth, y,
                                 spread.gap, pageIndex, attributes, done);
        // The failed system has set ended to false, so the page is not taken for the last one
        // while music remains.
        if (!done) break;
        ++emitted;
        y += 3 * spread.share;
    }
    gLastPage.systems = emitted;
    gLastPage.staves.assign(page->staves, page->staves + page->r.staveCount);
    if (emitted == 0) {
        ResetReadStreams();
        return false;
    }
    CopyFirstPageTexts(page->r, setup, metrics, ScorePageCount + 1);
    EmitPageTextItems(page->r.texts, page->r.textCount, page->r.longTexts, page->r.longTextCount);
    CountLaidOutSlursFromTheirFirstChord(slots);
    PageFinishSettings finish;
    finish.advancedCorrection = false;
    finish.pageNumber = ScorePageCount;
    finish.slotCount = slots;
    FinishPageStreams(finish);
    ReadingPageData.staffTableCount = std::min<int32_t>(page->r.staveCount, PageStaffEntries);
    for (int32_t i = 0; i < ReadingPageData.staffTableCount; ++i)
        StaveRecordToEntry(page->staves[i], &ReadingPageData.staves[i]);
    // Appends behind the last page under an unused id. On failure the streams are emptied, so
    // nothing half made is left for the next page.
    if (!SpliceReadPageIntoScore(ScorePageCount + 1, FreePageNumber(), static_cast<int16_t>(dpi), -1)) {
        ResetReadStreams();
        return false;
    }
    AdoptReadPageIntoOutput(ScorePageCount == 1);
    // The adoption takes the new staves' line counts from the base staves, not their tablature
    // marks: left so, a tablature track came out as a staff of notes.
    for (int32_t s = 1; s < bases.count && s < static_cast<int32_t>(std::size(StaffIsTab)); ++s)
        StaffIsTab[s] = bases.entries[s].tablature != 0;
    // The score keeps the largest width and height met, so a smaller page does not shrink it.
    ScorePageWidth = std::max(ScorePageWidth, metrics.pageWidth);
    ScorePageHeight = std::max(ScorePageHeight, metrics.pageHeight);
    CurrentScorePage = ScorePageCount;
    SavePageData(true, true, &ReadingPageData);
    return ended;
}

} // namespace

// The reference stays the same, but its content is replaced when the next page is emitted.
const EmittedPageDump& LastEmittedPage() { return gLastPage; }

void InstallLayoutClock(int32_t (*clock)()) { gLayoutClock = clock; }

// Finds the bars of one system and the spacing that fills the line with them. A trial pass at
// spacing 2.0 settles where the system ends; justify then repeats the system from its start at
// other spacings and compares how far it gets. On return the state stands behind the system, and
// the result tells whether the trial reached the end of the music.
bool FitSystemSpacing(LayoutState& state, bool& pickupFlag, LaidOutSystem& system, double lineWidth, double reduction,
                      int32_t pageIndex)
{
    auto start = std::make_unique<LayoutState>();
    CopyLayoutState(*start, state);
    const bool startPickup = pickupFlag;
    system.firstBar = state.currentBar;

    SystemPass trial;
    trial.state = &state;
    trial.pickupFlag = &pickupFlag;
    trial.rooms = &system.rooms;
    // Only the trial gets the narrower line; justify uses the full one. A larger reduction can
    // thus send fewer bars to the system, which are then spread wider.
    trial.width = lineWidth - reduction;
    trial.spacing = 2.0;
    trial.mode = 0;
    trial.pageIndex = pageIndex;
    const bool ended = MakeVantorelle(trial);
    auto reference = std::make_unique<LayoutState>();
    CopyLayoutState(*reference, state);
    // The trial's choice of left-out staves goes into the start state, so every justify pass
    // begins with the same staves.
    for (uint32_t t = 0; t < kMaxTracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            start->tracks[t].staves[s].suppressed = state.tracks[t].staves[s].suppressed;
    const uint32_t tracks = TrackLimit();

    // Lays the system again from its start at the given spacing. It leaves the state moved on and
    // the rooms filled, so the last call made decides what the caller keeps. The result is 0 when
    // the pass stops where the trial did.
    auto justify = [&](double spacing, StaffRooms& rooms, double& slack) {
        CopyLayoutState(state, *start);
        pickupFlag = startPickup;
        SystemPass pass;
        pass.state = &state;
        pass.pickupFlag = &pickupFlag;
        pass.rooms = &rooms;
        pass.width = lineWidth;
        pass.spacing = spacing;
        pass.mode = 2;
        pass.pageIndex = pageIndex;
        MakeVantorelle(pass);
        slack = pass.slack;
        return CompareLayoutProgress(state, *reference, tracks);
    };
    const double spacing = SearchSystemSpacing(
        [&](double s) {
            StaffRooms rooms;
            SpacingPass result;
            result.progress = justify(s, rooms, result.slack);
            return result;
        },
        trial.slack);
    // The factor kept lays the same bars as the trial: the system at it is the system kept.
    double slack = trial.slack;
    // This pass is needed even though the search has tried spacings: it leaves state, rooms and
    // slack as they are for the spacing kept. If it does not reach the trial's end point, the
    // system is laid once more at 2.0.
    if (justify(spacing, system.rooms, slack) != 0) {
        justify(2.0, system.rooms, slack);
        system.fit.spacing = 2.0;
    } else {
        system.fit.spacing = spacing;
    }
    system.fit.slack = slack;
    KeepLeftOut(state, system);
    system.barStartX = state.barStartX;
    return ended;
}

// Stacks systems from the top margin down until the music ends, the next one would cross the
// bottom margin, or the stave records would run out. True only when the music ended.
bool LayoutSystemsOnPage(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, double lineWidth,
                         double reduction, int32_t pageIndex, LaidOutPage& out)
{
    out = LaidOutPage{};
    int32_t y = Pixels(page.margins.top, page.dpi);
    const int32_t limit = Pixels(page.pageHeight / 10.0 - page.margins.bottom, page.dpi);
    auto before = std::make_unique<LayoutState>();
    for (int32_t e = 0; e < kMaxPageSystems; ++e) {
        CopyLayoutState(*before, state);
        const bool beforePickup = pickupFlag;
        LaidOutSystem system;
        const bool ended = FitSystemSpacing(state, pickupFlag, system, lineWidth, reduction, pageIndex);
        // Set before the system is added, so when it does not fit, freeSpace already holds the
        // room left below the systems kept.
        out.freeSpace = limit - y;
        y += SystemHeight(system.rooms);
        if (y > limit) {
            // The page is full: this system goes to the next one.
            CopyLayoutState(state, *before);
            // State and pickup flag go back together, so the next page starts with exactly this
            // system. If it was the first one, the page stays without systems.
            pickupFlag = beforePickup;
            return false;
        }
        out.systems.push_back(std::move(system));
        out.freeSpace = limit - y;
        if (ended) {
            out.ended = true;
            return true;
        }
        // e + 1 systems are placed and one more would make e + 2. With five staves the page stops
        // after 12 systems, since 13 would need 65 records.
        if ((e + 2) * page.totalStaves > kPageStaveLimit) return false;
    }
    return false;
}

// Lays the same page out with ever narrower trial lines, each variant on its own copy of the
// state. Only the winner's state and pickup flag are copied back, leaving the caller's state
// behind the chosen page; false leaves it untouched.
bool LayoutPages(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, double lineWidth,
                 int32_t pageIndex, LaidOutPage& chosen)
{
    std::vector<PageVariant> variants;
    std::vector<LaidOutPage> pages;
    std::vector<std::unique_ptr<LayoutState>> states;
    std::vector<bool> pickups;
    const bool singleStaff = page.totalStaves == 1;
    int best = -1;
    for (int v = 0; v < kMaxPageVariants; ++v) {
        const double reduction = 10.0 * v;
        // The trial line shrinks in steps of 10 mm up to a quarter of the page width. A page 210
        // mm wide allows 52.5 mm, so variants 0 to 50 mm, six in all.
        if (reduction > page.pageWidth / 10.0 * 0.25) break;
        auto copy = std::make_unique<LayoutState>();
        CopyLayoutState(*copy, state);
        bool pickup = pickupFlag;
        LaidOutPage laid;
        LayoutSystemsOnPage(*copy, pickup, page, lineWidth, reduction, pageIndex, laid);
        PageVariant variant;
        for (const LaidOutSystem& s : laid.systems) variant.systems.push_back(s.fit);
        variants.push_back(variant);
        pages.push_back(std::move(laid));
        states.push_back(std::move(copy));
        pickups.push_back(pickup);
        // Chosen afresh among all variants so far. The index serves variants, pages, states and
        // pickups alike, so the four lists must grow together.
        best = ChoosePageVariant(variants, pageIndex == 0, singleStaff);
        // An even page of several systems, each filling its line, needs no further variant.
        if (best == v && variant.systems.size() >= 2) {
            double sum = 0, squares = 0;
            bool loose = false;
            for (const SystemFit& f : variant.systems) {
                sum += f.spacing;
                squares += f.spacing * f.spacing;
                loose = loose || f.slack > 0.5;
            }
            const double nSystems = static_cast<double>(variant.systems.size());
            const double mean = sum / nSystems;
            // The standard deviation of the spacings; the max keeps a rounding error from putting
            // a negative number under the root. Spacings 1.8 and 2.2 have mean 2 and deviation
            // 0.2, below 0.25, so the search stops unless a system has slack above 0.5.
            const double deviation = std::sqrt(std::max(0.0, (squares - mean * mean * nSystems) / nSystems));
            if (!loose && deviation < 0.25) break;
        }
    }
    if (best < 0) return false;
    CopyLayoutState(state, *states[best]);
    pickupFlag = pickups[best];
    chosen = std::move(pages[best]);
    if (chosen.ended) chosen.freeSpace = std::max(chosen.freeSpace, 0);
    return true;
}

bool LayoutTracksIntoPages(LayoutState& state, bool& pickupFlag, const LayoutPageMetrics& page, int32_t pageIndex,
                           const LayoutPageSetup* setup, const LayoutStaffAttributes* attributes)
{
    // Cleared here and again before the emission, so both walks over the page start from the same
    // values.
    state.lowerExtent = 0;
    auto start = std::make_unique<LayoutState>();
    CopyLayoutState(*start, state);
    const bool startPickup = pickupFlag;
    const double lineWidth = LayoutLineWidth(page.pageWidth, page.margins, page.staveSize);
    LaidOutPage chosen;
    if (!LayoutPages(state, pickupFlag, page, lineWidth, pageIndex, chosen)) return false;
    // The emission walks the page again from its start with each system's choices.
    CopyLayoutState(state, *start);
    pickupFlag = startPickup;
    state.lowerExtent = 0;
    return EmitPage(state, pickupFlag, chosen, page, lineWidth, pageIndex, setup, attributes);
}

// Hidden tracks do not count, as they are not laid out either. A false answer has already shown
// its message.
bool TracksHoldMusic()
{
    for (uint32_t t = 0; t < TrackLimit(); ++t)
        if (Shown(t) && TrackNoteTotal(t) > 0) return true;
    reportMessage(nullptr, "ER_QXnonotes");
    return false;
}

// Replaces the score with a layout of the tracks and returns whether some try placed all the
// music. Empty tracks, or a discard that is refused, return false before any layout begins.
bool makeScoreFromTracks(int quiet, const float* pageSize, bool upright, const LayoutStaffAttributes* staffAttributes,
                         const int32_t* barCodes, const LayoutPageSetup* pageSetup, const void* extra,
                         bool fromHandwriting)
{
    (void)extra;
    const uint8_t sharedBefore = TrackModel.sharedStaffArray;
    TrackModel.sharedStaffArray = !fromHandwriting;
    const LayoutRunValues runBefore = LayoutRun;
    // The reading settings the score assembly consults go back as they were on every way out.
    struct Restore {
        // The member initialisers read the options at the moment restore is created, so it must
        // stand above the lines that change them. The shared flag has already changed by then and
        // is therefore passed in from sharedBefore.
        uint8_t shared;
        bool advancedCorrection = ReadOptions().advancedCorrection;
        bool oneVoice = ReadOptions().readInOneVoiceOnly;
        ~Restore()
        {
            TrackModel.sharedStaffArray = shared;
            Interpretation().TrackLayoutActive = false;
            ReadOptions().advancedCorrection = advancedCorrection;
            ReadOptions().readInOneVoiceOnly = oneVoice;
        }
    } restore{sharedBefore};
    LayoutRun.itemMode = true;

    // Tracks with nothing to lay out are refused before the score goes: emptied first, the score
    // was lost with nothing laid out in its place and no backup put back.
    if (!fromHandwriting && !TracksHoldMusic()) return false;
    // The score is always emptied; only unsaved changes are asked about (the discard asks then).
    if (!DiscardScore("MGS_XHunsavedl", false, true)) return false;
    auto state = std::make_unique<LayoutState>();
    const LayoutCounts counts = CountLayoutStaves(*state);

    Interpretation().TrackLayoutActive = true;
    // The laid-out pages are written as they are: no correction of their rhythm as a read page gets.
    ReadOptions().advancedCorrection = false;
    uint64_t allNotes = 0;
    for (uint32_t t = 0; t < TrackLimit(); ++t) allNotes += TrackNoteTotal(t);
    LayoutProgress progress(allNotes);
    LayoutPageMetrics metrics;
    metrics.dpi = 300;
    metrics.totalStaves = counts.staves;
    if (pageSize) {
        // The size comes in inches, shorter side first for an upright page, and becomes tenths of
        // a millimetre: 8.5 by 11 gives 2159 by 2794. Without upright the sides are swapped; with
        // no size given the page is A4.
        const int32_t w = static_cast<int32_t>(pageSize[0] * 254), h = static_cast<int32_t>(pageSize[1] * 254);
        metrics.pageWidth = upright ? w : h;
        metrics.pageHeight = upright ? h : w;
    } else {
        metrics.pageWidth = upright ? 2100 : 2970;
        metrics.pageHeight = upright ? 2970 : 2100;
    }
    metrics.margins = pageSetup ? LayoutMarginsFor(metrics.pageHeight, pageSetup->height, pageSetup->top, pageSetup->bottom)
                                : LayoutMargins{};
    LayoutRun.dpi = metrics.dpi;
    LayoutRun.referenceStaveSize = 0;
    LayoutRun.leftMargin = Pixels(metrics.margins.left, metrics.dpi);

    const std::vector<LayoutTry> tries =
        PlanLayoutTries(counts.staves, metrics.pageHeight, metrics.margins.top, metrics.margins.bottom);
    std::vector<uint32_t> skipped(kVoiceTableSize, 0);
    bool success = false, strict = true;
    for (const LayoutTry& attempt : tries) {
        if (attempt.skipped) continue;
        metrics.staveSize = attempt.staveSize;
        LayoutRun.staveSize = attempt.staveSize;
        *state = LayoutState{};
        // Each try starts from an empty state, so the staves are counted into it again before the
        // start values are set.
        CountLayoutStaves(*state);
        StartLayoutState(*state, skipped.data(), barCodes, attempt.strictFit);
        state->strictFit = attempt.strictFit;
        // A tablature list overrides the mark of each track; without one the marks stay as the
        // start left them.
        for (uint32_t t = 0; t < TrackLimit(); ++t)
            if (staffAttributes && staffAttributes->tablature) state->tracks[t].tab = staffAttributes->tablature[t] != 0;
        bool pickup = false;
        bool ok = false;
        auto copy = std::make_unique<LayoutState>();
        for (int32_t pageIndex = 0; pageIndex < MaxScorePages; ++pageIndex) {
            CopyLayoutState(*copy, *state);
            const bool ended = LayoutTracksIntoPages(*state, pickup, metrics, pageIndex, pageSetup, staffAttributes);
            progress.Page(*state);
            // Checked before ended: a page that moved nothing on fails the try, which also keeps
            // the loop from adding pages without end. Reaching MaxScorePages with music left fails
            // it too.
            if (CompareLayoutProgress(*copy, *state, TrackLimit()) == 0) break;
            if (ended) {
                ok = true;
                break;
            }
        }
        if (ok) {
            success = true;
            strict = attempt.strictFit;
            break;
        }
        // A failed try leaves no page behind.
        if (fromHandwriting) {
            // Deletes from the last page backwards; the loop ends only because DeletePage lowers
            // ScorePageCount.
            while (ScorePageCount > 0) {
                CurrentScorePage = ScorePageCount;
                DeletePage(true);
            }
        } else {
            DiscardScore(nullptr, pageSize == nullptr, false);
        }
    }
    progress.End();
    if (!fromHandwriting) {
        // A layout that succeeded only without the strict fit is kept, but the user is told. When
        // all tries failed the backup score comes back. With fromHandwriting there is no message,
        // just the return value.
        if (success && !strict) reportMessage(nullptr, "ER_QXnofitsystem");
        if (!success) {
            reportMessage(nullptr, "ER_QXnofitnotes");
            RestoreBackupScore();
        }
    }
    LayoutRun = runBefore;
    // Each page was saved as it was laid out, and the last became the current page number; the
    // output page data still held the page that was current before the layout (the same number
    // on a one-page score), so its boxes, staves and streams are loaded now: left so, the voice
    // columns and the drawing took the old page's boxes for the new page's items, and notes whose
    // old boxes met became chords.
    if (ScorePageCount > 0) {
        // The count may have changed since the layout, so the number is clamped to the pages there
        // are. Setting the current number to 0 first makes the requested page differ from it even
        // on a one-page score.
        const int32_t page = std::clamp(CurrentScorePage, 1, ScorePageCount);
        CurrentScorePage = 0;
        SetCurrentPage(page, 0, 0, nullptr);
    }
    RelayoutPage();
    // Runs after a failed layout too, so the window shows whatever score is there now. The undo
    // history is cleared only when no page size was passed, and the view goes to page 1, or 0 when
    // the score is empty.
    if (quiet == 0) {
        OutputView.highlightIndex = -1;
        SetScoreModified(true);
        if (!pageSize && HousekeepingHooks.clearUndoHistory) HousekeepingHooks.clearUndoHistory();
        AutoSaveScore(true, false);
        CurrentScorePage = std::min(1, ScorePageCount);
        ShowRebuiltScore();
    }
    return success;
}

// Brings the output window in line with a score replaced as a whole. The remeasure flags, time
// signature and selection are dealt with before the refresh, so that it does not draw from the old
// score's values; the score view hook is optional and comes last.
void ShowRebuiltScore()
{
    OutputView.deferredRefreshPending = false;
    OutputView.remeasure = OutputView.remeasureSecond = true;
    findPrevailingTimeSignature();
    CancelOutputSelection();
    ScoreChangedHook();
    OutputView.highlightIndex = -1;
    RefreshOutputWindow(true);
    if (HousekeepingHooks.relayoutScoreView) HousekeepingHooks.relayoutScoreView(false, true);
}
