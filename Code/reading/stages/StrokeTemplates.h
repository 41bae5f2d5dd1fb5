// The comparison of run descriptors (rows and columns of a grid as runs of ink and paper, the
// "stroke templates") with one another: the mismatch figure and class of two descriptors. Pure
// functions over the bytes, shared by the reading stages and the reference-data generator.
#pragma once

#include <cstdint>
#include <vector>

// One stroke of a run descriptor record.
struct Stroke {
    uint8_t kind;       // 1 ink, 0 paper
    uint8_t position;
    uint8_t extent;
    uint8_t spare;
};
constexpr int32_t kMaxStrokesPerRecord = 63;   // a record's length byte allows no more
constexpr int32_t kNoMatchFigure = 65536;

// Pointers to n consecutive length-prefixed records from first (a zero length ends the list early);
// answers how many were listed.
int32_t ListRecordPointers(const uint8_t* first, const uint8_t** table, int32_t n, const uint8_t* end = nullptr);
// Unpacks a record's strokes; answers their count.
int32_t DecodeStrokeRecord(const uint8_t* record, Stroke* strokes);
// The shift sum of a template record against a candidate record, with the penalty and the
// template's stroke count handed back.
int32_t CompareStrokeRecords(const uint8_t* templ, const uint8_t* candidate, int32_t* penalty, int32_t* strokes);
// Least-squares line through (x[i], y[i]) with its slope held within +-0.095; false (slope and
// intercept 0) when the x values do not spread.
bool FitShiftLine(const double* x, const double* y, int32_t n, double* slope, double* intercept);
// The mismatch of a candidate descriptor against a template descriptor and its class (0 none,
// 1 fair: below high, 2 good: below low); 65,536 and class 0 when the list sizes differ.
int32_t CompareStrokeTemplates(const uint8_t* templ, const uint8_t* candidate, int32_t low, int32_t high,
                               int32_t* matchClass, uint8_t* work);
// A candidate descriptor's records listed and their strokes unpacked once, for its comparison with
// every template of a block.
struct DecodedStrokeDescriptor {
    bool listed = false;          // its records fit inside it
    uint8_t lists[2] = {};        // its bytes 4 and 5: the record counts of its two lists
    std::vector<int32_t> first;   // per record its first stroke, and one more for the end
    std::vector<Stroke> strokes;
};
void DecodeStrokeDescriptor(const uint8_t* candidate, DecodedStrokeDescriptor& decoded);
// CompareStrokeTemplates with the candidate decoded beforehand (the same figure and class). A figure
// that would come to giveUpAt or more is not worked out: 65,536 and class 0 instead (a block's best
// template is only replaced by a lower figure).
int32_t CompareStrokeTemplates(const uint8_t* templ, const DecodedStrokeDescriptor& candidate, int32_t low,
                               int32_t high, int32_t* matchClass, int32_t giveUpAt = kNoMatchFigure + 1);
// The confidence a class and figure give against the thresholds.
int32_t MusicBlockConfidence(int32_t matchClass, int32_t figure, int32_t low, int32_t high);

