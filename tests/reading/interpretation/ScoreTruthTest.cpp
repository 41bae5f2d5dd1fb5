// The engine-result converters and the stem measurement on the typeset test pages: a result score
// filled from each page's truth file (heads, rests, clefs, time signatures, bar lines as LilyPond
// drew them) gives one record per source object, and the stems measured on the page image are the
// stems LilyPond drew. The shares are printed and kept as test properties.
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveFinding.h"
#include "reading/interpretation/StemLengths.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"
#include "export/MidiFileWriter.h"
#include "render/RhythmCheck.h"
#include "reading/interpretation/PageFinish.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "pages/SmallHelpers.h"

#include "EngineForTests.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findstav.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Onebpp.h"
#include "FakeEngineResults.h"
#include "PageTruth.h"
#include "TestPages.h"
#include "TruthPageReading.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct TruthBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct TruthObject {
    std::string kind;
    int32_t staff = 0;
    TruthBox box;
    int32_t position = 0;
    std::string length, stem, value, form, onset;
    int32_t midi = 0;
    int32_t stemTop = 0, stemBottom = 0;
};
struct TruthStaff {
    int32_t system = 0, left = 0, right = 0, top = 0, bottom = 0;
};
struct ScoreTruth {
    std::vector<TruthStaff> staves;
    std::vector<TruthObject> objects;
    int32_t Count(const std::string& kind) const
    {
        return int32_t(std::count_if(objects.begin(), objects.end(), [&](const TruthObject& o) { return o.kind == kind; }));
    }
};

ScoreTruth ReadScoreTruth(const std::string& path)
{
    ScoreTruth t;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "staff") {
            int32_t index;
            TruthStaff s;
            f >> index >> s.system >> s.left >> s.right >> s.top >> s.bottom;
            t.staves.push_back(s);
            continue;
        }
        TruthObject o;
        o.kind = kind;
        f >> o.staff >> o.box.left >> o.box.top >> o.box.right >> o.box.bottom;
        if (kind == "head")
            f >> o.position >> o.onset >> o.midi >> o.length >> o.stem >> o.stemTop >> o.stemBottom;
        else if (kind == "rest")
            f >> o.onset >> o.length;
        else if (kind == "clef")
            f >> o.value;
        else if (kind == "time")
            f >> o.value >> o.form;
        t.objects.push_back(o);
    }
    return t;
}

uint8_t HeadKind(const std::string& length) { return length == "1" ? 1 : length == "1/2" ? 2 : 3; }
uint8_t RestKind(const std::string& length)
{
    return length == "1" ? 6 : length == "1/2" ? 7 : length == "1/4" ? 8 : length == "1/8" ? 9 : 10;
}

