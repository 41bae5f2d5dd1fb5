#include "StaffWalk.h"

#include "BeamDrawing.h"
#include "BraceGroups.h"
#include "EditorDrawState.h"
#include "OutputLayout.h"
#include "PageDrawing.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreTexts.h"
#include "StaffWalkState.h"
#include "score/BarsAndSystems.h"
#include "score/ItemTests.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

StaffRowTablesRecord StaffRowTables;
std::int32_t StaffRowCount = 0;
StaffRowGeometryRecord StaffRowGeometry[StaffRowTableSize];
StaffNameRow StaffNameTable[StaffRowTableSize];
SystemBoxTrackerRecord SystemBoxTrackers;
std::uint8_t HiddenStaffFlag[StaffRowTableSize];
std::int32_t StaffWalkOverflows = 0;
WalkTimeSignature TimeSignatureAfterWalk;

bool IsRowOnPerformanceScreen(int row)
{
    return row >= EditorDrawState.performanceFirstRow && row <= EditorDrawState.performanceLastRow;
}

StaffGeometry StaffGeometryOf(int staff)
{
    StaffGeometry g;
    g.s = GetStaffHalfSpace(staff);
    g.h = g.s / 2.0;
    g.tab = staff >= 0 && staff < 72 && StaffIsTab[staff];
    g.lineSpacing = g.tab ? static_cast<int>(std::floor(1.5 * g.s + 0.5)) : g.s;
    g.lines = (staff >= 0 && staff < 68) ? std::clamp<int>(StaffLineCount[staff], 0, 7) : 5;
    g.height = std::max(0, g.lines - 1) * g.lineSpacing * (g.lines < 4 ? 2 : 1);
    return g;
}

namespace {
// A system too full for its staves (its notes lined up across the staves take more room than each
// staff alone) may tighten by this much per unit of spacing weight: a crotchet keeps two thirds of
// its room.
constexpr double MaxTightening = 6;
constexpr std::int32_t Unset = static_cast<std::int32_t>(0xFF000000u);
constexpr int StaffRecordKind = 16;
constexpr int ItemAdvance = 16;   // spacing of items whose own layout is not drawn here

bool hidden(int staff) { return staff >= 0 && staff < StaffRowTableSize && HiddenStaffFlag[staff]; }
int round(double v) { return static_cast<int>(std::lround(v)); }

struct Walk {
    Walk(const StaffWalkCall& c, PageData& p) : call(c), page(p) {}
    const StaffWalkCall& call;
    PageData& page;
    int staffCount = 0;
    std::int32_t position[StaffRowTableSize] = {};
    std::int32_t end[StaffRowTableSize] = {};
    int system = 0;
    int top = 60;          // T of the current staff
    int defaultTop = 60;
    int left = 60;
    int systemLeft = 60;
    int systemTop = 60;
    int firstStaffOfSystem = -1;
    int previousStaff = -1;
    bool breakSeenInSystem = false;   // a staff of this system has had its system break
    double cursor = 0;
    int rowShade = 7;
    std::int32_t itemIndex = 0;
    std::unique_ptr<BeamQueue> beams = std::make_unique<BeamQueue>();
    WalkMusicState music;
    std::unique_ptr<SpannerState> spanners = std::make_unique<SpannerState>();
    std::unique_ptr<ScoreTextState> texts = std::make_unique<ScoreTextState>();
    int staffLength = 0;
    WalkTimeSignature savedTime;   // in force where the last staff row ended
    // What the system's staves end with, for its justification: the rightmost last bar line (as
    // laid out before meeting the end, and as drawn), its kind, the spacing weight before it, and
    // whether every staff with items ends with a bar line.
    struct SystemEnd {
        double naturalX = 0, drawnX = 0, weight = 0;
        int kind = 0;
        bool allEndWithBar = true, any = false;
    } systemEnd;
    std::int32_t widenings = ColumnWidenings;   // at the start of the system

    bool justifying() const { return JustifyingSystems && page.rectangleCount <= 0 && !call.handwriting; }
    double extraSpace() const
    {
        return justifying() && system >= 0 && system < ColumnExtentRows ? SystemSpacing[system].extra : 0;
    }

