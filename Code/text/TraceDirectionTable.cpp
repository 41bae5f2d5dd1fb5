/*
 * Fills the sixteen trace directions from a string of digits.
 */
#include "text/OutlineTracer.h"

void InitTraceDirectionTable(TraceDirectionTable& table)
{
    const char* digits = "0465007023001000";
    for (int i = 0; i < 16; ++i)
        table.direction[i] = int8_t(digits[i] - '0');
}
