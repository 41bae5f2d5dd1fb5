/*
 * Turns shapes held as point lists in staff spacings into ink strokes of a bar, and draws the same
 * lists as icons. A writer asks for a template, appends it at an ink position worked out from a
 * time position, then hangs an item on the bar's last stroke, so the item has to follow its stroke
 * before anything else is appended to that bar. The shape tables are built once and shared by all
 * callers, who receive plain pointers into them. Strokes are filled in under HandScoreLock,
 * because they are already part of the bar while their points are being written.
 */
#include "handwriting/InkSynthesis.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkTextSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Colours.h"
#include "platform/DrawPrimitives.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A lift is recognised by its x alone, so x must reach the stroke writer unchanged; the y of both
// marks carries nothing.
constexpr TemplatePoint Lift{TemplateLiftMark, 0};
constexpr TemplatePoint End{TemplateEndMark, 0};
using Points = std::vector<TemplatePoint>;

// Shifts each point without looking for marks, so it may be given bare runs only: a lift mark
// moved sideways would no longer compare equal to TemplateLiftMark and would be drawn as a point.
Points moved(const Points& p, double dx, double dy)
{
    Points out;
    for (const TemplatePoint& q : p)
        out.push_back({q.x + dx, q.y + dy});
    return out;
}
// Flips a shape about y = 0, the line it is placed on, which turns a mark made for above the staff
// into the one for below. Lift marks pass through unchanged.
Points mirrored(const Points& p)
{
    Points out;
    for (const TemplatePoint& q : p)
        out.push_back(q.x == TemplateLiftMark ? q : TemplatePoint{q.x, -q.y});
    return out;
}
// Runs joined by pen lifts, then the end mark.
Points runs(std::initializer_list<Points> parts)
{
    Points out;
    for (const Points& r : parts) {
        // The test is on what has been gathered so far, so no lift stands before the first run. A
        // list therefore opens with a pen-down point as long as its runs are not empty.
        if (!out.empty())
            out.push_back(Lift);
        out.insert(out.end(), r.begin(), r.end());
    }
    out.push_back(End);
    return out;
}

// The built-in shapes. A palette slot that the constructor does not fill stays an empty list, and
// listOf then reports that code as having no shape.
struct ShapeTables {
    std::vector<Points> palette = std::vector<Points>(72);
    std::vector<Points> accidentals = std::vector<Points>(7);
    Points dot, tieAbove, tieBelow, fermataBelow, wedgeBelow, marcatoBelow;