    // Once every staff of a system is laid out: the extra room that brings its last bar line to
    // the staves' end, and the end the staves run to. A change asks for another pass (the system's
    // columns start again).
    void justifySystem()
    {
        const SystemEnd e = systemEnd;
        systemEnd = SystemEnd{};
        if (!justifying() || system < 0 || system >= ColumnExtentRows) return;
        SystemSpacingRecord& spacing = SystemSpacing[system];
        double extra = spacing.extra, end = 0;
        if (e.any && e.allEndWithBar && e.naturalX > 0) {
            // A little short of the whole gap each time, so that the aligned bar lines of the other
            // staves (which may gain more) do not overshoot; once near, the last bar line meets the
            // end by itself.
            const double gap = PageWidthInPageUnits(page) - 40 - BarlineEndInset(e.kind) - e.naturalX;
            // The room is only measured once the system's columns stand (a row still being
            // aligned shows its last bar line short of where it will end up), or after the second
            // pass with this room: the columns of staves whose rhythms agree take no more.
            const bool settled = ColumnWidenings == widenings || ++spacing.passesAtExtra >= 2;
            if (e.weight > 0 && std::abs(gap) > 6 && settled)
                extra = std::clamp(spacing.extra + 0.9 * gap / e.weight, -MaxTightening, 400.0);
            end = e.drawnX + BarlineEndInset(e.kind);
        }
        bool changed = false;
        if (std::abs(extra - spacing.extra) * std::max(e.weight, 1.0) > 1) {
            // Columns widened for more room are kept; for less they start again.
            if (extra < spacing.extra) {
                std::fill(std::begin(ColumnExtents[system]), std::end(ColumnExtents[system]), 0);
                ClearBeatColumns(system);
            }
            spacing.extra = extra;
            spacing.passesAtExtra = 0;
            changed = true;
        }
        if (std::abs(end - spacing.end) > 1) spacing.end = end, changed = true;
        if (changed) ColumnExtentsChanged = true;
    }

    bool isSelected(int screenIndex) const
    {
        if (screenIndex == call.selectedItem) return true;
        for (int i = 0; call.furtherSelected && i < call.furtherSelectedCount; ++i)
            if (call.furtherSelected[i] == screenIndex) return true;
        return false;
    }
    bool editedRow() const { return call.allRowsFull || (StaffRowCount == call.editedRow && call.editedRow >= 0); }

    // Selection and colour of the item about to be drawn. A note picked as the selected item counts
    // as selected only with every head selected; with some, those heads show it.
    void pickItemColour(StaffWalkState& st, const std::uint8_t* item)
    {
        st.dimmed = IsItemDimmed(call.dimKey, &page, itemIndex);
        if (st.dimmed) rowShade = 3;
        st.rowShade = rowShade;
        st.editedRow = editedRow();
        st.selected = isSelected(ScreenItemCount);
        st.headsPartlySelected = false;
        if (st.selected && ScreenItemCount == call.selectedItem && (item[0] & 7) == ItemClassNote &&
            !AllChordNotesSelected(item)) {
            bool further = false;
            for (int i = 0; call.furtherSelected && i < call.furtherSelectedCount; ++i)
                further = further || call.furtherSelected[i] == ScreenItemCount;
            st.selected = further;
            st.headsPartlySelected = !further;
        }
        st.itemColour = st.selected ? 56 : 3;
        st.currentColour = st.selected ? 56 : (st.editedRow && !st.dimmed ? 7 : rowShade);
        SetDrawColourIndex(st.currentColour);
    }

    bool rowFits() const { return StaffRowCount >= 0 && StaffRowCount < StaffRowTableSize; }
    int row() const { return rowFits() ? StaffRowCount : -1; }

