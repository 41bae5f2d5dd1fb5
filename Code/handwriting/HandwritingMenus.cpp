/*
 * Builds, places and runs the pop-up menus of the handwriting view. A menu starts as a list of ids
 * or labels, is laid out into rows and columns of item rectangles, is kept in one table under its
 * kind and key, and becomes visible through showMenu. The pen then works in three steps: a press
 * highlights an enabled item, a drag away from it drops the highlight, and the release acts on
 * whatever is still highlighted. From there a choice adds parts, sets the area mode, exports, or
 * moves through the levels of the chord-name menu. The table, the highlight, the hooks and the
 * chord choice are shared by the whole file, so a pointer to a menu holds only until a menu is
 * freed or defined anew.
 */
#include "handwriting/HandwritingMenus.h"

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingExports.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/MyScores.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkTextSymbols.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "score/InstrumentDictionary.h"
#include "reading/interpretation/ChordSymbolNames.h"

#include <algorithm>
#include <vector>

namespace {

// Clef kinds as clefTemplate writes them into a part's header; kNoClef stands for a staff that is
// not there. They are not the dictionary's clef numbers, which addTypedInstrument converts.
constexpr uint8_t kTreble = 1, kAlto = 4, kBass = 7, kPercussion = 9, kNoClef = 128;
// The dictionary's clef of a keyboard-like instrument written on a treble and a bass staff.
constexpr uint8_t kTrebleAndBassCategory = 12;
// The entry that asks for a name. It has one staff in the table, so the test for a staff count of
// 0 does not keep it out of the instrument match and it has to be excluded by id.
constexpr uint16_t kOtherInstrumentId = 47;
// Option words handed to addHandwritingPart with a new part. Several instruments share one word,
// so a word cannot be turned back into a table entry.
constexpr int32_t kWinds = 17664, kLowBrass = 18176, kTimpani = 9984, kKeys = 9472, kStrings = 75520,
                  kVoices = 1792;

} // namespace

// The row index equals the id, and handMenuCommandLabel relies on that by indexing with the id; a
// new entry goes at its own number, ahead of the kMenuEnd row that ends the searches. A staff
// count of 0 marks an entry that is no single part: 19 stands for 20 to 34, 36 for 37 to 40, 42
// for 43 and 44, and 46 opens a pop-up.
const InstrumentChoice InstrumentChoices[49] = {
    {0, u"Flute", 1, kTreble, kNoClef, 0, kWinds},
    {1, u"Oboe", 1, kTreble, kNoClef, 0, kWinds},
    {2, u"Clarinet", 1, kTreble, kNoClef, 0, kWinds},
    {3, u"Bassoon", 1, kBass, kNoClef, 0, kWinds},
    {4, u"French Horn", 1, kTreble, kNoClef, 0, kWinds},
    {5, u"Trumpet", 1, kTreble, kNoClef, 0, kWinds},
    {6, u"Trombone", 1, kBass, kNoClef, 0, kLowBrass},
    {7, u"Timpani", 1, kBass, kNoClef, 0, kTimpani},
    {8, u"Piano", 2, kTreble, kBass, 0, kKeys},
    {9, u"Guitar", 1, kTreble, kNoClef, 0, kKeys},
    {10, u"Bass Guitar", 1, kBass, kNoClef, 0, kKeys},
    {11, u"Violin", 1, kTreble, kNoClef, 0, kStrings},
    {12, u"Viola", 1, kAlto, kNoClef, 0, kStrings},
    {13, u"Cello", 1, kBass, kNoClef, 0, kStrings},
    {14, u"Double Bass", 1, kBass, kNoClef, 0, kStrings},
    {15, u"Voice", 1, kTreble, kNoClef, 0, kLowBrass},
    {16, u"Saxophone", 1, kTreble, kNoClef, 0, kWinds},
    {17, u"Drum Set", 1, kPercussion, kNoClef, 0, kKeys},
    {18, u"Percussion", 1, kPercussion, kNoClef, 0, kKeys},
    {19, u"Orchestra", 0, kNoClef, kNoClef, 0, 0},
    {20, u"Flutes", 1, kTreble, kNoClef, 0, kKeys},
    {21, u"Oboes", 1, kTreble, kNoClef, 0, kKeys},
    {22, u"Clarinets", 1, kTreble, kNoClef, 0, kKeys},
    {23, u"Bassoons", 1, kBass, kNoClef, 0, kKeys},
    {24, u"French Horns", 1, kTreble, kNoClef, 0, kKeys},
    {25, u"French Horns", 1, kTreble, kNoClef, 0, kKeys},
    {26, u"Trumpets", 1, kTreble, kNoClef, 0, kKeys},
    {27, u"Trombones", 1, kBass, kNoClef, 0, kTimpani},
    {28, u"Tuba", 1, kBass, kNoClef, 0, kKeys},
    {29, u"Timpani", 1, kBass, kNoClef, 0, kTimpani},
    {30, u"Violins I", 1, kTreble, kNoClef, 0, kStrings},
    {31, u"Violins II", 1, kTreble, kNoClef, 0, kStrings},
    {32, u"Violas", 1, kAlto, kNoClef, 0, kStrings},
    {33, u"Violoncellos", 1, kBass, kNoClef, 0, kStrings},
    {34, u"Double Basses", 1, kBass, kNoClef, 0, kStrings},
    {35, u"Orchestra", 0, kNoClef, kNoClef, 0, 0},
    {36, u"Choir (SATB)", 0, kNoClef, kNoClef, 0, 0},
    {37, u"Soprano", 1, kTreble, kNoClef, 0, kVoices},
    {38, u"Alto", 1, kTreble, kNoClef, 0, kVoices},
    {39, u"Tenor", 1, kTreble, kNoClef, 1, kVoices},
    {40, u"Bass", 1, kBass, kNoClef, 0, kVoices},
    {41, u"Choir (SATB)", 0, kNoClef, kNoClef, 0, 0},
    {42, u"Organ", 0, kNoClef, kNoClef, 0, 0},
    {43, u"Organ", 2, kTreble, kBass, 0, kKeys},
    {44, u"Pedals", 1, kBass, kNoClef, 0, kKeys},
    {45, u"Organ", 0, kNoClef, kNoClef, 0, 0},
    {46, u"Transposition...", 0, kNoClef, kNoClef, 0, 0},
    {47, u"Other...", 1, kTreble, kNoClef, 0, 0},
    {kMenuEnd, u"", 0, kNoClef, kNoClef, 0, 0},
};

