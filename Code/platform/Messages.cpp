// Message lookup: the tables are UTF-8 text files of "key = text" lines, loaded once on first use.
#include "platform/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

// Turns message keys into UTF-16 texts from two tables, the first of which takes precedence over
// the second. Lookups go through EnsureLoaded, which reads both files on first use and again after
// SetMessageTableFolder has marked them out of date. One shared lock guards the folder, the flag
// and the tables, so many threads can look up at once while loading has them to itself.
int MessageTableReference = 0;

namespace {

using Table = std::unordered_map<std::string, std::u16string>;

struct MessageTables {
    // Not recursive: EnsureLoaded takes it itself, so callers must lock only after that call
    // returns.
    std::shared_mutex lock;
    bool loaded = false;
    std::string folder; // empty: the default folder
    Table brisken;
    Table common;
};

MessageTables& Tables()
{
    // Built on the first call, so a lookup during static initialisation elsewhere also finds it
    // ready.
    static MessageTables tables;
    return tables;
}

std::string DefaultResourceFolder()
{
    namespace fs = std::filesystem;
    // The error code keeps the filesystem calls from throwing; a failed check just moves on to the
    // next place, and at last to the install prefix.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // The build tree keeps executables in bin/ beside Resources/.
        for (const fs::path& candidate : {exe.parent_path().parent_path() / "Resources",
                                          exe.parent_path() / "Resources"})
            if (fs::is_directory(candidate / "Messages", ec))
                return candidate.string();
    }
    return std::string(VT_INSTALL_PREFIX) + "/share/vantorelle";
}

// Handles codes up to 0xFFFF, the most four hex digits can give, in one to three bytes. For
// example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Texts may hold \n (line break), \t, \\ and \uXXXX (for a blank at either end, which the
// table's layout would otherwise drop); everything else stands as written.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 4])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 5]))) {
            unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
            // A lone surrogate is no character.
            AppendUtf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
            // Together with the loop's own step this passes the six characters of the escape.
            i += 5;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

void LoadTable(const std::string& path, Table& table)
{
    table.clear();
    // A file that cannot be opened yields no lines, so the table is simply empty and its keys are
    // not found.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Only the first equals sign divides the line, so the text may contain others.
        std::size_t eq = line.find('=', first);
        if (eq == std::string::npos)
            continue;
        std::size_t keyEnd = line.find_last_not_of(" \t", eq == 0 ? 0 : eq - 1);
        if (keyEnd == std::string::npos || keyEnd < first)
            continue;
        std::string key = line.substr(first, keyEnd - first + 1);
        std::size_t textStart = line.find_first_not_of(" \t", eq + 1);
        std::string text = textStart == std::string::npos ? std::string() : line.substr(textStart);
        table[key] = Utf8ToWide(Unescape(text).c_str());
    }
}

void EnsureLoaded(MessageTables& t)
{
    {
        std::shared_lock read(t.lock);
        if (t.loaded)
            return;
    }
    std::unique_lock write(t.lock);
    // Another thread may have loaded the tables between the two locks, as a shared lock cannot be
    // turned into an exclusive one.
    if (t.loaded)
        return;
    std::string folder = t.folder.empty() ? DefaultResourceFolder() + "/Messages" : t.folder;
    LoadTable(folder + "/BriskenCommon.txt", t.brisken);
    LoadTable(folder + "/Common.txt", t.common);
    t.loaded = true;
}

} // namespace

void lookupMessage(int, const char* key, TCHAR* buffer, int capacity)
{
    if (!buffer || capacity < 1)
        return;
    std::string k = key ? key : "";
    // The answer starts as the key itself, so an unknown key shows up as its own name rather than
    // as empty text.
    std::u16string answer(k.begin(), k.end()); // keys are ASCII
    MessageTables& t = Tables();
    EnsureLoaded(t);
    {
        std::shared_lock read(t.lock);
        // A text equal to its own key also falls through to the second table.
        auto found = t.brisken.find(k);
        if (found != t.brisken.end() && found->second != answer) {
            answer = found->second;
        } else {
            auto second = t.common.find(k);
            if (second != t.common.end())
                answer = second->second;
        }
    }
    // Longer texts are cut to leave room for the terminator: a capacity of 512 holds 511 units.
    std::size_t n = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(answer.data(), n, buffer);
    buffer[n] = 0;
}

bool getMessage(const char* key, TCHAR* buffer, int capacity)
{
    lookupMessage(MessageTableReference, key, buffer, capacity);
    // True even for an unknown key; MessageTableHasKey is the way to find out whether a text
    // exists.
    return true;
}

void SetMessageTableFolder(const std::string& folder)
{
    MessageTables& t = Tables();
    std::unique_lock write(t.lock);
    t.folder = folder;
    // The old tables stay in place until the next EnsureLoaded refills them, so a lookup already
    // past that call still gets an answer. An empty folder brings back the default one.
    t.loaded = false;
}

std::string MessageTableFolder()
{
    MessageTables& t = Tables();
    std::shared_lock read(t.lock);
    return t.folder.empty() ? DefaultResourceFolder() + "/Messages" : t.folder;
}

bool MessageTableHasKey(const char* table, const char* key)
{
    MessageTables& t = Tables();
    EnsureLoaded(t);
    std::shared_lock read(t.lock);
    // Any name other than "Common" selects the first table; the name must not be null, as strcmp
    // reads it.
    const Table& which = std::strcmp(table, "Common") == 0 ? t.common : t.brisken;
    // The null test has to come first, because a std::string cannot be made from a null pointer.
    return key && which.count(key) != 0;
}