    ShapeTables()
    {
        const Points openHead = {{0, 0.63}, {0.032, 0.52}, {0.112, 0.4}, {0.208, 0.32}, {0.352, 0.23},
                                 {0.496, 0.16}, {0.64, 0.12}, {0.8, 0.1}, {0.928, 0.1}, {1.04, 0.12},
                                 {1.152, 0.16}, {1.232, 0.23}, {1.264, 0.3}, {1.264, 0.44}, {1.232, 0.54},
                                 {1.12, 0.64}, {0.976, 0.75}, {0.8, 0.83}, {0.688, 0.87}, {0.56, 0.89},
                                 {0.288, 0.89}, {0.176, 0.86}, {0.096, 0.81}, {0, 0.73}, {0, 0.63}};
        const Points flat = {{0.4, -1.4}, {0.4, 1.3}, {1.1, 0.4}, {0.8, 0}, {0.4, 0.1}};
        const Points eighthHook = {{0, 0.1}, {0.4, 0.4}, {1, 0.15}, {0.2, 1.9}};
        const Points arcAbove = {{0, 0}, {0.8, -0.5}, {2, -0.7}, {3.2, -0.5}, {4, 0}};
        const Points fermataArc = {{0.2, -0.2}, {0.373, -0.81}, {1.005, -1.3}, {1.695, -1.3}, {2.27, -0.81},
                                   {2.5, -0.2}};
        const Points fermataDot = {{1.35, -0.3}};
        const Points wedge = {{0.5, 0}, {0.3, -0.9}, {0.7, -0.9}, {0.5, 0}, {0.5, -0.8}};
        const Points marcato = {{0, -0.1}, {0.4, -1}, {0.8, -0.1}};
        const Points cross = runs({{{0, 0.05}, {1.12, 0.95}}, {{0, 0.95}, {1.12, 0.05}}});
        const Points natural = runs({{{0.2, -0.8}, {0.2, 1.2}, {0.7, 1}}, {{0.2, 0}, {0.7, -0.1}, {0.7, 1.9}}});
        const Points sharp = runs({{{0.4, 0.1}, {1.3, -0.1}}, {{0.4, 1.2}, {1.3, 1}}, {{0.6, -0.9}, {0.6, 2}},
                                   {{1.1, -1}, {1.1, 1.9}}});
        const Points doubleSharp = runs({{{0.4, 0.1}, {1.2, 0.9}}, {{0.4, 0.9}, {1.2, 0.1}}});
        const Points doubleFlat = runs({flat, moved(flat, 0.9, 0)});
        const Points open = runs({openHead});

        // Codes count from 1 and slots from 0, here and in the lookups that read the tables.
        auto set = [this](int code, const Points& p) { palette[code - 1] = p; };
        set(1, runs({openHead, {{0.128, 0.52}, {1.008, 0.17}}, {{0.128, 0.66}, {1.136, 0.27}},
                     {{0.256, 0.8}, {1.136, 0.45}}, {{0.48, 0.8}, {1.136, 0.55}}}));
        set(2, open);
        set(29, open);
        set(13, runs({arcAbove}));
        set(71, runs({arcAbove}));
        set(72, runs({mirrored(arcAbove)}));
        set(25, runs({{{4, -0.6}, {0, 0}, {4, 0.6}}}));
        set(26, runs({{{0, -0.6}, {4, 0}, {0, 0.6}}}));
        set(27, cross);
        set(30, cross);
        set(28, runs({{{0, 0.69}, {0.2184, 0.34}, {0.6552, 0.27}, {0.728, 0.41}, {0.6552, 0.725}, {0.2912, 0.83},
                       {0, 0.69}},
                      {{0.0728, 0.564}, {0.6916, 0.27}},
                      {{0.0728, 0.662}, {0.728, 0.34}},
                      {{0.1456, 0.76}, {0.728, 0.41}},
                      {{0.2912, 0.795}, {0.728, 0.48}}}));
        set(31, natural);
        set(32, sharp);
        set(33, runs({flat}));
        set(34, doubleSharp);
        set(35, doubleFlat);
        set(38, runs({{{0, -0.1}, {1.5, -0.5}, {0, -0.9}}}));
        set(39, runs({marcato}));
        set(40, runs({{{0, -0.5}, {1.2, -0.5}}}));
        set(41, runs({{{0, -1.5}, {0.4, -0.1}, {0.8, -1.5}}}));
        set(42, runs({{{0, -0.1}, {0, -1.3}, {1.2, -1.3}, {1.2, -0.1}}}));
        set(43, runs({{{0.33, -0.1}, {0.57, -0.2}, {0.66, -0.43}, {0.56, -0.66}, {0.33, -0.76}, {0.1, -0.66},
                       {0, -0.43}, {0.1, -0.2}, {0.33, -0.1}}}));
        set(44, runs({{{0.8, -0.1}, {0.8, -1.3}}, {{0.2, -0.7}, {1.4, -0.7}}}));
        set(45, runs({fermataArc, fermataDot}));
        set(49, runs({{{0.1, -0.5}}}));
        set(50, runs({wedge}));
        // Rests of n hooks: hook k (from the top) 0.47 further left and a spacing lower than the one
        // above it.
        for (int hooks = 1; hooks <= 5; ++hooks) {
            Points all;
            for (int k = 0; k < hooks; ++k) {
                // The lift is added between hooks, after the move has been applied to the hook
                // alone, so that the mark keeps its exact value and the hooks are not joined by a
                // line.
                if (k)
                    all.push_back(Lift);
                // With three hooks the offsets are (0.94, 0), (0.47, 1) and (0, 2), and the shape
                // is stored as code 53; one hook is code 55 and five are code 51.
                const Points h = moved(eighthHook, (hooks - 1 - k) * 0.47, k * 1.0);
                all.insert(all.end(), h.begin(), h.end());
            }
            all.push_back(End);
            set(56 - hooks, all);
        }
        set(56, runs({{{0.3, 0}, {0.8, 0.5}, {0.1, 1}, {0.8, 1.9}, {0.25, 1.8}, {0, 2.2}, {0.6, 2.8}}}));
        set(57, runs({{{0, 0.9}, {1.5, 0.9}}, {{0, 0.75}, {1.5, 0.75}}, {{0, 0.6}, {1.5, 0.6}}}));
        set(58, runs({{{0, 0.1}, {1.5, 0.1}}, {{0, 0.25}, {1.5, 0.25}}, {{0, 0.4}, {1.5, 0.4}}}));
        set(59, runs({{{0, 0}, {0.3, 0.4}, {0.9, 1}, {1.125, 1.5}}}));
        set(60, runs({{{0, 0}, {0.3, -0.4}, {0.9, -1}, {1.125, -1.5}}}));

        // In order of accidental codes 1 to 7. Codes 6 and 7 draw the same sharp and flat as codes
        // 2 and 3.
        accidentals = {natural, sharp, runs({flat}), doubleSharp, doubleFlat, sharp, runs({flat})};
        dot = runs({{{0, 0}}});
        tieAbove = runs({arcAbove});
        tieBelow = runs({mirrored(arcAbove)});
        fermataBelow = runs({mirrored(fermataArc), mirrored(fermataDot)});
        wedgeBelow = runs({mirrored(wedge)});
        marcatoBelow = runs({mirrored(marcato)});
    }
};

