// The handwriting score's exports in the library under its name: MusicXML, MIDI (read back by
// mido when installed), the view as a one-page PDF (read back by pdfinfo) and the score file
// written; a refused conversion and a PDF that cannot be written reported with the file's name and
// nothing claimed written; the export menu's rows and Print, which write them.
#include "../OutsideTools.h"
#include "../platform/RecordingAlertBox.h"
#include "LibraryTestSupport.h"
#include "input/InkTestSupport.h"

#include "export/MidiFileWriter.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingExports.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPainting.h"
#include "pages/PageStore.h"
#include "platform/AlertBox.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestGuiApplication.h"

namespace {

namespace fs = std::filesystem;

// An outside checker missing skips the check where it is allowed to, and fails it under CI.
class ExportsTest : public InkTest
{
protected:
    TestLibrary library;
    RecordingAlertBox alerts;
    void SetUp() override
    {
        InkTest::SetUp();
        library.Make("vt-hwexports");
        Reset();
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        r.pageId = 3;
        r.flags = kPageHandwritten;
        std::char_traits<char16_t>::copy(r.pageName, u"Etude", 6);
        PageStore.CurrentPageIndex = 0;
        selectPageScoreName(0);
    }
    void TearDown() override
    {
        forgetHandwritingScoreName();
        ResetPageStore();
        ResetMidiOptions();
        Reset();
        library.Remove();
        InkTest::TearDown();
    }
    static void Reset()
    {
        ResetMainScoreOfTest();
        scoreMadeFromHandwriting = false;
    }
    fs::path File(const char* ending) const { return fs::path(library.library) / (std::string("Etude") + ending); }
    static std::string Head(const fs::path& p, size_t n)
    {
        std::ifstream in(p, std::ios::binary);
        std::string s(n, '\0');
        in.read(s.data(), static_cast<std::streamsize>(n));
        s.resize(static_cast<size_t>(in.gcount()));
        return s;
    }
};

TEST_F(ExportsTest, EachExportIsWrittenBesideTheScoreUnderItsName)
{
    MakeWholeNoteParts(2, 3);
    struct Case {
        const char* ending;
        std::u16string (*write)();
        const char* head;
    } cases[] = {
        {".xml", exportMusicXmlFile, "<?xml"},
        {".mid", exportMidiFile, "MThd"},
        {".opt", exportScoreFile, nullptr},
    };
    MidiOptions.optimiseForPlayback = MidiOptions.oneVoicePerTrack = MidiOptions.playbackIgnoresRepeats = true;
    for (const Case& c : cases) {
        const std::u16string path = c.write();
        EXPECT_EQ(fs::path(WideToUtf8(path.c_str())), File(c.ending)) << c.ending;
        ASSERT_TRUE(fs::exists(File(c.ending))) << c.ending;
        if (c.head) {
            EXPECT_EQ(Head(File(c.ending), std::strlen(c.head)), c.head) << c.ending;
        }
    }
    // The user's playback settings are theirs again after the MIDI file.
    EXPECT_TRUE(MidiOptions.optimiseForPlayback && MidiOptions.oneVoicePerTrack && MidiOptions.playbackIgnoresRepeats);
    EXPECT_TRUE(alerts.alerts.empty());

    if (OutsideToolMissing("/usr/bin/python3 -c 'import mido'", "python3-mido"))
        GTEST_SKIP() << "python3-mido is not installed: the MIDI file was not read back";
    const std::string out = library.root + "/mido.txt";
    const std::string command = "/usr/bin/python3 -c 'import sys, mido; m = mido.MidiFile(sys.argv[1]); "
                                "print(m.type, m.ticks_per_beat)' '" +
                                File(".mid").string() + "' > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << TestLibrary::Text(out);
    EXPECT_EQ(TestLibrary::Text(out), "1 256\n");
}

// The exported file against the MusicXML 2.0 DTD and XSD, as the export's own tests check it.
TEST_F(ExportsTest, TheMusicXmlFilePassesTheDtdAndXsdCheck)
{
    MakeWholeNoteParts(2, 3);
    const std::u16string written = exportMusicXmlFile();
    ASSERT_FALSE(written.empty());
    const std::string schemas = std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas";
    if (OutsideToolMissing("test -f '" + schemas + "/catalog.xml'", "the MusicXML schemas"))
        GTEST_SKIP() << "no MusicXML schemas in " << schemas;
    if (OutsideToolMissing("command -v xmllint", "xmllint"))
        GTEST_SKIP() << "xmllint is not installed: the MusicXML file was not checked";
    const std::string file = File(".xml").string(), log = library.root + "/xmllint.txt";
    const std::string env = "XML_CATALOG_FILES='" + schemas + "/catalog.xml' ";
    const std::string dtd = env + "xmllint --nonet --noout --valid '" + file + "' > '" + log + "' 2>&1";
    const std::string xsd = env + "xmllint --nonet --noout --schema '" + schemas + "/musicxml-2.0/musicxml.xsd' '" +
                            file + "' >> '" + log + "' 2>&1";
    EXPECT_EQ(std::system(dtd.c_str()), 0) << TestLibrary::Text(log);
    EXPECT_EQ(std::system(xsd.c_str()), 0) << TestLibrary::Text(log);
}

// The PDF is drawn by the printer, which needs an application object; the test makes its own.
class PdfExportsTest : public ExportsTest
{
protected:
    TestGuiApplication app;
    void SetUp() override
    {
        ExportsTest::SetUp();
        app.Start();
    }
    void TearDown() override
    {
        app.Stop();
        ExportsTest::TearDown();
    }
};

TEST_F(PdfExportsTest, ThePdfIsOnePageAndAFailedOneIsReportedWithNothingLeft)
{
    MakeWholeNoteParts(1, 2);
    EXPECT_TRUE(runHandwritingExportCommand(HandwritingExportCommand::Pdf));
    ASSERT_TRUE(fs::is_regular_file(File(".pdf")));
    EXPECT_FALSE(fs::exists(File(".pdf").string() + ".tmp"));
    if (!OutsideToolMissing("command -v pdfinfo", "pdfinfo")) {
        const std::string out = library.root + "/pdfinfo.txt";
        const std::string command = "pdfinfo '" + File(".pdf").string() + "' | awk '/^Pages:/ {print $2}' > '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(TestLibrary::Text(out), "1\n");
    }
    fs::remove(File(".pdf"));
    // A folder where the file would go: the write fails, is reported and leaves nothing of its own.
    struct Case {
        HandwritingExportCommand command;
        const char16_t* message;
    } cases[] = {
        {HandwritingExportCommand::Pdf, u"Sorry, there was a problem creating 'Etude.pdf'."},
        {HandwritingExportCommand::Print, u"Sorry, there was a problem printing."},
    };
    fs::create_directory(File(".pdf").string() + ".tmp");
    for (const Case& c : cases) {
        alerts.alerts.clear();
        EXPECT_FALSE(runHandwritingExportCommand(c.command));
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, c.message);
        EXPECT_FALSE(fs::exists(File(".pdf")));
        EXPECT_TRUE(fs::is_directory(File(".pdf").string() + ".tmp"));   // not ours to remove
    }
    EXPECT_FALSE(exportHandwritingPdf("/nonexistent-folder-of-the-test/out.pdf"));
}

