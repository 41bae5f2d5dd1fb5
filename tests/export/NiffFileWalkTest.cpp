// A NIFF file written through a C stream is walked by Python's chunk module (when python3 has it)
// and by our niffdump tool: both see the same chunk tree, and the tool decodes fields, tags and texts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ExportStreams.h"
#include "export/NiffExport.h"
#include "export/NiffWriters.h"
#include "platform/Messages.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"

namespace {

// Checks NIFF files from the outside: a file is written to disk, another program reads it, and
// that program's text output and exit status are compared with what was written. The fixture
// writes a small sample for each of its tests and removes it afterwards. Both readers' outputs
// take the same line form, so one expected tree serves them both. The last test uses the score
// export instead and looks up part name offsets in the printed string table. File names carry the
// process id, which keeps parallel test processes apart.
std::string TempPath(const char* name)
{
    return testing::TempDir() + "niffwalk_" + std::to_string(getpid()) + "_" + name;
}

// Output and exit status of a command line made only of our own temporary paths.
std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    // popen hands the command to a shell, so callers put paths in single quotes. Only standard
    // output arrives here.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the child and returns a wait status, not the exit code. An end other than a
    // normal exit becomes -1, so it can't be mistaken for a code the tests expect.
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A small score's worth of NIFF: setup section with the chunk length table, info, two parts and
// their names (one outside ASCII, in windows-1252), and one page with a system of one staff.
bool WriteSampleNiff(std::FILE* stream)
{
    NIFFIOStorage* storage = NIFFIOStorageNewSTDC(stream);
    if (!storage)
        return false;
    // The offsets start at 0 and are filled in by NIFFIOStblStore. Each text takes its length plus
    // a terminating zero: 6, 5, 6 and 4 bytes give offsets 0, 6, 11 and 17, and the chunk size 21.
    NIFFIOStblEntry names[4] = {{0, "Piano"}, {0, "Pno."}, {0, "Fl\xF6te"}, {0, "Fl."}};
    // The calls run in file order and && stops at the first failure. The parts come before the
    // string table, so their name offsets (0 and 6, 11 and 17) are written as constants and must
    // be changed together with the names.
    const bool ok =
        NIFFIOStoreFormNiff() && NIFFIOStartSetupSection() && NIFFIOStoreDefaultCLT() &&
        NIFFIOchunkNiffInfo("6b", 2, 1, 100, -1) && NIFFIOStartParts() && NIFFIOchunkPart(0, 0, 6, 1, -1, -1, 0) &&
        NIFFIOchunkPart(1, 11, 17, 1, -1, -1, 0) && NIFFIOEndParts() && NIFFIOchunkStringTable() &&
        NIFFIOStblStore(names, 4) == 4 && NIFFIOEndSetupSection() && NIFFIOStartDataSection() &&
        NIFFIOStartPage() && NIFFIOchunkPageHeader() && NIFFIOtag48(2000) && NIFFIOtag17(2800) &&
        NIFFIOStartSystem() && NIFFIOchunkSystemHeader() && NIFFIOtag1(100, 200) && NIFFIOStartStaff() &&
        NIFFIOchunkStaffHeader() && NIFFIOtag32(0) && NIFFIOtag29(5) && NIFFIOtag16() &&
        NIFFIOchunkTimeSlice(1, NIFFIOMakeRational(0, 1)) && NIFFIOchunkClef(1, 2, 0) &&
        NIFFIOchunkStem() && NIFFIOtag47(0) && NIFFIOchunkNotehead(5, -3, NIFFIOMakeRational(1, 4)) &&
        NIFFIOtag22(0, 2, 0) && NIFFIOchunkAugDot() &&
        NIFFIOchunkTuplet() && NIFFIOtag45(NIFFIOMakeRational(3, 8), NIFFIOMakeRational(1, 4), 1) &&
        NIFFIOchunkBarline(1, 1, 1) && NIFFIOEndStaff() && NIFFIOEndSystem() && NIFFIOEndPage() &&
        NIFFIOEndDataSection() && NIFFIOEndFormNiff();
    NIFFIOStorageDelete(storage);
    // Confirms that the offsets the table assigned are the constants already written into the
    // second part.
    return ok && names[2].offset == 11 && names[3].offset == 17;
}

// The chunk lines "depth id type size" both walkers must agree on.
const char* const kTree =
    "0 RIFX NIFF 998\n"
    "1 LIST setp 792\n"
    "2 clt  - 672\n"
    "2 nnfo - 14\n"
    "2 LIST prts 48\n"
    "3 part - 14\n"
    "3 part - 14\n"
    "2 stbl - 21\n"
    "1 LIST data 186\n"
    "2 LIST page 174\n"
    "3 pghd - 8\n"
    "3 LIST syst 146\n"
    "4 syhd - 6\n"
    "4 LIST staf 120\n"
    "5 sthd - 10\n";

// Python's chunk module: big-endian chunks, lists recursed into by their type.
const char* const kPythonWalk = R"(import sys, warnings
warnings.simplefilter('ignore')
try:
    import chunk
except ImportError:
    sys.exit(77)
def walk(f, end, depth):
    while f.tell() < end:
        c = chunk.Chunk(f, bigendian=True)
        name = c.getname().decode('latin-1')
        if name in ('RIFX', 'RIFF', 'LIST'):
            kind = c.read(4).decode('latin-1')
            print(depth, name, kind, c.getsize())
            walk(f, f.tell() + c.getsize() - 4, depth + 1)
        else:
            print(depth, name, '-', c.getsize())
            c.skip()
with open(sys.argv[1], 'rb') as f:
    f.seek(0, 2)
    size = f.tell()
    f.seek(0)
    walk(f, size, 0)
)";

