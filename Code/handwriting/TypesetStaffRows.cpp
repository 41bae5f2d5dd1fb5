#include "handwriting/TypesetStaffRows.h"

#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/Tasks.h"
#include "render/BraceGroups.h"
#include "render/OutputLayout.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/StaffNames.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kTypesetStreams = PageStaffEntries + 1;
constexpr int32_t kTypesetStreamBytes = 32768;

TypesetScaleSet Scales;

struct TypesetPageRecord {
    std::unique_ptr<PageData> page = std::make_unique<PageData>();
    std::vector<std::vector<uint8_t>> bytes = std::vector<std::vector<uint8_t>>(kTypesetStreams);
    uint8_t* data[kTypesetStreams] = {};
    int32_t lengths[kTypesetStreams] = {};
    TypesetPageRecord()
    {
        for (int32_t i = 0; i < kTypesetStreams; ++i) {
            bytes[size_t(i)].assign(kTypesetStreamBytes, 0);
            data[i] = bytes[size_t(i)].data();
        }
        page->streamData = data;
        page->streamLengths = lengths;
    }
};

TypesetPageRecord& Typeset()
{
    static TypesetPageRecord record;
    return record;
}

// What a typeset drawing changes of the renderer's state.
struct RendererRowState {
    StaffRowTablesRecord rows;
    int32_t rowCount = 0;
    StaffRowGeometryRecord geometry[StaffRowTableSize];
    StaffNameRow names[StaffRowTableSize];
    uint8_t hidden[StaffRowTableSize] = {};
    SystemBoxTrackerRecord systems{};
    WalkTimeSignature time;
    int32_t overflows = 0;
};
std::unique_ptr<RendererRowState> Saved;

double zoom()
{
    const double z = ViewServices().currentZoom ? ViewServices().currentZoom() : 1.0;
    return z > 0 ? z : 1.0;
}

int32_t rounded(double v)
{
    return static_cast<int32_t>(std::floor(v + 0.5));
}

bool fits(const PageData& page, int32_t stream, uint32_t count)
{
    return stream >= 0 && stream < kTypesetStreams &&
           uint64_t(page.streamLengths[stream]) + count < uint64_t(kTypesetStreamBytes);
}

void appendBytes(PageData& page, int32_t stream, const uint8_t* bytes, uint32_t count)
{
    if (!bytes || !count || !fits(page, stream, count))
        return;
    std::memcpy(page.streamData[stream] + page.streamLengths[stream], bytes, count);
    page.streamLengths[stream] += static_cast<int32_t>(count);
}

void addRectangle(PageData& page, int32_t left, int32_t right, int32_t top, int32_t bottom, float value)
{
    if (page.rectangleCount < 0 || page.rectangleCount >= PageRectangleLimit)
        return;
    int32_t* r = page.rectangles[page.rectangleCount];
    r[0] = left, r[1] = right, r[2] = top, r[3] = bottom;
    page.rectangleValues[page.rectangleCount++] = value;
}

// A plain stroke of the bar (no symbol, no tap shape) over the element covers it.
bool inkCovers(const CInkBar* bar, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->symbol || (s->flags & 0x0400))
            continue;
        InkRect b;
        getStrokeBounds(s, InkPoint{0, 0}, &b, false, false);
        if (b.left < right && left < b.right && b.top < bottom && top < b.bottom)
            return true;
    }
    return false;
}

void appendEvent(const CInkBar* bar, const CTrackEvent& event, int32_t x, int32_t stream, PageData& page)
{
    appendBytes(page, stream, event.items, event.itemsLength);
    for (uint32_t i = 0; event.boxes && i < event.boxCount; ++i) {
        const CTrackBox& box = event.boxes[i];
        int32_t x0 = box.x0, x1 = box.x1;
        if (box.link >= 0) {
            const int32_t moved = box.anchorX + box.spare;
            x1 += moved - x0;
            x0 = moved;
        }
        const float value = (event.displayFlags & 1) ? -1.0f
                            : inkCovers(bar, x0, x1, box.y0, box.y1) ? -2.0f
                                                                     : 0.0f;
        addRectangle(page, x0 + x, x1 + x, box.y0, box.y1, value);
    }
}

