// A drawn page for the notehead tests: one or more five-line staves with heads drawn as tilted
// ovals (filled or hollow) at staff positions, ledger lines where a head needs them, the page
// geometry installed as the reading task would, and "Notation" loaded from the build's resources.
#pragma once

#include "DrawnPage.h"

#include "reading/stages/ClassifierData.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveRecord.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

struct DrawnHead {
    int32_t x;          // left edge
    int32_t position;   // 12 bottom line ... 20 top line
    bool filled;
    double scale = 1;   // 0.6 for a cue head
};

class NoteheadPage {
public:
    NoteheadPage(int32_t width, int32_t height, int32_t gap, int32_t thickness)
        : page(width, height), gap_(gap), thickness_(thickness)
    {
        ResetInterpretationScale();
        ReadingActive = false;
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = width;
        ReadingPageData.imageHeight = height;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        PageStore.CurrentPageIndex = 0;
    }
    ~NoteheadPage()
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageHeight = ReadingPageData.imageWidth = 0;
        PageStore.CurrentPageIndex = -1;
        ResetInterpretationScale();
    }
    static bool LoadNotation()
    {
        const std::filesystem::path file = std::filesystem::path(VT_RESOURCE_DIR) / "Notation";
        return ClassifierData.notationLoaded ||
               (std::filesystem::exists(file) && LoadNotationFile(file.u16string().c_str()));
    }
    // A stave whose top line's top row is top.
    int32_t addStave(int32_t left, int32_t right, int32_t top)
    {
        const int32_t n = count;
        page.stave(left, right, top, gap_, 5, thickness_);
        TStaveRecord& r = staves[n];
        r = TStaveRecord();
        r.left = int16_t(left);
        r.right = int16_t(right);
        r.top = int16_t(top);
        r.bottom = int16_t(top + 4 * gap_);
        r.lineCount = 5;
        r.thickness = int16_t(thickness_);
        r.systemIndex = 1;
        r.system = int16_t(n);
        r.midX = int16_t((left + right) / 2);
        r.midY = r.rightY = int16_t(top);
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                ReadingPageData.lineShapes[n][j][k] = int16_t(j < 5 ? j * gap_ : 0);
        ReadingPageData.shapesValid[n] = 1;
        ++count;
        return n;
    }
    // The row of the centre of a staff position on stave n.
    double rowOf(int32_t n, int32_t position) const
    {
        return staves[n].top + thickness_ / 2.0 + (20 - position) * gap_ / 2.0;
    }
    void head(int32_t n, const DrawnHead& h)
    {
        const double space = gap_ * h.scale;
        const double a = space * 0.66, b = space * 0.52, tilt = 0.35;
        const double cx = h.x + a * 0.95, cy = rowOf(n, h.position);
        const double ct = std::cos(tilt), st = std::sin(tilt);
        const double rim = std::max(1.5, space * 0.13);
        for (int32_t y = int32_t(cy - space); y <= int32_t(cy + space); ++y)
            for (int32_t x = int32_t(cx - 2 * space); x <= int32_t(cx + 2 * space); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * ct - dy * st, v = dx * st + dy * ct;
                const double outer = u * u / (a * a) + v * v / (b * b);
                // A hollow head's inside is a thinner oval tilted the other way round the long axis.
                const double ia = a - rim * 0.8, ib = b - rim * 1.6;
                const double inner = ib > 0 ? u * u / (ia * ia) + v * v / (ib * ib) : 2;
                if (outer <= 1 && (h.filled || inner > 1))
                    page.set(x, y);
            }
        // Ledger lines.
        const int32_t x0 = h.x - gap_ / 3, x1 = h.x + int32_t(2 * a * 0.95) + gap_ / 3;
        for (int32_t p = 22; p <= h.position; p += 2)
            page.box(x0, int32_t(std::lround(rowOf(n, p) - thickness_ / 2.0)), x1,
                     int32_t(std::lround(rowOf(n, p) - thickness_ / 2.0)) + thickness_);
        for (int32_t p = 10; p >= h.position; p -= 2)
            page.box(x0, int32_t(std::lround(rowOf(n, p) - thickness_ / 2.0)), x1,
                     int32_t(std::lround(rowOf(n, p) - thickness_ / 2.0)) + thickness_);
    }

    DrawnPage page;
    TStaveRecord staves[16];
    int32_t count = 0;
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    int32_t noteCount = 0;

private:
    int32_t gap_, thickness_;
};
