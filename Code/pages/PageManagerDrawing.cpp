// Painting the page manager's panes with the platform's drawing calls (pane coordinates, y down).
#include "pages/PageManagerLayout.h"

#include "pages/PageManagerModel.h"
#include "pages/PagePreview.h"
#include "pages/SmallHelpers.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/Folders.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

PageManagerState& S() { return PageManager; }

void Colour(int r, int g, int b) { Wimp_SetDrawColour(makeRgbColour(r, g, b)); }
void Palette(int n)
{
    // Entry 17 still holding its default value means the colour table has not been filled yet, so
    // it is set up before the first palette colour is used.
    if (WimpColourTable[17] == ColourTriple{})
        Wimp_SetUpColourTable();
    Wimp_SetPaletteColour(n);
}

// Takes y growing downwards and negates it, with the height, for the drawing call. Empty or
// negative sizes draw nothing, so callers may pass computed widths unchecked.
void Fill(int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (width > 0 && height > 0)
        Draw_FilledRect(left, -top, width, -height);
}
// Both ends are painted and may come in either order: x from 4 to 9 gives 6 pixels. A line along a
// Fill of the same area therefore ends at right - 1.
void HLine(int32_t x0, int32_t x1, int32_t y) { Fill(std::min(x0, x1), y, std::abs(x1 - x0) + 1, 1); }
void VLine(int32_t x, int32_t y0, int32_t y1) { Fill(x, std::min(y0, y1), 1, std::abs(y1 - y0) + 1); }
void Outline(int32_t left, int32_t top, int32_t width, int32_t height)
{
    HLine(left, left + width - 1, top);
    HLine(left, left + width - 1, top + height - 1);
    VLine(left, top, top + height - 1);
    VLine(left + width - 1, top, top + height - 1);
}

std::u16string Message(const char* key)
{
    TCHAR text[256];
    lookupMessage(0, key, text, 256);
    return std::u16string(text, TCharLength(text));
}

// Measures in the font set at the moment, so the font must be chosen before this is called, and
// must be the one the text is then drawn in.
int32_t Measure(const std::u16string& text) { return Font_TextWidth(text.c_str()); }

void Text(const std::u16string& text, int32_t x, int32_t baseline)
{
    DrawTextAt(CurrentDrawContext, x, baseline, text.c_str(), text.size());
}

void ThemeFont(int id) { ZVUseThemeFont(int16_t(id), -2); }

// Shades the colour that is current on entry, so callers set it first. Brightness falls evenly
// from full in the top row to nine tenths in the last: with 11 rows, row 5 has a factor of 0.95.
void FillShadedRows(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const ColourTriple base = CurrentDrawColour;
    const int32_t rows = std::abs(height);
    for (int32_t i = 0; i < rows; ++i) {
        // A single row keeps full brightness; without this case the division would be by zero.
        const double f = rows > 1 ? 1.0 - 0.1 * i / (rows - 1) : 1.0;
        Colour(int(ColourRed(base) * f), int(ColourGreen(base) * f), int(ColourBlue(base) * f));
        Fill(x, y + i, width, 1);
    }
    Wimp_SetDrawColour(base);
}

bool BeingRead(int32_t e) { return IsEntryBeingRead(e); }
bool StopAsked() { return ReadStopFlag.load(); }