const ShapeTables& Shapes()
{
    // Built on the first call and unchanged until the program ends, so the pointers handed out by
    // the template lookups stay valid and need no release.
    static const ShapeTables tables;
    return tables;
}

InkTemplate listOf(const Points& p)
{
    // Null stands for "no shape", which spares callers a second test. A list that is not empty
    // ends in the end mark, and the loops over templates rely on that mark because no length is
    // passed along.
    return p.empty() ? nullptr : p.data();
}

bool isPenLift(const TemplatePoint& p)
{
    return p.x == TemplateLiftMark;
}

uint16_t synthesisFlags(bool preview)
{
    // A preview stroke gets the common flags without StrokeSynthetic, which sets it apart from
    // notation that is really written.
    return static_cast<uint16_t>(StrokeSynthesisFlags | (preview ? 0 : StrokeSynthetic));
}

// The appended stroke committed as the bar's EndStroke with the synthetic flags.
CInkStroke* appendSynthesisStroke(CInkBar* bar, uint32_t n, bool preview)
{
    // Makes a stroke with room for n points and leaves filling them to the caller, who should
    // already hold HandScoreLock.
    if (!bar || !appendStroke(n, bar, true))
        return nullptr;
    // The new stroke is picked up as the bar's last one, so nothing else may append to the bar
    // between the two steps.
    CInkStroke* s = bar->lastStroke;
    bar->EndStroke = s;
    s->flags |= synthesisFlags(preview);
    return s;
}

int32_t roundHalfUp(double v)
{
    return static_cast<int32_t>(v + 0.5);
}

} // namespace

// ---- Templates -----------------------------------------------------------------------------------
InkTemplate paletteTemplate(int32_t code)
{
    if (code < 1 || code > 72)
        return nullptr;
    // The result is null for a code in range whose slot is empty, as well as for a code out of
    // range.
    return listOf(Shapes().palette[code - 1]);
}

InkTemplate accidentalTemplate(int32_t code)
{
    if (code < 1 || code > 7)
        return nullptr;
    return listOf(Shapes().accidentals[code - 1]);
}

InkTemplate shapeTemplate(InkShape shape)
{
    const ShapeTables& t = Shapes();
    switch (shape) {
    case InkShape::AugmentationDot: return listOf(t.dot);
    case InkShape::TieAbove: return listOf(t.tieAbove);
    case InkShape::TieBelow: return listOf(t.tieBelow);
    case InkShape::FermataBelow: return listOf(t.fermataBelow);
    case InkShape::WedgeBelow: return listOf(t.wedgeBelow);
    case InkShape::MarcatoBelow: return listOf(t.marcatoBelow);
    }
    return nullptr;
}

