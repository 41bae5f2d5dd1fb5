// readpage IMAGE... [--opt OUT.opt] [--musicxml OUT.musicxml] [--midi OUT.mid] [--timings] [--handwriting]
//          [--read-ink] [--read-as-handwritten]
//
// Reads every page of the images (TIFF, PNG, BMP, JPEG or a PDF's pages) as the Read command does,
// at the end of one new score, and writes the files asked for. With --read-as-handwritten the pages
// are taken in and read with "Read handwritten music" on, as the page list's "Read as: Handwritten
// music" box sets it: the handwriting engine reads them. With --handwriting the read score is
// first written into handwriting as Notes > Create Handwriting Score writes it (its bars then read
// back by the handwriting bar reading) and the files are written from the main score made of the
// handwriting score again, as its exports make it. With --read-ink as well, the written ink itself is
// read by the handwriting engine: its strokes lose the meanings the writer gave them and their
// synthetic marks, as if written with the pen, and every bar is recognised again before the main
// score is made (a report of the bars read goes to standard error). The program's page library is a
// temporary one, so that the user's pages and settings stay as they are.
//
// Exit status: 0 when music was read; 1 when a page gave no music: it had no staves, or staves on
// which no note or rest was read (its stave report on standard error);
// 2 when an input could not be read or an output not written (nothing written or changed then),
// and with --handwriting when the road through handwriting gave no score (or, with --read-ink, its ink
// could not be recognised).
#include "HeadlessWindows.h"
#include "ToolFiles.h"

#include "app/FilePanels.h"
#include "app/Settings.h"
#include "app/StartCore.h"
#include "app/SubsystemHookup.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/BarNotation.h"
#include "handwriting/MainScoreWriter.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkParts.h"
#include "pages/OpenQueue.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "pages/SmallHelpers.h"
#include "platform/PngPages.h"
#include "platform/TChar.h"
#include "reading/task/EngineStages.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingTask.h"
#include "render/PageDrawing.h"
#include "score/OutputPageLayout.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::vector<std::string> images;
    std::string opt, musicxml, midi;
    bool timings = false;
    bool handwriting = false;
    bool readInk = false;
    bool readAsHandwritten = false;
};

// A PDF's password, asked for at the terminal without echo; with no terminal to ask at, the reader
// says that the document needs one.
bool AskPdfPassword(const std::u16string& document, std::u16string& password)
{
    const std::string name = WideToUtf8(document.c_str());
    if (!::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "readpage: %s needs a password, which can only be given at a terminal\n", name.c_str());
        return false;
    }
    std::fprintf(stderr, "Password for %s: ", name.c_str());
    std::fflush(stderr);
    termios saved{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool given = bool(std::getline(std::cin, line));
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    if (given) {
        password = Utf8ToWide(line.c_str());
    }
    std::fill(line.begin(), line.end(), '\0');
    return given;
}

int Usage(const char* why)
{
    std::fprintf(stderr, "readpage: %s\n", why);
    std::fprintf(stderr, "usage: readpage IMAGE... [--opt OUT.opt] [--musicxml OUT.musicxml] [--midi OUT.mid]"
                         " [--timings] [--handwriting] [--read-ink] [--read-as-handwritten]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& problem)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* target = a == "--opt"        ? &o.opt
                              : a == "--musicxml" ? &o.musicxml
                              : a == "--midi"     ? &o.midi
                                                  : nullptr;
        if (target) {
            if (i + 1 >= argc || argv[i + 1][0] == 0) {
                problem = a + " needs a file name";
                return false;
            }
            *target = argv[++i];
        } else if (a == "--timings") {
            o.timings = true;
        } else if (a == "--handwriting") {
            o.handwriting = true;
        } else if (a == "--read-ink") {
            o.readInk = true;
        } else if (a == "--read-as-handwritten") {
            o.readAsHandwritten = true;
        } else if (a.size() > 1 && a[0] == '-') {
            problem = "unknown option " + a;
            return false;
        } else {
            o.images.push_back(a);
        }
    }
    if (o.images.empty()) {
        problem = "no image given";
        return false;
    }
    if (o.readInk && !o.handwriting) {
        problem = "--read-ink reads the ink of --handwriting";
        return false;
    }
    return true;
}

