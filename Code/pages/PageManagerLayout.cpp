#include "pages/PageManagerLayout.h"

#include "pages/PageManagerModel.h"
#include "pages/SmallHelpers.h"
#include "platform/Fonts.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <algorithm>
#include <cmath>

PageManagerState PageManager;

namespace {

PageManagerViewServices ViewHooks;

bool SamePath(int32_t a, int32_t b)
{
    return std::u16string_view(GetEntryScorePath(a)) == std::u16string_view(GetEntryScorePath(b));
}

bool Collapsed(int32_t i) { return GetEntryFlags(i) & kPageCollapsed; }

// The group header of the group starting at `first` counts when one of its entries up to `limit`
// is shown: the drawing puts a header above the first shown entry of each group. A group of
// pages of no score (a rescored score's, which keeps them read with no page number) had no room
// for its header, which was drawn over the row above it, or under the pane's own heading.
int32_t GroupHeaderHeight(int32_t first, int32_t limit)
{
    for (int32_t j = first; j <= limit && j < PageEntryCount(); ++j) {
        if (!SamePath(j, first))
            break;
        if (IsEntryShown(j))
            return kGroupHeaderHeight;
    }
    return 0;
}

int32_t ScoresVisibleHeight() { return PageManager.contentBottom - (PageManager.pagesPaneHeight + 3); }

void SetScroller(int section, double value, double proportion)
{
    if (!std::isnan(value) && ViewHooks.setScrollFraction)
        ViewHooks.setScrollFraction(section, value);
    if (!std::isnan(proportion) && ViewHooks.setKnobProportion)
        ViewHooks.setKnobProportion(section, proportion);
}

double Fraction(int32_t offset, int32_t extent) { return extent == 0 ? std::nan("") : double(offset) / extent; }

// The hover kept while the pointer is away names an entry by its index. A read that moves its
// page to the scores, a sort or a removal put another page at that index, which then showed the
// highlight and its own preview though the pointer never was on it. The hover stays with the
// page it was on; when that page has gone there is none until the pointer moves again.
void KeepHoverOnItsPage(PageManagerState& s)
{
    const int32_t h = s.hoveredEntry, count = PageEntryCount();
    if (h < 0 || (h < count && GetPageEntry(h).pageId == s.hoveredPageId))
        return;
    s.hoveredEntry = -1;
    for (int32_t i = 0; i < count; ++i)
        if (GetPageEntry(i).pageId == s.hoveredPageId)
            s.hoveredEntry = i;
    if (s.hoveredEntry < 0)
        s.hoveredPart = PartNone;
}

// The hovered group header names its group by the index of the group's first entry: after a
// read, a sort or a removal that index was another group's first entry or a plain row, and a
// click on the Remove button then removed the other group. The header goes with its group's score
// path to the group's first shown entry; when no read entry shows that path any more, there is none.
void KeepGroupHoverOnItsGroup(PageManagerState& s)
{
    if (s.hoveredGroupHeader < 0)
        return;
    s.hoveredGroupHeader = -1;
    for (int32_t i = FirstReadEntryIndex(); i < PageEntryCount(); ++i)
        if (IsEntryShown(i) && !(GetEntryFlags(i) & kPageHandwritten) &&
            std::u16string_view(GetEntryScorePath(i)) == s.hoveredGroupPath) {
            s.hoveredGroupHeader = i;
            break;
        }
    if (s.hoveredGroupHeader < 0 && s.hoveredEntry < 0)
        s.hoveredPart = PartNone;
}

} // namespace

PageManagerViewServices& PageManagerViewHooks() { return ViewHooks; }

void ResetPageManagerState()
{
    PageManager = PageManagerState{};
    ViewHooks = PageManagerViewServices{};
}

void RedrawPageManager()
{
    if (ViewHooks.redraw)
        ViewHooks.redraw();
    else if (IsWindowHandle(ViewPagesWindow))
        QueueWindowRedraw(ViewPagesWindow);
}

IntRect GetEntryRect(int32_t n, bool expanded)
{
    IntRect r;
    r.left = 4;
    r.right = PageManager.width - 18;
    const int32_t count = PageEntryCount();
    bool inRead = count > 0 && IsEntryRead(0);
    int32_t y = inRead ? 38 : kPagesPaneTop;
    for (int32_t i = 0; i < n && i < count; ++i) {
        const bool nextRead = i + 1 < count && IsEntryRead(i + 1);
        if (!inRead && nextRead) {
            if (IsEntryShown(i)) {
                y = 20;
                inRead = true;
                y += GroupHeaderHeight(i + 1, n);
            }
            continue;
        }
        if (nextRead && !SamePath(i, i + 1))
            y += GroupHeaderHeight(i + 1, n);
        if (IsEntryShown(i) && !Collapsed(i))
            y += kRowHeight;
    }
    const bool collapsed = n >= 0 && n < count && Collapsed(n);
    r.top = y;
    r.bottom = collapsed ? y : y + kRowHeight;
    if (expanded && !collapsed) {
        r.top = y + kRowHeight;
        r.bottom = r.top + PageManager.previewHeight;
    }
    if (n >= 0 && n < count && !IsEntryShown(n))
        r.bottom = r.top;
    return r;
}

