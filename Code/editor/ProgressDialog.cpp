#include "editor/ProgressDialog.h"

bool IsProgressValueShown(std::int32_t value)
{
    return value >= 0 && value <= 100;
}
