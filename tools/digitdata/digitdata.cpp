// digitdata: compiles the digit templates' text form ("DigitData.txt") into the binary "TextChrs",
// then scores the templates against digits, "x" and "I" rendered from open text fonts at digit
// heights of 8 to 40 pixels, binarised as a grey page is read and thresholded at half grey, and
// writes the share of renders read right per font and size.
#include "DigitDataText.h"
#include "RenderedDigits.h"
#include "reading/stages/DigitTemplatesFile.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: digitdata DigitData.txt TextChrs report [font name ...]\n");
        return 2;
    }
    if (!LoadDigitDataText("digitdata", argv[1]))
        return 1;
    auto& table = DigitTemplates();
    const std::vector<uint8_t> bytes = TextChrsBytes(table);
    {
        const std::string temp = std::string(argv[2]) + ".part";
        std::ofstream out(temp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out || std::rename(temp.c_str(), argv[2]) != 0) {
            std::fprintf(stderr, "digitdata: cannot write %s\n", argv[2]);
            return 1;
        }
    }

    FT_Library library;
    if (FT_Init_FreeType(&library))
        return 1;
    std::ostringstream report;
    report << "font\theight\tframes (100, digits)\ttab (>89, digits x I)\n";
    const std::string characters = kRenderedCharacters;
    std::vector<int64_t> charRight(characters.size(), 0), charRenders(characters.size(), 0);
    std::vector<std::string> misreads(characters.size());
    // First as a grey page is binarised when it is read; then thresholded at half grey, as a page
    // scanned or typeset in 1-bit may come (those fonts' lines are named "<font>-halfgrey").
    for (const bool halfGrey : {false, true}) {
        int64_t allFrames = 0, allTab = 0, allDigits = 0, allTabRenders = 0;
        for (int a = 4; a + 1 < argc; a += 2) {
            FT_Face face;
            if (FT_New_Face(library, argv[a], 0, &face)) {
                std::fprintf(stderr, "digitdata: cannot open %s\n", argv[a]);
                return 1;
            }
            const std::vector<RenderedDigit> renders = RenderFontDigits(face, halfGrey);
            if (renders.empty()) {
                std::fprintf(stderr, "digitdata: cannot render %s\n", argv[a]);
                return 1;
            }
            for (int32_t height = kSmallestRenderedHeight; height <= kLargestRenderedHeight; ++height) {
                int32_t frames = 0, tab = 0, digits = 0, renderCount = 0;
                for (const RenderedDigit& r : renders) {
                    if (r.height != height)
                        continue;
                    const char c = r.character;
                    char out[2];
                    const bool digit = c >= '0' && c <= '9';
                    ++renderCount;
                    if (digit) {
                        ++digits;
                        if (BestDigitMatch(r.image, r.left, r.top, r.right, r.bottom, out, false, false) == 100 &&
                            out[0] == c)
                            ++frames;
                    }
                    const int32_t s = BestDigitMatch(r.image, r.left, r.top, r.right, r.bottom, out, true, false);
                    const bool right = s > 89 && (out[0] == c || (c == 'I' && out[0] == '1') || (c == '1' && out[0] == 'I'));
                    tab += right;
                    if (halfGrey)
                        continue;
                    const size_t ci = characters.find(c);
                    ++charRenders[ci];
                    if (right)
                        ++charRight[ci];
                    else if (misreads[ci].size() < 24)
                        misreads[ci] += out[0] ? out[0] : '.';
                }
                report << argv[a + 1] << (halfGrey ? "-halfgrey" : "") << '\t' << height << '\t' << frames << '/'
                       << digits << '\t' << tab << '/' << renderCount << '\n';
                allFrames += frames, allDigits += digits, allTab += tab, allTabRenders += renderCount;
            }
            FT_Done_Face(face);
        }
        report << (halfGrey ? "all-halfgrey" : "all") << "\t8-40\t" << allFrames << '/' << allDigits << '\t' << allTab
               << '/' << allTabRenders << '\n';
    }
    report << "character\tTAB right\tfirst misreads ('.' none)\n";
    for (size_t i = 0; i < characters.size(); ++i)
        report << characters[i] << '\t' << charRight[i] << '/' << charRenders[i] << '\t' << misreads[i] << '\n';
    std::ofstream(argv[3]) << report.str();
    FT_Done_FreeType(library);
    return 0;
}