namespace {

// The first MenuCount entries are in use, without gaps. Each owns its items array through a plain
// pointer, and freeMenu moves entries down to close a gap, so an address in this table can name a
// different menu after a free.
HandMenu Menus[kMaxHandMenus];
int32_t MenuCount = 0;
// Points into Menus and is set and cleared together with HighlightId. Null means that a release
// has no item to act on.
HandMenu* HighlightMenu = nullptr;
uint16_t HighlightId = kMenuNoHighlight;
HandMenuServices MenuCalls;

// The chord-name choice: each -1 until chosen, and where the chord goes.
struct ChordChoice {
    // 0 while no choice runs, then 1 root, 2 quality, 3 extension, 4 bass. The level decides how
    // chooseChordItem reads an id, since every level reuses the same id range.
    int32_t level = 0;
    int32_t root = -1, quality = -1, extension = -1, bass = -1;
    // With a stroke set, finishChord changes that stroke's chord; otherwise it creates a new one
    // in the bar.
    CInkBar* bar = nullptr;
    CInkStroke* stroke = nullptr;
    // x and y place the menu in the view, rowX and rowY place a newly created chord symbol.
    int32_t x = 0, y = 0, rowX = 0, rowY = 0;
} Chord;

// A level's items carry kChordFirst plus their index. kChordDone must stay above the longest list:
// the 17 roots end at 2043 + 16 = 2059.
constexpr uint16_t kChordFirst = 2043, kChordDone = 2064;
constexpr int32_t kChordRoots = 17;

// The name is the suffix shown after the root, the code is what goes into the chord symbol.
struct ChordExtension {
    const char16_t* name;
    int32_t code;
};
// One row of the second level, with the extensions offered for it at the third.
struct ChordQuality {
    const char16_t* name;
    std::vector<ChordExtension> extensions;
};
// The table is built at the first call and lives until the program ends, so references into it
// stay valid. Chord.quality and Chord.extension are positions in it, while only the codes reach a
// chord symbol. The first extension of a quality is also its default: finishing right after "sus"
// gives sus2, code 5.
const std::vector<ChordQuality>& chordQualities()
{
    static const std::vector<ChordQuality> table = {
        {u"", {{u"", 0}, {u"maj7", 20}, {u"maj7#11", 21}, {u"maj9", 25}, {u"maj13", 35}}},
        {u"m",
         {{u"m", 1}, {u"m(maj7)", 2}, {u"m(add9)", 3}, {u"mb6", 9}, {u"m6", 10}, {u"m6/9", 11}, {u"m7", 18},
          {u"m7b5", 19}, {u"m9", 26}, {u"m9b5", 27}, {u"m9(maj7)", 28}, {u"m11", 32}, {u"m13", 34}}},
        {u"5", {{u"5", 4}}},
        {u"sus", {{u"sus2", 5}, {u"sus4", 6}}},
        {u"6", {{u"6", 7}, {u"6/9", 8}}},
        {u"7", {{u"7", 12}, {u"7b5", 13}, {u"7b9", 14}, {u"7#9", 15}, {u"7b5#9", 16}, {u"7#11", 17}, {u"7sus4", 22}}},
        {u"9", {{u"9", 23}, {u"9sus4", 29}}},
        {u"add9", {{u"add9", 30}}},
        {u"11", {{u"11", 31}}},
        {u"13", {{u"13", 33}, {u"13sus4", 36}, {u"13b9", 49}}},
        {u"aug", {{u"aug", 37}, {u"aug7", 38}, {u"aug7b9", 39}, {u"aug7#9", 40}, {u"aug9", 41}}},
        {u"+", {{u"+", 42}, {u"+7", 43}, {u"+7b9", 44}, {u"+7#9", 45}, {u"+9", 46}}},
        {u"dim", {{u"dim", 47}, {u"dim7", 48}}},
    };
    return table;
}

// Gives 0 when no frame hook is set; fitMenuIntoView and showMenu take 0 as unknown and leave that
// axis alone.
int32_t menuViewWidth()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return w;
}

int32_t menuViewHeight()
{
    int32_t w = 0, h = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&w, &h);
    return h;
}

bool wideView()
{
    // More than 320 units; at exactly 320 the quotient is 2.0 and the view still counts as narrow.
    return menuViewWidth() / 160.0 > 2.0;
}

std::vector<std::u16string> splitCells(const std::u16string& label)
{
    // The loop runs one step past the last character so that the text after the last bar sign is
    // pushed too. Empty cells are kept: "a|b|" gives three cells and an empty label gives one, so
    // callers always get at least one cell.
    std::vector<std::u16string> cells;
    size_t start = 0;
    for (size_t i = 0; i <= label.size(); ++i)
        if (i == label.size() || label[i] == u'|') {
            cells.push_back(label.substr(start, i - start));
            start = i + 1;
        }
    return cells;
}

