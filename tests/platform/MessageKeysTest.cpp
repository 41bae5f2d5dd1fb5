// Every message key the program's sources name has a text, and the directives of that text agree
// with what the caller passes.
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(VT_FIXTURES_DIR).parent_path().parent_path();

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> SourceFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "Code")) {
        auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".mm"))
            files.push_back(entry.path());
    }
    return files;
}

std::u16string Text(const std::string& key)
{
    TCHAR buffer[1024];
    getMessage(key.c_str(), buffer, 1024);
    return buffer;
}

bool HasText(const std::string& key)
{
    return MessageTableHasKey("BriskenCommon", key.c_str()) || MessageTableHasKey("Common", key.c_str());
}

// The conversion letters of the directives of a text ("%%" excluded); "?" marks a directive the
// formatter does not know.
std::string Directives(const std::u16string& text)
{
    std::string narrow(text.begin(), text.end()); // directives are ASCII; others do not matter
    static const std::regex directive(R"(%([-+ #0']*[0-9]*(\.[0-9]*)?)(hh|h|ll|l|L|j|z|t)?([diouxXeEfFgGcspn%])?)");
    std::string letters;
    for (auto it = std::sregex_iterator(narrow.begin(), narrow.end(), directive); it != std::sregex_iterator(); ++it) {
        std::string letter = (*it)[4];
        if (letter == "%")
            continue;
        letters += letter.empty() ? "?" : letter;
    }
    return letters;
}

// Splits the argument list of a call that starts at text[open] == '('.
std::vector<std::string> CallArguments(const std::string& text, std::size_t open)
{
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != c)
                j += text[j] == '\\' ? 2 : 1;
            current += text.substr(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                args.push_back(current);
                return args;
            }
        } else if (c == ',' && depth == 1) {
            args.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    return args;
}

std::string Trim(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool WordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The quoted key literals of the message families in a source text, in order: a family name, an
// underscore and letters, digits, underscores or "%" up to the closing quote ("%i" or "%d" number a
// series of keys). Scanned by hand: std::regex over the whole source tree takes minutes in the
// checked build.
std::vector<std::string> KeyLiterals(const std::string& text)
{
    static const char* const prefixes[] = {"MGS_", "ER_", "TW_", "HELP_", "WT_", "CHORDKEY_", "CHORDTYPE_", "MIDIEFFECT_"};
    std::vector<std::string> keys;
    for (std::size_t i = text.find('"'); i != std::string::npos; i = text.find('"', i + 1)) {
        std::size_t end = i + 1;
        while (end < text.size() && (WordCharacter(text[end]) || text[end] == '%'))
            ++end;
        if (end >= text.size() || text[end] != '"')
            continue;
        const std::string run = text.substr(i + 1, end - i - 1);
        bool family = false;
        for (const char* prefix : prefixes)
            family = family || run.rfind(prefix, 0) == 0;
        if (!family)
            continue;
        keys.push_back(run);
        i = end;
    }
    return keys;
}

// Where each call reportMessage( of a source text opens its argument list (the "(").
std::vector<std::size_t> ReportCalls(const std::string& text)
{
    static const std::string name = "reportMessage";
    std::vector<std::size_t> opens;
    for (std::size_t i = text.find(name); i != std::string::npos; i = text.find(name, i + 1)) {
        if (i > 0 && WordCharacter(text[i - 1]))
            continue;
        std::size_t open = i + name.size();
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open])))
            ++open;
        if (open < text.size() && text[open] == '(')
            opens.push_back(open);
    }
    return opens;
}

class MessageKeys : public ::testing::Test {
protected:
    void SetUp() override { SetMessageTableFolder((kSourceRoot / "Resources" / "Messages").string()); }
    void TearDown() override { SetMessageTableFolder(""); }
};

} // namespace

TEST_F(MessageKeys, EveryKeyInTheSourcesHasAText)
{
    // A key literal of one of the message families; a "%i" or "%d" in it numbers a series of keys,
    // whose first member must exist.
    static const std::set<std::string> families = {"MGS_", "ER_", "TW_", "HELP_MENU_", "HELP_", "WT_", "MIDIEFFECT_"};
    static const std::regex series("%[id]");
    std::set<std::string> missing;
    int seen = 0;
    for (const auto& file : SourceFiles()) {
        std::string text = ReadFile(file);
        for (std::string key : KeyLiterals(text)) {
            if (families.count(key))
                continue;
            key = std::regex_replace(key, series, "0");
            if (key.find('%') != std::string::npos)
                continue;
            ++seen;
            if (!HasText(key))
                missing.insert(key + " (" + fs::relative(file, kSourceRoot).string() + ")");
        }
    }
    EXPECT_GT(seen, 0);
    for (const auto& m : missing)
        ADD_FAILURE() << "no text for " << m;
}

TEST_F(MessageKeys, ReportedKeysGetTheArgumentsTheirTextAsksFor)
{
    static const std::regex quotedKey(R"__("([A-Za-z0-9_]+)")__");
    int checked = 0;
    for (const auto& file : SourceFiles()) {
        std::string text = ReadFile(file);
        for (std::size_t open : ReportCalls(text)) {
            auto args = CallArguments(text, open);
            if (args.size() < 2)
                continue;
            std::smatch key;
            std::string second = Trim(args[1]);
            if (!std::regex_match(second, key, quotedKey))
                continue; // a key chosen at run time
            std::string where = key[1].str() + " in " + fs::relative(file, kSourceRoot).string();
            std::string letters = Directives(Text(key[1]));
            ASSERT_EQ(letters.size(), args.size() - 2) << where;
            for (std::size_t k = 0; k < letters.size(); ++k) {
                std::string arg = Trim(args[k + 2]);
                if (!arg.empty() && arg[0] == 'u' && arg.size() > 1 && arg[1] == '"') {
                    EXPECT_EQ(letters[k], 's') << where << ": a text argument";
                }
                if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
                    EXPECT_NE(std::string("diouxX").find(letters[k]), std::string::npos)
                        << where << ": a number argument";
                }
            }
            ++checked;
        }
    }
    // Nothing to check is no failure: the sources may report by text alone.
    RecordProperty("checked", checked);
}

TEST_F(MessageKeys, EveryTextUsesOnlyKnownDirectives)
{
    for (const char* table : {"BriskenCommon.txt", "Common.txt"}) {
        std::ifstream in(kSourceRoot / "Resources" / "Messages" / table);
        std::string line;
        int lineNumber = 0;
        std::set<std::string> keys;
        while (std::getline(in, line)) {
            ++lineNumber;
            auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            auto eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << table << ":" << lineNumber << " has no '='";
            std::string key = Trim(line.substr(0, eq));
            EXPECT_TRUE(keys.insert(key).second) << table << ":" << lineNumber << " repeats " << key;
            std::u16string textOf(line.begin() + static_cast<long>(eq) + 1, line.end());
            EXPECT_EQ(Directives(textOf).find('?'), std::string::npos)
                << table << ":" << lineNumber << " has a directive the formatter does not know";
        }
        EXPECT_GT(keys.size(), 0u) << table;
    }
}
