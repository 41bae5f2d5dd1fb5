// Whether the running system is at least a given major.minor version.
#pragma once

#include <cstdint>

bool IsSystemVersionAtLeast(int32_t major, int32_t minor);

// Where the version comes from: by default the kernel release of the running system (uname).
// Tests install a stand-in; the previous source is answered.
typedef bool (*SystemVersionSource)(int32_t* major, int32_t* minor);
SystemVersionSource SetSystemVersionSource(SystemVersionSource source);