class ScoreTruthPages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        StartTracedTruthPageReading();
    }
    void TearDown() override
    {
        StopTracedTruthPageReading();
    }
    bool Load()
    {
        if (!LoadTracedTruthPage(kTruths, kMade, GetParam(), page, pixels, view, records, count))
            return false;
        for (int32_t i = 0; i < count; ++i)
            records[i].systemIndex = int16_t(i + 1);   // staff numbers from 0 in page order
        truth = ReadScoreTruth(kScoreTruths + GetParam() + ".truth");
        return true;
    }
    // The truth as a result score: staves by system, bars split at the bar lines.
    void FillScore()
    {
        std::vector<int32_t> inSystem(truth.staves.size());
        for (size_t i = 0; i < truth.staves.size(); ++i) {
            const TruthStaff& s = truth.staves[i];
            inSystem[i] = i > 0 && truth.staves[i - 1].system == s.system ? inSystem[i - 1] + 1 : 0;
            score.engineStaves.push_back(FakeEngineStave{s.top, (s.bottom - s.top) / 4, 5});
            score.Bar(s.system, inSystem[i], 0);
        }
        auto barOf = [&](int32_t staff, int32_t x) {
            int32_t bar = 0;
            for (const TruthObject& o : truth.objects)
                if (o.kind == "barline" && o.staff == staff && o.box.right <= x)
                    ++bar;
            return bar;
        };
        for (const TruthObject& o : truth.objects) {
            const TruthStaff& s = truth.staves[size_t(o.staff)];
            FakeBar& bar = score.Bar(s.system, inSystem[size_t(o.staff)], barOf(o.staff, o.box.left));
            EngineKey key = score.Add(EngineBox{o.box.left, o.box.top, o.box.right, o.box.bottom}, 80);
            if (o.kind == "head" || o.kind == "rest") {
                EngineChord c;
                c.headCount = 1;
                c.heads[0].object = key;
                c.heads[0].kind = o.kind == "head" ? HeadKind(o.length) : RestKind(o.length);
                c.heads[0].position = 16 - o.position;
                if (o.stem != "none") {
                    c.hasStem = 1;
                    c.stemUp = o.stem == "up";
                    int32_t x = o.stem == "up" ? o.box.right - 1 : o.box.left;
                    c.heads[0].stemOnRight = c.stemUp;
                    c.stemTopX = c.stemBottomX = x;
                    c.stemTopY = o.stemTop, c.stemBottomY = o.stemBottom;
                }
                bar.chords.push_back(c);
            } else if (o.kind == "clef") {
                // As the engine gives them: the clef's line in steps below the middle line.
                bar.clefs.push_back(EngineClef{int8_t(o.value == "clefs.F" ? 1 : 0), o.value == "clefs.F" ? -2 : 2, key});
            } else if (o.kind == "time") {
                int32_t num = 0, den = 0;
                std::sscanf(o.value.c_str(), "%d/%d", &num, &den);
                bar.time = EngineTimeSignature{true, num, den, o.form == "sign", key};
            } else if (o.kind == "barline") {
                bar.barline = EngineBarline{true, 0, o.box.left, o.box.right, false};
            }
        }
    }
    // The page stave a truth staff lies on.
    int32_t PageStave(int32_t staff) const
    {
        const TruthStaff& s = truth.staves[size_t(staff)];
        for (int32_t i = 0; i < count; ++i)
            if (std::abs(records[i].top - s.top) <= 4)
                return i;
        return -1;
    }

    // Every stave's engine results as records, in page order.
    void Convert()
    {
        notes.assign(size_t(kNoteCandidateSlots), TNoteCandidate{});
        symbols.assign(size_t(kSymbolRecordSlots), TRecognisedSymbol{});
        noteCount = symbolCount = 0;
        for (int32_t n = 0; n < count; ++n) {
            int32_t k = GetStaffIndexInSystem(records, count, n);
            SetStaffScaleMetrics(records, n);
            ASSERT_TRUE(AddEngineNoteCandidates(records, k, count, notes.data(), &noteCount, n, n)) << "stave " << n;
            ASSERT_TRUE(AddEngineStaveSymbols(records, k, symbols.data(), &symbolCount, n, n)) << "stave " << n;
        }
    }
    // The stems of the candidates measured on the page, stave by stave; those the measurement leaves
    // (the engine's sure heads) keep the stems they came with unless cleared first.
    void MeasureStems(bool clear)
    {
        for (int32_t i = 0; i < noteCount && clear; ++i)
            std::fill(std::begin(notes[size_t(i)].stemLength), std::end(notes[size_t(i)].stemLength), int16_t(0));
        for (int32_t n = 0; n < count; ++n) {
            int32_t first = 0;
            while (first < noteCount && notes[size_t(first)].staffNumber != n)
                ++first;
            int32_t end = first;
            while (end < noteCount && notes[size_t(end)].staffNumber == n)
                ++end;
            MeasureStemLengths(view, notes.data() + first, end - first, n, records,
                               float(GetStaffSpaceHeight(records, count, n) / 2), count, 0);
        }
    }
    // Whether the candidate's measured stem is the truth head's drawn one: its direction, and its
    // length within one space. Heads drawn without a stem answer through stemmed = false.
    void CompareStem(const TNoteCandidate& c, const TruthObject& t, bool* stemmed, bool* direction, bool* length) const
    {
        *stemmed = t.stem != "none";
        *direction = *length = false;
        if (!*stemmed)
            return;
        int32_t slot = 0;
        for (int32_t p = 1; p < 4; ++p)
            if (c.stemLength[p] > c.stemLength[slot])
                slot = p;
        bool up = t.stem == "up";
        if (c.stemLength[slot] == 0 || (slot < 2) != up)
            return;
        *direction = true;
        double space = GetStaffSpaceHeight(records, count, c.staffNumber);
        int32_t half = int32_t(space / 2);
        double drawn = up ? (c.top - half - t.stemTop) / space : (t.stemBottom - (c.top + half)) / space;
        *length = std::abs(c.stemLength[slot] - drawn) <= 1.0;
    }

    // The converted records written into the reading streams stave group by stave group, as the
    // reading pass hands them over; staffPlace receives each stave's staff number less one.
    void EmitSystemBySystem(std::vector<int32_t>& staffPlace, int32_t& slots, int32_t& items)
    {
        // Staff numbers by place in the system, as the score numbers them.
        staffPlace.assign(static_cast<size_t>(count), 0);
        slots = 0;
        for (int32_t n = 0; n < count; ++n) {
            staffPlace[size_t(n)] = GetStaffIndexInSystem(records, count, n);
            records[n].systemIndex = int16_t(staffPlace[size_t(n)] + 1);
            slots = std::max(slots, staffPlace[size_t(n)] + 1);
        }
        ResetStreamTable(ReadingStreamTable);
        ReadingPageData.staffCount = slots + 1;   // the page texts' slot and one per staff
        ReadingPageData.rectangleCount = 0;
        items = 0;
        for (int32_t first = 0; first < count;) {
            int32_t last = first;
            while (last + 1 < count && records[last + 1].system == records[first].system)
                ++last;
            // The group's own records, as the reading pass hands them over.
            std::vector<TNoteCandidate> groupNotes(static_cast<size_t>(kNoteCandidateSlots));
            std::vector<TRecognisedSymbol> groupSymbols(static_cast<size_t>(kSymbolRecordSlots));
            StaveGroupRecords g;
            for (int32_t i = 0; i < noteCount; ++i)
                if (notes[size_t(i)].staffNumber >= first && notes[size_t(i)].staffNumber <= last) {
                    groupNotes[size_t(g.noteCount)] = notes[size_t(i)];
                    groupNotes[size_t(g.noteCount++)].staffNumber = int16_t(staffPlace[size_t(notes[size_t(i)].staffNumber)]);
                }
            for (int32_t i = 0; i < symbolCount; ++i)
                if (symbols[size_t(i)].staffNumber >= first && symbols[size_t(i)].staffNumber <= last) {
                    groupSymbols[size_t(g.symbolCount)] = symbols[size_t(i)];
                    groupSymbols[size_t(g.symbolCount++)].staffNumber =
                        int16_t(staffPlace[size_t(symbols[size_t(i)].staffNumber)]);
                }
            g.notes = groupNotes.data();
            g.symbols = groupSymbols.data();
            g.staves = records;
            g.staveCount = count;
            g.firstStave = first;
            ASSERT_TRUE(EmitStaveGroupStreams(g));
            for (int32_t i = 0; i < g.noteCount; ++i)
                items += groupNotes[size_t(i)].doubt == 10;
            first = last + 1;
        }
    }

    PageTruth page;
    PagePixels pixels;
    BitImageView view;
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ScoreTruth truth;
    FakeEngineResults score;
    std::vector<TNoteCandidate> notes;
    std::vector<TRecognisedSymbol> symbols;
    int32_t noteCount = 0, symbolCount = 0;
};