    // The staff's length from the page's staff table: the row's right end, or the longest of the
    // rows of its system from it on; -1 when the table has no such row.
    int staffLengthFromTable(int left) const
    {
        const int count = std::clamp<int>(page.staffTableCount, 0, PageStaffEntries);
        const int r = StaffRowCount;
        if (r < 0 || r >= count) return -1;
        const int right = page.staves[r].right;
        if (call.handwriting && (right == 0 || right == 0x7FFF)) return std::max(staffLength, 100);
        const double scale = OutputScoreSpacing.horizontal / 100.0;
        int length = -1;
        for (int i = r; i < count && page.staves[i].system == page.staves[r].system; ++i)
            length = std::max(length, round((page.staves[i].right - ScannedFrameShiftX()) * scale - left));
        return length;
    }

    // The page reader's placement entries stand the page origin right of and below its staff
    // table's places (the table is kept from the origin, the entries from the page's corner with
    // the origin taken off once more), so a staff drawn under its symbols is moved as far, across
    // and down alike: moved across only, a page the margins had moved down drew its staves where
    // the scan has them and its title, slurs and other placed items that far below them.
    int ScannedFrameShiftX() const { return page.rectangleCount > 0 && !call.handwriting ? 2 * page.pageOffsetX : page.pageOffsetX; }
    int ScannedFrameShiftY() const { return page.rectangleCount > 0 && !call.handwriting ? 2 * page.pageOffsetY : page.pageOffsetY; }

    // The staff table's entry of the row being walked, on a page laid out by its scan.
    const StaffEntry* scannedStaffOfRow() const
    {
        const int count = std::clamp<int>(page.staffTableCount, 0, PageStaffEntries);
        if (page.rectangleCount <= 0 || call.handwriting || StaffRowCount < 0 || StaffRowCount >= count) return nullptr;
        const StaffEntry& e = page.staves[StaffRowCount];
        return e.bottom > e.top ? &e : nullptr;
    }

    void staffRecord(const std::uint8_t* payload, int staff, const StaffGeometry& g, bool visible, std::int32_t offset)
    {
        const int x = static_cast<std::int16_t>(payload[0] | payload[1] << 8);
        const int y = static_cast<std::int16_t>(payload[2] | payload[3] << 8);
        int recordTop = round(y * call.positionUnit);
        int ownLeft = round(x * call.positionUnit);
        // A read page places its symbols by the scan's pixels: its staff lines are drawn where the
        // scan has them too, moved with the page's content, or the clef and the first bar would
        // stand beside them.
        if (const StaffEntry* scanned = scannedStaffOfRow()) {
            recordTop = round((scanned->top - ScannedFrameShiftY()) * OutputScoreSpacing.vertical / 100.0);
            ownLeft = round((scanned->left - ScannedFrameShiftX()) * OutputScoreSpacing.horizontal / 100.0);
        }
        const bool ownEdge = firstStaffOfSystem < 0 || hidden(previousStaff) || !breakSeenInSystem;
        if (ownEdge) left = ownLeft;
        else left = systemLeft;
        cursor = left + 8;
        AddScreenItemBox(-50, -49, recordTop, recordTop + 8, row(), staff, offset);
        if (hidden(staff)) {
            top = recordTop;
            return;
        }
        if (firstStaffOfSystem < 0) {
            systemLeft = left;
            systemTop = recordTop;
        }
        SetDrawColourIndex(editedRow() ? 7 : rowShade);
        ResetBarlinePoints();
        int length = staffLength;
        if (page.rectangleCount <= 0) {
            length = int(PageWidthInPageUnits(page)) - 40 - left;
            // A justified system's staves end at its last bar line.
            if (justifying() && system < ColumnExtentRows && SystemSpacing[system].end > left)
                length = round(SystemSpacing[system].end) - left;
        }
        else if (ownEdge) {
            const int fromTable = staffLengthFromTable(left);
            length = fromTable >= 0 ? fromTable : int(PageWidthInPageUnits(page)) - 40 - left;
        }
        length = std::max(0, length);
        staffLength = length;
        if (firstStaffOfSystem >= 0 && visible) DrawScoreLineRel(left, -systemTop, 0, systemTop - recordTop, 0.4);
        const int middle = recordTop + g.height / 2;
        if (rowFits()) {
            const int r = StaffRowCount;
            StaffRowTables.left[r] = left;
            StaffRowTables.right[r] = left + length;
            StaffRowTables.firstItem[r] = ScreenItemCount - 1;
            StaffRowTables.system[r] = system;
            StaffRowTables.middle[r] = middle;
            StaffRowTables.height[r] = g.height;
            StaffRowTables.staff[r] = staff;
            // The row after it belongs to no system until a staff record fills it.
            if (r + 1 < StaffRowTableSize) StaffRowTables.system[r + 1] = -1;
            StaffRowTop[r] = middle - 40;
            StaffRowBottom[r] = middle + 40;
        } else {
            ++StaffWalkOverflows;
        }
        if (!call.finalPass && visible && ownEdge) {
            // The number of the system's first bar, from the second bar on, above the staff.
            const int bar = GetBarNumberAt(staff, offset, &page, false);
            if (bar >= 2) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%d", bar);
                char16_t text[16] = {};
                for (int i = 0; digits[i] && i < 15; ++i) text[i] = char16_t(digits[i]);
                DrawScoreText(text, editedRow() ? 7 : rowShade, GetTextTypeFont(TextKind24, call.handwriting), nullptr,
                              true, false, left, -(recordTop - 14), true, -1);
            }
        }
        if (!call.finalPass && visible) {
            const int spacing = g.lines <= 3 ? 2 * g.lineSpacing : g.lineSpacing;
            for (int i = 0; i < g.lines; ++i) DrawScoreLineRel(left, -(recordTop + i * spacing), length, 0, 0.4);
        }
        auto track = [](std::int32_t& v, std::int32_t n, bool smaller) {
            if (v == Unset || (smaller ? n < v : n > v)) v = n;
        };
        track(SystemBoxTrackers.top, recordTop, true);
        track(SystemBoxTrackers.bottom, recordTop + g.height, false);
        track(SystemBoxTrackers.left, left, true);
        track(SystemBoxTrackers.right, left + length, false);
        top = recordTop;
        if (firstStaffOfSystem < 0) firstStaffOfSystem = staff;
    }

