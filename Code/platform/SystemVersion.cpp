/*
 * Answers minimum-version questions by comparing the asked major.minor pair with what the current
 * source function reports, by default the kernel release. Once the source is asked, its failure
 * makes the answer false.
 */
#include "platform/SystemVersion.h"

#include <cstdio>
#include <sys/utsname.h>

namespace {

bool KernelRelease(int32_t* major, int32_t* minor)
{
    utsname name;
    if (uname(&name) != 0)
        return false;
    // A release with a major number alone is enough: sscanf then gives 1 and the minor stays 0.
    int a = 0, b = 0;
    if (std::sscanf(name.release, "%d.%d", &a, &b) < 1)
        return false;
    *major = a;
    *minor = b;
    return true;
}

SystemVersionSource CurrentSource = KernelRelease;

} // namespace

SystemVersionSource SetSystemVersionSource(SystemVersionSource source)
{
    SystemVersionSource previous = CurrentSource;
    // A null source brings the kernel release back, so CurrentSource can be called without a test.
    CurrentSource = source ? source : KernelRelease;
    return previous;
}

bool IsSystemVersionAtLeast(int32_t major, int32_t minor)
{
    // Every release this program runs on is newer than 10.7.
    if (major == 10 && minor < 8)
        return true;
    int32_t systemMajor = 0, systemMinor = 0;
    if (!CurrentSource(&systemMajor, &systemMinor))
        return false;
    if (major < systemMajor)
        return true;
    return major == systemMajor && systemMinor >= minor;
}