bool inRect(const InkRect& r, int32_t x, int32_t y)
{
    // Right and bottom edges are outside, so two rows that share an edge are never both hit.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A menu taller than the view once moved up gives up height: first half the rows' top and bottom
// margins, then the same cut from every row (half of it from a separator), its rows then centred in
// what is left, so that every item stays within reach of the pen.
void shrinkMenuRows(HandMenu* m, int32_t viewHeight)
{
    // The menu's rect is in view units while the items are relative to its corner, so the overflow
    // is read from the rect and both have to be shortened.
    int32_t over = m->rect.bottom - viewHeight;
    if (over <= 0 || m->itemCount == 0)
        return;
    HandMenuItem* items = m->items;
    // Each side gives half the overflow, rounded up, but at most half of kMenuMargin. An overflow
    // of 5 takes 3 from the top and 3 from the bottom if the margin allows it, which clears it
    // without touching the row heights.
    const int32_t margin = std::min(kMenuMargin / 2, (over + 1) / 2);
    for (int32_t i = 0; i < m->itemCount; ++i) {
        items[i].rect.top -= margin;
        items[i].rect.bottom -= margin;
    }
    m->rect.bottom -= 2 * margin;
    over = m->rect.bottom - viewHeight;
    if (over <= 0)
        return;
    // A column starts where the rows go back up; a continuation cell shares its row.
    auto startsColumn = [&](int32_t i) {
        // The first item never starts a column here, which also keeps the look at items[i - 1]
        // inside the array.
        return i > 0 && !(items[i].flags & kMenuItemContinues) && items[i].rect.top < items[i - 1].rect.top;
    };
    // Rows of the tallest column in halves (a separator is half a row).
    int32_t halves = 0, tallestBottom = 0, columnHalves = 0;
    // Counts each column's height in half rows and keeps the count of the column that reaches
    // lowest, because that one decides how much must go. Continuation cells add nothing, or a row
    // of four cells would count four times. Six rows and one separator make 13 halves.
    for (int32_t i = 0; i < m->itemCount; ++i) {
        if (startsColumn(i))
            columnHalves = 0;
        if (!(items[i].flags & kMenuItemContinues))
            columnHalves += items[i].id == kMenuSeparator ? 1 : 2;
        if (items[i].rect.bottom >= tallestBottom) {
            tallestBottom = items[i].rect.bottom;
            halves = columnHalves;
        }
    }
    if (halves == 0)
        return;
    // Shares the remaining overflow among the rows of the tallest column. With 12 still over and
    // six rows, 12 halves, this is 22 / 12 + 1 = 2, and six rows of 2 free the 12. The upper bound
    // leaves a full row a height of 2, so no row collapses or turns over.
    const int32_t cut = std::min(2 * (over - 1) / halves + 1, kMenuRowHeight - 2);
    // shift is the height taken so far in the current column. A row's top rises by what the rows
    // above it gave and its bottom by its own cut as well, so neighbours keep touching: with a cut
    // of 2 the third row's top rises by 4 and its bottom by 6.
    int32_t shift = 0, lowest = 0;
    for (int32_t i = 0; i < m->itemCount; ++i) {
        if (startsColumn(i))
            shift = 0;
        if (items[i].flags & kMenuItemContinues) {
            // Takes the edges of the cell before it, which are already adjusted, and adds no cut
            // of its own. The first cell of a row never carries the continuation flag, so there is
            // always a cell before this one.
            items[i].rect.top = items[i - 1].rect.top;
            items[i].rect.bottom = items[i - 1].rect.bottom;
            continue;
        }
        items[i].rect.top -= shift;
        shift += items[i].id == kMenuSeparator ? cut / 2 : cut;
        items[i].rect.bottom -= shift;
        lowest = std::max(lowest, items[i].rect.bottom);
    }
    const int32_t height = viewHeight - m->rect.top;
    // Rounding and separators can free more than was needed. Half of the free height goes above
    // the rows; the bound of 0 keeps them from being pushed up when nothing is left.
    const int32_t spare = std::max(0, (height - (lowest + kMenuMargin - margin)) / 2);
    for (int32_t i = 0; i < m->itemCount; ++i) {
        items[i].rect.top += spare;
        items[i].rect.bottom += spare;
    }
    m->rect.bottom = viewHeight;
}

// The menu kept inside the view: moved up, then shortened, then moved left, as far as it overflows.
void fitMenuIntoView(HandMenu* m)
{
    // Moving up comes before shortening, so rows lose height only for what a move could not solve.
    const int32_t h = menuViewHeight(), w = menuViewWidth();
    if (h > 0 && m->rect.bottom > h) {
        // In portrait the move stops one row height below the top of the view. A menu that already
        // starts higher than that is not moved at all, because the distance is held at 0 or more.
        const int32_t floor = isPortraitView() ? kMenuRowHeight : 0;
        const int32_t up = std::min(m->rect.bottom - h, std::max(0, m->rect.top - floor));
        m->rect.top -= up;
        m->rect.bottom -= up;
        // Returns at once when the move alone was enough.
        shrinkMenuRows(m, h);
    }
    if (w > 0 && m->rect.right > w) {
        // Goes no further left than the view's edge, so a menu wider than the view keeps its first
        // column in sight. The items need no change, being relative to the corner.
        const int32_t left = std::min(m->rect.right - w, std::max(0, m->rect.left));
        m->rect.left -= left;
        m->rect.right -= left;
    }
}

// A one-cell row is as wide as its label needs, at least one cell: a label longer than a cell
// would otherwise run past its column, and in the last column past the panel's edge.
int32_t rowWidth(const std::u16string& label, uint16_t flags)
{
    // Uses the view's own text measure when it is set, so that the width fits the text as the view
    // measures it.
    int32_t measured = 0;
    if (ViewServices().measureText) {
        measured = ViewServices().measureText(label.c_str());
    } else {
        // Only this path looks at the flags: a bold label is measured in the bold face, or its row
        // would come out too narrow.
        Font_SetFont(kMenuLabelFace, (flags & kMenuItemBold) ? 1 : 0, kMenuLabelSize);
        measured = Font_TextWidth(label.c_str());
    }
    // The label's inset on the left and a margin on the right are added before the result is
    // compared with one cell.
    return std::max(kMenuCellWidth, kMenuLabelInset + measured + kMenuMargin);
}

// One entry of a menu before layout: a row, a separator or a column break. A label with bar signs
// later becomes several items.
struct LaidItem {
    uint16_t id;
    std::u16string label;
    uint16_t flags;
    bool separator, columnBreak;
};

// Rows top-down, columns beside each other; item rectangles relative to the menu's origin.
void layOut(HandMenu* m, const std::vector<LaidItem>& laid, int32_t originX, int32_t originY, bool rightAligned)
{
    std::vector<HandMenuItem> items;
    // Columns run from the origin, to the right or, right-aligned, to the left, where left becomes
    // negative and is taken out again at the end. y restarts with every column, while bottom
    // remembers the lowest row of all of them.
    int32_t columnX = 0, y = kMenuMargin, bottom = kMenuMargin, columnWidth = 0, left = 0, right = 0;
    auto closeColumn = [&] {
        left = std::min(left, rightAligned ? columnX - columnWidth : columnX);
        right = std::max(right, rightAligned ? columnX : columnX + columnWidth);
    };
    for (const LaidItem& it : laid) {
        if (it.columnBreak) {
            // The column is closed with the width it has reached by now, and that width also gives
            // the step to the next one. The last column has no break after it and is closed behind
            // the loop.
            closeColumn();
            const int32_t step = columnWidth + kMenuColumnGap + kMenuSideGap + kMenuMargin;
            columnX += rightAligned ? -step : step;
            columnWidth = 0;
            y = kMenuMargin;
            continue;
        }
        const int32_t height = it.separator ? kMenuSeparatorHeight : kMenuRowHeight;
        const std::vector<std::u16string> cells = it.separator ? std::vector<std::u16string>{u""} : splitCells(it.label);
        // Only a labelled row of one cell is measured. Rows of several cells, separators and empty
        // labels take whole cells, so that cells of different rows line up below each other.
        const int32_t width = cells.size() == 1 && !it.separator && !it.label.empty() ? rowWidth(it.label, it.flags)
                                                                                       : static_cast<int32_t>(cells.size()) * kMenuCellWidth;
        columnWidth = std::max(columnWidth, width + kMenuColumnGap / 2);
        // Right-aligned rows share their right edge and differ on the left.
        const int32_t rowLeft = rightAligned ? columnX - width : columnX;
        for (size_t c = 0; c < cells.size(); ++c) {
            HandMenuItem item;
            // Each cell of a split row gets its own id, counted from the row's: the MIDI row 2005
            // gives 2006 for its name and 2007, 2008 and 2009 for Save, Share and Email.
            // onMenuRelease relies on this numbering.
            item.id = it.separator ? kMenuSeparator : static_cast<uint16_t>(it.id + (cells.size() > 1 ? c + 1 : 0));
            item.label = it.label.empty() ? std::u16string() : cells[c];
            if (cells.size() == 1) {
                // InkRect is filled in the order top, left, bottom, right.
                item.rect = InkRect{y, rowLeft, y + height, rowLeft + width};
                item.flags = it.separator ? 0 : it.flags;
            } else {
                const int32_t cl = rowLeft + static_cast<int32_t>(c) * kMenuCellWidth;
                item.rect = InkRect{y, cl, y + height, cl + kMenuCellWidth};
                // The first cell is the row's title: bold and not enabled, so it cannot be chosen.
                // The cells after it are enabled and marked as continuing the row, which
                // shrinkMenuRows needs to count the row once.
                item.flags = c == 0 ? static_cast<uint16_t>(kMenuItemBold) : static_cast<uint16_t>(kMenuItemEnabled | kMenuItemContinues);
            }
            items.push_back(item);
        }
        y += height;
        bottom = std::max(bottom, y);
    }
    closeColumn();
    delete[] m->items;
    m->itemCount = static_cast<int32_t>(items.size());
    // Allocates at least one item, so the array exists even for an empty list.
    m->items = new HandMenuItem[items.size() ? items.size() : 1];
    std::copy(items.begin(), items.end(), m->items);
    // Items relative to the menu's top left.
    for (int32_t i = 0; i < m->itemCount; ++i) {
        // Moves the leftmost column to 0. The tops need no such step, since y was counted from the
        // menu's top throughout.
        m->items[i].rect.left -= left;
        m->items[i].rect.right -= left;
    }
    // The rect takes back the shift that the items lost, so each item stays at the same place in
    // the view.
    m->rect = InkRect{originY, originX + left, originY + bottom + kMenuMargin, originX + right};
    fitMenuIntoView(m);
}

HandMenu* newMenu(uint8_t kind, uint8_t key)
{
    // Defining a menu again replaces it. This keeps each pair of kind and key unique, which
    // findMenu needs, and makes room, so a full table can only refuse a pair that is not in it
    // yet.
    freeMenu(kind, key);
    if (MenuCount >= kMaxHandMenus)
        return nullptr;
    HandMenu* m = &Menus[MenuCount++];
    *m = HandMenu{};
    m->kind = kind;
    m->key = key;
    return m;
}

void clearHighlight()
{
    // Walks the items of the highlighted menu, so it has to run before those items are deleted.
    if (HighlightMenu)
        for (int32_t i = 0; i < HighlightMenu->itemCount; ++i)
            HighlightMenu->items[i].flags &= static_cast<uint16_t>(~kMenuItemHighlighted);
    HighlightMenu = nullptr;
    HighlightId = kMenuNoHighlight;
}

void setItemFlag(HandMenu* m, uint16_t id, uint16_t flag, bool on)
{
    // A null menu makes the loop end at once, and an id the menu does not hold changes nothing, so
    // callers need not test for either.
    for (int32_t i = 0; m && i < m->itemCount; ++i)
        if (m->items[i].id == id)
            m->items[i].flags = on ? (m->items[i].flags | flag) : (m->items[i].flags & static_cast<uint16_t>(~flag));
}

// ---- The chord-name menu -------------------------------------------------------------------------

void showChordLevel()
{
    // Builds the menu of the current level anew and shows it; labels and ids are filled in step,
    // one id for each label.
    std::vector<std::u16string> labels;
    std::vector<uint16_t> ids;
    const auto& qualities = chordQualities();
    const std::u16string root = Chord.root >= 0 ? std::u16string(ChordRootName(Chord.root)) : u"";
    auto soFar = [&] {
        // Choices not made yet count as the first entry, by the same rule as in finishChord, so
        // the label of the "done" row shows exactly the chord that picking it writes.
        const int32_t q = Chord.quality < 0 ? 0 : Chord.quality;
        const int32_t e = Chord.extension < 0 ? 0 : Chord.extension;
        return std::u16string(chordCodeToText(Chord.root, chordCodeOf(q, e), Chord.root));
    };
    switch (Chord.level) {
    case 1:
        for (int32_t r = 0; r < kChordRoots; ++r) {
            labels.push_back(std::u16string(ChordRootName(r)) + u"...");
            // chooseChordItem gets the index back by subtracting kChordFirst: 2048 is index 5.
            ids.push_back(static_cast<uint16_t>(kChordFirst + r));
        }
        break;
    case 2:
        labels.push_back(soFar());
        ids.push_back(kChordDone);
        for (size_t q = 0; q < qualities.size(); ++q) {
            labels.push_back(root + qualities[q].name + u"...");
            ids.push_back(static_cast<uint16_t>(kChordFirst + q));
        }
        break;
    case 3:
        labels.push_back(soFar());
        ids.push_back(kChordDone);
        for (size_t e = 0; e < qualities[Chord.quality].extensions.size(); ++e) {
            labels.push_back(root + qualities[Chord.quality].extensions[e].name + u"...");
            ids.push_back(static_cast<uint16_t>(kChordFirst + e));
        }
        break;
    default:
        labels.push_back(soFar());
        ids.push_back(kChordDone);
        // The root is left out because finishChord uses it anyway when no bass is chosen. The ids
        // still follow r, so they skip one number and keep matching the root names.
        for (int32_t r = 0; r < kChordRoots; ++r)
            if (r != Chord.root) {
                labels.push_back(soFar() + u"/" + ChordRootName(r));
                ids.push_back(static_cast<uint16_t>(kChordFirst + r));
            }
        break;
    }
    // This frees the menu whose item was just picked, so a pointer to it from before the call must
    // not be used afterwards. showMenu then moves the new one into the view.
    buildMenuAtPosition(0, 7, Chord.x, Chord.y, labels.data(), ids.data(), static_cast<int32_t>(ids.size()), false);
    showMenu(0, 7, Chord.x, Chord.y, true);
}

void finishChord()
{
    // Open choices fall back to the first entry, and an unset bass to the root, so a chord can be
    // finished at any level after the root.
    const int32_t q = Chord.quality < 0 ? 0 : Chord.quality;
    const int32_t e = Chord.extension < 0 ? 0 : Chord.extension;
    const int32_t code = chordCodeOf(q, e);
    const int32_t bass = Chord.bass < 0 ? Chord.root : Chord.bass;
    if (Chord.stroke)
        updateChordSymbol(Chord.stroke, static_cast<uint8_t>(Chord.root), static_cast<uint8_t>(code),
                          static_cast<uint8_t>(bass));
    else if (Chord.bar)
        createChordSymbol(Chord.bar, static_cast<uint8_t>(Chord.root), static_cast<uint8_t>(code),
                          static_cast<uint8_t>(bass), Chord.rowX, Chord.rowY, true);
    // Done only after the chord is written, since the bar, the stroke and the place are read from
    // here. The level is 0 again, and freeing the menu drops its highlight too.
    Chord = ChordChoice{};
    freeMenu(0, 7);
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
    requestHandwritingRedraw(true);
}

void chooseChordItem(uint16_t id)
{
    if (id == kChordDone) {
        finishChord();
        return;
    }
    // The index within the level's list; what it indexes depends on the level alone.
    const int32_t k = id - kChordFirst;
    switch (Chord.level) {
    case 1:
        Chord.root = k;
        Chord.level = 2;
        break;
    case 2:
        Chord.quality = k;
        // A quality of one extension has nothing to choose at the next level.
        if (chordQualities()[static_cast<size_t>(k)].extensions.size() == 1) {
            // For "add9" this selects code 30 at once and goes on to the bass.
            Chord.extension = 0;
            Chord.level = 4;
        } else {
            Chord.level = 3;
        }
        break;
    case 3:
        Chord.extension = k;
        Chord.level = 4;
        break;
    // The bass is the last choice, so the chord is written instead of another level being shown.
    default:
        Chord.bass = k;
        finishChord();
        return;
    }
    showChordLevel();
}

// Where an item of the menu begins in the view (the menu's own corner when it has no such item).
InkRect itemPlace(const HandMenu* m, uint16_t id)
{
    // Turns the item's place from menu to view units. Only left and top are the item's; right and
    // bottom remain those of the menu.
    InkRect at = m->rect;
    for (int32_t i = 0; i < m->itemCount; ++i)
        if (m->items[i].id == id) {
            at.left = m->rect.left + m->items[i].rect.left;
            at.top = m->rect.top + m->items[i].rect.top;
        }
    return at;
}

void afterChoice()
{
    // Common end of a choice: the highlight goes, and the button for the current tool is released
    // if the hook is set.
    clearHighlight();
    if (MenuCalls.releaseCanvasButton)
        MenuCalls.releaseCanvasButton(kButtonCurrentTool);
}

} // namespace

