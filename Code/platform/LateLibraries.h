// Libraries that only some commands need (sound output, scanners) are opened when first used, so
// that a program that never plays or scans does not load them, and all they bring, at start-up.
#pragma once

// Opens the library by its versioned file name; null when it is not installed.
void* OpenLateLibrary(const char* soname);
void* LateLibrarySymbol(void* library, const char* name);

// Points `function` at the library's `name`, typed as the library's header declares it; false when
// the library lacks it.
template <class Function>
bool BindLateFunction(void* library, const char* name, Function*& function)
{
    function = reinterpret_cast<Function*>(LateLibrarySymbol(library, name));
    return function != nullptr;
}

// A library's calls listed as CALLS(X), X(name) for each: VT_LATE_CALLS_TABLE declares a table of
// them typed as the library's header declares them; VT_LATE_CALLS_OPEN gives the table filled from
// the library, or null when the library or one of the calls is missing.
#define VT_LATE_SLOT(name) decltype(&::name) name = nullptr;
#define VT_LATE_BIND(name) found = found && BindLateFunction(library, #name, table.name);
#define VT_LATE_CALLS_TABLE(Table, CALLS) struct Table { CALLS(VT_LATE_SLOT) };
#define VT_LATE_CALLS_OPEN(Table, CALLS, soname)                                                     \
    []() -> const Table* {                                                                           \
        static Table table;                                                                          \
        void* library = OpenLateLibrary(soname);                                                     \
        bool found = library != nullptr;                                                             \
        CALLS(VT_LATE_BIND)                                                                          \
        return found ? &table : nullptr;                                                             \
    }()
