// digitsearch: improves the digit templates' text form by a seeded local search. Every template
// value is nudged in turn at random; a change is kept when the renders of the fonts read no worse:
// no font size whose every render is read right is lost, and then by the count of such sizes, the
// renders read right and the lead of the right character's score over the best wrong one. Run by
// hand; its output is the committed "DigitData.txt" (the build only compiles and scores it). The
// same seed, rounds and fonts give the same file.
//
//   digitsearch DigitData.txt out.txt rounds|prune seed font name [font name ...]
//               [--half-grey font ...] [--line-ends font ...] [--not shape.txt ...] [--boxes boxes.txt ...]
//               [--focus name]
// The renders are binarised as a read binarises a grey page; a font after --half-grey is
// thresholded at half grey instead, one after --line-ends has a TAB string line ending against
// each side. A shape file holds rows of '#' and '.' of something that is no character (a TAB
// clef's letters). A boxes file holds the boxes that the reading of a test page hands the matcher,
// each with what it reads (see the option's reading below), so that no change loses one of them.
// With --focus, three of four changes that a misread blames go to a misread of a font whose name
// holds the text given.
// At the end, every render still misread is printed beside the same font and size's render of the
// character it was read as.
//
// The committed file came from hand-written forms and runs with rounds and seed 6000 13, 8000 29,
// 10000 31 and 10000 37 (each on the last one's output) over renders thresholded at half grey: the
// seven report fonts (in the order of tools/digitdata/CMakeLists.txt), C059 Bold (the numerals TAB
// staves are printed in, after the first run) and the three shapes of tools/digitdata/shapes; the
// music font's cross notehead was rendered from the third run on. Then, with the renders binarised
// as a read binarises a grey page, 30000 41 and 30000 43 over the seven fonts, C059 Bold,
// --half-grey C059 Bold and the three shapes, and 30000 47 with --line-ends C059 Bold and
// --line-ends Emmentaler added. The half-grey file's templates followed by that run's (the text of
// the one, then the other's without its first comment and its closing 0) went into a last run,
// 30000 59 and then 30000 61, over all of these and --half-grey of each of the seven fonts, so that
// pages read in 1-bit keep every size the half-grey templates read whole; "prune" over the same
// renders then took 40 of its 70 templates out, every figure unchanged. Those runs let a character
// grow to three forms; it may now grow to five. Two forms of x were then added by hand, copies of
// the fourth: one whose top probe also takes a pocket that serifs close above the crossing, and one
// without that probe for serif x's of six pixels, whose pocket is too small to trace, kept to boxes
// at least nine tenths as wide as tall (the music font's 1 and 2 beside a line end read as it);
// and a copy of that one without its bottom probe for the serif x whose serifs close it below too.
// Then 20000 73 over the renders of the last run, and "prune". shapes/guitar-300.txt and
// shapes/guitar-300-grey8.txt hold the boxes that reading the guitar test page and its grey scan
// handed the matcher with that file, which read every fret number and diagram right. Then, on
// that file, 12000 97 with both boxes files and --focus Emmentaler added, and "prune" over the same.
#include "DigitDataText.h"
#include "RenderedDigits.h"
#include "reading/stages/DigitTemplatesFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    RenderedDigit r;
    char c;
    int32_t cell;   // font and size
    std::string font;
    int32_t height;
    bool onlyX = false;   // read as the TAB reader reads a dead note: by the x templates alone
};

struct Figures {
    int64_t cells = 0, right = 0, lead = 0;
    std::vector<std::pair<char, char>> misreads;   // the right character, the one read
    std::vector<size_t> misreadSamples;            // and the render's index
    std::vector<bool> whole;                       // per font and size: every render read right
    int64_t key() const { return cells * 1000000000LL + right * 100000LL + lead; }
    // No font size that is whole in the other is lost here.
    bool keepsWhole(const Figures& other) const
    {
        for (size_t c = 0; c < whole.size(); ++c)
            if (other.whole[c] && !whole[c])
                return false;
        return true;
    }
};

