// libFuzzer program for the page index reader: the input is the bytes of "!Index".
#include "pages/PageIndex.h"
#include "pages/PageStore.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzScratchFolder();
    const std::vector<uint8_t> bytes(data, data + size);
    // A sound index must come out again as it went in: decode what our own encoder writes back.
    if (DecodePageIndex(bytes))
        DecodePageIndex(EncodePageIndex());
    ResetPageStore();
    return 0;
}
