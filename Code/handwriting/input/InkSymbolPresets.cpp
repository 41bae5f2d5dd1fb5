// The preset templates: loading, smoothing, the built-in shapes, bounds and copies.
#include "handwriting/input/InkSymbolPresets.h"

#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkOldBarLists.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkRaster.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Hooks may be unset, so each call through one is preceded by a test.
InkPresetServices PresetHooks;
// Owned here. A template's number is its position in this list, so inserting or removing a bar
// would renumber those after it.
CInkBar* PresetList = nullptr;
uint8_t PresetVersion = 0;

// The two words that must follow the version byte from version 8 on; other values reject the file.
constexpr int32_t kPresetMarkOne = 1, kPresetMarkTwo = 2;
constexpr int32_t kPresetReservedBytes = 256;

void reportPresetFile(const TCHAR* path)
{
    // An installed hook replaces the message altogether.
    if (PresetHooks.reportPresetProblem) {
        PresetHooks.reportPresetProblem(path);
        return;
    }
    TCHAR text[kFolderPathUnits + 64];
    const char16_t lead[] = u"The symbol presets could not be read: ";
    int32_t n = 0;
    for (const char16_t* c = lead; *c; ++c)
        text[n++] = *c;
    // A long path is cut so that the terminator still fits: n ends at kFolderPathUnits + 62 at
    // most, inside the array.
    for (int32_t i = 0; path[i] && n < kFolderPathUnits + 62; ++i)
        text[n++] = path[i];
    text[n] = 0;
    reportErrorText(nullptr, text);
}

bool isPenLift(const InkPoint& p)
{
    // x alone decides, so code writing a lift must set at least x to the marker.
    return p.x == PenLiftMarker;
}

CInkBar* lastBarOf(CInkBar* list)
{
    while (list && list->next)
        list = list->next;
    return list;
}

} // namespace

InkPresetServices& PresetServices()
{
    return PresetHooks;
}

CInkBar* presetTemplateList()
{
    return PresetList;
}

uint8_t presetFileVersion()
{
    return PresetVersion;
}

int32_t presetTemplateStaffTop()
{
    // The fraction is cut off, not rounded: a BaseUnit of 100 gives 50 up to version 54 and 75
    // after it. The result depends on PresetVersion, which must therefore be set before templates
    // are filled or copied.
    return static_cast<int32_t>(BaseUnit * (PresetVersion <= 54 ? 0.5 : 0.75));
}

CInkBar* presetTemplate(int32_t n)
{
    if (n < 0)
        return nullptr;
    CInkBar* bar = PresetList;
    // Walking past the last bar ends with null, so a number too high is answered like a negative
    // one.
    for (int32_t i = 0; bar && i < n; ++i)
        bar = bar->next;
    return bar;
}

// Takes ownership of the list. Handing back the current list frees nothing and just changes the
// version.
void setPresetTemplateList(CInkBar* list, uint8_t version)
{
    if (PresetList != list)
        freeBarList(PresetList);
    PresetList = list;
    PresetVersion = version;
}

// The version byte picks the reader: below 3 strokes only, 3 to 10 the old bar list, from 11 on
// readBarsV11. The caller owns the list returned; null means the file could not be read.
CInkBar* readPresetFile(std::FILE* f, uint8_t* versionOut)
{
    int32_t version = File_ReadByte(f);
    if (File_ReadRanOut(f) || version < 0)
        return nullptr;
    if (versionOut)
        *versionOut = static_cast<uint8_t>(version);
    // These versions have no marks after the version byte, so they branch off before the marks are
    // read.
    if (version >= 3 && version < 8)
        return readOldBarList(f, version, -1, nullptr);
    if (version < 8) {
        // The strokes-only lists of the first versions: one bar of no part (read here, as the score
        // file's reader of them would add a bar to the current part besides).
        CInkBar* bar = insertBar(nullptr, false, -1, false, false);
        if (!bar)
            return nullptr;
        if (!readStrokesOnlyList(f, version, bar)) {
            // The bar belongs to no list yet, so it has to be freed here when reading fails.
            freeBarList(bar);
            return nullptr;
        }
        return bar;
    }
    int32_t first = File_ReadLE32(f), second = File_ReadLE32(f);
    if (File_ReadRanOut(f) || first != kPresetMarkOne || second != kPresetMarkTwo)
        return nullptr;
    // Versions 8 to 46 keep a reserved block between the marks and the bars; without the skip the
    // bar reader would start in the wrong place.
    if (version <= 46 && File_Skip(f, kPresetReservedBytes) != 0)
        return nullptr;
    return version < 11 ? readOldBarList(f, version, -1, nullptr) : readBarsV11(f, version, -1, nullptr);
}

