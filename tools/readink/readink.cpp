// readink STROKES.json [--musicxml OUT.musicxml] [--midi OUT.mid]
//
// Reads pen strokes from a file into a new handwriting score, as the handwriting window takes them
// from the pen (each stroke's track cut into strokes in the bar it was written in), recognises
// every bar at once as the window's Transcribe does, converts the score to the main score and
// writes the files asked for. The program's library is a temporary one, with a fresh user profile,
// so that the user's scores, profile and settings stay as they are.
//
// Exit status: 0 when music was read; 1 when a bar gave none (it is named on standard error and
// the rest is written); 2 when the input could not be read or an output not written (nothing
// written or changed then).
#include "../readpage/HeadlessWindows.h"
#include "../readpage/ToolFiles.h"
#include "InkJson.h"

#include "app/StartCore.h"
#include "app/FilePanels.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Tasks.h"
#include "platform/TChar.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace readink;

namespace {

constexpr const char* kTool = "readink";

struct Options {
    std::string strokes, musicxml, midi;
};

int Usage(const char* why)
{
    std::fprintf(stderr, "readink: %s\n", why);
    std::fprintf(stderr, "usage: readink STROKES.json [--musicxml OUT.musicxml] [--midi OUT.mid]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& problem)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* target = a == "--musicxml" ? &o.musicxml : a == "--midi" ? &o.midi : nullptr;
        if (target) {
            if (i + 1 >= argc || argv[i + 1][0] == 0) {
                problem = a + " needs a file name";
                return false;
            }
            *target = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            problem = "unknown option " + a;
            return false;
        } else if (!o.strokes.empty()) {
            problem = "one strokes file only";
            return false;
        } else {
            o.strokes = a;
        }
    }
    if (o.strokes.empty()) {
        problem = "no strokes file given";
        return false;
    }
    return true;
}

// A staff of a part as the page has it, with the scale from page pixels to the ink row's units.
struct PageStaff {
    double top = 0, bottom = 0, gap = 1, scale = 1, left = 0, right = 0;
};

// A part: its one or two staves on the page, and its bars' strokes in the order they were drawn.
struct PagePart {
    std::vector<PageStaff> staves;
    std::vector<std::vector<const StrokeIn*>> bars;
    double Top() const { return staves.front().top; }
    double Bottom() const { return staves.back().bottom; }
};

struct Box {
    double left = std::numeric_limits<double>::max(), top = left, right = -left, bottom = -left;
    void Add(const StrokeIn& s)
    {
        for (const InkPointIn& p : s) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
    }
    double MidY() const { return (top + bottom) / 2; }
    double MidX() const { return (left + right) / 2; }
};

// The ink row's staves (row units, top and bottom lines), as the window lays out a row of n.
RecognitionPage RowLayout(int32_t staves)
{
    RecognitionPage row;
    initStaffRowLayout(&row, 0, 0, staves);
    return row;
}

PageStaff StaffOnPage(const double* lines, double left, double right)
{
    const RecognitionPage row = RowLayout(1);
    PageStaff s;
    s.top = lines[0], s.bottom = lines[4], s.left = left, s.right = right;
    s.gap = (s.bottom - s.top) / 4;
    s.scale = (row.staves[0].bottom - row.staves[0].top) / 4.0 / s.gap;
    return s;
}

// The parts the page's staves make; a blank page is one one-staff part whose staff lies where the
// ink row has it, at the page's resolution.
std::vector<PagePart> PartsOfPage(const InkPage& page)
{
    std::vector<PagePart> parts;
    for (size_t i = 0; i < page.staves.size(); ++i) {
        const StaffIn& s = page.staves[i];
        PagePart part;
        part.staves.push_back(StaffOnPage(s.lines, s.left, s.right));
        if (s.joined && i + 1 < page.staves.size()) {
            const StaffIn& below = page.staves[++i];
            part.staves.push_back(StaffOnPage(below.lines, below.left, below.right));
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        const RecognitionPage row = RowLayout(1);
        const double toPage = page.dpi / BaseUnit;
        double lines[5];
        for (int k = 0; k < 5; ++k)
            lines[k] = (row.staves[0].top + k * (row.staves[0].bottom - row.staves[0].top) / 4.0) * toPage;
        parts.push_back(PagePart{{StaffOnPage(lines, 0, page.width)}, {}});
    }
    return parts;
}

double DistanceToRange(double y, double top, double bottom)
{
    return y < top ? top - y : y > bottom ? y - bottom : 0;
}

size_t NearestPart(const std::vector<PagePart>& parts, double y)
{
    size_t best = 0;
    for (size_t p = 1; p < parts.size(); ++p)
        if (DistanceToRange(y, parts[p].Top(), parts[p].Bottom()) <
            DistanceToRange(y, parts[best].Top(), parts[best].Bottom()))
            best = p;
    return best;
}

size_t NearestStaff(const PagePart& part, double y)
{
    if (part.staves.size() < 2)
        return 0;
    return DistanceToRange(y, part.staves[1].top, part.staves[1].bottom) <
                   DistanceToRange(y, part.staves[0].top, part.staves[0].bottom)
               ? 1
               : 0;
}

// A stroke drawn as a bar line: upright and thin, from the top line of its staff to the bottom one.
// Its ends keep within a quarter of a gap of the lines, so that a note's stem, three and a half
// gaps from a head on a line, is not taken for one.
bool IsBarLine(const PagePart& part, const StrokeIn& s)
{
    Box b;
    b.Add(s);
    const PageStaff& staff = part.staves[NearestStaff(part, b.MidY())];
    return b.right - b.left <= staff.gap && std::abs(b.top - staff.top) <= staff.gap / 4 &&
           std::abs(b.bottom - staff.bottom) <= staff.gap / 4;
}

// The strokes into their parts' bars: a list per bar as drawn bar by bar, or else each part's
// strokes cut into bars at the bar lines drawn across its staff (the bar lines themselves are not
// ink: each bar of the score has its own).
void SortIntoBars(const InkPage& page, std::vector<PagePart>& parts)
{
    if (page.grouped) {
        for (const std::vector<StrokeIn>& bar : page.bars) {
            if (bar.empty())
                continue;
            Box b;
            for (const StrokeIn& s : bar)
                b.Add(s);
            std::vector<const StrokeIn*> strokes;
            for (const StrokeIn& s : bar)
                strokes.push_back(&s);
            parts[NearestPart(parts, b.MidY())].bars.push_back(strokes);
        }
        return;
    }
    std::vector<std::vector<const StrokeIn*>> written(parts.size());
    std::vector<std::vector<double>> barLines(parts.size());
    for (const StrokeIn& s : page.strokes) {
        Box b;
        b.Add(s);
        const size_t p = NearestPart(parts, b.MidY());
        if (IsBarLine(parts[p], s))
            barLines[p].push_back(b.MidX());
        else
            written[p].push_back(&s);
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        std::sort(barLines[p].begin(), barLines[p].end());
        std::vector<std::vector<const StrokeIn*>> bars(barLines[p].size() + 1);
        for (const StrokeIn* s : written[p]) {
            Box b;
            b.Add(*s);
            const auto after = std::upper_bound(barLines[p].begin(), barLines[p].end(), b.MidX());
            bars[size_t(after - barLines[p].begin())].push_back(s);
        }
        for (std::vector<const StrokeIn*>& bar : bars)
            if (!bar.empty())
                parts[p].bars.push_back(std::move(bar));
    }
}

// Room the ink keeps from its bar's edges, in staff gaps.
constexpr double kBarMarginGaps = 2;

// The handwriting score: a part per page part, every part as many music bars as the longest (a
// bar column runs through all parts), after the header bar each part begins with.
bool MakeScore(const std::vector<PagePart>& parts)
{
    clearHandwritingScoreParts(false);
    for (size_t p = 0; p < parts.size(); ++p)
        if (!addHandwritingPart(int32_t(p), int32_t(parts[p].staves.size()), nullptr, true, false, nullptr, nullptr, -1))
            return false;
    size_t longest = 1;
    for (const PagePart& part : parts)
        longest = std::max(longest, part.bars.size());
    for (;;) {
        int32_t bars = 0;
        for (CInkBar* b = partAt(0)->firstBar; b; b = b->next)
            ++bars;
        if (size_t(bars) >= longest + 1)
            return true;
        if (!insertBarColumn(nullptr, partAt(0)->lastBar, false, false, false))
            return false;
    }
}

// One bar's strokes written with the pen: each stroke's points, moved into the row, go down the
// pen track and are cut into committed strokes in the bar, as the window cuts them.
bool WriteBar(int32_t partIndex, const PagePart& part, CInkBar* bar, const std::vector<const StrokeIn*>& strokes)
{
    Box box;
    for (const StrokeIn* s : strokes)
        box.Add(*s);
    const PageStaff& first = part.staves[0];
    const double margin = kBarMarginGaps * first.gap;
    const double left = box.left - margin;
    const RecognitionPage row = RowLayout(int32_t(part.staves.size()));
    TrackModel.currentTrack = partIndex;
    partAt(partIndex)->currentBar = bar;
    bar->width = std::max<int32_t>(bar->width, int32_t(std::lround((box.right - left + margin) * first.scale)));
    for (const StrokeIn* s : strokes) {
        Box b;
        b.Add(*s);
        const size_t k = NearestStaff(part, b.MidY());
        const PageStaff& staff = part.staves[k];
        InkPoint origin;
        barLeftX(&origin, partIndex, bar);
        clearPenTrack();
        for (const InkPointIn& p : *s)
            appendPenTrackPoint(origin.x + int32_t(std::lround((p.x - left) * first.scale)),
                                row.staves[k].top + int32_t(std::lround((p.y - staff.top) * staff.scale)));
        CInkStroke* made = nullptr;
        CInkStroke* last = nullptr;
        if (!segmentPenTrack(&made, &last))
            return false;
    }
    clearPenTrack();
    bar->barFlags |= BarNeedsRecognition;
    return true;
}

bool HasNotation(const CInkBar* bar)
{
    for (uint32_t s = 0; s < std::min<uint32_t>(bar->staffCount, 2); ++s)
        if (bar->staffNotes[s].notes && bar->staffNotes[s].count > 0)
            return true;
    return false;
}

bool ReadText(const std::string& path, std::string& text)
{
    std::error_code e;
    if (!fs::is_regular_file(path, e))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem))
        return Usage(problem.c_str());
    std::string text;
    if (!ReadText(options.strokes, text)) {
        std::fprintf(stderr, "readink: cannot read %s\n", options.strokes.c_str());
        return 2;
    }
    InkPage page;
    if (!ParseInkPage(text, page, problem)) {
        std::fprintf(stderr, "readink: %s: %s\n", options.strokes.c_str(), problem.c_str());
        return 2;
    }
    // Outputs go where their folder already is; a missing folder is an error before any reading.
    if (!OutputFoldersExist(kTool, {&options.musicxml, &options.midi}))
        return 2;
    std::vector<PagePart> parts = PartsOfPage(page);
    SortIntoBars(page, parts);