// The bar line that ends a bar, as its item byte, and where it stands.
uint8_t barLineItem(const CInkBar* bar, int32_t x, int32_t* left, int32_t* right)
{
    const CInkStroke* stroke = findBarlineStroke(bar);
    const InkBarlinePayload* symbol = findBarlineSymbol(bar);
    int32_t code = symbol ? inkBarLineCode(symbol, bar) : '0';
    *left = *right = x + bar->width;
    if (symbol && stroke) {
        InkRect b;
        getStrokeBounds(stroke, InkPoint{0, 0}, &b, false, false);
        *left = x + b.left;
        *right = x + b.right;
    }
    if (code == '0' || !symbol) {
        const InkBarlinePayload* next = bar->next ? findBarlineSymbol(bar->next) : nullptr;
        code = !bar->next ? '7' : next && next->kind == 5 ? '6' : '0';
    }
    return static_cast<uint8_t>(((code * 8) & 0xFF) ^ 0x80);
}

} // namespace

TypesetScaleSet& TypesetScales()
{
    return Scales;
}

void layoutHandwritingParts()
{
    if (inkPartCount() == 0)
        return;
    const double b = isAreaBelowScore() ? 2.0 : zoom();
    const double r = BaseUnit;
    Scales.unitScale = 254.0 / r;
    Scales.halfUnitScale = 127.0 / r;
    Scales.fifthUnitScale = 50.8 / r;
    int64_t sum = 0, count = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        const int32_t row = staffRowOfPart(p);
        for (int32_t n = 0; n < staffCountOfRow(row); ++n, ++count)
            sum += staffBottomY(n, row) - staffTopY(n, row);
    }
    const int32_t d = count ? rounded(double(sum) / double(count)) : 0;
    const int32_t e = static_cast<int32_t>(d * 0.89 * Scales.unitScale);
    const double scale = staffRowScale(kCurrentPart);
    Scales.rowScale = scale / Scales.unitScale / b;
    Scales.glyphScale = isAreaBelowScore() && e > 0 ? 24.0 / e : Scales.rowScale;
    Scales.areaWidth = std::max(1, rounded(zoom() * rowContentWidth(kCurrentPart) * Scales.rowScale));
    Scales.areaHeight = std::max(1, rounded(inkAreaHeight() * Scales.glyphScale));
    if (Scales.firstAreaHeight == 0)
        Scales.firstAreaHeight = Scales.areaHeight;
    Scales.percentScale = scale * 100.0 / b;
    const int32_t u = staffRowUnit(0);
    Scales.pointScale = isAreaBelowScore() && u > 0 && e > 0 ? 2400.0 / (u / 254.0 * e) : Scales.percentScale;
}

void saveTypesetState()
{
    if (!Saved)
        Saved = std::make_unique<RendererRowState>();
    RendererRowState& s = *Saved;
    s.rows = StaffRowTables;
    s.rowCount = StaffRowCount;
    std::copy(std::begin(StaffRowGeometry), std::end(StaffRowGeometry), s.geometry);
    std::copy(std::begin(StaffNameTable), std::end(StaffNameTable), s.names);
    std::copy(std::begin(HiddenStaffFlag), std::end(HiddenStaffFlag), s.hidden);
    s.systems = SystemBoxTrackers;
    s.time = TimeSignatureAfterWalk;
    s.overflows = StaffWalkOverflows;
}

void restoreTypesetState()
{
    if (!Saved)
        return;
    const RendererRowState& s = *Saved;
    StaffRowTables = s.rows;
    StaffRowCount = s.rowCount;
    std::copy(std::begin(s.geometry), std::end(s.geometry), StaffRowGeometry);
    std::copy(std::begin(s.names), std::end(s.names), StaffNameTable);
    std::copy(std::begin(s.hidden), std::end(s.hidden), HiddenStaffFlag);
    SystemBoxTrackers = s.systems;
    TimeSignatureAfterWalk = s.time;
    StaffWalkOverflows = s.overflows;
}

PageData& TypesetPage()
{
    return *Typeset().page;
}

