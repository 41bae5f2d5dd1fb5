// Tied pairs drawn with the pen reach the main score as ties from each note to the next one: the
// bar reading gives the ties as tie items, and the conversion's layout has to hand each on to the
// page's stream with the chord that ends it (a tie was written as a slur that ended a note late).
#include "InkStrokeFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace readinktiestest {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each note of a MusicXML file as its tie and slur ends: "T" a tie starts, "t" one stops, "S" and
// "s" the same for slurs, "-" a note without any.
std::vector<std::string> NoteEnds(const std::string& xml)
{
    std::vector<std::string> notes;
    static const std::regex note("<note[ >][\\s\\S]*?</note>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), note); it != std::sregex_iterator(); ++it) {
        const std::string n = it->str();
        std::string ends;
        if (n.find("<tie type=\"start\"") != std::string::npos) ends += "T";
        if (n.find("<tie type=\"stop\"") != std::string::npos) ends += "t";
        if (n.find("<slur type=\"start\"") != std::string::npos) ends += "S";
        if (n.find("<slur type=\"stop\"") != std::string::npos) ends += "s";
        notes.push_back(ends.empty() ? "-" : ends);
    }
    return notes;
}

TEST(ReadInkTies, EachTieEndsAtTheNextNote)
{
    std::string templ = "/tmp/vt-readink-ties-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    const fs::path folder = templ;
    // Seeds whose two tied pairs the bar reading gives as two ties (others read one pair as a slur).
    for (uint64_t seed : {2, 7, 8, 10}) {
        SCOPED_TRACE(seed);
        const inkbars::Bar bar = inkbars::MakeBar(inkbars::Kind::Ties, seed, false);
        ASSERT_EQ(bar.ties, 2);
        const fs::path in = folder / "ties.json", out = folder / "ties.musicxml";
        std::ofstream(in, std::ios::binary) << inkbars::StrokeFile({bar}, {"grouped", true, true});
        const std::string command = std::string(VT_READINK) + " '" + in.string() + "' --musicxml '" + out.string() + "' 2> /dev/null";
        const int rc = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
        EXPECT_EQ(NoteEnds(ReadAll(out)), (std::vector<std::string>{"T", "t", "T", "t"}));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace readinktiestest