TEST_P(ScoreTruthPages, OneRecordPerSourceObjectAndTheDrawnStems)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    ASSERT_EQ(count, int32_t(truth.staves.size()));
    for (size_t i = 0; i < truth.staves.size(); ++i)
        ASSERT_EQ(PageStave(int32_t(i)), int32_t(i)) << "staff " << i;
    FillScore();
    ASSERT_NO_FATAL_FAILURE(Convert());

    int32_t heads = truth.Count("head");
    // A time signature drawn as a sign is one record, as digits one per digit (these pages: one each).
    int32_t expectedSymbols = truth.Count("rest") + truth.Count("clef") + truth.Count("barline");
    for (const TruthObject& o : truth.objects)
        if (o.kind == "time")
            expectedSymbols += o.form == "sign" ? 1 : 2;
    EXPECT_EQ(noteCount, heads);
    EXPECT_EQ(symbolCount, expectedSymbols);
    int32_t signs = 0, barlines = 0, treble = 0, bass = 0;
    for (int32_t i = 0; i < symbolCount; ++i) {
        signs += symbols[size_t(i)].code == 42;
        barlines += symbols[size_t(i)].code == 48;
        treble += symbols[size_t(i)].code == 2;
        bass += symbols[size_t(i)].code == 8;
    }
    EXPECT_EQ(signs, truth.Count("time"));   // 4/4 drawn as the common-time sign
    EXPECT_EQ(barlines, truth.Count("barline"));
    int32_t fClefs = 0;
    for (const TruthObject& o : truth.objects)
        fClefs += o.kind == "clef" && o.value == "clefs.F";
    EXPECT_EQ(treble, truth.Count("clef") - fClefs);
    EXPECT_EQ(bass, fClefs);

    // Each truth head against its candidate: the step, then the stem measured on the page.
    auto truthOf = [&](const TNoteCandidate& c) {
        const TruthObject* t = nullptr;
        for (const TruthObject& o : truth.objects)
            if (o.kind == "head" && o.box.left == c.left && o.box.top == c.top)
                t = &o;
        return t;
    };
    int32_t atStep = 0, stemDirection = 0, stemLength = 0, measured = 0;
    for (int32_t i = 0; i < noteCount; ++i) {
        const TruthObject* t = truthOf(notes[size_t(i)]);
        ASSERT_NE(t, nullptr);
        atStep += notes[size_t(i)].position == t->position;
    }
    MeasureStems(true);
    for (int32_t i = 0; i < noteCount; ++i) {
        bool stemmed = false, direction = false, length = false;
        CompareStem(notes[size_t(i)], *truthOf(notes[size_t(i)]), &stemmed, &direction, &length);
        measured += stemmed;
        stemDirection += direction;
        stemLength += length;
    }
    std::printf("%s: %d of %d heads, %d of %d symbol records; %d heads at their step; stems of %d heads: "
                "direction %d, length within a space %d\n",
                GetParam(), noteCount, heads, symbolCount, expectedSymbols, atStep, measured, stemDirection, stemLength);
    RecordProperty("heads_at_step", atStep);
    RecordProperty("stem_direction", stemDirection);
    RecordProperty("stem_length", stemLength);
    EXPECT_EQ(atStep, heads);
    EXPECT_GE(stemDirection * 10, measured * 9);
    EXPECT_GE(stemLength * 10, measured * 8);
}

