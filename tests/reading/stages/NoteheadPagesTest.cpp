// Typeset pages of note heads of every kind and position, in seconds, chords, two voices and cue
// notes, at 200, 300 and 400 dpi, clean and worn: with the engine giving no heads, the own scan finds
// each head once at its position; with the engine giving only the cue heads' places, the small-note
// pass finds them there. The figures are printed per page for the notes.
#include "NoteheadPage.h"
#include "PageTruth.h"
#include "TestPages.h"

#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/ReadingOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct TruthHead {
    int32_t staff, left, top, right, bottom, position;
    std::string length;
    bool small = false;
};
struct TruthStaff { int32_t left, right, top, bottom; };
struct TruthBox { int32_t staff, left, top, right, bottom; };

void ReadScoreTruth(const std::string& path, std::vector<TruthStaff>& staves, std::vector<TruthHead>& heads,
                    std::vector<TruthBox>& signs)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "staff") {
            int32_t index, system;
            TruthStaff s;
            words >> index >> system >> s.left >> s.right >> s.top >> s.bottom;
            staves.push_back(s);
        } else if (key == "head") {
            TruthHead h;
            std::string onset, midi;
            words >> h.staff >> h.left >> h.top >> h.right >> h.bottom >> h.position >> onset >> midi >> h.length;
            heads.push_back(h);
        } else if (key == "clef" || key == "time") {
            TruthBox b;
            words >> b.staff >> b.left >> b.top >> b.right >> b.bottom;
            signs.push_back(b);
        }
    }
    // Cue and grace heads are the narrow ones.
    std::vector<int32_t> widths;
    for (const TruthHead& h : heads)
        if (h.length == "1/4" || h.length == "1/2")
            widths.push_back(h.right - h.left);
    if (widths.empty())
        return;
    std::nth_element(widths.begin(), widths.begin() + long(widths.size() / 2), widths.end());
    const int32_t median = widths[widths.size() / 2];
    for (TruthHead& h : heads)
        h.small = (h.right - h.left) * 10 < median * 8;
}

// The line thickness at the stave's top line: the commonest ink run across it (notes and stems
// make some columns thicker).
int32_t LineThickness(const PagePixels& p, const TruthStaff& s)
{
    int32_t counts[16] = {};
    for (int32_t x = s.left + 40; x < s.right - 40; x += 7) {
        int32_t n = 0;
        for (int32_t y = s.top - 4; y <= s.top + 6; ++y)
            n += y >= 0 && y < p.height && p.bit(x, y);
        ++counts[std::min(n, 15)];
    }
    return int32_t(std::max_element(counts + 1, counts + 16) - counts);
}

struct Figures {
    int32_t heads = 0, found = 0, extra = 0, onSigns = 0;
    int32_t kindHeads[5] = {}, kindFound[5] = {};
};

// The small heads the engine reports, per stave: the small-note pass looks only where it saw some.
std::vector<std::vector<TNoteCandidate>>& EngineSmallHeads()
{
    static std::vector<std::vector<TNoteCandidate>> heads;
    return heads;
}

bool AddEngineSmallHeads(const TStaveRecord*, int32_t, int32_t, TNoteCandidate* candidates, int32_t* count,
                         int32_t staffNumber, int32_t n)
{
    if (size_t(n) < EngineSmallHeads().size())
        for (TNoteCandidate c : EngineSmallHeads()[size_t(n)]) {
            c.staffNumber = int16_t(staffNumber);
            candidates[(*count)++] = c;
        }
    return true;
}

