// Bars of the seeded ink generator written as pen strokes into a part's bar and read by the engine
// the way the worker reads them: masks, the parse, the items on the strokes, the bar's notation.
#include "InkBarWriter.h"
#include "InkTestSupport.h"
#include "LibraryTestSupport.h"
#include "../../export/MidiFileReader.h"

#include "engine/EngineState.h"
#include "engine/ParsePasses.h"
#include "handwriting/BarNotation.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/UserProfile.h"
#include "export/PlaybackPlayer.h"
#include "platform/AlertBox.h"
#include "pages/SmallHelpers.h"
#include "score/PageDataFile.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

void ResetHandwritingTallies();

namespace {

class BarRecognition : public InkTest
{
protected:
    CInkBar* bar = nullptr;

    void SetUp() override
    {
        InkTest::SetUp();
        // The whole pass loop and a fresh profile, whatever an earlier test left.
        ParseStageHooks() = TParseStageHooks{};
        freeUserProfile();
        HandwritingEngine.Reset();
        resetInterpretation();
        resetRecognitionWorker();
        installHandwritingTallyHooks();
        MakeParts(1, 2, true);
        bar = TrackModel.tracks[0].currentBar;
    }
    void TearDown() override
    {
        freeRecognitionEngine();
        releaseBarSymbolTally();
        resetInterpretation();
        resetRecognitionWorker();
        ResetHandwritingTallies();
        freeUserProfile();
        HandwritingEngine.Reset();
        InkTest::TearDown();
    }

    void Write(const inkbars::Bar& source) { inkbars::WriteBarAsInk(source, bar); }
    bool Read()
    {
        setRecognitionCurrentBar(bar);
        return transcribeRecognitionBar();
    }

};

}  // namespace

TEST_F(BarRecognition, AQuarterBarBecomesItemsAndNotation)
{
    const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Quarter, 1, false);
    Write(source);
    ASSERT_TRUE(Read());
    int32_t stems = 0;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
    {
        EXPECT_EQ(s->inkMask.bits, nullptr);   // masks live only until the results are matched
        for (int32_t i = 0; i < s->itemCount; ++i) stems += s->items[i]->kind == ItemStem;
    }
    EXPECT_EQ(stems, 4);
    const auto notes = inkbars::NotesOfBar(bar);
    EXPECT_TRUE(notes == inkbars::TruthNotes(source));
    EXPECT_EQ(TrackModel.trackCount, 1u);   // the temporary part is gone
}

// A bar read after a conversion: the main score no longer stands for the ink, so the next
// conversion asks before it replaces a main score edited since (it went without a question for the
// rest of the session, and an edited score of the user's own was replaced silently).
TEST_F(BarRecognition, ABarReadEndsTheMainScoresStandingAsTheInk)
{
    Write(inkbars::MakeBar(inkbars::Kind::Quarter, 1, false));
    for (const bool made : {false, true}) {
        scoreMadeFromHandwriting = made;
        ASSERT_TRUE(Read());
        EXPECT_FALSE(scoreMadeFromHandwriting) << made;
    }
}

// Clean bars of the kinds the engine and the interpretation carry through whole: the notes that
// come back in their place with their staff positions, duration and accidental. The floors hold
// what is reached (beamed eighths, whose heads the engine names by their group's one region, each
// found at its own place; halves, flagged notes and chords stay out; bench/handwriting measures 200
// bars of ten kinds).
TEST_F(BarRecognition, GeneratedBarsComeBackAsTheirNotes)
{
    using inkbars::Kind;
    // A beamed group takes the engine a second or more: one bar of it.
    static const struct
    {
        Kind kind;
        uint64_t seeds;
        int floor;   // of 4 notes a seed
    } kCases[] = {{Kind::Quarter, 2, 6}, {Kind::Whole, 2, 8}, {Kind::DottedQuarter, 2, 7}, {Kind::Accidentals, 2, 6},
                  {Kind::Beamed8, 1, 4}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(inkbars::Name(c.kind));
        int right = 0;
        for (uint64_t seed = 1; seed <= c.seeds; ++seed)
        {
            clearBarStrokes(bar);
            const inkbars::Bar source = inkbars::MakeBar(c.kind, seed, false);
            Write(source);
            ASSERT_TRUE(Read());
            right += inkbars::ScoreBar(source, bar).right;
        }
        std::printf("%-18s %2d of %d notes\n", inkbars::Name(c.kind), right, int(4 * c.seeds));
        EXPECT_GE(right, c.floor);
    }
}