// The symbol classes of the records, as the truth names them.
std::string ClassOfCode(uint16_t code)
{
    if (code >= 1 && code <= 8)
        return "clef";
    if ((code >= 32 && code <= 43))
        return "time";
    if (code >= 48 && code <= 55)
        return "barline";
    if (code >= 65 && code <= 74)
        return "rest";
    return "other";
}

// Found, truth and extra of one class.
struct ClassFigures {
    int32_t found = 0, truth = 0, extra = 0;
};

// What the engine reaches on each page: the least found (heads; at their step; stems of the right
// direction and length; clefs, time signatures, bar lines) and the most extra records. On these
// clean pages it finds every object and nothing else.
struct EngineLeast {
    const char* page;
    int32_t heads, headsExtra, atStep, stemDirection, stemLength;
    int32_t clefs, times, barlines, symbolsExtra;
};
constexpr EngineLeast kEngineLeast[] = {
    {"single-300", 22, 0, 22, 22, 22, 3, 1, 6, 0},
    {"piano-300", 20, 0, 20, 16, 16, 4, 2, 8, 0},
};

TEST_P(ScoreTruthPages, TheEngineResultScoreGivesTheSourceObjects)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    InstallEngineResults(nullptr);   // the engine's own result score, not the fixture's
    ASSERT_EQ(count, int32_t(truth.staves.size()));
    // The engine runs on the page as prepared for reading; its stave table and result score stay
    // until the fixture's reset.
    ASSERT_EQ(RecogniseTruthPage(pixels), 0);
    ASSERT_EQ(quenz::GetStaveCount(), count) << "the engine's staves are the reading stave records";
    int32_t staves = 0;
    for (int32_t s = 0; s < quenz::GetMscriptSystemCount(0); ++s)
        staves += quenz::GetMscriptStaveCount(0, s);
    ASSERT_EQ(staves, count);
    for (int32_t n = 0; n < count; ++n)
        ASSERT_EQ(records[n].system, quenz::GetStaveSystem(n)) << "stave " << n;
    ASSERT_NO_FATAL_FAILURE(Convert());

    // Heads: each truth head takes the nearest unused candidate of its staff whose centre lies within
    // half a space of the head's centre.
    std::vector<const TruthObject*> headOf(size_t(noteCount), nullptr);
    ClassFigures heads;
    for (const TruthObject& o : truth.objects) {
        if (o.kind != "head")
            continue;
        ++heads.truth;
        double space = GetStaffSpaceHeight(records, count, o.staff);
        int32_t best = -1;
        double bestDistance = space / 2;
        for (int32_t i = 0; i < noteCount; ++i) {
            const TNoteCandidate& c = notes[size_t(i)];
            if (c.staffNumber != o.staff || headOf[size_t(i)])
                continue;
            double dx = (c.left + c.right - o.box.left - o.box.right) / 2.0;
            double dy = (c.top + c.bottom - o.box.top - o.box.bottom) / 2.0;
            double d = std::max(std::abs(dx), std::abs(dy));
            if (d <= bestDistance)
                best = i, bestDistance = d;
        }
        if (best >= 0) {
            headOf[size_t(best)] = &o;
            ++heads.found;
        }
    }
    heads.extra = noteCount - heads.found;
    // The engine's sure heads (confidence 100) keep the engine's own stem; the others are measured.
    int32_t atStep = 0, measured = 0, stemDirection = 0, stemLength = 0, pageMeasured = 0;
    MeasureStems(false);
    for (int32_t i = 0; i < noteCount; ++i) {
        const TruthObject* t = headOf[size_t(i)];
        if (!t)
            continue;
        atStep += notes[size_t(i)].position == t->position;
        bool stemmed = false, direction = false, length = false;
        CompareStem(notes[size_t(i)], *t, &stemmed, &direction, &length);
        measured += stemmed;
        stemDirection += direction;
        stemLength += length;
        pageMeasured += stemmed && notes[size_t(i)].confidence < 100;
    }

    // Symbols: a record of the truth object's class on its staff overlapping it across (bar lines
    // within a space); a time signature drawn as digits is found by any of its digits.
    std::map<std::string, ClassFigures> classes;
    for (const char* kind : {"rest", "clef", "time", "barline"})
        classes[kind].truth = truth.Count(kind);
    std::vector<bool> used(size_t(symbolCount), false);
    int32_t rightCodes = 0;   // clefs of the right kind, time signatures in the right form
    for (const TruthObject& o : truth.objects) {
        if (!classes.count(o.kind))
            continue;
        int32_t slack = o.kind == "barline" ? int32_t(GetStaffSpaceHeight(records, count, o.staff)) : 0;
        bool found = false;
        for (int32_t i = 0; i < symbolCount; ++i) {
            const TRecognisedSymbol& s = symbols[size_t(i)];
            if (s.staffNumber != o.staff || ClassOfCode(s.code) != o.kind || s.doubt >= 100)
                continue;
            if (s.xLeft > o.box.right + slack || s.xRight < o.box.left - slack)
                continue;
            if (used[size_t(i)] && o.kind != "time")
                continue;
            used[size_t(i)] = true;
            if (!found && o.kind == "clef")
                rightCodes += s.code == (o.value == "clefs.F" ? 8 : 2);   // bass, treble
            if (!found && o.kind == "time")
                rightCodes += o.form == "sign" ? s.code == (o.value == "2/2" ? 43 : 42) : s.code < 42;
            found = true;
        }
        classes[o.kind].found += found;
    }
    for (int32_t i = 0; i < symbolCount; ++i) {
        std::string kind = ClassOfCode(symbols[size_t(i)].code);
        if (!used[size_t(i)] && symbols[size_t(i)].doubt < 100)
            ++classes[kind].extra;
    }

    std::printf("%s, engine: heads %d of %d, %d extra; at their step %d; stems of %d heads: direction %d, "
                "length within a space %d\n",
                GetParam(), heads.found, heads.truth, heads.extra, atStep, measured, stemDirection, stemLength);
    for (const auto& [kind, f] : classes)
        std::printf("%s, engine: %s %d of %d, %d extra\n", GetParam(), kind.c_str(), f.found, f.truth, f.extra);
    std::printf("%s, engine: %d stems measured on the page, clefs and time signatures of the right code %d\n",
                GetParam(), pageMeasured, rightCodes);
    RecordProperty("engine_heads_found", heads.found);
    RecordProperty("engine_heads_extra", heads.extra);
    RecordProperty("engine_heads_at_step", atStep);

    // The two queries of the engine's objects near a stave find every truth object at its place and
    // nothing in the margin left of the staves; the column marks cover every head's centre.
    int32_t queried = 0, inBox = 0, barlinesInRange = 0, headColumns = 0;
    std::vector<uint8_t> columns;
    for (const TruthObject& o : truth.objects) {
        if (o.kind == "rest")
            continue;
        ++queried;
        inBox += FindEngineObjectInBox(records, count, o.staff, o.box.left, o.box.top, o.box.right, o.box.bottom, 0, 0) >= 0;
        if (o.kind == "barline")
            barlinesInRange += HasEngineBarlineInRange(records, count, o.staff, o.box.left, o.box.right);
        if (o.kind != "head")
            continue;
        columns.assign(size_t(GetReadImageWidth()), 0);
        MarkEngineObjectColumns(columns.data(), records, count, o.staff, 0, 0);
        headColumns += columns[size_t((o.box.left + o.box.right) / 2)];
    }
    EXPECT_EQ(inBox, queried);
    EXPECT_EQ(barlinesInRange, truth.Count("barline"));
    EXPECT_EQ(headColumns, truth.Count("head"));
    for (int32_t n = 0; n < count; ++n) {
        const TruthStaff& s = truth.staves[size_t(n)];
        EXPECT_EQ(FindEngineObjectInBox(records, count, n, 0, s.top, s.left - 20, s.bottom, 0, 0), -1) << "stave " << n;
        EXPECT_FALSE(HasEngineBarlineInRange(records, count, n, 0, s.left - 20)) << "stave " << n;
    }

    const EngineLeast* least = nullptr;
    for (const EngineLeast& l : kEngineLeast)
        if (std::string(l.page) == GetParam())
            least = &l;
    ASSERT_NE(least, nullptr);
    EXPECT_GE(heads.found, least->heads);
    EXPECT_LE(heads.extra, least->headsExtra);
    EXPECT_GE(atStep, least->atStep);
    EXPECT_GE(stemDirection, least->stemDirection);
    EXPECT_GE(stemLength, least->stemLength);
    EXPECT_GE(classes["clef"].found, least->clefs);
    EXPECT_EQ(rightCodes, classes["clef"].found + classes["time"].found);
    EXPECT_GE(classes["time"].found, least->times);
    EXPECT_GE(classes["barline"].found, least->barlines);
    int32_t extra = 0;
    for (const auto& [kind, f] : classes)
        extra += f.extra;
    EXPECT_LE(extra, least->symbolsExtra);
}