void templateBounds(InkTemplate t, TemplateBounds* out)
{
    // Starts from a box turned inside out, so the first pen-down point sets all four sides. A null
    // list, or one of lifts only, leaves left at 65536 and right at -65536; callers that need a
    // size go through templateExtent.
    double left = 65536, right = -65536, top = 65536, bottom = -65536;
    for (const TemplatePoint* p = t; p && p->x != TemplateEndMark; ++p) {
        if (isPenLift(*p))
            continue;
        left = std::min(left, p->x), right = std::max(right, p->x);
        top = std::min(top, p->y), bottom = std::max(bottom, p->y);
    }
    *out = TemplateBounds{left, right, top, bottom};
}

void templateExtent(InkTemplate t, double* width, double* height)
{
    // The clamp to 0 catches the inside-out box of a list without points, whose width would
    // otherwise be -131072.
    TemplateBounds b;
    templateBounds(t, &b);
    *width = std::max(0.0, b.right - b.left);
    *height = std::max(0.0, b.bottom - b.top);
}

bool paletteTemplateExtent(int32_t code, double* width, double* height)
{
    InkTemplate t = paletteTemplate(code);
    // On false the outputs are left as they were, so the caller must test the result before using
    // them.
    if (!t)
        return false;
    templateExtent(t, width, height);
    return true;
}

bool paletteTemplateBounds(int32_t code, TemplateBounds* out)
{
    InkTemplate t = paletteTemplate(code);
    if (!t)
        return false;
    templateBounds(t, out);
    return true;
}

// ---- Places --------------------------------------------------------------------------------------
double writerSpacing()
{
    return currentStaffSpacing();
}

CInkBar* entryBar(const InkWriterContext* c, int32_t entry)
{
    if (!c || entry < 0 || entry >= kWriterMaxStaves)
        return nullptr;
    return c->targets[entry].bar;
}

double entrySpacing(const InkWriterContext* c, int32_t entry)
{
    // An entry outside the table falls back to the writer's own spacing instead of failing. A
    // valid entry uses the spacing of its own staff, which may differ from the one used for
    // horizontal places.
    if (!c || entry < 0 || entry >= kWriterMaxStaves)
        return writerSpacing();
    return staffLineSpacing(c->targets[entry].staff, staffRowOfPart(c->targets[entry].part));
}

int32_t timePositionX(const InkWriterContext* c, int32_t position)
{
    const double s = writerSpacing();
    // A whole note is 1,024 units; a denominator too large for a beat of one unit (or none at all)
    // counts a beat as one unit rather than dividing by nothing.
    int32_t q = c->denominator > 0 ? static_cast<uint16_t>(1024 / c->denominator) : 0;
    // For a quarter-note beat q is 256. With s = 10 and position 128 the x is 15 + firstNoteX +
    // 160, half of the 320 units a beat takes.
    if (q == 0)
        q = 1;
    return roundHalfUp(1.5 * s) + c->firstNoteX + roundHalfUp(position / double(q) * 32 * s);
}

int32_t voicePositionX(const InkWriterContext* c, int32_t entry, int32_t voice)
{
    // An entry or voice outside the cursor table is treated as standing at time 0, which keeps the
    // index in range.
    if (entry < 0 || entry >= kWriterMaxStaves || voice < 0 || voice >= kWriterVoices)
        return timePositionX(c, 0);
    return timePositionX(c, c->cursors[entry][voice]);
}

int32_t barEndX(const InkWriterContext* c)
{
    // Built from the same separately rounded parts as timePositionX, so a position of exactly one
    // full bar lands on this x. In 3/4 with s = 10 both give 15 + firstNoteX + 960.
    const double s = writerSpacing();
    return roundHalfUp(1.5 * s) + c->firstNoteX + roundHalfUp(c->numerator * 32 * s);
}

