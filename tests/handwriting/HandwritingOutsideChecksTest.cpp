// The handwriting score's files read by outside programs: the final score and the preview played as
// MIDI files that mido reads back note for note, and the exported MusicXML taken by LilyPond's
// musicxml2ly and played by MuseScore 3 with the same keys. A missing program skips its check,
// saying so, and fails it under CI=true.
#include "../OutsideTools.h"
#include "../Quenz/MidoRead.h"
#include "LibraryTestSupport.h"
#include "input/InkTestSupport.h"
#include "../render/StreamBuilder.h"

#include "export/PlaybackPlayer.h"
#include "handwriting/BarNotation.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingExports.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/QuiverelState.h"
#include "pages/PageStore.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The player is not started: the files are what is checked.
class SilentPlayer : public MidiFilePlayer
{
public:
    bool Open(const std::string&) override { return true; }
    bool Start() override { return true; }
    void Halt() override {}
    bool Playing() const override { return false; }
};

// Staff positions of the two parts' quarter notes, bar by bar (16 is the middle line).
const int kMelody[2][3][4] = {
    {{16, 17, 18, 19}, {20, 19, 18, 17}, {16, 14, 12, 16}},
    {{12, 13, 14, 15}, {16, 15, 14, 13}, {12, 10, 8, 12}},
};

class OutsideChecksTest : public InkTest
{
protected:
    TestLibrary library;
    void SetUp() override
    {
        InkTest::SetUp();
        library.Make("vt-hwoutside");
        ResetMainScoreOfTest();
        scoreMadeFromHandwriting = false;
        resetTypesetView();
        resetHandwritingPlayback();
        resetDeferredCalls();
        installHandwritingTypesetView();
        installHandwritingPlayback();
        SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<SilentPlayer>(); });
        HandSettings().playAllParts = true;
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        r.pageId = 3;
        r.flags = kPageHandwritten;
        std::char_traits<char16_t>::copy(r.pageName, u"Etude", 6);
        PageStore.CurrentPageIndex = 0;
        selectPageScoreName(0);
        MakeQuarterNoteParts();
    }
    void TearDown() override
    {
        forgetHandwritingScoreName();
        resetHandwritingPlayback();
        resetTypesetView();
        resetDeferredCalls();
        SetMidiPlayerFactory(nullptr);
        ResetMainScoreOfTest();
        scoreMadeFromHandwriting = false;
        library.Remove();
        InkTest::TearDown();
    }
    // Two parts of an empty header bar and three bars of four quarter notes, each bar read into its
    // notation records as the bar reading reads one: from a one-bar staff stream, the first bar's
    // with the treble clef.
    void MakeQuarterNoteParts()
    {
        MakeParts(2, 4, true);
        for (int32_t p = 0; p < 2; ++p) {
            int32_t b = 0;
            for (CInkBar* bar = TrackModel.tracks[p].firstBar->next; bar; bar = bar->next, ++b) {
                bar->width = 400;
                StreamBuilder staff;
                staff.StaffRecord(40, 100);
                if (b == 0)
                    staff.Clef(1);
                for (int32_t k = 0; k < 4; ++k)
                    staff.Note({kMelody[p][b][k]});
                staff.SystemBreak();
                TestPage page({StreamBuilder{}, staff});
                page.page.resolution = 127;
                page.page.staves[1].top = 100, page.page.staves[1].bottom = 140;
                ASSERT_TRUE(buildBarNotation(bar, page.data, page.lengths, &page.page)) << p << " " << b;
            }
        }
    }
    fs::path LibraryFile(const std::string& name) const { return fs::path(library.library) / name; }
    // The keys of a file's note-ons per track, in time order, tracks without notes left out.
    static std::vector<std::vector<int32_t>> KeysOf(const MidoFile& file)
    {
        std::vector<std::vector<int32_t>> out;
        for (size_t t = 0; t < file.tracks.size(); ++t) {
            std::vector<int32_t> keys;
            for (const MidoMessage& m : file.Of(t, "note_on"))
                if (m.values.size() >= 4 && m.values[3] > 0)
                    keys.push_back(m.values[2]);
            if (!keys.empty())
                out.push_back(keys);
        }
        return out;
    }
};

// Treble clef: middle line B4; a step a staff position.
const std::vector<std::vector<int32_t>> kExpectedKeys = {
    {71, 72, 74, 76, 77, 76, 74, 72, 71, 67, 64, 71},
    {64, 65, 67, 69, 71, 69, 67, 65, 64, 60, 57, 64},
};

