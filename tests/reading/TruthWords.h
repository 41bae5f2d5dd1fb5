// Lists of words from the truth files of the typeset test pages, and how two such lists agree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The page truth's lines of one key word: per stave the words after the stave number ("bars 0 48 54").
inline std::vector<std::vector<std::string>> TruthLists(const std::string& path, const std::string& key, size_t staves)
{
    std::vector<std::vector<std::string>> lists(staves);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        size_t stave;
        if (!(words >> word) || word != key || !(words >> stave) || stave >= staves)
            continue;
        while (words >> word)
            lists[stave].push_back(word);
    }
    return lists;
}

// Matching items of two sequences in order (their longest common subsequence).
inline int32_t InOrder(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<int32_t>> t(a.size() + 1, std::vector<int32_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

inline std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& w : v)
        s += " " + w;
    return s;
}
