/*
 * Keeps one process-wide set of options; a reset overwrites it with a freshly built one.
 */
#include "reading/interpretation/ReadingOptions.h"

namespace {

ReadingOptions gOptions;

}  // namespace

ReadingOptions::ReadingOptions()
{
    // Codes 5 and 15 (indexes 4 and 14) start as not read.
    for (int i = 0; i < kReadTextTypeCount; ++i)
        readTextTypes[i] = i != 4 && i != 14;
}

ReadingOptions& ReadOptions() { return gOptions; }

void ResetReadingOptions() { gOptions = ReadingOptions(); }

bool ReadsTextType(int code)
{
    if (code < 1 || code > kReadTextTypeCount)
        return true;
    return gOptions.readTextTypes[code - 1];
}
