// What an event of the track model carries beside its heads or rest, laid out: slurs, marks of
// class 6, texts and lyrics, chord symbols, digit columns and hairpin lines. Measuring reserves
// their vertical room in the staff's clearance lists; emitting appends their records and marks.
#pragma once

#include "tracks/LayoutRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the layout's caller moved the ends of a slur: the item (its stream and position in it)
// and the ends' y offsets in millimetres from the staff middle.
struct CurveOffsetEntry {
    const uint8_t* items = nullptr;
    int32_t position = 0;
    float startOffset = 0;
    float endOffset = 0;
};
using CurveOffsetTable = std::vector<CurveOffsetEntry>;
bool FindCurveOffsets(const CurveOffsetTable* table, const uint8_t* itemAddress, int32_t itemPosition, float out[2]);

struct AttachmentCall {
    LayoutRecords* records = nullptr;
    const CTrackEvent* event = nullptr;
    TAttachedMark* markList = nullptr;   // null: measuring
    int16_t* markCount = nullptr;
    int32_t recordIndex = -1;            // the head's record, where a slur begins
    LayoutState* layout = nullptr;
    uint32_t track = 0, staff = 0, voice = 0;
    double rightLimit = 0;               // from the start of the current bar
    double lineEndLimit = 0;
    double leftBound = 0;
    // Measuring: the head's own upper and lower clearance; emitting: its y range.
    int32_t headTop = 0, headBottom = 0;
    int32_t headLeft = 0, headRight = 0;
    bool emit = false;
    const CurveOffsetTable* curveOffsets = nullptr;
    int32_t startOffset = 0;             // 1 for further heads: their head byte
    int32_t mode = 0;                    // 0 clears the staff's suppression, 2 stops at it
};

// How far (mm) the event's lyrics and chord symbols reach right of the head, at least 0.
double PlaceEventAttachments(const AttachmentCall& call);

// The text of a text item: at most 255 characters.
std::u16string AttachmentText(const uint8_t* text, int32_t bytes, int32_t streamVersion);