// ---- Labels --------------------------------------------------------------------------------------

const InstrumentChoice* findInstrumentEntry(int32_t id)
{
    // The scan stops at the kMenuEnd row, so neither that row nor an unknown id is ever returned;
    // callers get null instead.
    for (const InstrumentChoice& c : InstrumentChoices) {
        if (c.id == kMenuEnd)
            break;
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void setPartOptionWordFromInstrument(int32_t part)
{
    // Works back from the part's name to a table entry. An entry matches when the dictionary gives
    // its name the same program and the same first clef as the part's name. The first match wins,
    // so where a singular and a plural entry look up alike, the singular one, which stands
    // earlier, gives the word.
    if (part < 0 || part >= inkPartCount())
        return;
    CTrack& track = TrackModel.tracks[part];
    InstrumentClefs clefs;
    const int program = LookupInstrument(track.name, nullptr, -1, nullptr, &clefs, nullptr);
    // The dictionary's category of an instrument is its first clef.
    const uint8_t category = clefs.count > 0 ? clefs.clefs[0] : 0;
    // Stays in force when the name is unknown or no entry matches.
    int32_t word = kDefaultInstrumentCode;
    // The dictionary answers a name it does not know with the default program and no clef.
    const bool known = program != DefaultProgram(-1) || clefs.count > 0;
    for (const InstrumentChoice& c : InstrumentChoices) {
        if (!known || c.id == kMenuEnd)
            break;
        // The entries that add a group of parts, open something or ask for a name are no
        // instrument of their own.
        if (c.staffCount == 0 || c.id == kOtherInstrumentId)
            continue;
        InstrumentClefs entryClefs;
        if (LookupInstrument(c.name, nullptr, -1, nullptr, &entryClefs, nullptr) == program &&
            (entryClefs.count > 0 ? entryClefs.clefs[0] : 0) == category) {
            // An option word of -1 in an entry asks for the default.
            word = c.optionWord == -1 ? kDefaultInstrumentCode : c.optionWord;
            break;
        }
    }
    track.instrumentCode = word;
}

bool handMenuCommandLabel(std::u16string* out, int32_t id)
{
    // Gives the text for a command id. On false, out is left as it was, and defineMenu then keeps
    // an empty label.
    const bool wide = wideView();
    if (id >= 0 && id <= 47) {
        *out = InstrumentChoices[id].name;
        return true;
    }
    // 49 to 60 are 1 to 12 semitones down. The leading 1 appears from the tenth on: 49 gives "-1",
    // 58 gives "-10" and 60 gives "-12".
    if (id >= 49 && id <= 60) {
        *out = u"-" + std::u16string(id - 49 >= 9 ? u"1" : u"") + std::u16string(1, char16_t(u'0' + (id - 48) % 10));
        return true;
    }
    if (id == 61) {
        *out = u"None";
        return true;
    }
    // 62 to 73 are the same steps upwards, from "+1" to "+12".
    if (id >= 62 && id <= 73) {
        *out = u"+" + std::u16string(id - 62 >= 9 ? u"1" : u"") + std::u16string(1, char16_t(u'0' + (id - 61) % 10));
        return true;
    }
    // A narrow view gets shorter names, because the name of a file row has to fit a cell of fixed
    // width.
    const std::u16string quiverel = wide ? u"Quiverel " : u"V.Lm ", midi = wide ? u"MIDI " : u"MID ",
                         xml = wide ? u"MusicXML " : u"XML ", pdf = u"PDF ";
    // Appended to a name, the three bar signs make a row of four cells. The single ids that follow
    // each row id below label the same cells one by one.
    const std::u16string cells = u" |Save  |Share  |Email ";
    switch (id) {
    case 1000: *out = u"Add Title"; return true;
    case 2000: *out = quiverel + cells; return true;
    case 2001: *out = quiverel; return true;
    case 2005: *out = midi + cells; return true;
    case 2006: *out = midi; return true;
    case 2010: *out = xml + cells; return true;
    case 2011: *out = xml; return true;
    case 2015: *out = pdf + cells; return true;
    case 2016: *out = pdf; return true;
    case 2002: case 2007: case 2012: case 2017: *out = u"Save"; return true;
    case 2003: case 2008: case 2013: case 2018: *out = u"Share"; return true;
    case 2004: case 2009: case 2014: case 2019: *out = u"Email"; return true;
    case 2022: *out = u"Print"; return true;
    case 2023: *out = u"Formatted Score"; return true;
    case 2024: *out = u"Edit Score"; return true;
    case 2025: *out = u"New Score"; return true;
    case 2026: *out = u"Import..."; return true;
    case 2027: *out = u"Vantorelle"; return true;
    case 2028: *out = u"My Scores..."; return true;
    case 2029: *out = u"Export..."; return true;
    case 2030: *out = u"TEST Printed Music Recognition"; return true;
    case 2031: *out = u"TEST Audio Recognition"; return true;
    case 2032: *out = u"How to Use"; return true;
    case 2033: *out = u"About Quiverel"; return true;
    case 2034: *out = u"Help Improve Quiverel"; return true;
    case 2036: *out = u"REPARSE SELECTION"; return true;
    case 2037: *out = u"Handwriting Area..."; return true;
    case 2038: *out = u"Top"; return true;
    case 2039: *out = u"Bottom"; return true;
    case 2040: *out = u"Overlaid"; return true;
    case 2041: *out = u"Overlaid - Typeset"; return true;
    case 2042: *out = u"Bar (Written) - beta"; return true;
    default: return false;
    }
}

HandMenuServices& HandMenuHooks()
{
    return MenuCalls;
}

// ---- The table -----------------------------------------------------------------------------------

namespace {

constexpr uint16_t S = kMenuSeparator, C = kMenuColumnBreak, E = kMenuEnd;
// The order the rows appear in. C starts the second column, and E has to come last because
// defineMenu reads up to it without a count.
const uint16_t kInstrumentMenuIds[] = {10, 3, 13, 2, 17, 0, 4, 9, 1, 42, 18, 8, C, 16, 6, 5, 12, 11, 15, S, 36, 19, S, 47, S, 46, E};

} // namespace

bool defineMenu(uint8_t kind, uint8_t key, const uint16_t* ids, int32_t anchorButton)
{
    // Replaces any menu with the same kind and key, shown or not; the new one starts hidden until
    // showMenu.
    HandMenu* m = newMenu(kind, key);
    if (!m)
        return false;
    std::vector<LaidItem> laid;
    for (const uint16_t* p = ids; *p != kMenuEnd; ++p) {
        // The start menus show "Formatted Score" and "Edit Score" bold (showMenu sets it): their
        // rows are measured bold, or the label runs past the row's right edge.
        const bool bold = *p == 2023 || *p == 2024;
        LaidItem it{*p, u"", static_cast<uint16_t>(kMenuItemEnabled | (bold ? kMenuItemBold : 0)), *p == kMenuSeparator,
                    *p == kMenuColumnBreak};
        // Ids from 10000 up are separators and other marks, which carry no text.
        if (*p < 10000)
            handMenuCommandLabel(&it.label, *p);
        laid.push_back(it);
    }
    // Kinds 3 and 4 look for their button on the bar of the same number, the other kinds on bar 0.
    // Kind 3 tries the top bar as well before it goes without an anchor.
    const CanvasButton* anchor =
        anchorButton >= 0 ? findCanvasButton(kind == 3 || kind == 4 ? kind : 0, static_cast<uint8_t>(anchorButton)) : nullptr;
    if (!anchor && kind == 3 && anchorButton >= 0)
        anchor = findCanvasButton(kTopBar, static_cast<uint8_t>(anchorButton));
    if (anchor) {
        // A button laid out from the right gets a menu that grows to the left from the button's
        // right edge; otherwise the menu grows to the right from its left edge.
        const bool right = anchor->layout == kLayoutRight;
        layOut(m, laid, right ? anchor->rect.right - kMenuColumnGap : anchor->rect.left + kMenuSideGap, anchor->rect.top,
               right);
    } else {
        // Without an anchor the menu is first laid out at the origin to learn its size, then
        // centred at the bottom of the view: a menu 100 wide in a view of 400 starts at 150.
        layOut(m, laid, 0, 0, false);
        const int32_t w = m->rect.right - m->rect.left, h = m->rect.bottom - m->rect.top;
        const int32_t left = (menuViewWidth() - w) / 2, top = menuViewHeight() - h;
        m->rect = InkRect{top, left, top + h, left + w};
    }
    return true;
}

bool buildMenuAtPosition(uint8_t kind, uint8_t key, int32_t x, int32_t y, const std::u16string* labels,
                         const uint16_t* ids, int32_t count, bool bold)
{
    // labels and ids must both hold count entries. Labels are split at bar signs here too, as in
    // every layout.
    HandMenu* m = newMenu(kind, key);
    if (!m)
        return false;
    std::vector<LaidItem> laid;
    // Seven rows to a column; eight or more split in two at half.
    const int32_t perColumn = count >= 8 ? (count + 1) / 2 : count;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && i % std::max(perColumn, 1) == 0)
            laid.push_back(LaidItem{kMenuColumnBreak, u"", 0, false, true});
        laid.push_back(LaidItem{ids[i], labels[i], static_cast<uint16_t>(kMenuItemEnabled | (bold ? kMenuItemBold : 0)),
                                ids[i] == kMenuSeparator, false});
    }
    layOut(m, laid, x, y, false);
    return true;
}

