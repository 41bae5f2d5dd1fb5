// streamdump [--version N] [--hex] FILE|-
// Prints the items of one stave stream, one per line with offset, bytes, class and fields. The
// input is the stream's raw bytes, or with --hex a text of hexadecimal byte pairs (spaces, commas,
// "0x" prefixes and "#" comments allowed). N is the format version (5 unless given).
#include "score/StreamDisassembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: streamdump [--version N] [--hex] FILE|-\n");
    // Exit status 2 is kept for a bad command line; unreadable input or bad hex gives 1, and a
    // damaged stream 3.
    return 2;
}

// Walks the text once, pairing digits into bytes appended to out. On false, out may already hold
// the bytes read before the bad character, so the caller must drop it.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out)
{
    // The high digit waiting for its partner, or -1 between bytes. For "4F" it holds 4 until F
    // arrives, then 4 * 16 + 15 gives 79.
    int nibble = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        // A prefix counts only between bytes: in "0x41" both prefix characters are skipped and 41
        // is read. With a digit pending, the 0 is that byte's low digit, so "10x41" fails at the
        // x.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && nibble < 0) {
            ++i;
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
            if (nibble < 0) {
                nibble = v;
            } else {
                out.push_back(uint8_t(nibble * 16 + v));
                nibble = -1;
            }
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (nibble >= 0)
                return false; // a lone hex digit
        } else {
            return false;
        }
    }
    // Text ending in half a byte is refused; empty text passes and gives no bytes.
    return nibble < 0;
}

} // namespace

int main(int argc, char** argv)
{
    int version = 5;
    bool hex = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Trailing characters such as "5x" are refused through end, and an empty argument
            // parses as 0, which the range check refuses.
            if (*end || v < 1 || v > 255)
                return Usage();
            version = int(v);
        } else if (!std::strcmp(argv[i], "--hex")) {
            hex = true;
        } else if (!path) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path)
        return Usage();
    std::string bytes;
    if (!std::strcmp(path, "-")) {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "streamdump: cannot open %s\n", path);
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<uint8_t> stream;
    if (hex) {
        if (!ParseHex(bytes, stream)) {
            std::fprintf(stderr, "streamdump: the input is not a list of hexadecimal bytes\n");
            return 1;
        }
    } else {
        stream.assign(bytes.begin(), bytes.end());
    }
    const std::string text = DisassembleStream(stream.data(), int32_t(stream.size()), version);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The dump is printed even for a damaged stream. The status depends on the disassembler's
    // wording, so changing "damaged at" there must be matched here.
    return text.find("damaged at") == std::string::npos ? 0 : 3;
}