// A probe takes the measurements of an earlier probe with the same key (windows, colour, modes)
// from the probe cache. Templates that share a key form a group whose scores depend on each other;
// every other template's score of a render stands on its own. The search keeps a table of the
// scores and, after a change, rescores only the groups the changed template was or is in.
std::vector<int32_t> GroupsOf(const DigitTemplateTable& t)
{
    std::vector<int32_t> group(size_t(t.count));
    for (int32_t i = 0; i < t.count; ++i)
        group[size_t(i)] = i;
    auto root = [&](int32_t i) {
        while (group[size_t(i)] != i)
            i = group[size_t(i)];
        return i;
    };
    auto key = [](const TDigitProbe& p) {
        std::vector<uint8_t> k(p.startWindow, p.startWindow + 4);
        k.insert(k.end(), p.rowWindow, p.rowWindow + 4);
        k.insert(k.end(), p.columnWindow, p.columnWindow + 4);
        k.push_back(p.colour), k.push_back(uint8_t(p.modeA)), k.push_back(uint8_t(p.modeB));
        return k;
    };
    for (int32_t i = 0; i < t.count; ++i)
        for (int32_t j = i + 1; j < t.count; ++j)
            for (int32_t a = 0; a < t.records[i].probeCount; ++a)
                for (int32_t b = 0; b < t.records[j].probeCount; ++b)
                    if (key(t.records[i].probes[a]) == key(t.records[j].probes[b])) {
                        const int32_t ri = root(i), rj = root(j);
                        group[size_t(std::max(ri, rj))] = std::min(ri, rj);
                    }
    for (int32_t i = 0; i < t.count; ++i)
        group[size_t(i)] = root(i);
    return group;
}

using ScoreTable = std::vector<std::vector<int32_t>>;   // [render][template]

// Scores the members of one group in table order, the first emptying the probe cache.
void ScoreGroup(const std::vector<Sample>& samples, const std::vector<int32_t>& members, ScoreTable& scores)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < samples.size();) {
            const RenderedDigit& r = samples[k].r;
            bool first = true;
            for (size_t m = 0; m < members.size(); ++m) {
                if (samples[k].onlyX && DigitTemplates().records[members[m]].character != 'x')
                    continue;
                scores[k][size_t(members[m])] =
                    DigitTemplateScore(r.image, r.left, r.top, r.right, r.bottom, members[m], 0, first);
                first = false;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < 3; ++k)
        threads.emplace_back(work);
    for (auto& th : threads)
        th.join();
}

// Rescores every group of the table holding one of the templates in touched.
void Rescore(const std::vector<Sample>& samples, const DigitTemplateTable& t, const std::vector<int32_t>& touched,
             ScoreTable& scores)
{
    const std::vector<int32_t> group = GroupsOf(t);
    std::vector<bool> done(size_t(t.count), false);
    for (int32_t i : touched) {
        const int32_t g = group[size_t(i)];
        if (done[size_t(g)])
            continue;
        done[size_t(g)] = true;
        std::vector<int32_t> members;
        for (int32_t j = 0; j < t.count; ++j)
            if (group[size_t(j)] == g)
                members.push_back(j);
        ScoreGroup(samples, members, scores);
    }
}

// The TAB reader takes "I" for 1 (unless it touches the ink above or below it).
bool SameCharacter(char a, char b) { return a == b || (a == 'I' && b == '1') || (a == '1' && b == 'I'); }

