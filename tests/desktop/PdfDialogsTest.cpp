/*
 * Drives the PDF import's resolution, password and page range dialogs without a user. Some tests
 * build a dialog directly and read its widgets; the one on the installed questions goes through
 * the PdfDialogs() table that InstallQtPdfDialogs fills. There each ask call blocks until its
 * dialog ends, so AnswerNextDialog has to queue the answer before the call. The result comes back
 * through the reference passed in, which a cancelled dialog leaves as it was.
 */
#include "DesktopTestSupport.h"
#include "desktop/PdfDialogs.h"
#include "desktop/DpiDialog.h"

#include "pages/PdfImport.h"

#include <QInputDialog>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QTimer>

#include <functional>

TEST(PdfDialogs, PageRangeOffersEveryPageAndAsksForPatienceFromSixPages)
{
    TestApplication();
    struct Case { int pages; bool patience; const char* text; } cases[] = {{5, false, "1-5"}, {400, true, "1-400"}};
    for (const Case& c : cases) {
        PDFPageRangeDialogWindowController dialog("score.pdf", c.pages);
        EXPECT_EQ(dialog.windowTitle(), "score.pdf");
        EXPECT_EQ(dialog.pages->text(), c.text);
        EXPECT_EQ(dialog.pages->selectedText(), c.text);
        // The dialog is never shown here, so isVisible() would be false for any child;
        // isVisibleTo() tells whether the label would appear along with the dialog.
        EXPECT_EQ(dialog.bePatient->isVisibleTo(&dialog), c.patience);
        dialog.pages->setText("2-3,5");
        EXPECT_EQ(dialog.range(), "2-3,5");
    }
}

namespace {

// Answers the next modal dialog once its own event loop runs: fill gets the dialog, then it is
// accepted (or rejected when fill answers false).
void AnswerNextDialog(std::function<bool(QDialog*)> fill)
{
    // The timer fires after AnswerNextDialog has returned, so fill is captured by copy. It fires
    // once: each question needs its own call.
    QTimer::singleShot(0, [fill] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                if (fill(dialog))
                    dialog->accept();
                else
                    dialog->reject();
                return;
            }
    });
}

} // namespace

TEST(PdfDialogs, TheInstalledQuestionsGiveWhatTheUserChoseAndNothingOnCancel)
{
    TestApplication();
    InstallQtPdfDialogs(nullptr);
    PdfImportDialogs& d = PdfDialogs();

    int32_t dpi = 300;
    AnswerNextDialog([](QDialog* dialog) {
        auto* choice = dynamic_cast<DpiDialogWindowController*>(dialog);
        // An ASSERT cannot be used in a lambda that returns bool. Returning false after the failed
        // check still rejects the dialog, which lets the blocked ask call return.
        EXPECT_NE(choice, nullptr);
        if (!choice)
            return false;
        EXPECT_TRUE(choice->medium->isChecked());   // the import starts every dialog at 300
        choice->high->setChecked(true);
        return true;
    });
    EXPECT_TRUE(d.askResolution(dpi));
    EXPECT_EQ(dpi, 400);
    AnswerNextDialog([](QDialog* dialog) {   // the user picks 200, then cancels
        if (auto* choice = dynamic_cast<DpiDialogWindowController*>(dialog))
            choice->low->setChecked(true);
        // The low button was picked before the cancel, so the 400 expected below shows that a
        // choice reaches dpi only on acceptance.
        return false;
    });
    EXPECT_FALSE(d.askResolution(dpi));
    EXPECT_EQ(dpi, 400);

    std::u16string password;
    AnswerNextDialog([](QDialog* dialog) {
        auto* ask = dynamic_cast<PDFPasswordDialogWindowController*>(dialog);
        EXPECT_NE(ask, nullptr);
        if (!ask)
            return false;
        EXPECT_EQ(ask->password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->windowTitle(), "locked.pdf");
        // The two UTF-8 bytes of the accented letter and the percent signs must come back
        // unchanged, neither re-encoded nor taken as a format.
        ask->password->setText(QString::fromUtf8("s\xc3\xa9same%d%s"));
        return true;
    });
    EXPECT_TRUE(d.askPassword(u"/scores/locked.pdf", password));
    EXPECT_EQ(password, u"s\u00e9same%d%s");
    password = u"kept";
    AnswerNextDialog([](QDialog* dialog) {
        if (auto* ask = dynamic_cast<PDFPasswordDialogWindowController*>(dialog))
            ask->password->setText("typed");
        return false;
    });
    EXPECT_FALSE(d.askPassword(u"locked.pdf", password));
    EXPECT_EQ(password, u"kept");

    std::u16string range;
    AnswerNextDialog([](QDialog* dialog) {
        auto* pages = dynamic_cast<PDFPageRangeDialogWindowController*>(dialog);
        EXPECT_NE(pages, nullptr);
        if (pages)
            pages->pages->setText("2-3,5");
        return true;
    });
    EXPECT_TRUE(d.askPageRange(u"score.pdf", 7, range));
    EXPECT_EQ(range, u"2-3,5");
    // Asked again after a range that named no page, the dialog offers the text given, selected.
    for (const char16_t* offered : {u"9", u"1-7"}) {
        // range is input and output at once: its text is what the dialog offers, and the cancel
        // must not matter to what was shown.
        range = offered;
        QString shown;
        AnswerNextDialog([&shown](QDialog* dialog) {
            if (auto* pages = dynamic_cast<PDFPageRangeDialogWindowController*>(dialog))
                shown = pages->pages->selectedText();
            return false;
        });
        EXPECT_FALSE(d.askPageRange(u"score.pdf", 7, range));
        EXPECT_EQ(shown.toStdU16String(), std::u16string(offered));
    }
    // The table outlives the test, so it is emptied again for those that follow.
    PdfDialogs() = PdfImportDialogs{};
}

TEST(PdfDialogs, ResolutionDialogOpensOnTheNearestChoice)
{
    TestApplication();
    // 302 opens on 300 and 397 on 400, and OK stores the button's round value. 350, midway between
    // the two, opens on the low button and becomes 200.
    struct Case { int32_t resolution; int button; int32_t after; } cases[] = {
        {150, 0, 200}, {302, 1, 300}, {397, 2, 400}, {350, 0, 200}};
    for (const Case& c : cases) {
        int32_t r = c.resolution;
        // The dialog keeps a reference to r and may change it while being built: 150 is already
        // 200 before accept().
        DpiDialogWindowController dialog(r, u"/a/score.pdf");
        QRadioButton* buttons[] = {dialog.low, dialog.medium, dialog.high};
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(buttons[b]->isChecked(), b == c.button) << c.resolution;
        if (c.resolution < 200) {
            EXPECT_EQ(r, 200);   // raised before OK
        }
        EXPECT_TRUE(dialog.windowTitle().contains("score.pdf"));
        dialog.accept();
        EXPECT_EQ(r, c.after);
    }
}

TEST(PdfDialogs, PasswordIsCutAndTheFieldEmptiedOnceTaken)
{
    TestApplication();
    PDFPasswordDialogWindowController dialog(u"x.pdf");
    dialog.password->setText(QString(300, QChar(u'p')));
    // Of the 300 characters typed, 255 are handed over; taking them also clears the field.
    const std::u16string taken = dialog.takePassword();
    EXPECT_EQ(taken, std::u16string(255, u'p'));
    EXPECT_TRUE(dialog.password->text().isEmpty());
}