HandMenu* findMenu(uint8_t kind, uint8_t key)
{
    for (int32_t i = 0; i < MenuCount; ++i)
        if (Menus[i].kind == kind && Menus[i].key == key)
            return &Menus[i];
    return nullptr;
}

void freeMenu(uint8_t kind, uint8_t key)
{
    HandMenu* m = findMenu(kind, key);
    if (!m)
        return;
    // Has to come before the delete, since clearing walks the menu's items.
    if (HighlightMenu == m)
        clearHighlight();
    delete[] m->items;
    const int32_t index = static_cast<int32_t>(m - Menus);
    // Closes the gap so that the used entries stay in front. The last slot is then reset without a
    // delete, because its items now belong to the slot before it.
    for (int32_t i = index; i + 1 < MenuCount; ++i)
        Menus[i] = Menus[i + 1];
    Menus[--MenuCount] = HandMenu{};
    // Dropped even when another menu held it: that menu may have moved down a slot, and the old
    // address would name its neighbour.
    HighlightMenu = nullptr;
    HighlightId = kMenuNoHighlight;
}

void freeAllMenus()
{
    for (int32_t i = 0; i < MenuCount; ++i) {
        delete[] Menus[i].items;
        Menus[i] = HandMenu{};
    }
    MenuCount = 0;
    // Set directly and not through clearHighlight, which would walk items that are already
    // deleted.
    HighlightMenu = nullptr;
    HighlightId = kMenuNoHighlight;
}