    void systemBreak(int staff, const StaffGeometry& g, bool firstInSegment, bool afterBreak)
    {
        if (firstInSegment || afterBreak || hidden(staff)) {
            // Nothing of this staff's row was shown: the row before it decides the time in force.
            music.timeNumerator = savedTime.numerator;
            music.timeDenominatorCode = savedTime.denominatorCode;
            return;
        }
        savedTime = {music.timeNumerator, music.timeDenominatorCode};
        breakSeenInSystem = true;
        const int middle = top + g.height / 2;
        if (call.nameCount) {
            std::int32_t& n = *call.nameCount;
            if (n >= 0 && n < StaffRowTableSize) {
                StaffNameRow& nameRow = StaffNameTable[n];
                if (!(nameRow.left == left && nameRow.middle == middle && nameRow.staff == staff)) {
                    if (call.namesChanged) *call.namesChanged = true;
                    nameRow = {left, middle, staff, system};
                }
                ++n;
            } else {
                ++StaffWalkOverflows;
            }
        }
        QueueStaffGroupMark(StaffRowCount, 0, StaffNameTextPreset, 0, call.groupMarks, &page, left, top, top + g.height);
        if (rowFits()) {
            StaffRowTables.middle[StaffRowCount] = middle;
            StaffRowTables.endItem[StaffRowCount] = ScreenItemCount;
            StaffRowGeometryRecord& geometry = StaffRowGeometry[StaffRowCount];
            geometry = StaffRowGeometryRecord{};
            geometry.left = std::int16_t(std::clamp(StaffRowTables.left[StaffRowCount], -32768, 32767));
            geometry.right = std::int16_t(std::clamp(StaffRowTables.right[StaffRowCount], -32768, 32767));
            geometry.top = std::int16_t(std::clamp(top, -32768, 32767));
            geometry.bottom = std::int16_t(std::clamp(top + g.height, -32768, 32767));
            geometry.labelX = geometry.left;
            geometry.labelY = std::int16_t(std::clamp(middle, -32768, 32767));
        }
        ++StaffRowCount;
        if (rowFits()) StaffRowTables.firstItem[StaffRowCount] = ScreenItemCount;
        defaultTop = top + g.height + 62;
    }

