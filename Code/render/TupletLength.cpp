#include "TupletLength.h"

#include "reading/interpretation/TupletDetection.h"

int SpannerLengthOf(const std::uint8_t* item) { return item[1] | ((item[2] & 0x3F) << 8); }
int TupletLengthOf(const std::uint8_t* item) { return SpannerLengthOf(item) * 8; }
int TupletNumberOf(const std::uint8_t* item) { return item[3] & 0x7F; }
bool TupletHasBracket(const std::uint8_t* item) { return item[3] & 0x80; }
int TupletWrittenLengthOf(const std::uint8_t* item) { return TupletNumberOf(item) * 8 * (item[4] + 1); }

// The rhythm pass of reading turns written tuplet lengths into real ones by the same rule.
int TupletRealLength(int n, int written) { return TupletNoteDuration(n, written); }
