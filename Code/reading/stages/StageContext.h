// The working state the recognition stages keep for one reading run: the grid window of the last
// feature grid, the tracer's settings and boxes and its direction table. Each run owns one, so that
// nothing of it is shared between threads.
#pragma once

#include "reading/stages/FeatureGrids.h"
#include "text/OutlineTracer.h"

constexpr int32_t kComponentBoxLimit = 16;

struct StageContext {
    GridContext grid;
    TraceContext trace;
    TraceDirectionTable directions{};
    TraceBox componentTraceBoxes[kComponentBoxLimit];
    int32_t dpi = 0;   // of the page being read

    StageContext() { InitTraceDirectionTable(directions); }
};
