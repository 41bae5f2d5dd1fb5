/*
 * Builds score streams byte by byte and stands in for the drawing side, so that edits can be
 * tested without a window. The item functions return byte vectors that a test joins into one
 * stream per slot. SetScore stores them, builds the page index and runs LayOutTestPage, which
 * walks the streams and fills the global Layout and the rectangle table. SetUp hands the score
 * code pointers into Layout and small functions that count calls in Seen, so the code under test
 * works on the same tables that ExpectInStep then checks against the streams.
 */
#include "EditLayout.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "score/BarsAndSystems.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"
#include "score/VoiceColumns.h"

#include <algorithm>

namespace edit_test {

TestLayoutTables Layout;
Calls Seen;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first byte holds class 4 in its low three bits and the head count above them; the fifth
// holds the voice in bits 3 and 4 beside the flags. One byte per position follows, so Note(0, 4,
// {16}, 0xC0) gives 0C 10 00 00 C0 10.
Bytes Note(int voice, int value, std::initializer_list<int> positions, uint8_t flags4)
{
    Bytes b{uint8_t((positions.size() << 3) | 4), uint8_t(value << 2), 0, 0, uint8_t((voice << 3) | flags4)};
    for (int p : positions)
        b.push_back(uint8_t(p & 31));
    return b;
}

// The value belongs in bits 4 to 6; a value over 7 would spill into bit 7, which Follows reads as
// a rest sharing the column before it.
Bytes Rest(int voice, int value)
{
    return {uint8_t((value << 4) | 5), uint8_t(voice << 6)};
}

// The bar count is split, its low four bits in the first byte and the next six in the second: 20
// bars give 4D 01. Counts above 1023 lose their upper bits.
Bytes MultiRest(int bars)
{
    return {uint8_t(((bars & 15) << 4) | 8 | 5), uint8_t((bars >> 4) & 0x3F)};
}

Bytes Bar()
{
    return {0x00};
}

Bytes Clef(int code, int octave)
{
    return {uint8_t((code << 3) | 1), uint8_t(octave)};
}

// Bit 3 tells sharps from flats and the count sits above it: Key(2) gives 2A, Key(-3) gives 32.
Bytes Key(int count)
{
    return {uint8_t((std::abs(count) << 4) | (count > 0 ? 8 : 0) | 2)};
}

Bytes Time(int numerator, int denominatorCode)
{
    return {uint8_t((numerator << 3) | 3), uint8_t(denominatorCode)};
}

Bytes Slur(int voice, int count)
{
    return {0x8E, uint8_t(count), uint8_t(voice << 6), 0, 0};
}

Bytes Tie(int voice)
{
    return {0x96, 0, uint8_t(voice << 6), 0, 0};
}

namespace {

// The length field counts the payload without the three bytes before it, low byte first.
// Characters take two bytes each and have no closing zero: Text(1, 0, 0, u"a") has a payload of 4
// and is 7 bytes long.
Bytes TextItem(int kind, const Bytes& head, const std::u16string& text)
{
    Bytes payload = head;
    for (char16_t c : text) {
        payload.push_back(uint8_t(c & 0xFF));
        payload.push_back(uint8_t(c >> 8));
    }
    Bytes b(3 + payload.size());
    b[0] = uint8_t(kind * 8 + 7);
    b[1] = uint8_t(payload.size() & 0xFF);
    b[2] = uint8_t(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), b.begin() + 3);
    return b;
}

} // namespace

Bytes Text(int kind, int x, int y, const std::u16string& text)
{
    Bytes head{EncodeSignedByte(x), EncodeSignedByte(y)};
    // Kind 12 carries one more byte after its position, so its characters begin at byte 6 instead
    // of 5.
    if (kind == 12)
        head.push_back(1);
    return TextItem(kind, head, text);
}

Bytes PageText(int kind, int x, int y, const std::u16string& text)
{
    return TextItem(kind, {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)}, text);
}

Bytes Sys()
{
    return {0x80};
}

Bytes PageBreak()
{
    return {0x88};
}

Bytes End()
{
    return {0x90};
}

