// Edge features: the directions of a small 1-bit image's edges in zones of a 32 x 32 sampling,
// as 90, 40 and 12 feature bytes, and their distance to a learned reference (mean and spread code
// per feature). The learned reference files hold these numbers, so every step is fixed exactly.
#pragma once
#include <cstdint>
#include <vector>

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
// A coarse screen of many references of 90 features, measured against a query with no table
// reads: per feature and reference, a band of feature values around the reference's mean inside
// which the feature may cost its least, and the least it adds outside that band. Its sum with the
// reference's least distance never exceeds the distance, so a reference it puts at or past a bound
// is one the exact search would leave too.
struct EdgeScreen {
  int32_t count = 0;
  // Per block of 64 references, per feature: the 64 bands' low ends, their widths, the costs (in
  // eighths).
  std::vector<uint8_t> bands;
  std::vector<int32_t> least;  // per reference (the blocks' room after the last 0): the least distance
};
void BuildEdgeScreen(const uint8_t* const* references, int32_t count, EdgeScreen* screen);
// The screened least distance of each reference, for the tests: out[r] for r < count.
void ScreenedDistances(const uint8_t* features, const EdgeScreen& screen, int32_t* out);
// The references (in their order) whose screened least distance is below bound, into kept;
// answers how many.
int32_t ScreenEdgeReferences(const uint8_t* features, const EdgeScreen& screen, int32_t bound, int32_t* kept);
// Whether the screen, on the road of UseGatheredEdgeDistance's wide lanes, takes 64 references at a
// time with the mask registers (where the processor has them; on by default there) rather than 32:
// the same sums either way, so the tests can measure every road. Answers what it was.
bool UseWidestEdgeScreen(bool on);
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
