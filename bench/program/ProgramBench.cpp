// Times the program as a user meets it, each run a fresh child process of this program on the
// offscreen platform with its own settings and score library: start-up and close against a bare Qt
// window started the same way, and opening a score of many pages to the idle program (the time
// from the open request until the score is shown, the child's peak memory and the output view's
// backing image). Opening without a window (the score file read into the score, its pages' working
// copies written) is timed in this process.
#include <benchmark/benchmark.h>

#include "StreamBuilder.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/OutputWindowController.h"
#include "platform/Folders.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

fs::path Home() { return fs::temp_directory_path() / ("vt-bench-program-" + std::to_string(::getpid())); }
std::string self;
fs::path home;

std::u16string Wide(const fs::path& p)
{
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

void ClearStreams()
{
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ResetScoreStreamState();
    ResetScorePages();
}

// A score of one treble staff, two systems of three bars on each page.
fs::path MakeScore(int pages)
{
    const fs::path path = home / ("score-" + std::to_string(pages) + ".opt");
    if (fs::exists(path))
        return path;
    ClearStreams();
    StreamBuilder staff;
    std::vector<uint8_t> base;
    NoteSpec half;
    half.duration = 6;
    for (int page = 0; page < pages; ++page) {
        for (int system = 0; system < 2; ++system) {
            staff.StaffRecord(60, 120 + 160 * system);
            staff.Clef(1).Key(1, true);
            if (page == 0 && system == 0)
                staff.Time(4, 5);
            for (int bar = 0; bar < 3; ++bar) {
                staff.Beamed({14 + bar, 15 + bar, 16 + bar, 17 + bar});
                half.positions = {12 + 2 * bar};
                staff.Note(half);
                staff.Bar(0);
            }
            staff.SystemBreak();
            base.push_back(SystemBreakItem);
        }
        staff.PageBreak();
        base.push_back(PageBreakItem);
    }
    staff.EndOfStream();
    base.push_back(EndOfStreamItem);
    AppendToScoreStream(0, base.data(), int32_t(base.size()));
    AppendToScoreStream(1, staff.bytes.data(), int32_t(staff.bytes.size()));
    StaffIsTextStaff[0] = 1;
    StaffLineCount[0] = 0;
    StaffLineCount[1] = 5;
    OutputPageData.staffCount = 2;
    if (!BuildPageIndex() || ScorePageCount != pages) {
        std::fprintf(stderr, "the %d-page score could not be built\n", pages);
        std::exit(1);
    }
    for (int p = 0; p < pages; ++p)
        ScorePageTable[p] = ScorePageEntry{uint16_t(p + 1), 300, 1000 + p};
    ScorePageWidth = OutputPageData.pageWidth = 640;
    ScorePageHeight = OutputPageData.pageHeight = 420;
    CurrentScorePage = 1;
    if (!WriteScoreFile(Wide(path).c_str(), true, 0, false, false, true)) {
        std::fprintf(stderr, "the %d-page score could not be written\n", pages);
        std::exit(1);
    }
    ClearStreams();
    return path;
}

struct ChildRun {
    double seconds = 0;          // the whole process, start to end
    long peakKilobytes = 0;
    std::string output;          // what the child printed
    bool ok = false;
};

ChildRun RunChild(const std::vector<std::string>& arguments)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) && std::strncmp(*e, "XDG_DATA_HOME=", 14) &&
            std::strncmp(*e, "XDG_CONFIG_HOME=", 16))
            env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    std::vector<std::string> args = {self};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = home / "child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            run.output += line;
        std::fclose(f);
    }
    return run;
}

// ---- The children ------------------------------------------------------------------------------

int BareWindowChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 768);
    window.show();
    QTimer::singleShot(0, &window, &QWidget::close);
    return app.exec();
}

// The program as main() starts it; with a score given, the score is opened once the program runs
// and the time until it is shown is printed with the output view's backing image size.
int ProgramChild(int argc, char** argv, const char* score, int pages)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Tolvereth");
    QApplication::setApplicationName("vantorelle");
    AppDelegate delegate;
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    if (score) {
        QElapsedTimer timer;
        timer.start();
        delegate.openFiles({QString::fromUtf8(score)});
        while (ScorePageCount != pages && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const OutputWindowController* c = OutputWindowController::current();
        const QSize image = c && c->outputView() ? c->outputView()->backingImage().size() : QSize();
        std::printf("%.6f %d %d %d\n", seconds, image.width(), image.height(), int(ScorePageCount));
        if (ScorePageCount != pages)
            return 2;
    }
    QTimer::singleShot(0, delegate.mainWindow(), &QWidget::close);
    return app.exec();
}

// ---- The benchmarks ----------------------------------------------------------------------------

void TimedChildren(benchmark::State& state, const std::vector<std::string>& arguments)
{
    long peak = 0;
    for (auto _ : state) {
        const ChildRun run = RunChild(arguments);
        if (!run.ok) {
            state.SkipWithError("the child did not end cleanly");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    state.counters["peak_MB"] = double(peak) / 1024;
}

void BM_BareQtWindowStartAndClose(benchmark::State& state) { TimedChildren(state, {"--bare-window"}); }

void BM_ProgramStartAndClose(benchmark::State& state) { TimedChildren(state, {"--program"}); }

// Time from the open request to the shown score, the child's peak memory and backing image.
void BM_OpenScore(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const fs::path score = MakeScore(pages);
    long peak = 0;
    int width = 0, height = 0;
    for (auto _ : state) {
        const ChildRun run = RunChild({"--program", score.string(), std::to_string(pages)});
        double seconds = 0;
        int shown = 0;
        if (!run.ok || std::sscanf(run.output.c_str(), "%lf %d %d %d", &seconds, &width, &height, &shown) != 4) {
            state.SkipWithError("the score was not opened");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    state.counters["peak_MB"] = double(peak) / 1024;
    state.counters["image_w"] = width;
    state.counters["image_h"] = height;
}

// Reading the score file into the score with no output window: the parse, the streams and one
// working copy of page data per page.
void BM_ReadScoreWithoutWindow(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const fs::path score = MakeScore(pages);
    const std::u16string path = Wide(score);
    for (auto _ : state) {
        if (!ReadScoreFile(path.c_str(), false, false)) {
            state.SkipWithError("the score was not read");
            return;
        }
        state.PauseTiming();
        ClearStreams();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareQtWindowStartAndClose)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramStartAndClose)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenScore)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadScoreWithoutWindow)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0)
        return BareWindowChild(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--program") == 0)
        return ProgramChild(argc, argv, argc >= 4 ? argv[2] : nullptr, argc >= 4 ? std::atoi(argv[3]) : 0);

    self = fs::read_symlink("/proc/self/exe").string();
    home = Home();
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    SetUpFolders();
    SetUpZozerEruroFolder(false);
    ScoreServices services;
    services.libraryPath = GetLibraryPath;
    InstallScoreServices(services);
    // The first start fills the score library; the timed starts are later ones.
    RunChild({"--program"});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(home);
    return 0;
}