// Our tool's chunk lines in the same form as the Python walk's.
std::string TreeOf(const std::string& dump)
{
    // Groups: 1 indent, 2 and 3 list id and type, 4 plain chunk id, 5 size. Tag and string lines
    // don't match and are dropped.
    static const std::regex line(R"(^( *)(?:(RIFX|RIFF|LIST) '(.{4})'|'(.{4})') (\d+).*$)");
    std::istringstream in(dump);
    std::string text, out;
    while (std::getline(in, text))
    {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        // The tool indents two spaces per level: "    'clt ' 672: 84 entries" has four, so it
        // becomes "2 clt  - 672". The id keeps its trailing blank, hence the double space.
        const size_t depth = m[1].length() / 2;
        if (m[2].matched)
            out += std::to_string(depth) + " " + m[2].str() + " " + m[3].str() + " " + m[5].str() + "\n";
        else
            out += std::to_string(depth) + " " + m[4].str() + " - " + m[5].str() + "\n";
    }
    return out;
}

class NiffFileWalk : public testing::Test {
protected:
    void SetUp() override
    {
        path = TempPath("sample.niff");
        // "w+b" empties a leftover file of the same name and allows both reading and writing.
        std::FILE* stream = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(WriteSampleNiff(stream));
        // The stream still belongs to the fixture after the storage is deleted. Closing it flushes
        // the buffered bytes, so a late write error shows up here and the other programs see the
        // whole file.
        ASSERT_EQ(std::fclose(stream), 0);
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

}  // namespace

TEST_F(NiffFileWalk, PythonChunkModuleWalksTheTree)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string script = TempPath("walk.py");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 starts.
    std::ofstream(script) << kPythonWalk;
    int status = 0;
    const std::string out = RunCommand("/usr/bin/python3 '" + script + "' '" + path + "'", &status);
    std::remove(script.c_str());
    // 77 is the script's own exit code for a failed import of chunk; another nonzero status is a
    // real failure.
    if (status == 77)
        GTEST_SKIP() << "this python3 has no chunk module";
    ASSERT_EQ(status, 0) << out;
    // The Python walk also lists the children of the staff, which the tree above stops before.
    EXPECT_EQ(out.substr(0, std::string(kTree).size()), kTree);
}

TEST_F(NiffFileWalk, DumpToolPrintsTheTreeWithFieldsTagsAndTexts)
{
    int status = 0;
    const std::string dump = RunCommand(std::string("'") + VT_NIFFDUMP + "' '" + path + "'", &status);
    ASSERT_EQ(status, 0) << dump;
    // Only the beginning is compared, because the dump goes on with the chunks inside the staff.
    // Sizes leave out the pad byte of an odd chunk, but the enclosing list counts it: setp is 4 +
    // 680 + 22 + 56 + 30 = 792, where stbl's 21 bytes take 8 + 21 + 1.
    EXPECT_EQ(TreeOf(dump).substr(0, std::string(kTree).size()), kTree) << dump;
    // Each fragment is searched for anywhere in the dump. Those of several lines also fix the
    // order and indent of the tags or texts under their chunk.
    for (const char* expected : {"    'clt ' 672: 84 entries\n",
                                 "    'nnfo' 14: \"6b\" 2 1 100 -1\n",
                                 "      'part' 14: 1 11 17 1 -1 -1 0\n",
                                 "    'stbl' 21\n      [0] \"Piano\"\n      [6] \"Pno.\"\n"
                                 "      [11] \"Fl\\xf6te\"\n      [17] \"Fl.\"\n",
                                 "      'pghd' 8\n        tag 48: 2000\n        tag 17: 2800\n",
                                 "          'sthd' 10\n            tag 32: 0\n            tag 29: 5\n"
                                 "            tag 16:\n",
                                 "          'tmsl' 5: 1 0/1\n",
                                 "          'note' 12: 5 -3 1/4\n            tag 22: 0 2 0\n",
                                 "          'augd' 0\n",
                                 "          'tupl' 12\n            tag 45: 3/8 1/4 1\n",
                                 "          'barl' 4: 1 1 1\n"})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\nin\n" << dump;
}

