// What every writer of synthetic ink shares: the built-in shape templates (point lists in staff
// spacings, y downwards), a template or a straight line turned into a stroke of a bar, the
// interpretation items such a stroke carries as if recognition had made them, horizontal places
// from time positions, palette marks written as ink and templates drawn as palette icons.
// Synthetic strokes carry StrokeSynthesisFlags and are never sent to recognition.
#pragma once

#include "handwriting/HandwritingWriterContext.h"
#include "handwriting/input/InkRecords.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "platform/MacGdiplus.h"

#include <cstdint>

// A list of TemplatePoint ended by TemplateEndMark; TemplateLiftMark starts a new run of the same
// stroke.
using InkTemplate = const TemplatePoint*;
// The writer's record: one record under both names.
using InkWriterContext = NotationWriterContext;

// Recognised, tap-selectable and set by hand: what a synthetic stroke always carries; outside
// previews it is marked typeset ink too.
constexpr uint16_t StrokeSynthesisFlags = StrokeRecognised | StrokeTapSelectable | StrokeSetByHand;

// ---- Templates -----------------------------------------------------------------------------------
InkTemplate paletteTemplate(int32_t code);      // palette codes 1 to 72; null without a shape
InkTemplate accidentalTemplate(int32_t code);   // accidental codes 1 to 7
enum class InkShape : uint8_t { AugmentationDot, TieAbove, TieBelow, FermataBelow, WedgeBelow, MarcatoBelow };
InkTemplate shapeTemplate(InkShape shape);

struct TemplateBounds {
    double left = 0, right = 0, top = 0, bottom = 0;
};
// Over the pen-down points; the extent is never negative (an empty list gives 0 x 0).
void templateExtent(InkTemplate t, double* width, double* height);
void templateBounds(InkTemplate t, TemplateBounds* out);
bool paletteTemplateExtent(int32_t code, double* width, double* height);
bool paletteTemplateBounds(int32_t code, TemplateBounds* out);

// ---- Places --------------------------------------------------------------------------------------
// The staff spacing the writer measures horizontal places in (staff 0 of the current part).
double writerSpacing();
// x of a time position (1,024 units to the whole note): 32 spacings a beat after the bar's note
// origin and a margin of 1.5 spacings.
int32_t timePositionX(const InkWriterContext* c, int32_t position);
int32_t voicePositionX(const InkWriterContext* c, int32_t entry, int32_t voice);
int32_t barEndX(const InkWriterContext* c);
// The staff spacing of a staff entry's own staff.
double entrySpacing(const InkWriterContext* c, int32_t entry);
// The bar a staff entry writes into; null when the entry or its bar is missing.
CInkBar* entryBar(const InkWriterContext* c, int32_t entry);

// ---- Strokes: each becomes the bar's EndStroke, with the synthetic flags --------------------------
// -1 when the context, the entry's bar or the stroke is missing; else the largest x written (>= 0).
int32_t appendTemplateStroke(InkWriterContext* c, InkTemplate t, int32_t entry, int32_t x, int32_t y, bool preview,
                             double xScale, double yScale);
int32_t appendTemplateStrokeToBar(CInkBar* bar, InkTemplate t, int32_t x, int32_t y, bool preview);
// A two-point stroke from p0 to p1 moved right by dx; -1 without a bar, else the larger x.
int32_t appendLineStroke(CInkBar* bar, InkPoint p0, InkPoint p1, int32_t dx, bool preview);
int32_t appendStaffLineStroke(InkWriterContext* c, InkPoint p0, InkPoint p1, int32_t entry, int32_t dx, bool preview);

// ---- Items on the last stroke --------------------------------------------------------------------
// A negative id takes the context's next item id. Null when there is no stroke to carry it.
CInterpItem* addInkItem(InkWriterContext* c, int32_t entry, int32_t voice, uint8_t kind, int32_t position, int32_t x,
                        int32_t xOffset, int32_t parentId, int32_t id);
CInterpItem* addStrokeItem(CInkBar* bar, uint8_t staff, uint8_t kind, int32_t parentId, int32_t id);

// The label word holds the voice (low 16 bits) and the x offset (magnitude in bits 16-30, bit 31
// its sign); the position word (extra) the time position (low 16 bits) and x (high 16 bits).
struct InkItemPositions {
    int32_t position = 0, x = 0, voice = 0, xOffset = 0;
};
void setInkItemPositions(CInterpItem* item, int32_t voice, int32_t position, int32_t x, int32_t xOffset);
InkItemPositions readInkItemPositions(const CInterpItem* item);

// ---- Palette marks and icons ---------------------------------------------------------------------
// The writer's time reached (the latest of its staves and voices) and the start of its last event.
int32_t writerPosition(const InkWriterContext* c);
int32_t writerLastEventStart(const InkWriterContext* c);
// A palette mark from the preset ink: on the first staff entry when staffChoice < 1, else the last;
// at the point when given (centred on it), else at the writer's time.
bool writePaletteSymbolInk(InkWriterContext* c, int32_t code, int32_t staffChoice, bool atLastEvent,
                           const InkPoint* point);
// Icons: drawn centred in the rectangle (y upwards); one-point runs as discs.
struct IconRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
void drawTemplate(InkTemplate t, const IconRect& rect, bool highlighted, double alpha, MacGdiplus::Graphics* port,
                  double scale);
bool drawPaletteSymbol(int32_t code, const IconRect& rect, bool highlighted, double alpha,
                       MacGdiplus::Graphics* port, double scale);