// Runs the stage over every stave with the engine giving the small heads listed (none: nothing);
// the readings and their staves come back, and the matcher's call count.
int64_t ReadPage(const PagePixels& pixels, std::vector<TStaveRecord>& staves,
                 const std::vector<std::vector<TNoteCandidate>>& engineSmallHeads, std::vector<TNoteCandidate>& notes,
                 std::vector<int32_t>& staveOf)
{
    NoteheadEngine() = EngineRecordCalls();
    EngineSmallHeads() = engineSmallHeads;
    NoteheadEngine().addEngineNoteCandidates = engineSmallHeads.empty() ? nullptr : AddEngineSmallHeads;
    PollReadCancel(0);
    notes.assign(size_t(kNoteCandidateSlots), TNoteCandidate());
    int32_t count = 0, staveCount = int32_t(staves.size());
    NoteheadRun run;
    staveOf.clear();
    for (int32_t n = 0; n < staveCount; ++n) {
        EXPECT_TRUE(FindNoteheads(run, pixels.data, int32_t(pixels.rowBytes / 4) - 1, pixels.height - 1, staves.data(),
                                  &staveCount, n, notes.data(), &count, 0, n));
        staveOf.resize(size_t(count), n);
    }
    NoteheadEngine() = EngineRecordCalls();
    EngineSmallHeads().clear();
    notes.resize(size_t(count));
    return run.matcherCalls;
}

class NoteheadPages : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { ReleaseTruthPage(); }
};

