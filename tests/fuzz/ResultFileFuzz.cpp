// libFuzzer program for the engine's result-score text reader: the input is the file's bytes. A
// file the reader takes must come out of the writer in a form that reads back and writes again
// byte for byte.
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/Mscrptio.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool heap = quenz::HeapInit();
    if (!heap)
        std::abort();
    const std::string folder = FuzzScratchFolder();
    const std::string input = folder + "/result-in.mro", first = folder + "/result-a.mro",
                      second = folder + "/result-b.mro";
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    quenz::MscriptScore score{};
    if (!quenz::MscriptReadFile(score, input.c_str())) {
        if (quenz::MscriptWriteFile(score, first.c_str()))
            std::abort();
        quenz::MscriptScore again{};
        if (quenz::MscriptReadFile(again, first.c_str()) || quenz::MscriptWriteFile(again, second.c_str()))
            std::abort();
        if (ReadBack(first) != ReadBack(second))
            std::abort();
        quenz::MscriptFree(again);
    }
    quenz::MscriptFree(score);
    quenz::HeapReset(0);
    return 0;
}
