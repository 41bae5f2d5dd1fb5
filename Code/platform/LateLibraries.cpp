#include "platform/LateLibraries.h"

#include <dlfcn.h>

void* OpenLateLibrary(const char* soname)
{
    // Local binding: the library's names stay out of the program's own lookups.
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* LateLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }
