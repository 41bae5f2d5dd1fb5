// Tests of the image round a note without templates: the sizes a box must have to be a mark of an
// articulation class, the staccato-dot and tenuto-line detectors of a window, and the component
// finder, which boxes the ink components of a window with the outline tracer.
#pragma once

#include "text/BitImage.h"
#include "reading/stages/StageContext.h"

#include <cstdint>

// right and bottom one past the last ink column and row.
struct ComponentBox {
    int32_t left, right, top, bottom;
};

// T: the stave's line thickness (at least 1); S: the integer part of its staff-space height.
bool MarkShapeFits(int32_t width, int32_t height, int32_t code, int32_t T, int32_t S);
// Window bounds inclusive. 1 when the window holds one small isolated blob.
int32_t DetectDot(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t T);
// 2 when the window holds one thin horizontal line at least S long.
int32_t DetectTenutoLine(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t S, int32_t T);
// The boxes (room for 16) of the components wholly inside the window, clipped to the page; answers
// their number. Overwrites the run's tracer settings.
int32_t FindComponentBoxes(StageContext& run, const BitImage& image, ComponentBox* boxes, int32_t left,
                           int32_t top, int32_t right, int32_t bottom);
