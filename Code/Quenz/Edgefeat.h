// Edge features: the directions of a small 1-bit image's edges in zones of a 32 x 32 sampling,
// as 90, 40 and 12 feature bytes, and their distance to a learned reference (mean and spread code
// per feature). The learned reference files hold these numbers, so every step is fixed exactly.
#pragma once
#include <cstdint>

namespace quenz {

constexpr int32_t kEdgeFeatureLimit = 500;  // an image side of this size or more stops the engine

// Built once per process; answer a null key.
const char* BuildEdgeFeatureTables();
void ReleaseEdgeFeatureTables();

extern uint8_t PowerTable[4096];
extern uint8_t DirectionTable[256][256][2];
extern uint8_t EdgeDistanceTable[256][256];

// image: one byte per pixel, 1 black, 0 white, row-major. out40 and out12 may be null (out12 is
// filled only with out40).
void ComputeEdgeFeatures(uint8_t out90[90], uint8_t* out40, uint8_t* out12, const uint8_t* image, int32_t width,
                         int32_t height);
// The same sampling without the 3-cell margin, 90 features only (the note-head finder's).
void ComputeEdgeFeaturesWide(uint8_t out90[90], const uint8_t* image, int32_t width, int32_t height);

// reference: per pair of features one word of four bytes (mean, spread, mean, spread).
int32_t EdgeFeatureDistance(const uint8_t* features, const uint8_t* reference, int32_t n);
// The same distance while it stays below bound; once it is sure to reach bound the rest is left out
// and a value of at least bound is answered. A best-of search passes its best so far. floors (from
// EdgeDistanceFloors, or null) lets it count the features not yet measured at their least.
int32_t EdgeFeatureDistanceBelow(const uint8_t* features, const uint8_t* reference, int32_t n, int32_t bound,
                                 const int32_t* floors = nullptr);
// The first of count references (each with its floors) nearest the features, if nearer than bound:
// its index, with its distance in *distance; else -1, with INT32_MAX there. The same answer as
// EdgeFeatureDistanceBelow asked of each in turn, passing the nearer of bound and the best so far.
int32_t EdgeFeatureNearestBelow(const uint8_t* features, const uint8_t* const* references, const int32_t* const* floors,
                                int32_t count, int32_t n, int32_t bound, int32_t* distance);
// floors[b]: the least the features from 16 * b to n can add to a distance from this reference,
// for b = 0 ... (n + 15) / 16 (the last 0).
void EdgeDistanceFloors(const uint8_t* reference, int32_t n, int32_t* floors);
// Whether EdgeFeatureDistanceBelow gathers eight table entries at a time, and the features their
// samples and their gradients' weights eight cells at a time (where the processor can; on by default there): the
// same distances and features either way, so the tests can measure both roads.
// Answers what it was.
bool UseGatheredEdgeDistance(bool on);
int32_t EdgeReferenceBaseline(const uint8_t* reference, int32_t words);

// The spread code a reference stores for a feature of variance sigma2 (what the tables decode).
int32_t EdgeSpreadCode(double sigma2);

}  // namespace quenz