void buildHandwritingMenus()
{
    freeAllMenus();
    // Three columns: the steps down, "None", and the steps up.
    std::vector<uint16_t> transposition;
    for (uint16_t id = 49; id <= 60; ++id)
        transposition.push_back(id);
    transposition.push_back(C);
    // A separator is half a row, so ten of them push "None" down by about five rows, near the
    // middle of the twelve beside it.
    for (int32_t i = 0; i < 10; ++i)
        transposition.push_back(S);
    transposition.push_back(61);
    transposition.push_back(C);
    for (uint16_t id = 62; id <= 73; ++id)
        transposition.push_back(id);
    transposition.push_back(E);
    const uint16_t start[] = {2023, S, 2025, E};
    const uint16_t exports[] = {2000, 2015, 2010, 2005, S, 2034, E};
    const uint16_t imports[] = {2021, 2020, E};
    const uint16_t areas[] = {2038, 2039, 2040, 2041, E};
    const uint16_t title[] = {1000, E};
    const uint16_t typesetStart[] = {2024, S, 2025, E};
    // The keys are the cases onMenuRelease switches on, so a key changed here has to change there
    // too. The buttons should be laid out before this runs, because an anchored menu takes its
    // place from the button's current rectangle.
    defineMenu(3, 0, kInstrumentMenuIds, kButtonAddPart);
    defineMenu(5, 9, transposition.data(), 36);
    defineMenu(3, 1, start, 13);
    defineMenu(5, 4, exports, 36);
    defineMenu(5, 5, imports, 36);
    defineMenu(5, 6, areas, 36);
    defineMenu(4, 2, title, 15);
    defineMenu(4, 3, typesetStart, kButtonTypesetMenu);
}

void showMenu(uint8_t kind, uint8_t key, int32_t x, int32_t y, bool leftAtX)
{
    HandMenu* m = findMenu(kind, key);
    if (!m)
        return;
    // Showing any other menu closes the instrument menu. Menus of other keys stay open, which lets
    // the export pop-up stand beside the menu it came from.
    if (!(kind == 3 && key == 0))
        if (HandMenu* instruments = findMenu(3, 0))
            instruments->shown = false;
    m->shown = true;
    clearHighlight();
    const bool parts = inkPartCount() > 0;
    // Transposition copies an existing part, so it can be chosen only when there is one.
    if (kind == 3 && key == 0)
        setItemFlag(m, 46, kMenuItemEnabled, parts);
    // Both start menus pass through here; ids that a menu does not hold are skipped by
    // setItemFlag. "Formatted Score" is enabled and bold only when there are parts to show.
    if (key == 1 || key == 3) {
        setItemFlag(m, 2023, kMenuItemEnabled, parts);
        setItemFlag(m, 2023, kMenuItemBold, parts);
        setItemFlag(m, 2024, kMenuItemBold, true);
    }
    // Only kinds 5 and 0 are placed by the caller; kinds 3 and 4 keep the place defineMenu gave
    // them.
    if (kind == 5 || kind == 0) {
        const int32_t w = m->rect.right - m->rect.left, h = m->rect.bottom - m->rect.top;
        const int32_t vh = menuViewHeight(), vw = menuViewWidth();
        // With leftAtX false, x is the right edge: x 300 and a width of 120 give a left of 180.
        int32_t top = y, left = leftAtX ? x : x - w;
        if (vh > 0)
            top = std::max(0, std::min(top, vh - h));
        if (vw > 0)
            left = std::max(0, std::min(left, vw - w));
        m->rect = InkRect{top, left, top + h, left + w};
    }
    requestHandwritingRedraw(false);
}

void refreshInstrumentPrompt()
{
    // The prompt is only for an empty score in the handwriting view with no panel open; in every
    // other case it is hidden but stays in the table.
    if (inkPartCount() > 0 || openPanelRect(nullptr) || typesetViewFlag()) {
        hideMenu(3, 0);
        return;
    }
    // An empty score: the instrument menu hangs from the add-part button, open, so that the first
    // thing the pen does is pick the first part.
    const HandMenu* old = findMenu(3, 0);
    // Has to be read before defineMenu, which frees the menu that old points to.
    const bool shown = (old && old->shown) || currentHandwritingScore();
    // Comes before defineMenu so that the menu is hung from the button's present place.
    layoutCanvasButtons();
    if (!defineMenu(3, 0, kInstrumentMenuIds, kButtonAddPart) || !shown)   // defined anew, the old one freed
        return;
    const CanvasButton* anchor = findCanvasButton(kPartBar, kButtonAddPart);
    showMenu(3, 0, anchor ? anchor->rect.left : 0, anchor ? anchor->rect.bottom : 0, true);
}

void hideMenu(uint8_t kind, uint8_t key)
{
    // Only the visibility changes; the items and the place remain for the next showMenu.
    if (HandMenu* m = findMenu(kind, key)) {
        m->shown = false;
        if (HighlightMenu == m)
            clearHighlight();
    }
}

void hideMenus(uint8_t kind, bool* anyHidden, bool* kindHidden)
{
    for (int32_t i = 0; i < MenuCount; ++i) {
        HandMenu& m = Menus[i];
        // Kind 5 hides the pop-ups alone. Any other value hides every shown menu and only decides
        // what kindHidden reports, where 8 matches every kind.
        if (!m.shown || (kind == 5 && m.kind != 5))
            continue;
        m.shown = false;
        // The two flags are only ever set to true, so the caller has to start them at false.
        if (anyHidden)
            *anyHidden = true;
        if (kindHidden && (kind == 8 || m.kind == kind))
            *kindHidden = true;
    }
    clearHighlight();
}

bool closeShownMenus()
{
    // An empty score's instrument prompt stays open: that score draws no buttons, and the prompt is
    // its only way to a first part.
    const bool keepPrompt = inkPartCount() == 0;
    bool closed = false;
    for (int32_t i = 0; i < MenuCount; ++i) {
        HandMenu& m = Menus[i];
        if (!m.shown || (keepPrompt && m.kind == 3 && m.key == 0))
            continue;
        m.shown = false;
        closed = true;
    }
    // When nothing was closed the highlight is left alone, so a press on the instrument prompt
    // survives this call.
    if (closed)
        clearHighlight();
    return closed;
}

bool isMenuShown(InkRect* rect)
{
    // Pop-ups of kind 5 do not count as a shown menu here. With several others shown, the rect is
    // that of the first in the table, not of the topmost.
    for (int32_t i = 0; i < MenuCount; ++i)
        if (Menus[i].shown && Menus[i].kind != 5) {
            if (rect)
                *rect = Menus[i].rect;
            return true;
        }
    return false;
}

HandMenu* hitTestMenu(uint8_t kind, int32_t x, int32_t y, uint16_t* id)
{
    for (int32_t i = 0; i < MenuCount; ++i) {
        HandMenu& m = Menus[i];
        // Kind 8 searches the menus of every kind.
        if (!m.shown || (kind != 8 && m.kind != kind) || !inRect(m.rect, x, y))
            continue;
        *id = kMenuNoItem;
        // Item rectangles are relative to the menu: with its corner at x 100, y 50, a pen at 130,
        // 70 is tested as 30, 20. Separators are passed over by their id.
        for (int32_t k = 0; k < m.itemCount; ++k)
            if (m.items[k].id < 10000 && inRect(m.items[k].rect, x - m.rect.left, y - m.rect.top)) {
                // A disabled item ends the search with kMenuNoItem, yet the menu is still
                // returned, so a press there is taken by the menu and does not reach what lies
                // below it.
                if (m.items[k].flags & kMenuItemEnabled)
                    *id = m.items[k].id;
                break;
            }
        return &m;
    }
    *id = kMenuNoItem;
    return nullptr;
}

uint16_t highlightedMenuItem()
{
    return HighlightId;
}

// ---- Pen input -----------------------------------------------------------------------------------

bool menuPressAtPen(int32_t x, int32_t y)
{
    uint16_t id = kMenuNoItem;
    // Pop-ups come first because they can lie over the menu that opened them.
    HandMenu* m = hitTestMenu(5, x, y, &id);
    for (uint8_t kind : {uint8_t(0), uint8_t(3), uint8_t(4)})
        if (!m)
            m = hitTestMenu(kind, x, y, &id);
    if (!m)
        return false;
    clearHighlight();
    // A press on a separator, a margin or a disabled item is taken as well, but leaves nothing for
    // the release to act on.
    if (id != kMenuNoItem) {
        setItemFlag(m, id, kMenuItemHighlighted, true);
        HighlightMenu = m;
        HighlightId = id;
    }
    requestHandwritingRedraw(true);
    return true;
}