// The scheduler with the transcriber installed: three marked bars are read in one batch on the
// calling thread, each into its own notation, and their marks are spent.
TEST_F(BarRecognition, MarkedBarsAreReadByTheScheduler)
{
    installBarTranscriber();
    for (int32_t k = 0; k < 3; ++k) insertBar(nullptr, false, 0, false, true);
    std::vector<CInkBar*> all;
    for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next) all.push_back(b);
    ASSERT_GE(all.size(), 4u);
    CInkBar* bars[3] = {all[all.size() - 3], all[all.size() - 2], all[all.size() - 1]};
    for (int32_t k = 0; k < 3; ++k)
    {
        inkbars::WriteBarAsInk(inkbars::MakeBar(inkbars::Kind::Whole, uint64_t(k + 1), false), bars[k]);
        bars[k]->barFlags |= BarNeedsRecognition;
    }
    ASSERT_TRUE(transcribeAllBars(false, true, false));
    for (int32_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_FALSE(bars[k]->barFlags & BarNeedsRecognition);
        EXPECT_TRUE(inkbars::NotesOfBar(bars[k]) == inkbars::TruthNotes(inkbars::MakeBar(inkbars::Kind::Whole, uint64_t(k + 1), false)));
    }
    EXPECT_FALSE(isRecognitionBusy());
}

// Read again with every stroke marked to be recognised with its items kept, a generated bar keeps
// every item in its slot with its id and links.
TEST_F(BarRecognition, ASecondReadingKeepsEverySlotAndId)
{
    using Item = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
    auto items = [&] {
        std::vector<Item> all;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (int32_t i = 0; i < s->itemCount; ++i)
                all.emplace_back(s->id, i, s->items[i]->kind, s->items[i]->id, s->items[i]->parentId);
        return all;
    };
    for (inkbars::Kind kind : {inkbars::Kind::Quarter})
    {
        SCOPED_TRACE(inkbars::Name(kind));
        clearBarStrokes(bar);
        Write(inkbars::MakeBar(kind, 2, false));
        ASSERT_TRUE(Read());
        const std::vector<Item> first = items();
        ASSERT_FALSE(first.empty());
        for (CInkStroke* s = bar->firstStroke; s; s = s->next) s->flags |= StrokeRecogniseAgain;
        ASSERT_TRUE(Read());
        EXPECT_EQ(items(), first);
    }
}

// What a reading does without a parse: nothing while a page is read, and for a bar with nothing the
// engine should see only its adapt mark spent; the engine is never left taken.
TEST_F(BarRecognition, ABarIsNotReadWhileAPageIsOrWhenItHoldsNothingToRead)
{
    Write(inkbars::MakeBar(inkbars::Kind::Quarter, 1, false));
    ReadingActive = true;
    EXPECT_FALSE(Read());
    ReadingActive = false;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) EXPECT_EQ(s->itemCount, 0);
    EXPECT_EQ(bar->staffNotes[0].count, 0u);

    clearBarStrokes(bar);
    bar->barFlags |= BarMayAdapt;
    EXPECT_TRUE(Read());
    EXPECT_FALSE(bar->barFlags & BarMayAdapt);
    EXPECT_FALSE(recognitionEngineAlive());
    EXPECT_EQ(gHNPEngine, nullptr);
}

