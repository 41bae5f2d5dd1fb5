// libFuzzer program for the score-file parser (the first input byte picks the magic).
#include "score/ScoreFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzScoreFileReader(data, size);
}