// A stream's chords, rests, clefs, time signatures and bar lines in order, as one word each.
std::vector<std::string> StreamWords(const uint8_t* s, int32_t len)
{
    std::vector<std::string> words;
    for (int32_t off = 0, step; (step = StreamItemLengthWithin(s, len, off)) > 0; off += step) {
        const uint8_t* it = s + off;
        switch (it[0] & 7) {
        case ItemClassNote: {
            std::string w = "n" + std::to_string((it[1] >> 2) & 15) + "." + std::to_string(it[1] >> 6);
            for (int h = 0; h < (it[0] >> 3); ++h)
                w += ":" + std::to_string(it[5 + h] & 31);
            words.push_back(w);
            break;
        }
        case ItemClassRest: words.push_back("r" + std::to_string((it[0] >> 4) & 7)); break;
        case ItemClassClef: words.push_back("c" + std::to_string(it[0] >> 3)); break;
        case ItemClassTimeSignature:
            if (!(it[1] & 0x80))
                words.push_back("t" + std::to_string(it[0] >> 3) + "/" + std::to_string(it[1] & 7));
            break;
        case ItemClassBarLine:
            if (it[0] < SystemBreakItem)
                words.push_back("b");
            break;
        default: break;
        }
    }
    return words;
}

int32_t LengthCode(const std::string& length) { return length == "1" ? 7 : length == "1/2" ? 6 : 5; }

