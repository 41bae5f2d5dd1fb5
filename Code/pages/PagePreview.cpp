// Reading and shrinking a stored scan for the page manager's preview.
#include "pages/PagePreview.h"

#include "pages/PageDataStore.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/TChar.h"
#include "pages/ScanImageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// The grey level (0 black, 255 white) of pixel x of a row, or of its three channels for colour.
void PixelRgb(const uint8_t* row, int bits, int32_t x, uint64_t rgb[3])
{
    uint64_t grey = 255;
    switch (bits) {
    case 1:
        grey = (row[x >> 3] >> (x & 7)) & 1 ? 0 : 255;
        break;
    case 4:
        grey = ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4) * 17;
        break;
    case 8:
        grey = row[x];
        break;
    default: {
        const uint8_t* p = row + int64_t(x) * (bits / 8);
        rgb[0] += p[2];
        rgb[1] += p[1];
        rgb[2] += p[0];
        return;
    }
    }
    rgb[0] += grey;
    rgb[1] += grey;
    rgb[2] += grey;
}

// The stored scan's file as it is now (its inode, size and change time); -1 when it is missing.
int64_t StoredScanStamp(uint16_t pageId)
{
    TCHAR path[kFilePathUnits];
    PageFilePath(path, pageId, "Scan", "");
    struct stat st{};
    if (::stat(WideToUtf8(path).c_str(), &st) != 0)
        return -1;
    uint64_t h = uint64_t(st.st_ino) * 0x9E3779B97F4A7C15ull;
    for (const uint64_t v : {uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec), uint64_t(st.st_mtim.tv_nsec)})
        h = (h ^ v) * 0x100000001B3ull;
    return int64_t(h & 0x7FFFFFFFFFFFFFFFull);
}

void ClearPicture(PageManagerState& s)
{
    s.previewRgb.clear();
    s.previewImageWidth = s.previewImageHeight = 0;
    s.previewStaveY.clear();
    s.previewStaveSystemStart.clear();
}

// The staves of the entry's page from its data file, read into a record of its own so that the
// current page's staves stay as they are: each stave's top, flagged where a system starts.
void LoadPreviewStaves(PageManagerState& s, int32_t entry)
{
    std::unique_ptr<PageData> page(new PageData);
    ReadPageDataFile(page.get(), &entry);
    const int32_t n = std::clamp<int32_t>(page->staffTableCount, 0, PageStaffEntries);
    for (int32_t i = 0; i < n; ++i) {
        const StaffEntry& staff = page->staves[i];
        s.previewStaveY.push_back(staff.top);
        s.previewStaveSystemStart.push_back(i == 0 || staff.system != page->staves[i - 1].system);
    }
}

} // namespace

bool LoadPagePreview(int32_t entry)
{
    PageManagerState& s = PageManager;
    ClearPicture(s);
    s.previewPageId = 0xFFFF;
    s.previewScanStamp = -1;
    if (entry < 0 || entry >= PageStore.PageCount)
        return false;
    // Taken before the read: a scan written meanwhile makes the preview again at the next drawing.
    s.previewPageId = PageStore.records[entry].pageId;
    s.previewScanStamp = StoredScanStamp(s.previewPageId);
    SpriteArea* area = ReadStoredScan(entry);
    if (!area)
        return false;
    char name[16] = {};
    Sprite_GetName(area, name, 1);
    SpriteInfo info{};
    const int bits = SpriteModeBits(area->sprite.mode);
    const bool readable = SpriteModeAccepted(area->sprite.mode) && !Sprite_ReadInfo(area, name, &info) &&
                          info.width > 0 && info.height > 0;
    if (!readable) {
        Block_Free(area);
        return false;
    }
    // Fit within the pane's width and the preview height, keeping the proportions; never enlarge.
    const int64_t iw = info.width, ih = info.height;
    const int64_t boxW = std::max<int64_t>(s.width, 1), boxH = std::max<int64_t>(s.previewHeight, 1);
    int64_t w = iw, h = ih;
    if (w > boxW || h > boxH) {
        if (iw * boxH <= ih * boxW) {
            h = boxH;
            w = std::max<int64_t>(1, iw * boxH / ih);
        } else {
            w = boxW;
            h = std::max<int64_t>(1, ih * boxW / iw);
        }
    }
    const int64_t rowBytes = (int64_t{area->sprite.widthWords} + 1) * 4;
    const uint8_t* pixels = SpriteImage(area);
    std::vector<uint8_t> rgb(std::size_t(w * h * 3));
    // Each picture pixel is the mean of the scan pixels it covers, so thin stave lines stay grey
    // rather than vanish.
    for (int64_t y = 0; y < h; ++y) {
        const int64_t y0 = y * ih / h, y1 = std::max(y0 + 1, (y + 1) * ih / h);
        for (int64_t x = 0; x < w; ++x) {
            const int64_t x0 = x * iw / w, x1 = std::max(x0 + 1, (x + 1) * iw / w);
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx)
                    PixelRgb(pixels + sy * rowBytes, bits, int32_t(sx), sum);
            const uint64_t n = uint64_t((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                rgb[std::size_t((y * w + x) * 3 + c)] = uint8_t(sum[c] / n);
        }
    }
    Block_Free(area);
    s.previewRgb = std::move(rgb);
    s.previewImageWidth = int32_t(w);
    s.previewImageHeight = int32_t(h);
    LoadPreviewStaves(s, entry);
    return true;
}

bool PagePreviewShows(int32_t entry)
{
    const PageManagerState& s = PageManager;
    if (entry < 0 || entry >= PageStore.PageCount)
        return false;
    const uint16_t id = PageStore.records[entry].pageId;
    return id == s.previewPageId && StoredScanStamp(id) == s.previewScanStamp;
}