// Replaces inner points by the mean of themselves and their two neighbours, separately for each
// run between pen lifts, so that a marker never enters a mean.
void smoothTemplateStroke(CInkStroke* stroke)
{
    if (!stroke || stroke->pointCount < 4)
        return;
    // The means are taken from this copy; reading the stroke itself would feed points already
    // smoothed into the next ones.
    const std::vector<InkPoint> raw(stroke->points, stroke->points + stroke->pointCount);
    const uint32_t n = stroke->pointCount;
    uint32_t start = 0;
    while (start < n) {
        uint32_t end = start;   // one past the run
        while (end < n && !isPenLift(raw[end]))
            ++end;
        if (end - start >= 4) {
            // In a run of 5 points, i takes 1 and 2, so points 0, 3 and 4 keep their places. For x
            // values 10, 11 and 13 the mean 11.33 plus 0.5 is cut to 11.
            for (uint32_t i = start + 1; i + 3 <= end; ++i) {
                float sx = static_cast<float>(raw[i - 1].x) + static_cast<float>(raw[i].x) + static_cast<float>(raw[i + 1].x);
                float sy = static_cast<float>(raw[i - 1].y) + static_cast<float>(raw[i].y) + static_cast<float>(raw[i + 1].y);
                stroke->points[i].x = static_cast<int32_t>(sx / 3.0f + 0.5f);
                stroke->points[i].y = static_cast<int32_t>(sy / 3.0f + 0.5f);
            }
        }
        start = end + 1;
    }
}

// Replaces the ink of the built-in numbers with shapes given in staff spacings; templates from the
// file keep theirs.
void fillBuiltInTemplates(CInkBar* list, double spacing, int32_t staffTop)
{
    int32_t j = 0;
    for (CInkBar* bar = list; bar; bar = bar->next, ++j) {
        if (!isBuiltInTemplate(j))
            continue;
        CInkStroke* s = bar->firstStroke;
        // The loop relies on removeStroke moving s on to the next stroke through the pointer it is
        // given.
        while (s)
            removeStroke(bar, &s, false, false, true);
        bar->firstStroke = bar->lastStroke = bar->EndStroke = nullptr;
        const TemplatePoint* p = builtInTemplatePoints(j);
        const int32_t count = builtInTemplateLength(j);
        // When this fails the template stays in the list without ink, so the numbers after it do
        // not shift.
        if (!appendStroke(static_cast<uint32_t>(count), bar, true))
            continue;
        CInkStroke* stroke = bar->lastStroke;
        bar->EndStroke = stroke;
        for (int32_t i = 0; i < count; ++i) {
            if (p[i].x == TemplateLiftMark) {
                stroke->points[i] = {PenLiftMarker, PenLiftMarker};
                continue;
            }
            // Rounded before the staff top is added: x 3 at a spacing of 10.25 is 30.75, plus 0.5
            // and cut, 31.
            stroke->points[i] = {static_cast<int32_t>(p[i].x * spacing + 0.5),
                                 staffTop + static_cast<int32_t>(p[i].y * spacing + 0.5)};
        }
        stroke->inkTotal = static_cast<uint32_t>(count);
    }
}