bool menuDragAt(int32_t x, int32_t y)
{
    // The highlight never moves to another item, and going back does not restore it; a new choice
    // needs a new press. That is how a press is cancelled by sliding away.
    if (HighlightMenu) {
        uint16_t id = kMenuNoItem;
        HandMenu* m = hitTestMenu(8, x, y, &id);
        if (m != HighlightMenu || id != HighlightId) {
            clearHighlight();
            requestHandwritingRedraw(false);
        }
    }
    // Tells the caller whether a menu still claims the pen.
    return isMenuShown(nullptr);
}

bool onMenuRelease()
{
    if (!isMenuShown(nullptr)) {
        // Opening the transposition pop-up hides the instrument menu, and a pop-up does not count
        // in isMenuShown. Without this test its release would be refused and the chosen interval
        // lost.
        HandMenu* transposition = findMenu(5, 9);
        if (!(HighlightMenu && HighlightMenu == transposition))
            return false;
    }
    // The pen was lifted with no item highlighted: the release is used up and the menus stay open.
    if (!HighlightMenu)
        return true;
    // Copied first, because the cases below clear the highlight before or while they use the
    // choice.
    HandMenu* m = HighlightMenu;
    const uint16_t id = HighlightId;
    // Decided by the key alone, not by the kind, so a key needs one meaning across the kinds.
    switch (m->key) {
    case 0:
        if (id == 46) {
            // Transposition: its pop-up beside the item, ending where the item begins, level with it.
            const InkRect at = itemPlace(m, id);
            showMenu(5, 9, at.left, at.top, false);
            clearHighlight();
            return true;
        }
        // Hidden before the parts are added, because adding calls out to hooks, and m would point
        // elsewhere if a menu were rebuilt there.
        m->shown = false;
        addInstrumentParts(id);
        afterChoice();
        return true;
    case 1:
    case 3:
        // False from the command means it is finished and all menus close; true leaves them as the
        // command set them, for instance with the export pop-up open.
        if (!dispatchHandMenuCommand(m, id, m->key == 1 ? 3 : 4))
            hideMenus(8, nullptr, nullptr);
        return true;
    case 4: {
        // The export pop-up's rows: Save, Share and Email of a row all write its file into the
        // library (nothing here hands a file on). The Quiverel row and the help item do nothing.
        hideMenus(8, nullptr, nullptr);
        afterChoice();
        if (id >= 2007 && id <= 2009)
            runHandwritingExportCommand(HandwritingExportCommand::Midi);
        else if (id >= 2012 && id <= 2014)
            runHandwritingExportCommand(HandwritingExportCommand::MusicXml);
        else if (id >= 2017 && id <= 2019)
            runHandwritingExportCommand(HandwritingExportCommand::Pdf);
        return true;
    }
    case 6:
        // Maps 2038 to 2041 onto modes 0 to 3: 2038 + 10 is 2048, whose low byte is 0, and 2041
        // gives 3.
        setHandwritingAreaMode(static_cast<uint8_t>((id + 10) & 0xFF));
        hideMenus(8, nullptr, nullptr);
        afterChoice();
        return true;
    case 7:
        chooseChordItem(id);
        return true;
    case 9: {
        // 61 is no change, 49 to 60 give -1 to -12 and 62 to 73 give 1 to 12, in step with the
        // labels.
        const int32_t semitones = id == 61 ? 0 : id < 61 ? -(id - 48) : id - 61;
        hideMenus(8, nullptr, nullptr);
        duplicatePartTransposed(resolvePart(kCurrentPart), semitones);
        afterChoice();
        return true;
    }
    default:
        hideMenus(8, nullptr, nullptr);
        afterChoice();
        return true;
    }
}

// ---- Commands ------------------------------------------------------------------------------------

bool dispatchHandMenuCommand(HandMenu* menu, uint16_t id, int32_t button)
{
    // The result says whether the menus should be left alone; an id without a case returns false,
    // so the menus close.
    switch (id) {
    case 2022:
        runHandwritingExportCommand(HandwritingExportCommand::Print);
        return false;
    case 2029: {
        // Export...: its pop-up beside the item, ending where the item begins, level with it.
        const InkRect at = menu ? itemPlace(menu, id) : InkRect{};
        showMenu(5, 4, at.left, at.top, false);
        return true;
    }
    case 2023:
        if (MenuCalls.releaseCanvasButton)
            MenuCalls.releaseCanvasButton(button);
        if (MenuCalls.showTypesetView)
            MenuCalls.showTypesetView();
        return false;
    case 2024:
        if (MenuCalls.releaseCanvasButton)
            MenuCalls.releaseCanvasButton(button);
        if (MenuCalls.hideTypesetView)
            MenuCalls.hideTypesetView();
        return false;
    case 2025:
        if (MenuCalls.releaseCanvasButton)
            MenuCalls.releaseCanvasButton(button);
        if (MenuCalls.newScore)
            MenuCalls.newScore();
        // True keeps onMenuRelease from hiding all menus, which would also close an instrument
        // prompt opened for the new score.
        return true;
    default:
        return false;
    }
}

bool isTallArea()
{
    // The overlaid modes count as tall whatever the view's size; the others need at least 608
    // units of height, 3.8 times 160.
    return HandwritingAreaMode >= 2 || menuViewHeight() / 160.0 >= 3.8;
}

namespace {

// The staves' clefs of a new part as the window writes its header: kinds in bytes 0 and 1, their
// variants in bytes 2 and 3 (variant 1 of the treble clef is its octave form).
StartSymbolTemplate clefTemplate(uint8_t clef1, uint8_t clef2, uint8_t variant1)
{
    StartSymbolTemplate t;
    t.bytes[0] = clef1;
    t.bytes[1] = clef2;
    t.bytes[2] = variant1;
    return t;
}

// One instrument's parts after the current part; two-staff instruments split on a small area, the
// upper staff's clef to the first part, the lower one's to the part joined to it. The index of the
// first part added goes to *first.
bool addOneInstrument(const InstrumentChoice& c, UndoStep** step, int32_t* first)
{
    // The place right behind the current part, or 0 in an empty score. The part just added is
    // taken to be the current one, so repeated calls put a group's parts one after another.
    const int32_t after = inkPartCount() ? resolvePart(kCurrentPart) + 1 : 0;
    // On a small area a piano becomes two parts of one staff, treble and then bass, under the same
    // name.
    if (c.staffCount == 2 && !isTallArea()) {
        const StartSymbolTemplate upper = clefTemplate(c.clef1, kNoClef, c.octave);
        const StartSymbolTemplate lower = clefTemplate(c.clef2, kNoClef, 0);
        if (!addHandwritingPart(after, 1, step, true, false, c.name, &upper, c.optionWord))
            return false;
        *first = resolvePart(kCurrentPart);
        if (!addHandwritingPart(*first + 1, 1, step, true, false, c.name, &lower, c.optionWord))
            return false;
        // Marks the lower staff's part as belonging to the one before it, which is what joins the
        // two.
        TrackModel.tracks[resolvePart(kCurrentPart)].flags |= kTrackContinuesGroup;
        return true;
    }
    // An instrument of one staff gets kNoClef for the second, whatever its entry says.
    const StartSymbolTemplate both = clefTemplate(c.clef1, c.staffCount == 2 ? c.clef2 : kNoClef, c.octave);
    if (!addHandwritingPart(after, std::max<int32_t>(c.staffCount, 1), step, true, false, c.name, &both, c.optionWord))
        return false;
    *first = resolvePart(kCurrentPart);
    return true;
}

// A typed instrument: the first clef the dictionary gives it says its staves and clef (a treble and
// bass instrument is written as the piano is); a name it does not know is one staff as any new part.
bool addTypedInstrument(const TCHAR* name, UndoStep** step)
{
    InstrumentClefs clefs;
    LookupInstrument(name, nullptr, -1, nullptr, &clefs, nullptr);
    const uint8_t category = clefs.count > 0 ? clefs.clefs[0] : 0;
    // Only variants 1 to 4 are taken over; anything else counts as the plain clef.
    const uint8_t octave = clefs.count > 0 && clefs.octaves[0] >= 1 && clefs.octaves[0] <= 4 ? clefs.octaves[0] : 0;
    int32_t first = -1;
    if (category == kTrebleAndBassCategory) {
        // -1 leaves the option word to the default, as no table entry stands behind a typed name.
        const InstrumentChoice keyboard{47, name, 2, kTreble, kBass, 0, -1};
        return addOneInstrument(keyboard, step, &first);
    }
    if ((category >= 1 && category <= 8) || category == PercussionClef) {
        // The dictionary's clefs 1 to 8 are one above the kinds used here, so 2 becomes kTreble
        // and 8 becomes kBass. Percussion is outside that run and is mapped by itself.
        const uint8_t clef = category == PercussionClef ? kPercussion : static_cast<uint8_t>(category - 1);
        const InstrumentChoice one{47, name, 1, clef, kNoClef, octave, -1};
        return addOneInstrument(one, step, &first);
    }
    // Neither case applied, so the part is added without a clef template.
    const int32_t after = inkPartCount() ? resolvePart(kCurrentPart) + 1 : 0;
    return addHandwritingPart(after, 1, step, true, false, name, nullptr, -1);
}

// "Other...": asks for the name until it is one a part may carry; a cancel adds nothing.
bool addOtherInstrument(UndoStep** step)
{
    // Filled with zeros and later copied at most one unit short of its size, so the name stays
    // terminated and a longer answer is cut.
    TCHAR name[kTrackNameUnits] = {};
    for (;;) {
        const TCHAR* answer = promptText(u"Enter instrument");
        if (!answer)
            return false;
        if (isValidInstrumentName(WideToUtf8(answer).c_str())) {
            // The answer lives only until the next prompt; the transposing question may follow.
            std::char_traits<TCHAR>::copy(name, answer, std::min<size_t>(TCharLength(answer), kTrackNameUnits - 1));
            break;
        }
        reportErrorText(nullptr, u"This instrument name is not valid.");
    }
    return addTypedInstrument(name, step);
}

} // namespace