TEST_P(ScoreTruthPages, TheRecordsWrittenSystemBySystemHoldTheSourceBars)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    FillScore();
    ASSERT_NO_FATAL_FAILURE(Convert());
    std::vector<int32_t> staffPlace;
    int32_t slots = 0, items = 0;
    ASSERT_NO_FATAL_FAILURE(EmitSystemBySystem(staffPlace, slots, items));
    EXPECT_EQ(items, noteCount) << "every head written";

    // The streams with the page's end and the stream's end are what the checker accepts.
    const size_t slotTotal = static_cast<size_t>(slots + 1);
    std::vector<std::vector<uint8_t>> closed(slotTotal);
    std::vector<uint8_t*> data(slotTotal);
    std::vector<int32_t> lengths(slotTotal);
    for (int32_t n = 0; n <= slots; ++n) {
        const uint8_t* s = ReadingStreamTable.data[n];
        closed[size_t(n)].assign(s, s + ReadingStreamTable.lengths[n]);
        closed[size_t(n)].push_back(PageBreakItem);
        closed[size_t(n)].push_back(EndOfStreamItem);
        data[size_t(n)] = closed[size_t(n)].data();
        lengths[size_t(n)] = int32_t(closed[size_t(n)].size());
    }
    EXPECT_EQ(CheckStreams(data.data(), lengths.data(), 0, slots, false), "");
    EXPECT_EQ(ReadingPageData.rectangleCount, [&] {
        int32_t n = 0;
        for (int32_t k = 0; k <= slots; ++k)
            for (int32_t off = 0, step; (step = StreamItemLengthWithin(data[size_t(k)], lengths[size_t(k)], off)) > 0;
                 off += step)
                n += !IsStructuralItem(data[size_t(k)][off]);
        return n;
    }()) << "one rectangle entry per item";

    // Each stream against the source: its staves' objects in system and column order.
    int32_t sourceNotes = 0, inOrder = 0, sourceOther = 0, otherInOrder = 0;
    for (int32_t k = 0; k < slots; ++k) {
        std::vector<const TruthObject*> source;
        for (const TruthObject& o : truth.objects)
            if (o.kind != "rest" && staffPlace[size_t(o.staff)] == k)
                source.push_back(&o);
        std::stable_sort(source.begin(), source.end(), [&](const TruthObject* a, const TruthObject* b) {
            const int32_t sa = truth.staves[size_t(a->staff)].system, sb = truth.staves[size_t(b->staff)].system;
            return sa != sb ? sa < sb : a->box.left < b->box.left;
        });
        const std::vector<std::string> written = StreamWords(data[size_t(k + 1)], lengths[size_t(k + 1)]);
        size_t at = 0;
        for (const TruthObject* o : source) {
            std::string w;
            if (o->kind == "head")
                w = "n" + std::to_string(LengthCode(o->length)) + ".0:" + std::to_string(o->position);
            else if (o->kind == "clef")
                w = o->value == "clefs.F" ? "c7" : "c1";
            else if (o->kind == "time")
                w = o->value == "4/4" ? "t4/5" : "t?";
            else if (o->kind == "barline")
                w = "b";
            else
                continue;
            const bool head = o->kind == "head";
            (head ? sourceNotes : sourceOther)++;
            const auto found = std::find(written.begin() + long(at), written.end(), w);
            if (found != written.end()) {
                at = size_t(found - written.begin()) + 1;
                (head ? inOrder : otherInOrder)++;
            }
        }
    }
    std::printf("%s: %d of %d source notes found in order in the streams, %d of %d clefs, time signatures and "
                "bar lines\n", GetParam(), inOrder, sourceNotes, otherInOrder, sourceOther);
    RecordProperty("notes_in_order", inOrder);
    EXPECT_EQ(inOrder, sourceNotes);
    EXPECT_EQ(otherInOrder, sourceOther);
    ResetStreamTable(ReadingStreamTable);
    ReadingPageData.staffCount = 0;
    ReadingPageData.rectangleCount = 0;
}