    TemporaryLibrary library(kTool);
    HeadlessWindows windows;
    if (!StartToolCore(kTool, library, windows))
        return 2;

    int status = 0;
    bool music = false;
    if (!MakeScore(parts)) {
        std::fprintf(stderr, "readink: the score could not be made\n");
        status = 2;
    }
    for (size_t p = 0; p < parts.size() && status != 2; ++p) {
        CInkBar* bar = partAt(int32_t(p))->firstBar;
        // The header bar's clef, key and time signature are read with the music, as the window
        // reads them when a part is made.
        bar->barFlags |= BarNeedsRecognition;
        for (size_t b = 0; b < parts[p].bars.size() && status != 2; ++b) {
            bar = bar ? bar->next : nullptr;
            if (!bar || !WriteBar(int32_t(p), parts[p], bar, parts[p].bars[b])) {
                std::fprintf(stderr, "readink: part %zu, bar %zu could not be written\n", p + 1, b + 1);
                status = 2;
            }
        }
    }
    if (status != 2 && !transcribeAllBars(false, true, false)) {
        std::fprintf(stderr, "readink: the bars could not be recognised\n");
        status = 2;
    }
    for (size_t p = 0; p < parts.size() && status != 2; ++p) {
        CInkBar* bar = partAt(int32_t(p))->firstBar;
        for (size_t b = 0; b < parts[p].bars.size(); ++b) {
            bar = bar ? bar->next : nullptr;
            if (bar && HasNotation(bar)) {
                music = true;
                continue;
            }
            std::fprintf(stderr, "readink: part %zu, bar %zu: no music was read\n", p + 1, b + 1);
            status = 1;
        }
    }

    if (status != 2 && music) {
        if (!convertToMainScore()) {
            std::fprintf(stderr, "readink: the handwriting score could not be converted\n");
            status = 2;
        } else {
            ExportWriterTable& w = ExportWriters();
            std::vector<Output> outputs = {{options.musicxml, w.exportMusicXml, "MusicXML", {}},
                                           {options.midi, w.writeMidiFile, "MIDI file", {}}};
            if (!WriteOutputs(kTool, outputs))
                status = 2;
        }
    } else if (status == 0) {
        status = 1;   // no bar was drawn
    }
    ShutDownCore();
    InstallWindowSystem(nullptr);
    return status;
}