// The best-match search over one render's row (table order: the file has no preferred template),
// with the lead of the right character's best score over the best wrong one.
Figures Evaluate(const std::vector<Sample>& samples, int32_t cellCount, const DigitTemplateTable& t,
                 const ScoreTable& scores, bool list = false)
{
    std::vector<int32_t> bad(size_t(cellCount), 0), tab(size_t(cellCount), 0), all(size_t(cellCount), 0);
    Figures f;
    for (size_t k = 0; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        int32_t best = 0, bestProbes = 0, bestRank = 0, rightBest = -100, wrongBest = -100;
        char winner = 0;
        for (int32_t i = 0; i < t.count; ++i) {
            const TDigitTemplate& d = t.records[i];
            if (s.onlyX && d.character != 'x')
                continue;
            const int32_t v = scores[k][size_t(i)];
            if (v >= 0 && (v > best || (v == best && (d.probeCount > bestProbes || d.rank > bestRank)))) {
                best = v, bestProbes = d.probeCount, bestRank = d.rank;
                winner = char(d.character);
            }
            int32_t& side = SameCharacter(char(d.character), s.c) || (s.c == '?' && d.character == 'I') ? rightBest : wrongBest;
            side = std::max(side, v);
        }
        const bool digit = s.c >= '0' && s.c <= '9';
        // A shape that is no character ('?', drawn from a file) must not be read as one; read as I
        // it ends the number unread where it touches the ink above or below.
        const bool tabRight = s.c == '?' ? !(best > 89 && winner != 'I') : SameCharacter(winner, s.c) && best > 89;
        const bool frame = digit && winner == s.c && best == 100;
        f.right += tabRight + frame;
        f.lead += std::clamp(rightBest - wrongBest, -30, 30);
        if (!(tabRight && (frame || !digit))) {
            f.misreads.push_back({s.c, winner});
            f.misreadSamples.push_back(k);
        }
        if (list && !(tabRight && (frame || !digit)))
            std::printf("  %s %d '%c' read as '%c' %d (right %d, wrong %d)\n", s.font.c_str(), s.height, s.c,
                        winner ? winner : '.', best, rightBest, wrongBest);
        tab[size_t(s.cell)] += tabRight;
        bad[size_t(s.cell)] += digit && !frame;
        ++all[size_t(s.cell)];
    }
    for (int32_t c = 0; c < cellCount; ++c) {
        f.whole.push_back(bad[size_t(c)] == 0 && tab[size_t(c)] * 100 >= 98 * all[size_t(c)]);
        f.cells += f.whole.back();
    }
    return f;
}

// A misread render beside the same font and size's render of the character it was read as: both
// ink boxes as rows of '#' and '.', and how many pixels differ with the boxes' top left corners laid
// together (what is left for any template to tell them apart by).
void ShowBeside(const Sample& a, const Sample& b)
{
    const RenderedDigit &p = a.r, &q = b.r;
    const int32_t w = std::max(p.right - p.left, q.right - q.left), h = std::max(p.bottom - p.top, q.bottom - q.top);
    auto ink = [](const RenderedDigit& r, int32_t x, int32_t y) {
        return x < r.right - r.left && y < r.bottom - r.top && r.image.ink(r.left + x, r.top + y);
    };
    int32_t differ = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            differ += ink(p, x, y) != ink(q, x, y);
    std::printf("  %s %d: '%c' %dx%d beside '%c' %dx%d, %d pixels differ\n", a.font.c_str(), a.height, a.c,
                p.right - p.left, p.bottom - p.top, b.c, q.right - q.left, q.bottom - q.top, differ);
    for (int32_t y = 0; y < h; ++y) {
        std::string row = "    ";
        for (int32_t x = 0; x < w; ++x)
            row += ink(p, x, y) ? '#' : '.';
        row += "   ";
        for (int32_t x = 0; x < w; ++x)
            row += ink(q, x, y) ? '#' : '.';
        std::printf("%s\n", row.c_str());
    }
}

// The text form's comments, kept per template and per probe for the rewritten file.
struct Notes {
    std::string head;
    std::vector<std::string> templateNote;
    std::vector<std::vector<std::string>> probeNote;
};