void LayoutPageManager()
{
    PageManagerState& s = PageManager;
    KeepHoverOnItsPage(s);
    KeepGroupHoverOnItsGroup(s);
    s.previewHeight = std::clamp(s.width * 3 / 5, 80, 480);
    const int32_t count = PageEntryCount(), firstRead = FirstReadEntryIndex();
    const auto contentHeight = [&s](int32_t last) {
        return GetEntryRect(last, false).bottom - 2 + s.previewHeight - kRowHeight;
    };
    s.scrollExtent[0] = firstRead > 0 ? contentHeight(firstRead - 1) : 0;
    s.scrollExtent[1] = count > 0 ? contentHeight(count - 1) : 0;
    for (int k = 0; k < 2; ++k)
        s.scrollOffset[k] = std::clamp(s.scrollOffset[k], 0, std::max(0, s.scrollExtent[k]));
    const double pagesHeight = s.pagesPaneHeight;
    SetScroller(0, Fraction(s.scrollOffset[0], s.scrollExtent[0]), pagesHeight / (pagesHeight + s.scrollExtent[0]));
    const double visible = ScoresVisibleHeight();
    SetScroller(1, Fraction(s.scrollOffset[1], s.scrollExtent[1]), visible / (visible + s.scrollExtent[1]));
}

bool IsPreviewShown(int paneFlags)
{
    const int32_t h = PageManager.hoveredEntry;
    if (h < 0 || h >= PageEntryCount() || (GetEntryFlags(h) & kPageHandwritten))
        return false;
    const bool unread = !IsEntryRead(h);
    if (unread && !(paneFlags & 1))
        return false;
    return (paneFlags & 2) || unread;
}

int32_t HitTestEntry(int32_t x, int32_t y, bool includePreview, int paneFlags, bool* headerHit)
{
    if (headerHit)
        *headerHit = false;
    const bool preview = includePreview && IsPreviewShown(paneFlags);
    const int32_t count = PageEntryCount();
    const int32_t contentRight = PageManager.width - 16;
    if (x < 4 || x >= contentRight || y < 1 + ((paneFlags & 1) ? 56 : 0) || y >= PageManager.contentBottom - 2 ||
        count == 0)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        const bool read = IsEntryRead(i);
        if ((paneFlags & 1) && read && !(paneFlags & 2))
            return -1;
        if (!(paneFlags & 1) && !read)
            continue;
        if (!IsEntryShown(i))
            continue;
        const int32_t yy = y + PageManager.scrollOffset[read ? 1 : 0];
        if (preview && i == PageManager.hoveredEntry) {
            IntRect p = GetEntryRect(i, true);
            const int32_t inset = PageManager.previewInset[read ? 1 : 0];
            if (yy >= p.top && yy < p.bottom && x >= p.left + inset && x < p.right - inset)
                return i;
        }
        const IntRect r = GetEntryRect(i, false);
        const bool inWidth = x >= r.left && x < r.right;
        if (inWidth && yy >= r.top && yy < r.bottom)
            return i;
        if (headerHit && inWidth && yy >= r.top - kGroupHeaderHeight && yy < r.top) {
            *headerHit = true;
            return i;
        }
    }
    return -1;
}

bool ScrollPagesPaneBy(int32_t step)
{
    PageManagerState& s = PageManager;
    const int32_t most = std::max(0, s.scrollExtent[0] - s.pagesPaneHeight);
    const int32_t offset = std::clamp(int32_t(std::clamp<int64_t>(int64_t{s.scrollOffset[0]} + step, INT32_MIN, INT32_MAX)), 0, most);
    if (offset == s.scrollOffset[0])
        return false;
    s.scrollOffset[0] = offset;
    SetScroller(0, Fraction(s.scrollOffset[0], s.scrollExtent[0]), std::nan(""));
    return true;
}

void RevealPageEntry(int32_t entry)
{
    const int32_t count = PageEntryCount();
    if (entry < 0 || entry >= count)
        return;
    PageManagerState& s = PageManager;
    if (IsEntryRead(entry)) {
        bool expanded = false;
        for (int32_t i = 0; i < count; ++i)
            if (IsEntryRead(i) && IsEntryShown(i) && SamePath(i, entry)) {
                ExpandEntry(i);
                expanded = true;
            }
        if (expanded)
            LayoutPageManager();
        const IntRect r = GetEntryRect(entry, false);
        if (r.top - s.scrollOffset[1] < 20 || r.bottom - s.scrollOffset[1] >= s.contentBottom - 2) {
            const int32_t most = std::max(0, s.scrollExtent[1] - ScoresVisibleHeight());
            s.scrollOffset[1] = std::clamp(r.top - 36, 0, most);
            SetScroller(1, Fraction(s.scrollOffset[1], s.scrollExtent[1]), std::nan(""));
        }
    } else {
        const IntRect r = GetEntryRect(entry, false);
        if (r.top - s.scrollOffset[0] < kPagesPaneTop || r.bottom - s.scrollOffset[0] >= s.pagesPaneHeight + 1) {
            const int32_t most = std::max(0, s.scrollExtent[0] - s.pagesPaneHeight);
            s.scrollOffset[0] = std::clamp(r.top - 73, 0, most);
            SetScroller(0, Fraction(s.scrollOffset[0], s.scrollExtent[0]), std::nan(""));
        }
    }
    RedrawPageManager();
}

std::u16string FitTextToWidth(const std::u16string& text, int32_t width, const TextMeasure& measure)
{
    const auto measured = [&measure](const std::u16string& t) {
        return measure ? measure(t) : int32_t(Font_TextWidth(t.c_str()));
    };
    if (measured(text) <= width)
        return text;
    std::u16string t = text;
    const std::size_t dot = t.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
        t.erase(dot);
    while (t.size() > 1 && IsSpaceChar(t.back()))
        t.pop_back();
    if (measured(t) <= width)
        return t;
    std::size_t k = t.size();
    while (k > 1 && IsDigitChar(t[k - 1]))
        --k;
    const std::u16string digits = t.substr(k);
    std::u16string candidate = t;
    for (std::size_t j = k; j >= 1; --j) {
        candidate = t.substr(0, j - 1) + u'\u2026' + digits;
        if (measured(candidate) <= width)
            break;
    }
    return candidate;
}
