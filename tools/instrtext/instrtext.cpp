// instrtext SOURCE OUTDIR
// Writes the instrument text tables "instrtext" (English), "instrtextD" (German) and "instrtextI"
// (Italian) from the table of instrument names in SOURCE (UTF-8, see instruments.txt). Each entry
// is: name, NUL, short form, NUL (left out when there is none), the byte 1 and the instrument's
// General MIDI program; the last entry of a section is followed by the byte 3 and the section's
// number; the table ends with a NUL byte. Texts are written in windows-1252, the code page that
// the program's loader maps to its own.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ToWindows1252(const std::string& utf8, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        unsigned cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else {
            return false; // beyond Latin-1: not in the code page
        }
        if (i + extra >= utf8.size() + (extra ? 0 : 1))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = utf8[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Control characters and the byte 1-3 markers must not appear inside a text.
        if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0) || cp > 0xFF)
            return false;
        out += char(cp);
        i += 1 + extra;
    }
    return true;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '|'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '|')
        fields.emplace_back();
    return fields;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: instrtext SOURCE OUTDIR\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "instrtext: cannot read " << argv[1] << "\n";
        return 1;
    }
    const char* const files[3] = {"instrtext", "instrtextD", "instrtextI"};
    std::string tables[3];
    std::string line;
    int lineNumber = 0, section = -1, entriesInSection = 0;
    auto closeSection = [&] {
        if (section >= 0 && entriesInSection > 0)
            for (auto& t : tables) {
                t += '\x03';
                t += char(section);
            }
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '=') {
            closeSection();
            ++section;
            entriesInSection = 0;
            continue;
        }
        const std::vector<std::string> f = Split(line);
        if (f.size() != 7) {
            std::cerr << argv[1] << ":" << lineNumber << ": expected 7 fields\n";
            return 1;
        }
        const int program = std::atoi(f[6].c_str());
        if (program < 1 || program > 128 || section < 0) {
            std::cerr << argv[1] << ":" << lineNumber << ": bad program or no section\n";
            return 1;
        }
        for (int lang = 0; lang < 3; ++lang) {
            std::string name, shortForm;
            if (f[2 * lang].empty() || !ToWindows1252(f[2 * lang], name) || !ToWindows1252(f[2 * lang + 1], shortForm)) {
                std::cerr << argv[1] << ":" << lineNumber << ": a text is empty or not in windows-1252\n";
                return 1;
            }
            std::string& t = tables[lang];
            t += name;
            t += '\0';
            if (!shortForm.empty()) {
                t += shortForm;
                t += '\0';
            }
            t += '\x01';
            t += char(program);
        }
        ++entriesInSection;
    }
    closeSection();
    for (int lang = 0; lang < 3; ++lang) {
        tables[lang] += '\0';
        const std::string path = std::string(argv[2]) + "/" + files[lang];
        const std::string temporary = path + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(tables[lang].data(), std::streamsize(tables[lang].size()));
        out.close();
        if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::cerr << "instrtext: cannot write " << path << "\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    return 0;
}
