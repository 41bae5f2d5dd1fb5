// Real printed pages that nobody here typeset (../shared/realpages, skipped when it is absent),
// read by the page reader tool: every page gives music, and the frame the notes hang on comes out
// as printed: the key, the time signature and the clefs of every part. The note figures of these
// pages are measured with the folder's scorer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Beside the project, as ../shared/realpages; VT_REAL_PAGES names another folder (a work tree
// that lies elsewhere).
std::string RealPagesFolder()
{
    if (const char* folder = std::getenv("VT_REAL_PAGES"); folder && *folder)
        return std::string(folder) + "/";
    return std::string(VT_FIXTURES_DIR) + "/../../../shared/realpages/";
}
const std::string kReader = std::string(VT_RESOURCE_DIR) + "/../bin/readpage";

// The attributes a part states anywhere: every key (fifths), time signature and clef it writes,
// and its clefs in order with the measure each is written in.
struct PartFrame {
    std::set<std::string> keys, times, clefs;
    std::string name = {};   // the part-list's name of the part
    int32_t measures = 0;
    std::vector<std::pair<std::string, int32_t>> clefChanges = {};
};

// A clef a part is to write, within the measures first to last (a clef printed at a bar's end may
// be written at the end of that measure or at the start of the next).
struct ClefChange {
    const char* clef;
    int32_t first, last;
};

std::vector<PartFrame> FramesOf(const std::string& path)
{
    std::ifstream in(path);
    const std::string x((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<PartFrame> parts;
    std::vector<std::string> names;
    const std::regex partName("<score-part id=[^>]*>\\s*<part-name>([^<]*)</part-name>");
    for (std::sregex_iterator m(x.begin(), x.end(), partName), e; m != e; ++m)
        names.push_back((*m)[1]);
    const std::regex key("<fifths>(-?\\d+)</fifths>");
    const std::regex time("<beats>(\\d+)</beats>\\s*<beat-type>(\\d+)</beat-type>");
    const std::regex clef("<clef[^>]*>\\s*<sign>(\\w+)</sign>\\s*<line>(\\d+)</line>"
                          "(\\s*<clef-octave-change>(-?\\d+)</clef-octave-change>)?");
    for (size_t at = x.find("<part id="); at != std::string::npos; at = x.find("<part id=", at + 1)) {
        const std::string part = x.substr(at, x.find("</part>", at) - at);
        PartFrame f;
        for (std::sregex_iterator m(part.begin(), part.end(), key), e; m != e; ++m)
            f.keys.insert((*m)[1]);
        for (std::sregex_iterator m(part.begin(), part.end(), time), e; m != e; ++m)
            f.times.insert((*m)[1].str() + "/" + (*m)[2].str());
        for (std::sregex_iterator m(part.begin(), part.end(), clef), e; m != e; ++m) {
            const std::string name = (*m)[1].str() + (*m)[2].str() + ((*m)[4].matched ? (*m)[4].str() : "");
            f.clefs.insert(name);
            int32_t measure = 0;
            for (size_t p = part.find("<measure "); p != std::string::npos && p < size_t(m->position());
                 p = part.find("<measure ", p + 1))
                ++measure;
            f.clefChanges.emplace_back(name, measure);
        }
        for (size_t p = part.find("<measure "); p != std::string::npos; p = part.find("<measure ", p + 1))
            ++f.measures;
        f.name = parts.size() < names.size() ? names[parts.size()] : "(none)";
        parts.push_back(f);
    }
    return parts;
}

struct RealPage {
    const char* file;
    int32_t measures;                        // per part, all pages of the file
    std::vector<PartFrame> parts;            // keys, times and clefs each part states
    std::vector<std::vector<ClefChange>> clefChanges;   // per part, in order
    // Per part its name: every staff is a part of its own, and the staves of one instrument (a
    // piano's two, joined by their brace) are the parts that carry its one name.
    std::vector<std::string> names;
};

class RealPages : public ::testing::TestWithParam<int> {};

const std::vector<RealPage>& Pages()
{
    static const std::vector<RealPage> pages = {
        // The song of two pages: voice and piano in three sharps and 2/4 on both.
        {"Dichterliebe01.pdf", 27,
         {{{"3"}, {"2/4"}, {"G2"}}, {{"3"}, {"2/4"}, {"G2"}}, {{"3"}, {"2/4"}, {"F4"}}},
         {{{"G2", 1, 1}}, {{"G2", 1, 1}}, {{"F4", 1, 1}}},
         {"Voice", "Piano", "Piano"}},
        // The old engraving: C major (which the export writes no key for) in common time; the
        // left hand turns to the treble clef inside bar 9, after its first note, and back to the
        // bass clef at the end of bar 12.
        {"IMSLP00747-000.png", 22, {{{}, {"4/4"}, {"G2"}}, {{}, {"4/4"}, {"G2", "F4"}}},
         {{{"G2", 1, 1}}, {{"F4", 1, 1}, {"G2", 9, 9}, {"F4", 12, 13}}},
         {"", ""}},   // the piano's staves carry no name
    };
    return pages;
}

TEST_P(RealPages, EveryPageGivesMusicInTheFrameItPrints)
{
    const RealPage& page = Pages()[size_t(GetParam())];
    if (!fs::exists(RealPagesFolder() + page.file))
        GTEST_SKIP() << "the real pages are not here (" << RealPagesFolder() << ")";
    if (!fs::exists(kReader))
        GTEST_SKIP() << "the page reader was not built";
    const std::string out = fs::temp_directory_path() / ("vt-realpage-" + std::to_string(getpid()) + ".musicxml");
    const std::string command =
        "'" + kReader + "' '" + RealPagesFolder() + page.file + "' --musicxml '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "every page gives music: " << command;
    const std::vector<PartFrame> read = FramesOf(out);
    std::remove(out.c_str());
    ASSERT_EQ(read.size(), page.parts.size());
    for (size_t k = 0; k < read.size(); ++k) {
        SCOPED_TRACE("part " + std::to_string(k + 1));
        EXPECT_EQ(read[k].measures, page.measures);
        EXPECT_EQ(read[k].name, page.names[k]);
        EXPECT_EQ(read[k].keys, page.parts[k].keys);
        EXPECT_EQ(read[k].times, page.parts[k].times);
        EXPECT_EQ(read[k].clefs, page.parts[k].clefs);
        const std::vector<ClefChange>& want = page.clefChanges[k];
        ASSERT_EQ(read[k].clefChanges.size(), want.size());
        for (size_t c = 0; c < want.size(); ++c) {
            EXPECT_EQ(read[k].clefChanges[c].first, want[c].clef) << "clef " << c + 1;
            EXPECT_GE(read[k].clefChanges[c].second, want[c].first) << "clef " << c + 1;
            EXPECT_LE(read[k].clefChanges[c].second, want[c].last) << "clef " << c + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, RealPages, ::testing::Values(0, 1), [](const auto& info) {
    std::string name = Pages()[size_t(info.param)].file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