// The stage lines of --timings, printed as the task ends each stage.
void PrintStage(const char* stage, double milliseconds, const int32_t* progress, int32_t steps)
{
    std::string line = std::string(stage) + ": " + std::to_string(int64_t(milliseconds + 0.5)) + " ms";
    if (steps > 0) {
        line += ", engine progress";
        for (int32_t i = 0; i < steps; ++i)
            line += " " + std::to_string(progress[i]);
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::set<uint16_t> PageIds()
{
    std::set<uint16_t> ids;
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        ids.insert(PageStore.records[i].pageId);
    return ids;
}

int32_t PageIndexOf(uint16_t id)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageId == id)
            return i;
    return -1;
}

// The pages an image file gives, in the order of its images.
std::vector<uint16_t> OpenImageFile(const std::string& image)
{
    const std::set<uint16_t> before = PageIds();
    const std::u16string path = Utf8ToWide(fs::absolute(image).c_str());
    bool queued = false, full = false;
    QueueFileToOpen(path.c_str(), &queued, &full);
    if (queued)
        OpenPendingFiles();
    std::vector<uint16_t> added;
    for (uint16_t id : PageIds())
        if (!before.count(id))
            added.push_back(id);
    // A new library numbers its pages upwards in the order they were taken in.
    std::sort(added.begin(), added.end());
    return added;
}

// The main thread's loop while a page is read: the task's hand-overs and events as they come.
void RunWhileReading(HeadlessWindows& windows)
{
    for (;;) {
        windows.RunQueued(50);
        if (!ReadingActive) {
            JoinReadingTask();
            if (!windows.RunQueued(0) && !ReadingActive)
                return;
        }
    }
}

// A placed page is drawn once, as the program's view draws it when the page comes up: that first
// drawing tidies the read bars (notes before rests, voice columns, marks beside their notes), and the
// score the tool writes is the one the program shows and exports.
void ShowPlacedPage()
{
    if (NoteGroupsNeedRefitting && InstalledOutputPageLayout.measurePage)
        InstalledOutputPageLayout.measurePage();
}

// The handwriting score's bars of music (the header bars left out), and how many hold notation.
int32_t BarsOfMusicRead(int32_t& bars)
{
    int32_t read = 0;
    bars = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (const CInkBar* b = partAt(p) && partAt(p)->firstBar ? partAt(p)->firstBar->next : nullptr; b; b = b->next) {
            ++bars;
            read += b->staffNotes[0].count > 0 || b->staffNotes[1].count > 0;
        }
    return read;
}

// The written ink made pen ink: every stroke that is no palette symbol loses its meanings and the
// marks of synthetic ink, every bar its notation (its staves kept), and all bars are recognised
// again by the handwriting engine, at once. False when the recognition could not run.
bool ReadWrittenInk()
{
    constexpr uint16_t kWritersMarks = StrokeRecognised | StrokeRecogniseAgain | StrokeSetByHand | StrokeTapSelectable |
                                       StrokeSynthetic | StrokeRetypeset;
    int32_t strokes = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (CInkBar* b = partAt(p) ? partAt(p)->firstBar : nullptr; b; b = b->next) {
            forEachCommittedStroke(b, [&](CInkStroke* s) {
                if (s->symbol || isToolStroke(s))
                    return true;
                deleteStrokeItems(s);
                s->flags &= static_cast<uint16_t>(~kWritersMarks);
                ++strokes;
                return true;
            });
            const uint32_t staves = b->staffCount;
            freeBarNotation(b);
            b->staffCount = staves;
            markBarDirty(b);
        }
    if (!transcribeAllBars(false, true, false)) {
        std::fprintf(stderr, "readpage: the written ink could not be recognised\n");
        return false;
    }
    int32_t bars = 0;
    const int32_t read = BarsOfMusicRead(bars);
    std::fprintf(stderr, "readpage: the engine read %d of %d bars of music from %d strokes of written ink\n", read, bars,
                 strokes);
    return true;
}