// Draws one button leftwards from right and returns the right edge left over for whatever stands
// next to it, so calls can be chained. Kind 0 is the box that marks a page for reading, 1 deletes,
// 2 tells of problems and 3 undeletes. An unlabelled kind 0 at 300 takes 14 for the box and 4 for
// the divider, and returns 282.
int32_t DrawEntryButton(int kind, bool withLabel, int32_t entry, int32_t right, int32_t baseline,
                        const ColourTriple* highlight, bool groupHeader = false)
{
    PageManagerState& s = S();
    // The starting edge is kept because right moves as parts are drawn, and the hit boxes below
    // must reach back to it.
    const int32_t given = right;
    const bool marked = entry >= 0 && (GetEntryFlags(entry) & kPageSelectedForReading);
    if (kind == 0) {
        Colour(128, 128, 128);
        Fill(right - 12, baseline - 10, 12, 12);
        Colour(255, 255, 255);
        Fill(right - 11, baseline - 9, 10, 10);
        if (marked) {
            BeingRead(entry) ? Colour(208, 64, 0) : Colour(64, 208, 0);
            Fill(right - 10, baseline - 8, 8, 8);
        }
        right -= 14;
    }
    if (withLabel) {
        static const char* const keys[5] = {nullptr, "MGS_vpclicktodelete", "MGS_vpproblemsdetected",
                                            "MGS_vpclicktoundelete", "MGS_vpclicktoexport"};
        // For kind 0 the page being read comes first: it offers to cancel, or says that it is
        // cancelling, whether or not the page is also marked.
        const char* key = kind >= 1 && kind <= 4 ? keys[kind]
                          : BeingRead(entry)   ? (StopAsked() ? "MGS_vpcancellingread" : "MGS_vpclicktocancelread")
                          : marked             ? "MGS_vpclicktonotread"
                                               : "MGS_vpclicktoread";
        const std::u16string label = Message(key);
        ThemeFont(1);
        const int32_t w = Measure(label);
        if (highlight) {
            Wimp_SetDrawColour(*highlight);
            Fill(right - w - 2, baseline - 12, w + 4, 16);
        }
        Colour(64, 0, 128);
        Font_SetColour(makeRgbColour(64, 0, 128));
        Text(label, right - w, baseline);
        right -= w + 3;
    }
    Palette(18);
    VLine(right - 2, baseline - 12, baseline + 3);
    Palette(17);
    VLine(right - 1, baseline - 12, baseline + 3);
    // A group header passes the index of its first page, which is also the index of that page's
    // own row. The flag picks which hover to compare, so that one does not take the other's hit
    // box.
    const bool hovered = groupHeader ? entry == s.hoveredGroupHeader : entry == s.hoveredEntry;
    // Hit boxes are a by-product of painting: only the hovered row or header stores its own, from
    // the divider to just past the starting edge. Delete and undelete share one box.
    if (kind == 0 && hovered)
        s.checkBox = PageBox{right, given + 2, baseline - 12, baseline + 3};
    if ((kind == 1 || kind == 3) && hovered)
        s.deleteBox = PageBox{right, given + 3, baseline - 12, baseline + 3};
    return right - 4;
}

void DrawSectionHeader(bool read)
{
    const int32_t y0 = read ? 0 : 1, right = S().width - 16;
    Colour(200, 200, 216);
    Fill(4, y0, right - 4, 20);
    Colour(136, 136, 168);
    HLine(4, right - 1, y0 + 19);
    VLine(S().width - 17, y0, y0 + 19);
    Colour(255, 255, 255);
    HLine(4, right - 1, y0);
    VLine(4, y0, y0 + 19);
    ThemeFont(2);
    Font_SetColour(makeRgbColour(0, 0, 64));
    Text(Message(read ? "MGS_vpread" : "MGS_vpunread"), 8, y0 + 15);
}

// w is the width of the band's title, so both choices line up to its right. The chosen one is set
// in bold, which is why its label is measured after the font is set. The box for the pointer is
// stored even when the choice is dimmed.
void DrawRadio(int32_t w, int32_t top, int32_t baseline, const char* key, bool on, bool dimmed, PageBox& box)
{
    const std::u16string label = Message(key);
    ThemeFont(on ? 2 : 1);
    dimmed ? Font_SetColour(makeRgbColour(160, 160, 160)) : Font_SetColour(makeRgbColour(0, 0, 0));
    Text(label, w + 28, baseline);
    box = PageBox{w + 10, w + 30 + Measure(label), top, top + 12};
    const int grey = dimmed ? 160 : 128;
    Colour(grey, grey, grey);
    Fill(w + 14, top, 12, 12);
    Colour(255, 255, 255);
    Fill(w + 15, top + 1, 10, 10);
    if (on) {
        Colour(64, 0, 160);
        Fill(w + 16, top + 2, 8, 8);
    }
}

void DrawReadAsBand()
{
    const int32_t right = S().width - 16;
    Colour(255, 255, 255);
    Fill(4, 21, right - 4, 36);
    Colour(192, 192, 192);
    HLine(4, right - 1, 56);
    VLine(right - 1, 21, 56);
    ThemeFont(2);
    Font_SetColour(makeRgbColour(0, 0, 0));
    const std::u16string title = Message("MGS_vpreadas");
    Text(title, 8, 36);
    const int32_t w = Measure(title);
    const PageManagerServices& h = PageManagerHooks();
    const bool running = ReadingActive.load();
    // The hooks may be unset, which counts as no. A handwriting run shows that choice as on
    // whatever the setting says, and each choice is dimmed while a run of the other kind is going.
    const bool runHandwriting = running && h.readingHandwriting && h.readingHandwriting();
    const bool handwriting = (h.readHandwrittenMusic && h.readHandwrittenMusic()) || runHandwriting;
    DrawRadio(w, 25, 36, "MGS_vpprinted", !handwriting, runHandwriting, S().printedBox);
    DrawRadio(w, 41, 52, "MGS_vphandwritten", handwriting, running && !runHandwriting, S().handwrittenBox);
}

