// The committed text form of the digit templates read into DigitTemplates() for the template tools.
#pragma once

#include "reading/stages/DigitTemplateMatcher.h"
#include "reading/stages/DigitTemplatesFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// The file's text is left in *text when one is given. False, with the tool's message on standard error, when the file cannot be read or does not end
// its template list (the start-up loader takes such a list with a warning; the tools make data from
// it, so they refuse it).
inline bool LoadDigitDataText(const char* tool, const char* path, std::string* kept = nullptr)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto& table = DigitTemplates();
    if (!in || !ParseDigitData(text.str(), table) || table.count == 0) {
        std::fprintf(stderr, "%s: %s holds no complete template list\n", tool, path);
        return false;
    }
    if (kept)
        *kept = text.str();
    return true;
}