    void segment(int staff)
    {
        SetCurrentStaff(StaffRowCount, staff);
        const StaffGeometry g = StaffGeometryOf(staff);
        const bool visible = !hidden(staff) && !MeasuringPass;
        // Items of hidden staves, of a first pass and of rows off the performance screen are laid
        // out and boxed but not drawn.
        const bool onScreen = !PerformanceModeOn || IsRowOnPerformanceScreen(StaffRowCount);
        const bool drawItems = visible && !call.firstPass && onScreen;
        cursor = page.rectangleCount > 0 ? 0 : left + 8;
        const std::uint8_t* data = page.streamData ? page.streamData[staff] : nullptr;
        std::int32_t reached = end[staff];
        bool first = true, afterBreak = false;
        StaffWalkState st;
        st.call = &call;
        st.page = &page;
        st.staff = staff;
        st.g = g;
        st.beams = beams.get();
        st.music = &music;
        st.spanners = spanners.get();
        st.texts = texts.get();
        st.drawItems = drawItems;
        st.staffLeft = left;
        st.lastBarX = left;
        st.staffLength = staffLength;
        st.stream = data;
        st.streamEnd = end[staff];
        for (BeamSlot& slot : beams->slots) slot.count = 0, slot.artCount = 0;
        const bool measuringBefore = MeasuringPass;
        // The segment's spacing weight so far and at its last bar line, and what it ends with.
        const double extra = extraSpace();
        double weight = 0, weightAtBar = 0, lastWeight = 0, naturalBarX = 0, drawnBarX = 0;
        int barKind = 0;
        bool endsWithBar = false, anyItem = false;
        auto drawing = [&](auto&& body) {
            const bool saved = MeasuringPass;
            if (!drawItems) MeasuringPass = true;
            body();
            MeasuringPass = saved;
        };
        if (data) {
            StreamWalk w(data, end[staff], position[staff], staff);
            reached = position[staff];
            for (; w.More(); w.Next()) {
                const std::uint8_t b = w.First();
                reached = w.Offset() + w.ItemLength();
                if ((b & 7) == 0) {
                    st.cursor = cursor;
                    st.top = top;
                    st.row = row();
                    st.boxStaff = hidden(staff) ? -1 : staff;
                    drawing([&] {
                        if (b < 0x80 || b >= 0x88) FlushAllBeams(st);
                        CloseOpenTuplets(st);
                    });
                }
                if ((b & 7) == 0 && b >= 0x80 && b <= 0x87) {
                    if (anyItem && !hidden(staff)) {
                        SystemEnd& e = systemEnd;
                        e.any = true;
                        e.allEndWithBar = e.allEndWithBar && endsWithBar;
                        if (endsWithBar && naturalBarX > e.naturalX)
                            e.naturalX = naturalBarX, e.drawnX = drawnBarX, e.weight = weightAtBar, e.kind = barKind;
                    }
                    AddScreenItemBox(round(cursor), round(cursor) + 2, top, top + g.height, row(), staff, w.Offset());
                    if (!first && !afterBreak) drawing([&] { DrawHangingTies(st); });
                    systemBreak(staff, g, first, afterBreak);
                    break;
                }
                if ((b & 7) == 7) {
                    TextItem text;
                    if (DecodeText(w.Item(), FileFormatVersion, text) && text.kind == StaffRecordKind &&
                        text.payloadLength >= 4) {
                        staffRecord(text.payload, staff, g, visible, w.Offset());
                        // The page reader gives the record a placement entry of its own (left of
                        // the page, the staff's height), as every other item.
                        if (page.rectangleCount > 0) ++itemIndex;
                        st.staffLeft = left;
                        st.lastBarX = left;
                        st.staffLength = staffLength;
                        st.textColumn = left + 8;
                        st.lyricRight = -1e9;
                        st.previousItem = w.Item();
                        continue;   // staff records do not count as the segment's first item
                    }
                }
                st.top = top;
                st.row = row();
                st.boxStaff = hidden(staff) ? -1 : staff;
                st.itemIndex = itemIndex;
                st.cursor = cursor;
                pickItemColour(st, w.Item());
                st.system = system;
                const int itemClass = b & 7;
                bool handled = true;
                double barLineX = 0;
                drawing([&] {
                    switch (itemClass) {
                    case ItemClassBarLine: {
                        // Bar lines are drawn with the staff lines, also in a first pass.
                        const bool breakNext = w.After() >= 0 && (w.After() & 0x87) == 0x80;
                        const bool savedMeasuring = MeasuringPass;
                        MeasuringPass = measuringBefore || !visible;
                        const double barX = DrawBarline(st, w.Item(), w.Offset(), breakNext);
                        barLineX = barX;
                        MeasuringPass = savedMeasuring;
                        if (b < 0x80) SaveBarlinePoint(barX, top + g.height);
                        else handled = false;
                        break;
                    }
                    case ItemClassClef: DrawClefItem(st, w.Item(), w.Offset()); break;
                    case ItemClassKeySignature: DrawKeySignatureItem(st, w.Item(), w.Offset()); break;
                    case ItemClassTimeSignature:
                        if (w.ItemLength() >= 2) DrawTimeSignatureItem(st, w.Item(), w.Offset());
                        else handled = false;
                        break;
                    case ItemClassNote:
                        if (w.ItemLength() >= 5 + (b >> 3)) DrawNoteItem(st, w.Item(), w.Offset());
                        else handled = false;
                        break;
                    case ItemClassRest:
                        if (w.ItemLength() >= 2) DrawRestItem(st, w.Item(), w.Offset());
                        else handled = false;
                        break;
                    case ItemClassSpanner:
                        if (w.ItemLength() >= 5) OpenSpannerItem(st, w.Item(), w.Offset());
                        else handled = false;
                        break;
                    case ItemClassText: {
                        TextItem text;
                        if (!DecodeText(w.Item(), FileFormatVersion, text)) handled = false;
                        else if (text.kind == 18 || text.kind == 19)
                            OpenHairpin(st, text.kind, text.payload, text.payloadLength, w.Offset());
                        else DrawTextItem(st, w.Item(), w.Offset());
                        break;
                    }
                    default: handled = false; break;
                    }
                });
                if (itemClass != ItemClassNote && itemClass != ItemClassRest) st.noteBeforeRest = false;
                if (handled && (itemClass == ItemClassNote || itemClass == ItemClassRest)) {
                    // A note in the previous note's column (another voice) takes that column's room
                    // instead of adding its own; a rest there adds none.
                    const bool joins = itemClass == ItemClassNote ? (w.Item()[1] & 1) != 0 : (b & 0x80) != 0;
                    const double wgt = SpacingWeightOf(w.Item());
                    if (itemClass == ItemClassNote || !joins) {
                        st.cursor += extra * wgt;
                        weight += joins ? wgt - lastWeight : wgt;
                        lastWeight = wgt;
                    }
                    endsWithBar = false;
                    anyItem = true;
                } else if (handled && itemClass == ItemClassBarLine && b < 0x80) {
                    weightAtBar = weight;
                    naturalBarX = st.lastBarNaturalX;
                    drawnBarX = barLineX;
                    barKind = b >> 3;
                    endsWithBar = anyItem = true;
                }
                if (handled) {
                    cursor = st.cursor;
                    itemIndex = st.itemIndex;
                } else {
                    const int x = round(cursor);
                    AddScreenItemBox(x, x + 10, top, top + g.height, row(), st.boxStaff, w.Offset());
                    cursor += ItemAdvance;
                    // A page break and the stream's end have no placement entry, as a system
                    // break has none: counted, the page's own texts walked after them took the
                    // entries of items two places on.
                    if (!IsStructuralItem(b)) ++itemIndex;
                }
                st.previousItem = w.Item();
                first = false;
                afterBreak = false;
            }
            if (w.Damaged() || reached <= position[staff]) reached = end[staff];
        }
        drawing([&] { FlushAllBeams(st); });
        position[staff] = std::min(reached, end[staff]);
        previousStaff = staff;
    }