// ---- Strokes -------------------------------------------------------------------------------------
int32_t appendTemplateStroke(InkWriterContext* c, InkTemplate t, int32_t entry, int32_t x, int32_t y, bool preview,
                             double xScale, double yScale)
{
    CInkBar* bar = entryBar(c, entry);
    if (!bar || !t)
        return -1;
    const double s = entrySpacing(c, entry);
    uint32_t n = 0;
    // Lifts are counted too, because each takes a point of its own in the stroke.
    while (t[n].x != TemplateEndMark)
        ++n;
    // Held until the line fit is done: the stroke joins the bar as soon as it is appended, before
    // its points have values.
    MutexGuard guard(HandScoreLock);
    CInkStroke* stroke = appendSynthesisStroke(bar, n, preview);
    if (!stroke)
        return -1;
    // Starting from 0 keeps a successful result from being negative, so -1 can only mean failure.
    int32_t largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (isPenLift(t[i])) {
            // The template's lift mark becomes the ink's own marker and is neither scaled nor
            // moved, since either would make it look like a place on the page.
            stroke->points[i] = InkPoint{PenLiftMarker, 0};
            continue;
        }
        // With s = 10, x = 100 and a scale of 1, a template x of 0.4 gives 104. The scales stretch
        // the shape about its own origin, which stays at x, y.
        stroke->points[i] = InkPoint{x + roundHalfUp(s * t[i].x * xScale), y + roundHalfUp(s * t[i].y * yScale)};
        largest = std::max(largest, stroke->points[i].x);
    }
    // A stroke of several runs is no straight line; the line fit would read its pen lifts as points.
    bool lifted = false;
    for (uint32_t i = 0; i < n; ++i)
        lifted |= isPenLift(t[i]);
    if (!lifted)
        classifyStraightStroke(stroke);
    return largest;
}

int32_t appendTemplateStrokeToBar(CInkBar* bar, InkTemplate t, int32_t x, int32_t y, bool preview)
{
    // A throw-away context with only entry 0 filled lets a lone bar use the same code as the
    // writers. The part is stored in a byte, so a current track of -1 becomes 0 and one above 255
    // becomes 255.
    InkWriterContext c;
    c.targets[0].bar = bar;
    c.targets[0].part = static_cast<uint8_t>(std::max(0, std::min(255, TrackModel.currentTrack)));
    return appendTemplateStroke(&c, t, 0, x, y, preview, 1, 1);
}

int32_t appendLineStroke(CInkBar* bar, InkPoint p0, InkPoint p1, int32_t dx, bool preview)
{
    MutexGuard guard(HandScoreLock);
    CInkStroke* stroke = appendSynthesisStroke(bar, 2, preview);
    if (!stroke)
        return -1;
    // Only x is shifted by dx. Both points must be set before the straightness test, which reads
    // them.
    stroke->points[0] = InkPoint{dx + p0.x, p0.y};
    stroke->points[1] = InkPoint{dx + p1.x, p1.y};
    classifyStraightStroke(stroke);
    return std::max(dx + p0.x, dx + p1.x);
}

int32_t appendStaffLineStroke(InkWriterContext* c, InkPoint p0, InkPoint p1, int32_t entry, int32_t dx, bool preview)
{
    CInkBar* bar = entryBar(c, entry);
    return bar ? appendLineStroke(bar, p0, p1, dx, preview) : -1;
}

// ---- Items ---------------------------------------------------------------------------------------
CInterpItem* addStrokeItem(CInkBar* bar, uint8_t staff, uint8_t kind, int32_t parentId, int32_t id)
{
    if (!bar || !bar->lastStroke)
        return nullptr;
    // The item belongs to whatever stroke is last in the bar, so this has to be called right after
    // the stroke is appended. If no item can be made, the stroke stays in the bar without one.
    CInkStroke* stroke = bar->lastStroke;
    CInterpItem* item = newInterpItem();
    if (!item)
        return nullptr;
    item->kind = kind;
    getStrokeBounds(stroke, InkPoint{}, &item->rect, true, false);
    // The item claims every point of the stroke, and the stroke's total is set to the same number,
    // so the ink counts as fully explained. A second item on the stroke claims the full count
    // again.
    item->coverage = stroke->pointCount;
    stroke->inkTotal = stroke->pointCount;
    item->staff = staff;
    item->id = id;
    item->parentId = parentId;
    appendStrokeItem(stroke, item);
    return item;
}