Notes ReadNotes(const std::string& text, const DigitTemplateTable& t)
{
    Notes n;
    std::vector<std::string> comments;
    for (size_t at = 0; (at = text.find('/', at)) != std::string::npos;) {
        const size_t end = text.find('/', at + 1);
        if (end == std::string::npos)
            break;
        comments.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    // The file's first comment describes it; then one per template and one per probe.
    size_t k = 0;
    if (k < comments.size())
        n.head = comments[k++];
    for (int32_t i = 0; i < t.count; ++i) {
        n.templateNote.push_back(k < comments.size() ? comments[k++] : "/ a further form /");
        n.probeNote.emplace_back();
        for (int32_t p = 0; p < t.records[i].probeCount; ++p)
            n.probeNote.back().push_back(k < comments.size() ? comments[k++] : "/ probe /");
    }
    return n;
}

void PutEdge(std::ostringstream& o, const TEdgeTest& e)
{
    for (uint8_t v : e.closedBand)
        o << ' ' << int(v);
    for (uint8_t v : e.offsetBand)
        o << ' ' << int(v);
    o << ' ' << e.directionClass << ' ' << int(e.bridgeGaps);
}

std::string WriteText(const DigitTemplateTable& t, const Notes& n)
{
    std::ostringstream o;
    o << n.head << '\n';
    for (int32_t i = 0; i < t.count; ++i) {
        const TDigitTemplate& d = t.records[i];
        o << (size_t(i) < n.templateNote.size() ? n.templateNote[size_t(i)] : "/ a further form /") << '\n';
        o << '\'' << char(d.character) << "' " << (d.kind == 16 ? 0 : d.kind == 18 ? 1 : int(d.kind)) << ' '
          << d.probeCount << ' ' << d.rank << ' ' << int(d.aspectMin[0]) << ' ' << int(d.aspectMin[1]) << ' '
          << int(d.aspectMax[0]) << ' ' << int(d.aspectMax[1]) << ' ' << int(d.preferred) << '\n';
        for (int32_t p = 0; p < d.probeCount; ++p) {
            const TDigitProbe& q = d.probes[p];
            const bool known = size_t(i) < n.probeNote.size() && size_t(p) < n.probeNote[size_t(i)].size();
            o << "  " << (known ? n.probeNote[size_t(i)][size_t(p)] : "/ probe /");
            for (const uint8_t* w : {q.startWindow, q.rowWindow, q.columnWindow})
                for (int k = 0; k < 4; ++k)
                    o << ' ' << int(w[k]);
            o << ' ' << int(q.minWidth) << ' ' << int(q.minHeight) << ' ' << q.modeA << ' ' << q.modeB;
            for (uint8_t v : q.centreWindow)
                o << ' ' << int(v);
            o << ' ' << int(q.colour) << ' ' << q.importance;
            PutEdge(o, q.upperEdges);
            PutEdge(o, q.lowerEdges);
            PutEdge(o, q.leftEdges);
            PutEdge(o, q.rightEdges);
            o << '\n';
        }
        o << '\n';
    }
    o << "0\n";
    return o.str();
}

std::vector<std::string> NonEmptyLines(const char* path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

// A sample drawn from rows of '#' (ink) and '.', with a margin of paper round it.
Sample SampleOfRows(const std::vector<std::string>& rows)
{
    Sample s;
    const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size()), m = 4;
    s.r.image.rowInfo = (w + 2 * m + 31) / 32 - 1;
    s.r.image.width = w + 2 * m, s.r.image.height = h + 2 * m;
    s.r.bytes.assign(size_t(s.r.image.rowBytes() * (h + 2 * m)), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w && x < int32_t(rows[size_t(y)].size()); ++x)
            if (rows[size_t(y)][size_t(x)] == '#')
                s.r.bytes[size_t(s.r.image.rowBytes() * (y + m) + (x + m) / 8)] |= uint8_t(1 << ((x + m) & 7));
    s.r.left = m, s.r.top = m, s.r.right = m + w, s.r.bottom = m + h;
    s.height = h;
    return s;
}

struct Random {
    std::mt19937 engine;
    explicit Random(uint32_t seed) : engine(seed) {}
    // Modulo of the engine's own output: the same on every library.
    int32_t below(int32_t n) { return int32_t(engine() % uint32_t(n)); }
};

// Moves one of a low/high pair by a step, keeping it in [0, top] and low <= high.
void NudgePair(uint8_t* lo, uint8_t* hi, int32_t which, int32_t delta, int32_t top)
{
    uint8_t* v = which ? hi : lo;
    const int32_t nv = std::clamp(int32_t(*v) + delta, 0, top);
    if (which ? nv < *lo : nv > *hi)
        return;
    *v = uint8_t(nv);
}

// Bands are kept as the file writes them: hard and soft limits equal.
void NudgeBand(uint8_t* band, int32_t which, int32_t delta, int32_t top)
{
    uint8_t lo = band[0], hi = band[1];
    NudgePair(&lo, &hi, which, delta, top);
    band[0] = band[2] = lo;
    band[1] = band[3] = hi;
}

void Mutate(TDigitTemplate& t, Random& rnd)
{
    const int32_t sign = rnd.below(2) ? 1 : -1;
    if (rnd.below(12) == 0 || t.probeCount == 0) {
        switch (rnd.below(3)) {
        case 0: case 1: {
            uint8_t& v = (rnd.below(2) ? t.aspectMin : t.aspectMax)[rnd.below(2)];
            v = uint8_t(std::clamp(v + sign, 1, 16));
            break;
        }
        default: t.rank = std::clamp(t.rank + sign, 0, 9); break;
        }
        return;
    }
    TDigitProbe& p = t.probes[rnd.below(t.probeCount)];
    switch (rnd.below(9)) {
    case 0: case 1: case 2: {
        uint8_t* windows[] = {p.startWindow, p.rowWindow, p.columnWindow, p.centreWindow};
        uint8_t* w = windows[rnd.below(4)];
        const int32_t side = rnd.below(2) * 2;
        NudgePair(w + side, w + side + 1, rnd.below(2), sign, 16);
        break;
    }
    case 3: {
        uint8_t& v = rnd.below(2) ? p.minWidth : p.minHeight;
        v = uint8_t(std::clamp(v + sign, 0, 15));
        break;
    }
    case 4: (rnd.below(2) ? p.modeA : p.modeB) = rnd.below(3); break;
    default: {
        TEdgeTest* edges[] = {&p.upperEdges, &p.lowerEdges, &p.leftEdges, &p.rightEdges};
        TEdgeTest& e = *edges[rnd.below(4)];
        switch (rnd.below(4)) {
        case 0: NudgeBand(e.closedBand, rnd.below(2), 5 * sign, 100); break;
        case 1: NudgeBand(e.offsetBand, rnd.below(2), sign, 16); break;
        case 2: e.directionClass = rnd.below(5); break;
        default: e.bridgeGaps ^= 1; break;
        }
    }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7 || (argc - 5) % 2) {
        std::fprintf(stderr, "usage: digitsearch DigitData.txt out.txt rounds|prune seed font name [font name ...]\n");
        return 2;
    }
    // Its progress is followed in a log while it runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string text;
    if (!LoadDigitDataText("digitsearch", argv[1], &text))
        return 1;
    auto& table = DigitTemplates();
    for (int32_t i = 0; i < table.count; ++i)
        if (table.records[i].preferred) {
            std::fprintf(stderr, "digitsearch: the search scores in table order and takes no preferred template\n");
            return 1;
        }
    Notes notes = ReadNotes(text, table);
    const bool prune = std::string(argv[3]) == "prune";
    const int64_t rounds = prune ? 0 : std::atoll(argv[3]);
    const int32_t maxForms = 5;
    Random rnd(uint32_t(std::strtoul(argv[4], nullptr, 10)));

    FT_Library library;
    if (FT_Init_FreeType(&library))
        return 1;
    std::vector<Sample> samples;
    int32_t cells = 0;
    std::string focus;
    for (int a = 5; a + 1 < argc; a += 2) {
        if (std::string(argv[a]) == "--focus") {
            focus = argv[a + 1];
            continue;
        }
        if (std::string(argv[a]) == "--not") {
            // A shape that is no character, as rows of '#' (ink) and '.'.
            const std::vector<std::string> rows = NonEmptyLines(argv[a + 1]);
            if (rows.empty()) {
                std::fprintf(stderr, "digitsearch: %s holds no shape\n", argv[a + 1]);
                return 1;
            }
            Sample s = SampleOfRows(rows);
            s.c = '?', s.cell = cells++, s.font = argv[a + 1];
            samples.push_back(std::move(s));
            continue;
        }
        if (std::string(argv[a]) == "--boxes") {
            // The boxes a read of a page hands the matcher, each after a line "box <c> <all|x>": c
            // the character it reads ('?' for none), x when it is matched against the x templates
            // alone. Each box is a size of its own that must stay whole.
            const std::vector<std::string> lines = NonEmptyLines(argv[a + 1]);
            int32_t count = 0;
            for (size_t k = 0; k < lines.size();) {
                std::istringstream head(lines[k++]);
                std::string word, c, among;
                head >> word >> c >> among;
                std::vector<std::string> rows;
                for (; k < lines.size() && lines[k].rfind("box", 0) != 0; ++k)
                    rows.push_back(lines[k]);
                if (word != "box" || c.size() != 1 || rows.empty())
                    break;
                Sample s = SampleOfRows(rows);
                s.c = c[0], s.onlyX = among == "x", s.cell = cells++, s.font = argv[a + 1];
                samples.push_back(std::move(s));
                ++count;
            }
            if (count == 0) {
                std::fprintf(stderr, "digitsearch: %s holds no box\n", argv[a + 1]);
                return 1;
            }
            continue;
        }
        // A font thresholded at half grey, as the typeset 1-bit test pages are, named after its file;
        // or a font whose renders the string line of a TAB stave ends against, on the left and on
        // the right: the reader's cut then takes one column of the line into the character's box.
        const bool halfGrey = std::string(argv[a]) == "--half-grey", lineEnds = std::string(argv[a]) == "--line-ends";
        const char* path = halfGrey || lineEnds ? argv[a + 1] : argv[a];
        const std::string name = halfGrey ? std::string(path) + " at half grey" : lineEnds ? path : argv[a + 1];
        FT_Face face;
        if (FT_New_Face(library, path, 0, &face)) {
            std::fprintf(stderr, "digitsearch: cannot open %s\n", path);
            return 1;
        }
        std::vector<RenderedDigit> renders = RenderFontDigits(face, halfGrey);
        if (renders.empty()) {
            std::fprintf(stderr, "digitsearch: cannot render %s\n", path);
            return 1;
        }
        const int32_t heights = kLargestRenderedHeight - kSmallestRenderedHeight + 1;
        for (RenderedDigit& r : renders) {
            Sample s;
            s.c = r.character, s.cell = cells + r.height - kSmallestRenderedHeight, s.font = name;
            s.height = r.height;
            s.r = std::move(r);
            if (!lineEnds) {
                samples.push_back(std::move(s));
                continue;
            }
            for (int32_t side = 0; side < 2; ++side) {
                Sample e = s;
                const int32_t x = side ? e.r.right : e.r.left - 1, t = std::max(2, e.height / 12);
                const int32_t y0 = (e.r.top + e.r.bottom - t) / 2;
                for (int32_t y = y0; y < y0 + t; ++y)
                    e.r.bytes[size_t(e.r.image.rowBytes() * y + x / 8)] |= uint8_t(1 << (x & 7));
                (side ? e.r.right : e.r.left) += side ? 1 : -1;
                e.cell += side * heights;
                e.font = name + (side ? " with a line end at the right" : " with a line end at the left");
                samples.push_back(std::move(e));
            }
        }
        cells += heights * (lineEnds ? 2 : 1);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    for (Sample& s : samples)
        s.r.image.bits = s.r.bytes.data();

    ScoreTable scores(samples.size(), std::vector<int32_t>(size_t(kMaxDigitTemplates), 0));
    {
        std::vector<int32_t> all(size_t(table.count));
        for (int32_t i = 0; i < table.count; ++i)
            all[size_t(i)] = i;
        Rescore(samples, table, all, scores);
    }
    Figures now = Evaluate(samples, cells, table, scores);
    std::printf("start: %lld of %d sizes whole, %lld reads right, lead %lld\n", (long long)now.cells, cells,
                (long long)now.right, (long long)now.lead);
    for (int64_t round = 0; round < rounds; ++round) {
        // Half the changes go to a template that a misread blames: the right character's or the
        // one that won; now and then a blamed character gains a further form to grow apart.
        int32_t i = rnd.below(table.count);
        if (!now.misreads.empty() && rnd.below(2)) {
            std::vector<size_t> focused;
            for (size_t m = 0; m < now.misreads.size() && !focus.empty(); ++m)
                if (samples[now.misreadSamples[m]].font.find(focus) != std::string::npos)
                    focused.push_back(m);
            const size_t pick = !focused.empty() && rnd.below(4) ? focused[size_t(rnd.below(int32_t(focused.size())))]
                                                                 : size_t(rnd.below(int32_t(now.misreads.size())));
            const auto [right, read] = now.misreads[pick];
            const char c = right == '?' ? read : rnd.below(2) || !read ? right : read;
            std::vector<int32_t> of;
            for (int32_t j = 0; j < table.count; ++j)
                if (SameCharacter(char(table.records[j].character), c) && table.records[j].character == uint8_t(c))
                    of.push_back(j);
            if (!of.empty())
                i = of[size_t(rnd.below(int32_t(of.size())))];
            if (c == right && right != '?' && of.size() < size_t(maxForms) && table.count < kMaxDigitTemplates && rnd.below(40) == 0) {
                table.records[table.count] = table.records[i];
                const std::string& note = notes.templateNote[size_t(i)];
                const std::string mark = "(a further form) /";
                notes.templateNote.push_back(note.find(mark) != std::string::npos ? note
                                                                                   : note.substr(0, note.size() - 1) + mark);
                notes.probeNote.push_back(notes.probeNote[size_t(i)]);
                i = table.count++;
                Rescore(samples, table, {i}, scores);
                std::printf("round %lld: a further form of '%c'\n", (long long)round, c);
            }
        }
        const TDigitTemplate before = table.records[i];
        const ScoreTable kept = scores;
        std::vector<int32_t> touched;
        const std::vector<int32_t> oldGroup = GroupsOf(table);
        for (int32_t j = 0; j < table.count; ++j)
            if (oldGroup[size_t(j)] == oldGroup[size_t(i)])
                touched.push_back(j);
        Mutate(table.records[i], rnd);
        Rescore(samples, table, touched, scores);
        const Figures f = Evaluate(samples, cells, table, scores);
        if (f.key() >= now.key() && f.keepsWhole(now)) {
            if (f.key() > now.key() && (f.cells > now.cells || f.right > now.right))
                std::printf("round %lld: %lld sizes whole, %lld reads right, lead %lld\n", (long long)round,
                            (long long)f.cells, (long long)f.right, (long long)f.lead);
            now = f;
        } else {
            table.records[i] = before;
            scores = kept;
        }
    }
    // With "prune" for the rounds, templates are taken out instead, the last first, wherever the
    // renders read no worse without them: each costs the matcher a scoring of every box.
    for (int32_t i = prune ? table.count - 1 : -1; i >= 0; --i) {
        const TDigitTemplate removed = table.records[i];
        const Notes keptNotes = notes;
        for (int32_t j = i; j + 1 < table.count; ++j)
            table.records[j] = table.records[j + 1];
        --table.count;
        notes.templateNote.erase(notes.templateNote.begin() + i);
        notes.probeNote.erase(notes.probeNote.begin() + i);
        ScoreTable fresh(samples.size(), std::vector<int32_t>(size_t(kMaxDigitTemplates), 0));
        std::vector<int32_t> all(size_t(table.count));
        for (int32_t k = 0; k < table.count; ++k)
            all[size_t(k)] = k;
        Rescore(samples, table, all, fresh);
        const Figures f = Evaluate(samples, cells, table, fresh);
        if (f.cells >= now.cells && f.right >= now.right && f.keepsWhole(now)) {
            std::printf("template %d ('%c') taken out: %lld sizes whole, %lld reads right\n", i, removed.character,
                        (long long)f.cells, (long long)f.right);
            scores = std::move(fresh);
            now = f;
            continue;
        }
        for (int32_t j = table.count; j > i; --j)
            table.records[j] = table.records[j - 1];
        table.records[i] = removed;
        ++table.count;
        notes = keptNotes;
    }
    // What the templates cannot tell apart: each misread render beside the render it was read as.
    const Figures last = Evaluate(samples, cells, table, scores, true);
    for (size_t m = 0; m < last.misreads.size(); ++m) {
        const Sample& s = samples[last.misreadSamples[m]];
        const char read = last.misreads[m].second;
        if (s.c != '?' && read && !SameCharacter(read, s.c))
            for (const Sample& o : samples)
                if (o.font == s.font && o.height == s.height && o.c == read)
                    ShowBeside(s, o);
    }
    std::printf("end: %lld of %d sizes whole, %lld reads right, lead %lld\n", (long long)now.cells, cells,
                (long long)now.right, (long long)now.lead);
    const std::string temp = std::string(argv[2]) + ".part";
    std::ofstream out(temp);
    out << WriteText(table, notes);
    out.close();
    if (!out || std::rename(temp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "digitsearch: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