// The file name without folder or extension; a page with no score path gets the "unknown" message
// instead.
std::u16string GroupTitle(int32_t e)
{
    const TCHAR* path = GetEntryScorePath(e);
    if (!path[0])
        return Message("MGS_vpunknown");
    TCHAR drive[256], folder[256], name[256], extension[256];
    SplitPath(path, drive, folder, name, extension);
    return std::u16string(name, TCharLength(name));
}

// Draws the bar just above the row of e, the first shown page of its score. The row's rectangle is
// in list coordinates, so the read pane's scroll offset is taken off first.
void DrawScoreGroupHeader(int32_t e)
{
    PageManagerState& s = S();
    IntRect row = GetEntryRect(e, false);
    row.top -= s.scrollOffset[1];
    const int32_t top = row.top - kGroupHeaderHeight, right = row.right + 2;
    const bool working = IsWorkingDocumentScore(nullptr);
    working ? Colour(232, 240, 248) : Colour(216, 224, 248);
    Fill(4, top, right - 4, kGroupHeaderHeight);
    working ? Colour(184, 200, 248) : Colour(136, 152, 168);
    HLine(4, right - 1, top + kGroupHeaderHeight - 1);
    VLine(right - 1, top, top + kGroupHeaderHeight - 1);
    Colour(255, 255, 255);
    HLine(4, right - 1, top);
    VLine(4, top, top + kGroupHeaderHeight - 1);
    const bool collapsed = GetEntryFlags(e) & kPageCollapsed;
    Colour(0, 0, 64);
    Fill(7, top + 4, 10, 10);
    Colour(255, 255, 255);
    Fill(8, top + 5, 8, 8);
    Colour(0, 0, 64);
    // The horizontal stroke alone is a minus, for an open group; a collapsed one gets the upright
    // stroke too, making a plus.
    HLine(9, 15, top + 9);
    if (collapsed)
        VLine(12, top + 6, top + 12);
    Font_SetFont(u"Helvetica", 2, 10);
    Font_SetColour(makeRgbColour(0, 0, 64));
    Text(GroupTitle(e), 20, row.top - 5);
    if (collapsed)
        return;
    // A negative page number marks a removed page. One such page among the neighbouring entries
    // with the same path turns the header's button from delete to undelete. The scan stops at the
    // first other path, so it relies on a score's pages standing together.
    bool removed = false;
    const std::u16string path(GetEntryScorePath(e));
    for (int32_t i = e; i < PageEntryCount() && path == GetEntryScorePath(i); ++i)
        removed = removed || GetEntryScorePageNumber(i) < 0;
    const ColourTriple highlight = makeRgbColour(216, 208, 216);
    const bool over = s.hoveredGroupHeader == e && s.hoveredPart == PartDelete;
    DrawEntryButton(removed ? 3 : 1, true, e, right - 2, row.top - 4, over ? &highlight : nullptr, true);
}

