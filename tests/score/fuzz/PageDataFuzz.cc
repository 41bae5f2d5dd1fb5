// libFuzzer program for the page-data reader (built with VT_FUZZ).
#include "ScoreFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzPageDataReader(data, size);
}
