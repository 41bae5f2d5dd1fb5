/*
 * Drives ZVSavePanelWrapper through the widgets of its QFileDialog and checks how the chosen
 * format shapes the file name, the MIDI checkboxes and the path handed on. A test fills a
 * SavePanelRequest, builds the wrapper from it and picks a format by its index in request.types.
 * The tests of typed names then set the text and invoke accept directly, so the dialog is never
 * run modally. The format has to be picked before the name is typed, because selectFormat rewrites
 * the ending in the name field.
 */
#include "DesktopTestSupport.h"
#include "desktop/SavePanelWrapper.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(SavePanelWrapper, ChoosingAFormatRenamesTheFileAndSetsTheMidiOptions)
{
    TestApplication();
    SavePanelRequest request;
    request.tag = SaveAsTagOutput;
    request.name = u"Score.opt";
    request.types = {{u"opt", u"Score (*.opt)"}, {u"mid", u"MIDI (*.mid)"}, {u"xml", u"MusicXML (*.xml)"}};
    request.showMidiOptions = true;
    request.optimiseForPlayback = true;
    ZVSavePanelWrapper wrapper(request);
    // This is the object name of the field in Qt's own widget dialog. A native dialog would not
    // offer it, so the result is checked before use.
    auto* name = wrapper.panel()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(wrapper.optimizeForPlayback, nullptr);
    EXPECT_EQ(name->text(), "Score.opt");
    EXPECT_FALSE(wrapper.optimizeForPlayback->isEnabled());
    // The requested value is already set while the box is disabled for the score format, so it is
    // there once MIDI is chosen.
    EXPECT_TRUE(wrapper.optimizeForPlayback->isChecked());

    wrapper.selectFormat(1);
    EXPECT_EQ(name->text(), "Score.mid");
    EXPECT_TRUE(wrapper.optimizeForPlayback->isEnabled());
    EXPECT_TRUE(wrapper.createTrackForEachVoice->isEnabled());

    wrapper.panel()->selectNameFilter("MusicXML (*.xml)");
    // selectNameFilter called from code does not emit filterSelected, which Qt sends when the user
    // picks a filter, so the test emits it itself.
    emit wrapper.panel()->filterSelected("MusicXML (*.xml)");
    EXPECT_EQ(name->text(), "Score.xml");
    EXPECT_FALSE(wrapper.optimizeForPlayback->isEnabled());
}

TEST(SavePanelWrapper, ASingleFormatHasNoOptions)
{
    TestApplication();
    SavePanelRequest request;
    request.tag = ExportTagMusicXml;
    request.name = u"Title.xml";
    request.types = {{u"xml", u"MusicXML (*.xml)"}};
    ZVSavePanelWrapper wrapper(request);
    // One format and showMidiOptions left unset: the checkbox is not created, so code using this
    // pointer must allow for null.
    EXPECT_EQ(wrapper.optimizeForPlayback, nullptr);
    EXPECT_EQ(wrapper.panel()->defaultSuffix(), "xml");
}

// The name typed into the panel, as the writer gets it on Save. A dot inside a name ("Op. 48")
// used to hide the ending of the chosen format: the panel handed on "Op. 48", which no writer
// takes, and the save wrote nothing and said nothing.
TEST(SavePanelWrapper, TheSavedNameEndsInAnOfferedFormat)
{
    TestApplication();
    const std::vector<FileTypeChoice> score = {
        {u"opt", u"Score (*.opt)"}, {u"mid", u"MIDI (*.mid)"}, {u"xml", u"MusicXML (*.xml)"}, {u"nif", u"NIFF (*.nif)"}};
    struct Case {
        std::vector<FileTypeChoice> types;
        int format;
        QString typed;
        QString saved;
    };
    // An ending is kept only if it matches an offered format, ignoring case, so "Song.MID" stays
    // as typed. Anything else after a dot counts as part of the name, and the chosen format's
    // ending is added without cutting: "notes.txt" with format 1 becomes "notes.txt.mid". The
    // "page.tif" case shows that tif is accepted where tiff is offered.
    const Case cases[] = {
        {score, 1, "Dichterliebe Op. 48", "Dichterliebe Op. 48.mid"},
        {score, 2, "Song v1.2", "Song v1.2.xml"},
        {score, 1, "notes.txt", "notes.txt.mid"},
        {score, 1, "Song", "Song.mid"},
        {score, 1, "Song.MID", "Song.MID"},
        {score, 1, "Song.xml", "Song.xml"},   // an offered ending is the user's choice of format
        {score, 3, "sub/Op. 48", "sub/Op. 48.nif"},
        {{{u"xml", u"MusicXML (*.xml)"}}, 0, "No. 3", "No. 3.xml"},
        {{{u"tiff", u"Image (*.tiff)"}}, 0, "page.tif", "page.tif"},
        {{{u"vlm", u"Handwriting (*.vlm)"}}, 0, "Sketch 2.0", "Sketch 2.0.vlm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new folder for each case means no file of that name exists, so accept has no reason to
        // ask about overwriting, which would block the test.
        QTemporaryDir folder;
        ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
        SavePanelRequest request;
        // The single-format cases share the MusicXML tag, even those offering tiff or vlm; their
        // expected endings follow request.types.
        request.tag = c.types.size() > 1 ? SaveAsTagOutput : ExportTagMusicXml;
        request.name = u"Score." + c.types.front().extension;
        request.folder = folder.path().toStdU16String();
        request.types = c.types;
        request.showMidiOptions = c.types.size() > 1;
        ZVSavePanelWrapper wrapper(request);
        wrapper.selectFormat(c.format);
        auto* name = wrapper.panel()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(c.typed);
        // accept is protected in QFileDialog, so it is called by name. The direct connection makes
        // it finish before result() is read.
        QMetaObject::invokeMethod(wrapper.panel(), "accept", Qt::DirectConnection);   // as Save does
        EXPECT_EQ(wrapper.panel()->result(), QDialog::Accepted);
        ASSERT_EQ(wrapper.panel()->selectedFiles().size(), 1);
        EXPECT_EQ(wrapper.panel()->selectedFiles().front().toStdString(), (folder.path() + "/" + c.saved).toStdString());
    }
}

// A typed folder is still opened rather than saved to.
TEST(SavePanelWrapper, ATypedFolderIsOpened)
{
    TestApplication();
    QTemporaryDir folder;
    // The dot makes this folder look like a name without an offered ending. The folder must be
    // recognised before ".mid" is added, or the panel would accept "Op. 48.mid" instead.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Op. 48"));
    SavePanelRequest request;
    request.tag = SaveAsTagOutput;
    request.name = u"Score.opt";
    request.folder = folder.path().toStdU16String();
    request.types = {{u"opt", u"Score (*.opt)"}, {u"mid", u"MIDI (*.mid)"}};
    ZVSavePanelWrapper wrapper(request);
    wrapper.selectFormat(1);
    auto* name = wrapper.panel()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("Op. 48");
    QMetaObject::invokeMethod(wrapper.panel(), "accept", Qt::DirectConnection);   // as Save does
    // The result starts as Rejected and stays so, since entering a folder does not finish the
    // dialog.
    EXPECT_NE(wrapper.panel()->result(), QDialog::Accepted);
    EXPECT_EQ(QDir(wrapper.panel()->directory()).absolutePath(), QDir(folder.path() + "/Op. 48").absolutePath());
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/Op. 48.mid"));
}
