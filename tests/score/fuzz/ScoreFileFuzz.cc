// libFuzzer program for the score-file reader (built with VT_FUZZ).
#include "ScoreFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzScoreFileReader(data, size);
}
