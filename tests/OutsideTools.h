// Whether an outside program a check needs is missing (the probe, a shell command, fails); the caller
// skips its check visibly. Under CI=true, where every tool is installed, a missing one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool OutsideToolMissing(const std::string& probe, const char* what)
{
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0)
        return false;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
        ADD_FAILURE() << what << " is not installed (required under CI=true)";
    return true;
}