TEST(BarRecognitionOptions, TheFlagRulesOfTheParameterBlock)
{
    // What every recognition asks for: the word's bits with 0, 1, 2, 4 and 12, without 5, 6, 7, 13, 14.
    constexpr uint64_t base = 0x10F7ull & ~0x60E0ull;
    struct Case {
        uint32_t word;
        uint8_t firstClef;
        bool severalVoices, blocking;
        uint64_t flags;
    } cases[] = {
        {0, 1, false, false, base | 0x2000 | 0x80000},
        // A first clef of kind 9: bits 1, 5, 6, 7 and 12 clear, 17 set, whatever the word holds.
        {0x10E2, 9, false, false, (0x10F7ull & ~0x210E2ull & ~0x60E0ull) | 0x20000 | 0x2000 | 0x80000},
        // Bit 13 of the word keeps bit 13 clear for a bar of one voice only.
        {0x2000, 1, false, false, base | 0x80000},
        {0x2000, 1, true, false, base | 0x2000 | 0x80000},
        {0, 1, false, true, base | 0x2000 | 0x80000 | 0x40000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognitionOptionFlags(c.word, c.firstClef, c.severalVoices, c.blocking), c.flags)
            << std::hex << c.word << " " << int(c.firstClef);
}

// A stroke too wide for a mask is not read, but stays the user's ink in the bar; the rest is read.
TEST_F(BarRecognition, AStrokeTooWideForAMaskStaysInTheBar)
{
    const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Whole, 1, false);
    Write(source);
    CInkStroke* wide = AddStroke(bar, {{10, 30}, {101 * BaseUnit, 40}});
    ASSERT_TRUE(Read());
    bool kept = false;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) kept |= s == wide;
    EXPECT_TRUE(kept);
    EXPECT_EQ(wide->itemCount, 0);
    EXPECT_TRUE(inkbars::NotesOfBar(bar) == inkbars::TruthNotes(source));
}

// An adapting reading of a bar of several notes leaves its learned statistics pending for the bar,
// or writes them into the profile at once when the counter stands at an eighth bar; a bar of one
// note never adapts and drops what was pending.
TEST_F(BarRecognition, AnAdaptingReadingFeedsTheProfile)
{
    const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Whole, 1, false);
    auto readAdapting = [&](uint32_t counter, bool oneNote) {
        clearBarStrokes(bar);
        if (oneNote)
        {
            inkbars::Bar single = source;
            single.paths.resize(1), single.radii.resize(1);
            Write(single);
        }
        else
            Write(source);
        setProfileSampleCount(counter);
        bar->barFlags |= BarMayAdapt;
        ASSERT_TRUE(Read());
        EXPECT_FALSE(bar->barFlags & BarMayAdapt);
    };
    readAdapting(0, false);
    EXPECT_EQ(pendingStatisticsBar(), bar);
    ASSERT_NE(userProfileBlock(), nullptr);
    const std::string defaults = userProfileBlock();
    readAdapting(7, false);
    EXPECT_EQ(pendingStatisticsBar(), nullptr);
    EXPECT_NE(std::string(userProfileBlock()), defaults);   // the learned values went in at once
    readAdapting(0, false);
    EXPECT_EQ(pendingStatisticsBar(), bar);
    readAdapting(0, true);
    EXPECT_EQ(pendingStatisticsBar(), nullptr);
}

// A bar read again after its ink was erased holds no notes: the bar is built from what is left
// (nothing), not left with the notes it had.
TEST_F(BarRecognition, ABarWhoseInkIsGoneLosesItsNotes)
{
    Write(inkbars::MakeBar(inkbars::Kind::Whole, 1, false));
    ASSERT_TRUE(Read());
    ASSERT_FALSE(inkbars::NotesOfBar(bar).empty());
    clearBarStrokes(bar);
    EXPECT_TRUE(Read());
    EXPECT_TRUE(inkbars::NotesOfBar(bar).empty());
    EXPECT_FALSE(recognitionEngineAlive());
    EXPECT_EQ(TrackModel.trackCount, 1u);
}

// The arcs drawn from one quarter to the next of the same pitch come into the notation records as
// their curve items (a tie or slur item, 0x8E or 0x96, before the chord it starts at).
TEST_F(BarRecognition, TiesReachTheNotation)
{
    for (uint64_t seed : {2, 3})
    {
        SCOPED_TRACE(seed);
        clearBarStrokes(bar);
        const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Ties, seed, false);
        Write(source);
        ASSERT_TRUE(Read());
        int32_t ties = 0;
        const CInkStaffNotes& staff = bar->staffNotes[0];
        for (uint32_t i = 0; staff.notes && i < staff.count; ++i)
        {
            const CTrackNote& n = staff.notes[i];
            std::vector<const CTrackEvent*> events;
            if (n.mainEventCount == 1) events.push_back(&n.mainEvents);
            for (int32_t k = 0; k < n.extraEventCount && k < int32_t(kMaxExtraEvents); ++k)
                events.push_back(&n.extraEvents[k]);
            for (const CTrackEvent* e : events)
                for (uint32_t at = 0; e->items && at < e->itemsLength;)
                {
                    const int32_t length = GetStreamItemLength(e->items + at);
                    if (length <= 0) break;
                    ties += (e->items[at] == 0x8E || e->items[at] == 0x96) && length == 5;
                    at += uint32_t(length);
                }
        }
        std::printf("\n");
        EXPECT_EQ(ties, source.ties);
        EXPECT_TRUE(inkbars::NotesOfBar(bar) == inkbars::TruthNotes(source));
    }
}

