// The truth files of the generated test pages (tests/fixtures/reading/pages, made into images by
// tools/testpages/make-variants.sh): what each page holds.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// What a truth file says of its page (see tools/testpages/make-variants.sh).
struct PageTruth {
    std::string image;
    int32_t resolution = 0;
    double angle = 0;   // the skew applied: lines falling to the right are positive; 90 on its side
    std::vector<int32_t> lines, systemSizes, braces, gaps;
    double spacing = 0;  // of the first one-line stave, 0 when the page gives none
    double interline = 0;
};

inline PageTruth ReadPageTruth(const std::string& path)
{
    PageTruth t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        if (key == "from")
            words >> word >> t.resolution;
        else if (key == "image")
            words >> t.image;
        else if (key == "angle")
            words >> t.angle;
        else if (key == "interline")
            words >> t.interline;
        else if (key == "spacing")
            words >> t.spacing;
        std::vector<int32_t>* list = key == "lines" ? &t.lines : key == "systems" ? &t.systemSizes
                                   : key == "braces" ? &t.braces : key == "gaps" ? &t.gaps : nullptr;
        for (int32_t v; list && words >> v;)
            list->push_back(v);
    }
    if (t.braces.empty())
        t.braces.assign(t.lines.size(), 0);
    if (t.gaps.empty())
        t.gaps.assign(t.lines.size(), 0);
    return t;
}

