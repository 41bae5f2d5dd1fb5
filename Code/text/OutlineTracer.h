// The outline tracer: finds the separate ink blobs of a rectangle of the 1-bit page image by
// following each blob's boundary with the move table, and lists the boxes of those that close
// within the size limits. The articulation marks, the guitar frames and text recognition use it.
#pragma once

#include "text/BitImage.h"

#include <cstdint>

constexpr int32_t kMoveTableBytes = 8 * 256;

// The 16 directions of the step codes (bit 0 x + 1, bit 1 y + 1, bit 2 x - 1, bit 3 y - 1):
// 0 west, then clockwise on the screen to 7 south-west.
struct TraceDirectionTable {
    int8_t direction[16];
};
void InitTraceDirectionTable(TraceDirectionTable& table);

// The move table ("otable", loaded at start-up): start-up hands it over.
void SetTraceMoveTable(const uint8_t* table);
const uint8_t* TraceMoveTable();

// One box: left x in the low and right x in the high 16 bits of the first word, top and bottom y
// the same way in the second.
struct TraceBox {
    uint32_t xs, ys;
    int32_t left() const { return int32_t(xs & 0xFFFF); }
    int32_t right() const { return int32_t(xs >> 16); }
    int32_t top() const { return int32_t(ys & 0xFFFF); }
    int32_t bottom() const { return int32_t(ys >> 16); }
};

// The settings and results of one tracing, kept by the caller for its run.
struct TraceContext {
    int32_t boxCount = 0;        // appended from; the text caller keeps it across calls
    int32_t cancelled = 0;
    const int32_t* exclusions = nullptr;   // 16 values each: 0 left, 4 top, 8 right, 12 bottom
    int32_t exclusionCount = 0;
    int32_t maxSteps = 0;
    int32_t minWidth = 0, minHeight = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t maxBoxes = 0;
    TraceBox* boxes = nullptr;
    int32_t maxWidth = 0, maxHeight = 0;
    int32_t dpi = 0;                          // of the page being read
    const uint8_t* moveTable = TraceMoveTable();
};

// Returns 0; the results are boxCount, boxes and cancelled. The scan rectangle is kept inside the
// image; a context without a move table or box list traces nothing.
int32_t TracePixelOutline(TraceContext& ctx, const TraceDirectionTable& directions, const BitImage& image);
