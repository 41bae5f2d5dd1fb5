#pragma once
// The catalogue of handwriting styles: per kind of notation object the options a style may choose
// (each standing for engine parameter lines), the built-in and the user's styles, and the files
// they are kept in: the resources "HNPParameters" and "HNPStyles" (UTF-16 text), the user's
// "HNPStyles.txt" and the chosen style's parameter file "HNPC_Custom" in the score library.
// Nothing in the program reads a style yet: the engine takes its parameters from the parameter
// block of the recognition set-up.

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kStyleObjectTypes = 9;
constexpr int32_t kMaxOptionsPerType = 255;
constexpr int32_t kMaxOptionLines = 512;
constexpr int32_t kMaxStyles = 1024;
constexpr int32_t kMaxStyleOptions = 32;

struct HNPOption {
    std::u16string name;                  // at most 63 characters
    const char* identifier = nullptr;     // its "HNPOP_" identifier, null when not in the table
    std::vector<std::u16string> lines;    // whole parameter lines, at most 255 characters each
};

struct HNPStyle {
    std::u16string name;                                          // at most 255 characters
    std::vector<uint16_t> options[kStyleObjectTypes];             // indexes into each type's options
    bool builtIn = false;
};

struct HNPCatalogue {
    std::vector<HNPOption> options[kStyleObjectTypes];
    std::vector<HNPStyle> styles;
    int32_t current = 0;
    int32_t selected = 0;
    int32_t menuRemembered = -1;
};
HNPCatalogue& StyleCatalogue();

// "Presets", "NoteHeads", … "Notation" as 0 … 8, ignoring case; -1 for any other name.
int32_t objectTypeByName(const TCHAR* name);
int32_t optionIndexByName(int32_t type, const TCHAR* name);
const char* identifierByName(const TCHAR* name);
// The group of an option: its name before the first underscore after its first character.
void optionGroupOf(const TCHAR* name, std::u16string& out);

// The resources of the program's folder; the path forms read any file of that format.
void readHNPParameters();
void readHNPParametersFrom(const TCHAR* path);
void freeHNPParameters();
void readHNPStyles();
void readHNPStylesFrom(const TCHAR* path);
bool writeHNPStyles();
bool writeStyleParameters(const TCHAR* path, int32_t style);
// The current style's parameter file written into the library and read back whole; empty when it
// could not be written or read.
std::vector<char> readCustomParameters();

void sortStyles(bool keepIndexes);
void duplicateStyle(int32_t index);
void deleteStyle(int32_t index);
void setSelectedStyle(int32_t index, bool remember);
