// Draws the program's pointer images from the pictures below: '#' black, '.' white, anything else
// transparent. Each picture is written at its own size; the hot spots are the program's.
//   cursors <output folder>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns character pictures held as rows of text into seven PNG files in the folder given on the
// command line. Four of them are the arrow with a mark laid over it by WithMark; the cross, the
// dot and the eraser go to Write as they stand. Write maps each character to one pixel and reports
// a file it cannot save, and main gathers the results into the exit code.
typedef std::vector<std::string> Picture;

// The arrow of the adjust pointers, tip at (1, 1); each adjust pointer adds its own mark.
const Picture kArrow = {
    "                ",
    " #              ",
    " ##             ",
    " #.#            ",
    " #..#           ",
    " #...#          ",
    " #....#         ",
    " #.....#        ",
    " #......#       ",
    " #.......#      ",
    " #....####      ",
    " #.##.#         ",
    " ##  #.#        ",
    "      #.#       ",
    "       ##       ",
    "                ",
};

// Marks in the lower right corner: up-down, left-right, four ways, diagonal.
const Picture kMarks[4] = {
    {"   #  ", "  ### ", " # # #", "   #  ", " # # #", "  ### ", "   #  "},
    {"      ", "  #   ", " #  # ", "######", " #  # ", "  #   ", "      "},
    {"   #  ", "  ### ", "   #  ", "######", "   #  ", "  ### ", "   #  "},
    {"  ####", "    ##", "   # #", "  #  #", " #    ", "#     ", "      "},
};

// The centre pixel (6, 6) is white with black on its four sides; the white rim keeps the black
// lines visible on a dark ground.
const Picture kCross = {
    "     ...     ",
    "     .#.     ",
    "     .#.     ",
    "     .#.     ",
    "     .#.     ",
    "......#......",
    ".#####.#####.",
    "......#......",
    "     .#.     ",
    "     .#.     ",
    "     .#.     ",
    "     .#.     ",
    "     ...     ",
};

const Picture kDot = {
    " ... ",
    ".###.",
    ".###.",
    ".###.",
    " ... ",
};

const Picture kEraser = {
    "############",
    "#..........#",
    "#..........#",
    "#..........#",
    "#..........#",
    "#..........#",
    "############",
    "#..........#",
    "############",
};

// The offsets put a mark of 7 rows by 6 columns in rows 9 to 15 and columns 10 to 15 of the 16 x
// 16 arrow. A larger mark would index past the picture, as nothing checks the bounds.
Picture WithMark(const Picture& mark)
{
    Picture p = kArrow;
    for (size_t r = 0; r < mark.size(); ++r)
        for (size_t c = 0; c < mark[r].size(); ++c)
            if (mark[r][c] == '#')
                p[9 + r][10 + c] = '#';
    return p;
}

// Takes the width from the first row, so a picture needs at least one row and no row shorter than
// the first.
bool Write(const std::string& folder, const char* name, const Picture& picture)
{
    int height = int(picture.size());
    int width = int(picture[0].size());
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, and the loop sets only '#' and '.', so the rest
    // must be cleared first.
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char c = picture[size_t(y)][size_t(x)];
            if (c == '#')
                image.setPixelColor(x, y, QColor(0, 0, 0));
            else if (c == '.')
                image.setPixelColor(x, y, QColor(255, 255, 255));
        }
    QString path = QString::fromStdString(folder + "/" + name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cursors: cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cursors <output folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = true;
    const char* adjust[4] = {"ptr_adjust1_osx.png", "ptr_adjust2_osx.png", "ptr_adjust3_osx.png", "ptr_adjust4_osx.png"};
    // Write stands before "&& ok" so that a failed file does not keep the later ones from being
    // written.
    for (int i = 0; i < 4; ++i)
        ok = Write(folder, adjust[i], WithMark(kMarks[i])) && ok;
    ok = Write(folder, "ptr_cross.png", kCross) && ok;
    ok = Write(folder, "ptr_hnpdot.png", kDot) && ok;
    ok = Write(folder, "ptr_hnperase.png", kEraser) && ok;
    return ok ? 0 : 1;
}