double setUpTypesetPage(PageData& page, int32_t part, int32_t firstStaff, const CInkBar* bar)
{
    const CTrack* track = partAt(part);
    const CInkBar* first = bar ? bar : track ? track->firstBar : nullptr;
    const int32_t row = staffRowOfPart(part);
    const int32_t n = std::clamp<int32_t>(first ? int32_t(first->staffCount) : 1, 1, 2);
    firstStaff = std::clamp<int32_t>(firstStaff, 1, kTypesetStreams - n);
    int32_t offset = 0;
    if (!bar)
        for (int32_t p = 0; p < inkPartCount() && p < part; ++p)
            offset += staffRowHeight(staffRowOfPart(p));
    page.staffTableCount = n + firstStaff;
    page.staffCount = firstStaff + n;
    page.resolution = 127;
    if (firstStaff <= 1)
        page.rectangleCount = 0;
    const double scale = staffRowScale(kCurrentPart);
    int32_t width = scale > 0 ? rounded(rowContentWidth(kCurrentPart) / scale) : 0;
    if (n == 1 && staffRowOfPart(kCurrentPart) == 2)
        width = rounded(width * 1.5);
    width = bar ? 0 : std::min(width, 0x7FFF);
    const RecognitionPage& layout = StaffRowTemplates[std::clamp<int32_t>(row, 0, 2)];
    for (int32_t k = 0; k < n; ++k) {
        StaffEntry& e = page.staves[firstStaff + k];
        const TStaveRecord& s = layout.staves[std::min(k, 1)];
        StaveRecordToEntry(s, &e);
        e.right = static_cast<int16_t>(std::min(s.left + width, 0x7FFF));
        e.top = static_cast<int16_t>(s.top + offset);
        e.bottom = static_cast<int16_t>(s.bottom + offset);
        e.controlY = static_cast<int16_t>(s.midY + offset);
        e.controlThird = static_cast<int16_t>(s.rightY + offset);
        StaffLineCount[firstStaff + k] = std::max<int32_t>(1, staffLineCount(std::min(k, 1), row));
        const TCHAR* name = !bar && track ? track->name : u"";
        std::char_traits<TCHAR>::copy(page.staffNames[firstStaff + k], name,
                                      std::min<size_t>(std::char_traits<TCHAR>::length(name), StaffNameLength - 1));
        page.staffNames[firstStaff + k][std::min<size_t>(std::char_traits<TCHAR>::length(name), StaffNameLength - 1)] = 0;
    }
    for (int32_t i = firstStaff <= 1 ? 0 : firstStaff; i < firstStaff + n; ++i)
        page.streamLengths[i] = 0;
    return Scales.percentScale / 100.0;
}

void writeStaffStreamHeader(PageData& page, int32_t firstStaff, int32_t staff)
{
    const int32_t stream = firstStaff + staff;
    if (stream < 0 || stream >= kTypesetStreams)
        return;
    page.streamLengths[stream] = 0;
    const double scale = staffRowScale(kCurrentPart);
    const double half = Scales.halfUnitScale > 0 ? Scales.halfUnitScale : 127.0 / BaseUnit;
    const int32_t top = staffTopY(0, 1), bottom = staffBottomY(0, 1);
    const int32_t rowHeight = staffRowHeight(1);
    const int32_t w = scale > 0 ? rounded(partNameMargin() / scale * half) : 0;
    const int32_t h = (firstStaff - 1) * rowHeight +
                      (scale > 0 && bottom > top ? rounded(zoom() * (top * 24.0 / (bottom - top)) / scale * half) : 0);
    uint8_t header[16];
    const int written = EncodeStaffRecord(w, h, FileFormatVersion, header);
    appendBytes(page, stream, header, uint32_t(std::max(written, 0)));
    const StaffEntry& e = page.staves[stream];
    const int32_t shift = (firstStaff - 1) * rowHeight;
    addRectangle(page, -100, -99, e.top + shift, e.bottom + shift, 0);
}

void appendBarNotationToStream(const CInkBar* bar, int32_t x, int32_t firstStaff, int32_t staff, PageData& page)
{
    if (!bar || staff < 0 || staff >= 2 || staff >= int32_t(bar->staffCount))
        return;
    const int32_t stream = firstStaff + staff;
    const CInkStaffNotes& notes = bar->staffNotes[staff];
    for (uint32_t r = 0; notes.notes && r < notes.count; ++r) {
        const CTrackNote& note = notes.notes[r];
        for (int32_t e = 0; e < std::min<int32_t>(note.extraEventCount, kMaxExtraEvents); ++e)
            appendEvent(bar, note.extraEvents[e], x, stream, page);
        if (note.mainEventCount > 0)
            appendEvent(bar, note.mainEvents, x, stream, page);
    }
    if (isFirstBar(bar))
        return;
    int32_t left = 0, right = 0;
    const uint8_t item = barLineItem(bar, x, &left, &right);
    appendBytes(page, stream, &item, 1);
    const StaffEntry& e = page.staves[stream];
    addRectangle(page, left, right, e.top, e.bottom, 0);
}