CInterpItem* addInkItem(InkWriterContext* c, int32_t entry, int32_t voice, uint8_t kind, int32_t position, int32_t x,
                        int32_t xOffset, int32_t parentId, int32_t id)
{
    CInkBar* bar = entryBar(c, entry);
    if (!bar)
        return nullptr;
    // The counter is used only once the bar is known to exist, so a failed lookup costs no number.
    // An id given by the caller leaves the counter alone.
    if (id < 0)
        id = c->nextItemId++;
    CInterpItem* item = addStrokeItem(bar, c->targets[entry].staff, kind, parentId, id);
    if (item)
        setInkItemPositions(item, voice, position, x, xOffset);
    return item;
}

void setInkItemPositions(CInterpItem* item, int32_t voice, int32_t position, int32_t x, int32_t xOffset)
{
    // The offset is kept as sign and size, and its size is capped at 15 bits so it cannot run into
    // the sign bit. Voice 2 with offset -5 is stored as 0x80050002.
    const uint32_t magnitude = std::min<uint32_t>(static_cast<uint32_t>(std::abs(xOffset)), 0x7FFF);
    item->label = static_cast<int32_t>((static_cast<uint32_t>(voice) & 0xFFFF) | (magnitude << 16) |
                                       (xOffset < 0 ? 0x80000000u : 0));
    // Both halves are cut to 16 bits: position 256 with x 300 is stored as 0x012C0100, and a
    // position of 65536 or more would wrap.
    item->extra = static_cast<int32_t>((static_cast<uint32_t>(position) & 0xFFFF) |
                                       (static_cast<uint32_t>(x) << 16));
}

InkItemPositions readInkItemPositions(const CInterpItem* item)
{
    InkItemPositions p;
    const uint32_t label = static_cast<uint32_t>(item->label);
    const uint32_t word = static_cast<uint32_t>(item->extra);
    p.position = static_cast<int32_t>(word & 0xFFFF);
    // The cast through a signed 16-bit value brings back an x left of the origin. The position is
    // read unsigned.
    p.x = static_cast<int16_t>(word >> 16);
    // Only two bits are read back although 16 were stored, which keeps the voice in the range 0 to
    // 3.
    p.voice = static_cast<int32_t>(label & 3);
    const int32_t magnitude = static_cast<int32_t>((label >> 16) & 0x7FFF);
    p.xOffset = (label & 0x80000000u) ? -magnitude : magnitude;
    return p;
}

// ---- Palette marks and icons ---------------------------------------------------------------------
int32_t writerPosition(const InkWriterContext* c)
{
    return allStaffCursorMax(c);
}

int32_t writerLastEventStart(const InkWriterContext* c)
{
    return c->lastEventStart;
}

bool writePaletteSymbolInk(InkWriterContext* c, int32_t code, int32_t staffChoice, bool atLastEvent,
                           const InkPoint* point)
{
    if (!c)
        return false;
    // A staff count of 0 still yields entry 0 rather than -1, and the bar test below decides
    // whether that entry can be written.
    const int32_t entry = staffChoice < 1 ? 0 : std::max(0, c->staffCount - 1);
    CInkBar* bar = entryBar(c, entry);
    if (!bar)
        return false;
    // The ink is looked up by the symbol code, while the item made at the end keeps the palette
    // code as its kind.
    const int32_t symbol = paletteCodeToSymbolCode(code);
    const int32_t t = atLastEvent ? writerLastEventStart(c) : writerPosition(c);
    int32_t x, y;
    if (point) {
        x = point->x, y = point->y;
        InkRect box;
        // Half the preset's size is taken off to centre it. When the preset has no bounds, the
        // point is used as it stands.
        if (getPresetBarBounds(symbol, &box) > 0) {
            x -= (box.right - box.left) / 2;
            y -= (box.bottom - box.top) / 2;
        }
    } else {
        const int32_t row = staffRowOfPart(c->targets[entry].part);
        x = timePositionX(c, t);
        // A negative choice puts the mark at the top of the first entry. Choice 0 uses the same
        // entry but places the mark 0.3 of a row unit above the bottom of the staff row, and 1 or
        // more does that on the last entry.
        y = staffChoice < 0 ? 0 : staffRowHeight(row) - roundHalfUp(0.3 * staffRowUnit(row));
    }
    MutexGuard guard(HandScoreLock);
    if (copyTemplateStroke(bar, symbol, c->targets[entry].part, c->targets[entry].staff, x, y, false, false) < 0)
        return false;
    CInkStroke* stroke = bar->lastStroke;
    // The preset copy does not pass through appendSynthesisStroke, so its commit and flags are
    // repeated here.
    bar->EndStroke = stroke;
    stroke->flags |= synthesisFlags(false);
    applyPaletteCode(bar, stroke, symbol, false);
    // The item goes on the stroke just written, in the entry's own bar.
    return addInkItem(c, entry, 0, static_cast<uint8_t>(code), t, 0, 0, 0, -1) != nullptr;
}