// The old list is freed before the file is opened, so after a failure there are no templates and
// the version is 0.
bool loadPredefinedSymbols()
{
    freePredefinedSymbols();
    TCHAR path[kFolderPathUnits];
    GetResourcePath(path, u"Predefined.vlp");
    std::FILE* f = path[0] ? File_Open(path, kFileOpenRead, false, 0) : nullptr;
    if (!f) {
        reportPresetFile(path);
        return false;
    }
    uint8_t version = 0;
    CInkBar* list = readPresetFile(f, &version);
    File_Close(f);
    if (!list) {
        reportPresetFile(path);
        return false;
    }
    // Taken only once the file has been read and closed, so the lock is not held during file
    // access.
    MutexGuard guard(HandScoreLock);
    for (CInkBar* bar = list; bar; bar = bar->next)
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            smoothTemplateStroke(s);
    // The two header dividers follow the file's last template.
    for (int32_t i = 0; i < 2; ++i) {
        CInkBar* last = lastBarOf(list);
        // Created outside any list and linked by hand, since insertBar is given no neighbour here.
        CInkBar* bar = insertBar(nullptr, false, -1, false, true);
        if (!bar)
            break;
        bar->prev = last;
        last->next = bar;
    }
    PresetList = list;
    // Must precede the filling below, whose staff top is worked out from this version.
    PresetVersion = version;
    fillBuiltInTemplates(list, currentStaffSpacing(), presetTemplateStaffTop());
    return true;
}

// Bars handed out earlier by presetTemplate are no longer valid after this.
void freePredefinedSymbols()
{
    freeBarList(PresetList);
    PresetList = nullptr;
    PresetVersion = 0;
}

// Returns the points one joined stroke needs, lifts between strokes included: strokes of 10 and 5
// points give 16. `out` is written only when there is ink.
int32_t getTemplateBounds(const CInkBar* bar, InkRect* out)
{
    if (!bar)
        return 0;
    InkRect box = EmptyUnionRect;
    int32_t points = 0;
    bool any = false;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->symbol || !s->pointCount)
            continue;
        if (any)
            ++points;   // the pen lift after the stroke before
        any = true;
        points += static_cast<int32_t>(s->pointCount);
        InkRect r;
        getStrokeBounds(s, InkPoint{}, &r, false, false);
        uniteInkRect(&box, r);
    }
    if (any && out)
        *out = box;
    return points;
}

int32_t getPresetBarBounds(int32_t n, InkRect* out)
{
    return getTemplateBounds(presetTemplate(n), out);
}

// Joins the template's strokes into one new stroke, which becomes the bar's EndStroke. Without
// centring, x is the left edge of the ink.
int32_t copyTemplateStroke(CInkBar* bar, int32_t n, int32_t part, int32_t staff, int32_t x, int32_t yOffset,
                           bool relativeToStaff, bool centred)
{
    const CInkBar* tpl = presetTemplate(n);
    if (!tpl)
        return -1;
    int32_t y0 = yOffset;
    if (relativeToStaff)
        y0 += staffTopY(staff, staffRowOfPart(part));
    InkRect box;
    const int32_t count = getTemplateBounds(tpl, &box);
    if (count <= 0)
        return -1;   // a template without ink: nothing to write
    // x and y0 name the middle of the box here, so half its size is taken off to get the corner
    // the copy starts from.
    if (centred) {
        x -= (box.right - box.left) / 2;
        y0 -= (box.bottom - box.top) / 2;
    }
    if (!appendStroke(static_cast<uint32_t>(count), bar, true))
        return -1;
    bar = resolveBar(bar);
    CInkStroke* stroke = bar->lastStroke;
    bar->EndStroke = stroke;
    // Keeps the ink's height relative to the staff. With a template staff top of 50 and ink from
    // 30, the offset is 20: a point at 50 lands on y0 and one at 30 lands 20 above it.
    const int32_t offset = relativeToStaff ? presetTemplateStaffTop() - box.top : 0;
    uint32_t k = 0;
    for (const CInkStroke* s = tpl->firstStroke; s; s = s->next) {
        // Must skip the same strokes as getTemplateBounds, whose count sized the new stroke;
        // otherwise k would not end at that count.
        if (s->symbol || !s->pointCount)
            continue;
        if (k > 0)
            stroke->points[k++] = {PenLiftMarker, PenLiftMarker};
        for (uint32_t i = 0; i < s->pointCount; ++i) {
            const InkPoint& p = s->points[i];
            // Points are whole units already: the rounding the copy asks for leaves them as they are.
            stroke->points[k++] = isPenLift(p) ? p : InkPoint{p.x + x - box.left, p.y - offset - box.top + y0};
        }
    }
    stroke->inkTotal = static_cast<uint32_t>(count);
    return offset;
}

