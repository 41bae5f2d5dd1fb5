// Typeset page images for the text tests: a 1-bit page read from a PNG, the text lines the floor
// of text finding makes of it, and the truth files that list a page's staves and text lines.
#pragma once

#include "SyntheticPage.h"
#include "text/TextLines.h"
#include "text/TextPieceFilters.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Null when the file cannot be read.
inline std::unique_ptr<SyntheticPage> LoadPageImage(const std::string& path, int32_t dpi = 300)
{
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        return nullptr;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    auto page = std::make_unique<SyntheticPage>(image.width(), image.height(), dpi);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] < 128)
                page->Set(x, y);
    return page;
}

struct FoundLine {
    int32_t left, right, top, bottom, pieces;
};

// Pieces, both filters and the line finder, as the page-text driver runs them.
inline std::vector<FoundLine> FindPageTextLines(const SyntheticPage& page, const std::vector<StaffEntry>& staves)
{
    EXPECT_TRUE(Findchars(page.Input(), staves.data(), int32_t(staves.size())));
    std::vector<TextPiece> pieces(kTextPieceCapacity);
    int32_t count = TextPiecesFromBlock(pieces.data());
    DropSparsePieces(page.Input(), pieces.data(), count);
    RemoveDotLeaders(pieces.data(), count, page.dpi);
    std::vector<TextLine> lines(kTextLineCapacity);
    int32_t lineCount = 0;
    FindTextLines(pieces.data(), count, lines.data(), lineCount, staves.data(), int32_t(staves.size()),
                  TextPageSize{page.dpi, page.width});
    std::vector<FoundLine> found;
    for (int32_t l = 0, first = 0; l < lineCount; first = lines[size_t(l)].end, ++l) {
        FoundLine f{INT32_MAX, 0, INT32_MAX, 0, lines[size_t(l)].end - first};
        for (int32_t k = first; k < lines[size_t(l)].end; ++k) {
            f.left = std::min(f.left, int32_t(pieces[size_t(k)].left));
            f.right = std::max(f.right, int32_t(pieces[size_t(k)].right));
            f.top = std::min(f.top, int32_t(pieces[size_t(k)].top));
            f.bottom = std::max(f.bottom, int32_t(pieces[size_t(k)].bottom));
        }
        found.push_back(f);
    }
    return found;
}

// A truth file: "stave <left> <right> <top line row> <bottom line row> <system>" for each stave and
// "line <left> <right> <top> <bottom> <text>" for each text line (right and bottom one past the ink),
// with "#" comments.
struct TruthLine {
    std::string text;
    int32_t left, right, top, bottom;
};
struct PageTruth {
    std::vector<StaffEntry> staves;
    std::vector<TruthLine> lines;
};

inline PageTruth ReadPageTruth(const std::string& path)
{
    PageTruth truth;
    std::ifstream in(path);
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream fields(row);
        std::string kind;
        fields >> kind;
        if (kind == "stave") {
            int32_t l, r, t, b, system;
            fields >> l >> r >> t >> b >> system;
            truth.staves.push_back(Stave(int16_t(l), int16_t(r), int16_t(t), int16_t(b), int16_t(system)));
        } else if (kind == "line") {
            TruthLine t;
            fields >> t.left >> t.right >> t.top >> t.bottom;
            std::getline(fields >> std::ws, t.text);
            truth.lines.push_back(t);
        }
    }
    return truth;
}

// Found whole: one line whose box is the truth's within the tolerance.
inline bool FoundWhole(const std::vector<FoundLine>& found, const TruthLine& t, int32_t tolerance)
{
    return std::any_of(found.begin(), found.end(), [&](const FoundLine& f) {
        return std::abs(f.left - t.left) <= tolerance && std::abs(f.right - t.right) <= tolerance &&
               std::abs(f.top - t.top) <= tolerance && std::abs(f.bottom - t.bottom) <= tolerance;
    });
}
