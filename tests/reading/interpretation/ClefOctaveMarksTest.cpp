// The octave mark's shape test: an 8 is ink that encloses two holes one above the other.
#include "reading/interpretation/ClefOctaveMarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A box drawn as rows of '#' (ink) and '.' (paper).
std::vector<uint8_t> Box(const std::vector<std::string>& rows)
{
    std::vector<uint8_t> box;
    for (const std::string& r : rows)
        for (char c : r)
            box.push_back(c == '#');
    return box;
}

TEST(ClefOctaveMarks, AnEightEnclosesTwoHolesOneAboveTheOther)
{
    const struct {
        const char* name;
        std::vector<std::string> rows;
        bool eight;
    } cases[] = {
        {"an eight", {".#####.", "##...##", "##...##", ".#####.", "##...##", "##...##", ".#####."}, true},
        {"an eight touching what stands above it",
         {"...#...", "...#...", ".#####.", "##...##", ".#####.", "##...##", "##...##", ".#####."}, true},
        {"a nought", {".#####.", "##...##", "##...##", "##...##", ".#####."}, false},
        {"two holes side by side", {"#####", "#.#.#", "#####"}, false},
        {"a filled head", {"..###..", ".#####.", "#######", ".#####.", "..###.."}, false},
        {"an open figure", {".#####.", "##...##", "##.....", ".#####.", ".....##", "##...##", ".#####."}, false},
        // At a mark's size on a page, a break of one pixel in a loop is uneven ink; a wider one is
        // the opening of another figure.
        {"an eight with its lower loop broken by a pixel",
         {"..######..", ".##....##.", "##......##", "##......##", ".##....##.", "..######..", ".##....##.",
          "##......##", "##......##", "##......##", ".##....##.", "..###.##.."},
         true},
        {"a figure open by three pixels",
         {"..######..", ".##....##.", "##......##", "##......##", ".##....##.", "..######..", ".##....##.",
          "##......##", "##......##", "##......##", ".##....##.", "..#...##.."},
         false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> box = Box(c.rows);
        const int32_t w = int32_t(c.rows[0].size()), h = int32_t(c.rows.size());
        int32_t x = 0;
        while (!box[size_t(x)])
            ++x;
        EXPECT_EQ(IsFigureEight(box.data(), w, h, x, 0), c.eight) << c.name;
    }
    EXPECT_FALSE(IsFigureEight(nullptr, 3, 3, 0, 0));
    const std::vector<uint8_t> paper(9, 0);
    EXPECT_FALSE(IsFigureEight(paper.data(), 3, 3, 1, 1)) << "no ink at the point";
}

} // namespace