namespace {

// True for an item drawn in the column of the item before it: classes 6 and 7, a note with bit 0
// of its second byte set, and a rest with bit 7 set. Multi-rests (bit 3 set) are left out because
// bit 7 is part of their bar count.
bool Follows(const uint8_t* item)
{
    const int cls = item[0] & 7;
    return cls == 6 || cls == 7 || (cls == 4 && (item[1] & 1)) || (cls == 5 && !(item[0] & 8) && (item[0] & 0x80));
}

// Appends the entry and its rectangle together, so the nth placed entry owns the nth rectangle. An
// entry that is not placed takes no rectangle, and from there on the two indexes differ. A full
// item table drops the entry silently.
void AddEntry(int32_t staff, int32_t offset, int32_t row, int32_t left, int32_t top, int32_t width, int32_t height,
              bool placed = true)
{
    const int i = Layout.count;
    if (i >= DrawnItemLimit)
        return;
    Layout.items[i] = DrawnItemEntry{int16_t(left), int16_t(left + width), int16_t(top), int16_t(top + height),
                                     staff, offset, row};
    ++Layout.count;
    if (!placed)
        return;
    const int p = OutputPageData.rectangleCount;
    int32_t* r = OutputPageData.rectangles[p];
    r[0] = left;
    r[1] = left + width;
    r[2] = top;
    r[3] = top + height;
    OutputPageData.rectangleValues[p] = 0;
    OutputPageData.rectangleCount = int16_t(p + 1);
}

// Judged from the byte now in the stream, so an entry whose offset was not moved along with an
// edit can give a different answer. An offset outside the stream counts as no break.
bool EntryShowsBreak(int entry)
{
    const DrawnItemEntry& e = Layout.items[entry];
    return e.staff >= 0 && StaveStreamTable.data[e.staff] && e.offset >= 0 &&
           e.offset < StaveStreamTable.lengths[e.staff] && IsStructuralItem(StaveStreamTable.data[e.staff][e.offset]);
}

int32_t NameLabelCount()
{
    return Layout.labelCount;
}
int32_t NameLabelStaff(int32_t l)
{
    return Layout.labelStaff[l];
}
int32_t NameLabelSystem(int32_t l)
{
    return Layout.labelSystem[l];
}
void SetNameLabelStaff(int32_t l, int32_t staff)
{
    Layout.labelStaff[l] = staff;
}
void ClearNameLabels()
{
    Layout.labelCount = 0;
}

} // namespace

