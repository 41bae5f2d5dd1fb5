// libFuzzer program for the project file reader: the input is a project (".zxh") or, when it
// starts with the backup magic, a handwriting score of a library page (".vlm"), read and written
// back with the handwriting hooks reset (their bar lists are the handwriting files' program's).
#include "FuzzSupport.h"
#include "ProjectRoundTrip.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool started = StartProjectModel();
    (void)started;
    ReadProjectAndBack(data, size, size >= 6 && std::memcmp(data, "Backup", 6) == 0);
    return 0;
}
