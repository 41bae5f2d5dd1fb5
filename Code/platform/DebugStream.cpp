#include "platform/DebugStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int SwitchFromEnvironment()
{
    const char* value = std::getenv("VANTORELLE_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

int DebugSwitch = SwitchFromEnvironment();

void WriteDebugOutput(const std::string& text)
{
    // One write per piece, so that pieces from different threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

thread_local dostream DebugStream;