void LayOutTestPage()
{
    ++Seen.measures;
    Layout.count = 0;
    Layout.rowCount = 0;
    Layout.geometryCount = 0;
    Layout.labelCount = 0;
    OutputPageData.rectangleCount = 0;
    const int page = std::max(CurrentScorePage, 1);
    const int slots = ScoreSlotCount();
    // The part of a slot's stream on this page: from the page's start to the next page's start, or
    // to the stream's end on the last page. Pages count from 1, table rows from 0.
    auto slice = [&](int slot, int32_t& from, int32_t& to) {
        from = PageStartTable[page - 1][slot];
        to = page < ScorePageCount ? PageStartTable[page][slot] : StaveStreamTable.lengths[slot];
    };
    int systems = 1;
    for (int staff = 1; staff < slots; ++staff) {
        int32_t from, to;
        slice(staff, from, to);
        // Starts at 1 because a break parts two systems: one 0x80 on the page means two systems.
        // The staff with the most decides.
        int n = 1;
        for (StreamWalk w(StaveStreamTable.data[staff], to, from); w.More(); w.Next())
            n += w.First() == 0x80;
        systems = std::max(systems, n);
    }
    for (int s = 0; s < systems; ++s) {
        for (int staff = 1; staff < slots; ++staff) {
            int32_t from, to;
            slice(staff, from, to);
            int system = 0;
            std::vector<int32_t> offsets;
            for (StreamWalk w(StaveStreamTable.data[staff], to, from); w.More(); w.Next()) {
                // Tested before the count goes up, so a system break belongs to the system it
                // ends.
                if (system == s && (Layout.drawBreaks || !IsStructuralItem(w.First())))
                    offsets.push_back(w.Offset());
                if (w.First() == 0x80)
                    ++system;
            }
            // A staff with nothing in this system gets no row, so a row number cannot be worked
            // out from system and staff; rowStaff keeps the staff. The row tables hold 68.
            if (offsets.empty() || Layout.rowCount >= 68)
                continue;
            const int row = Layout.rowCount++;
            const int32_t y = 100 + 60 * row;
            Layout.referenceY[row] = y;
            Layout.firstItem[row] = Layout.count;
            Layout.rowStaff[row] = staff;
            // x moves on for items that open a column, and columnX remembers where the last one
            // stood. Clef, note, text, rest in the same column, note come out at 60, 80, 84, 80
            // and 100.
            int32_t x = 40, columnX = 40;
            for (int32_t offset : offsets) {
                const uint8_t* item = StaveStreamTable.data[staff] + offset;
                const int cls = item[0] & 7;
                int32_t left;
                if (Follows(item)) {
                    left = columnX + (cls == 6 || cls == 7 ? 4 : 0);
                } else {
                    x += 20;
                    left = columnX = x;
                }
                if (IsStructuralItem(item[0]))
                    AddEntry(staff, offset, row, left, y - 8, 2, 16, false);
                else if (cls == 7)
                    AddEntry(staff, offset, row, left, y - 24, 10, 6);
                else if (cls == 6)
                    AddEntry(staff, offset, row, left, y - 16, 10, 4);
                else
                    AddEntry(staff, offset, row, left, y - 8, 10, 16);
            }
            Layout.endItem[row] = Layout.count;
            Layout.geometry[row] = StaffRowGeometryRecord{};
            Layout.geometry[row].left = 30;
            Layout.geometry[row].top = int16_t(y);
            Layout.geometry[row].right = 600;
            Layout.geometry[row].bottom = int16_t(y + 16);
            Layout.geometry[row].labelX = 5;
            Layout.geometry[row].labelY = int16_t(y);
            Layout.labelStaff[Layout.labelCount] = staff;
            Layout.labelSystem[Layout.labelCount] = s;
            ++Layout.labelCount;
        }
    }
    Layout.geometryCount = Layout.rowCount;
    // The page's own texts come last, at their page positions.
    if (slots > 0 && StaveStreamTable.data[0]) {
        int32_t from, to;
        slice(0, from, to);
        for (StreamWalk w(StaveStreamTable.data[0], to, from); w.More(); w.Next())
            if (!IsStructuralItem(w.First())) {
                const uint8_t* item = w.Item();
                // Three bytes of kind and length and two 16-bit coordinates make 7; anything
                // shorter or of another class is placed at 0, 0 instead of being read past its
                // end.
                const bool positioned = (item[0] & 7) == 7 && w.ItemLength() >= 7;
                AddEntry(0, w.Offset(), -1, positioned ? ReadWordLE(item + 3) : 0, positioned ? ReadWordLE(item + 5) : 0,
                         30, 10);
            }
    }
}

void EditPageTest::SetUp()
{
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    ResetEditState();
    ResetOutputWindowState();
    ResetOutputPageLayout();
    FileFormatVersion = 5;
    ScoreJustRead = false;
    CurrentStaffLabel = 0;
    // Assigned in place, so the pointers handed out below stay valid when a test or a new layout
    // pass rewrites the tables.
    Layout = TestLayoutTables{};
    Seen = Calls{};
    OutputPageLayout layout;
    layout.drawnItems = Layout.items;
    layout.drawnItemCount = &Layout.count;
    layout.rowReferenceY = Layout.referenceY;
    layout.rowFirstItem = Layout.firstItem;
    layout.rowEndItem = Layout.endItem;
    layout.rowCount = &Layout.rowCount;
    layout.rowCapacity = 68;
    layout.rowGeometry = Layout.geometry;
    layout.rowGeometryCount = &Layout.geometryCount;
    layout.nameLabelCount = NameLabelCount;
    layout.nameLabelStaff = NameLabelStaff;
    layout.nameLabelSystem = NameLabelSystem;
    layout.setNameLabelStaff = SetNameLabelStaff;
    layout.clearNameLabels = ClearNameLabels;
    layout.computeStaffNameLayout = [] { ++Seen.labelLayouts; };
    layout.measurePage = LayOutTestPage;
    layout.scrollStaffIntoView = [](int32_t) { ++Seen.scrolls; };
    InstallOutputPageLayout(layout);
    OutputWindowCalls calls;
    calls.saveUndoStep = [] { ++Seen.undoSteps; };
    calls.redrawOutputWindow = [] { ++Seen.redraws; };
    calls.redrawCompanionView = [] { ++Seen.companionRedraws; };
    // Reads Seen at the time of the call, so a test can change the key or margin answer midway.
    calls.commandKeyHeld = [] { return Seen.command; };
    calls.automaticPageMargins = [] { return Seen.margins; };
    InstallOutputWindowCalls(calls);
    // The staff order of the page is the order of its name labels.
    ScoreLayoutServices order;
    order.staffOrderCount = [] { return int(Layout.labelCount); };
    order.staffOrderAt = [](int row) { return row >= 0 && row < Layout.labelCount ? int(Layout.labelStaff[row]) : -1; };
    InstallScoreLayoutServices(order);
    OutputPageData.resolution = 300;
}

