// The ink shapes of the standard symbols built into the program: point lists in staff spacings, x to
// the right and y downwards from the template's staff top, that replace the preset file's ink for
// the clefs, barlines, time-signature figures, accidentals and header dividers.
#pragma once

#include <cstdint>

struct TemplatePoint {
    double x, y;
};
// A point with this x ends a list; one with the other stands for a pen lift.
constexpr double TemplateEndMark = -999999.0;
constexpr double TemplateLiftMark = -999998.0;

constexpr int32_t kPresetTemplateCount = 51;      // templates 0 to 50
constexpr int32_t kFirstAppendedTemplate = 49;    // the two header dividers the loader appends
// Bit n - 1 set: template n is built in.
constexpr uint64_t BuiltInTemplateMask = 0x3003FFF9FCFFFull;

bool isBuiltInTemplate(int32_t n);
// The built-in list of template n (1 to 50), ended by the end mark; null when n has none.
const TemplatePoint* builtInTemplatePoints(int32_t n);
// Its points before the end mark, pen lifts included; 0 when n has none.
int32_t builtInTemplateLength(int32_t n);