TEST_P(NoteheadPages, OwnScanFindsEachHeadOnceAtItsPosition)
{
    if (!NoteheadPage::LoadNotation())
        GTEST_SKIP() << "no Notation in the build's resources";
    PageTruth pageTruth;
    if (!LoadTruthPage(kTruths, kMade, GetParam(), pageTruth))
        GTEST_SKIP() << "page image not made (lilypond or ImageMagick missing)";
    const std::string source = GetParam().substr(0, GetParam().find('-', 10));
    std::vector<TruthStaff> truthStaves;
    std::vector<TruthHead> heads;
    std::vector<TruthBox> signs;   // clefs and time signatures: the engine's objects where a reading has them
    ReadScoreTruth(kScoreTruths + source + "-" + std::to_string(pageTruth.resolution) + ".truth", truthStaves, heads,
                   signs);
    ASSERT_FALSE(truthStaves.empty());
    const PagePixels pixels = PixelsOf(CurrentPageImage.load());

    ResetInterpretationScale();
    ReadingActive = false;
    ReadingPageData.resolution = pageTruth.resolution;
    ReadingPageData.imageWidth = pixels.width;
    ReadingPageData.imageHeight = pixels.height;
    PageStore.CurrentPageIndex = 0;
    std::vector<TStaveRecord> staves(truthStaves.size());
    for (size_t n = 0; n < truthStaves.size(); ++n) {
        const TruthStaff& t = truthStaves[n];
        TStaveRecord& r = staves[n];
        r.left = int16_t(t.left), r.right = int16_t(t.right), r.top = int16_t(t.top), r.bottom = int16_t(t.bottom);
        r.lineCount = 5, r.kind = 0, r.system = int16_t(n), r.systemIndex = 1;
        r.thickness = int16_t(LineThickness(pixels, t));
        r.midX = int16_t((t.left + t.right) / 2), r.midY = r.rightY = int16_t(t.top);
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                ReadingPageData.lineShapes[n][j][k] = int16_t(j < 5 ? std::lround(j * (t.bottom - t.top) / 4.0) : 0);
        ReadingPageData.shapesValid[n] = 1;
    }
    ReadOptions().readSmallNotes = true;
    std::vector<TNoteCandidate> notes;
    std::vector<int32_t> staveOf;
    const int64_t calls = ReadPage(pixels, staves, {}, notes, staveOf);
    const int32_t count = int32_t(notes.size());

    Figures f;
    std::vector<int32_t> used(size_t(count), 0);
    auto kindOf = [](const TruthHead& h) {
        return h.small ? 4 : h.length == "1/4" || h.length == "1/8" || h.length == "1/16" ? 0 : h.length == "1/2" ? 1
               : h.length == "1" ? 2 : 3;
    };
    for (const TruthHead& h : heads) {
        int32_t n = 0;
        const int32_t cx = (h.left + h.right) / 2;
        for (int32_t i = 0; i < count; ++i) {
            const TNoteCandidate& c = notes[size_t(i)];
            if (Counts(c) && staveOf[size_t(i)] == h.staff && c.position == h.position && c.left <= cx && c.right >= cx) {
                ++n;
                ++used[size_t(i)];
            }
        }
        const int32_t k = kindOf(h);
        ++f.heads;
        ++f.kindHeads[k];
        if (n == 1) {
            ++f.found;
            ++f.kindFound[k];
        }
    }
    // A reading is extra when it stands at no head; readings inside a clef or time signature are
    // counted apart: in a reading the engine's objects there keep the matcher away.
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = notes[size_t(i)];
        if (!Counts(c) || used[size_t(i)] != 0)
            continue;
        const bool onSign = std::any_of(signs.begin(), signs.end(), [&](const TruthBox& b) {
            return b.staff == staveOf[size_t(i)] && c.left < b.right && c.right > b.left && c.top < b.bottom &&
                   c.bottom > b.top;
        });
        (onSign ? f.onSigns : f.extra) += 1;
    }
    const char* names[] = {"black", "half", "whole", "breve", "cue"};
    std::printf("%s: %d of %d heads found once (%.1f %%), %d extra (%.1f %%), %d on clefs and time signatures;",
                GetParam().c_str(), f.found, f.heads, 100.0 * f.found / std::max(1, f.heads), f.extra,
                100.0 * f.extra / std::max(1, f.heads), f.onSigns);
    for (int32_t k = 0; k < 5; ++k)
        if (f.kindHeads[k])
            std::printf(" %s %d/%d", names[k], f.kindFound[k], f.kindHeads[k]);
    std::printf("; %lld matcher calls\n", static_cast<long long>(calls));

    // Cue heads: the small-note pass looks only where the engine saw small heads, so here the engine
    // reports the cue heads' places and the own scan's readings there are counted (a cue head a
    // little smaller than normal may be read at normal size); eight in ten are asked for.
    std::vector<std::vector<TNoteCandidate>> engineSmall(staves.size());
    int32_t cueHeads = 0, cueFound = 0;
    for (const TruthHead& h : heads)
        if (h.small) {
            TNoteCandidate c{};
            c.left = int16_t(h.left), c.right = int16_t(h.right), c.top = int16_t(h.top), c.bottom = int16_t(h.bottom);
            c.position = int16_t(h.position), c.headCode = 5, c.confidence = 100, c.source = kSourceEngine;
            c.isSmallHead = c.wasSmallHead = 1;
            engineSmall[size_t(h.staff)].push_back(c);
            ++cueHeads;
        }
    if (cueHeads) {
        ReadPage(pixels, staves, engineSmall, notes, staveOf);
        for (const TruthHead& h : heads) {
            if (!h.small)
                continue;
            const int32_t cx = (h.left + h.right) / 2;
            const auto own = std::count_if(notes.begin(), notes.end(), [&](const TNoteCandidate& c) {
                return Counts(c) && c.source < kSourceEngine &&
                       staveOf[size_t(&c - notes.data())] == h.staff && c.position == h.position && c.left <= cx &&
                       c.right >= cx;
            });
            cueFound += own == 1;
        }
        std::printf("%s: cue heads where the engine saw them: %d/%d found once by the own scan\n", GetParam().c_str(),
                    cueFound, cueHeads);
        EXPECT_GE(cueFound * 10, cueHeads * 8);
    }
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    PageStore.CurrentPageIndex = -1;
    // Every head of normal size is the scan's to find; the extra readings away from clefs and time
    // signatures stay within 2 % on clean pages (the worn ones as measured).
    const bool worn = GetParam().find("degraded") != std::string::npos;
    const int32_t normal = f.heads - f.kindHeads[4], normalFound = f.found - f.kindFound[4];
    EXPECT_GE(normalFound * 100, normal * (worn ? 95 : 98));
    EXPECT_LE(f.extra * 100, f.heads * (worn ? 3 : 2));
    // Whole notes and breves, the shapes wider than a white head, each on its own.
    for (int32_t k : {2, 3})
        EXPECT_GE(f.kindFound[k] * 100, f.kindHeads[k] * 89) << names[k];
}

INSTANTIATE_TEST_SUITE_P(Pages, NoteheadPages,
                         ::testing::Values("noteheads-a-200", "noteheads-a-300", "noteheads-a-400",
                                           "noteheads-a-200-degraded", "noteheads-a-300-degraded",
                                           "noteheads-a-400-degraded", "noteheads-b-200", "noteheads-b-300",
                                           "noteheads-b-400", "noteheads-b-200-degraded", "noteheads-b-300-degraded",
                                           "noteheads-b-400-degraded"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