// The read score written into handwriting by the menu command's action (the menu itself asks for
// the output window, which the tool does not show), and the main score made again from the
// handwriting score; with readInk its ink read by the engine first.
// False when a step did nothing.
bool ThroughHandwriting(bool readInk)
{
    if (!createHandwritingScoreFromMainScore() || inkPartCount() == 0) {
        std::fprintf(stderr, "readpage: the score could not be written into handwriting\n");
        return false;
    }
    if (readInk && !ReadWrittenInk())
        return false;
    // The read score is the tool's own: laying the handwriting out again replaces it unasked.
    ScoreModified = false;
    if (!convertToMainScore() || ScorePageCount == 0) {
        int32_t bars = 0;
        const int32_t read = BarsOfMusicRead(bars);
        std::fprintf(stderr, "readpage: the handwriting score gave no main score (%d of its %d bars of music read)\n",
                     read, bars);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem))
        return Usage(problem.c_str());
    for (const std::string& image : options.images) {
        std::ifstream probe(image, std::ios::binary);
        std::error_code e;
        if (!probe || !fs::is_regular_file(image, e)) {
            std::fprintf(stderr, "readpage: cannot read %s\n", image.c_str());
            return 2;
        }
    }
    // Outputs go where their folder already is; a missing folder is an error before any reading.
    if (!OutputFoldersExist("readpage", {&options.opt, &options.musicxml, &options.midi}))
        return 2;

    TemporaryLibrary library("readpage");
    HeadlessWindows windows;
    if (!StartToolCore("readpage", library, windows, InstallOpenQueue))
        return 2;
    PdfDialogs().askPassword = AskPdfPassword;
    // Each page is read by its own Read command; none starts on being opened.
    General.autoReadAlways = false;
    // Set before any page is taken in: a page opened with the setting on is marked as handwriting.
    if (options.readAsHandwritten) {
        if (!HandwritingReadingAvailable()) {
            std::fprintf(stderr, "readpage: this build has no handwriting reading\n");
            return 2;
        }
        General.readHandwrittenMusic = true;
    }
    if (options.timings)
        ReadingTrace().stageEnded = PrintStage;

    int status = 0;
    bool music = false;
    int pictureCount = 0;
    for (const std::string& image : options.images) {
        // The open path takes no PNG: such a page goes in as a grey TIFF made from it.
        std::string opened = image, why;
        std::string extension = fs::path(image).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension == ".png") {
            const fs::path folder = fs::path(library.root) / "png" / std::to_string(++pictureCount);
            std::error_code made;
            fs::create_directories(folder, made);
            opened = (folder / (fs::path(image).stem().string() + ".tif")).string();
            if (made || !ConvertPngToGreyTiff(image, opened, why)) {
                std::fprintf(stderr, "readpage: cannot read %s: %s\n", image.c_str(),
                             made ? "no temporary folder" : why.c_str());
                status = 2;
                break;
            }
        }
        const std::vector<uint16_t> pages = OpenImageFile(opened);
        if (pages.empty()) {
            std::fprintf(stderr, "readpage: %s gave no page\n", image.c_str());
            status = 2;
            break;
        }
        for (size_t n = 0; n < pages.size(); ++n) {
            const int32_t index = PageIndexOf(pages[n]);
            if (index < 0)
                continue;
            const int32_t before = ScorePageCount;
            PageStore.CurrentPageIndex = index;
            const auto started = std::chrono::steady_clock::now();
            ReadPageIntoScoreAt(before + 1, true);
            RunWhileReading(windows);
            if (options.timings) {
                const auto spent = std::chrono::steady_clock::now() - started;
                const double milliseconds = std::chrono::duration<double, std::milli>(spent).count();
                PrintStage("Whole page", milliseconds, nullptr, 0);
            }
            if (ScorePageCount > before) {
                ShowPlacedPage();
                music = true;
                continue;
            }
            char report[1024] = {};
            const auto staveReport = CoordinatorHooks().staveReport;
            const bool reported = staveReport && !staveReport(report, sizeof report);
            std::fprintf(stderr, "readpage: %s, page %zu: no music was read%s%s\n", image.c_str(), n + 1,
                         reported ? ": " : "", reported ? report : "");
            status = std::max(status, 1);
        }
        if (status == 2)
            break;
    }

    if (status != 2 && music && options.handwriting && !ThroughHandwriting(options.readInk))
        status = 2;
    if (status != 2 && music) {
        ExportWriterTable& w = ExportWriters();
        const auto score = [](const TCHAR* path) { return WriteScoreFile(path, true, 0, false, true, true); };
        std::vector<Output> outputs = {{options.opt, score, "score", {}},
                                       {options.musicxml, w.exportMusicXml, "MusicXML", {}},
                                       {options.midi, w.writeMidiFile, "MIDI file", {}}};
        if (!WriteOutputs("readpage", outputs))
            status = 2;
    } else if (status == 0) {
        status = 1;   // pages without music
    }
    JoinReadingTask();
    ReadingTrace() = ReadingStageTrace();
    InstallWindowSystem(nullptr);
    return status;
}