// What the MIDI file of a score holds, as mido reads it: one "key onset length" line per note,
// in ticks of 256 a quarter; empty when mido is missing or fails.
std::vector<std::string> MidoNotes(const std::string& midi)
{
    const std::string script = midi + ".py", out = midi + ".txt";
    {
        std::ofstream py(script);
        py << "import sys, mido\n"
              "m = mido.MidiFile(sys.argv[1])\n"
              "for t in m.tracks:\n"
              "    now, held = 0, {}\n"
              "    for e in t:\n"
              "        now += e.time\n"
              "        if e.type == 'note_on' and e.velocity > 0:\n"
              "            held.setdefault((e.channel, e.note), []).append(now)\n"
              "        elif e.type in ('note_off', 'note_on'):\n"
              "            on = held.get((e.channel, e.note), [])\n"
              "            if on:\n"
              "                start = on.pop(0)\n"
              "                print(e.note, start, now - start)\n";
    }
    std::vector<std::string> notes;
    if (std::system(("/usr/bin/python3 '" + script + "' '" + midi + "' > '" + out + "' 2>/dev/null").c_str()) == 0) {
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            notes.push_back(line);
    }
    std::remove(script.c_str());
    std::remove(out.c_str());
    return notes;
}

// Whole notes as "a/b" or "a" in ticks of 256 a quarter.
int32_t Ticks(const std::string& wholeNotes)
{
    int32_t a = 0, b = 1;
    if (std::sscanf(wholeNotes.c_str(), "%d/%d", &a, &b) < 1 || b == 0)
        return -1;
    return a * 1024 / b;
}

// The least a page keeps through the page pass, the insertion, the score file and the MIDI file:
// notes at their key, onset and length, notes that the source does not have, bars, faulty bars.
struct RoundTripLeast {
    const char* page;
    int32_t notes, extraNotes, bars, faultyBars;
};
constexpr RoundTripLeast kRoundTripLeast[] = {
    {"single-300", 22, 0, 6, 0},
    {"piano-300", 20, 0, 8, 0},
};