    void run()
    {
        staffCount = std::clamp<int>(page.staffCount, 0, StaffRowTableSize);
        if (page.staffCount > StaffRowTableSize) ++StaffWalkOverflows;
        const std::int32_t scorePage = call.scorePage >= 0 ? call.scorePage : CurrentScorePage;
        for (int s = 0; s < staffCount; ++s) {
            const std::int32_t length = page.streamLengths ? std::max(0, page.streamLengths[s]) : 0;
            std::int32_t from = 0, to = length;
            if (scorePage > 0 && scorePage <= MaxScorePages && s < PageStartColumns) {
                from = PageStartTable[scorePage - 1][s];
                if (scorePage < ScorePageCount) to = PageStartTable[scorePage][s];
            }
            position[s] = std::clamp(from, 0, length);
            end[s] = std::clamp(to, position[s], length);
        }
        int staff = 1;
        while (staffCount > 0) {
            bool othersLeft = false;
            for (int s = 1; s < staffCount; ++s) othersLeft = othersLeft || position[s] < end[s];
            int current;
            if (othersLeft) current = staff;
            else if (position[0] < end[0]) current = 0;
            else break;
            segment(current);
            int next = current == 0 ? 0 : current + 1;
            if (next >= staffCount) {
                justifySystem();
                widenings = ColumnWidenings;
                ++system;
                next = 1;
                defaultTop += 20;
                firstStaffOfSystem = -1;
                breakSeenInSystem = false;
            }
            staff = next;
        }
    }
};
}

