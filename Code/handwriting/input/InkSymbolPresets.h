// The preset templates: the ink of the standard symbols the program writes by itself, loaded once
// from Predefined.vlp as a bar list (template n is bar n), smoothed, with the built-in shapes put in
// place of the file's ink where the program has its own; copied into a bar as one new stroke.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "platform/TChar.h"

#include <cstdint>
#include <cstdio>

// How a missing or refused preset file is made known (the plain behaviour: an error box naming the
// path). Without the presets no header or barline can be written, so it is never silent.
struct InkPresetServices {
    void (*reportPresetProblem)(const TCHAR* path) = nullptr;
    // The window's stroke painter, in black: the stroke's points scaled and then moved by the
    // offsets (in stroke units), the line width factor, alpha 0 to 1, highlighted or not, into the
    // drawing context. Empty: templates are drawn nowhere.
    void (*paintTemplateStroke)(const CInkStroke* stroke, double xScale, double yScale, int32_t offsetX,
                                int32_t offsetY, double lineWidth, double alpha, bool highlighted,
                                void* context) = nullptr;
};
InkPresetServices& PresetServices();

// Loads the templates (the layer's start); false, with the list empty, when the file is missing,
// its marks are not 1 and 2 or its bar list is damaged.
bool loadPredefinedSymbols();
void freePredefinedSymbols();

// The bar list of an open preset file and its version; null when refused (nothing is kept).
CInkBar* readPresetFile(std::FILE* file, uint8_t* versionOut);
// Each pen-down run of at least four points averaged over three neighbours, from an unsmoothed
// copy; a run's first point and its last two, and the pen lifts, stay.
void smoothTemplateStroke(CInkStroke* stroke);
// The built-in templates in place of the list's ink, at the staff spacing and staff top given.
void fillBuiltInTemplates(CInkBar* list, double spacing, int32_t staffTop);

CInkBar* presetTemplateList();
uint8_t presetFileVersion();
// The y of the staff top template ink is measured from: 150 up to version 54, 225 from 55.
int32_t presetTemplateStaffTop();
CInkBar* presetTemplate(int32_t n);   // null beyond the list

// Grows the rectangle to take in r.
inline void uniteInkRect(InkRect* into, const InkRect& r)
{
    into->top = r.top < into->top ? r.top : into->top;
    into->left = r.left < into->left ? r.left : into->left;
    into->bottom = r.bottom > into->bottom ? r.bottom : into->bottom;
    into->right = r.right > into->right ? r.right : into->right;
}

// The union of the bar's plain strokes' bounds, and the points one stroke needs to hold them with a
// pen lift between each two; 0 (the rectangle untouched) when the bar has none.
int32_t getTemplateBounds(const CInkBar* bar, InkRect* out);
int32_t getPresetBarBounds(int32_t n, InkRect* out);
// Template n as one new plain stroke at the end of the bar, its left edge at x; relative to a staff
// its own staff top lies on the staff's top plus yOffset, else its top at yOffset; centred, both
// move back by half its size. The template offset (template staff top minus template top, relative
// to a staff; else 0), -1 when there is no template n or no room.
int32_t copyTemplateStroke(CInkBar* bar, int32_t n, int32_t part, int32_t staff, int32_t x, int32_t yOffset,
                           bool relativeToStaff, bool centred);

// The brace of a two-staff part (template 0) ending just left of rightEdge; the left x it took.
int32_t drawPresetBarZero(int32_t x, int32_t y, int32_t rightEdge, double xScale, double yScale);
// Template n centred in the rectangle at the staff size given (a palette icon), scaled down to fit
// its height.
void drawPresetTemplate(int32_t n, InkPoint topLeft, InkPoint bottomRight, bool highlighted, double alpha,
                        void* context, double size);

// Sets the list and version outright (tests and the preset tool's checks); the old list is freed.
void setPresetTemplateList(CInkBar* list, uint8_t version);