TEST_F(ExportsTest, AFailedExportIsReportedWithTheFileItWouldHaveWritten)
{
    MakeWholeNoteParts(1, 2);
    // A changed main score of the user's own kept (the question cancelled): nothing is written.
    ASSERT_TRUE(convertToMainScore());
    SetMainTask();
    scoreMadeFromHandwriting = false;
    ScoreModified = true;
    alerts.answer = AlertAnswerCancel;
    alerts.alerts.clear();
    EXPECT_FALSE(runHandwritingExportCommand(HandwritingExportCommand::Midi));
    ASSERT_EQ(alerts.alerts.size(), 2u);   // the question, then the report
    EXPECT_EQ(alerts.alerts[1].message, u"Sorry, there was a problem creating 'Etude.mid'.");
    EXPECT_FALSE(fs::exists(File(".mid")));
    EXPECT_TRUE(ScoreModified);
    // Written when the score may go.
    alerts.answer = 1;
    scoreMadeFromHandwriting = true;
    EXPECT_TRUE(runHandwritingExportCommand(HandwritingExportCommand::MusicXml));
    EXPECT_TRUE(fs::exists(File(".xml")));
}

// The export pop-up, opened by Export... from the start menu beside it: each row's Save, Share and
// Email write that row's file into the library under the score's name, and the menus close. Its
// rows did nothing before: a release on them only closed the menus.
class ExportMenuTest : public PdfExportsTest
{
protected:
    void SetUp() override
    {
        PdfExportsTest::SetUp();
        resetCanvasButtons();
        resetHandwritingMenus();
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = 1000;
            *h = 800;
        };
        buildCanvasButtons();
        buildHandwritingMenus();
    }
    void TearDown() override
    {
        resetHandwritingMenus();
        resetCanvasButtons();
        ViewServices().viewFrame = nullptr;
        PdfExportsTest::TearDown();
    }
    // Export... in the shown start menu, then a press and release on the cell of that id.
    static void ChooseInTheExportMenu(uint16_t id)
    {
        showMenu(3, 1, 0, 0, true);
        HandMenu* start = findMenu(3, 1);
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(dispatchHandMenuCommand(start, 2029, 3));
        const HandMenu* exports = findMenu(5, 4);
        ASSERT_TRUE(exports && exports->shown);
        const HandMenuItem* cell = nullptr;
        for (int32_t i = 0; i < exports->itemCount; ++i)
            if (exports->items[i].id == id)
                cell = &exports->items[i];
        ASSERT_NE(cell, nullptr) << id;
        ASSERT_TRUE(menuPressAtPen(exports->rect.left + (cell->rect.left + cell->rect.right) / 2,
                                   exports->rect.top + (cell->rect.top + cell->rect.bottom) / 2));
        ASSERT_EQ(highlightedMenuItem(), id);
        ASSERT_TRUE(onMenuRelease());
    }
};

