// The recognition and layout record of one score page: its symbol boxes, staves, line shapes, staff
// names and the stream tables it reads; OutputPageData is the current output page, ReadingPageData
// the page being read.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

// Names no page's data file.
constexpr uint16_t NoPageId = 0xFFFF;

constexpr int PageRectangleCapacity = 4112;
constexpr int PageRectangleLimit = 4096;
constexpr int PageStaffEntries = 67;
constexpr int PageStaffLimit = 64;
constexpr int StaffNameLength = 128;
constexpr int StaffShapeLines = 6;
constexpr int StaffShapeSamples = 1024;

struct StaffEntry {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t system = 0;
    int16_t positionInSystem = 0;
    int16_t lineCount = 5;
    int16_t oneLineSpacing = 0;
    int16_t controlX = 0, controlY = 0, controlThird = 0;
    int16_t kind = 0; // 0 five-line, 1 TAB, 2 percussion
    double lineSpacing = 0;
    int16_t extraA = -1, extraB = -1;
};

struct PageData {
    int32_t rectangles[PageRectangleCapacity][4] = {}; // left, right, top, bottom
    float rectangleValues[PageRectangleCapacity] = {};
    int16_t rectangleCount = 0;
    int32_t staffCount = 0;
    int32_t resolution = 0;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t pageOffsetX = 0, pageOffsetY = 0;
    StaffEntry staves[PageStaffEntries];
    int32_t staffTableCount = 0;
    // The id of the page whose data file the staff table was loaded from (NoPageId: not known).
    // The table outlives the score page it came with, and must not be stored as another page's.
    uint16_t stavesPageId = NoPageId;
    // The stream tables that belong to this page: data pointers and lengths per slot.
    uint8_t** streamData = nullptr;
    int32_t* streamLengths = nullptr;
    int32_t imageWidth = 0, imageHeight = 0;
    uint8_t shapesValid[PageStaffEntries] = {};
    uint8_t shapesEdited[PageStaffEntries] = {};
    int16_t lineShapes[PageStaffEntries][StaffShapeLines][StaffShapeSamples] = {};
    TCHAR staffNames[PageStaffEntries][StaffNameLength] = {};
    void* imageBlocks[2] = {};
    char scanName[32] = {};
};

extern PageData OutputPageData;
extern PageData ReadingPageData;

// Points the two page records at their stream tables (StaveStreamTable and ReadingStreamTable).
void AttachPageStreamTables();