TEST_F(NiffFileWalk, DumpToolRefusesATruncatedFile)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = TempPath("cut.niff");
    // The whole file has 8 + 998 = 1006 bytes. The clt data runs from byte 32 to 704, so a cut at
    // 700 ends inside that table, while the headers still announce the full sizes.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 700);
    int status = 0;
    RunCommand(std::string("'") + VT_NIFFDUMP + "' '" + cut + "' 2>/dev/null", &status);
    std::remove(cut.c_str());
    // Exactly 1 is required, so a crash or a tool the shell can't find (127) doesn't pass as a
    // refusal.
    EXPECT_EQ(status, 1);
}

// The export's own file: the tool walks it whole, and every part's name and short name offsets
// name texts of the string table, also after a name outside ASCII.
TEST_F(NiffFileWalk, DumpToolWalksAnExportedScoreWhosePartNamesPointIntoTheStringTable)
{
    using namespace exporttest;
    SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
    ScoreStaffHeight = 70;
    ScoreStaffWidth = 1600;
    ScorePageHeight = 2970;
    ScorePageWidth = 2100;
    const Bytes place = Text(16, {100, 0, 200, 0});
    InstallStaves({Join({place, Clef(1), Time(4, 4), Note(6, 0), Note(6, 2), Bar(), SystemBreak(), PageBreak(), End()}),
                   Join({place, Clef(1), Time(4, 4), Note(7, 4), Bar(), SystemBreak(), PageBreak(), End()})});
    SetStaffName(1, u"Fl\u00fbte");
    SetStaffName(2, u"Bass");
    const std::string exported = TempPath("export.nif");
    // The path is widened char by char, which is right only for an ASCII path.
    ASSERT_TRUE(ExportNiff(std::u16string(exported.begin(), exported.end()).c_str()));
    ClearScore();
    int status = 0;
    const std::string dump = RunCommand(std::string("'") + VT_NIFFDUMP + "' '" + exported + "'", &status);
    std::remove(exported.c_str());
    ASSERT_EQ(status, 0) << dump;

    std::map<long, std::string> strings;
    std::vector<std::pair<long, long>> partNames;
    // The pattern itself contains )" and so needs the delimiter re; a plain raw string would end
    // there.
    static const std::regex text(R"re(^ +\[(\d+)\] "(.*)"$)re");
    // Captures the second and third fields, the name and short name offsets: "1 11 17 1 -1 -1 0"
    // gives 11 and 17.
    static const std::regex part(R"(^ +'part' 14: -?\d+ (-?\d+) (-?\d+) .*$)");
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line))
    {
        std::smatch m;
        if (std::regex_match(line, m, text))
            strings[std::stol(m[1].str())] = m[2].str();
        else if (std::regex_match(line, m, part))
            partNames.emplace_back(std::stol(m[1].str()), std::stol(m[2].str()));
    }
    // Must stop the test on a mismatch, since both entries are indexed below.
    ASSERT_EQ(partNames.size(), 2u) << dump;
    for (const auto& [name, shortName] : partNames)
    {
        // count is used because operator[] would insert an empty text for an unknown offset.
        EXPECT_TRUE(strings.count(name)) << "name offset " << name << "\n" << dump;
        EXPECT_TRUE(strings.count(shortName)) << "short name offset " << shortName << "\n" << dump;
    }
    // In windows-1252 the name takes 5 bytes plus the zero, so the next text starts 6 further on;
    // counting it as UTF-8 would give 7. The tool prints the byte 0xFB as an escape.
    EXPECT_EQ(strings[partNames[0].first], "Fl\\xfbte");
    EXPECT_EQ(strings[partNames[1].first], "Bass");
}