void drawTemplate(InkTemplate t, const IconRect& rect, bool highlighted, double alpha, MacGdiplus::Graphics* port,
                  double scale)
{
    if (!t)
        return;
    TemplateBounds b;
    templateBounds(t, &b);
    // Highlighted icons take the selection blue of the drawing layer.
    Wimp_SetDrawColour(highlighted ? ColourBlue3 : makeRgbColour(0, 0, 0));
    // An icon that is not highlighted is drawn at half the given alpha.
    SetDrawingAlpha(static_cast<int>(highlighted ? alpha : alpha / 2));
    const double s = writerSpacing();
    // The pen width is brought from ink units to the icon's scale: a pen of 2 at spacing 10 and
    // scale 8 gives 1.6, rounded to 2. Without a spacing it falls back to 1.
    const int32_t w = s > 0 ? roundHalfUp(getPenWidth() * scale / s) : 1;
    const int32_t lineWidth = std::max(w, 1);
    const int32_t radius = w < 4 ? 2 : (w + 1) / 2;
    // Centred in the rectangle; the port's y grows upwards.
    const double cx = (rect.left + rect.right) / 2.0 - (b.left + b.right) / 2.0 * scale;
    // The middle of the shape is added here because py subtracts y. For a rectangle from 0 to 40,
    // a shape from y 0 to 2 and scale 10, cy is 30, so the shape runs from 30 to 10 around the
    // middle at 20.
    const double cy = (rect.top + rect.bottom) / 2.0 + (b.top + b.bottom) / 2.0 * scale;
    auto px = [&](const TemplatePoint& p) { return static_cast<int>(std::lround(cx + p.x * scale)); };
    auto py = [&](const TemplatePoint& p) { return static_cast<int>(std::lround(cy - p.y * scale)); };
    const TemplatePoint* run = t;
    while (run->x != TemplateEndMark) {
        const TemplatePoint* end = run;
        while (end->x != TemplateEndMark && !isPenLift(*end))
            ++end;
        // A lone point has no line to draw and needs a disc to be seen. An empty run, as between
        // two lifts, draws nothing.
        if (end - run == 1) {
            Draw_Disc(px(*run), py(*run), radius, 0, port);
        } else if (end > run) {
            Draw_MoveTo(px(*run), py(*run));
            for (const TemplatePoint* p = run + 1; p < end; ++p)
                Draw_LineTo(px(*p), py(*p), lineWidth, 1, 0, port);
        }
        // Steps over a lift but stays on the end mark, so that the outer loop sees it and stops.
        run = end->x == TemplateEndMark ? end : end + 1;
    }
}

bool drawPaletteSymbol(int32_t code, const IconRect& rect, bool highlighted, double alpha,
                       MacGdiplus::Graphics* port, double scale)
{
    // These palette codes draw with the preset file's ink.
    if ((code >= 61 && code <= 70) || code == 14 || code == 15 || code == 16)
        return true;
    // The codes handled above report success without drawing here. From this point false means the
    // code has no shape in the tables.
    InkTemplate t = paletteTemplate(code);
    if (!t)
        return false;
    drawTemplate(t, rect, highlighted, alpha, port, scale);
    return true;
}