namespace {

std::vector<std::string> LiveFilesPlayed;
bool LiveSoundOutput = true;   // false: the player cannot start, as without a sound device

class CountedBoxes : public AlertBoxImplementation
{
public:
    int RunAlertBox(const TCHAR*, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        ++shown;
        return 0;
    }
    int shown = 0;
};

class LiveStandInPlayer : public MidiFilePlayer
{
public:
    bool Open(const std::string& path) override
    {
        LiveFilesPlayed.push_back(std::filesystem::path(path).filename().string());
        return true;
    }
    bool Start() override { return playing = LiveSoundOutput; }
    void Halt() override { playing = false; }
    bool Playing() const override { return playing; }
    bool playing = false;
};

// A bar written and read, then notes of it marked to sound (as new ink and the pen's release mark
// them) and the bar read again, as the worker reads it; the main thread's hand-over plays what the
// reading wrote.
class LiveNotes : public BarRecognition
{
protected:
    TestLibrary library;
    inkbars::Bar source;
    std::vector<int32_t> stems;   // the bar's stems from the left

    void SetUp() override
    {
        BarRecognition::SetUp();
        library.Make("vt-livenotes");
        resetHandwritingPlayback();
        installHandwritingPlayback();
        LiveFilesPlayed.clear();
        LiveSoundOutput = true;
        SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<LiveStandInPlayer>(); });
        source = inkbars::MakeBar(inkbars::Kind::Quarter, 1, false);
        Write(source);
        ASSERT_TRUE(Read());
        std::vector<std::pair<int32_t, int32_t>> byX;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (int32_t i = 0; i < s->itemCount; ++i)
                if (s->items[i]->kind == ItemStem)
                    byX.emplace_back(s->items[i]->rect.left, s->items[i]->id);
        std::sort(byX.begin(), byX.end());
        for (const auto& [x, id] : byX) stems.push_back(id);
        ASSERT_EQ(stems.size(), source.notes.size());
    }
    void TearDown() override
    {
        resetHandwritingPlayback();
        SetMidiPlayerFactory(nullptr);
        library.Remove();
        BarRecognition::TearDown();
    }
    std::filesystem::path LiveFile() const { return std::filesystem::path(library.library) / "LiveNotes.mid"; }
    // The strokes of the note on the stem marked to sound.
    void Mark(int32_t note)
    {
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (int32_t i = 0; i < s->itemCount; ++i)
                if (s->items[i]->id == stems[size_t(note)] || s->items[i]->parentId == stems[size_t(note)])
                    s->flags |= StrokePlayLive;
    }
    void ReadAndHandOver()
    {
        std::filesystem::remove(LiveFile());
        LiveFilesPlayed.clear();
        ASSERT_TRUE(Read());
        handOverRecognisedBar(false);
    }
    // The keys of the live file's note-ons, with their channel and length in ticks.
    struct Sounded
    {
        int key = 0, channel = 0;
        int64_t ticks = 0;
        bool operator==(const Sounded&) const = default;
    };
    std::vector<Sounded> SoundedNotes() const
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadWholeFile(LiveFile().u16string().c_str(), bytes, 1 << 20));
        const MidiFileContents midi = ParseMidiFile(bytes);
        EXPECT_TRUE(midi.ok);
        std::vector<Sounded> out;
        for (const MidiFileTrack& t : midi.tracks)
            for (size_t i = 0; i < t.events.size(); ++i)
                if (t.events[i].IsNoteOn())
                {
                    Sounded n{t.events[i].data[0], t.events[i].Channel(), -1};
                    for (size_t k = i + 1; k < t.events.size() && n.ticks < 0; ++k)
                        if (t.events[k].IsNoteOff() && t.events[k].data[0] == n.key)
                            n.ticks = t.events[k].tick - t.events[i].tick;
                    out.push_back(n);
                }
        return out;
    }
};