bool addInstrumentParts(int32_t id)
{
    // Turns one menu choice into one or more parts: a group entry is replaced by its members,
    // which are then added in order behind the current part.
    const InstrumentChoice* c = findInstrumentEntry(id);
    if (!c)
        return false;
    // Handed to every add below, so all parts of one choice go through the same step pointer.
    UndoStep* step = nullptr;
    bool ok = true;
    if (id == 47) {
        ok = addOtherInstrument(&step);
    } else {
        std::vector<int32_t> members;
        bool grouped = false;
        // The orchestra is 20 to 34, fifteen entries in score order.
        if (id == 19 || id == 35) {
            for (int32_t i = 20; i <= 34; ++i)
                members.push_back(i);
        } else if (id == 36 || id == 41) {
            members = {37, 38, 39, 40};
        } else if (id == 42 || id == 45) {
            members = {43, 44};
            // The organ's manuals and pedals belong together, unlike the voices of a choir.
            grouped = true;
        } else if (c->staffCount > 0) {
            members = {id};
        }
        // Stays at -1 when nothing was added, which also skips the grouping below.
        int32_t first = -1;
        for (int32_t m : members) {
            int32_t added = -1;
            ok = addOneInstrument(*findInstrumentEntry(m), &step, &added);
            if (first < 0)
                first = added;
            // Stops at the first failure; parts added before it stay.
            if (!ok)
                break;
        }
        // Joins every part after the first one to it. On a small area the organ's two manual
        // staves and the pedals are three parts, of which the last two are marked.
        if (grouped && first >= 0)
            for (int32_t p = first + 1; p <= resolvePart(kCurrentPart) && p < inkPartCount(); ++p)
                TrackModel.tracks[p].flags |= kTrackContinuesGroup;
    }
    // Runs after a failure too, since some members may have been added by then.
    if (PartsServices().refreshParts)
        PartsServices().refreshParts();
    // The parts are the score's own change: the next write of the view state saves them.
    if (ok && ViewServices().writeViewState)
        ViewServices().writeViewState(true, false);
    return ok;
}

bool duplicatePartTransposed(int32_t part, int32_t semitones)
{
    UndoStep* step = nullptr;
    const bool ok = duplicateHandwritingPart(&step, part);
    // Ink transposed by semitones waits for the ink synthesis of typeset bars; the copy keeps its pitch.
    (void)semitones;
    return ok;
}

// ---- The chord-name menu -------------------------------------------------------------------------

void openChordNameMenu(CInkBar* bar, int32_t x, int32_t y, int32_t rowX, int32_t rowY, CInkStroke* stroke)
{
    // A bar with nothing before it is the head of the list and takes no chord; the bar after it is
    // used and becomes the part's current one. If the head stands alone, no menu opens.
    if (bar && !bar->prev) {
        bar = bar->next;
        if (!bar)
            return;
        if (CTrack* part = partAt(kCurrentPart))
            part->currentBar = bar;
    }
    // Clears what an abandoned choice left behind, so its quality or bass cannot slip into this
    // chord.
    Chord = ChordChoice{};
    Chord.level = 1;
    Chord.bar = bar;
    Chord.stroke = stroke;
    Chord.x = x;
    Chord.y = y;
    Chord.rowX = rowX;
    Chord.rowY = rowY;
    showChordLevel();
}

int32_t chordMenuLevel()
{
    return Chord.level;
}

int32_t chordCodeOf(int32_t quality, int32_t extension)
{
    // Looks up by position: quality 1 with extension 6 is "m7", code 18. A position outside the
    // table gives 0, the code of the plain chord without a suffix.
    const auto& table = chordQualities();
    if (quality < 0 || quality >= static_cast<int32_t>(table.size()))
        return 0;
    const auto& ext = table[static_cast<size_t>(quality)].extensions;
    if (extension < 0 || extension >= static_cast<int32_t>(ext.size()))
        return 0;
    return ext[static_cast<size_t>(extension)].code;
}

void resetHandwritingMenus()
{
    freeAllMenus();
    // The hooks are emptied too, so installHandwritingMenus has to run again before the menus can
    // call out.
    MenuCalls = {};
    Chord = ChordChoice{};
}

void installHandwritingMenus()
{
    // The menus lie in the view; the pen's x carries the rows' horizontal scroll.
    PenInputHooks().menuPress = [](int32_t x, int32_t y) { return menuPressAtPen(x - getScrollX(), y); };
    PenInputHooks().menuDrag = [](int32_t x, int32_t y) { return menuDragAt(x - getScrollX(), y); };
    // Needs no position, because the release acts on the item highlighted by the press and not on
    // where the pen is lifted.
    PenInputHooks().menuRelease = onMenuRelease;
    // The button number is ignored: whichever button is pressed is released.
    MenuCalls.releaseCanvasButton = [](int32_t) { releasePressedCanvasButton(); };
    MyScoresHooks().showStartMenu = [] { showMenu(3, 1, 0, 0, true); };
    MenuCalls.newScore = [] { beginHandwritingScore(false, nullptr, 0, false); };
    ViewServices().refreshInstrumentPrompt = refreshInstrumentPrompt;
    CanvasButtonHooks().showMenu = [](int32_t kind, int32_t key, const InkRect& at) {
        // The plus follows the current part's row: the instrument menu hangs from where it is now.
        if (kind == 3 && key == 0)
            defineMenu(3, 0, kInstrumentMenuIds, kButtonAddPart);
        // Passes the button's lower left corner, so a menu that showMenu places itself opens right
        // below the button.
        showMenu(static_cast<uint8_t>(kind), static_cast<uint8_t>(key), at.left, at.bottom, true);
    };
}