// The page read into a score, saved, opened again and exported to MIDI: the notes the source
// holds are in the file, at their onsets and for their lengths, and every bar fits.
TEST_P(ScoreTruthPages, AReadPageSavedReopenedAndExportedKeepsTheSourceNotes)
{
    if (!Load())
        GTEST_SKIP() << GetParam() << " was not made (lilypond or ImageMagick missing)";
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    FillScore();
    ASSERT_NO_FATAL_FAILURE(Convert());
    std::vector<int32_t> staffPlace;
    int32_t slots = 0, items = 0;
    ASSERT_NO_FATAL_FAILURE(EmitSystemBySystem(staffPlace, slots, items));
    PageFinishSettings settings;
    settings.slotCount = slots + 1;
    ASSERT_TRUE(FinishPageStreams(settings));

    // Into an empty score as its first page.
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageId = 1;
    PageStore.records[0].pageKey = 21;
    ReadingRun.ReadingPageIndex = 0;
    ReadingRun.PageProduced = 1;
    ReadingRun.ScorePagePosition = 1;
    ReadStopFlag = false;
    InsertReadPageIntoScore();
    ASSERT_EQ(ScorePageCount, 1);
    EXPECT_EQ(PageStore.records[0].readState, 3);
    EXPECT_EQ(CheckScoreStreams(), "");
    OutputPageData.staffCount = slots + 1;
    for (int32_t k = 1; k <= slots; ++k) {
        StaffLineCount[k] = 5;
        const std::u16string piano = u"Piano";
        std::copy(piano.begin(), piano.end(), OutputPageData.staffNames[k]);
    }
    std::vector<std::vector<std::string>> inserted;
    for (int32_t k = 0; k <= slots; ++k)
        inserted.push_back(StreamWords(StaveStreamTable.data[k], StaveStreamTable.lengths[k]));

    // Saved and opened again, the streams hold the same notes, rests, clefs, signatures and bars
    // (the file keeps the staff record's positions in units of two).
    const std::string base = "/tmp/vt-readpage-" + std::to_string(getpid()) + "-" + GetParam();
    const std::u16string scorePath = Utf8ToWide((base + ".opt").c_str()), midiPath = Utf8ToWide((base + ".mid").c_str());
    ASSERT_TRUE(WriteScoreFile(scorePath.c_str(), true, 0, false, true, true));
    ResetStreamTable(StaveStreamTable);
    ResetScorePages();
    ASSERT_TRUE(ReadScoreFile(scorePath.c_str(), false, false));
    std::remove((base + ".opt").c_str());
    ASSERT_EQ(ScorePageCount, 1);
    for (int32_t k = 0; k <= slots; ++k)
        EXPECT_EQ(StreamWords(StaveStreamTable.data[k], StaveStreamTable.lengths[k]), inserted[size_t(k)]) << "slot " << k;

    // The rhythm check over the whole score.
    int32_t bars = 0, faulty = 0;
    bool timeFound = false;
    ASSERT_TRUE(FindRhythmErrorBars(false, &bars, &faulty, &timeFound, -1, nullptr, nullptr));

    // The MIDI file against the source's notes: key, onset and length.
    ResetMidiOptions();
    MidiOptions.optimiseForPlayback = false;   // the written lengths, not the played ones
    ASSERT_TRUE(writeMidiFile(midiPath.c_str(), nullptr, nullptr, nullptr, 0, nullptr));
    ResetMidiOptions();
    std::vector<std::string> written = MidoNotes(base + ".mid");
    std::remove((base + ".mid").c_str());
    int32_t sourceNotes = 0, matched = 0;
    for (const TruthObject& o : truth.objects) {
        if (o.kind != "head")
            continue;
        ++sourceNotes;
        std::ostringstream want;
        want << o.midi << " " << Ticks(o.onset) << " " << Ticks(o.length);
        const auto found = std::find(written.begin(), written.end(), want.str());
        if (found != written.end()) {
            written.erase(found);
            ++matched;
        }
    }
    std::printf("%s: %d of %d source notes in the MIDI file at their key, onset and length, %d extra; %d of %d "
                "bars fit\n", GetParam(), matched, sourceNotes, int32_t(written.size()), bars - faulty, bars);
    RecordProperty("midi_notes_matched", matched);
    RecordProperty("bars_fitting", bars - faulty);
    const RoundTripLeast* least = nullptr;
    for (const RoundTripLeast& l : kRoundTripLeast)
        if (std::string(l.page) == GetParam())
            least = &l;
    ASSERT_NE(least, nullptr);
    EXPECT_GE(matched, least->notes);
    EXPECT_LE(int32_t(written.size()), least->extraNotes);
    EXPECT_EQ(bars, least->bars);
    EXPECT_LE(faulty, least->faultyBars);
    ResetStreamTable(StaveStreamTable);
    ResetScorePages();
    ReadingPageData.staffCount = 0;
    ReadingPageData.rectangleCount = 0;
    OutputPageData.staffCount = 0;
    PageStore.PageCount = 0;
    ReadingRun.PageProduced = 0;
}

INSTANTIATE_TEST_SUITE_P(Pages, ScoreTruthPages, ::testing::Values("single-300", "piano-300"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('-')); });

}  // namespace