TEST_F(OutsideChecksTest, TheFinalScoreAndThePreviewHoldTheirNotesForMido)
{
    showTypesetView(false);
    ASSERT_TRUE(isTypesetView());
    playFinalScore();
    hideTypesetView(false, -1, -1, -1);
    playHandwritingPreview();
    for (const char* name : {"FinalScore.mid", "ScorePreview.mid"})
        ASSERT_TRUE(fs::exists(LibraryFile(name))) << name;
    if (OutsideToolMissing("/usr/bin/python3 -c 'import mido'", "python3-mido"))
        GTEST_SKIP() << kNoMido;
    for (const char* name : {"FinalScore.mid", "ScorePreview.mid"}) {
        const MidoFile file = ReadWithMido(LibraryFile(name).string());
        ASSERT_FALSE(file.header.empty()) << name << " was refused by mido";
        EXPECT_EQ(KeysOf(file), kExpectedKeys) << name;
    }
}

TEST_F(OutsideChecksTest, TheMusicXmlImportsInLilyPondWithItsNotes)
{
    const std::u16string written = exportMusicXmlFile();
    ASSERT_FALSE(written.empty());
    if (OutsideToolMissing("command -v musicxml2ly", "musicxml2ly (lilypond)"))
        GTEST_SKIP() << "musicxml2ly is not installed (package lilypond): the MusicXML was not imported";
    const std::string xml = WideToUtf8(written.c_str()), log = library.root + "/lilypond.log";
    const std::string ly = library.root + "/etude.ly";
    const std::string command = "musicxml2ly --no-beaming -o '" + ly + "' '" + xml + "' > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << TestLibrary::Text(log);
    const std::string text = TestLibrary::Text(ly);
    EXPECT_NE(text.find("\\score"), std::string::npos);
    // The parts' notes in LilyPond's relative names, the stem directions left out.
    std::string notes;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 8, "\\stemUp ") == 0) {
            at += 8;
            continue;
        }
        const char c = text[at++];
        if (!(c == ' ' && !notes.empty() && notes.back() == ' '))
            notes += c == '\n' ? ' ' : c;
    }
    EXPECT_NE(notes.find("\\relative b' { \\clef \"treble\" \\numericTimeSignature\\time 4/4 | % 1 b4 c4 d4 e4 | % 2 "
                         "f4 e4 d4 c4 | % 3 b4 g4 e4 b'4 \\bar \"|.\""),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("\\relative e' { \\clef \"treble\" \\numericTimeSignature\\time 4/4 | % 1 e4 f4 g4 a4 | % 2 "
                         "b4 a4 g4 f4 | % 3 e4 c4 a4 e'4 \\bar \"|.\""),
              std::string::npos)
        << notes;
}

// A header bar left without notation is no bar of rest: the first bar of music gets no whole-bar
// rest in front of its notes (it had one, and the first bar held eight beats).
TEST_F(OutsideChecksTest, AnEmptyHeaderBarPutsNoRestIntoTheFirstBar)
{
    HandwritingConversionWork work;
    ASSERT_TRUE(fillTracksFromHandwriting(work));
    for (int32_t p = 0; p < 2; ++p) {
        const CTrackStaff& staff = TrackModel.tracks[p].staves[0];
        ASSERT_EQ(staff.count, 12u) << p;
        for (uint32_t i = 0; i < staff.count; ++i) {
            const CTrackNote& n = staff.notes[i];
            EXPECT_LE(n.extraEventCount, 0) << p << " " << i << ": an entry put in front of the note";
            ASSERT_EQ(n.mainEventCount, 1) << p << " " << i;
            EXPECT_EQ(n.mainEvents.barIndex, static_cast<int32_t>(i / 4)) << p << " " << i;
        }
    }
}

// Slow: MuseScore takes a few seconds to start.
TEST_F(OutsideChecksTest, TheMusicXmlPlaysItsNotesInMuseScore)
{
    const std::u16string written = exportMusicXmlFile();
    ASSERT_FALSE(written.empty());
    if (OutsideToolMissing("command -v mscore3", "MuseScore 3 (mscore3)"))
        GTEST_SKIP() << "MuseScore 3 is not installed (package musescore3): the MusicXML was not played";
    if (OutsideToolMissing("/usr/bin/python3 -c 'import mido'", "python3-mido"))
        GTEST_SKIP() << kNoMido;
    const std::string xml = WideToUtf8(written.c_str()), log = library.root + "/musescore.log";
    const std::string mid = library.root + "/etude-musescore.mid";
    const std::string command = "QT_QPA_PLATFORM=offscreen timeout 300 mscore3 -o '" + mid + "' '" + xml + "' > '" +
                                log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << TestLibrary::Text(log);
    const MidoFile file = ReadWithMido(mid);
    ASSERT_FALSE(file.header.empty());
    EXPECT_EQ(KeysOf(file), kExpectedKeys);
}

}   // namespace
