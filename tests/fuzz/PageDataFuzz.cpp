// libFuzzer program for the page-data file reader.
#include "score/ScoreFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzPageDataReader(data, size);
}