// The key a treble-clef staff position sounds (0 the bottom line, E4).
int TrebleKey(int position)
{
    static const int steps[7] = {0, 1, 3, 5, 7, 8, 10};   // E F G A B C D
    const int octave = position >= 0 ? position / 7 : -((-position + 6) / 7);
    return 64 + 12 * octave + steps[position - 7 * octave];
}

}  // namespace

// A note written into a bar sounds by itself once the bar is read, in the part's instrument and
// for a quarter's length (256 ticks, played a little short), once: the hand-over plays it, and
// neither a second hand-over nor the same note read again sounds it once more.
TEST_F(LiveNotes, AWrittenNoteSoundsAloneOnceItsBarIsRead)
{
    ASSERT_FALSE(std::filesystem::exists(LiveFile())) << "ink read without a mark sounds nothing";
    for (const int32_t note : {2, 0})
    {
        SCOPED_TRACE(note);
        Mark(note);
        ReadAndHandOver();
        ASSERT_TRUE(std::filesystem::exists(LiveFile()));
        EXPECT_EQ(LiveFilesPlayed, std::vector<std::string>{"LiveNotes.mid"});
        const std::vector<Sounded> sounded = SoundedNotes();
        ASSERT_EQ(sounded.size(), 1u);
        EXPECT_EQ(sounded[0].key, TrebleKey(source.notes[size_t(note)].positions[0]));
        EXPECT_EQ(sounded[0].channel, 1);
        EXPECT_GT(sounded[0].ticks, 128);
        EXPECT_LE(sounded[0].ticks, 256);
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            EXPECT_FALSE(firstNoteInterpItem(s) && (s->flags & StrokePlayLive)) << "a played note keeps no mark";
        LiveFilesPlayed.clear();
        handOverRecognisedBar(false);
        EXPECT_TRUE(LiveFilesPlayed.empty()) << "played once";
        Mark(note);
        ReadAndHandOver();
        EXPECT_FALSE(std::filesystem::exists(LiveFile())) << "a note already played is not played again";
        EXPECT_TRUE(LiveFilesPlayed.empty());
    }
}

// Notes of two stems marked at once are no one chord: they are not sounded together.
TEST_F(LiveNotes, NotesOfTwoStemsSoundNothing)
{
    Mark(1), Mark(3);
    ReadAndHandOver();
    EXPECT_FALSE(std::filesystem::exists(LiveFile()));
    EXPECT_TRUE(LiveFilesPlayed.empty());
}

// The bar is read on the worker, which leaves the player alone: what plays goes on until the
// hand-over, where the new note takes its place.
TEST_F(LiveNotes, WhatPlaysGivesWayOnlyWhenTheNoteIsPlayed)
{
    Mark(0);
    ReadAndHandOver();
    ASSERT_TRUE(isHandwritingPlaying());
    Mark(1);
    ReadAndHandOver();
    EXPECT_EQ(LiveFilesPlayed, std::vector<std::string>{"LiveNotes.mid"});
    EXPECT_TRUE(isHandwritingPlaying());
    Mark(2);
    LiveFilesPlayed.clear();
    ASSERT_TRUE(Read());
    EXPECT_TRUE(isHandwritingPlaying()) << "the worker stopped the player";
    EXPECT_TRUE(LiveFilesPlayed.empty());
}

// Without a sound device the note is written but cannot sound, and the writing goes on: no box
// for it (one a note would stop the pen at every note).
TEST_F(LiveNotes, WithoutSoundTheNoteIsWrittenAndNoBoxStopsThePen)
{
    LiveSoundOutput = false;
    CountedBoxes boxes;
    AlertBoxImplementation* before = InstallAlertBox(&boxes);
    Mark(1);
    ReadAndHandOver();
    InstallAlertBox(before);
    EXPECT_TRUE(std::filesystem::exists(LiveFile()));
    EXPECT_EQ(SoundedNotes().size(), 1u);
    EXPECT_EQ(boxes.shown, 0);
    EXPECT_FALSE(isHandwritingPlaying());
}