void EditPageTest::TearDown()
{
    // DrawTestPageAtLayoutScale may have left a staff table, which would scale the page of a later
    // test.
    OutputPageData.staffTableCount = 0;
    InstallScoreLayoutServices(ScoreLayoutServices{});
    ResetOutputPageLayout();
    ResetOutputWindowState();
    ResetEditState();
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
}

void EditPageTest::SetScore(const std::vector<Bytes>& streams, int page)
{
    for (size_t s = 0; s < streams.size(); ++s)
        SetScoreStream(int(s), streams[s]);
    // Slots past the given streams are emptied, because a test may call SetScore again with fewer
    // staves.
    for (int s = int(streams.size()); s < StreamSlotCount; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    OutputPageData.staffCount = int32_t(streams.size());
    // The index must be built before the layout, which takes its page starts from it. A failed
    // assertion leaves only this function, and the test body runs on.
    ASSERT_TRUE(BuildPageIndex());
    CurrentScorePage = page;
    LayOutTestPage();
    ASSERT_EQ(CheckScoreStreams(), "");
    ASSERT_EQ(CheckOutputLayout(), "");
}

// Returns a copy, so bytes taken before an edit can be compared with those after it.
Bytes EditPageTest::Stream(int slot) const
{
    return Bytes(StaveStreamTable.data[slot], StaveStreamTable.data[slot] + StaveStreamTable.lengths[slot]);
}

void EditPageTest::ExpectInStep() const
{
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(CheckOutputLayout(), "");
    // Breaks have entries but no rectangles, so they are left out of the count that must match.
    int placed = 0;
    for (int i = 0; i < Layout.count; ++i)
        placed += !EntryShowsBreak(i);
    EXPECT_EQ(OutputPageData.rectangleCount, placed);
}

// Line spacing is 6 divided by the scale, so 0.5 gives a spacing of 12. The entries are scaled
// where they stand and the rectangles are not: a left of 80 becomes 120 at 1.5. A second call
// needs a fresh layout first, or the scales multiply.
void DrawTestPageAtLayoutScale(double scale)
{
    OutputPageData.staffTableCount = scale == 1.0 ? 0 : 1;
    OutputPageData.staves[0] = StaffEntry{};
    OutputPageData.staves[0].lineSpacing = 6.0 / scale;
    ASSERT_DOUBLE_EQ(PageLayoutScale(OutputPageData), scale);
    for (int i = 0; i < Layout.count; ++i) {
        DrawnItemEntry& e = Layout.items[i];
        e.left = int16_t(e.left * scale);
        e.right = int16_t(e.right * scale);
    }
}

// With a clef, a drawn break and a note as entries 0, 1 and 2, the note has rectangle 1 and the
// break has none.
const int32_t* RectangleOfEntry(int entry)
{
    if (entry < 0 || entry >= Layout.count || EntryShowsBreak(entry))
        return nullptr;
    int placed = 0;
    for (int i = 0; i < entry; ++i)
        placed += !EntryShowsBreak(i);
    return placed < OutputPageData.rectangleCount ? OutputPageData.rectangles[placed] : nullptr;
}

void EditPageTest::Pick(int staff, int offset)
{
    // PrepareEditRecord works from the picked index, so it has to be set first; a missing entry
    // stops here with the staff and offset in the message.
    PickedItemIndex = Entry(staff, offset);
    ASSERT_GE(PickedItemIndex, 0) << "no entry of staff " << staff << " at " << offset;
    ASSERT_TRUE(PrepareEditRecord(false));
}

int EditPageTest::Entry(int staff, int offset) const
{
    return FindDrawnItem(staff, offset);
}

} // namespace edit_test