void readClefAndKeyOfBar(const CInkBar* bar, int32_t staff, int32_t* clef, int32_t* key)
{
    if (!bar || staff < 0 || staff >= 2)
        return;
    const auto scan = [&](const CTrackEvent& event) {
        for (uint32_t i = 0; event.items && i < event.itemsLength; ++i) {
            const uint8_t b = event.items[i];
            if ((b & 7) == 1 && clef)
                *clef = (b >> 3) & 15;
            else if ((b & 7) == 2 && key)
                *key = (b & 8) ? (b >> 4) & 7 : -((b >> 4) & 7);
        }
    };
    const CInkStaffNotes& notes = bar->staffNotes[staff];
    for (uint32_t r = 0; notes.notes && r < notes.count; ++r) {
        const CTrackNote& note = notes.notes[r];
        for (int32_t e = 0; e < std::min<int32_t>(note.extraEventCount, kMaxExtraEvents); ++e)
            scan(note.extraEvents[e]);
        if (note.mainEventCount > 0)
            scan(note.mainEvents);
    }
}

void endStaffStream(PageData& page, int32_t firstStaff, int32_t staff)
{
    const uint8_t end = SystemBreakItem;
    for (int i = 0; i < 3; ++i)
        appendBytes(page, firstStaff + staff, &end, 1);
}

PageData* typesetBarPage(CInkBar* bar, int32_t part, bool)
{
    if (!bar || bar->staffCount == 0)
        return nullptr;
    bool notation = false;
    for (uint32_t s = 0; s < std::min<uint32_t>(bar->staffCount, 2); ++s)
        notation = notation || (bar->staffNotes[s].notes && bar->staffNotes[s].count);
    if (!notation)
        return nullptr;
    // Laid out as the Overlaid - Typeset mode lays the rows out, whatever the mode is now.
    const uint8_t mode = HandwritingAreaMode;
    HandwritingAreaMode = 3;
    layoutHandwritingParts();
    PageData& page = TypesetPage();
    setUpTypesetPage(page, part, 1, bar);
    for (int32_t k = 0; k < std::min<int32_t>(int32_t(bar->staffCount), 2); ++k) {
        writeStaffStreamHeader(page, 1, k);
        appendBarNotationToStream(bar, 0, 1, k, page);
        endStaffStream(page, 1, k);
    }
    HandwritingAreaMode = mode;
    return &page;
}

namespace {

// The stream's opening staff record set to (x, y) in row units, so that the typeset staff starts
// and stands where the ink's staff does (the strip draws one row unit as one stored unit).
void placeStaffRecord(PageData& page, int32_t stream, int32_t x, int32_t y)
{
    uint8_t record[16];
    const int length = EncodeStaffRecord(x, y, FileFormatVersion, record);
    if (length < 4 || page.streamLengths[stream] < length)
        return;
    std::memcpy(page.streamData[stream], record, size_t(length));
}

// A time signature with byte 1 bit 3 is secondary: it gives the bar its length for the main score
// and its layout (the one fitted to a part's short first bar is such a one), and it is no part of
// the music as written. Drawn over the ink it read as a new metre on top of the part's own: a grey
// 16/64 over a bar holding one quarter, on both staves of a piano. The strip's copy of the stream
// passes it over (bit 7), so the renderer draws nothing for it and keeps the part's signature in
// force; the bar's records keep it as it is.
void passOverSecondaryTimeSignatures(PageData& page, int32_t stream)
{
    uint8_t* data = page.streamData[stream];
    for (StreamWalk w(data, page.streamLengths[stream]); w.More(); w.Next()) {
        if ((w.First() & 7) != ItemClassTimeSignature || w.ItemLength() < 2)
            continue;
        uint8_t& second = data[w.Offset() + 1];
        if (second & 0x08)
            second |= 0x80;
    }
}

// The bar line a bar ends with, when the bar left of the view still shows its end in it.
bool endsInOpenBarLine(const CInkBar* bar)
{
    const InkBarlinePayload* symbol = findBarlineSymbol(bar);
    return symbol && symbol->kind == 1;
}

} // namespace

