// The templates that live only in the preset file, in staff spacings from the staff top (x to the
// right, y downwards), each pen-down run ended by the lift mark and the shape by the end mark.
#pragma once

#include "handwriting/input/InkSymbolTemplates.h"

// Template n's shape when the file alone holds it (0, 13, 14, 22, 23, 39 to 48); null otherwise.
const TemplatePoint* fileOnlyShape(int n);