void DrawThumbOutline(const PageBox& b, bool hovered)
{
    Palette(hovered ? 7 : 2);
    HLine(b.left + 1, b.right + 1, b.bottom);
    VLine(b.right + 1, b.top + 1, b.bottom);
    Palette(hovered ? 7 : 3);
    Outline(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

// Draws the scan's picture and, for a page that belongs to a score, a sketch of the score page
// beside it. Both thumbnails' boxes are stored for the pointer.
void DrawPreview(int32_t e, IntRect r)
{
    PageManagerState& s = S();
    const bool read = IsEntryRead(e);
    Palette(4);
    VLine(r.right + 1, r.top + 1, r.bottom);
    HLine(r.left + 1, r.right + 1, r.bottom);
    Colour(176, 176, 176);
    Outline(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const int32_t o = r.right - r.left, h = r.bottom - r.top - 6;
    // A read page gives the scan half the width, leaving the other half for the score sketch; an
    // unread one uses nearly all of it.
    int32_t tw = read ? o / 2 - 4 : o - 8, th = h;
    const int32_t iw = s.previewImageWidth, ih = s.previewImageHeight;
    // Fits the picture into tw by h in its own proportions, trying the full width first. With 96
    // by 120 available, a 200 by 300 picture would need a height of 144, so it becomes 80 by 120.
    // The products are 64 bits wide so that large scans do not overflow. With no picture the frame
    // keeps the whole space.
    if (iw > 0 && ih > 0 && !s.previewRgb.empty()) {
        if (int64_t(tw) * ih / iw <= h)
            th = int32_t(int64_t(tw) * ih / iw);
        else
            tw = int32_t(int64_t(h) * iw / ih);
    }
    const bool scoreThumb = read && GetEntryScorePageNumber(e) != 0 && GetEntryScorePath(e)[0];
    // A third of the spare height goes above the picture and the rest below.
    const int32_t top = r.top + 3 + (h - th) / 3;
    const int32_t left = scoreThumb ? r.left + 3 : r.left + (o - tw) / 2;
    s.scanThumbBox = PageBox{left, left + tw, top, top + th};
    if (tw > 4 && th > 4 && o > 16 && !s.previewRgb.empty())
        DC_DrawRgbImage(CurrentDrawContext, s.previewRgb.data(), iw, ih, left, top, tw, th);
    DrawThumbOutline(s.scanThumbBox, s.hoveredPart == PartScanThumb);
    if (!scoreThumb) {
        // Emptied so that the box of a page shown earlier cannot still be hit.
        s.scoreThumbBox = PageBox{};
        return;
    }
    const int32_t sl = r.left + o / 2 + 1;
    s.scoreThumbBox = PageBox{sl, sl + tw, top, top + th};
    Colour(255, 255, 255);
    Fill(sl, top, tw, th);
    DrawThumbOutline(s.scoreThumbBox, s.hoveredPart == PartScoreThumb);
    const std::size_t staves = s.previewStaveY.size();
    if (tw > 8 && th > 8 && staves > 0) {
        // Stave positions are scaled to run from 8 below the top to 9 above the bottom. With th
        // 117 there is room for 100, so staves at 200, 700 and 1200 land at 8, 58 and 108. This
        // needs them in ascending order; when first and last coincide, the stave goes at 8 and no
        // division is made.
        const int32_t first = s.previewStaveY.front(), last = s.previewStaveY.back();
        const int32_t room = th - 17;
        Colour(0, 0, 0);
        // Holds the height of the current system's first stave, and each later stave is joined to
        // it by a line at the left. Staves before any system start stay unjoined.
        int32_t systemTop = -1;
        for (std::size_t i = 0; i < staves; ++i) {
            const int32_t y = top + 8 + (last > first ? (s.previewStaveY[i] - first) * room / (last - first) : 0);
            HLine(sl + 9, sl + tw - 7, y);
            if (i < s.previewStaveSystemStart.size() && s.previewStaveSystemStart[i])
                systemTop = y;
            else if (systemTop >= 0)
                VLine(sl + 9, systemTop, y);
        }
    }
    // The sign only marks removal, so it is dropped for display. Font, patch and offsets all scale
    // with the thumbnail: a tw of 90 gives font size 19 and a patch 20 high.
    TCHAR number[12];
    FormatDecimalWide(number, std::abs(GetEntryScorePageNumber(e)));
    const std::u16string label(number, TCharLength(number));
    Font_SetFont(u"Helvetica", 0, tw / 5 + 1);
    const int32_t lw = Measure(label), bh = tw * 2 / 9;
    const int32_t by = top + th * 3 / 10;
    Colour(229, 219, 214);
    Fill(sl + (tw - lw - 4) / 2, by, lw + 4, bh);
    Font_SetColour(makeRgbColour(0, 0, 64));
    Text(label, sl + (tw - lw) / 2, by + bh - std::max(1, bh / 5));
}

// Draws either the plain row or, when expanded, the preview in the entry's larger rectangle. Pages
// of a collapsed group draw nothing.
void DrawEntryRow(int32_t e, bool expanded)
{
    PageManagerState& s = S();
    if (GetEntryFlags(e) & kPageCollapsed)
        return;
    const bool read = IsEntryRead(e);
    IntRect r = GetEntryRect(e, expanded);
    const int32_t offset = s.scrollOffset[read ? 1 : 0];
    r.top -= offset;
    r.bottom -= offset;
    if (expanded) {
        // The preview is narrower than the row: 240 wide, a read page loses 40 on each side and an
        // unread one 60. The inset is kept in the state for each pane, and what would be 16 or
        // narrower is not drawn.
        const int32_t inset = (r.right - r.left) / (read ? 6 : 4);
        s.previewInset[read ? 1 : 0] = inset;
        r.left += inset;
        r.right -= inset;
        if (r.right - r.left <= 16)
            return;
    }
    const uint32_t flags = GetEntryFlags(e);
    const bool hovered = e == s.hoveredEntry, selected = flags & kPageManagerSelected;
    const bool problems = flags & kPageProblemMarks, reading = BeingRead(e);
    const bool prepared = reading && PageManagerHooks().readingPastPreparation &&
                          PageManagerHooks().readingPastPreparation();
    // While the pointer is on a button of one selected row, all selected rows take the hovered
    // colour together.
    const bool overButton = IsEntrySelected(s.hoveredEntry) && (s.hoveredPart == PartCheckBox || s.hoveredPart == PartDelete);
    // The order of these cases is their priority: problems outrank selection, which outranks
    // reading progress. The colour chosen here is the base that the shading reads.
    if (expanded)
        Colour(255, 244, 238);
    else if (problems && !selected)
        hovered ? Colour(255, 150, 140) : Colour(255, 130, 120);
    else if (problems)
        hovered ? Colour(230, 120, 210) : Colour(230, 100, 190);
    else if (selected)
        hovered || overButton ? Colour(180, 180, 238) : Colour(172, 190, 255);
    else if (prepared)
        hovered ? Colour(216, 216, 162) : Colour(255, 255, 191);
    else
        hovered ? Colour(214, 213, 216) : Colour(252, 250, 255);
    FillShadedRows(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (expanded) {
        // The picture follows the page it shows: a turned or replaced scan, or another page now at
        // this place in the list, is drawn as it is, not as it was when the pointer came.
        if (PageManagerHooks().loadPreview && !(GetEntryFlags(e) & kPageHandwritten) && !PagePreviewShows(e))
            PageManagerHooks().loadPreview(e);
        DrawPreview(e, r);
        return;
    }
    // The progress bar covers the row from the left: 45 percent of 200 is 90 pixels. During
    // preparation it is pale yellow; after that the plain row itself takes that yellow and a green
    // bar runs over it. Red means that a stop was asked for. A progress of -1 counts as an empty
    // bar.
    if (reading) {
        const int32_t percent = GetReadingProgress(e);
        if (StopAsked())
            hovered ? Colour(255, 64, 64) : Colour(255, 0, 0);
        else if (!prepared)
            hovered ? Colour(255, 255, 215) : Colour(255, 255, 191);
        else
            hovered ? Colour(64, 255, 64) : Colour(0, 255, 0);
        FillShadedRows(r.left, r.top, std::max(0, percent) * (r.right - r.left) / 100, r.bottom - r.top);
    }
    const bool dragged = hovered && s.dragMode == 3;
    const bool labels = hovered || selected || reading;
    // The buttons are laid from the right, each starting where the last one ended, and the name
    // gets what remains. A row being dragged shows neither the reading box nor the delete button.
    int32_t x = r.right - 2;
    const int32_t baseline = r.bottom - 3;
    if (!read && !problems && !(flags & kPageHandwritten) && !dragged)
        x = DrawEntryButton(0, labels, e, x, baseline, nullptr);
    if (selected && !reading && !dragged)
        x = DrawEntryButton(GetEntryScorePageNumber(e) >= 0 ? 1 : 3, labels, e, x, baseline, nullptr);
    if (problems)
        x = DrawEntryButton(2, true, e, x, baseline, nullptr);
    std::u16string name(GetEntryName(e), TCharLength(GetEntryName(e)));
    if (read && (flags & kPageFreshRead))
        name = u"* " + name;
    else if (!read && (flags & kPageReadAsHandwriting))
        name = u"[H] " + name;
    const bool bold = IsCurrentPageEntry(e) && PageManagerHooks().workWindowOpen && PageManagerHooks().workWindowOpen();
    ThemeFont(bold ? 2 : 1);
    Font_SetColour(makeRgbColour(0, 0, 0));
    // Must come after the buttons and the font choice, since both decide how much of the name
    // fits.
    Text(FitTextToWidth(name, x - (r.left + 3)), r.left + 3, baseline);
    problems ? Colour(176, 64, 80) : selected ? Colour(176, 176, 255) : Colour(176, 176, 176);
    // Goes one pixel beyond the shading at the left, the right and the bottom.
    Outline(r.left - 1, r.top, r.right - r.left + 2, r.bottom - r.top + 1);
}

// Paints over the pane's edges: 1 pixel at the top, 4 at the left and 2 at the bottom. It has to
// follow the rows, or they would cover it.
void Margins(int32_t bottom)
{
    const int32_t w = S().width;
    Palette(16);
    Fill(0, 0, w, 1);
    Fill(0, 0, 4, bottom);
    Fill(0, bottom - 2, w, 2);
}

// Its lines run through the area that Margins fills, column 3 and the top row, so it must be drawn
// after Margins.
void Frame(int32_t bottom)
{
    const int32_t right = S().width - 1;
    Palette(18);
    Outline(3, 0, right - 3, bottom - 2);
    VLine(right - 1, 0, bottom);
}

} // namespace

// Gives -1 when no reading runs, when the entry is not the one being read, or when no progress
// hook is set.
int32_t GetReadingProgress(int32_t entry)
{
    if (!ReadingActive.load() || !IsEntryBeingRead(entry) || !PageManagerHooks().readingProgress)
        return -1;
    return PageManagerHooks().readingProgress();
}

// Bit 1 of paneFlags paints the unread pane and bit 2 the read one, each from its own y of 0.
// Entries before the first read index are unread. Everything is painted back to front: background,
// rows, headers, then edges. Only the bottom of clip is used, as the height; when it is not
// positive, the content's bottom stands in.
void DrawPageManager(const IntRect& clip, int paneFlags)
{
    PageManagerState& s = S();
    if (DrawingIsSuspended() || !CurrentDrawContext)
        return;
    const int32_t firstRead = FirstReadEntryIndex(), count = PageEntryCount();
    const int32_t height = clip.bottom > 0 ? clip.bottom : s.contentBottom;
    if (paneFlags & 1) {
        Colour(224, 224, 239);
        Fill(0, 0, s.width, height);
        for (int32_t i = 0; i < firstRead; ++i)
            if (IsEntryShown(i))
                DrawEntryRow(i, false);
        if (IsPreviewShown(paneFlags & 1) && !IsEntryRead(s.hoveredEntry))
            DrawEntryRow(s.hoveredEntry, true);
        // Comes after the rows because scrolled rows can reach up into this area and must
        // disappear behind the header and the band.
        DrawSectionHeader(false);
        DrawReadAsBand();
        Margins(height);
    }
    // A pane this narrow has no room for content beside its left margin, so only its edge line is
    // drawn and the read pane is skipped.
    if (s.width <= 4) {
        Palette(18);
        VLine(s.width - 1, 0, height);
        return;
    }
    if (paneFlags & 1)
        Frame(height);
    if (paneFlags & 2) {
        const int32_t bottom = std::max(0, height);
        Colour(224, 224, 239);
        Fill(0, 0, s.width, bottom);
        for (int32_t i = firstRead; i < count; ++i) {
            if (!IsEntryShown(i))
                continue;
            // A header is due when the nearest shown page before this one has another score path,
            // or when there is none. Hidden pages are passed over, so a group whose first page is
            // hidden still gets its header. The views compare the text of the paths, not their
            // addresses.
            bool first = true;
            for (int32_t j = i - 1; j >= firstRead; --j)
                if (IsEntryShown(j)) {
                    first = std::u16string_view(GetEntryScorePath(j)) != std::u16string_view(GetEntryScorePath(i));
                    break;
                }
            if (first && !(GetEntryFlags(i) & kPageHandwritten))
                DrawScoreGroupHeader(i);
            DrawEntryRow(i, false);
        }
        DrawSectionHeader(true);
        Margins(bottom);
        Frame(bottom);
        Palette(18);
        HLine(0, s.width - 1, 0);
    }
    // Drawn last so that the preview lies over the headers and the frame, and only when the pane
    // that holds the hovered page is being painted.
    if (IsPreviewShown(paneFlags) && (IsEntryRead(s.hoveredEntry) ? (paneFlags & 2) : (paneFlags & 1)))
        DrawEntryRow(s.hoveredEntry, true);
}