// ---- Drawing -------------------------------------------------------------------------------------

namespace {

// The stroke-row constants of the brace's vertical place: the integer mean of 75 and 158.
constexpr int32_t kBraceRowOffset = 116;

} // namespace

// Draws template 0 to the left of rightEdge and returns its left edge, or rightEdge unchanged when
// there is no ink or a scale is zero.
int32_t drawPresetBarZero(int32_t x, int32_t y, int32_t rightEdge, double xScale, double yScale)
{
    CInkBar* brace = presetTemplate(0);
    InkRect box;
    if (getTemplateBounds(brace, &box) <= 0 || xScale == 0 || yScale == 0)
        return rightEdge;
    const double sp = currentStaffSpacing();
    // Leaves a tenth of a spacing as a gap: rightEdge 200, width 30 and spacing 20 give 200 - 30 -
    // 2.5, cut to 167.
    const int32_t left = static_cast<int32_t>(rightEdge - (box.right - box.left) - (0.1 * sp + 0.5));
    const int32_t dx = static_cast<int32_t>(left + x / xScale - box.left);
    const int32_t dy = static_cast<int32_t>(kBraceRowOffset - y / yScale);
    for (CInkStroke* s = brace->firstStroke; s; s = s->next) {
        if (s->symbol || !s->pointCount)
            continue;
        s->flags |= StrokeHiddenMark;
        if (PresetHooks.paintTemplateStroke)
            PresetHooks.paintTemplateStroke(s, xScale, yScale, dx, dy, 1.0, 1.0, false, nullptr);
    }
    return left;
}

void drawPresetTemplate(int32_t n, InkPoint topLeft, InkPoint bottomRight, bool highlighted, double alpha,
                        void* context, double size)
{
    CInkBar* tpl = presetTemplate(n);
    InkRect box;
    const double sp = currentStaffSpacing();
    if (getTemplateBounds(tpl, &box) <= 0 || sp <= 0 || size <= 0)
        return;
    const int32_t width = box.right - box.left, height = box.bottom - box.top;
    const int32_t rectWidth = bottomRight.x - topLeft.x, rectHeight = bottomRight.y - topLeft.y;
    // `size` is the staff spacing wanted on the target. Only the height is fitted: size 40 over
    // spacing 20 gives 2, but ink 60 high in a rectangle of 90 brings it down to 1.5. The width
    // does not limit the scale.
    double scale = size / sp;
    if (height > 0 && height * scale >= rectHeight)
        scale = static_cast<double>(rectHeight) / height;
    // A rectangle without height ends here, before the divisions by scale below.
    if (scale <= 0)
        return;
    // The shift is in template units, hence the division by scale. Left 30 at scale 1.5 gives 20,
    // and a rectangle 90 wide around ink 40 wide adds (60 - 40) / 2 = 10, less the box's own left.
    const int32_t dx = static_cast<int32_t>(topLeft.x / scale + 0.5) - box.left +
                       static_cast<int32_t>((rectWidth / scale - width) * 0.5 + 0.5);
    const int32_t dy = static_cast<int32_t>(topLeft.y / scale + 0.5) - box.top +
                       static_cast<int32_t>((rectHeight / scale - height) * 0.5 + 0.5);
    for (CInkStroke* s = tpl->firstStroke; s; s = s->next) {
        if (s->symbol || !s->pointCount)
            continue;
        // The mask clears bits 8, 9 and 11 and keeps the rest. The change stays on the shared
        // template stroke after drawing.
        s->flags = static_cast<uint16_t>((s->flags & 0xF4FF) | StrokeHiddenMark);
        if (PresetHooks.paintTemplateStroke)
            PresetHooks.paintTemplateStroke(s, scale, scale, dx, dy, 1.0, alpha, highlighted, context);
    }
}
