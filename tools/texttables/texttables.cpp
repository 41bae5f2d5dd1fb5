// texttables SOURCE OUTDIR
// Writes the text-definition word lists named in SOURCE (see words.txt) and the outline tracer's
// move table "otable" into OUTDIR. A list is its entries, each an 8-bit text (windows-1252, which
// the program maps to its own code page when it loads the file) ended by a NUL byte, and one more
// NUL byte that ends the list.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Latin-1 texts only; control characters would break the tables' byte markers.
bool Utf8ToLatin1(const std::string& in, std::string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned c = static_cast<unsigned char>(in[i]);
        if (c >= 0x80) {
            if ((c & 0xE0) != 0xC0 || i + 1 >= in.size())
                return false;
            const unsigned next = static_cast<unsigned char>(in[i + 1]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = ((c & 0x1F) << 6) | (next & 0x3F);
            i += 2;
        } else {
            ++i;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0xFF)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return !out.empty();
}

bool WriteList(const std::string& path, const std::vector<std::string>& entries)
{
    std::ofstream file(path, std::ios::binary);
    for (const std::string& e : entries)
        file.write(e.c_str(), static_cast<std::streamsize>(e.size() + 1));
    file.put('\0');
    return static_cast<bool>(file.flush());
}

// Directions: 0 west, 1 north-west, 2 north, 3 north-east, 4 east, 5 south-east, 6 south,
// 7 south-west (y grows downwards). The neighbour mask has bit 0 for east and goes round clockwise.
const int kDx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int MaskBit(int direction)
{
    static const int bitOf[8] = {4, 5, 6, 7, 0, 1, 2, 3};
    return bitOf[direction & 7];
}

uint8_t StepCode(int direction)
{
    const int dx = kDx[direction & 7], dy = kDy[direction & 7];
    return static_cast<uint8_t>((dx > 0 ? 1 : 0) | (dy > 0 ? 2 : 0) | (dx < 0 ? 4 : 0) | (dy < 0 ? 8 : 0));
}

// The tracer walks the background pixels around a blob with the ink on its right hand, in steps
// to the four side neighbours only, so that it never slips between two pixels of the blob that
// touch at a corner. A diagonal heading (only the first step has one) counts as the side direction
// before it.
std::vector<uint8_t> MoveTable()
{
    std::vector<uint8_t> table(8 * 256);
    for (int d = 0; d < 8; ++d)
        for (int mask = 0; mask < 256; ++mask) {
            const int h = d & ~1;
            auto ink = [mask](int dir) { return (mask >> MaskBit(dir)) & 1; };
            int step = -1;
            if (!ink(h + 2) && ink(h + 3))
                step = h + 2;   // the wall turned away: follow it round the corner
            else if (!ink(h))
                step = h;
            else if (!ink(h + 6))
                step = h + 6;
            else if (!ink(h + 4))
                step = h + 4;
            table[d * 256 + mask] = step < 0 ? 0 : StepCode(step);
        }
    return table;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: texttables SOURCE OUTDIR\n";
        return 2;
    }
    std::ifstream source(argv[1]);
    if (!source) {
        std::cerr << "texttables: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string outDir = argv[2];
    std::map<std::string, std::vector<std::string>> lists;
    std::vector<std::string> order;
    std::string section, line;
    int lineNumber = 0;
    while (std::getline(source, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section.empty()) {
            std::cerr << "texttables: line " << lineNumber << " lies outside a list\n";
            return 1;
        }
        std::vector<std::string> fields{""};
        for (char c : line) {
            if (c == '|')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        const bool languages = section == "insttypetext";
        if (fields.size() != (languages ? 3u : 1u)) {
            std::cerr << "texttables: line " << lineNumber << " has " << fields.size() << " fields\n";
            return 1;
        }
        static const char* const suffix[3] = {"", "D", "I"};
        for (std::size_t k = 0; k < fields.size(); ++k) {
            std::string text;
            if (!Utf8ToLatin1(fields[k], text)) {
                std::cerr << "texttables: line " << lineNumber << " is not a Latin-1 text\n";
                return 1;
            }
            const std::string name = section + suffix[k];
            if (!lists.count(name))
                order.push_back(name);
            lists[name].push_back(text);
        }
    }
    for (const std::string& name : order)
        if (!WriteList(outDir + "/" + name, lists[name])) {
            std::cerr << "texttables: cannot write " << name << "\n";
            return 1;
        }
    const std::vector<uint8_t> moves = MoveTable();
    std::ofstream otable(outDir + "/otable", std::ios::binary);
    otable.write(reinterpret_cast<const char*>(moves.data()), static_cast<std::streamsize>(moves.size()));
    if (!otable.flush()) {
        std::cerr << "texttables: cannot write otable\n";
        return 1;
    }
    return 0;
}
