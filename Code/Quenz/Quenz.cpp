#include "Quenz/EngineDriver.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "Quenz/Barcalcs.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/findbarl.h"
#include "Quenz/findslur.h"
#include "Quenz/Findstem.h"
#include "Quenz/findhpin.h"
#include "Quenz/findtupb.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Merger.h"
#include "Quenz/Mscript.h"
#include "Quenz/Muslref.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/Slurtext.h"
#include "Quenz/ambigres.h"
#include "Quenz/Staveerase.h"
#include "Quenz/concmpts.h"
#include "Quenz/fssatoms.h"
#include "Quenz/fssdoubt.h"
#include "Quenz/fssrecog.h"
#include "Quenz/makemocg.h"
#include "Quenz/mclassif.h"
#include "Quenz/mocgraph.h"
#include "Quenz/StandIns.h"
#include "Quenz/exptniff.h"
#include "Quenz/TextLattice.h"
#include "Quenz/Stavefind.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/config.h"
#include "Quenz/vertsegs.h"

namespace quenz {
namespace {

EngineTextReader gTextReader;
bool gExitHookInstalled = false;

void ReleaseText(TextReaderRelease what) {
  if (gTextReader.release) gTextReader.release(what);
}

// Without a host, the program root is the folder above the executable's when that holds the
// resources (the build tree's bin/), else the executable's own folder.
std::string DefaultProgramRoot() {
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "./";
  exe[n] = 0;
  std::string dir(exe);
  dir.erase(dir.rfind('/') + 1);
  std::string parent = dir.substr(0, dir.size() - 1);
  parent.erase(parent.rfind('/') + 1);
  struct stat st;
  if (stat((dir + "Resources").c_str(), &st) == 0) return dir;
  if (!parent.empty() && stat((parent + "Resources").c_str(), &st) == 0) return parent;
  return dir;
}

// Reports progress k multiplied by the caller's scale (single precision, integer part).
struct Reporter {
  EngineProgress progress;
  EngineCancel cancel;
  float scale;
  void operator()(int32_t k) const {
    if (progress) progress(int32_t(float(k) * scale));
  }
  bool Stop() const { return cancel && cancel(1) == 0; }
};

// What MeasureLineThickness leaves from the page's runs alone (it starts the stave finder afresh):
// taken when it measures, so that the same runs handed to the engine again need no second measure.
struct LineMeasure {
  bool taken = false;
  uint64_t table = 0;  // the run table it was taken from
  int32_t lineThickness = 0;
  int32_t lineThicknessSpread = 0;
  int32_t skew = 0;
  int32_t thicknessHistogram[16] = {};
  int32_t tableThickness = 0;
};
LineMeasure gMeasure;

// A page kept by EngineReleaseKeepingPage: its bitmap, its runs and their line measure.
struct KeptPage {
  EngineBitmap* bitmap = nullptr;
  int32_t width = 0, height = 0, rowWords = 0;
  uint32_t* pixels = nullptr;
  VerticalRunTable runs;
  LineMeasure measure;  // not taken when the runs were not measured
  std::unique_ptr<int32_t[]> stepRoom;  // the run marking's room, its pages mapped
};
KeptPage gKept;

void TakeMeasure() {
  gMeasure.taken = true;
  gMeasure.table = VerticalRunTableNumber();
  gMeasure.lineThickness = StaveFinder.lineThickness;
  gMeasure.lineThicknessSpread = StaveFinder.lineThicknessSpread;
  gMeasure.skew = StaveFinder.skew;
  std::memcpy(gMeasure.thicknessHistogram, StaveFinder.thicknessHistogram, sizeof gMeasure.thicknessHistogram);
  gMeasure.tableThickness = StaveTable.lineThickness;
}

// The stave finder as MeasureLineThickness leaves it on a freshly reset engine.
void PutMeasure(const LineMeasure& m) {
  StaveFinder = StaveFinderState{};
  StaveFinder.lineThickness = m.lineThickness;
  StaveFinder.lineThicknessSpread = m.lineThicknessSpread;
  StaveFinder.skew = m.skew;
  std::memcpy(StaveFinder.thicknessHistogram, m.thicknessHistogram, sizeof StaveFinder.thicknessHistogram);
  StaveTable.lineThickness = m.tableThickness;
  SetPageSkew(m.skew);
}

bool SamePixels(const uint32_t* rows, int32_t width, int32_t height) {
  const KeptPage& k = gKept;
  if (!k.bitmap || k.width != width || k.height != height || k.rowWords != BitmapRowBytes(width) / 4) return false;
  const uint32_t mask = LastWordMask(width);
  const size_t whole = size_t(k.rowWords - 1);
  for (int32_t r = 0; r < height; ++r) {
    const uint32_t* a = k.pixels + size_t(r) * size_t(k.rowWords);
    const uint32_t* b = rows + size_t(r) * size_t(k.rowWords);
    if (std::memcmp(a, b, whole * 4) != 0 || a[whole] != (b[whole] & mask)) return false;
  }
  return true;
}

// The vertical runs and the line thickness every staff search starts from: kStavesFound once
// they are measured, kStavesStopped when stopped.
int32_t MeasureRunsAndThickness(const Reporter& report, EngineCancel cancel) {
  report(0);
  if (FindVerticalRuns(cancel) != 0) return kStavesStopped;
  if (report.Stop()) return kStavesStopped;
  report(10);
  // A page of noise has runs everywhere: chaining them and the candidate search over them took
  // minutes and found "staves" that are none, whose reading took minutes more. It has no staves.
  if (RunsTooDenseForStaves()) {
    FreeStaves();
    return kStavesFailed;
  }
  if (MeasureLineThickness(cancel) != 0) return kStavesStopped;
  TakeMeasure();
  return kStavesFound;
}

bool gSearchMarksRuns = true;

}  // namespace

void InstallEngineTextReader(const EngineTextReader& reader) { gTextReader = reader; }
const EngineTextReader& GetEngineTextReader() { return gTextReader; }

void EngineYield() {}

void GetEngineDataRoot(char* buffer, size_t size) {
  QZ_CHECK(buffer != nullptr && size > 0);
  const EngineHost& host = GetEngineHost();
  std::string root = host.programRoot ? std::string(host.programRoot()) : DefaultProgramRoot();
  root += "Resources/Quenz";
  std::snprintf(buffer, size, "%s", root.c_str());
}

void NotifyEngineFailure() {}
void EngineFailureHook() {}

bool InstallEngineDataRoot(const char* path) {
  QZ_CHECK(path != nullptr);
  if (SetEngineDataRoot(path) == 0) return true;
  NotifyEngineFailure();
  return false;
}

int32_t EngineInit() {
  // A run stopped by the engine's abort without the guard leaves its state behind: start clean.
  if (EngineAbortPending()) {
    EngineFreeAll(true);
    ClearEngineAbortPending();
  }
  char root[kEngineRootBytes];
  GetEngineDataRoot(root, sizeof root);
  char* path = DupPath(root);
  bool taken = InstallEngineDataRoot(path);
  FreePath(path);
  // An engine that does not start reads no page: a page kept for it is given back.
  if (!taken) {
    DropKeptPage();
    return 1;
  }
  HeapInit();
  if (const char* key = LoadEngineTables()) {
    DropKeptPage();
    ReportEngineError(key);
    return 1;
  }
  return 0;
}

void EngineReleaseKeepingPage() {
  DropKeptPage();
  // Blocks of the pool go with it; a page or run table that small is found again at less cost.
  const bool keep = PageBitmap && !SavedPageBitmap && VerticalRuns && !HeapInPool(PageBitmap) &&
                    !HeapInPool(VerticalRuns);
  KeptPage kept;
  if (keep) {
    kept.bitmap = PageBitmap;
    kept.width = PageBitmapWidth;
    kept.height = PageBitmapHeight;
    kept.rowWords = PageBitmapRowWords;
    kept.pixels = PageBitmapPixels;
    if (gMeasure.taken && gMeasure.table == VerticalRunTableNumber()) kept.measure = gMeasure;
    ClearRunMarks();  // as the runs are found
    kept.runs = TakeVerticalRuns();
    kept.stepRoom = TakeStepTableRoom();
    PageBitmap = nullptr;
    PageBitmapPixels = nullptr;
    PageBitmapWidth = PageBitmapHeight = PageBitmapRowWords = 0;
  }
  EngineFreeAll(true);
  if (keep) gKept = std::move(kept);
}

bool TakeKeptPage(const uint32_t* rows, int32_t width, int32_t height) {
  if (!rows || !SamePixels(rows, width, height)) {
    DropKeptPage();
    return false;
  }
  FreePageBitmap();
  PageBitmap = gKept.bitmap;
  PageBitmapWidth = gKept.width;
  PageBitmapHeight = gKept.height;
  PageBitmapRowWords = gKept.rowWords;
  PageBitmapPixels = gKept.pixels;
  PutVerticalRuns(gKept.runs);
  PutStepTableRoom(std::move(gKept.stepRoom));
  if (gKept.measure.taken) {
    PutMeasure(gKept.measure);
    gMeasure = gKept.measure;
    gMeasure.table = VerticalRunTableNumber();
  }
  gKept = KeptPage{};
  return true;
}

void DropKeptPage() {
  if (gKept.bitmap) HeapFree(gKept.bitmap);
  if (gKept.runs.runs) HeapFree(gKept.runs.runs);
  gKept = KeptPage{};
}

bool EngineKeepsPage() { return gKept.bitmap != nullptr; }

const char* LoadEngineTables() {
  if (!gExitHookInstalled) {
    gExitHookInstalled = std::atexit(EngineExitHook) == 0;
  }
  EngineYield();
  HeapSetFailureHook(ReportHeapFailure);
  SetBlockFailureHook(ReportBlockFailure);
  EngineYield();
  if (const char* key = BuildMathTables()) return key;
  EngineYield();
  if (const char* key = BuildEdgeFeatureTables()) return key;
  EngineYield();
  if (const char* key = LoadLearnedReferences()) return key;
  EngineYield();
  if (gTextReader.initTextReader)
    if (const char* key = gTextReader.initTextReader(GetReadingLanguage())) return key;
  EngineYield();
  return nullptr;
}

void SetStaveSearchMarksRuns(bool marks) { gSearchMarksRuns = marks; }

int32_t FindStaves(EngineProgress progress, EngineCancel cancel) {
  Reporter report{progress, cancel, 1.0f};
  if (const int32_t measured = MeasureRunsAndThickness(report, cancel); measured != kStavesFound) return measured;
  report(25);
  if (report.Stop()) return kStavesStopped;
  struct Pass {
    int32_t lines;
    int32_t progressAfterCandidates;  // -1 for none
    int32_t progressAfterRefinement;
  };
  // Each pass leaves its staves in the table for the later passes: the order matters.
  const Pass passes[] = {{5, 50, 60}, {6, -1, 65}, {4, -1, 65}, {3, -1, 70}, {2, -1, 75}, {1, -1, 90}};
  for (const Pass& p : passes) {
    FindStaveCandidates(p.lines);
    if (p.progressAfterCandidates >= 0) report(p.progressAfterCandidates);
    if (report.Stop()) return kStavesStopped;
    BuildStaveRecords(p.lines);
    if (report.Stop()) return kStavesStopped;
    RefineStaves(p.lines);
    if (p.lines == 6) {
      if (report.Stop()) return kStavesStopped;
      EstimateProvisionalInterline();
    }
    report(p.progressAfterRefinement);
    if (report.Stop()) return kStavesStopped;
  }
  const char* key = FinishStaves(gSearchMarksRuns);
  if (report.Stop()) return kStavesStopped;
  report(100);
  return key ? kStavesFailed : kStavesFound;
}

int32_t FindStavesQuick(int32_t withSixLines, EngineProgress progress, EngineCancel cancel) {
  Reporter report{progress, cancel, 1.0f};
  if (const int32_t measured = MeasureRunsAndThickness(report, cancel); measured != kStavesFound) return measured;
  if (report.Stop()) return kStavesStopped;
  report(25);
  FindStaveCandidates(5);
  if (report.Stop()) return kStavesStopped;
  BuildStaveRecords(5);
  if (report.Stop()) return kStavesStopped;
  report(75);
  RefineStaves(5);
  if (report.Stop()) return kStavesStopped;
  report(85);
  if (withSixLines) {
    FindStaveCandidates(6);
    if (report.Stop()) return kStavesStopped;
    BuildStaveRecords(6);
    if (report.Stop()) return kStavesStopped;
    RefineStaves(6);
    if (report.Stop()) return kStavesStopped;
    EstimateProvisionalInterline();
    if (report.Stop()) return kStavesStopped;
    report(95);
  }
  const char* key = FinishStaves(gSearchMarksRuns);
  if (report.Stop()) return kStavesStopped;
  report(100);
  return key ? kStavesFailed : kStavesFound;
}

int32_t RecognisePage(EngineProgress progress, EngineCancel cancel, float scale) {
  Reporter report{progress, cancel, scale};
  // One entry per numbered step; the cancel callback is asked after each.
  using Step = void (*)(const Reporter&);
  static const Step steps[] = {
      [](const Reporter& r) { r(30); MeasurePageSkew(); },
      [](const Reporter&) { MeasureKeystone(); },
      [](const Reporter&) { InitEndPoints(); },
      [](const Reporter&) { FindLedgerLines(); },
      [](const Reporter&) { FindBarlines(); },
      [](const Reporter& r) { r(34); FindNoteHeads(); },
      [](const Reporter& r) { PrepareTextComponents(); r(37); },
      [](const Reporter&) {
        if (gTextReader.findTextRegions) gTextReader.findTextRegions(GetFindLyrics(), GetFindTexts());
      },
      [](const Reporter&) { AddWordNodes(); },
      [](const Reporter&) { FindHairpins(); },
      [](const Reporter& r) { ReleaseTextComponents(); r(44); },
      [](const Reporter&) { FindBeams(); },
      [](const Reporter& r) { r(58); FindStems(); r(74); },
      [](const Reporter&) { FindSlurs(); },
      [](const Reporter&) { BuildObjectGraph(); },
      [](const Reporter&) { ResolvePass(1); },
      [](const Reporter& r) { SavePageBitmap(); r(84); },
      [](const Reporter&) { EraseStaveLines(); },
      [](const Reporter&) { SeparateDoubtfulObjects(); },
      [](const Reporter&) { InitComponents(); },
      [](const Reporter&) { LabelComponents(1000, 900, 1600); },
      [](const Reporter&) { RestorePageBitmap(); },
      [](const Reporter& r) { FindBrackets(); r(90); },
      [](const Reporter&) { RecogniseSeparateSymbols(); },
      [](const Reporter& r) { r(97); JoinFixedSizeSymbols(); },
      [](const Reporter&) { MergeKeySignatures(); },
      [](const Reporter&) { ResolveAmbiguities(1); },
      // A head whose ink went only into symbols this drops is brought back in the same step.
      [](const Reporter&) { DropUnlikelyObjects(); RestoreHeadsOfDroppedSymbols(); },
      [](const Reporter&) { RestructureStems(); },
      [](const Reporter&) { MscriptInit("dummy title with \"quote\" for test"); },
      [](const Reporter&) { EngineYield(); },
      [](const Reporter&) { MscriptAddPage(GetImagePathName()); },
      [](const Reporter&) { BuildBarsAndChords(); },
      [](const Reporter&) { PlaceSlurs(); },
      [](const Reporter&) { PlaceLyricLines(); },
      [](const Reporter&) { PlaceTextLines(); },
      [](const Reporter&) { PlaceDynamics(); },
      [](const Reporter&) { PlaceFlowControls(); },
      [](const Reporter&) { PlaceFloatingSymbols(); },
  };
  for (Step step : steps) {
    step(report);
    if (report.Stop()) return 1;
  }
  report(100);
  return 0;
}

int32_t EngineRelease(int32_t full) {
  EngineFreeAll(full != 0);
  return 0;
}

void EngineFreeAll(bool full) {
  DropKeptPage();
  gMeasure = LineMeasure{};
  FreeAmbiguityState();
  ReleaseText(TextReaderRelease::BadWords);
  ReleaseBarsAndChords();
  ReleaseText(TextReaderRelease::CandidateLists);
  FreeClassifierBuffers();
  FreeComponents();
  if (full) ReleaseEdgeFeatureTables();
  FreeEngineNiffTables();
  ReleaseBeams();
  ReleaseText(TextReaderRelease::Cuts);
  ReleaseHeads();
  ReleaseHairpins();
  FreeLedgerLines();
  ReleaseBarlines();
  ReleaseSlurs();
  FreeStaves();
  ReleaseText(TextReaderRelease::TextLines);
  FreeStems();
  FreeAtoms();
  FreeFixedSizeSymbols();
  ReleaseText(TextReaderRelease::Lattice);
  FreeEndPoints();
  MergerFree();
  MergerFreeQueue();
  MocgFree();
  MscriptFree(ResultScore);
  if (full) {
    FreeLearnedReferences();
    ReleaseText(TextReaderRelease::FullTables);
  }
  FreePageBitmap();
  ReleasePixelErasing();
  ReleaseText(TextReaderRelease::PositionScale);
  ReleaseText(TextReaderRelease::LineReader);
  ReleaseText(TextReaderRelease::PathSegmenter);
  ReleaseBrackets();
  FreeSymbolWorkBitmap();
  ReleasePlacement();
  if (full) {
    ReleaseText(TextReaderRelease::Spelling);
    ReleaseText(TextReaderRelease::LetterReferences);
    ReleaseText(TextReaderRelease::UserDictionary);
  }
  FreeSegmentLattice();
  FreeVerticalRuns();
  HeapReset(full ? 1 : 0);
}

void EngineExitHook() { EngineFreeAll(true); }

void WriteEngineErrorFile(const char* path) {
  FILE* f = OpenFileIfNamed(path, "a");
  if (!f) return;
  std::fprintf(f, "error number %d\n\n", int(INT32_MIN));
  std::fclose(f);
}

void ReportEngineError(const char* key) {
  (void)key;  // the key is the caller's to keep; the report itself does not name it
  if (IsFailureNotifyOn()) NotifyEngineFailure();
  if (IsFailureHookOn()) EngineFailureHook();
  const char* path = GetErrorFilePath();
  if (path && std::strlen(path) >= 2) WriteEngineErrorFile(path);
}

// A failed allocation stops the run like a failed check; the process goes on.
void ReportHeapFailure() { EngineMemoryAbort(__FILE__, __LINE__, "Xheapmem"); }
void ReportBlockFailure() { EngineMemoryAbort(__FILE__, __LINE__, "Xsheapmem"); }
void EngineFatalExit() { EngineAbort(__FILE__, __LINE__); }

int32_t CostToPercent(int32_t cost) { return int32_t(std::floor(100.0 * std::exp(-cost / 1477.3) + 0.5)); }
int32_t RaisePercent(int32_t p) { return int32_t(std::floor((100 - p) * 0.9 + p + 0.5)); }
int32_t CostToConfidence(int32_t cost) { return RaisePercent(CostToPercent(cost)); }

void EngineResetAll() {
  EngineFreeAll(true);
  ClearEngineAbortPending();
  ResetEngineConfig();
  ResetPageScale();
}

}  // namespace quenz