TEST_F(ExportMenuTest, EachRowOfTheExportMenuWritesItsFile)
{
    MakeWholeNoteParts(1, 2);
    struct Case {
        uint16_t id;
        const char* ending;
    } cases[] = {
        {2007, ".mid"}, {2008, ".mid"}, {2009, ".mid"}, {2012, ".xml"},
        {2013, ".xml"}, {2014, ".xml"}, {2017, ".pdf"}, {2019, ".pdf"},
    };
    for (const Case& c : cases) {
        fs::remove(File(c.ending));
        ChooseInTheExportMenu(c.id);
        ASSERT_FALSE(HasFatalFailure()) << c.id;
        EXPECT_TRUE(fs::is_regular_file(File(c.ending))) << c.id;
        EXPECT_FALSE(findMenu(5, 4)->shown) << c.id;
        EXPECT_FALSE(findMenu(3, 1)->shown) << c.id;
    }
    EXPECT_TRUE(alerts.alerts.empty());
    // The Quiverel row writes no export of its own.
    for (const char* ending : {".mid", ".xml", ".pdf"})
        fs::remove(File(ending));
    ChooseInTheExportMenu(2002);
    for (const char* ending : {".mid", ".xml", ".pdf"})
        EXPECT_FALSE(fs::exists(File(ending))) << ending;
    // Print writes the PDF it prints from.
    EXPECT_FALSE(dispatchHandMenuCommand(nullptr, 2022, 3));
    EXPECT_TRUE(fs::is_regular_file(File(".pdf")));
}

} // namespace