bool drawPartStripRow(int32_t part, int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    const CTrack* track = partAt(part);
    if (!track || !track->firstBar || bottom <= top || right <= left)
        return false;
    const int32_t row = staffRowOfPart(part);
    const double scale = staffRowScale(row);
    if (!(scale > 0))
        return false;
    MutexGuard guard(HandScoreLock);
    layoutHandwritingParts();
    saveTypesetState();
    PageData& page = TypesetPage();
    setUpTypesetPage(page, part, 1, nullptr);
    // The renderer's staff is 24 of its units high: so many units a row unit make the typeset
    // staff as high as the ink's, and the zoom brings them to the ink's view size.
    const int32_t staffHeight = staffBottomY(0, row) - staffTopY(0, row);
    if (staffHeight <= 0) {
        restoreTypesetState();
        return false;
    }
    const double spacing = 24.0 / staffHeight;
    // The page's staves of this row stand below the rows of the parts before it.
    int32_t offset = 0;
    for (int32_t p = 0; p < part; ++p)
        offset += staffRowHeight(staffRowOfPart(p));
    const int32_t staves = std::clamp<int32_t>(int32_t(track->firstBar->staffCount), 1, 2);
    const int32_t xOrigin = -getScrollX();
    int32_t clef = 1, key = 0;
    for (int32_t k = 0; k < staves; ++k) {
        writeStaffStreamHeader(page, 1, k);
        placeStaffRecord(page, 1 + k, leftMarginInRowUnits(), staffTopY(k, row) + offset);
        int32_t barX = leftMarginInRowUnits();
        for (const CInkBar* bar = track->firstBar; bar; barX += bar->width, bar = bar->next) {
            const double barLeft = xOrigin + barX * scale, barRight = xOrigin + (barX + bar->width) * scale;
            if (barLeft >= right - left)
                break;
            const bool inView = barRight >= 0;
            const bool endShows = bar->next && barRight + bar->next->width * scale >= 0 && endsInOpenBarLine(bar);
            if (inView || endShows)
                appendBarNotationToStream(bar, barX, 1, k, page);
            else if (k == 0)
                readClefAndKeyOfBar(bar, k, &clef, &key);
        }
        passOverSecondaryTimeSignatures(page, 1 + k);
        endStaffStream(page, 1, k);
    }
    // The walk reads the staff table by drawn row, the first of which is stream 1's staff.
    for (int32_t k = 0; k < staves; ++k)
        page.staves[k] = page.staves[k + 1];
    // The bars' places are the ink's, in row units: the page's spacing turns them into the
    // renderer's units and its zoom back into the ink's view units, so that each typeset bar
    // stands under the ink of its bar. The element rectangles are row units in height too: left
    // at the main score's spacing, a tuplet's number, placed by its rectangle, stood far below
    // the staff.
    const double keptZoom = HandwritingZoom;
    const uint8_t keptActive = HandwritingZoomActive;
    const OutputSpacing keptSpacing = OutputScoreSpacing;
    OutputScoreSpacing.horizontal = OutputScoreSpacing.vertical = spacing * 100.0;
    HandwritingZoom = scale / spacing;
    HandwritingZoomActive = 1;
    // The renderer's texts leave their colour behind; the chrome drawn after the strip keeps its own.
    const ColourTriple keptTextColour = CurrentTextColour;
    DrawContext* context = CurrentDrawContext;
    if (context)
        DC_SaveState(context);
    const int32_t ox = left + xOrigin, oy = top - static_cast<int32_t>(std::lround(offset * scale));
    SetViewOrigin(ox + 1, 1 - oy);
    SetScoreClipBounds(ViewRect{top, left, bottom, right});
    StaffGroupMarkQueue marks;
    const bool current = part == resolvePart(kCurrentPart);
    StaffWalkCall call;
    call.page = &page;
    call.handwriting = true;
    call.groupMarks = &marks;
    // The staff records are stored in fractions of an inch, as a read page's are.
    const StoredUnitScales units = StoredUnitScalesOfPage(page.resolution, OutputScoreSpacing.horizontal);
    call.positionUnit = units.position;
    call.offsetUnit = units.offset;
    call.initialClef = clef;
    call.initialKey = key;
    // No row is picked out: the current part's row is the one being written, the others rest.
    call.editedRow = current && HandwritingAreaMode >= 2 ? -1 : -2;
    for (int pass = 0; pass < 3; ++pass) {
        bool again = false;
        call.layoutChanged = &again;
        marks.clear();
        DrawScoreStaves(call);
        if (!again)
            break;
    }
    // The renderer's name rows are the output view's, laid out for the main score's page: the
    // strip's walk enters none of its own, so only its group marks are drawn here.
    while (!marks.empty()) {
        DrawStaffGroupBrace(marks.back(), &page, false);
        marks.pop_back();
    }
    DestroyStaffGroupMarkQueue(marks);
    HandwritingZoom = keptZoom;
    HandwritingZoomActive = keptActive;
    OutputScoreSpacing = keptSpacing;
    if (context)
        DC_RestoreState(context);
    CurrentTextColour = keptTextColour;
    restoreTypesetState();
    return true;
}
