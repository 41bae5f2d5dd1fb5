// A typeset guitar page: a five-line staff with chord diagrams over a six-line TAB staff, then a
// five-line staff over a four-line TAB staff, with one- and two-digit frets and dead notes. With the
// staves found and traced, the TAB reader reads every fret number on its string, the TAB rhythm gives
// each the value of the note above (the staves' heads where the truth puts them), and the frame
// reader decodes every diagram and ties it to its note. The page is read as typeset in 1-bit and as
// a grey scan, whose digits come through the grey page's threshold grid. The figures are printed.
#include "TruthPageReading.h"

#include "pages/SmallHelpers.h"
#include "reading/stages/DigitTemplatesFile.h"
#include "reading/stages/GuitarChordFrames.h"
#include "reading/stages/TabFretNumbers.h"
#include "reading/stages/TabRhythm.h"
#include "text/OutlineTracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct Box {
    int32_t staff = 0, left = 0, top = 0, right = 0, bottom = 0;
};
struct HeadTruth {
    Box box;
    std::string onset, length;
};
struct FretTruth {
    Box box;
    int32_t string = 0;
    std::string fret, onset, length;   // fret "x" for a dead note
};
struct FrameTruth {
    Box box;
    int32_t startFret = 0;
    uint8_t strings[6] = {};
    std::string onset;
};
struct GuitarTruth {
    std::vector<int32_t> staffTops;
    std::vector<HeadTruth> heads;
    std::vector<FretTruth> frets;
    std::vector<FrameTruth> frames;
};

GuitarTruth ReadGuitarTruth(const std::string& path)
{
    GuitarTruth t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "staff") {
            int32_t index, system, left, right, top;
            words >> index >> system >> left >> right >> top;
            t.staffTops.push_back(top);
            continue;
        }
        if (key != "head" && key != "fret" && key != "frame")
            continue;
        Box b;
        words >> b.staff >> b.left >> b.top >> b.right >> b.bottom;
        if (key == "head") {
            HeadTruth h;
            h.box = b;
            words >> h.onset >> h.length;
            t.heads.push_back(h);
        } else if (key == "fret") {
            FretTruth f;
            f.box = b;
            words >> f.string >> f.fret >> f.onset >> f.length;
            t.frets.push_back(f);
        } else {
            FrameTruth f;
            f.box = b;
            words >> f.startFret;
            for (uint8_t& s : f.strings) {
                int32_t v = 0;
                words >> v;
                s = uint8_t(v);
            }
            words >> f.onset;
            t.frames.push_back(f);
        }
    }
    return t;
}

// A length p/q in whole notes as the head code and dots of the note stage (5 a crotchet, one less
// for each flag; 6 a minim, 7 a semibreve).
void HeadCodeOf(const std::string& length, int32_t* code, int32_t* dots)
{
    const size_t slash = length.find('/');
    int64_t p = std::stoll(length.substr(0, slash)), q = slash == std::string::npos ? 1 : std::stoll(length.substr(slash + 1));
    *dots = 0;
    // p = 2^(d+1) - 1 for d dots, the undotted value then being 2^d / q.
    while (p > 1 && (p & 1)) {
        ++*dots;
        p = (p + 1) / 2;
        q /= 2;
    }
    int32_t value = 7;
    for (int64_t v = q / p; v > 1; v /= 2)
        --value;
    *code = value;
}

struct Tally {
    int32_t found = 0, truth = 0;
    double share() const { return truth ? 100.0 * found / truth : 0; }
};

// A page, the same page as a grey scan, and what each reads at least: fret numbers, numbers with
// their rhythm, diagrams; and how many numbers it may read where none is printed, per TAB stave (the
// grey copy reads a sliver of the TAB clef's B where the string line leaves it as a 1).
struct GuitarPage {
    const char* name;
    int32_t frets, rhythm, frames, extra;
};

class GuitarPages : public ::testing::TestWithParam<GuitarPage> {};