void ResetSystemBoxTrackers() { SystemBoxTrackers = {Unset, Unset, Unset, Unset}; }

StoredUnitScales StoredUnitScalesOfPage(std::int32_t dpi, double spacingPercent)
{
    if (dpi <= 0) return {};
    const double spacing = spacingPercent > 0 ? spacingPercent : 100.0;
    const double pageUnitsPerInch = dpi * spacing / 100.0;
    return {pageUnitsPerInch / 127.0, pageUnitsPerInch / 50.8};
}

bool DrawScoreStaves(const StaffWalkCall& call)
{
    StaffRowCount = 0;
    ClearScreenItemTable();
    // Rows other than the edited one are shaded; with no row being edited (or the whole page
    // taken, -2) nothing is highlighted and nothing shaded.
    const int rowShade =
        ShadeUnhighlightedMusic && call.editedRow >= 0 && (call.handwriting || !call.performanceMode) ? 3 : 7;
    SetDrawColourIndex(rowShade);
    if (!call.page) return true;
    Walk walk{call, *call.page};
    walk.rowShade = rowShade;
    walk.music.clef = call.initialClef;
    for (int s = 0; s < StaffRowTableSize; ++s) {
        walk.music.keyCount[s] = std::int8_t(call.initialKey == 0 ? -1 : std::min(7, std::abs(call.initialKey)));
        walk.music.keySharps[s] = call.initialKey > 0;
    }
    const bool collecting = call.glyphBoxes != nullptr;
    const bool measuring = MeasuringPass;
    if (collecting) MeasuringPass = true;   // laid out and boxed as drawn, but nothing drawn
    walk.run();
    MeasuringPass = measuring;
    TimeSignatureAfterWalk = {walk.music.timeNumerator, walk.music.timeDenominatorCode};
    if (collecting) {
        const std::int32_t n = std::clamp<std::int32_t>(ScreenItemCount, 0, std::max(0, call.glyphBoxCapacity));
        std::copy(ScreenItemTable, ScreenItemTable + n, call.glyphBoxes);
        if (call.glyphBoxCount) *call.glyphBoxCount = n;
        return true;
    }
    // The editing core's tables are those of the page it lays out: the output page, or the page laid
    // out away from view.
    if (call.page == &LaidOutPageRecord()) PublishOutputPageLayout();
    return true;
}

int EncodeStaffRecord(int x, int y, int version, std::uint8_t* out)
{
    const std::uint8_t payload[4] = {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>((x >> 8) & 0xFF),
                                     static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>((y >> 8) & 0xFF)};
    return EncodeText(StaffRecordKind, payload, 4, version, out);
}