TEST_P(GuitarPages, FretNumbersRhythmAndChordDiagrams)
{
    const GuitarPage& want = GetParam();
    const char* name = want.name;
    const std::filesystem::path resources = VT_RESOURCE_DIR;
    if (!std::filesystem::exists(resources / "TextChrs") || !std::filesystem::exists(resources / "otable"))
        GTEST_SKIP() << "the build has not made TextChrs (tools/digitdata) and otable";
    StartTracedTruthPageReading();
    PageTruth page;
    PagePixels pixels{};
    BitImageView view{};
    std::vector<TStaveRecord> staves(kStaveRecordSlots);
    int32_t staveCount = 0;
    if (!LoadTracedTruthPage(kTruths, kMade, name, page, pixels, view, staves.data(), staveCount)) {
        StopTracedTruthPageReading();
        GTEST_SKIP() << name << " was not made (lilypond or ImageMagick missing)";
    }
    ASSERT_TRUE(LoadTextChrsFrom((resources / "TextChrs").u16string().c_str()));
    std::ifstream in(resources / "otable", std::ios::binary);
    const std::vector<uint8_t> moves{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SetTraceMoveTable(moves.data());
    // The grey copy is the same typeset page.
    const GuitarTruth truth = ReadGuitarTruth(kScoreTruths + "guitar-300.truth");
    ASSERT_EQ(size_t(staveCount), truth.staffTops.size());
    const int16_t kinds[4] = {0, 1, 0, 1}, lines[4] = {5, 6, 5, 4};
    for (int32_t s = 0; s < staveCount; ++s) {
        ASSERT_EQ(staves[size_t(s)].kind, kinds[s]) << s;
        ASSERT_EQ(staves[size_t(s)].lineCount, lines[s]) << s;
        ASSERT_NEAR(staves[size_t(s)].top, truth.staffTops[size_t(s)], 3) << s;
        // Numbered in their system from 1, as the base-stave step numbers them for the stages.
        staves[size_t(s)].systemIndex = int16_t(s % 2 + 1);
    }
    ReadingRun.ProgressSuppressed = 1;
    PollReadCancel(0);
    ReadingActive = true;
    const BitImage image{pixels.data, int32_t(pixels.rowBytes / 4) - 1, pixels.width, pixels.height};

    Tally frets, rhythm, frames;
    for (int32_t first = 0; first + 1 < staveCount; first += 2) {
        const int32_t tab = first + 1;
        // The staff's heads where the truth puts them, with the values the note stage gives them.
        std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
        std::vector<const HeadTruth*> headOf;
        int32_t count = 0;
        for (const HeadTruth& h : truth.heads)
            if (h.box.staff == first) {
                TNoteCandidate& c = notes[size_t(count++)];
                c = TNoteCandidate{};
                c.left = int16_t(h.box.left), c.right = int16_t(h.box.right - 1);
                c.top = int16_t(h.box.top), c.bottom = int16_t(h.box.bottom - 1);
                int32_t code = 0, dots = 0;
                HeadCodeOf(h.length, &code, &dots);
                c.headCode = code, c.dotCount = int16_t(dots);
                c.staffNumber = int16_t(staves[size_t(first)].systemIndex - 1);
                c.confidence = 100, c.source = kSourceOwnScan;
                c.headWidth = int16_t(h.box.right - h.box.left);
                headOf.push_back(&h);
            }
        const int32_t heads = count;
        ASSERT_TRUE(ReadTabNumbers(image, staves.data(), staveCount, tab, notes.data(), &count,
                                   staves[size_t(tab)].systemIndex - 1));
        CopyTabRhythm(staves.data(), staveCount, notes.data(), count, first);
        const int32_t stringCount = staves[size_t(tab)].lineCount;
        for (const FretTruth& f : truth.frets) {
            if (f.box.staff != tab)
                continue;
            ++frets.truth;
            ++rhythm.truth;
            const int32_t cx = (f.box.left + f.box.right) / 2;
            bool seen = false;
            for (int32_t k = heads; k < count; ++k) {
                const TNoteCandidate& c = notes[size_t(k)];
                if (c.left > cx || c.right < cx || c.position != stringCount - 1 - f.string)
                    continue;
                seen = true;
                const bool right = f.fret == "x" ? c.muted == 1 : !c.muted && c.fretValue == std::stoi(f.fret);
                frets.found += right;
                int32_t code = 0, dots = 0;
                HeadCodeOf(f.length, &code, &dots);
                rhythm.found += right && c.headCode == code && c.dotCount == dots;
                if (!right)
                    std::printf("%s: stave %d string %d fret %s at %d read as %d%s\n", name, tab, f.string,
                                f.fret.c_str(), f.box.left, c.fretValue, c.muted ? " muted" : "");
                break;
            }
            if (!seen)
                std::printf("%s: stave %d string %d fret %s at %d not read\n", name, tab, f.string, f.fret.c_str(),
                            f.box.left);
        }
        const int32_t read = count - heads;
        EXPECT_LE(read, int32_t(std::count_if(truth.frets.begin(), truth.frets.end(),
                                              [&](const FretTruth& f) { return f.box.staff == tab; })) +
                            want.extra)
            << "numbers read where none is printed";

        // The frames over the staff, tied to its notes (the fret numbers are on the other stave).
        ReadingPageData.staffCount = 2;
        SetStaffScaleMetrics(staves.data(), first);
        StageContext run;
        run.dpi = page.resolution;
        std::vector<TChordDiagram> diagrams(kMaxChordDiagrams);
        int32_t diagramCount = 0, none = 0;
        GuitarFrameLists lists;
        lists.candidates = notes.data(), lists.candidateCount = &count;
        lists.textCount = lists.longTextCount = lists.curveCount = lists.lineCount = lists.symbolCount = &none;
        lists.diagrams = diagrams.data(), lists.diagramCount = &diagramCount;
        ASSERT_TRUE(ReadGuitarFrames(run, image, staves.data(), staveCount, lists, first, true, 2));
        for (const FrameTruth& f : truth.frames) {
            if (f.box.staff != first)
                continue;
            ++frames.truth;
            for (int32_t d = 0; d < diagramCount; ++d) {
                const TChordDiagram& r = diagrams[size_t(d)];
                if (r.right <= f.box.left || r.left >= f.box.right)
                    continue;
                // The note that carries the diagram's mark.
                std::string onset;
                for (int32_t k = 0; k < heads && k < count; ++k)
                    for (int32_t m = 0; m < notes[size_t(k)].markCount; ++m)
                        if (notes[size_t(k)].marks[m].code == kChordDiagramMark && notes[size_t(k)].marks[m].work == d)
                            onset = headOf[size_t(k)]->onset;
                const bool whole = r.startFret == f.startFret && std::equal(r.strings, r.strings + 6, f.strings);
                frames.found += whole && onset == f.onset;
                if (!whole || onset != f.onset)
                    std::printf("%s: frame at %d read as %d %d%d%d%d%d%d on the note at %s\n", name, f.box.left,
                                r.startFret, r.strings[0], r.strings[1], r.strings[2], r.strings[3], r.strings[4],
                                r.strings[5], onset.c_str());
                break;
            }
        }
    }
    std::printf("%s: fret numbers on their string with their value %d of %d (%.1f %%), with the rhythm of "
                "the note above %d of %d (%.1f %%), chord diagrams whole on their note %d of %d (%.1f %%)\n", name,
                frets.found, frets.truth, frets.share(), rhythm.found, rhythm.truth, rhythm.share(), frames.found,
                frames.truth, frames.share());
    EXPECT_EQ(frets.truth, 41);
    EXPECT_EQ(frames.truth, 6);
    EXPECT_GE(frets.found, want.frets);
    EXPECT_GE(rhythm.found, want.rhythm);
    EXPECT_GE(frames.found, want.frames);

    ReadingActive = false;
    SetTraceMoveTable(nullptr);
    ResetDigitTemplates();
    ReadingPageData.staffCount = 0;
    StopTracedTruthPageReading();
}

INSTANTIATE_TEST_SUITE_P(Pages, GuitarPages,
                         ::testing::Values(GuitarPage{"guitar-300", 41, 41, 6, 0},
                                           GuitarPage{"guitar-300-grey8", 41, 41, 6, 1}),
                         [](const ::testing::TestParamInfo<GuitarPage>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
